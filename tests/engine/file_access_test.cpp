/*
 * Runs the file layer against real files in temporary folders and checks status codes, byte counts
 * and what is on disk afterwards. The first tests cover single calls on a handle, then come
 * locking between two processes, the fault seam, and the path operations. The last ones cover
 * whole-file reading, replacement through a temporary, and the removal of stale temporaries. The
 * planned fault and the operation log outlive the call that sets them, so a test that uses them
 * switches them off again. The count of open files serves to show that failed paths close their
 * handles too.
 */
#include "file_access.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "test_util.h"

namespace vesko {
namespace {

using test::ReadFile;
using test::TempDir;
using test::WriteFile;

TEST(FileAccess, OpenOfMissingFileIsNotFound) {
  TempDir dir;
  FileHandle handle = 0;
  // A failed open leaves the handle at 0, a value that a successful open does not give out
  // (ReadSeekTellLength expects more than 0).
  EXPECT_EQ(FileOpen(dir.Path("missing.FRM"), kOpenReadOnly, handle), kFileNotFound);
  EXPECT_EQ(handle, 0);
  EXPECT_EQ(FileDelete(dir.Path("missing.FRM")), kFileNotFound);
}

TEST(FileAccess, InvalidAccessBitsFail) {
  TempDir dir;
  // The file exists, so the failure can only come from the access value.
  WriteFile(dir.Path("a"), "x");
  FileHandle handle = 0;
  EXPECT_EQ(FileOpen(dir.Path("a"), 3, handle), kRuntimeError);
}

TEST(FileAccess, CreateNeverTruncates) {
  TempDir dir;
  std::string path = dir.Path("hundred");
  WriteFile(path, std::string(100, 'a'));
  ScopedFile file;
  ASSERT_EQ(FileCreate(path, file.out()), kOk);
  std::uint16_t count = 0;
  // The write starts at offset 0 and replaces ten of the 100 bytes; the length stays 100 and 90
  // old bytes follow.
  ASSERT_EQ(FileWrite(file.get(), "0123456789", 10, count), kOk);
  EXPECT_EQ(count, 10);
  std::int32_t length = 0;
  ASSERT_EQ(FileLength(file.get(), length), kOk);
  EXPECT_EQ(length, 100);
  ASSERT_EQ(file.Close(), kOk);
  EXPECT_EQ(ReadFile(path), "0123456789" + std::string(90, 'a'));
}

TEST(FileAccess, ReadSeekTellLength) {
  TempDir dir;
  std::string path = dir.Path("data");
  WriteFile(path, "abcdef");
  ScopedFile file;
  ASSERT_EQ(FileOpen(path, kOpenReadOnly, file.out()), kOk);
  EXPECT_GT(file.get(), 0);
  std::int32_t length = 0;
  ASSERT_EQ(FileLength(file.get(), length), kOk);
  EXPECT_EQ(length, 6);
  ASSERT_EQ(FileSeek(file.get(), 4), kOk);
  std::int32_t position = 0;
  ASSERT_EQ(FileTell(file.get(), position), kOk);
  EXPECT_EQ(position, 4);
  char buffer[8] = {};
  std::uint16_t count = 0;
  // Only two of the six bytes lie beyond offset 4, so a request for eight succeeds with a count of
  // 2. Callers have to look at the count, because neither a short read nor the end of the file is
  // an error status.
  ASSERT_EQ(FileRead(file.get(), buffer, 8, count), kOk);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(std::string(buffer, 2), "ef");
  ASSERT_EQ(FileRead(file.get(), buffer, 8, count), kOk);  // at the end
  EXPECT_EQ(count, 0);
}

// Several system errors share one status: a name that is too long counts as not found, a read-only
// file system as access denied, an exceeded quota as a full disk. EIO stands for the errors that
// get the general status.
TEST(FileAccess, RuntimeErrorMapping) {
  EXPECT_EQ(StatusFromRuntimeError(0), kOk);
  EXPECT_EQ(StatusFromRuntimeError(ENOENT), kFileNotFound);
  EXPECT_EQ(StatusFromRuntimeError(ENAMETOOLONG), kFileNotFound);
  EXPECT_EQ(StatusFromRuntimeError(EMFILE), kTooManyFiles);
  EXPECT_EQ(StatusFromRuntimeError(EACCES), kAccessDenied);
  EXPECT_EQ(StatusFromRuntimeError(EROFS), kAccessDenied);
  EXPECT_EQ(StatusFromRuntimeError(ENOSPC), kDiskFull);
  EXPECT_EQ(StatusFromRuntimeError(EDQUOT), kDiskFull);
  EXPECT_EQ(StatusFromRuntimeError(ENOMEM), kOutOfMemory);
  EXPECT_EQ(StatusFromRuntimeError(EIO), kRuntimeError);
  EXPECT_EQ(MemoryBudget(), 5000000);
}

// Another process holding the file open for writing locks us out, for reading
// and for writing; a reader elsewhere still lets us read.
TEST(FileAccess, SecondProgramWritingGivesAccessDenied) {
  TempDir dir;
  std::string path = dir.Path("REG.FRM");
  WriteFile(path, "data");
  for (bool childWrites : {true, false}) {
    // `ready` tells the parent that the child has tried its open; `done` keeps the child alive,
    // and with it its hold on the file, until the parent has made both attempts.
    int ready[2], done[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(done), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      FileHandle handle = 0;
      StatusCode status = childWrites ? FileOpen(path, kOpenWriteOnly, handle)
                                      : FileOpen(path, kOpenReadOnly, handle);
      // A failed expectation in the forked child would not reach the parent's test result, so the
      // outcome travels as a byte.
      char byte = status == kOk ? 'y' : 'n';
      (void)!write(ready[1], &byte, 1);
      (void)!read(done[0], &byte, 1);
      // Ends the child without exit handlers or a flush of inherited buffers, and keeps it from
      // running on into the parent's half of the test.
      _exit(0);
    }
    char byte = 0;
    // Blocks until the child has opened the file; without this wait the parent could get there
    // first.
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    ASSERT_EQ(byte, 'y');
    FileHandle handle = 0;
    StatusCode readStatus = FileOpen(path, kOpenReadOnly, handle);
    // Closed before the next attempt, so that the write open meets only the child's hold and not
    // one of our own.
    if (readStatus == kOk) {
      EXPECT_EQ(FileClose(handle), kOk);
    }
    StatusCode writeStatus = FileOpen(path, kOpenWriteOnly, handle);
    if (writeStatus == kOk) {
      EXPECT_EQ(FileClose(handle), kOk);
    }
    (void)!write(done[1], "x", 1);
    // The byte just sent ends the child's blocking read. Waiting for its exit makes sure that its
    // hold is gone before the next round opens the same path.
    waitpid(child, nullptr, 0);
    for (int fd : {ready[0], ready[1], done[0], done[1]}) close(fd);
    if (childWrites) {
      EXPECT_EQ(readStatus, kAccessDenied);
      EXPECT_EQ(writeStatus, kAccessDenied);
    } else {
      // Readers share the file, but a writer needs it alone: one reader elsewhere is enough to
      // refuse it.
      EXPECT_EQ(readStatus, kOk);
      EXPECT_EQ(writeStatus, kAccessDenied);
    }
  }
}

TEST(FileAccess, FaultSeamFailsAndShortensTheNthOperation) {
  TempDir dir;
  std::string path = dir.Path("f");
  WriteFile(path, "0123456789");
  // Counts are compared with this starting value, not with zero.
  int openBefore = OpenFileCount();
  ScopedFile file;
  ASSERT_EQ(FileOpen(path, kOpenReadOnly, file.out()), kOk);
  EXPECT_EQ(OpenFileCount(), openBefore + 1);

  char buffer[10];
  std::uint16_t count = 0;
  // The count starts at this call: the first read moves its four bytes, the second gets half of
  // four, 2, and still reports success.
  SetFileFault(2, FileFault::kShortTransfer);
  ASSERT_EQ(FileRead(file.get(), buffer, 4, count), kOk);
  EXPECT_EQ(count, 4);
  ASSERT_EQ(FileRead(file.get(), buffer, 4, count), kOk);
  EXPECT_EQ(count, 2);
  // Planning a new fault restarts the count, so the seek is operation 1 although reads came before
  // it.
  SetFileFault(1, FileFault::kFail);
  EXPECT_EQ(FileSeek(file.get(), 0), kRuntimeError);
  EXPECT_EQ(FileOperationCount(), 1);
  // A full disk fails the first operation from the planned one on that needs
  // room; reads and seeks never report it.
  SetFileFault(1, FileFault::kNoSpace);
  SetFileOperationLog(true);
  EXPECT_EQ(FileRead(file.get(), buffer, 4, count), kOk);
  EXPECT_EQ(FileSeek(file.get(), 0), kOk);
  // The fault was planned for operation 1 but passes over the read and the seek and lands here, on
  // the third. The handle is open for reading only, so the disk-full status comes from the seam.
  EXPECT_EQ(FileWrite(file.get(), buffer, 4, count), kDiskFull);
  EXPECT_EQ(FileLockRegister(file.get(), false), kOk);
  // Refused operations are logged as well: the failed write stands between the seek and the lock.
  EXPECT_EQ(FileOperationLog(), (std::vector<FileOperation>{FileOperation::kRead,
                                                             FileOperation::kSeek,
                                                             FileOperation::kWrite,
                                                             FileOperation::kLockRegister}));
  SetFileOperationLog(false);
  ClearFileFault();
  EXPECT_EQ(FileSeek(file.get(), 0), kOk);
  EXPECT_EQ(file.Close(), kOk);
  EXPECT_EQ(OpenFileCount(), openBefore);
}

// Rename replaces its target in one step; what is at a path is told without
// following a link; both are operations the fault seam reaches.
TEST(FileAccess, RenameExistsAndFolderSync) {
  TempDir dir;
  WriteFile(dir.Path("new"), "new");
  WriteFile(dir.Path("old"), "old");
  std::filesystem::create_symlink(dir.Path("old"), dir.Path("link"));
  std::filesystem::create_directory(dir.Path("folder"));
  const struct {
    const char* name;
    PathKind kind;
  } kinds[] = {{"old", PathKind::kRegularFile},
               {"link", PathKind::kOther},
               {"folder", PathKind::kOther},
               {"none", PathKind::kMissing}};
  for (const auto& c : kinds) {
    // Starts as a regular file, so the link, folder and missing rows pass only if the call sets
    // it. A missing path is an answer with kOk, not an error.
    PathKind kind = PathKind::kRegularFile;
    ASSERT_EQ(FileExists(dir.Path(c.name), kind), kOk) << c.name;
    EXPECT_EQ(kind, c.kind) << c.name;
  }
  ASSERT_EQ(FileRename(dir.Path("new"), dir.Path("old")), kOk);
  EXPECT_EQ(ReadFile(dir.Path("old")), "new");
  EXPECT_FALSE(test::Exists(dir.Path("new")));
  // The source is gone after the first rename; this gives the rename status, not kFileNotFound as
  // open and delete do.
  EXPECT_EQ(FileRename(dir.Path("new"), dir.Path("old")), kRenameFailed);
  EXPECT_EQ(FileSyncFolder(dir.Path("old")), kOk);

  PathKind kind = PathKind::kMissing;
  SetFileFault(1, FileFault::kFail);
  EXPECT_EQ(FileExists(dir.Path("old"), kind), kRuntimeError);
  SetFileFault(1, FileFault::kFail);
  EXPECT_EQ(FileSyncFolder(dir.Path("old")), kRuntimeError);
  SetFileFault(1, FileFault::kFail);
  WriteFile(dir.Path("new"), "newer");
  EXPECT_EQ(FileRename(dir.Path("new"), dir.Path("old")), kRenameFailed);
  ClearFileFault();
  // The refused rename left the target with its earlier bytes, not with "newer".
  EXPECT_EQ(ReadFile(dir.Path("old")), "new");
}

// The whole of an input file, as an import or the help viewer reads it: only
// a regular file, and never more than the reader allows.
TEST(FileReadWhole, ReadsRegularFilesUpToTheLimit) {
  TempDir dir;
  WriteFile(dir.Path("small"), "abc");
  WriteFile(dir.Path("big"), std::string(70000, 'b'));  // more than one transfer
  WriteFile(dir.Path("empty"), "");
  std::filesystem::create_directory(dir.Path("folder"));
  // A plain blocking open of a pipe without a writer would wait forever, so a reader that did this
  // would hang here instead of failing.
  ASSERT_EQ(::mkfifo(dir.Path("fifo").c_str(), 0600), 0);
  // The limit is inclusive: three bytes pass with limit 3 and are refused with 2, and an empty
  // file passes with 0.
  const struct {
    const char* name;
    std::size_t limit;
    StatusCode status;
    std::size_t size;
  } cases[] = {
      {"small", 3, kOk, 3},           {"small", 2, kFileTooLarge, 0},
      {"big", 70000, kOk, 70000},     {"big", 69999, kFileTooLarge, 0},
      {"empty", 0, kOk, 0},           {"missing", 10, kFileNotFound, 0},
      {"folder", 10, kNotRegularFile, 0}, {"fifo", 10, kNotRegularFile, 0},
  };
  for (const auto& c : cases) {
    // Old contents must be replaced, not appended to; for the empty file the result has to become
    // empty.
    std::string bytes = "stale";
    EXPECT_EQ(FileReadWhole(dir.Path(c.name), c.limit, bytes), c.status) << c.name << " " << c.limit;
    if (c.status == kOk) {
      EXPECT_EQ(bytes, ReadFile(dir.Path(c.name))) << c.name;
    }
  }
  SetFileFault(2, FileFault::kFail);  // the first read
  std::string bytes;
  EXPECT_EQ(FileReadWhole(dir.Path("small"), 3, bytes), kRuntimeError);
  ClearFileFault();
  EXPECT_EQ(OpenFileCount(), 0);
}

// Whatever operation of a replacement fails, the old file keeps its bytes
// (unless the rename was done: then only the folder's sync is left to fail)
// and no temporary stays beside it; the new file keeps the old one's mode.
TEST(FileReplace, AFailedReplaceKeepsTheOldFileWhole) {
  TempDir dir;
  const std::string path = dir.Path("out.ZRI");
  const std::string old = "old update";
  const std::string fresh(70000, 'n');  // more than one transfer
  // A temporary left beside the output would make two entries.
  auto folderHoldsOnlyTheOutput = [&dir] {
    return std::distance(std::filesystem::directory_iterator(dir.root()),
                         std::filesystem::directory_iterator()) == 1;
  };
  std::vector<FileOperation> log;
  SetFileOperationLog(true);
  const long runs = test::SweepFileFaults(
      [&] {
        const StatusCode status = FileReplace(path, fresh.data(), fresh.size());
        log = FileOperationLog();
        return status;
      },
      [&](StatusCode status, long operation, FileFault) {
        // A rename entry alone proves nothing, since refused operations are logged too. Only when
        // the folder sync comes last was the rename done, and then the fresh bytes are right even
        // with an error status.
        const bool renamed = std::find(log.begin(), log.end(), FileOperation::kRename) != log.end() &&
                             log.back() == FileOperation::kFolderSync;
        EXPECT_EQ(ReadFile(path), status == kOk || renamed ? fresh : old) << "operation " << operation;
        EXPECT_TRUE(folderHoldsOnlyTheOutput()) << "operation " << operation;
      },
      [&] {
        // Needed before each run: a successful one leaves the fresh bytes, which would hide
        // whether the next failure kept the old ones.
        WriteFile(path, old);
        ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
      });
  SetFileOperationLog(false);
  EXPECT_GT(runs, 5);
  struct stat info{};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  // The mask drops the file type bits from the mode and keeps the permissions.
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  EXPECT_EQ(OpenFileCount(), 0);
}

// What a killed replacement left behind goes at the next start, and only
// that: not a young one (another process may be writing it), not a link, a
// folder or a name that merely looks alike.
TEST(FileReplace, StaleTemporariesAreRemovedAndNothingElse) {
  TempDir dir;
  const std::string path = dir.Path("TALVIK.CFG");
  auto age = [](const std::string& file) {
    // Both times become 1000000 seconds after the epoch, in January 1970, far beyond the age
    // limit. The no-follow flag dates a link itself; the link below has no existing target to
    // date.
    const struct timespec old[2] = {{1000000, 0}, {1000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), old, AT_SYMLINK_NOFOLLOW), 0);
  };
  // Each name misses in one respect: too young, a suffix of three characters instead of six,
  // another base name, a hyphen in the suffix, or a folder.
  const std::vector<std::string> stay = {".TALVIK.CFG.young1", ".TALVIK.CFG.abc",
                                         ".OTHER.CFG.abc123", "TALVIK.CFG.abc",
                                         ".TALVIK.CFG.ab-123", ".TALVIK.CFG.folder"};
  for (const std::string& name : stay) {
    if (name.ends_with("folder")) {
      std::filesystem::create_directory(dir.Path(name));
    } else {
      WriteFile(dir.Path(name), "x");
    }
    if (name != ".TALVIK.CFG.young1") age(dir.Path(name));
  }
  // Name and age both fit a stale temporary, so only being a link saves it.
  std::filesystem::create_symlink("TALVIK.CFG", dir.Path(".TALVIK.CFG.link01"));
  age(dir.Path(".TALVIK.CFG.link01"));
  WriteFile(dir.Path(".TALVIK.CFG.Zz0123"), "killed write");
  age(dir.Path(".TALVIK.CFG.Zz0123"));
  // As earlier versions named them.
  WriteFile(dir.Path("TALVIK.CFG.abc123"), "killed write");
  age(dir.Path("TALVIK.CFG.abc123"));

  // Starts at -1, so the count must really be written; the two expected are Zz0123 and abc123.
  int removed = -1;
  ASSERT_EQ(FileRemoveStaleTemporaries(path, 60, removed), kOk);
  EXPECT_EQ(removed, 2);
  EXPECT_FALSE(test::Exists(dir.Path(".TALVIK.CFG.Zz0123")));
  EXPECT_FALSE(test::Exists(dir.Path("TALVIK.CFG.abc123")));
  for (const std::string& name : stay) EXPECT_TRUE(std::filesystem::exists(dir.Path(name))) << name;
  // Asked with is_symlink because exists() follows the link and would say no: its target was never
  // created.
  EXPECT_TRUE(std::filesystem::is_symlink(dir.Path(".TALVIK.CFG.link01")));
}

}  // namespace
}  // namespace vesko
