// The listing's output buffer: whatever the lines' lengths, the bytes that
// reach the file are the lines converted one by one, each with its line end.
#include "output.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cp850_text.h"
#include "file_access.h"
#include "test_util.h"

namespace vesko {
namespace {

// Lines of every length up to 300 with the two-byte ü (0x81) and the
// three-byte ▒ (0xB1) at shifting places, filling the buffer several times
// over; then lines longer than the buffer.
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

// A new, empty file at path, open for writing.
void Fresh(const std::string& path, ScopedFile& file) {
  static_cast<void>(FileDelete(path));  // usually there is none
  ASSERT_EQ(FileCreate(path, file.out()), kOk);
}

TEST(ListingWriterTest, EveryLineArrivesWholeInEitherCodePage) {
  test::TempDir dir;
  for (bool cp850 : {false, true}) {
    const std::string path = dir.Path(cp850 ? "cp850.txt" : "utf8.txt");
    ScopedFile file;
    ASSERT_NO_FATAL_FAILURE(Fresh(path, file));
    std::string expected;
    {
      ListingWriter listing(file.get(), cp850);
      for (const std::string& line : Lines()) {
        listing.Line(line.c_str());
        expected += (cp850 ? line : Cp850ToUtf8(line)) + "\n";
      }
      EXPECT_EQ(listing.Flush(), kOk);
    }
    ASSERT_EQ(file.Close(), kOk);
    EXPECT_EQ(test::ReadFile(path), expected) << (cp850 ? "cp850" : "utf8");
  }
}

// A line that ends on each of the last bytes of the buffer, or one past
// them, after a first line that leaves the buffer that full: the line end
// of a line that exactly fills the rest must not land past the buffer.
TEST(ListingWriterTest, LineEndingAtTheBufferEdge) {
  test::TempDir dir;
  const std::string path = dir.Path("edge.txt");
  constexpr std::size_t kBuffer = 1 << 14;
  for (bool cp850 : {false, true}) {
    for (std::size_t filled = kBuffer - 8; filled <= kBuffer; ++filled) {
      for (char byte : {'a', '\xB1'}) {  // one byte, or three in UTF-8
        for (std::size_t length = 0; length <= 8; ++length) {
          const std::string first(filled - 1, 'f');
          const std::string second(length, byte);
          ScopedFile file;
          ASSERT_NO_FATAL_FAILURE(Fresh(path, file));
          {
            ListingWriter listing(file.get(), cp850);
            listing.Line(first.c_str());
            listing.Line(second.c_str());
            EXPECT_EQ(listing.Flush(), kOk);
          }
          ASSERT_EQ(file.Close(), kOk);
          const std::string expected =
              first + "\n" + (cp850 ? second : Cp850ToUtf8(second)) + "\n";
          ASSERT_EQ(test::ReadFile(path), expected)
              << (cp850 ? "cp850" : "utf8") << ", filled " << filled << ", length " << length
              << ", byte " << static_cast<int>(static_cast<unsigned char>(byte));
        }
      }
    }
  }
}

// A disk that fills up in the middle of the listing: the failure is
// reported as what it is, never as a success, and nothing follows it.
TEST(ListingWriterTest, FailedWriteIsReported) {
  test::TempDir dir;
  ScopedFile file;
  ASSERT_NO_FATAL_FAILURE(Fresh(dir.Path("full.txt"), file));
  SetFileFault(3, FileFault::kNoSpace);  // the listing's third write
  ListingWriter listing(file.get(), false);
  for (const std::string& line : Lines()) listing.Line(line.c_str());
  const StatusCode status = listing.Flush();
  const long operations = FileOperationCount();
  ClearFileFault();
  EXPECT_EQ(status, kDiskFull);
  EXPECT_EQ(operations, 3);  // no write after the failed one
}

}  // namespace
}  // namespace vesko
