// What the command-line tool's commands share: output in either encoding,
// status messages, and reading and running a search.
#pragma once

#include <csignal>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "register_files.h"
#include "search_request.h"
#include "status.h"

namespace vesko::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFaulty = 1;  // a faulty data file, or a search without hits
inline constexpr int kExitFailure = 2;

// The program beside vesko that runs its print and queues commands.
inline constexpr const char* kPrintProgram = "vesko-print";

extern volatile std::sig_atomic_t g_interrupted;
void OnInterrupt(int);

// Output goes out as UTF-8, or as the register's own code page 850 bytes.
struct Output {
  bool cp850 = false;
  // text is code page 850
  void Line(FILE* stream, std::string_view text) const;
  // text is UTF-8 (the program's own messages)
  void Message(const std::string& text, FILE* stream = stderr) const;
};

// The status box's text on one line: without the leading and closing line feeds.
std::string OneLineMessage(StatusCode code);
int Fail(const Output& out, StatusCode code);

bool WantsHelp(const std::vector<std::string>& args);
int UsageError(const char* usage);

struct SearchArgs {
  SearchRequest request = BuiltInPreset();
  std::string registerPath;
  std::vector<std::string> steps;
  // Options of the calling command that take a value (--queue, --output);
  // filled when given.
  std::map<std::string, std::optional<std::string>> extra;
};

// Reads REGISTER and the search options. False on a usage error.
bool ParseSearchArgs(const std::vector<std::string>& args, SearchArgs& parsed, Output& out);

// Opens the register, searches and steps the threshold; 0 or the failure's status.
StatusCode OpenAndSearch(const SearchArgs& parsed, std::unique_ptr<Database>& db);

}  // namespace vesko::cli
