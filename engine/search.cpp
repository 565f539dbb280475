#include "search.h"

#include <algorithm>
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

// Where the search stands in one matrix file: the current batch's table and
// its posting area, as file offsets.
struct BatchPosition {
  std::uint32_t table = kFirstBatchTable;
  std::uint32_t postings = 0;
};

// Copies `length` bytes at `offset` out of the mapped matrix file; kReadError
// when fewer are there.
StatusCode ReadExactly(const MatrixFile& matrix, std::uint32_t offset, std::uint8_t* bytes,
                       std::uint16_t length) {
  return matrix.bytes.Copy(offset, bytes, length);
}

// Reads one feature's list of the current batch and adds the weight.
StatusCode AddFeature(const MatrixFile& matrix, const BatchPosition& batch, std::uint16_t feature,
                      SearchState& search, std::uint16_t weight) {
  std::uint8_t entries[2 * kTableEntryBytes];
  const std::uint32_t entry = batch.table + TableEntryOffset(ListStartEntry(feature));
  if (StatusCode status = ReadExactly(matrix, entry, entries, sizeof entries)) return status;
  const std::uint32_t listStart = DecodeU32(entries);
  const std::uint32_t listEnd = DecodeU32(entries + kTableEntryBytes);
  if (listEnd <= listStart) {
    if (listEnd < listStart) return kIndexInvalid;
    return kOk;
  }
  std::uint32_t n = listEnd - listStart;
  auto& postingBuffer = search.postingBuffer;
  if (n > postingBuffer.size()) return kIndexInvalid;
  std::uint64_t position = batch.postings + PostingOffset(listStart);
  if (position > INT32_MAX) return kIndexInvalid;
  // n is at most N (16376), so 2n fits one transfer.
  std::uint8_t* raw = reinterpret_cast<std::uint8_t*>(postingBuffer.data());
  const auto want = static_cast<std::uint16_t>(PostingOffset(n));
  if (StatusCode status = ReadExactly(matrix, static_cast<std::uint32_t>(position), raw, want)) {
    return status;
  }
  std::uint16_t* score = search.score.data();
  const std::size_t articles = search.score.size() - 1;
  for (std::uint32_t i = 0; i < n; ++i) {
    std::uint16_t article = DecodeU16(raw + PostingOffset(i));
    if (article == 0 || article > articles) return kIndexInvalid;
    score[article] = static_cast<std::uint16_t>(score[article] + weight);
  }
  return kOk;
}

StatusCode WalkAllBatches(const MatrixFile& matrix, const FeatureList& features,
                          SearchState& search, std::uint16_t weight) {
  const std::uint32_t k = matrix.FeatureCount();
  const std::uint16_t batches = matrix.BatchCount();
  BatchPosition batch;
  batch.postings = batch.table + PostingsOffset(k);
  for (std::uint16_t b = 1;; ++b) {
    for (std::uint16_t i = 0; i < features.count; ++i) {
      if (StatusCode status = AddFeature(matrix, batch, features.codes[i], search, weight)) {
        return status;
      }
    }
    if (b >= batches) return kOk;
    std::uint8_t next[kTableEntryBytes];
    const std::uint32_t entry = batch.table + TableEntryOffset(NextTableEntry(k));
    if (StatusCode status = ReadExactly(matrix, entry, next, sizeof next)) return status;
    std::uint32_t table = DecodeU32(next);
    // A batch table lies past the one before it; anything else is a damaged file.
    if (table <= batch.table || table > INT32_MAX - PostingsOffset(k)) return kIndexInvalid;
    batch.table = table;
    batch.postings = table + PostingsOffset(k);
  }
}

// The matrix file is read through its mapping: a feature costs no system
// call. The mapping follows the file's length, checked before and after.
StatusCode MatchAllBatches(const MatrixFile& matrix, const FeatureList& features,
                           SearchState& search, std::uint16_t weight) {
  for (std::uint16_t i = 0; i < features.count; ++i) {
    if (features.codes[i] >= matrix.FeatureCount()) return kSeekError;
  }
  // A register learned from a data file without articles has no batch table
  // to look features up in; it simply lists nothing.
  if (matrix.BatchCount() == 0) return kOk;
  if (StatusCode status = matrix.bytes.Refresh(matrix.file.get())) return status;
  if (StatusCode status = WalkAllBatches(matrix, features, search, weight)) return status;
  return matrix.bytes.Verify(matrix.file.get());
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

// Clears the scores of the articles outside the chosen magazines, an IX2 byte
// (two articles) at a time; with every magazine chosen nothing is cleared.
void FilterMagazines(const OpenRegister& files, const SearchRequest& request,
                     SearchState& search) {
  const std::uint8_t mask = static_cast<std::uint8_t>(
      (request.magazine1 ? 1 : 0) | (request.magazine2 ? 2 : 0) | (request.magazine3 ? 4 : 0) |
      (request.magazine4 ? 8 : 0));
  // For every byte value: bit 0 keeps its first article, bit 1 its second.
  std::uint8_t keep[256];
  for (unsigned value = 0; value < 256; ++value) {
    const std::uint8_t byte = static_cast<std::uint8_t>(value);
    const bool first = (MagazineBitsAt(&byte, 0) & mask) != 0;
    const bool second = (MagazineBitsAt(&byte, 1) & mask) != 0;
    keep[value] = static_cast<std::uint8_t>((first ? 1 : 0) | (second ? 2 : 0));
  }
  // Articles k and k + 1 (k even) share the byte MagazineBitsAt reads for k.
  const std::uint8_t* sets = files.magazineSets.data();
  std::uint16_t* score = search.score.data() + 1;
  const std::int32_t articles = files.articleCount;
  for (std::int32_t k = 0; k < articles; k += 2) {
    const std::uint8_t kept = keep[sets[k / 2]];
    if (kept == 3) continue;
    if ((kept & 1) == 0) score[k] = 0;
    if ((kept & 2) == 0 && k + 1 < articles) score[k + 1] = 0;
  }
}

StatusCode BuildHistogram(std::int32_t articles, SearchState& search) {
  for (std::int32_t k = 0; k < articles; ++k) {
    std::uint16_t score = search.score[k + 1];
    // A score above the query's weight means an article was listed twice for
    // one feature: a damaged matrix file.
    if (score > search.totalWeight || score > 256) return kIndexInvalid;
    ++search.histogram[score];
  }
  return kOk;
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
  std::fill(search.score.begin(), search.score.end(), 0);
  std::fill(search.histogram.begin(), search.histogram.end(), 0);
  search.totalWeight = 0;
  if (StatusCode status = ScoreFields(db.files, request, search)) return status;
  FilterMagazines(db.files, request, search);
  if (StatusCode status = BuildHistogram(db.files.articleCount, search)) {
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
