// Appending updates to a register as a user meets it: what the learner would
// refuse never reaches the register, a stray byte at its end is replaced, and
// an update named like the register keeps its bytes.
#include "append_update.h"

#include <gtest/gtest.h>

#include "append_journal.h"
#include "article.h"
#include "data_check.h"
#include "learning.h"
#include "register_files.h"
#include "register_generator.h"
#include "test_util.h"

namespace vesko {
namespace {

using test::Article;
using test::Exists;
using test::ReadFile;
using test::TempDir;
using test::ValidArticle;
using test::WriteFile;

// An article of exactly `bytes` bytes, its line ends included.
std::string ArticleOfBytes(std::size_t bytes) {
  const std::string base = ValidArticle("Lang");
  return Article("Lang", "Untertitel", "Autor", "ab", " 42", " 7", "O95", "",
                 std::string(bytes - base.size() + 9, 'k'));
}

std::int32_t ArticlesLearned(const std::string& path) {
  std::string failed;
  std::unique_ptr<Database> db;
  return OpenDatabase(path, db, failed) == kOk ? db->files.articleCount : -1;
}

class AppendStory : public ::testing::Test {
 protected:
  StatusCode Append(const std::string& update) {
    WriteFile(updatePath, update);
    return AppendUpdate(registerPath, updatePath, {}, line, context);
  }

  TempDir dir;
  std::string registerPath = dir.Path("REG.FRM");
  std::string updatePath = dir.Path("NEU.ZRI");
  std::int32_t line = -1;
  ErrorContext context;
};

// The learner takes articles of up to 512 bytes. An update with a longer one
// is refused where that article starts, and the learned register stays as it
// was, companion files included.
TEST_F(AppendStory, AnArticleLongerThan512BytesIsRefusedAndTheRegisterStillLearns) {
  const std::string old = ValidArticle("Alt 1") + ValidArticle("Alt 2");
  WriteFile(registerPath, old);
  ASSERT_EQ(LearnAndCleanUp(registerPath, {}), kOk);
  const std::string mt1 = ReadFile(dir.Path("REG.MT1"));
  ASSERT_EQ(ArticleOfBytes(513).size(), 513u);

  EXPECT_EQ(Append(ValidArticle("Neu 1") + ArticleOfBytes(513)), kDataFileInvalid);
  EXPECT_EQ(line, 10);
  EXPECT_STREQ(FormatErrorText(kDataFileInvalid), "Formulardatei ist ungültig");
  EXPECT_EQ(ReadFile(registerPath), old);
  EXPECT_EQ(ReadFile(dir.Path("REG.MT1")), mt1);
  // The check alone says the same about the update.
  EXPECT_EQ(CheckDataFile(updatePath, {}, line, context), kDataFileInvalid);
  EXPECT_EQ(line, 10);

  // One byte less is learnable, and is taken.
  EXPECT_EQ(Append(ValidArticle("Neu 1") + ArticleOfBytes(512)), kOk);
  EXPECT_EQ(LearnAndCleanUp(registerPath, {}), kOk);
  EXPECT_EQ(ArticlesLearned(registerPath), 4);
}

// The register's tables hold 16,376 articles: an update that would take it
// past them is refused at the first article too many.
TEST_F(AppendStory, AnUpdatePastTheLastArticleTheRegisterHoldsIsRefused) {
  const std::string old = demo::GenerateRegister(kMaxArticles - 1, 3);
  WriteFile(registerPath, old);
  EXPECT_EQ(Append(ValidArticle("Neu 1") + ValidArticle("Neu 2")), kTooManyArticles);
  EXPECT_EQ(line, 10);
  EXPECT_EQ(ReadFile(registerPath), old);

  EXPECT_EQ(Append(ValidArticle("Neu 1")), kOk);
  EXPECT_EQ(LearnAndCleanUp(registerPath, {}), kOk);
  EXPECT_EQ(ArticlesLearned(registerPath), kMaxArticles);
}

// A register the learner already refuses is not appended to: the fault is the
// register's, so no update line is named.
TEST_F(AppendStory, ARegisterTheLearnerRefusesIsLeftAlone) {
  std::string loneLineFeed = ValidArticle("Alt");
  loneLineFeed.erase(loneLineFeed.find("\r\n"), 1);  // the title ends in LF alone
  std::string nul = ValidArticle("Alt");
  nul[1] = '\0';
  const std::string cases[] = {ValidArticle("Alt") + "ab", ArticleOfBytes(513),
                               ValidArticle("Alt") + loneLineFeed, ValidArticle("Alt") + nul};
  for (const std::string& old : cases) {
    WriteFile(registerPath, old);
    EXPECT_EQ(Append(ValidArticle("Neu")), kDataFileInvalid);
    EXPECT_EQ(line, 0);
    EXPECT_EQ(ReadFile(registerPath), old);
  }
}

// An update whose lines end in CR alone: nothing arrives, and the check says
// which line is at fault instead of reporting success.
TEST_F(AppendStory, LoneCarriageReturnsAreRefusedAtTheFirstLine) {
  std::string update;
  for (int i = 0; i < 10; ++i) update += "Titel\rUnter\rAutor\rab\r 42\r 7\rO95\r\rStichwort\r";
  const std::string old = ValidArticle("Alt");
  WriteFile(registerPath, old);
  EXPECT_EQ(Append(update), kBadLineEnd);
  EXPECT_EQ(line, 1);
  EXPECT_STREQ(context.slots[0], "Zeile 1: Titel");
  EXPECT_EQ(ReadFile(registerPath), old);
  EXPECT_EQ(CheckDataFile(updatePath, {}, line, context), kBadLineEnd);
  EXPECT_EQ(line, 1);
}

// Learn and check take one stray byte after the last article. The new
// articles start where the last old one ends, so the register stays
// learnable with every field in place; a failed append keeps the byte.
TEST_F(AppendStory, AStrayByteAfterTheLastArticleIsReplaced) {
  const std::string articles = ValidArticle("Alt 1") + ValidArticle("Alt 2");
  const std::string update = ValidArticle("Neu 1");
  for (const char* stray : {"\x1A", "\n", "\r"}) {
    SCOPED_TRACE(static_cast<int>(stray[0]));
    WriteFile(registerPath, articles + stray);
    EXPECT_EQ(Append(update + Article("Neu 2", "", "", "", "x", " 1", "O95", "", "")), kBadPage);
    EXPECT_EQ(ReadFile(registerPath), articles + stray);

    EXPECT_EQ(Append(update), kOk);
    EXPECT_EQ(ReadFile(registerPath), articles + update);
    EXPECT_EQ(CheckDataFile(registerPath, {}, line, context), kOk);
    EXPECT_EQ(LearnAndCleanUp(registerPath, {}), kOk);
    EXPECT_EQ(ArticlesLearned(registerPath), 3);
  }
}

// REG.FRM and REG.ZRI side by side. After an append to REG.FRM was killed,
// a check of REG.ZRI reads it and changes nothing, neither REG.ZRI nor the
// half-grown REG.FRM; the register's next job rolls its own append back.
TEST_F(AppendStory, AnUpdateWithTheRegistersStemSurvivesAKilledAppend) {
  updatePath = dir.Path("REG.ZRI");
  const std::string old = ValidArticle("Alt");
  const std::string update = test::Articles(300, "Neu ");
  WriteFile(updatePath, update);
  WriteFile(registerPath, old);
  ASSERT_TRUE(test::KillAppend(registerPath, updatePath, test::KillPoint::kDuringCopy));
  const std::string killed = ReadFile(registerPath);
  ASSERT_GT(killed.size(), old.size());

  EXPECT_EQ(CheckDataFile(updatePath, {}, line, context), kOk);
  EXPECT_EQ(ReadFile(updatePath), update);
  EXPECT_EQ(CheckDataFile(registerPath, {}, line, context), kOk);  // whole articles so far
  EXPECT_EQ(ReadFile(registerPath), killed);
  EXPECT_TRUE(Exists(registerPath + ".JRN"));

  EXPECT_EQ(AppendUpdate(registerPath, updatePath, {}, line, context), kOk);
  EXPECT_EQ(ReadFile(registerPath), old + update);
  EXPECT_EQ(ReadFile(updatePath), update);
  EXPECT_FALSE(Exists(registerPath + ".JRN"));
}

// The append and the learning after it hold the register together: no other
// job can see the grown data file before it is learned.
TEST_F(AppendStory, AppendAndLearningHoldTheRegisterTogether) {
  WriteFile(registerPath, ValidArticle("Alt"));
  ASSERT_EQ(LearnAndCleanUp(registerPath, {}), kOk);
  WriteFile(updatePath, ValidArticle("Neu"));
  RegisterHold hold;
  ASSERT_EQ(AppendUpdate(registerPath, updatePath, {}, line, context, &hold), kOk);
  ASSERT_TRUE(hold.Held());
  EXPECT_EQ(ArticlesLearned(registerPath), -1);  // refused: held
  EXPECT_EQ(LearnAndCleanUp(registerPath, {}), kAccessDenied);
  EXPECT_EQ(LearnHeldAndCleanUp(hold, {}), kOk);
  hold.Release();
  EXPECT_EQ(ArticlesLearned(registerPath), 2);
}

// Killed after its copy and before the learning: the register's data file has
// the new articles, its learned files do not. A search says so instead of
// answering from the old files, and running the same append again (the
// natural retry) does not add the articles twice; learning finishes the job.
TEST_F(AppendStory, KilledBeforeLearningTheRegisterAsksToBeLearnedAgain) {
  const std::string old = ValidArticle("Alt 1") + ValidArticle("Alt 2");
  const std::string update = ValidArticle("Neu 1") + ValidArticle("Neu 2") + "\x1A";
  WriteFile(registerPath, old);
  ASSERT_EQ(LearnAndCleanUp(registerPath, {}), kOk);
  WriteFile(updatePath, update);
  ASSERT_TRUE(test::KillAppend(registerPath, updatePath, test::KillPoint::kBeforeLearning));
  const std::string grown = old + update.substr(0, update.size() - 1);
  ASSERT_EQ(ReadFile(registerPath), grown);

  std::string failed;
  std::unique_ptr<Database> db;
  EXPECT_EQ(OpenDatabase(registerPath, db, failed), kRegisterStale);
  EXPECT_EQ(StatusMessageText(kRegisterStale),
            "\nDie Formulardatei wurde seit dem letzten Lernen geändert. Daten neu lernen!\n\n");

  EXPECT_EQ(AppendUpdate(registerPath, updatePath, {}, line, context), kAlreadyAppended);
  EXPECT_EQ(ReadFile(registerPath), grown);
  EXPECT_EQ(LearnAndCleanUp(registerPath, {}), kOk);
  EXPECT_EQ(ArticlesLearned(registerPath), 4);
}

// Leaving articles out appends exactly the others, in one piece; the left
// out ones are still checked, and nothing new leaves the register untouched.
TEST_F(AppendStory, ArticlesLeftOutAreCheckedButNotAppended) {
  const std::string old = ValidArticle("Alt 1") + ValidArticle("Alt 2") + "\x1A";
  WriteFile(registerPath, old);
  WriteFile(updatePath, ValidArticle("Alt 2") + ValidArticle("Neu 1") + ValidArticle("Alt 1") +
                            ValidArticle("Neu 2"));
  const std::vector<bool> repeats = {true, false, true};  // the fourth is kept
  AppendOutcome outcome;
  ASSERT_EQ(AppendUpdate(registerPath, updatePath, {}, line, context, nullptr, &repeats, &outcome),
            kOk);
  EXPECT_EQ(ReadFile(registerPath), old.substr(0, old.size() - 1) + ValidArticle("Neu 1") +
                                        ValidArticle("Neu 2"));
  EXPECT_EQ(outcome.appended, 2);
  EXPECT_EQ(outcome.leftOut, 2);
  EXPECT_EQ(outcome.articles, 4);
  EXPECT_FALSE(Exists(registerPath + ".JRN"));

  const std::string now = ReadFile(registerPath);
  const std::vector<bool> all = {true, true, true, true};
  ASSERT_EQ(AppendUpdate(registerPath, updatePath, {}, line, context, nullptr, &all, &outcome),
            kOk);
  EXPECT_EQ(ReadFile(registerPath), now);
  EXPECT_EQ(outcome.appended, 0);
  EXPECT_EQ(outcome.articles, 4);

  WriteFile(updatePath, ValidArticle("Alt 1") + Article("Neu", "", "", "", "4x2", " 1", "O95", "", ""));
  EXPECT_EQ(AppendUpdate(registerPath, updatePath, {}, line, context, nullptr, &all), kBadPage);
  EXPECT_EQ(line, 14);
  EXPECT_EQ(ReadFile(registerPath), now);
}

// What is left out does not count against the learner's limit.
TEST_F(AppendStory, AFullRegisterTakesAnUpdateWhoseNewArticlesFit) {
  const std::string full = demo::GenerateRegister(kMaxArticles - 1, 11);
  WriteFile(registerPath, full);
  WriteFile(updatePath, ValidArticle("Doppelt") + ValidArticle("Neu"));
  const std::vector<bool> first = {true};
  EXPECT_EQ(AppendUpdate(registerPath, updatePath, {}, line, context, nullptr, nullptr),
            kTooManyArticles);
  AppendOutcome outcome;
  ASSERT_EQ(AppendUpdate(registerPath, updatePath, {}, line, context, nullptr, &first, &outcome),
            kOk);
  EXPECT_EQ(ReadFile(registerPath), full + ValidArticle("Neu"));
  EXPECT_EQ(outcome.articles, kMaxArticles);
}

// Whichever file operation fails, an append with articles left out ends with
// the register as it was or with exactly the new articles added, and no
// journal left behind once the next job has looked.
TEST_F(AppendStory, LeavingArticlesOutKeepsTheAppendAllOrNothing) {
  const std::string old = ValidArticle("Alt 1") + ValidArticle("Alt 2");
  const std::string grown = old + ValidArticle("Neu 1") + ValidArticle("Neu 2");
  WriteFile(updatePath, ValidArticle("Alt 2") + ValidArticle("Neu 1") + ValidArticle("Neu 2"));
  const std::vector<bool> repeats = {true};
  test::SweepFileFaults(
      [&] { return AppendUpdate(registerPath, updatePath, {}, line, context, nullptr, &repeats); },
      [&](StatusCode status, long, FileFault) {
        RegisterHold hold;  // rolls back what a failed end of the journal left
        ASSERT_EQ(HoldRegister(registerPath, hold), kOk);
        const std::string now = ReadFile(registerPath);
        EXPECT_TRUE(status == kOk ? now == grown : now == old) << status;
        EXPECT_FALSE(Exists(registerPath + ".JRN"));
      },
      [&] { WriteFile(registerPath, old); });
}

TEST_F(AppendStory, TheSameUpdateAgainIsStillToldWhenItsArticlesAreLeftOut) {
  WriteFile(registerPath, ValidArticle("Alt"));
  WriteFile(updatePath, ValidArticle("Neu"));
  ASSERT_EQ(AppendUpdate(registerPath, updatePath, {}, line, context), kOk);
  const std::vector<bool> all = {true};
  EXPECT_EQ(AppendUpdate(registerPath, updatePath, {}, line, context, nullptr, &all),
            kAlreadyAppended);
  EXPECT_EQ(ReadFile(registerPath), ValidArticle("Alt") + ValidArticle("Neu"));
}

}  // namespace
}  // namespace vesko
