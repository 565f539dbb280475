// The help library: numbered panels, each a title and a body of rich text
// (the HTML subset Qt's text browser renders; a link's target is a panel
// number). Plain C++, so the build's help compiler needs no window system.
//
// Library file (all numbers little-endian):
//   offset 0   8 bytes  magic "VRHELP1\0"
//   offset 8   u32      panel count n (at most kMaxHelpPanels)
//   offset 12  n directory entries of 12 bytes, in ascending panel order:
//              u16 panel number, u16 title length, u32 offset, u32 body length
//   then the panels' texts: at `offset` the title (UTF-8, title length bytes)
//   followed directly by the body (UTF-8, body length bytes).
// A reader checks every count, length and offset against the file's size
// and rejects a file that breaks any rule; nothing is trusted. The titles and
// bodies together are no longer than the file's text part, so no text is
// decoded twice.
//
// Source file (resources/talvik_help.txt, UTF-8): a line "@panel <number>
// <title>" opens a panel; the lines up to the next such line are its body.
// Lines starting with "#" before the first panel are comments.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "status.h"

namespace vesko::platform {

inline constexpr std::uint32_t kMaxHelpPanels = 4096;
inline constexpr std::size_t kMaxHelpLibrarySize = 16 * 1024 * 1024;

struct HelpPanel {
  std::uint16_t number = 0;
  std::string title;
  std::string body;
};

// Panels in ascending order without duplicates. Returns kOk, or
// kHelpSourceInvalid with `detail` (when given) saying where, in German.
[[nodiscard]] StatusCode ParseHelpSource(std::string_view source, std::vector<HelpPanel>& panels,
                                         std::string* detail = nullptr);

// REQUIRES: panels in ascending order without duplicates, titles shorter
// than 65536 bytes.
std::string EncodeHelpLibrary(const std::vector<HelpPanel>& panels);

// kOk, or kHelpLibraryInvalid for a file that breaks the layout above;
// `panels` is then empty.
[[nodiscard]] StatusCode DecodeHelpLibrary(std::string_view bytes, std::vector<HelpPanel>& panels);

class HelpLibrary {
 public:
  // kOk; FileReadWhole's status when the file is missing, unreadable, no
  // regular file or too large; kHelpLibraryInvalid when it is malformed.
  [[nodiscard]] StatusCode Load(const std::string& path);

  // nullptr when the library has no such panel.
  const HelpPanel* Find(std::uint16_t number) const;

 private:
  std::vector<HelpPanel> panels_;
};

}  // namespace vesko::platform
