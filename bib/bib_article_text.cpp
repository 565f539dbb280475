// Articles as written in a text editor: the data file's nine lines per
// article, in UTF-8 with LF or CR LF. Read as they are, never bent to fit:
// an article with a character code page 850 lacks, or a line its field's
// rule refuses, is not taken, and the line is told.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "article.h"
#include "bib_format.h"
#include "bib_import.h"
#include "cp850_text.h"
#include "status.h"

namespace vesko::bib {

namespace {

// The code point starting at text[i] (i moved past it); false for malformed
// UTF-8, an overlong form or a surrogate.
bool NextCodePoint(std::string_view text, std::size_t& i, char32_t& c) {
  const auto byte = [&text](std::size_t at) { return static_cast<unsigned char>(text[at]); };
  const unsigned char lead = byte(i);
  const std::size_t length = lead < 0x80 ? 1 : lead >= 0xC2 && lead < 0xE0 ? 2 : lead >= 0xE0 && lead < 0xF0 ? 3
                             : lead >= 0xF0 && lead < 0xF5                     ? 4
                                                                               : 0;
  if (length == 0 || text.size() - i < length) return false;
  c = length == 1 ? lead : lead & (0x7F >> length);
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return false;
    c = (c << 6) | (byte(i + k) & 0x3F);
  }
  const char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (c < smallest[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
  i += length;
  return true;
}

// The line in code page 850, or "" with `fault` saying why it cannot be.
std::string LineInCodePage850(std::string_view line, std::string& fault) {
  std::string out;
  for (std::size_t i = 0; i < line.size();) {
    char32_t c = 0;
    if (!NextCodePoint(line, i, c)) {
      fault = "kein gültiges UTF-8";
      return "";
    }
    if (c == U'\r' || c == 0) {  // either would break the data file's lines
      fault = c == 0 ? "ein NUL-Zeichen" : "ein Wagenrücklauf mitten in der Zeile";
      return "";
    }
    const char byte = UnicodeToCp850(c, '\0');
    if (byte == '\0') {
      std::string shown;
      AppendUtf8(shown, c);
      char code[16];
      std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
      fault = "„" + shown + "“ (" + code + ") fehlt in Codepage 850";
      return "";
    }
    out += byte;
  }
  return out;
}

// What a field's rule asks, for the message.
std::string RuleText(const ArticleField& field) {
  const std::string width = std::to_string(field.width);
  switch (field.rule) {
    case FieldRule::kUpTo: return "höchstens " + width + " Zeichen";
    case FieldRule::kBlanksOrDigits: return "genau " + width + " Ziffern oder Leerzeichen, rechtsbündig";
    case FieldRule::kMagazine: return "Buchstabe O, M, Q oder P und zwei Ziffern";
    case FieldRule::kFree: break;
  }
  return "";
}

// The article whose first line is lines[0], numbered from `first` in the file.
Reference ArticleEntry(const std::vector<std::string_view>& lines, std::size_t first) {
  Reference r;
  r.key = "Artikel ab Zeile " + std::to_string(first);
  r.journalArticle = true;
  ArticleRecord article;
  std::string* fields[kLinesPerArticle] = {&article.title, &article.subtitle, &article.authors,
                                           &article.editor, &article.page, &article.issue,
                                           &article.magazineLine, &article.note, &article.keywords};
  std::size_t bytes = 0;
  for (int k = 0; k < kLinesPerArticle; ++k) {
    const std::string where = "Zeile " + std::to_string(first + static_cast<std::size_t>(k)) + ": ";
    std::string fault;
    *fields[k] = LineInCodePage850(lines[static_cast<std::size_t>(k)], fault);
    if (fault.empty() && CheckArticleField(k, *fields[k]) != kOk) {
      const char* text = FormatErrorText(kArticleFields[k].fault);
      fault = std::string(text != nullptr ? text : "fehlerhaft") + " (" + RuleText(kArticleFields[k]) + ")";
    }
    if (!fault.empty()) {
      r.fault = where + fault;
      return r;
    }
    bytes += fields[k]->size() + 2;
  }
  if (bytes > static_cast<std::size_t>(kMaxArticleBytes)) {
    r.fault = "länger als " + std::to_string(kMaxArticleBytes) + " Bytes mit den Zeilenenden";
    return r;
  }
  r.article = std::move(article);
  return r;
}

}  // namespace

bool ReadArticleText(std::string_view text, const std::string& /*fileName*/, std::vector<Reference>& entries,
                     std::string& error) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);  // as some editors begin a file
  std::vector<std::string_view> lines;
  for (std::size_t pos = 0; pos < text.size();) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    pos = end + 1;
    if (lines.size() > kMaxEntries * kLinesPerArticle) {
      error = TooManyEntries();
      return false;
    }
  }
  if (lines.empty()) {
    error = "keine Artikel (neun Zeilen je Artikel)";
    return false;
  }
  const std::size_t whole = lines.size() / kLinesPerArticle * kLinesPerArticle;
  for (std::size_t i = 0; i < whole; i += kLinesPerArticle) {
    entries.push_back(ArticleEntry({lines.begin() + static_cast<std::ptrdiff_t>(i),
                                    lines.begin() + static_cast<std::ptrdiff_t>(i + kLinesPerArticle)},
                                   i + 1));
  }
  if (whole < lines.size()) {
    Reference& r = entries.emplace_back();
    r.key = "Artikel ab Zeile " + std::to_string(whole + 1);
    r.fault = "unvollständig: " + std::to_string(lines.size() - whole) + " von 9 Zeilen";
  }
  return true;
}

}  // namespace vesko::bib
