#include "hit_list.h"

#include <algorithm>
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
char CharAt(const char* line, std::size_t i) {
  for (std::size_t j = 0; j < i; ++j) {
    if (line[j] == '\0') return '\0';
  }
  return line[i];
}

// Room for the longest name, issue, year and page and an editor line as long
// as a whole article.
constexpr std::size_t kReferenceLineBytes = kMaxArticleBytes + 32;

// Writes the reference line into `out` (kReferenceLineBytes), NUL-terminated;
// without an allocation, as the listing builds one for every hit.
void BuildReferenceLine(char* out, const char* issue, const char* magazineLine, const char* page,
                        const char* editor) {
  char* at = out;
  auto append = [&at](char c) {
    if (c != '\0') *at++ = c;
  };
  auto appendText = [&at](const char* text) {
    std::size_t length = std::strlen(text);
    std::memcpy(at, text, length);
    at += length;
  };
  appendText(MagazineName(magazineLine[0]));
  if (CharAt(issue, 0) != ' ') append(CharAt(issue, 0));
  append(CharAt(issue, 1));
  *at++ = '/';
  append(CharAt(magazineLine, 1));
  append(CharAt(magazineLine, 2));
  appendText(", S. ");
  if (CharAt(page, 0) != ' ') append(CharAt(page, 0));
  if (CharAt(page, 1) != ' ') append(CharAt(page, 1));
  append(CharAt(page, 2));
  if (editor[0] != '\0') {
    appendText(" (");
    appendText(editor);
    *at++ = ')';
  }
  *at = '\0';
}

}  // namespace

std::string ReferenceLine(const char* issue, const char* magazineLine, const char* page,
                          const char* editor) {
  char line[kReferenceLineBytes];
  // Longer editor lines than an article may hold are cut, never written past the buffer.
  char shortEditor[kMaxArticleBytes + 1];
  std::strncpy(shortEditor, editor, kMaxArticleBytes);
  shortEditor[kMaxArticleBytes] = '\0';
  BuildReferenceLine(line, issue, magazineLine, page, shortEditor);
  return line;
}

namespace {

// Sends the lines of one article as read, ending with an empty line; false
// when the sink stopped.
bool SendHit(char* record, const LineSink& sink, bool showKeywords) {
  char* lines[kLinesPerArticle];
  CutArticleLines(record, lines);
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
  char reference[kReferenceLineBytes];
  BuildReferenceLine(reference, issue, magazineLine, page, editor);
  if (!sink(reference)) return false;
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
  char record[kArticleBufferSize];
  if (StatusCode status = ReadArticleBytes(db.files, start, end, record)) return status;
  return SendHit(record, sink, showKeywords) ? kOk : kSearchStopped;
}

// How many articles the walk sends: those of the level, and with `cumulative`
// those above it too.
std::int32_t HitsToSend(const SearchState& search, bool cumulative) {
  std::int32_t hits = search.histogram[search.level];
  if (cumulative) {
    for (std::size_t l = search.level + 1u; l < search.histogram.size(); ++l) {
      hits += search.histogram[l];
    }
  }
  return hits;
}

}  // namespace

StatusCode ForEachHit(Database& db, const SearchRequest& request,
                      const std::function<StatusCode(std::int32_t k)>& visit) {
  SearchState& search = db.search;
  search.hitsListed = 0;
  if (search.level == 0) return kOk;
  if (search.histogram[search.level] == 0) return kInvalidThreshold;
  if (StatusCode status = RefreshArticleMaps(db.files)) return status;
  StatusCode visited = kOk;
  const auto n = static_cast<std::uint32_t>(db.files.articleCount);
  // The walk ends with its last hit: a search of a few old articles does not
  // look at every article. IX3 is read a block at a time, newest block first
  // unless chronological.
  std::int32_t unsent = HitsToSend(search, request.cumulative != 0);
  constexpr std::uint32_t kBlock = 256;
  std::uint16_t block[kBlock];
  for (std::uint32_t done = 0; done < n && unsent > 0 && visited == kOk;) {
    const std::uint32_t count = std::min(kBlock, n - done);
    const std::uint32_t first = request.chronological ? done : n - done - count;
    if (StatusCode status = ReadDateOrder(db.files, first, count, block)) return status;
    done += count;
    for (std::uint32_t j = 0; j < count && unsent > 0 && visited == kOk; ++j) {
      const std::uint16_t k = block[request.chronological ? j : count - 1 - j];
      // The open found every number below N; a file changed since may not hold to it.
      if (k >= n) return kIndexInvalid;
      const std::uint16_t s = search.score[std::size_t{k} + 1];
      if (request.cumulative ? s < search.level : s != search.level) continue;
      --unsent;
      visited = visit(k);
    }
  }
  if (visited != kOk && visited != kSearchStopped) return visited;
  if (StatusCode status = VerifyArticleReads(db.files)) return status;
  return visited;
}

StatusCode ListHits(Database& db, const LineSink& sink, const SearchRequest& request) {
  return ForEachHit(db, request, [&](std::int32_t k) {
    return FormatHit(db, sink, request.showKeywords != 0, k);
  });
}

}  // namespace vesko
