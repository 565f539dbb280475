/*
 * Turns text into numeric feature codes, appended to a list the caller owns and resets. The word
 * and trigram coders combine the letter codes of two neighbouring bytes with a weight for the byte
 * after them, so they produce the same number for the same three letters inside a word. The word
 * coder also closes each word with a feature built from its first letter, last letter and length.
 * The number coder uses digit values instead, and its small codes overlap the text codes, so a
 * list alone does not tell which coder filled it.
 */
#include "feature_coding.h"

#include <array>

namespace vesko {

// clang-format off
const std::uint8_t letterCode[256] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,                          // 0x00
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,                          // 0x10
    0, 40, 0, 41, 41, 41, 41, 40, 0, 0, 40, 41, 0, 0, 0, 0,                  // 0x20
    1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0, 0, 0, 0, 0, 0,                         // 0x30
    41, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25,          // 0x40
    26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 0, 0, 0, 41, 0,              // 0x50
    40, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25,          // 0x60
    26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 0, 0, 0, 41, 0,              // 0x70
    13, 39, 15, 11, 37, 11, 11, 13, 15, 15, 15, 19, 19, 19, 37, 11,          // 0x80
    15, 37, 37, 25, 38, 25, 31, 31, 19, 38, 39, 13, 41, 35, 40, 16,          // 0x90
    11, 19, 25, 31, 24, 24, 41, 41, 41, 0, 0, 3, 5, 19, 41, 41,              // 0xA0
    1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 41, 41, 41, 41, 41, 41,                   // 0xB0
    41, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25,          // 0xC0
    26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 41, 41, 41, 41, 41,          // 0xD0
    11, 40, 30, 41, 15, 41, 31, 41, 41, 41, 25, 14, 41, 41, 15, 41,          // 0xE0
    41, 41, 41, 41, 41, 41, 41, 41, 41, 0, 0, 32, 41, 3, 0, 0,               // 0xF0
};

// The third byte of a trigram counts only through this value, so successors of equal weight give
// the same feature. ASCII upper and lower case weigh the same.
const std::uint8_t successorWeight[256] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,                          // 0x00
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,                          // 0x10
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,                          // 0x20
    8, 5, 4, 1, 3, 2, 6, 7, 7, 8, 0, 0, 0, 0, 0, 0,                          // 0x30
    0, 4, 4, 7, 3, 1, 8, 5, 1, 5, 5, 7, 7, 5, 7, 2,                          // 0x40
    4, 5, 2, 6, 3, 6, 8, 8, 8, 8, 7, 0, 0, 0, 0, 0,                          // 0x50
    0, 4, 4, 7, 3, 1, 8, 5, 1, 5, 5, 7, 7, 5, 7, 2,                          // 0x60
    4, 5, 2, 6, 3, 6, 8, 8, 8, 8, 7, 0, 0, 0, 0, 0,                          // 0x70
    7, 6, 1, 4, 4, 4, 4, 7, 1, 1, 1, 5, 5, 5, 4, 4,                          // 0x80
    1, 4, 4, 2, 2, 2, 6, 6, 5, 2, 6, 7, 0, 8, 0, 8,                          // 0x90
    4, 5, 2, 6, 7, 7, 0, 0, 0, 0, 0, 3, 5, 5, 0, 0,                          // 0xA0
    1, 1, 3, 5, 5, 6, 7, 8, 9, 10, 0, 0, 0, 0, 0, 0,                         // 0xB0
    0, 4, 4, 7, 3, 1, 8, 4, 1, 4, 4, 7, 7, 4, 7, 2,                          // 0xC0
    4, 4, 2, 6, 3, 6, 8, 8, 8, 8, 7, 0, 0, 0, 0, 0,                          // 0xD0
    4, 6, 3, 0, 1, 0, 6, 0, 0, 0, 2, 3, 0, 0, 1, 0,                          // 0xE0
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 8, 0, 3, 0, 0,                          // 0xF0
};
// clang-format on

const std::uint8_t digitValue[256] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 10, 1, 2, 3, 4, 5, 6, 7, 8, 9,  // '0' is 10
};

namespace {

inline void Append(FeatureList& list, unsigned feature) {
  if (list.count < kFeatureCapacity) list.codes[list.count++] = static_cast<std::uint16_t>(feature);
}

// Plain char may be signed; without the cast a byte from 0x80 up could index the tables with a
// negative number.
inline std::uint8_t Byte(const char* text, std::size_t i) {
  return static_cast<std::uint8_t>(text[i]);
}

}  // namespace

namespace {

// ((length - 1) mod 64) mod 9, by the word's last index.
constexpr std::array<std::uint8_t, 64> MakeLengthParts() {
  std::array<std::uint8_t, 64> parts{};
  for (int i = 0; i < 64; ++i) parts[i] = static_cast<std::uint8_t>(i % 9);
  return parts;
}
// Lengths fold: a word of ten letters has last index 9 and gets part 0, like a word of one letter.
constexpr std::array<std::uint8_t, 64> kLengthPart = MakeLengthParts();

// Out is either unbounded (the caller proved the room) or checked.
template <bool kChecked>
void CodeWords(const std::uint8_t* text, std::size_t length, FeatureList& list) {
  // The position is kept in a local pointer while coding; list.count is stale until it is written
  // back after the loop.
  std::uint16_t* out = list.codes + list.count;
  std::uint16_t* const end = list.codes + kFeatureCapacity;
  auto put = [&](unsigned feature) {
    if (!kChecked || out < end) *out++ = static_cast<std::uint16_t>(feature);
  };
  // Code 0 is also what a separator leaves behind, so the first word is coded as if one stood
  // before it.
  unsigned previous = 0;
  unsigned first = letterCode[text[0]];  // the letter code at the word start
  std::size_t wordStart = 0;
  unsigned c = letterCode[text[0]];
  // The last byte never gets a feature of its own, and a word is closed only if a separator
  // follows it within length.
  for (std::size_t i = 0; i + 1 < length; ++i) {
    const std::uint8_t nextByte = text[i + 1];
    const unsigned next = letterCode[nextByte];
    // A separator yields nothing and moves the word start on; in a run of them the last one
    // decides.
    if (c == 0) {
      wordStart = i + 1;
      first = next;
    } else {
      // For "ab " the a gives (11 + 42 * 0) * 9 + 4 = 103 and the b gives (12 + 42 * 11) * 9 + 0 =
      // 4266; the word end then adds 4266 + 1 = 4267, its last index being 1.
      put((c + 42 * previous) * 9 + successorWeight[nextByte]);
      if (next == 0) put((c + 42 * first) * 9 + kLengthPart[(i - wordStart) & 63]);
    }
    previous = c;
    c = next;
  }
  list.count = static_cast<std::uint16_t>(out - list.codes);
}

}  // namespace

void CodeWordFeatures(const char* text, std::size_t length, FeatureList& list) {
  // CodeWords reads text[0] before it looks at the length, so empty text must not get there.
  if (length < 2) return;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text);
  // At most one feature per byte: a word-end feature stands where its
  // separator gives none.
  if (list.count + length <= kFeatureCapacity) {
    // With 500 codes in the list, 12 more bytes still go this way; 13 take the checked copy, even
    // if fewer features come out.
    CodeWords<false>(bytes, length, list);
  } else {
    CodeWords<true>(bytes, length, list);
  }
}

// Separators take part with code 0, and text of n bytes gives n - 2 features, none below three
// bytes.
void CodeTrigramFeatures(const char* text, std::size_t length, FeatureList& list) {
  for (std::size_t i = 2; i < length; ++i) {
    Append(list, (letterCode[Byte(text, i - 1)] + 42u * letterCode[Byte(text, i - 2)]) * 9 +
                     successorWeight[Byte(text, i)]);
  }
}

// "1987" gives 11, 9, 88 and 7. Since '0' counts as 10, "05" gives 110 and 5, which keeps a zero
// apart from a byte that is no digit.
void CodeNumberFeatures(const char* text, std::size_t length, FeatureList& list) {
  // A byte past the given length reads as digit value 0, as the line end or
  // terminator that follows every coded text does.
  auto digitAt = [&](std::size_t i) { return i < length ? digitValue[Byte(text, i)] : 0u; };
  std::size_t i = 0;
  while (i + 1 < length) {
    unsigned offset = 0;
    // This also takes lower case and every byte from 0x80 up. The offset lasts for one pair: "A12"
    // gives 132 and 123.
    if (Byte(text, i) >= 'A') {
      offset = 121;
      ++i;
    }
    // After the step over a letter, i may be the last byte, so the second digit may lie past the
    // end and read as 0. A second letter passes this test too and starts a pair with value 0.
    if (Byte(text, i) >= '0') {
      Append(list, offset + 11u * digitAt(i));
      Append(list, offset + digitAt(i + 1));
      i += 2;
    } else {
      ++i;
    }
  }
}

// An empty code stays empty, and n characters become 2n - 1. The '1' has a letter code other than
// 0, so it does not split the word.
std::string SpreadEditorCode(const std::string& editor) {
  std::string spread;
  for (std::size_t i = 0; i < editor.size(); ++i) {
    if (i > 0) spread += '1';
    spread += editor[i];
  }
  return spread;
}

}  // namespace vesko
