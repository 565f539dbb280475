#include "cp850_text.h"

#include <gtest/gtest.h>

#include <string>

namespace vesko {
namespace {

TEST(Cp850Text, EveryByteSurvivesTheRoundTrip) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  EXPECT_EQ(Utf8ToCp850(Cp850ToUtf8(all)), all);
}

TEST(Cp850Text, GermanLettersAndWhatCodePage850Lacks) {
  struct Case {
    const char* utf8;
    std::string cp850;
  } cases[] = {
      {"Künstliche Größe", "K\x81nstliche Gr\x94\xE1" "e"},
      {"ÄÖÜäöüßé", "\x8E\x99\x9A\x84\x94\x81\xE1\x82"},
      {"€ and ✓", "? and ?"},            // not in code page 850
      {"a\xC3", "a?"},                   // cut off inside a character
      {"\xC3(x", "?(x"},                 // a lead byte without its follower
      {"\xFF", "?"},                     // no lead byte at all
  };
  for (const Case& c : cases) EXPECT_EQ(Utf8ToCp850(c.utf8), c.cp850) << c.utf8;
  EXPECT_EQ(Cp850ToUtf8("\x8E\xE1"), "Äß");
}

// Runs of plain ASCII are copied eight bytes at a time: a letter beyond
// ASCII at every place of such a run, and runs just shorter and longer than
// eight, convert as byte by byte.
TEST(Cp850Text, AsciiRunsAndLettersBeyondAtEveryPlace) {
  for (std::size_t length : {0u, 1u, 7u, 8u, 9u, 16u, 17u, 25u}) {
    for (std::size_t at = 0; at <= length; ++at) {
      std::string text(length, 'a');
      std::string expected(length, 'a');
      if (at < length) {
        text[at] = '\x81';
        expected.replace(at, 1, "ü");
      }
      EXPECT_EQ(Cp850ToUtf8(text), expected) << length << " " << at;
    }
  }
}

}  // namespace
}  // namespace vesko
