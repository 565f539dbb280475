// The three index files of a learned register, written during the issue-and-
// year learning pass:
//   IX1  the data-file offset of every article, then the end of the last one
//   IX2  the magazine bits of every article, one half byte each
//   IX3  the 0-based article numbers from the oldest issue to the newest
// Their layout is in register_format.h.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "file_access.h"
#include "status.h"

namespace vesko {

inline constexpr int kOffsetBufferEntries = 8192;

// Owned by one issue-and-year learning pass. Tables hold kMaxArticles
// articles; IX1 stays open from OpenArticleIndex to ReleaseArticleIndex.
struct ArticleIndex {
  std::vector<std::uint16_t> dateValues;          // issue + 100 * two-digit year
  std::vector<std::uint16_t> chronologicalOrder;  // filled by FinishArticleIndex
  std::vector<std::uint8_t> magazineNibbles;      // even article low half, odd high half
  std::vector<std::uint32_t> offsetBuffer;        // offsets not yet written to IX1
  ScopedFile recordIndexFile;                     // IX1
};

// Sort key of a date value: two-digit years below 70 are 20yy, the rest 19yy.
std::uint32_t DateKey(std::uint16_t dateValue);

// Allocates the tables and creates IX1 with its header. On failure
// (kOutOfMemory, the create's status, or kWriteError for a short header
// write) everything is released.
[[nodiscard]] StatusCode OpenArticleIndex(ArticleIndex& index, const std::string& dataPath);

// Notes article `article` (0-based) starting at `offset`, with its date value
// and magazine bits, and buffers the offset for IX1. After the last article it
// is called once more with the article count and the end offset; date and
// magazine are then ignored.
[[nodiscard]] StatusCode RecordArticle(ArticleIndex& index, std::uint32_t article,
                                       std::uint32_t offset, std::uint16_t dateValue,
                                       std::uint8_t magazineBits);

// Writes the rest of IX1 and all of IX2 and IX3 for `articles` articles.
// Returns kOk, kWriteError on a short write, a file layer status, or
// kTooManyArticles when `articles` exceeds kMaxArticles.
[[nodiscard]] StatusCode FinishArticleIndex(ArticleIndex& index, const std::string& dataPath,
                                            std::uint32_t articles);

// Frees the tables and closes IX1 if still open. Always safe to call.
void ReleaseArticleIndex(ArticleIndex& index);

}  // namespace vesko
