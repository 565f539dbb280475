// The commands of vesko that need the engine alone: learn, check, append and
// search. Each takes the arguments after its name, writes what it has to say
// through `out` (the hits to standard output, messages to standard error) and
// returns the exit status (command_line.h).
#pragma once

#include <string>
#include <vector>

#include "output.h"

namespace vesko::cli {

int LearnCommand(const std::vector<std::string>& args, Output& out);
int CheckCommand(const std::vector<std::string>& args, Output& out);
int AppendCommand(const std::vector<std::string>& args, Output& out);
int SearchCommand(const std::vector<std::string>& args, Output& out);

}  // namespace vesko::cli
