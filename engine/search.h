// Scoring a search request against an open register, and the threshold levels.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "register_files.h"
#include "search_request.h"

namespace vesko {

enum class CoderChoice { kNumbers, kWords, kTrigrams };

inline constexpr std::uint16_t kEditorWeight = 2;
inline constexpr std::uint16_t kKeywordWeight = 1;
inline constexpr std::uint16_t kAuthorWeight = 1;
inline constexpr std::uint16_t kIssueWeight = 2;
inline constexpr std::uint16_t kYearWeight = 2;

// Scores all articles, applies the magazine filter, builds the histogram and
// sets level, maxLevel, minLevel and totalWeight. Returns kOk; kSeekError for
// a query feature at or above a matrix's K, kReadError for a short read,
// kIndexInvalid for a list that breaks the file's invariants (longer than N,
// an article outside 1..N, an article listed twice), or the
// file layer's status. After a failure level, maxLevel and minLevel keep their
// previous values, and no level has hits.
[[nodiscard]] StatusCode RunSearch(Database& database, const SearchRequest& request);

// The query texts as the search codes them.
std::string PrepareIssueText(const std::string& issue);  // '5' -> ' 5'
// '94' -> 'J94'; a four-digit year of 1970 to 2069 as its last two digits: '1994' -> 'J94'.
std::string PrepareYearText(const std::string& year);

void LevelDown(Database& database);
void LevelUp(Database& database);
void LevelToMax(Database& database);
// level as a share of totalWeight, times scale; 0 when nothing was listed.
std::int32_t MatchPercent(const Database& database, std::int32_t scale);

}  // namespace vesko
