#include "article.h"

#include "file_access.h"

#include <initializer_list>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

std::string EncodeArticle(const ArticleRecord& a) {
  std::string bytes;
  for (const std::string* line : {&a.title, &a.subtitle, &a.authors, &a.editor, &a.page, &a.issue,
                                  &a.magazineLine, &a.note, &a.keywords}) {
    bytes += *line;
    bytes += "\r\n";
  }
  return bytes;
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

namespace {

#if defined(__SSE2__)
// The way through nearly every article: finds its nine line ends in
// [start, end) sixteen bytes at a time, and succeeds only when every line up
// to the ninth line feed is text and CR LF, with no other CR or LF and no
// NUL. Anything else (a fault, an article not whole before end) is left to
// FindLinesByteByByte.
bool FindCleanLines(const std::uint8_t* start, const std::uint8_t* end, ArticleLines& lines) {
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i nul = _mm_setzero_si128();
  int line = 0;
  unsigned crBefore = 0;  // the byte before the block was a CR
  for (const std::uint8_t* p = start; end - p >= 16; p += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const unsigned crs = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, cr)));
    unsigned lfs = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, lf)));
    const unsigned nuls = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, nul)));
    // Every LF right after a CR and every CR right before an LF.
    const unsigned faults = (lfs ^ (((crs << 1) | crBefore) & 0xFFFF)) | nuls;
    crBefore = crs >> 15;
    for (; lfs != 0; lfs &= lfs - 1) {
      const unsigned bit = static_cast<unsigned>(__builtin_ctz(lfs));
      if ((faults & ((2u << bit) - 1)) != 0) return false;
      lines.lineStart[++line] = static_cast<std::uint32_t>(p - start) + bit + 1;
      if (line == kLinesPerArticle) return true;
    }
    if (faults != 0) return false;
  }
  return false;
}
#endif

// The first CR, LF or NUL in [p, end), or end: where the listing would end
// the line.
const std::uint8_t* FirstStop(const std::uint8_t* p, const std::uint8_t* end) {
  while (p < end && *p != '\r' && *p != '\n' && *p != '\0') ++p;
  return p;
}

StatusCode FindLinesByteByByte(const std::uint8_t* start, const std::uint8_t* end,
                               ArticleLines& lines, bool& whole) {
  const std::uint8_t* p = start;
  for (int line = 1; line <= kLinesPerArticle; ++line) {
    bool nul = false;
    const std::uint8_t* stop = FirstStop(p, end);
    while (stop != end && *stop == '\0') {
      nul = true;
      stop = FirstStop(stop + 1, end);
    }
    if (end - stop < 2) return kOk;
    if (stop[0] != '\r' || stop[1] != '\n') return kBadLineEnd;  // a lone LF or CR
    if (nul) return kNulInLine;
    p = stop + 2;
    lines.lineStart[line] = static_cast<std::uint32_t>(p - start);
  }
  whole = true;
  return kOk;
}

// Bit i tells whether byte i of the 64 at `text` is a CR, LF or NUL.
std::uint64_t StopsIn64(const char* text) {
  std::uint64_t stops = 0;
#if defined(__SSE2__)
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i nul = _mm_setzero_si128();
  for (int i = 0; i < 4; ++i) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + 16 * i));
    const int found = _mm_movemask_epi8(_mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(bytes, cr), _mm_cmpeq_epi8(bytes, lf)),
        _mm_cmpeq_epi8(bytes, nul)));
    stops |= std::uint64_t{static_cast<std::uint16_t>(found)} << (16 * i);
  }
#else
  for (int i = 0; i < 64; ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n' || c == '\0') stops |= std::uint64_t{1} << i;
  }
#endif
  return stops;
}

}  // namespace

StatusCode FindArticleLines(const std::uint8_t* start, const std::uint8_t* end,
                            ArticleLines& lines, bool& whole) {
  lines.lineStart[0] = 0;
  whole = false;
#if defined(__SSE2__)
  if (FindCleanLines(start, end, lines)) {
    whole = true;
    return kOk;
  }
#endif
  return FindLinesByteByByte(start, end, lines, whole);
}

// Fast because the stops of 64 bytes are found at once and kept for the
// lines that follow: a line end costs a shift and a count of zeros, and
// hardly a branch the processor guesses wrong.
void CutArticleLines(const char* article, std::string_view (&lines)[kLinesPerArticle]) {
  std::size_t chunk = 0;
  std::uint64_t stops = StopsIn64(article);
  std::size_t start = 0;
  for (std::string_view& line : lines) {
    std::size_t end = start;
    for (;;) {
      if (end / 64 != chunk) {
        chunk = end / 64;
        stops = StopsIn64(article + 64 * chunk);
      }
      const std::uint64_t ahead = stops >> (end % 64);
      if (ahead != 0) {
        end += static_cast<std::size_t>(__builtin_ctzll(ahead));
        break;
      }
      end = 64 * (chunk + 1);
    }
    line = std::string_view(article + start, end - start);
    start = end + 1;
    if (article[start] == '\n') ++start;
    if (article[start] == '\r') ++start;
  }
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
