// How vesko writes: UTF-8, or the register's own code page 850 bytes.
#pragma once

#include <algorithm>
#include <cstring>
#include <cstdio>
#include <string>
#include <string_view>

#include "cp850_text.h"
#include "file_access.h"
#include "status.h"

namespace vesko {

struct Output {
  bool cp850 = false;
  // text is code page 850
  void Line(FILE* stream, std::string_view text) const {
    std::string out = cp850 ? std::string(text) : Cp850ToUtf8(text);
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

// A listing's lines into one buffer, sent with a single write whenever it is
// full: thousands of lines pass no stdio call each. The lines are code page
// 850, converted on the way in unless cp850 is asked for.
class ListingWriter {
 public:
  ListingWriter(FileHandle out, bool cp850) : out_(out), cp850_(cp850) {}
  ListingWriter(const ListingWriter&) = delete;
  ListingWriter& operator=(const ListingWriter&) = delete;

  // A line end follows `line`.
  void Line(std::string_view line) {
    const char* text = line.data();
    std::size_t length = line.size();
    for (;;) {
      // What surely fits before the line end: a byte converts to at most
      // three. used_ stays below the buffer's size between calls.
      const std::size_t room = (sizeof buffer_ - used_ - 1) / (cp850_ ? 1 : 3);
      const std::size_t n = std::min(length, room);
      // Locals, not members, in the loop: the stores through `at` may alias them.
      char* at = buffer_ + used_;
      if (cp850_) {
        std::memcpy(at, text, n);
        at += n;
      } else {
        at = PutUtf8OfCp850Text(text, n, at);
      }
      used_ = static_cast<std::size_t>(at - buffer_);
      text += n;
      length -= n;
      if (length == 0) break;
      static_cast<void>(Flush());  // told by the last Flush
    }
    buffer_[used_++] = '\n';
    if (used_ == sizeof buffer_) static_cast<void>(Flush());  // told by the last Flush
  }

  // Sends what is buffered; the first failure's status once any write has
  // failed (a full disk must not pass for a complete list). After a failure
  // the rest is dropped.
  [[nodiscard]] StatusCode Flush() {
    if (status_ == kOk && used_ > 0) status_ = FileWriteAll(out_, buffer_, used_);
    used_ = 0;
    return status_;
  }

 private:
  FileHandle out_;
  bool cp850_;
  StatusCode status_ = kOk;
  std::size_t used_ = 0;
  char buffer_[1 << 14];
};

}  // namespace vesko
