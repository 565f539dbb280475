// Listing the hits at the current threshold as text lines.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "register_files.h"
#include "search_request.h"

namespace vesko {

// Receives one line (code page 850, no line end; empty for an empty line),
// valid only during the call; answers false to stop the listing.
using LineSink = std::function<bool(std::string_view line)>;

inline constexpr int kKeywordWrap = 74;

// Lists every hit at the search's level in date order (newest first unless
// chronological; with cumulative, every article at or above the level) and
// sets hitsListed. Returns kOk; kSearchStopped when the sink answered false;
// kInvalidThreshold for a level without hits; kIndexInvalid for a record
// range that no article can have; kReadError when the data file or IX1 ends
// early; or the file layer's status.
[[nodiscard]] StatusCode ListHits(Database& database, const LineSink& sink,
                                  const SearchRequest& request);

// 'Orb 12/94, S. 142 (ab)' from the article's issue, magazine, page and editor lines.
std::string ReferenceLine(const char* issue, const char* magazineLine, const char* page,
                          const char* editor);

}  // namespace vesko
