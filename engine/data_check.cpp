#include "data_check.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <memory>
#include <new>

#include "article.h"

namespace vesko {

namespace {

void FillSlot(char* slot, std::int32_t lineNumber, const char* line, std::size_t length) {
  char* const last = slot + kErrorSlotSize - 1;  // keeps room for the NUL
  char* p = slot;
  std::memcpy(p, "Zeile ", 6);
  p += 6;
  p = std::to_chars(p, last, lineNumber).ptr;  // at most 11 characters: always fits
  *p++ = ':';
  *p++ = ' ';
  std::size_t room = static_cast<std::size_t>(last - p);
  std::size_t n = length < room ? length : room;
  std::memcpy(p, line, n);
  p[n] = '\0';
}

// Refills the buffer when it is used up; false at the end of the data or
// when the read failed (`failed` tells which).
bool Refill(FileHandle source, LineBuffer& buffer, bool& failed) {
  failed = false;
  if (buffer.position < buffer.fill) return true;
  std::uint16_t count = 0;
  if (FileRead(source, buffer.data, kLineBufferSize, count) != kOk) {
    buffer.fill = 0;
    buffer.position = 0;
    failed = true;
    return false;
  }
  buffer.fill = count;
  buffer.position = 0;
  return count > 0;
}

// Percentage of the source consumed, scaled into the pass's range.
int PassPercent(const CheckPass& pass, std::int64_t consumed) {
  const std::int64_t span = pass.progressTo - pass.progressFrom;
  return pass.progressFrom + static_cast<int>(consumed * span / pass.sourceLength);
}

}  // namespace

LineRead ReadDataLine(FileHandle source, char* line, int limit, LineBuffer& buffer,
                      std::size_t& length) {
  // The line may take limit + 1 bytes, its CR included.
  long takes = static_cast<long>(limit) + 1;
  length = 0;
  bool failed = false;
  for (;;) {
    if (takes <= 0) return LineRead::kOverflow;
    if (!Refill(source, buffer, failed)) {
      line[length] = '\0';
      return failed ? LineRead::kReadFailed : LineRead::kEndOfData;
    }
    const char* begin = buffer.data + buffer.position;
    std::size_t available = static_cast<std::size_t>(buffer.fill - buffer.position);
    std::size_t chunk =
        available < static_cast<std::size_t>(takes) ? available : static_cast<std::size_t>(takes);
    const void* cr = std::memchr(begin, '\r', chunk);
    const char* end = cr != nullptr ? static_cast<const char*>(cr) : begin + chunk;
    // The learner and the listing end a line at any LF: the check stops there too.
    if (const void* lf = std::memchr(begin, '\n', static_cast<std::size_t>(end - begin))) {
      std::size_t n = static_cast<std::size_t>(static_cast<const char*>(lf) - begin);
      std::memcpy(line + length, begin, n);
      length += n;
      line[length] = '\0';
      return LineRead::kBadLineEnd;
    }
    // At most limit characters before a CR, so the NUL always fits.
    std::size_t n = static_cast<std::size_t>(end - begin);
    std::memcpy(line + length, begin, n);
    length += n;
    if (cr == nullptr) {
      buffer.position = static_cast<std::uint16_t>(buffer.position + chunk);
      takes -= static_cast<long>(chunk);
      continue;
    }
    line[length] = '\0';
    buffer.position = static_cast<std::uint16_t>(buffer.position + n + 1);
    // The CR must be followed by its LF, possibly in the next block.
    if (!Refill(source, buffer, failed)) {
      return failed ? LineRead::kReadFailed : LineRead::kBadLineEnd;
    }
    if (buffer.data[buffer.position] != '\n') return LineRead::kBadLineEnd;
    ++buffer.position;
    return LineRead::kOk;
  }
}

void ClearErrorContext(ErrorContext& context) {
  std::memset(context.slots, 0, sizeof context.slots);
}

namespace {

// Asks the pass's progress at every 256th article; kCancelled for a stop.
StatusCode ReportProgress(const CheckPass& pass, std::uint32_t articleCounter,
                          std::int64_t consumed) {
  if ((articleCounter & 0xFF) != 0 || pass.progress == nullptr || !*pass.progress) return kOk;
  return (*pass.progress)(PassPercent(pass, consumed)) ? kOk : kCancelled;
}

// One article as it passed the check, with CR LF line ends.
struct CheckedArticle {
  char bytes[kMaxArticleBytes];
  std::size_t length = 0;
};

// Reads and checks the nine lines of the article that starts at line
// lineNumber + 1; `consumed` counts the bytes read.
StatusCode CheckArticle(FileHandle source, LineBuffer& buffer, std::int32_t& lineNumber,
                        ErrorContext& context, CheckedArticle& article, std::int64_t& consumed) {
  const std::int32_t firstLine = lineNumber + 1;
  char line[kLineAreaSize];
  article.length = 0;
  for (int i = 0; i < kLinesPerArticle; ++i) {
    ++lineNumber;
    const int limit = lineNumber == 1 ? kFirstLineLimit : kDataLineLimit;
    std::size_t length = 0;
    const LineRead read = ReadDataLine(source, line, limit, buffer, length);
    if (read == LineRead::kBadLineEnd) {
      FillSlot(context.slots[i], lineNumber, line, length);
      return kBadLineEnd;
    }
    if (read != LineRead::kOk) return kUnexpectedEnd;
    FillSlot(context.slots[i], lineNumber, line, length);
    // The listing ends a line at a NUL: every later field would move down.
    if (std::memchr(line, '\0', length) != nullptr) return kNulInLine;
    if (length > kMaxLineLength) return kLineTooLong;
    if (StatusCode status = CheckArticleField(i, std::string_view(line, length))) return status;
    consumed += static_cast<std::int64_t>(length) + 2;
    // The learner refuses an article longer than this, line ends included.
    if (article.length + length + 2 > static_cast<std::size_t>(kMaxArticleBytes)) {
      lineNumber = firstLine;
      return kDataFileInvalid;
    }
    std::memcpy(article.bytes + article.length, line, length);
    article.length += length;
    article.bytes[article.length++] = '\r';
    article.bytes[article.length++] = '\n';
  }
  return kOk;
}

}  // namespace

StatusCode CheckArticles(const CheckPass& pass, LineBuffer& buffer, std::int32_t& lineNumber,
                         ErrorContext& context) {
  // Every line takes exactly its length + 2 bytes, so after the last article
  // at most one stray byte (an end-of-file mark) is left, and never read.
  std::int64_t consumed = 0;
  std::uint32_t articles = pass.articlesBefore;
  std::uint32_t articleCounter = 0;
  std::size_t index = 0;
  Kept kept;
  if (pass.kept != nullptr) kept.headLimit = pass.kept->headLimit;
  CheckedArticle article;
  while (consumed < pass.sourceLength - 1) {
    if (StatusCode status = ReportProgress(pass, ++articleCounter, consumed)) return status;
    ClearErrorContext(context);
    // The learner's tables end here; the article that would pass them is refused.
    if (articles >= static_cast<std::uint32_t>(kMaxArticles)) {
      ++lineNumber;  // where the refused article starts
      return kTooManyArticles;
    }
    if (StatusCode status = CheckArticle(pass.source, buffer, lineNumber, context, article,
                                         consumed)) {
      return status;
    }
    const bool leftOut = pass.leaveOut != nullptr && index < pass.leaveOut->size() &&
                         (*pass.leaveOut)[index];
    ++index;
    if (leftOut) {
      ++kept.leftOut;
      continue;
    }
    ++articles;
    ++kept.articles;
    kept.bytes += static_cast<std::int64_t>(article.length);
    if (kept.head.size() < kept.headLimit) {
      kept.head.append(article.bytes,
                       std::min(article.length, kept.headLimit - kept.head.size()));
    }
    if (pass.target != 0) {
      if (StatusCode status = FileWriteAll(pass.target, article.bytes, article.length)) {
        return status;
      }
    }
  }
  if (pass.checkedBytes != nullptr) *pass.checkedBytes = consumed;
  if (pass.kept != nullptr) *pass.kept = std::move(kept);
  return kOk;
}

StatusCode CheckDataFile(const std::string& sourcePath, const ProgressCallback& progress,
                         std::int32_t& checkLineNumber, ErrorContext& context) {
  ClearErrorContext(context);
  checkLineNumber = 0;
  try {
    ScopedFile source;
    if (StatusCode status = FileOpen(sourcePath, kOpenReadOnly, source.out())) return status;
    std::unique_ptr<LineBuffer> buffer(new (std::nothrow) LineBuffer);
    if (!buffer) return kOutOfMemory;
    CheckPass pass;
    pass.source = source.get();
    if (StatusCode status = FileLength(source.get(), pass.sourceLength)) return status;
    if (pass.sourceLength == 0) return kDataFileInvalid;  // nothing to check
    pass.progress = &progress;
    return CheckArticles(pass, *buffer, checkLineNumber, context);
  } catch (const std::bad_alloc&) {
    return kOutOfMemory;
  } catch (...) {
    return kRuntimeError;  // thrown by the caller's progress callback
  }
}

}  // namespace vesko
