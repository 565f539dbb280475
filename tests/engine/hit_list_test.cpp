#include "hit_list.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>

#include "coding.h"
#include "hit_finder.h"
#include "search.h"
#include "register_builder.h"
#include "test_util.h"

namespace vesko {
namespace {

using test::Article;
using test::BuildRegister;
using test::TempDir;
using Lines = std::vector<std::string>;

class HitListTest : public ::testing::Test {
 protected:
  // Opens a register of these articles and searches year '94' (all hits equal).
  void Open(const std::vector<std::string>& articles) {
    BuildRegister(path, articles);
    std::string failed;
    ASSERT_EQ(OpenDatabase(path, db, failed), kOk);
    request = BuiltInPreset();
    std::strcpy(request.yearText, "94");
    ASSERT_EQ(RunSearch(*db, request), kOk);
  }
  Lines List(StatusCode expectedResult = kOk) {
    Lines lines;
    EXPECT_EQ(ListHits(*db, [&](std::string_view line) { lines.emplace_back(line); return true; }, request),
              expectedResult);
    return lines;
  }

  TempDir dir;
  std::string path = dir.Path("REG.FRM");
  std::unique_ptr<Database> db;
  SearchRequest request;
};

TEST_F(HitListTest, OneHitLineByLine) {
  Open({Article("Titel", "Untertitel", "Autor", "ab", "142", "12", "O94", "Notiz", "k1, k2")});
  EXPECT_EQ(List(), (Lines{"Titel", "Untertitel", "Autor", "k1, k2", "Orb 12/94, S. 142 (ab)",
                           "Notiz", ""}));
  EXPECT_EQ(db->search.hitsListed, 1);
  request.showKeywords = 0;
  EXPECT_EQ(List(), (Lines{"Titel", "Untertitel", "Autor", "Orb 12/94, S. 142 (ab)", "Notiz", ""}));
}

TEST_F(HitListTest, EmptyFieldsAndReferenceLines) {
  Open({Article("", "", "", "", " 42", " 5", "o94", "", ""),
        Article("", "", "", "xy", "  7", "13", "p94", "", ""),
        Article("", "", "", "", "100", " 1", "q94", "", "")});
  // Newest first: 94/13, 94/5, 94/1.
  EXPECT_EQ(List(), (Lines{"Portlin 13/94, S. 7 (xy)", "", "Orb 5/94, S. 42", "", "Qu 1/94, S. 100", ""}));
  request.chronological = 1;
  EXPECT_EQ(List(), (Lines{"Qu 1/94, S. 100", "", "Orb 5/94, S. 42", "", "Portlin 13/94, S. 7 (xy)", ""}));
  // An unknown letter belongs to no magazine, so only the line itself can show it.
  EXPECT_EQ(ReferenceLine("13", "X94", "  7", "xy"), "??? 13/94, S. 7 (xy)");
}

TEST_F(HitListTest, SameIssueKeepsDateOrderAndReverses) {
  Open({Article("A", "", "", "", "  1", " 3", "M94", "", ""),
        Article("B", "", "", "", "  2", " 3", "M94", "", ""),
        Article("C", "", "", "", "  3", " 3", "M94", "", "")});
  auto titles = [](const Lines& lines) {
    std::string t;
    for (const std::string& l : lines) {
      if (l.size() == 1) t += l;
    }
    return t;
  };
  request.chronological = 1;
  EXPECT_EQ(titles(List()), "ABC");
  request.chronological = 0;
  EXPECT_EQ(titles(List()), "CBA");
}

TEST_F(HitListTest, KeywordWrapping) {
  std::string at10 = std::string(10, 'a') + " " + std::string(64, 'b');  // 75 characters
  std::string blanks = std::string(73, 'c') + "  " + std::string(20, 'd');
  struct Case {
    std::string keywords;
    Lines pieces;
  } cases[] = {
      {std::string(74, 'k'), {std::string(74, 'k')}},
      {at10, {std::string(10, 'a') + " ", std::string(64, 'b')}},
      {std::string(150, 'z'), {std::string(74, 'z'), std::string(74, 'z'), "zz"}},
      // Blanks at positions 73 and 74: the piece ends with the first of them.
      {blanks, {std::string(73, 'c') + " ", " " + std::string(20, 'd')}},
  };
  for (const Case& c : cases) {
    Open({Article("", "", "", "", "  1", " 1", "O94", "", c.keywords)});
    Lines expected = c.pieces;
    expected.push_back("Orb 1/94, S. 1");
    expected.push_back("");
    EXPECT_EQ(List(), expected) << c.keywords;
  }
}

TEST_F(HitListTest, CumulativeListsHigherScoresInDateOrder) {
  Open({Article("Netz", "", "", "", "  1", " 1", "O94", "", ""),
        Article("Netz Daten", "", "", "", "  1", " 2", "O94", "", ""),
        Article("Netz", "", "", "", "  1", " 3", "O94", "", "")});
  std::strcpy(request.keywordText, "Netz Daten");
  std::strcpy(request.yearText, "");
  ASSERT_EQ(RunSearch(*db, request), kOk);
  LevelDown(*db);  // the level of 'Netz' alone
  request.showKeywords = 0;
  Lines exact = List();
  EXPECT_EQ(exact.front(), "Netz");
  EXPECT_EQ(db->search.hitsListed, 2);
  request.cumulative = 1;
  Lines all = List();
  EXPECT_EQ(db->search.hitsListed, 3);
  EXPECT_EQ(all, (Lines{"Netz", "Orb 3/94, S. 1", "", "Netz Daten", "Orb 2/94, S. 1", "",
                        "Netz", "Orb 1/94, S. 1", ""}));
}

// A register listed again finds few hits another way (by the date ranks the
// first listings made) than on its first listing (a walk over the date
// order): both give the same hits, newest first or chronological, exact or
// cumulative, over more hits than one batch holds.
TEST_F(HitListTest, ListingsAgainKeepTheHitsAndTheirDateOrder) {
  auto issueOf = [](std::int32_t k) { return (k * 7) % 12 + 1; };
  std::vector<std::string> articles;
  for (std::int32_t k = 0; k < 6000; ++k) {
    char issue[3];
    std::snprintf(issue, sizeof issue, "%2d", issueOf(k));
    // One in 16 articles at most is a hit: few enough for the ranks.
    const char* title = k % 60 == 0 ? "Netz Daten" : k % 22 == 1 ? "Netz" : "Buch";
    articles.push_back(Article(title, "", "", "", "  1", issue, "O94", "", ""));
  }
  BuildRegister(path, articles);
  struct Case {
    int chronological;
    int cumulative;
    std::size_t hits;
  } cases[] = {{0, 0, 273}, {1, 0, 273}, {0, 1, 373}, {1, 1, 373}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "chronological " << c.chronological << ", cumulative "
                                    << c.cumulative);
    std::string failed;
    ASSERT_EQ(OpenDatabase(path, db, failed), kOk);
    request = BuiltInPreset();
    std::strcpy(request.keywordText, "Netz Daten");
    request.chronological = c.chronological;
    request.cumulative = c.cumulative;
    ASSERT_EQ(RunSearch(*db, request), kOk);
    LevelDown(*db);  // the level of 'Netz' alone
    auto hits = [&] {
      std::vector<std::int32_t> found;
      EXPECT_EQ(ForEachHit(*db, request, [&](std::int32_t k) {
        found.push_back(k);
        return kOk;
      }), kOk);
      return found;
    };
    const std::vector<std::int32_t> walked = hits();
    ASSERT_EQ(walked.size(), c.hits);
    for (std::size_t i = 1; i < walked.size(); ++i) {
      const int before = issueOf(walked[i - 1]);
      const int after = issueOf(walked[i]);
      ASSERT_TRUE(c.chronological ? before <= after : before >= after) << i;
    }
    EXPECT_EQ(hits(), walked);
    EXPECT_EQ(hits(), walked);
  }
}

TEST_F(HitListTest, SinkStopAndFailures) {
  Open({Article("A", "", "", "", "  1", " 1", "O94", "", ""),
        Article("B", "", "", "", "  1", " 2", "O94", "", "")});
  int sent = 0;
  EXPECT_EQ(ListHits(*db, [&](std::string_view) { return ++sent < 4; }, request), kSearchStopped);
  EXPECT_EQ(db->search.hitsListed, 2);

  db->search.level = 1;  // a level no article has
  EXPECT_EQ(ListHits(*db, [](std::string_view) { return true; }, request), kInvalidThreshold);
}

// An IX1 range longer than an article may be is refused, not read.
TEST_F(HitListTest, OverlongIndexRangeIsRefused) {
  Open({Article("A", "", "", "", "  1", " 1", "O94", "", "")});
  std::string ix1 = test::ReadFile(dir.Path("REG.IX1"));
  ix1[RecordEntryOffset(1)] = 0;
  ix1[RecordEntryOffset(1) + 1] = 0x10;  // end offset 4096
  test::WriteFile(dir.Path("REG.IX1"), ix1);
  Lines lines = List(kIndexInvalid);
  EXPECT_TRUE(lines.empty());
}

// A data file shortened by another program while its register is open: the
// next listing, or the rest of the one under way, reports a read error instead
// of sending what is no longer there, and nothing crashes. The hits span
// several pages of the file, so a page past the new end is touched too.
TEST_F(HitListTest, DataFileShortenedUnderAnOpenRegister) {
  std::vector<std::string> articles;
  for (int i = 0; i < 30; ++i) {
    articles.push_back(Article("Titel " + std::to_string(i), std::string(400, 'x'), "", "", "  1",
                               " 1", "O94", "", ""));
  }
  Open(articles);
  request.chronological = 1;  // one issue: the hits come in file order
  request.showKeywords = 0;
  const Lines whole = List();
  ASSERT_EQ(whole.size(), 4u * 30);
  const std::string full = test::ReadFile(path);
  const std::string ix1 = test::ReadFile(dir.Path("REG.IX1"));
  auto start = [&](int k) {
    return static_cast<off_t>(DecodeU32(reinterpret_cast<const std::uint8_t*>(ix1.data()) + 20 + 4 * k));
  };
  ASSERT_GT(start(29), 3 * 4096);

  struct Case {
    const char* name;
    off_t length;
    bool duringListing;  // shortened by the sink after the first hit
    std::size_t hitsSent;  // hits whose lines arrive whole before the failure
  } cases[] = {
      {"to zero", 0, false, 0},
      {"in the first hit", start(0) + 10, false, 0},
      {"before the sixth hit", start(5), false, 5},
      {"in the last hit", start(29) + 100, false, 29},
      {"to zero, during the listing", 0, true, 1},
      {"in the third hit, during the listing", start(2) + 10, true, 2},
      // Within the last page: read as zeros without a fault, caught at the end.
      {"in the last hit, during the listing", start(29) + 100, true, 29},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.duringListing) {
      ASSERT_EQ(::truncate(path.c_str(), c.length), 0);
    }
    Lines lines;
    StatusCode status = ListHits(*db, [&](std::string_view line) {
      lines.emplace_back(line);
      if (c.duringListing && lines.size() == 4) {
        EXPECT_EQ(::truncate(path.c_str(), c.length), 0);
      }
      return true;
    }, request);
    EXPECT_EQ(status, kReadError);
    ASSERT_GE(lines.size(), 4 * c.hitsSent);
    EXPECT_EQ(Lines(lines.begin(), lines.begin() + 4 * c.hitsSent),
              Lines(whole.begin(), whole.begin() + 4 * c.hitsSent));
    // Once the file has its bytes back, the listing is whole again.
    test::WriteFile(path, full);
    EXPECT_EQ(List(), whole);
  }
}

// The index files the search and the listing read in place, shortened by
// another program while the register is open: a search that leaves out a
// magazine (and so reads IX2) and every listing (which reads IX3) report a
// read error, and work again once the file is whole.
TEST_F(HitListTest, IndexFilesShortenedUnderAnOpenRegister) {
  std::vector<std::string> articles;
  for (int i = 0; i < 5; ++i) {
    articles.push_back(Article("Titel " + std::to_string(i), "", "", "", "  1", " 1",
                               i % 2 ? "M94" : "O94", "", ""));
  }
  Open(articles);
  const Lines whole = List();
  request.magazine2 = 0;
  ASSERT_EQ(RunSearch(*db, request), kOk);
  const Lines withoutMirel = List();
  ASSERT_EQ(withoutMirel.size(), 3 * whole.size() / 5);

  const std::string ix2Path = dir.Path("REG.IX2");
  const std::string ix2 = test::ReadFile(ix2Path);
  ASSERT_EQ(::truncate(ix2Path.c_str(), 21), 0);  // the header and one byte of five articles
  EXPECT_EQ(RunSearch(*db, request), kReadError);
  test::WriteFile(ix2Path, ix2);
  ASSERT_EQ(RunSearch(*db, request), kOk);
  EXPECT_EQ(List(), withoutMirel);

  const std::string ix3Path = dir.Path("REG.IX3");
  const std::string ix3 = test::ReadFile(ix3Path);
  request.magazine2 = 1;
  ASSERT_EQ(RunSearch(*db, request), kOk);
  for (off_t length : {off_t{0}, off_t{24}}) {
    SCOPED_TRACE(length);
    ASSERT_EQ(::truncate(ix3Path.c_str(), length), 0);
    List(kReadError);
    test::WriteFile(ix3Path, ix3);
    EXPECT_EQ(List(), whole);
  }
}

// The date order rewritten in place under an open register (another
// program learned it again): a listing that goes by the date ranks made
// before notices that IX3 no longer matches them instead of listing other
// articles in their places.
TEST_F(HitListTest, DateOrderRewrittenUnderAnOpenRegister) {
  // One hit (the year searched) among 17 articles: few enough for the ranks.
  std::vector<std::string> articles;
  for (int i = 0; i < 17; ++i) {
    articles.push_back(Article("Titel", "", "", "", "  1", " 1", i == 5 ? "O94" : "O93", "", ""));
  }
  Open(articles);
  const Lines whole = List();
  EXPECT_EQ(List(), whole);  // the second listing makes the ranks
  const std::string ix3Path = dir.Path("REG.IX3");
  std::string ix3 = test::ReadFile(ix3Path);
  // Still every article once, in the opposite order.
  std::string reversed = ix3.substr(0, 20);
  for (std::size_t entry = ix3.size(); entry > 20; entry -= 2) reversed += ix3.substr(entry - 2, 2);
  test::WriteFile(ix3Path, reversed);
  List(kIndexInvalid);
}

// The last article ends exactly where the data file's last page ends, so a
// look past it would leave the mapping; and a data file that another program
// appends to while the register is open still lists as before.
TEST_F(HitListTest, LastArticleEndsOnAPageBoundaryAndTheFileGrows) {
  // Sixteen articles of the longest length fill two pages.
  const std::string note(kMaxArticleBytes - 434, 'n');
  std::vector<std::string> articles;
  for (int i = 10; i < 26; ++i) {
    articles.push_back(Article("Titel " + std::to_string(i), std::string(400, 'x'), "", "", "  1",
                               " 1", "O94", note, ""));
  }
  Open(articles);
  ASSERT_EQ(test::ReadFile(path).size(), 2u * 4096);
  request.chronological = 1;
  request.showKeywords = 0;
  const Lines whole = List();
  ASSERT_EQ(whole.size(), 5u * 16);
  EXPECT_EQ(Lines(whole.end() - 5, whole.end()),
            (Lines{"Titel 25", std::string(400, 'x'), "Orb 1/94, S. 1", note, ""}));
  for (std::size_t more : {std::size_t{10}, std::size_t{8192}}) {
    std::ofstream(path, std::ios::binary | std::ios::app) << std::string(more, 'z');
    EXPECT_EQ(List(), whole) << more;
  }
}

}  // namespace
}  // namespace vesko
