#include "matrix_learner.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "article.h"
#include "article_index.h"
#include "coding.h"
#include "feature_coding.h"
#include "file_access.h"
#include "register_format.h"

namespace vesko {

namespace {

std::atomic<int> g_chunkLimit{kMaxChunksPerBatch};

// No article yields more postings than twice its length (a spread editor sign
// doubles), so one chunk adds at most this many to a batch.
constexpr std::uint32_t kMaxPostingsPerChunk = 2 * kChunkBytes;
constexpr std::uint32_t kMaxBatchPostings = kMaxPostingBlocks * kPostingsPerBlock - 1;

struct Chunk {
  std::unique_ptr<std::uint8_t[]> buffer;
  std::uint32_t dataEnd = 0;      // one past the last valid byte
  std::uint32_t readPos = 0;      // where the next article starts
  std::uint32_t articlesEnd = 0;  // one past the last complete article
};

// Decimal digits after leading blanks, in 16-bit arithmetic. Stops at the
// first other byte, at the latest at the line feed that ends the article.
std::uint16_t ParseNumber(const std::uint8_t* p) {
  while (*p == ' ') ++p;
  std::uint16_t value = 0;
  while (*p >= '0' && *p <= '9') {
    value = static_cast<std::uint16_t>(value * 10 + (*p - '0'));
    ++p;
  }
  return value;
}

class MatrixLearner {
 public:
  MatrixLearner(MatrixKind kind, bool withIndex, const ProgressCallback& progress)
      : kind_(kind), withIndex_(withIndex), progress_(progress),
        featureCount_(FeatureCountFor(kind)) {}

  ~MatrixLearner() { ReleaseArticleIndex(index_); }

  StatusCode Run(const std::string& dataPath, const std::string& ext);

 private:
  StatusCode SetUp();
  StatusCode LearnBatch(bool first);
  StatusCode StartNextBatch();
  StatusCode CountingPass();
  StatusCode CountChunk(Chunk& chunk);
  bool RoomForAnotherChunk() const;
  void AllotPostings();
  StatusCode FillingPass();
  StatusCode ReadChunk();
  // Parses the article at the chunk's read position; `length` receives its
  // length, 0 when it is not complete before the chunk's articles end.
  // kDataFileInvalid for an article longer than 512 bytes, kBadLineEnd or
  // kNulInLine for a line the check refuses so.
  StatusCode ParseArticle(Chunk& chunk, bool counting, std::uint32_t& length);
  void CodeArticle(const std::uint8_t* article, const ArticleLines& lines, bool counting);
  void CountArticle();
  void FillArticle();
  StatusCode WriteBatch(std::uint32_t articles);
  StatusCode Report(int percent);
  StatusCode ReportBytes();
  StatusCode WriteHeader();

  const MatrixKind kind_;
  const bool withIndex_;
  const ProgressCallback& progress_;
  const std::uint16_t featureCount_;

  FeatureList features_{};
  std::uint32_t nextArticle_ = 1;
  std::uint32_t batchPostings_ = 0;
  std::vector<std::uint32_t> batchTable_;
  std::vector<std::uint32_t> fillCursors_;
  std::vector<std::uint16_t> featureCounts_;
  // Instead of clearing seen flags after every article, a feature counts as
  // seen when its stamp equals the current article's.
  std::vector<std::uint32_t> seenStamp_;
  std::uint32_t stamp_ = 0;
  std::vector<std::unique_ptr<std::uint8_t[]>> blocks_;
  std::vector<std::uint8_t> tableBytes_;

  std::vector<Chunk> chunks_;
  int chunksUsed_ = 0;  // chunks of the current batch

  ScopedFile dataFile_;
  ScopedFile matrixFile_;
  std::int64_t dataLength_ = 0;
  std::uint32_t matrixPos_ = 0;

  std::uint16_t dateValue_ = 0;
  std::uint8_t magazineBits_ = 0;
  ArticleIndex index_;

  std::uint32_t articleCounter_ = 0;
  std::uint32_t batchFirstArticle_ = 0;
  std::uint16_t batches_ = 0;
  std::int64_t dataPos_ = 0;
  std::int64_t progressBytes_ = 0;
};

StatusCode MatrixLearner::Run(const std::string& dataPath, const std::string& ext) {
  std::string matrixPath;
  if (StatusCode status = DerivedPath(dataPath, ext.c_str(), matrixPath)) return status;
  if (StatusCode status = FileOpen(dataPath, kOpenReadOnly, dataFile_.out())) return status;
  std::int32_t dataLength = 0;
  if (StatusCode status = FileLength(dataFile_.get(), dataLength)) return status;
  if (dataLength == 0) return kDataFileInvalid;
  dataLength_ = dataLength;
  if (StatusCode status = FileCreate(matrixPath, matrixFile_.out())) return status;
  // An older, longer file would otherwise keep a stale tail.
  if (StatusCode status = FileTruncate(matrixFile_.get(), 0)) return status;
  if (StatusCode status = SetUp()) return status;
  if (withIndex_) {
    if (StatusCode status = OpenArticleIndex(index_, dataPath)) return status;
  }
  if (StatusCode status = WriteHeader()) return status;
  matrixPos_ = kFirstBatchTable;

  bool first = true;
  while (dataPos_ < dataLength_ - 1 && articleCounter_ < static_cast<std::uint32_t>(kMaxArticles)) {
    if (StatusCode status = LearnBatch(first)) return status;
    first = false;
  }
  // The article tables end at kMaxArticles; a longer file is refused whole.
  if (dataPos_ < dataLength_ - 1) return kTooManyArticles;

  if (withIndex_) {
    if (StatusCode status = RecordArticle(index_, articleCounter_,
                                          static_cast<std::uint32_t>(dataPos_), 0, 0)) {
      return status;
    }
    if (StatusCode status = FinishArticleIndex(index_, dataPath, articleCounter_)) return status;
  }
  if (StatusCode status = FileSeek(matrixFile_.get(), 0)) return status;
  if (StatusCode status = WriteHeader()) return status;
  return Report(100);
}

StatusCode MatrixLearner::SetUp() {
  batchTable_.assign(BatchTableEntries(featureCount_), 0);
  fillCursors_.assign(featureCount_, 0);
  featureCounts_.assign(featureCount_, 0);
  seenStamp_.assign(featureCount_, 0);
  tableBytes_.assign(BatchTableBytes(featureCount_), 0);
  chunks_.reserve(kMaxChunksPerBatch);
  blocks_.reserve(kMaxPostingBlocks);
  return kOk;
}

StatusCode MatrixLearner::WriteHeader() {
  std::uint8_t header[kHeaderSize];
  EncodeHeader(header, kMatrixVersion, featureCount_, batches_, articleCounter_);
  return FileWriteAll(matrixFile_.get(), header, sizeof header);
}

StatusCode MatrixLearner::Report(int percent) {
  if (progress_ && !progress_(percent)) return kCancelled;
  return kOk;
}

StatusCode MatrixLearner::ReportBytes() {
  if (!progress_) return kOk;
  return Report(static_cast<int>(progressBytes_ * 50 / dataLength_));
}

StatusCode MatrixLearner::ReadChunk() {
  if (chunksUsed_ == static_cast<int>(chunks_.size())) {
    chunks_.emplace_back();
    chunks_.back().buffer.reset(new std::uint8_t[kChunkBytes]);
  }
  Chunk& chunk = chunks_[chunksUsed_];
  std::uint32_t copied = 0;
  if (chunksUsed_ > 0) {
    // The start of an article cut off at the end of the previous chunk.
    const Chunk& previous = chunks_[chunksUsed_ - 1];
    copied = previous.dataEnd - previous.articlesEnd;
    std::memcpy(chunk.buffer.get(), previous.buffer.get() + previous.articlesEnd, copied);
  }
  ++chunksUsed_;
  // copied stays below 512: a longer unfinished article is refused when parsed.
  std::uint16_t count = 0;
  std::uint16_t wanted = static_cast<std::uint16_t>(kChunkBytes - copied);
  if (StatusCode status = FileRead(dataFile_.get(), chunk.buffer.get() + copied, wanted, count)) {
    return status;
  }
  if (count == 0) return kUnexpectedEnd;
  chunk.dataEnd = copied + count;
  chunk.readPos = 0;
  chunk.articlesEnd = chunk.dataEnd;
  return kOk;
}

StatusCode MatrixLearner::ParseArticle(Chunk& chunk, bool counting, std::uint32_t& length) {
  const std::uint8_t* start = chunk.buffer.get() + chunk.readPos;
  std::uint32_t available = chunk.articlesEnd - chunk.readPos;
  // A complete article of at most 512 bytes has its ninth line feed within
  // the first 512 bytes; there is no need to look further.
  const std::uint8_t* const end = start + std::min<std::uint32_t>(available, kMaxArticleBytes);
  ArticleLines lines;
  bool whole = false;
  if (StatusCode status = FindArticleLines(start, end, lines, whole)) return status;
  if (!whole) {
    length = 0;
    // Longer than 512 bytes.
    return available >= static_cast<std::uint32_t>(kMaxArticleBytes) ? kDataFileInvalid : kOk;
  }
  CodeArticle(start, lines, counting);
  const std::uint32_t pos = lines.lineStart[kLinesPerArticle];
  chunk.readPos += pos;
  length = pos;
  return kOk;
}

void MatrixLearner::CodeArticle(const std::uint8_t* article, const ArticleLines& lines,
                                bool counting) {
  const char* text = reinterpret_cast<const char*>(article);
  // Line n (1-based) with its carriage return, without its line feed.
  auto lineBegin = [&](int n) { return lines.lineStart[n - 1]; };
  auto lineEnd = [&](int n) { return lines.lineStart[n] - 1; };
  auto hasText = [&](int n) { return lineEnd(n) - lineBegin(n) > 1; };

  features_.count = 0;
  switch (kind_) {
    case MatrixKind::TitleWords:
      // Title and subtitle together; the first line end acts as a separator.
      CodeWordFeatures(text + lineBegin(1), lineEnd(2) - lineBegin(1), features_);
      if (hasText(9)) CodeWordFeatures(text + lineBegin(9), lineEnd(9) - lineBegin(9), features_);
      break;
    case MatrixKind::Names:
      if (hasText(3)) CodeWordFeatures(text + lineBegin(3), lineEnd(3) - lineBegin(3), features_);
      if (hasText(4)) {
        // Built in a string, so an editor line of any length fits whole.
        const std::uint32_t end = lineEnd(4) - 1;  // before the carriage return
        std::string editor = SpreadEditorCode(std::string(text + lineBegin(4), end - lineBegin(4)));
        editor += '\r';
        CodeWordFeatures(editor.data(), editor.size(), features_);
      }
      break;
    default:  // IssueYear
      if (counting) {
        if (article[lineBegin(6)] >= ' ') dateValue_ = ParseNumber(article + lineBegin(6));
        if (article[lineBegin(7)] >= ' ') {
          dateValue_ = static_cast<std::uint16_t>(ParseNumber(article + lineBegin(7) + 1) * 100 +
                                                  dateValue_);
          magazineBits_ = MagazineBit(text[lineBegin(7)]);
        }
      }
      CodeNumberFeatures(text + lineBegin(6), lineEnd(7) - lineBegin(6), features_);
      break;
  }
}

void MatrixLearner::CountArticle() {
  ++stamp_;
  std::uint32_t distinct = 0;
  for (int i = 0; i < features_.count; ++i) {
    std::uint16_t f = features_.codes[i];
    if (f >= featureCount_ || seenStamp_[f] == stamp_) continue;  // 15876, 15877 have no list
    seenStamp_[f] = stamp_;
    ++featureCounts_[f];
    ++distinct;
  }
  batchPostings_ += distinct;
}

void MatrixLearner::FillArticle() {
  ++stamp_;
  std::uint16_t number = static_cast<std::uint16_t>(nextArticle_);
  for (int i = 0; i < features_.count; ++i) {
    std::uint16_t f = features_.codes[i];
    if (f >= featureCount_ || seenStamp_[f] == stamp_) continue;
    seenStamp_[f] = stamp_;
    std::uint32_t p = fillCursors_[f]++;
    EncodeU16(blocks_[p / kPostingsPerBlock].get() + (p % kPostingsPerBlock) * 2, number);
  }
  ++nextArticle_;
}

StatusCode MatrixLearner::LearnBatch(bool first) {
  if (!first) {
    if (StatusCode status = StartNextBatch()) return status;
  }
  if (StatusCode status = CountingPass()) return status;
  if (articleCounter_ == batchFirstArticle_) return kUnexpectedEnd;  // no progress possible
  AllotPostings();
  if (StatusCode status = FillingPass()) return status;
  if (StatusCode status = WriteBatch(articleCounter_ - batchFirstArticle_)) return status;
  ++batches_;
  return kOk;
}

StatusCode MatrixLearner::StartNextBatch() {
  chunksUsed_ = 0;
  std::fill(featureCounts_.begin(), featureCounts_.end(), 0);
  batchPostings_ = 0;
  batchFirstArticle_ = articleCounter_;
  return FileSeek(dataFile_.get(), static_cast<std::int32_t>(dataPos_));
}

// Reads chunks while the estimated postings fit the budget, counting every
// feature's postings.
StatusCode MatrixLearner::CountingPass() {
  for (;;) {
    if (StatusCode status = ReadChunk()) return status;
    Chunk& chunk = chunks_[chunksUsed_ - 1];
    if (StatusCode status = CountChunk(chunk)) return status;
    if (StatusCode status = ReportBytes()) return status;
    chunk.articlesEnd = chunk.readPos;
    chunk.readPos = 0;
    if (!RoomForAnotherChunk()) return kOk;
  }
}

StatusCode MatrixLearner::CountChunk(Chunk& chunk) {
  for (;;) {
    std::uint32_t length = 0;
    if (StatusCode status = ParseArticle(chunk, true, length)) return status;
    if (length == 0) return kOk;
    if (articleCounter_ >= static_cast<std::uint32_t>(kMaxArticles)) return kTooManyArticles;
    if (withIndex_) {
      if (StatusCode status =
              RecordArticle(index_, articleCounter_, static_cast<std::uint32_t>(dataPos_),
                            dateValue_, magazineBits_)) {
        return status;
      }
    }
    dataPos_ += length;
    progressBytes_ += length;
    ++articleCounter_;
    CountArticle();
  }
}

bool MatrixLearner::RoomForAnotherChunk() const {
  std::uint64_t c = static_cast<std::uint64_t>(chunksUsed_);
  std::uint64_t estimate = batchPostings_ / c * (c + 1);
  std::uint64_t need = ((estimate + 4000) / kPostingsPerBlock + 1) * kChunkBytes + kChunkBytes;
  return need <= static_cast<std::uint64_t>(MemoryBudget()) && dataPos_ < dataLength_ - 1 &&
         chunksUsed_ < g_chunkLimit.load() &&
         batchPostings_ + kMaxPostingsPerChunk <= kMaxBatchPostings;
}

// Exactly the blocks the counted postings need, and where each feature's
// list starts in them.
void MatrixLearner::AllotPostings() {
  std::size_t blockCount = batchPostings_ / kPostingsPerBlock + 1;
  while (blocks_.size() < blockCount) blocks_.emplace_back(new std::uint8_t[kChunkBytes]);
  batchTable_[ListStartEntry(0)] = 0;
  for (std::uint32_t f = 0; f < featureCount_; ++f) {
    batchTable_[ListStartEntry(f + 1)] = batchTable_[ListStartEntry(f)] + featureCounts_[f];
    fillCursors_[f] = batchTable_[ListStartEntry(f)];
  }
}

// The same chunks again, each article's postings put in place.
StatusCode MatrixLearner::FillingPass() {
  for (int i = 0; i < chunksUsed_; ++i) {
    Chunk& chunk = chunks_[i];
    for (;;) {
      std::uint32_t length = 0;
      if (StatusCode status = ParseArticle(chunk, false, length)) return status;
      if (length == 0) break;
      FillArticle();
      progressBytes_ += length;
    }
    if (StatusCode status = ReportBytes()) return status;
  }
  return kOk;
}

StatusCode MatrixLearner::WriteBatch(std::uint32_t articles) {
  const std::uint32_t k = featureCount_;
  const std::uint32_t total = batchPostings_;
  batchTable_[ArticleCountEntry(k)] = articles;
  batchTable_[NextTableEntry(k)] = static_cast<std::uint32_t>(BatchEnd(matrixPos_, k, total));
  for (std::uint32_t i = 0; i < BatchTableEntries(k); ++i) {
    EncodeU32(&tableBytes_[TableEntryOffset(i)], batchTable_[i]);
  }
  if (StatusCode status = FileWriteAll(matrixFile_.get(), tableBytes_.data(), tableBytes_.size())) {
    return status;
  }
  std::uint32_t fullBlocks = total / kPostingsPerBlock;
  for (std::uint32_t b = 0; b <= fullBlocks; ++b) {
    std::size_t bytes = b < fullBlocks ? kChunkBytes : (total % kPostingsPerBlock) * 2;
    if (StatusCode status = FileWriteAll(matrixFile_.get(), blocks_[b].get(), bytes)) {
      return status;
    }
  }
  matrixPos_ = batchTable_[NextTableEntry(k)];
  return kOk;
}

}  // namespace

std::uint16_t FeatureCountFor(MatrixKind kind) {
  return (kind == MatrixKind::TitleWords || kind == MatrixKind::Names) ? kTextFeatureCount
                                                                       : kNumberFeatureCount;
}

StatusCode LearnMatrix(const std::string& dataPath, const std::string& ext, MatrixKind kind,
                       bool withIndex, const ProgressCallback& progress) {
  try {
    MatrixLearner learner(kind, withIndex, progress);
    return learner.Run(dataPath, ext);
  } catch (const std::bad_alloc&) {
    return kOutOfMemory;
  } catch (...) {
    return kRuntimeError;
  }
}

void SetBatchChunkLimitForTesting(int chunks) {
  g_chunkLimit = (chunks <= 0 || chunks > kMaxChunksPerBatch) ? kMaxChunksPerBatch : chunks;
}

}  // namespace vesko
