// The search form's contents. Stored byte for byte in the settings file, so
// the 224-byte layout is read and written field by field.
#pragma once

#include <cstdint>

namespace vesko {

inline constexpr int kSearchRequestSize = 224;

struct SearchRequest {
  char keywordText[80] = {};  // code page 850, NUL-terminated inside the field
  char authorText[80] = {};
  char editorText[10] = {};
  char issueText[10] = {};
  char yearText[10] = {};
  std::int32_t showKeywords = 0;
  std::int32_t chronological = 0;
  std::int32_t magazine1 = 0;  // Orb
  std::int32_t magazine2 = 0;  // Mirel
  std::int32_t magazine3 = 0;  // Qu
  std::int32_t magazine4 = 0;  // Portlin
  std::int32_t wordwise = 0;
  std::int32_t cumulative = 0;
};

// The built-in preset: keywords shown, all four magazines, wordwise.
SearchRequest BuiltInPreset();

// Writes the 224-byte layout (bytes 190-191 zero).
void EncodeSearchRequest(const SearchRequest& request, std::uint8_t* bytes);
// Reads the 224-byte layout; a text without a NUL inside its field is cut at
// the field's end (its last byte becomes the terminator).
SearchRequest DecodeSearchRequest(const std::uint8_t* bytes);

}  // namespace vesko
