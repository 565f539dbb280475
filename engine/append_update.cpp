#include "append_update.h"

#include <cstring>
#include <memory>
#include <new>

#include "append_journal.h"
#include "article.h"
#include "file_access.h"

namespace vesko {

namespace {

// Where the register's articles end and how many there are, found as the
// learner finds them: every ninth line feed ends an article.
struct RegisterEnd {
  std::uint32_t articles = 0;
  std::int32_t articlesEnd = 0;
};

// Reads the whole register from its start. kDataFileInvalid when the learner
// would refuse it (an article longer than 512 bytes, more than one byte after
// the last article), kTooManyArticles for more than 16,376 articles.
StatusCode FindRegisterEnd(FileHandle file, std::int32_t length, LineBuffer& buffer,
                           RegisterEnd& end) {
  if (StatusCode status = FileSeek(file, 0)) return status;
  std::int64_t position = 0;
  int lineFeeds = 0;
  while (position < length) {
    std::uint16_t count = 0;
    if (StatusCode status = FileRead(file, buffer.data, kLineBufferSize, count)) return status;
    if (count == 0) return kReadError;  // cut short under us
    for (const char* p = buffer.data; p < buffer.data + count;) {
      const void* lf = std::memchr(p, '\n', static_cast<std::size_t>(buffer.data + count - p));
      if (lf == nullptr) break;
      p = static_cast<const char*>(lf) + 1;
      if (++lineFeeds < kLinesPerArticle) continue;
      lineFeeds = 0;
      const std::int64_t next = position + (p - buffer.data);
      if (next - end.articlesEnd > kMaxArticleBytes) return kDataFileInvalid;
      if (++end.articles > static_cast<std::uint32_t>(kMaxArticles)) return kTooManyArticles;
      end.articlesEnd = static_cast<std::int32_t>(next);
    }
    position += count;
  }
  if (length - end.articlesEnd > 1) return kDataFileInvalid;
  return kOk;
}

void ResetLineBuffer(LineBuffer& buffer) {
  buffer.fill = kLineBufferSize + 1;
  buffer.position = kLineBufferSize + 1;
}

struct Append {
  ScopedFile update;
  ScopedFile data;
  std::unique_ptr<LineBuffer> buffer;
  AppendRecord record;
  bool journalled = false;
};

StatusCode Run(Append& a, const std::string& registerPath, const std::string& updatePath,
               const ProgressCallback& progress, std::int32_t& lineNumber,
               ErrorContext& context) {
  std::string journalPath;
  if (StatusCode status = JournalPath(registerPath, journalPath)) return status;
  if (StatusCode status = FileOpen(updatePath, kOpenReadOnly, a.update.out())) return status;
  // The register's roll-back would take the update for a damaged journal and delete it.
  if (FileIsAt(a.update.get(), journalPath)) return kCompanionName;
  a.buffer.reset(new (std::nothrow) LineBuffer);
  if (!a.buffer) return kOutOfMemory;
  CheckPass pass;
  pass.source = a.update.get();
  if (StatusCode status = FileLength(a.update.get(), pass.sourceLength)) return status;
  if (pass.sourceLength == 0) return kDataFileInvalid;  // before the register is touched

  StatusCode status = FileOpen(registerPath, kOpenReadWrite, a.data.out());
  if (status == kFileNotFound) status = FileCreate(registerPath, a.data.out());
  if (status != kOk) return status;
  // No search, learning or other append of this register may run meanwhile.
  if ((status = FileLockRegister(a.data.get(), true))) return status;
  if ((status = RollBackInterruptedAppend(registerPath, a.data.get()))) return status;
  std::int32_t oldLength = 0;
  // Without the old length there is nothing safe to cut back to.
  if ((status = FileLength(a.data.get(), oldLength))) return status;
  RegisterEnd end;
  if ((status = FindRegisterEnd(a.data.get(), oldLength, *a.buffer, end))) return status;

  // The whole update is checked before a byte of the register changes.
  pass.articlesBefore = end.articles;
  pass.progress = &progress;
  pass.progressTo = 50;
  ResetLineBuffer(*a.buffer);
  if ((status = CheckArticles(pass, *a.buffer, lineNumber, context))) return status;

  a.record.oldLength = oldLength;
  a.record.start = end.articlesEnd;
  if (oldLength > end.articlesEnd) {
    std::uint16_t count = 0;
    if ((status = FileReadAt(a.data.get(), end.articlesEnd, &a.record.strayByte, 1, count))) {
      return status;
    }
    if (count != 1) return kReadError;
  }
  if ((status = BeginAppendJournal(registerPath, a.record))) return status;
  a.journalled = true;

  // Checked again as it is copied: the update may have changed meanwhile.
  lineNumber = 0;
  if ((status = FileSeek(a.update.get(), 0))) return status;
  if ((status = FileSeek(a.data.get(), end.articlesEnd))) return status;
  ResetLineBuffer(*a.buffer);
  pass.target = a.data.get();
  pass.progressFrom = 50;
  pass.progressTo = 100;
  return CheckArticles(pass, *a.buffer, lineNumber, context);
}

}  // namespace

StatusCode AppendUpdate(const std::string& registerPath, const std::string& updatePath,
                        const ProgressCallback& progress, std::int32_t& lineNumber,
                        ErrorContext& context) {
  ClearErrorContext(context);
  lineNumber = 0;
  Append a;
  StatusCode result = kRuntimeError;
  try {
    result = Run(a, registerPath, updatePath, progress, lineNumber, context);
  } catch (const std::bad_alloc&) {
    result = kOutOfMemory;
  } catch (...) {
    result = kRuntimeError;  // thrown by the caller's progress callback
  }
  // All or nothing: the register keeps exactly its old bytes. The journal
  // goes only once the register is safely in one state or the other; if that
  // fails, the next job on the register rolls the append back.
  if (a.journalled) {
    if (result == kOk) result = EndAppendJournal(registerPath, a.data.get());
    // A journal that stays behind is rolled back by the next job; the result
    // already says the append failed.
    if (result != kOk && RestoreOldBytes(a.data.get(), a.record) == kOk) {
      static_cast<void>(EndAppendJournal(registerPath, a.data.get()));
    }
  }
  return result;
}

}  // namespace vesko
