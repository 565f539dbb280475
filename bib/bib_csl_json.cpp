// CSL JSON both ways: an array of items as reference managers and pandoc
// write them.
#include <nlohmann/json.hpp>

#include <cstdio>
#include <new>

#include <string>

#include "bib_format.h"
#include "bib_import.h"

namespace vesko::bib {

namespace {

using Json = nlohmann::json;

// The parser itself is not recursive, but a value this deep is no
// bibliography, and freeing it would recurse.
constexpr int kMaxDepth = 64;
// Each value costs tens of bytes in the parsed tree: "[{},{},..." would
// need twenty times its size. A bibliography has a few dozen per entry.
constexpr std::size_t kMaxValues = 80 * kMaxEntries;

// Why the text is refused before it is parsed, or "".
std::string Unparseable(std::string_view text) {
  // Brackets and commas count only outside strings, so a title such as "a[b,c" changes nothing.
  // Whether brackets pair up is left to Json::parse; this scan only bounds what the parser will be
  // asked to build.
  int depth = 0;
  bool inString = false;
  std::size_t values = 0, items = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (inString) {
      if (c == '\\') ++i;
      else if (c == '"') inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxDepth) return "JSON mehr als " + std::to_string(kMaxDepth) + " Ebenen tief verschachtelt";
      // In a list the entries open at depth 2: "[{},{}]" counts two. Deeper objects, such as an
      // author, add to `values` but not here.
      items += depth == 2;
      ++values;
    } else if (c == ']' || c == '}') {
      --depth;
    } else if (c == ',') {
      // Brackets plus commas come to at least the number of values less one: "[1,2]" holds three
      // and counts two, "[{},{}]" holds three and counts four. The bound thus holds without
      // looking at the scalars.
      ++values;
    }
    if (items > kMaxEntries) return TooManyEntries();
    if (values > kMaxValues) return "JSON mit mehr als " + std::to_string(kMaxValues) + " Werten";
  }
  return "";
}

// A string, or a number written as JSON writes it; "" for anything else.
std::string Text(const Json& item, const char* name) {
  auto it = item.find(name);
  if (it == item.end()) return "";
  if (it->is_string()) return it->get<std::string>();
  // Integers come out as their digits, so an issue given as 12 reads like "12"; a fraction such as
  // 1.5 falls through to "".
  if (it->is_number_integer() || it->is_number_unsigned()) return it->dump();
  // Of a list only the first string is taken: ["A", "B"] gives "A".
  if (it->is_array() && !it->empty() && it->front().is_string()) return it->front().get<std::string>();
  return "";
}

// Tries the forms of "issued" in turn. {"date-parts": [[2019, 5, 3]]} gives "2019", the first part
// of the first date; without usable date-parts, "raw" and then "literal" are taken whole, not cut
// down to a year; an "issued" that is no object is read as plain text or number.
std::string Year(const Json& item) {
  auto issued = item.find("issued");
  if (issued == item.end()) return "";
  if (issued->is_object()) {
    auto parts = issued->find("date-parts");
    if (parts != issued->end() && parts->is_array() && !parts->empty() && parts->front().is_array() &&
        !parts->front().empty()) {
      const Json& year = parts->front().front();
      if (year.is_string()) return year.get<std::string>();
      if (year.is_number_integer() || year.is_number_unsigned()) return year.dump();
      return "";
    }
    for (const char* name : {"raw", "literal"}) {
      if (std::string text = Text(*issued, name); !text.empty()) return text;
    }
    return "";
  }
  return Text(item, "issued");
}

Reference ItemReference(const Json& item, std::size_t index) {
  Reference r;
  r.key = Text(item, "id");
  // `index` counts from 0, the name shown from 1: the third item without an id becomes "Eintrag
  // 3".
  if (r.key.empty()) r.key = "Eintrag " + std::to_string(index + 1);
  r.type = Text(item, "type");
  r.journalArticle = r.type == "article-journal" || r.type == "article-magazine";
  r.title = Text(item, "title");
  r.journal = Text(item, "container-title");
  for (const char* name : {"container-title-short", "journalAbbreviation"}) {
    if (std::string alt = Text(item, name); !alt.empty()) r.journalAlternatives.push_back(alt);
  }
  r.year = Year(item);
  r.issue = Text(item, "issue");
  r.pages = Text(item, "page");
  if (r.pages.empty()) r.pages = Text(item, "page-first");
  r.keywords = Text(item, "keyword");
  r.note = Text(item, "note");
  r.language = Text(item, "language");
  // The two members CslJsonEntry writes under "custom" are taken back here.
  auto custom = item.find("custom");
  if (custom != item.end() && custom->is_object()) {
    r.editorSign = Text(*custom, "editor-sign");
    r.authorsJoin = Text(*custom, "authors-join");
  }
  auto authors = item.find("author");
  if (authors != item.end() && authors->is_array()) {
    for (const Json& a : *authors) {
      if (!a.is_object()) continue;
      Person p;
      p.family = Text(a, "family");
      p.given = Text(a, "given");
      p.particle = Text(a, "non-dropping-particle");
      std::string dropping = Text(a, "dropping-particle");
      // Both particles share one field, the dropping one first: "von" and "der" become "von der".
      if (!dropping.empty()) p.particle = p.particle.empty() ? dropping : dropping + " " + p.particle;
      p.suffix = Text(a, "suffix");
      p.literal = Text(a, "literal");
      // A particle or suffix alone makes no author.
      if (!p.family.empty() || !p.given.empty() || !p.literal.empty()) r.authors.push_back(p);
    }
  }
  // `authors` is dereferenced only once the member is known to exist; an item without "author"
  // gets no warning.
  if (item.find("author") != item.end() && !authors->is_array()) r.warning = "\"author\" ist keine Liste";
  return r;
}

}  // namespace

bool ReadCslJson(std::string_view text, const std::string& /*fileName*/, std::vector<Reference>& entries,
                 std::string& error) {
  // Must come before the parse: the limits are there to refuse a text before its tree takes up
  // memory.
  if (error = Unparseable(text); !error.empty()) return false;
  try {
    Json document;
    try {
      document = Json::parse(text.begin(), text.end());
    } catch (const Json::parse_error& e) {
      // The reader's own text is English: only where it stopped is told.
      error = "kein gültiges JSON (Fehler bei Byte " + std::to_string(e.byte) + ")";
      return false;
    }
    // A single item without its list is read as a list of one.
    if (document.is_object()) document = Json::array({document});
    if (!document.is_array()) {
      error = "CSL JSON muss eine Liste von Einträgen sein";
      return false;
    }
    // Still needed after Unparseable, which counts only brackets at depth 2: a list of bare
    // numbers or strings passes there.
    if (document.size() > kMaxEntries) {
      error = TooManyEntries();
      return false;
    }
    for (std::size_t i = 0; i < document.size(); ++i) {
      const Json& item = document[i];
      // An element that is no object becomes an entry with a fault, so the others are still read
      // and the numbering keeps to the list.
      if (!item.is_object()) {
        Reference r;
        r.key = "Eintrag " + std::to_string(i + 1);
        r.fault = "kein JSON-Objekt";
        entries.push_back(r);
        continue;
      }
      entries.push_back(ItemReference(item, i));
    }
  } catch (const std::bad_alloc&) {
    error = "CSL JSON nicht lesbar: Speicherplatz erschöpft";
    return false;
  } catch (const std::exception&) {
    error = "CSL JSON nicht lesbar: ein Feld hat nicht die erwartete Art";
    return false;
  }
  return true;
}

namespace {

std::string JsonString(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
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

}  // namespace

std::string CslJsonEntry(const Reference& r, const std::string& /*authorsLine*/) {
  // "id" and "type" are written even when the key is empty, so each later member can begin with
  // its own comma. The text ends at the closing brace; list brackets and the commas between
  // entries are not part of it.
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
      // No member of an author is certain to be present, so the separator depends on what is
      // already in `parts`.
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
  // The year goes in without quotes: "2019" gives [[2019]], a number that Year turns back into the
  // same text.
  if (!r.year.empty()) out += ",\n    \"issued\": {\"date-parts\": [[" + r.year + "]]}";
  field("issue", r.issue);
  field("page", r.pages);
  field("keyword", r.keywords);
  field("note", r.note);
  field("language", LanguageCode(r.language));
  std::string custom;
  if (!r.editorSign.empty()) custom += "\"editor-sign\": " + JsonString(r.editorSign);
  // The parentheses keep the choice to the separator alone; without them an empty `custom` would
  // lose this member.
  if (!r.authorsJoin.empty()) custom += (custom.empty() ? "" : ", ") + ("\"authors-join\": " + JsonString(r.authorsJoin));
  if (!custom.empty()) out += ",\n    \"custom\": {" + custom + "}";
  out += "\n  }";
  return out;
}

}  // namespace vesko::bib
