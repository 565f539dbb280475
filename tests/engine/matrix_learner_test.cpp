#include "matrix_learner.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "article.h"
#include "coding.h"
#include "data_check.h"
#include "file_access.h"
#include "learn_oracle.h"
#include "test_util.h"

namespace vesko {
namespace {

using test::Article;
using test::Exists;
using test::IndexHeader;
using test::MatrixBatch;
using test::MatrixHeader;
using test::OracleMatrix;
using test::Postings;
using test::ReadFile;
using test::TempDir;
using test::U16;
using test::U32;
using test::WriteFile;

struct KindCase {
  MatrixKind kind;
  const char* ext;
};
constexpr KindCase kKinds[] = {
    {MatrixKind::TitleWords, "MT1"}, {MatrixKind::Names, "MT2"}, {MatrixKind::IssueYear, "MT3"}};

// Four articles whose features are worked out by hand below. Lengths 31, 34,
// 29 and 30 bytes; one end-of-file byte follows.
std::string SmallRegister() {
  return Article("abc", "", "ab", "", " 42", "12", "O94", "", "") +
         Article("", "ab", "", "abc", "  7", " 3", "M70", "n", "ab") +
         Article("", "", "", "", "100", "03", "Q69", "", "##\xB8") +
         Article("a", "", "x", "ab", "  1", "12", "p69", "", "") + "\x1A";
}

std::vector<int> Learn(const std::string& data, const KindCase& k, bool withIndex,
                       StatusCode& status) {
  std::vector<int> reports;
  status = LearnMatrix(data, k.ext, k.kind, withIndex, [&](int percent) {
    reports.push_back(percent);
    return true;
  });
  return reports;
}

TEST(MatrixLearner, SmallRegisterByHand) {
  TempDir dir;
  std::string data = dir.Path("reg.FRM");
  WriteFile(data, SmallRegister());

  // Title + subtitle, then keywords:
  //   1 'abc'            103 4273 4653 | word end 4277
  //   2 '' 'ab', kw 'ab' 103 4266 | 4267, the keywords repeat them
  //   3 kw '##' 0xB8     369, 15876 (no list), 15579 | 15581
  //   4 'a'              99 | 4257
  const Postings titles = {{99, {4}},    {103, {1, 2}}, {369, {3}},   {4257, {4}},
                           {4266, {2}},  {4267, {2}},   {4273, {1}},  {4277, {1}},
                           {4653, {1}},  {15579, {3}},  {15581, {3}}};
  // Authors, then the editor spread with '1':
  //   1 'ab'             103 4266 | 4267
  //   2 editor 'a1b1c'   104 4180 869 4561 873 | 4279
  //   4 'x', 'a1b'       306 | 13158, 104 4180 864 | 4268
  const Postings names = {{103, {1}},  {104, {2, 4}},  {306, {4}},   {864, {4}},  {869, {2}},
                          {873, {2}},  {4180, {2, 4}}, {4266, {1}},  {4267, {1}}, {4268, {4}},
                          {4279, {2}}, {4561, {2}},    {13158, {4}}};
  // Issue and year pairs: '12' 11 2, ' 3' 33 0, '03' 110 3; after a letter
  // '94' 220 125, '70' 198 131, '69' 187 130.
  const Postings issues = {{0, {2}},    {2, {1, 4}},   {3, {3}},    {11, {1, 4}},
                           {33, {2}},   {110, {3}},    {125, {1}},  {130, {3, 4}},
                           {131, {2}},  {187, {3, 4}}, {198, {2}},  {220, {1}}};

  for (const KindCase& k : kKinds) {
    StatusCode status = kOk;
    std::vector<int> reports = Learn(data, k, k.kind == MatrixKind::IssueYear, status);
    ASSERT_EQ(status, kOk) << k.ext;
    // 124 of 125 bytes read, and the closing 100.
    EXPECT_EQ(reports, (std::vector<int>{99, 100})) << k.ext;
  }
  EXPECT_EQ(OpenFileCount(), 0);

  const std::string mt1 = ReadFile(dir.Path("reg.MT1"));
  EXPECT_EQ(mt1.substr(0, 20), std::string("ZRMX\xE8\x03\0\0\0\0\x04\x3E\x01\0\0\0\x04\0\0\0", 20));
  ASSERT_EQ(mt1.size(), 63536u + 12 * 2);
  EXPECT_EQ(mt1, MatrixHeader(15876, 1, 4) + MatrixBatch(15876, 20, 4, titles));
  EXPECT_EQ(mt1.substr(kFirstBatchTable + TableEntryOffset(ListStartEntry(15876)), 12),
            U32(12) + U32(4) + U32(63560));
  EXPECT_EQ(mt1.substr(63536), U16(4) + U16(1) + U16(2) + U16(3) + U16(4) + U16(2) + U16(2) +
                                   U16(1) + U16(1) + U16(1) + U16(3) + U16(3));

  EXPECT_EQ(ReadFile(dir.Path("reg.MT2")),
            MatrixHeader(15876, 1, 4) + MatrixBatch(15876, 20, 4, names));

  const std::string mt3 = ReadFile(dir.Path("reg.MT3"));
  EXPECT_EQ(mt3, MatrixHeader(242, 1, 4) + MatrixBatch(242, 20, 4, issues));
  ASSERT_EQ(mt3.size(), 1032u);
  EXPECT_EQ(mt3.substr(20, 16), U32(0) + U32(1) + U32(1) + U32(3));  // entries 0..3
  EXPECT_EQ(mt3.substr(kFirstBatchTable + TableEntryOffset(ListStartEntry(242)), 12),
            U32(16) + U32(4) + U32(1032));
  EXPECT_EQ(mt3.substr(1000), U16(2) + U16(1) + U16(4) + U16(3) + U16(1) + U16(4) + U16(2) +
                                  U16(3) + U16(1) + U16(3) + U16(4) + U16(2) + U16(3) + U16(4) +
                                  U16(2) + U16(1));

  EXPECT_EQ(ReadFile(dir.Path("reg.IX1")),
            IndexHeader(2000) + U32(0) + U32(31) + U32(65) + U32(94) + U32(124));
  EXPECT_EQ(ReadFile(dir.Path("reg.IX2")), IndexHeader(3000) + std::string("\x21\x84\x00", 3));
  // 70/3, 94/12, then 69/3 and 69/12 of the new century.
  EXPECT_EQ(ReadFile(dir.Path("reg.IX3")),
            IndexHeader(4000) + U16(1) + U16(0) + U16(2) + U16(3));
}

// A varied register of `count` articles, some with long editor lines and
// blank or odd issue and year lines.
std::string VariedRegister(int count) {
  static const char* const kWords[] = {"Speicher", "Netz", "Grafik", "Druck\x84r", "Test",
                                       "Kurs", "Praxis", "\x99kologie", "C++", "##\xB8"};
  std::string data;
  for (int i = 0; i < count; ++i) {
    auto word = [&](int salt) { return std::string(kWords[(i * 7 + salt * 3) % 10]); };
    std::string editor = i % 97 == 0 ? "abcdefghijklmnopq" : (i % 5 == 0 ? "" : word(1).substr(0, 2));
    std::string issue = i % 11 == 0 ? "  " : (i % 3 == 0 ? " 7" : "1" + std::to_string(i % 3));
    std::string year = std::to_string(60 + i % 40);
    data += Article(word(0) + " " + word(1), i % 4 == 0 ? "" : word(2) + "-" + word(3),
                    "Autor" + std::to_string(i % 13) + " " + word(4), editor, "  " +
                    std::to_string(i % 10), issue, std::string(1, "OMQPx"[i % 5]) + year,
                    i % 2 ? "Notiz" : "", i % 6 == 0 ? "" : word(5) + ", " + word(6));
  }
  return data + "\x1A";
}

TEST(MatrixLearner, ManyChunksGiveTheSingleBatchOfTheReference) {
  TempDir dir;
  std::string data = dir.Path("reg.FRM");
  const std::string bytes = VariedRegister(3000);
  ASSERT_GT(bytes.size(), 5u * kChunkBytes);
  WriteFile(data, bytes);
  for (const KindCase& k : kKinds) {
    StatusCode status = kOk;
    std::vector<int> reports = Learn(data, k, false, status);
    ASSERT_EQ(status, kOk) << k.ext;
    std::string matrix = ReadFile(dir.Path(std::string("reg.") + k.ext));
    EXPECT_EQ(matrix, OracleMatrix(bytes, k.kind)) << k.ext;
    // One report per chunk read, rising to about 100, then 100.
    std::size_t chunks = (bytes.size() + kChunkBytes - 1) / kChunkBytes;
    EXPECT_EQ(reports.size(), chunks + 1) << k.ext;
    EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));
    // The first chunk's whole articles: all but the start of one cut off.
    EXPECT_LE(reports[0], static_cast<int>(kChunkBytes * 100 / bytes.size())) << k.ext;
    EXPECT_GE(reports[0], static_cast<int>((kChunkBytes - 512) * 100 / bytes.size())) << k.ext;
    EXPECT_EQ(reports[chunks - 1], 99);
  }
}

// Reads the batches of a matrix file back, checking their chaining.
struct Batch {
  std::uint32_t articles;
  Postings lists;
};

std::vector<Batch> ReadBatches(const std::string& file, std::uint16_t k) {
  std::vector<Batch> batches;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(file.data());
  std::uint16_t count = DecodeU16(bytes + kBatchCountAt);
  std::size_t table = kFirstBatchTable;
  for (int b = 0; b < count; ++b) {
    EXPECT_LE(table + BatchTableBytes(k), file.size());
    if (table + BatchTableBytes(k) > file.size()) return {};
    auto entry = [&](std::uint32_t i) { return DecodeU32(bytes + table + TableEntryOffset(i)); };
    std::size_t postings = table + PostingsOffset(k);
    Batch batch{entry(ArticleCountEntry(k)), {}};
    EXPECT_EQ(entry(NextTableEntry(k)), BatchEnd(table, k, entry(ListStartEntry(k))));
    if (entry(NextTableEntry(k)) > file.size()) return {};
    for (std::uint32_t f = 0; f < k; ++f) {
      for (std::uint32_t p = entry(ListStartEntry(f)); p < entry(ListStartEntry(f + 1)); ++p) {
        batch.lists[static_cast<std::uint16_t>(f)].push_back(
            DecodeU16(bytes + postings + PostingOffset(p)));
      }
    }
    batches.push_back(batch);
    table = entry(NextTableEntry(k));
  }
  EXPECT_EQ(table, file.size());
  return batches;
}

TEST(MatrixLearner, BatchesSplitAtTheFirstArticleCutOffByTheirLastChunk) {
  TempDir dir;
  std::string data = dir.Path("reg.FRM");
  const std::string bytes = VariedRegister(1500);
  WriteFile(data, bytes);

  // Where batches of one chunk each must begin: every chunk is read from the
  // first article the previous one did not hold whole.
  std::vector<std::uint32_t> expectedArticles;
  {
    std::vector<test::Lines> articles = test::SplitArticles(bytes);
    std::size_t start = 0;
    std::size_t offset = 0;
    std::uint32_t inBatch = 0;
    for (const test::Lines& a : articles) {
      std::size_t length = 18;
      for (const std::string& line : a) length += line.size();
      if (offset + length - start > static_cast<std::size_t>(kChunkBytes)) {
        expectedArticles.push_back(inBatch);
        start = offset;
        inBatch = 0;
      }
      offset += length;
      ++inBatch;
    }
    expectedArticles.push_back(inBatch);
  }
  ASSERT_GE(expectedArticles.size(), 3u);

  SetBatchChunkLimitForTesting(1);
  for (const KindCase& k : kKinds) {
    StatusCode status = kOk;
    Learn(data, k, false, status);
    ASSERT_EQ(status, kOk);
  }
  SetBatchChunkLimitForTesting(0);

  for (const KindCase& k : kKinds) {
    std::string matrix = ReadFile(dir.Path(std::string("reg.") + k.ext));
    std::uint16_t featureCount = FeatureCountFor(k.kind);
    EXPECT_EQ(matrix.substr(0, 20),
              MatrixHeader(featureCount, static_cast<std::uint16_t>(expectedArticles.size()),
                           1500));
    std::vector<Batch> batches = ReadBatches(matrix, featureCount);
    ASSERT_EQ(batches.size(), expectedArticles.size());
    // Joined batch by batch, the lists are those of one batch over all.
    Postings joined;
    std::uint32_t first = 1;
    for (std::size_t b = 0; b < batches.size(); ++b) {
      EXPECT_EQ(batches[b].articles, expectedArticles[b]);
      for (const auto& [feature, list] : batches[b].lists) {
        for (std::uint16_t article : list) {
          EXPECT_GE(article, first);
          EXPECT_LT(article, first + batches[b].articles);
          joined[feature].push_back(article);
        }
      }
      first += batches[b].articles;
    }
    EXPECT_EQ(joined, test::OraclePostings(test::SplitArticles(bytes), k.kind)) << k.ext;
  }
}

// Dense text: nearly every byte of an article gives a feature of its own, so
// the postings outgrow the memory budget long before the data file ends.
TEST(MatrixLearner, MemoryBudgetEndsTheBatchesOfEveryMatrix) {
  TempDir dir;
  std::string data = dir.Path("reg.FRM");
  std::string bytes;
  std::uint32_t random = 12345;
  auto letters = [&](int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
      random = random * 1103515245u + 12345u;
      text += "abcdefghijklmnopqrstuvwxyz\x84\x94\x81"[(random >> 16) % 29];
    }
    return text;
  };
  for (int i = 0; i < 6500; ++i) {
    bytes += Article(letters(130), letters(130), letters(20), "", "  1", " 1", "O90", "",
                     letters(200));
  }
  WriteFile(data, bytes);
  ASSERT_EQ(LearnMatrix(data, "MT1", MatrixKind::TitleWords, false, nullptr), kOk);
  std::string matrix = ReadFile(dir.Path("reg.MT1"));
  std::vector<Batch> batches = ReadBatches(matrix, 15876);
  ASSERT_GE(batches.size(), 2u);
  std::uint32_t firstTotal =
      DecodeU32(reinterpret_cast<const std::uint8_t*>(matrix.data()) + kFirstBatchTable +
                TableEntryOffset(ListStartEntry(15876)));
  // Two bytes a posting: within the budget, and ended by it, short of it by
  // less than what two articles can add.
  EXPECT_LE(2u * firstTotal, static_cast<std::uint32_t>(MemoryBudget()));
  EXPECT_GT(2u * firstTotal, static_cast<std::uint32_t>(MemoryBudget()) - 8u * kMaxArticleBytes);
  Postings joined;
  for (const Batch& batch : batches) {
    for (const auto& [feature, list] : batch.lists) {
      joined[feature].insert(joined[feature].end(), list.begin(), list.end());
    }
  }
  const std::vector<test::Lines> articles = test::SplitArticles(bytes);
  EXPECT_EQ(joined, test::OraclePostings(articles, MatrixKind::TitleWords));

  // Learned together, the titles end every matrix's batches at the same
  // article, and the index is the one the issue matrix alone writes.
  ASSERT_EQ(LearnMatrix(data, "MT3", MatrixKind::IssueYear, true, nullptr), kOk);
  const std::string ix[] = {ReadFile(dir.Path("reg.IX1")), ReadFile(dir.Path("reg.IX2")),
                            ReadFile(dir.Path("reg.IX3"))};
  ASSERT_EQ(LearnMatrices(data, nullptr), kOk);
  EXPECT_EQ(ReadFile(dir.Path("reg.MT1")), matrix);
  EXPECT_EQ(ReadFile(dir.Path("reg.IX1")), ix[0]);
  EXPECT_EQ(ReadFile(dir.Path("reg.IX2")), ix[1]);
  EXPECT_EQ(ReadFile(dir.Path("reg.IX3")), ix[2]);
  for (const KindCase& k : {kKinds[1], kKinds[2]}) {
    std::vector<Batch> others =
        ReadBatches(ReadFile(dir.Path(std::string("reg.") + k.ext)), FeatureCountFor(k.kind));
    ASSERT_EQ(others.size(), batches.size()) << k.ext;
    Postings lists;
    for (std::size_t b = 0; b < others.size(); ++b) {
      EXPECT_EQ(others[b].articles, batches[b].articles) << k.ext << " batch " << b;
      for (const auto& [feature, list] : others[b].lists) {
        lists[feature].insert(lists[feature].end(), list.begin(), list.end());
      }
    }
    EXPECT_EQ(lists, test::OraclePostings(articles, k.kind)) << k.ext;
  }
}

TEST(MatrixLearner, PostingTotalOfWholeBlocks) {
  TempDir dir;
  std::string data = dir.Path("reg.FRM");
  std::string bytes;
  // Four distinct issue and year features each: 16384 postings, one full
  // block and an empty last one.
  for (int i = 0; i < 4096; ++i) bytes += Article("", "", "", "", "  1", "12", "O94", "", "");
  WriteFile(data, bytes);
  ASSERT_EQ(LearnMatrix(data, "MT3", MatrixKind::IssueYear, false, nullptr), kOk);
  std::string matrix = ReadFile(dir.Path("reg.MT3"));
  EXPECT_EQ(matrix.size(), 1000u + 32768u);
  EXPECT_EQ(matrix, OracleMatrix(bytes, MatrixKind::IssueYear));
}

TEST(MatrixLearner, OneByteFileLearnsNoBatch) {
  TempDir dir;
  std::string data = dir.Path("reg.FRM");
  WriteFile(data, "\x1A");
  ASSERT_EQ(LearnMatrix(data, "MT3", MatrixKind::IssueYear, true, nullptr), kOk);
  EXPECT_EQ(ReadFile(dir.Path("reg.MT3")),
            std::string("ZRMX\xE8\x03\0\0\0\0\xF2\0\0\0\0\0\0\0\0\0", 20));
  EXPECT_EQ(ReadFile(dir.Path("reg.IX1")), IndexHeader(2000) + U32(0));
  EXPECT_EQ(ReadFile(dir.Path("reg.IX3")), IndexHeader(4000));
}

TEST(MatrixLearner, LongEditorLineIsSpreadWhole) {
  TempDir dir;
  std::string data = dir.Path("reg.FRM");
  // 17 characters spread to 33 bytes: twice what an editor buffer of 16 holds.
  std::string bytes = Article("", "", "", "abcdefghijklmnopq", "  1", " 1", "O90", "", "");
  WriteFile(data, bytes);
  ASSERT_EQ(LearnMatrix(data, "MT2", MatrixKind::Names, false, nullptr), kOk);
  std::string matrix = ReadFile(dir.Path("reg.MT2"));
  EXPECT_EQ(matrix, OracleMatrix(bytes, MatrixKind::Names));
  // 16 spread letters with '1' before them, the first letter, the word end.
  EXPECT_EQ(DecodeU32(reinterpret_cast<const std::uint8_t*>(matrix.data()) + kFirstBatchTable +
                      TableEntryOffset(ListStartEntry(15876))),
            34u);
}

TEST(MatrixLearner, MatrixFileLandsBesideTheDataFile) {
  TempDir dir;
  std::filesystem::create_directory(dir.Path("a.b"));
  std::string data = dir.Path("a.b/reg.FRM");
  WriteFile(data, SmallRegister());
  ASSERT_EQ(LearnMatrix(data, "MT1", MatrixKind::TitleWords, false, nullptr), kOk);
  EXPECT_TRUE(Exists(dir.Path("a.b/reg.MT1")));
  // An earlier, longer file is replaced whole.
  WriteFile(dir.Path("a.b/reg.MT3"), std::string(5000, 'x'));
  ASSERT_EQ(LearnMatrix(data, "MT3", MatrixKind::IssueYear, false, nullptr), kOk);
  EXPECT_EQ(ReadFile(dir.Path("a.b/reg.MT3")).size(), 1032u);
}

std::string ManyArticles(int count) {
  std::string bytes;
  for (int i = 0; i < count; ++i) bytes += Article("", "", "", "", "  1", " 1", "O90", "", "");
  return bytes;
}

TEST(MatrixLearner, StatusesOfBadAndBorderlineFiles) {
  TempDir dir;
  struct Case {
    const char* name;
    std::string bytes;
    MatrixKind kind;
    StatusCode status;
  } cases[] = {
      {"empty file", "", MatrixKind::TitleWords, kDataFileInvalid},
      {"article of 512 bytes",
       SmallRegister().substr(0, 124) +
           Article(std::string(400, 't'), std::string(86, 's'), "", "", "  1", " 1", "O90", "", ""),
       MatrixKind::TitleWords, kOk},
      {"article of 513 bytes",
       SmallRegister().substr(0, 124) +
           Article(std::string(400, 't'), std::string(87, 's'), "", "", "  1", " 1", "O90", "", ""),
       MatrixKind::TitleWords, kDataFileInvalid},
      {"article of 20000 bytes",
       Article(std::string(20000, 't'), "", "", "", "  1", " 1", "O90", "", ""),
       MatrixKind::Names, kDataFileInvalid},
      {"ends inside an article", SmallRegister().substr(0, 120), MatrixKind::IssueYear,
       kUnexpectedEnd},
      {"ends inside an article after a chunk", VariedRegister(800) + "abc\r\n",
       MatrixKind::TitleWords, kUnexpectedEnd},
      {"two bytes of garbage", "ab", MatrixKind::Names, kUnexpectedEnd},
      // Only lines the check takes, whichever lines the kind learns: the
      // listing cuts at every CR, LF and NUL and would shift the fields.
      {"NUL in a title", Article(std::string("Ti\0tel", 6), "", "", "", "  1", " 1", "O90", "", ""),
       MatrixKind::Names, kNulInLine},
      {"NUL in a note after a chunk",
       VariedRegister(800).substr(0, VariedRegister(800).size() - 1) +
           Article("", "", "", "", "  1", " 1", "O90", std::string(1, '\0'), ""),
       MatrixKind::IssueYear, kNulInLine},
      {"lone CR in the authors", Article("", "", "Au\rtor", "", "  1", " 1", "O90", "", ""),
       MatrixKind::TitleWords, kBadLineEnd},
      // Nine line feeds all the same, so only the line ends tell.
      {"lone LF in a title, a line short", "Ti\ntel\r\n\r\n\r\n  1\r\n 1\r\nO90\r\n\r\n\r\n",
       MatrixKind::TitleWords, kBadLineEnd},
      {"LF CR line end, a line short", "Ti\n\rtel\r\n\r\n\r\n  1\r\n 1\r\nO90\r\n\r\n\r\n",
       MatrixKind::IssueYear, kBadLineEnd},
      // In the check's order: the first broken line, and in it the line end first.
      {"NUL in the title, lone CR in the note",
       Article(std::string("T\0", 2), "", "", "", "  1", " 1", "O90", "N\rN", ""),
       MatrixKind::TitleWords, kNulInLine},
      {"NUL and lone CR in one title", Article(std::string("T\0T\rT", 5), "", "", "", "  1", " 1",
                                               "O90", "", ""),
       MatrixKind::TitleWords, kBadLineEnd},
      {"NUL as the byte after the last article", SmallRegister().substr(0, 124) + '\0',
       MatrixKind::TitleWords, kOk},
      // Field rules are the check's: the listing shows such lines as they are.
      {"title of 131 and an unknown magazine",
       Article(std::string(131, 't'), "", "", "abcdefg", "4x2", "", "X95", "", ""),
       MatrixKind::TitleWords, kOk},
      {"16377 articles", ManyArticles(16377), MatrixKind::IssueYear, kTooManyArticles},
  };
  for (const Case& c : cases) {
    std::string data = dir.Path("reg.FRM");
    WriteFile(data, c.bytes);
    EXPECT_EQ(LearnMatrix(data, "MT1", c.kind, c.kind == MatrixKind::IssueYear, nullptr), c.status)
        << c.name;
    EXPECT_EQ(OpenFileCount(), 0) << c.name;
  }
  EXPECT_EQ(LearnMatrix(dir.Path("missing.FRM"), "MT1", MatrixKind::TitleWords, false, nullptr),
            kFileNotFound);
  WriteFile(dir.Path("noext"), SmallRegister());
  EXPECT_EQ(LearnMatrix(dir.Path("noext"), "MT1", MatrixKind::TitleWords, false, nullptr),
            kNoFileExtension);
}

// Wherever a NUL, a CR or an LF strays into an article, the learner refuses
// the file with the code the check names for it: the two never disagree on
// where a line ends, and so neither does the listing, which cuts a line at
// every CR, LF and NUL.
TEST(MatrixLearner, RefusesEveryStrayLineByteAsTheCheckDoes) {
  TempDir dir;
  const std::string data = dir.Path("reg.FRM");
  const std::string around = Article("Erster Titel", "", "Autor", "ab", " 42", " 7", "O95", "", "");
  const std::string middle =
      Article("Ein Titel von mehr als sechzehn Zeichen", "Untertitel", "Eva Klein", "cd", "142",
              "12", "M94", "Notiz", "Netzwerk, Ethernet, Funk");
  for (std::size_t at = 0; at < middle.size(); ++at) {
    for (char stray : {'\0', '\r', '\n'}) {
      WriteFile(data, around + middle.substr(0, at) + stray + middle.substr(at) + around);
      std::int32_t line = 0;
      ErrorContext context;
      const StatusCode checked = CheckDataFile(data, {}, line, context);
      ASSERT_TRUE(checked == kNulInLine || checked == kBadLineEnd) << at << " " << int{stray};
      EXPECT_EQ(LearnMatrix(data, "MT3", MatrixKind::IssueYear, false, nullptr), checked)
          << "byte " << int{stray} << " before byte " << at;
    }
  }
  EXPECT_EQ(OpenFileCount(), 0);
}

TEST(MatrixLearner, MostArticlesTheTablesHold) {
  TempDir dir;
  std::string data = dir.Path("reg.FRM");
  WriteFile(data, ManyArticles(kMaxArticles) + "\x1A");
  ASSERT_EQ(LearnMatrix(data, "MT3", MatrixKind::IssueYear, true, nullptr), kOk);
  std::string matrix = ReadFile(dir.Path("reg.MT3"));
  EXPECT_EQ(DecodeU32(reinterpret_cast<const std::uint8_t*>(matrix.data()) + 16), 16376u);
  EXPECT_EQ(ReadFile(dir.Path("reg.IX1")).size(), RecordEntryOffset(16377));
  EXPECT_EQ(ReadFile(dir.Path("reg.IX2")).size(), 20u + 8189u);
  EXPECT_EQ(ReadFile(dir.Path("reg.IX3")).size(), 20u + 16376u * 2);
}

TEST(MatrixLearner, ProgressCallbackStops) {
  TempDir dir;
  std::string data = dir.Path("reg.FRM");
  WriteFile(data, VariedRegister(1000));
  for (int stopAt : {1, 3, 0}) {  // first report, a later one, the closing 100
    int calls = 0;
    StatusCode status = LearnMatrix(data, "MT1", MatrixKind::TitleWords, false, [&](int percent) {
      ++calls;
      return stopAt == 0 ? percent != 100 : calls < stopAt;
    });
    EXPECT_EQ(status, kCancelled) << stopAt;
    if (stopAt != 0) {
      EXPECT_EQ(calls, stopAt);
    }
    EXPECT_EQ(OpenFileCount(), 0);
  }
}

// Every file operation failing in turn, or moving half its bytes: either an
// error or the right files, and no file left open.
TEST(MatrixLearner, EveryFileFaultIsReportedOrHarmless) {
  TempDir dir;
  std::string data = dir.Path("reg.FRM");
  const std::string bytes = VariedRegister(700);
  WriteFile(data, bytes);
  const std::string mt3 = OracleMatrix(bytes, MatrixKind::IssueYear);
  ASSERT_EQ(LearnMatrix(data, "MT3", MatrixKind::IssueYear, true, nullptr), kOk);
  const std::string ix3 = ReadFile(dir.Path("reg.IX3"));
  test::SweepFileFaults(
      [&] { return LearnMatrix(data, "MT3", MatrixKind::IssueYear, true, nullptr); },
      [&](StatusCode status, long n, FileFault fault) {
        if (status != kOk) return;
        EXPECT_EQ(fault, FileFault::kShortTransfer) << n;
        EXPECT_EQ(ReadFile(dir.Path("reg.MT3")), mt3) << n;
        EXPECT_EQ(ReadFile(dir.Path("reg.IX3")), ix3) << n;
      });
}

}  // namespace
}  // namespace vesko
