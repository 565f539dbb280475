// Feature coding shared by learning and search: letter trigrams with a
// successor weight, word-end features, and digit-pair codes for issue and year.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vesko {

inline constexpr int kFeatureCapacity = 512;
inline constexpr std::uint16_t kTextFeatureCount = 15876;   // 42 * 42 * 9
inline constexpr std::uint16_t kNumberFeatureCount = 242;   // 2 * 121

// The coders append; the caller sets count to 0 before a new article or query.
// A coder appends at most one feature per byte it is given, so bounding the
// text bounds the list. Appends beyond the capacity are dropped.
struct FeatureList {
  std::uint16_t count = 0;
  std::uint16_t codes[kFeatureCapacity];
};

extern const std::uint8_t letterCode[256];
extern const std::uint8_t successorWeight[256];
extern const std::uint8_t digitValue[256];

// Word by word: per letter one trigram feature, per word one word-end feature.
// The byte at length - 1 is read only as the successor of the one before it.
void CodeWordFeatures(const char* text, std::size_t length, FeatureList& list);
// Every run of three bytes, word boundaries ignored; no word-end features.
void CodeTrigramFeatures(const char* text, std::size_t length, FeatureList& list);
// Digit pairs: a tens and a units feature; a pair after a letter is moved up by 121.
void CodeNumberFeatures(const char* text, std::size_t length, FeatureList& list);
// 'abc' -> 'a1b1c'.
std::string SpreadEditorCode(const std::string& editor);

}  // namespace vesko
