#include "bib_import.h"

#include <cstdint>
#include <cstring>

#include "bib_text.h"

namespace vesko::bib {

namespace {

constexpr std::size_t kMaxText = kArticleFields[kTitleLine].width;  // subtitle, authors alike
constexpr std::size_t kMaxEditor = kArticleFields[kEditorLine].width;
constexpr std::size_t kLineEnds = 2 * kLinesPerArticle;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Lower case, one blank between words, for comparing journal names.
std::string NameKey(std::string_view name) {
  std::string out = Collapsed(name);
  for (char& c : out) c = AsciiLower(c);
  return out;
}

// Cuts code page 850 text to `limit` characters, at the last blank that
// keeps a whole word, or hard when the first word is longer than that.
std::string CutAtWord(const std::string& text, std::size_t limit) {
  if (text.size() <= limit) return text;
  std::size_t blank = text.rfind(' ', limit);
  std::string out = text.substr(0, blank == std::string::npos || blank == 0 ? limit : blank);
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

// The first run of exactly four digits.
std::string FourDigitYear(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    if (!IsDigit(text[i])) {
      ++i;
      continue;
    }
    std::size_t start = i;
    while (i < text.size() && IsDigit(text[i])) ++i;
    if (i - start == 4) return std::string(text.substr(start, 4));
  }
  return "";
}

// The value of a few digits (checked to be no more than four).
unsigned Number(const std::string& digits) {
  unsigned value = 0;
  for (char c : digits) value = value * 10 + static_cast<unsigned>(c - '0');
  return value;
}

// The leading number of a page or issue field ("142--150", "3-4"): its
// digits without surplus leading zeros, and whether text follows it.
bool LeadingNumber(const std::string& text, std::size_t width, std::string& digits, bool& more) {
  std::size_t end = 0;
  while (end < text.size() && IsDigit(text[end])) ++end;
  if (end == 0) return false;
  digits = text.substr(0, end);
  while (digits.size() > width && digits[0] == '0') digits.erase(0, 1);
  more = end < text.size();
  return true;
}

}  // namespace

std::string TooManyEntries() { return "mehr als " + std::to_string(kMaxEntries) + " Einträge"; }

MagazineMap DefaultMagazines() { return {{"Orb", 'O'}, {"Mirel", 'M'}, {"Qu", 'Q'}, {"Portlin", 'P'}}; }

bool AddMagazine(std::string_view option, MagazineMap& magazines) {
  std::size_t equals = option.rfind('=');
  if (equals == std::string_view::npos || equals + 2 != option.size()) return false;
  std::string name = Trimmed(option.substr(0, equals));
  char letter = option[equals + 1];
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
  if (name.empty() || MagazineBit(letter) == 0) return false;
  magazines.insert(magazines.begin(), {name, letter});  // a later option wins
  return true;
}

namespace {

// The letter of the entry's journal, '\0' (and why, in m.skipped) when none.
char MagazineLetter(const Reference& r, const MagazineMap& magazines, Mapping& m) {
  char letter = '\0';
  std::vector<std::string> names{r.journal};
  names.insert(names.end(), r.journalAlternatives.begin(), r.journalAlternatives.end());
  for (const std::string& name : names) {
    for (const auto& [known, known_letter] : magazines) {
      if (letter == '\0' && !NameKey(name).empty() && NameKey(name) == NameKey(known)) letter = known_letter;
    }
  }
  if (letter == '\0') {
    m.skipped.push_back(Trimmed(r.journal).empty()
                            ? "keine Zeitschrift angegeben"
                            : "Zeitschrift " + Quoted(Trimmed(r.journal)) +
                                  " ohne Buchstaben (--magazine NAME=BUCHSTABE)");
  }
  return letter;
}

// The four-digit year, or why it is none the register can date (in m.skipped).
std::string CheckedYear(const Reference& r, Mapping& m) {
  std::string year = FourDigitYear(r.year);
  if (year.empty()) {
    m.skipped.push_back(Trimmed(r.year).empty() ? "Jahr fehlt" : "Jahr " + Quoted(Trimmed(r.year)) + " nicht lesbar");
  } else if (!ParseYear(year)) {
    m.skipped.push_back("Jahr " + year + " liegt nicht zwischen 1970 und 2069");
  }
  return year;
}

// A page or issue given as text, right-aligned in its line (`index`) of
// `width` digits; blanks when none is given or it is no number of that
// width (why, in m.skipped). With `tellCut`, text after the number that was
// left out is told: an issue "5/6" is news, a page range "142-150" is not.
std::string MappedNumber(const std::string& given, const char* label, std::size_t width,
                         int index, bool tellCut, Mapping& m) {
  const std::string text = Trimmed(given);
  const std::string blanks(width, ' ');
  if (text.empty()) return blanks;
  std::string digits;
  bool more = false;
  if (!LeadingNumber(text, width, digits, more)) {
    m.skipped.push_back(std::string(label) + " " + Quoted(text) + " ist keine Zahl");
    return blanks;
  }
  if (digits.size() > width) {
    m.skipped.push_back(std::string(label) + " " + digits + " über " + std::string(width, '9'));
    return blanks;
  }
  if (tellCut && more) m.cut.push_back(std::string(label) + " " + Quoted(text) + " als " + digits);
  return RightAlignedNumber(Number(digits), index);
}

void MapPageAndIssue(const Reference& r, Mapping& m) {
  m.article.page = MappedNumber(r.pages, "Seite", 3, kPageLine, false, m);
  m.article.issue = MappedNumber(r.issue, "Heft", 2, kIssueLine, true, m);
}

// Cuts a field to `limit` at a word, and tells it.
void CutText(Mapping& m, std::string& field, std::size_t limit, const char* what) {
  if (field.size() <= limit) return;
  std::size_t before = field.size();
  field = CutAtWord(field, limit);
  m.cut.push_back(std::string(what) + " von " + std::to_string(before) + " auf " +
                  std::to_string(field.size()) + " Zeichen");
}

// Names as the register joins them; as many whole names as fit.
void MapAuthors(const Reference& r, Mapping& m) {
  std::vector<std::string> people;
  bool others = false;
  for (const Person& p : r.authors) {
    if (p.literal == "others") {
      others = true;
    } else if (std::string name = ToCodePage850(PersonText(p), m.replaced); !name.empty()) {
      people.push_back(name);
    }
  }
  const bool english = r.language.starts_with("en") || r.language.starts_with("En") ||
                       r.language.starts_with("EN");
  // The register's own separator, where the entry names one, joins every two.
  const std::string own = AuthorsSeparator(r.authorsJoin);
  const std::string lastJoin = !own.empty() ? own : english ? " and " : " und ";
  const std::string join = !own.empty() ? own : ", ";
  auto joinNames = [&](std::size_t count, bool more_names) {
    std::string line;
    for (std::size_t i = 0; i < count; ++i) {
      if (i > 0) line += (i + 1 == count && !more_names) ? lastJoin : join;
      line += people[i];
    }
    if (more_names && count > 0) line += english ? " et al." : " u. a.";
    return line;
  };
  // The most names whose line fits, found by the lines' lengths: building
  // the line for every name dropped would take a minute for 100,000 names.
  const std::size_t suffix = english ? 7 : 6;  // " et al."/" u. a."
  std::size_t count = people.size();
  std::size_t nameBytes = 0;
  for (const std::string& name : people) nameBytes += name.size();
  auto fits = [&](std::size_t n, std::size_t lengths, bool more) {
    if (n == 0) return true;
    const std::size_t joins = more ? join.size() * (n - 1) + suffix
                              : n == 1 ? 0
                                       : join.size() * (n - 2) + lastJoin.size();
    return lengths + joins <= kMaxText;
  };
  if (!fits(count, nameBytes, others)) {
    while (count > 1) {
      nameBytes -= people[--count].size();
      if (fits(count, nameBytes, true)) break;
    }
    others = count < people.size() || others;
  }
  m.article.authors = joinNames(count, others);
  if (count < people.size()) {
    m.cut.push_back("Autoren: " + std::to_string(count) + " von " + std::to_string(people.size()) + " Namen");
  }
  CutText(m, m.article.authors, kMaxText, "Autoren");
}

// The whole article must fit in 512 bytes with its line ends: the keywords
// give way first, then the note.
void FitNoteAndKeywords(Mapping& m) {
  ArticleRecord& a = m.article;
  std::size_t fixed = a.title.size() + a.subtitle.size() + a.authors.size() + a.editor.size() +
                      a.page.size() + a.issue.size() + a.magazineLine.size() + kLineEnds;
  std::size_t room = kMaxArticleBytes - fixed;
  if (a.note.size() + a.keywords.size() <= room) return;
  std::size_t noteRoom = a.note.size() < room ? a.note.size() : room;
  if (a.keywords.size() > room - noteRoom) {
    std::size_t before = a.keywords.size();
    std::string kept = CutAtWord(a.keywords, room - noteRoom);
    while (!kept.empty() && (kept.back() == ',' || kept.back() == ';')) kept.pop_back();
    a.keywords = kept;
    m.cut.push_back("Schlagwörter von " + std::to_string(before) + " auf " +
                    std::to_string(a.keywords.size()) + " Zeichen");
  }
  CutText(m, a.note, noteRoom, "Notiz");
}

}  // namespace

Mapping MapReference(const Reference& r, const MagazineMap& magazines) {
  Mapping m;
  ArticleRecord& a = m.article;
  if (!r.fault.empty()) {
    m.skipped.push_back(r.fault);
    return m;
  }
  if (r.article) {
    m.article = *r.article;
    m.taken = true;
    return m;
  }
  if (!r.journalArticle) {
    m.skipped.push_back("kein Zeitschriftenartikel (" + r.type + ")");
    return m;
  }
  const char letter = MagazineLetter(r, magazines, m);
  const std::string year = CheckedYear(r, m);
  MapPageAndIssue(r, m);
  if (!m.skipped.empty()) return m;
  a.magazineLine = MagazineLineOf(letter, Number(year));

  auto text = [&m](const std::string& utf8) { return ToCodePage850(utf8, m.replaced); };
  a.title = text(r.title);
  CutText(m, a.title, kMaxText, "Titel");
  a.subtitle = text(r.subtitle);
  CutText(m, a.subtitle, kMaxText, "Untertitel");
  MapAuthors(r, m);
  a.editor = text(r.editorSign);
  if (a.editor.size() > kMaxEditor) {
    m.cut.push_back("Redakteurkürzel " + Quoted(r.editorSign) + " auf 6 Zeichen");
    a.editor.resize(kMaxEditor);
    while (!a.editor.empty() && a.editor.back() == ' ') a.editor.pop_back();
  }
  a.note = text(r.note);
  a.keywords = text(r.keywords);
  FitNoteAndKeywords(m);
  m.taken = true;
  return m;
}

}  // namespace vesko::bib
