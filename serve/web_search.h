// A search as a web request states it: the parameters, named as vesko
// search's options, checked against the search form's limits; and its result
// as one page of hits with the status line's figures.
//
// Every request stands alone: the threshold steps come with it, so any
// server answers it alike.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "article.h"
#include "bib_export.h"
#include "register_files.h"
#include "search_request.h"
#include "status.h"

namespace vesko::serve {

using Params = std::multimap<std::string, std::string>;

// The search form takes 32 characters in each field; editor, issue and year
// keep 9 of them as the form does.
inline constexpr std::size_t kMaxFieldCharacters = 32;
inline constexpr int kMaxSteps = 512;
inline constexpr int kHitsPerPage = 100;

struct WebQuery {
  SearchRequest request;  // the built-in preset, changed by the parameters
  std::vector<std::string> steps;  // "down", "up", "max"
  int page = 1;
  const bib::BibFormat* format = nullptr;  // written by this library, when withFormat
};

// Why a request is refused: the HTTP status, the status code and the German
// message to show.
struct WebError {
  int httpStatus = 400;
  StatusCode status = kOk;
  std::string message;
};

// Reads keyword, author, editor, issue, year (UTF-8, at most 32 characters,
// no control characters), magazines (letters of OMQP; repeated values are
// joined), wordwise, show-keywords, chronological, cumulative (1/0, true/
// false, on/off; the last one counts), threshold (steps as vesko search
// takes them), page (from 1) and, when withFormat, format (bibtex, ris,
// csl-json, csv). false with `error` set for an unknown parameter (status
// kUnknownField) or a value the form could not hold.
bool ParseQuery(const Params& params, bool withFormat, WebQuery& query, WebError& error);

struct WebHit {
  ArticleRecord article;  // code page 850
  int match = 0;          // the article's score, percent of the query's weight
};

struct WebResult {
  std::int32_t found = 0;     // hits at the threshold (with cumulative, and above)
  std::int32_t articles = 0;  // articles in the register
  int match = 0;              // the threshold's percent, as the status line shows it
  int page = 1;
  int pages = 1;
  bool canLower = false;      // another level with hits below / above this one
  bool canRaise = false;
  std::vector<WebHit> hits;   // this page's hits, in the listing's order
};

// Searches, steps the threshold and reads the page's hits. kOk; kInvalidThreshold
// (`error` says why) when a step goes past the lowest or highest level or the
// page is beyond the last; else the engine's failure.
[[nodiscard]] StatusCode RunWebSearch(Database& database, const WebQuery& query,
                                      WebResult& result, WebError& error);

// Searches and steps like RunWebSearch and writes every hit in query.format
// through the bibliography export into `out`.
[[nodiscard]] StatusCode ExportWebSearch(Database& database, const WebQuery& query,
                                         std::string& out, WebError& error);

// The status line: " Gefunden: n von N     Übereinstimmung: p%".
std::string StatusLine(const WebResult& result);

// The HTTP status and message of a failed search or an unusable register.
WebError ErrorOf(StatusCode status);

// The length of the UTF-8 sequence that starts with the non-ASCII byte at p
// (p < end), or 0 when it is not strict UTF-8: an overlong form, a surrogate,
// anything past U+10FFFF, a sequence cut short.
int Utf8SequenceLength(const unsigned char* p, const unsigned char* end);

}  // namespace vesko::serve
