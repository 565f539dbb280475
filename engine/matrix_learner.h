// Learning the matrix files (their layout is in register_format.h): inverted
// lists from feature numbers to the 1-based numbers of the articles that have
// them, written in as many batches as memory allows.
#pragma once

#include <cstdint>
#include <string>

#include "progress.h"
#include "status.h"

namespace vesko {

enum class MatrixKind : int {
  TitleWords = 0,  // title, subtitle and keywords -> MT1
  IssueYear = 1,   // issue and year -> MT3, and the index files
  Names = 2,       // authors and the spread editor sign -> MT2
};

// The data file is read in pieces of this size.
inline constexpr int kChunkBytes = 32768;

// K: 15876 for TitleWords and Names, 242 otherwise.
std::uint16_t FeatureCountFor(MatrixKind kind);

// Learns the matrix of `kind` from the data file at dataPath into the file
// named after it with extension `ext` ("MT1", "MT2", "MT3"), in as many
// batches as memory allows: a batch ends before an article that could take
// its postings past MemoryBudget() bytes (file_access.h). With `withIndex`
// (meant for IssueYear) the index files IX1 to IX3 are written too.
// `progress` (may be empty) gets the share of the data file read, 0..100,
// after every chunk of it, and 100 at the end; false stops with kCancelled.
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
// article is read, cut and coded once. A batch ends where one matrix runs out
// of memory, so the three files have the same batches. Progress, statuses
// and the files left on failure as LearnMatrix.
[[nodiscard]] StatusCode LearnMatrices(const std::string& dataPath,
                                       const ProgressCallback& progress);

// Test seam: ends a batch after this many chunks of the data file as well,
// so that small files learn in several batches. 0 (the normal case) lets
// memory alone end a batch.
void SetBatchChunkLimitForTesting(int chunks);

}  // namespace vesko
