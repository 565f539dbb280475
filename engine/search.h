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

// Codes `text` (code page 850) into matrix.features and adds `weight` to the
// score of every article listed for each feature, in every batch. Returns
// features x weight; on failure 0 with matrix.status set (258 for a code at or
// above K, 256 for a short read, 264 for a list that breaks the file's
// invariants: longer than the posting buffer or an article outside 1..N).
std::uint16_t MatchMatrix(MatrixFile& matrix, CoderChoice coder, const std::string& text,
                          ScoreTable& scores, std::vector<std::uint16_t>& postingBuffer,
                          std::uint16_t weight);

// Scores all articles, applies the magazine filter, builds the histogram and
// sets level, maxLevel, minLevel and totalWeight. database.status is 0 or the
// failing matrix's status (the levels then keep their previous values).
void RunSearch(Database& database, const SearchRequest& request);

// The query texts as the search codes them.
std::string PrepareIssueText(const std::string& issue);  // '5' -> ' 5'
std::string PrepareYearText(const std::string& year);    // '94' -> 'J94'

void LevelDown(Database& database);
void LevelUp(Database& database);
void LevelToMax(Database& database);
// level as a share of totalWeight, times scale; 0 when nothing was listed.
std::int32_t MatchPercent(const Database& database, std::int32_t scale);

}  // namespace vesko
