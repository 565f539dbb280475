// vesko: the register's engine from the command line (learn, check, append,
// search, print), for scripts and terminals.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "command_line.h"
#include "command_support.h"
#include "output.h"
#include "register_commands.h"

namespace vesko::cli {
namespace {

constexpr const char* kUsage =
    "Aufruf: vesko BEFEHL [OPTIONEN]\n"
    "\n"
    "Befehle:\n"
    "  learn REGISTER          lernt das Register (schreibt die sechs Begleitdateien)\n"
    "  check DATEI [--register REGISTER]\n"
    "                          überprüft das Format einer Formular- oder Nachtragsdatei,\n"
    "                          mit --register auch doppelte Artikel\n"
    "  append REGISTER NACHTRAG  prüft NACHTRAG, hängt ihn an REGISTER an und lernt neu\n"
    "                          (doppelte Artikel: --duplicates=refuse|skip|allow)\n"
    "  search REGISTER [...]   durchsucht ein gelerntes Register\n"
    "  print REGISTER [...]    druckt die Treffer einer Suche\n"
    "  queues                  zeigt die Drucker, * markiert den Standarddrucker\n"
    "  import DATEI [...]      liest BibTeX, RIS oder CSL JSON als Nachtragsdatei ein\n"
    "  serve REGISTER [...]    stellt das Register im Webbrowser bereit (nur lesend)\n"
    "\n"
    "Optionen:\n"
    "  --help                  zeigt diese Hilfe\n"
    "  --version               zeigt die Version\n"
    "\n"
    "„vesko BEFEHL --help“ beschreibt einen Befehl.\n"
    "Rückgabewert: 0 Erfolg, 1 fehlerhafte Formular- oder Nachtragsdatei, doppelte Artikel\n"
    "oder kein Treffer,\n"
    "2 anderer Fehler.\n";

// Every command by name; a new one is a row here.
struct Command {
  const char* name;
  int (*run)(const std::vector<std::string>& args, Output& out);
};

constexpr Command kCommands[] = {
    {"learn", LearnCommand},
    {"check", CheckCommand},
    {"append", AppendCommand},
    {"search", SearchCommand},
};

constexpr const char* kHelperProgram = "vesko-helper";

// Commands that need libraries beyond the engine (CUPS for print and queues,
// btparse for import, the HTTP library for serve) run in vesko-helper:
// loading those libraries would cost every other command more than its whole
// work.
constexpr const char* kHelperCommands[] = {"print", "queues", "import", "serve"};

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
