// Text helpers for the bibliography formats: UTF-8, TeX markup and the
// register's code page 850.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vesko::bib {

// UTF-8 to code points; a byte that starts no valid sequence is taken as
// Latin-1, as older bibliography files often are.
std::u32string DecodeUtf8(std::string_view text);
std::string EncodeUtf8(std::u32string_view text);

// The text without blanks, tabs and line ends at either end.
std::string Trimmed(std::string_view text);
// The text with every run of blanks, tabs and line ends as one blank, and
// none at either end.
std::string Collapsed(std::string_view text);

// A BibTeX value's TeX (accents such as {\"o} or \"{o}, \ss{}, --, escaped
// specials, grouping braces) as plain UTF-8 text. A control word it does
// not know keeps its name ("\\LaTeXe" gives "LaTeXe") and is listed in `unknown`.
std::string TexToUnicode(std::string_view tex, std::vector<std::string>* unknown = nullptr);
// Plain UTF-8 text as TeX that TexToUnicode gives back unchanged and LaTeX
// typesets as written: specials escaped, "--" and quote ligatures broken.
std::string UnicodeToTex(std::string_view text);

// The ASCII letters nearest to a character ("ue" for "ü" when german, "u"
// otherwise; "" for a sign without one).
std::string NearestAscii(char32_t c, bool german = false);

// UTF-8 text in code page 850. Whitespace runs become one blank and the
// ends are trimmed; a character code page 850 lacks becomes its nearest
// letter or "?", and is listed in `replaced` as "x→y".
std::string ToCodePage850(std::string_view utf8, std::vector<std::string>& replaced);

}  // namespace vesko::bib
