// vesko print and vesko queues: the hits on a printer queue of CUPS or into a
// file, and the queues there.
#include "print_command.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "append_journal.h"
#include "article.h"
#include "command_support.h"
#include "print_layout.h"
#include "register_files.h"
#include "spooler.h"

namespace vesko::cli {

namespace {

constexpr const char* kPrintUsage =
    "Aufruf: vesko print REGISTER [SUCHOPTIONEN] [--queue DRUCKER | --output DATEI]\n"
    "Durchsucht das Register wie „vesko search“ und druckt die Treffer mit Anfrage,\n"
    "Seitenfuß und Seitenvorschub auf dem Standarddrucker von CUPS.\n"
    "\n"
    "  --queue DRUCKER         auf diesem Drucker statt auf dem Standarddrucker\n"
    "  --output DATEI          die Druckseiten (Codepage 850) in DATEI statt auf einen Drucker\n"
    "Die Suchoptionen beschreibt „vesko search --help“.\n";

constexpr const char* kQueuesUsage =
    "Aufruf: vesko queues\n"
    "Zeigt die Drucker von CUPS mit Treiber und Art der Daten (roh oder Text);\n"
    "* markiert den Standarddrucker.\n";

// The register's data file and every file named after it (companions, journal).
std::vector<std::string> RegisterFiles(const std::string& registerPath) {
  std::vector<std::string> files{registerPath};
  std::string path;
  for (const char* ext : kCompanionExtensions) {
    if (DerivedPath(registerPath, ext, path) == kOk) files.push_back(path);
  }
  if (JournalPath(registerPath, path) == kOk) files.push_back(path);
  return files;
}

// The file a print writes instead of a queue, opened before the search but
// emptied only when the pages come, so a refused or failed print leaves an
// existing file as it was and removes one it created.
class PrintFile {
 public:
  PrintFile() = default;
  PrintFile(const PrintFile&) = delete;
  PrintFile& operator=(const PrintFile&) = delete;
  ~PrintFile() {
    if (fd_ >= 0) ::close(fd_);
    if (created_) ::unlink(path_.c_str());
  }

  // Empty on success, else why not. Never a file of the register (by the
  // file itself, so a second name or a link to one is caught too), never a
  // new file through a link, and a FIFO without a reader fails at once.
  std::string Open(const std::string& path, const std::string& registerPath) {
    path_ = path;
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    created_ = fd_ >= 0;
    if (fd_ < 0 && errno == EEXIST) fd_ = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat output {};
    if (fd_ < 0 || ::fstat(fd_, &output) != 0) return CannotWrite();
    for (const std::string& owned : RegisterFiles(registerPath)) {
      struct stat info {};
      if (::stat(owned.c_str(), &info) == 0 && info.st_dev == output.st_dev &&
          info.st_ino == output.st_ino) {
        return "Die Ausgabe darf keine Datei des Registers überschreiben: " + path;
      }
    }
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
    regular_ = S_ISREG(output.st_mode);
    return "";
  }

  // Empties the file and hands it over as a stream; nullptr on failure.
  FILE* Start() {
    if (regular_ && ::ftruncate(fd_, 0) != 0) return nullptr;
    FILE* file = ::fdopen(fd_, "wb");
    if (file != nullptr) {
      fd_ = -1;
      created_ = false;  // the pages are the caller's now
    }
    return file;
  }

  std::string CannotWrite() const { return "Die Datei " + path_ + " kann nicht geschrieben werden"; }

 private:
  std::string path_;
  int fd_ = -1;
  bool created_ = false;
  bool regular_ = false;
};

}  // namespace

int QueuesCommand(const std::vector<std::string>& args, Output& out) {
  std::vector<std::string> operands;
  if (auto exit = ParseCommandLine({"queues", kQueuesUsage, {}, {}}, args, operands)) return *exit;
  std::vector<platform::PrintQueue> queues;
  std::string error;
  if (!platform::ListQueues(queues, error)) {
    out.Message(error);
    return kExitFailure;
  }
  for (const platform::PrintQueue& queue : queues) {
    std::string line = (queue.isDefault ? "* " : "  ") + queue.name + "  (" +
                       (queue.driverName.empty() ? "?" : queue.driverName) + ", " +
                       (queue.raw ? "roh" : "Text") + ")";
    out.Message(line, stdout);
  }
  if (platform::FindDefaultQueue(queues) == nullptr) out.Message(platform::kNoDefaultQueueText);
  return kExitOk;
}

int PrintCommand(const std::vector<std::string>& args, Output& out) {
  SearchArgs parsed;
  std::optional<std::string> queueName;
  std::optional<std::string> outputPath;
  CommandLine line{"print", kPrintUsage, {"REGISTER"}, SearchOptions(parsed, out)};
  line.options.push_back({"--queue", true, [&](const std::string& v) {
                            queueName = v;
                            return true;
                          }});
  line.options.push_back({"--output", true, [&](const std::string& v) {
                            outputPath = v;
                            return true;
                          }});
  std::vector<std::string> operands;
  if (auto exit = ParseCommandLine(line, args, operands)) return *exit;
  if (queueName && outputPath) {
    return cli::UsageError("print", Quoted("--queue") + " und " + Quoted("--output") +
                                        " schließen einander aus");
  }
  parsed.registerPath = operands[0];

  // The file or the queue is settled before any work, so a refused one starts no job.
  platform::PrintQueue queue;
  PrintFile printFile;
  if (outputPath) {
    const std::string refused = printFile.Open(*outputPath, parsed.registerPath);
    if (!refused.empty()) {
      out.Message(refused);
      return kExitFailure;
    }
  } else {
    std::vector<platform::PrintQueue> queues;
    std::string error;
    if (!platform::ListQueues(queues, error)) {
      out.Message(error);
      return Fail(out, kPrintFailed);
    }
    const platform::PrintQueue* chosen = platform::FindDefaultQueue(queues);
    if (queueName) {
      chosen = nullptr;
      for (const platform::PrintQueue& q : queues) {
        if (q.name == *queueName) chosen = &q;
      }
      if (chosen == nullptr) {
        out.Message("Drucker " + Quoted(*queueName) + " ist nicht eingerichtet");
        return kExitFailure;
      }
    }
    if (chosen == nullptr) {
      out.Message(platform::kNoDefaultQueueText);
      return kExitFailure;
    }
    queue = *chosen;
  }

  std::unique_ptr<Database> db;
  if (StatusCode status = OpenAndSearch(parsed, db)) return Fail(out, status);

  platform::SpoolJob job;
  FILE* file = nullptr;
  if (outputPath) {
    file = printFile.Start();
    if (file == nullptr) {
      out.Message(printFile.CannotWrite());
      return kExitFailure;
    }
  } else if (!job.Open(queue)) {
    out.Message(job.Error());
    return Fail(out, kPrintFailed);
  }
  bool written = true;
  PrintPages pages([&](std::string_view piece) {
    if (file != nullptr) {
      written = std::fwrite(piece.data(), 1, piece.size(), file) == piece.size() && written;
    } else {
      job.Write(piece);
    }
  });

  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  struct sigaction oldInt {};
  sigaction(SIGINT, &action, &oldInt);
  StatusCode listed = kOk;
  StatusCode status = PrintHitList(*db, parsed.request, pages, [&](const char* line) {
    if (g_interrupted) return false;
    pages.Line(line);
    return true;
  }, listed);
  sigaction(SIGINT, &oldInt, nullptr);

  if (file != nullptr) {
    written = std::fclose(file) == 0 && written;
    if (!written) {
      out.Message(printFile.CannotWrite());
      return kExitFailure;
    }
  } else if (!job.Close()) {
    out.Message(job.Error());
    if (status == kOk) status = kPrintFailed;
  }
  if (status != kOk) {
    if (status == kPrintFailed && listed != kOk) out.Message(OneLineMessage(listed));
    return Fail(out, status);
  }
  std::string done = "Gedruckt: " + std::to_string(db->search.hitsListed) + " Treffer auf " +
                     std::to_string(pages.Page()) + (pages.Page() == 1 ? " Seite" : " Seiten");
  if (!outputPath) done += ", Drucker " + queue.name + ", Auftrag " + std::to_string(job.JobId());
  out.Message(done);
  return kExitOk;
}

}  // namespace vesko::cli
