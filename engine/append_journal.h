// A journal that makes an append to a register's data file survive a crash.
//
// Before the first byte is appended, a small file beside the data file
// records how to restore the data file's old bytes and is forced to disk. It
// is removed once the append has finished or has been undone. A journal
// still there means an append was interrupted (killed, power lost): the next
// job on that register restores the old bytes first.
//
// The journal belongs to exactly one data file: its name is the data file's
// whole name with ".JRN" added ("REG.FRM" -> "REG.FRM.JRN"), so a register
// and an update of the same stem ("REG.FRM", "REG.ZRI") never share one, and
// a data file named like a journal is refused (article.h). Callers pass the
// data file's own path with its links followed (register_hold.h), so every
// name of a register finds the same journal. Only jobs on the register
// itself (append, learn, open) look at its journal; a check does not.
//
// A journal is applied only to the file it was written for. It records what
// ties it to that file: the file's inode number, a check value over every
// byte before the append's start, where the append would have ended, and the
// first bytes it writes. A journal from another register (copied in with a
// folder), from an earlier copy of this one, torn, or anything else at the
// journal's name (a folder, a link, another file) does not match: it is set
// aside (renamed, never deleted or applied) and reported once through the
// notice handler below, and the register stays as it is.
//
// Journal layout (little-endian):
//   0  "VKJ3"
//   4  old length (32-bit)
//   8  the append's start (32-bit: the old length, or one less when a stray
//      byte after the last article is replaced)
//  12  planned end (32-bit): the data file's length once the whole update is in
//  16  the stray byte, three zero bytes
//  20  the data file's inode number (64-bit)
//  28  PrefixCheck value of the data file's bytes before the start (64-bit)
//  36  head length h (16-bit, at most kJournalHeadBytes), two zero bytes
//  40  the first h bytes the append writes
//  40 + h  FNV-1a (32-bit) over every byte before it
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "file_access.h"
#include "status.h"

namespace vesko {

inline constexpr int kJournalHeadBytes = 512;

// What an append restores on failure, and what ties it to its data file.
// The data file is cut back to `start` and, when oldLength is start + 1,
// `strayByte` is written back at `start`.
struct AppendRecord {
  std::int32_t oldLength = 0;
  std::int32_t start = 0;
  std::uint8_t strayByte = 0;
  std::int32_t plannedEnd = 0;
  std::uint64_t inode = 0;
  std::uint64_t prefixCheck = 0;
  std::string head;  // at most kJournalHeadBytes
};

// A 64-bit check value over a stream of bytes, fed in pieces of any size.
// Not a cryptographic hash: it tells one register's bytes from another's.
class PrefixCheck {
 public:
  void Update(const std::uint8_t* bytes, std::size_t length);
  std::uint64_t Value() const;

 private:
  void Mix(std::uint64_t word);
  std::uint64_t hash_ = 0x6A09E667F3BCC909ull;
  std::uint64_t length_ = 0;
  std::uint64_t pending_ = 0;  // bytes of an unfinished word, low first
  int pendingBytes_ = 0;
};

// The journal's bytes for a record, and back; false for bytes that are not a
// whole journal of this layout.
std::string EncodeJournal(const AppendRecord& record);
bool DecodeJournal(const std::uint8_t* bytes, std::size_t count, AppendRecord& record);

// dataPath + ".JRN"; kNoFileExtension or kCompanionName for a data path that
// can have no companions.
[[nodiscard]] StatusCode JournalPath(const std::string& dataPath, std::string& journalPath);

// Creates the journal (never through a link, never over an existing file)
// with `record` and forces it to disk.
[[nodiscard]] StatusCode BeginAppendJournal(const std::string& dataPath,
                                            const AppendRecord& record);

// Forces the data file's new content to disk and removes the journal.
[[nodiscard]] StatusCode EndAppendJournal(const std::string& dataPath, FileHandle dataFile);

// Restores the data file's old bytes as `record` says and forces them to disk.
[[nodiscard]] StatusCode RestoreOldBytes(FileHandle dataFile, const AppendRecord& record);

// Rolls back an interrupted append of the data file open (with read and
// write access, register lock held) as dataFile: restores its old bytes when
// a journal of this very file is there and removes it; sets aside whatever
// else is at the journal's name. kOk when there was nothing to do or it was
// set aside; kMultipleNames, touching nothing, when the journal matches but
// the data file has another name (a hard link) through which it may have been
// appended to since; kAccessDenied when something must be set aside and
// cannot be renamed.
[[nodiscard]] StatusCode RollBackInterruptedAppend(const std::string& dataPath,
                                                   FileHandle dataFile);

// Sets aside whatever is at the data file's journal name without looking at
// it (used when the data file itself is missing); kOk when nothing is there.
[[nodiscard]] StatusCode SetAsideJournal(const std::string& dataPath);

// Told once for every file set aside at a journal's name: the journal's path
// and the path it now has. Called on the thread of the job; one handler for
// the process, none by default.
using JournalNoticeHandler =
    std::function<void(const std::string& journalPath, const std::string& setAsidePath)>;
void SetJournalNoticeHandler(JournalNoticeHandler handler);

// What the user is told of it, in German (UTF-8; the paths as they are).
std::string JournalSetAsideText(const std::string& journalPath, const std::string& setAsidePath);

}  // namespace vesko
