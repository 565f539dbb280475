// Learning arbitrary data files. The first byte picks the set-up: bit 0
// puts a block of valid articles in front, so the learner writes several
// batches and the merges run; bit 1 leaves the chunk limit at its normal
// value; bits 2 to 7, when not 0, stop the learning at that progress report
// (or between the passes, for the reports past the last). A file the data
// check passes must learn. A register that learned without error must hold
// only lines the listing cuts as the learner did, and open, search and list
// without error; one that failed or was stopped must leave no companion file
// behind.
#include <cstddef>
#include <cstdint>
#include <string>

#include "article.h"
#include "data_check.h"
#include "file_access.h"
#include "fuzz_support.h"
#include "learning.h"
#include "matrix_learner.h"
#include "register_files.h"

using namespace vesko;
using namespace vesko::fuzz;

namespace {

// Every line ends in CR LF and holds no NUL, so the listing, which ends a
// line at any CR, LF or NUL, sees the learner's lines. A learned file ends
// with its last article's CR LF or with one stray byte, which may be anything.
bool LinesAsTheListingCutsThem(const std::string& bytes) {
  std::size_t end = bytes.size();
  if (!bytes.ends_with("\r\n")) end = end == 0 ? 0 : end - 1;
  for (std::size_t i = 0; i < end; ++i) {
    const char c = bytes[i];
    if (c == '\0') return false;
    if (c == '\r' && (i + 1 >= end || bytes[i + 1] != '\n')) return false;
    if (c == '\n' && (i == 0 || bytes[i - 1] != '\r')) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static const std::string path = ScratchPath("LEARN.FRM");
  // Just past one chunk, so that a one-chunk limit gives at least two batches.
  static const std::string prefix = SampleData(kChunkBytes + 1024);
  const std::uint8_t setUp = data[0];
  ++data;
  --size;

  std::string bytes;
  if (setUp & 1) bytes = prefix;
  bytes.append(reinterpret_cast<const char*>(data), size);
  WriteBytes(path, bytes);
  std::int32_t line = 0;
  ErrorContext context;
  const StatusCode checked = CheckDataFile(path, {}, line, context);
  SetBatchChunkLimitForTesting((setUp & 2) ? 0 : 1);

  const int stopAt = setUp >> 2;
  int reports = 0;
  LearnObserver observer;
  if (stopAt != 0) {
    observer.progress = [&](int percent) {
      FUZZ_CHECK(percent >= 0 && percent <= 100);
      return ++reports != stopAt;
    };
    observer.goOn = [&] { return ++reports != stopAt; };
  }
  const StatusCode learned = LearnAndCleanUp(path, observer);
  SetBatchChunkLimitForTesting(0);
  FUZZ_CHECK(OpenFileCount() == 0);
  // A stop is never ignored, and nothing is asked after it.
  if (stopAt != 0 && reports >= stopAt) FUZZ_CHECK(learned == kCancelled && reports == stopAt);
  // What the check passes, the learner takes.
  if (checked == kOk) FUZZ_CHECK(learned == kOk || (stopAt != 0 && learned == kCancelled));
  if (learned != kOk) {
    for (const char* ext : {"MT1", "MT2", "MT3", "IX1", "IX2", "IX3", "$$$"}) {
      std::string derived;
      FUZZ_CHECK(DerivedPath(path, ext, derived) == kOk);
      FUZZ_CHECK(!FileExists(derived));
    }
    return 0;
  }

  FUZZ_CHECK(LinesAsTheListingCutsThem(bytes));
  std::string failedPath;
  std::unique_ptr<Database> db;
  FUZZ_CHECK(OpenDatabase(path, db, failedPath) == kOk);
  // The three matrices and the index files agree on the article count.
  const std::uint32_t n = db->files.issueMatrix.ArticleCount();
  FUZZ_CHECK(db->files.titleMatrix.ArticleCount() == n && db->files.nameMatrix.ArticleCount() == n);
  // Merged: one batch each (none for a file of one stray byte).
  for (const MatrixFile* matrix :
       {&db->files.titleMatrix, &db->files.nameMatrix, &db->files.issueMatrix}) {
    FUZZ_CHECK(matrix->BatchCount() == (n > 0 ? 1 : 0));
  }
  for (const SearchRequest& request : FixedRequests()) SearchAndList(*db, request, true);
  db.reset();
  FUZZ_CHECK(OpenFileCount() == 0);
  return 0;
}
