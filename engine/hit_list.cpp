#include "hit_list.h"

#include <cstring>
#include <string>

#include "article.h"
#include "coding.h"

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

int FormatHit(Database& db, const LineSink& sink, bool showKeywords, std::int32_t k) {
  std::uint8_t range[8];
  std::uint16_t count = 0;
  if (StatusCode status = FileReadAt(db.recordIndexFile, 20 + 4 * k, range, 8, count)) {
    db.status = status;
    return kListFailed;
  }
  if (count != 8) {
    db.status = kReadError;
    return kListFailed;
  }
  ++db.hitsListed;
  std::uint32_t start = DecodeU32(range);
  std::uint32_t end = DecodeU32(range + 4);
  // Learning never writes a range longer than one article may be.
  if (end < start || end - start > kMaxArticleBytes || start > INT32_MAX) {
    db.status = kIndexInvalid;
    return kListFailed;
  }
  char record[kMaxArticleBytes + 2 * kLinesPerArticle] = {};
  std::uint16_t length = static_cast<std::uint16_t>(end - start);
  if (StatusCode status =
          FileReadAt(db.dataFile, static_cast<std::int32_t>(start), record, length, count)) {
    db.status = status;
    return kListFailed;
  }
  if (count != length) {
    db.status = kReadError;
    return kListFailed;
  }
  record[length] = '\0';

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
    if (line[0] != '\0' && !sink(line)) return kListStopped;
  }
  if (showKeywords && !SendWrapped(sink, keywords)) return kListStopped;
  if (!sink(ReferenceLine(issue, magazineLine, page, editor).c_str())) return kListStopped;
  if (note[0] != '\0' && !sink(note)) return kListStopped;
  if (!sink("")) return kListStopped;
  return kListDone;
}

int ListHits(Database& db, const LineSink& sink, const SearchRequest& request) {
  db.hitsListed = 0;
  if (db.level == 0) return kListDone;
  const std::vector<std::uint16_t>& score = db.scores->score;
  if (db.scores->histogram[db.level] == 0) {
    db.status = kInvalidThreshold;
    return kListFailed;
  }
  const std::int32_t n = db.articleCount;
  for (std::int32_t i = 0; i < n; ++i) {
    std::int32_t position = request.chronological ? i : n - 1 - i;
    std::int32_t k = db.dateOrder[static_cast<std::size_t>(position)];
    std::uint16_t s = score[static_cast<std::size_t>(k) + 1];
    bool hit = request.cumulative ? s >= db.level : s == db.level;
    if (!hit) continue;
    int result = FormatHit(db, sink, request.showKeywords != 0, k);
    if (db.status != kOk) return kListFailed;
    if (result == kListStopped) return kListStopped;
  }
  return kListDone;
}

}  // namespace vesko
