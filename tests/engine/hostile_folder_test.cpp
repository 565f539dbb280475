// What a careless user or a hostile folder puts beside a register: data files
// named like companion files, links and FIFOs where files are expected. Every
// job refuses with a status, hangs on nothing and writes only its own files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>

#include "append_journal.h"
#include "append_update.h"
#include "data_check.h"
#include "learning.h"
#include "register_files.h"
#include "test_util.h"

namespace vesko {
namespace {

using test::Article;
using test::ReadFile;
using test::TempDir;
using test::ValidArticle;
using test::WriteFile;

std::set<std::string> Folder(const TempDir& dir) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.root())) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

bool LinkExists(const std::string& path) {
  struct stat info{};
  return ::lstat(path.c_str(), &info) == 0;
}

// NOTES.JRN was taken for its own journal, X.MT1 deleted with the companion
// files. Such names are refused by every job on a register; checking the file
// only reads it.
TEST(HostileFolder, ADataFileNamedLikeACompanionIsRefusedAndKept) {
  for (const char* name : {"NOTES.JRN", "X.MT1", "X.IX3", "X.$$$", "x.mt2"}) {
    SCOPED_TRACE(name);
    TempDir dir;
    const std::string path = dir.Path(name);
    const std::string bytes = ValidArticle("Notiz");
    WriteFile(path, bytes);
    WriteFile(dir.Path("NEU.ZRI"), ValidArticle("Neu"));
    const std::set<std::string> before = Folder(dir);
    std::int32_t line = 0;
    ErrorContext context;

    EXPECT_EQ(CheckDataFile(path, {}, line, context), kOk);
    EXPECT_EQ(LearnAndCleanUp(path, {}), kCompanionName);
    std::string failed;
    std::unique_ptr<Database> db;
    EXPECT_EQ(OpenDatabase(path, db, failed), kCompanionName);
    EXPECT_EQ(AppendUpdate(path, dir.Path("NEU.ZRI"), {}, line, context), kCompanionName);
    EXPECT_EQ(RecoverInterruptedAppend(path), kOk);

    EXPECT_EQ(ReadFile(path), bytes);
    EXPECT_EQ(Folder(dir), before);
  }
  EXPECT_STREQ(StoredStatusText(kCompanionName),
               "\nDer Dateiname hat die Erweiterung einer Begleitdatei des Registers");
}

// An update saved under the register's journal name (or linked to it) would
// be read, then deleted as a damaged journal by the register's roll-back.
TEST(HostileFolder, AnUpdateAtTheJournalsNameIsRefusedAndKept) {
  TempDir dir;
  const std::string registerPath = dir.Path("REG.FRM");
  const std::string journalPath = registerPath + ".JRN";
  const std::string old = ValidArticle("Alt");
  const std::string update = ValidArticle("Neu");
  WriteFile(registerPath, old);
  WriteFile(journalPath, update);
  ASSERT_EQ(::link(journalPath.c_str(), dir.Path("NEU.ZRI").c_str()), 0);

  for (const std::string& updatePath : {journalPath, dir.Path("NEU.ZRI")}) {
    SCOPED_TRACE(updatePath);
    std::int32_t line = 0;
    ErrorContext context;
    EXPECT_EQ(AppendUpdate(registerPath, updatePath, {}, line, context), kCompanionName);
    EXPECT_EQ(ReadFile(journalPath), update);
    EXPECT_EQ(ReadFile(registerPath), old);
  }
}

// A dangling link named like the journal would have made the append create a
// file wherever it points. The link is set aside as no journal of this
// register; nothing appears outside the folder.
TEST(HostileFolder, ALinkInPlaceOfTheJournalIsNeverFollowed) {
  TempDir dir, elsewhere;
  const std::string registerPath = dir.Path("REG.FRM");
  const std::string target = elsewhere.Path("GEKAPERT");
  WriteFile(registerPath, ValidArticle("Alt"));
  WriteFile(dir.Path("NEU.ZRI"), ValidArticle("Neu"));
  ASSERT_EQ(::symlink(target.c_str(), (registerPath + ".JRN").c_str()), 0);

  // The journal itself is only ever created new, never through a link.
  EXPECT_NE(BeginAppendJournal(registerPath, AppendRecord{}), kOk);
  EXPECT_FALSE(LinkExists(target));
  EXPECT_TRUE(LinkExists(registerPath + ".JRN"));

  std::int32_t line = 0;
  ErrorContext context;
  EXPECT_EQ(AppendUpdate(registerPath, dir.Path("NEU.ZRI"), {}, line, context), kOk);
  EXPECT_EQ(ReadFile(registerPath), ValidArticle("Alt") + ValidArticle("Neu"));
  EXPECT_FALSE(LinkExists(target));
  EXPECT_FALSE(LinkExists(registerPath + ".JRN"));
  int setAside = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.root())) {
    if (entry.path().filename().string().rfind("REG.FRM.JRN.beiseite-", 0) != 0) continue;
    EXPECT_EQ(std::filesystem::read_symlink(entry.path()), target);
    ++setAside;
  }
  EXPECT_EQ(setAside, 1);
}

// A FIFO would block every open for good. It is refused at once, as data
// file, update or companion file alike.
TEST(HostileFolder, AFifoIsRefusedWithoutWaiting) {
  TempDir dir;
  const std::string registerPath = dir.Path("REG.FRM");
  const std::string old = ValidArticle("Alt");
  WriteFile(registerPath, old);
  ASSERT_EQ(LearnAndCleanUp(registerPath, {}), kOk);
  std::int32_t line = 0;
  ErrorContext context;

  ASSERT_EQ(::mkfifo(dir.Path("FIFO.FRM").c_str(), 0600), 0);
  EXPECT_EQ(CheckDataFile(dir.Path("FIFO.FRM"), {}, line, context), kNotRegularFile);
  EXPECT_EQ(LearnAndCleanUp(dir.Path("FIFO.FRM"), {}), kNotRegularFile);
  EXPECT_EQ(AppendUpdate(dir.Path("FIFO.FRM"), registerPath, {}, line, context), kNotRegularFile);

  ASSERT_EQ(::mkfifo(dir.Path("NEU.ZRI").c_str(), 0600), 0);
  EXPECT_EQ(AppendUpdate(registerPath, dir.Path("NEU.ZRI"), {}, line, context), kNotRegularFile);
  EXPECT_EQ(ReadFile(registerPath), old);

  ASSERT_EQ(::unlink(dir.Path("REG.IX3").c_str()), 0);
  ASSERT_EQ(::mkfifo(dir.Path("REG.IX3").c_str(), 0600), 0);
  std::string failed;
  std::unique_ptr<Database> db;
  EXPECT_EQ(OpenDatabase(registerPath, db, failed), kNotRegularFile);
  EXPECT_EQ(failed, dir.Path("REG.IX3"));

  // A FIFO in place of the journal is dropped like a damaged one.
  ASSERT_EQ(::mkfifo((registerPath + ".JRN").c_str(), 0600), 0);
  EXPECT_EQ(RecoverInterruptedAppend(registerPath), kOk);
  EXPECT_FALSE(LinkExists(registerPath + ".JRN"));
  EXPECT_EQ(ReadFile(registerPath), old);
  EXPECT_STREQ(StoredStatusText(kNotRegularFile), "\nDie Datei ist keine gewöhnliche Datei");
}

}  // namespace
}  // namespace vesko
