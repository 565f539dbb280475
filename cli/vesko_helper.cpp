// vesko-helper: the commands of vesko that need libraries beyond the engine,
// CUPS for print and queues, btparse for import, the HTTP library for serve.
// vesko runs this program in its own place for them, so that every other
// command starts without loading those libraries.
#include <csignal>
#include <string>
#include <vector>

#include "command_line.h"
#include "import_command.h"
#include "command_support.h"
#include "output.h"
#include "print_command.h"
#include "serve_command.h"

// Called as "vesko-helper print ...", "vesko-helper queues ..." or
// "vesko-helper import ..." or "vesko-helper serve ...", with vesko's own
// arguments.
int main(int argc, char** argv) {
  using namespace vesko;
  // A write past the file size limit fails with a status instead of ending
  // the process (vesko passes this on, but the helper may be run alone).
  std::signal(SIGXFSZ, SIG_IGN);
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return cli::UsageError("", "Befehl fehlt");
  const std::string command = args.front();
  args.erase(args.begin());
  Output out;
  cli::ReportSetAsideJournals(out);
  if (command == "print") return cli::PrintCommand(args, out);
  if (command == "queues") return cli::QueuesCommand(args, out);
  if (command == "import") return bib::ImportCommand(args);
  if (command == "serve") return serve::ServeCommand(args);
  return cli::UsageError("", "unbekannter Befehl " + cli::Quoted(command));
}
