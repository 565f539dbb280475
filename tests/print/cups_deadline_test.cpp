// A CUPS server that answers a byte a second: every exchange with it is given
// up at its deadline with the German message, in the command-line tool and
// in a print job, instead of holding the user for as long as the server
// likes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "slow_cups_server.h"
#include "spooler.h"
#include "test_util.h"

extern char** environ;

namespace vesko {
namespace {

using std::chrono::seconds;
using std::chrono::steady_clock;
using test::SlowCupsServer;

// Far beyond any deadline of the spooler; only a hang reaches it.
constexpr auto kBound = seconds(30);

struct Ended {
  bool inTime = false;
  int exitCode = -1;
  std::string err;
};

// Runs vesko on the server at `socket`, with an empty home (no client
// settings of the user's), and waits for it to end, at most kBound.
Ended RunVesko(const std::vector<std::string>& args, const std::string& socket,
               const test::TempDir& dir) {
  std::vector<std::string> environment{"CUPS_SERVER=" + socket, "HOME=" + dir.Path("")};
  const auto replaced = [](const std::string& variable) {
    for (const char* name : {"CUPS_SERVER=", "HOME=", "PRINTER=", "LPDEST="}) {
      if (variable.rfind(name, 0) == 0) return true;
    }
    return false;
  };
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (!replaced(*entry)) environment.push_back(*entry);
  }
  std::vector<char*> envp;
  for (std::string& variable : environment) envp.push_back(variable.data());
  envp.push_back(nullptr);
  std::vector<std::string> words{VESKO_BINARY};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  const std::string errPath = dir.Path("stderr");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, VESKO_BINARY, &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  Ended ended;
  if (spawned != 0) return ended;

  int status = 0;
  const auto end = steady_clock::now() + kBound;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (steady_clock::now() > end) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return ended;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ended.inTime = true;
  ended.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  ended.err = test::ReadFile(errPath);
  return ended;
}

TEST(SlowCupsTest, QueuesAndPrintGiveUpOnAServerThatAnswersAByteASecond) {
  test::TempDir dir;
  SlowCupsServer server(dir.Path("cups.sock"), SlowCupsServer::Mode::kStallsAtOnce);
  ASSERT_TRUE(server.Listening());
  struct Case {
    std::vector<std::string> args;
    const char* alsoSays;  // beyond "antwortet nicht"
  };
  // The queue is settled before the register is looked at, so none is needed.
  const Case cases[] = {{{"queues"}, ""}, {{"print", dir.Path("REG.FRM")}, "(276)"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    const int before = server.Connections();
    const Ended ended = RunVesko(c.args, dir.Path("cups.sock"), dir);
    ASSERT_TRUE(ended.inTime) << "still waiting for the server after 30 s";
    EXPECT_GT(server.Connections(), before);
    EXPECT_EQ(ended.exitCode, 2);
    EXPECT_NE(ended.err.find("CUPS-Server " + dir.Path("cups.sock") + " antwortet nicht"),
              std::string::npos)
        << ended.err;
    EXPECT_NE(ended.err.find(c.alsoSays), std::string::npos) << ended.err;
  }
}

// The job is created and its text sent whole; only the answer to the end of
// the document comes a byte a second. Closing the job gives up instead.
TEST(SlowCupsTest, JobWhoseEndIsAnsweredAByteASecondIsGivenUp) {
  test::TempDir dir;
  SlowCupsServer server(dir.Path("cups.sock"), SlowCupsServer::Mode::kTakesJobsThenStalls);
  ASSERT_TRUE(server.Listening());
  ::setenv("CUPS_SERVER", dir.Path("cups.sock").c_str(), 1);
  ::setenv("HOME", dir.Path("").c_str(), 1);

  platform::SpoolJob job;
  std::string why;
  ASSERT_EQ(job.Open({"langsam", "", true, true}, &why), kOk) << why;
  EXPECT_EQ(job.JobId(), 1);
  job.Write("Seite 1\f");
  const auto start = steady_clock::now();
  EXPECT_EQ(job.Close(&why), kPrintJobFailed);
  EXPECT_LT(steady_clock::now() - start, kBound);
  EXPECT_EQ(server.Documents(), 1);
  EXPECT_NE(why.find("antwortet nicht"), std::string::npos) << why;
}

}  // namespace
}  // namespace vesko
