// vesko: the register's engine from the command line (learn, check, append,
// search, print), for scripts and terminals.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "append_journal.h"
#include "append_update.h"
#include "command_line.h"
#include "article.h"
#include "bib_export.h"
#include "cp850_text.h"
#include "data_check.h"
#include "hit_list.h"
#include "import_command.h"
#include "learning.h"
#include "output.h"
#include "print_layout.h"
#include "register_files.h"
#include "search.h"
#include "spooler.h"
#include "status.h"

namespace vesko {
namespace {

using cli::CommandLine;
using cli::kExitFailure;
using cli::kExitFaulty;
using cli::kExitOk;
using cli::Option;
using cli::ParseCommandLine;
using cli::Quoted;

volatile std::sig_atomic_t g_interrupted = 0;

void OnInterrupt(int) { g_interrupted = 1; }

// While it lives, Ctrl+C and SIGTERM only set g_interrupted, for the work to
// stop at its next progress point.
class InterruptCatcher {
 public:
  InterruptCatcher() {
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &oldInt_);
    sigaction(SIGTERM, &action, &oldTerm_);
  }
  ~InterruptCatcher() {
    sigaction(SIGINT, &oldInt_, nullptr);
    sigaction(SIGTERM, &oldTerm_, nullptr);
  }
  InterruptCatcher(const InterruptCatcher&) = delete;
  InterruptCatcher& operator=(const InterruptCatcher&) = delete;

 private:
  struct sigaction oldInt_ {}, oldTerm_ {};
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
    "  import DATEI [...]      liest BibTeX, RIS oder CSL JSON als Datendatei ein\n"
    "\n"
    "Optionen:\n"
    "  --help                  zeigt diese Hilfe\n"
    "  --version               zeigt die Version\n"
    "\n"
    "„vesko BEFEHL --help“ beschreibt einen Befehl.\n"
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
    "  --encoding utf8|cp850   Zeichensatz der Ausgabe (Vorgabe: utf8)\n"
    "  --format FORMAT         text, bibtex, ris, csl-json oder csv (Vorgabe: text;\n"
    "                          alle außer text in UTF-8)\n";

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

  const InterruptCatcher interrupts;
  StatusCode status = LearnAndCleanUp(path, observer);
  if (terminal && stage > 0) std::fputc('\n', stderr);
  return status;
}

int Learn(const std::vector<std::string>& args, Output& out) {
  std::vector<std::string> operands;
  if (auto exit = ParseCommandLine({"learn", kLearnUsage, {"REGISTER"}, {}}, args, operands)) {
    return *exit;
  }
  StatusCode status = LearnWithProgress(operands[0], out);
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

int Check(const std::vector<std::string>& args, Output& out) {
  std::vector<std::string> operands;
  if (auto exit = ParseCommandLine({"check", kCheckUsage, {"DATEI"}, {}}, args, operands)) {
    return *exit;
  }
  std::int32_t line = 0;
  ErrorContext context;
  StatusCode status = CheckDataFile(operands[0], nullptr, line, context);
  return ReportCheck(operands[0], status, line, context, out);
}

// Appending and learning are two steps: when the second fails, the user
// learns that the articles are in (appending them again would add them
// twice) and how to finish.
int ReportLearnAfterAppend(const std::string& registerPath, const std::string& update,
                           StatusCode status, const Output& out) {
  out.Message("Die Artikel aus " + update + " sind an " + registerPath + " angefügt.");
  // A cancel is no failure, and may come before learning has started.
  out.Message((status == kCancelled ? "Das Register ist nicht neu gelernt: "
                                    : "Das Lernen ist fehlgeschlagen: ") +
              OneLineMessage(status));
  out.Message(Quoted("vesko learn " + registerPath) +
              " lernt das Register; die Artikel nicht noch einmal anfügen.");
  return kExitFailure;
}

int Append(const std::vector<std::string>& args, Output& out) {
  std::vector<std::string> operands;
  if (auto exit = ParseCommandLine({"append", kAppendUsage, {"REGISTER", "UPDATE"}, {}}, args,
                                   operands)) {
    return *exit;
  }
  const std::string& registerPath = operands[0];
  const std::string& update = operands[1];
  std::int32_t line = 0;
  ErrorContext context;
  // Caught over both steps: Ctrl+C during the copy leaves the register as it
  // was, after the copy it is told with the articles that are in.
  const InterruptCatcher interrupts;
  const ProgressCallback goOn = [](int) { return g_interrupted == 0; };
  StatusCode status = AppendUpdate(registerPath, update, goOn, line, context);
  if (status != kOk) return ReportCheck(update, status, line, context, out);
  status = LearnWithProgress(registerPath, out);
  if (status != kOk) return ReportLearnAfterAppend(registerPath, update, status, out);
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
  std::vector<std::string> steps;
  std::string registerPath;
};

bool SetMagazines(SearchRequest& request, const std::string& letters) {
  if (letters.find_first_not_of("OMQPomqp") != std::string::npos) return false;
  request.magazine1 = MagazineBitIn(letters, 1);
  request.magazine2 = MagazineBitIn(letters, 2);
  request.magazine3 = MagazineBitIn(letters, 4);
  request.magazine4 = MagazineBitIn(letters, 8);
  return true;
}

// "down,up,max": the threshold steps after the search, in order.
bool AddThresholdSteps(std::vector<std::string>& steps, const std::string& list) {
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = list.find(',', start);
    std::string step = list.substr(start, comma == std::string::npos ? comma : comma - start);
    if (step != "down" && step != "up" && step != "max") return false;
    steps.push_back(std::move(step));
    if (comma == std::string::npos) return true;
    start = comma + 1;
  }
}

// The options of a search, which print takes too.
std::vector<Option> SearchOptions(SearchArgs& parsed, Output& out) {
  SearchRequest& r = parsed.request;
  auto text = [](const char* name, char* field, std::size_t size) {
    return Option{name, true, [field, size](const std::string& value) {
                    SetField(field, size, value);
                    return true;
                  }};
  };
  auto flag = [](const char* name, std::int32_t& field, std::int32_t value) {
    return Option{name, false, [&field, value](const std::string&) {
                    field = value;
                    return true;
                  }};
  };
  return {
      text("--keyword", r.keywordText, sizeof r.keywordText),
      text("--author", r.authorText, sizeof r.authorText),
      text("--editor", r.editorText, sizeof r.editorText),
      text("--issue", r.issueText, sizeof r.issueText),
      text("--year", r.yearText, sizeof r.yearText),
      flag("--wordwise", r.wordwise, 1),
      flag("--no-wordwise", r.wordwise, 0),
      flag("--show-keywords", r.showKeywords, 1),
      flag("--no-show-keywords", r.showKeywords, 0),
      flag("--chronological", r.chronological, 1),
      flag("--cumulative", r.cumulative, 1),
      {"--magazines", true, [&r](const std::string& v) { return SetMagazines(r, v); }},
      {"--threshold", true,
       [&parsed](const std::string& v) { return AddThresholdSteps(parsed.steps, v); }},
      {"--encoding", true,
       [&out](const std::string& v) {
         out.cp850 = v == "cp850";
         return v == "utf8" || v == "cp850";
       }},
  };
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

// The hits on standard output, as the listing or in a bibliography format;
// kOk, the listing's failure, or kWriteError when the output could not be
// written (a full disk must not pass for a complete list).
StatusCode PrintHits(Database& db, const SearchRequest& request, const Output& out,
                     bib::ExportFormat format) {
  StatusCode status = kOk;
  if (format != bib::ExportFormat::kText) {
    status = bib::WriteHitReferences(format, db, request, stdout);
  } else {
    status = ListHits(db, [&](const char* line) {
      out.Line(stdout, line);
      return true;
    }, request);
  }
  const bool written = std::fflush(stdout) == 0 && !std::ferror(stdout);
  return status != kOk || written ? status : kWriteError;
}

// The window program's status line on standard error; 1 when nothing was found.
int ReportFound(const Database& db, const Output& out) {
  char status[128];
  std::snprintf(status, sizeof status, " Gefunden: %d von %ld     Übereinstimmung: %d%%",
                static_cast<int>(db.search.hitsListed), static_cast<long>(db.files.articleCount),
                static_cast<int>(MatchPercent(db, 100)));
  out.Message(status);
  if (db.search.hitsListed != 0) return kExitOk;
  out.Message("Kein Eintrag gefunden!");
  return kExitFaulty;
}

int Search(const std::vector<std::string>& args, Output& out) {
  SearchArgs parsed;
  std::vector<std::string> operands;
  CommandLine line{"search", kSearchUsage, {"REGISTER"}, SearchOptions(parsed, out)};
  bib::ExportFormat format = bib::ExportFormat::kText;
  line.options.push_back(
      {"--format", true, [&format](const std::string& v) { return bib::ParseExportFormat(v, format); }});
  if (auto exit = ParseCommandLine(line, args, operands)) return *exit;
  parsed.registerPath = operands[0];
  std::unique_ptr<Database> db;
  if (StatusCode status = OpenAndSearch(parsed, db)) return Fail(out, status);
  if (StatusCode status = PrintHits(*db, parsed.request, out, format)) return Fail(out, status);
  return ReportFound(*db, out);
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

int Queues(const std::vector<std::string>& args, Output& out) {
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

int Print(const std::vector<std::string>& args, Output& out) {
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

// Every command by name; a new one is a row here.
struct Command {
  const char* name;
  int (*run)(const std::vector<std::string>& args, Output& out);
};

constexpr Command kCommands[] = {
    {"learn", Learn}, {"check", Check}, {"append", Append},
    {"search", Search}, {"print", Print}, {"queues", Queues},
    {"import", [](const std::vector<std::string>& args, Output&) { return bib::ImportCommand(args); }},
};

}  // namespace
}  // namespace vesko

int main(int argc, char** argv) {
  using namespace vesko;
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return cli::UsageError("", "Befehl fehlt");
  const std::string command = args.front();
  args.erase(args.begin());
  if (command == "--help" || command == "-h" || command == "help") {
    std::fputs(kUsage, stdout);
    return kExitOk;
  }
  if (command == "--version") {
    std::puts("vesko (Vesko-Register) " VESKO_VERSION);
    return kExitOk;
  }
  Output out;
  for (const Command& c : kCommands) {
    if (command == c.name) return c.run(args, out);
  }
  if (command.size() > 1 && command[0] == '-') {
    return cli::UsageError("", "unbekannte Option " + Quoted(command));
  }
  return cli::UsageError("", "unbekannter Befehl " + Quoted(command));
}
