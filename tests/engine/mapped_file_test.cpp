#include "mapped_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "test_util.h"

namespace vesko {
namespace {

using test::TempDir;

class MappedFileTest : public ::testing::Test {
 protected:
  // A file of three pages and a bit: page p is filled with the letter 'a' + p.
  void SetUp() override {
    for (int p = 0; p < 3; ++p) bytes += std::string(kPage, static_cast<char>('a' + p));
    bytes += "end";
    test::WriteFile(path, bytes);
    ASSERT_EQ(FileOpen(path, kOpenReadOnly, file.out()), kOk);
  }
  std::string CopyOut(MappedFile& map, std::uint32_t offset, std::uint32_t length,
                      StatusCode expected = kOk) {
    std::string out(length, '?');
    EXPECT_EQ(map.Copy(offset, out.data(), length), expected) << offset << "+" << length;
    return out;
  }
  void Shorten(off_t length) { ASSERT_EQ(::truncate(path.c_str(), length), 0); }

  static constexpr std::uint32_t kPage = 4096;
  TempDir dir;
  std::string path = dir.Path("REG.FRM");
  std::string bytes;
  ScopedFile file;
};

TEST_F(MappedFileTest, CopiesRangesInsideAndRefusesRangesPastTheEnd) {
  MappedFile map;
  ASSERT_EQ(map.Refresh(file.get()), kOk);
  EXPECT_EQ(map.Size(), bytes.size());
  EXPECT_EQ(CopyOut(map, kPage - 2, 4), "aabb");
  EXPECT_EQ(CopyOut(map, 3 * kPage, 3), "end");
  CopyOut(map, 3 * kPage, 4, kReadError);
  CopyOut(map, 4 * kPage, 1, kReadError);
  CopyOut(map, 0xFFFFFFFFu, 2, kReadError);
  EXPECT_EQ(CopyOut(map, 4 * kPage, 0), "");
}

// A mapping that fails gives its status; the next refresh maps the file.
TEST_F(MappedFileTest, FailedMappingGivesAStatus) {
  MappedFile map;
  SetFileFault(2, FileFault::kFail);
  SetFileOperationLog(true);
  EXPECT_EQ(map.Refresh(file.get()), kRuntimeError);
  EXPECT_EQ(FileOperationLog(),
            (std::vector<FileOperation>{FileOperation::kLength, FileOperation::kMap}));
  SetFileOperationLog(false);
  ClearFileFault();
  CopyOut(map, 0, 1, kReadError);
  ASSERT_EQ(map.Refresh(file.get()), kOk);
  EXPECT_EQ(CopyOut(map, 3 * kPage, 3), "end");
}

// Shortened by another program while mapped: the pages past the new end give a
// read error instead of the bus error that would end the process, and the next
// refresh maps the new length.
TEST_F(MappedFileTest, FileShortenedUnderTheMapping) {
  MappedFile map;
  ASSERT_EQ(map.Refresh(file.get()), kOk);
  Shorten(kPage + 10);
  EXPECT_EQ(CopyOut(map, kPage, 10), std::string(10, 'b'));
  EXPECT_EQ(map.Verify(file.get()), kOk);
  // Past the new end but on its page: zeros, without a fault; Verify tells.
  EXPECT_EQ(CopyOut(map, kPage + 8, 4), std::string("bb\0\0", 4));
  EXPECT_EQ(map.Verify(file.get()), kReadError);
  CopyOut(map, 2 * kPage, 10, kReadError);
  CopyOut(map, kPage + 5, kPage, kReadError);  // starts in a page that is left
  CopyOut(map, 2 * kPage, 10, kReadError);     // and again: the guard is back in place
  ASSERT_EQ(map.Refresh(file.get()), kOk);
  EXPECT_EQ(map.Size(), kPage + 10);
  EXPECT_EQ(map.Verify(file.get()), kOk);  // nothing copied since
  CopyOut(map, kPage + 5, 10, kReadError);

  Shorten(0);
  ASSERT_EQ(map.Refresh(file.get()), kOk);
  EXPECT_EQ(map.Size(), 0u);
  CopyOut(map, 0, 1, kReadError);
  test::WriteFile(path, bytes);
  ASSERT_EQ(map.Refresh(file.get()), kOk);
  EXPECT_EQ(CopyOut(map, 2 * kPage, 2), "cc");
}

// Only a copy's own range is guarded: any other bus error still ends the
// process as it would without the mapping's guard.
TEST_F(MappedFileTest, OtherBusErrorsStillEndTheProcess) {
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizer's handler, which ours passes the fault on to, reports it and exits.
  const auto ended = ::testing::ExitedWithCode(1);
  const char* message = "BUS";
#else
  const auto ended = ::testing::KilledBySignal(SIGBUS);
  const char* message = "";
#endif
  MappedFile map;
  ASSERT_EQ(map.Refresh(file.get()), kOk);  // puts the guard's handler in place
  EXPECT_EXIT(
      {
        const char* bytes = nullptr;
        if (FileMap(file.get(), 3 * kPage, bytes) != kOk) return;
        const volatile char* other = bytes;
        Shorten(0);
        (void)other[2 * kPage];
      },
      ended, message);
}

// The window program lists and prints on its worker thread: faults on several
// threads at once each come back to their own copy.
TEST_F(MappedFileTest, FaultsOnSeveralThreadsAtOnce) {
  constexpr int kThreads = 4;
  MappedFile maps[kThreads];
  for (MappedFile& map : maps) ASSERT_EQ(map.Refresh(file.get()), kOk);
  Shorten(kPage + 10);
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (MappedFile& map : maps) {
    threads.emplace_back([&map, &wrong] {
      char out[16];
      for (int i = 0; i < 5000; ++i) {
        if (map.Copy(2 * kPage + 8 * (i % 4), out, 16) != kReadError) ++wrong;
        if (map.Copy(kPage - 8, out, 16) != kOk || out[0] != 'a' || out[15] != 'b') ++wrong;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong, 0);
}

}  // namespace
}  // namespace vesko
