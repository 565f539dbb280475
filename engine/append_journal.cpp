/*
 * Guards an append to the data file against a crash halfway through. BeginAppendJournal must
 * finish before the first byte is appended; it stores the old length, the start of the update and
 * a check of the bytes before it in a small file next to the data file. EndAppendJournal syncs the
 * data and then removes that file. RollBackInterruptedAppend handles one that was left behind: if
 * it decodes and fits the data file, the old bytes come back, otherwise it is renamed and the
 * notice handler is told. That handler is shared between calls and guarded by a mutex.
 */
#include "append_journal.h"

#include <bit>
#include <cstring>
#include <ctime>
#include <mutex>
#include <vector>

#include "article.h"
#include "coding.h"

namespace vesko {

namespace {

constexpr char kMagic[4] = {'V', 'K', 'J', '3'};
constexpr int kFixedBytes = 40;
constexpr int kChecksumBytes = 4;
constexpr int kMaxJournalSize = kFixedBytes + kJournalHeadBytes + kChecksumBytes;

// Behind the four magic bytes lie three 32-bit values, one stray byte, two 64-bit values and a
// 16-bit length. Bytes 17 to 19, 38 and 39 have no field and stay zero.
constexpr int kOldLengthAt = 4;
constexpr int kStartAt = 8;
constexpr int kPlannedEndAt = 12;
constexpr int kStrayByteAt = 16;
constexpr int kInodeAt = 20;
constexpr int kPrefixCheckAt = 28;
constexpr int kHeadLengthAt = 36;

// FNV-1a: enough to tell a torn journal from a whole one.
std::uint32_t Checksum(const std::uint8_t* bytes, std::size_t size) {
  std::uint32_t hash = 2166136261u;
  for (std::size_t i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * 16777619u;
  return hash;
}

void EncodeU64(std::uint8_t* p, std::uint64_t v) {
  EncodeU32(p, static_cast<std::uint32_t>(v));
  EncodeU32(p + 4, static_cast<std::uint32_t>(v >> 32));
}

std::uint64_t DecodeU64(const std::uint8_t* p) {
  return DecodeU32(p) | (static_cast<std::uint64_t>(DecodeU32(p + 4)) << 32);
}

std::mutex g_noticeMutex;
JournalNoticeHandler g_noticeHandler;

// Runs the handler while the mutex is held, so the handler must not call SetJournalNoticeHandler
// itself: std::mutex cannot be locked twice by one thread.
void Notify(const std::string& journalPath, const std::string& setAsidePath) {
  std::lock_guard<std::mutex> lock(g_noticeMutex);
  if (g_noticeHandler) g_noticeHandler(journalPath, setAsidePath);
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

// "REG.FRM.JRN" -> "REG.FRM.JRN.beiseite-20261216-181500", with "-2", "-3"
// ... when that is taken: a name no job of ours looks at.
StatusCode SetAside(const std::string& journalPath) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  const std::string base = journalPath + ".beiseite-" + stamp;
  for (int n = 1; n <= 100; ++n) {
    const std::string target = n == 1 ? base : base + "-" + std::to_string(n);
    if (FileRenameNew(journalPath, target) == kOk) {
      SyncFolder(journalPath);
      Notify(journalPath, target);
      return kOk;
    }
    PathKind kind = PathKind::kMissing;
    // Only a target that exists is a reason to try the next number. If it is missing, the rename
    // failed for another cause and more names would not help.
    if (FileExists(target, kind) != kOk || kind == PathKind::kMissing) break;
  }
  // Most likely a folder we may not write to.
  return kAccessDenied;
}

StatusCode WriteJournal(const std::string& journalPath, const AppendRecord& record,
                        bool& created) {
  ScopedFile journal;
  if (StatusCode status = FileCreateNew(journalPath, journal.out())) return status;
  // Set only after the file was created here, so BeginAppendJournal does not delete something that
  // already stood at this name.
  created = true;
  const std::string bytes = EncodeJournal(record);
  if (StatusCode status = FileWriteAll(journal.get(), bytes.data(), bytes.size())) return status;
  // The journal has to be on disk before the data file changes; otherwise a crash could leave a
  // partial append with nothing to undo it.
  if (StatusCode status = FileSync(journal.get())) return status;
  return journal.Close();
}

// Reads what is at the journal's name; `whole` is false for anything but a
// regular file that decodes as a journal.
StatusCode ReadJournal(const std::string& journalPath, bool& whole, AppendRecord& record) {
  whole = false;
  PathKind kind = PathKind::kMissing;
  if (StatusCode status = FileExists(journalPath, kind)) return status;
  if (kind != PathKind::kRegularFile) return kOk;  // a link is not followed
  ScopedFile journal;
  StatusCode status = FileOpen(journalPath, kOpenReadOnly, journal.out());
  if (status == kNotRegularFile || status == kFileNotFound) return kOk;
  if (status != kOk) return status;
  // One byte more than the largest journal. A file that is too long then gives a count that
  // DecodeJournal rejects, instead of looking whole after a cut.
  std::uint8_t bytes[kMaxJournalSize + 1];
  std::uint16_t count = 0;
  if ((status = FileRead(journal.get(), bytes, sizeof bytes, count))) return status;
  whole = DecodeJournal(bytes, count, record);
  return kOk;
}

// Compares `expected` with the data file's bytes at `offset`.
StatusCode SameBytes(FileHandle dataFile, std::int32_t offset, const std::string& expected,
                     bool& same) {
  same = false;
  std::vector<std::uint8_t> bytes(expected.size());
  std::uint16_t count = 0;
  if (StatusCode status = FileReadAt(dataFile, offset, bytes.data(),
                                     static_cast<std::uint16_t>(bytes.size()), count)) {
    return status;
  }
  same = count == bytes.size() && std::memcmp(bytes.data(), expected.data(), count) == 0;
  return kOk;
}

StatusCode PrefixCheckOf(FileHandle dataFile, std::int32_t length, std::uint64_t& value) {
  PrefixCheck check;
  std::vector<std::uint8_t> bytes(32768);
  for (std::int32_t at = 0; at < length;) {
    // Pieces of 32768 bytes fit the 16-bit count: 70000 bytes are read as 32768, 32768 and 4464.
    const auto piece = static_cast<std::uint16_t>(std::min<std::int32_t>(32768, length - at));
    std::uint16_t count = 0;
    if (StatusCode status = FileReadAt(dataFile, at, bytes.data(), piece, count)) return status;
    if (count != piece) return kReadError;
    check.Update(bytes.data(), count);
    at += count;
  }
  value = check.Value();
  return kOk;
}

// Whether the data file is the one the journal was written for, as the
// interrupted append left it: the same inode, the same bytes before the
// start, and after it nothing but the start of the update (or the old stray
// byte, when the copy had not begun).
StatusCode Matches(FileHandle dataFile, const InodeLinks& identity, const AppendRecord& record,
                   bool& matches) {
  matches = false;
  if (identity.inode != record.inode) return kOk;
  std::int32_t length = 0;
  if (StatusCode status = FileLength(dataFile, length)) return status;
  if (length < record.start || length > record.plannedEnd) return kOk;
  // Compares what is there, up to the stored head. With start 1000 and a head of 200 bytes, a
  // length of 1050 compares 50 bytes and a length of 1600 compares 200. A length equal to start
  // compares nothing and passes, which also covers a rollback that stopped right after truncating.
  const auto written =
      static_cast<std::size_t>(std::min<std::int32_t>(length - record.start,
                                                      static_cast<std::int32_t>(record.head.size())));
  bool same = false;
  if (StatusCode status =
          SameBytes(dataFile, record.start, record.head.substr(0, written), same)) {
    return status;
  }
  if (!same && length == record.oldLength) {
    // Nothing written yet: the old stray byte is still there.
    const std::string stray(static_cast<std::size_t>(length - record.start),
                            static_cast<char>(record.strayByte));
    if (StatusCode status = SameBytes(dataFile, record.start, stray, same)) return status;
  }
  if (!same) return kOk;
  // Left for last because it reads the file from the beginning up to start, while the tests above
  // touch few bytes.
  std::uint64_t prefix = 0;
  if (StatusCode status = PrefixCheckOf(dataFile, record.start, prefix)) return status;
  matches = prefix == record.prefixCheck;
  return kOk;
}

}  // namespace

void PrefixCheck::Mix(std::uint64_t word) {
  hash_ = std::rotl((hash_ ^ word) * 0x100000001B3ull, 29);
}

// The result does not depend on how the data is split into calls. After 3 bytes, a call with 13
// first fills the pending word with 5 and then mixes one full word of 8, the same two words as a
// single call with 16.
void PrefixCheck::Update(const std::uint8_t* bytes, std::size_t length) {
  length_ += length;
  while (length > 0 && pendingBytes_ > 0) {
    pending_ |= static_cast<std::uint64_t>(*bytes++) << (8 * pendingBytes_);
    --length;
    if (++pendingBytes_ == 8) {
      Mix(pending_);
      pending_ = 0;
      pendingBytes_ = 0;
    }
  }
  for (; length >= 8; bytes += 8, length -= 8) {
    std::uint64_t word = 0;
    for (int i = 7; i >= 0; --i) word = (word << 8) | bytes[i];
    Mix(word);
  }
  for (; length > 0; --length) {
    pending_ |= static_cast<std::uint64_t>(*bytes++) << (8 * pendingBytes_++);
  }
}

// Works on a copy, so more data may follow. The length is mixed in because a last partial word
// looks the same with or without zero bytes at its end.
std::uint64_t PrefixCheck::Value() const {
  std::uint64_t hash = hash_;
  if (pendingBytes_ > 0) hash = std::rotl((hash ^ pending_) * 0x100000001B3ull, 29);
  hash = (hash ^ length_) * 0x100000001B3ull;
  return hash ^ (hash >> 32);
}

std::string EncodeJournal(const AppendRecord& record) {
  const std::size_t head = std::min<std::size_t>(record.head.size(), kJournalHeadBytes);
  std::vector<std::uint8_t> bytes(kFixedBytes + head + kChecksumBytes, 0);
  std::memcpy(bytes.data(), kMagic, sizeof kMagic);
  EncodeU32(&bytes[kOldLengthAt], static_cast<std::uint32_t>(record.oldLength));
  EncodeU32(&bytes[kStartAt], static_cast<std::uint32_t>(record.start));
  EncodeU32(&bytes[kPlannedEndAt], static_cast<std::uint32_t>(record.plannedEnd));
  bytes[kStrayByteAt] = record.strayByte;
  EncodeU64(&bytes[kInodeAt], record.inode);
  EncodeU64(&bytes[kPrefixCheckAt], record.prefixCheck);
  EncodeU16(&bytes[kHeadLengthAt], static_cast<std::uint16_t>(head));
  std::memcpy(&bytes[kFixedBytes], record.head.data(), head);
  EncodeU32(&bytes[kFixedBytes + head], Checksum(bytes.data(), kFixedBytes + head));
  return std::string(bytes.begin(), bytes.end());
}

bool DecodeJournal(const std::uint8_t* bytes, std::size_t count, AppendRecord& record) {
  // The size is tested before any field is read, and the head length before it is used as an
  // offset. Nothing is written to record unless all tests pass.
  if (count < kFixedBytes + kChecksumBytes || std::memcmp(bytes, kMagic, 4) != 0) return false;
  const std::size_t head = DecodeU16(bytes + kHeadLengthAt);
  if (head > kJournalHeadBytes || count != kFixedBytes + head + kChecksumBytes) return false;
  if (DecodeU32(bytes + kFixedBytes + head) != Checksum(bytes, kFixedBytes + head)) return false;
  const std::uint32_t oldLength = DecodeU32(bytes + kOldLengthAt);
  const std::uint32_t start = DecodeU32(bytes + kStartAt);
  const std::uint32_t plannedEnd = DecodeU32(bytes + kPlannedEndAt);
  // The old file may reach past start by one stray byte at most. The order of the tests matters:
  // plannedEnd - start is unsigned and is reached only when it cannot wrap.
  if (oldLength > INT32_MAX || plannedEnd > INT32_MAX || start > oldLength ||
      oldLength - start > 1 || plannedEnd < start || head > plannedEnd - start) {
    return false;
  }
  record.oldLength = static_cast<std::int32_t>(oldLength);
  record.start = static_cast<std::int32_t>(start);
  record.plannedEnd = static_cast<std::int32_t>(plannedEnd);
  record.strayByte = bytes[kStrayByteAt];
  record.inode = DecodeU64(bytes + kInodeAt);
  record.prefixCheck = DecodeU64(bytes + kPrefixCheckAt);
  record.head.assign(reinterpret_cast<const char*>(bytes + kFixedBytes), head);
  return true;
}

StatusCode JournalPath(const std::string& dataPath, std::string& journalPath) {
  std::string unused;
  // Called for its status alone: a data path it refuses has no journal either. The real name keeps
  // the full file name, so "REG.FRM" gives "REG.FRM.JRN".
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
  // Sync before removal. In the other order a crash between the two could lose part of the append
  // when the journal is already gone. If the sync fails, the journal stays.
  if (StatusCode status = FileSync(dataFile)) return status;
  return RemoveJournal(journalPath);
}

// With start 1000 and oldLength 1001 the file is cut to 1000 bytes and the stray byte is put back
// at the end. Running it again gives the same result.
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
  bool whole = false;
  AppendRecord record;
  // The data file itself under the journal's name (a hard link) is no journal,
  // and its lock would keep us from reading it.
  if (!FileIsAt(dataFile, journalPath)) {
    if (StatusCode status = ReadJournal(journalPath, whole, record)) return status;
  }
  InodeLinks identity;
  if (StatusCode status = FileInodeLinks(dataFile, identity)) return status;
  bool matches = false;
  if (whole) {
    if (StatusCode status = Matches(dataFile, identity, record, matches)) return status;
  }
  // A journal that is torn or belongs to another file must not be applied, but it has to leave
  // this name to make room for the next one.
  if (!matches) return SetAside(journalPath) == kOk ? kOk : kAccessDenied;
  // Through another name the file may have been appended to and learned
  // since; only the user can tell which name is the register.
  if (identity.links > 1) return kMultipleNames;
  // The bytes are restored and synced before the journal goes. If a crash comes between, the
  // journal still matches and the rollback can run again.
  if (StatusCode status = RestoreOldBytes(dataFile, record)) return status;
  return RemoveJournal(journalPath);
}

// Moves the journal away without reading it; nothing in the data file changes. A missing journal
// is a success.
StatusCode SetAsideJournal(const std::string& dataPath) {
  std::string journalPath;
  if (JournalPath(dataPath, journalPath) != kOk) return kOk;
  PathKind kind = PathKind::kMissing;
  if (StatusCode status = FileExists(journalPath, kind)) return status;
  if (kind == PathKind::kMissing) return kOk;
  return SetAside(journalPath);
}

// An empty handler switches the notices off. Taking the mutex waits for a notice that is just
// being delivered.
void SetJournalNoticeHandler(JournalNoticeHandler handler) {
  std::lock_guard<std::mutex> lock(g_noticeMutex);
  g_noticeHandler = std::move(handler);
}

std::string JournalSetAsideText(const std::string& journalPath, const std::string& setAsidePath) {
  return "An der Stelle des Anfügeprotokolls " + journalPath +
         " stand etwas, das nicht zu dieser Formulardatei gehört. Es wurde nicht angewandt, "
         "sondern in " + setAsidePath + " umbenannt.";
}

}  // namespace vesko
