// vesko: the register's engine from the command line (learn, check, append,
// search, print), for scripts and terminals.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "append_update.h"
#include "cli_support.h"
#include "cp850_text.h"
#include "data_check.h"
#include "hit_list.h"
#include "learning.h"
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

int Search(const std::vector<std::string>& args, Output& out) {
  if (WantsHelp(args)) return std::fputs(kSearchUsage, stdout), kExitOk;
  SearchArgs parsed;
  if (!ParseSearchArgs(args, parsed, out)) return UsageError(kSearchUsage);
  const SearchRequest& request = parsed.request;
  std::unique_ptr<Database> db;
  if (StatusCode status = OpenAndSearch(parsed, db)) return Fail(out, status);
  int result = ListHits(*db, [&](const char* line) {
    out.Line(stdout, line);
    return true;
  }, request);
  std::fflush(stdout);
  if (result != kListDone) return Fail(out, db->status);
  char status[128];
  std::snprintf(status, sizeof status, " Gefunden: %d von %ld     Übereinstimmung: %d%%",
                static_cast<int>(db->hitsListed), static_cast<long>(db->articleCount),
                static_cast<int>(MatchPercent(*db, 100)));
  out.Message(status);
  if (db->hitsListed == 0) {
    out.Message("Kein Eintrag gefunden!");
    return kExitFaulty;
  }
  return kExitOk;
}

// ----- print and queues -----

// Printing needs the spooler, whose libraries would cost every command their
// loading time; the two commands run in vesko-print beside this program.
int RunPrintProgram(int argc, char** argv, const Output& out) {
  // Found by this program's own location, never through PATH or the
  // current folder.
  char self[4096];
  ssize_t length = ::readlink("/proc/self/exe", self, sizeof self);
  std::string program = kPrintProgram;
  if (length > 0 && static_cast<std::size_t>(length) < sizeof self && self[0] == '/') {
    program = std::string(self, static_cast<std::size_t>(length));
    program.replace(program.rfind('/') + 1, std::string::npos, kPrintProgram);
    std::vector<char*> helperArgs(argv, argv + argc + 1);
    helperArgs[0] = program.data();
    ::execv(program.c_str(), helperArgs.data());
  }
  out.Message("Das Druckprogramm " + program + " kann nicht gestartet werden");
  return kExitFailure;
}

}  // namespace
}  // namespace vesko::cli

int main(int argc, char** argv) {
  using namespace vesko::cli;
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return UsageError(kUsage);
  std::string command = args.front();
  args.erase(args.begin());
  Output out;
  // A listing of thousands of hits into a pipe or file: fewer, larger writes.
  static char outputBuffer[1 << 16];
  if (!isatty(STDOUT_FILENO)) std::setvbuf(stdout, outputBuffer, _IOFBF, sizeof outputBuffer);
  if (command == "--help" || command == "-h" || command == "help") {
    std::fputs(kUsage, stdout);
    return kExitOk;
  }
  if (command == "learn") return Learn(args, out);
  if (command == "check") return Check(args, out);
  if (command == "append") return Append(args, out);
  if (command == "search") return Search(args, out);
  if (command == "print" || command == "queues") return RunPrintProgram(argc, argv, out);
  return UsageError(kUsage);
}
