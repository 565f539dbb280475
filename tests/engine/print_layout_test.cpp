/*
 * Checks, byte for byte, what paged printing hands to its writer, line ends and form feeds
 * included. PrintPages counts the lines it prints and puts a footer under each full page; the
 * query block opens page 1 and Finish pads and closes the last one. PrintHitList puts that block
 * and that finish around a listing whose lines reach the pages through a sink. Its fixture builds
 * and searches a real register, so the expected text there also depends on the order and format of
 * the listing.
 */
#include "print_layout.h"

#include <gtest/gtest.h>

#include <cstring>

#include "register_builder.h"
#include "search.h"
#include "test_util.h"

namespace vesko {
namespace {

using test::Article;
using test::TempDir;

std::string Times(int n, const std::string& piece) {
  std::string s;
  for (int i = 0; i < n; ++i) s += piece;
  return s;
}

const std::string kBlank35(35, ' ');

// A page 1 query block for a request with nothing set.
const std::string kEmptyQuery =
    "\n\n\r     Anfrage:\n\r      Schlagwort:        "
    "\n\r      Suchoption:        "
    "\n\r      Zeitschrift(en):   \n\n\n\r";

// Keeps the pieces apart because the division into writes is itself checked; All() serves where
// only the bytes matter. The writer holds a pointer to this recorder, so the recorder must stay in
// place for as long as the PrintPages built on it prints.
struct Recorder {
  std::vector<std::string> pieces;
  std::string All() const {
    std::string s;
    for (const std::string& p : pieces) s += p;
    return s;
  }
  PrintWriter Writer() {
    return [this](std::string_view piece) { pieces.emplace_back(piece); };
  }
};

TEST(PrintPagesTest, QueryBlockInThreePieces) {
  Recorder out;
  PrintPages pages(out.Writer());
  SearchRequest request;
  std::strcpy(request.keywordText, "Netz Daten");
  request.wordwise = 1;
  request.cumulative = 1;
  request.magazine1 = 1;
  request.magazine3 = 1;
  pages.QueryBlock(request);
  ASSERT_EQ(out.pieces.size(), 3u);
  EXPECT_EQ(out.pieces[0], "\n\n\r     Anfrage:\n\r      Schlagwort:        Netz Daten");
  EXPECT_EQ(out.pieces[1], "\n\r      Suchoption:        wortweise kumuliert ");
  EXPECT_EQ(out.pieces[2], "\n\r      Zeitschrift(en):   Orb Qu \n\n\n\r");

  Recorder all;
  PrintPages other(all.Writer());
  SearchRequest every = BuiltInPreset();
  // Fills all 80 bytes, so the block has to stop at the field's size and print nothing of the
  // fields behind it.
  std::memset(every.keywordText, 'k', sizeof every.keywordText);  // no terminator in the field
  other.QueryBlock(every);
  EXPECT_EQ(all.pieces[0], "\n\n\r     Anfrage:\n\r      Schlagwort:        " + std::string(80, 'k'));
  EXPECT_EQ(all.pieces[1], "\n\r      Suchoption:        wortweise ");
  EXPECT_EQ(all.pieces[2], "\n\r      Zeitschrift(en):   Orb Mirel Qu Portlin \n\n\n\r");
}

TEST(PrintPagesTest, NoHitsIsOnePage) {
  Recorder out;
  PrintPages pages(out.Writer());
  pages.QueryBlock(SearchRequest{});
  pages.Finish();
  // The query block has 8 line feeds; 54 lines of padding and the footer's own line feed make 63
  // before the page number. A full first page gets there with 8 + 53 + 2 and a full later page
  // with 1 + 60 + 2, so the number stands at the same height on every page.
  EXPECT_EQ(out.All(), kEmptyQuery + Times(54, "\n\r") + "\r\n" + kBlank35 + "Seite 1\f\n\r");
  EXPECT_EQ(pages.Page(), 1);
}

TEST(PrintPagesTest, FullFirstPageLeavesSecondPageWithItsFooterOnly) {
  Recorder out;
  PrintPages pages(out.Writer());
  pages.QueryBlock(SearchRequest{});
  for (int i = 1; i <= 53; ++i) {
    // The 53rd line itself returns true: the footer goes out as soon as the page is full, not when
    // a further line needs room. So page 2 has begun and must be finished although nothing was
    // printed on it.
    EXPECT_EQ(pages.Line("x"), i == 53) << i;
  }
  EXPECT_EQ(pages.Page(), 2);
  pages.Finish();
  EXPECT_EQ(out.All(), kEmptyQuery + Times(53, "     x\n\r") + "\r\n\n" + kBlank35 + "Seite 1\f\r\n" +
                           Times(61, "\n\r") + "\r\n" + kBlank35 + "Seite 2\f\n\r");
}

TEST(PrintPagesTest, LaterPagesHoldSixtyLines) {
  Recorder out;
  PrintPages pages(out.Writer());
  pages.QueryBlock(SearchRequest{});
  int footers = 0;
  for (int i = 0; i < 53 + 60 + 2; ++i) footers += pages.Line("y");
  EXPECT_EQ(footers, 2);
  pages.Finish();
  EXPECT_EQ(out.All(), kEmptyQuery + Times(53, "     y\n\r") + "\r\n\n" + kBlank35 + "Seite 1\f\r\n" +
                           Times(60, "     y\n\r") + "\r\n\n" + kBlank35 + "Seite 2\f\r\n" +
                           Times(2, "     y\n\r") + Times(59, "\n\r") + "\r\n" + kBlank35 +
                           "Seite 3\f\n\r");
}

TEST(PrintPagesTest, LongLinesAreWrappedAt120) {
  // A blank at the cut stays with the piece before it, so the pieces joined together give the line
  // back. Without a blank the cut falls at exactly 120, and an empty line still takes up a line.
  struct Case {
    std::string line;
    std::vector<std::string> printed;
  } cases[] = {
      {std::string(120, 'a'), {std::string(120, 'a')}},
      {std::string(250, 'b'), {std::string(120, 'b'), std::string(120, 'b'), "bbbbbbbbbb"}},
      // The piece ends with the last blank of its first 120 characters.
      {std::string(100, 'c') + " " + std::string(30, 'd'), {std::string(100, 'c') + " ", std::string(30, 'd')}},
      {std::string(119, 'e') + "  f", {std::string(119, 'e') + " ", " f"}},
      {"", {""}},
  };
  for (const Case& c : cases) {
    Recorder out;
    PrintPages pages(out.Writer());
    // No more than three lines are printed here, so no footer can get in among the pieces.
    pages.Line(c.line.c_str());
    std::vector<std::string> expected;
    for (const std::string& p : c.printed) expected.push_back("     " + p + "\n\r");
    EXPECT_EQ(out.pieces, expected) << c.line;
  }
  // Wrapped pieces count as lines of the page.
  Recorder out;
  PrintPages pages(out.Writer());
  pages.QueryBlock(SearchRequest{});
  // Leaves room for one line on page 1. The first wrapped piece takes it, the footer follows, and
  // the second piece lands on page 2; Line must return true although the footer came before its
  // last piece.
  for (int i = 0; i < 52; ++i) pages.Line("z");
  EXPECT_TRUE(pages.Line(std::string(130, 'w').c_str()));
  EXPECT_EQ(out.pieces[out.pieces.size() - 3], "     " + std::string(120, 'w') + "\n\r");
  EXPECT_EQ(out.pieces[out.pieces.size() - 2], "\r\n\n" + kBlank35 + "Seite 1\f\r\n");
  EXPECT_EQ(out.pieces.back(), "     wwwwwwwwww\n\r");
}

class PrintHitListTest : public ::testing::Test {
 protected:
  // The articles differ only in title and issue number, so a search for the year alone scores them
  // alike and puts them all on one level.
  void Open(int articles) {
    std::vector<std::string> list;
    for (int i = 1; i <= articles; ++i) {
      list.push_back(Article("T" + std::to_string(i), "", "", "", "  1", std::to_string(10 + i),
                             "O94", "", ""));
    }
    test::BuildRegister(path, list);
    std::string failed;
    ASSERT_EQ(OpenDatabase(path, db, failed), kOk);
    request = BuiltInPreset();
    request.showKeywords = 0;
    std::strcpy(request.yearText, "94");
    ASSERT_EQ(RunSearch(*db, request), kOk);
  }
  // Prints every hit; `listed` receives the listing's own status.
  StatusCode PrintAll(PrintPages& pages, StatusCode& listed) {
    return PrintHitList(
        *db, request, pages, [&](std::string_view line) { pages.Line(line); return true; }, listed);
  }

  TempDir dir;
  std::string path = dir.Path("REG.FRM");
  std::unique_ptr<Database> db;
  SearchRequest request;
  Recorder out;
};

TEST_F(PrintHitListTest, HitsGoOutNewestFirstFromColumnSix) {
  Open(2);
  PrintPages pages(out.Writer());
  StatusCode listed = kRuntimeError;
  EXPECT_EQ(PrintAll(pages, listed), kOk);
  EXPECT_EQ(listed, kOk);
  const std::string query = "\n\n\r     Anfrage:\n\r      Schlagwort:        "
                            "\n\r      Suchoption:        wortweise "
                            "\n\r      Zeitschrift(en):   Orb Mirel Qu Portlin \n\n\n\r";
  // Two hits of three lines, the blank one included, leave 54 - 6 = 48 lines of padding.
  EXPECT_EQ(out.All(), query + "     T2\n\r     Orb 12/94, S. 1\n\r     \n\r" +
                           "     T1\n\r     Orb 11/94, S. 1\n\r     \n\r" + Times(48, "\n\r") + "\r\n" +
                           kBlank35 + "Seite 1\f\n\r");
}

// A stop from the sink, and a failing listing, still finish the page begun.
TEST_F(PrintHitListTest, StoppedAndFailedListingsStillEndTheirPage) {
  Open(30);  // 90 lines: two pages
  {
    PrintPages pages(out.Writer());
    int lines = 0;
    StatusCode listed = kOk;
    EXPECT_EQ(PrintHitList(*db, request, pages,
                           [&](std::string_view line) {
                             if (++lines > 55) return false;
                             pages.Line(line);
                             return true;
                           },
                           listed),
              kCancelled);
    EXPECT_EQ(listed, kSearchStopped);
    const std::string all = out.All();
    EXPECT_EQ(pages.Page(), 2);
    EXPECT_NE(all.find("Seite 1\f\r\n"), std::string::npos);
    // After the padding come 47 bytes: CR LF, 35 blanks, and 10 for the page number, the form feed
    // and LF CR.
    EXPECT_EQ(all.substr(all.size() - 2 * 59 - 3 - 35 - 9),
              Times(59, "\n\r") + "\r\n" + kBlank35 + "Seite 2\f\n\r");
    // The 55 lines are 18 whole hits and the title of the 19th, which counts as listed although it
    // was cut short.
    EXPECT_EQ(db->search.hitsListed, 19);
  }
  out.pieces.clear();
  db->search.level = 1;  // a level without hits
  PrintPages pages(out.Writer());
  // The return value tells how the printing ended, while this one keeps the reason the listing
  // itself gave.
  StatusCode listed = kOk;
  EXPECT_EQ(PrintAll(pages, listed), kPrintFailed);
  EXPECT_EQ(listed, kInvalidThreshold);
  EXPECT_EQ(out.All().substr(out.All().size() - 2 * 54 - 3 - 35 - 9),
            Times(54, "\n\r") + "\r\n" + kBlank35 + "Seite 1\f\n\r");
}

}  // namespace
}  // namespace vesko
