// vesko import: a bibliography file to an update file the register can append.
#pragma once

#include <string>
#include <vector>

namespace vesko::bib {

// Runs "vesko import" with the arguments after the command's name. Returns
// 0 when every entry was taken, 1 when some were skipped, 2 on a failure.
int ImportCommand(const std::vector<std::string>& args);

}  // namespace vesko::bib
