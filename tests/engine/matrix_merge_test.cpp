/*
 * Checks that merging the batches of a matrix file gives the same bytes as a single batch over all
 * articles, and that a refused merge, or one with nothing to do, leaves the file as it was. Inputs
 * are either composed batch by batch or written by the learner under a one-chunk limit. Expected
 * files come from the same builders, from the oracle or from a learn without that limit. Article
 * numbers run on through the batches, so a merged list is the batches' lists appended in file
 * order.
 */
#include "matrix_merge.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "article.h"
#include "coding.h"
#include "file_access.h"
#include "learn_oracle.h"
#include "matrix_learner.h"
#include "register_generator.h"
#include "test_util.h"

namespace vesko {
namespace {

using test::Article;
using test::Exists;
using test::MatrixBatch;
using test::MatrixHeader;
using test::OracleMatrix;
using test::Postings;
using test::ReadFile;
using test::TempDir;
using test::U16;
using test::U32;
using test::WriteFile;

// A matrix file of the given batches, each with its article count.
std::string MultiBatch(std::uint16_t k, std::uint32_t articles,
                       const std::vector<std::pair<std::uint32_t, Postings>>& batches) {
  // The article total is taken from the caller and not added up from the batches, which lets a
  // test write a file whose lists exceed its header.
  std::string file = MatrixHeader(k, static_cast<std::uint16_t>(batches.size()), articles);
  file.reserve(batches.size() * BatchTableBytes(k) * 2);
  for (const auto& [count, lists] : batches) {
    // The size so far is where this batch's table begins, 20 for the first batch. The next-table
    // entry is an absolute file offset that builds on it, so batches must be appended in order
    // after the header.
    file += MatrixBatch(k, static_cast<std::uint32_t>(file.size()), count, lists);
  }
  return file;
}

std::vector<int> Merge(const std::string& data, const char* ext, StatusCode& status) {
  std::vector<int> reports;
  // The callback always returns true, so this helper never cancels. An empty result means that no
  // progress was reported at all.
  status = MergeMatrix(data, ext, [&](int percent) {
    reports.push_back(percent);
    return true;
  });
  return reports;
}

TEST(MatrixMerge, TwoBatchesByHand) {
  TempDir dir;
  // No data file is created here: the merge needs this path only to find the matrix beside it.
  std::string data = dir.Path("reg.FRM");
  WriteFile(dir.Path("reg.MT3"),
            MultiBatch(242, 5,
                       {{2, {{2, {1}}, {11, {1, 2}}, {220, {2}}}},
                        {3, {{0, {4}}, {11, {3, 5}}, {130, {3, 4, 5}}, {241, {5}}}}}));
  StatusCode status = kOk;
  std::vector<int> reports = Merge(data, "MT3", status);
  ASSERT_EQ(status, kOk);
  EXPECT_EQ(reports, (std::vector<int>{0, 100}));
  std::string merged = ReadFile(dir.Path("reg.MT3"));
  // Feature 11 is in both batches, so {1, 2} and {3, 5} become {1, 2, 3, 5}; the other lists come
  // from one batch each. The article count is 2 + 3 = 5.
  EXPECT_EQ(merged, MatrixHeader(242, 1, 5) +
                        MatrixBatch(242, 20, 5,
                                    {{0, {4}}, {2, {1}}, {11, {1, 2, 3, 5}}, {130, {3, 4, 5}},
                                     {220, {2}}, {241, {5}}}));
  // Table entries 0..2, the tail of the table and the postings, spelled out.
  EXPECT_EQ(merged.substr(20, 12), U32(0) + U32(1) + U32(1));
  // 242 features take 245 table entries of 4 bytes, so the postings start at 20 + 980 = 1000. Ten
  // postings precede feature 241 and 11 exist in all, from 5 articles, and the batch ends at 1000
  // + 11 * 2 = 1022.
  EXPECT_EQ(merged.substr(kFirstBatchTable + TableEntryOffset(ListStartEntry(241)), 16),
            U32(10) + U32(11) + U32(5) + U32(1022));
  EXPECT_EQ(merged.substr(1000), U16(4) + U16(1) + U16(1) + U16(2) + U16(3) + U16(5) + U16(3) +
                                     U16(4) + U16(5) + U16(2) + U16(5));
  EXPECT_FALSE(Exists(dir.Path("reg.$$$")));
  EXPECT_EQ(OpenFileCount(), 0);
}

TEST(MatrixMerge, FewerThanTwoBatchesStayUntouched) {
  TempDir dir;
  std::string data = dir.Path("reg.FRM");
  const std::string files[] = {
      MatrixHeader(242, 0, 0),
      MultiBatch(242, 2, {{2, {{5, {1, 2}}}}}),
      // Not even looked at past the header.
      MatrixHeader(15876, 1, 7) + "whatever",
  };
  for (const std::string& file : files) {
    WriteFile(dir.Path("reg.MT1"), file);
    StatusCode status = kOk;
    std::vector<int> reports = Merge(data, "MT1", status);
    EXPECT_EQ(status, kOk);
    // With nothing to merge even the closing 100 is left out, so a caller must not wait for it.
    EXPECT_TRUE(reports.empty());
    EXPECT_EQ(ReadFile(dir.Path("reg.MT1")), file);
    EXPECT_FALSE(Exists(dir.Path("reg.$$$")));
  }
}

TEST(MatrixMerge, ProgressEvery256FeaturesForTextMatrices) {
  TempDir dir;
  std::string data = dir.Path("reg.FRM");
  // Feature 15875 is the last one and occurs in both batches, feature 0 only in the second. Both
  // ends of the table are covered, with nothing but empty lists between them.
  WriteFile(dir.Path("reg.MT2"),
            MultiBatch(15876, 2, {{1, {{15875, {1}}}}, {1, {{0, {2}}, {15875, {2}}}}}));
  StatusCode status = kOk;
  std::vector<int> reports = Merge(data, "MT2", status);
  ASSERT_EQ(status, kOk);
  std::vector<int> expected;
  // Dividing by 159, just above 15876 / 100, keeps these reports below 100: features 0, 256, 512
  // and 768 give 0, 1, 3 and 4, and the last step, 15872, gives 99.
  for (int f = 0; f < 15876; f += 256) expected.push_back(f / 159);
  expected.push_back(100);
  EXPECT_EQ(reports, expected);
  EXPECT_EQ(std::vector<int>(reports.begin(), reports.begin() + 4), (std::vector<int>{0, 1, 3, 4}));
  EXPECT_EQ(reports[reports.size() - 2], 99);
  EXPECT_EQ(ReadFile(dir.Path("reg.MT2")),
            MatrixHeader(15876, 1, 2) + MatrixBatch(15876, 20, 2, {{0, {2}}, {15875, {1, 2}}}));
}

// A hundred batches share the budget: table windows of 8192 entries slide
// over each table of 15879, and each batch's 8313 postings take two loads of
// the 16384-byte posting buffer.
TEST(MatrixMerge, HundredBatchesWithSlidingWindows) {
  TempDir dir;
  std::string data = dir.Path("reg.FRM");
  std::vector<std::pair<std::uint32_t, Postings>> batches;
  Postings joined;
  std::uint16_t article = 1;
  for (int b = 0; b < 100; ++b) {
    Postings lists;
    // The article number is not reset between batches: the first holds 1 to 163, the second starts
    // at 164, and the last ends at 16300. This keeps each joined list ascending.
    for (int i = 0; i < 163; ++i, ++article) {
      for (int j = 0; j < 51; ++j) {
        // The offsets j * 311 reach at most 15550, less than 15876, so the 51 features of one
        // article are all different and no list gets an article twice. Article 1 gives 37, 348 and
        // so on.
        auto f = static_cast<std::uint16_t>((article * 37 + j * 311) % 15876);
        lists[f].push_back(article);
        joined[f].push_back(article);
      }
    }
    batches.push_back({163, std::move(lists)});
  }
  WriteFile(dir.Path("reg.MT1"), MultiBatch(15876, 16300, batches));
  StatusCode status = kOk;
  Merge(data, "MT1", status);
  ASSERT_EQ(status, kOk);
  EXPECT_EQ(ReadFile(dir.Path("reg.MT1")),
            MatrixHeader(15876, 1, 16300) + MatrixBatch(15876, 20, 16300, joined));

  // The extra batch has one article and no postings, and 16301 articles are still within what the
  // tables hold, so only the number of batches can be the reason for the refusal.
  batches.push_back({1, {}});
  WriteFile(dir.Path("reg.MT1"), MultiBatch(15876, 16301, batches));
  EXPECT_EQ(MergeMatrix(data, "MT1", nullptr), kMatrixInvalid);  // 101 batches
}

// Issues run from 10 to 21 and years from 70 to 99, so both always have two digits. The differing
// periods of the fields spread repeated features over many articles, and so over several batches.
std::string VariedRegister(int count) {
  std::string data;
  for (int i = 0; i < count; ++i) {
    data += Article("Titel " + std::to_string(i % 301), i % 3 ? "Untertitel" : "",
                    "Autor" + std::to_string(i % 57), i % 4 ? "ab" : "", " 12",
                    std::to_string(10 + i % 12), std::string(1, "OMQP"[i % 4]) +
                    std::to_string(70 + i % 30), "", "Schlagwort" + std::to_string(i % 89));
  }
  return data;
}

TEST(MatrixMerge, MergedBatchesEqualTheSingleBatchLearn) {
  // The learner writes its matrix beside the data file, so the two results need directories of
  // their own.
  TempDir single;
  TempDir split;
  const std::string bytes = VariedRegister(2500);
  WriteFile(single.Path("reg.FRM"), bytes);
  WriteFile(split.Path("reg.FRM"), bytes);
  const struct {
    MatrixKind kind;
    const char* ext;
  } kinds[] = {{MatrixKind::TitleWords, "MT1"}, {MatrixKind::Names, "MT2"},
               {MatrixKind::IssueYear, "MT3"}};
  for (const auto& k : kinds) {
    ASSERT_EQ(LearnMatrix(single.Path("reg.FRM"), k.ext, k.kind, false, nullptr), kOk);
    SetBatchChunkLimitForTesting(1);
    StatusCode status = LearnMatrix(split.Path("reg.FRM"), k.ext, k.kind, false, nullptr);
    // The limit outlives the call, so it is lifted before the status is asserted: a failing ASSERT
    // leaves the test at once and would pass the limit on to later tests.
    SetBatchChunkLimitForTesting(0);
    ASSERT_EQ(status, kOk);
    std::string path = split.Path(std::string("reg.") + k.ext);
    // The batch count is the 16-bit value at offset 12. Without this check the test could pass on
    // a file that had nothing to merge.
    EXPECT_GE(DecodeU16(reinterpret_cast<const std::uint8_t*>(ReadFile(path).data()) + 12), 4);
    ASSERT_EQ(MergeMatrix(split.Path("reg.FRM"), k.ext, nullptr), kOk);
    std::string merged = ReadFile(path);
    EXPECT_EQ(merged, ReadFile(single.Path(std::string("reg.") + k.ext))) << k.ext;
    EXPECT_EQ(merged, OracleMatrix(bytes, k.kind)) << k.ext;
  }
}

// A register of the greatest size learns in one pass and one batch per
// matrix, so that no merge has to read and write its matrices again.
TEST(MatrixMerge, LargestRegisterLearnsInOneBatchWithNothingToMerge) {
  TempDir dir;
  std::string data = dir.Path("reg.FRM");
  const std::string bytes = demo::GenerateRegister(kMaxArticles, 7);
  WriteFile(data, bytes);
  ASSERT_EQ(LearnMatrices(data, nullptr), kOk);
  const struct {
    MatrixKind kind;
    const char* ext;
  } kinds[] = {{MatrixKind::TitleWords, "MT1"}, {MatrixKind::Names, "MT2"},
               {MatrixKind::IssueYear, "MT3"}};
  for (const auto& k : kinds) {
    std::string learned = ReadFile(dir.Path(std::string("reg.") + k.ext));
    EXPECT_EQ(DecodeU16(reinterpret_cast<const std::uint8_t*>(learned.data()) + 12), 1) << k.ext;
    EXPECT_EQ(learned, OracleMatrix(bytes, k.kind)) << k.ext;
    int reports = 0;
    // The comma expression counts the report and returns true, so the merge is never cancelled
    // from here.
    ASSERT_EQ(MergeMatrix(data, k.ext, [&](int) { return ++reports, true; }), kOk);
    EXPECT_EQ(reports, 0) << k.ext;
    EXPECT_EQ(ReadFile(dir.Path(std::string("reg.") + k.ext)), learned) << k.ext;
  }
}

TEST(MatrixMerge, DamagedFilesAreRefusedWithoutHarm) {
  TempDir dir;
  std::string data = dir.Path("reg.FRM");
  const std::string good = MultiBatch(242, 4, {{2, {{3, {1, 2}}}}, {2, {{3, {3, 4}}}}});
  // The first batch has two postings, so the second table starts at 1000 + 2 * 2 = 1004. The
  // next-table entry patched below is the last one of the first table, at offset 996.
  const std::uint32_t table2 = BatchEnd(kFirstBatchTable, 242, 2);  // the second batch table
  const std::uint32_t nextTable = kFirstBatchTable + TableEntryOffset(NextTableEntry(242));
  auto with32 = [&](std::uint32_t at, std::uint32_t value) {
    std::string file = good;
    file.replace(at, 4, U32(value));
    return file;
  };
  // Most cases break one value of the good file. Entry 4 is 2, so setting entry 5 to 1 makes the
  // entries descend. In the merged count case each batch's list of two fits the 2 articles, and
  // only their sum of 4 does not. With the last posting missing all tables are still valid, so the
  // fault shows up as a read error.
  struct Case {
    const char* name;
    std::string file;
    StatusCode status;
  } cases[] = {
      {"short header", good.substr(0, 19), kMatrixInvalid},
      {"signature", "ZRMY" + good.substr(4), kMatrixInvalid},
      {"version", good.substr(0, kVersionAt) + U16(1001) + good.substr(kVersionAt + 2),
       kMatrixInvalid},
      {"more articles than the tables hold",
       good.substr(0, kArticleCountAt) + U32(16377) + good.substr(kArticleCountAt + 4),
       kMatrixInvalid},
      {"table does not start at 0", with32(kFirstBatchTable, 1), kMatrixInvalid},
      {"entries descend", with32(kFirstBatchTable + TableEntryOffset(5), 1), kMatrixInvalid},
      {"count above N", MultiBatch(242, 1, {{1, {{3, {1, 2}}}}, {1, {}}}), kMatrixInvalid},
      {"merged count above N", MultiBatch(242, 2, {{2, {{3, {1, 2}}}}, {1, {{3, {3, 2}}}}}),
       kMatrixInvalid},
      {"next table past the file", with32(nextTable, 100000), kMatrixInvalid},
      {"next table inside the table", with32(nextTable, 100), kMatrixInvalid},
      {"first batch's postings overrun it", with32(nextTable, table2 - 2), kMatrixInvalid},
      {"second table cut short", good.substr(0, table2 + 100), kMatrixInvalid},
      {"last postings missing", good.substr(0, good.size() - 2), kReadError},
  };
  for (const Case& c : cases) {
    WriteFile(dir.Path("reg.MT3"), c.file);
    EXPECT_EQ(MergeMatrix(data, "MT3", nullptr), c.status) << c.name;
    EXPECT_EQ(ReadFile(dir.Path("reg.MT3")), c.file) << c.name;
    EXPECT_EQ(OpenFileCount(), 0) << c.name;
  }
  EXPECT_EQ(MergeMatrix(dir.Path("missing.FRM"), "MT3", nullptr), kMatrixOpenFailed);
}

TEST(MatrixMerge, CallbackStops) {
  TempDir dir;
  std::string data = dir.Path("reg.FRM");
  const std::string file = MultiBatch(242, 2, {{1, {{3, {1}}}}, {1, {{3, {2}}}}});
  // Two reports come for such a file, 0 and 100. Stopping at the second shows that even a refusal
  // of the closing 100 cancels. The file is written anew for each round, since a merged one would
  // give no reports.
  for (int stopAt : {1, 2}) {
    WriteFile(dir.Path("reg.MT3"), file);
    int calls = 0;
    EXPECT_EQ(MergeMatrix(data, "MT3", [&](int) { return ++calls < stopAt; }), kCancelled);
    EXPECT_EQ(calls, stopAt);
    EXPECT_EQ(OpenFileCount(), 0);
  }
}

TEST(MatrixMerge, EveryFileFaultIsReportedOrHarmless) {
  TempDir dir;
  std::string data = dir.Path("reg.FRM");
  // Long lists, so that postings need several reads and writes.
  Postings first;
  Postings second;
  Postings joined;
  // Articles 1 to 60 go to the first batch and 61 to 100 to the second, without those where a + f
  // is divisible by 3. Feature 0 thus gets 40 and 27 postings, and all lists together 16134, or
  // 32268 bytes.
  for (std::uint16_t f = 0; f < 242; ++f) {
    for (std::uint16_t a = 1; a <= 100; ++a) {
      if ((a + f) % 3 == 0) continue;
      (a <= 60 ? first : second)[f].push_back(a);
      joined[f].push_back(a);
    }
  }
  const std::string input = MultiBatch(242, 100, {{60, first}, {40, second}});
  const std::string expected = MatrixHeader(242, 1, 100) + MatrixBatch(242, 20, 100, joined);
  WriteFile(dir.Path("reg.MT3"), input);
  // One run without faults comes first, so that a mismatch in the sweep can only stem from a
  // fault.
  ASSERT_EQ(MergeMatrix(data, "MT3", nullptr), kOk);
  ASSERT_EQ(ReadFile(dir.Path("reg.MT3")), expected);
  bool renameFailed = false;
  // The last function restores the two-batch input. After a successful merge the file has one
  // batch, and a further run would return early without reaching most file operations.
  test::SweepFileFaults(
      [&] { return MergeMatrix(data, "MT3", nullptr); },
      [&](StatusCode status, long n, FileFault) {
        // Old or new, never neither: the rename replaces the old file in one step.
        EXPECT_EQ(ReadFile(dir.Path("reg.MT3")), status == kOk ? expected : input) << n;
        renameFailed = renameFailed || status == kRenameFailed;
      },
      [&] { WriteFile(dir.Path("reg.MT3"), input); });
  EXPECT_TRUE(renameFailed);  // the sweep reached the rename
}

}  // namespace
}  // namespace vesko
