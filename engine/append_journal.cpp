#include "append_journal.h"

#include <cstring>

#include "article.h"
#include "coding.h"

namespace vesko {

namespace {

constexpr char kMagic[4] = {'V', 'K', 'J', '2'};
constexpr int kJournalSize = 20;
constexpr int kCheckedSize = 16;

// FNV-1a: enough to tell a torn journal from a whole one.
std::uint32_t Checksum(const std::uint8_t* bytes, int size) {
  std::uint32_t hash = 2166136261u;
  for (int i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * 16777619u;
  return hash;
}

void Encode(std::uint8_t* bytes, const AppendRecord& record) {
  std::memset(bytes, 0, kJournalSize);
  std::memcpy(bytes, kMagic, 4);
  EncodeU32(bytes + 4, static_cast<std::uint32_t>(record.oldLength));
  EncodeU32(bytes + 8, static_cast<std::uint32_t>(record.start));
  bytes[12] = record.strayByte;
  EncodeU32(bytes + 16, Checksum(bytes, kCheckedSize));
}

bool Decode(const std::uint8_t* bytes, int count, AppendRecord& record) {
  if (count != kJournalSize || std::memcmp(bytes, kMagic, 4) != 0) return false;
  if (DecodeU32(bytes + 16) != Checksum(bytes, kCheckedSize)) return false;
  const std::uint32_t oldLength = DecodeU32(bytes + 4);
  const std::uint32_t start = DecodeU32(bytes + 8);
  if (oldLength > INT32_MAX || start > oldLength || oldLength - start > 1) return false;
  record.oldLength = static_cast<std::int32_t>(oldLength);
  record.start = static_cast<std::int32_t>(start);
  record.strayByte = bytes[12];
  return true;
}

// Makes the journal's creation or removal durable where the file system can;
// where it cannot, the journal's own sync is all there is.
void SyncFolder(const std::string& journalPath) {
  static_cast<void>(FileSyncFolder(journalPath));
}

StatusCode RemoveJournal(const std::string& journalPath) {
  StatusCode status = FileDelete(journalPath);
  if (status == kFileNotFound) status = kOk;
  SyncFolder(journalPath);
  return status;
}

StatusCode WriteJournal(const std::string& journalPath, const AppendRecord& record,
                        bool& created) {
  ScopedFile journal;
  if (StatusCode status = FileCreateNew(journalPath, journal.out())) return status;
  created = true;
  std::uint8_t bytes[kJournalSize];
  Encode(bytes, record);
  if (StatusCode status = FileWriteAll(journal.get(), bytes, kJournalSize)) return status;
  if (StatusCode status = FileSync(journal.get())) return status;
  return journal.Close();
}

// Reads a journal; false for a damaged one (torn, or not a regular file).
StatusCode ReadJournal(const std::string& journalPath, bool& complete, AppendRecord& record) {
  complete = false;
  ScopedFile journal;
  StatusCode status = FileOpen(journalPath, kOpenReadOnly, journal.out());
  if (status == kNotRegularFile) return kOk;
  if (status != kOk) return status;
  std::uint8_t bytes[kJournalSize + 1] = {};
  std::uint16_t count = 0;
  if ((status = FileRead(journal.get(), bytes, sizeof bytes, count))) return status;
  complete = Decode(bytes, count, record);
  return kOk;
}

}  // namespace

StatusCode JournalPath(const std::string& dataPath, std::string& journalPath) {
  std::string unused;
  if (StatusCode status = DerivedPath(dataPath, "JRN", unused)) return status;
  journalPath = dataPath + ".JRN";
  return kOk;
}

StatusCode BeginAppendJournal(const std::string& dataPath, const AppendRecord& record) {
  std::string journalPath;
  if (StatusCode status = JournalPath(dataPath, journalPath)) return status;
  bool created = false;
  StatusCode status = WriteJournal(journalPath, record, created);
  if (status != kOk) {
    // Nothing was appended yet; a half-written journal would only be noise.
    // What stood at the path before is not ours to remove.
    if (created) static_cast<void>(RemoveJournal(journalPath));
    return status;
  }
  SyncFolder(journalPath);
  return kOk;
}

StatusCode EndAppendJournal(const std::string& dataPath, FileHandle dataFile) {
  std::string journalPath;
  if (StatusCode status = JournalPath(dataPath, journalPath)) return status;
  if (StatusCode status = FileSync(dataFile)) return status;
  return RemoveJournal(journalPath);
}

StatusCode RestoreOldBytes(FileHandle dataFile, const AppendRecord& record) {
  if (StatusCode status = FileTruncate(dataFile, record.start)) return status;
  if (record.oldLength > record.start) {
    if (StatusCode status = FileSeek(dataFile, record.start)) return status;
    if (StatusCode status = FileWriteAll(dataFile, &record.strayByte, 1)) return status;
  }
  return FileSync(dataFile);
}

StatusCode RollBackInterruptedAppend(const std::string& dataPath, FileHandle dataFile) {
  std::string journalPath;
  if (JournalPath(dataPath, journalPath) != kOk) return kOk;  // no journal possible
  PathKind kind = PathKind::kMissing;
  if (StatusCode status = FileExists(journalPath, kind)) return status;
  if (kind == PathKind::kMissing) return kOk;
  bool complete = false;
  AppendRecord record;
  // A link or FIFO at the journal's path was never written by an append.
  if (kind == PathKind::kRegularFile) {
    if (StatusCode status = ReadJournal(journalPath, complete, record)) return status;
  }
  if (complete) {
    std::int32_t length = 0;
    if (StatusCode status = FileLength(dataFile, length)) return status;
    // Shorter than the append's start: changed by someone else since; not ours.
    if (length >= record.start) {
      if (StatusCode status = RestoreOldBytes(dataFile, record)) return status;
    }
  }
  return RemoveJournal(journalPath);
}

StatusCode RecoverInterruptedAppend(const std::string& dataPath) {
  std::string journalPath;
  if (JournalPath(dataPath, journalPath) != kOk) return kOk;  // no journal possible
  PathKind kind = PathKind::kMissing;
  if (StatusCode status = FileExists(journalPath, kind)) return status;
  if (kind == PathKind::kMissing) return kOk;
  // A link or FIFO at the journal's path: nothing to restore.
  if (kind == PathKind::kOther) return RemoveJournal(journalPath);
  ScopedFile data;
  StatusCode status = FileOpen(dataPath, kOpenWriteOnly, data.out());
  if (status == kFileNotFound) return RemoveJournal(journalPath);  // nothing to restore
  if (status != kOk) return status;
  if ((status = FileLockRegister(data.get(), true))) return status;
  return RollBackInterruptedAppend(dataPath, data.get());
}

}  // namespace vesko
