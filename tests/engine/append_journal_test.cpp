// The journal of an append as the user meets it after a crash: a killed
// append is undone by the next job on its register, and nothing else at the
// journal's name is ever applied to it.
#include "append_journal.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include "append_update.h"
#include "data_check.h"
#include "learning.h"
#include "register_builder.h"
#include "register_files.h"
#include "test_util.h"

namespace vesko {
namespace {

using test::Article;
using test::Articles;
using test::Exists;
using test::KillAppend;
using test::KillPoint;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

namespace fs = std::filesystem;

// Every entry of a folder: a file's bytes, a link's target, or "<folder>".
std::map<std::string, std::string> Entries(const fs::path& folder) {
  std::map<std::string, std::string> entries;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (entry.is_symlink()) {
      entries[name] = "-> " + fs::read_symlink(entry.path()).string();
    } else if (entry.is_directory()) {
      entries[name] = "<folder>";
    } else {
      entries[name] = ReadFile(entry.path().string());
    }
  }
  return entries;
}

std::int32_t ArticlesFound(const std::string& path) {
  std::string failed;
  std::unique_ptr<Database> db;
  const StatusCode status = OpenDatabase(path, db, failed);
  return status == kOk ? db->files.articleCount : -static_cast<std::int32_t>(status);
}

class JournalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(path, old);
    WriteFile(updatePath, update);
    SetJournalNoticeHandler([this](const std::string& from, const std::string& to) {
      notices.push_back({from, to});
    });
  }
  void TearDown() override { SetJournalNoticeHandler({}); }

  TempDir dir;
  std::string path = dir.Path("REG.FRM");
  std::string journal = dir.Path("REG.FRM.JRN");
  std::string updatePath = dir.Path("NEU.ZRI");
  std::string old = Articles(2, "Alt ");
  std::string update = Articles(300, "Neu ");  // long enough to be killed in the copy
  std::vector<std::pair<std::string, std::string>> notices;
};

TEST(JournalLayout, BytesAsDocumented) {
  AppendRecord record;
  record.oldLength = 0x01020304;
  record.start = 0x01020303;
  record.plannedEnd = 0x01030000;
  record.strayByte = 0x1A;
  record.inode = 0x1122334455667788ull;
  record.prefixCheck = 0x99AABBCCDDEEFF00ull;
  record.head = "Titel\r\n";
  const std::string bytes = EncodeJournal(record);
  const std::string expected =
      std::string("VKJ3\x04\x03\x02\x01\x03\x03\x02\x01\x00\x00\x03\x01\x1A\0\0\0", 20) +
      std::string("\x88\x77\x66\x55\x44\x33\x22\x11\x00\xFF\xEE\xDD\xCC\xBB\xAA\x99", 16) +
      std::string("\x07\0\0\0", 4) + "Titel\r\n";
  ASSERT_EQ(bytes.size(), expected.size() + 4);
  EXPECT_EQ(bytes.substr(0, expected.size()), expected);
  // FNV-1a over everything before it, worked out from its definition.
  std::uint32_t hash = 2166136261u;
  for (char c : expected) hash = (hash ^ static_cast<std::uint8_t>(c)) * 16777619u;
  EXPECT_EQ(bytes.substr(expected.size()),
            std::string({static_cast<char>(hash), static_cast<char>(hash >> 8),
                         static_cast<char>(hash >> 16), static_cast<char>(hash >> 24)}));

  AppendRecord decoded;
  ASSERT_TRUE(DecodeJournal(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(),
                            decoded));
  EXPECT_EQ(decoded.plannedEnd, record.plannedEnd);
  EXPECT_EQ(decoded.inode, record.inode);
  EXPECT_EQ(decoded.prefixCheck, record.prefixCheck);
  EXPECT_EQ(decoded.head, record.head);
  // Torn anywhere, or one bit off, it is no journal.
  for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
    EXPECT_FALSE(DecodeJournal(reinterpret_cast<const std::uint8_t*>(bytes.data()), cut, decoded));
  }
  std::string flipped = bytes;
  flipped[25] ^= 1;
  EXPECT_FALSE(DecodeJournal(reinterpret_cast<const std::uint8_t*>(flipped.data()),
                             flipped.size(), decoded));
}

// The check value must not depend on how the bytes arrive, and must tell
// apart files that differ in one byte, in order or by a trailing zero.
TEST(JournalLayout, PrefixCheckSeesEveryByteWhateverThePieces) {
  std::string text = Articles(3, "Pruef ");
  auto check = [](const std::string& bytes, std::size_t piece) {
    PrefixCheck c;
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
      c.Update(reinterpret_cast<const std::uint8_t*>(bytes.data()) + at,
               std::min(piece, bytes.size() - at));
    }
    return c.Value();
  };
  const std::uint64_t whole = check(text, text.size());
  for (std::size_t piece : {1, 3, 7, 8, 9, 100}) EXPECT_EQ(check(text, piece), whole) << piece;
  std::string changed = text;
  changed[text.size() / 2] ^= 0x20;
  std::string swapped = text;
  std::swap(swapped[10], swapped[11]);
  EXPECT_NE(check(changed, 8), whole);
  EXPECT_NE(check(swapped, 8), whole);
  EXPECT_NE(check(text + std::string(1, '\0'), 8), whole);
  EXPECT_NE(check(text.substr(0, text.size() - 1), 8), whole);
}

// Killed in the middle of its copy, an append is undone by whatever job
// comes next on the register, and a stray end-of-file byte comes back.
TEST_F(JournalTest, KilledAppendIsUndoneByTheNextJob) {
  struct Job {
    const char* name;
    std::function<StatusCode()> run;
  } jobs[] = {
      {"search", [&] {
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
  for (const std::string& tail : {std::string(), std::string("\x1A")}) {
    for (const Job& job : jobs) {
      WriteFile(path, old + tail);
      ASSERT_TRUE(KillAppend(path, updatePath, KillPoint::kDuringCopy)) << job.name;
      ASSERT_TRUE(Exists(journal));
      ASSERT_GT(ReadFile(path).size(), old.size() + 1000) << "the copy had begun";
      EXPECT_EQ(job.run(), kOk) << job.name;
      EXPECT_EQ(ReadFile(path), std::string(job.name) == "append" ? old : old + tail) << job.name;
      EXPECT_FALSE(Exists(journal)) << job.name;
    }
  }
  EXPECT_TRUE(notices.empty());
}

// Whatever stands at REG.FRM.JRN that is not the journal of this very file,
// as the interrupted append left it, is set aside and reported once; every
// byte of the register stays as it was, and it can be searched.
TEST_F(JournalTest, WhatIsNotThisFilesJournalIsSetAsideNeverApplied) {
  const std::vector<std::string> mine = {test::ValidArticle("Mein 1"),
                                         test::ValidArticle("Mein 2"),
                                         test::ValidArticle("Mein 3")};
  TempDir other;
  const std::string otherPath = other.Path("REG.FRM");
  const std::string v2Journal = [] {
    // The old layout with old length 0, which would empty any register.
    std::string bytes("VKJ2\0\0\0\0\0\0\0\0\0\0\0\0", 16);
    std::uint32_t hash = 2166136261u;
    for (char c : bytes) hash = (hash ^ static_cast<std::uint8_t>(c)) * 16777619u;
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>(hash >> (8 * i)));
    return bytes;
  }();
  struct Case {
    const char* story;
    std::function<void()> place;  // puts something at the journal's name
  } cases[] = {
      {"a journal copied in with a folder from another register", [&] {
         WriteFile(otherPath, Articles(10, "Fremd "));
         ASSERT_TRUE(KillAppend(otherPath, updatePath, KillPoint::kDuringCopy));
         WriteFile(journal, ReadFile(otherPath + ".JRN"));
       }},
      {"a journal in the old layout", [&] { WriteFile(journal, v2Journal); }},
      {"a journal left behind when REG.FRM was overwritten by another file", [&] {
         WriteFile(path, Articles(40, "Vorher "));
         ASSERT_TRUE(KillAppend(path, updatePath, KillPoint::kDuringCopy));
         test::BuildRegister(path, mine);  // rewrites REG.FRM in place
       }},
      {"a torn journal", [&] {
         WriteFile(path, old);
         ASSERT_TRUE(KillAppend(path, updatePath, KillPoint::kDuringCopy));
         const std::string whole = ReadFile(journal);
         test::BuildRegister(path, mine);
         WriteFile(journal, whole.substr(0, 30));
       }},
      {"a folder", [&] { fs::create_directory(journal); }},
      {"a hard link of the data file", [&] { ASSERT_EQ(link(path.c_str(), journal.c_str()), 0); }},
      {"a symbolic link to the data file", [&] { fs::create_symlink("REG.FRM", journal); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.story);
    for (const auto& entry : fs::directory_iterator(dir.root())) fs::remove_all(entry.path());
    notices.clear();
    test::BuildRegister(path, mine);
    WriteFile(updatePath, update);
    c.place();
    if (HasFatalFailure()) return;
    std::map<std::string, std::string> before = Entries(dir.root());
    const std::string placed = before["REG.FRM.JRN"];
    before.erase("REG.FRM.JRN");

    EXPECT_EQ(ArticlesFound(path), 3);

    std::map<std::string, std::string> after = Entries(dir.root());
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].first, journal);
    const std::string aside = fs::path(notices[0].second).filename().string();
    EXPECT_EQ(aside.rfind("REG.FRM.JRN.beiseite-", 0), 0u) << aside;
    EXPECT_EQ(after[aside], placed);
    after.erase(aside);
    EXPECT_EQ(after, before);  // every byte of the register, the hard link's too

    EXPECT_EQ(ArticlesFound(path), 3);
    EXPECT_EQ(notices.size(), 1u) << "reported once";
  }
}

// A register has one journal whatever name it is used by: an append killed
// through a symbolic link is undone through the register's own name, and a
// later search through the link finds every article of the next append.
TEST_F(JournalTest, ASymbolicLinkIsTheSameRegisterWithTheSameJournal) {
  const std::string link = dir.Path("CUR.FRM");
  fs::create_symlink("REG.FRM", link);
  ASSERT_EQ(LearnAndCleanUp(link, {}), kOk);
  EXPECT_TRUE(Exists(dir.Path("REG.MT1")));
  EXPECT_FALSE(Exists(dir.Path("CUR.MT1")));

  ASSERT_TRUE(KillAppend(link, updatePath, KillPoint::kDuringCopy));
  EXPECT_TRUE(Exists(journal));
  EXPECT_FALSE(Exists(link + ".JRN"));
  ASSERT_EQ(LearnAndCleanUp(path, {}), kOk);
  EXPECT_EQ(ReadFile(path), old);

  const std::string second = Articles(5, "Zweite ");
  WriteFile(dir.Path("ZWEI.ZRI"), second);
  std::int32_t line = 0;
  ErrorContext context;
  ASSERT_EQ(AppendUpdate(path, dir.Path("ZWEI.ZRI"), {}, line, context), kOk);
  ASSERT_EQ(LearnAndCleanUp(path, {}), kOk);

  EXPECT_EQ(ArticlesFound(link), 7);
  EXPECT_EQ(ReadFile(path), old + second);
  EXPECT_TRUE(notices.empty());
}

// A hard link cannot be told from the register's own name, so a data file
// with two is never appended to, and a journal of it is not applied until
// the second name is gone.
TEST_F(JournalTest, AHardLinkedRegisterIsNeverWrittenThrough) {
  ASSERT_EQ(LearnAndCleanUp(path, {}), kOk);
  const std::string second = dir.Path("CUR.FRM");
  ASSERT_EQ(::link(path.c_str(), second.c_str()), 0);
  const std::map<std::string, std::string> before = Entries(dir.root());
  std::int32_t line = 0;
  ErrorContext context;
  for (const std::string& name : {path, second}) {
    EXPECT_EQ(AppendUpdate(name, updatePath, {}, line, context), kMultipleNames) << name;
  }
  EXPECT_EQ(Entries(dir.root()), before);
  EXPECT_EQ(ArticlesFound(path), 2);  // reading is fine

  ASSERT_EQ(::unlink(second.c_str()), 0);
  ASSERT_TRUE(KillAppend(path, updatePath, KillPoint::kDuringCopy));
  const std::string killed = ReadFile(path);
  ASSERT_EQ(::link(path.c_str(), second.c_str()), 0);
  EXPECT_EQ(ArticlesFound(path), -static_cast<std::int32_t>(kMultipleNames));
  EXPECT_EQ(ReadFile(path), killed);
  EXPECT_TRUE(Exists(journal));
  ASSERT_EQ(::unlink(second.c_str()), 0);
  EXPECT_EQ(ArticlesFound(path), 2);
  EXPECT_EQ(ReadFile(path), old);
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
