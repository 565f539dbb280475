#include "feature_coding.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vesko {
namespace {

enum class Coder { kWords, kTrigrams, kNumbers };

std::vector<int> Code(Coder coder, const std::string& text) {
  FeatureList list;
  list.count = 0;
  switch (coder) {
    case Coder::kWords: CodeWordFeatures(text.data(), text.size(), list); break;
    case Coder::kTrigrams: CodeTrigramFeatures(text.data(), text.size(), list); break;
    case Coder::kNumbers: CodeNumberFeatures(text.data(), text.size(), list); break;
  }
  return std::vector<int>(list.codes, list.codes + list.count);
}

TEST(FeatureCoding, WorkedExamples) {
  struct Case {
    Coder coder;
    std::string text;
    std::vector<int> features;
  } cases[] = {
      {Coder::kWords, "abc\r", {103, 4273, 4653, 4277}},
      {Coder::kWords, SpreadEditorCode("abc") + "\r", {104, 4180, 869, 4561, 873, 4279}},
      {Coder::kNumbers, "12\r\nO94\r", {11, 2, 220, 125}},
      {Coder::kNumbers, " 3\r", {33, 0}},
      {Coder::kNumbers, "03\r", {110, 3}},
      {Coder::kNumbers, "  \r", {}},
      {Coder::kNumbers, "J94 \n", {220, 125}},       // the year as the search codes it
      {Coder::kNumbers, "O 5\r", {55, 0}},           // the offset only for a digit right after
      {Coder::kTrigrams, "data", {5394, 4432}},      // no word start or end features
      {Coder::kWords, " ,-\r", {}},                  // separators only
      // Leading separators give nothing; 'b' after 'a': (12 + 42 * 11) * 9 = 4266.
      {Coder::kWords, "  ab\r", {103, 4266, 4267}},
  };
  for (const Case& c : cases) EXPECT_EQ(Code(c.coder, c.text), c.features) << c.text;
}

TEST(FeatureCoding, SpreadEditorCode) {
  EXPECT_EQ(SpreadEditorCode("ab"), "a1b");
  EXPECT_EQ(SpreadEditorCode("x"), "x");
  EXPECT_EQ(SpreadEditorCode(""), "");
}

// Table rows checked against bytes chosen by hand.
TEST(FeatureCoding, TableRows) {
  struct Row {
    unsigned char byte;
    int code;
    int weight;
  } rows[] = {
      {' ', 0, 0},    {',', 0, 0},     {'-', 0, 0},    {'!', 40, 0},   {'#', 41, 0},
      {'@', 41, 0},   {'0', 1, 8},     {'9', 10, 8},   {'A', 11, 4},   {'z', 36, 7},
      {0x84, 37, 4},  // ä
      {0x8E, 37, 4},  // Ä
      {0x94, 38, 2},  // ö
      {0x99, 38, 2},  // Ö
      {0x81, 39, 6},  // ü
      {0x9A, 39, 6},  // Ü
      {0xE1, 40, 6},  // ß
      {0x82, 15, 1},  // é folds to E
      {0xB8, 9, 9},   {0xB9, 10, 10}, {0xFF, 0, 0},   {0xFB, 32, 8},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(letterCode[r.byte], r.code) << int(r.byte);
    EXPECT_EQ(successorWeight[r.byte], r.weight) << int(r.byte);
  }
  for (int b = 0; b < 256; ++b) {
    if (letterCode[b] == 0) {
      EXPECT_EQ(successorWeight[b], 0) << b;
    }
  }
  EXPECT_EQ(digitValue['0'], 10);
  EXPECT_EQ(digitValue['7'], 7);
  EXPECT_EQ(digitValue['A'], 0);
}

TEST(FeatureCoding, UmlautWord) {
  // 'Öl ': Ö (38) then l (22, weight 7); word end after l, length part 1.
  EXPECT_EQ(Code(Coder::kWords, "\x99l "), (std::vector<int>{349, 14562, 14563}));
}

// Two symbol characters followed by 0xB8 or 0xB9 reach past the feature space;
// the coders report what they compute.
TEST(FeatureCoding, CodesPastTheFeatureSpace) {
  EXPECT_EQ(Code(Coder::kTrigrams, "##\xB8"), (std::vector<int>{kTextFeatureCount}));
  EXPECT_EQ(Code(Coder::kTrigrams, "##\xB9"), (std::vector<int>{kTextFeatureCount + 1}));
  std::vector<int> words = Code(Coder::kWords, "##\xB9 ");
  ASSERT_GE(words.size(), 2u);
  EXPECT_EQ(words[1], kTextFeatureCount + 1);
}

TEST(FeatureCoding, LongWordLengthWraps) {
  auto wordEnd = [](int letters) {
    std::vector<int> f = Code(Coder::kWords, std::string(letters, 'a') + " ");
    return f.back();
  };
  // (11 + 42 * 11) * 9 = 4257, plus ((letters - 1) mod 64) mod 9.
  EXPECT_EQ(wordEnd(64), 4257 + 0);   // 63 mod 9
  EXPECT_EQ(wordEnd(65), 4257 + 0);   // 64 wraps to 0
  EXPECT_EQ(wordEnd(66), 4257 + 1);
  EXPECT_EQ(wordEnd(10), 4257 + 0);   // 9 mod 9
  EXPECT_EQ(wordEnd(9), 4257 + 8);
}

TEST(FeatureCoding, CodersAppendAndNeverClear) {
  FeatureList list;
  list.count = 0;
  CodeWordFeatures("abc\r", 4, list);
  CodeNumberFeatures("12\r", 3, list);
  ASSERT_EQ(list.count, 6);
  EXPECT_EQ(list.codes[4], 11);
  EXPECT_EQ(list.codes[5], 2);
}

}  // namespace
}  // namespace vesko
