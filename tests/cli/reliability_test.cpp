// Whole vesko processes under stress: killed in the middle of an append, and
// two copies working on one register at once.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <random>

#include "register_generator.h"
#include "test_util.h"

namespace vesko {
namespace {

using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// Standard error goes to errPath, or nowhere; no file may grow past
// fileSizeLimit bytes (as under "ulimit -f").
pid_t Spawn(const std::vector<std::string>& args, const std::string& errPath = "/dev/null",
            rlim_t fileSizeLimit = RLIM_INFINITY) {
  pid_t pid = fork();
  if (pid == 0) {
    if (fileSizeLimit != RLIM_INFINITY) {
      const rlimit limit{fileSizeLimit, fileSizeLimit};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
    }
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int null = ::open("/dev/null", O_WRONLY);
    int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    dup2(null, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    execv(VESKO_BINARY, argv.data());
    _exit(127);
  }
  return pid;
}

// What vesko wrote on standard error without the warnings an append lists
// about the update (articles at the place of another, unknown editor signs).
std::string WithoutWarnings(const std::string& err) {
  std::string kept;
  for (std::size_t at = 0; at < err.size();) {
    std::size_t end = err.find('\n', at);
    end = end == std::string::npos ? err.size() : end + 1;
    if (err.compare(at, 9, "Warnung: ") != 0) kept += err.substr(at, end - at);
    at = end;
  }
  return kept;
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
// A register has two names here, REG.FRM and the symbolic link CUR.FRM: in a
// third of the rounds the append goes through one and the next jobs through
// the other, and they still find its one journal.
TEST(Reliability, AppendKilledAnywhereLosesNothing) {
  TempDir dir;
  const std::string old = demo::GenerateRegister(400, 11);
  const std::string update = demo::GenerateRegister(12000, 12);
  const std::string path = dir.Path("REG.FRM");
  const std::string link = dir.Path("CUR.FRM");
  ASSERT_EQ(::symlink("REG.FRM", link.c_str()), 0);
  const std::string updates[] = {dir.Path("NEU.ZRI"), dir.Path("REG.ZRI")};
  for (const std::string& u : updates) WriteFile(u, update);
  std::mt19937 random(20261216);
  int interrupted = 0;
  for (int round = 0; round < 30; ++round) {
    const std::string& updatePath = updates[round % 2];
    const std::string& appendThrough = round % 3 == 1 ? link : path;
    const std::string& jobsThrough = round % 3 == 2 ? link : path;
    WriteFile(path, old);
    const off_t killAt = static_cast<off_t>(old.size() + random() % update.size());
    pid_t pid = Spawn({"vesko", "append", appendThrough, updatePath});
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
    ASSERT_EQ(Vesko({"learn", jobsThrough}), 0) << "round " << round;
    const std::string now = ReadFile(path);
    ASSERT_TRUE(now == old || now == old + update) << "round " << round << ": " << now.size();
    EXPECT_FALSE(test::Exists(path + ".JRN"));
    EXPECT_FALSE(test::Exists(link + ".JRN"));
    EXPECT_FALSE(test::Exists(dir.Path("CUR.MT1")));  // one register, one set of files
    int search = Vesko({"search", jobsThrough, "--keyword", "Netzwerk"});
    EXPECT_TRUE(search == 0 || search == 1) << "round " << round;
  }
  EXPECT_GT(interrupted, 20);  // most kills landed inside the append
}

// Killed after the copy and before the learning: the next search refuses
// and says to learn again instead of answering from the old files, and the
// natural retry, the same vesko append, adds nothing twice and learns.
TEST(Reliability, KilledBetweenCopyAndLearningIsRefusedUntilLearned) {
  TempDir dir;
  const std::string old = demo::GenerateRegister(3000, 21);
  const std::string update = demo::GenerateRegister(200, 22);
  const std::string path = dir.Path("REG.FRM");
  const std::string updatePath = dir.Path("NEU.ZRI");
  const std::string err = dir.Path("stderr");
  WriteFile(path, old);
  WriteFile(updatePath, update);
  ASSERT_EQ(Vesko({"learn", path}), 0);
  ASSERT_TRUE(test::KillAppend(path, updatePath, test::KillPoint::kBeforeLearning));
  ASSERT_EQ(ReadFile(path), old + update);

  EXPECT_EQ(Wait(Spawn({"vesko", "search", path, "--year", "94"}, err)), 2);
  EXPECT_EQ(ReadFile(err),
            "Die Formulardatei wurde seit dem letzten Lernen geändert. Daten neu lernen!\n"
            "„vesko learn " + path + "“ lernt das Register neu.\n");

  EXPECT_EQ(Wait(Spawn({"vesko", "append", path, updatePath}, err)), 0);
  EXPECT_EQ(ReadFile(err), "Die Artikel aus " + updatePath + " stehen schon am Ende von " + path +
                               " und werden nicht noch einmal angefügt.\n");
  EXPECT_EQ(ReadFile(path), old + update);
  EXPECT_EQ(Wait(Spawn({"vesko", "search", path, "--year", "94"}, err)), 0);
  EXPECT_NE(ReadFile(err).find(" von 3200 "), std::string::npos) << ReadFile(err);
}

// Ctrl+C at any point of vesko append: what it says matches what happened.
// During the copy the register keeps its bytes and the cancel is told;
// after it the articles are in, and vesko says so and how to finish; or
// the learn was done already.
TEST(Reliability, AppendInterruptedTellsWhetherTheArticlesAreIn) {
  TempDir dir;
  const std::string old = demo::GenerateRegister(400, 13);
  const std::string update = demo::GenerateRegister(12000, 14);
  const std::string path = dir.Path("REG.FRM");
  const std::string updatePath = dir.Path("NEU.ZRI");
  const std::string err = dir.Path("stderr");
  WriteFile(updatePath, update);
  const std::string notLearned =
      "Die Artikel aus " + updatePath + " sind an " + path +
      " angefügt.\nDas Register ist nicht neu gelernt: Abbruch durch den Benutzer!\n„vesko learn " +
      path + "“ lernt das Register; die Artikel nicht noch einmal anfügen.\n";
  int untouched = 0, appendedNotLearned = 0;
  for (int round = 0; round < 8; ++round) {
    WriteFile(path, old);
    // Half the rounds in the copy, half once the data file has all its bytes.
    const off_t interruptAt =
        static_cast<off_t>(old.size() + (round % 2 == 0 ? update.size() / 2 : update.size()));
    const pid_t pid = Spawn({"vesko", "append", path, updatePath}, err);
    bool ended = false;
    while (SizeOf(path) < interruptAt && !ended) ended = waitpid(pid, nullptr, WNOHANG) == pid;
    ASSERT_FALSE(ended) << "round " << round;
    kill(pid, SIGINT);
    const int exitCode = Wait(pid);
    const std::string now = ReadFile(path);
    ASSERT_TRUE(now == old || now == old + update) << "round " << round << ": " << now.size();
    if (now == old) {
      ++untouched;
      EXPECT_EQ(exitCode, 2) << "round " << round;
      EXPECT_EQ(ReadFile(err), "Abbruch durch den Benutzer!\n") << "round " << round;
    } else {
      if (exitCode == 0) {
        EXPECT_TRUE(test::Exists(dir.Path("REG.IX3"))) << "round " << round;  // learned
        continue;
      }
      ++appendedNotLearned;
      EXPECT_EQ(exitCode, 2) << "round " << round;
      EXPECT_EQ(WithoutWarnings(ReadFile(err)), notLearned) << "round " << round;
      EXPECT_FALSE(test::Exists(dir.Path("REG.MT1"))) << "round " << round;
    }
    EXPECT_FALSE(test::Exists(path + ".JRN")) << "round " << round;
  }
  // Most interrupts land where they were aimed.
  EXPECT_GT(untouched, 0);
  EXPECT_GT(appendedNotLearned, 0);
}

// Under a file size limit a write fails like any other: small enough for
// the data file, too small for the matrix files.
constexpr rlim_t kFileSizeLimit = 16 * 1024;
constexpr const char* kTooLarge = "Die Datei würde größer, als das Limit für Dateigrößen erlaubt!";
const char* const kCompanions[] = {"MT1", "MT2", "MT3", "IX1", "IX2", "IX3", "$$$"};

int CompanionCount(const TempDir& dir) {
  int count = 0;
  for (const char* ext : kCompanions) count += test::Exists(dir.Path(std::string("REG.") + ext));
  return count;
}

// A learn past the limit names it, and leaves no companion file behind.
TEST(Reliability, LearnPastTheFileSizeLimitSaysSo) {
  TempDir dir;
  const std::string path = dir.Path("REG.FRM");
  const std::string data = demo::GenerateRegister(20, 15);
  ASSERT_LT(data.size(), kFileSizeLimit);
  WriteFile(path, data);

  EXPECT_EQ(Wait(Spawn({"vesko", "learn", path}, dir.Path("stderr"), kFileSizeLimit)), 2);
  EXPECT_EQ(ReadFile(dir.Path("stderr")), std::string(kTooLarge) + "\n");
  EXPECT_EQ(CompanionCount(dir), 0);
  EXPECT_EQ(ReadFile(path), data);
}

// The copy of an append fits, its learn does not: the user is told that the
// articles are in, why the register is not learned and how to finish, and
// the learn named finishes it once the limit is gone.
TEST(Reliability, AppendWhoseLearnPassesTheFileSizeLimitSaysTheArticlesAreIn) {
  TempDir dir;
  const std::string path = dir.Path("REG.FRM");
  const std::string updatePath = dir.Path("NEU.ZRI");
  const std::string data = demo::GenerateRegister(20, 16);
  const std::string update = demo::GenerateRegister(10, 17);
  ASSERT_LT(data.size() + update.size(), kFileSizeLimit);
  WriteFile(path, data);
  WriteFile(updatePath, update);

  EXPECT_EQ(Wait(Spawn({"vesko", "append", path, updatePath}, dir.Path("stderr"), kFileSizeLimit)),
            2);
  EXPECT_EQ(WithoutWarnings(ReadFile(dir.Path("stderr"))),
            "Die Artikel aus " + updatePath + " sind an " + path +
                " angefügt.\nDas Lernen ist fehlgeschlagen: " + kTooLarge + "\n„vesko learn " +
                path + "“ lernt das Register; die Artikel nicht noch einmal anfügen.\n");
  EXPECT_EQ(ReadFile(path), data + update);
  EXPECT_EQ(ReadFile(updatePath), update);
  EXPECT_EQ(CompanionCount(dir), 0);
  EXPECT_FALSE(test::Exists(path + ".JRN"));

  ASSERT_EQ(Vesko({"learn", path}), 0);
  EXPECT_EQ(ReadFile(path), data + update);
  EXPECT_EQ(CompanionCount(dir), 6);
}

// A print into a file that the limit cuts short leaves the older print there
// whole, and no temporary file beside it.
TEST(Reliability, PrintPastTheFileSizeLimitKeepsTheOlderFile) {
  TempDir dir;
  const std::string path = dir.Path("REG.FRM");
  WriteFile(path, test::Article("Netzwerke", "", "Eva Klein", "ab", "142", "12", "O94", "", ""));
  ASSERT_EQ(Vesko({"learn", path}), 0);
  const std::string output = dir.Path("out.prn");
  WriteFile(output, "older print");
  const auto folder = [&dir] {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.root())) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  };
  const auto before = folder();

  // Room for the message, not for the page of 64 lines.
  const pid_t print = Spawn({"vesko", "print", path, "--keyword", "Netzwerke", "--output", output},
                            dir.Path("stderr"), 256);
  EXPECT_EQ(Wait(print), 2);
  EXPECT_EQ(ReadFile(dir.Path("stderr")), "Die Datei " + output + " kann nicht geschrieben werden: " +
                                              kTooLarge + "\n");
  EXPECT_EQ(ReadFile(output), "older print");
  auto after = folder();
  after.erase(std::find(after.begin(), after.end(), "stderr"));
  EXPECT_EQ(after, before);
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
