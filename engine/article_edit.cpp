/*
 * Turns one article of a data file into editable lines and puts edited lines back by rebuilding
 * the whole file in memory. Reading yields a snapshot: the article's number, offset and bytes,
 * plus the length and check value of the entire file. Replacing reads the file again under a hold
 * and goes on only if these still match. Collecting appends an article to an update file instead
 * and checks the combined bytes before writing. The helpers may throw std::bad_alloc, which the
 * entry points that read or write files turn into kOutOfMemory.
 */
#include "article_edit.h"

#include <algorithm>
#include <memory>
#include <new>

#include "append_journal.h"
#include "data_check.h"
#include "file_access.h"
#include "output_target.h"

namespace vesko {

namespace {

// A learnable data file is never larger than this (a stray last byte included).
constexpr std::size_t kMaxDataFileBytes =
    static_cast<std::size_t>(kMaxArticles) * kMaxArticleBytes + 1;

// Covers the whole file, so a change outside the edited article also makes a snapshot stale.
std::uint64_t CheckValue(const std::string& bytes) {
  PrefixCheck check;
  check.Update(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  return check.Value();
}

// Where article `article` starts and ends, counted as the learner counts:
// every ninth line feed ends an article.
StatusCode FindArticle(const std::string& data, std::int32_t article, std::size_t& start,
                       std::size_t& end) {
  std::size_t articleStart = 0;
  std::int32_t index = 0;
  int lineFeeds = 0;
  for (std::size_t at = 0; at < data.size(); ++at) {
    // The first test short-circuits, so only line feeds raise the counter; the ninth falls through
    // and closes the article.
    if (data[at] != '\n' || ++lineFeeds < kLinesPerArticle) continue;
    lineFeeds = 0;
    // at + 1 is one past the line feed: an article starting at 100 whose last line feed is at 299
    // has 200 bytes.
    if (at + 1 - articleStart > static_cast<std::size_t>(kMaxArticleBytes)) {
      return kDataFileInvalid;
    }
    if (index == article) {
      start = articleStart;
      end = at + 1;
      return kOk;
    }
    ++index;
    articleStart = at + 1;
  }
  // Reached when the file holds too few articles. One leftover byte is tolerated, two or more make
  // the file invalid; an empty file gives kArticleNotFound.
  if (data.size() - articleStart > 1) return kDataFileInvalid;
  return kArticleNotFound;
}

ArticleRecord DecodeArticle(std::string_view bytes) {
  ArticleRecord record;
  for (int line = 0; line < kLinesPerArticle; ++line) {
    const std::size_t lf = bytes.find('\n');
    std::string_view text = bytes.substr(0, lf);
    // One CR goes with the line feed, so lines ended by CR LF or by LF alone decode alike; blanks
    // stay.
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    ArticleLine(record, line) = std::string(text);
    // Without a line feed the rest is used up and later lines come out empty; npos + 1 would wrap
    // to 0 and read the same text again.
    bytes.remove_prefix(lf == std::string_view::npos ? bytes.size() : lf + 1);
  }
  return record;
}

StatusCode ReadDataFile(const std::string& dataPath, std::string& data) {
  return FileReadWhole(dataPath, kMaxDataFileBytes, data);
}

// The order protects the data: the edited lines are checked before the register is held, the file
// is read only under the hold, and the backup is written before the data file is replaced.
StatusCode Replace(const std::string& registerPath, const ArticleSnapshot& snapshot,
                   const ArticleRecord& edited, std::string& backupPath, RegisterHold& hold) {
  int faultLine = 0;
  if (StatusCode status = CheckArticle(edited, faultLine)) return status;
  if (StatusCode status = HoldRegister(registerPath, hold)) return status;
  std::string data;
  if (StatusCode status = ReadDataFile(hold.DataPath(), data)) return status;
  if (data.size() != static_cast<std::size_t>(snapshot.fileLength) ||
      CheckValue(data) != snapshot.fileCheck) {
    return kRegisterChanged;
  }
  std::size_t start = 0, end = 0;
  if (StatusCode status = FindArticle(data, snapshot.article, start, end)) return status;
  // Equal bytes put the article at the same offset, so a difference here means the snapshot's
  // number and offset do not belong together.
  if (start != static_cast<std::size_t>(snapshot.offset)) return kRegisterChanged;

  std::string replaced;
  replaced.reserve(data.size() + kMaxArticleBytes);
  // Replacing bytes 100 to 300 of a 1000-byte file by 220 new ones gives 100 + 220 + 700 = 1020; a
  // stray last byte is carried along.
  replaced.append(data, 0, start).append(EncodeArticle(edited)).append(data, end);
  const std::string backup = BackupPath(hold.DataPath());
  if (StatusCode status = FileReplace(backup, data.data(), data.size())) return status;
  bool inPlace = false;
  const StatusCode status = ReplaceHeldDataFile(hold, replaced, inPlace);
  // Set even when status is a failure, since the new file may already have taken the name; the
  // caller tells the two cases apart by this path.
  if (inPlace) backupPath = backup;
  return status;
}

// The check of a data file over bytes held in memory.
StatusCode CheckBytes(const std::string& bytes, std::int32_t& lineNumber) {
  ErrorContext context;
  ScopedFile file;
  // CheckArticles reads from an open file, so the bytes pass through an anonymous one.
  if (StatusCode status = FileCreateAnonymous(bytes.data(), bytes.size(), file.out())) {
    return status;
  }
  auto buffer = std::make_unique<LineBuffer>();
  CheckPass pass;
  pass.source = file.get();
  // The cast fits: Collect passes at most a full data file plus one article, 16,376 * 512 + 1 +
  // 512 = 8,385,025 bytes.
  pass.sourceLength = static_cast<std::int32_t>(bytes.size());
  return CheckArticles(pass, *buffer, lineNumber, context);
}

StatusCode Collect(const std::string& updatePath, const std::vector<std::string>& inputs,
                   const ArticleRecord& article, std::int32_t& lineNumber) {
  int faultLine = 0;
  if (StatusCode status = CheckArticle(article, faultLine)) return status;
  if (StatusCode status = CheckOutputTarget(updatePath, inputs)) return status;
  PathKind kind = PathKind::kMissing;
  if (StatusCode status = FileExists(updatePath, kind)) return status;
  std::string bytes;
  if (kind != PathKind::kMissing) {
    if (StatusCode status = ReadDataFile(updatePath, bytes)) return status;
  }
  // A stray last byte would become part of the new article's title.
  if (!bytes.empty() && !bytes.ends_with("\r\n")) return kBadLineEnd;
  bytes += EncodeArticle(article);
  // Old content and new article are checked together before the write, so a fault in either leaves
  // the file as it was.
  if (StatusCode status = CheckBytes(bytes, lineNumber)) return status;
  return FileReplace(updatePath, bytes.data(), bytes.size());
}

}  // namespace

std::string& ArticleLine(ArticleRecord& article, int index) {
  // The array order is the line order in the data file, which DecodeArticle and CheckArticle step
  // through by index.
  std::string* lines[kLinesPerArticle] = {
      &article.title, &article.subtitle,     &article.authors, &article.editor,  &article.page,
      &article.issue, &article.magazineLine, &article.note,    &article.keywords};
  return *lines[index];
}

const std::string& ArticleLine(const ArticleRecord& article, int index) {
  // The cast is only to share the table: the other overload writes nothing, and the return type
  // makes the result const again.
  return ArticleLine(const_cast<ArticleRecord&>(article), index);
}

StatusCode CheckArticle(const ArticleRecord& article, int& faultLine) {
  // The output parameter is the loop counter, so an early return leaves it at the faulty line.
  for (faultLine = 0; faultLine < kLinesPerArticle; ++faultLine) {
    const std::string& line = ArticleLine(article, faultLine);
    // A line end inside a line would shift every later line of the register.
    if (line.find_first_of("\r\n") != std::string::npos) return kBadLineEnd;
    if (line.find('\0') != std::string::npos) return kNulInLine;
    if (StatusCode status = CheckArticleField(faultLine, line)) return status;
  }
  // The loop ends with 9, which is no line; -1 stands for the article as a whole and is also left
  // after kOk.
  faultLine = -1;
  if (EncodeArticle(article).size() > static_cast<std::size_t>(kMaxArticleBytes)) {
    return kArticleTooLong;
  }
  return kOk;
}

std::string RightAligned(std::string_view typed, std::size_t width) {
  // Comparing before subtracting keeps the unsigned difference from wrapping: width 3 and "7" give
  // two blanks, "1234" gives none.
  std::string aligned(width > typed.size() ? width - typed.size() : 0, ' ');
  return aligned.append(typed);
}

bool TwoDigitYear(std::string_view typed, std::string& twoDigits) {
  // An empty text passes this test and is refused by its length below. Digits only also means
  // stoul cannot throw.
  if (!std::all_of(typed.begin(), typed.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return false;
  }
  if (typed.size() == 2) {
    twoDigits = std::string(typed);
    return true;
  }
  if (typed.size() != 4) return false;
  const unsigned year = static_cast<unsigned>(std::stoul(std::string(typed)));
  // Outside this range two digits would name another year: "1969" would be stored as "69", which
  // reads as 2069.
  if (year < 1970 || year > 2069) return false;
  twoDigits = std::string(typed.substr(2));
  return true;
}

StatusCode ReadArticleForEdit(const std::string& registerPath, std::int32_t article,
                              ArticleSnapshot& snapshot) {
  try {
    std::string dataPath;
    if (StatusCode status = ResolveDataPath(registerPath, dataPath)) return status;
    std::string data;
    if (StatusCode status = ReadDataFile(dataPath, data)) return status;
    std::size_t start = 0, end = 0;
    if (StatusCode status = FindArticle(data, article, start, end)) return status;
    snapshot.article = article;
    snapshot.offset = static_cast<std::int32_t>(start);
    snapshot.bytes = data.substr(start, end - start);
    snapshot.record = DecodeArticle(snapshot.bytes);
    snapshot.fileLength = static_cast<std::int32_t>(data.size());
    snapshot.fileCheck = CheckValue(data);
    return kOk;
  } catch (const std::bad_alloc&) {
    return kOutOfMemory;
  }
}

std::string BackupPath(const std::string& dataPath) { return dataPath + kBackupSuffix; }

StatusCode ReplaceArticle(const std::string& registerPath, const ArticleSnapshot& snapshot,
                          const ArticleRecord& edited, std::string& backupPath,
                          RegisterHold* keep) {
  // Cleared first, so a path found after the return comes from this call.
  backupPath.clear();
  RegisterHold ownHold;
  RegisterHold& hold = keep != nullptr ? *keep : ownHold;
  try {
    return Replace(registerPath, snapshot, edited, backupPath, hold);
  } catch (const std::bad_alloc&) {
    return kOutOfMemory;
  }
}

StatusCode CollectArticle(const std::string& updatePath, const std::vector<std::string>& inputs,
                          const ArticleRecord& article, std::int32_t& lineNumber) {
  // Refusals before the format check then report no line left from an earlier call.
  lineNumber = 0;
  try {
    return Collect(updatePath, inputs, article, lineNumber);
  } catch (const std::bad_alloc&) {
    return kOutOfMemory;
  }
}

}  // namespace vesko
