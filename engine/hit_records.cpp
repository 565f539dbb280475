#include "hit_records.h"

#include <cstdint>
#include <string>


namespace vesko {

StatusCode ReadArticleRecord(const Database& db, std::int32_t k, ArticleRecord& article) {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  if (StatusCode status = ReadArticleRange(db.files, k, start, end)) return status;
  char record[kArticleBufferSize] = {};
  if (StatusCode status = ReadArticleBytes(db.files, start, end, record)) return status;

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
  SearchState& search = db.search;
  search.hitsListed = 0;
  if (search.level == 0) return kOk;
  if (search.histogram[search.level] == 0) return kInvalidThreshold;
  const std::int32_t n = db.files.articleCount;
  ArticleRecord article;
  for (std::int32_t i = 0; i < n; ++i) {
    std::int32_t position = request.chronological ? i : n - 1 - i;
    std::int32_t k = db.files.dateOrder[static_cast<std::size_t>(position)];
    std::uint16_t s = search.score[static_cast<std::size_t>(k) + 1];
    if (request.cumulative ? s < search.level : s != search.level) continue;
    if (StatusCode status = ReadArticleRecord(db, k, article)) return status;
    ++search.hitsListed;
    if (!sink(article)) break;
  }
  return kOk;
}

}  // namespace vesko
