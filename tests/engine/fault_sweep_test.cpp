// Whole jobs with the n-th file operation failing or moving half its bytes,
// for every n the job reaches: each run reports a status or does its work
// completely, leaves no file open, and leaves the data file as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <iostream>

#include "append_journal.h"
#include "append_update.h"
#include "data_check.h"
#include "file_access.h"
#include "hit_list.h"
#include "learning.h"
#include "matrix_learner.h"
#include "register_files.h"
#include "register_generator.h"
#include "search.h"
#include "test_util.h"

namespace vesko {
namespace {

using test::Exists;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

constexpr StatusCode kWrongListing = 60000;  // no code of ours
const char* const kCompanions[] = {"MT1", "MT2", "MT3", "IX1", "IX2", "IX3", "$$$"};

// Runs job once without a fault, then with every operation faulted in turn;
// `check` judges each faulted run. Returns the number of faulted runs.
long Sweep(const std::function<StatusCode()>& job,
           const std::function<void(StatusCode, long, FileFault)>& check) {
  ClearFileFault();
  if (job() != kOk) ADD_FAILURE() << "the job fails without a fault";
  return test::SweepFileFaults(job, check);
}

class FaultSweep : public ::testing::Test {
 protected:
  void SetUp() override {
    data = demo::GenerateRegister(300, 3);
    WriteFile(path, data);
  }
  void TearDown() override { SetBatchChunkLimitForTesting(0); }
  static void TearDownTestSuite() {
    std::cout << "[ faults  ] " << total << " injected file faults\n";
  }

  TempDir dir;
  std::string path = dir.Path("REG.FRM");
  std::string data;
  static long total;
};
long FaultSweep::total = 0;

TEST_F(FaultSweep, LearningLeavesAWholeRegisterOrNone) {
  // Several batches per matrix, so that the sweep reaches the merges and the
  // renames that put their results in place.
  SetBatchChunkLimitForTesting(1);
  ClearFileFault();
  SetFileOperationLog(true);
  ASSERT_EQ(LearnAndCleanUp(path, {}), kOk);
  const std::vector<FileOperation> log = FileOperationLog();
  SetFileOperationLog(false);
  // The first operation that changes the register: deleting the old files,
  // once it is held and an interrupted append is rolled back.
  const long taken = std::find(log.begin(), log.end(), FileOperation::kDelete) - log.begin();
  ASSERT_LT(taken, static_cast<long>(log.size()));
  ASSERT_EQ(std::count(log.begin(), log.end(), FileOperation::kRename), 3);
  std::map<std::string, std::string> learned;
  for (const char* ext : kCompanions) learned[ext] = ReadFile(dir.Path(std::string("REG.") + ext));
  // A failed learn leaves no companion file, except when it failed before it
  // began to delete them: then it touched nothing and the old set is whole.
  total += Sweep([&] { return LearnAndCleanUp(path, {}); },
                 [&](StatusCode status, long n, FileFault fault) {
                   EXPECT_EQ(ReadFile(path), data) << n;
                   int present = 0, unchanged = 0;
                   for (const char* ext : kCompanions) {
                     std::string companion = dir.Path(std::string("REG.") + ext);
                     if (Exists(companion)) ++present;
                     if (ReadFile(companion) == learned[ext]) ++unchanged;
                   }
                   if (status == kOk || (present > 0 && n <= taken)) {
                     EXPECT_EQ(unchanged, 7) << "operation " << n;
                   } else {
                     EXPECT_EQ(present, 0) << "operation " << n << " status " << status;
                   }
                   if (fault == FileFault::kFail && log[static_cast<std::size_t>(n) - 1] ==
                                                        FileOperation::kRename) {
                     EXPECT_EQ(status, kRenameFailed) << n;
                   }
                   if (status != kOk) {
                     ASSERT_EQ(LearnAndCleanUp(path, {}), kOk);
                   }
                 });
}

TEST_F(FaultSweep, SearchAndListingReportEveryFault) {
  ASSERT_EQ(LearnAndCleanUp(path, {}), kOk);
  SearchRequest request = BuiltInPreset();
  std::strcpy(request.keywordText, "Netzwerk");
  std::strcpy(request.yearText, "94");
  std::vector<std::string> expected;
  auto job = [&](std::vector<std::string>& lines) {
    std::string failed;
    std::unique_ptr<Database> db;
    if (StatusCode status = OpenDatabase(path, db, failed)) return status;
    if (StatusCode status = RunSearch(*db, request)) return status;
    LevelDown(*db);
    return ListHits(*db, [&](std::string_view line) { lines.emplace_back(line); return true; }, request);
  };
  ASSERT_EQ(job(expected), kOk);
  ASSERT_GT(expected.size(), 10u);
  total += Sweep(
      [&] {
        std::vector<std::string> lines;
        StatusCode status = job(lines);
        // A short read that the job accepted would show here as wrong lines.
        if (status == kOk && lines != expected) return kWrongListing;
        return status;
      },
      [&](StatusCode status, long n, FileFault) {
        EXPECT_NE(status, kWrongListing) << "wrong listing after operation " << n;
        EXPECT_EQ(ReadFile(path), data) << n;
      });
}

TEST_F(FaultSweep, CheckReportsEveryFault) {
  std::int32_t line = 0;
  ErrorContext context;
  total += Sweep([&] { return CheckDataFile(path, {}, line, context); },
                 [&](StatusCode, long n, FileFault) { EXPECT_EQ(ReadFile(path), data) << n; });
}

// The register ends in a stray byte, which a whole append replaces and a
// failed one keeps.
TEST_F(FaultSweep, AppendIsAllOrNothing) {
  const std::string update = demo::GenerateRegister(40, 4);
  WriteFile(dir.Path("NEU.ZRI"), update);
  const std::string old = data + "\x1A";
  std::int32_t line = 0;
  ErrorContext context;
  total += Sweep(
      [&] {
        WriteFile(path, old);
        return AppendUpdate(path, dir.Path("NEU.ZRI"), {}, line, context);
      },
      [&](StatusCode status, long n, FileFault) {
        // A fault that kept even the journal from going away is rolled back by
        // the next job; what that job sees is what counts.
        ASSERT_EQ(RecoverInterruptedAppend(path), kOk);
        EXPECT_EQ(ReadFile(path), status == kOk ? data + update : old) << n;
        EXPECT_EQ(ReadFile(dir.Path("NEU.ZRI")), update) << n;
        EXPECT_FALSE(Exists(path + ".JRN")) << n;
      });
}

}  // namespace
}  // namespace vesko
