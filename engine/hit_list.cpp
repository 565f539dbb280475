#include "hit_list.h"

#include <cstring>
#include <string>

#include "article.h"
#include "coding.h"
#include "register_format.h"

namespace vesko {

namespace {

// Sends the keywords in pieces of at most 74 characters, each ending at the
// last blank of its first 74 characters when there is one. Each piece is
// terminated in place for the sink, then the byte is put back.
bool SendWrapped(const LineSink& sink, char* keywords) {
  std::size_t rest = std::strlen(keywords);
  while (rest > kKeywordWrap) {
    std::size_t pieceLength = kKeywordWrap;
    for (std::size_t i = kKeywordWrap; i-- > 0;) {
      if (keywords[i] == ' ') {
        pieceLength = i + 1;
        break;
      }
    }
    char saved = keywords[pieceLength];
    keywords[pieceLength] = '\0';
    bool goOn = sink(keywords);
    keywords[pieceLength] = saved;
    if (!goOn) return false;
    keywords += pieceLength;
    rest -= pieceLength;
  }
  return rest == 0 || sink(keywords);
}

// Fixed-length fields are read only as far as the line holds characters.
char CharAt(const char* line, std::size_t i) { return i < std::strlen(line) ? line[i] : '\0'; }

}  // namespace

std::string ReferenceLine(const char* issue, const char* magazineLine, const char* page,
                          const char* editor) {
  std::string line = MagazineName(magazineLine[0]);
  auto append = [&line](char c) {
    if (c != '\0') line += c;
  };
  if (CharAt(issue, 0) != ' ') append(CharAt(issue, 0));
  append(CharAt(issue, 1));
  line += '/';
  append(CharAt(magazineLine, 1));
  append(CharAt(magazineLine, 2));
  line += ", S. ";
  if (CharAt(page, 0) != ' ') append(CharAt(page, 0));
  if (CharAt(page, 1) != ' ') append(CharAt(page, 1));
  append(CharAt(page, 2));
  if (editor[0] != '\0') {
    line += " (";
    line += editor;
    line += ')';
  }
  return line;
}

namespace {

// Sends the lines of one article as read, ending with an empty line; false
// when the sink stopped.
bool SendHit(char* record, const LineSink& sink, bool showKeywords) {
  // An article cut short (no nine line ends) runs NextLine over the final NUL;
  // the zeros after it keep the remaining lines empty and inside the buffer.
  char* lines[kLinesPerArticle];
  char* cursor = record;
  for (char*& line : lines) {
    line = cursor;
    cursor = NextLine(cursor);
  }
  const char* title = lines[0];
  const char* subtitle = lines[1];
  const char* authors = lines[2];
  const char* editor = lines[3];
  const char* page = lines[4];
  const char* issue = lines[5];
  const char* magazineLine = lines[6];
  const char* note = lines[7];
  char* keywords = lines[8];

  for (const char* line : {title, subtitle, authors}) {
    if (line[0] != '\0' && !sink(line)) return false;
  }
  if (showKeywords && !SendWrapped(sink, keywords)) return false;
  if (!sink(ReferenceLine(issue, magazineLine, page, editor).c_str())) return false;
  if (note[0] != '\0' && !sink(note)) return false;
  return sink("");
}

// Reads article k and sends its lines.
StatusCode FormatHit(Database& db, const LineSink& sink, bool showKeywords, std::int32_t k) {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  if (StatusCode status = ReadArticleRange(db.files, k, start, end)) return status;
  // A hit counts once its range is known, even when its bytes cannot be read.
  ++db.search.hitsListed;
  char record[kArticleBufferSize] = {};
  if (StatusCode status = ReadArticleBytes(db.files, start, end, record)) return status;
  return SendHit(record, sink, showKeywords) ? kOk : kSearchStopped;
}

}  // namespace

StatusCode ForEachHit(Database& db, const SearchRequest& request,
                      const std::function<StatusCode(std::int32_t k)>& visit) {
  SearchState& search = db.search;
  search.hitsListed = 0;
  if (search.level == 0) return kOk;
  if (search.histogram[search.level] == 0) return kInvalidThreshold;
  const std::int32_t n = db.files.articleCount;
  for (std::int32_t i = 0; i < n; ++i) {
    std::int32_t position = request.chronological ? i : n - 1 - i;
    std::int32_t k = db.files.dateOrder[static_cast<std::size_t>(position)];
    std::uint16_t s = search.score[static_cast<std::size_t>(k) + 1];
    if (request.cumulative ? s < search.level : s != search.level) continue;
    if (StatusCode status = visit(k)) return status;
  }
  return kOk;
}

StatusCode ListHits(Database& db, const LineSink& sink, const SearchRequest& request) {
  return ForEachHit(db, request, [&](std::int32_t k) {
    return FormatHit(db, sink, request.showKeywords != 0, k);
  });
}

}  // namespace vesko
