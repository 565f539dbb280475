// Checking a data file line by line. Appending a checked update to a
// register is AppendUpdate (append_update.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "file_access.h"
#include "progress.h"
#include "status.h"

namespace vesko {

inline constexpr std::uint16_t kLineBufferSize = 65520;
// The most characters a line read accepts: 513 in the file's first line, 512
// in every later one (a read there takes at most 514 bytes with the line end
// of the line before). Longer lines than kMaxLineLength are faults anyway.
inline constexpr int kFirstLineLimit = 513;
inline constexpr int kDataLineLimit = 512;
// Room for a line of kFirstLineLimit characters and its NUL.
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
  kBadLineEnd,  // an LF before the CR, or a CR without its LF
};

// Reads one line into `line`, which must hold limit + 1 bytes: every byte up
// to the next CR, then a NUL; the CR and the LF that must follow it are
// consumed, so a line takes exactly its length + 2 bytes of the file. Fails
// with kOverflow when the CR is not among the first limit + 1 bytes, and with
// kBadLineEnd at a lone LF or a CR not followed by LF (the line's characters
// before it are stored). `length` receives the number of characters stored.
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

// The articles of a pass that are not left out: how many, their bytes, and
// the first headLimit of those bytes (for an append's journal); and how many
// were left out.
struct Kept {
  std::size_t headLimit = 0;
  std::uint32_t articles = 0;
  std::uint32_t leftOut = 0;
  std::int64_t bytes = 0;
  std::string head;
};

// One pass over an open data file, shared by the check and the append.
struct CheckPass {
  FileHandle source = 0;
  std::int32_t sourceLength = 0;
  // Articles already in the register the source is checked for.
  std::uint32_t articlesBefore = 0;
  // When set, every article that has passed is written here (CR LF ends).
  FileHandle target = 0;
  const ProgressCallback* progress = nullptr;
  // The figure reported runs from progressFrom to progressTo over the source.
  int progressFrom = 0;
  int progressTo = 100;
  // When set, receives the bytes the source's articles take (all of the
  // source but a stray last byte) once every article has passed.
  std::int64_t* checkedBytes = nullptr;
  // When set, the articles flagged here (by their order in the source, from
  // 0) are checked but neither written to the target nor counted against the
  // learner's limit.
  const std::vector<bool>* leaveOut = nullptr;
  // When set, receives what the articles not left out amount to.
  Kept* kept = nullptr;
};


// Checks the articles of pass.source from its start (the buffer fresh) with
// the rules and results of CheckDataFile below; lineNumber and context as
// there. An article is written to the target only once all of it has passed.
[[nodiscard]] StatusCode CheckArticles(const CheckPass& pass, LineBuffer& buffer,
                                       std::int32_t& lineNumber, ErrorContext& context);

// Checks the data file at sourcePath (a register's own data file or an
// update) against the data file format and the learner's limits, so that a
// file it passes can be learned: every line ends in CR LF and holds no NUL,
// no article is longer than 512 bytes with its line ends, at most 16,376
// articles. At most one stray byte (any byte) may follow the last article.
// Reads the file and writes nothing, no journal either.
//
// Returns kOk, the failing file operation's status, kOutOfMemory,
// kDataFileInvalid for an empty source, kCancelled when progress answers
// false (asked at every 256th article), kNotRegularFile when the source is
// not a regular file, or the first format fault: kLineTooLong to
// kUnexpectedEnd, kBadLineEnd for a line not ending in CR LF, kNulInLine
// for a line holding a NUL byte, kDataFileInvalid for an article longer than 512 bytes and
// kTooManyArticles for the 16,377th article (for these two the line is
// where the article starts). checkLineNumber receives the line of the fault
// (else the number of lines read); context holds the lines read of the
// current article.
[[nodiscard]] StatusCode CheckDataFile(const std::string& sourcePath,
                                       const ProgressCallback& progress,
                                       std::int32_t& checkLineNumber, ErrorContext& context);

}  // namespace vesko
