// BibTeX through btparse, in the child process ReadBibtex starts: the
// library keeps static state between entries and ends the process on some
// inputs (exit or abort), so the import sees a failed child instead of
// dying with it.
#include "bib_btparse.h"

#include <btparse.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "bib_import.h"
#include "bib_text.h"
#include "file_access.h"

namespace vesko::bib {

namespace {

// ----- the child's side -----

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string NamePart(bt_name* name, bt_namepart part, std::vector<std::string>* unknown) {
  std::string out;
  for (int i = 0; i < name->part_len[part]; ++i) {
    if (!out.empty()) out += ' ';
    out += name->parts[part][i];
  }
  return TexToUnicode(out, unknown);
}

void ReadAuthors(char* text, const std::string& fileName, int line, Reference& r,
                 std::vector<std::string>* unknown) {
  bt_stringlist* list = bt_split_list(text, const_cast<char*>("and"), const_cast<char*>(fileName.c_str()),
                                      line, const_cast<char*>("name"));
  if (list == nullptr) return;
  for (int i = 0; i < list->num_items; ++i) {
    if (list->items[i] == nullptr) continue;
    Person p;
    if (std::strcmp(list->items[i], "others") == 0) {
      p.literal = "others";
      r.authors.push_back(p);
      continue;
    }
    bt_name* name = bt_split_name(list->items[i], const_cast<char*>(fileName.c_str()), line, i);
    if (name == nullptr) continue;
    p.given = NamePart(name, BTN_FIRST, unknown);
    p.particle = NamePart(name, BTN_VON, unknown);
    p.family = NamePart(name, BTN_LAST, unknown);
    p.suffix = NamePart(name, BTN_JR, unknown);
    bt_free_name(name);
    r.authors.push_back(p);
  }
  bt_free_list(list);
}

// A field is at most this long once its macros are expanded: far beyond
// what an article holds, and what the parser can build within its memory
// (beyond it btparse gave an empty text without a word).
constexpr std::size_t kMaxFieldBytes = std::size_t{1} << 20;

// Macros whose text was longer than kMaxFieldBytes: left undefined, and a
// field using one is refused.
std::set<std::string> g_tooLong;

// The field's (or macro definition's) value with its macros expanded and its
// parts pasted; false when it would be longer than kMaxFieldBytes, which is
// found before anything that long is built.
bool FieldValue(AST* field, const std::string& fileName, std::string& value) {
  std::size_t length = 0;
  bt_nodetype type;
  char* text = nullptr;
  for (AST* part = bt_next_value(field, nullptr, &type, &text); part != nullptr;
       part = bt_next_value(field, part, &type, &text)) {
    if (text == nullptr) continue;
    if (type != BTAST_MACRO) {
      length += std::strlen(text);
    } else if (g_tooLong.count(text) != 0) {
      return false;
    } else {
      const int macroLength = bt_macro_length(text);
      length += macroLength > 0 ? static_cast<std::size_t>(macroLength) : 0;
    }
    if (length > kMaxFieldBytes) return false;
  }
  value.clear();
  for (AST* part = bt_next_value(field, nullptr, &type, &text); part != nullptr;
       part = bt_next_value(field, part, &type, &text)) {
    if (text == nullptr) continue;
    const char* expanded =
        type == BTAST_MACRO ? bt_macro_text(text, const_cast<char*>(fileName.c_str()), part->line) : text;
    if (expanded != nullptr) value += expanded;
  }
  return true;
}

// An @string entry's macros, each defined with its text bounded.
void DefineMacros(AST* entry, const std::string& fileName) {
  char* name = nullptr;
  std::string value;
  for (AST* field = bt_next_field(entry, nullptr, &name); field != nullptr;
       field = bt_next_field(entry, field, &name)) {
    if (name == nullptr) continue;
    if (FieldValue(field, fileName, value)) {
      bt_add_macro_text(name, value.data(), const_cast<char*>(fileName.c_str()), field->line);
    } else {
      g_tooLong.insert(name);
    }
  }
}

Reference EntryReference(AST* entry, const std::string& fileName) {
  Reference r;
  const char* key = bt_entry_key(entry);
  r.key = key != nullptr ? key : "";
  r.type = Lower(bt_entry_type(entry) != nullptr ? bt_entry_type(entry) : "");
  r.journalArticle = r.type == "article";
  r.type = "@" + r.type;
  std::string journaltitle, shortjournal, date;
  std::vector<std::string> unknown;
  char* fieldName = nullptr;
  for (AST* field = bt_next_field(entry, nullptr, &fieldName); field != nullptr;
       field = bt_next_field(entry, field, &fieldName)) {
    if (fieldName == nullptr) continue;
    std::string name = Lower(fieldName);
    std::string value;
    if (!FieldValue(field, fileName, value)) {
      r.fault = "Feld " + name + " länger als " + std::to_string(kMaxFieldBytes >> 20) + " MiB";
      return r;
    }
    value = Collapsed(value);  // as btparse's own collapsing gave it
    char* raw = value.data();
    if (name == "author") {
      ReadAuthors(raw, fileName, field->line, r, &unknown);
      continue;
    }
    // Only the fields the register keeps are decoded (and their unknown TeX reported).
    std::string* into = name == "title"          ? &r.title
                        : name == "subtitle"     ? &r.subtitle
                        : name == "journal"      ? &r.journal
                        : name == "journaltitle" ? &journaltitle
                        : name == "shortjournal" ? &shortjournal
                        : name == "year"         ? &r.year
                        : name == "date"         ? &date
                        : name == "number" || (name == "issue" && r.issue.empty()) ? &r.issue
                        : name == "pages"        ? &r.pages
                        : name == "keywords"     ? &r.keywords
                        : name == "note"         ? &r.note
                        : name == "langid" || (name == "language" && r.language.empty()) ? &r.language
                        : name == "editorsign"   ? &r.editorSign
                        : name == "authorsjoin"  ? &r.authorsJoin
                                                 : nullptr;
    if (into != nullptr) *into = TexToUnicode(raw, &unknown);
  }
  if (r.journal.empty()) r.journal = journaltitle;
  else if (!journaltitle.empty()) r.journalAlternatives.push_back(journaltitle);
  if (!shortjournal.empty()) r.journalAlternatives.push_back(shortjournal);
  if (r.year.empty()) r.year = date;
  if (!unknown.empty()) {
    r.warning = "TeX-Befehle als Text übernommen:";
    for (const std::string& u : unknown) r.warning += " " + u;
  }
  return r;
}

// Records on the pipe: 'E' and an entry's strings, or 'M' and a message that
// belongs to no entry. Strings are a 32-bit length and the bytes.
void PutString(std::string& out, const std::string& text) {
  auto n = static_cast<std::uint32_t>(text.size());
  out.append(reinterpret_cast<const char*>(&n), 4);
  out += text;
}

void PutEntry(std::string& out, const Reference& r) {
  out += 'E';
  for (const std::string* s : {&r.key, &r.type, &r.title, &r.subtitle, &r.journal, &r.year, &r.issue,
                               &r.pages, &r.keywords, &r.note, &r.editorSign, &r.language, &r.authorsJoin, &r.fault,
                               &r.warning}) {
    PutString(out, *s);
  }
  out += r.journalArticle ? '1' : '0';
  PutString(out, std::to_string(r.journalAlternatives.size()));
  for (const std::string& s : r.journalAlternatives) PutString(out, s);
  PutString(out, std::to_string(r.authors.size()));
  for (const Person& p : r.authors) {
    for (const std::string* s : {&p.given, &p.particle, &p.family, &p.suffix, &p.literal}) PutString(out, *s);
  }
}

bool WriteAll(int fd, const std::string& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// One message of the parser ("FILE, line 2, syntax error: ...", in English)
// in the program's words: the line and the kind of the fault.
std::string GermanMessage(std::string_view said) {
  const std::size_t at = said.find(", line ");
  std::size_t digits = at == std::string_view::npos ? 0 : at + 7;
  std::string line;
  while (digits != 0 && digits < said.size() && said[digits] >= '0' && said[digits] <= '9') {
    line += said[digits++];
  }
  const char* kind = said.find("syntax error") != std::string_view::npos    ? "Syntaxfehler"
                     : said.find("lexical error") != std::string_view::npos ? "unerwartetes Zeichen"
                     : said.find("warning") != std::string_view::npos       ? "Warnung"
                                                                            : "Fehler";
  return (line.empty() ? std::string("BibTeX-Leser: ") : "Zeile " + line + ": ") + kind;
}

// What the parser wrote to standard error since the last call, one line.
std::string NewMessages(int fd, off_t& seen) {
  std::string text;
  char buffer[4096];
  for (;;) {
    ssize_t n = ::pread(fd, buffer, sizeof buffer, seen);
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
    seen += n;
  }
  std::string out;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    if (end > start) {
      out += (out.empty() ? "" : "; ") +
             GermanMessage(std::string_view(text).substr(start, end - start));
    }
    start = end + 1;
  }
  return out;
}



// @string macros may double at each definition, so a file of a few lines
// can ask for terabytes: the parser gets what the process has plus this.
constexpr rlim_t kParserAllowance = rlim_t{512} << 20;

void LimitMemory() {
  std::string statm;
  if (FileReadWhole("/proc/self/statm", 4096, statm) != kOk) return;
  char* end = nullptr;
  const unsigned long pages = std::strtoul(statm.c_str(), &end, 10);
  if (end == statm.c_str()) return;
  const rlim_t limit = static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + kParserAllowance;
  const rlimit bound{limit, limit};
  ::setrlimit(RLIMIT_AS, &bound);
}

void StartParser() {
  bt_initialize();
  // Macros are expanded here, not by the parser, so that their length is
  // known before any text is built (FieldValue).
  bt_set_stringopts(BTE_REGULAR, BTO_CONVERT);
  bt_set_stringopts(BTE_MACRODEF, BTO_CONVERT);
  // The month names every BibTeX style defines.
  const char* const months[][2] = {{"jan", "January"}, {"feb", "February"}, {"mar", "March"},
                                   {"apr", "April"},   {"may", "May"},      {"jun", "June"},
                                   {"jul", "July"},    {"aug", "August"},   {"sep", "September"},
                                   {"oct", "October"}, {"nov", "November"}, {"dec", "December"}};
  for (const auto& month : months) {
    bt_add_macro_text(const_cast<char*>(month[0]), const_cast<char*>(month[1]), nullptr, 0);
  }
}

}  // namespace

void ParseBibtexInChild(std::string_view text, const std::string& fileName, int out) {
  LimitMemory();
  // The parser reports on standard error; a file collects it for the entries.
  FILE* messages = std::tmpfile();
  if (messages == nullptr || ::dup2(fileno(messages), STDERR_FILENO) < 0) _exit(3);
  off_t seen = 0;
  FILE* in = ::fmemopen(const_cast<char*>(text.data()), text.size(), "r");
  if (in == nullptr) _exit(3);
  StartParser();
  std::string batch;
  boolean ok = 0;
  std::size_t regular = 0;  // one more than allowed tells the parent there are too many
  while (regular <= kMaxEntries) {
    AST* entry = bt_parse_entry(in, const_cast<char*>(fileName.c_str()), BTO_NOSTORE, &ok);
    if (entry == nullptr) break;
    std::string said = NewMessages(fileno(messages), seen);
    if (bt_entry_metatype(entry) == BTE_MACRODEF) DefineMacros(entry, fileName);
    if (bt_entry_metatype(entry) == BTE_REGULAR) {
      ++regular;
      Reference r;
      if (ok) {
        r = EntryReference(entry, fileName);
        if (!said.empty()) r.warning = r.warning.empty() ? said : said + "; " + r.warning;
      } else {
        const char* key = bt_entry_key(entry);
        r.key = key != nullptr ? key : "";
        r.fault = said.empty() ? "Syntaxfehler" : said;
      }
      PutEntry(batch, r);
    } else if (!said.empty()) {
      batch += 'M';
      PutString(batch, said);
    }
    bt_free_ast(entry);
    if (batch.size() > 65536) {
      if (!WriteAll(out, batch)) _exit(4);
      batch.clear();
    }
  }
  if (std::string said = NewMessages(fileno(messages), seen); !said.empty()) {
    batch += 'M';
    PutString(batch, said);
  }
  if (!WriteAll(out, batch)) _exit(4);
  _exit(0);
}


}  // namespace vesko::bib
