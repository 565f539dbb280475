// Code page 850, the single-byte character set of every engine text, and
// Unicode. Plain C++: the demo generator, the command-line tool and the window
// side all use it.
#pragma once

#include <bit>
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

// `length` code page 850 bytes as UTF-8 (at most three bytes each: `at`
// has room for 3 * length) at `at`; returns the end. Most text is ASCII,
// which UTF-8 keeps as it is: eight bytes at a time are stored whole, and
// the end moves on past the ASCII bytes among them, up to the first that
// needs converting. The room for three bytes each leaves space for the
// bytes stored beyond the end.
inline char* PutUtf8OfCp850Text(const char* text, std::size_t length, char* at) {
  std::size_t i = 0;
  if constexpr (std::endian::native == std::endian::little) {
    while (length - i >= 8) {
      std::uint64_t eight;
      std::memcpy(&eight, text + i, sizeof eight);
      std::memcpy(at, &eight, sizeof eight);
      const std::uint64_t high = eight & 0x8080808080808080u;
      if (high == 0) {
        at += 8;
        i += 8;
        continue;
      }
      const auto ascii = static_cast<std::size_t>(__builtin_ctzll(high)) / 8;
      at += ascii;
      i += ascii;
      at = PutUtf8OfCp850(static_cast<unsigned char>(text[i++]), at);
    }
  }
  while (i < length) at = PutUtf8OfCp850(static_cast<unsigned char>(text[i++]), at);
  return at;
}

// One character as UTF-8, any code point.
void AppendUtf8(std::string& out, char32_t character);

std::string Cp850ToUtf8(std::string_view bytes);
// Characters code page 850 lacks, and malformed UTF-8, become '?'.
std::string Utf8ToCp850(std::string_view text);

}  // namespace vesko
