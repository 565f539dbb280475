/*
 * Turns the parameters of a web request into a checked search, runs it on an open register and
 * delivers one page of hits or an export of them all. ParseQuery starts from the built-in preset
 * and stops at the first value it refuses. RunWebSearch and ExportWebSearch both go through
 * SearchAndStep, which leaves the level, histogram and scores in db.search; the figures and
 * listings that follow are read from that shared state, so the search must come first. An engine
 * failure comes back as a bare status without filling the error, and ErrorOf makes an answer from
 * such a status.
 */
#include "web_search.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "command_support.h"
#include "cp850_text.h"
#include "hit_list.h"
#include "hit_records.h"
#include "search.h"

namespace vesko::serve {

// The lead byte fixes the length and, for four lead bytes, a narrower range for the second byte;
// later bytes need only be 80 to BF. The caller must make sure that p < end, since *p is read at
// once.
int Utf8SequenceLength(const unsigned char* p, const unsigned char* end) {
  const unsigned char c = *p;
  int more = 0;
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  // C0 and C1 are left out because they could only spell ASCII in two bytes.
  if (c >= 0xC2 && c <= 0xDF) {
    more = 1;
  } else if (c >= 0xE0 && c <= 0xEF) {
    more = 2;
    // E0 A0 80 is U+0800, the first character that needs three bytes; a smaller second byte would
    // be an overlong form.
    if (c == 0xE0) low = 0xA0;
    // ED A0 would begin the surrogates at U+D800.
    if (c == 0xED) high = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    more = 3;
    // F0 90 80 80 is U+10000, the first character that needs four bytes.
    if (c == 0xF0) low = 0x90;
    // F4 8F BF BF is U+10FFFF, the last code point.
    if (c == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  // The length is tested before p[1] is read: with more = 2 and two bytes left, 2 <= 2 ends here.
  if (end - p <= more || p[1] < low || p[1] > high) return 0;
  for (int i = 2; i <= more; ++i) {
    if (p[i] < 0x80 || p[i] > 0xBF) return 0;
  }
  return more + 1;
}

namespace {

WebError BadValue(const std::string& name, const std::string& why) {
  return {400, kUnknownField, "Ungültiger Wert für „" + name + "“: " + why};
}

// The characters of a UTF-8 text; -1 when it is not UTF-8 or holds a control
// character, which no form field can take.
long CountCharacters(const std::string& text) {
  // Plain char may be signed, and bytes from 0x80 up would then compare as negative.
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  long count = 0;
  for (; p < end; ++count) {
    if (*p < 0x80) {
      if (*p < 0x20 || *p == 0x7F) return -1;
      ++p;
      continue;
    }
    const int length = Utf8SequenceLength(p, end);
    // U+0080 to U+009F, the second set of control characters, are C2 80 to C2 9F.
    if (length == 0 || (p[0] == 0xC2 && p[1] < 0xA0)) return -1;
    p += length;
  }
  return count;
}

// Checks the whole value before touching the field, so a refused value leaves the field as it was.
bool SetText(const std::string& name, const std::string& value, char* field, std::size_t size,
             WebError& error) {
  const long characters = CountCharacters(value);
  if (characters < 0) {
    error = BadValue(name, "kein gültiger Text (UTF-8 ohne Steuerzeichen)");
    return false;
  }
  // Counts characters, not bytes: 32 umlauts take 64 bytes in UTF-8 and still pass.
  if (static_cast<std::size_t>(characters) > kMaxFieldCharacters) {
    error = BadValue(name, "mehr als 32 Zeichen");
    return false;
  }
  // Cut to the field as the form cuts editor, issue and year.
  const std::string bytes = Utf8ToCp850(value);
  // Zeroing first removes the rest of a longer earlier value when a parameter is repeated, and
  // keeps a final zero byte, as at most size - 1 bytes are copied.
  std::memset(field, 0, size);
  std::memcpy(field, bytes.data(), std::min(bytes.size(), size - 1));
  return true;
}

bool SetFlag(const std::string& name, const std::string& value, std::int32_t& flag,
             WebError& error) {
  if (value == "1" || value == "true" || value == "on") {
    flag = 1;
  } else if (value == "0" || value == "false" || value == "off") {
    flag = 0;
  } else {
    error = BadValue(name, "erwartet 1 oder 0");
    return false;
  }
  return true;
}

// An empty value means no steps, and a repeated parameter replaces the earlier list. Empty steps
// are refused, so "down,,up" and "down," both fail.
bool SetSteps(const std::string& value, std::vector<std::string>& steps, WebError& error) {
  steps.clear();
  if (value.empty()) return true;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = value.find(',', start);
    std::string step = value.substr(start, comma == std::string::npos ? comma : comma - start);
    if (step != "down" && step != "up" && step != "max") {
      error = BadValue("threshold", "Schritte sind down, up und max, durch Komma getrennt");
      return false;
    }
    // Tested before the step is added: the 512th is taken, the 513th refused.
    if (steps.size() >= static_cast<std::size_t>(kMaxSteps)) {
      error = BadValue("threshold", "mehr als " + std::to_string(kMaxSteps) + " Schritte");
      return false;
    }
    steps.push_back(std::move(step));
    if (comma == std::string::npos) return true;
    start = comma + 1;
  }
}

bool SetPage(const std::string& value, int& page, WebError& error) {
  // The order matters: at most five digits reach std::stoi, so it cannot throw or overflow. "007"
  // gives page 7, "0" is refused.
  if (value.empty() || value.size() > 5 || value.find_first_not_of("0123456789") != std::string::npos ||
      std::stoi(value) < 1) {
    error = BadValue("page", "erwartet eine Seitenzahl ab 1");
    return false;
  }
  page = std::stoi(value);
  return true;
}

// Sets all four flags anew, whatever the preset held: "oq" switches on magazine1 and magazine3 and
// switches the others off; an empty string switches all four off.
bool SetMagazines(const std::string& letters, SearchRequest& request, WebError& error) {
  if (letters.size() > 8 || letters.find_first_not_of("OMQPomqp") != std::string::npos) {
    error = BadValue("magazines", "erlaubt sind die Buchstaben O, M, Q und P");
    return false;
  }
  auto has = [&letters](char upper) {
    return letters.find(upper) != std::string::npos ||
           letters.find(static_cast<char>(upper - 'A' + 'a')) != std::string::npos;
  };
  request.magazine1 = has('O');
  request.magazine2 = has('M');
  request.magazine3 = has('Q');
  request.magazine4 = has('P');
  return true;
}

// Searches and applies the steps; kInvalidThreshold with `error` for a step
// past the last level in its direction.
StatusCode SearchAndStep(Database& db, const WebQuery& query, WebError& error) {
  if (StatusCode status = RunSearch(db, query.request)) return status;
  const SearchState& s = db.search;
  for (const std::string& step : query.steps) {
    const std::uint16_t before = s.level;
    // "max" takes whatever level LevelToMax leaves, without the check below, so it does not fail
    // when there are no hits.
    if (step == "max") {
      LevelToMax(db);
      continue;
    }
    if (step == "down") LevelDown(db);
    if (step == "up") LevelUp(db);
    // A step fails when the level did not move, fell to 0 or has no hits of its own.
    if (s.level == before || s.level == 0 || s.histogram[s.level] == 0) {
      error = {400, kInvalidThreshold,
               step == "down" ? "Ungültige Schwelle: keine niedrigere Stufe mit Treffern"
                              : "Ungültige Schwelle: keine höhere Stufe mit Treffern"};
      return kInvalidThreshold;
    }
  }
  return kOk;
}

// With the histogram {0, 5, 4, 2, 1} and level 3 this gives 2, or 2 + 1 = 3 when cumulative.
std::int32_t HitsAtThreshold(const SearchState& s, bool cumulative) {
  if (s.level == 0 || s.histogram.empty()) return 0;
  std::int32_t hits = s.histogram[s.level];
  if (cumulative) {
    for (std::size_t l = s.level + 1u; l < s.histogram.size(); ++l) hits += s.histogram[l];
  }
  return hits;
}

// Both ends are included; level 0 is not counted, and an empty range (to < from) gives false.
bool HasHitsBetween(const SearchState& s, int from, int to) {
  for (int l = std::max(from, 1); l <= to && l < static_cast<int>(s.histogram.size()); ++l) {
    if (s.histogram[l] != 0) return true;
  }
  return false;
}

}  // namespace

bool ParseQuery(const Params& params, bool withFormat, WebQuery& query, WebError& error) {
  query = WebQuery{};
  query.request = BuiltInPreset();
  SearchRequest& r = query.request;
  std::string magazines;
  bool magazinesGiven = false;
  // The multimap keeps values of one name in the order they were inserted, so the last of a
  // repeated flag or text stands.
  for (const auto& [name, value] : params) {
    bool ok = true;
    if (name == "keyword") {
      ok = SetText(name, value, r.keywordText, sizeof r.keywordText, error);
    } else if (name == "author") {
      ok = SetText(name, value, r.authorText, sizeof r.authorText, error);
    } else if (name == "editor") {
      ok = SetText(name, value, r.editorText, sizeof r.editorText, error);
    } else if (name == "issue") {
      ok = SetText(name, value, r.issueText, sizeof r.issueText, error);
    } else if (name == "year") {
      ok = SetText(name, value, r.yearText, sizeof r.yearText, error);
    } else if (name == "magazines") {
      // The page sends one value per ticked box.
      magazines += value;
      // Tells a missing parameter, which keeps the preset's magazines, from an empty one, which
      // switches all off.
      magazinesGiven = true;
    } else if (name == "wordwise") {
      ok = SetFlag(name, value, r.wordwise, error);
    } else if (name == "show-keywords") {
      ok = SetFlag(name, value, r.showKeywords, error);
    } else if (name == "chronological") {
      ok = SetFlag(name, value, r.chronological, error);
    } else if (name == "cumulative") {
      ok = SetFlag(name, value, r.cumulative, error);
    } else if (name == "threshold") {
      ok = SetSteps(value, query.steps, error);
    } else if (name == "page") {
      ok = SetPage(value, query.page, error);
    } else if (name == "format" && withFormat) {
      query.format = bib::ExportFormatNamed(value);
      ok = query.format != nullptr && query.format->write != nullptr;
      if (!ok) error = BadValue(name, bib::ExportNames(false));
    } else {
      error = {400, kUnknownField, "Unbekannter Parameter „" + name.substr(0, 32) + "“"};
      return false;
    }
    if (!ok) return false;
  }
  // Checked only once joined, so the limit of eight letters applies to all the boxes together.
  if (magazinesGiven && !SetMagazines(magazines, r, error)) return false;
  // Catches a format that was not given at all; a wrong one was refused in the loop.
  if (withFormat && (query.format == nullptr || query.format->write == nullptr)) {
    error = BadValue("format", bib::ExportNames(false));
    return false;
  }
  return true;
}

StatusCode RunWebSearch(Database& db, const WebQuery& query, WebResult& result, WebError& error) {
  result = WebResult{};
  result.articles = db.files.articleCount;
  if (StatusCode status = SearchAndStep(db, query, error)) return status;
  const SearchState& s = db.search;
  const bool cumulative = query.request.cumulative != 0;
  result.found = HitsAtThreshold(s, cumulative);
  // Whole percent, rounded down: level 5 of weight 8 gives 500 / 8 = 62.
  if (result.found > 0 && s.totalWeight != 0) result.match = 100 * s.level / s.totalWeight;
  result.canLower = result.found > 0 && HasHitsBetween(s, s.minLevel, s.level - 1);
  result.canRaise = result.found > 0 && HasHitsBetween(s, s.level + 1, s.maxLevel);
  // Rounds up, with at least one page: 0 hits give 1, 100 give 1, 101 give 2.
  result.pages = std::max<int>(1, (result.found + kHitsPerPage - 1) / kHitsPerPage);
  result.page = query.page;
  // The last page is known only after the search, so ParseQuery could not check this.
  if (query.page > result.pages) {
    error = BadValue("page", "die letzte Seite ist " + std::to_string(result.pages));
    return kInvalidThreshold;
  }
  if (result.found == 0) return kOk;
  StatusCode status = ListHitRecordsFrom(
      db, query.request, (query.page - 1) * kHitsPerPage,
      [&](std::int32_t k, const ArticleRecord& article) {
        // k counts from 0 but the scores from 1: article 0 has its score in score[1].
        const int score = s.score[static_cast<std::size_t>(k) + 1];
        result.hits.push_back({article, s.totalWeight != 0 ? 100 * score / s.totalWeight : 0});
        return result.hits.size() < static_cast<std::size_t>(kHitsPerPage);
      });
  return status;
}

// Needs a query parsed with withFormat, because query.format is dereferenced unchecked. The page
// is ignored and `out` is appended to, not cleared; after a failure it may hold part of the
// export.
StatusCode ExportWebSearch(Database& db, const WebQuery& query, std::string& out,
                           WebError& error) {
  if (StatusCode status = SearchAndStep(db, query, error)) return status;
  bib::ReferenceWriter writer(*query.format, [&out](std::string_view text) { out += text; });
  StatusCode status = ListHitRecords(db, query.request, [&writer](const ArticleRecord& article) {
    writer.Add(article);
    return true;
  });
  if (status != kOk) return status;
  writer.Finish();
  return kOk;
}

std::string StatusLine(const WebResult& result) {
  char line[128];
  std::snprintf(line, sizeof line, " Gefunden: %d von %d     Übereinstimmung: %d%%",
                static_cast<int>(result.found), static_cast<int>(result.articles), result.match);
  return line;
}

// For statuses that came without a WebError: 400 when the request is at fault, 503 when the
// register is, 500 for the rest.
WebError ErrorOf(StatusCode status) {
  WebError error;
  error.status = status;
  error.message = cli::OneLineMessage(status);
  switch (status) {
    case kInvalidThreshold:
    case kUnknownField:
      error.httpStatus = 400;
      break;
    case kFileNotFound:
    case kPathNotFound:
    case kAccessDenied:
    case kRegisterStale:
    case kNotRegularFile:
    case kNoFileExtension:
    case kCompanionName:
    case kMatrixOpenFailed:
    case kMatrixInvalid:
    case kIndexInvalid:
    case kDataFileInvalid:
    case kReadError:
    case kSeekError:
    case kOpenError:
    case kTooManyFiles:
      // The register cannot be searched now; another server may.
      error.httpStatus = 503;
      break;
    default:
      error.httpStatus = 500;
  }
  return error;
}

}  // namespace vesko::serve
