#include "served_register.h"

#include <cstdlib>
#include <utility>

#include "article.h"
#include "register_hold.h"

namespace vesko::serve {
namespace {

constexpr const char* kCompanions[] = {"MT1", "MT2", "MT3", "IX1", "IX2", "IX3"};

// The seven paths of the register whose data file's own path is dataPath.
StatusCode RegisterPaths(const std::string& dataPath, std::array<std::string, kRegisterFileCount>& paths) {
  paths[0] = dataPath;
  for (int i = 0; i < 6; ++i) {
    if (StatusCode status = DerivedPath(dataPath, kCompanions[i], paths[i + 1])) return status;
  }
  return kOk;
}

// Every file's version that can be read; the first failure, if any.
StatusCode ReadVersions(const std::array<std::string, kRegisterFileCount>& paths,
                        RegisterVersions& versions) {
  StatusCode first = kOk;
  for (int i = 0; i < kRegisterFileCount; ++i) {
    versions[i] = FileVersion{};
    const StatusCode status = FileVersionAt(paths[i], versions[i]);
    if (status != kOk && first == kOk) first = status;
  }
  return first;
}

// Copies what is readable through `from` into a new file at `to`; kReadError
// when it is not `length` bytes long.
StatusCode CopyOpenFile(FileHandle from, const std::string& to, std::int64_t length) {
  ScopedFile out;
  if (StatusCode status = FileCreateNew(to, out.out())) return status;
  if (StatusCode status = FileSeek(from, 0)) return status;
  static constexpr std::uint16_t kChunk = 32768;
  std::vector<char> buffer(kChunk);
  std::int64_t copied = 0;
  for (;;) {
    std::uint16_t count = 0;
    if (StatusCode status = FileRead(from, buffer.data(), kChunk, count)) return status;
    if (count == 0) break;
    copied += count;
    // A file that grows under the copy is no version the lock promised.
    if (copied > length) return kReadError;
    if (StatusCode status = FileWriteAll(out.get(), buffer.data(), count)) return status;
  }
  if (copied != length) return kReadError;
  return out.Close();
}

// Opened without the byte lock: an append that starts meanwhile must not be
// refused for a copy that is thrown away anyway.
StatusCode CopyNamedFile(const std::string& from, const std::string& to, std::int64_t length) {
  ScopedFile in;
  if (StatusCode status = FileOpenUnlocked(from, in.out())) return status;
  return CopyOpenFile(in.get(), to, length);
}

void DeleteCopy(const std::string& dataCopy) {
  static_cast<void>(DeleteDerivedFiles(dataCopy));
  static_cast<void>(FileDelete(dataCopy));
}

}  // namespace

Lease::Lease(std::shared_ptr<Generation> generation, std::unique_ptr<Database> database)
    : generation_(std::move(generation)), database_(std::move(database)) {}

Lease::~Lease() {
  if (generation_ && database_) generation_->Release(std::move(database_));
}

Generation::Generation(std::string dataCopy, const RegisterVersions& versions)
    : dataCopy_(std::move(dataCopy)), versions_(versions) {}

Generation::~Generation() {
  idle_.clear();  // closes every file of the copy first
  DeleteCopy(dataCopy_);
}

StatusCode Generation::Acquire(Lease& lease) {
  std::unique_ptr<Database> database;
  {
    const std::lock_guard lock(mutex_);
    if (!idle_.empty()) {
      database = std::move(idle_.back());
      idle_.pop_back();
    }
  }
  if (!database) {
    std::string failedPath;
    if (StatusCode status = OpenDatabase(dataCopy_, database, failedPath)) return status;
  }
  lease = Lease(shared_from_this(), std::move(database));
  return kOk;
}

void Generation::Release(std::unique_ptr<Database> database) {
  const std::lock_guard lock(mutex_);
  idle_.push_back(std::move(database));
}

ServedRegister::ServedRegister(std::string dataPath, std::string workFolder,
                               std::chrono::milliseconds recheckAfter)
    : dataPath_(std::move(dataPath)),
      workFolder_(std::move(workFolder)),
      recheckAfter_(recheckAfter) {}

std::string ServedRegister::Name() const {
  const std::size_t slash = dataPath_.rfind('/');
  return slash == std::string::npos ? dataPath_ : dataPath_.substr(slash + 1);
}

StatusCode ServedRegister::CurrentVersions(RegisterVersions& versions) const {
  versions = RegisterVersions{};
  std::string resolved;
  if (StatusCode status = ResolveDataPath(dataPath_, resolved)) return status;
  std::array<std::string, kRegisterFileCount> paths;
  if (StatusCode status = RegisterPaths(resolved, paths)) return status;
  return ReadVersions(paths, versions);
}

StatusCode ServedRegister::CopyGeneration(std::shared_ptr<Generation>& generation) {
  std::string resolved;
  if (StatusCode status = ResolveDataPath(dataPath_, resolved)) return status;
  std::array<std::string, kRegisterFileCount> paths;
  if (StatusCode status = RegisterPaths(resolved, paths)) return status;
  const std::string dataCopy = workFolder_ + "/R" + std::to_string(++copies_) + ".FRM";
  std::array<std::string, kRegisterFileCount> copies;
  if (StatusCode status = RegisterPaths(dataCopy, copies)) return status;

  // Copied without the register lock, then confirmed under it: holding it
  // for the whole copy would refuse a `vesko learn` started meanwhile. The
  // copy is one state of the register when no learner or appender holds it
  // at the end and no file changed since before the copy.
  RegisterVersions before;
  StatusCode status = ReadVersions(paths, before);
  for (int i = 0; i < kRegisterFileCount && status == kOk; ++i) {
    status = CopyNamedFile(paths[i], copies[i], before[i].length);
  }
  RegisterVersions after;
  StatusCode confirmed = kOk;
  {
    ScopedFile data;
    confirmed = FileOpenUnlocked(resolved, data.out());
    if (confirmed == kOk) confirmed = FileLockRegister(data.get(), false);
    if (confirmed == kOk) static_cast<void>(ReadVersions(paths, after));
  }
  if (status == kOk && confirmed == kOk && after == before) {
    auto fresh = std::make_shared<Generation>(dataCopy, before);
    // Opened once here, so that a damaged or stale register is told now,
    // not by every request.
    Lease first;
    if (StatusCode opened = fresh->Acquire(first)) return opened;  // ~Generation deletes the copy
    fresh->articleCount_ = first.database().files.articleCount;
    generation = std::move(fresh);
    return kOk;
  }
  DeleteCopy(dataCopy);
  if (confirmed != kOk) return confirmed;
  // Changed under the copy: being learned or appended to, as a held lock says.
  if (after != before) return kAccessDenied;
  return status;
}

StatusCode ServedRegister::Refresh(const RegisterVersions& seen) {
  const std::lock_guard refreshing(refreshMutex_);
  {
    const std::lock_guard lock(stateMutex_);
    if (current_ && current_->versions() == seen) return kOk;
    if (failure_ != kOk && failedVersions_ == seen) return failure_;
  }
  std::shared_ptr<Generation> fresh;
  const StatusCode status = CopyGeneration(fresh);
  const std::lock_guard lock(stateMutex_);
  // Being learned or appended to, or no room for the copy in the work
  // folder (the register is not at fault): the last generation serves
  // meanwhile, and the next request tries again.
  if (status == kAccessDenied || status == kDiskFull || status == kWriteError ||
      status == kFileTooLarge) {
    return current_ ? kOk : status;
  }
  if (status == kOk) {
    current_ = std::move(fresh);
    failure_ = kOk;
    return kOk;
  }
  current_.reset();
  failure_ = status;
  failedVersions_ = seen;
  return status;
}

StatusCode ServedRegister::Acquire(Lease& lease) {
  const auto start = std::chrono::steady_clock::now();
  {
    std::shared_ptr<Generation> recent;
    {
      const std::lock_guard lock(stateMutex_);
      if (current_ && start - confirmed_ < recheckAfter_) recent = current_;
    }
    if (recent) return recent->Acquire(lease);
  }
  RegisterVersions now;
  // Unreadable versions (a file missing) count as a change; the copy finds
  // out under the lock whether it is a learning under way or a failure.
  static_cast<void>(CurrentVersions(now));
  std::shared_ptr<Generation> generation;
  {
    const std::lock_guard lock(stateMutex_);
    if (current_ && current_->versions() == now) {
      generation = current_;
      confirmed_ = start;
    }
  }
  if (!generation) {
    if (StatusCode status = Refresh(now)) return status;
    const std::lock_guard lock(stateMutex_);
    generation = current_;
  }
  if (!generation) return kFileNotFound;
  return generation->Acquire(lease);
}

StatusCode MakeWorkFolder(std::string& folder) {
  std::string base = "/tmp";
  if (const char* runtime = std::getenv("RUNTIME_DIRECTORY"); runtime != nullptr && *runtime) {
    base = runtime;
    base = base.substr(0, base.find(':'));  // systemd lists several with ':'
  } else if (const char* tmp = std::getenv("TMPDIR"); tmp != nullptr && *tmp) {
    base = tmp;
  }
  return FileCreatePrivateFolder(base + "/vesko-serve.", folder);
}

void RemoveWorkFolder(const std::string& folder) {
  // Still holding a file means a generation outlived the server: leave it.
  static_cast<void>(FileRemoveEmptyFolder(folder));
}

}  // namespace vesko::serve
