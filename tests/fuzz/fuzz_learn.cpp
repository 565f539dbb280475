// Learning arbitrary data files. The first byte picks the set-up: bit 0
// puts a block of valid articles in front, so the learner writes several
// batches and the merges run; bit 1 leaves the chunk limit at its normal
// value; bits 2 to 7, when not 0, stop the learning at that progress report
// (or between the passes, for the reports past the last). A register that
// learned without error must then open, search and list without error; one
// that failed or was stopped must leave no companion file behind.
#include <cstddef>
#include <cstdint>
#include <string>

#include "article.h"
#include "file_access.h"
#include "fuzz_support.h"
#include "learning.h"
#include "matrix_learner.h"
#include "register_files.h"

using namespace vesko;
using namespace vesko::fuzz;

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
  if (learned != kOk) {
    for (const char* ext : {"MT1", "MT2", "MT3", "IX1", "IX2", "IX3", "$$$"}) {
      std::string derived;
      FUZZ_CHECK(DerivedPath(path, ext, derived) == kOk);
      FUZZ_CHECK(!FileExists(derived));
    }
    return 0;
  }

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
