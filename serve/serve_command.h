// vesko serve: the register searched from web browsers and programs, read-only.
#pragma once

#include <string>
#include <vector>

namespace vesko::serve {

// "vesko serve REGISTER [--listen ADDRESS:PORT] [--threads N]"; the exit
// status (0 after SIGINT or SIGTERM).
int ServeCommand(const std::vector<std::string>& args);

// "127.0.0.1:8080", "[::1]:8080", "0.0.0.0:80": false for anything else
// (port 0 lets the system choose one, which the start line tells).
bool ParseListenAddress(const std::string& text, std::string& host, int& port);

}  // namespace vesko::serve
