/*
 * Carries a command from its search options to a finished search and a written output file. The
 * options from SearchOptions write straight into a SearchArgs while the command line is parsed;
 * OpenAndSearch then reads that record, runs the search and applies the threshold steps. Two guard
 * classes change signal handling for a scope and put the former state back when it ends. Failures
 * come back as a status or a message line.
 */
#include "command_support.h"

#include <algorithm>
#include <cstring>

#include "append_journal.h"
#include "article.h"
#include "cp850_text.h"
#include "file_access.h"
#include "output_target.h"
#include "search.h"

namespace vesko::cli {

volatile std::sig_atomic_t g_interrupted = 0;

namespace {

// Only sets the flag, since little else is allowed inside a signal handler; the running work has
// to poll it.
void OnInterrupt(int) { g_interrupted = 1; }

}  // namespace

// The former handlers are kept for the destructor. The flags stay zero, so without SA_RESTART a
// blocking system call may return early with EINTR.
InterruptCatcher::InterruptCatcher() {
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, &oldInt_);
  sigaction(SIGTERM, &action, &oldTerm_);
}

// g_interrupted keeps its value, so an interrupt can still be seen after the handlers are back.
InterruptCatcher::~InterruptCatcher() {
  sigaction(SIGINT, &oldInt_, nullptr);
  sigaction(SIGTERM, &oldTerm_, nullptr);
}

HeldSignals::HeldSignals() {
  sigset_t held;
  sigemptyset(&held);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&held, sig);
  ::sigprocmask(SIG_BLOCK, &held, &savedMask_);
}

// Restores the whole former mask instead of unblocking the four signals, so one that was already
// blocked before stays blocked. A signal that arrived meanwhile is delivered now.
HeldSignals::~HeldSignals() { ::sigprocmask(SIG_SETMASK, &savedMask_, nullptr); }

std::string OneLineMessage(StatusCode code) {
  std::string text = StatusMessageText(code);
  while (!text.empty() && text.front() == '\n') text.erase(0, 1);
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

int Fail(const Output& out, StatusCode code) {
  out.Message(OneLineMessage(code));
  return kExitFailure;
}

void ReportSetAsideJournals(const Output& out) {
  // The handler keeps the address, not a copy, so an encoding chosen later by --encoding still
  // applies to its messages.
  const Output* output = &out;
  SetJournalNoticeHandler([output](const std::string& journal, const std::string& aside) {
    output->Message(JournalSetAsideText(journal, aside));
  });
}

std::string RefusedOutput(const std::string& path, const std::vector<std::string>& inputs) {
  const StatusCode status = CheckOutputTarget(path, inputs);
  return status == kOk ? "" : "Ausgabedatei " + path + ": " + OneLineMessage(status);
}

std::string WriteOutput(const std::string& path, const std::string& bytes) {
  const HeldSignals held;
  const StatusCode status = FileReplace(path, bytes.data(), bytes.size());
  return status == kOk ? ""
                       : "Die Datei " + path + " kann nicht geschrieben werden: " +
                             OneLineMessage(status);
}

namespace {

std::int32_t MagazineBitIn(const std::string& letters, std::uint8_t bit) {
  for (char c : letters) {
    if (MagazineBit(c) == bit) return 1;
  }
  return 0;
}

// Copies UTF-8 text into a request field in code page 850, cut to the field.
void SetField(char* field, std::size_t size, const std::string& utf8) {
  std::string text = Utf8ToCp850(utf8);
  std::memset(field, 0, size);
  // The cut comes after the conversion, when each character is one byte, so none is split. The
  // last byte stays zero as terminator: a field of 10 takes at most 9 characters.
  std::memcpy(field, text.data(), std::min(text.size(), size - 1));
}

bool SetMagazines(SearchRequest& request, const std::string& letters) {
  // Checked before any field is set, so a refused list leaves the request as it was. An accepted
  // one sets all four fields, and a repeated --magazines replaces the earlier choice.
  if (letters.find_first_not_of("OMQPomqp") != std::string::npos) return false;
  request.magazine1 = MagazineBitIn(letters, 1);
  request.magazine2 = MagazineBitIn(letters, 2);
  request.magazine3 = MagazineBitIn(letters, 4);
  request.magazine4 = MagazineBitIn(letters, 8);
  return true;
}

// "down,up,max": the threshold steps after the search, in order.
bool AddThresholdSteps(std::vector<std::string>& steps, const std::string& list) {
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = list.find(',', start);
    // For "down,max" the first pass takes 4 characters from 0, the second everything from 5, as
    // npos means the rest. An empty step, as in "down,", is refused.
    std::string step = list.substr(start, comma == std::string::npos ? comma : comma - start);
    if (step != "down" && step != "up" && step != "max") return false;
    steps.push_back(std::move(step));
    if (comma == std::string::npos) return true;
    start = comma + 1;
  }
}

}  // namespace

// The returned options point into parsed and out, so both must stay alive and in place until
// parsing is over.
std::vector<Option> SearchOptions(SearchArgs& parsed, Output& out) {
  SearchRequest& r = parsed.request;
  auto text = [](const char* name, char* field, std::size_t size) {
    return Option{name, true, [field, size](const std::string& value) {
                    SetField(field, size, value);
                    return true;
                  }};
  };
  auto flag = [](const char* name, std::int32_t& field, std::int32_t value) {
    // The reference leads to the request's own member, which outlives this call; value is a local
    // parameter and must be copied.
    return Option{name, false, [&field, value](const std::string&) {
                    field = value;
                    return true;
                  }};
  };
  return {
      text("--keyword", r.keywordText, sizeof r.keywordText),
      text("--author", r.authorText, sizeof r.authorText),
      text("--editor", r.editorText, sizeof r.editorText),
      text("--issue", r.issueText, sizeof r.issueText),
      text("--year", r.yearText, sizeof r.yearText),
      flag("--wordwise", r.wordwise, 1),
      flag("--no-wordwise", r.wordwise, 0),
      flag("--show-keywords", r.showKeywords, 1),
      flag("--no-show-keywords", r.showKeywords, 0),
      flag("--chronological", r.chronological, 1),
      flag("--cumulative", r.cumulative, 1),
      {"--magazines", true, [&r](const std::string& v) { return SetMagazines(r, v); }},
      {"--threshold", true,
       [&parsed](const std::string& v) { return AddThresholdSteps(parsed.steps, v); }},
      {"--encoding", true,
       [&out](const std::string& v) {
         // Set on every use, so a later "utf8" undoes an earlier "cp850".
         out.cp850 = v == "cp850";
         return v == "utf8" || v == "cp850";
       }},
  };
}

StatusCode OpenAndSearch(const SearchArgs& parsed, std::unique_ptr<Database>& db) {
  std::string failedPath;
  if (StatusCode status = OpenDatabase(parsed.registerPath, db, failedPath)) return status;
  if (StatusCode status = RunSearch(*db, parsed.request)) return status;
  // The steps work on the search's result in db, so they follow RunSearch, in the order given.
  for (const std::string& step : parsed.steps) {
    if (step == "down") LevelDown(*db);
    if (step == "up") LevelUp(*db);
    if (step == "max") LevelToMax(*db);
  }
  return kOk;
}

}  // namespace vesko::cli
