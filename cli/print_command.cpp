// vesko print and vesko queues: the hits on a printer queue of CUPS or into a
// file, and the queues there.
#include "print_command.h"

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

}  // namespace

int QueuesCommand(const std::vector<std::string>& args, Output& out) {
  std::vector<std::string> operands;
  if (auto exit = ParseCommandLine({"queues", kQueuesUsage, {}, {}}, args, operands)) return *exit;
  std::vector<platform::PrintQueue> queues;
  std::string error;
  if (platform::ListQueues(queues, &error) != kOk) {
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

namespace {

// The queue a print goes to: the named one or CUPS's default. An exit
// status when there is none (told through `out`).
std::optional<int> ChooseQueue(const std::optional<std::string>& queueName,
                               platform::PrintQueue& queue, const Output& out) {
  std::vector<platform::PrintQueue> queues;
  std::string error;
  if (platform::ListQueues(queues, &error) != kOk) {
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
  return std::nullopt;
}

struct PrintArgs {
  SearchArgs search;
  std::optional<std::string> queueName;
  std::optional<std::string> outputPath;
};

// The command line of print; an exit status when it is wrong or asks for help.
std::optional<int> ParsePrintArgs(const std::vector<std::string>& args, PrintArgs& parsed,
                                  Output& out) {
  CommandLine line{"print", kPrintUsage, {"REGISTER"}, SearchOptions(parsed.search, out)};
  line.options.push_back({"--queue", true, [&](const std::string& v) {
                            parsed.queueName = v;
                            return true;
                          }});
  line.options.push_back({"--output", true, [&](const std::string& v) {
                            parsed.outputPath = v;
                            return true;
                          }});
  std::vector<std::string> operands;
  if (auto exit = ParseCommandLine(line, args, operands)) return exit;
  if (parsed.queueName && parsed.outputPath) {
    return cli::UsageError("print", Quoted("--queue") + " und " + Quoted("--output") +
                                        " schließen einander aus");
  }
  parsed.search.registerPath = operands[0];
  return std::nullopt;
}

// The pages of the hits into the job or, for a file, into `filePages`; the
// listing's status, or kPrintFailed for a job that failed (told through out).
StatusCode PrintPagesOf(Database& db, const PrintArgs& parsed, platform::SpoolJob& job,
                        std::string& filePages, int& pageCount, const Output& out) {
  PrintPages pages([&](std::string_view piece) {
    if (parsed.outputPath) {
      filePages += piece;
    } else {
      job.Write(piece);
    }
  });
  StatusCode listed = kOk;
  StatusCode status;
  {
    const InterruptCatcher interrupts;
    status = PrintHitList(db, parsed.search.request, pages, [&](std::string_view line) {
      if (g_interrupted) return false;
      pages.Line(line);
      return true;
    }, listed);
  }
  std::string why;
  if (!parsed.outputPath && job.Close(&why) != kOk) {
    out.Message(why);
    if (status == kOk) status = kPrintFailed;
  }
  if (status == kPrintFailed && listed != kOk) out.Message(OneLineMessage(listed));
  pageCount = pages.Page();
  return status;
}

}  // namespace

int PrintCommand(const std::vector<std::string>& args, Output& out) {
  PrintArgs parsed;
  if (auto exit = ParsePrintArgs(args, parsed, out)) return *exit;

  // The file or the queue is settled before any work, so a refused one starts no job.
  platform::PrintQueue queue;
  if (parsed.outputPath) {
    const std::string refused =
        RefusedOutput(*parsed.outputPath, RegisterFiles(parsed.search.registerPath));
    if (!refused.empty()) {
      out.Message(refused);
      return kExitFailure;
    }
  } else if (auto exit = ChooseQueue(parsed.queueName, queue, out)) {
    return *exit;
  }

  std::unique_ptr<Database> db;
  if (StatusCode status = OpenAndSearch(parsed.search, db)) return Fail(out, status);
  platform::SpoolJob job;
  std::string why;
  if (!parsed.outputPath && job.Open(queue, &why) != kOk) {
    out.Message(why);
    return Fail(out, kPrintFailed);
  }
  // The file's pages are gathered and written at the end in one piece.
  std::string filePages;
  int pageCount = 0;
  if (StatusCode status = PrintPagesOf(*db, parsed, job, filePages, pageCount, out)) {
    return Fail(out, status);
  }
  // Only a whole print goes into the file: a failed or stopped one leaves an
  // older file as it was.
  if (parsed.outputPath) {
    if (const std::string failed = WriteOutput(*parsed.outputPath, filePages); !failed.empty()) {
      out.Message(failed);
      return kExitFailure;
    }
  }
  std::string done = "Gedruckt: " + std::to_string(db->search.hitsListed) + " Treffer auf " +
                     std::to_string(pageCount) + (pageCount == 1 ? " Seite" : " Seiten");
  if (!parsed.outputPath) done += ", Drucker " + queue.name + ", Auftrag " + std::to_string(job.JobId());
  out.Message(done);
  return kExitOk;
}

}  // namespace vesko::cli
