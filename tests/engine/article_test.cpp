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
      // Line ends on both sides of the cutter's 64-byte steps, and a line across two of them.
      {std::string(63, 'a') + "\r\n" + std::string(130, 'b') + "\r\n",
       {std::string(63, 'a'), std::string(130, 'b'), "", "", "", "", "", "", ""}},
      {std::string(64, 'a') + "\r\nc\r\n", {std::string(64, 'a'), "c", "", "", "", "", "", "", ""}},
  };
  for (const Case& c : cases) {
    std::string buffer = c.article + std::string(2 * kLinesPerArticle + kCutLookAhead, '\0');
    std::string_view lines[kLinesPerArticle];
    CutArticleLines(buffer.data(), lines);
    EXPECT_EQ(std::vector<std::string>(lines, lines + kLinesPerArticle), c.lines) << c.article;
  }
}

// The year as a user or another format writes it: the register keeps two
// digits, and a four-digit year only where the 70 rule gives it back.
TEST(Article, ParseYearTakesTwoDigitsOrAFourDigitYearTheRegisterCanDate) {
  const struct {
    const char* text;
    std::optional<unsigned> year;
  } cases[] = {
      {"94", 94u},    {"5", 5u},         {" 07 ", 7u},      {"00", 0u},      {"1970", 70u},
      {"2069", 69u},  {"1994", 94u},     {"1969", std::nullopt}, {"2070", std::nullopt},
      {"", std::nullopt}, {"   ", std::nullopt}, {"123", std::nullopt}, {"19940", std::nullopt},
      {"9a", std::nullopt}, {"-5", std::nullopt}, {"9 4", std::nullopt},
      {"99999999999999999999", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.text + "\"");
    EXPECT_EQ(ParseYear(c.text), c.year);
    if (c.year) {
      EXPECT_EQ(ParseYear(std::to_string(FullYear(*c.year))), c.year);  // the 70 rule both ways
    }
  }
}

TEST(Article, MagazineLineFieldsAsTheIndexReadsThem) {
  const struct {
    const char* line;
    char letter;
    std::optional<unsigned> year;
  } cases[] = {
      {"O94", 'O', 94u}, {"m05", 'M', 5u},  {"Q 5", 'Q', 5u},          {"P  ", 'P', std::nullopt},
      {"X94", '\0', 94u}, {"O9x", 'O', 9u}, {"", '\0', std::nullopt}, {"Oab", 'O', std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.line + "\"");
    EXPECT_EQ(MagazineLetter(c.line), c.letter);
    EXPECT_EQ(MagazineYear(c.line), c.year);
  }
  EXPECT_EQ(MagazineLineOf('O', 1994), "O94");
  EXPECT_EQ(MagazineLineOf('q', 2005), "q05");
  EXPECT_EQ(MagazineLineOf('P', 7), "P07");
  EXPECT_EQ(MagazineLineOf('O', 1969), "");  // would date it a century off
  EXPECT_EQ(MagazineLineOf('X', 1994), "");
}

TEST(Article, PageAndIssueAreBlanksAndDigitsInTheirWidth) {
  const struct {
    const char* field;
    std::size_t width;
    std::optional<unsigned> number;
  } cases[] = {
      {"142", 3, 142u}, {" 42", 3, 42u},        {"  1", 3, 1u},           {"   ", 3, 0u},
      {" 5", 2, 5u},    {"12", 2, 12u},         {"1 ", 2, 1u},            {"42", 3, std::nullopt},
      {"1234", 3, std::nullopt}, {" 4a", 3, std::nullopt}, {"-1", 2, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.field + "\"");
    EXPECT_EQ(ParseBlanksOrDigits(c.field, c.width), c.number);
    EXPECT_EQ(CheckArticleField(c.width == 3 ? kPageLine : kIssueLine, c.field) == kOk, c.number.has_value());
  }
  EXPECT_EQ(RightAlignedNumber(7, kPageLine), "  7");
  EXPECT_EQ(RightAlignedNumber(999, kPageLine), "999");
  EXPECT_EQ(RightAlignedNumber(1000, kPageLine), "");
  EXPECT_EQ(RightAlignedNumber(13, kIssueLine), "13");
  EXPECT_EQ(RightAlignedNumber(100, kIssueLine), "");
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
