// What the server answers: the search page in German (HTML that works without
// JavaScript; every text from the register or the request escaped) and the
// JSON of the programs' interface.
#pragma once

#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "web_search.h"

namespace vesko::serve {

// The page's own style sheet, served as /style.css: the page has no inline
// style or script, so its security policy can forbid both.
extern const char* const kStyleSheet;
// Every answer carries it.
inline constexpr const char* kContentSecurityPolicy =
    "default-src 'none'; style-src 'self'; img-src 'self'; form-action 'self'; "
    "base-uri 'none'; frame-ancestors 'none'";

// The parameters of a search as they were given, without threshold, page and
// format: the links of a page repeat them.
using ParamList = std::vector<std::pair<std::string, std::string>>;
ParamList SearchParams(const Params& params);

struct PageContent {
  std::string registerName;
  std::int32_t articles = 0;  // 0 while the register cannot be searched
  ParamList params;           // the search shown in the form (empty: none yet)
  const WebQuery* query = nullptr;    // the search, when one was asked for
  const WebResult* result = nullptr;  // its result, when it succeeded
  const WebError* error = nullptr;    // or why not
};

std::string RenderPage(const PageContent& content);

std::string SearchJson(const std::string& registerName, const WebQuery& query,
                       const WebResult& result);
std::string RegisterJson(const std::string& registerName, std::int32_t articles,
                         std::time_t learnedAt);
// `text` as a JSON string, as the JSON library writes it (what is not valid
// UTF-8 replaced by U+FFFD).
void AppendJsonString(std::string& out, std::string_view text);
// {"status": code or null, "message": "..."}
std::string ErrorJson(const WebError& error);

// Text as HTML character data or attribute value.
std::string EscapeHtml(const std::string& utf8);
// Bytes as a URL's query component.
std::string EncodeQueryValue(const std::string& bytes);

}  // namespace vesko::serve
