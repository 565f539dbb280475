#include "hit_finder.h"

#include <algorithm>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "coding.h"
#include "register_format.h"

namespace vesko {

namespace {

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

}  // namespace

HitFinder::HitFinder(OpenRegister& files, const SearchState& search, const SearchRequest& request)
    : files_(files),
      n_(static_cast<std::uint32_t>(files.articleCount)),
      isHit_{search.level, static_cast<std::uint16_t>(request.cumulative ? 0xFFFF - search.level : 0)},
      chronological_(request.chronological != 0),
      score_(search.score.data()),
      unfound_(static_cast<std::uint32_t>(HitsToSend(search, request.cumulative != 0))) {}

StatusCode HitFinder::Start() {
  if (files_.dateBytes.Size() < kHeaderSize + DateIndexBodyBytes(n_)) return kReadError;
  MakeDateRanks(files_, n_);
  // The ranks pay off for sparse hits, which a walk would look for among
  // many articles; dense hits are soon found by the walk, and a listing
  // that stops after its first page needs only the first of them.
  ranked_ = files_.dateRank.size() == n_ && unfound_ <= n_ / kDenseHits;
  if (ranked_) MarkHits(score_, n_, isHit_, files_.dateRank.data(), marked_);
  return kOk;
}

StatusCode HitFinder::Next(std::uint16_t* hits, std::uint32_t& count) {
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

StatusCode ForEachHit(Database& db, const SearchRequest& request,
                      const std::function<StatusCode(std::int32_t k)>& visit) {
  return ForEachHitBatch(db, request, [&visit](const std::uint16_t* hits, std::uint32_t count) {
    StatusCode visited = kOk;
    for (std::uint32_t i = 0; i < count && visited == kOk; ++i) visited = visit(hits[i]);
    return visited;
  });
}

}  // namespace vesko
