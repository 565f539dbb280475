#include "hit_list.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "article.h"
#include "coding.h"
#include "hit_finder.h"
#include "register_format.h"

namespace vesko {

namespace {

// Sends the keywords in pieces of at most 74 characters, each ending at the
// last blank of its first 74 characters when there is one.
bool SendWrapped(const LineSink& sink, std::string_view keywords) {
  while (keywords.size() > kKeywordWrap) {
    std::size_t pieceLength = kKeywordWrap;
    for (std::size_t i = kKeywordWrap; i-- > 0;) {
      if (keywords[i] == ' ') {
        pieceLength = i + 1;
        break;
      }
    }
    if (!sink(keywords.substr(0, pieceLength))) return false;
    keywords.remove_prefix(pieceLength);
  }
  return keywords.empty() || sink(keywords);
}

// Fixed-length fields are read only as far as the line holds characters.
char CharAt(std::string_view line, std::size_t i) { return i < line.size() ? line[i] : '\0'; }

// Room for the longest name, issue, year and page and an editor line as long
// as a whole article.
constexpr std::size_t kReferenceLineBytes = kMaxArticleBytes + 32;

// Writes the reference line into `out` (kReferenceLineBytes; the editor at
// most kMaxArticleBytes) and returns its length; without an allocation, as
// the listing builds one for every hit.
std::size_t BuildReferenceLine(char* out, std::string_view issue, std::string_view magazineLine,
                               std::string_view page, std::string_view editor) {
  char* at = out;
  auto append = [&at](char c) {
    if (c != '\0') *at++ = c;
  };
  auto appendText = [&at](std::string_view text) {
    std::memcpy(at, text.data(), text.size());
    at += text.size();
  };
  appendText(MagazineName(CharAt(magazineLine, 0)));
  if (CharAt(issue, 0) != ' ') append(CharAt(issue, 0));
  append(CharAt(issue, 1));
  *at++ = '/';
  append(CharAt(magazineLine, 1));
  append(CharAt(magazineLine, 2));
  appendText(", S. ");
  if (CharAt(page, 0) != ' ') append(CharAt(page, 0));
  if (CharAt(page, 1) != ' ') append(CharAt(page, 1));
  append(CharAt(page, 2));
  if (!editor.empty()) {
    appendText(" (");
    appendText(editor);
    *at++ = ')';
  }
  return static_cast<std::size_t>(at - out);
}

}  // namespace

std::string ReferenceLine(const char* issue, const char* magazineLine, const char* page,
                          const char* editor) {
  char line[kReferenceLineBytes];
  // Longer editor lines than an article may hold are cut, never written past the buffer.
  const std::string_view shortEditor(editor, strnlen(editor, kMaxArticleBytes));
  return std::string(line, BuildReferenceLine(line, issue, magazineLine, page, shortEditor));
}

namespace {

// Sends the lines of one article as read, ending with an empty line; false
// when the sink stopped.
bool SendHit(const char* record, const LineSink& sink, bool showKeywords) {
  std::string_view lines[kLinesPerArticle];
  CutArticleLines(record, lines);
  for (int i : {kTitleLine, kSubtitleLine, kAuthorsLine}) {
    if (!lines[i].empty() && !sink(lines[i])) return false;
  }
  if (showKeywords && !SendWrapped(sink, lines[kKeywordsLine])) return false;
  char reference[kReferenceLineBytes];
  const std::size_t length = BuildReferenceLine(reference, lines[kIssueLine], lines[kMagazineLine],
                                                lines[kPageLine], lines[kEditorLine]);
  if (!sink(std::string_view(reference, length))) return false;
  if (!lines[kNoteLine].empty() && !sink(lines[kNoteLine])) return false;
  return sink(std::string_view());
}

// Reads article k and sends its lines, a read per file: the way of a hit
// whose batch could not be read whole.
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

// Hits whose articles are read together: one guarded pass over IX1's
// mapping for their ranges, one over the data file's for their bytes.
// Sixteen, so that the prefetches fetch that many articles side by side: a
// listing after other work finds few of them in the caches (32 gained no more).
constexpr std::uint32_t kArticleBatch = 16;

struct ArticleBatch {
  const std::uint16_t* hits;
  std::uint32_t count;
  const std::uint8_t* recordIndex;
  std::uint32_t recordIndexSize;
  const std::uint8_t* data;
  std::uint32_t dataSize;
  std::uint32_t start[kArticleBatch];
  std::uint32_t end[kArticleBatch];
  std::uint32_t recordIndexEnd;  // how far each file was read
  std::uint32_t dataEnd;
  char (*records)[kArticleBufferSize];
};

StatusCode ReadBatchRanges(void* context) {
  ArticleBatch& batch = *static_cast<ArticleBatch*>(context);
  for (std::uint32_t i = 0; i < batch.count; ++i) {
    const std::uint32_t entry = RecordEntryOffset(batch.hits[i]);
    if (batch.recordIndexSize < 2 * kRecordEntryBytes ||
        entry > batch.recordIndexSize - 2 * kRecordEntryBytes) {
      return kReadError;
    }
    batch.start[i] = DecodeU32(batch.recordIndex + entry);
    batch.end[i] = DecodeU32(batch.recordIndex + entry + kRecordEntryBytes);
    batch.recordIndexEnd = std::max(batch.recordIndexEnd, entry + 2 * kRecordEntryBytes);
  }
  return kOk;
}

// Copies every article of the batch with the zeros the cutter needs.
StatusCode ReadBatchArticles(void* context) {
  ArticleBatch& batch = *static_cast<ArticleBatch*>(context);
  // The articles lie anywhere in the data file: asking for all their cache
  // lines before copying any lets the memory fetch them side by side. A
  // prefetch never faults, so a range the copy refuses does no harm here.
  for (std::uint32_t i = 0; i < batch.count; ++i) {
    const std::uint32_t end = std::min(batch.end[i], batch.dataSize);
    for (std::uint32_t at = batch.start[i]; at < end; at += 64) __builtin_prefetch(batch.data + at);
  }
  for (std::uint32_t i = 0; i < batch.count; ++i) {
    const std::uint32_t start = batch.start[i];
    const std::uint32_t end = batch.end[i];
    if (end < start || end - start > kMaxArticleBytes || end > batch.dataSize) return kReadError;
    std::memcpy(batch.records[i], batch.data + start, end - start);
    std::memset(batch.records[i] + (end - start), 0, kArticleZeros);
    batch.dataEnd = std::max(batch.dataEnd, end);
  }
  return kOk;
}

// Sends the articles of `count` hits (at most kArticleBatch), and asks for
// the IX1 entries of the `nextCount` hits at `next` meanwhile. A batch that
// cannot be read whole is read again a hit at a time, so that each hit gets
// the status and the count a single read gives it.
StatusCode SendArticles(Database& db, const LineSink& sink, bool showKeywords,
                        const std::uint16_t* hits, std::uint32_t count,
                        const std::uint16_t* next, std::uint32_t nextCount) {
  OpenRegister& files = db.files;
  for (std::uint32_t i = 0; i < nextCount; ++i) {
    const std::uint32_t entry = RecordEntryOffset(next[i]);
    if (entry < files.recordIndexBytes.Size()) {
      __builtin_prefetch(files.recordIndexBytes.Bytes() + entry);
    }
  }
  char records[kArticleBatch][kArticleBufferSize];
  ArticleBatch batch{};
  batch.hits = hits;
  batch.count = count;
  batch.recordIndex = files.recordIndexBytes.Bytes();
  batch.recordIndexSize = files.recordIndexBytes.Size();
  batch.data = files.dataBytes.Bytes();
  batch.dataSize = files.dataBytes.Size();
  batch.records = records;
  if (files.recordIndexBytes.ReadInPlace(ReadBatchRanges, &batch) != kOk ||
      files.dataBytes.ReadInPlace(ReadBatchArticles, &batch) != kOk) {
    for (std::uint32_t i = 0; i < count; ++i) {
      if (StatusCode status = FormatHit(db, sink, showKeywords, hits[i])) return status;
    }
    return kOk;
  }
  files.recordIndexBytes.NoteRead(batch.recordIndexEnd);
  files.dataBytes.NoteRead(batch.dataEnd);
  for (std::uint32_t i = 0; i < count; ++i) {
    ++db.search.hitsListed;
    if (!SendHit(records[i], sink, showKeywords)) return kSearchStopped;
  }
  return kOk;
}

}  // namespace

StatusCode ListHits(Database& db, const LineSink& sink, const SearchRequest& request) {
  const bool showKeywords = request.showKeywords != 0;
  return ForEachHitBatch(db, request, [&](const std::uint16_t* hits, std::uint32_t count) {
    StatusCode sent = kOk;
    for (std::uint32_t i = 0; i < count && sent == kOk; i += kArticleBatch) {
      const std::uint32_t now = std::min(kArticleBatch, count - i);
      const std::uint32_t next = std::min(kArticleBatch, count - i - now);
      sent = SendArticles(db, sink, showKeywords, hits + i, now, hits + i + now, next);
    }
    return sent;
  });
}

}  // namespace vesko
