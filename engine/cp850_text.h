// Code page 850, the single-byte character set of every engine text, and
// Unicode. Plain C++: the demo generator, the command-line tool and the window
// side all use it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace vesko {

// Every byte has a character.
char32_t Cp850ToUnicode(unsigned char byte);
// The byte of a character, or `replacement` when code page 850 lacks it.
char UnicodeToCp850(char32_t character, char replacement = '?');

// One code page 850 byte as UTF-8 (one to three bytes) at `at`; returns the
// end. Inline for the listing, which converts every byte it sends.
inline char* PutUtf8OfCp850(unsigned char byte, char* at) {
  if (byte < 0x80) {
    *at++ = static_cast<char>(byte);
    return at;
  }
  const char32_t c = Cp850ToUnicode(byte);
  if (c < 0x800) {
    *at++ = static_cast<char>(0xC0 | (c >> 6));
  } else {
    *at++ = static_cast<char>(0xE0 | (c >> 12));
    *at++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  }
  *at++ = static_cast<char>(0x80 | (c & 0x3F));
  return at;
}

// `length` code page 850 bytes as UTF-8 (at most three bytes each) at `at`;
// returns the end. Most text is ASCII, which UTF-8 keeps as it is: eight
// bytes at a time are copied whole while none of them has its high bit set.
inline char* PutUtf8OfCp850Text(const char* text, std::size_t length, char* at) {
  std::size_t i = 0;
  while (i < length) {
    std::uint64_t eight;
    if (length - i >= sizeof eight) {
      std::memcpy(&eight, text + i, sizeof eight);
      if ((eight & 0x8080808080808080u) == 0) {
        std::memcpy(at, &eight, sizeof eight);
        at += sizeof eight;
        i += sizeof eight;
        continue;
      }
    }
    at = PutUtf8OfCp850(static_cast<unsigned char>(text[i++]), at);
  }
  return at;
}

// One character as UTF-8, any code point.
void AppendUtf8(std::string& out, char32_t character);

std::string Cp850ToUtf8(std::string_view bytes);
// Characters code page 850 lacks, and malformed UTF-8, become '?'.
std::string Utf8ToCp850(std::string_view text);

}  // namespace vesko
