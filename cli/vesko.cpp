// vesko: the register's engine from the command line (learn, check, append,
// search, print), for scripts and terminals.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "append_update.h"
#include "bib_export.h"
#include "command_line.h"
#include "command_support.h"
#include "cp850_text.h"
#include "data_check.h"
#include "hit_list.h"
#include "learning.h"
#include "output.h"
#include "register_files.h"
#include "search.h"
#include "status.h"

namespace vesko::cli {
namespace {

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

// ----- learn -----

const char* const kStageTexts[] = {
    "Titel und Schlagwörter werden gelernt...",
    "Autoren und Redakteure werden gelernt...",
    "Heftnummern und Jahrgänge werden gelernt...",
};

// Learns the register at `path`, or the one `hold` holds; after a failure or
// an interrupt no companion file remains.
[[nodiscard]] StatusCode LearnWithProgress(const std::string& path, const Output& out,
                             const RegisterHold* hold = nullptr) {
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
  StatusCode status = hold != nullptr ? LearnHeldAndCleanUp(*hold, observer)
                                      : LearnAndCleanUp(path, observer);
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
  // Held from the append through the learning: no other program may see the
  // grown data file before it is learned.
  RegisterHold hold;
  StatusCode status = AppendUpdate(registerPath, update, goOn, line, context, &hold);
  // The same append again after its learning was stopped: learning finishes it.
  const bool alreadyIn = status == kAlreadyAppended;
  if (alreadyIn) {
    out.Message("Die Artikel aus " + update + " stehen schon am Ende von " + registerPath +
                " und werden nicht noch einmal angefügt.");
  } else if (status != kOk) {
    return ReportCheck(update, status, line, context, out);
  }
  status = LearnWithProgress(registerPath, out, &hold);
  if (status != kOk) return ReportLearnAfterAppend(registerPath, update, status, out);
  out.Message(alreadyIn ? "Das Register ist neu gelernt" : "Dateiformat ist korrekt", stdout);
  return kExitOk;
}

// ----- search -----

// The hits on standard output, as the listing or in a bibliography format;
// kOk, the listing's failure, or kWriteError when the output could not be
// written (a full disk must not pass for a complete list).
[[nodiscard]] StatusCode PrintHits(Database& db, const SearchRequest& request, const Output& out,
                     bib::ExportFormat format) {
  if (format == bib::ExportFormat::kText) {
    // Nothing has gone through stdout's buffer: the listing writes to its descriptor.
    static ListingWriter listing(STDOUT_FILENO, out.cp850);
    const StatusCode status = ListHits(db, [&](const char* line) {
      listing.Line(line);
      return true;
    }, request);
    const bool written = listing.Flush();
    return status != kOk || written ? status : kWriteError;
  }
  const StatusCode status = bib::WriteHitReferences(format, db, request, stdout);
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
  if (StatusCode status = OpenAndSearch(parsed, db)) {
    Fail(out, status);
    if (status == kRegisterStale) {
      out.Message(Quoted("vesko learn " + parsed.registerPath) + " lernt das Register neu.");
    }
    return kExitFailure;
  }
  if (StatusCode status = PrintHits(*db, parsed.request, out, format)) return Fail(out, status);
  const int exitCode = ReportFound(*db, out);
  // The process ends with this command, and a search writes nothing to the
  // register: the kernel closes its files and drops its mappings at exit
  // faster than a munmap and a close each would.
  (void)db.release();
  return exitCode;
}

// Every command by name; a new one is a row here.
struct Command {
  const char* name;
  int (*run)(const std::vector<std::string>& args, Output& out);
};

constexpr Command kCommands[] = {
    {"learn", Learn}, {"check", Check}, {"append", Append}, {"search", Search},
};

constexpr const char* kHelperProgram = "vesko-helper";

// Commands that need libraries beyond the engine (CUPS for print and queues,
// btparse for import) run in vesko-helper: loading those libraries would
// cost every other command more than its whole work.
constexpr const char* kHelperCommands[] = {"print", "queues", "import"};

// Runs vesko-helper in this process's place with the same arguments. It is
// found by this program's own location (beside it in the build tree, in the
// libexec folder when installed), never through PATH or the current folder.
int RunHelper(int argc, char** argv, const Output& out) {
  char self[4096];
  const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self);
  if (length > 0 && static_cast<std::size_t>(length) < sizeof self && self[0] == '/') {
    std::string folder(self, static_cast<std::size_t>(length));
    folder.erase(folder.rfind('/') + 1);
    std::vector<char*> helperArgs(argv, argv + argc + 1);
    for (const std::string& path :
         {folder + kHelperProgram, folder + VESKO_HELPER_FROM_BIN "/" + kHelperProgram}) {
      helperArgs[0] = const_cast<char*>(path.c_str());
      ::execv(path.c_str(), helperArgs.data());
    }
  }
  out.Message(std::string("Das Hilfsprogramm ") + kHelperProgram +
              " kann nicht gestartet werden");
  return kExitFailure;
}

}  // namespace
}  // namespace vesko::cli

int main(int argc, char** argv) {
  using namespace vesko;
  using namespace vesko::cli;
  // Past a file size limit (ulimit -f) a write is to fail with a status the
  // command reports and cleans up after, not to end the process unannounced.
  std::signal(SIGXFSZ, SIG_IGN);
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
  ReportSetAsideJournals(out);
  // A listing of thousands of hits into a pipe or file: fewer, larger writes.
  static char outputBuffer[1 << 16];
  if (!isatty(STDOUT_FILENO)) std::setvbuf(stdout, outputBuffer, _IOFBF, sizeof outputBuffer);
  for (const Command& c : kCommands) {
    if (command == c.name) return c.run(args, out);
  }
  for (const char* helped : kHelperCommands) {
    if (command == helped) return RunHelper(argc, argv, out);
  }
  if (command.size() > 1 && command[0] == '-') {
    return cli::UsageError("", "unbekannte Option " + Quoted(command));
  }
  return cli::UsageError("", "unbekannter Befehl " + Quoted(command));
}
