#include "append_journal.h"

#include <gtest/gtest.h>

#include "append_update.h"
#include "data_check.h"
#include "learning.h"
#include "register_builder.h"
#include "register_files.h"
#include "test_util.h"

namespace vesko {
namespace {

using test::Article;
using test::Exists;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

class JournalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    old = Article("Alt", "", "", "", "  1", " 1", "O94", "", "") +
          Article("Auch alt", "", "", "", "  2", " 2", "O94", "", "");
    WriteFile(path, old);
  }
  // What a killed append leaves: the journal, and part of the update.
  void InterruptedAppend(const std::string& partial) {
    const auto length = static_cast<std::int32_t>(old.size());
    ASSERT_EQ(BeginAppendJournal(path, {length, length, 0}), kOk);
    WriteFile(path, old + partial);
  }

  TempDir dir;
  std::string path = dir.Path("REG.FRM");
  std::string journal = dir.Path("REG.FRM.JRN");
  std::string old;
};

TEST_F(JournalTest, JournalBytes) {
  ASSERT_EQ(BeginAppendJournal(path, {0x01020304, 0x01020303, 0x1A}), kOk);
  // FNV-1a of the first 16 bytes, worked out by hand from its definition.
  std::string bytes = ReadFile(journal);
  ASSERT_EQ(bytes.size(), 20u);
  EXPECT_EQ(bytes.substr(0, 16), std::string("VKJ2\x04\x03\x02\x01\x03\x03\x02\x01\x1A\0\0\0", 16));
  std::uint32_t hash = 2166136261u;
  for (int i = 0; i < 16; ++i) hash = (hash ^ static_cast<std::uint8_t>(bytes[i])) * 16777619u;
  EXPECT_EQ(bytes.substr(16), std::string({static_cast<char>(hash), static_cast<char>(hash >> 8),
                                           static_cast<char>(hash >> 16),
                                           static_cast<char>(hash >> 24)}));
}

// A register that ended in a stray byte gets it back.
TEST_F(JournalTest, RecoveryRestoresAReplacedStrayByte) {
  const auto length = static_cast<std::int32_t>(old.size());
  WriteFile(path, old + "\x1A");
  ASSERT_EQ(BeginAppendJournal(path, {length + 1, length, 0x1A}), kOk);
  WriteFile(path, old + "Neu\r\n");
  EXPECT_EQ(RecoverInterruptedAppend(path), kOk);
  EXPECT_EQ(ReadFile(path), old + "\x1A");
  EXPECT_FALSE(Exists(journal));
}

TEST_F(JournalTest, RecoveryCutsTheDataFileBackAndRemovesTheJournal) {
  InterruptedAppend("Neu\r\n\r\nAut");
  EXPECT_EQ(RecoverInterruptedAppend(path), kOk);
  EXPECT_EQ(ReadFile(path), old);
  EXPECT_FALSE(Exists(journal));
  EXPECT_EQ(RecoverInterruptedAppend(path), kOk);  // nothing left to do
  EXPECT_EQ(ReadFile(path), old);
}

TEST_F(JournalTest, TornJournalIsDroppedAndTheDataFileKept) {
  for (std::string torn : {std::string(""), std::string("VKJ2\x10\0\0", 7),
                           std::string("VKJ2\x10\0\0\0\x10\0\0\0\0\0\0\0\0\0\0\0", 20)}) {
    WriteFile(journal, torn);
    EXPECT_EQ(RecoverInterruptedAppend(path), kOk);
    EXPECT_EQ(ReadFile(path), old);
    EXPECT_FALSE(Exists(journal));
  }
}

// Every job on the register rolls an interrupted append back first; a check
// only reads and leaves the journal to them.
TEST_F(JournalTest, EveryJobRollsBackFirst) {
  const std::string partial = "Halb\r\n";
  struct Job {
    const char* name;
    std::function<StatusCode()> run;
  } jobs[] = {
      {"open", [&] {
         std::string failed;
         std::unique_ptr<Database> db;
         StatusCode status = OpenDatabase(path, db, failed);
         return status == kMatrixOpenFailed ? kOk : status;  // never learned
       }},
      {"learn", [&] { return LearnAndCleanUp(path, {}); }},
      {"append", [&] {
         WriteFile(dir.Path("U.ZRI"), Article("Neu", "", "", "", "  3", " 3", "O95", "", ""));
         std::int32_t line = 0;
         ErrorContext context;
         StatusCode status = AppendUpdate(path, dir.Path("U.ZRI"), {}, line, context);
         if (status == kOk && ReadFile(path) == old + ReadFile(dir.Path("U.ZRI"))) {
           WriteFile(path, old);  // the complete append is what it should be
         }
         return status;
       }},
  };
  for (const Job& job : jobs) {
    InterruptedAppend(partial);
    EXPECT_EQ(job.run(), kOk) << job.name;
    EXPECT_EQ(ReadFile(path), old) << job.name;
    EXPECT_FALSE(Exists(journal)) << job.name;
  }
}

// A register that one user has open, or is learning, is not learned, appended
// to or rolled back by another.
TEST(RegisterLock, OpenRegisterRefusesLearnAndAppend) {
  TempDir dir;
  std::string path = dir.Path("REG.FRM");
  test::BuildRegister(path, {Article("Eins", "", "", "", "  1", " 1", "O94", "", "")});
  const std::string mt1 = ReadFile(dir.Path("REG.MT1"));
  std::string failed;
  std::unique_ptr<Database> db;
  ASSERT_EQ(OpenDatabase(path, db, failed), kOk);

  EXPECT_EQ(LearnAndCleanUp(path, {}), kAccessDenied);
  EXPECT_EQ(ReadFile(dir.Path("REG.MT1")), mt1);  // not cleaned up: not ours
  WriteFile(dir.Path("U.ZRI"), Article("Neu", "", "", "", "  3", " 3", "O95", "", ""));
  std::int32_t line = 0;
  ErrorContext context;
  EXPECT_EQ(AppendUpdate(path, dir.Path("U.ZRI"), {}, line, context), kAccessDenied);
  EXPECT_FALSE(Exists(dir.Path("REG.FRM.JRN")));
  // Searching alongside is fine.
  std::unique_ptr<Database> second;
  EXPECT_EQ(OpenDatabase(path, second, failed), kOk);
  second.reset();
  db.reset();
  EXPECT_EQ(LearnAndCleanUp(path, {}), kOk);
}

TEST(RegisterLock, LearningRefusesOpenAndASecondLearn) {
  TempDir dir;
  std::string path = dir.Path("REG.FRM");
  WriteFile(path, Article("Eins", "", "", "", "  1", " 1", "O94", "", ""));
  ASSERT_EQ(LearnAndCleanUp(path, {}), kOk);
  StatusCode openStatus = kOk, learnStatus = kOk;
  bool asked = false;
  LearnObserver observer;
  observer.progress = [&](int) {
    if (!asked) {
      asked = true;
      std::string failed;
      std::unique_ptr<Database> db;
      openStatus = OpenDatabase(path, db, failed);
      learnStatus = LearnAndCleanUp(path, {});
    }
    return true;
  };
  EXPECT_EQ(LearnAndCleanUp(path, observer), kOk);
  EXPECT_TRUE(asked);
  EXPECT_EQ(openStatus, kAccessDenied);
  EXPECT_EQ(learnStatus, kAccessDenied);
  std::string failed;
  std::unique_ptr<Database> db;
  EXPECT_EQ(OpenDatabase(path, db, failed), kOk);  // the first learn's files are whole
}

}  // namespace
}  // namespace vesko
