// Correcting an article of a register as the entry form does: only its lines
// change, the old data file stays as one backup, a register that another
// program changed meanwhile is left alone, and an article typed in a form is
// appended without a file of its own.
#include "article_edit.h"

#include <gtest/gtest.h>

#include "append_update.h"
#include "data_check.h"
#include "learning.h"
#include "register_files.h"
#include "test_util.h"

namespace vesko {
namespace {

using test::Article;
using test::Exists;
using test::ReadFile;
using test::TempDir;
using test::ValidArticle;
using test::WriteFile;

// The values go by position, in the order of the record's fields, so a change of that order must
// be followed here. The eighth field stays empty.
ArticleRecord Record(const std::string& title) {
  return {title, "Untertitel", "Autor", "ab", " 42", " 7", "O95", "", "Stichwort"};
}

// Each test starts with a learned register of three articles, which the calls below address as 0,
// 1 and 2.
class EditStory : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(registerPath, old);
    // Learning writes the companion files, so tests start from a complete register. If it fails,
    // gtest skips the test body.
    ASSERT_EQ(LearnAndCleanUp(registerPath, {}), kOk);
  }

  // Members are initialised in the order they are declared: registerPath needs dir, and old needs
  // the three articles, so dir stays first and old last.
  TempDir dir;
  std::string registerPath = dir.Path("REG.FRM");
  const std::string first = ValidArticle("Erster");
  // The missing letter is the fault that the first test corrects.
  const std::string second = ValidArticle("Zweiter mit Tippfehlr");
  const std::string third = ValidArticle("Dritter");
  const std::string old = first + second + third;
};

TEST_F(EditStory, ACorrectionRewritesOnlyItsLinesKeepsTheBackupAndRelearns) {
  ArticleSnapshot snapshot;
  // Articles count from 0, so 1 is the second. The snapshot keeps the raw bytes beside the decoded
  // record, and ReplaceArticle later uses it to tell whether the register is still the one that
  // was read.
  ASSERT_EQ(ReadArticleForEdit(registerPath, 1, snapshot), kOk);
  EXPECT_EQ(snapshot.bytes, second);
  EXPECT_EQ(snapshot.record.title, "Zweiter mit Tippfehlr");

  ArticleRecord edited = snapshot.record;
  // Longer than the old title, so the third article moves within the file and must arrive there
  // unchanged.
  edited.title = "Zweiter ohne Tippfehler, etwas länger";
  std::string backup;
  RegisterHold hold;
  // Passing a hold keeps the register held after the replacement. Learning then runs under that
  // same hold, and only afterwards is it released, so no other job gets in between.
  ASSERT_EQ(ReplaceArticle(registerPath, snapshot, edited, backup, &hold), kOk);
  ASSERT_EQ(LearnHeldAndCleanUp(hold, {}), kOk);
  hold.Release();

  // Compares the whole file: the neighbours must be the same byte for byte.
  EXPECT_EQ(ReadFile(registerPath), first + EncodeArticle(edited) + third);
  EXPECT_EQ(backup, dir.Path("REG.FRM.vor-Bearbeitung"));
  EXPECT_EQ(ReadFile(backup), old);
  std::string failed;
  std::unique_ptr<Database> db;
  ASSERT_EQ(OpenDatabase(registerPath, db, failed), kOk);  // learned: not stale
  EXPECT_EQ(db->files.articleCount, 3);
}

// Whichever file operation fails, the data file is whole: its old bytes, or
// the corrected ones with the backup beside it. No temporary stays behind.
TEST_F(EditStory, AFailingFileOperationLeavesTheOldOrTheNewDataFile) {
  ArticleSnapshot snapshot;
  ASSERT_EQ(ReadArticleForEdit(registerPath, 1, snapshot), kOk);
  const std::string corrected = first + EncodeArticle(Record("Zweiter")) + third;
  // Shared by all runs and not cleared between them, so the check on its emptiness below holds
  // only if ReplaceArticle itself empties it when the correction did not go in.
  std::string backup;
  const long runs = test::SweepFileFaults(
      [&] { return ReplaceArticle(registerPath, snapshot, Record("Zweiter"), backup); },
      [&](StatusCode status, long operation, FileFault) {
        const std::string now = ReadFile(registerPath);
        if (status == kOk) {
          EXPECT_EQ(now, corrected) << operation;
        } else {
          // The folder sync after the rename is the one failure past it.
          EXPECT_TRUE(now == old || now == corrected) << operation;
        }
        // The caller learns whenever the correction is in.
        EXPECT_EQ(!backup.empty(), now == corrected) << operation;
        // The backup is required only once the correction is in. For a run that failed earlier,
        // the test leaves open whether one exists.
        if (now == corrected) {
          EXPECT_EQ(ReadFile(BackupPath(registerPath)), old) << operation;
        }
        // Temporaries are recognised by a leading dot. The iterator itself skips the entries for
        // the folder and its parent.
        for (const auto& entry : std::filesystem::directory_iterator(dir.root())) {
          EXPECT_NE(entry.path().filename().string()[0], '.') << operation;
        }
      },
      [&] {
        // Puts the starting state back. Without it the snapshot would no longer match after a
        // successful run, and later runs would end in kRegisterChanged instead of reaching the
        // next operation. Removing a backup that is not there is no error.
        WriteFile(registerPath, old);
        std::filesystem::remove(BackupPath(registerPath));
      });
  // Makes sure that the sweep really went through the steps of a replacement and did not end after
  // the first few.
  EXPECT_GT(runs, 10);
}

TEST_F(EditStory, OnlyOneBackupIsKeptTheDataFileAsBeforeTheLastCorrection) {
  for (const char* title : {"Erste Fassung", "Zweite Fassung"}) {
    ArticleSnapshot snapshot;
    ASSERT_EQ(ReadArticleForEdit(registerPath, 0, snapshot), kOk);
    // Read afresh on each pass: the second time it already holds "Erste Fassung", and that, not
    // the first state of the file, must be in the backup.
    const std::string before = ReadFile(registerPath);
    std::string backup;
    ASSERT_EQ(ReplaceArticle(registerPath, snapshot, Record(title), backup), kOk);
    EXPECT_EQ(ReadFile(backup), before);
  }
  int backups = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.root())) {
    // Adds 1 for each match. Looking for part of the name also catches a second backup under a
    // longer or numbered name.
    backups += entry.path().filename().string().find("vor-Bearbeitung") != std::string::npos;
  }
  EXPECT_EQ(backups, 1);
  // Not taken for a killed write's temporary of the data file.
  int removed = 0;
  ASSERT_EQ(FileRemoveStaleTemporaries(registerPath, 0, removed), kOk);
  EXPECT_TRUE(Exists(BackupPath(registerPath)));
}

TEST_F(EditStory, ARegisterChangedSinceTheFormOpenedIsNotOverwritten) {
  ArticleSnapshot snapshot;
  ASSERT_EQ(ReadArticleForEdit(registerPath, 2, snapshot), kOk);
  // Another copy appends meanwhile; then one changes a byte, keeping the length.
  const std::string appended = old + ValidArticle("Nachtrag");
  // The bytes of article 2 are still the same and in the same place, yet the replacement is
  // refused: the register as a whole must match the snapshot, not just the article.
  WriteFile(registerPath, appended);
  std::string backup;
  EXPECT_EQ(ReplaceArticle(registerPath, snapshot, Record("Neu"), backup), kRegisterChanged);
  EXPECT_EQ(ReadFile(registerPath), appended);
  EXPECT_FALSE(Exists(BackupPath(registerPath)));

  std::string sameLength = old;
  // Changes a byte of the first article while the snapshot is of the third, so neither the length
  // nor the article's own bytes give the change away.
  sameLength[0] = 'e';
  WriteFile(registerPath, sameLength);
  EXPECT_EQ(ReplaceArticle(registerPath, snapshot, Record("Neu"), backup), kRegisterChanged);
  EXPECT_EQ(ReadFile(registerPath), sameLength);
}

TEST_F(EditStory, AnArticleTheCheckRefusesChangesNothing) {
  ArticleSnapshot snapshot;
  ASSERT_EQ(ReadArticleForEdit(registerPath, 0, snapshot), kOk);
  ArticleRecord edited = Record("Titel");
  edited.page = "4a2";
  std::string backup;
  EXPECT_EQ(ReplaceArticle(registerPath, snapshot, edited, backup), kBadPage);
  // Written as it stands, this title would make ten lines of one article and shift each line after
  // it in the data file.
  edited = Record("Zwei\r\nZeilen");
  EXPECT_EQ(ReplaceArticle(registerPath, snapshot, edited, backup), kBadLineEnd);
  EXPECT_EQ(ReadFile(registerPath), old);
  // The check comes before any writing, so a refused article does not even leave a backup.
  EXPECT_FALSE(Exists(BackupPath(registerPath)));
}

TEST_F(EditStory, AnArticlePastTheLastIsNotFound) {
  ArticleSnapshot snapshot;
  // Three articles count from 0 to 2, so 3 is the first number past the end.
  EXPECT_EQ(ReadArticleForEdit(registerPath, 3, snapshot), kArticleNotFound);
}

TEST_F(EditStory, ARegisterHeldByAnotherJobIsRefusedUntouched) {
  ArticleSnapshot snapshot;
  ASSERT_EQ(ReadArticleForEdit(registerPath, 0, snapshot), kOk);
  RegisterHold other;
  // Taken only after the snapshot, so it is the replacement that meets the foreign hold. A second
  // hold within the same process is enough to refuse it.
  ASSERT_EQ(HoldRegister(registerPath, other), kOk);
  std::string backup;
  EXPECT_EQ(ReplaceArticle(registerPath, snapshot, Record("Neu"), backup), kAccessDenied);
  EXPECT_EQ(ReadFile(registerPath), old);
}

// The new data file is held before it takes the name: no other program gets
// the register between the rename and the learning.
TEST_F(EditStory, TheRegisterStaysHeldAcrossTheRename) {
  ArticleSnapshot snapshot;
  ASSERT_EQ(ReadArticleForEdit(registerPath, 0, snapshot), kOk);
  RegisterHold hold;
  std::string backup;
  ASSERT_EQ(ReplaceArticle(registerPath, snapshot, Record("Neu"), backup, &hold), kOk);
  // The file under this name is now the new one, so the hold must have come along with it. The
  // answer is true although the hold is the test's own.
  EXPECT_TRUE(RegisterInUseElsewhere(registerPath));
  hold.Release();
  EXPECT_FALSE(RegisterInUseElsewhere(registerPath));
}

// Two digits stand for the years 1970 to 2069. Four digits are cut to two only inside that range:
// 1969 would be stored as 69 and read back as 2069, so it is refused, and 2070 likewise.
TEST(ArticleFields, YearsAndAlignedNumbersAreStoredAsTheDataFileWantsThem) {
  struct Case {
    const char* typed;
    bool taken;
    const char* stored;
  };
  const Case cases[] = {
      {"94", true, "94"},  {"1994", true, "94"}, {"2005", true, "05"}, {"1970", true, "70"},
      {"2069", true, "69"}, {"1969", false, ""}, {"2070", false, ""},  {"9", false, ""},
      {"199", false, ""},  {"19a4", false, ""},  {"", false, ""},
  };
  for (const Case& c : cases) {
    std::string stored;
    EXPECT_EQ(TwoDigitYear(c.typed, stored), c.taken) << c.typed;
    // What stored holds after a refusal is left open, so it is compared only for years that were
    // taken.
    if (c.taken) {
      EXPECT_EQ(stored, c.stored) << c.typed;
    }
  }
  EXPECT_EQ(RightAligned("7", 3), "  7");
  EXPECT_EQ(RightAligned("42", 2), "42");
  // Blanks fill up from the left, but a text that is already too wide is never cut.
  EXPECT_EQ(RightAligned("1234", 3), "1234");
}

TEST(ArticleFields, AnArticleOver512BytesIsRefusedAsAWhole) {
  ArticleRecord article = Record("Titel");
  article.keywords = std::string(512, 'k');
  int line = 0;
  EXPECT_EQ(CheckArticle(article, line), kArticleTooLong);
  // The keywords fill 512 bytes by themselves and the other lines come on top. No single line is
  // to blame for the total, which -1 says.
  EXPECT_EQ(line, -1);
}

TEST(AppendFromMemory, AnArticleTypedInIsAppendedWithoutAFileOfItsOwn) {
  TempDir dir;
  const std::string registerPath = dir.Path("REG.FRM");
  WriteFile(registerPath, ValidArticle("Alt"));
  const std::string typed = EncodeArticle(Record("Neu erfasst"));
  std::int32_t line = 0;
  ErrorContext context;
  RegisterHold hold;
  // Takes the article as bytes in memory and keeps the register held, so that learning can follow
  // before another job gets at it.
  ASSERT_EQ(AppendArticles(registerPath, typed, {}, line, context, &hold), kOk);
  ASSERT_EQ(LearnHeldAndCleanUp(hold, {}), kOk);
  hold.Release();
  EXPECT_EQ(ReadFile(registerPath), ValidArticle("Alt") + typed);
  int files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.root())) {
    ++files;
  }
  EXPECT_EQ(files, 7);  // the data file and its six companions

  // A fault is refused with its line, and nothing is appended.
  ArticleRecord bad = Record("Kaputt");
  bad.issue = "x7";
  EXPECT_EQ(AppendArticles(registerPath, EncodeArticle(bad), {}, line, context), kBadIssue);
  EXPECT_EQ(line, 6);
  EXPECT_EQ(ReadFile(registerPath), ValidArticle("Alt") + typed);
}

TEST(CollectIntoUpdate, ArticlesGatherInAnUpdateTheCheckPasses) {
  TempDir dir;
  const std::string updatePath = dir.Path("WOCHE.ZRI");
  const std::string registerPath = dir.Path("REG.FRM");
  WriteFile(registerPath, ValidArticle("Alt"));
  std::int32_t line = -1;
  // The update does not exist yet, so the first call creates it and the second adds to it. The
  // list names the registers that must not be the target.
  ASSERT_EQ(CollectArticle(updatePath, {registerPath}, Record("Eins"), line), kOk);
  ASSERT_EQ(CollectArticle(updatePath, {registerPath}, Record("Zwei"), line), kOk);
  EXPECT_EQ(ReadFile(updatePath), EncodeArticle(Record("Eins")) + EncodeArticle(Record("Zwei")));
  ErrorContext context;
  EXPECT_EQ(CheckDataFile(updatePath, {}, line, context), kOk);
}

TEST(CollectIntoUpdate, AFileThatIsNoCleanUpdateOrIsTheRegisterKeepsItsBytes) {
  TempDir dir;
  const std::string registerPath = dir.Path("REG.FRM");
  WriteFile(registerPath, ValidArticle("Alt"));
  struct Case {
    const char* name;
    std::string bytes;
    StatusCode expected;
  };
  // The end-of-file mark in STRAY.ZRI is accepted when a catalogue loads a register, but not here:
  // a new article appended behind it would begin with the mark in its title line.
  const Case cases[] = {
      {"LF.ZRI", "Titel\nUntertitel\n", kBadLineEnd},
      {"STRAY.ZRI", ValidArticle("A") + "\x1a", kBadLineEnd},
      // An article cut short shifts the new one: its subtitle lands in the editor line.
      {"HALF.ZRI", "Titel\r\nUntertitel\r\n", kBadEditor},
      {"REG.FRM", ValidArticle("Alt"), kOutputIsInput},
      {"REG.MT1", "", kCompanionName},
  };
  for (const Case& c : cases) {
    const std::string path = dir.Path(c.name);
    // REG.FRM is already there with the bytes its case expects, so only the other files are
    // written.
    if (!Exists(path)) WriteFile(path, c.bytes);
    std::int32_t line = 0;
    EXPECT_EQ(CollectArticle(path, {registerPath}, Record("Neu"), line), c.expected) << c.name;
    // The refusal must come before the file is touched, whichever rule it breaks.
    EXPECT_EQ(ReadFile(path), c.bytes) << c.name;
  }
}

}  // namespace
}  // namespace vesko
