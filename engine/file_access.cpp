#include "file_access.h"

#include <dirent.h>
#include <fcntl.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <string_view>
#include <utility>

namespace vesko {

namespace {

std::atomic<long> g_operations{0};
std::atomic<long> g_faultAt{0};
std::atomic<FileFault> g_fault{FileFault::kNone};
std::atomic<bool> g_diskFilled{false};  // a kNoSpace plan has failed its operation
std::atomic<int> g_openFiles{0};
std::atomic<bool> g_logging{false};
std::mutex g_logMutex;
std::vector<FileOperation> g_log;

// Operations that can need room on the disk; only these fail on a full one.
bool TakesRoom(FileOperation kind) {
  switch (kind) {
    case FileOperation::kCreate:
    case FileOperation::kWrite:
    case FileOperation::kTruncate:
    case FileOperation::kSync:
    case FileOperation::kFolderSync:
      return true;
    default:
      return false;
  }
}

// Counts one operation; the fault the plan has for it (a full disk is a
// failure too, with its own error).
FileFault NextOperation(FileOperation kind) {
  long n = ++g_operations;
  if (g_logging.load()) {
    std::lock_guard<std::mutex> lock(g_logMutex);
    g_log.push_back(kind);
  }
  FileFault fault = g_fault.load();
  if (fault == FileFault::kNoSpace) {
    if (n < g_faultAt.load() || !TakesRoom(kind) || g_diskFilled.exchange(true)) {
      return FileFault::kNone;
    }
    return FileFault::kFail;
  }
  if (fault != FileFault::kNone && n == g_faultAt.load()) return fault;
  return FileFault::kNone;
}

// The error a planned failure stands for.
int PlannedError() { return g_fault.load() == FileFault::kNoSpace ? ENOSPC : EIO; }

// Counts an operation without a transfer; the status of its planned failure,
// or kOk.
StatusCode PlannedFailure(FileOperation kind) {
  return NextOperation(kind) == FileFault::kFail ? StatusFromRuntimeError(PlannedError()) : kOk;
}

int Descriptor(FileHandle handle) { return static_cast<int>(handle) - 1; }

bool RaiseHandleLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
  if (limit.rlim_max != RLIM_INFINITY && limit.rlim_cur + 64 > limit.rlim_max) return false;
  limit.rlim_cur += 64;
  return setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

bool LockWhole(int fd, bool exclusive) {
  struct flock lock{};
  lock.l_type = exclusive ? F_WRLCK : F_RDLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 0;
  return fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

// openError gets the open's errno when it failed, else 0. Without byteLock
// the file is opened without its byte lock (FileOpenUnlocked).
StatusCode OpenDescriptor(const std::string& path, int flags, FileHandle& handle, int& openError,
                          bool byteLock = true) {
  openError = 0;
  const FileOperation kind = (flags & O_CREAT) ? FileOperation::kCreate : FileOperation::kOpen;
  if (NextOperation(kind) == FileFault::kFail) return StatusFromRuntimeError(PlannedError());
  int fd;
  for (;;) {
    fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK, 0666);
    if (fd >= 0 || errno != EMFILE || !RaiseHandleLimit()) break;
  }
  if (fd < 0) {
    openError = errno;
    // A folder opened for writing, a FIFO without reader opened write-only.
    if (errno == EISDIR || errno == ENXIO) return kNotRegularFile;
    return StatusFromRuntimeError(errno);
  }
  if (fd >= 0xFFFF) {
    ::close(fd);
    return kTooManyFiles;
  }
  // A FIFO, folder or device has no bytes to keep: refused before it is read
  // or written (opened without blocking, so a FIFO cannot hang the open).
  struct stat info{};
  if (::fstat(fd, &info) != 0) {
    int error = errno;
    ::close(fd);
    return StatusFromRuntimeError(error);
  }
  if (!S_ISREG(info.st_mode)) {
    ::close(fd);
    return kNotRegularFile;
  }
  // O_NONBLOCK stays: a regular file's reads and writes never wait on it, and
  // clearing it would cost two more system calls per open.
  bool exclusive = (flags & O_ACCMODE) != O_RDONLY;
  if (byteLock && !LockWhole(fd, exclusive)) {
    int error = errno;
    ::close(fd);
    return (error == EAGAIN || error == EACCES) ? kAccessDenied : StatusFromRuntimeError(error);
  }
  handle = static_cast<FileHandle>(fd + 1);
  ++g_openFiles;
  return kOk;
}

StatusCode OpenDescriptor(const std::string& path, int flags, FileHandle& handle) {
  int openError = 0;
  return OpenDescriptor(path, flags, handle, openError);
}

}  // namespace

StatusCode StatusFromRuntimeError(int error) {
  switch (error) {
    case 0:
      return kOk;
    case ENOENT:
    case ENAMETOOLONG:
    case ENOTDIR:
    case EINVAL:
      return kFileNotFound;
    case EMFILE:
    case ENFILE:
      return kTooManyFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EBUSY:
    case ETXTBSY:
    case EAGAIN:
      return kAccessDenied;
    case ENOSPC:
    case EDQUOT:
      return kDiskFull;
    case EFBIG:
      return kFileTooLarge;
    case ENOMEM:
      return kOutOfMemory;
    default:
      return kRuntimeError;
  }
}

StatusCode FileOpen(const std::string& path, std::uint8_t mode, FileHandle& handle) {
  int flags;
  switch (mode & 3) {
    case 0: flags = O_RDONLY; break;
    case 1: flags = O_WRONLY; break;
    case 2: flags = O_RDWR; break;
    default: return kRuntimeError;  // no valid access
  }
  return OpenDescriptor(path, flags, handle);
}

StatusCode FileOpenUnlocked(const std::string& path, FileHandle& handle) {
  int openError = 0;
  return OpenDescriptor(path, O_RDONLY, handle, openError, false);
}

StatusCode FileCreate(const std::string& path, FileHandle& handle) {
  return OpenDescriptor(path, O_RDWR | O_CREAT, handle);
}

StatusCode FileCreateNew(const std::string& path, FileHandle& handle) {
  return OpenDescriptor(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, handle);
}

namespace {

constexpr char kTemporaryLetters[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t kTemporaryDrawn = 6;

// The folder of path ("" for the current one, else ending in '/') and its name.
std::pair<std::string, std::string> SplitPath(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {"", path};
  return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

// A temporary's name for a file named `name`, before the letters drawn.
std::string TemporaryPrefix(const std::string& name) { return "." + name + "."; }

bool IsTemporaryName(std::string_view entry, const std::string& prefix) {
  if (entry.size() != prefix.size() + kTemporaryDrawn || entry.substr(0, prefix.size()) != prefix) {
    return false;
  }
  for (char c : entry.substr(prefix.size())) {
    if (std::strchr(kTemporaryLetters, c) == nullptr) return false;
  }
  return true;
}

}  // namespace

StatusCode FileCreateTemporary(const std::string& path, std::string& tempPath,
                               FileHandle& handle) {
  const auto [folder, name] = SplitPath(path);
  const std::string stem = folder + TemporaryPrefix(name);
  // Another file under the name drawn is no failure: draw again. 62^6 names
  // make a hundred misses in a row a folder that refuses new files.
  for (int attempt = 0; attempt < 100; ++attempt) {
    unsigned char drawn[kTemporaryDrawn] = {};
    if (::getrandom(drawn, sizeof drawn, 0) != static_cast<ssize_t>(sizeof drawn)) {
      return StatusFromRuntimeError(errno);
    }
    std::string name = stem;
    for (unsigned char byte : drawn) name += kTemporaryLetters[byte % (sizeof kTemporaryLetters - 1)];
    int openError = 0;
    const StatusCode status =
        OpenDescriptor(name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, handle, openError);
    if (openError == EEXIST) continue;
    if (status == kOk) tempPath = name;
    return status;
  }
  return kRuntimeError;
}

StatusCode FileCreateAnonymous(const void* bytes, std::size_t length, FileHandle& handle) {
  if (NextOperation(FileOperation::kCreate) == FileFault::kFail) {
    return StatusFromRuntimeError(PlannedError());
  }
  const int fd = ::memfd_create("vesko", MFD_CLOEXEC);
  if (fd < 0) return StatusFromRuntimeError(errno);
  if (fd >= 0xFFFF) {
    ::close(fd);
    return kTooManyFiles;
  }
  handle = static_cast<FileHandle>(fd + 1);
  ++g_openFiles;
  StatusCode status = FileWriteAll(handle, bytes, length);
  if (status == kOk) status = FileSeek(handle, 0);
  if (status != kOk) {
    static_cast<void>(FileClose(handle));
    handle = 0;
  }
  return status;
}

FileHandle FileStandardOutput() { return static_cast<FileHandle>(STDOUT_FILENO + 1); }

StatusCode FileClose(FileHandle handle) {
  if (handle == 0) return kRuntimeError;
  --g_openFiles;
  // The descriptor is gone even when close reports an error.
  return ::close(Descriptor(handle)) == 0 ? kOk : kRuntimeError;
}

namespace {

// One counted transfer: call(done) moves bytes from offset `done` on, as
// read/write do; repeated until length bytes moved or the file ends.
template <typename Call>
StatusCode Transfer(FileOperation kind, std::uint16_t length, std::uint16_t& count, Call call) {
  FileFault fault = NextOperation(kind);
  if (fault == FileFault::kFail) return StatusFromRuntimeError(PlannedError());
  if (fault == FileFault::kShortTransfer) length = static_cast<std::uint16_t>(length / 2);
  std::size_t done = 0;
  while (done < length) {
    ssize_t n = call(done, length - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return StatusFromRuntimeError(errno);
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  count = static_cast<std::uint16_t>(done);
  return kOk;
}

}  // namespace

StatusCode FileRead(FileHandle handle, void* buffer, std::uint16_t length, std::uint16_t& count) {
  return Transfer(FileOperation::kRead, length, count, [&](std::size_t done, std::size_t rest) {
    return ::read(Descriptor(handle), static_cast<char*>(buffer) + done, rest);
  });
}

StatusCode FileReadAt(FileHandle handle, std::int32_t offset, void* buffer, std::uint16_t length,
                      std::uint16_t& count) {
  if (offset < 0) return kRuntimeError;
  return Transfer(FileOperation::kRead, length, count, [&](std::size_t done, std::size_t rest) {
    return ::pread(Descriptor(handle), static_cast<char*>(buffer) + done, rest,
                   offset + static_cast<off_t>(done));
  });
}

StatusCode FileWrite(FileHandle handle, const void* buffer, std::uint16_t length,
                     std::uint16_t& count) {
  return Transfer(FileOperation::kWrite, length, count, [&](std::size_t done, std::size_t rest) {
    return ::write(Descriptor(handle), static_cast<const char*>(buffer) + done, rest);
  });
}

namespace {

// Moves `length` bytes in transfers of at most 32768 through `call`
// (FileRead or FileWrite); `shortStatus` when one falls short.
template <typename Byte, typename Call>
StatusCode TransferAll(FileHandle handle, Byte* bytes, std::size_t length, StatusCode shortStatus,
                       Call call) {
  while (length > 0) {
    auto piece = static_cast<std::uint16_t>(length < 32768 ? length : 32768);
    std::uint16_t count = 0;
    if (StatusCode status = call(handle, bytes, piece, count)) return status;
    if (count != piece) return shortStatus;
    bytes += piece;
    length -= piece;
  }
  return kOk;
}

}  // namespace

StatusCode FileWriteAll(FileHandle handle, const void* buffer, std::size_t length) {
  return TransferAll(handle, static_cast<const std::uint8_t*>(buffer), length, kWriteError,
                     FileWrite);
}

StatusCode FileReadAll(FileHandle handle, void* buffer, std::size_t length) {
  return TransferAll(handle, static_cast<std::uint8_t*>(buffer), length, kReadError, FileRead);
}

StatusCode FileSeek(FileHandle handle, std::int32_t offset) {
  if (StatusCode planned = PlannedFailure(FileOperation::kSeek)) return planned;
  if (offset < 0) return kRuntimeError;
  return ::lseek(Descriptor(handle), offset, SEEK_SET) < 0 ? StatusFromRuntimeError(errno) : kOk;
}

StatusCode FileTell(FileHandle handle, std::int32_t& position) {
  if (StatusCode planned = PlannedFailure(FileOperation::kTell)) return planned;
  off_t at = ::lseek(Descriptor(handle), 0, SEEK_CUR);
  if (at < 0) return StatusFromRuntimeError(errno);
  if (at > INT32_MAX) return kRuntimeError;
  position = static_cast<std::int32_t>(at);
  return kOk;
}

StatusCode FileLength(FileHandle handle, std::int32_t& length) {
  if (StatusCode planned = PlannedFailure(FileOperation::kLength)) return planned;
  struct stat info{};
  if (::fstat(Descriptor(handle), &info) != 0) return StatusFromRuntimeError(errno);
  if (info.st_size > INT32_MAX) return kRuntimeError;
  length = static_cast<std::int32_t>(info.st_size);
  return kOk;
}

StatusCode FileDelete(const std::string& path) {
  if (StatusCode planned = PlannedFailure(FileOperation::kDelete)) return planned;
  return ::unlink(path.c_str()) == 0 ? kOk : StatusFromRuntimeError(errno);
}

StatusCode FileCreatePrivateFolder(const std::string& stem, std::string& folder) {
  if (StatusCode planned = PlannedFailure(FileOperation::kCreate)) return planned;
  std::string name = stem + "XXXXXX";
  if (::mkdtemp(name.data()) == nullptr) return StatusFromRuntimeError(errno);
  folder = name;
  return kOk;
}

StatusCode FileRemoveEmptyFolder(const std::string& path) {
  if (StatusCode planned = PlannedFailure(FileOperation::kDelete)) return planned;
  return ::rmdir(path.c_str()) == 0 ? kOk : StatusFromRuntimeError(errno);
}

StatusCode FileRename(const std::string& from, const std::string& to) {
  if (NextOperation(FileOperation::kRename) == FileFault::kFail) return kRenameFailed;
  return ::rename(from.c_str(), to.c_str()) == 0 ? kOk : kRenameFailed;
}

StatusCode FileRenameNew(const std::string& from, const std::string& to) {
  if (NextOperation(FileOperation::kRename) == FileFault::kFail) return kRenameFailed;
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return kOk;
  if (errno != EINVAL && errno != ENOSYS) return kRenameFailed;
  // A file system without the no-replace rename: look first, then rename.
  struct stat info{};
  if (::lstat(to.c_str(), &info) == 0 || errno != ENOENT) return kRenameFailed;
  return ::rename(from.c_str(), to.c_str()) == 0 ? kOk : kRenameFailed;
}

StatusCode FileResolveLinks(const std::string& path, std::string& resolved) {
  if (StatusCode planned = PlannedFailure(FileOperation::kExists)) return planned;
  std::string current = path;
  // As many links as the kernel itself follows before it calls it a loop.
  for (int hops = 0; hops < 40; ++hops) {
    struct stat info{};
    if (::lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
      resolved = current;
      return kOk;
    }
    char target[4096];
    const ssize_t n = ::readlink(current.c_str(), target, sizeof target);
    if (n <= 0 || n == static_cast<ssize_t>(sizeof target)) return kFileNotFound;
    std::string next(target, static_cast<std::size_t>(n));
    // A relative target is relative to the link's folder, not to ours.
    const std::size_t slash = current.rfind('/');
    if (next[0] != '/' && slash != std::string::npos) next = current.substr(0, slash + 1) + next;
    current = next;
  }
  return kFileNotFound;
}

StatusCode FileExists(const std::string& path, PathKind& kind) {
  if (StatusCode planned = PlannedFailure(FileOperation::kExists)) return planned;
  struct stat info{};
  if (::lstat(path.c_str(), &info) != 0) {
    if (errno != ENOENT) return StatusFromRuntimeError(errno);
    kind = PathKind::kMissing;
    return kOk;
  }
  kind = S_ISREG(info.st_mode) ? PathKind::kRegularFile : PathKind::kOther;
  return kOk;
}

StatusCode FileIdentity(const std::string& path, FileId& id) {
  if (StatusCode planned = PlannedFailure(FileOperation::kExists)) return planned;
  struct stat info{};
  if (::stat(path.c_str(), &info) != 0) return StatusFromRuntimeError(errno);
  id.device = static_cast<std::uint64_t>(info.st_dev);
  id.inode = static_cast<std::uint64_t>(info.st_ino);
  return kOk;
}

StatusCode FileVersionAt(const std::string& path, FileVersion& version) {
  if (StatusCode planned = PlannedFailure(FileOperation::kExists)) return planned;
  struct stat info{};
  if (::stat(path.c_str(), &info) != 0) return StatusFromRuntimeError(errno);
  version.id.device = static_cast<std::uint64_t>(info.st_dev);
  version.id.inode = static_cast<std::uint64_t>(info.st_ino);
  version.length = static_cast<std::int64_t>(info.st_size);
  version.changeTimeNs = static_cast<std::int64_t>(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec;
  version.modifyTimeNs = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
  return kOk;
}

StatusCode FileSyncFolder(const std::string& path) {
  if (StatusCode planned = PlannedFailure(FileOperation::kFolderSync)) return planned;
  std::size_t slash = path.rfind('/');
  std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return StatusFromRuntimeError(errno);
  StatusCode status = ::fsync(fd) == 0 ? kOk : StatusFromRuntimeError(errno);
  ::close(fd);
  return status;
}

StatusCode FileLockRegister(FileHandle handle, bool exclusive) {
  if (StatusCode planned = PlannedFailure(FileOperation::kLockRegister)) return planned;
  // flock: exclusive even on a read-only handle, and independent of the byte locks.
  if (::flock(Descriptor(handle), (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0) return kOk;
  return errno == EWOULDBLOCK ? kAccessDenied : StatusFromRuntimeError(errno);
}

bool FileWritable(const std::string& path) { return ::access(path.c_str(), W_OK) == 0; }

bool FileIsAt(FileHandle handle, const std::string& path) {
  struct stat open{}, named{};
  if (::fstat(Descriptor(handle), &open) != 0 || ::lstat(path.c_str(), &named) != 0) return false;
  return open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

StatusCode FileInodeLinks(FileHandle handle, InodeLinks& identity) {
  struct stat info{};
  if (::fstat(Descriptor(handle), &info) != 0) return StatusFromRuntimeError(errno);
  identity.inode = static_cast<std::uint64_t>(info.st_ino);
  identity.links = static_cast<std::uint64_t>(info.st_nlink);
  return kOk;
}

StatusCode FileTruncate(FileHandle handle, std::int32_t length) {
  if (StatusCode planned = PlannedFailure(FileOperation::kTruncate)) return planned;
  return ::ftruncate(Descriptor(handle), length) == 0 ? kOk : StatusFromRuntimeError(errno);
}

StatusCode FileSync(FileHandle handle) {
  if (StatusCode planned = PlannedFailure(FileOperation::kSync)) return planned;
  return ::fsync(Descriptor(handle)) == 0 ? kOk : StatusFromRuntimeError(errno);
}

namespace {

// The handler that was there before ours; faults outside a guarded copy go to it.
struct sigaction g_previousBusHandler;

// Set only while this thread copies from a mapping: where to go back to, and
// the range whose faults are ours.
thread_local sigjmp_buf* volatile t_busJump = nullptr;
thread_local const char* volatile t_guardedLow = nullptr;
thread_local const char* volatile t_guardedHigh = nullptr;

void OnBusError(int signal, siginfo_t* info, void* context) {
  const char* at = static_cast<const char*>(info->si_addr);
  if (t_busJump != nullptr && at >= t_guardedLow && at < t_guardedHigh) siglongjmp(*t_busJump, 1);
  if (g_previousBusHandler.sa_flags & SA_SIGINFO) {
    g_previousBusHandler.sa_sigaction(signal, info, context);
    return;
  }
  if (g_previousBusHandler.sa_handler != SIG_DFL && g_previousBusHandler.sa_handler != SIG_IGN) {
    g_previousBusHandler.sa_handler(signal);
    return;
  }
  // Not ours: end the process as the fault would have without us.
  ::signal(SIGBUS, SIG_DFL);
  ::raise(SIGBUS);
}

void InstallBusErrorHandler() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction action {};
    action.sa_sigaction = OnBusError;
    // Not blocked while it runs: it leaves by a jump that restores no mask.
    action.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGBUS, &action, &g_previousBusHandler);
  });
}

// A reader that looks at the mapping in place, with SIGBUS from [low, high)
// turned into kReadError.
StatusCode GuardedRead(StatusCode (*read)(void* context), void* context, const char* low,
                       const char* high) {
  sigjmp_buf jump;
  if (sigsetjmp(jump, 0) != 0) {
    t_busJump = nullptr;
    return kReadError;
  }
  t_guardedLow = low;
  t_guardedHigh = high;
  t_busJump = &jump;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  const StatusCode status = read(context);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  t_busJump = nullptr;
  return status;
}

bool GuardedCopy(void* to, const char* from, std::size_t length, const char* low,
                 const char* high) {
  struct Copy {
    void* to;
    const char* from;
    std::size_t length;
  } copy{to, from, length};
  return GuardedRead(
             [](void* context) {
               const auto* c = static_cast<const Copy*>(context);
               std::memcpy(c->to, c->from, c->length);
               return kOk;
             },
             &copy, low, high) == kOk;
}

}  // namespace

StatusCode FileMap(FileHandle handle, std::uint32_t length, const char*& bytes) {
  if (NextOperation(FileOperation::kMap) == FileFault::kFail) return StatusFromRuntimeError(EIO);
  void* at = ::mmap(nullptr, length, PROT_READ, MAP_SHARED, Descriptor(handle), 0);
  if (at == MAP_FAILED) return StatusFromRuntimeError(errno);
  InstallBusErrorHandler();
  bytes = static_cast<const char*>(at);
  return kOk;
}

StatusCode FileCopyMapped(const char* mapping, std::uint32_t size, std::uint32_t offset, void* to,
                          std::uint32_t length) {
  if (length == 0) return kOk;
  if (offset > size || length > size - offset) return kReadError;
  return GuardedCopy(to, mapping + offset, length, mapping, mapping + size) ? kOk : kReadError;
}

StatusCode FileReadMappedInPlace(const char* mapping, std::uint32_t size,
                                 StatusCode (*read)(void* context), void* context) {
  return GuardedRead(read, context, mapping, mapping + size);
}

void FileUnmap(const char* bytes, std::uint32_t length) {
  ::munmap(const_cast<char*>(bytes), length);
}

StatusCode FileReadWhole(const std::string& path, std::size_t maxBytes, std::string& bytes) {
  bytes.clear();
  ScopedFile file;
  if (StatusCode status = FileOpen(path, kOpenReadOnly, file.out())) return status;
  // Read to its end rather than to a length taken first: the file may grow
  // or shrink meanwhile.
  char buffer[65535];
  for (;;) {
    std::uint16_t count = 0;
    if (StatusCode status = FileRead(file.get(), buffer, sizeof buffer, count)) return status;
    if (count == 0) break;
    if (count > maxBytes - std::min(maxBytes, bytes.size())) return kFileTooLarge;
    bytes.append(buffer, count);
  }
  return file.Close();
}

namespace {

// The permission bits of the regular file at path, or none when nothing
// (or no regular file) is there.
bool PermissionsOf(const std::string& path, mode_t& mode) {
  struct stat info{};
  if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  mode = info.st_mode & 07777;
  return true;
}

StatusCode WriteTemporary(FileHandle file, const std::string& path, const void* bytes,
                          std::size_t length) {
  mode_t mode = 0;
  if (PermissionsOf(path, mode) && ::fchmod(Descriptor(file), mode) != 0) {
    return StatusFromRuntimeError(errno);
  }
  if (StatusCode status = FileWriteAll(file, bytes, length)) return status;
  return FileSync(file);
}

}  // namespace

namespace {

// FileReplace, and with `locked` the register lock on the new file taken
// before the rename and its handle kept open.
StatusCode Replace(const std::string& path, const void* bytes, std::size_t length,
                   FileHandle* locked) {
  std::string temp;
  ScopedFile file;
  if (StatusCode status = FileCreateTemporary(path, temp, file.out())) return status;
  StatusCode status = WriteTemporary(file.get(), path, bytes, length);
  if (status == kOk && locked != nullptr) {
    // The byte lock of the writable open would keep the holder's own later
    // opens out: the register lock is taken on an unlocked open of it.
    ScopedFile held;
    status = FileOpenUnlocked(temp, held.out());
    if (status == kOk) status = FileLockRegister(held.get(), true);
    if (status == kOk) *locked = std::exchange(held.out(), FileHandle{0});
  }
  if (StatusCode closed = file.Close(); status == kOk) status = closed;
  if (status == kOk) status = FileRename(temp, path);
  if (status != kOk) {
    if (locked != nullptr && *locked != 0) {
      static_cast<void>(FileClose(*locked));
      *locked = 0;
    }
    static_cast<void>(FileDelete(temp));  // the failure says it all
    return status;
  }
  return FileSyncFolder(path);
}

}  // namespace

StatusCode FileReplace(const std::string& path, const void* bytes, std::size_t length) {
  return Replace(path, bytes, length, nullptr);
}

StatusCode FileReplaceLocked(const std::string& path, const void* bytes, std::size_t length,
                             FileHandle& locked) {
  locked = 0;
  return Replace(path, bytes, length, &locked);
}

StatusCode FileRemoveStaleTemporaries(const std::string& path, int minAgeSeconds, int& removed) {
  removed = 0;
  const auto [folder, name] = SplitPath(path);
  const std::string prefix = TemporaryPrefix(name);
  const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.empty() ? "." : folder.c_str()),
                                                ::closedir);
  if (dir == nullptr) return StatusFromRuntimeError(errno);
  const std::time_t now = std::time(nullptr);
  while (const dirent* entry = ::readdir(dir.get())) {
    // Earlier versions made theirs without the leading dot.
    if (!IsTemporaryName(entry->d_name, prefix) && !IsTemporaryName(entry->d_name, name + ".")) {
      continue;
    }
    struct stat info{};
    if (::fstatat(::dirfd(dir.get()), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(info.st_mode) || now - info.st_mtime < minAgeSeconds) continue;
    if (::unlinkat(::dirfd(dir.get()), entry->d_name, 0) == 0) ++removed;
  }
  return kOk;
}

std::int32_t MemoryBudget() { return 5000000; }

void SetFileFault(long operation, FileFault fault) {
  g_operations = 0;
  g_faultAt = operation;
  g_diskFilled = false;
  g_fault = fault;
  std::lock_guard<std::mutex> lock(g_logMutex);
  g_log.clear();
}

void ClearFileFault() { SetFileFault(0, FileFault::kNone); }

long FileOperationCount() { return g_operations.load(); }

void SetFileOperationLog(bool on) {
  std::lock_guard<std::mutex> lock(g_logMutex);
  g_log.clear();
  g_logging = on;
}

std::vector<FileOperation> FileOperationLog() {
  std::lock_guard<std::mutex> lock(g_logMutex);
  return g_log;
}

int OpenFileCount() { return g_openFiles.load(); }

}  // namespace vesko
