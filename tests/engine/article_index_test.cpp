/*
 * Checks the index files built while a register is learned: IX1 with the offset of each article,
 * IX2 with four magazine bits per article, and IX3 with the article numbers sorted by date. The
 * calls have a fixed order: open, one RecordArticle per article counting up from 0, one more with
 * the end offset, finish with the number of articles, and release, also after a failure. Most
 * tests compare whole files with bytes worked out by hand; the last one makes each file operation
 * fail in turn.
 */
#include "article_index.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "learn_oracle.h"
#include "test_util.h"

namespace vesko {
namespace {

using test::IndexHeader;
using test::ReadFile;
using test::TempDir;
using test::U16;
using test::U32;
using test::WriteFile;

// The value is year times 100 plus month. Years from 70 on get 19 in front and lower ones 20, so
// 9412 becomes 199412 and 6903 becomes 206903. Sorted as plain values, 2069 would come before
// 1970.
TEST(ArticleIndex, DateKeyPutsSeventiesBeforeTheNewCentury) {
  struct Case {
    std::uint16_t value;
    std::uint32_t key;
  } cases[] = {
      {9412, 199412}, {7003, 197003}, {7000, 197000}, {6999, 206999},
      {6903, 206903}, {0, 200000},    {12, 200012},
  };
  for (const Case& c : cases) EXPECT_EQ(DateKey(c.value), c.key) << c.value;
}

TEST(ArticleIndex, WritesThreeFilesByteForByte) {
  TempDir dir;
  std::string data = dir.Path("reg.FRM");
  // Stale, longer files from an earlier learning must not leave a tail.
  WriteFile(dir.Path("reg.IX2"), std::string(100, 'x'));
  WriteFile(dir.Path("reg.IX3"), std::string(100, 'x'));

  ArticleIndex index;
  ASSERT_EQ(OpenArticleIndex(index, data), kOk);
  // k, offset, date value, magazine bits. Two articles of 94/12 (0 and 4).
  ASSERT_EQ(RecordArticle(index, 0, 0, 9412, 1), kOk);
  ASSERT_EQ(RecordArticle(index, 1, 31, 7003, 2), kOk);
  ASSERT_EQ(RecordArticle(index, 2, 65, 6903, 4), kOk);
  ASSERT_EQ(RecordArticle(index, 3, 94, 6912, 8), kOk);
  ASSERT_EQ(RecordArticle(index, 4, 124, 9412, 2), kOk);
  ASSERT_EQ(RecordArticle(index, 5, 150, 0, 0), kOk);  // end of the last article
  // The count is 5 although six entries were recorded, since the last one only marks where article
  // 4 ends.
  ASSERT_EQ(FinishArticleIndex(index, data, 5), kOk);
  ReleaseArticleIndex(index);
  EXPECT_EQ(OpenFileCount(), 0);

  // The header takes 20 bytes, then each offset takes four with the low byte first: 0x1F is 31,
  // 0x41 is 65, and 0x96 is the end at 150. The lengths are given because the first zero byte
  // would otherwise end the literal.
  const std::string ix1 = std::string("ZRMX\xD0\x07", 6) + std::string(14, '\0') +
                          std::string("\x00\x00\x00\x00\x1F\x00\x00\x00\x41\x00\x00\x00"
                                      "\x5E\x00\x00\x00\x7C\x00\x00\x00\x96\x00\x00\x00",
                                      24);
  EXPECT_EQ(ReadFile(dir.Path("reg.IX1")), ix1);
  // Article 0 low half, 1 high half of byte 0, and so on; 5 div 2 + 1 bytes.
  const std::string ix2 =
      std::string("ZRMX\xB8\x0B", 6) + std::string(14, '\0') + std::string("\x21\x84\x02", 3);
  // Bits 1 and 2 of articles 0 and 1 make 0x21, 4 and 8 make 0x84, and the 2 of article 4 has the
  // third byte to itself.
  EXPECT_EQ(ReadFile(dir.Path("reg.IX2")), ix2);
  // 70/3, 94/12, 94/12, 69/3 (2069), 69/12.
  const std::string ix3 = std::string("ZRMX\xA0\x0F", 6) + std::string(14, '\0') +
                          std::string("\x01\x00\x00\x00\x04\x00\x02\x00\x03\x00", 10);
  // The order is 1, 0, 4, 2, 3, two bytes each. Articles 0 and 4 share a date and keep their order
  // from the data file.
  EXPECT_EQ(ReadFile(dir.Path("reg.IX3")), ix3);
}

TEST(ArticleIndex, NoArticles) {
  TempDir dir;
  std::string data = dir.Path("reg.FRM");
  ArticleIndex index;
  ASSERT_EQ(OpenArticleIndex(index, data), kOk);
  // Even an empty register records its end offset, so IX1 holds one zero. IX2 still gets 0 div 2 +
  // 1 = 1 byte, and IX3 is a bare header.
  ASSERT_EQ(RecordArticle(index, 0, 0, 0, 0), kOk);
  ASSERT_EQ(FinishArticleIndex(index, data, 0), kOk);
  ReleaseArticleIndex(index);
  EXPECT_EQ(ReadFile(dir.Path("reg.IX1")), IndexHeader(2000) + U32(0));
  EXPECT_EQ(ReadFile(dir.Path("reg.IX2")), IndexHeader(3000) + std::string(1, '\0'));
  EXPECT_EQ(ReadFile(dir.Path("reg.IX3")), IndexHeader(4000));
}

TEST(ArticleIndex, OffsetBufferIsWrittenWhenFull) {
  TempDir dir;
  std::string data = dir.Path("reg.FRM");
  std::string ix1 = dir.Path("reg.IX1");
  ArticleIndex index;
  ASSERT_EQ(OpenArticleIndex(index, data), kOk);
  std::string expected = IndexHeader(2000);
  for (std::uint32_t k = 0; k < 8192; ++k) {
    // Articles are 30 bytes long, their dates run through the twelve issues of 1990 and their bits
    // through 1, 2, 4 and 8.
    ASSERT_EQ(RecordArticle(index, k, k * 30, static_cast<std::uint16_t>(9001 + k % 12),
                            static_cast<std::uint8_t>(1u << (k % 4))),
              kOk);
    expected += U32(k * 30);
  }
  // Only the header is on disk so far; all 8192 offsets still wait in the buffer.
  EXPECT_EQ(std::filesystem::file_size(ix1), 20u);
  // The end offset fills the 8193rd place: the first 8192 go out now.
  ASSERT_EQ(RecordArticle(index, 8192, 8192 * 30, 0, 0), kOk);
  EXPECT_EQ(std::filesystem::file_size(ix1), 20u + 32768u);
  expected += U32(8192 * 30);
  ASSERT_EQ(FinishArticleIndex(index, data, 8192), kOk);
  ReleaseArticleIndex(index);
  EXPECT_EQ(ReadFile(ix1), expected);

  std::string ix2 = ReadFile(dir.Path("reg.IX2"));
  // 8192 div 2 + 1 bytes. With an even count the last one holds no article and stays zero.
  ASSERT_EQ(ix2.size(), 20u + 4097u);
  EXPECT_EQ(ix2.substr(20, 4), std::string("\x21\x84\x21\x84", 4));
  EXPECT_EQ(ix2.back(), '\0');
  // Issues 1..12 of 1990, each issue's articles in data-file order.
  std::string ix3 = ReadFile(dir.Path("reg.IX3"));
  ASSERT_EQ(ix3.size(), 20u + 8192u * 2);
  EXPECT_EQ(ix3.substr(20, 6), U16(0) + U16(12) + U16(24));
  // Issue 12 sorts last and holds the articles with k % 12 == 11. The highest of these is 681 * 12
  // + 11 = 8183.
  EXPECT_EQ(ix3.substr(ix3.size() - 4), U16(8171) + U16(8183));
}

TEST(ArticleIndex, RefusesMoreArticlesThanItsTables) {
  TempDir dir;
  ArticleIndex index;
  ASSERT_EQ(OpenArticleIndex(index, dir.Path("reg.FRM")), kOk);
  // The count alone decides; no article was recorded before.
  EXPECT_EQ(FinishArticleIndex(index, dir.Path("reg.FRM"), 16377), kTooManyArticles);
  ReleaseArticleIndex(index);
}

// Every file operation of a whole run failing in turn, or moving half its
// bytes: never success with wrong files, never an open file left behind.
TEST(ArticleIndex, EveryFileFaultIsReported) {
  TempDir dir;
  std::string data = dir.Path("reg.FRM");
  auto run = [&]() -> StatusCode {
    ArticleIndex index;
    StatusCode status = OpenArticleIndex(index, data);
    // The last k is the end offset. Going past 8192 makes the offset buffer spill during the run,
    // so the sweep also hits that write and not just those at the end.
    for (std::uint32_t k = 0; k <= 8200 && status == kOk; ++k) {
      status = RecordArticle(index, k, k, 9001, 1);
    }
    if (status == kOk) status = FinishArticleIndex(index, data, 8200);
    // Runs whatever the status is, also when opening failed halfway, so that no file stays open.
    ReleaseArticleIndex(index);
    return status;
  };
  // A run without faults provides the files that later runs are compared with.
  ASSERT_EQ(run(), kOk);
  const std::string ix1 = ReadFile(dir.Path("reg.IX1"));
  const std::string ix2 = ReadFile(dir.Path("reg.IX2"));
  const std::string ix3 = ReadFile(dir.Path("reg.IX3"));
  const long runs = test::SweepFileFaults(run, [&](StatusCode status, long n, FileFault fault) {
    if (fault == FileFault::kShortTransfer && status == kOk) {
      // Only operations without a transfer may pass a short-transfer plan.
      EXPECT_EQ(ReadFile(dir.Path("reg.IX1")), ix1) << n;
      EXPECT_EQ(ReadFile(dir.Path("reg.IX2")), ix2) << n;
      EXPECT_EQ(ReadFile(dir.Path("reg.IX3")), ix3) << n;
    } else {
      // An outright failure of an operation must never end in kOk, wherever in the run it strikes.
      EXPECT_NE(status, kOk) << "operation " << n;
    }
    if (fault == FileFault::kShortTransfer && status != kOk) {
      // Half a transfer is reported as a failed write and under no other status.
      EXPECT_EQ(status, kWriteError);
    }
  });
  EXPECT_GT(runs, 20);
}

}  // namespace
}  // namespace vesko
