#include "hit_list.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "article.h"
#include "coding.h"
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

// ----- finding the hits in date order -----

// The hits are found a batch at a time by loops that call nothing, then
// visited outside them.
constexpr std::uint32_t kHitBatch = 256;

// Which scores are hits, as one unsigned compare: `score - level` wraps
// below the level, so a span of 0 takes the level alone and a span of
// 0xFFFF - level every score at or above it.
struct LevelTest {
  std::uint16_t level;
  std::uint16_t span;
  bool operator()(std::uint16_t score) const {
    return static_cast<std::uint16_t>(score - level) <= span;
  }
};

// A walk over IX3 in place, for a register whose date ranks are not made.
struct DateOrderWalk {
  const std::uint8_t* order;   // IX3's entries, oldest issue first
  const std::uint16_t* score;  // entry k + 1 is article k
  std::uint32_t n;
  LevelTest isHit;
  bool chronological;
  std::uint32_t walked;  // positions passed, in the listing's order
  std::uint32_t wanted;  // hits this batch may take
  std::uint32_t found;
  std::uint16_t* hits;   // room for wanted + 1
};

// Walks on until `wanted` hits are found or the order ends. Fast because the
// loop calls nothing, keeps its state in locals, and stores every article
// it passes: a hit only moves the end on, so there is no branch to mispredict.
StatusCode WalkDateOrder(void* context) {
  DateOrderWalk& walk = *static_cast<DateOrderWalk*>(context);
  const std::uint8_t* const order = walk.order;
  const std::uint16_t* const score = walk.score;
  const std::uint32_t n = walk.n;
  const LevelTest isHit = walk.isHit;
  const bool chronological = walk.chronological;
  const std::uint32_t wanted = walk.wanted;
  std::uint16_t* const hits = walk.hits;
  std::uint32_t walked = walk.walked;
  std::uint32_t found = 0;
  for (; walked < n && found < wanted; ++walked) {
    const std::uint32_t position = chronological ? walked : n - 1 - walked;
    const std::uint16_t k = DecodeU16(order + DateEntryOffset(position));
    // The open found every number below N; a file changed since may not hold to it.
    if (k >= n) return kIndexInvalid;
    hits[found] = k;
    found += isHit(score[std::size_t{k} + 1]);
  }
  walk.walked = walked;
  walk.found = found;
  return kOk;
}

constexpr std::uint16_t kNoRank = 0xFFFF;

// Hits are dense when more than one article in this many is one.
constexpr std::uint32_t kDenseHits = 16;

struct RankBuild {
  const std::uint8_t* order;
  std::uint32_t n;
  std::uint16_t* rank;
};

// Inverts IX3; kIndexInvalid unless it is a permutation of 0 .. N - 1.
StatusCode BuildDateRanks(void* context) {
  const RankBuild& build = *static_cast<RankBuild*>(context);
  std::fill(build.rank, build.rank + build.n, kNoRank);
  for (std::uint32_t position = 0; position < build.n; ++position) {
    const std::uint16_t k = DecodeU16(build.order + DateEntryOffset(position));
    if (k >= build.n || build.rank[k] != kNoRank) return kIndexInvalid;
    build.rank[k] = static_cast<std::uint16_t>(position);
  }
  return kOk;
}

// The date ranks of a register walked a second time, made once; when IX3 is
// no longer what the open checked, or memory is short, the walk stays.
void MakeDateRanks(OpenRegister& files, std::uint32_t n) {
  if (++files.hitWalks != 2) return;
  try {
    files.dateRank.resize(n);
  } catch (const std::bad_alloc&) {
    files.dateRank.clear();
    return;
  }
  RankBuild build{files.dateBytes.Bytes() + kHeaderSize, n, files.dateRank.data()};
  if (files.dateBytes.ReadInPlace(BuildDateRanks, &build) != kOk) files.dateRank.clear();
}

// The hits marked by their position in IX3, taken out in the listing's order.
struct MarkedPositions {
  std::uint64_t marks[kMaxArticles / 64 + 1];  // the first `words` cleared by MarkHits
  std::uint32_t words = 0;
  std::uint32_t taken = 0;  // words emptied, in the listing's order
};

void Mark(MarkedPositions& marked, const std::uint16_t* rank, std::uint32_t k) {
  const std::uint16_t position = rank[k];
  marked.marks[position / 64] |= std::uint64_t{1} << (position % 64);
}

// Marks every hit by its date rank. The scores are scanned eight at a time
// where the processor can: few of them are hits.
void MarkHits(const std::uint16_t* score, std::uint32_t n, LevelTest isHit,
              const std::uint16_t* rank, MarkedPositions& marked) {
  marked.words = (n + 63) / 64;
  std::fill(marked.marks, marked.marks + marked.words, 0);
  std::uint32_t k = 0;
#if defined(__SSE2__)
  const __m128i level = _mm_set1_epi16(static_cast<short>(isHit.level));
  const __m128i span = _mm_set1_epi16(static_cast<short>(isHit.span));
  const __m128i zero = _mm_setzero_si128();
  for (; n - k >= 8; k += 8) {
    const __m128i scores = _mm_loadu_si128(reinterpret_cast<const __m128i*>(score + 1 + k));
    // score - level, saturated down by span: zero for a hit.
    const __m128i beyond = _mm_subs_epu16(_mm_sub_epi16(scores, level), span);
    unsigned hits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(beyond, zero)));
    for (hits &= 0x5555; hits != 0; hits &= hits - 1) {
      Mark(marked, rank, k + static_cast<unsigned>(__builtin_ctz(hits)) / 2);
    }
  }
#endif
  for (; k < n; ++k) {
    if (isHit(score[k + 1])) Mark(marked, rank, k);
  }
}

// Takes up to `wanted` marked positions in the listing's order.
std::uint32_t TakeMarked(MarkedPositions& marked, bool chronological, std::uint32_t wanted,
                         std::uint16_t* positions) {
  std::uint32_t count = 0;
  while (count < wanted && marked.taken < marked.words) {
    const std::uint32_t word = chronological ? marked.taken : marked.words - 1 - marked.taken;
    std::uint64_t& bits = marked.marks[word];
    if (bits == 0) {
      ++marked.taken;
      continue;
    }
    const int bit = chronological ? __builtin_ctzll(bits) : 63 - __builtin_clzll(bits);
    bits &= ~(std::uint64_t{1} << bit);
    positions[count++] = static_cast<std::uint16_t>(word * 64 + static_cast<unsigned>(bit));
  }
  return count;
}

struct RankLookup {
  const std::uint8_t* order;
  const std::uint16_t* rank;
  std::uint32_t n;
  std::uint32_t count;
  std::uint16_t* hits;  // positions in, article numbers out
};

// The articles at the marked positions. IX3 is read in place and each entry
// checked against the ranks, which it no longer matches when a file changed
// since they were made.
StatusCode LookUpPositions(void* context) {
  const RankLookup& lookup = *static_cast<RankLookup*>(context);
  for (std::uint32_t i = 0; i < lookup.count; ++i) {
    const std::uint16_t position = lookup.hits[i];
    const std::uint16_t k = DecodeU16(lookup.order + DateEntryOffset(position));
    if (k >= lookup.n || lookup.rank[k] != position) return kIndexInvalid;
    lookup.hits[i] = k;
  }
  return kOk;
}

// The hits of a search in the listing's order, a batch at a time. With date
// ranks and sparse hits, the scores are scanned once and the hits come out
// of a bitmap in order; else IX3 is walked until the last hit.
class HitFinder {
 public:
  HitFinder(OpenRegister& files, const SearchState& search, const SearchRequest& request)
      : files_(files),
        n_(static_cast<std::uint32_t>(files.articleCount)),
        isHit_{search.level, static_cast<std::uint16_t>(request.cumulative ? 0xFFFF - search.level : 0)},
        chronological_(request.chronological != 0),
        score_(search.score.data()),
        unfound_(static_cast<std::uint32_t>(HitsToSend(search, request.cumulative != 0))) {}

  // Before Next: kReadError when IX3 no longer holds N entries.
  StatusCode Start() {
    if (files_.dateBytes.Size() < kHeaderSize + DateIndexBodyBytes(n_)) return kReadError;
    MakeDateRanks(files_, n_);
    // The ranks pay off for sparse hits, which a walk would look for among
    // many articles; dense hits are soon found by the walk, and a listing
    // that stops after its first page needs only the first of them.
    ranked_ = files_.dateRank.size() == n_ && unfound_ <= n_ / kDenseHits;
    if (ranked_) MarkHits(score_, n_, isHit_, files_.dateRank.data(), marked_);
    return kOk;
  }

  // The next hits, at most kHitBatch, into `hits` (room for kHitBatch + 1);
  // count 0 at the end.
  StatusCode Next(std::uint16_t* hits, std::uint32_t& count) {
    count = 0;
    StatusCode status = kOk;
    if (ranked_) {
      RankLookup lookup{Order(), files_.dateRank.data(), n_, 0, hits};
      lookup.count = TakeMarked(marked_, chronological_, batch_, hits);
      if (lookup.count != 0) status = files_.dateBytes.ReadInPlace(LookUpPositions, &lookup);
      count = lookup.count;
    } else if (unfound_ > 0) {
      DateOrderWalk walk{Order(), score_, n_, isHit_, chronological_, walked_,
                         std::min(batch_, unfound_), 0, hits};
      status = files_.dateBytes.ReadInPlace(WalkDateOrder, &walk);
      walked_ = walk.walked;
      unfound_ -= walk.found;
      count = walk.found;
    }
    files_.dateBytes.NoteRead(kHeaderSize + DateIndexBodyBytes(n_));
    batch_ = std::min(2 * batch_, kHitBatch);
    if (status == kOk) return kOk;
    count = 0;
    // A file shortened under the walk explains whatever the walk found: the
    // last page's bytes past the new end read as zeros.
    if (StatusCode verified = files_.dateBytes.Verify(files_.dateIndexFile.get())) return verified;
    return status;
  }

 private:
  const std::uint8_t* Order() const { return files_.dateBytes.Bytes() + kHeaderSize; }

  OpenRegister& files_;
  const std::uint32_t n_;
  const LevelTest isHit_;
  const bool chronological_;
  const std::uint16_t* const score_;
  std::uint32_t unfound_;
  std::uint32_t walked_ = 0;
  // Batches start small and grow: a listing that stops after its first
  // page looks little further than its last hit.
  std::uint32_t batch_ = 16;
  bool ranked_ = false;
  MarkedPositions marked_;
};

// Calls visit(hits, count) with every batch of hits in the listing's order
// and stops at the first status that is not kOk; the contract of ForEachHit.
template <typename Visit>
StatusCode ForEachHitBatch(Database& db, const SearchRequest& request, const Visit& visit) {
  SearchState& search = db.search;
  search.hitsListed = 0;
  if (search.level == 0) return kOk;
  if (search.histogram[search.level] == 0) return kInvalidThreshold;
  if (StatusCode status = RefreshArticleMaps(db.files)) return status;
  HitFinder finder(db.files, search, request);
  if (StatusCode status = finder.Start()) return status;
  StatusCode visited = kOk;
  std::uint16_t hits[kHitBatch + 1];
  std::uint32_t count = 0;
  while (visited == kOk) {
    if (StatusCode status = finder.Next(hits, count)) return status;
    if (count == 0) break;
    visited = visit(hits, count);
  }
  if (visited != kOk && visited != kSearchStopped) return visited;
  if (StatusCode status = VerifyArticleReads(db.files)) return status;
  return visited;
}

}  // namespace

StatusCode ForEachHit(Database& db, const SearchRequest& request,
                      const std::function<StatusCode(std::int32_t k)>& visit) {
  return ForEachHitBatch(db, request, [&visit](const std::uint16_t* hits, std::uint32_t count) {
    StatusCode visited = kOk;
    for (std::uint32_t i = 0; i < count && visited == kOk; ++i) visited = visit(hits[i]);
    return visited;
  });
}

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
