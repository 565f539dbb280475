// What vesko's commands share: interrupts, status messages, and the search
// options and run that search and print both take.
#pragma once

#include <csignal>
#include <memory>
#include <string>
#include <vector>

#include "command_line.h"
#include "output.h"
#include "register_files.h"
#include "search_request.h"
#include "status.h"

namespace vesko::cli {

extern volatile std::sig_atomic_t g_interrupted;

// While it lives, Ctrl+C and SIGTERM only set g_interrupted, for the work to
// stop at its next progress point.
class InterruptCatcher {
 public:
  InterruptCatcher();
  ~InterruptCatcher();
  InterruptCatcher(const InterruptCatcher&) = delete;
  InterruptCatcher& operator=(const InterruptCatcher&) = delete;

 private:
  struct sigaction oldInt_ {}, oldTerm_ {};
};

// While it lives, Ctrl+C, SIGTERM, SIGHUP and SIGQUIT wait: a temporary file
// is renamed or removed before such a signal ends the process.
class HeldSignals {
 public:
  HeldSignals();
  ~HeldSignals();
  HeldSignals(const HeldSignals&) = delete;
  HeldSignals& operator=(const HeldSignals&) = delete;

 private:
  sigset_t savedMask_ {};
};

// The status box's text on one line: without the leading and closing line feeds.
std::string OneLineMessage(StatusCode code);
int Fail(const Output& out, StatusCode code);

// From now on, every file set aside at a register's journal name
// (append_journal.h) is told on standard error through `out`, which must
// outlive the process's work.
void ReportSetAsideJournals(const Output& out);
// Why the file the user named at `path` cannot take the command's output
// (CheckOutputTarget with the files the command reads), as one line naming
// it; "" when it can.
std::string RefusedOutput(const std::string& path, const std::vector<std::string>& inputs);
// Writes `bytes` as the file at `path` through a temporary file beside it
// (FileReplace), with signals held meanwhile; "" or the line that says why
// not.
std::string WriteOutput(const std::string& path, const std::string& bytes);

struct SearchArgs {
  SearchRequest request = BuiltInPreset();
  std::vector<std::string> steps;
  std::string registerPath;
};

// The options of a search, which print takes too.
std::vector<Option> SearchOptions(SearchArgs& parsed, Output& out);

// Opens the register, searches and steps the threshold; 0 or the failure's status.
[[nodiscard]] StatusCode OpenAndSearch(const SearchArgs& parsed, std::unique_ptr<Database>& db);

}  // namespace vesko::cli
