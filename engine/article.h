// The article data file: nine CR LF lines per article, code page 850.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "status.h"

namespace vesko {

inline constexpr int kLinesPerArticle = 9;
inline constexpr int kMaxArticleBytes = 512;  // nine lines with their line ends
inline constexpr int kMaxArticles = 16376;

struct ArticleRecord {
  std::string title;
  std::string subtitle;
  std::string authors;
  std::string editor;
  std::string page;          // exactly 3: blanks and digits
  std::string issue;         // exactly 2: blanks and digits
  std::string magazineLine;  // magazine letter, two-digit year
  std::string note;
  std::string keywords;
};

// The article's nine lines as a data file holds them, each ended by CR LF.
std::string EncodeArticle(const ArticleRecord& article);

// What each of an article's nine lines may hold, in their order. The widths
// count code page 850 bytes without the line end.
enum class FieldRule {
  kUpTo,            // at most `width` bytes of any text
  kBlanksOrDigits,  // exactly `width` blanks and digits, right-aligned (page, issue)
  kMagazine,        // exactly `width`: the magazine letter (MagazineBit) and the two-digit year
  kFree,            // anything that fits the article
};
struct ArticleField {
  FieldRule rule;
  std::size_t width;
  StatusCode fault;  // what a check reports for a line that breaks the rule
};
inline constexpr ArticleField kArticleFields[kLinesPerArticle] = {
    {FieldRule::kUpTo, 130, kBadTitle},          {FieldRule::kUpTo, 130, kBadSubtitle},
    {FieldRule::kUpTo, 130, kBadAuthors},        {FieldRule::kUpTo, 6, kBadEditor},
    {FieldRule::kBlanksOrDigits, 3, kBadPage},   {FieldRule::kBlanksOrDigits, 2, kBadIssue},
    {FieldRule::kMagazine, 3, kBadMagazine},     {FieldRule::kFree, 0, kOk},
    {FieldRule::kFree, 0, kOk},
};
inline constexpr int kTitleLine = 0, kSubtitleLine = 1, kAuthorsLine = 2, kEditorLine = 3,
                     kPageLine = 4, kIssueLine = 5, kMagazineLine = 6, kNoteLine = 7,
                     kKeywordsLine = 8;

// kOk, or the line's fault when the article's line `index` (0 to 8, without
// its line end) breaks its rule.
[[nodiscard]] StatusCode CheckArticleField(int index, std::string_view line);

// The year the index gives a two-digit year: below 70 the 2000s, else the 1900s.
constexpr unsigned FullYear(unsigned twoDigits) {
  return twoDigits < 70 ? 2000 + twoDigits : 1900 + twoDigits;
}

// The field parsers: the one reading of page, issue, year and magazine
// letter for every program. Pure functions, no allocation but their result.

// A year as a user or another format gives it: one or two digits (the
// register's own form), or four digits from 1970 to 2069, which the register
// keeps as their last two (FullYear gives them back). Blanks around it are
// skipped. Returns the two-digit year, or nullopt for anything else.
std::optional<unsigned> ParseYear(std::string_view text);

// The year of a magazine line as the index dates an article: the digits
// after the letter, leading blanks skipped ("O 5" is 5); nullopt without any.
std::optional<unsigned> MagazineYear(std::string_view magazineLine);

// The magazine letter of a magazine line in upper case, or '\0' when its
// first byte is none of O, M, Q, P (in any case).
char MagazineLetter(std::string_view magazineLine);

// Page and issue: the number of a field of exactly `width` blanks and digits
// (0 when blank): the digits after its leading blanks. nullopt when the
// field breaks that rule.
std::optional<unsigned> ParseBlanksOrDigits(std::string_view field, std::size_t width);

// The field of line `index` (kPageLine or kIssueLine) for `number`: its
// digits right-aligned in the line's width; "" when they do not fit.
std::string RightAlignedNumber(unsigned number, int index);

// The magazine line for `letter` and a year ParseYear's way (two digits, or
// 1970 to 2069): "O94"; "" when the letter or the year is none the register
// can hold.
std::string MagazineLineOf(char letter, unsigned year);

// Magazine bits: O 1, M 2, Q 4, P 8, anything else 0 (ASCII case ignored).
std::uint8_t MagazineBit(char letter);
// "Orb ", "Mirel ", "Qu ", "Portlin " or "??? ".
const char* MagazineName(char letter);

// ----- cutting an article into its nine lines -----
// One rule for all: the learner takes only lines as the data check takes
// them (text, then CR LF), and the listing cuts every article it takes into
// the same nine lines.

// Where an article's nine lines start, counted from its first byte;
// lineStart[9] is one past its ninth line feed, the article's length.
struct ArticleLines {
  std::uint32_t lineStart[kLinesPerArticle + 1];
};

// Finds the nine lines of the article at `start`, looking at most up to
// `end`: each line is its text and CR LF. A line within which the line end
// is judged first, then a NUL, gives kBadLineEnd for a lone CR or LF, or
// kNulInLine. Otherwise kOk, with `whole` telling whether all nine lines lay
// before end; a line not whole before end is no fault yet.
[[nodiscard]] StatusCode FindArticleLines(const std::uint8_t* start, const std::uint8_t* end,
                                          ArticleLines& lines, bool& whole);

// Bytes CutArticleLines may look at past the zeros that follow an article.
inline constexpr std::size_t kCutLookAhead = 64;

// Cuts an article read for showing into its nine lines: each line ends at
// its first CR, LF or NUL, and one LF and then one CR after that are passed
// over. The article must be followed by a NUL and
// 2 * kLinesPerArticle - 1 + kCutLookAhead more zeros: an article cut short
// (no nine line ends) then gets empty lines within them. The lines point
// into the article.
void CutArticleLines(const char* article, std::string_view (&lines)[kLinesPerArticle]);

// The extensions of a register's companion files: its matrix and index files,
// the merge's temporary file and the append's journal (append_journal.h).
inline constexpr const char* kCompanionExtensions[] = {"MT1", "MT2", "MT3", "IX1",
                                                       "IX2", "IX3", "$$$", "JRN"};

// True when the final path component's extension (after its last ".") is
// `ext`, an upper-case extension, in any case: on a folder that ignores case
// "x.mt1" and "x.MT1" are one file.
bool HasExtension(const std::string& path, const char* ext);

// The companion file's path: the extension of the final path component is
// replaced by ext ("MT1", "IX2", "$$$" ...). A file name without "." gives
// kNoFileExtension; a data file whose own extension is one of
// kCompanionExtensions (in any case) gives kCompanionName, since its
// companions could be the data file itself.
[[nodiscard]] StatusCode DerivedPath(const std::string& dataPath, const char* ext,
                                     std::string& derived);

// Deletes IX1, IX2, IX3, MT1, MT2, MT3 and $$$ of a register; a missing file
// counts as deleted. Stops at the first other failure and returns it.
[[nodiscard]] StatusCode DeleteDerivedFiles(const std::string& dataPath);

}  // namespace vesko
