#include "append_journal.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "article.h"
#include "coding.h"

namespace vesko {

namespace {

constexpr char kMagic[4] = {'V', 'K', 'A', 'J'};
constexpr int kJournalSize = 12;

// Makes the creation or removal of a file in the data file's folder durable.
void SyncFolder(const std::string& path) {
  std::size_t slash = path.rfind('/');
  std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

StatusCode RemoveJournal(const std::string& journalPath) {
  StatusCode status = FileDelete(journalPath);
  if (status == kFileNotFound) status = kOk;
  SyncFolder(journalPath);
  return status;
}

}  // namespace

namespace {

StatusCode WriteJournal(const std::string& journalPath, std::int32_t oldLength) {
  ScopedFile journal;
  if (StatusCode status = FileCreate(journalPath, journal.out())) return status;
  std::uint8_t bytes[kJournalSize];
  std::memcpy(bytes, kMagic, 4);
  EncodeU32(bytes + 4, static_cast<std::uint32_t>(oldLength));
  EncodeU32(bytes + 8, ~static_cast<std::uint32_t>(oldLength));
  std::uint16_t written = 0;
  if (StatusCode status = FileTruncate(journal.get(), 0)) return status;
  if (StatusCode status = FileWrite(journal.get(), bytes, kJournalSize, written)) return status;
  if (written != kJournalSize) return kWriteError;
  if (StatusCode status = FileSync(journal.get())) return status;
  return journal.Close();
}

}  // namespace

StatusCode BeginAppendJournal(const std::string& dataPath, std::int32_t oldLength) {
  std::string journalPath;
  if (StatusCode status = DerivedPath(dataPath, "JRN", journalPath)) return status;
  StatusCode status = WriteJournal(journalPath, oldLength);
  if (status != kOk) {
    // Nothing was appended yet; a half-written journal would only be noise.
    RemoveJournal(journalPath);
    return status;
  }
  SyncFolder(journalPath);
  return kOk;
}

StatusCode EndAppendJournal(const std::string& dataPath, FileHandle dataFile) {
  std::string journalPath;
  if (StatusCode status = DerivedPath(dataPath, "JRN", journalPath)) return status;
  if (StatusCode status = FileSync(dataFile)) return status;
  return RemoveJournal(journalPath);
}

StatusCode RecoverInterruptedAppend(const std::string& dataPath) {
  std::string journalPath;
  if (DerivedPath(dataPath, "JRN", journalPath) != kOk) return kOk;  // no journal possible
  if (::access(journalPath.c_str(), F_OK) != 0) return kOk;

  ScopedFile journal;
  if (StatusCode status = FileOpen(journalPath, kOpenReadOnly, journal.out())) {
    return status == kFileNotFound ? kOk : status;
  }
  std::uint8_t bytes[kJournalSize] = {};
  std::uint16_t count = 0;
  if (StatusCode status = FileRead(journal.get(), bytes, kJournalSize, count)) return status;
  journal.Close();
  const std::uint32_t oldLength = DecodeU32(bytes + 4);
  const bool complete = count == kJournalSize && std::memcmp(bytes, kMagic, 4) == 0 &&
                        DecodeU32(bytes + 8) == ~oldLength && oldLength <= INT32_MAX;
  if (complete) {
    ScopedFile data;
    StatusCode status = FileOpen(dataPath, kOpenWriteOnly, data.out());
    if (status == kOk) status = FileLockRegister(data.get(), true);
    if (status == kOk) {
      std::int32_t length = FileLength(data.get());
      if (length < 0) return static_cast<StatusCode>(-length);
      if (length > static_cast<std::int32_t>(oldLength)) {
        if ((status = FileTruncate(data.get(), static_cast<std::int32_t>(oldLength)))) return status;
        if ((status = FileSync(data.get()))) return status;
      }
    } else if (status != kFileNotFound) {
      return status;
    }
  }
  return RemoveJournal(journalPath);
}

}  // namespace vesko
