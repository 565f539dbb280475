/*
 * Converts a search form between its struct and a fixed 224-byte record, and supplies the preset.
 * Encoding and decoding use the same offsets: five text fields fill bytes 0 to 189, and eight
 * 32-bit flags start at byte 192. Both reach the flags through one ordered list, which keeps their
 * order the same in either direction.
 */
#include "search_request.h"

#include <cstring>

#include "coding.h"

namespace vesko {

namespace {

template <std::size_t N>
void ReadText(char (&field)[N], const std::uint8_t* bytes) {
  std::memcpy(field, bytes, N);
  field[N - 1] = '\0';
}

// The index is the flag's place in the record, so reordering this list changes the meaning of
// stored settings: wordwise, index 6, lies at 192 + 4 * 6 = 216.
std::int32_t* Flags(SearchRequest& r, int i) {
  std::int32_t* flags[] = {&r.showKeywords, &r.chronological, &r.magazine1, &r.magazine2,
                           &r.magazine3,    &r.magazine4,     &r.wordwise,  &r.cumulative};
  return flags[i];
}

constexpr int kFlagsOffset = 192;

}  // namespace

SearchRequest BuiltInPreset() {
  SearchRequest preset;
  preset.showKeywords = 1;
  preset.magazine1 = preset.magazine2 = preset.magazine3 = preset.magazine4 = 1;
  preset.wordwise = 1;
  return preset;
}

void EncodeSearchRequest(const SearchRequest& request, std::uint8_t* bytes) {
  std::memset(bytes, 0, kSearchRequestSize);
  std::memcpy(bytes + 0, request.keywordText, 80);
  std::memcpy(bytes + 80, request.authorText, 80);
  std::memcpy(bytes + 160, request.editorText, 10);
  std::memcpy(bytes + 170, request.issueText, 10);
  std::memcpy(bytes + 180, request.yearText, 10);
  // Flags needs a mutable request, hence the copy.
  SearchRequest copy = request;
  for (int i = 0; i < 8; ++i) {
    EncodeU32(bytes + kFlagsOffset + 4 * i, static_cast<std::uint32_t>(*Flags(copy, i)));
  }
}

SearchRequest DecodeSearchRequest(const std::uint8_t* bytes) {
  SearchRequest request;
  ReadText(request.keywordText, bytes + 0);
  ReadText(request.authorText, bytes + 80);
  ReadText(request.editorText, bytes + 160);
  ReadText(request.issueText, bytes + 170);
  ReadText(request.yearText, bytes + 180);
  for (int i = 0; i < 8; ++i) {
    *Flags(request, i) = static_cast<std::int32_t>(DecodeU32(bytes + kFlagsOffset + 4 * i));
  }
  return request;
}

}  // namespace vesko
