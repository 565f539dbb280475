/*
 * Checks that the generated demo register is repeatable, keeps the limits of the data file and is
 * varied enough to be useful as test data. The bytes are first split into lines and then taken
 * nine at a time as articles. Limits are asserted for each article, while variety is collected in
 * flags and sets during the same pass and judged only after the last article, since no single
 * article has to show it all.
 */
#include "register_generator.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace vesko {
namespace {

using demo::GenerateRegister;

// Splits at CR LF; fails the test on a lone CR or LF or a missing final line end.
std::vector<std::string> Lines(const std::string& bytes) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t cr = bytes.find('\r', start);
    // The bounds test has to come before the access to the byte behind the CR. ADD_FAILURE is used
    // because the ASSERT macros need a function returning void; the lines found so far are still
    // returned.
    if (cr == std::string::npos || cr + 1 >= bytes.size() || bytes[cr + 1] != '\n') {
      ADD_FAILURE() << "line without CR LF at byte " << start;
      break;
    }
    std::string line = bytes.substr(start, cr - start);
    // The split looks for CR only, so a lone LF would otherwise stay hidden inside a line.
    EXPECT_EQ(line.find('\n'), std::string::npos) << "lone LF in line " << lines.size() + 1;
    lines.push_back(line);
    start = cr + 2;
  }
  return lines;
}

// True for an empty text as well, so callers that need a digit must ask for it themselves.
bool BlanksAndDigits(const std::string& text) {
  for (char c : text) {
    if (c != ' ' && (c < '0' || c > '9')) return false;
  }
  return true;
}

// Right-aligned number: blanks, then at least one digit, nothing after.
bool RightAligned(const std::string& text) {
  // For "  7" the first non-blank is at 2 and no blank follows, so it passes; "1 " fails on the
  // blank behind the digit, and "   " has no digit at all.
  std::size_t first = text.find_first_not_of(' ');
  return first != std::string::npos && BlanksAndDigits(text) &&
         text.find(' ', first) == std::string::npos;
}

TEST(DemoGenerator, SameSeedSameBytesOtherSeedOtherBytes) {
  std::string a = GenerateRegister(500);
  EXPECT_EQ(a, GenerateRegister(500));
  // Ties the default seed to 1985, so changing that default changes the demo register and fails
  // here.
  EXPECT_EQ(a, GenerateRegister(500, 1985));
  EXPECT_NE(a, GenerateRegister(500, 1986));
  // A shorter register is the start of a longer one with the same seed.
  EXPECT_EQ(GenerateRegister(100), a.substr(0, GenerateRegister(100).size()));
  EXPECT_EQ(GenerateRegister(0), "");
}

TEST(DemoGenerator, FullRegisterObeysTheDataFileRules) {
  constexpr std::size_t kArticles = 16376;
  std::string bytes = GenerateRegister(kArticles);
  ASSERT_GE(bytes.size(), 2u);
  EXPECT_EQ(bytes.substr(bytes.size() - 2), "\r\n");  // nothing after the last article
  std::vector<std::string> lines = Lines(bytes);
  ASSERT_EQ(lines.size(), kArticles * 9);

  std::set<char> letters;
  std::set<unsigned char> highBytes;
  bool oldYear = false, newYear = false, nearLimit = false;
  bool emptyEditor = false, emptyNote = false, twoDigitIssue = false, lowerCase = false;
  std::size_t longestTitle = 0;
  for (std::size_t a = 0; a < kArticles; ++a) {
    const std::string* f = &lines[a * 9];
    SCOPED_TRACE("article " + std::to_string(a + 1));
    // Starts with the nine line ends of two bytes each, which count towards the 512 bytes of an
    // article and leave at most 494 for the text.
    std::size_t size = 18;
    for (int i = 0; i < 9; ++i) {
      size += f[i].size();
      for (char c : f[i]) {
        // Letters beyond ASCII are negative where char is signed and would fail the test for
        // control bytes without this conversion.
        unsigned char u = static_cast<unsigned char>(c);
        ASSERT_TRUE(u >= 0x20) << "control byte in line " << i + 1;
        if (u >= 0x80) highBytes.insert(u);
      }
    }
    ASSERT_LE(size, 512u);
    ASSERT_LE(f[0].size(), 130u);
    ASSERT_LE(f[1].size(), 130u);
    ASSERT_LE(f[2].size(), 130u);
    ASSERT_LE(f[3].size(), 6u);
    ASSERT_EQ(f[4].size(), 3u);
    ASSERT_TRUE(RightAligned(f[4])) << '"' << f[4] << '"';
    ASSERT_EQ(f[5].size(), 2u);
    ASSERT_TRUE(RightAligned(f[5])) << '"' << f[5] << '"';
    int issue = std::stoi(f[5]);
    ASSERT_TRUE(issue >= 1 && issue <= 13) << issue;
    ASSERT_EQ(f[6].size(), 3u);
    char letter = f[6][0];
    if (letter >= 'a' && letter <= 'z') {
      lowerCase = true;
      letter = static_cast<char>(letter - 'a' + 'A');
    }
    ASSERT_NE(std::string("OMQP").find(letter), std::string::npos) << f[6];
    letters.insert(letter);
    ASSERT_TRUE(f[6][1] >= '0' && f[6][1] <= '9' && f[6][2] >= '0' && f[6][2] <= '9') << f[6];
    int year = std::stoi(f[6].substr(1));
    // Two-digit years from 85 to 99 and from 00 to 24 pass. The split at 70 below sorts them into
    // old and new, and both kinds must turn up.
    ASSERT_TRUE(year >= 85 || year <= 24) << year;
    (year < 70 ? newYear : oldYear) = true;
    ASSERT_LE(f[7].size(), 511u);
    ASSERT_LE(f[8].size(), 511u);

    if (size >= 500) nearLimit = true;
    if (f[3].empty()) emptyEditor = true;
    if (f[7].empty()) emptyNote = true;
    if (f[5][0] != ' ') twoDigitIssue = true;
    if (f[0].size() > longestTitle) longestTitle = f[0].size();
  }
  EXPECT_TRUE(oldYear && newYear);
  EXPECT_EQ(letters, (std::set<char>{'M', 'O', 'P', 'Q'}));
  EXPECT_TRUE(lowerCase);
  EXPECT_TRUE(nearLimit);
  EXPECT_TRUE(emptyEditor);
  EXPECT_TRUE(emptyNote);
  EXPECT_TRUE(twoDigitIssue);
  // Together with nearLimit this makes sure that long fields really occur, as a register of short
  // articles would pass all the upper limits unnoticed.
  EXPECT_GT(longestTitle, 100u);
  // Code page 850 umlauts, sharp s and e acute, and nothing else above ASCII.
  EXPECT_EQ(highBytes, (std::set<unsigned char>{0x81, 0x82, 0x84, 0x8E, 0x94, 0x99, 0x9A, 0xE1}));
}

TEST(DemoGenerator, VocabularyIsLargeEnoughForSearches) {
  std::string bytes = GenerateRegister(2000);
  std::set<std::string> words;
  std::string word;
  for (char c : bytes) {
    if (c == ' ' || c == '\r' || c == '\n' || c == ',' || c == ':') {
      // Tokens of one or two bytes are left out, which drops most bare numbers, but a magazine
      // line such as "O95" counts as a word. The data ends in a line end, so no last word is left
      // over after the loop.
      if (word.size() > 2) words.insert(word);
      word.clear();
    } else {
      word += c;
    }
  }
  EXPECT_GT(words.size(), 800u);
}

}  // namespace
}  // namespace vesko
