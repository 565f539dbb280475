#include "article.h"

#include <gtest/gtest.h>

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

TEST(Article, NextLineSplitsAtCrLf) {
  char text[] = "abc\r\ndef";
  char* next = NextLine(text);
  EXPECT_STREQ(text, "abc");
  EXPECT_STREQ(next, "def");

  char reversed[] = "abc\n\rdef";  // LF, CR: both stepped over
  EXPECT_STREQ(NextLine(reversed), "def");

  char empty[] = "\r\nx";
  EXPECT_STREQ(NextLine(empty), "x");
  EXPECT_STREQ(empty, "");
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
