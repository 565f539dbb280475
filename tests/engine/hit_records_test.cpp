/*
 * Checks that search hits come back as whole article records, in the order of the printed listing.
 * Each test starts from a fresh three-article register on which a search has already run, since
 * the record calls take their hits from the search state held in the open database. That state
 * also holds the hitsListed counter, which every listing call sets anew. The last test alters the
 * files under the open register to provoke failures.
 */
#include "hit_records.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "hit_list.h"
#include "register_builder.h"
#include "search.h"
#include "test_util.h"

namespace vesko {
namespace {

using test::Article;
using Titles = std::vector<std::string>;

class HitRecordsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Stored order 0, 1, 2 matches neither listing order (1, 2, 0 newest first; 0, 2, 1
    // chronological), so a listing that merely followed the file would fail.
    test::BuildRegister(path, {Article("Netz", "", "Eva Klein", "ab", "  1", " 1", "O94", "", ""),
                               Article("Netz Daten", "Teil 2", "", "", "142", "12", "m94", "Notiz", "k1, k2"),
                               Article("Netz", "", "", "", "  1", " 3", "O94", "", "")});
    std::string failed;
    ASSERT_EQ(OpenDatabase(path, db, failed), kOk);
    request = BuiltInPreset();
    std::strcpy(request.keywordText, "Netz Daten");
    ASSERT_EQ(RunSearch(*db, request), kOk);
    LevelDown(*db);  // the level of 'Netz' alone
    // Cumulative also brings in 'Netz Daten' from the level above: three hits instead of two.
    request.cumulative = 1;
  }
  // The titles as the records come, checked against the listing's order.
  Titles Records() {
    Titles titles, listed;
    EXPECT_EQ(ListHitRecords(*db, request, [&](const ArticleRecord& a) {
                titles.push_back(a.title);
                return true;
              }),
              kOk);
    // Taken before ListHits, which sets the same counter again.
    int hits = db->search.hitsListed;
    request.showKeywords = 0;
    EXPECT_EQ(ListHits(*db, [&](std::string_view line) {
      // Title lines are known by their prefix and compared whole, so every fixture title must
      // begin with 'Netz' and no other listed line may.
      if (line.substr(0, 4) == "Netz") listed.emplace_back(line);
      return true;
    }, request), kOk);
    EXPECT_EQ(titles, listed);
    EXPECT_EQ(hits, db->search.hitsListed);
    return titles;
  }

  // Declared first: path is built from it, and db, destroyed earlier, closes before the folder
  // goes.
  test::TempDir dir;
  std::string path = dir.Path("REG.FRM");
  std::unique_ptr<Database> db;
  SearchRequest request;
};

TEST_F(HitRecordsTest, EveryFieldOfEveryHitInTheListingsOrder) {
  // Newest first: 94/12, 94/3, 94/1.
  EXPECT_EQ(Records(), (Titles{"Netz Daten", "Netz", "Netz"}));
  request.chronological = 1;
  EXPECT_EQ(Records(), (Titles{"Netz", "Netz", "Netz Daten"}));
  request.cumulative = 0;
  EXPECT_EQ(Records().size(), 2u);

  ArticleRecord a;
  // Takes the article number, not the position among the hits.
  ASSERT_EQ(ReadArticleRecord(*db, 1, a), kOk);
  EXPECT_EQ(a.title, "Netz Daten");
  EXPECT_EQ(a.subtitle, "Teil 2");
  EXPECT_EQ(a.authors, "");
  EXPECT_EQ(a.editor, "");
  EXPECT_EQ(a.page, "142");
  EXPECT_EQ(a.issue, "12");
  EXPECT_EQ(a.magazineLine, "m94");
  EXPECT_EQ(a.note, "Notiz");
  EXPECT_EQ(a.keywords, "k1, k2");
}

TEST_F(HitRecordsTest, APageFromAnyHitWithItsArticleNumbers) {
  struct Case {
    std::int32_t first;
    std::vector<std::int32_t> numbers;  // newest first: 94/12, 94/3, 94/1
  };
  // Starting at 3, just past the last hit, is no error: nothing is sent and the counter is 0.
  for (const Case& c : {Case{0, {1, 2, 0}}, Case{1, {2, 0}}, Case{2, {0}}, Case{3, {}}}) {
    std::vector<std::int32_t> numbers;
    ASSERT_EQ(ListHitRecordsFrom(*db, request, c.first, [&](std::int32_t k, const ArticleRecord& a) {
                ArticleRecord read;
                EXPECT_EQ(ReadArticleRecord(*db, k, read), kOk);
                // The issue tells the two articles titled 'Netz' apart.
                EXPECT_EQ(a.title + a.issue, read.title + read.issue);
                numbers.push_back(k);
                return true;
              }),
              kOk);
    EXPECT_EQ(numbers, c.numbers) << c.first;
    EXPECT_EQ(db->search.hitsListed, static_cast<int>(c.numbers.size()));
  }
}

TEST_F(HitRecordsTest, StopAndFailures) {
  int sent = 0;
  // The second record answers false; it still counts as listed, and stopping gives kOk.
  EXPECT_EQ(ListHitRecords(*db, request, [&](const ArticleRecord&) { return ++sent < 2; }), kOk);
  EXPECT_EQ(sent, 2);
  EXPECT_EQ(db->search.hitsListed, 2);

  const std::string learned = test::ReadFile(dir.Path("REG.IX1"));
  std::string ix1 = learned;
  ix1[RecordEntryOffset(2)] = 0;
  ix1[RecordEntryOffset(2) + 1] = 0x10;  // the end of article 1 at 4096: longer than an article may be
  test::WriteFile(dir.Path("REG.IX1"), ix1);
  EXPECT_EQ(ListHitRecords(*db, request, [](const ArticleRecord&) { return true; }), kIndexInvalid);

  // A data file cut short under the open register: the ranges point past its end.
  test::WriteFile(dir.Path("REG.IX1"), learned);
  std::filesystem::resize_file(path, 10);
  ArticleRecord a;
  EXPECT_EQ(ReadArticleRecord(*db, 2, a), kReadError);
  EXPECT_EQ(ListHitRecords(*db, request, [](const ArticleRecord&) { return true; }), kReadError);

  // The data file is still cut short, yet the threshold's status comes back rather than
  // kReadError.
  db->search.level = 200;  // a level no article has
  EXPECT_EQ(ListHitRecords(*db, request, [](const ArticleRecord&) { return true; }), kInvalidThreshold);
}

}  // namespace
}  // namespace vesko
