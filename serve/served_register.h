// A register served to many readers while its owner may learn it anew.
//
// The server never keeps the register itself open: that would hold the
// shared register lock and lock `vesko learn` and `vesko append` out for as
// long as it runs. Instead it copies the data file and the six companion
// files into a private work folder of its own and searches the copy: a
// generation. The copy counts only when, under the shared register lock
// taken for a moment after it, no file has changed since before it. Before
// every request the server compares the seven files' versions (identity,
// length, times) with those it copied; when they differ it copies them again
// and serves the new generation from then on, while requests still on the
// old one finish there. A register being learned or appended to (its lock
// taken, or its files changing) keeps the old generation in service, so
// readers see the old register or the new one, never a mix and never an
// error. A register found missing, unlearned, damaged or stale gives that
// status until its files change again.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "file_access.h"
#include "register_files.h"
#include "status.h"

namespace vesko::serve {

// The data file and its six companions, in this order.
inline constexpr int kRegisterFileCount = 7;
using RegisterVersions = std::array<FileVersion, kRegisterFileCount>;

class Generation;

// One request's own search state on a generation's files; returned to the
// generation's pool when it goes out of scope.
class Lease {
 public:
  Lease() = default;
  Lease(std::shared_ptr<Generation> generation, std::unique_ptr<Database> database);
  ~Lease();
  Lease(Lease&&) = default;
  Lease& operator=(Lease&&) = default;

  Database& database() { return *database_; }
  const Generation& generation() const { return *generation_; }

 private:
  std::shared_ptr<Generation> generation_;
  std::unique_ptr<Database> database_;
};

// A copy of one learned state of the register and its idle search states.
class Generation : public std::enable_shared_from_this<Generation> {
 public:
  Generation(std::string dataCopy, const RegisterVersions& versions);
  ~Generation();  // closes the copy and deletes its files
  Generation(const Generation&) = delete;
  Generation& operator=(const Generation&) = delete;

  // A search state of its own for one request: an idle one, else the copy
  // opened anew. kOk, or OpenDatabase's failure.
  [[nodiscard]] StatusCode Acquire(Lease& lease);
  void Release(std::unique_ptr<Database> database);

  const RegisterVersions& versions() const { return versions_; }
  std::int32_t articleCount() const { return articleCount_; }
  // When the register was learned: its last index file's modification time.
  std::time_t learnedAt() const { return static_cast<std::time_t>(versions_[6].modifyTimeNs / 1000000000); }

 private:
  friend class ServedRegister;
  std::string dataCopy_;
  RegisterVersions versions_;
  std::int32_t articleCount_ = 0;
  std::mutex mutex_;
  std::vector<std::unique_ptr<Database>> idle_;
};

class ServedRegister {
 public:
  // dataPath: the register as the user named it. workFolder: a folder only
  // this server writes in (created by MakeWorkFolder). The register's files
  // are compared with the served copy at most once per recheckAfter: seven
  // stat calls a request were a tenth of a small search's time, and a
  // relearn is still noticed at once by human measure.
  static constexpr std::chrono::milliseconds kRecheckAfter{5};
  ServedRegister(std::string dataPath, std::string workFolder,
                 std::chrono::milliseconds recheckAfter = kRecheckAfter);
  ServedRegister(const ServedRegister&) = delete;
  ServedRegister& operator=(const ServedRegister&) = delete;

  // A search state on the newest good generation. kOk with `lease` set, or
  // the status of the register as it is now (kFileNotFound, kRegisterStale,
  // a damaged file's status; kAccessDenied only when it is being learned and
  // no earlier generation was ever served).
  [[nodiscard]] StatusCode Acquire(Lease& lease);

  // The register's file name without its folder ("DEMO.FRM").
  std::string Name() const;

 private:
  [[nodiscard]] StatusCode CurrentVersions(RegisterVersions& versions) const;
  [[nodiscard]] StatusCode CopyGeneration(std::shared_ptr<Generation>& generation);
  [[nodiscard]] StatusCode Refresh(const RegisterVersions& seen);

  std::string dataPath_;
  std::string workFolder_;
  std::chrono::milliseconds recheckAfter_;
  std::uint64_t copies_ = 0;
  std::mutex refreshMutex_;  // one copy at a time
  std::mutex stateMutex_;    // guards the three below
  std::shared_ptr<Generation> current_;
  // When current_ was last found to match the register's files.
  std::chrono::steady_clock::time_point confirmed_{};
  StatusCode failure_ = kOk;
  RegisterVersions failedVersions_{};
};

// A new folder only this process uses (mode 0700), under $RUNTIME_DIRECTORY
// when systemd gives one, else $TMPDIR or /tmp. kOk with `folder` set.
[[nodiscard]] StatusCode MakeWorkFolder(std::string& folder);
// Removes the work folder once every generation is gone.
void RemoveWorkFolder(const std::string& folder);

}  // namespace vesko::serve
