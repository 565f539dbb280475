// Helpers for engine tests: a scratch folder and whole-file I/O.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "file_access.h"
#include "status.h"

namespace vesko::test {

// A fresh folder under the system's temporary folder, removed on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string Path(const std::string& name) const { return (root_ / name).string(); }
  const std::filesystem::path& root() const { return root_; }

 private:
  std::filesystem::path root_;
};

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);
bool Exists(const std::string& path);

// Runs `job` with its n-th file operation failing, for n = 1, 2, ... as long
// as the run reaches operation n, then again with the n-th operation moving
// half its bytes. Before every run `reset` (may be empty) restores the
// fixture; after it no file may be left open, and `check` judges the run.
// Returns the number of runs.
long SweepFileFaults(const std::function<StatusCode()>& job,
                     const std::function<void(StatusCode status, long operation, FileFault fault)>&
                         check,
                     const std::function<void()>& reset = {});

// One article as data-file bytes: nine CR LF lines.
std::string Article(const std::string& title, const std::string& subtitle,
                    const std::string& authors, const std::string& editor,
                    const std::string& page, const std::string& issue,
                    const std::string& magazineLine, const std::string& note,
                    const std::string& keywords);

// A correct article: title, "Untertitel", "Autor", "ab", " 42", " 7", "O95",
// an empty note and "Stichwort".
std::string ValidArticle(const std::string& title = "Titel");

// `count` correct articles, titled prefix + their number.
std::string Articles(int count, const std::string& prefix);

// Where KillAppend's child dies: during the copy, at its first progress
// report (after 255 articles, so the update needs more), or once the append
// has returned kOk and before anything is learned, while it holds the
// register for the learning as `vesko append` does.
enum class KillPoint { kDuringCopy, kBeforeLearning };

// Runs AppendUpdate(registerPath, updatePath) in a child process that kills
// itself with SIGKILL at `point`: what a crash or a power loss leaves. True
// when the child died that way.
bool KillAppend(const std::string& registerPath, const std::string& updatePath, KillPoint point);

}  // namespace vesko::test
