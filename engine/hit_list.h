// Listing the hits at the current threshold as text lines.
#pragma once

#include <functional>

#include "register_files.h"
#include "search_request.h"

namespace vesko {

// Receives one line (code page 850, NUL-terminated, no line end; "" is an
// empty line); answers false to stop the listing.
using LineSink = std::function<bool(const char* line)>;

inline constexpr int kListDone = 0;
inline constexpr int kListFailed = 1;   // database.status says why
inline constexpr int kListStopped = 2;  // the sink answered false

inline constexpr int kKeywordWrap = 74;

// Lists every hit at database.level in date order (newest first unless
// chronological; with cumulative, every article at or above the level).
// Sets hitsListed.
int ListHits(Database& database, const LineSink& sink, const SearchRequest& request);

// Reads article k (0-based) and sends its lines, ending with an empty line.
int FormatHit(Database& database, const LineSink& sink, bool showKeywords, std::int32_t k);

// 'Orb 12/94, S. 142 (ab)' from the article's issue, magazine, page and editor lines.
std::string ReferenceLine(const char* issue, const char* magazineLine, const char* page,
                          const char* editor);

}  // namespace vesko
