/*
 * Fills article records from the mapped register files, for one article or for the hits ForEachHit
 * passes to the lambdas. ReadMappedRecord is the shared path: it looks up the byte range, copies
 * it to the stack and cuts it into lines. A sink's false ends a listing as kSearchStopped, which
 * becomes kOk.
 */
#include "hit_records.h"

#include <cstdint>
#include <string>

#include "hit_finder.h"

namespace vesko {

namespace {

// Reads article k from the mappings as they are.
StatusCode ReadMappedRecord(const Database& db, std::int32_t k, ArticleRecord& article) {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  if (StatusCode status = ReadArticleRange(db.files, k, start, end)) return status;
  char record[kArticleBufferSize];
  if (StatusCode status = ReadArticleBytes(db.files, start, end, record)) return status;
  std::string_view lines[kLinesPerArticle];
  CutArticleLines(record, lines);
  std::string* fields[kLinesPerArticle] = {&article.title,        &article.subtitle, &article.authors,
                                           &article.editor,       &article.page,     &article.issue,
                                           &article.magazineLine, &article.note,     &article.keywords};
  for (int i = 0; i < kLinesPerArticle; ++i) fields[i]->assign(lines[i]);
  return kOk;
}

}  // namespace

// On its own, a read takes the files' lengths before and after, as a walk
// over the hits does.
StatusCode ReadArticleRecord(const Database& db, std::int32_t k, ArticleRecord& article) {
  if (StatusCode status = RefreshArticleMaps(db.files)) return status;
  if (StatusCode status = ReadMappedRecord(db, k, article)) return status;
  // The record is already overwritten when this fails, so it counts only with kOk.
  return VerifyArticleReads(db.files);
}

StatusCode ListHitRecords(Database& db, const SearchRequest& request, const RecordSink& sink) {
  // One record serves the whole walk; a sink must copy what it keeps.
  ArticleRecord article;
  StatusCode status = ForEachHit(db, request, [&](std::int32_t k) {
    if (StatusCode read = ReadMappedRecord(db, k, article)) return read;
    ++db.search.hitsListed;
    return sink(article) ? kOk : kSearchStopped;
  });
  return status == kSearchStopped ? kOk : status;
}

StatusCode ListHitRecordsFrom(Database& db, const SearchRequest& request, std::int32_t first,
                              const NumberedRecordSink& sink) {
  ArticleRecord article;
  std::int32_t passed = 0;
  StatusCode status = ForEachHit(db, request, [&](std::int32_t k) {
    // With first = 20, hits 0 to 19 only raise the count; hit 20 is read first.
    if (passed < first) {
      ++passed;
      return kOk;
    }
    if (StatusCode read = ReadMappedRecord(db, k, article)) return read;
    ++db.search.hitsListed;
    return sink(k, article) ? kOk : kSearchStopped;
  });
  return status == kSearchStopped ? kOk : status;
}

}  // namespace vesko
