/*
 * Turns a command's arguments into operands and calls to its options' apply functions.
 * ParseCommandLine walks the list once and applies each option as soon as it is read, so settings
 * take effect in the order typed. Operands are counted only after the whole list is read. Every
 * fault goes through UsageError, whose exit status becomes the parser's result.
 */
#include "command_line.h"

#include <cstdio>

namespace vesko::cli {
namespace {

const Option* FindOption(const CommandLine& line, const std::string& name) {
  for (const Option& option : line.options) {
    if (option.name == name) return &option;
  }
  return nullptr;
}

// A lone "-" and an empty argument are operands; "--" passes as an option, so the loop must catch
// it before the table lookup.
bool IsOption(const std::string& arg) { return arg.size() > 1 && arg[0] == '-'; }

}  // namespace

std::string Quoted(const std::string& text) { return "„" + text + "“"; }

int UsageError(const std::string& command, const std::string& message) {
  const std::string help = command.empty() ? "vesko --help" : "vesko " + command + " --help";
  std::fprintf(stderr, "vesko: %s\n%s liefert weitere Informationen.\n", message.c_str(),
               Quoted(help).c_str());
  return kExitFailure;
}

std::optional<int> ParseCommandLine(const CommandLine& line, const std::vector<std::string>& args,
                                    std::vector<std::string>& operands) {
  auto fault = [&](const std::string& message) { return UsageError(line.command, message); };
  operands.clear();
  bool optionsEnded = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (optionsEnded || !IsOption(arg)) {
      operands.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    if (arg == "--help" || arg == "-h") {
      std::fputs(line.usage.c_str(), stdout);
      return kExitOk;
    }
    const std::size_t equals = arg.find('=');
    // Without '=' equals is npos and substr keeps the whole argument; "--year=1990" gives "--year"
    // here and "1990" as value.
    const std::string name = arg.substr(0, equals);
    if (name == "--help" || name == "-h") {
      return fault("Option " + Quoted(name) + " erlaubt kein Argument");
    }
    const Option* option = FindOption(line, name);
    if (option == nullptr) return fault("unbekannte Option " + Quoted(name));
    std::string value;
    if (!option->takesValue) {
      if (equals != std::string::npos) return fault("Option " + Quoted(name) + " erlaubt kein Argument");
    } else if (equals != std::string::npos) {
      value = arg.substr(equals + 1);
    } else if (i + 1 < args.size()) {
      // The next argument is taken whatever it looks like: "--author --help" sets the author to
      // "--help" and prints no help.
      value = args[++i];
    } else {
      return fault("Option " + Quoted(name) + " verlangt ein Argument");
    }
    if (!option->apply(value)) {
      return fault("ungültiges Argument " + Quoted(value) + " für " + Quoted(name));
    }
  }
  // With one of two operands given, index 1 names the first one missing.
  if (operands.size() < line.operandNames.size()) {
    return fault(line.operandNames[operands.size()] + " fehlt");
  }
  if (operands.size() > line.operandNames.size()) {
    return fault("überzähliges Argument " + Quoted(operands[line.operandNames.size()]));
  }
  return std::nullopt;
}

}  // namespace vesko::cli
