// Learning the matrix files (their layout is in register_format.h): inverted
// lists from feature numbers to the 1-based numbers of the articles that have
// them, written in as many batches as memory allows.
#pragma once

#include <cstdint>
#include <string>

#include "article.h"
#include "progress.h"
#include "status.h"

namespace vesko {

enum class MatrixKind : int {
  TitleWords = 0,  // title, subtitle and keywords -> MT1
  IssueYear = 1,   // issue and year -> MT3, and the index files
  Names = 2,       // authors and the spread editor sign -> MT2
};

inline constexpr int kChunkBytes = 32768;
// Enough for the largest data file, so that memory alone splits a register
// into batches.
inline constexpr int kMaxChunksPerBatch = kMaxArticles * kMaxArticleBytes / kChunkBytes + 1;
// A little above the memory budget (MemoryBudget, file_access.h), which binds
// first; this only guards its estimate.
inline constexpr int kMaxPostingBlocks = 160;
inline constexpr int kPostingsPerBlock = 16384;

// K: 15876 for TitleWords and Names, 242 otherwise.
std::uint16_t FeatureCountFor(MatrixKind kind);

// Learns the matrix of `kind` from the data file at dataPath into the file
// named after it with extension `ext` ("MT1", "MT2", "MT3"), in as many
// batches as the memory budget allows: a batch holds its articles' bytes and
// at most about MemoryBudget() bytes of postings. With `withIndex` (meant for IssueYear)
// the index files IX1 to IX3 are written too. `progress` (may be empty) gets
// 0..100 after every chunk of either pass and 100 at the end; false stops
// with kCancelled.
//
// Only lines as the data file check takes them are learned, so that the
// listing cuts an article into the same nine lines: a line not ending in CR
// LF (a lone CR or LF) gives kBadLineEnd, a NUL byte in a line kNulInLine.
// The field rules (lengths, page, issue, magazine letter) are the check's
// alone. The one stray byte after the last article may be anything.
//
// Returns kOk, or: the file layer's status; kDataFileInvalid for an empty
// data file or an article of more than 512 bytes; kBadLineEnd, kNulInLine;
// kUnexpectedEnd when the file ends inside an article; kTooManyArticles for
// more than kMaxArticles articles; kWriteError on a short write;
// kOutOfMemory when memory runs out; kNoFileExtension when the data file
// name has no extension. Files written so far are left for the caller to
// delete.
[[nodiscard]] StatusCode LearnMatrix(const std::string& dataPath, const std::string& ext,
                                     MatrixKind kind, bool withIndex,
                                     const ProgressCallback& progress);

// LearnMatrix for all three matrices (MT1 TitleWords, MT2 Names, MT3
// IssueYear with the index files) in one pass over the data file: each
// article is read and cut once. Batches end where the first matrix runs out
// of memory, so the three files have the same batches. Progress, statuses and
// the files left on failure as LearnMatrix.
[[nodiscard]] StatusCode LearnMatrices(const std::string& dataPath,
                                       const ProgressCallback& progress);

// Test seam: caps the chunks per batch (1..kMaxChunksPerBatch) so that small
// files learn in several batches. 0 restores the normal cap.
void SetBatchChunkLimitForTesting(int chunks);

}  // namespace vesko
