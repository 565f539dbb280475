// Checking a data file line by line, and appending a checked update file to a
// register's data file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "file_access.h"
#include "progress.h"
#include "status.h"

namespace vesko {

inline constexpr std::uint16_t kLineBufferSize = 65520;
// The longest line a read accepts: 513 characters, 514 bytes taken with the
// LF left over from the line before.
inline constexpr int kDataLineLimit = 513;
// Room for a line of kDataLineLimit characters and its NUL; also for a
// checked line of at most 511 characters with CR LF and NUL.
inline constexpr int kLineAreaSize = 514;
inline constexpr int kMaxLineLength = 511;

// Read-ahead over the source file. Fill and position start past the buffer's
// end, so the first read refills it.
struct LineBuffer {
  std::uint16_t fill = kLineBufferSize + 1;
  std::uint16_t position = kLineBufferSize + 1;
  char data[kLineBufferSize];
};

enum class LineRead {
  kOk,
  kOverflow,    // no CR within the line's budget of bytes
  kEndOfData,   // the file ended before the CR
  kReadFailed,  // FileRead failed
};

// Reads one line into `line`, which must hold limit + 1 bytes: every byte up
// to the next CR, LF bytes dropped, then a NUL. The CR is consumed; the LF
// after it is left for the next line, where it counts against that line's
// budget. Fails with kOverflow when the CR is not among the first limit + 1
// bytes taken. `length` receives the number of characters stored.
LineRead ReadDataLine(FileHandle source, char* line, int limit, LineBuffer& buffer,
                      std::size_t& length);

// The lines of the article being checked, for the format error dialog.
inline constexpr int kErrorSlots = 9;
inline constexpr int kErrorSlotSize = 80;
struct ErrorContext {
  // slots[i]: "Zeile <n>: " and as much of the article's line i + 1 as fits
  // with the NUL; empty for lines not read yet.
  char slots[kErrorSlots][kErrorSlotSize] = {};
};

void ClearErrorContext(ErrorContext& context);

// Checks the data file at sourcePath (a register's own data file or an
// update) against the data file format and the learner's limits, so that a
// file it passes can be learned: every line ends in CR LF, no article is
// longer than 512 bytes with its line ends, at most 16,376 articles. At most
// one stray byte may follow the last article. Reads the file and writes
// nothing, no journal either.
//
// Returns 0, the failing file operation's status, 260, 263 for an empty
// source, 267 when progress answers false (asked at every 256th article),
// 289 when the source is not a regular file, or the first format fault:
// 277 to 285, 290 for a line not ending in CR LF, 263 for an article longer
// than 512 bytes and 286 for the 16,377th article (for these two the line is
// where the article starts). checkLineNumber receives the line of the fault
// (else the number of lines read); context holds the lines read of the
// current article.
StatusCode CheckDataFile(const std::string& sourcePath, const ProgressCallback& progress,
                         std::int32_t& checkLineNumber, ErrorContext& context);

// Older form: an empty targetPath checks sourcePath as above, a non-empty one
// is AppendUpdate(targetPath, sourcePath, ...) (append_update.h).
StatusCode CheckDataFile(const std::string& targetPath, const std::string& sourcePath,
                         const ProgressCallback& progress, std::int32_t& checkLineNumber,
                         ErrorContext& context);

}  // namespace vesko
