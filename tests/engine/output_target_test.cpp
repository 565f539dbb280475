#include "output_target.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "file_access.h"
#include "test_util.h"

namespace vesko {
namespace {

using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// A folder as users keep it: a learned register A (data file and one
// companion) with an update A.ZRI, a register B in the middle of an append
// (only its journal beside it), an unlearned register C.FRM, a learned
// register D.DAT, a bibliography and an old update,
// with links, a second name and a FIFO among them.
class OutputTargetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"A.FRM", "A.MT1", "A.ZRI", "B.DAT", "B.DAT.JRN", "C.FRM", "D.DAT",
                             "D.IX2", "refs.bib", "old.ZRI", "notes.txt"}) {
      WriteFile(dir.Path(name), name);
    }
    ASSERT_EQ(::link(dir.Path("refs.bib").c_str(), dir.Path("second.txt").c_str()), 0);
    ASSERT_EQ(::symlink("old.ZRI", dir.Path("link.ZRI").c_str()), 0);
    ASSERT_EQ(::symlink("nowhere.ZRI", dir.Path("dangling.ZRI").c_str()), 0);
    ASSERT_EQ(::symlink("refs.bib", dir.Path("input-link.bib").c_str()), 0);
    ASSERT_EQ(::mkfifo(dir.Path("fifo.prn").c_str(), 0600), 0);
    std::filesystem::create_directory(dir.Path("folder.ZRI"));
  }

  TempDir dir;
};

TEST_F(OutputTargetTest, RefusesRegisterFilesInputsLinksAndSpecialFiles) {
  struct Case {
    const char* output;
    std::vector<std::string> inputs;  // names in the folder
    StatusCode status;
  } cases[] = {
      {"new.ZRI", {"refs.bib"}, kOk},
      {"old.ZRI", {"refs.bib"}, kOk},  // an earlier output: replaced
      {"A.ZRI", {"refs.bib"}, kOk},    // an import's update beside its register: A.MT1 is A.FRM's
      {"notes.txt", {}, kOk},
      {"none/new.ZRI", {}, kOk},  // the write will say that the folder is missing
      {"A.MT1", {}, kCompanionName},
      {"A.mt2", {}, kCompanionName},  // any case, and even where nothing is yet
      {"X.$$$", {}, kCompanionName},
      {"B.DAT.JRN", {}, kCompanionName},
      {"A.FRM", {}, kRegisterDataFile},
      {"C.FRM", {}, kRegisterDataFile},  // not learned yet, a register all the same
      {"B.DAT", {}, kRegisterDataFile},  // its journal is beside it
      {"D.DAT", {}, kRegisterDataFile},  // learned, without a .FRM of its name
      {"refs.bib", {"refs.bib"}, kOutputIsInput},
      {"second.txt", {"refs.bib"}, kOutputIsInput},  // a hard link of the input
      {"refs.bib", {"input-link.bib"}, kOutputIsInput},
      {"refs.bib", {"missing.bib", "refs.bib"}, kOutputIsInput},
      {"A.FRM", {"A.FRM", "A.MT1"}, kOutputIsInput},
      {"link.ZRI", {}, kNotRegularFile},
      {"dangling.ZRI", {}, kNotRegularFile},  // would make a file elsewhere
      {"fifo.prn", {}, kNotRegularFile},
      {"folder.ZRI", {}, kNotRegularFile},
  };
  for (const Case& c : cases) {
    std::vector<std::string> inputs;
    for (const std::string& name : c.inputs) inputs.push_back(dir.Path(name));
    EXPECT_EQ(CheckOutputTarget(dir.Path(c.output), inputs), c.status) << c.output;
  }
}

}  // namespace
}  // namespace vesko
