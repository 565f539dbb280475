#include "search.h"

#include <algorithm>
#include <cstring>

#include "coding.h"

namespace vesko {

namespace {

constexpr std::size_t kWorkStringSize = 512;

template <std::size_t N>
std::string FieldText(const char (&field)[N]) {
  return std::string(field, strnlen(field, N));
}

// Reads one feature's list of the current batch and adds the weight.
StatusCode AddFeature(MatrixFile& matrix, std::uint16_t feature, ScoreTable& scores,
                      std::vector<std::uint16_t>& postingBuffer, std::uint16_t weight) {
  TableCursor& cursor = *matrix.cursor;
  std::uint8_t entries[8];
  std::uint16_t count = 0;
  if (StatusCode status =
          FileReadAt(matrix.file, cursor.table + 4 * std::int32_t{feature}, entries, 8, count)) {
    return status;
  }
  if (count != 8) return kReadError;
  matrix.listStart = DecodeU32(entries);
  matrix.listEnd = DecodeU32(entries + 4);
  if (matrix.listEnd <= matrix.listStart) {
    if (matrix.listEnd < matrix.listStart) return kIndexInvalid;
    return kOk;
  }
  std::uint32_t n = matrix.listEnd - matrix.listStart;
  if (n > postingBuffer.size()) return kIndexInvalid;
  std::uint64_t position = std::uint64_t{matrix.postings} + 2ull * matrix.listStart;
  if (position > INT32_MAX) return kIndexInvalid;
  // n is at most N (16376), so 2n fits one transfer.
  std::uint8_t* raw = reinterpret_cast<std::uint8_t*>(postingBuffer.data());
  std::uint16_t want = static_cast<std::uint16_t>(2 * n);
  if (StatusCode status =
          FileReadAt(matrix.file, static_cast<std::int32_t>(position), raw, want, count)) {
    return status;
  }
  if (count != want) return kReadError;
  std::uint16_t* score = scores.score.data();
  const std::size_t articles = scores.score.size() - 1;
  for (std::uint32_t i = 0; i < n; ++i) {
    std::uint16_t article = DecodeU16(raw + 2 * i);
    if (article == 0 || article > articles) return kIndexInvalid;
    score[article] = static_cast<std::uint16_t>(score[article] + weight);
  }
  return kOk;
}

StatusCode MatchAllBatches(MatrixFile& matrix, ScoreTable& scores,
                           std::vector<std::uint16_t>& postingBuffer, std::uint16_t weight) {
  TableCursor& cursor = *matrix.cursor;
  const std::uint32_t k = matrix.FeatureCount();
  const std::uint16_t batches = matrix.BatchCount();
  for (std::uint16_t i = 0; i < matrix.features.count; ++i) {
    if (matrix.features.codes[i] >= cursor.codeBound) return kSeekError;
  }
  // A register learned from a data file without articles has no batch table
  // to look features up in; it simply lists nothing.
  if (batches == 0) return kOk;
  for (std::uint16_t batch = 1;; ++batch) {
    for (std::uint16_t i = 0; i < matrix.features.count; ++i) {
      if (StatusCode status =
              AddFeature(matrix, matrix.features.codes[i], scores, postingBuffer, weight)) {
        return status;
      }
    }
    if (batch >= batches) return kOk;
    std::uint8_t next[4];
    std::uint16_t count = 0;
    if (StatusCode status = FileReadAt(matrix.file, cursor.table + static_cast<std::int32_t>(4 * k + 8),
                                       next, 4, count)) {
      return status;
    }
    if (count != 4) return kReadError;
    std::uint32_t table = DecodeU32(next);
    // A batch table lies past the one before it; anything else is a damaged file.
    if (table <= static_cast<std::uint32_t>(cursor.table) || table > INT32_MAX - 4 * k - 12) {
      return kIndexInvalid;
    }
    cursor.table = static_cast<std::int32_t>(table);
    matrix.postings = table + 4 * k + 12;
  }
}

}  // namespace

std::uint16_t MatchMatrix(MatrixFile& matrix, CoderChoice coder, const std::string& text,
                          ScoreTable& scores, std::vector<std::uint16_t>& postingBuffer,
                          std::uint16_t weight) {
  matrix.status = kOk;
  matrix.postings = matrix.firstPostings;
  matrix.cursor->table = matrix.cursor->firstTable;
  matrix.features.count = 0;

  char work[kWorkStringSize];
  std::size_t length = std::min(text.size(), kWorkStringSize - 3);
  std::memcpy(work, text.data(), length);
  work[length] = ' ';
  work[length + 1] = '\n';
  work[length + 2] = '\0';
  switch (coder) {
    case CoderChoice::kNumbers: CodeNumberFeatures(work, length + 2, matrix.features); break;
    case CoderChoice::kWords: CodeWordFeatures(work, length + 2, matrix.features); break;
    case CoderChoice::kTrigrams: CodeTrigramFeatures(work, length, matrix.features); break;
  }
  matrix.status = MatchAllBatches(matrix, scores, postingBuffer, weight);
  if (matrix.status != kOk) return 0;
  return static_cast<std::uint16_t>(matrix.features.count * weight);
}

std::string PrepareIssueText(const std::string& issue) {
  return issue.size() == 1 ? " " + issue : issue;
}

std::string PrepareYearText(const std::string& year) { return "J" + year; }

void RunSearch(Database& db, const SearchRequest& request) {
  db.status = kOk;
  ScoreTable& scores = *db.scores;
  std::fill(scores.score.begin(), scores.score.end(), 0);
  std::fill(scores.histogram.begin(), scores.histogram.end(), 0);
  db.totalWeight = 0;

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
    MatrixFile* matrix;
    CoderChoice coder;
    std::string text;
    std::uint16_t weight;
  } rows[] = {
      {!editor.empty(), db.nameMatrix.get(), CoderChoice::kWords, SpreadEditorCode(editor),
       kEditorWeight},
      {!keyword.empty(), db.titleMatrix.get(), keywordCoder, keyword, kKeywordWeight},
      {!author.empty(), db.nameMatrix.get(), authorCoder, author, kAuthorWeight},
      {!issue.empty(), db.issueMatrix.get(), CoderChoice::kNumbers, PrepareIssueText(issue),
       kIssueWeight},
      {!year.empty(), db.issueMatrix.get(), CoderChoice::kNumbers, PrepareYearText(year),
       kYearWeight},
  };
  for (const Row& row : rows) {
    if (!row.given) continue;
    db.totalWeight = static_cast<std::uint16_t>(
        db.totalWeight +
        MatchMatrix(*row.matrix, row.coder, row.text, scores, db.postingBuffer, row.weight));
    db.status = row.matrix->status;
    if (db.status != kOk) return;
  }

  const std::uint8_t mask = static_cast<std::uint8_t>(
      (request.magazine1 ? 1 : 0) | (request.magazine2 ? 2 : 0) | (request.magazine3 ? 4 : 0) |
      (request.magazine4 ? 8 : 0));
  const std::int32_t n = db.articleCount;
  for (std::int32_t k = 0; k < n; ++k) {
    if ((mask & db.MagazineSet(k)) == 0) scores.score[k + 1] = 0;
  }
  for (std::int32_t k = 0; k < n; ++k) {
    std::uint16_t score = scores.score[k + 1];
    // A score above the query's weight means an article was listed twice for
    // one feature: a damaged matrix file.
    if (score > db.totalWeight || score > 256) {
      db.status = kIndexInvalid;
      return;
    }
    ++scores.histogram[score];
  }

  std::uint16_t level = db.totalWeight;
  while (scores.histogram[level] == 0 && level > 0) --level;
  db.level = db.maxLevel = level;
  if (level == 0) return;
  std::uint16_t minLevel = 1;
  while (scores.histogram[minLevel] == 0 && minLevel < level) ++minLevel;
  db.minLevel = minLevel;
}

void LevelDown(Database& db) {
  if (db.level <= db.minLevel) return;
  --db.level;
  while (db.scores->histogram[db.level] == 0 && db.level > db.minLevel) --db.level;
}

void LevelUp(Database& db) {
  if (db.level >= db.maxLevel) return;
  ++db.level;
  while (db.scores->histogram[db.level] == 0 && db.level < db.maxLevel) ++db.level;
}

void LevelToMax(Database& db) { db.level = db.maxLevel; }

std::int32_t MatchPercent(const Database& db, std::int32_t scale) {
  if (db.hitsListed == 0 || !db.scores || db.scores->histogram[db.level] == 0 ||
      db.totalWeight == 0) {
    return 0;
  }
  return scale * db.level / db.totalWeight;
}

}  // namespace vesko
