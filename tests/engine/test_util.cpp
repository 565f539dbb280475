/*
 * Gives engine tests their scratch folders, byte-exact file contents, generated articles and two
 * ways to break a run. One makes file operations fail in turn inside this process; the other kills
 * a forked child in or just after an append, so that the test can inspect the files left behind.
 */
#include "test_util.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

#include "append_update.h"

namespace vesko::test {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "vesko-test-XXXXXX").string();
  // mkdtemp writes the final name over the X's, so the pattern must be a writable buffer.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  root_ = pattern;
}

TempDir::~TempDir() {
  // With an error code remove_all reports failure instead of throwing, which a destructor must not
  // do.
  std::error_code ignored;
  std::filesystem::remove_all(root_, ignored);
}

long SweepFileFaults(const std::function<StatusCode()>& job,
                     const std::function<void(StatusCode, long, FileFault)>& check,
                     const std::function<void()>& reset) {
  long runs = 0;
  for (FileFault fault : {FileFault::kFail, FileFault::kShortTransfer}) {
    for (long n = 1;; ++n) {
      if (reset) reset();
      SetFileFault(n, fault);
      const StatusCode status = job();
      // The job decides the end of the sweep: with five operations, runs 1 to 5 are checked and
      // run 6 never reaches its fault, so it ends the loop unchecked. Over both faults that
      // returns 10.
      const bool reached = FileOperationCount() >= n;
      ClearFileFault();
      EXPECT_EQ(OpenFileCount(), 0) << "operation " << n;
      if (!reached) break;  // a run without the fault: the sweep is through
      check(status, n, fault);
      ++runs;
    }
  }
  return runs;
}

std::string ReadFile(const std::string& path) {
  // A file that cannot be opened reads as an empty string; use Exists to tell the two apart.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool Exists(const std::string& path) { return std::filesystem::exists(path); }

std::string Article(const std::string& title, const std::string& subtitle,
                    const std::string& authors, const std::string& editor,
                    const std::string& page, const std::string& issue,
                    const std::string& magazineLine, const std::string& note,
                    const std::string& keywords) {
  // The lines are joined unchecked, so tests can also build faulty articles.
  std::string out;
  for (const std::string* line :
       {&title, &subtitle, &authors, &editor, &page, &issue, &magazineLine, &note, &keywords}) {
    out += *line;
    out += "\r\n";
  }
  return out;
}

std::string ValidArticle(const std::string& title) {
  return Article(title, "Untertitel", "Autor", "ab", " 42", " 7", "O95", "", "Stichwort");
}

std::string Articles(int count, const std::string& prefix) {
  std::string out;
  for (int i = 0; i < count; ++i) out += ValidArticle(prefix + std::to_string(i));
  return out;
}

bool KillAppend(const std::string& registerPath, const std::string& updatePath, KillPoint point) {
  const pid_t pid = fork();
  if (pid == 0) {
    std::int32_t line = 0;
    ErrorContext context;
    // Declared outside the append call so that the register is still held when the child dies
    // before learning.
    RegisterHold hold;
    const ProgressCallback dieInCopy = [point](int percent) {
      if (point == KillPoint::kDuringCopy && percent > 50) raise(SIGKILL);
      return true;
    };
    const StatusCode status =
        AppendUpdate(registerPath, updatePath, dieInCopy, line, context, &hold);
    if (status == kOk && point == KillPoint::kBeforeLearning) raise(SIGKILL);
    // Reached when the append fails or the kill point is missed. _exit keeps the child from
    // running the parent's exit handlers, and the normal exit makes KillAppend return false.
    _exit(3);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

}  // namespace vesko::test
