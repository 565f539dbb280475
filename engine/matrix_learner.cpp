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
// doubles), so one chunk adds at most this many to a matrix's batch.
constexpr std::uint32_t kMaxPostingsPerChunk = 2 * kChunkBytes;
constexpr std::uint32_t kMaxBatchPostings = kMaxPostingBlocks * kPostingsPerBlock - 1;

struct Chunk {
  std::unique_ptr<std::uint8_t[]> buffer;
  std::uint32_t dataEnd = 0;      // one past the last valid byte
  std::uint32_t readPos = 0;      // where the next article starts
  std::uint32_t articlesEnd = 0;  // one past the last complete article
  std::size_t lastCut = 0;        // one past its last article in the batch's cut articles
};

// An article of the current batch, cut into its lines by the counting pass
// so that the filling pass codes it without cutting it again.
struct CutArticle {
  const std::uint8_t* bytes;
  ArticleLines lines;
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

// Line n (1-based) of a cut article with its carriage return, without its
// line feed.
std::uint32_t LineBegin(const ArticleLines& lines, int n) { return lines.lineStart[n - 1]; }
std::uint32_t LineEnd(const ArticleLines& lines, int n) { return lines.lineStart[n] - 1; }
bool HasText(const ArticleLines& lines, int n) { return LineEnd(lines, n) - LineBegin(lines, n) > 1; }

// The features of `kind` of one cut article.
void CodeArticle(MatrixKind kind, const std::uint8_t* article, const ArticleLines& lines,
                 FeatureList& features) {
  const char* text = reinterpret_cast<const char*>(article);
  auto codeLines = [&](int first, int last) {
    CodeWordFeatures(text + LineBegin(lines, first), LineEnd(lines, last) - LineBegin(lines, first),
                     features);
  };
  features.count = 0;
  switch (kind) {
    case MatrixKind::TitleWords:
      // Title and subtitle together; the first line end acts as a separator.
      codeLines(1, 2);
      if (HasText(lines, 9)) codeLines(9, 9);
      break;
    case MatrixKind::Names:
      if (HasText(lines, 3)) codeLines(3, 3);
      if (HasText(lines, 4)) {
        // SpreadEditorCode's 'abc' -> 'a1b1c', then the carriage return, on
        // the stack: an editor line of any length fits, as it is part of an
        // article of at most 512 bytes.
        char spread[2 * kMaxArticleBytes];
        const char* editor = text + LineBegin(lines, 4);
        const std::size_t length = LineEnd(lines, 4) - 1 - LineBegin(lines, 4);
        std::size_t n = 0;
        for (std::size_t i = 0; i < length; ++i) {
          if (i > 0) spread[n++] = '1';
          spread[n++] = editor[i];
        }
        spread[n++] = '\r';
        CodeWordFeatures(spread, n, features);
      }
      break;
    default:  // IssueYear
      CodeNumberFeatures(text + LineBegin(lines, 6), LineEnd(lines, 7) - LineBegin(lines, 6),
                         features);
      break;
  }
}

// One matrix file being learned: the current batch's counts and postings.
class MatrixTarget {
 public:
  explicit MatrixTarget(MatrixKind kind)
      : kind_(kind),
        featureCount_(FeatureCountFor(kind)),
        batchTable_(BatchTableEntries(featureCount_), 0),
        fillCursors_(featureCount_, 0),
        featureCounts_(featureCount_, 0),
        seenStamp_(featureCount_, 0),
        tableBytes_(BatchTableBytes(featureCount_), 0) {
    blocks_.reserve(kMaxPostingBlocks);
  }

  MatrixKind Kind() const { return kind_; }
  FileHandle File() const { return file_.get(); }
  StatusCode Create(const std::string& path);
  StatusCode WriteHeader(std::uint16_t batches, std::uint32_t articles);

  // Counts the article's features, each once; `stamp` is new for every article.
  void Count(const FeatureList& features, std::uint32_t stamp);
  bool RoomForAnotherChunk(int chunksUsed) const;
  // Exactly the blocks the counted postings need, and where each feature's
  // list starts in them.
  void AllotPostings();
  // Puts the article number in the list of each of its features, once.
  void Fill(const FeatureList& features, std::uint32_t stamp, std::uint16_t number);
  StatusCode WriteBatch(std::uint32_t articles);
  void StartNextBatch();

 private:
  const MatrixKind kind_;
  const std::uint16_t featureCount_;
  ScopedFile file_;
  std::uint32_t filePos_ = kFirstBatchTable;  // where the next batch table goes
  std::uint32_t batchPostings_ = 0;
  std::vector<std::uint32_t> batchTable_;
  std::vector<std::uint32_t> fillCursors_;
  std::vector<std::uint16_t> featureCounts_;
  // Instead of clearing seen flags after every article, a feature counts as
  // seen when its stamp equals the current article's.
  std::vector<std::uint32_t> seenStamp_;
  std::vector<std::unique_ptr<std::uint8_t[]>> blocks_;
  std::vector<std::uint8_t> tableBytes_;
};

StatusCode MatrixTarget::Create(const std::string& path) {
  if (StatusCode status = FileCreate(path, file_.out())) return status;
  // An older, longer file would otherwise keep a stale tail.
  return FileTruncate(file_.get(), 0);
}

StatusCode MatrixTarget::WriteHeader(std::uint16_t batches, std::uint32_t articles) {
  std::uint8_t header[kHeaderSize];
  EncodeHeader(header, kMatrixVersion, featureCount_, batches, articles);
  return FileWriteAll(file_.get(), header, sizeof header);
}

void MatrixTarget::Count(const FeatureList& features, std::uint32_t stamp) {
  std::uint32_t distinct = 0;
  for (int i = 0; i < features.count; ++i) {
    std::uint16_t f = features.codes[i];
    if (f >= featureCount_ || seenStamp_[f] == stamp) continue;  // 15876, 15877 have no list
    seenStamp_[f] = stamp;
    ++featureCounts_[f];
    ++distinct;
  }
  batchPostings_ += distinct;
}

bool MatrixTarget::RoomForAnotherChunk(int chunksUsed) const {
  std::uint64_t c = static_cast<std::uint64_t>(chunksUsed);
  std::uint64_t estimate = batchPostings_ / c * (c + 1);
  std::uint64_t need = ((estimate + 4000) / kPostingsPerBlock + 1) * kChunkBytes + kChunkBytes;
  return need <= static_cast<std::uint64_t>(MemoryBudget()) &&
         batchPostings_ + kMaxPostingsPerChunk <= kMaxBatchPostings;
}

void MatrixTarget::AllotPostings() {
  std::size_t blockCount = batchPostings_ / kPostingsPerBlock + 1;
  while (blocks_.size() < blockCount) blocks_.emplace_back(new std::uint8_t[kChunkBytes]);
  batchTable_[ListStartEntry(0)] = 0;
  for (std::uint32_t f = 0; f < featureCount_; ++f) {
    batchTable_[ListStartEntry(f + 1)] = batchTable_[ListStartEntry(f)] + featureCounts_[f];
    fillCursors_[f] = batchTable_[ListStartEntry(f)];
  }
}

void MatrixTarget::Fill(const FeatureList& features, std::uint32_t stamp, std::uint16_t number) {
  for (int i = 0; i < features.count; ++i) {
    std::uint16_t f = features.codes[i];
    if (f >= featureCount_ || seenStamp_[f] == stamp) continue;
    seenStamp_[f] = stamp;
    std::uint32_t p = fillCursors_[f]++;
    EncodeU16(blocks_[p / kPostingsPerBlock].get() + (p % kPostingsPerBlock) * 2, number);
  }
}

StatusCode MatrixTarget::WriteBatch(std::uint32_t articles) {
  const std::uint32_t k = featureCount_;
  const std::uint32_t total = batchPostings_;
  batchTable_[ArticleCountEntry(k)] = articles;
  batchTable_[NextTableEntry(k)] = static_cast<std::uint32_t>(BatchEnd(filePos_, k, total));
  for (std::uint32_t i = 0; i < BatchTableEntries(k); ++i) {
    EncodeU32(&tableBytes_[TableEntryOffset(i)], batchTable_[i]);
  }
  if (StatusCode status = FileWriteAll(file_.get(), tableBytes_.data(), tableBytes_.size())) {
    return status;
  }
  std::uint32_t fullBlocks = total / kPostingsPerBlock;
  for (std::uint32_t b = 0; b <= fullBlocks; ++b) {
    std::size_t bytes = b < fullBlocks ? kChunkBytes : (total % kPostingsPerBlock) * 2;
    if (StatusCode status = FileWriteAll(file_.get(), blocks_[b].get(), bytes)) return status;
  }
  filePos_ = batchTable_[NextTableEntry(k)];
  return kOk;
}

void MatrixTarget::StartNextBatch() {
  std::fill(featureCounts_.begin(), featureCounts_.end(), 0);
  batchPostings_ = 0;
}

struct MatrixJob {
  MatrixKind kind;
  const char* ext;
};

// Reads the data file batch by batch: a counting pass cuts each article of
// the batch once and counts its features for every matrix, a filling pass
// codes the cut articles again and puts their numbers in the lists.
class MatrixLearner {
 public:
  MatrixLearner(bool withIndex, const ProgressCallback& progress)
      : withIndex_(withIndex), progress_(progress) {}

  ~MatrixLearner() { ReleaseArticleIndex(index_); }

  StatusCode Run(const std::string& dataPath, const MatrixJob* jobs, int jobCount);

 private:
  StatusCode LearnBatch(bool first);
  StatusCode StartNextBatch();
  StatusCode CountingPass();
  StatusCode CountChunk(Chunk& chunk);
  void NoteDate(const std::uint8_t* article, const ArticleLines& lines);
  bool RoomForAnotherChunk() const;
  StatusCode FillingPass();
  StatusCode ReadChunk();
  StatusCode Report(int percent);
  StatusCode ReportBytes();
  StatusCode WriteHeaders();

  const bool withIndex_;
  const ProgressCallback& progress_;

  std::vector<std::unique_ptr<MatrixTarget>> targets_;
  FeatureList features_{};
  std::uint32_t stamp_ = 0;  // one per article and pass, for MatrixTarget's seen flags

  std::vector<Chunk> chunks_;
  int chunksUsed_ = 0;  // chunks of the current batch
  std::vector<CutArticle> cut_;  // the current batch's articles

  ScopedFile dataFile_;
  std::int64_t dataLength_ = 0;

  std::uint16_t dateValue_ = 0;
  std::uint8_t magazineBits_ = 0;
  ArticleIndex index_;

  std::uint32_t articleCounter_ = 0;
  std::uint32_t batchFirstArticle_ = 0;
  std::uint16_t batches_ = 0;
  std::int64_t dataPos_ = 0;
  std::int64_t progressBytes_ = 0;
};

StatusCode MatrixLearner::Run(const std::string& dataPath, const MatrixJob* jobs, int jobCount) {
  std::vector<std::string> matrixPaths(static_cast<std::size_t>(jobCount));
  for (int i = 0; i < jobCount; ++i) {
    if (StatusCode status = DerivedPath(dataPath, jobs[i].ext, matrixPaths[i])) return status;
  }
  if (StatusCode status = FileOpen(dataPath, kOpenReadOnly, dataFile_.out())) return status;
  std::int32_t dataLength = 0;
  if (StatusCode status = FileLength(dataFile_.get(), dataLength)) return status;
  if (dataLength == 0) return kDataFileInvalid;
  dataLength_ = dataLength;
  for (int i = 0; i < jobCount; ++i) {
    targets_.push_back(std::make_unique<MatrixTarget>(jobs[i].kind));
    if (StatusCode status = targets_.back()->Create(matrixPaths[i])) return status;
  }
  chunks_.reserve(kMaxChunksPerBatch);
  cut_.reserve(kMaxArticles);
  if (withIndex_) {
    if (StatusCode status = OpenArticleIndex(index_, dataPath)) return status;
  }
  if (StatusCode status = WriteHeaders()) return status;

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
  for (const auto& target : targets_) {
    if (StatusCode status = FileSeek(target->File(), 0)) return status;
  }
  if (StatusCode status = WriteHeaders()) return status;
  return Report(100);
}

StatusCode MatrixLearner::WriteHeaders() {
  for (const auto& target : targets_) {
    if (StatusCode status = target->WriteHeader(batches_, articleCounter_)) return status;
  }
  return kOk;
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
  // copied stays below 512: a longer unfinished article is refused when cut.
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

StatusCode MatrixLearner::LearnBatch(bool first) {
  if (!first) {
    if (StatusCode status = StartNextBatch()) return status;
  }
  if (StatusCode status = CountingPass()) return status;
  if (articleCounter_ == batchFirstArticle_) return kUnexpectedEnd;  // no progress possible
  for (const auto& target : targets_) target->AllotPostings();
  if (StatusCode status = FillingPass()) return status;
  for (const auto& target : targets_) {
    if (StatusCode status = target->WriteBatch(articleCounter_ - batchFirstArticle_)) {
      return status;
    }
  }
  ++batches_;
  return kOk;
}

StatusCode MatrixLearner::StartNextBatch() {
  chunksUsed_ = 0;
  cut_.clear();
  for (const auto& target : targets_) target->StartNextBatch();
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
    chunk.lastCut = cut_.size();
    if (StatusCode status = ReportBytes()) return status;
    chunk.articlesEnd = chunk.readPos;
    chunk.readPos = 0;
    if (!RoomForAnotherChunk()) return kOk;
  }
}

// Cuts the chunk's complete articles, each once, and counts their features.
// kDataFileInvalid for an article longer than 512 bytes, kBadLineEnd or
// kNulInLine for a line the check refuses so.
StatusCode MatrixLearner::CountChunk(Chunk& chunk) {
  for (;;) {
    const std::uint8_t* start = chunk.buffer.get() + chunk.readPos;
    const std::uint32_t available = chunk.articlesEnd - chunk.readPos;
    // A complete article of at most 512 bytes has its ninth line feed within
    // the first 512 bytes; there is no need to look further.
    const std::uint8_t* const end = start + std::min<std::uint32_t>(available, kMaxArticleBytes);
    ArticleLines lines;
    bool whole = false;
    if (StatusCode status = FindArticleLines(start, end, lines, whole)) return status;
    if (!whole) {
      // Longer than 512 bytes.
      return available >= static_cast<std::uint32_t>(kMaxArticleBytes) ? kDataFileInvalid : kOk;
    }
    if (articleCounter_ >= static_cast<std::uint32_t>(kMaxArticles)) return kTooManyArticles;
    if (withIndex_) {
      NoteDate(start, lines);
      if (StatusCode status =
              RecordArticle(index_, articleCounter_, static_cast<std::uint32_t>(dataPos_),
                            dateValue_, magazineBits_)) {
        return status;
      }
    }
    cut_.push_back({start, lines});
    const std::uint32_t length = lines.lineStart[kLinesPerArticle];
    chunk.readPos += length;
    dataPos_ += length;
    progressBytes_ += length;
    ++articleCounter_;
    ++stamp_;
    for (const auto& target : targets_) {
      CodeArticle(target->Kind(), start, lines, features_);
      target->Count(features_, stamp_);
    }
  }
}

// The index's date value and magazine bits. An article without issue or
// magazine line keeps the previous article's.
void MatrixLearner::NoteDate(const std::uint8_t* article, const ArticleLines& lines) {
  const std::uint32_t issue = LineBegin(lines, 6);
  const std::uint32_t magazine = LineBegin(lines, 7);
  if (article[issue] >= ' ') dateValue_ = ParseNumber(article + issue);
  if (article[magazine] >= ' ') {
    dateValue_ = static_cast<std::uint16_t>(ParseNumber(article + magazine + 1) * 100 + dateValue_);
    magazineBits_ = MagazineBit(static_cast<char>(article[magazine]));
  }
}

bool MatrixLearner::RoomForAnotherChunk() const {
  if (dataPos_ >= dataLength_ - 1 || chunksUsed_ >= g_chunkLimit.load()) return false;
  for (const auto& target : targets_) {
    if (!target->RoomForAnotherChunk(chunksUsed_)) return false;
  }
  return true;
}

// The batch's cut articles again, each article's postings put in place.
StatusCode MatrixLearner::FillingPass() {
  std::size_t next = 0;
  std::uint32_t number = batchFirstArticle_ + 1;
  for (int i = 0; i < chunksUsed_; ++i) {
    for (; next < chunks_[i].lastCut; ++next, ++number) {
      const CutArticle& article = cut_[next];
      ++stamp_;
      for (const auto& target : targets_) {
        CodeArticle(target->Kind(), article.bytes, article.lines, features_);
        target->Fill(features_, stamp_, static_cast<std::uint16_t>(number));
      }
      progressBytes_ += article.lines.lineStart[kLinesPerArticle];
    }
    if (StatusCode status = ReportBytes()) return status;
  }
  return kOk;
}

}  // namespace

std::uint16_t FeatureCountFor(MatrixKind kind) {
  return (kind == MatrixKind::TitleWords || kind == MatrixKind::Names) ? kTextFeatureCount
                                                                       : kNumberFeatureCount;
}

namespace {

StatusCode Learn(const std::string& dataPath, const MatrixJob* jobs, int jobCount, bool withIndex,
                 const ProgressCallback& progress) {
  try {
    MatrixLearner learner(withIndex, progress);
    return learner.Run(dataPath, jobs, jobCount);
  } catch (const std::bad_alloc&) {
    return kOutOfMemory;
  } catch (...) {
    return kRuntimeError;
  }
}

}  // namespace

StatusCode LearnMatrix(const std::string& dataPath, const std::string& ext, MatrixKind kind,
                       bool withIndex, const ProgressCallback& progress) {
  const MatrixJob job{kind, ext.c_str()};
  return Learn(dataPath, &job, 1, withIndex, progress);
}

StatusCode LearnMatrices(const std::string& dataPath, const ProgressCallback& progress) {
  constexpr MatrixJob kJobs[] = {{MatrixKind::TitleWords, "MT1"},
                                 {MatrixKind::Names, "MT2"},
                                 {MatrixKind::IssueYear, "MT3"}};
  return Learn(dataPath, kJobs, 3, true, progress);
}

void SetBatchChunkLimitForTesting(int chunks) {
  g_chunkLimit = (chunks <= 0 || chunks > kMaxChunksPerBatch) ? kMaxChunksPerBatch : chunks;
}

}  // namespace vesko
