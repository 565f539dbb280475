#include "append_update.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "append_journal.h"
#include "article.h"
#include "file_access.h"

namespace vesko {

namespace {

// Where the register's articles end and how many there are, found as the
// learner finds them (FindArticleLines), and the check value of the bytes
// before that end (append_journal.h).
struct RegisterEnd {
  std::uint32_t articles = 0;
  std::int32_t articlesEnd = 0;
  std::uint64_t prefixCheck = 0;
};

// Reads the whole register from its start. kDataFileInvalid when the learner
// would refuse it (an article longer than 512 bytes, a line that is not text
// and CR LF, more than one byte after the last article), kTooManyArticles for
// more than 16,376 articles.
StatusCode FindRegisterEnd(FileHandle file, std::int32_t length, LineBuffer& buffer,
                           RegisterEnd& end) {
  if (StatusCode status = FileSeek(file, 0)) return status;
  auto* const bytes = reinterpret_cast<std::uint8_t*>(buffer.data);
  std::int64_t position = 0;  // in the file, of the end of what was read
  std::uint32_t kept = 0;     // an article not yet whole, moved to the buffer's start
  PrefixCheck check;
  std::uint8_t lastByte = 0;
  while (position < length) {
    std::uint16_t count = 0;
    const auto room = static_cast<std::uint16_t>(kLineBufferSize - kept);
    if (StatusCode status = FileRead(file, bytes + kept, room, count)) return status;
    if (count == 0) return kReadError;  // cut short under us
    // The last byte may be a stray one, which the check value leaves out.
    const std::int64_t checked = std::min<std::int64_t>(count, length - 1 - position);
    check.Update(bytes + kept, static_cast<std::size_t>(std::max<std::int64_t>(checked, 0)));
    const std::uint32_t filled = kept + count;
    const std::int64_t bufferStart = position - kept;  // the file offset of bytes[0]
    std::uint32_t at = 0;
    for (;;) {
      const std::uint32_t look = std::min<std::uint32_t>(filled - at, kMaxArticleBytes);
      ArticleLines lines;
      bool whole = false;
      // A line fault is the register's, not one of the update's lines.
      if (FindArticleLines(bytes + at, bytes + at + look, lines, whole) != kOk) {
        return kDataFileInvalid;
      }
      if (!whole) {
        if (look == static_cast<std::uint32_t>(kMaxArticleBytes)) return kDataFileInvalid;
        break;
      }
      at += lines.lineStart[kLinesPerArticle];
      if (++end.articles > static_cast<std::uint32_t>(kMaxArticles)) return kTooManyArticles;
      end.articlesEnd = static_cast<std::int32_t>(bufferStart + at);
    }
    position += count;
    lastByte = bytes[filled - 1];
    kept = filled - at;
    std::memmove(bytes, bytes + at, kept);
  }
  if (length - end.articlesEnd > 1) return kDataFileInvalid;
  if (length > 0 && end.articlesEnd == length) check.Update(&lastByte, 1);
  end.prefixCheck = check.Value();
  return kOk;
}

void ResetLineBuffer(LineBuffer& buffer) {
  buffer.fill = kLineBufferSize + 1;
  buffer.position = kLineBufferSize + 1;
}

// Whether the `bytes` bytes of the register before articlesEnd are the
// update's first `bytes` bytes.
StatusCode EndsWithUpdate(FileHandle data, std::int32_t articlesEnd, FileHandle update,
                          std::int64_t bytes, LineBuffer& buffer, bool& ends) {
  ends = false;
  if (bytes <= 0 || bytes > articlesEnd) return kOk;
  constexpr std::int32_t kPiece = kLineBufferSize / 2;
  char* mine = buffer.data;
  char* theirs = buffer.data + kPiece;
  const auto from = static_cast<std::int32_t>(articlesEnd - bytes);
  for (std::int32_t at = 0; at < bytes;) {
    const auto piece = static_cast<std::uint16_t>(std::min<std::int64_t>(kPiece, bytes - at));
    std::uint16_t a = 0, b = 0;
    if (StatusCode status = FileReadAt(data, from + at, mine, piece, a)) return status;
    if (StatusCode status = FileReadAt(update, at, theirs, piece, b)) return status;
    if (a != piece || b != piece || std::memcmp(mine, theirs, piece) != 0) return kOk;
    at += piece;
  }
  ends = true;
  return kOk;
}

struct Append {
  ScopedFile update;
  RegisterHold ownHold;
  ScopedFile data;
  std::string dataPath;
  std::unique_ptr<LineBuffer> buffer;
  AppendRecord record;
  bool journalled = false;
};

// The update: a file on disk, or bytes held in memory.
struct UpdateSource {
  const std::string* path = nullptr;
  const std::string* bytes = nullptr;
};

StatusCode OpenUpdate(Append& a, const UpdateSource& source, CheckPass& pass) {
  const StatusCode opened =
      source.path != nullptr
          ? FileOpen(*source.path, kOpenReadOnly, a.update.out())
          : FileCreateAnonymous(source.bytes->data(), source.bytes->size(), a.update.out());
  if (opened != kOk) return opened;
  a.buffer.reset(new (std::nothrow) LineBuffer);
  if (!a.buffer) return kOutOfMemory;
  pass.source = a.update.get();
  if (StatusCode status = FileLength(a.update.get(), pass.sourceLength)) return status;
  if (pass.sourceLength == 0) return kDataFileInvalid;  // before the register is touched
  return kOk;
}

// Holds the register (creating its data file when missing) and opens it for
// writing. No search, learning or other append of it may run meanwhile.
StatusCode TakeRegister(Append& a, const std::string& registerPath, RegisterHold& hold) {
  if (StatusCode status = ResolveDataPath(registerPath, a.dataPath)) return status;
  std::string journalPath;
  if (StatusCode status = JournalPath(a.dataPath, journalPath)) return status;
  // The register's roll-back would set the update aside as a foreign journal.
  if (FileIsAt(a.update.get(), journalPath)) return kCompanionName;
  PathKind kind = PathKind::kMissing;
  if (StatusCode status = FileExists(a.dataPath, kind)) return status;
  if (kind == PathKind::kMissing) {
    ScopedFile created;
    StatusCode status = FileCreateNew(a.dataPath, created.out());
    if (status != kOk && (FileExists(a.dataPath, kind) != kOk || kind == PathKind::kMissing)) {
      return status;
    }
  }
  if (StatusCode status = HoldRegister(a.dataPath, hold)) return status;
  if (StatusCode status = FileOpen(a.dataPath, kOpenReadWrite, a.data.out())) return status;
  InodeLinks identity;
  if (StatusCode status = FileInodeLinks(a.data.get(), identity)) return status;
  // Each name would have its own journal; see register_hold.h.
  if (identity.links > 1) return kMultipleNames;
  a.record.inode = identity.inode;
  return kOk;
}

// Fills the journal's record: what to restore, and what ties it to the data file.
StatusCode PlanAppend(Append& a, const RegisterEnd& end, std::int32_t oldLength, Kept& kept) {
  a.record.oldLength = oldLength;
  a.record.start = end.articlesEnd;
  a.record.plannedEnd = static_cast<std::int32_t>(end.articlesEnd + kept.bytes);
  a.record.prefixCheck = end.prefixCheck;
  std::uint16_t count = 0;
  if (oldLength > end.articlesEnd) {
    StatusCode status = FileReadAt(a.data.get(), end.articlesEnd, &a.record.strayByte, 1, count);
    if (status != kOk) return status;
    if (count != 1) return kReadError;
  }
  // Nothing left out: the head is the update's first bytes, read again as
  // they will be copied.
  if (kept.leftOut > 0) {
    a.record.head = std::move(kept.head);
    return kOk;
  }
  char head[kJournalHeadBytes];
  const auto headBytes = static_cast<std::uint16_t>(
      std::min<std::int64_t>(kJournalHeadBytes, kept.bytes));
  if (StatusCode status = FileReadAt(a.update.get(), 0, head, headBytes, count)) return status;
  if (count != headBytes) return kReadError;
  a.record.head.assign(head, headBytes);
  return kOk;
}

StatusCode Run(Append& a, const std::string& registerPath, const UpdateSource& source,
               const ProgressCallback& progress, std::int32_t& lineNumber,
               ErrorContext& context, RegisterHold& hold, const std::vector<bool>* leaveOut,
               AppendOutcome& outcome) {
  CheckPass pass;
  if (StatusCode status = OpenUpdate(a, source, pass)) return status;
  if (StatusCode status = TakeRegister(a, registerPath, hold)) return status;
  std::int32_t oldLength = 0;
  // Without the old length there is nothing safe to cut back to.
  if (StatusCode status = FileLength(a.data.get(), oldLength)) return status;
  RegisterEnd end;
  if (StatusCode status = FindRegisterEnd(a.data.get(), oldLength, *a.buffer, end)) return status;

  // The whole update is checked before a byte of the register changes.
  std::int64_t updateBytes = 0;
  pass.articlesBefore = end.articles;
  pass.progress = &progress;
  pass.progressTo = 50;
  pass.checkedBytes = &updateBytes;
  pass.leaveOut = leaveOut;
  Kept kept;
  kept.headLimit = kJournalHeadBytes;
  pass.kept = &kept;
  ResetLineBuffer(*a.buffer);
  outcome.articles = static_cast<std::int32_t>(end.articles);
  if (StatusCode status = CheckArticles(pass, *a.buffer, lineNumber, context)) return status;
  // Told by the whole update, whatever is left out of it.
  bool appended = false;
  if (StatusCode status = EndsWithUpdate(a.data.get(), end.articlesEnd, a.update.get(),
                                         updateBytes, *a.buffer, appended)) {
    return status;
  }
  if (appended) return kAlreadyAppended;
  const auto articles = static_cast<std::int32_t>(kept.articles);
  outcome.leftOut = static_cast<std::int32_t>(kept.leftOut);
  if (articles == 0) return kOk;  // nothing new: the register stays as it is

  if (StatusCode status = PlanAppend(a, end, oldLength, kept)) return status;
  if (StatusCode status = BeginAppendJournal(a.dataPath, a.record)) return status;
  a.journalled = true;

  // Checked again as it is copied: the update may have changed meanwhile.
  lineNumber = 0;
  if (StatusCode status = FileSeek(a.update.get(), 0)) return status;
  if (StatusCode status = FileSeek(a.data.get(), end.articlesEnd)) return status;
  ResetLineBuffer(*a.buffer);
  pass.target = a.data.get();
  pass.progressFrom = 50;
  pass.progressTo = 100;
  pass.checkedBytes = nullptr;
  pass.kept = nullptr;
  if (StatusCode status = CheckArticles(pass, *a.buffer, lineNumber, context)) return status;
  outcome.appended = articles;
  outcome.articles += articles;
  return kOk;
}

StatusCode AppendFrom(const std::string& registerPath, const UpdateSource& source,
                      const ProgressCallback& progress, std::int32_t& lineNumber,
                      ErrorContext& context, RegisterHold* keep,
                      const std::vector<bool>* leaveOut, AppendOutcome* outcome) {
  ClearErrorContext(context);
  lineNumber = 0;
  AppendOutcome ignored;
  AppendOutcome& told = outcome != nullptr ? *outcome : ignored;
  told = AppendOutcome();
  Append a;
  RegisterHold& hold = keep != nullptr ? *keep : a.ownHold;
  StatusCode result = kRuntimeError;
  try {
    result = Run(a, registerPath, source, progress, lineNumber, context, hold, leaveOut, told);
  } catch (const std::bad_alloc&) {
    result = kOutOfMemory;
  } catch (...) {
    result = kRuntimeError;  // thrown by the caller's progress callback
  }
  // All or nothing: the register keeps exactly its old bytes. The journal
  // goes only once the register is safely in one state or the other; if that
  // fails, the next job on the register rolls the append back.
  if (a.journalled) {
    if (result == kOk) result = EndAppendJournal(a.dataPath, a.data.get());
    // A journal that stays behind is rolled back by the next job; the result
    // already says the append failed.
    if (result != kOk && RestoreOldBytes(a.data.get(), a.record) == kOk) {
      static_cast<void>(EndAppendJournal(a.dataPath, a.data.get()));
    }
  }
  if (result != kOk) {
    told.articles -= told.appended;
    told.appended = 0;
  }
  return result;
}

}  // namespace

StatusCode AppendUpdate(const std::string& registerPath, const std::string& updatePath,
                        const ProgressCallback& progress, std::int32_t& lineNumber,
                        ErrorContext& context, RegisterHold* keep,
                        const std::vector<bool>* leaveOut, AppendOutcome* outcome) {
  return AppendFrom(registerPath, UpdateSource{&updatePath, nullptr}, progress, lineNumber,
                    context, keep, leaveOut, outcome);
}

StatusCode AppendArticles(const std::string& registerPath, const std::string& articles,
                          const ProgressCallback& progress, std::int32_t& lineNumber,
                          ErrorContext& context, RegisterHold* keep, AppendOutcome* outcome) {
  return AppendFrom(registerPath, UpdateSource{nullptr, &articles}, progress, lineNumber,
                    context, keep, nullptr, outcome);
}

}  // namespace vesko
