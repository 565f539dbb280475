#include "article.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "file_access.h"
#include "test_util.h"

namespace vesko {
namespace {

using test::Exists;
using test::TempDir;
using test::WriteFile;

TEST(Article, MagazineLettersAndNames) {
  struct Case {
    char letter;
    int bit;
    const char* name;
  } cases[] = {
      {'O', 1, "Orb "},    {'o', 1, "Orb "},     {'M', 2, "Mirel "}, {'q', 4, "Qu "},
      {'P', 8, "Portlin "}, {'X', 0, "??? "},    {'\x99', 0, "??? "},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MagazineBit(c.letter), c.bit) << c.letter;
    EXPECT_STREQ(MagazineName(c.letter), c.name) << c.letter;
  }
}

// An article read for showing is cut at every CR, LF or NUL; one LF and then
// one CR after a line's end are passed over. An article cut short gets empty
// lines from the zeros after it.
TEST(Article, CutArticleLinesForShowing) {
  struct Case {
    std::string article;
    std::vector<std::string> lines;
  } cases[] = {
      {"a\r\nb\r\nc\r\nd\r\ne\r\nf\r\ng\r\nh\r\ni\r\n", {"a", "b", "c", "d", "e", "f", "g", "h", "i"}},
      {"abc\n\rdef\r\n", {"abc", "def", "", "", "", "", "", "", ""}},  // LF, CR: both passed over
      {"\r\nx", {"", "x", "", "", "", "", "", "", ""}},
      {std::string(40, 'T') + "\r\n\r\n" + std::string(20, 'A') + "\r\n",
       {std::string(40, 'T'), "", std::string(20, 'A'), "", "", "", "", "", ""}},
  };
  for (const Case& c : cases) {
    std::string buffer = c.article + std::string(2 * kLinesPerArticle + kCutLookAhead, '\0');
    char* lines[kLinesPerArticle];
    CutArticleLines(buffer.data(), lines);
    EXPECT_EQ(std::vector<std::string>(lines, lines + kLinesPerArticle), c.lines) << c.article;
  }
}

// The learner's rule: nine lines of text and CR LF. Lines long enough for
// the sixteen-byte way and short ones alike; the line end is judged before a
// NUL in the same line.
TEST(Article, FindArticleLinesTakesOnlyCrLfLines) {
  const std::string line = "Eine Zeile mit mehr als sechzehn Zeichen\r\n";
  std::string nine;
  for (int i = 0; i < kLinesPerArticle; ++i) nine += line;
  struct Case {
    const char* name;
    std::string bytes;
    StatusCode status;
    std::size_t length;  // of a whole article; 0: not whole yet
  } cases[] = {
      {"nine long lines and more", nine + "next article", kOk, nine.size()},
      {"nine short lines", "a\r\nb\r\n\r\nd\r\ne\r\nf\r\ng\r\nh\r\ni\r\n", kOk, 26},
      {"not whole yet", nine.substr(0, nine.size() - 1), kOk, 0},
      {"a lone LF", line + "x\ny\r\n" + nine, kBadLineEnd, 0},
      {"a lone CR", line + "x\ry\r\n" + nine, kBadLineEnd, 0},
      {"a NUL", line + std::string("x\0y\r\n", 5) + nine, kNulInLine, 0},
      {"a NUL, then a lone LF", line + std::string("x\0y\n", 4) + nine, kBadLineEnd, 0},
  };
  for (const Case& c : cases) {
    const auto* start = reinterpret_cast<const std::uint8_t*>(c.bytes.data());
    const auto* end = start + std::min<std::size_t>(c.bytes.size(), kMaxArticleBytes);
    ArticleLines lines;
    bool whole = false;
    EXPECT_EQ(FindArticleLines(start, end, lines, whole), c.status) << c.name;
    if (c.status != kOk) continue;
    EXPECT_EQ(whole, c.length != 0) << c.name;
    if (whole) {
      EXPECT_EQ(lines.lineStart[kLinesPerArticle], c.length) << c.name;
    }
  }
  // Where each line starts, on the long lines.
  ArticleLines lines;
  bool whole = false;
  const auto* start = reinterpret_cast<const std::uint8_t*>(nine.data());
  ASSERT_EQ(FindArticleLines(start, start + nine.size(), lines, whole), kOk);
  ASSERT_TRUE(whole);
  for (int i = 0; i <= kLinesPerArticle; ++i) EXPECT_EQ(lines.lineStart[i], i * line.size()) << i;
}

TEST(Article, DerivedPathReplacesOnlyTheFileNamesExtension) {
  std::string out;
  ASSERT_EQ(DerivedPath("/data/ALL.FRM", "MT1", out), kOk);
  EXPECT_EQ(out, "/data/ALL.MT1");
  ASSERT_EQ(DerivedPath("/x/A.B/REG.FRM", "$$$", out), kOk);
  EXPECT_EQ(out, "/x/A.B/REG.$$$");
  ASSERT_EQ(DerivedPath("reg.v2.frm", "IX3", out), kOk);
  EXPECT_EQ(out, "reg.v2.IX3");
  EXPECT_EQ(DerivedPath("/x/A.B/REG", "MT1", out), kNoFileExtension);
  EXPECT_EQ(DerivedPath("REG", "MT1", out), kNoFileExtension);
}

TEST(Article, DeleteDerivedFilesRemovesAllSevenAndToleratesMissing) {
  TempDir dir;
  std::string data = dir.Path("REG.FRM");
  WriteFile(data, "x");
  for (const char* ext : {"IX1", "IX3", "MT2", "$$$"}) WriteFile(dir.Path(std::string("REG.") + ext), "y");
  EXPECT_EQ(DeleteDerivedFiles(data), kOk);
  for (const char* ext : {"IX1", "IX2", "IX3", "MT1", "MT2", "MT3", "$$$"}) {
    EXPECT_FALSE(Exists(dir.Path(std::string("REG.") + ext))) << ext;
  }
  EXPECT_TRUE(Exists(data));
  EXPECT_EQ(DeleteDerivedFiles(data), kOk);  // nothing left to delete
  EXPECT_EQ(DeleteDerivedFiles(dir.Path("REG")), kNoFileExtension);
}

TEST(Article, DeleteDerivedFilesStopsAtTheFirstRealFailure) {
  TempDir dir;
  std::string data = dir.Path("REG.FRM");
  WriteFile(dir.Path("REG.IX1"), "1");
  WriteFile(dir.Path("REG.MT1"), "1");
  SetFileFault(2, FileFault::kFail);  // the delete of IX2
  EXPECT_EQ(DeleteDerivedFiles(data), kRuntimeError);
  ClearFileFault();
  EXPECT_FALSE(Exists(dir.Path("REG.IX1")));
  EXPECT_TRUE(Exists(dir.Path("REG.MT1")));
}

}  // namespace
}  // namespace vesko
