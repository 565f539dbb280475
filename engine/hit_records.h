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

// Reads article k (0-based) through IX1 into its nine fields. Returns 0 or
// the failure's status (256 for a short read, 264 for a range no learned
// register holds).
StatusCode ReadArticleRecord(Database& database, std::int32_t k, ArticleRecord& article);

// Sends every hit at database.level in the listing's order (newest first
// unless chronological; with cumulative, every article at or above the
// level) and sets hitsListed like the listing. Returns 0 also when the sink
// stopped, else the failure's status, which database.status receives too.
StatusCode ListHitRecords(Database& database, const SearchRequest& request, const RecordSink& sink);

}  // namespace vesko
