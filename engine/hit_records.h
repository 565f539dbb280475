// The hits at the current threshold as article records, for writers that
// need the fields themselves rather than the listing's lines.
#pragma once

#include <cstdint>
#include <functional>

#include "article.h"
#include "register_files.h"
#include "search_request.h"

namespace vesko {

// Receives one hit; answers false to stop.
using RecordSink = std::function<bool(const ArticleRecord& article)>;

// Reads article k (0-based) through IX1 into its nine fields. Returns kOk or
// the failure's status (kReadError for a short read, kIndexInvalid for a
// range no learned register holds).
[[nodiscard]] StatusCode ReadArticleRecord(const Database& database, std::int32_t k,
                                           ArticleRecord& article);

// Sends every hit at the search's level in the listing's order (newest first
// unless chronological; with cumulative, every article at or above the
// level) and sets hitsListed like the listing. Returns kOk also when the sink
// stopped, else the failure's status.
[[nodiscard]] StatusCode ListHitRecords(Database& database, const SearchRequest& request,
                                        const RecordSink& sink);

// Receives one hit's article number (0-based) and record; answers false to stop.
using NumberedRecordSink = std::function<bool(std::int32_t k, const ArticleRecord& article)>;

// ListHitRecords from hit number `first` (0-based, in the listing's order)
// on, with each hit's article number: one page of a long listing. The hits
// before it are passed over unread. Sets hitsListed to the hits sent.
[[nodiscard]] StatusCode ListHitRecordsFrom(Database& database, const SearchRequest& request,
                                            std::int32_t first, const NumberedRecordSink& sink);

}  // namespace vesko
