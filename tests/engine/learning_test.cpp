#include "learning.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <utility>
#include <vector>

#include "article.h"
#include "file_access.h"
#include "learn_oracle.h"
#include "matrix_learner.h"
#include "register_generator.h"
#include "test_util.h"

namespace vesko {
namespace {

using test::Exists;
using test::OracleMatrix;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

constexpr const char* kCompanions[] = {"MT1", "MT2", "MT3", "IX1", "IX2", "IX3", "$$$"};

int CompanionCount(const TempDir& dir) {
  int count = 0;
  for (const char* ext : kCompanions) count += Exists(dir.Path(std::string("reg.") + ext));
  return count;
}

// What an observer saw: stages, and progress reports tagged with their stage.
struct Recorder {
  std::vector<int> stages;
  std::vector<std::pair<int, int>> reports;
  int goOnCalls = 0;
  int stopAtGoOn = 0;      // answer false at this call of goOn (0: never)
  int stopInStage = 0;     // answer false to the first report of this stage (0: never)

  LearnObserver Observer() {
    LearnObserver observer;
    observer.stageStarted = [this](int stage) { stages.push_back(stage); };
    observer.progress = [this](int percent) {
      int stage = stages.empty() ? 0 : stages.back();
      reports.push_back({stage, percent});
      return stage != stopInStage;
    };
    observer.goOn = [this] { return ++goOnCalls != stopAtGoOn; };
    return observer;
  }
};

TEST(Learning, ThreeStagesEachLearnedAndMerged) {
  TempDir dir;
  std::string data = dir.Path("reg.FRM");
  const std::string bytes = demo::GenerateRegister(1500, 3);
  WriteFile(data, bytes);
  // Left over from an earlier learning: deleted before the first pass.
  WriteFile(dir.Path("reg.$$$"), "stale");
  WriteFile(dir.Path("reg.IX2"), std::string(10000, 'x'));

  Recorder recorder;
  bool between = true;
  SetBatchChunkLimitForTesting(1);  // every matrix in several batches
  StatusCode status = LearnRegister(data, recorder.Observer(), &between);
  SetBatchChunkLimitForTesting(0);
  ASSERT_EQ(status, kOk);
  EXPECT_FALSE(between);
  EXPECT_EQ(recorder.stages, (std::vector<int>{1, 2, 3}));
  // After every pass, and after the first two merges.
  EXPECT_EQ(recorder.goOnCalls, 5);

  // Per stage: the pass climbs to 100, then the merge starts again at 0.
  for (int stage = 1; stage <= 3; ++stage) {
    std::vector<int> seen;
    for (const auto& [s, percent] : recorder.reports) {
      if (s == stage) seen.push_back(percent);
    }
    ASSERT_GE(seen.size(), 2u) << stage;
    auto restart = std::find(seen.begin() + 1, seen.end(), 0);
    ASSERT_NE(restart, seen.end()) << stage;
    EXPECT_EQ(*(restart - 1), 100) << stage;
    EXPECT_TRUE(std::is_sorted(seen.begin(), restart)) << stage;
    EXPECT_TRUE(std::is_sorted(restart, seen.end())) << stage;
    EXPECT_EQ(seen.back(), 100) << stage;
  }

  EXPECT_EQ(ReadFile(dir.Path("reg.MT1")), OracleMatrix(bytes, MatrixKind::TitleWords));
  EXPECT_EQ(ReadFile(dir.Path("reg.MT2")), OracleMatrix(bytes, MatrixKind::Names));
  EXPECT_EQ(ReadFile(dir.Path("reg.MT3")), OracleMatrix(bytes, MatrixKind::IssueYear));
  EXPECT_EQ(ReadFile(dir.Path("reg.IX1")).size(), RecordEntryOffset(1501));
  EXPECT_EQ(ReadFile(dir.Path("reg.IX2")).size(), 20u + 751u);
  EXPECT_EQ(ReadFile(dir.Path("reg.IX3")).size(), 20u + 1500u * 2);
  EXPECT_FALSE(Exists(dir.Path("reg.$$$")));
  EXPECT_EQ(OpenFileCount(), 0);
}

TEST(Learning, StopBetweenPasses) {
  // goOn is asked after pass 1, merge 1, pass 2, merge 2 and pass 3.
  const std::vector<int> stagesBeforeStop[] = {{1}, {1}, {1, 2}, {1, 2}, {1, 2, 3}};
  for (int stopAt = 1; stopAt <= 5; ++stopAt) {
    TempDir dir;
    std::string data = dir.Path("reg.FRM");
    WriteFile(data, demo::GenerateRegister(200, 5));
    Recorder recorder;
    recorder.stopAtGoOn = stopAt;
    bool between = false;
    EXPECT_EQ(LearnRegister(data, recorder.Observer(), &between), kCancelled) << stopAt;
    EXPECT_TRUE(between) << stopAt;
    EXPECT_EQ(recorder.stages, stagesBeforeStop[stopAt - 1]) << stopAt;
    EXPECT_GT(CompanionCount(dir), 0);  // the caller's to delete

    recorder = Recorder{};
    recorder.stopAtGoOn = stopAt;
    EXPECT_EQ(LearnAndCleanUp(data, recorder.Observer(), &between), kCancelled) << stopAt;
    EXPECT_EQ(CompanionCount(dir), 0) << stopAt;
    EXPECT_EQ(OpenFileCount(), 0);
  }
}

TEST(Learning, StopDuringAPassAndFailuresLeaveNoCompanionFile) {
  TempDir dir;
  std::string data = dir.Path("reg.FRM");
  const std::string good = demo::GenerateRegister(2000, 9);

  // The progress callback answers false in the second pass.
  WriteFile(data, good);
  Recorder recorder;
  recorder.stopInStage = 2;
  bool between = true;
  EXPECT_EQ(LearnAndCleanUp(data, recorder.Observer(), &between), kCancelled);
  EXPECT_FALSE(between);
  EXPECT_EQ(recorder.stages, (std::vector<int>{1, 2}));
  EXPECT_EQ(recorder.reports.back().first, 2);
  EXPECT_EQ(CompanionCount(dir), 0);

  // A data file that breaks off inside an article: the first pass fails.
  WriteFile(data, good.substr(0, good.size() - 5));
  recorder = Recorder{};
  EXPECT_EQ(LearnAndCleanUp(data, recorder.Observer()), kUnexpectedEnd);
  EXPECT_EQ(recorder.stages, (std::vector<int>{1}));
  EXPECT_EQ(CompanionCount(dir), 0);

  // Too many articles: found in the first pass as well.
  WriteFile(data, demo::GenerateRegister(kMaxArticles + 1, 9));
  recorder = Recorder{};
  EXPECT_EQ(LearnAndCleanUp(data, recorder.Observer()), kTooManyArticles);
  EXPECT_EQ(CompanionCount(dir), 0);
  EXPECT_EQ(OpenFileCount(), 0);
}

// The disk fills up at points spread over the whole job, from the first file
// created to the last write: learning names the full disk, keeps the data
// file and leaves no companion file.
TEST(Learning, FullDiskIsNamedAndLeavesNoCompanionFile) {
  TempDir dir;
  std::string data = dir.Path("reg.FRM");
  const std::string good = demo::GenerateRegister(500, 4);
  WriteFile(data, good);
  ClearFileFault();
  SetFileOperationLog(true);
  ASSERT_EQ(LearnAndCleanUp(data, LearnObserver{}), kOk);
  const std::vector<FileOperation> log = FileOperationLog();
  SetFileOperationLog(false);
  std::vector<long> creates, writes;  // operation numbers
  for (std::size_t i = 0; i < log.size(); ++i) {
    if (log[i] == FileOperation::kCreate) creates.push_back(static_cast<long>(i) + 1);
    if (log[i] == FileOperation::kWrite) writes.push_back(static_cast<long>(i) + 1);
  }
  ASSERT_FALSE(creates.empty());
  ASSERT_GT(writes.size(), 5u);
  for (long at : {creates.front(), writes[writes.size() / 5], writes[writes.size() / 2],
                  writes.back()}) {
    SetFileFault(at, FileFault::kNoSpace);
    EXPECT_EQ(LearnAndCleanUp(data, LearnObserver{}), kDiskFull) << at;
    ClearFileFault();
    EXPECT_EQ(CompanionCount(dir), 0) << at;
    EXPECT_EQ(ReadFile(data), good);
  }
  EXPECT_EQ(OpenFileCount(), 0);
}

TEST(Learning, OldFilesThatCannotBeDeletedStopTheLearning) {
  TempDir dir;
  std::string data = dir.Path("reg.FRM");
  WriteFile(data, demo::GenerateRegister(10, 1));
  std::filesystem::create_directory(dir.Path("reg.MT2"));
  WriteFile(dir.Path("reg.MT2/inside"), "x");
  Recorder recorder;
  StatusCode status = LearnRegister(data, recorder.Observer());
  EXPECT_NE(status, kOk);
  EXPECT_TRUE(recorder.stages.empty());
}

}  // namespace
}  // namespace vesko
