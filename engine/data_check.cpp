#include "data_check.h"

#include <charconv>
#include <cstring>
#include <memory>
#include <new>

#include "append_journal.h"
#include "article.h"

namespace vesko {

namespace {

// Copies [begin, end) to out without its LF bytes; returns the new end of out.
char* CopyWithoutLineFeeds(char* out, const char* begin, const char* end) {
  while (begin < end) {
    const void* found = std::memchr(begin, '\n', static_cast<std::size_t>(end - begin));
    const char* stop = found != nullptr ? static_cast<const char*>(found) : end;
    std::size_t n = static_cast<std::size_t>(stop - begin);
    std::memcpy(out, begin, n);
    out += n;
    begin = found != nullptr ? stop + 1 : end;
  }
  return out;
}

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

bool BlanksOrDigits(const char* line, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) {
    if (line[i] != ' ' && (line[i] < '0' || line[i] > '9')) return false;
  }
  return true;
}

// The rule of the article's line index + 1.
StatusCode CheckField(int index, const char* line, std::size_t length) {
  switch (index) {
    case 0: return length <= 130 ? kOk : kBadTitle;
    case 1: return length <= 130 ? kOk : kBadSubtitle;
    case 2: return length <= 130 ? kOk : kBadAuthors;
    case 3: return length <= 6 ? kOk : kBadEditor;
    case 4: return length == 3 && BlanksOrDigits(line, 3) ? kOk : kBadPage;
    case 5: return length == 2 && BlanksOrDigits(line, 2) ? kOk : kBadIssue;
    case 6: return length == 3 && MagazineBit(line[0]) != 0 ? kOk : kBadMagazine;
    default: return kOk;  // note and keywords: free text
  }
}

struct CheckState {
  ScopedFile source;
  ScopedFile target;
  bool targetOpen = false;
  std::int32_t oldLength = 0;
  std::unique_ptr<LineBuffer> buffer;
};

StatusCode RunCheck(CheckState& state, const std::string& targetPath,
                    const std::string& sourcePath, const ProgressCallback& progress,
                    std::int32_t& lineNumber, ErrorContext& context) {
  // A register whose append was interrupted is checked as it was before it.
  StatusCode status = RecoverInterruptedAppend(sourcePath);
  if (status != kOk) return status;
  status = FileOpen(sourcePath, kOpenReadOnly, state.source.out());
  if (status != kOk) return status;
  state.buffer.reset(new (std::nothrow) LineBuffer);
  if (!state.buffer) return kOutOfMemory;
  const std::int32_t sourceLength = FileLength(state.source.get());
  if (sourceLength < 0) return static_cast<StatusCode>(-sourceLength);
  if (sourceLength == 0) return kDataFileInvalid;  // nothing to check or append

  if (!targetPath.empty()) {
    if ((status = RecoverInterruptedAppend(targetPath))) return status;
    status = FileOpen(targetPath, kOpenWriteOnly, state.target.out());
    if (status == kFileNotFound) status = FileCreate(targetPath, state.target.out());
    if (status != kOk) return status;
    // No search or learning of this register may run meanwhile.
    if ((status = FileLockRegister(state.target.get(), true))) return status;
    const std::int32_t oldLength = FileLength(state.target.get());
    // Without the old length there is nothing safe to cut back to.
    if (oldLength < 0) return static_cast<StatusCode>(-oldLength);
    state.oldLength = oldLength;
    if ((status = BeginAppendJournal(targetPath, oldLength))) return status;
    state.targetOpen = true;
    status = FileSeek(state.target.get(), state.oldLength);
    if (status != kOk) return status;
  }
  const FileHandle source = state.source.get();
  const FileHandle target = state.target.get();

  // Two bytes are counted for every line end, so a source that ends in one
  // stray byte (an end-of-file mark) is complete after its last article.
  std::int64_t consumed = 0;
  std::uint16_t articleCounter = 0;
  char line[kLineAreaSize];
  while (consumed < sourceLength - 1) {
    ++articleCounter;
    if ((articleCounter & 0xFF) == 0 && progress) {
      if (!progress(static_cast<int>(consumed * 100 / sourceLength))) return kCancelled;
    }
    ClearErrorContext(context);
    for (int i = 0; i < kLinesPerArticle; ++i) {
      ++lineNumber;
      std::size_t length = 0;
      if (ReadDataLine(source, line, kDataLineLimit, *state.buffer, length) != LineRead::kOk) {
        return kUnexpectedEnd;
      }
      FillSlot(context.slots[i], lineNumber, line, length);
      if (length > kMaxLineLength) return kLineTooLong;
      status = CheckField(i, line, length);
      if (status != kOk) return status;
      consumed += static_cast<std::int64_t>(length) + 2;
      if (target != 0) {
        // At most 511 characters here, so CR LF still fits the area.
        line[length] = '\r';
        line[length + 1] = '\n';
        const auto size = static_cast<std::uint16_t>(length + 2);
        std::uint16_t written = 0;
        status = FileWrite(target, line, size, written);
        if (status != kOk) return status;
        if (written != size) return kWriteError;
      }
    }
  }
  return kOk;
}

}  // namespace

LineRead ReadDataLine(FileHandle source, char* line, int limit, LineBuffer& buffer,
                      std::size_t& length) {
  // The line may take limit + 1 bytes, its dropped LFs and its CR included.
  long takes = static_cast<long>(limit) + 1;
  char* out = line;
  length = 0;
  for (;;) {
    if (takes <= 0) {
      length = static_cast<std::size_t>(out - line);
      return LineRead::kOverflow;
    }
    if (buffer.position >= buffer.fill) {
      std::uint16_t count = 0;
      if (FileRead(source, buffer.data, kLineBufferSize, count) != kOk) {
        buffer.fill = 0;
        buffer.position = 0;
        return LineRead::kReadFailed;
      }
      buffer.fill = count;
      buffer.position = 0;
      if (count == 0) return LineRead::kEndOfData;
    }
    const char* begin = buffer.data + buffer.position;
    std::size_t available = static_cast<std::size_t>(buffer.fill - buffer.position);
    std::size_t chunk =
        available < static_cast<std::size_t>(takes) ? available : static_cast<std::size_t>(takes);
    const void* cr = std::memchr(begin, '\r', chunk);
    const char* end = cr != nullptr ? static_cast<const char*>(cr) : begin + chunk;
    // At most limit + 1 bytes stored before an overflow, at most limit before a CR.
    out = CopyWithoutLineFeeds(out, begin, end);
    if (cr != nullptr) {
      buffer.position = static_cast<std::uint16_t>(buffer.position + (end - begin) + 1);
      *out = '\0';
      length = static_cast<std::size_t>(out - line);
      return LineRead::kOk;
    }
    buffer.position = static_cast<std::uint16_t>(buffer.position + chunk);
    takes -= static_cast<long>(chunk);
  }
}

void ClearErrorContext(ErrorContext& context) {
  std::memset(context.slots, 0, sizeof context.slots);
}

StatusCode CheckDataFile(const std::string& targetPath, const std::string& sourcePath,
                         const ProgressCallback& progress, std::int32_t& checkLineNumber,
                         ErrorContext& context) {
  StatusCode result = kRuntimeError;
  ClearErrorContext(context);
  checkLineNumber = 0;
  CheckState state;
  try {
    result = RunCheck(state, targetPath, sourcePath, progress, checkLineNumber, context);
  } catch (const std::bad_alloc&) {
    result = kOutOfMemory;
  } catch (...) {
    result = kRuntimeError;  // thrown by the caller's progress callback
  }
  state.buffer.reset();
  state.source.Close();
  // An append is all or nothing: the target keeps exactly its old bytes.
  // The journal goes only once the target is safely in one state or the
  // other; if that fails, the next job rolls the append back.
  if (state.targetOpen) {
    if (result != kOk) {
      FileTruncate(state.target.get(), state.oldLength);
      EndAppendJournal(targetPath, state.target.get());
    } else {
      result = EndAppendJournal(targetPath, state.target.get());
      if (result != kOk) FileTruncate(state.target.get(), state.oldLength);
    }
  }
  state.target.Close();
  return result;
}

StatusCode CheckDataFile(const std::string& sourcePath, const ProgressCallback& progress,
                         std::int32_t& checkLineNumber, ErrorContext& context) {
  return CheckDataFile(std::string(), sourcePath, progress, checkLineNumber, context);
}

}  // namespace vesko
