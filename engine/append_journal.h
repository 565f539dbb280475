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
// a data file named like a journal is refused (article.h). Only jobs on the
// register itself (append, learn, open) look at its journal; a check does not.
//
// Journal layout (20 bytes, little-endian): "VKJ2", the old length (32-bit),
// the append's start (32-bit: the old length, or one less when a stray byte
// after the last article is replaced), the stray byte and three zero bytes,
// and a checksum over the 16 bytes before it. A journal that does not match
// (torn) or is not a regular file counts as damaged and is dropped: it was not
// completely written, so no byte of the data file had changed yet.
#pragma once

#include <cstdint>
#include <string>

#include "file_access.h"
#include "status.h"

namespace vesko {

// What an append restores on failure: the data file is cut back to `start`
// and, when oldLength is start + 1, `strayByte` is written back at `start`.
struct AppendRecord {
  std::int32_t oldLength = 0;
  std::int32_t start = 0;
  std::uint8_t strayByte = 0;
};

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

// Rolls back an interrupted append of the data file open (with write access,
// register lock held) as dataFile: restores its old bytes when a complete
// journal is there, then removes the journal. kOk when there was nothing to
// do.
[[nodiscard]] StatusCode RollBackInterruptedAppend(const std::string& dataPath,
                                                   FileHandle dataFile);

// The same for a register that is not open: opens and locks the data file
// for the roll-back. kOk when there was nothing to do; kAccessDenied while
// another program holds the register.
[[nodiscard]] StatusCode RecoverInterruptedAppend(const std::string& dataPath);

}  // namespace vesko
