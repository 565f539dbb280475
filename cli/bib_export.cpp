/*
 * Turns article records in code page 850 into BibTeX, RIS, CSL JSON or CSV text and hands it to an
 * output callback. ReferenceOf makes a UTF-8 Reference of a record, ReferenceWriter gives it a key
 * unused so far, and the builder for the chosen format forms the entry. The writer holds what
 * spans entries: the keys given out, whether the opening was written and whether an entry came
 * before. Finish must follow the last Add, since it closes the JSON array. WriteHitReferences
 * connects all this to a search and a file.
 */
#include "bib_export.h"

#include <cstring>

#include "bib_text.h"
#include "cp850_text.h"
#include "hit_records.h"

namespace vesko::bib {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The year as the index dates the article: the digits after the letter,
// leading blanks skipped ("O 5" is 2005). No digits, no year.
std::string YearOf(const std::string& magazineLine) {
  // Position 0 holds the magazine's letter. At most two digits are read, and FullYear adds the
  // century.
  std::size_t i = 1;
  while (i < magazineLine.size() && magazineLine[i] == ' ') ++i;
  unsigned year = 0;
  std::size_t digits = 0;
  for (; i < magazineLine.size() && IsDigit(magazineLine[i]) && digits < 2; ++i, ++digits) {
    year = year * 10 + static_cast<unsigned>(magazineLine[i] - '0');
  }
  if (digits == 0) return "";
  return std::to_string(vesko::FullYear(year));
}

// Title and subtitle for a format without a subtitle field.
std::string JoinedTitle(const Reference& r) {
  if (r.subtitle.empty()) return r.title;
  if (r.title.empty()) return r.subtitle;
  // A title that already ends in a mark gets only a blank: "Why?" and "A test" give "Why? A test",
  // while "Sound" and "A test" give "Sound. A test".
  char last = r.title.back();
  bool ends = last == '.' || last == '?' || last == '!' || last == ':';
  return r.title + (ends ? " " : ". ") + r.subtitle;
}

std::string LanguageCode(const std::string& language) {
  // Other languages give "", and the callers then leave the field out.
  if (language == "english") return "en";
  if (language == "german") return "de";
  return "";
}

// ----- BibTeX -----

// True when a word of `name` is "and" in any case: BibTeX splits names there.
bool HasAndWord(std::string_view name) {
  std::size_t start = 0;
  while (start < name.size()) {
    std::size_t end = name.find(' ', start);
    if (end == std::string_view::npos) end = name.size();
    const std::string_view word = name.substr(start, end - start);
    // Setting bit 0x20 makes an ASCII capital small, and no other byte than the letter in either
    // case yields the same value, so "AND" and "And" match but "Andy" fails on its length.
    if (word.size() == 3 && (word[0] | 0x20) == 'a' && (word[1] | 0x20) == 'n' &&
        (word[2] | 0x20) == 'd') {
      return true;
    }
    start = end + 1;
  }
  return false;
}

std::string BibtexName(const Person& person) {
  // Escaping comes first, as the braces added below are markup and must not be escaped themselves.
  std::string name = UnicodeToTex(PersonText(person));
  // A comma would turn the name around and an "And" split it in two; braces
  // keep it one name as written.
  const bool braced = name.find(',') != std::string::npos || HasAndWord(name);
  return braced ? "{" + name + "}" : name;
}

std::string BibtexEntry(const Reference& r) {
  std::string out = "@article{" + r.key + ",\n";
  // Empty values write no line. `tex` is false for a value that is TeX already.
  auto field = [&out](const char* name, const std::string& value, bool tex = true) {
    if (value.empty()) return;
    out += "  ";
    out += name;
    out += " = {";
    out += tex ? UnicodeToTex(value) : value;
    out += "},\n";
  };
  std::string authors;
  for (const Person& p : r.authors) authors += (authors.empty() ? "" : " and ") + BibtexName(p);
  // BibtexName has escaped each name; a second pass would escape its backslashes and protecting
  // braces.
  field("author", authors, false);
  field("title", r.title);
  field("subtitle", r.subtitle);
  field("journal", r.journal);
  field("year", r.year);
  field("number", r.issue);
  field("pages", r.pages);
  field("keywords", r.keywords);
  field("note", r.note);
  field("langid", r.language);
  field("editorsign", r.editorSign);
  out += "}\n\n";
  return out;
}

// ----- RIS -----

std::string RisEntry(const Reference& r) {
  std::string out;
  auto tag = [&out](const char* name, const std::string& value) {
    if (value.empty()) return;
    out += name;
    out += "  - ";
    out += value;
    out += "\r\n";
  };
  tag("TY", "JOUR");
  tag("ID", r.key);
  for (const Person& p : r.authors) {
    // The particle goes before the family name, giving "von Berg, Anna"; without a given name the
    // comma is left out too.
    std::string family = p.particle.empty() ? p.family : p.particle + " " + p.family;
    tag("AU", p.given.empty() ? family : family + ", " + p.given);
  }
  tag("TI", r.title);
  tag("T2", r.subtitle);
  tag("JF", r.journal);
  tag("PY", r.year);
  tag("IS", r.issue);
  tag("SP", r.pages);
  // One keyword a line, split where the register's list has its commas.
  std::size_t start = 0;
  while (start < r.keywords.size()) {
    std::size_t comma = r.keywords.find(", ", start);
    std::size_t end = comma == std::string::npos ? r.keywords.size() : comma;
    tag("KW", r.keywords.substr(start, end - start));
    // Two characters on skips the comma and its blank. A comma without a blank after it does not
    // split, so "a,b, c" gives the keywords "a,b" and "c".
    start = comma == std::string::npos ? r.keywords.size() : comma + 2;
  }
  tag("N1", r.note);
  tag("LA", LanguageCode(r.language));
  tag("U1", r.editorSign);
  // Written directly because `tag` skips empty values, and the line that ends a RIS record has
  // none.
  out += "ER  - \r\n\r\n";
  return out;
}

// ----- CSL JSON -----

std::string JsonString(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    // As unsigned, the bytes of UTF-8 letters are 0x80 and above and pass through unchanged; as a
    // signed char they could be negative and be escaped as control characters.
    auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", byte);
      out += escape;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// The object ends without a line end, since Add puts ",\n" before the next one and JSON allows no
// comma after the last. The id and type come first unconditionally, so each later field can begin
// with its comma.
std::string CslEntry(const Reference& r) {
  std::string out = "  {\n    \"id\": " + JsonString(r.key) + ",\n    \"type\": \"article-journal\"";
  auto field = [&out](const char* name, const std::string& value) {
    if (value.empty()) return;
    out += ",\n    ";
    out += JsonString(name);
    out += ": ";
    out += JsonString(value);
  };
  field("title", JoinedTitle(r));
  if (!r.authors.empty()) {
    out += ",\n    \"author\": [";
    for (std::size_t i = 0; i < r.authors.size(); ++i) {
      const Person& p = r.authors[i];
      out += i == 0 ? "\n      {" : ",\n      {";
      // Collected apart from `out`, so a comma is set only between parts that are present.
      std::string parts;
      auto part = [&parts](const char* name, const std::string& value) {
        if (value.empty()) return;
        if (!parts.empty()) parts += ", ";
        parts += JsonString(name) + ": " + JsonString(value);
      };
      part("family", p.family);
      part("given", p.given);
      part("non-dropping-particle", p.particle);
      out += parts + "}";
    }
    out += "\n    ]";
  }
  field("container-title", r.journal);
  // The year goes in as a bare number, which works because YearOf yields only digits or "".
  if (!r.year.empty()) out += ",\n    \"issued\": {\"date-parts\": [[" + r.year + "]]}";
  field("issue", r.issue);
  field("page", r.pages);
  field("keyword", r.keywords);
  field("note", r.note);
  field("language", LanguageCode(r.language));
  if (!r.editorSign.empty()) out += ",\n    \"custom\": {\"editor-sign\": " + JsonString(r.editorSign) + "}";
  out += "\n  }";
  return out;
}

// ----- CSV -----

constexpr const char* kCsvHeader =
    "key,title,subtitle,authors,editor,magazine,year,issue,page,keywords,note\r\n";

// A spreadsheet runs a cell that begins with =, +, - or @ as a formula: such
// a cell gets a ' before it, which the spreadsheet shows as text.
std::string CsvField(const std::string& text) {
  const bool formula = !text.empty() && std::strchr("=+-@", text.front()) != nullptr;
  const std::string value = formula ? "'" + text : text;
  // A value with a comma, quote or line end is quoted and its quotes are doubled: a"b becomes
  // "a""b". The test uses the value with its added apostrophe.
  if (value.find_first_of(",\"\r\n") == std::string::npos) return value;
  std::string out = "\"";
  for (char c : value) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

std::string CsvRow(const Reference& r, const std::string& authorsLine) {
  // The order must match the columns of kCsvHeader. The authors come as a separate line because
  // this format shows them as the register has them, not split into persons.
  const std::string* fields[] = {&r.key,    &r.title, &r.subtitle, &authorsLine, &r.editorSign, &r.journal,
                                 &r.year,   &r.issue, &r.pages,    &r.keywords,  &r.note};
  std::string out;
  // This compares addresses, not texts, so only the first column goes without a comma even when
  // another column holds the same text.
  for (const std::string* f : fields) out += (f == fields[0] ? "" : ",") + CsvField(*f);
  return out + "\r\n";
}

}  // namespace

bool ParseExportFormat(std::string_view name, ExportFormat& format) {
  static const struct {
    const char* name;
    ExportFormat format;
  } kNames[] = {{"text", ExportFormat::kText},
                {"bibtex", ExportFormat::kBibtex},
                {"ris", ExportFormat::kRis},
                {"csl-json", ExportFormat::kCslJson},
                {"csv", ExportFormat::kCsv}};
  for (const auto& n : kNames) {
    // Names must match exactly, in small letters; on false `format` keeps its value.
    if (name == n.name) {
      format = n.format;
      return true;
    }
  }
  return false;
}

Reference ReferenceOf(const ArticleRecord& a) {
  Reference r;
  r.type = "article";
  r.journalArticle = true;
  r.title = Cp850ToUtf8(a.title);
  r.subtitle = Cp850ToUtf8(a.subtitle);
  // The line is split while still in code page 850, and each name is converted on its own before
  // it is split into parts.
  for (const std::string& name : SplitAuthorsLine(a.authors, r.language)) {
    r.authors.push_back(SplitPersonName(Cp850ToUtf8(name)));
  }
  std::string magazine = a.magazineLine.empty() ? "??? " : MagazineName(a.magazineLine[0]);
  r.journal = Trimmed(magazine);
  r.year = YearOf(a.magazineLine);
  r.issue = Trimmed(a.issue);
  r.pages = Trimmed(a.page);
  r.keywords = Cp850ToUtf8(a.keywords);
  r.note = Cp850ToUtf8(a.note);
  r.editorSign = Cp850ToUtf8(a.editor);
  return r;
}

std::string BaseKey(const Reference& r) {
  std::string key;
  if (!r.authors.empty()) {
    const Person& first = r.authors.front();
    // With German spelling, Müller, 2005 and page 12 give "Mueller2005-12". Characters left over
    // after the conversion that are not letters, such as blanks or hyphens, are dropped; if no
    // letter remains, or there is no author, the key starts with "NN".
    for (char32_t c : DecodeUtf8(first.family.empty() ? first.literal : first.family)) {
      for (char letter : NearestAscii(c, true)) {
        if ((letter >= 'a' && letter <= 'z') || (letter >= 'A' && letter <= 'Z')) key += letter;
      }
    }
  }
  if (key.empty()) key = "NN";
  key += r.year;
  // Only the page's digits: a data file that never went through the check
  // may hold anything there, and a key must stay one BibTeX word.
  std::string page;
  for (char c : r.pages) {
    if (IsDigit(c)) page += c;
  }
  if (!page.empty()) key += "-" + page;
  return key;
}

ReferenceWriter::ReferenceWriter(ExportFormat format, Output output)
    : format_(format), output_(std::move(output)) {}

std::string ReferenceWriter::UniqueKey(const Reference& reference) {
  const std::string base = BaseKey(reference);
  std::string key = base;
  for (int n = 1; keys_.count(key) != 0; ++n) {
    // b, c, ... z, then ba, bb ...: a base key never ends in a letter after its page.
    std::string suffix;
    // Counts in letters from b to z without a zero digit, last letter first: n = 1 gives "b", 25
    // gives "z" and 26 gives "bb". The first entry with a base key keeps it bare.
    for (int v = n; v > 0; v = (v - 1) / 25) suffix.insert(suffix.begin(), static_cast<char>('b' + (v - 1) % 25));
    key = base + suffix;
  }
  keys_.insert(key);
  return key;
}

void ReferenceWriter::Start() {
  // Add and Finish both call this, so the opening comes exactly once, and also when there were no
  // entries.
  if (started_) return;
  started_ = true;
  if (format_ == ExportFormat::kCslJson) output_("[\n");
  if (format_ == ExportFormat::kCsv) output_(kCsvHeader);
}

void ReferenceWriter::Add(const ArticleRecord& article) {
  Start();
  Reference r = ReferenceOf(article);
  r.key = UniqueKey(r);
  switch (format_) {
    case ExportFormat::kBibtex:
      output_(BibtexEntry(r));
      break;
    case ExportFormat::kRis:
      output_(RisEntry(r));
      break;
    case ExportFormat::kCslJson:
      output_(std::string(any_ ? ",\n" : "") + CslEntry(r));
      break;
    case ExportFormat::kCsv:
      // The authors are converted from the record's own line, not rebuilt from the split names.
      output_(CsvRow(r, Cp850ToUtf8(article.authors)));
      break;
    // Plain text has no entry form here, so nothing is written for it.
    case ExportFormat::kText:
      break;
  }
  any_ = true;
}

void ReferenceWriter::Finish() {
  // Without any article this still opens the output: the JSON is then an empty array and the CSV
  // just its header.
  Start();
  if (format_ == ExportFormat::kCslJson) output_(any_ ? "\n]\n" : "]\n");
}

StatusCode WriteHitReferences(ExportFormat format, Database& database, const SearchRequest& request,
                              FileHandle out) {
  StatusCode written = kOk;
  ReferenceWriter writer(format, [out, &written](std::string_view text) {
    // After the first failed write nothing more is sent, so `written` keeps the first error, even
    // through Finish.
    if (written == kOk) written = FileWriteAll(out, text.data(), text.size());
  });
  const StatusCode status = ListHitRecords(database, request, [&](const ArticleRecord& article) {
    writer.Add(article);
    return written == kOk;  // nothing more once the output fails
  });
  // Runs even when the listing stopped early, so the output is closed as far as it can still be
  // written.
  writer.Finish();
  // A write error goes first, as it is what made the callback stop the listing.
  return written != kOk ? written : status;
}

}  // namespace vesko::bib
