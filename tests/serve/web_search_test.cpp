// A web request's search: its parameters against the search form's limits,
// the threshold steps, the pages of hits, and the escaping of the page.
#include "web_search.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstring>

#include "learning.h"
#include "serve_command.h"
#include "test_util.h"
#include "web_page.h"

namespace vesko::serve {
namespace {

using test::Article;
using test::TempDir;
using test::WriteFile;

// Checks a web search from the request's parameters to the finished page. ParseQuery turns
// parameters into a WebQuery, RunWebSearch runs that against an open register and fills a
// WebResult, and RenderPage writes both out as HTML. Refusals come back as a status code plus a
// WebError with the exact German message. The parsing, JSON, escaping and address tests need no
// data, while the WebSearchTest cases each build and open a register of 253 articles first. P
// keeps repeated names such as two "magazines", which the parser has to combine.
Params P(std::initializer_list<std::pair<const std::string, std::string>> list) { return Params(list); }

// Values arrive as UTF-8 and end up in the fixed fields of a SearchRequest. Magazine letters are
// taken in either case, and a name given twice adds to the choice, so "O" and "q" both count.
TEST(WebQueryTest, EveryParameterSetsItsPartOfTheSearch) {
  WebQuery q;
  WebError error;
  ASSERT_TRUE(ParseQuery(P({{"keyword", "Bürokratie"},
                            {"author", "Müller"},
                            {"editor", "abcdefghijkl"},
                            {"issue", "12"},
                            {"year", "94"},
                            {"magazines", "O"},
                            {"magazines", "q"},
                            {"wordwise", "0"},
                            {"show-keywords", "false"},
                            {"chronological", "on"},
                            {"cumulative", "1"},
                            {"threshold", "down,down,up,max"},
                            {"page", "3"}}),
                         false, q, error))
      << error.message;
  const SearchRequest& r = q.request;
  // The two UTF-8 bytes of "ü" become the single byte 0x81, so field widths count characters of
  // the code page.
  EXPECT_STREQ(r.keywordText, "B\x81rokratie");  // code page 850
  EXPECT_STREQ(r.authorText, "M\x81ller");
  // Twelve letters go in and nine stay. Overlong text up to 32 characters is shortened silently;
  // beyond that it is refused, as the cases further down show.
  EXPECT_STREQ(r.editorText, "abcdefghi") << "cut to the field as the form cuts it";
  EXPECT_STREQ(r.issueText, "12");
  EXPECT_STREQ(r.yearText, "94");
  // The flags stand in the order O, M, Q, P, so "O" sets the first and "q" the third.
  EXPECT_EQ(std::vector<int>({r.magazine1, r.magazine2, r.magazine3, r.magazine4}),
            std::vector<int>({1, 0, 1, 0}));
  EXPECT_EQ(r.wordwise, 0);
  EXPECT_EQ(r.showKeywords, 0);
  EXPECT_EQ(r.chronological, 1);
  EXPECT_EQ(r.cumulative, 1);
  EXPECT_EQ(q.steps, std::vector<std::string>({"down", "down", "up", "max"}));
  // Parsing takes a page number without knowing how many pages there are; RunWebSearch compares it
  // with the last page.
  EXPECT_EQ(q.page, 3);
}

TEST(WebQueryTest, NoParametersMeanTheBuiltInPreset) {
  WebQuery q;
  WebError error;
  ASSERT_TRUE(ParseQuery({}, false, q, error));
  const SearchRequest preset = BuiltInPreset();
  // The encoded bytes are compared, not the structs, so every encoded field counts and padding
  // between members cannot disturb the result.
  std::uint8_t parsed[kSearchRequestSize], expected[kSearchRequestSize];
  EncodeSearchRequest(q.request, parsed);
  EncodeSearchRequest(preset, expected);
  EXPECT_EQ(std::memcmp(parsed, expected, sizeof parsed), 0);
  EXPECT_TRUE(q.steps.empty());
  EXPECT_EQ(q.page, 1);
}

// A browser sends nothing for a clear box, which would look the same as a parameter left out. The
// hidden 0 makes the difference, and for that the last value of a repeated switch has to win: "0"
// then "1" gives 1.
TEST(WebQueryTest, ThePagesBoxesSendZeroWhenClearAndOneWhenTicked) {
  // The hidden field's 0 comes first, the box's 1 after it.
  WebQuery q;
  WebError error;
  ASSERT_TRUE(ParseQuery(P({{"wordwise", "0"}, {"wordwise", "1"}, {"cumulative", "0"},
                            {"magazines", ""}, {"magazines", "M"}}),
                         false, q, error));
  EXPECT_EQ(q.request.wordwise, 1);
  EXPECT_EQ(q.request.cumulative, 0);
  EXPECT_EQ(q.request.magazine2, 1);
  // The empty "magazines" value chooses nothing by itself and does not spoil the "M" that follows
  // it.
  EXPECT_EQ(q.request.magazine1 + q.request.magazine3 + q.request.magazine4, 0);
}

TEST(WebQueryTest, InputTheFormCouldNotHoldIsRefusedWithItsReason) {
  struct Case {
    Params params;
    bool withFormat;
    const char* message;
  };
  // Each "ä" takes two bytes in UTF-8, so this text is exactly at the limit in characters and
  // twice that in bytes.
  const std::string umlauts32 = [] {
    std::string s;
    for (int i = 0; i < 32; ++i) s += "ä";
    return s;
  }();
  ASSERT_TRUE([&] {
    WebQuery q;
    WebError e;
    return ParseQuery(P({{"keyword", umlauts32}}), false, q, e);
  }()) << "32 characters are 64 bytes here, and allowed";
  // Cases sit just past a limit where there is one: 33 characters, page 0, and a page number too
  // large for a 32-bit int. The last four turn on withFormat: without it "format" is an unknown
  // name, and with it the parameter is required, so leaving it out gives the same message as a
  // wrong value.
  const std::vector<Case> cases = {
      {P({{"keyword", std::string(33, 'a')}}), false, "Ungültiger Wert für „keyword“: mehr als 32 Zeichen"},
      {P({{"author", umlauts32 + "ö"}}), false, "Ungültiger Wert für „author“: mehr als 32 Zeichen"},
      {P({{"year", std::string(33, '9')}}), false, "Ungültiger Wert für „year“: mehr als 32 Zeichen"},
      {P({{"editor", "a\xFF"}}), false,
       "Ungültiger Wert für „editor“: kein gültiger Text (UTF-8 ohne Steuerzeichen)"},
      {P({{"issue", "1\n2"}}), false,
       "Ungültiger Wert für „issue“: kein gültiger Text (UTF-8 ohne Steuerzeichen)"},
      {P({{"keyword", "\xC3"}}), false,
       "Ungültiger Wert für „keyword“: kein gültiger Text (UTF-8 ohne Steuerzeichen)"},
      {P({{"keyword", "a\x7F"}}), false,
       "Ungültiger Wert für „keyword“: kein gültiger Text (UTF-8 ohne Steuerzeichen)"},
      {P({{"keyword", "a\xC2\x85"}}), false,  // U+0085, a control character
       "Ungültiger Wert für „keyword“: kein gültiger Text (UTF-8 ohne Steuerzeichen)"},
      {P({{"keyword", "\xED\xA0\x80"}}), false,  // a surrogate
       "Ungültiger Wert für „keyword“: kein gültiger Text (UTF-8 ohne Steuerzeichen)"},
      {P({{"magazines", "OX"}}), false,
       "Ungültiger Wert für „magazines“: erlaubt sind die Buchstaben O, M, Q und P"},
      {P({{"wordwise", "ja"}}), false, "Ungültiger Wert für „wordwise“: erwartet 1 oder 0"},
      {P({{"threshold", "down,sideways"}}), false,
       "Ungültiger Wert für „threshold“: Schritte sind down, up und max, durch Komma getrennt"},
      {P({{"page", "0"}}), false, "Ungültiger Wert für „page“: erwartet eine Seitenzahl ab 1"},
      {P({{"page", "99999999999"}}), false, "Ungültiger Wert für „page“: erwartet eine Seitenzahl ab 1"},
      {P({{"kw", "Netz"}}), false, "Unbekannter Parameter „kw“"},
      {P({{"format", "bibtex"}}), false, "Unbekannter Parameter „format“"},
      {P({{"format", "text"}}), true, "Ungültiger Wert für „format“: bibtex, ris, csl-json oder csv"},
      {P({{"keyword", "x"}}), true, "Ungültiger Wert für „format“: bibtex, ris, csl-json oder csv"},
  };
  // Query and error are made anew for each case, so a message left from the case before cannot
  // pass for this one.
  for (const Case& c : cases) {
    WebQuery q;
    WebError error;
    EXPECT_FALSE(ParseQuery(c.params, c.withFormat, q, error)) << c.message;
    EXPECT_EQ(error.message, c.message);
    EXPECT_EQ(error.httpStatus, 400);
    // Bad values and unknown names share this one status; the message alone tells them apart.
    EXPECT_EQ(error.status, kUnknownField);
  }
  std::string steps = "down";
  // The text starts with one step and the loop adds kMaxSteps more, which makes one step too many.
  for (int i = 1; i <= kMaxSteps; ++i) steps += ",down";
  WebQuery q;
  WebError error;
  EXPECT_FALSE(ParseQuery(P({{"threshold", steps}}), false, q, error));
}

// The interface's strings are written by hand; they must read byte for byte
// as the JSON library writes them, broken UTF-8 included.
TEST(JsonStringTest, WrittenAsTheJsonLibraryWritesThem) {
  // The length 34 is needed because the text holds a zero byte, where a plain C string would end;
  // it must be recounted if the text changes. The last literal is split because "b" is a hex digit
  // and would be read as part of the escape before it.
  const std::string cases[] = {
      "",
      "Netzwerk im Keller",
      "Anführungszeichen \" und \\ Rückstrich",
      std::string("Steuerzeichen \b\f\n\r\t \x01\x1f\x7f und \0 Null", 34),
      "Überlauf, Straßenkarte, € und 𝄞",
      "\xc3",              // cut short
      "\xc0\xaf",          // overlong
      "\xed\xa0\x80",      // a surrogate
      "\xf4\x90\x80\x80",  // past U+10FFFF
      "a\x81" "b\xfe",       // code page 850 bytes, not UTF-8
  };
  std::vector<std::string> texts(std::begin(cases), std::end(cases));
  // Plain runs are passed eight bytes at a time: every character that needs a
  // look, at every place of such a step, and after text already written.
  for (const std::string special : {"\"", "\\", "\x01", "\x1f", "\x7f", "\xc3\xa4", "\xff"}) {
    // Positions 0 to 17 cover two whole steps of eight and the start of a third. The nine letters
    // behind leave room for another full step after the special character.
    for (std::size_t at = 0; at <= 17; ++at) texts.push_back(std::string(at, 'a') + special + "bbbbbbbbb");
  }
  for (const std::string& text : texts) {
    // The text already in place shows that the function appends and leaves earlier output alone.
    std::string written = "[1,";
    AppendJsonString(written, text);
    // The arguments ask for compact output with non-ASCII characters left as they are. The replace
    // handler puts U+FFFD for broken UTF-8, where the library's default would throw.
    EXPECT_EQ(written, "[1," + nlohmann::json(text).dump(-1, ' ', false,
                                                         nlohmann::json::error_handler_t::replace))
        << text;
  }
}

// Every text of the register reaches the page through this: markup in a
// title is shown as text, wherever it stands.
TEST(EscapeHtmlTest, MarkupIsShownAsText) {
  // The quotes matter because texts also stand inside attribute values. An ampersand that belongs
  // to a new entity must not be escaped again, or "&quot;" would turn into "&amp;quot;".
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"Netzwerk für Anfänger", "Netzwerk für Anfänger"},
      {"<script>alert('x')</script>", "&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;"},
      {"\"Tom & Jerry\"", "&quot;Tom &amp; Jerry&quot;"},
      {"a<b", "a&lt;b"},
      {">", "&gt;"},
  };
  for (const auto& [text, shown] : cases) EXPECT_EQ(EscapeHtml(text), shown) << text;
}

TEST(ListenAddressTest, AddressAndPortAsTheUserWritesThem) {
  struct Case {
    const char* text;
    bool ok;
    const char* host;
    int port;
  };
  // An IPv6 address needs its brackets, since "::1:80" does not say where the port begins; the
  // host comes back without them. Port 0 and 65535 are the accepted ends of the range.
  const Case cases[] = {
      {"127.0.0.1:8080", true, "127.0.0.1", 8080}, {"[::1]:80", true, "::1", 80},
      {"0.0.0.0:0", true, "0.0.0.0", 0},           {"localhost:65535", true, "localhost", 65535},
      {"127.0.0.1", false, "", 0},                 {"::1:80", false, "", 0},
      {":8080", false, "", 0},                     {"127.0.0.1:65536", false, "", 0},
      {"127.0.0.1:80a", false, "", 0},            {"[]:80", false, "", 0},
  };
  for (const Case& c : cases) {
    std::string host;
    // Starting at -1 keeps the port 0 case from passing on an untouched variable.
    int port = -1;
    EXPECT_EQ(ParseListenAddress(c.text, host, port), c.ok) << c.text;
    // Host and port are compared after a success alone, so what a refusal leaves in them is not
    // fixed here.
    if (c.ok) {
      EXPECT_EQ(host, c.host) << c.text;
      EXPECT_EQ(port, c.port) << c.text;
    }
  }
}

// A register where "Netz" scores at three levels: keyword and title, the
// keyword only, and (wordwise off) parts of a word.
class WebSearchTest : public ::testing::Test {
 protected:
  // The register must be written and learned before it can be opened. A failed ASSERT here keeps
  // the test body from running, so the tests may use db without checking it.
  void SetUp() override {
    std::string bytes;
    for (int i = 0; i < 250; ++i) {
      bytes += Article("Netz " + std::to_string(i), "", "Eva Klein", "ab", " 42", " 7", "O95", "",
                       "Netz");
    }
    // This is the one article with an M issue, and its title and author carry the characters the
    // page test looks for.
    bytes += Article("<script>alert(1)</script>", "", "A & B", "", " 1", " 1", "M94", "", "Netz");
    bytes += Article("Anderes", "", "Hans Meier", "", " 2", " 2", "Q93", "", "Netz");
    // The different keyword keeps this article out of a search for "Netz", so hits (252) and
    // articles (253) differ.
    bytes += Article("Drittes", "", "Hans Meier", "", " 3", " 3", "Q93", "", "Kabel");
    WriteFile(dir.Path("REG.FRM"), bytes);
    ASSERT_EQ(LearnAndCleanUp(dir.Path("REG.FRM"), {}), kOk);
    std::string failed;
    ASSERT_EQ(OpenDatabase(dir.Path("REG.FRM"), db, failed), kOk);
  }
  // Parameters are expected to parse; the status returned is that of the search itself. The check
  // is an EXPECT because ASSERT cannot be used in a function that returns a value.
  StatusCode Search(const Params& params, WebResult& result, WebError& error) {
    WebQuery q;
    EXPECT_TRUE(ParseQuery(params, false, q, error)) << error.message;
    return RunWebSearch(*db, q, result, error);
  }

  // Members are destroyed in reverse order, so the database goes before the directory its register
  // lies in.
  TempDir dir;
  std::unique_ptr<Database> db;
};

// The 252 hits split into 100, 100 and 52.
TEST_F(WebSearchTest, LongListingsComeInPagesOfAHundred) {
  WebResult result;
  WebError error;
  ASSERT_EQ(Search(P({{"keyword", "Netz"}}), result, error), kOk);
  EXPECT_EQ(result.found, 252);
  EXPECT_EQ(result.articles, 253);
  EXPECT_EQ(result.pages, 3);
  EXPECT_EQ(result.hits.size(), 100u);
  EXPECT_EQ(StatusLine(result), " Gefunden: 252 von 253     Übereinstimmung: 100%");
  ASSERT_EQ(Search(P({{"keyword", "Netz"}, {"page", "3"}}), result, error), kOk);
  EXPECT_EQ(result.hits.size(), 52u);
  EXPECT_EQ(result.hits.back().match, 100);
  // A page past the end shares its status with a threshold that cannot be reached, so the message
  // has to be checked too.
  EXPECT_EQ(Search(P({{"keyword", "Netz"}, {"page", "4"}}), result, error), kInvalidThreshold);
  EXPECT_EQ(error.message, "Ungültiger Wert für „page“: die letzte Seite ist 3");
}

TEST_F(WebSearchTest, TheThresholdStepsAsFarAsThereAreLevels) {
  WebResult top;
  WebError error;
  ASSERT_EQ(Search(P({{"keyword", "Netz 7"}}), top, error), kOk);
  EXPECT_FALSE(top.canRaise);
  // The steps below depend on a lower level, so the test stops here if there is none.
  ASSERT_TRUE(top.canLower);
  WebResult lower;
  ASSERT_EQ(Search(P({{"keyword", "Netz 7"}, {"threshold", "down"}}), lower, error), kOk);
  EXPECT_LT(lower.match, top.match);
  EXPECT_TRUE(lower.canRaise);
  WebResult back;
  ASSERT_EQ(Search(P({{"keyword", "Netz 7"}, {"threshold", "down,up"}}), back, error), kOk);
  EXPECT_EQ(back.found, top.found);
  EXPECT_EQ(Search(P({{"keyword", "Netz 7"}, {"threshold", "up"}}), back, error), kInvalidThreshold);
  EXPECT_EQ(error.message, "Ungültige Schwelle: keine höhere Stufe mit Treffern");
  std::string steps = "down";
  // The first pass repeats the single "down", and each pass then adds one step, so at the end the
  // list is one longer than the last that worked. The data must offer a level below the first step
  // down; otherwise the loop never runs and the refusal below would not come.
  while (lower.canLower) {
    ASSERT_EQ(Search(P({{"keyword", "Netz 7"}, {"threshold", steps}}), lower, error), kOk);
    steps += ",down";
  }
  EXPECT_EQ(Search(P({{"keyword", "Netz 7"}, {"threshold", steps}}), lower, error),
            kInvalidThreshold);
  EXPECT_EQ(error.message, "Ungültige Schwelle: keine niedrigere Stufe mit Treffern");
  EXPECT_EQ(error.httpStatus, 400);
}

TEST_F(WebSearchTest, NothingFoundIsNoError) {
  WebResult result;
  WebError error;
  ASSERT_EQ(Search(P({{"keyword", "Quasar"}}), result, error), kOk);
  EXPECT_EQ(result.found, 0);
  EXPECT_TRUE(result.hits.empty());
  // Without hits there is no level to step to in either direction.
  EXPECT_FALSE(result.canLower || result.canRaise);
}

TEST_F(WebSearchTest, ThePageShowsTheRegistersTextsAsText) {
  WebQuery q;
  WebError error;
  // The author text would close the input's value attribute and open a tag if it were written out
  // raw.
  const Params params = P({{"keyword", "Netz"}, {"magazines", "M"}, {"author", "\"><b>"}});
  ASSERT_TRUE(ParseQuery(params, false, q, error));
  WebResult result;
  ASSERT_EQ(RunWebSearch(*db, q, result, error), kOk);
  ASSERT_EQ(result.found, 1);
  // The content points to the query and the result, so both must live until the page is rendered.
  PageContent content;
  content.registerName = "<REG>.FRM";
  content.params = SearchParams(params);
  content.query = &q;
  content.result = &result;
  const std::string html = RenderPage(content);
  EXPECT_NE(html.find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
  EXPECT_NE(html.find("A &amp; B"), std::string::npos);
  EXPECT_NE(html.find("value=\"&quot;&gt;&lt;b&gt;\""), std::string::npos);
  EXPECT_NE(html.find("Register &lt;REG&gt;.FRM"), std::string::npos);
  EXPECT_NE(html.find("author=%22%3E%3Cb%3E"), std::string::npos) << "links carry the query encoded";
  // The whole page is searched, so its own markup must do without these tags as well.
  for (const char* raw : {"<script", "<b>", "<REG>"}) {
    EXPECT_EQ(html.find(raw), std::string::npos) << raw;
  }
  EXPECT_EQ(html.find("style="), std::string::npos) << "no inline style for the policy to allow";
}

}  // namespace
}  // namespace vesko::serve
