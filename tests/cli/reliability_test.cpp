// Whole vesko processes under stress: killed in the middle of an append, and
// two copies working on one register at once.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <random>

#include "register_generator.h"
#include "test_util.h"

namespace vesko {
namespace {

using test::ReadFile;
using test::TempDir;
using test::WriteFile;

pid_t Spawn(const std::vector<std::string>& args) {
  pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int null = ::open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    execv(VESKO_BINARY, argv.data());
    _exit(127);
  }
  return pid;
}

int Wait(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int Vesko(const std::vector<std::string>& args) {
  std::vector<std::string> all{"vesko"};
  all.insert(all.end(), args.begin(), args.end());
  return Wait(Spawn(all));
}

off_t SizeOf(const std::string& path) {
  struct stat info{};
  return ::stat(path.c_str(), &info) == 0 ? info.st_size : -1;
}

// Kills vesko append at many byte counts of a large update. Whatever the
// point, the next job finds the register exactly as it was or exactly grown
// by the update, and it learns and searches. Every other round the update has
// the register's stem (REG.ZRI beside REG.FRM), and that update is checked
// first: the check leaves both files alone, the register's roll-back included.
TEST(Reliability, AppendKilledAnywhereLosesNothing) {
  TempDir dir;
  const std::string old = demo::GenerateRegister(400, 11);
  const std::string update = demo::GenerateRegister(12000, 12);
  const std::string path = dir.Path("REG.FRM");
  const std::string updates[] = {dir.Path("NEU.ZRI"), dir.Path("REG.ZRI")};
  for (const std::string& u : updates) WriteFile(u, update);
  std::mt19937 random(20261216);
  int interrupted = 0;
  for (int round = 0; round < 30; ++round) {
    const std::string& updatePath = updates[round % 2];
    WriteFile(path, old);
    const off_t killAt = static_cast<off_t>(old.size() + random() % update.size());
    pid_t pid = Spawn({"vesko", "append", path, updatePath});
    while (SizeOf(path) < killAt) {
      if (waitpid(pid, nullptr, WNOHANG) == pid) {
        pid = 0;
        break;
      }
    }
    if (pid != 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    const std::string killed = ReadFile(path);
    if (killed.size() != old.size() + update.size()) ++interrupted;

    if (round % 2 == 1) {
      ASSERT_EQ(Vesko({"check", updatePath}), 0) << "round " << round;
      ASSERT_EQ(ReadFile(updatePath), update) << "round " << round;
      ASSERT_EQ(ReadFile(path), killed) << "round " << round;  // the check wrote nothing
    }
    ASSERT_EQ(Vesko({"learn", path}), 0) << "round " << round;
    const std::string now = ReadFile(path);
    ASSERT_TRUE(now == old || now == old + update) << "round " << round << ": " << now.size();
    EXPECT_FALSE(test::Exists(path + ".JRN"));
    int search = Vesko({"search", path, "--keyword", "Netzwerk"});
    EXPECT_TRUE(search == 0 || search == 1) << "round " << round;
  }
  EXPECT_GT(interrupted, 20);  // most kills landed inside the append
}

// A learn or an append in one copy while the other searches or learns: each
// run either does its work completely or is refused with 5; the register is
// never left damaged.
TEST(Reliability, TwoCopiesAtOnce) {
  TempDir dir;
  const std::string path = dir.Path("REG.FRM");
  WriteFile(path, demo::GenerateRegister(16376, 5));
  ASSERT_EQ(Vesko({"learn", path}), 0);
  int denied[2] = {0, 0};
  for (int round = 0; round < 6; ++round) {
    pid_t learner = Spawn({"vesko", "learn", path});
    int searches = 0;
    while (waitpid(learner, nullptr, WNOHANG) == 0 || searches == 0) {
      int result = Vesko({"search", path, "--year", "94"});
      ASSERT_TRUE(result == 0 || result == 2) << result;
      if (result == 2) ++denied[0];
      ++searches;
      if (searches > 200) break;
    }
    waitpid(learner, nullptr, 0);
    // Two learners at once.
    pid_t first = Spawn({"vesko", "learn", path});
    int second = Vesko({"learn", path});
    int firstResult = Wait(first);
    EXPECT_TRUE((firstResult == 0 || firstResult == 2) && (second == 0 || second == 2));
    EXPECT_TRUE(firstResult == 0 || second == 0);  // one of them always finishes
    if (firstResult == 2 || second == 2) ++denied[1];
    ASSERT_EQ(Vesko({"search", path, "--year", "94"}), 0) << "round " << round;
  }
  // The refusals were "access denied", not damage: the register still checks
  // and every search after the runs succeeds.
  EXPECT_EQ(Vesko({"check", path}), 0);
  RecordProperty("denied_searches", denied[0]);
  RecordProperty("denied_learns", denied[1]);
}

}  // namespace
}  // namespace vesko
