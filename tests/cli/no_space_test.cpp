// Every command that writes, on a disk that fills up (the file layer's
// no-space fault from its first operation on): each names the full disk in
// the same German words, exits with 2 and leaves what was there before.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "article.h"
#include "file_access.h"
#include "import_command.h"
#include "output.h"
#include "print_command.h"
#include "register_commands.h"
#include "register_generator.h"
#include "test_util.h"

namespace vesko {
namespace {

using test::ReadFile;
using test::WriteFile;

// What every command says of a full disk, in the same words.
const std::string kDiskFullText = "Nicht genügend Speicherplatz auf dem Datenträger!";

struct Result {
  int exitCode;
  std::string out, err;
};

// Runs a command in this process with its standard output and error in files.
Result RunCaptured(const test::TempDir& dir, const std::function<int()>& command) {
  std::fflush(stdout);
  std::fflush(stderr);
  const int savedOut = ::dup(STDOUT_FILENO);
  const int savedErr = ::dup(STDERR_FILENO);
  const std::string outPath = dir.Path("stdout"), errPath = dir.Path("stderr");
  const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ::dup2(out, STDOUT_FILENO);
  ::dup2(err, STDERR_FILENO);
  const int exitCode = command();
  std::fflush(stdout);
  std::fflush(stderr);
  ::dup2(savedOut, STDOUT_FILENO);
  ::dup2(savedErr, STDERR_FILENO);
  for (int fd : {out, err, savedOut, savedErr}) ::close(fd);
  return {exitCode, ReadFile(outPath), ReadFile(errPath)};
}

class NoSpaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    data_ = demo::GenerateRegister(300, 3);
    WriteFile(Path("REG.FRM"), data_);
    WriteFile(Path("NEU.ZRI"), demo::GenerateRegister(40, 4));
    WriteFile(Path("in.ris"),
              "TY  - JOUR\nTI  - Netze im Test\nAU  - Müller, Karl\nJF  - Orb\nPY  - 1994\n"
              "SP  - 12\nIS  - 3\nER  - \n");
  }
  void TearDown() override { ClearFileFault(); }

  std::string Path(const std::string& name) const { return dir_.Path(name); }

  // The command as vesko runs it: by name, with its arguments.
  Result Vesko(const std::vector<std::string>& args) {
    const std::string name = args.front();
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    return RunCaptured(dir_, [&] {
      Output out;
      if (name == "learn") return cli::LearnCommand(rest, out);
      if (name == "append") return cli::AppendCommand(rest, out);
      if (name == "search") return cli::SearchCommand(rest, out);
      if (name == "print") return cli::PrintCommand(rest, out);
      if (name == "import") return bib::ImportCommand(rest);
      ADD_FAILURE() << name;
      return -1;
    });
  }

  int CompanionCount() const {
    int count = 0;
    for (const char* ext : kCompanionExtensions) count += test::Exists(Path(std::string("REG.") + ext));
    return count;
  }

  test::TempDir dir_;
  std::string data_;
};

TEST_F(NoSpaceTest, LearnAndAppendNameTheFullDiskAndKeepTheRegister) {
  SetFileFault(1, FileFault::kNoSpace);
  const Result learn = Vesko({"learn", Path("REG.FRM")});
  EXPECT_EQ(learn.exitCode, 2);
  EXPECT_EQ(learn.err, kDiskFullText + "\n");
  EXPECT_EQ(CompanionCount(), 0);

  ClearFileFault();
  ASSERT_EQ(Vesko({"learn", Path("REG.FRM")}).exitCode, 0);
  const std::string matrix = ReadFile(Path("REG.MT1"));
  SetFileFault(1, FileFault::kNoSpace);
  const Result append = Vesko({"append", Path("REG.FRM"), Path("NEU.ZRI")});
  EXPECT_EQ(append.exitCode, 2);
  EXPECT_EQ(append.err, kDiskFullText + "\n");
  EXPECT_EQ(ReadFile(Path("REG.FRM")), data_);
  EXPECT_EQ(ReadFile(Path("REG.MT1")), matrix);
  EXPECT_FALSE(test::Exists(Path("REG.JRN")));
  EXPECT_EQ(OpenFileCount(), 0);
}

// The hits on standard output, in every format: a listing cut short by a
// full disk is told, never passed for the whole.
TEST_F(NoSpaceTest, SearchOutputInEveryFormatNamesTheFullDisk) {
  ASSERT_EQ(Vesko({"learn", Path("REG.FRM")}).exitCode, 0);
  for (const char* format : {"text", "bibtex", "ris", "csl-json", "csv"}) {
    const std::vector<std::string> search = {"search", Path("REG.FRM"), "--keyword", "Netzwerk",
                                             "--cumulative", "--format", format};
    const Result whole = Vesko(search);
    ASSERT_EQ(whole.exitCode, 0) << format << whole.err;
    ASSERT_FALSE(whole.out.empty()) << format;
    SetFileFault(1, FileFault::kNoSpace);
    const Result full = Vesko(search);
    ClearFileFault();
    EXPECT_EQ(full.exitCode, 2) << format;
    EXPECT_EQ(full.err, kDiskFullText + "\n") << format;
    EXPECT_EQ(full.out, "") << format;
  }
}

// A file the user named for the output: told with its name, and an older
// file of that name keeps its bytes.
TEST_F(NoSpaceTest, ImportAndPrintIntoAFileNameTheFullDiskAndKeepTheOldFile) {
  ASSERT_EQ(Vesko({"learn", Path("REG.FRM")}).exitCode, 0);
  const std::vector<std::vector<std::string>> commands = {
      {"import", Path("in.ris"), "-o", Path("OUT.ZRI")},
      {"print", Path("REG.FRM"), "--keyword", "Netzwerk", "--output", Path("OUT.TXT")},
  };
  for (const std::vector<std::string>& command : commands) {
    const std::string& output = command.back();
    WriteFile(output, "older file");
    SetFileFault(1, FileFault::kNoSpace);
    const Result full = Vesko(command);
    ClearFileFault();
    EXPECT_EQ(full.exitCode, 2) << command[0];
    EXPECT_EQ(full.err, "Die Datei " + output + " kann nicht geschrieben werden: " + kDiskFullText + "\n")
        << command[0];
    EXPECT_EQ(ReadFile(output), "older file") << command[0];
    EXPECT_EQ(Vesko(command).exitCode, 0) << command[0];  // with room, it is written
    EXPECT_NE(ReadFile(output), "older file") << command[0];
  }
}

}  // namespace
}  // namespace vesko
