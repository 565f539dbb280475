// The listing's output buffer: whatever the lines' lengths, the bytes that
// reach the file are the lines converted one by one, each with its line end.
#include "output.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "cp850_text.h"
#include "test_util.h"

namespace vesko {
namespace {

// Lines of every length up to 300 with the two-byte ü (0x81) and the
// three-byte ▒ (0xB1) at shifting places, so that lines end on every offset
// around the buffer's size; then lines longer than the buffer.
std::vector<std::string> Lines() {
  std::vector<std::string> lines;
  for (std::size_t length = 0; length <= 300; ++length) {
    std::string line(length, 'a');
    for (std::size_t i = length % 7; i < length; i += 11) line[i] = (i % 2) ? '\x81' : '\xB1';
    lines.push_back(line);
  }
  lines.push_back(std::string(16383, '\x81'));
  lines.push_back(std::string(16384, 'b'));
  lines.push_back(std::string(40000, '\xB1'));
  lines.push_back("");
  return lines;
}

TEST(ListingWriterTest, EveryLineArrivesWholeInEitherCodePage) {
  test::TempDir dir;
  for (bool cp850 : {false, true}) {
    const std::string path = dir.Path(cp850 ? "cp850.txt" : "utf8.txt");
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    std::string expected;
    {
      ListingWriter listing(fd, cp850);
      for (const std::string& line : Lines()) {
        listing.Line(line.c_str());
        expected += (cp850 ? line : Cp850ToUtf8(line)) + "\n";
      }
      EXPECT_TRUE(listing.Flush());
    }
    ::close(fd);
    EXPECT_EQ(test::ReadFile(path), expected) << (cp850 ? "cp850" : "utf8");
  }
}

// A descriptor that takes nothing: the failure is reported, never a success.
TEST(ListingWriterTest, FailedWriteIsReported) {
  const int fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ListingWriter listing(fd, false);
  for (const std::string& line : Lines()) listing.Line(line.c_str());
  EXPECT_FALSE(listing.Flush());
  ::close(fd);
}

}  // namespace
}  // namespace vesko
