// vesko on a small file system that fills up: a tmpfs of 1 MB, mounted for
// the test (skipped where mounting is not permitted). A filler file leaves
// just so much space free. Every command's own full disk is tested through
// the file layer's fault seam (no_space_test.cpp); this one is the real
// disk under an append whose learning finds no room.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "register_generator.h"
#include "test_util.h"

namespace vesko {
namespace {

using test::Exists;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

constexpr const char* kDiskFull = "Nicht genügend Speicherplatz auf dem Datenträger!";
const char* const kCompanions[] = {"MT1", "MT2", "MT3", "IX1", "IX2", "IX3", "$$$", "JRN"};

struct Result {
  int exitCode;
  std::string out;
  std::string err;
};

class FullDiskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    disk_ = dir_.Path("disk");
    std::filesystem::create_directory(disk_);
    // In a mount namespace of this process (and the vesko it starts), so the
    // tmpfs goes with it even when the test is killed before TearDown.
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", disk_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=1m,mode=0700") != 0) {
      GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    }
    mounted_ = true;
  }
  void TearDown() override {
    if (mounted_) ::umount2(disk_.c_str(), MNT_DETACH);
  }

  std::string OnDisk(const std::string& name) const { return disk_ + "/" + name; }

  // Fills the disk so that about `bytes` stay free.
  void LeaveFree(std::size_t bytes) {
    struct statvfs info {};
    ASSERT_EQ(::statvfs(disk_.c_str(), &info), 0);
    const std::size_t free = info.f_bavail * info.f_frsize;
    ASSERT_GT(free, bytes);
    WriteFile(OnDisk("filler"), std::string(free - bytes, 'x'));
  }
  void FreeSpace() { std::filesystem::remove(OnDisk("filler")); }

  Result Vesko(const std::string& args) {
    const std::string command = std::string("'") + VESKO_BINARY + "' " + args + " >'" +
                                dir_.Path("stdout") + "' 2>'" + dir_.Path("stderr") + "' </dev/null";
    const int status = std::system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFile(dir_.Path("stdout")),
            ReadFile(dir_.Path("stderr"))};
  }

  int CompanionCount() const {
    int count = 0;
    for (const char* ext : kCompanions) count += Exists(OnDisk(std::string("REG.") + ext));
    return count;
  }

  TempDir dir_;  // outside the small disk: the output files
  std::string disk_;
  bool mounted_ = false;
};

// The update goes in whole, then learning runs out of space: both facts are
// told, with the way to finish, and the data file keeps the update's bytes.
TEST_F(FullDiskTest, AppendThenLearnOutOfSpaceSaysTheArticlesAreIn) {
  const std::string data = demo::GenerateRegister(300, 3);
  const std::string update = demo::GenerateRegister(40, 4);
  WriteFile(OnDisk("REG.FRM"), data);
  WriteFile(OnDisk("NEU.ZRI"), update);
  LeaveFree(update.size() + 32 * 1024);  // room for the update, not for the companions

  const Result append = Vesko("append '" + OnDisk("REG.FRM") + "' '" + OnDisk("NEU.ZRI") + "'");
  EXPECT_EQ(append.exitCode, 2);
  EXPECT_EQ(append.out, "");
  EXPECT_EQ(append.err, "Die Artikel aus " + OnDisk("NEU.ZRI") + " sind an " + OnDisk("REG.FRM") +
                            " angefügt.\nDas Lernen ist fehlgeschlagen: " + kDiskFull +
                            "\n„vesko learn " + OnDisk("REG.FRM") +
                            "“ lernt das Register; die Artikel nicht noch einmal anfügen.\n");
  EXPECT_EQ(ReadFile(OnDisk("REG.FRM")), data + update);
  EXPECT_EQ(CompanionCount(), 0);

  // With space again, the learn it names finishes the job.
  FreeSpace();
  ASSERT_EQ(Vesko("learn '" + OnDisk("REG.FRM") + "'").exitCode, 0);
  EXPECT_EQ(ReadFile(OnDisk("REG.FRM")), data + update);
}

}  // namespace
}  // namespace vesko
