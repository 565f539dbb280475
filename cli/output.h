// How vesko writes: UTF-8, or the register's own code page 850 bytes.
#pragma once

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>

#include "cp850_text.h"

namespace vesko {

struct Output {
  bool cp850 = false;
  // text is code page 850; converted piece by piece straight into the stream,
  // as a listing sends thousands of lines
  void Line(FILE* stream, std::string_view text) const {
    if (cp850) {
      std::fwrite(text.data(), 1, text.size(), stream);
      std::fputc('\n', stream);
      return;
    }
    char utf8[3 * 256 + 1];
    do {
      std::size_t length = 0;
      const std::size_t piece = std::min<std::size_t>(text.size(), 256);
      for (std::size_t i = 0; i < piece; ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x80) {
          utf8[length++] = static_cast<char>(byte);
          continue;
        }
        const char32_t c = Cp850ToUnicode(byte);
        if (c < 0x800) {
          utf8[length++] = static_cast<char>(0xC0 | (c >> 6));
        } else {
          utf8[length++] = static_cast<char>(0xE0 | (c >> 12));
          utf8[length++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        }
        utf8[length++] = static_cast<char>(0x80 | (c & 0x3F));
      }
      text.remove_prefix(piece);
      if (text.empty()) utf8[length++] = '\n';
      std::fwrite(utf8, 1, length, stream);
    } while (!text.empty());
  }
  // text is UTF-8 (the program's own messages)
  void Message(const std::string& text, FILE* stream = stderr) const {
    std::string out = cp850 ? Utf8ToCp850(text) : text;
    out += '\n';
    std::fwrite(out.data(), 1, out.size(), stream);
  }
};

}  // namespace vesko
