/*
 * Converts text between TeX markup, UTF-8 and code page 850. TexToUnicode runs Decode, which
 * copies plain characters and hands each control sequence to DecodeCommand; the argument of an
 * accent goes back into Decode one nesting level deeper. UnicodeToTex escapes the signs that
 * Decode would otherwise take as markup. ToCodePage850 works on code points from DecodeUtf8 and
 * falls back on NearestAscii, which reads the accent table in the opposite direction. The tables
 * are constant, and what could not be converted is reported through lists the caller passes in.
 */
#include "bib_text.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "cp850_text.h"

namespace vesko::bib {

namespace {

// One row of the accent table, used both ways: Compose looks for command and letter and returns
// the result, NearestAscii looks for the result and returns the letter. The letter has to be
// ASCII, since NearestAscii passes it on as its answer. Both searches take the first row that
// fits.
struct Accent {
  char command;
  char letter;
  char32_t result;
};

// Unicode U+00C0 to U+017F: the letter without its marks, "" for signs.
constexpr const char* kLatinBase[] = {
    "A", "A", "A", "A", "A", "A", "AE", "C", "E", "E", "E", "E", "I", "I", "I", "I", "D", "N", "O",
    "O", "O", "O", "O", "", "O", "U", "U", "U", "U", "Y", "Th", "ss", "a", "a", "a", "a", "a", "a",
    "ae", "c", "e", "e", "e", "e", "i", "i", "i", "i", "d", "n", "o", "o", "o", "o", "o", "", "o",
    "u", "u", "u", "u", "y", "th", "y", "A", "a", "A", "a", "A", "a", "C", "c", "C", "c", "C", "c",
    "C", "c", "D", "d", "D", "d", "E", "e", "E", "e", "E", "e", "E", "e", "E", "e", "G", "g", "G",
    "g", "G", "g", "G", "g", "H", "h", "H", "h", "I", "i", "I", "i", "I", "i", "I", "i", "I", "i",
    "IJ", "ij", "J", "j", "K", "k", "", "L", "l", "L", "l", "L", "l", "L", "l", "L", "l", "N", "n",
    "N", "n", "N", "n", "n", "N", "n", "O", "o", "O", "o", "O", "o", "OE", "oe", "R", "r", "R", "r",
    "R", "r", "S", "s", "S", "s", "S", "s", "S", "s", "T", "t", "T", "t", "T", "t", "U", "u", "U",
    "u", "U", "u", "U", "u", "U", "u", "U", "u", "W", "w", "Y", "y", "Y", "Z", "z", "Z", "z", "Z",
    "z", "s"
};
// TeX accent command, letter, the accented letter.
constexpr Accent kAccents[] = {
    {'"', 'A', 0x00C4}, {'"', 'a', 0x00E4}, {'"', 'E', 0x00CB}, {'"', 'e', 0x00EB}, {'"', 'H',
    0x1E26}, {'"', 'h', 0x1E27}, {'"', 'I', 0x00CF}, {'"', 'i', 0x00EF}, {'"', 'O', 0x00D6}, {'"',
    'o', 0x00F6}, {'"', 't', 0x1E97}, {'"', 'U', 0x00DC}, {'"', 'u', 0x00FC}, {'"', 'W', 0x1E84},
    {'"', 'w', 0x1E85}, {'"', 'Y', 0x0178}, {'"', 'y', 0x00FF}, {'\'', 'A', 0x00C1}, {'\'', 'a',
    0x00E1}, {'\'', 'C', 0x0106}, {'\'', 'c', 0x0107}, {'\'', 'E', 0x00C9}, {'\'', 'e', 0x00E9},
    {'\'', 'G', 0x01F4}, {'\'', 'g', 0x01F5}, {'\'', 'I', 0x00CD}, {'\'', 'i', 0x00ED}, {'\'', 'K',
    0x1E30}, {'\'', 'k', 0x1E31}, {'\'', 'L', 0x0139}, {'\'', 'l', 0x013A}, {'\'', 'N', 0x0143},
    {'\'', 'n', 0x0144}, {'\'', 'O', 0x00D3}, {'\'', 'o', 0x00F3}, {'\'', 'R', 0x0154}, {'\'', 'r',
    0x0155}, {'\'', 'S', 0x015A}, {'\'', 's', 0x015B}, {'\'', 'U', 0x00DA}, {'\'', 'u', 0x00FA},
    {'\'', 'W', 0x1E82}, {'\'', 'w', 0x1E83}, {'\'', 'Y', 0x00DD}, {'\'', 'y', 0x00FD}, {'\'', 'Z',
    0x0179}, {'\'', 'z', 0x017A}, {'`', 'A', 0x00C0}, {'`', 'a', 0x00E0}, {'`', 'E', 0x00C8}, {'`',
    'e', 0x00E8}, {'`', 'I', 0x00CC}, {'`', 'i', 0x00EC}, {'`', 'N', 0x01F8}, {'`', 'n', 0x01F9},
    {'`', 'O', 0x00D2}, {'`', 'o', 0x00F2}, {'`', 'U', 0x00D9}, {'`', 'u', 0x00F9}, {'`', 'W',
    0x1E80}, {'`', 'w', 0x1E81}, {'`', 'Y', 0x1EF2}, {'`', 'y', 0x1EF3}, {'^', 'A', 0x00C2}, {'^',
    'a', 0x00E2}, {'^', 'C', 0x0108}, {'^', 'c', 0x0109}, {'^', 'E', 0x00CA}, {'^', 'e', 0x00EA},
    {'^', 'G', 0x011C}, {'^', 'g', 0x011D}, {'^', 'H', 0x0124}, {'^', 'h', 0x0125}, {'^', 'I',
    0x00CE}, {'^', 'i', 0x00EE}, {'^', 'J', 0x0134}, {'^', 'j', 0x0135}, {'^', 'O', 0x00D4}, {'^',
    'o', 0x00F4}, {'^', 'S', 0x015C}, {'^', 's', 0x015D}, {'^', 'U', 0x00DB}, {'^', 'u', 0x00FB},
    {'^', 'W', 0x0174}, {'^', 'w', 0x0175}, {'^', 'Y', 0x0176}, {'^', 'y', 0x0177}, {'^', 'Z',
    0x1E90}, {'^', 'z', 0x1E91}, {'~', 'A', 0x00C3}, {'~', 'a', 0x00E3}, {'~', 'E', 0x1EBC}, {'~',
    'e', 0x1EBD}, {'~', 'I', 0x0128}, {'~', 'i', 0x0129}, {'~', 'N', 0x00D1}, {'~', 'n', 0x00F1},
    {'~', 'O', 0x00D5}, {'~', 'o', 0x00F5}, {'~', 'U', 0x0168}, {'~', 'u', 0x0169}, {'~', 'Y',
    0x1EF8}, {'~', 'y', 0x1EF9}, {'=', 'A', 0x0100}, {'=', 'a', 0x0101}, {'=', 'E', 0x0112}, {'=',
    'e', 0x0113}, {'=', 'G', 0x1E20}, {'=', 'g', 0x1E21}, {'=', 'I', 0x012A}, {'=', 'i', 0x012B},
    {'=', 'O', 0x014C}, {'=', 'o', 0x014D}, {'=', 'U', 0x016A}, {'=', 'u', 0x016B}, {'=', 'Y',
    0x0232}, {'=', 'y', 0x0233}, {'.', 'A', 0x0226}, {'.', 'a', 0x0227}, {'.', 'C', 0x010A}, {'.',
    'c', 0x010B}, {'.', 'D', 0x1E0A}, {'.', 'd', 0x1E0B}, {'.', 'E', 0x0116}, {'.', 'e', 0x0117},
    {'.', 'G', 0x0120}, {'.', 'g', 0x0121}, {'.', 'H', 0x1E22}, {'.', 'h', 0x1E23}, {'.', 'I',
    0x0130}, {'.', 'N', 0x1E44}, {'.', 'n', 0x1E45}, {'.', 'O', 0x022E}, {'.', 'o', 0x022F}, {'.',
    'R', 0x1E58}, {'.', 'r', 0x1E59}, {'.', 'S', 0x1E60}, {'.', 's', 0x1E61}, {'.', 'T', 0x1E6A},
    {'.', 't', 0x1E6B}, {'.', 'W', 0x1E86}, {'.', 'w', 0x1E87}, {'.', 'Y', 0x1E8E}, {'.', 'y',
    0x1E8F}, {'.', 'Z', 0x017B}, {'.', 'z', 0x017C}, {'c', 'C', 0x00C7}, {'c', 'c', 0x00E7}, {'c',
    'D', 0x1E10}, {'c', 'd', 0x1E11}, {'c', 'E', 0x0228}, {'c', 'e', 0x0229}, {'c', 'G', 0x0122},
    {'c', 'g', 0x0123}, {'c', 'H', 0x1E28}, {'c', 'h', 0x1E29}, {'c', 'K', 0x0136}, {'c', 'k',
    0x0137}, {'c', 'L', 0x013B}, {'c', 'l', 0x013C}, {'c', 'N', 0x0145}, {'c', 'n', 0x0146}, {'c',
    'R', 0x0156}, {'c', 'r', 0x0157}, {'c', 'S', 0x015E}, {'c', 's', 0x015F}, {'c', 'T', 0x0162},
    {'c', 't', 0x0163}, {'v', 'A', 0x01CD}, {'v', 'a', 0x01CE}, {'v', 'C', 0x010C}, {'v', 'c',
    0x010D}, {'v', 'D', 0x010E}, {'v', 'd', 0x010F}, {'v', 'E', 0x011A}, {'v', 'e', 0x011B}, {'v',
    'G', 0x01E6}, {'v', 'g', 0x01E7}, {'v', 'H', 0x021E}, {'v', 'h', 0x021F}, {'v', 'I', 0x01CF},
    {'v', 'i', 0x01D0}, {'v', 'j', 0x01F0}, {'v', 'K', 0x01E8}, {'v', 'k', 0x01E9}, {'v', 'L',
    0x013D}, {'v', 'l', 0x013E}, {'v', 'N', 0x0147}, {'v', 'n', 0x0148}, {'v', 'O', 0x01D1}, {'v',
    'o', 0x01D2}, {'v', 'R', 0x0158}, {'v', 'r', 0x0159}, {'v', 'S', 0x0160}, {'v', 's', 0x0161},
    {'v', 'T', 0x0164}, {'v', 't', 0x0165}, {'v', 'U', 0x01D3}, {'v', 'u', 0x01D4}, {'v', 'Z',
    0x017D}, {'v', 'z', 0x017E}, {'u', 'A', 0x0102}, {'u', 'a', 0x0103}, {'u', 'E', 0x0114}, {'u',
    'e', 0x0115}, {'u', 'G', 0x011E}, {'u', 'g', 0x011F}, {'u', 'I', 0x012C}, {'u', 'i', 0x012D},
    {'u', 'O', 0x014E}, {'u', 'o', 0x014F}, {'u', 'U', 0x016C}, {'u', 'u', 0x016D}, {'H', 'O',
    0x0150}, {'H', 'o', 0x0151}, {'H', 'U', 0x0170}, {'H', 'u', 0x0171}, {'k', 'A', 0x0104}, {'k',
    'a', 0x0105}, {'k', 'E', 0x0118}, {'k', 'e', 0x0119}, {'k', 'I', 0x012E}, {'k', 'i', 0x012F},
    {'k', 'O', 0x01EA}, {'k', 'o', 0x01EB}, {'k', 'U', 0x0172}, {'k', 'u', 0x0173}, {'r', 'A',
    0x00C5}, {'r', 'a', 0x00E5}, {'r', 'U', 0x016E}, {'r', 'u', 0x016F}, {'r', 'w', 0x1E98}, {'r',
    'y', 0x1E99}, {'d', 'A', 0x1EA0}, {'d', 'a', 0x1EA1}, {'d', 'D', 0x1E0C}, {'d', 'd', 0x1E0D},
    {'d', 'E', 0x1EB8}, {'d', 'e', 0x1EB9}, {'d', 'H', 0x1E24}, {'d', 'h', 0x1E25}, {'d', 'I',
    0x1ECA}, {'d', 'i', 0x1ECB}, {'d', 'K', 0x1E32}, {'d', 'k', 0x1E33}, {'d', 'L', 0x1E36}, {'d',
    'l', 0x1E37}, {'d', 'N', 0x1E46}, {'d', 'n', 0x1E47}, {'d', 'O', 0x1ECC}, {'d', 'o', 0x1ECD},
    {'d', 'R', 0x1E5A}, {'d', 'r', 0x1E5B}, {'d', 'S', 0x1E62}, {'d', 's', 0x1E63}, {'d', 'T',
    0x1E6C}, {'d', 't', 0x1E6D}, {'d', 'U', 0x1EE4}, {'d', 'u', 0x1EE5}, {'d', 'W', 0x1E88}, {'d',
    'w', 0x1E89}, {'d', 'Y', 0x1EF4}, {'d', 'y', 0x1EF5}, {'d', 'Z', 0x1E92}, {'d', 'z', 0x1E93},
    {'b', 'D', 0x1E0E}, {'b', 'd', 0x1E0F}, {'b', 'h', 0x1E96}, {'b', 'K', 0x1E34}, {'b', 'k',
    0x1E35}, {'b', 'L', 0x1E3A}, {'b', 'l', 0x1E3B}, {'b', 'N', 0x1E48}, {'b', 'n', 0x1E49}, {'b',
    'R', 0x1E5E}, {'b', 'r', 0x1E5F}, {'b', 'T', 0x1E6E}, {'b', 't', 0x1E6F}, {'b', 'Z', 0x1E94},
    {'b', 'z', 0x1E95}
};

// Control words that only format their argument: the argument stays.
constexpr const char* kFormatting[] = {
    "emph", "textit", "textbf", "textsc", "textsf", "texttt", "textrm", "textup", "textsl",
    "textnormal", "mbox", "hbox", "url", "ensuremath", "mathrm", "mathit", "mathbf", "em",
    "it", "bf", "sc", "rm", "tt", "sf", "sl", "upshape", "itshape", "bfseries", "scshape",
    "small", "footnotesize", "protect", "relax", "NoCaseChange", "MakeUppercase",
    "MakeLowercase", "noopsort", "text", "enquote", "acro", "pkg", "pgm", "file", "path"};

// A control word, without its backslash, and the text that replaces it.
struct Named {
  const char* name;
  const char* utf8;
};

// Names are compared whole and with case, so "o" and "O" are different rows. "i" and "j" give the
// dotless letters, which DecodeCommand turns back into dotted ones under an accent. Words listed
// here may also be plain text, such as "TeX".
constexpr Named kNamed[] = {
    {"ss", "ß"}, {"SS", "SS"}, {"o", "ø"}, {"O", "Ø"}, {"aa", "å"}, {"AA", "Å"},
    {"ae", "æ"}, {"AE", "Æ"}, {"oe", "œ"}, {"OE", "Œ"}, {"l", "ł"}, {"L", "Ł"},
    {"i", "ı"}, {"j", "ȷ"}, {"dh", "ð"}, {"DH", "Ð"}, {"th", "þ"}, {"TH", "Þ"},
    {"ng", "ŋ"}, {"NG", "Ŋ"}, {"dj", "đ"}, {"DJ", "Đ"},
    {"textendash", "–"}, {"textemdash", "—"}, {"textquoteright", "’"},
    {"textquoteleft", "‘"}, {"textquotedblleft", "“"}, {"textquotedblright", "”"},
    {"textquotedbl", "\""}, {"textbackslash", "\\"}, {"textasciitilde", "~"},
    {"textasciicircum", "^"}, {"textunderscore", "_"}, {"textbar", "|"}, {"textless", "<"},
    {"textgreater", ">"}, {"euro", "€"}, {"texteuro", "€"}, {"EUR", "€"},
    {"textregistered", "®"}, {"copyright", "©"}, {"textcopyright", "©"}, {"S", "§"},
    {"P", "¶"}, {"pounds", "£"}, {"textsterling", "£"}, {"textdegree", "°"},
    {"dots", "…"}, {"ldots", "…"}, {"textellipsis", "…"}, {"guillemotleft", "«"},
    {"guillemotright", "»"}, {"glqq", "„"}, {"grqq", "“"}, {"quad", " "}, {"qquad", " "},
    {"space", " "}, {"textperiodcentered", "·"}, {"textsection", "§"}, {"TeX", "TeX"},
    {"LaTeX", "LaTeX"}, {"BibTeX", "BibTeX"}, {"mu", "µ"}, {"pm", "±"}, {"times", "×"},
    {"alpha", "α"}, {"beta", "β"}, {"gamma", "γ"}, {"delta", "δ"}, {"pi", "π"},
    {"sigma", "σ"}, {"Omega", "Ω"}, {"infty", "∞"}, {"Dash", "—"}, {"dash", "–"},
    {"slash", "/"}, {"AmSTeX", "AmSTeX"}, {"METAFONT", "METAFONT"}, {"MF", "METAFONT"},
    {"MP", "MetaPost"}, {"LaTeXe", "LaTeX2e"}, {"LuaTeX", "LuaTeX"}, {"XeTeX", "XeTeX"},
    {"pdfTeX", "pdfTeX"}, {"ConTeXt", "ConTeXt"}, {"thinspace", " "}, {"lbrace", "{"},
    {"rbrace", "}"}, {"textbraceleft", "{"}, {"textbraceright", "}"}};

// Accents written with a letter (\c{c}, \v{s}) and with a sign (\"o).
bool IsAccentCommand(std::string_view name) {
  if (name.size() != 1) return false;
  for (const Accent& a : kAccents) {
    if (a.command == name[0]) return true;
  }
  return false;
}

char32_t Compose(char command, char32_t letter) {
  for (const Accent& a : kAccents) {
    // The table letters are ASCII, so widening them gives their code points: '"' with "o" finds
    // U+00F6.
    if (a.command == command && static_cast<char32_t>(a.letter) == letter) return a.result;
  }
  return letter;  // an accent we cannot put on this letter: the letter alone
}

// ASCII letters only, as control words consist of these; a digit, a blank or a byte of a
// multi-byte character ends the word.
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The group starting at `open` (a '{'): its inner text, and the position
// after its closing brace (the end when unbalanced).
std::string_view Group(std::string_view tex, std::size_t open, std::size_t& after) {
  // In "{a{b}c}d" the depth goes 1, 2, 1, 0; the brace at 6 ends the group, so the inner text is
  // "a{b}c" and `after` is 7. The result is a view into tex and lives no longer than the text
  // behind it.
  int depth = 0;
  for (std::size_t i = open; i < tex.size(); ++i) {
    if (tex[i] == '\\') {
      // Steps over the character after a backslash, so that \{ and \} do not change the depth.
      ++i;
    } else if (tex[i] == '{') {
      ++depth;
    } else if (tex[i] == '}' && --depth == 0) {
      after = i + 1;
      return tex.substr(open + 1, i - open - 1);
    }
  }
  after = tex.size();
  return tex.substr(open + 1);
}

// Accents within accents recurse through Decode. Levels 0 to 32 are decoded; anything deeper
// yields empty text, which bounds the stack that nested input can use.
constexpr int kMaxNesting = 32;

// Declared ahead because Decode, DecodeCommand and AccentArgument call one another in a circle.
std::string Decode(std::string_view tex, int nesting, std::vector<std::string>* unknown);

// The argument of an accent: a group, a control word such as \i, or one character.
std::string AccentArgument(std::string_view tex, std::size_t& i, int nesting,
                           std::vector<std::string>* unknown) {
  while (i < tex.size() && tex[i] == ' ') ++i;
  // An accent at the very end has nothing to stand on; DecodeCommand then writes nothing for it.
  if (i >= tex.size()) return "";
  if (tex[i] == '{') {
    std::size_t after = 0;
    std::string_view inner = Group(tex, i, after);
    i = after;
    // The group is decoded before the accent is placed, so \'{\i} arrives in DecodeCommand as a
    // single dotless i.
    return Decode(inner, nesting + 1, unknown);
  }
  if (tex[i] == '\\') {
    std::size_t start = i++;
    while (i < tex.size() && IsLetter(tex[i])) ++i;
    // No letter followed the backslash, so the argument is a control symbol: the backslash and one
    // more character.
    if (i == start + 1 && i < tex.size()) ++i;
    return Decode(tex.substr(start, i - start), nesting + 1, unknown);
  }
  // One character, which may take several bytes.
  std::size_t start = i++;
  while (i < tex.size() && (static_cast<unsigned char>(tex[i]) & 0xC0) == 0x80) ++i;
  // Returns a whole UTF-8 character: for "ü" the start byte 0xC3 and the continuation byte 0xBC
  // together.
  return std::string(tex.substr(start, i - start));
}

// A control word or symbol without an argument: its character, nothing for
// formatting, else its own name (an unknown word is listed in `unknown`).
void AppendNamed(const std::string& name, bool word, std::vector<std::string>* unknown,
                 std::string& out) {
  bool known = false;
  for (const Named& n : kNamed) {
    if (name == n.name) {
      out += n.utf8;
      known = true;
      break;
    }
  }
  // Formatting words are known but add nothing. Decode drops the braces around their argument and
  // keeps its text, so "\emph{Buch}" becomes "Buch".
  for (const char* f : kFormatting) known = known || name == f;
  // \& \% \$ \# \_ \{ \} and any other sign stand for themselves; an
  // unknown word keeps its name, the nearest text there is.
  if (!known) {
    out += name;
    // Only words are reported, not signs such as \&, and the caller may pass null when it does not
    // want the list. Each word is listed once, with its backslash.
    if (unknown != nullptr && word) {
      bool listed = false;
      for (const std::string& u : *unknown) listed = listed || u == "\\" + name;
      if (!listed) unknown->push_back("\\" + name);
    }
  }
}

// The control sequence whose backslash is at tex[i] into `out`; i moves
// past it.
void DecodeCommand(std::string_view tex, std::size_t& i, int nesting,
                   std::vector<std::string>* unknown, std::string& out) {
  // Needs a character after the backslash, or name would be empty when name[0] is read. Decode
  // makes sure of that before it calls.
  std::size_t start = ++i;
  while (i < tex.size() && IsLetter(tex[i])) ++i;
  if (i == start) ++i;  // a control symbol: one character
  std::string name(tex.substr(start, i - start));
  const bool word = IsLetter(name[0]);
  // A sign such as \" takes whatever follows as its argument. A letter such as \c is an accent
  // only at the end of the text or before a blank or a brace, as in "\c c" and "\c{c}"; otherwise
  // it is looked up as a named word.
  if (IsAccentCommand(name) && (!word || i >= tex.size() || tex[i] == ' ' || tex[i] == '{')) {
    std::u32string argument = DecodeUtf8(AccentArgument(tex, i, nesting, unknown));
    if (!argument.empty()) {
      // The table has rows for the dotted letters only, so a dotless i or j is exchanged first:
      // \'{\i} becomes "í".
      char32_t base = argument[0] == U'ı' ? U'i' : argument[0] == U'ȷ' ? U'j' : argument[0];
      // Only the first character takes the accent; \"{ou} gives "öu".
      argument[0] = Compose(name[0], base);
    }
    out += EncodeUtf8(argument);
    return;
  }
  if (word) {
    while (i < tex.size() && tex[i] == ' ') ++i;  // TeX eats the blank after a control word
  }
  if (name == "-" || name == "/") return;  // a hyphenation or ligature break
  // These stand for a space or a line break. They have to be caught before AppendNamed, which
  // would write the sign itself.
  if (name == " " || name == "\\" || name == ",") {
    out += ' ';
    return;
  }
  AppendNamed(name, word, unknown, out);
}

// Walks the text once, and each branch moves i past what it has used. Bytes of multi-byte UTF-8
// characters match none of the signs and are copied unchanged, so text that is already Unicode
// passes through.
std::string Decode(std::string_view tex, int nesting, std::vector<std::string>* unknown) {
  std::string out;
  if (nesting > kMaxNesting) return out;
  for (std::size_t i = 0; i < tex.size();) {
    char c = tex[i];
    // Plain groups need no recursion: the braces vanish and their content is decoded in the same
    // loop. An escaped \{ does not get here, because DecodeCommand has consumed its brace.
    if (c == '{' || c == '}') {
      ++i;
    } else if (c == '~') {
      out += ' ';
      ++i;
    } else if (c == '$') {
      ++i;  // math shift: the formula's text stays
    } else if (c == '-' && tex.substr(i, 3) == "---") {
      out += "—";
      i += 3;
    } else if (c == '-' && tex.substr(i, 2) == "--") {
      out += "–";
      i += 2;
    } else if (tex.substr(i, 2) == "``") {
      out += "“";
      i += 2;
    } else if (tex.substr(i, 2) == "''") {
      out += "”";
      i += 2;
    } else if (c != '\\') {
      out += c;
      ++i;
    } else if (i + 1 >= tex.size()) {
      ++i;
    } else {
      DecodeCommand(tex, i, nesting, unknown, out);
    }
  }
  return out;
}

// Unicode U+00C0 to U+017F in code page 850 where it has them.
constexpr char32_t kLatinFirst = 0xC0;

}  // namespace

// Decodes strictly, but never fails: a byte that starts no valid sequence is taken as one Latin-1
// character and reading goes on with the next byte. For "ä", 0xC3 announces two bytes and leaves
// 3; 0xA4 adds six bits, and 3 * 64 + 0x24 is 0xE4.
std::u32string DecodeUtf8(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    auto b = static_cast<unsigned char>(text[i]);
    // The length comes from the high bits of the first byte; 0 marks a continuation byte or
    // another byte that cannot start a character.
    int length = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    char32_t c = length == 1 ? b : length == 2 ? (b & 0x1F) : length == 3 ? (b & 0x0F) : (b & 0x07);
    // Checked before the loop, so that a sequence cut off at the end of the text is not read past
    // it.
    bool valid = length > 0 && i + static_cast<std::size_t>(length) <= text.size();
    for (int k = 1; valid && k < length; ++k) {
      auto next = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
      valid = (next & 0xC0) == 0x80;
      c = (c << 6) | (next & 0x3F);
    }
    // The smallest code point that needs each length, indexed by length. It rejects overlong
    // forms: 0xC0 0x80 decodes to 0, which is below 0x80. Surrogates and values above 0x10FFFF are
    // refused as well.
    const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (valid && (c < least[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))) valid = false;
    if (!valid) {
      out += static_cast<char32_t>(b);  // Latin-1
      // Moves on by one byte only, so a valid character directly after a broken one is still
      // found.
      ++i;
    } else {
      out += c;
      i += static_cast<std::size_t>(length);
    }
  }
  return out;
}

std::string Trimmed(std::string_view text) {
  const char* blanks = " \t\r\n";
  const std::size_t a = text.find_first_not_of(blanks);
  // Text of blanks alone ends here, since the substr below needs a real start position.
  if (a == std::string_view::npos) return "";
  const std::size_t b = text.find_last_not_of(blanks);
  return std::string(text.substr(a, b - a + 1));
}

std::string Collapsed(std::string_view text) {
  std::string out;
  bool blank = false;
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      // A blank is only remembered here and written before the next visible character. Leading and
      // trailing blanks thus disappear, and " a \n b " becomes "a b".
      blank = !out.empty();
      continue;
    }
    if (blank) out += ' ';
    blank = false;
    out += c;
  }
  return out;
}

std::string EncodeUtf8(std::u32string_view text) {
  std::string out;
  for (char32_t c : text) AppendUtf8(out, c);
  return out;
}

std::string TexToUnicode(std::string_view tex, std::vector<std::string>* unknown) {
  // The outermost text is level 0. `unknown` may be null, as AppendNamed checks it before use.
  return Decode(tex, 0, unknown);
}

// Works byte by byte. The signs it escapes are ASCII, which never occur inside a multi-byte UTF-8
// character, so other text is copied as it is.
std::string UnicodeToTex(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // At the last character '\0' stands in for the next one and matches neither a hyphen nor a
    // quote.
    char next = i + 1 < text.size() ? text[i + 1] : '\0';
    switch (c) {
      // The empty group ends the control word; without it a following letter would join the name
      // and a following blank would be swallowed. Decode drops the braces again.
      case '\\': out += "\\textbackslash{}"; break;
      case '~': out += "\\textasciitilde{}"; break;
      case '^': out += "\\textasciicircum{}"; break;
      case '"': out += "{\\textquotedbl}"; break;
      // BibTeX counts every brace, escaped or not: a lone \{ would end or
      // swallow the field. Math braces keep the value balanced.
      case '{': out += "$\\lbrace$"; break;
      // Reads back correctly: Decode drops the dollar signs and finds "rbrace" among the named
      // words.
      case '}': out += "$\\rbrace$"; break;
      case '%': case '&': case '#': case '$': case '_':
        out += '\\';
        out += c;
        break;
      default:
        // "a--b" is written as "a-{}-b", which Decode turns back into two hyphens.
        out += c;
        // "--", "``" and "''" would read as a dash or a quotation mark.
        if ((c == '-' || c == '`' || c == '\'') && next == c) out += "{}";
    }
  }
  return out;
}

// Tries the sources in a fixed order: ASCII as it is, German umlauts if asked for, the Latin
// table, the accent table, then punctuation and blanks. An empty result means that there is
// nothing near.
std::string NearestAscii(char32_t c, bool german) {
  if (c < 0x80) return std::string(1, static_cast<char>(c));
  // Must come before the Latin table, which has the bare letter: "ä" is "ae" with german set and
  // "a" without. "ß" is "ss" either way.
  if (german) {
    switch (c) {
      case U'ä': return "ae";
      case U'ö': return "oe";
      case U'ü': return "ue";
      case U'Ä': return "Ae";
      case U'Ö': return "Oe";
      case U'Ü': return "Ue";
      default: break;
    }
  }
  // A sign in this range, such as "×", has an empty table entry and is returned as empty at once.
  if (c >= kLatinFirst && c < kLatinFirst + std::size(kLatinBase)) return kLatinBase[c - kLatinFirst];
  // Reaches accented letters beyond U+017F, for example U+1E61, whose row gives "s".
  for (const Accent& a : kAccents) {
    if (a.result == c) return std::string(1, a.letter);
  }
  switch (c) {
    case U'‘': case U'’': case U'‚': case U'‛': case U'′': return "'";
    case U'“': case U'”': case U'„': case U'‟': case U'″': return "\"";
    case U'‐': case U'‑': case U'‒': case U'–': case U'—': case U'―': case U'−': return "-";
    case U'…': return "...";
    case U'•': return "*";
    // Needs a case of its own, because it lies outside the Latin table and is no row's result.
    case U'ȷ': return "j";
    case U'\u00A0': case U'\u2002': case U'\u2003': case U'\u2009': case U'\u202F': return " ";
    default: return "";
  }
}

// Converts one line: runs of blanks, tabs, line ends and no-break spaces shrink to one blank, with
// none at either end. Entries are added to `replaced` without clearing it, so one list can collect
// the replacements of several calls.
std::string ToCodePage850(std::string_view utf8, std::vector<std::string>& replaced) {
  std::string out;
  bool blank = false;
  for (char32_t c : DecodeUtf8(utf8)) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == U'\u00A0') {
      blank = !out.empty();
      continue;
    }
    if (blank) out += ' ';
    blank = false;
    // Control characters skip the conversion and are marked with '?'. Both '?' and '\0' count
    // below as "no byte found".
    char byte = c < 0x20 || c == 0x7F ? '?' : UnicodeToCp850(c, '\0');
    if (byte != '\0' && byte != '?') {
      out += byte;
      continue;
    }
    // A question mark that was in the text is no replacement and is not reported.
    if (c == '?') {
      out += '?';
      continue;
    }
    // NearestAscii returns anything below 0x80 unchanged, which would let a control character
    // through, so these go straight to "?".
    std::string nearest = c < 0x20 || c == 0x7F ? "" : NearestAscii(c);
    if (nearest.empty()) nearest = "?";
    out += nearest;
    std::string shown;
    if (c < 0x20 || c == 0x7F) {
      char code[16];
      // A control character cannot be shown as itself, so it is reported by number: a bell gives
      // "U+0007".
      std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
      shown = code;
    } else {
      AppendUtf8(shown, c);
    }
    // "ẽ", for example, is reported as "ẽ→e".
    std::string entry = shown + "→" + nearest;
    bool listed = false;
    for (const std::string& r : replaced) listed = listed || r == entry;
    // The same replacement is reported once, however often the character occurs.
    if (!listed) replaced.push_back(entry);
  }
  return out;
}

}  // namespace vesko::bib
