/*
 * Turns a finished search into what the client receives: a German HTML page with form, hit list
 * and links, or JSON for programs. Everything is appended to one growing string. Register text
 * arrives in code page 850 and is converted to UTF-8 before it is escaped for HTML or JSON. The
 * page keeps no state of its own between requests: each link carries the whole search again, built
 * from the request's parameters plus the threshold steps, page and format. The caller therefore
 * hands over parameters already stripped of those three, or they would appear twice in a link.
 */
#include "web_page.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "cp850_text.h"
#include "hit_list.h"

namespace vesko::serve {
namespace {

using nlohmann::json;

std::string Utf8(const std::string& cp850) { return Cp850ToUtf8(cp850); }

// Strips spaces only, not tabs or other white space. Text of nothing but spaces gives "", and that
// early return also guarantees that the second search below finds a character: "  12 " has first 2
// and last 3, so two characters are kept.
std::string Trimmed(const std::string& text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// True when none of the eight bytes at p needs a look: no quote, backslash,
// control character or non-ASCII byte. Each test is exact as a whole (no
// byte is flagged unless one of them matches).
bool EightPlainBytes(const unsigned char* p) {
  constexpr std::uint64_t kOnes = 0x0101010101010101;
  constexpr std::uint64_t kHigh = 0x8080808080808080;
  std::uint64_t v;
  // memcpy because p may stand at an unaligned address; exactly eight readable bytes are needed,
  // which the caller checks.
  std::memcpy(&v, p, sizeof v);
  // Flags a zero byte by the borrow it causes when 1 is subtracted. XOR with a repeated character
  // turns each match into zero, so the same test finds quotes and backslashes.
  auto hasZero = [](std::uint64_t x) { return (x - kOnes) & ~x & kHigh; };
  // A byte below 0x20 goes negative: 0x1F - 0x20 gives 0xFF, whose high bit stays. A borrow can
  // wrongly flag the byte above it, but only when a real match lies below, so the answer for all
  // eight together holds.
  const std::uint64_t control = (v - 0x20 * kOnes) & ~v & kHigh;
  return ((v & kHigh) | control | hasZero(v ^ ('"' * kOnes)) | hasZero(v ^ ('\\' * kOnes))) == 0;
}

// The line is still in code page 850; both callers pass it through Utf8.
std::string Reference(const ArticleRecord& a) {
  return ReferenceLine(a.issue.c_str(), a.magazineLine.c_str(), a.page.c_str(), a.editor.c_str());
}

// Builds the query part of a link, ready for an HTML attribute, hence "&amp;" between the parts.
// Defaults are left out: no steps, page 1 and a null format add nothing, and with no parameters
// either the result is "". Keyword "a" with steps down, down and page 2 gives
// ?keyword=a&amp;threshold=down%2Cdown&amp;page=2.
std::string QueryString(const ParamList& params, const std::vector<std::string>& steps, int page,
                        const char* format) {
  std::string out;
  auto add = [&out](const std::string& name, const std::string& value) {
    out += out.empty() ? "?" : "&amp;";
    out += name + "=" + EncodeQueryValue(value);
  };
  for (const auto& [name, value] : params) add(name, value);
  if (!steps.empty()) {
    std::string joined;
    for (const std::string& step : steps) joined += (joined.empty() ? "" : ",") + step;
    add("threshold", joined);
  }
  if (page > 1) add("page", std::to_string(page));
  if (format != nullptr) add("format", format);
  return out;
}

// The last value given for `name`, "" when none.
std::string Last(const ParamList& params, const std::string& name) {
  std::string value;
  for (const auto& [n, v] : params) {
    if (n == name) value = v;
  }
  return value;
}

// Shows the text as the request gave it, escaped because it stands inside a quoted attribute. Of a
// repeated parameter the last value is shown.
void TextField(std::string& html, const ParamList& params, const char* name, const char* label) {
  html += std::string("<label>") + label + " <input type=\"text\" name=\"" + name +
          "\" maxlength=\"32\" value=\"" + EscapeHtml(Last(params, name)) + "\"></label>\n";
}

// A box that sends 0 when clear: the hidden field comes first, the ticked
// box's 1 after it counts.
void FlagBox(std::string& html, const char* name, const char* label, bool on) {
  html += std::string("<input type=\"hidden\" name=\"") + name + "\" value=\"0\">" +
          "<label><input type=\"checkbox\" name=\"" + name + "\" value=\"1\"" +
          (on ? " checked" : "") + "> " + label + "</label>\n";
}

void MagazineBox(std::string& html, char letter, const char* label, bool on) {
  html += std::string("<label><input type=\"checkbox\" name=\"magazines\" value=\"") + letter +
          "\"" + (on ? " checked" : "") + "> " + label + "</label>\n";
}

// The text fields are refilled from the raw parameters, the boxes from the request r. The form has
// no field for threshold steps or page, so pressing the button starts again at page 1 without
// steps.
void Form(std::string& html, const PageContent& content, const SearchRequest& r) {
  html += "<form method=\"get\" action=\"/\" class=\"search\">\n<div class=\"fields\">\n";
  TextField(html, content.params, "keyword", "Schlagwort");
  TextField(html, content.params, "author", "Autor");
  TextField(html, content.params, "editor", "Redakteur");
  TextField(html, content.params, "issue", "Heftnummer");
  TextField(html, content.params, "year", "Jahrgang");
  html += "</div>\n<fieldset><legend>Ausgabeoptionen</legend>\n";
  FlagBox(html, "show-keywords", "Schlagwortfeld", r.showKeywords != 0);
  FlagBox(html, "chronological", "chronologisch", r.chronological != 0);
  // The four boxes share one name and a browser sends only ticked ones. The empty hidden value
  // keeps the name in the address when all four are clear, which differs from an address that
  // never mentions magazines.
  html += "</fieldset>\n<fieldset><legend>Zeitschriften</legend>\n"
          "<input type=\"hidden\" name=\"magazines\" value=\"\">\n";
  MagazineBox(html, 'O', "Orb", r.magazine1 != 0);
  MagazineBox(html, 'M', "Mirel", r.magazine2 != 0);
  MagazineBox(html, 'Q', "Qu", r.magazine3 != 0);
  MagazineBox(html, 'P', "Portlin", r.magazine4 != 0);
  html += "</fieldset>\n<fieldset><legend>Suchoptionen</legend>\n";
  FlagBox(html, "wordwise", "wortweise", r.wordwise != 0);
  FlagBox(html, "cumulative", "kumuliert", r.cumulative != 0);
  html += "</fieldset>\n<button type=\"submit\">Suchen</button>\n</form>\n";
}

// Empty fields leave no element behind, so a hit has no blank lines; only the reference is written
// unconditionally.
void Hit(std::string& html, const WebHit& hit, bool showKeywords) {
  const ArticleRecord& a = hit.article;
  html += "<li class=\"hit\">";
  if (!a.title.empty()) html += "<div class=\"title\">" + EscapeHtml(Utf8(a.title)) + "</div>";
  if (!a.subtitle.empty()) html += "<div>" + EscapeHtml(Utf8(a.subtitle)) + "</div>";
  if (!a.authors.empty()) html += "<div>" + EscapeHtml(Utf8(a.authors)) + "</div>";
  if (showKeywords && !a.keywords.empty()) {
    html += "<div class=\"keywords\">" + EscapeHtml(Utf8(a.keywords)) + "</div>";
  }
  html += "<div class=\"reference\">" + EscapeHtml(Utf8(Reference(a))) + "</div>";
  if (!a.note.empty()) html += "<div>" + EscapeHtml(Utf8(a.note)) + "</div>";
  html += "</li>\n";
}

// Neither href nor text is escaped here: href must come from QueryString, which has already done
// it, and text must be ready HTML.
void Link(std::string& html, const std::string& href, const char* text, const char* id) {
  html += std::string("<a id=\"") + id + "\" href=\"/" + href + "\">" + text + "</a>\n";
}

// Needs both content.query and content.result, which RenderPage checks before calling. With
// nothing found it stops after the message, without threshold, download or page links.
void Results(std::string& html, const PageContent& content) {
  const WebQuery& q = *content.query;
  const WebResult& r = *content.result;
  html += "<p class=\"status\" id=\"status\">" + EscapeHtml(StatusLine(r)) + "</p>\n";
  if (r.found == 0) {
    html += "<p class=\"none\">Kein Eintrag gefunden!</p>\n";
    return;
  }
  html += "<nav class=\"threshold\">Schwelle: ";
  // Steps are a history of "up" and "down". Lowering always appends, while raising first cancels a
  // trailing "down": down, down becomes down, whereas an empty list or one ending in "up" gains
  // another "up".
  std::vector<std::string> lower = q.steps;
  lower.push_back("down");
  std::vector<std::string> raise = q.steps;
  if (!raise.empty() && raise.back() == "down") {
    raise.pop_back();  // one up undoes one down
  } else {
    raise.push_back("up");
  }
  // Threshold links lead to page 1, since another threshold gives another list of hits and the
  // present page number may not exist there.
  if (r.canLower) Link(html, QueryString(content.params, lower, 1, nullptr), "senken (F8)", "lower");
  if (r.canRaise) Link(html, QueryString(content.params, raise, 1, nullptr), "erhöhen (F9)", "raise");
  if (r.canRaise) {
    // An empty step list drops the whole history, back to the threshold the search itself starts
    // with.
    Link(html, QueryString(content.params, {}, 1, nullptr), "höchste (Umschalt+F9)", "highest");
  }
  html += "</nav>\n<nav class=\"downloads\">Herunterladen: ";
  for (const bib::BibFormat& f : bib::Formats()) {
    // A format without a writer cannot be produced, so it gets no link.
    if (f.write == nullptr) continue;
    const std::string name(f.name);
    html += "<a id=\"download-" + name + "\" href=\"/download" +
            QueryString(content.params, q.steps, 1, name.c_str()) + "\">" + std::string(f.label) + "</a>\n";
  }
  // Numbering runs on across pages: page 1 starts at 1, page 2 at kHitsPerPage + 1.
  html += "</nav>\n<ol class=\"hits\" start=\"" +
          std::to_string((r.page - 1) * kHitsPerPage + 1) + "\">\n";
  for (const WebHit& hit : r.hits) Hit(html, hit, q.request.showKeywords != 0);
  html += "</ol>\n";
  if (r.pages > 1) {
    html += "<nav class=\"pages\">Seite " + std::to_string(r.page) + " von " +
            std::to_string(r.pages) + " ";
    if (r.page > 1) {
      Link(html, QueryString(content.params, q.steps, r.page - 1, nullptr), "vorige Seite", "previous");
    }
    if (r.page < r.pages) {
      Link(html, QueryString(content.params, q.steps, r.page + 1, nullptr), "nächste Seite", "next");
    }
    html += "</nav>\n";
  }
}

}  // namespace

// The class names here must match those written by Form, Results, Hit and RenderPage.
// "white-space:pre" keeps runs of spaces in the status line, which a browser would otherwise
// collapse.
const char* const kStyleSheet =
    "body{font-family:sans-serif;margin:1em auto;max-width:60em;padding:0 1em}\n"
    "form.search{border:1px solid #999;padding:.5em 1em;background:#eee}\n"
    ".fields label{display:inline-block;margin:.2em 1em .2em 0}\n"
    "fieldset{display:inline-block;vertical-align:top;margin:.3em}\n"
    ".status{background:#ddd;padding:.2em .5em;white-space:pre}\n"
    ".error{color:#a00;font-weight:bold}\n"
    "nav a{margin-right:1em}\n"
    "ol.hits li{margin-bottom:1em}\n"
    ".title{font-weight:bold}\n"
    ".keywords{font-style:italic}\n";

// Keeps what defines the search and drops the three values QueryString adds itself. Repeated names
// stay, as the boxes rely on them: a ticked box arrives as 0 and then 1.
ParamList SearchParams(const Params& params) {
  ParamList list;
  for (const auto& [name, value] : params) {
    if (name != "threshold" && name != "page" && name != "format") list.emplace_back(name, value);
  }
  return list;
}

// Query, error and result may each be null. Without a query the boxes show the built-in preset; an
// error takes precedence over a result; with neither, the page is just the form. An article count
// of 0 is not shown.
std::string RenderPage(const PageContent& content) {
  const std::string name = EscapeHtml(content.registerName);
  std::string html =
      "<!DOCTYPE html>\n<html lang=\"de\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      "<title>Vesko-Register: " + name + "</title>\n"
      "<link rel=\"stylesheet\" href=\"/style.css\">\n</head>\n<body>\n"
      "<h1>Vesko-Register</h1>\n<p class=\"register\">Register " + name;
  if (content.articles > 0) html += ", " + std::to_string(content.articles) + " Artikel";
  html += "</p>\n";
  Form(html, content, content.query != nullptr ? content.query->request : BuiltInPreset());
  if (content.error != nullptr) {
    html += "<p class=\"error\" id=\"error\">" + EscapeHtml(content.error->message) + "</p>\n";
  } else if (content.result != nullptr && content.query != nullptr) {
    Results(html, content);
  }
  html += "</body>\n</html>\n";
  return html;
}

// Appends text as a quoted JSON string. `plain` marks the start of the run not yet copied, and p
// moves ahead of it until a character needs escaping. For a"b the run a is copied, then \" is
// written, and b follows with the final run. text must not point into out, which may move as it
// grows.
void AppendJsonString(std::string& out, std::string_view text) {
  // Remembered so that invalid UTF-8 met halfway can discard everything written so far, the
  // opening quote included.
  const std::size_t start = out.size();
  out += '"';
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  // Runs of plain characters go in whole, looked at eight bytes at a time: a
  // byte at a time, escaping was a sixth of a 100-hit request.
  const auto* plain = p;
  while (p < end) {
    if (end - p >= 8 && EightPlainBytes(p)) {
      p += 8;
      continue;
    }
    const unsigned char c = *p;
    if (c >= 0x80) {
      const int length = Utf8SequenceLength(p, end);
      if (length == 0) {
        // Not UTF-8: the library's replacement characters, from the start.
        out.resize(start);
        // dump writes its own quotes. The replace handler matters: the library's default throws on
        // invalid UTF-8.
        out += json(std::string(text)).dump(-1, ' ', false, json::error_handler_t::replace);
        return;
      }
      p += length;
      continue;
    }
    if (c != '"' && c != '\\' && c >= 0x20) {
      ++p;
      continue;
    }
    out.append(reinterpret_cast<const char*>(plain), static_cast<std::size_t>(p - plain));
    // Both move past the escaped character, so it is not copied again with the next run.
    plain = ++p;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: {
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
        out += escaped;
      }
    }
  }
  out.append(reinterpret_cast<const char*>(plain), static_cast<std::size_t>(end - plain));
  out += '"';
}

namespace {

// Writes one JSON object, its members in the order they are added.
class JsonObject {
 public:
  explicit JsonObject(std::string& out) : out_(out) { out_ += '{'; }
  // The closing brace is written when the object goes out of scope, so its scope must end before
  // the text is used.
  ~JsonObject() { out_ += '}'; }
  JsonObject(const JsonObject&) = delete;
  JsonObject& operator=(const JsonObject&) = delete;

  // Writes the comma, name and colon, then returns the buffer. The caller must append exactly one
  // JSON value before the next member is added.
  std::string& Key(const char* name) {
    if (!first_) out_ += ',';
    first_ = false;
    AppendJsonString(out_, name);
    out_ += ':';
    return out_;
  }
  void Text(const char* name, std::string_view value) { AppendJsonString(Key(name), value); }
  void Number(const char* name, long value) { Key(name) += std::to_string(value); }
  void Flag(const char* name, bool value) { Key(name) += value ? "true" : "false"; }

 private:
  std::string& out_;
  bool first_ = true;
};

// The first character of magazineLine is the magazine's letter and the rest, trimmed, the year: "O
// 87" gives magazine "O" and year "87". An empty line gives empty strings for both and looks up
// the name for a space.
void HitJson(std::string& out, const WebHit& hit) {
  const ArticleRecord& a = hit.article;
  const std::string magazine = a.magazineLine.substr(0, 1);
  // Members in byte order of their names, as the interface has always sent them.
  JsonObject o(out);
  o.Text("authors", Utf8(a.authors));
  o.Text("editor", Utf8(a.editor));
  o.Text("issue", Trimmed(a.issue));
  o.Text("keywords", Utf8(a.keywords));
  o.Text("magazine", Utf8(magazine));
  o.Text("magazineName", Trimmed(MagazineName(magazine.empty() ? ' ' : magazine[0])));
  o.Number("match", hit.match);
  o.Text("note", Utf8(a.note));
  o.Text("page", Trimmed(a.page));
  o.Text("reference", Utf8(Reference(a)));
  o.Text("subtitle", Utf8(a.subtitle));
  o.Text("title", Utf8(a.title));
  o.Text("year", Trimmed(a.magazineLine.size() > 1 ? a.magazineLine.substr(1) : ""));
}

}  // namespace

// Written by hand rather than through the JSON library's tree: building a
// map per hit cost a fifth of a 10-hit request.
std::string SearchJson(const std::string& registerName, const WebQuery& query,
                       const WebResult& result) {
  std::string steps;
  for (const std::string& step : query.steps) steps += (steps.empty() ? "" : ",") + step;
  std::string out;
  // An estimate that saves regrowing; longer results still fit, as the string grows when needed.
  out.reserve(1024 + 1024 * result.hits.size());
  {
    // The enclosing block ends before the return, so that the closing brace is in out when it is
    // handed back.
    JsonObject o(out);
    o.Number("articles", result.articles);
    o.Flag("canLower", result.canLower);
    o.Flag("canRaise", result.canRaise);
    o.Number("found", result.found);
    // hits is the same buffer as out, not a separate string. Each hit's object nests in it with
    // its own comma state, and no member may be added to o until the bracket is closed.
    std::string& hits = o.Key("hits");
    hits += '[';
    for (std::size_t i = 0; i < result.hits.size(); ++i) {
      if (i > 0) hits += ',';
      HitJson(hits, result.hits[i]);
    }
    hits += ']';
    o.Number("hitsPerPage", kHitsPerPage);
    o.Number("match", result.match);
    o.Number("page", result.page);
    o.Number("pages", result.pages);
    o.Text("register", registerName);
    o.Text("statusLine", StatusLine(result));
    o.Text("threshold", steps);
  }
  return out;
}

// Gives the time in UTC, as the literal Z claims: 0 becomes "1970-01-01T00:00:00Z". If the time
// cannot be converted, "learned" is sent as an empty string. gmtime_r fills a local struct, so
// requests in several threads do not share one.
std::string RegisterJson(const std::string& registerName, std::int32_t articles,
                         std::time_t learnedAt) {
  char learned[32] = "";
  std::tm utc{};
  if (gmtime_r(&learnedAt, &utc) != nullptr) {
    std::strftime(learned, sizeof learned, "%Y-%m-%dT%H:%M:%SZ", &utc);
  }
  json out = {{"register", registerName}, {"articles", articles}, {"learned", learned}};
  return out.dump(-1, ' ', false, json::error_handler_t::replace);
}

// "status" is always present: null when the error carries no register status, else its number.
std::string ErrorJson(const WebError& error) {
  json out = {{"status", nullptr}, {"message", error.message}};
  if (error.status != kOk) out["status"] = error.status;
  return out.dump(-1, ' ', false, json::error_handler_t::replace);
}

// Escapes both kinds of quote, so the result fits attributes as well as text. Going byte by byte
// is sound in UTF-8, where every byte of a multi-byte character is 0x80 or above and matches no
// case. For a<b the run a is copied, &lt; added, and b follows after the loop.
std::string EscapeHtml(const std::string& utf8) {
  std::string out;
  out.reserve(utf8.size() + utf8.size() / 8);
  // Runs without a character to escape go in whole, not a byte at a time.
  std::size_t plain = 0;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const char* entity = nullptr;
    switch (utf8[i]) {
      case '&': entity = "&amp;"; break;
      case '<': entity = "&lt;"; break;
      case '>': entity = "&gt;"; break;
      case '"': entity = "&quot;"; break;
      case '\'': entity = "&#39;"; break;
      default: continue;
    }
    out.append(utf8, plain, i - plain);
    out += entity;
    plain = i + 1;
  }
  out.append(utf8, plain);
  return out;
}

// Works on bytes, whatever their encoding: everything but ASCII letters, digits and - _ . ~
// becomes % and two hex digits, so a space is %20, not +.
std::string EncodeQueryValue(const std::string& bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Unsigned, because a negative char would make c >> 4 index before kHex; 0xE4 gives 14 and 4,
  // hence %E4.
  for (unsigned char c : bytes) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

}  // namespace vesko::serve
