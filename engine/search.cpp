#include "search.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "coding.h"
#include "feature_coding.h"
#include "register_format.h"

namespace vesko {

namespace {

constexpr std::size_t kWorkStringSize = 512;

template <std::size_t N>
std::string FieldText(const char (&field)[N]) {
  return std::string(field, strnlen(field, N));
}

// One walk over a matrix file's batches, read in place from its mapping:
// every table entry and list is checked against the mapped length before it
// is looked at. Plain data only, as a fault in the mapping leaves the walk by
// a jump (FileReadMappedInPlace).
struct PostingWalk {
  const std::uint8_t* bytes;
  std::uint32_t size;
  std::uint32_t featureCount;  // K
  std::uint16_t batches;
  const FeatureList* features;
  std::uint16_t* score;
  std::uint32_t articles;  // N
  std::uint16_t weight;
  std::uint32_t reached;  // the end of the furthest bytes looked at
};

// The bytes [offset, offset + length) of the file, or nullptr when the
// mapping ends before them (a short read).
const std::uint8_t* At(PostingWalk& walk, std::uint64_t offset, std::uint64_t length) {
  if (offset > walk.size || length > walk.size - offset) return nullptr;
  walk.reached = std::max(walk.reached, static_cast<std::uint32_t>(offset + length));
  return walk.bytes + offset;
}

// Adds the weight for one feature's list of the batch whose table is at `table`.
StatusCode AddFeature(PostingWalk& walk, std::uint32_t table, std::uint16_t feature) {
  const std::uint8_t* entries =
      At(walk, table + std::uint64_t{TableEntryOffset(ListStartEntry(feature))},
         2 * kTableEntryBytes);
  if (entries == nullptr) return kReadError;
  const std::uint32_t listStart = DecodeU32(entries);
  const std::uint32_t listEnd = DecodeU32(entries + kTableEntryBytes);
  if (listEnd <= listStart) return listEnd < listStart ? kIndexInvalid : kOk;
  const std::uint32_t n = listEnd - listStart;
  if (n > walk.articles) return kIndexInvalid;
  const std::uint64_t position = table + std::uint64_t{PostingsOffset(walk.featureCount)} +
                                 PostingOffset(listStart);
  if (position > INT32_MAX) return kIndexInvalid;
  const std::uint8_t* postings = At(walk, position, PostingOffset(n));
  if (postings == nullptr) return kReadError;
  std::uint16_t* score = walk.score;
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::uint16_t article = DecodeU16(postings + PostingOffset(i));
    // One compare for both ends of 1..N.
    if (static_cast<std::uint16_t>(article - 1) >= walk.articles) return kIndexInvalid;
    score[article] = static_cast<std::uint16_t>(score[article] + walk.weight);
  }
  return kOk;
}

StatusCode WalkAllBatches(void* context) {
  PostingWalk& walk = *static_cast<PostingWalk*>(context);
  const std::uint32_t k = walk.featureCount;
  std::uint32_t table = kFirstBatchTable;
  for (std::uint16_t b = 1;; ++b) {
    for (std::uint16_t i = 0; i < walk.features->count; ++i) {
      if (StatusCode status = AddFeature(walk, table, walk.features->codes[i])) return status;
    }
    if (b >= walk.batches) return kOk;
    const std::uint8_t* next = At(walk, table + std::uint64_t{TableEntryOffset(NextTableEntry(k))},
                                  kTableEntryBytes);
    if (next == nullptr) return kReadError;
    const std::uint32_t nextTable = DecodeU32(next);
    // A batch table lies past the one before it; anything else is a damaged file.
    if (nextTable <= table || nextTable > INT32_MAX - PostingsOffset(k)) return kIndexInvalid;
    table = nextTable;
  }
}

// The matrix file is read in place through its mapping: a feature costs no
// system call and no copy. The file's length is checked after the walk.
StatusCode MatchAllBatches(const MatrixFile& matrix, const FeatureList& features,
                           SearchState& search, std::uint16_t weight) {
  for (std::uint16_t i = 0; i < features.count; ++i) {
    if (features.codes[i] >= matrix.FeatureCount()) return kSeekError;
  }
  // A register learned from a data file without articles has no batch table
  // to look features up in; it simply lists nothing.
  if (matrix.BatchCount() == 0) return kOk;
  if (StatusCode status = matrix.bytes.Ensure(matrix.file.get())) return status;
  PostingWalk walk{matrix.bytes.Bytes(),
                   matrix.bytes.Size(),
                   matrix.FeatureCount(),
                   matrix.BatchCount(),
                   &features,
                   search.score.data(),
                   static_cast<std::uint32_t>(search.score.size() - 1),
                   weight,
                   0};
  const StatusCode walked = matrix.bytes.ReadInPlace(WalkAllBatches, &walk);
  matrix.bytes.NoteRead(walk.reached);
  // A file shortened under the walk explains whatever the walk found: the
  // last page's bytes past the new end read as zeros.
  if (StatusCode status = matrix.bytes.Verify(matrix.file.get())) return status;
  return walked;
}

// Codes `text` (code page 850) and adds `weight` to the score of every article
// listed for each feature, in every batch; `weightAdded` receives features x
// weight.
StatusCode MatchMatrix(const MatrixFile& matrix, CoderChoice coder, const std::string& text,
                       SearchState& search, std::uint16_t weight, std::uint16_t& weightAdded) {
  FeatureList features;
  features.count = 0;
  char work[kWorkStringSize];
  std::size_t length = std::min(text.size(), kWorkStringSize - 3);
  std::memcpy(work, text.data(), length);
  work[length] = ' ';
  work[length + 1] = '\n';
  work[length + 2] = '\0';
  switch (coder) {
    case CoderChoice::kNumbers: CodeNumberFeatures(work, length + 2, features); break;
    case CoderChoice::kWords: CodeWordFeatures(work, length + 2, features); break;
    case CoderChoice::kTrigrams: CodeTrigramFeatures(work, length, features); break;
  }
  if (StatusCode status = MatchAllBatches(matrix, features, search, weight)) return status;
  weightAdded = static_cast<std::uint16_t>(features.count * weight);
  return kOk;
}

}  // namespace

std::string PrepareIssueText(const std::string& issue) {
  return issue.size() == 1 ? " " + issue : issue;
}

std::string PrepareYearText(const std::string& year) {
  // The register keeps two digits; 1970 to 2069 are the years they stand for.
  const bool fourDigits =
      year.size() == 4 && std::all_of(year.begin(), year.end(), [](char c) {
        return c >= '0' && c <= '9';
      });
  if (fourDigits) {
    const int full = std::stoi(year);
    if (full >= 1970 && full <= 2069) return "J" + year.substr(2);
  }
  return "J" + year;
}

namespace {

// Adds the weight of every given field of the request to the scores.
StatusCode ScoreFields(const OpenRegister& files, const SearchRequest& request,
                       SearchState& search) {
  const std::string keyword = FieldText(request.keywordText);
  const std::string author = FieldText(request.authorText);
  const CoderChoice keywordCoder =
      (request.wordwise || keyword.size() < 4) ? CoderChoice::kWords : CoderChoice::kTrigrams;
  const CoderChoice authorCoder =
      (request.wordwise || author.size() < 4) ? CoderChoice::kWords : CoderChoice::kTrigrams;
  const std::string editor = FieldText(request.editorText);
  const std::string issue = FieldText(request.issueText);
  const std::string year = FieldText(request.yearText);
  struct Row {
    bool given;
    const MatrixFile& matrix;
    CoderChoice coder;
    std::string text;
    std::uint16_t weight;
  } rows[] = {
      {!editor.empty(), files.nameMatrix, CoderChoice::kWords, SpreadEditorCode(editor),
       kEditorWeight},
      {!keyword.empty(), files.titleMatrix, keywordCoder, keyword, kKeywordWeight},
      {!author.empty(), files.nameMatrix, authorCoder, author, kAuthorWeight},
      {!issue.empty(), files.issueMatrix, CoderChoice::kNumbers, PrepareIssueText(issue),
       kIssueWeight},
      {!year.empty(), files.issueMatrix, CoderChoice::kNumbers, PrepareYearText(year),
       kYearWeight},
  };
  for (const Row& row : rows) {
    if (!row.given) continue;
    std::uint16_t added = 0;
    if (StatusCode status =
            MatchMatrix(row.matrix, row.coder, row.text, search, row.weight, added)) {
      return status;
    }
    search.totalWeight = static_cast<std::uint16_t>(search.totalWeight + added);
  }
  return kOk;
}

constexpr std::size_t kLevels = 257;

// One pass over the scores: counts them into the histogram and clears those
// of the articles outside the chosen magazines. Plain data only, as it may
// run over the IX2 mapping (FileReadMappedInPlace).
struct ScoreCount {
  std::uint16_t* score;  // article k (0-based) at k
  std::int32_t articles;
  // A score above the query's weight means an article was listed twice for
  // one feature: a damaged matrix file.
  std::uint16_t highest;
  const std::uint8_t* magazineSets;  // IX2's body; nullptr keeps every article
  std::uint8_t magazines;            // the chosen magazines' bits
  std::uint16_t* histogram;
};

// Counts the score of article k, which is not 0, into `counts`, clearing it
// when the article lies outside the chosen magazines; false for a score
// above `highest`.
struct Counter {
  std::uint16_t* score;
  std::uint16_t highest;
  const std::uint8_t* sets;
  std::uint8_t magazines;
  std::uint32_t (&counts)[4][kLevels];

  bool Count(std::int32_t k) const {
    std::uint16_t s = score[k];
    if (sets != nullptr && (MagazineBitsAt(sets, static_cast<std::uint32_t>(k)) & magazines) == 0) {
      score[k] = s = 0;
    }
    if (s > highest) return false;
    ++counts[k & 3][s];
    return true;
  }
};

// The high bit of each 16-bit lane of `w` that is not 0.
constexpr std::uint64_t NonZeroLanes(std::uint64_t w) {
  constexpr std::uint64_t kLow15 = 0x7FFF7FFF7FFF7FFFu;
  return (((w & kLow15) + kLow15) | w) & ~kLow15;
}

// One pass over the scores, four at a time. A query scores few articles:
// only the scores that are not 0 are visited, found as bits (level 0 gets
// what the other levels leave). Counting every 0 would make each add wait on
// the one before to the same counter; four tables take turns for the same
// reason. The pass's fields are copied into locals (Counter), as a store to
// a score could otherwise alias them and force a reload each time.
StatusCode CountScores(void* context) {
  ScoreCount& pass = *static_cast<ScoreCount*>(context);
  std::uint32_t counts[4][kLevels] = {};
  const Counter counter{pass.score, pass.highest, pass.magazineSets, pass.magazines, counts};
  const std::int32_t n = pass.articles;
  std::int32_t k = 0;
  for (; k + 4 <= n; k += 4) {
    std::uint64_t word;
    std::memcpy(&word, pass.score + k, sizeof word);
    for (std::uint64_t marks = NonZeroLanes(word); marks != 0; marks &= marks - 1) {
      // Score k + i has its mark in bit 16 i + 15 of a little-endian load.
      const int lane = std::countr_zero(marks) / 16;
      const int i = std::endian::native == std::endian::little ? lane : 3 - lane;
      if (!counter.Count(k + i)) return kIndexInvalid;
    }
  }
  for (; k < n; ++k) {
    if (pass.score[k] != 0 && !counter.Count(k)) return kIndexInvalid;
  }
  std::uint32_t scored = 0;
  for (std::size_t level = 1; level < kLevels; ++level) {
    const std::uint32_t c =
        counts[0][level] + counts[1][level] + counts[2][level] + counts[3][level];
    pass.histogram[level] = static_cast<std::uint16_t>(c);
    scored += c;
  }
  pass.histogram[0] = static_cast<std::uint16_t>(static_cast<std::uint32_t>(n) - scored);
  return kOk;
}

// Builds the histogram of the scores, leaving out the articles outside the
// chosen magazines. IX2 is read only when a magazine is left out, or when
// some article has none.
StatusCode BuildHistogram(const OpenRegister& files, const SearchRequest& request,
                          SearchState& search) {
  const std::uint8_t magazines = static_cast<std::uint8_t>(
      (request.magazine1 ? 1 : 0) | (request.magazine2 ? 2 : 0) | (request.magazine3 ? 4 : 0) |
      (request.magazine4 ? 8 : 0));
  ScoreCount pass{search.score.data() + 1,
                  files.articleCount,
                  std::min<std::uint16_t>(search.totalWeight, static_cast<std::uint16_t>(kLevels - 1)),
                  nullptr,
                  magazines,
                  search.histogram.data()};
  if (magazines == 15 && files.everyArticleHasAMagazine) return CountScores(&pass);
  MappedFile& ix2 = files.magazineBytes;
  if (StatusCode status = ix2.Ensure(files.magazineIndexFile.get())) return status;
  const std::uint32_t end =
      kHeaderSize + MagazineIndexBodyBytes(static_cast<std::uint32_t>(files.articleCount));
  if (ix2.Size() < end) return kReadError;
  pass.magazineSets = ix2.Bytes() + kHeaderSize;
  const StatusCode counted = ix2.ReadInPlace(CountScores, &pass);
  ix2.NoteRead(end);
  if (StatusCode status = ix2.Verify(files.magazineIndexFile.get())) return status;
  return counted;
}

void SetLevels(SearchState& search) {
  std::uint16_t level = search.totalWeight;
  while (search.histogram[level] == 0 && level > 0) --level;
  search.level = search.maxLevel = level;
  if (level == 0) return;
  std::uint16_t minLevel = 1;
  while (search.histogram[minLevel] == 0 && minLevel < level) ++minLevel;
  search.minLevel = minLevel;
}

}  // namespace

StatusCode RunSearch(Database& db, const SearchRequest& request) {
  SearchState& search = db.search;
  if (!search.scoresClear) std::fill(search.score.begin(), search.score.end(), 0);
  search.scoresClear = false;
  std::fill(search.histogram.begin(), search.histogram.end(), 0);
  search.totalWeight = 0;
  if (StatusCode status = ScoreFields(db.files, request, search)) return status;
  if (StatusCode status = BuildHistogram(db.files, request, search)) {
    // Half counted, it would give the kept level hits of the failed search.
    std::fill(search.histogram.begin(), search.histogram.end(), 0);
    return status;
  }
  SetLevels(search);
  return kOk;
}

void LevelDown(Database& db) {
  SearchState& s = db.search;
  if (s.level <= s.minLevel) return;
  --s.level;
  while (s.histogram[s.level] == 0 && s.level > s.minLevel) --s.level;
}

void LevelUp(Database& db) {
  SearchState& s = db.search;
  if (s.level >= s.maxLevel) return;
  ++s.level;
  while (s.histogram[s.level] == 0 && s.level < s.maxLevel) ++s.level;
}

void LevelToMax(Database& db) { db.search.level = db.search.maxLevel; }

std::int32_t MatchPercent(const Database& db, std::int32_t scale) {
  const SearchState& s = db.search;
  if (s.hitsListed == 0 || s.histogram.empty() || s.histogram[s.level] == 0 ||
      s.totalWeight == 0) {
    return 0;
  }
  return scale * s.level / s.totalWeight;
}

}  // namespace vesko
