// vesko: the register's engine from the command line (learn, check, append,
// search, print), for scripts and terminals.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "append_journal.h"
#include "append_update.h"
#include "article.h"
#include "cp850_text.h"
#include "data_check.h"
#include "hit_list.h"
#include "learning.h"
#include "print_layout.h"
#include "register_files.h"
#include "search.h"
#include "spooler.h"
#include "status.h"

namespace vesko {
namespace {

constexpr int kExitOk = 0;
constexpr int kExitFaulty = 1;  // a faulty data file, or a search without hits
constexpr int kExitFailure = 2;

volatile std::sig_atomic_t g_interrupted = 0;

void OnInterrupt(int) { g_interrupted = 1; }

// Output goes out as UTF-8, or as the register's own code page 850 bytes.
struct Output {
  bool cp850 = false;
  // text is code page 850
  void Line(FILE* stream, const std::string& text) const {
    std::string out = cp850 ? text : Cp850ToUtf8(text);
    out += '\n';
    std::fwrite(out.data(), 1, out.size(), stream);
  }
  // text is UTF-8 (the program's own messages)
  void Message(const std::string& text, FILE* stream = stderr) const {
    std::string out = cp850 ? Utf8ToCp850(text) : text;
    out += '\n';
    std::fwrite(out.data(), 1, out.size(), stream);
  }
};

// The status box's text on one line: without the leading and closing line feeds.
std::string OneLineMessage(StatusCode code) {
  std::string text = StatusMessageText(code);
  while (!text.empty() && text.front() == '\n') text.erase(0, 1);
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

int Fail(const Output& out, StatusCode code) {
  out.Message(OneLineMessage(code));
  return kExitFailure;
}

constexpr const char* kUsage =
    "Aufruf: vesko BEFEHL [OPTIONEN]\n"
    "\n"
    "Befehle:\n"
    "  learn REGISTER          lernt das Register (schreibt die sechs Begleitdateien)\n"
    "  check DATEI             überprüft das Format einer Datendatei\n"
    "  append REGISTER UPDATE  prüft UPDATE, hängt es an REGISTER an und lernt neu\n"
    "  search REGISTER [...]   durchsucht ein gelerntes Register\n"
    "  print REGISTER [...]    druckt die Treffer einer Suche\n"
    "  queues                  zeigt die Drucker, * markiert den Standarddrucker\n"
    "\n"
    "\"vesko BEFEHL --help\" beschreibt einen Befehl.\n"
    "Rückgabewert: 0 Erfolg, 1 fehlerhafte Datendatei oder kein Treffer, 2 anderer Fehler.\n";

constexpr const char* kLearnUsage =
    "Aufruf: vesko learn REGISTER\n"
    "Lernt das Register: löscht die alten Begleitdateien und schreibt MT1, MT2, MT3,\n"
    "IX1, IX2 und IX3 neu. Nach einem Fehler oder Strg+C bleibt keine Begleitdatei zurück.\n";

constexpr const char* kCheckUsage =
    "Aufruf: vesko check DATEI\n"
    "Überprüft das Format einer Datendatei (Register oder Update).\n"
    "Rückgabewert 0 bei korrektem Format, 1 bei einem Formatfehler.\n";

constexpr const char* kAppendUsage =
    "Aufruf: vesko append REGISTER UPDATE\n"
    "Überprüft UPDATE, hängt es an die Datendatei REGISTER an und lernt das Register neu.\n"
    "Bei einem Fehler bleibt REGISTER Byte für Byte unverändert.\n";

constexpr const char* kSearchUsage =
    "Aufruf: vesko search REGISTER [OPTIONEN]\n"
    "Durchsucht ein gelerntes Register; die Treffer gehen auf die Standardausgabe,\n"
    "die Statuszeile auf die Standardfehlerausgabe.\n"
    "\n"
    "  --keyword TEXT          Schlagwort (Titel, Untertitel, Schlagwortfeld)\n"
    "  --author TEXT           Autor\n"
    "  --editor TEXT           Redakteur\n"
    "  --issue TEXT            Heftnummer\n"
    "  --year TEXT             Jahrgang (zwei Ziffern)\n"
    "  --wordwise, --no-wordwise            wortweise suchen (Vorgabe: ja)\n"
    "  --show-keywords, --no-show-keywords  Schlagwortfeld ausgeben (Vorgabe: ja)\n"
    "  --chronological         älteste Treffer zuerst\n"
    "  --cumulative            auch Treffer über der Schwelle ausgeben\n"
    "  --magazines BUCHSTABEN  Zeitschriften, Teilmenge von OMQP (Vorgabe: OMQP)\n"
    "  --threshold SCHRITTE    Schwelle nach der Suche: down, up, max, durch Komma getrennt\n"
    "  --encoding utf8|cp850   Zeichensatz der Ausgabe (Vorgabe: utf8)\n";

constexpr const char* kPrintUsage =
    "Aufruf: vesko print REGISTER [SUCHOPTIONEN] [--queue DRUCKER | --output DATEI]\n"
    "Durchsucht das Register wie \"vesko search\" und druckt die Treffer mit Anfrage,\n"
    "Seitenfuß und Seitenvorschub auf dem Standarddrucker von CUPS.\n"
    "\n"
    "  --queue DRUCKER         auf diesem Drucker statt auf dem Standarddrucker\n"
    "  --output DATEI          die Druckseiten (Codepage 850) in DATEI statt auf einen Drucker\n"
    "Die Suchoptionen beschreibt \"vesko search --help\".\n";

constexpr const char* kQueuesUsage =
    "Aufruf: vesko queues\n"
    "Zeigt die Drucker von CUPS mit Treiber und Art der Daten (roh oder Text);\n"
    "* markiert den Standarddrucker.\n";

bool WantsHelp(const std::vector<std::string>& args) {
  for (const std::string& a : args) {
    if (a == "--help" || a == "-h") return true;
  }
  return false;
}

int UsageError(const char* usage) {
  std::fputs(usage, stderr);
  return kExitFailure;
}

// ----- learn -----

const char* const kStageTexts[] = {
    "Titel und Schlagwörter werden gelernt...",
    "Autoren und Redakteure werden gelernt...",
    "Heftnummern und Jahrgänge werden gelernt...",
};

// Learns; after a failure or an interrupt no companion file remains.
StatusCode LearnWithProgress(const std::string& path, const Output& out) {
  const bool terminal = isatty(STDERR_FILENO);
  int stage = 0;
  LearnObserver observer;
  observer.stageStarted = [&](int s) {
    if (terminal && stage > 0) std::fputc('\n', stderr);
    stage = s;
  };
  observer.progress = [&](int percent) {
    if (g_interrupted) return false;
    if (terminal && stage >= 1 && stage <= 3) {
      const int width = 30;
      int filled = percent * width / 100;
      std::string bar = std::string(static_cast<std::size_t>(filled), '#') +
                        std::string(static_cast<std::size_t>(width - filled), ' ');
      std::string text = std::string(kStageTexts[stage - 1]) + " [" + bar + "] " +
                         std::to_string(percent) + " %";
      std::fprintf(stderr, "\r%s", (out.cp850 ? Utf8ToCp850(text) : text).c_str());
      std::fflush(stderr);
    }
    return true;
  };
  observer.goOn = [] { return g_interrupted == 0; };

  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  struct sigaction oldInt {}, oldTerm {};
  sigaction(SIGINT, &action, &oldInt);
  sigaction(SIGTERM, &action, &oldTerm);
  StatusCode status = LearnAndCleanUp(path, observer);
  sigaction(SIGINT, &oldInt, nullptr);
  sigaction(SIGTERM, &oldTerm, nullptr);
  if (terminal && stage > 0) std::fputc('\n', stderr);
  return status;
}

int Learn(const std::vector<std::string>& args, const Output& out) {
  if (WantsHelp(args)) return std::fputs(kLearnUsage, stdout), kExitOk;
  if (args.size() != 1) return UsageError(kLearnUsage);
  StatusCode status = LearnWithProgress(args[0], out);
  return status == kOk ? kExitOk : Fail(out, status);
}

// ----- check and append -----

// Reports a check's result as the format error dialog shows it.
int ReportCheck(const std::string& file, StatusCode status, std::int32_t line,
                const ErrorContext& context, const Output& out) {
  if (status == kOk) {
    out.Message("Dateiformat ist korrekt", stdout);
    return kExitOk;
  }
  const char* entry = FormatErrorText(status);
  // Without a line (an empty file, a register the learner refuses) the
  // status message says it all.
  if (entry == nullptr || status == kCancelled || line == 0) return Fail(out, status);
  std::string header = "Fehler im Format der Datei " + file + " in Zeile " + std::to_string(line) +
                       ": " + entry;
  out.Message(header);
  for (int i = 0; i < 8; ++i) {
    if (context.slots[i][0] != '\0') out.Line(stderr, context.slots[i]);
  }
  return kExitFaulty;
}

int Check(const std::vector<std::string>& args, const Output& out) {
  if (WantsHelp(args)) return std::fputs(kCheckUsage, stdout), kExitOk;
  if (args.size() != 1) return UsageError(kCheckUsage);
  std::int32_t line = 0;
  ErrorContext context;
  StatusCode status = CheckDataFile(args[0], nullptr, line, context);
  return ReportCheck(args[0], status, line, context, out);
}

int Append(const std::vector<std::string>& args, const Output& out) {
  if (WantsHelp(args)) return std::fputs(kAppendUsage, stdout), kExitOk;
  if (args.size() != 2) return UsageError(kAppendUsage);
  const std::string& registerPath = args[0];
  const std::string& update = args[1];
  std::int32_t line = 0;
  ErrorContext context;
  StatusCode status = AppendUpdate(registerPath, update, nullptr, line, context);
  if (status != kOk) return ReportCheck(update, status, line, context, out);
  status = LearnWithProgress(registerPath, out);
  if (status != kOk) return Fail(out, status);
  out.Message("Dateiformat ist korrekt", stdout);
  return kExitOk;
}

// ----- search -----

std::int32_t MagazineBitIn(const std::string& letters, std::uint8_t bit) {
  for (char c : letters) {
    if (MagazineBit(c) == bit) return 1;
  }
  return 0;
}

// Copies UTF-8 text into a request field in code page 850, cut to the field.
void SetField(char* field, std::size_t size, const std::string& utf8) {
  std::string text = Utf8ToCp850(utf8);
  std::memset(field, 0, size);
  std::memcpy(field, text.data(), std::min(text.size(), size - 1));
}

struct SearchArgs {
  SearchRequest request = BuiltInPreset();
  std::string registerPath;
  std::vector<std::string> steps;
  // Options of the calling command that take a value (--queue, --output);
  // filled when given.
  std::map<std::string, std::optional<std::string>> extra;
};

// Reads REGISTER and the search options. False on a usage error.
bool ParseSearchArgs(const std::vector<std::string>& args, SearchArgs& parsed, Output& out) {
  SearchRequest& request = parsed.request;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&](std::string& into) {
      if (i + 1 >= args.size()) return false;
      into = args[++i];
      return true;
    };
    std::string v;
    if (a == "--wordwise") {
      request.wordwise = 1;
    } else if (a == "--no-wordwise") {
      request.wordwise = 0;
    } else if (a == "--show-keywords") {
      request.showKeywords = 1;
    } else if (a == "--no-show-keywords") {
      request.showKeywords = 0;
    } else if (a == "--chronological") {
      request.chronological = 1;
    } else if (a == "--cumulative") {
      request.cumulative = 1;
    } else if (a.rfind("--", 0) == 0) {
      if (!value(v)) return false;
      if (a == "--keyword") {
        SetField(request.keywordText, sizeof request.keywordText, v);
      } else if (a == "--author") {
        SetField(request.authorText, sizeof request.authorText, v);
      } else if (a == "--editor") {
        SetField(request.editorText, sizeof request.editorText, v);
      } else if (a == "--issue") {
        SetField(request.issueText, sizeof request.issueText, v);
      } else if (a == "--year") {
        SetField(request.yearText, sizeof request.yearText, v);
      } else if (a == "--magazines") {
        if (v.find_first_not_of("OMQPomqp") != std::string::npos) return false;
        request.magazine1 = MagazineBitIn(v, 1);
        request.magazine2 = MagazineBitIn(v, 2);
        request.magazine3 = MagazineBitIn(v, 4);
        request.magazine4 = MagazineBitIn(v, 8);
      } else if (a == "--threshold") {
        std::size_t start = 0;
        while (start <= v.size()) {
          std::size_t comma = v.find(',', start);
          std::string step = v.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
          if (step != "down" && step != "up" && step != "max") return false;
          parsed.steps.push_back(step);
          if (comma == std::string::npos) break;
          start = comma + 1;
        }
      } else if (a == "--encoding") {
        if (v != "utf8" && v != "cp850") return false;
        out.cp850 = v == "cp850";
      } else if (parsed.extra.count(a) != 0) {
        parsed.extra[a] = v;
      } else {
        return false;
      }
    } else if (parsed.registerPath.empty()) {
      parsed.registerPath = a;
    } else {
      return false;
    }
  }
  return !parsed.registerPath.empty();
}

// Opens the register, searches and steps the threshold; 0 or the failure's status.
StatusCode OpenAndSearch(const SearchArgs& parsed, std::unique_ptr<Database>& db) {
  std::string failedPath;
  if (StatusCode status = OpenDatabase(parsed.registerPath, db, failedPath)) return status;
  if (StatusCode status = RunSearch(*db, parsed.request)) return status;
  for (const std::string& step : parsed.steps) {
    if (step == "down") LevelDown(*db);
    if (step == "up") LevelUp(*db);
    if (step == "max") LevelToMax(*db);
  }
  return kOk;
}

int Search(const std::vector<std::string>& args, Output& out) {
  if (WantsHelp(args)) return std::fputs(kSearchUsage, stdout), kExitOk;
  SearchArgs parsed;
  if (!ParseSearchArgs(args, parsed, out)) return UsageError(kSearchUsage);
  const SearchRequest& request = parsed.request;
  std::unique_ptr<Database> db;
  if (StatusCode status = OpenAndSearch(parsed, db)) return Fail(out, status);
  StatusCode listed = ListHits(*db, [&](const char* line) {
    out.Line(stdout, line);
    return true;
  }, request);
  std::fflush(stdout);
  if (listed != kOk) return Fail(out, listed);
  char status[128];
  std::snprintf(status, sizeof status, " Gefunden: %d von %ld     Übereinstimmung: %d%%",
                static_cast<int>(db->search.hitsListed),
                static_cast<long>(db->files.articleCount),
                static_cast<int>(MatchPercent(*db, 100)));
  out.Message(status);
  if (db->search.hitsListed == 0) {
    out.Message("Kein Eintrag gefunden!");
    return kExitFaulty;
  }
  return kExitOk;
}

// ----- print and queues -----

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

int Queues(const std::vector<std::string>& args, const Output& out) {
  if (WantsHelp(args)) return std::fputs(kQueuesUsage, stdout), kExitOk;
  if (!args.empty()) return UsageError(kQueuesUsage);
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

int Print(const std::vector<std::string>& args, Output& out) {
  if (WantsHelp(args)) return std::fputs(kPrintUsage, stdout), kExitOk;
  SearchArgs parsed;
  parsed.extra["--queue"];
  parsed.extra["--output"];
  if (!ParseSearchArgs(args, parsed, out)) return UsageError(kPrintUsage);
  const std::optional<std::string>& queueName = parsed.extra["--queue"];
  const std::optional<std::string>& outputPath = parsed.extra["--output"];
  if (queueName && outputPath) return UsageError(kPrintUsage);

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
        out.Message("Drucker \"" + *queueName + "\" ist nicht eingerichtet");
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

}  // namespace
}  // namespace vesko

int main(int argc, char** argv) {
  using namespace vesko;
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return UsageError(kUsage);
  std::string command = args.front();
  args.erase(args.begin());
  Output out;
  if (command == "--help" || command == "-h" || command == "help") {
    std::fputs(kUsage, stdout);
    return kExitOk;
  }
  if (command == "learn") return Learn(args, out);
  if (command == "check") return Check(args, out);
  if (command == "append") return Append(args, out);
  if (command == "search") return Search(args, out);
  if (command == "print") return Print(args, out);
  if (command == "queues") return Queues(args, out);
  return UsageError(kUsage);
}
