#include "article.h"

#include "file_access.h"

namespace vesko {

namespace {

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool BlanksOrDigits(std::string_view text) {
  for (char c : text) {
    if (c != ' ' && !IsDigit(c)) return false;
  }
  return true;
}

std::string_view WithoutBlanks(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// The leading digits' value (at most nine of them, so it cannot overflow)
// and how many there were.
unsigned LeadingDigits(std::string_view text, std::size_t& count) {
  unsigned value = 0;
  count = 0;
  while (count < text.size() && count < 9 && IsDigit(text[count])) {
    value = value * 10 + static_cast<unsigned>(text[count++] - '0');
  }
  return value;
}

}  // namespace

StatusCode CheckArticleField(int index, std::string_view line) {
  const ArticleField& field = kArticleFields[index];
  bool kept = true;
  switch (field.rule) {
    case FieldRule::kUpTo: kept = line.size() <= field.width; break;
    case FieldRule::kBlanksOrDigits: kept = ParseBlanksOrDigits(line, field.width).has_value(); break;
    case FieldRule::kMagazine: kept = line.size() == field.width && MagazineLetter(line) != '\0'; break;
    case FieldRule::kFree: break;
  }
  return kept ? kOk : field.fault;
}

std::optional<unsigned> ParseYear(std::string_view text) {
  text = WithoutBlanks(text);
  std::size_t digits = 0;
  const unsigned value = LeadingDigits(text, digits);
  if (digits != text.size()) return std::nullopt;
  if (digits == 1 || digits == 2) return value;
  if (digits == 4 && value >= 1970 && value <= 2069) return value % 100;
  return std::nullopt;
}

std::optional<unsigned> MagazineYear(std::string_view magazineLine) {
  std::string_view rest = magazineLine.empty() ? magazineLine : magazineLine.substr(1);
  while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  std::size_t digits = 0;
  const unsigned value = LeadingDigits(rest.substr(0, 2), digits);
  if (digits == 0) return std::nullopt;
  return value;
}

char MagazineLetter(std::string_view magazineLine) {
  if (magazineLine.empty() || MagazineBit(magazineLine[0]) == 0) return '\0';
  return Upper(magazineLine[0]);
}

std::optional<unsigned> ParseBlanksOrDigits(std::string_view field, std::size_t width) {
  if (field.size() != width || !BlanksOrDigits(field)) return std::nullopt;
  while (!field.empty() && field.front() == ' ') field.remove_prefix(1);
  std::size_t digits = 0;
  return LeadingDigits(field, digits);
}

std::string RightAlignedNumber(unsigned number, int index) {
  const std::string digits = std::to_string(number);
  const std::size_t width = kArticleFields[index].width;
  if (digits.size() > width) return "";
  return std::string(width - digits.size(), ' ') + digits;
}

std::string MagazineLineOf(char letter, unsigned year) {
  const std::optional<unsigned> twoDigits = ParseYear(std::to_string(year));
  if (MagazineBit(letter) == 0 || !twoDigits) return "";
  return std::string{letter, static_cast<char>('0' + *twoDigits / 10),
                     static_cast<char>('0' + *twoDigits % 10)};
}

std::uint8_t MagazineBit(char letter) {
  switch (Upper(letter)) {
    case 'O': return 1;
    case 'M': return 2;
    case 'Q': return 4;
    case 'P': return 8;
    default: return 0;
  }
}

const char* MagazineName(char letter) {
  switch (Upper(letter)) {
    case 'O': return "Orb ";
    case 'M': return "Mirel ";
    case 'Q': return "Qu ";
    case 'P': return "Portlin ";
    default: return "??? ";
  }
}

char* NextLine(char* text) {
  while (*text != '\r' && *text != '\n' && *text != '\0') ++text;
  *text++ = '\0';
  if (*text == '\n') ++text;
  if (*text == '\r') ++text;
  return text;
}

bool HasExtension(const std::string& path, const char* ext) {
  const std::size_t slash = path.rfind('/');
  const std::size_t dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
  std::size_t i = 0;
  for (; ext[i] != '\0'; ++i) {
    if (dot + 1 + i >= path.size() || Upper(path[dot + 1 + i]) != ext[i]) return false;
  }
  return dot + 1 + i == path.size();
}

StatusCode DerivedPath(const std::string& dataPath, const char* ext, std::string& derived) {
  std::size_t slash = dataPath.rfind('/');
  std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  std::size_t dot = dataPath.rfind('.');
  if (dot == std::string::npos || dot < nameStart) return kNoFileExtension;
  // Upper and lower case alike: on a folder that ignores case (a memory stick)
  // "x.mt1" and "x.MT1" are one file.
  for (const char* companion : kCompanionExtensions) {
    if (HasExtension(dataPath, companion)) return kCompanionName;
  }
  derived = dataPath.substr(0, dot + 1) + ext;
  return kOk;
}

StatusCode DeleteDerivedFiles(const std::string& dataPath) {
  for (const char* ext : {"IX1", "IX2", "IX3", "MT1", "MT2", "MT3", "$$$"}) {
    std::string path;
    if (StatusCode status = DerivedPath(dataPath, ext, path)) return status;
    StatusCode status = FileDelete(path);
    if (status != kOk && status != kFileNotFound) return status;
  }
  return kOk;
}

}  // namespace vesko
