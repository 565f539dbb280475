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
