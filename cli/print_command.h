// vesko print and vesko queues; they alone need the spooler, so they run in
// vesko-helper (see vesko_helper.cpp).
#pragma once

#include <string>
#include <vector>

#include "output.h"

namespace vesko::cli {

int PrintCommand(const std::vector<std::string>& args, Output& out);
int QueuesCommand(const std::vector<std::string>& args, Output& out);

}  // namespace vesko::cli
