/*
 * Opens registers made by the builder, first whole and then damaged in one place at a time, and
 * checks the status, the reported path and the number of open files. The fixture's path and its
 * companions share one temporary folder, and each test starts from a freshly built register. A
 * failed opening must leave neither a database nor an open file behind, which the Open helper
 * checks for every damage.
 */
#include "register_files.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "coding.h"
#include "register_builder.h"
#include "test_util.h"

namespace vesko {
namespace {

using test::Article;
using test::BuildRegister;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// An odd number of articles, so that the last byte of IX2 is half used. Their dates rise in file
// order only if year 05 is taken as 2005, and the magazine letter of the second is in lower case.
std::vector<std::string> ThreeArticles() {
  return {Article("Eins", "", "A", "ab", "  1", " 1", "O90", "", "k"),
          Article("Zwei", "", "B", "", " 12", "12", "m91", "", ""),
          Article("Drei", "", "C", "", "100", " 3", "P05", "", "")};
}

class RegisterFilesTest : public ::testing::Test {
 protected:
  void SetUp() override { BuildRegister(path, ThreeArticles()); }
  std::string Companion(const char* ext) { return dir.Path(std::string("REG.") + ext); }
  // Overwrites bytes in place and keeps the file's length, so the content alone is what gets
  // refused.
  void Patch(const char* ext, std::size_t offset, const std::string& bytes) {
    std::string content = ReadFile(Companion(ext));
    content.replace(offset, bytes.size(), bytes);
    WriteFile(Companion(ext), content);
  }
  StatusCode Open(std::string& failed) {
    // Compares with the count from before the call, since files opened elsewhere in the process
    // may be counted too.
    const int filesBefore = OpenFileCount();
    std::unique_ptr<Database> db;
    StatusCode status = OpenDatabase(path, db, failed);
    if (status != kOk) {
      // Released at once on failure.
      EXPECT_EQ(db, nullptr);
      EXPECT_EQ(OpenFileCount(), filesBefore);
    }
    return status;
  }

  TempDir dir;
  std::string path = dir.Path("REG.FRM");
};

TEST_F(RegisterFilesTest, OpensALearnedRegister) {
  int filesBefore = OpenFileCount();
  // Starts out filled, to show that a successful opening clears it.
  std::string failed = "x";
  std::unique_ptr<Database> db;
  ASSERT_EQ(OpenDatabase(path, db, failed), kOk);
  EXPECT_EQ(failed, "");
  const OpenRegister& files = db->files;
  const SearchState& search = db->search;
  EXPECT_EQ(files.articleCount, 3);
  // Scores are indexed by article numbers from 1, so three articles need four entries.
  EXPECT_EQ(search.score.size(), 4u);
  EXPECT_EQ(search.histogram.size(), 257u);
  // N = 3 is odd: two bytes of nibbles, the last article in the low half.
  ASSERT_EQ(files.magazineBytes.Size(), kHeaderSize + 2u);
  const std::uint8_t* magazineSets = files.magazineBytes.Bytes() + kHeaderSize;
  // Article 0 is of magazine O, bit 1, in the low half; article 1 is of M, bit 2, in the high
  // half.
  EXPECT_EQ(magazineSets[0], 0x21);
  EXPECT_EQ(MagazineBitsAt(magazineSets, 2), 8);
  EXPECT_TRUE(files.everyArticleHasAMagazine);
  std::uint16_t dateOrder[3] = {};
  ASSERT_EQ(ReadDateOrder(files, 0, 3, dateOrder), kOk);
  EXPECT_EQ(std::vector<std::uint16_t>(dateOrder, dateOrder + 3),
            (std::vector<std::uint16_t>{0, 1, 2}));
  // One sum stands for five fields that must all start at 0.
  EXPECT_EQ(search.hitsListed + search.level + search.maxLevel + search.minLevel +
                search.totalWeight,
            0);
  EXPECT_EQ(files.titleMatrix.FeatureCount(), 15876);
  EXPECT_EQ(files.nameMatrix.BatchCount(), 1);
  EXPECT_EQ(files.issueMatrix.FeatureCount(), 242);
  EXPECT_EQ(files.issueMatrix.ArticleCount(), 3u);
  EXPECT_EQ(OpenFileCount(), filesBefore + 7);  // data file, six companion files
  db.reset();
  EXPECT_EQ(OpenFileCount(), filesBefore);
}

// Numbers in the files are little-endian: E9 03 is 1001, B8 0B is 3000 and F9 3F 00 00 is 16377.
// The patches with zero bytes give their length explicitly, as a string made from the bare literal
// would end at the first zero. Offset 22 is the second entry of IX3, behind a header of 20 bytes;
// with three articles only 0 to 2 may stand there, each once. The first 32 bytes of IX1 are the
// header and three of its four offsets.
TEST_F(RegisterFilesTest, FailureStatuses) {
  struct Case {
    const char* name;
    // Runs only inside the loop, after the register has been rebuilt, so a damage that reads a
    // file first finds it whole.
    std::function<void()> damage;
    StatusCode status;
    // FRM works here as well, because the data file has the same base name as its companions.
    const char* failedExt;  // nullptr: failed path stays empty
  } cases[] = {
      {"never learned", [&] { std::filesystem::remove(Companion("MT1")); }, kMatrixOpenFailed, nullptr},
      {"matrix signature", [&] { Patch("MT2", 0, "ZRMY"); }, kMatrixOpenFailed, nullptr},
      {"matrix version", [&] { Patch("MT3", 4, std::string("\xE9\x03", 2)); }, kMatrixOpenFailed, nullptr},
      {"short matrix", [&] { WriteFile(Companion("MT3"), "ZRMX"); }, kMatrixOpenFailed, nullptr},
      {"IX3 version 3000", [&] { Patch("IX3", 4, std::string("\xB8\x0B", 2)); }, kMatrixInvalid, nullptr},
      {"IX2 short", [&] { WriteFile(Companion("IX2"), ReadFile(Companion("IX2")).substr(0, 21)); }, kReadError, nullptr},
      {"IX1 missing", [&] { std::filesystem::remove(Companion("IX1")); }, kFileNotFound, "IX1"},
      {"IX2 missing", [&] { std::filesystem::remove(Companion("IX2")); }, kFileNotFound, "IX2"},
      {"data file missing", [&] { std::filesystem::remove(path); }, kFileNotFound, "FRM"},
      // Counts read from the files are bounded before anything is sized by them.
      {"N past the limit", [&] { Patch("MT3", 16, std::string("\xF9\x3F\0\0", 4)); }, kMatrixInvalid, nullptr},
      {"IX3 entry past N", [&] { Patch("IX3", 22, std::string("\x03\0", 2)); }, kIndexInvalid, nullptr},
      // The listing stops after as many hits as were counted: a repeated
      // article would push a hit out of it.
      {"IX3 entry twice", [&] { Patch("IX3", 22, std::string("\x00\0", 2)); }, kIndexInvalid, nullptr},
      {"IX1 without its last entry", [&] { WriteFile(Companion("IX1"), ReadFile(Companion("IX1")).substr(0, 32)); }, kIndexInvalid, nullptr},
      // Changed since it was learned: its new articles would never be found,
      // or hits would show the lines of others.
      {"data file with an article more", [&] { WriteFile(path, ReadFile(path) + Article("Vier", "", "D", "", "  4", " 4", "O06", "", "")); }, kRegisterStale, nullptr},
      {"data file with two bytes more", [&] { WriteFile(path, ReadFile(path) + "\r\n"); }, kRegisterStale, nullptr},
      {"data file a byte shorter", [&] { std::string d = ReadFile(path); d.pop_back(); WriteFile(path, d); }, kRegisterStale, nullptr},
  };
  for (const Case& c : cases) {
    // Writes all seven files again, so that no damage reaches the next case.
    SetUp();
    c.damage();
    std::string failed;
    EXPECT_EQ(Open(failed), c.status) << c.name;
    EXPECT_EQ(failed, c.failedExt ? Companion(c.failedExt) : "") << c.name;
  }
}

// One stray byte after the last article (an end-of-file mark) is what the
// learner leaves alone too; it does not make the register stale.
TEST_F(RegisterFilesTest, OneStrayByteAfterTheLearnedEndIsFine) {
  // The data file is now one byte longer than the last offset in IX1, and that passes. The table
  // above has the neighbours: two bytes more or one byte less make the register stale.
  WriteFile(path, ReadFile(path) + "\x1A");
  std::string failed;
  EXPECT_EQ(Open(failed), kOk);
}

// Only a dot in the last part of the path starts an extension. Replacing from the dot in the
// folder's name would put the companions outside the folder, and a file name without a dot must be
// refused although the folder has one.
TEST(RegisterFiles, DotInFolderNameAndNoExtension) {
  TempDir dir;
  std::filesystem::create_directory(dir.Path("A.B"));
  std::string path = dir.Path("A.B/REG.FRM");
  BuildRegister(path, ThreeArticles());
  EXPECT_TRUE(std::filesystem::exists(dir.Path("A.B/REG.MT1")));
  std::string failed;
  std::unique_ptr<Database> db;
  EXPECT_EQ(OpenDatabase(path, db, failed), kOk);
  EXPECT_EQ(OpenDatabase(dir.Path("A.B/REG"), db, failed), kNoFileExtension);
}

}  // namespace
}  // namespace vesko
