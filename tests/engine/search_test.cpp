#include "search.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "coding.h"
#include "hit_list.h"
#include "learning.h"
#include "register_builder.h"
#include "register_format.h"
#include "test_util.h"

namespace vesko {
namespace {

using test::Article;
using test::BuildRegister;
using test::TempDir;

// Article numbers (0-based) in data-file order.
std::vector<std::string> Articles() {
  return {
      Article("data", "", "Hans Meier", "ab", "142", "12", "O94", "", ""),        // 0
      Article("database", "", "Eva Klein", "", " 42", " 5", "M94", "", ""),       // 1
      Article("Grafik", "", "Hans Meier", "cd", "  7", "05", "Q93", "", "data"),  // 2
      Article("Netze", "", "", "", " 10", " 5", "p94", "", ""),                   // 3
  };
}

SearchRequest Request() {
  SearchRequest request = BuiltInPreset();
  return request;
}

void SetText(char* field, std::size_t size, const char* text) {
  std::memset(field, 0, size);
  std::strncpy(field, text, size - 1);
}
#define SET(field, text) SetText(field, sizeof field, text)

class SearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BuildRegister(path, Articles());
    std::string failed;
    ASSERT_EQ(OpenDatabase(path, db, failed), kOk);
  }
  // The articles listed at the current level, in listing order.
  std::vector<int> Hits(const SearchRequest& request) {
    std::vector<int> hits;
    std::vector<std::string> lines;
    EXPECT_EQ(ListHits(*db, [&](std::string_view line) { lines.emplace_back(line); return true; }, request),
              kOk);
    // Each hit begins with its title: map back to the article.
    bool atStart = true;
    for (const std::string& line : lines) {
      if (atStart) {
        const char* names[] = {"data", "database", "Grafik", "Netze"};
        for (int i = 0; i < 4; ++i) {
          if (line == names[i]) hits.push_back(i);
        }
      }
      atStart = line.empty();
    }
    return hits;
  }
  std::uint16_t Score(int article) { return db->search.score[article + 1]; }

  TempDir dir;
  std::string path = dir.Path("REG.FRM");
  std::unique_ptr<Database> db;
};

TEST_F(SearchTest, WordwiseAndTrigramKeyword) {
  SearchRequest request = Request();
  SET(request.keywordText, "data");
  ASSERT_EQ(RunSearch(*db, request), kOk);
  // Wordwise 'data' gives five features: the title 'data' has all, 'database'
  // four (not the word end), the keywords line 'data' of article 2 all five.
  EXPECT_EQ(db->search.totalWeight, 5);
  EXPECT_EQ(Score(0), 5);
  EXPECT_EQ(Score(1), 4);
  EXPECT_EQ(Score(2), 5);
  EXPECT_EQ(db->search.level, 5);
  EXPECT_EQ(db->search.maxLevel, 5);
  EXPECT_EQ(db->search.minLevel, 4);
  EXPECT_EQ(Hits(request), (std::vector<int>{0, 2}));  // newest first: 94 before 93
  EXPECT_EQ(MatchPercent(*db, 100), 100);
  LevelDown(*db);
  EXPECT_EQ(Hits(request), (std::vector<int>{1}));
  EXPECT_EQ(MatchPercent(*db, 100), 80);

  request.wordwise = 0;
  ASSERT_EQ(RunSearch(*db, request), kOk);
  EXPECT_EQ(db->search.totalWeight, 2);
  EXPECT_EQ(Score(0), 2);
  EXPECT_EQ(Score(1), 2);
  EXPECT_EQ(Hits(request).size(), 3u);
  EXPECT_EQ(MatchPercent(*db, 100), 100);

  // Three characters are coded word by word even with wordwise off.
  SET(request.keywordText, "dat");
  ASSERT_EQ(RunSearch(*db, request), kOk);
  EXPECT_EQ(db->search.totalWeight, 4);
}

TEST_F(SearchTest, IssueYearEditorAndMagazines) {
  struct Case {
    const char* issue;
    const char* year;
    const char* editor;
    std::vector<int> hits;  // at the best level, newest first
  } cases[] = {
      {"5", "", "", {3, 1}},        // '5' is searched as ' 5'
      {"05", "", "", {2}},          // a tens digit 0 codes differently
      {"", "94", "", {0, 3, 1}},    // 'J94' matches every magazine letter
      {"", "", "ab", {0}},          // 'a1b'
      {"5", "94", "", {3, 1}},
  };
  for (const Case& c : cases) {
    SearchRequest request = Request();
    SET(request.issueText, c.issue);
    SET(request.yearText, c.year);
    SET(request.editorText, c.editor);
    ASSERT_EQ(RunSearch(*db, request), kOk);
    EXPECT_EQ(Hits(request), c.hits) << c.issue << "/" << c.year << "/" << c.editor;
    EXPECT_EQ(MatchPercent(*db, 100), 100);
  }
}

// A year written with four digits finds what its two digits find, with the
// same scores; outside 1970 to 2069 the text is searched as typed.
TEST_F(SearchTest, AFourDigitYearFindsWhatItsTwoDigitsFind) {
  for (const auto& [full, two] : {std::pair{"1994", "94"}, {"1993", "93"}}) {
    SearchRequest request = Request();
    SET(request.yearText, two);
    ASSERT_EQ(RunSearch(*db, request), kOk);
    const std::vector<int> hits = Hits(request);
    const std::vector<std::uint16_t> scores(db->search.score.begin(), db->search.score.end());
    const auto weight = db->search.totalWeight;
    SET(request.yearText, full);
    ASSERT_EQ(RunSearch(*db, request), kOk);
    EXPECT_EQ(Hits(request), hits) << full;
    EXPECT_EQ(std::vector<std::uint16_t>(db->search.score.begin(), db->search.score.end()), scores)
        << full;
    EXPECT_EQ(db->search.totalWeight, weight) << full;
  }
  for (const auto& [typed, coded] : {std::pair{"1970", "J70"}, {"2069", "J69"}, {"1969", "J1969"},
                                     {"2070", "J2070"}, {"19 4", "J19 4"}, {"19940", "J19940"}}) {
    EXPECT_EQ(PrepareYearText(typed), coded);
  }
}

TEST_F(SearchTest, MagazineFilter) {
  SearchRequest request = Request();
  SET(request.yearText, "94");
  request.magazine1 = request.magazine2 = request.magazine3 = request.magazine4 = 0;
  EXPECT_EQ(RunSearch(*db, request), kOk);
  EXPECT_EQ(db->search.level, 0);
  EXPECT_EQ(ListHits(*db, [](std::string_view) { return true; }, request), kOk);
  EXPECT_EQ(db->search.hitsListed, 0);
  EXPECT_EQ(MatchPercent(*db, 100), 0);

  request.magazine4 = 1;  // Portlin, written in lower case in the file
  ASSERT_EQ(RunSearch(*db, request), kOk);
  EXPECT_EQ(Hits(request), (std::vector<int>{3}));
}

// Every subset of the magazines keeps exactly its articles' scores. Articles
// 0 and 1, and 2 and 3, share an IX2 byte: both halves of a byte are covered.
TEST_F(SearchTest, MagazineFilterKeepsExactlyTheChosenMagazines) {
  SearchRequest request = Request();
  SET(request.keywordText, "data Grafik Netze");
  request.wordwise = 0;
  ASSERT_EQ(RunSearch(*db, request), kOk);
  std::uint16_t unfiltered[4];
  for (int k = 0; k < 4; ++k) {
    unfiltered[k] = Score(k);
    ASSERT_GT(unfiltered[k], 0) << k;
  }
  const int magazineOf[4] = {1, 2, 4, 8};  // O, M, Q, P
  for (int mask = 0; mask < 16; ++mask) {
    request.magazine1 = mask & 1;
    request.magazine2 = (mask >> 1) & 1;
    request.magazine3 = (mask >> 2) & 1;
    request.magazine4 = (mask >> 3) & 1;
    ASSERT_EQ(RunSearch(*db, request), kOk);
    for (int k = 0; k < 4; ++k) {
      EXPECT_EQ(Score(k), (mask & magazineOf[k]) ? unfiltered[k] : 0) << "mask " << mask << ", article " << k;
    }
  }
}

TEST_F(SearchTest, EmptyAndSeparatorOnlyQueriesFindNothing) {
  SearchRequest request = Request();
  EXPECT_EQ(RunSearch(*db, request), kOk);
  EXPECT_EQ(db->search.totalWeight, 0);
  EXPECT_EQ(db->search.level, 0);
  SET(request.keywordText, " , ");
  EXPECT_EQ(RunSearch(*db, request), kOk);
  EXPECT_EQ(db->search.level, 0);
}

TEST_F(SearchTest, CodePastTheFeatureSpaceIsPositioningError) {
  SearchRequest request = Request();
  SET(request.keywordText, "##\xB8");
  EXPECT_EQ(RunSearch(*db, request), kSeekError);
  // The next search reports only its own result.
  SET(request.keywordText, "--");
  EXPECT_EQ(RunSearch(*db, request), kOk);
  EXPECT_EQ(db->search.level, 0);
}

TEST_F(SearchTest, ThresholdStepsStayOnOccupiedLevels) {
  SearchRequest request = Request();
  SET(request.keywordText, "data Grafik Netze");
  SET(request.authorText, "Hans Meier");
  ASSERT_EQ(RunSearch(*db, request), kOk);
  ASSERT_GT(db->search.maxLevel, db->search.minLevel);
  const char steps[] = "dddddduuuuuuumdduuddddddmuuu";
  for (char step : steps) {
    if (step == 'd') LevelDown(*db);
    if (step == 'u') LevelUp(*db);
    if (step == 'm') LevelToMax(*db);
    EXPECT_GE(db->search.level, db->search.minLevel);
    EXPECT_LE(db->search.level, db->search.maxLevel);
    EXPECT_GT(db->search.histogram[db->search.level], 0);
  }
  // From the bottom, every step up reaches the next occupied level.
  while (db->search.level > db->search.minLevel) LevelDown(*db);
  std::vector<int> seen{db->search.level};
  for (int i = 0; i < 300 && db->search.level < db->search.maxLevel; ++i) {
    LevelUp(*db);
    seen.push_back(db->search.level);
  }
  std::vector<int> occupied;
  for (int s = db->search.minLevel; s <= db->search.maxLevel; ++s) {
    if (db->search.histogram[s] > 0) occupied.push_back(s);
  }
  EXPECT_EQ(seen, occupied);
}

TEST(Search, SeveralBatchesScoreLikeOne) {
  TempDir dir;
  std::vector<std::string> articles;
  for (int i = 0; i < 40; ++i) {
    for (const std::string& a : Articles()) articles.push_back(a);
  }
  SearchRequest request = Request();
  SET(request.keywordText, "data");
  SET(request.yearText, "94");
  std::vector<std::uint16_t> scores[2];
  for (int batches : {1, 3}) {
    std::string path = dir.Path("R" + std::to_string(batches) + ".FRM");
    BuildRegister(path, articles, batches);
    std::string failed;
    std::unique_ptr<Database> db;
    ASSERT_EQ(OpenDatabase(path, db, failed), kOk);
    ASSERT_EQ(RunSearch(*db, request), kOk);
    scores[batches == 3] = db->search.score;
  }
  EXPECT_EQ(scores[0], scores[1]);
}

// The histogram visits only the scores that are not 0, found four at a
// time: it must still hold every article's score exactly once, with the
// magazine filter applied, on a register whose size is no multiple of four.
TEST(Search, HistogramCountsEveryScoreOnce) {
  TempDir dir;
  std::vector<std::string> articles;
  for (int i = 0; i < 203; ++i) {
    // Scores alone and side by side in a group of four, and in the last,
    // incomplete group.
    const bool rare = i % 37 == 0 || i == 202 || (i >= 100 && i < 104) || i == 149 || i == 151;
    articles.push_back(Article(rare ? "Grafik data" : "Netze", "", "Hans Meier", "ab", "  7",
                               i % 37 == 10 ? "05" : "12", i % 3 ? "Q93" : "O94", "", ""));
  }
  const std::string path = dir.Path("R.FRM");
  BuildRegister(path, articles);
  std::string failed;
  std::unique_ptr<Database> db;
  ASSERT_EQ(OpenDatabase(path, db, failed), kOk);
  SearchRequest request = Request();
  SET(request.keywordText, "Grafik data");
  SET(request.issueText, "05");
  for (const bool allMagazines : {true, false}) {
    request.magazine1 = allMagazines;  // O: every third article
    ASSERT_EQ(RunSearch(*db, request), kOk);
    std::vector<std::uint16_t> expected(db->search.histogram.size(), 0);
    for (std::size_t k = 1; k < db->search.score.size(); ++k) ++expected[db->search.score[k]];
    EXPECT_EQ(db->search.histogram, expected) << "all magazines " << allMagazines;
    EXPECT_GT(db->search.maxLevel, db->search.minLevel);
  }
}

// A search reads its matrix files through their mappings: whatever the number
// of features and batches, its only file operation is a length check after
// each matrix it uses (and the length and the mapping, the first time).
TEST(Search, NoFileOperationPerFeature) {
  TempDir dir;
  std::vector<std::string> articles;
  for (int i = 0; i < 40; ++i) {
    for (const std::string& a : Articles()) articles.push_back(a);
  }
  std::string path = dir.Path("REG.FRM");
  BuildRegister(path, articles, 3);
  std::string failed;
  std::unique_ptr<Database> db;
  ASSERT_EQ(OpenDatabase(path, db, failed), kOk);
  SearchRequest request = Request();
  SET(request.keywordText, "database");
  ClearFileFault();  // counts the file operations from here
  ASSERT_EQ(RunSearch(*db, request), kOk);
  EXPECT_EQ(FileOperationCount(), 3);
  ClearFileFault();
  ASSERT_EQ(RunSearch(*db, request), kOk);
  EXPECT_GE(db->search.totalWeight, 5);  // features
  EXPECT_EQ(FileOperationCount(), 1);
  EXPECT_EQ(db->search.histogram[db->search.level], 40);
}

// A matrix file shortened by another program while its register is open: the
// next search reports a read error, and finds again once the file is whole.
TEST(Search, MatrixFileShortenedUnderAnOpenRegister) {
  TempDir dir;
  std::string path = dir.Path("REG.FRM");
  BuildRegister(path, Articles());
  std::string failed;
  std::unique_ptr<Database> db;
  ASSERT_EQ(OpenDatabase(path, db, failed), kOk);
  SearchRequest request = Request();
  SET(request.keywordText, "database");
  const std::string mt1 = test::ReadFile(dir.Path("REG.MT1"));
  // Nothing left; inside the batch table; just before the postings.
  for (off_t length : {off_t{0}, off_t{100}, off_t{4 * 15876 + 32}}) {
    SCOPED_TRACE(length);
    ASSERT_EQ(::truncate(dir.Path("REG.MT1").c_str(), length), 0);
    EXPECT_EQ(RunSearch(*db, request), kReadError);
    test::WriteFile(dir.Path("REG.MT1"), mt1);
    ASSERT_EQ(RunSearch(*db, request), kOk);
    EXPECT_EQ(db->search.histogram[db->search.level], 1);
  }
}

// Postings read from a damaged matrix file never index outside the scores.
TEST(Search, DamagedPostingsGiveAStatus) {
  TempDir dir;
  std::string path = dir.Path("REG.FRM");
  BuildRegister(path, Articles());
  std::string mt3 = test::ReadFile(dir.Path("REG.MT3"));
  // Every posting of MT3 becomes article 9 (N is 4).
  for (std::size_t p = 1000; p + 1 < mt3.size(); p += 2) {
    mt3[p] = 9;
    mt3[p + 1] = 0;
  }
  test::WriteFile(dir.Path("REG.MT3"), mt3);
  std::string failed;
  std::unique_ptr<Database> db;
  ASSERT_EQ(OpenDatabase(path, db, failed), kOk);
  SearchRequest request = Request();
  SET(request.yearText, "94");
  EXPECT_EQ(RunSearch(*db, request), kIndexInvalid);

  // A list longer than the register has articles.
  BuildRegister(path, Articles());
  mt3 = test::ReadFile(dir.Path("REG.MT3"));
  // The list of feature 220 (tens digit 9 after a letter) becomes 100 long.
  for (int f = 0; f <= 242; ++f) {
    const std::uint32_t entry = kFirstBatchTable + TableEntryOffset(ListStartEntry(f));
    mt3[entry] = f <= 220 ? 0 : 100;
    mt3[entry + 1] = 0;
  }
  test::WriteFile(dir.Path("REG.MT3"), mt3);
  ASSERT_EQ(OpenDatabase(path, db, failed), kOk);
  EXPECT_EQ(RunSearch(*db, request), kIndexInvalid);
}

// A search that a damaged matrix fails half way through its counting leaves
// no level with hits: the threshold commands that follow list nothing of it
// and report the failure.
TEST_F(SearchTest, SearchFailedInCountingLeavesNothingToList) {
  SearchRequest request = Request();
  SET(request.yearText, "94");
  ASSERT_EQ(RunSearch(*db, request), kOk);
  ASSERT_EQ(Hits(request), (std::vector<int>{0, 3, 1}));

  // Every MT3 list that ends with article 4 starts with it as well: article 4
  // is then counted twice, and it is counted last.
  std::string mt3 = test::ReadFile(dir.Path("REG.MT3"));
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(mt3.data());
  const std::uint32_t k = DecodeU16(bytes + kFeatureCountAt);
  const std::uint32_t postings = kFirstBatchTable + PostingsOffset(k);
  for (std::uint32_t f = 0; f < k; ++f) {
    const std::uint32_t start = DecodeU32(bytes + kFirstBatchTable + TableEntryOffset(f));
    const std::uint32_t end = DecodeU32(bytes + kFirstBatchTable + TableEntryOffset(f + 1));
    if (end - start < 2 || DecodeU16(bytes + postings + PostingOffset(end - 1)) != 4) continue;
    mt3[postings + PostingOffset(start)] = 4;
  }
  test::WriteFile(dir.Path("REG.MT3"), mt3);  // the open register reads it in place
  ASSERT_EQ(RunSearch(*db, request), kIndexInvalid);
  std::vector<std::string> lines;
  EXPECT_EQ(ListHits(*db, [&](std::string_view line) { lines.emplace_back(line); return true; }, request),
            kInvalidThreshold);
  EXPECT_TRUE(lines.empty());
}

// Found by fuzzing the learning: a data file of one stray byte learns to a
// register without articles, whose matrices hold no batch. Searching it finds
// nothing; it used to read a batch table past the end (kReadError).
TEST(Search, RegisterWithoutArticlesFindsNothing) {
  TempDir dir;
  std::string path = dir.Path("EMPTY.FRM");
  test::WriteFile(path, "\x1A");
  ASSERT_EQ(LearnRegister(path, LearnObserver{}), kOk);
  std::string failed;
  std::unique_ptr<Database> db;
  ASSERT_EQ(OpenDatabase(path, db, failed), kOk);
  ASSERT_EQ(db->files.titleMatrix.BatchCount(), 0);
  SearchRequest request = Request();
  SET(request.keywordText, "data");
  SET(request.authorText, "Meier");
  SET(request.editorText, "ab");
  SET(request.issueText, "5");
  SET(request.yearText, "94");
  EXPECT_EQ(RunSearch(*db, request), kOk);
  EXPECT_EQ(db->search.level, 0);
  EXPECT_EQ(ListHits(*db, [](std::string_view) { return true; }, request), kOk);
  EXPECT_EQ(db->search.hitsListed, 0);
  // A code past the feature space is still refused.
  SET(request.keywordText, "##\xB8");
  EXPECT_EQ(RunSearch(*db, request), kSeekError);
}

}  // namespace
}  // namespace vesko
