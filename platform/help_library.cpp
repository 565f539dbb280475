/*
 * Turns help text into panels, panels into the binary library, and the library back into panels
 * that can be looked up by number. Parser and decoder both insist on strictly ascending panel
 * numbers, because the lookup is a binary search. The encoder does no checking of its own and
 * relies on panels in that order.
 */
#include "help_library.h"

#include <algorithm>
#include <cstring>
#include <cstdlib>

#include "coding.h"
#include "file_access.h"

namespace vesko::platform {
namespace {

constexpr char kMagic[8] = {'V', 'R', 'H', 'E', 'L', 'P', '1', '\0'};
constexpr std::size_t kHeaderSize = 12;
constexpr std::size_t kEntrySize = 12;

const std::uint8_t* At(std::string_view bytes, std::size_t at) {
  return reinterpret_cast<const std::uint8_t*>(bytes.data() + at);
}

// The result is a view into the caller's text, so callers that keep it copy it into a string. Text
// of nothing but blanks gives an empty view.
std::string_view Trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

}  // namespace

StatusCode ParseHelpSource(std::string_view source, std::vector<HelpPanel>& panels,
                           std::string* detail) {
  auto invalid = [detail](const std::string& why) {
    if (detail != nullptr) *detail = why;
    return kHelpSourceInvalid;
  };
  panels.clear();
  std::size_t lineNumber = 0;
  std::string body;
  // Closes the panel opened last by giving it the lines gathered so far. Before the first panel
  // there is nothing to close and the call only clears the buffer.
  auto finishPanel = [&] {
    if (!panels.empty()) panels.back().body = std::string(Trim(body));
    body.clear();
  };
  while (!source.empty()) {
    const auto end = source.find('\n');
    std::string_view line = source.substr(0, end);
    // A last line without a newline is still handled: the rest becomes empty and the loop ends
    // after it.
    source = end == std::string_view::npos ? std::string_view() : source.substr(end + 1);
    ++lineNumber;
    if (line.substr(0, 7) == "@panel ") {
      std::string_view rest = Trim(line.substr(7));
      const auto space = rest.find(' ');
      // strtol needs a terminated string, which a view does not promise. Trailing characters such
      // as in "12a" leave endOfNumber short of the end, and a number too large for long is
      // clamped, so the range check refuses it.
      const std::string number(rest.substr(0, space));
      char* endOfNumber = nullptr;
      const long value = std::strtol(number.c_str(), &endOfNumber, 10);
      if (number.empty() || *endOfNumber != '\0' || value < 0 || value > 0xFFFF ||
          space == std::string_view::npos) {
        return invalid("Zeile " + std::to_string(lineNumber) + ": erwartet @panel <Nummer> <Titel>");
      }
      const auto panelNumber = static_cast<std::uint16_t>(value);
      if (!panels.empty() && panels.back().number >= panelNumber) {
        return invalid("Zeile " + std::to_string(lineNumber) +
                       ": die Nummern der Tafeln müssen aufsteigen, ohne Wiederholung");
      }
      // Has to run before the push below, since it writes the body to the last panel in the
      // vector.
      finishPanel();
      panels.push_back(HelpPanel{panelNumber, std::string(Trim(rest.substr(space))), {}});
    } else if (panels.empty()) {
      // The trimmed line is tested first, so line[0] is read only when the line has a character.
      // An indented "#" does not make a comment here.
      if (!Trim(line).empty() && line[0] != '#') {
        return invalid("Zeile " + std::to_string(lineNumber) + ": Text vor dem ersten @panel");
      }
    } else {
      body.append(line);
      body.push_back('\n');
    }
  }
  finishPanel();
  if (panels.empty()) return invalid("keine Tafeln");
  return kOk;
}

std::string EncodeHelpLibrary(const std::vector<HelpPanel>& panels) {
  std::string out(kMagic, sizeof kMagic);
  PutU32(out, static_cast<std::uint32_t>(panels.size()));
  // Texts start right after the directory. With two panels the first lies at 12 + 2 * 12 = 36; if
  // its title has 5 bytes and its body 100, the second lies at 141.
  std::uint32_t offset = static_cast<std::uint32_t>(kHeaderSize + kEntrySize * panels.size());
  for (const HelpPanel& panel : panels) {
    PutU16(out, panel.number);
    PutU16(out, static_cast<std::uint16_t>(panel.title.size()));
    PutU32(out, offset);
    PutU32(out, static_cast<std::uint32_t>(panel.body.size()));
    offset += static_cast<std::uint32_t>(panel.title.size() + panel.body.size());
  }
  // Must follow the same panel order as the directory loop, or the offsets written there point at
  // the wrong texts.
  for (const HelpPanel& panel : panels) out += panel.title + panel.body;
  return out;
}

StatusCode DecodeHelpLibrary(std::string_view bytes, std::vector<HelpPanel>& panels) {
  panels.clear();
  if (bytes.size() < kHeaderSize || std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0) {
    return kHelpLibraryInvalid;
  }
  const std::uint32_t count = DecodeU32(At(bytes, 8));
  // The cap is tested before the product, which therefore stays at or below 12 * 4096 and cannot
  // wrap.
  if (count > kMaxHelpPanels || kHeaderSize + kEntrySize * count > bytes.size()) return kHelpLibraryInvalid;
  // Filled apart from `panels`, which stays empty if a later entry is refused.
  std::vector<HelpPanel> result;
  result.reserve(count);
  // The texts are laid out one after the other, so together they fit the
  // file. Entries sharing one text would multiply it in memory.
  const std::size_t textRoom = bytes.size() - (kHeaderSize + kEntrySize * count);
  std::size_t decoded = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t entry = kHeaderSize + kEntrySize * i;
    const std::uint16_t number = DecodeU16(At(bytes, entry));
    const std::size_t titleLength = DecodeU16(At(bytes, entry + 2));
    const std::size_t offset = DecodeU32(At(bytes, entry + 4));
    const std::size_t bodyLength = DecodeU32(At(bytes, entry + 8));
    // Checked one term at a time, so that no sum can wrap.
    if (offset > bytes.size() || titleLength > bytes.size() - offset ||
        bodyLength > bytes.size() - offset - titleLength) {
      return kHelpLibraryInvalid;
    }
    // `decoded` never exceeds textRoom, so the subtraction cannot wrap.
    if (titleLength + bodyLength > textRoom - decoded) return kHelpLibraryInvalid;
    decoded += titleLength + bodyLength;
    if (!result.empty() && result.back().number >= number) return kHelpLibraryInvalid;
    result.push_back(HelpPanel{number, std::string(bytes.substr(offset, titleLength)),
                               std::string(bytes.substr(offset + titleLength, bodyLength))});
  }
  panels = std::move(result);
  return kOk;
}

StatusCode HelpLibrary::Load(const std::string& path) {
  panels_.clear();
  // Only a regular file: a FIFO under the library's name would otherwise
  // hold the program at start.
  std::string bytes;
  if (StatusCode status = vesko::FileReadWhole(path, kMaxHelpLibrarySize, bytes)) return status;
  return DecodeHelpLibrary(bytes, panels_);
}

const HelpPanel* HelpLibrary::Find(std::uint16_t number) const {
  // Finds the first panel whose number is not below the wanted one; it may be a higher number or
  // the end, hence the test afterwards.
  const auto found = std::lower_bound(
      panels_.begin(), panels_.end(), number,
      [](const HelpPanel& panel, std::uint16_t wanted) { return panel.number < wanted; });
  return found != panels_.end() && found->number == number ? &*found : nullptr;
}

}  // namespace vesko::platform
