// The engine's only way to files: small handles, 16-bit transfer counts and
// status codes instead of errno. Only regular files are opened: a FIFO, a
// folder or a device gives kNotRegularFile at once (a FIFO never blocks the
// open).
//
// Every open takes an advisory lock on the file's bytes (an open-file-
// description lock): a read-only open a shared lock, any open with write
// access an exclusive one. A conflicting lock makes the open fail with
// kAccessDenied, so two running copies of the program never write one
// register at once while the other reads or writes it.
//
// A register as a whole is guarded by a second, whole-file lock on its data
// file (flock): searchers hold it shared while the register is open, learning
// and appending hold it exclusive. It is independent of the byte locks, so a
// learner can still open the data file, and works on read-only files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "status.h"

namespace vesko {

using FileHandle = std::uint16_t;  // 0 means "no file open"

// Open modes as callers pass them; only the low two bits (access) count.
inline constexpr std::uint8_t kOpenReadOnly = 32;
inline constexpr std::uint8_t kOpenWriteOnly = 17;
inline constexpr std::uint8_t kOpenReadWrite = 18;

// Opens an existing file; never creates or truncates.
[[nodiscard]] StatusCode FileOpen(const std::string& path, std::uint8_t mode, FileHandle& handle);
// Opens an existing file read-only without the byte lock, for holding the
// register lock (FileLockRegister) while this process opens the file again
// with write access.
[[nodiscard]] StatusCode FileOpenUnlocked(const std::string& path, FileHandle& handle);
// Opens for reading and writing, creating the file if absent; keeps its content.
[[nodiscard]] StatusCode FileCreate(const std::string& path, FileHandle& handle);
// Creates a new file for reading and writing; fails with kRuntimeError when
// anything is at the path already, a symbolic link included (it is not
// followed).
[[nodiscard]] StatusCode FileCreateNew(const std::string& path, FileHandle& handle);
// Creates a new, empty file for reading and writing in the folder of `path`,
// named "." + the name of `path` + "." + six random letters and digits, never
// over anything already there; tempPath gets its path.
[[nodiscard]] StatusCode FileCreateTemporary(const std::string& path, std::string& tempPath,
                                             FileHandle& handle);
// A file without a name, in memory, holding `length` bytes and positioned at
// its start: bytes a program made itself (an article typed in a form) read
// through the same handles as a file on disk. Gone once closed.
[[nodiscard]] StatusCode FileCreateAnonymous(const void* bytes, std::size_t length,
                                             FileHandle& handle);
[[nodiscard]] StatusCode FileClose(FileHandle handle);
// The process's standard output as a handle of this layer, so that what a
// command writes there fails as every write does (a full disk as kDiskFull).
// Never to be closed.
FileHandle FileStandardOutput();
// Reads up to length bytes; count 0 at end of file. A short count is no error.
[[nodiscard]] StatusCode FileRead(FileHandle handle, void* buffer, std::uint16_t length,
                                  std::uint16_t& count);
// Writes length bytes; a short count is no error here (callers report
// kWriteError).
[[nodiscard]] StatusCode FileWrite(FileHandle handle, const void* buffer, std::uint16_t length,
                                   std::uint16_t& count);
// Writes all `length` bytes in transfers of at most 32768; kWriteError when
// one falls short.
[[nodiscard]] StatusCode FileWriteAll(FileHandle handle, const void* buffer, std::size_t length);
// Reads exactly `length` bytes in transfers of at most 32768; kReadError when
// fewer arrive.
[[nodiscard]] StatusCode FileReadAll(FileHandle handle, void* buffer, std::size_t length);
[[nodiscard]] StatusCode FileSeek(FileHandle handle, std::int32_t offset);
// Reads up to length bytes at offset without moving to it first (one call
// where a seek and a read would take two); the file position is unspecified
// afterwards.
[[nodiscard]] StatusCode FileReadAt(FileHandle handle, std::int32_t offset, void* buffer,
                                    std::uint16_t length, std::uint16_t& count);
[[nodiscard]] StatusCode FileTell(FileHandle handle, std::int32_t& position);
// Length in bytes; kRuntimeError for a file longer than 2 GiB - 1.
[[nodiscard]] StatusCode FileLength(FileHandle handle, std::int32_t& length);
[[nodiscard]] StatusCode FileDelete(const std::string& path);
// Renames `from` to `to`, replacing what is at `to` in one step, so that one
// of the two files is there at every moment; kRenameFailed when it fails.
[[nodiscard]] StatusCode FileRename(const std::string& from, const std::string& to);
// Renames whatever is at `from` (a file, link or folder, not followed) to
// `to`, never replacing anything there; kRenameFailed when `to` exists or the
// rename fails. Counted as a rename.
[[nodiscard]] StatusCode FileRenameNew(const std::string& from, const std::string& to);
// The file a path names once symbolic links in its last component are
// followed (in the link's own folder for a relative target), so that every
// name of a file derives the same companion names. A link whose target is
// missing gives the target's path; kFileNotFound for a loop of links. The
// folders of the path are kept as written. Counted as an exists.
[[nodiscard]] StatusCode FileResolveLinks(const std::string& path, std::string& resolved);

// What is at a path, the path itself (a link is not followed).
enum class PathKind { kMissing, kRegularFile, kOther };
[[nodiscard]] StatusCode FileExists(const std::string& path, PathKind& kind);
// A file's device and inode: the same for every name of one file, hard links
// included.
struct FileId {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool operator==(const FileId&) const = default;
};
// The identity of the file at path, links followed; kFileNotFound when
// nothing is there. Counted as an exists operation of the test seam.
[[nodiscard]] StatusCode FileIdentity(const std::string& path, FileId& id);
// One version of a file: a file written anew or replaced gets another
// identity, length or change time.
struct FileVersion {
  FileId id;
  std::int64_t length = 0;
  std::int64_t changeTimeNs = 0;
  std::int64_t modifyTimeNs = 0;  // when its content was last written
  bool operator==(const FileVersion&) const = default;
};
// The version of the file at path, links followed; kFileNotFound when nothing
// is there. Counted as an exists operation of the test seam.
[[nodiscard]] StatusCode FileVersionAt(const std::string& path, FileVersion& version);
// Creates a new folder that only this user may enter (mode 0700), named
// `stem` + six random letters and digits, never over anything already there;
// folder gets its path. Counted as a create.
[[nodiscard]] StatusCode FileCreatePrivateFolder(const std::string& stem, std::string& folder);
// Removes the folder at path when it is empty; kRuntimeError otherwise (a
// folder still holding files is left as it is). Counted as a delete.
[[nodiscard]] StatusCode FileRemoveEmptyFolder(const std::string& path);
// Makes the creation, removal or renaming of a file in the folder that holds
// `path` durable.
[[nodiscard]] StatusCode FileSyncFolder(const std::string& path);
// Takes the register lock on an open data file (see above); kAccessDenied
// when another holder conflicts. It lasts until the handle is closed. Locks
// through different opens conflict even within one process.
[[nodiscard]] StatusCode FileLockRegister(FileHandle handle, bool exclusive);
// True when this process may write the file or folder at path (links
// followed): for telling the user why a write was refused. Not counted as an
// operation of the test seam.
bool FileWritable(const std::string& path);
// True when path itself (not a link there) names the file open as handle.
// Not counted as an operation of the test seam.
bool FileIsAt(FileHandle handle, const std::string& path);
// What tells an open file apart from every other file of its file system, and
// how many names (hard links) it has. Not counted as an operation of the test
// seam.
struct InodeLinks {
  std::uint64_t inode = 0;
  std::uint64_t links = 0;
};
[[nodiscard]] StatusCode FileInodeLinks(FileHandle handle, InodeLinks& identity);
// Sets the file's size (an append that failed is cut back with it).
[[nodiscard]] StatusCode FileTruncate(FileHandle handle, std::int32_t length);
// Forces the file's content to disk.
[[nodiscard]] StatusCode FileSync(FileHandle handle);

// Maps the first `length` bytes of the file read-only (length > 0); pages
// past the file's end raise SIGBUS when touched, so read them only through
// FileCopyMapped.
[[nodiscard]] StatusCode FileMap(FileHandle handle, std::uint32_t length, const char*& bytes);
// Copies `length` bytes from `offset` of a mapping of `size` bytes (FileMap).
// kReadError when the range lies past `size`, or when the file was shortened
// under the mapping: the SIGBUS of a page past the new end is caught here for
// this copy's range, so a shortened file gives a status, never a crash. Bytes
// past the new end on its last page read as zeros without a signal. Not
// counted as an operation of the test seam.
[[nodiscard]] StatusCode FileCopyMapped(const char* mapping, std::uint32_t size,
                                        std::uint32_t offset, void* to, std::uint32_t length);
// Runs read(context), which reads a mapping of `size` bytes (FileMap) in
// place, never past `size`. The SIGBUS of a page past the new end of a file
// shortened under the mapping is caught and gives kReadError; `read` is then
// left by a jump, so it must own nothing that needs destroying. Returns
// read's status otherwise. Not counted as an operation of the test seam.
[[nodiscard]] StatusCode FileReadMappedInPlace(const char* mapping, std::uint32_t size,
                                               StatusCode (*read)(void* context), void* context);
// Releases a mapping of FileMap. Not counted as an operation of the test seam.
void FileUnmap(const char* bytes, std::uint32_t length);

// Whole files, for the files a program reads or writes in one piece (an
// import's source, an output file, the settings file, the help library).
//
// Reads the regular file at path (opened as FileOpen opens it read-only)
// into `bytes`. kFileTooLarge when it holds more than maxBytes, kNotRegularFile
// for a FIFO, folder or device; `bytes` is then unspecified.
[[nodiscard]] StatusCode FileReadWhole(const std::string& path, std::size_t maxBytes,
                                       std::string& bytes);
// Replaces the file at path by `length` bytes: written into a new temporary
// file beside it (FileCreateTemporary), forced to disk, given the permission
// bits of the file it replaces, renamed over path, and the rename made
// durable (FileSyncFolder). Path holds at every moment either its old file
// whole or the new one. Returns kOk or the failing operation's status; on a
// failure before the rename the temporary is removed and an old file keeps
// its bytes; a failing folder sync leaves the new file in place.
[[nodiscard]] StatusCode FileReplace(const std::string& path, const void* bytes, std::size_t length);
// FileReplace for a register's data file while its register lock is held:
// the new file gets the register lock (exclusive) before it is renamed over
// path, so that no other program can take the register in the moment
// between, and stays open as `locked` for the holder to keep. `locked` is
// open whenever the new file is at path: after kOk, and after a failing
// folder sync, which leaves it in place.
[[nodiscard]] StatusCode FileReplaceLocked(const std::string& path, const void* bytes,
                                           std::size_t length, FileHandle& locked);
// Removes what killed replacements of path left behind: regular files named
// as FileCreateTemporary names them for path (or as earlier versions did,
// without the leading dot: "TALVIK.CFG.XXXXXX"), last changed at least
// minAgeSeconds ago (a younger one may be another process's write in
// progress). Links, folders, FIFOs and every other name stay. `removed`
// gets how many went. Not counted as an operation of the test seam.
[[nodiscard]] StatusCode FileRemoveStaleTemporaries(const std::string& path, int minAgeSeconds,
                                                    int& removed);

// errno -> kOk, kFileNotFound, kTooManyFiles, kAccessDenied, kDiskFull,
// kFileTooLarge, kOutOfMemory or kRuntimeError.
[[nodiscard]] StatusCode StatusFromRuntimeError(int error);

// The fixed working-memory allowance learning sizes its batches by.
std::int32_t MemoryBudget();

// Closes its handle when it goes out of scope.
class ScopedFile {
 public:
  ScopedFile() = default;
  explicit ScopedFile(FileHandle handle) : handle_(handle) {}
  ~ScopedFile() { static_cast<void>(Close()); }  // a close that fails has still released the handle
  ScopedFile(const ScopedFile&) = delete;
  ScopedFile& operator=(const ScopedFile&) = delete;

  FileHandle get() const { return handle_; }
  FileHandle& out() { return handle_; }  // for the open calls
  explicit operator bool() const { return handle_ != 0; }
  [[nodiscard]] StatusCode Close() {
    StatusCode status = kOk;
    if (handle_ != 0) status = FileClose(handle_);
    handle_ = 0;
    return status;
  }

 private:
  FileHandle handle_ = 0;
};

// Test seam. A fault plan makes the n-th counted file operation (open, create,
// read, write, seek, tell, length, delete, rename, exists, truncate, sync,
// folder sync, register lock, map; counting from 1 after SetFileFault) fail, or,
// for reads and writes, transfer fewer bytes.
// FileReadAt counts as one operation. kFail fails as an I/O error does.
// kNoSpace is a file system that fills up at operation n: the first operation
// from n on that takes room (a create, write, truncate or sync) fails as on a
// full disk; reads and the like never do.
enum class FileFault { kNone, kFail, kShortTransfer, kNoSpace };
void SetFileFault(long operation, FileFault fault);
void ClearFileFault();
long FileOperationCount();   // operations counted since the last SetFileFault/Clear

// The kinds of counted operations, so that a test can find the point to fault
// by what happens there rather than by a count that shifts with every call.
enum class FileOperation {
  kOpen, kCreate, kRead, kWrite, kSeek, kTell, kLength, kDelete, kRename, kExists,
  kTruncate, kSync, kFolderSync, kLockRegister, kMap
};
// While on, the kind of every counted operation is kept: the one counted as
// operation n at index n - 1 (SetFileFault and ClearFileFault empty it).
void SetFileOperationLog(bool on);
std::vector<FileOperation> FileOperationLog();
int OpenFileCount();         // handles currently open through this layer

}  // namespace vesko
