// Finding the hits of a search in the listing's order: newest first unless
// chronological; with cumulative, every article at or above the level. The
// listing (hit_list.h) and the records (hit_records.h) read what it finds.
#pragma once

#include <cstdint>
#include <functional>

#include "register_files.h"
#include "search_request.h"

namespace vesko {

// The hits are found a batch at a time by loops that call nothing, then
// visited outside them.
inline constexpr std::uint32_t kHitBatch = 256;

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

// The hits marked by their position in IX3, taken out in the listing's order.
struct MarkedPositions {
  std::uint64_t marks[kMaxArticles / 64 + 1];  // the first `words` cleared by MarkHits
  std::uint32_t words = 0;
  std::uint32_t taken = 0;  // words emptied, in the listing's order
};

// The hits of a search in the listing's order, a batch at a time. With date
// ranks and sparse hits, the scores are scanned once and the hits come out
// of a bitmap in order; else IX3 is walked until the last hit.
class HitFinder {
 public:
  HitFinder(OpenRegister& files, const SearchState& search, const SearchRequest& request);

  // Before Next: kReadError when IX3 no longer holds N entries.
  [[nodiscard]] StatusCode Start();

  // The next hits, at most kHitBatch, into `hits` (room for kHitBatch + 1);
  // count 0 at the end.
  [[nodiscard]] StatusCode Next(std::uint16_t* hits, std::uint32_t& count);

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

// Calls `visit` with every hit (0-based article number) in the listing's
// order, after setting hitsListed to 0; stops at the first status visit
// returns that is not kOk and returns it. kInvalidThreshold for a level
// without hits.
[[nodiscard]] StatusCode ForEachHit(Database& database, const SearchRequest& request,
                                    const std::function<StatusCode(std::int32_t k)>& visit);

}  // namespace vesko
