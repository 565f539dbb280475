// The server's copies of a register: a relearn is followed, a learning under
// way keeps the last copy in service, a broken register is told, and the
// register itself is never written.
#include "served_register.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>

#include "article.h"
#include "learning.h"
#include "register_hold.h"
#include "test_util.h"

namespace vesko::serve {
namespace {

using test::Articles;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// Every request compares the files, so a change is seen by the very next one.
constexpr std::chrono::milliseconds kAtOnce{0};

class ServedRegisterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directory(work.root());
    WriteAndLearn(3);
  }
  void WriteAndLearn(int articles) {
    WriteFile(Reg(), Articles(articles, "Titel "));
    ASSERT_EQ(LearnAndCleanUp(Reg(), {}), kOk);
  }
  std::string Reg() const { return dir.Path("REG.FRM"); }
  std::int32_t ServedArticles(ServedRegister& served) {
    Lease lease;
    EXPECT_EQ(served.Acquire(lease), kOk);
    return lease.generation().articleCount();
  }
  std::map<std::string, std::string> RegisterFiles() const {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir.root())) {
      files[entry.path().filename().string()] = ReadFile(entry.path().string());
    }
    return files;
  }
  std::size_t WorkFiles() const {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(work.root()),
                                                  std::filesystem::directory_iterator()));
  }

  TempDir dir;
  TempDir work;
};

TEST_F(ServedRegisterTest, ARelearnedRegisterIsServedAndTheOldCopyLastsWhileUsed) {
  const auto before = RegisterFiles();
  ServedRegister served(Reg(), work.root().string(), kAtOnce);
  Lease old;
  ASSERT_EQ(served.Acquire(old), kOk);
  EXPECT_EQ(old.generation().articleCount(), 3);
  EXPECT_EQ(served.Name(), "REG.FRM");
  EXPECT_EQ(RegisterFiles(), before) << "serving wrote the register";

  WriteAndLearn(5);
  EXPECT_EQ(ServedArticles(served), 5);
  // A request still on the old copy reads it to its end.
  EXPECT_EQ(old.database().files.articleCount, 3);
  EXPECT_EQ(WorkFiles(), 14u);
  old = Lease();
  EXPECT_EQ(WorkFiles(), 7u) << "the old copy outlived its last request";
}

TEST_F(ServedRegisterTest, WhileTheRegisterIsLearnedTheLastCopyServes) {
  ServedRegister served(Reg(), work.root().string(), kAtOnce);
  ASSERT_EQ(ServedArticles(served), 3);
  {
    // A learner holds the register and has deleted its companions.
    RegisterHold hold;
    ASSERT_EQ(HoldRegister(Reg(), hold), kOk);
    ASSERT_EQ(DeleteDerivedFiles(Reg()), kOk);
    EXPECT_EQ(ServedArticles(served), 3);
  }
  // The learner gave up: the register is not learned any more.
  Lease lease;
  EXPECT_EQ(served.Acquire(lease), kFileNotFound);
  WriteAndLearn(4);
  EXPECT_EQ(ServedArticles(served), 4);
}

TEST_F(ServedRegisterTest, AFullWorkFolderKeepsTheLastCopyInService) {
  ServedRegister served(Reg(), work.root().string(), kAtOnce);
  ASSERT_EQ(ServedArticles(served), 3);
  WriteAndLearn(5);
  // The work folder fills up with the new copy's first write.
  SetFileFault(1, FileFault::kNoSpace);
  const std::int32_t whileFull = ServedArticles(served);
  ClearFileFault();
  EXPECT_EQ(whileFull, 3);
  EXPECT_EQ(WorkFiles(), 7u) << "the failed copy was left behind";
  EXPECT_EQ(ServedArticles(served), 5);
}

TEST_F(ServedRegisterTest, ABrokenRegisterGivesItsStatusUntilItIsMended) {
  struct Case {
    const char* what;
    std::function<void(const std::string& reg)> damage;
    StatusCode status;
  };
  const std::vector<Case> cases = {
      {"data file grown since learning",
       [](const std::string& reg) { WriteFile(reg, ReadFile(reg) + Articles(1, "Neu ")); },
       kRegisterStale},
      {"index file missing",
       [](const std::string& reg) { std::filesystem::remove(reg.substr(0, reg.size() - 3) + "IX2"); },
       kFileNotFound},
      {"data file missing", [](const std::string& reg) { std::filesystem::remove(reg); },
       kFileNotFound},
      {"matrix file cut short",
       [](const std::string& reg) {
         const std::string mt1 = reg.substr(0, reg.size() - 3) + "MT1";
         WriteFile(mt1, ReadFile(mt1).substr(0, 10));
       },
       kMatrixOpenFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteAndLearn(3);
    ServedRegister served(Reg(), work.root().string(), kAtOnce);
    ASSERT_EQ(ServedArticles(served), 3);
    c.damage(Reg());
    Lease lease;
    EXPECT_EQ(served.Acquire(lease), c.status);
    EXPECT_EQ(served.Acquire(lease), c.status) << "told once, then forgotten";
    WriteAndLearn(6);
    EXPECT_EQ(ServedArticles(served), 6);
  }
}

TEST_F(ServedRegisterTest, AFolderThatIsNoRegisterIsRefused) {
  ServedRegister missing(dir.Path("FEHLT.FRM"), work.root().string());
  Lease lease;
  EXPECT_EQ(missing.Acquire(lease), kFileNotFound);
  ASSERT_EQ(::mkfifo(dir.Path("PIPE.FRM").c_str(), 0600), 0);
  ServedRegister fifo(dir.Path("PIPE.FRM"), work.root().string());
  EXPECT_EQ(fifo.Acquire(lease), kNotRegularFile);
  EXPECT_EQ(WorkFiles(), 0u);
}

}  // namespace
}  // namespace vesko::serve
