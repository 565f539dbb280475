#include "cp850.h"

#include "cp850_text.h"

#include <array>
#include <cstdint>
#include <unordered_map>

namespace vesko::platform {
namespace {

const std::unordered_map<char16_t, char>& ReverseTable() {
  static const std::unordered_map<char16_t, char> table = [] {
    std::unordered_map<char16_t, char> map;
    for (int byte = 0x80; byte < 0x100; ++byte) {
      map.emplace(static_cast<char16_t>(Cp850ToUnicode(static_cast<unsigned char>(byte))),
                  static_cast<char>(byte));
    }
    return map;
  }();
  return table;
}

}  // namespace

QString FromCp850(std::string_view bytes) {
  // Every character of code page 850 lies in the Basic Multilingual Plane:
  // one UTF-16 unit a byte, written straight into the string (a listing of
  // the window converts a few hundred thousand bytes at once).
  static const std::array<char16_t, 256> units = [] {
    std::array<char16_t, 256> table{};
    for (int byte = 0; byte < 0x100; ++byte) {
      table[static_cast<std::size_t>(byte)] =
          static_cast<char16_t>(Cp850ToUnicode(static_cast<unsigned char>(byte)));
    }
    return table;
  }();
  QString text(static_cast<qsizetype>(bytes.size()), Qt::Uninitialized);
  char16_t* out = reinterpret_cast<char16_t*>(text.data());
  for (char c : bytes) *out++ = units[static_cast<std::uint8_t>(c)];
  return text;
}

std::string ToCp850(const QString& text, char replacement) {
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(text.size()));
  const auto& reverse = ReverseTable();
  for (qsizetype i = 0; i < text.size(); ++i) {
    const char16_t unit = text[i].unicode();
    if (QChar::isHighSurrogate(unit) && i + 1 < text.size() &&
        QChar::isLowSurrogate(text[i + 1].unicode())) {
      ++i;  // one character outside the BMP, one replacement
      bytes.push_back(replacement);
      continue;
    }
    if (unit < 0x80) {
      bytes.push_back(static_cast<char>(unit));
      continue;
    }
    const auto found = reverse.find(unit);
    bytes.push_back(found != reverse.end() ? found->second : replacement);
  }
  return bytes;
}

qsizetype FirstNotInCp850(const QString& text) {
  const auto& reverse = ReverseTable();
  for (qsizetype i = 0; i < text.size(); ++i) {
    const char16_t unit = text[i].unicode();
    if (unit == u'\r' || unit == u'\n' || unit == 0) return i;
    if (unit < 0x80) continue;
    if (reverse.find(unit) == reverse.end()) return i;
  }
  return -1;
}

}  // namespace vesko::platform
