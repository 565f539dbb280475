#include "hit_records.h"

#include <cstdint>
#include <string>

#include "coding.h"

namespace vesko {

StatusCode ReadArticleRecord(Database& db, std::int32_t k, ArticleRecord& article) {
  std::uint8_t range[8];
  std::uint16_t count = 0;
  if (StatusCode status = FileReadAt(db.recordIndexFile, 20 + 4 * k, range, 8, count)) return status;
  if (count != 8) return kReadError;
  std::uint32_t start = DecodeU32(range);
  std::uint32_t end = DecodeU32(range + 4);
  // Learning never writes a range longer than one article may be.
  if (end < start || end - start > kMaxArticleBytes || start > INT32_MAX) return kIndexInvalid;
  char record[kMaxArticleBytes + 2 * kLinesPerArticle] = {};
  auto length = static_cast<std::uint16_t>(end - start);
  if (StatusCode status =
          FileReadAt(db.dataFile, static_cast<std::int32_t>(start), record, length, count)) {
    return status;
  }
  if (count != length) return kReadError;
  record[length] = '\0';

  // Cut as the listing cuts; the zeros after a short article keep its
  // missing lines empty and inside the buffer.
  std::string* fields[kLinesPerArticle] = {&article.title,        &article.subtitle, &article.authors,
                                           &article.editor,       &article.page,     &article.issue,
                                           &article.magazineLine, &article.note,     &article.keywords};
  char* cursor = record;
  for (std::string* field : fields) {
    char* line = cursor;
    cursor = NextLine(cursor);
    field->assign(line);
  }
  return kOk;
}

StatusCode ListHitRecords(Database& db, const SearchRequest& request, const RecordSink& sink) {
  db.hitsListed = 0;
  if (db.level == 0) return kOk;
  const std::vector<std::uint16_t>& score = db.scores->score;
  if (db.scores->histogram[db.level] == 0) return db.status = kInvalidThreshold;
  const std::int32_t n = db.articleCount;
  ArticleRecord article;
  for (std::int32_t i = 0; i < n; ++i) {
    std::int32_t position = request.chronological ? i : n - 1 - i;
    std::int32_t k = db.dateOrder[static_cast<std::size_t>(position)];
    std::uint16_t s = score[static_cast<std::size_t>(k) + 1];
    if (request.cumulative ? s < db.level : s != db.level) continue;
    if (StatusCode status = ReadArticleRecord(db, k, article)) return db.status = status;
    ++db.hitsListed;
    if (!sink(article)) break;
  }
  return kOk;
}

}  // namespace vesko
