#include "hit_list.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
  std::uint64_t marks[kMaxArticles / 64 + 1] = {};
  std::uint32_t words = 0;  // in use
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
// ranks, the scores are scanned once and the hits come out of a bitmap in
// order; else IX3 is walked until the last hit.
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
    ranked_ = files_.dateRank.size() == n_;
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
      lookup.count = TakeMarked(marked_, chronological_, kHitBatch, hits);
      if (lookup.count != 0) status = files_.dateBytes.ReadInPlace(LookUpPositions, &lookup);
      count = lookup.count;
    } else if (unfound_ > 0) {
      DateOrderWalk walk{Order(), score_, n_, isHit_, chronological_, walked_,
                         std::min(kHitBatch, unfound_), 0, hits};
      status = files_.dateBytes.ReadInPlace(WalkDateOrder, &walk);
      walked_ = walk.walked;
      unfound_ -= walk.found;
      count = walk.found;
    }
    files_.dateBytes.NoteRead(kHeaderSize + DateIndexBodyBytes(n_));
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
  bool ranked_ = false;
  MarkedPositions marked_;
};

}  // namespace

StatusCode ForEachHit(Database& db, const SearchRequest& request,
                      const std::function<StatusCode(std::int32_t k)>& visit) {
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
    for (std::uint32_t i = 0; i < count && visited == kOk; ++i) visited = visit(hits[i]);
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
