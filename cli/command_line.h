// vesko's command line: each command lists its options in a table, and a
// wrong command line is told in the GNU form on standard error:
//
//   vesko: unbekannte Option „--kw“
//   „vesko search --help“ liefert weitere Informationen.
//
// with exit status 2.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vesko::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFaulty = 1;  // a faulty data file, or a search without hits
inline constexpr int kExitFailure = 2;

// One option of a command. A flag's apply gets an empty value; an option
// with a value gets it from "--name VALUE" or "--name=VALUE". apply answers
// false when the value is not valid.
struct Option {
  std::string name;  // "--keyword"
  bool takesValue = false;
  std::function<bool(const std::string& value)> apply;
};

// A command: its name ("search"), its help text, the names of its operands
// in order (all required), and its options.
struct CommandLine {
  std::string command;
  std::string usage;
  std::vector<std::string> operandNames;
  std::vector<Option> options;
};

// Reads args (after the command's name) against the command line's table.
// Options and operands may come in any order; "--" ends the options.
// --help or -h prints the usage on standard output. Returns nullopt when the
// command should run with `operands`, else the exit status to end with: 0
// after the help, 2 after a usage error (already printed).
std::optional<int> ParseCommandLine(const CommandLine& line, const std::vector<std::string>& args,
                                    std::vector<std::string>& operands);

// Prints "vesko: <message>" and the pointer to the help of `command` (empty:
// vesko's own help); returns 2.
int UsageError(const std::string& command, const std::string& message);

// „text“ for naming what the user typed in a message.
std::string Quoted(const std::string& text);

}  // namespace vesko::cli
