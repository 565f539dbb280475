// How vesko writes: UTF-8, or the register's own code page 850 bytes.
#pragma once

#include <cstdio>
#include <string>

#include "cp850_text.h"

namespace vesko {

struct Output {
  bool cp850 = false;
  // text is code page 850
  void Line(FILE* stream, const std::string& text) const {
    std::string out = cp850 ? text : Cp850ToUtf8(text);
    out += '\n';
    std::fwrite(out.data(), 1, out.size(), stream);
  }
  // text is UTF-8 (the program's own messages)
  void Message(const std::string& text, FILE* stream = stderr) const {
    std::string out = cp850 ? Utf8ToCp850(text) : text;
    out += '\n';
    std::fwrite(out.data(), 1, out.size(), stream);
  }
};

}  // namespace vesko
