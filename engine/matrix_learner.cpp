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

std::atomic<int> g_chunkLimit{0};

// One pass codes every article once, so a feature's postings arrive spread
// over the whole batch. They are kept in chained buckets of 32 (a cache
// line's size) until the batch is written, list by list; a count-then-fill
// scheme would have to keep the articles, or read and code them twice.
constexpr std::uint32_t kBucketPostings = 32;
constexpr std::uint32_t kBucketBytes = 2 * kBucketPostings;
constexpr std::uint32_t kPoolBlockBytes = 65536;
constexpr std::uint32_t kBucketsPerBlock = kPoolBlockBytes / kBucketBytes;
// No article yields more postings than twice its length (a spread editor
// sign doubles).
constexpr std::uint32_t kMaxPostingsPerArticle = 2 * kMaxArticleBytes;
constexpr std::size_t kWriteBytes = 32768;

struct Chunk {
  std::unique_ptr<std::uint8_t[]> buffer{new std::uint8_t[kChunkBytes]};
  std::uint32_t dataEnd = 0;  // one past the last valid byte
  std::uint32_t readPos = 0;  // where the next article starts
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

// One matrix file being learned: the current batch's lists and the file.
class MatrixTarget {
 public:
  explicit MatrixTarget(MatrixKind kind)
      : kind_(kind),
        featureCount_(FeatureCountFor(kind)),
        counts_(featureCount_, 0),
        firstBucket_(featureCount_, 0),
        lastBucket_(featureCount_, 0),
        seenStamp_(featureCount_, 0),
        tableBytes_(BatchTableBytes(featureCount_), 0),
        writeBuffer_(new std::uint8_t[kWriteBytes]) {}

  MatrixKind Kind() const { return kind_; }
  FileHandle File() const { return file_.get(); }
  StatusCode Create(const std::string& path);
  StatusCode WriteHeader(std::uint16_t batches, std::uint32_t articles);

  // True while the batch's postings stay within the memory budget with one
  // more article of any size.
  bool RoomForAnArticle() const {
    return 2 * (std::uint64_t{batchPostings_} + kMaxPostingsPerArticle) <=
           static_cast<std::uint64_t>(MemoryBudget());
  }
  // Adds article `number` to the list of each of its features, once; `stamp`
  // is new for every article.
  void Add(const FeatureList& features, std::uint32_t stamp, std::uint16_t number);
  // Writes the batch's table and lists, then starts an empty batch.
  StatusCode WriteBatch(std::uint32_t articles);

 private:
  std::uint8_t* Bucket(std::uint32_t bucket) {
    return blocks_[bucket / kBucketsPerBlock].get() + (bucket % kBucketsPerBlock) * kBucketBytes;
  }
  std::uint32_t NewBucket();
  StatusCode Write(const std::uint8_t* bytes, std::size_t length);
  StatusCode Flush();

  const MatrixKind kind_;
  const std::uint16_t featureCount_;
  ScopedFile file_;
  std::uint32_t filePos_ = kFirstBatchTable;  // where the next batch table goes
  std::uint32_t batchPostings_ = 0;
  std::vector<std::uint32_t> counts_;  // postings per feature in the batch
  std::vector<std::uint32_t> firstBucket_;
  std::vector<std::uint32_t> lastBucket_;
  std::vector<std::uint32_t> nextBucket_;  // per bucket: the next of its list
  std::uint32_t bucketsUsed_ = 0;
  std::vector<std::unique_ptr<std::uint8_t[]>> blocks_;  // kept for the next batch
  // Instead of clearing seen flags after every article, a feature counts as
  // seen when its stamp equals the current article's.
  std::vector<std::uint32_t> seenStamp_;
  std::vector<std::uint8_t> tableBytes_;
  std::unique_ptr<std::uint8_t[]> writeBuffer_;
  std::size_t writeEnd_ = 0;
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

std::uint32_t MatrixTarget::NewBucket() {
  if (bucketsUsed_ == blocks_.size() * kBucketsPerBlock) {
    blocks_.emplace_back(new std::uint8_t[kPoolBlockBytes]);
    nextBucket_.resize(blocks_.size() * kBucketsPerBlock);
  }
  return bucketsUsed_++;
}

void MatrixTarget::Add(const FeatureList& features, std::uint32_t stamp, std::uint16_t number) {
  // Counted in a local: through the byte stores below the compiler would
  // otherwise reload and store the member for every posting.
  std::uint32_t added = 0;
  const int count = features.count;
  for (int i = 0; i < count; ++i) {
    const std::uint16_t f = features.codes[i];
    if (f >= featureCount_ || seenStamp_[f] == stamp) continue;  // 15876, 15877 have no list
    seenStamp_[f] = stamp;
    const std::uint32_t n = counts_[f]++;
    if (n % kBucketPostings == 0) {
      const std::uint32_t bucket = NewBucket();
      if (n == 0) {
        firstBucket_[f] = bucket;
      } else {
        nextBucket_[lastBucket_[f]] = bucket;
      }
      lastBucket_[f] = bucket;
    }
    EncodeU16(Bucket(lastBucket_[f]) + (n % kBucketPostings) * 2, number);
    ++added;
  }
  batchPostings_ += added;
}

StatusCode MatrixTarget::WriteBatch(std::uint32_t articles) {
  const std::uint32_t k = featureCount_;
  std::uint32_t start = 0;
  for (std::uint32_t f = 0; f < k; ++f) {
    EncodeU32(&tableBytes_[TableEntryOffset(ListStartEntry(f))], start);
    start += counts_[f];
  }
  const auto next = static_cast<std::uint32_t>(BatchEnd(filePos_, k, start));
  EncodeU32(&tableBytes_[TableEntryOffset(ListStartEntry(k))], start);
  EncodeU32(&tableBytes_[TableEntryOffset(ArticleCountEntry(k))], articles);
  EncodeU32(&tableBytes_[TableEntryOffset(NextTableEntry(k))], next);
  if (StatusCode status = FileWriteAll(file_.get(), tableBytes_.data(), tableBytes_.size())) {
    return status;
  }
  for (std::uint32_t f = 0; f < k; ++f) {
    std::uint32_t left = counts_[f];
    for (std::uint32_t bucket = firstBucket_[f]; left > 0; bucket = nextBucket_[bucket]) {
      const std::uint32_t take = std::min(left, kBucketPostings);
      if (StatusCode status = Write(Bucket(bucket), take * 2)) return status;
      left -= take;
    }
  }
  if (StatusCode status = Flush()) return status;
  filePos_ = next;
  std::fill(counts_.begin(), counts_.end(), 0);
  bucketsUsed_ = 0;
  batchPostings_ = 0;
  return kOk;
}

StatusCode MatrixTarget::Write(const std::uint8_t* bytes, std::size_t length) {
  // A bucket never straddles the buffer's end: both sizes are powers of two.
  if (writeEnd_ + length > kWriteBytes) {
    if (StatusCode status = Flush()) return status;
  }
  std::memcpy(writeBuffer_.get() + writeEnd_, bytes, length);
  writeEnd_ += length;
  return kOk;
}

StatusCode MatrixTarget::Flush() {
  StatusCode status = FileWriteAll(file_.get(), writeBuffer_.get(), writeEnd_);
  writeEnd_ = 0;
  return status;
}

struct MatrixJob {
  MatrixKind kind;
  const char* ext;
};

// Reads the data file once, chunk by chunk; cuts each article into its lines
// once and adds it to the lists of every matrix. A batch is written when a
// matrix runs out of memory, and at the end.
class MatrixLearner {
 public:
  MatrixLearner(bool withIndex, const ProgressCallback& progress)
      : withIndex_(withIndex), progress_(progress) {}

  ~MatrixLearner() { ReleaseArticleIndex(index_); }

  StatusCode Run(const std::string& dataPath, const MatrixJob* jobs, int jobCount);

 private:
  StatusCode ReadChunk();
  StatusCode LearnChunk();
  StatusCode LearnArticle(const std::uint8_t* article, const ArticleLines& lines);
  void NoteDate(const std::uint8_t* article, const ArticleLines& lines);
  bool RoomForAnArticle() const;
  StatusCode WriteBatch();
  StatusCode Report(int percent);
  StatusCode WriteHeaders();

  const bool withIndex_;
  const ProgressCallback& progress_;

  std::vector<std::unique_ptr<MatrixTarget>> targets_;
  FeatureList features_{};
  std::uint32_t stamp_ = 0;  // one per article, for MatrixTarget's seen flags

  Chunk chunk_;
  int batchChunks_ = 0;  // chunks read since the batch began
  ScopedFile dataFile_;
  std::int64_t dataLength_ = 0;

  std::uint16_t dateValue_ = 0;
  std::uint8_t magazineBits_ = 0;
  ArticleIndex index_;

  std::uint32_t articleCounter_ = 0;
  std::uint32_t batchFirstArticle_ = 0;
  std::uint16_t batches_ = 0;
  std::int64_t dataPos_ = 0;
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
  if (withIndex_) {
    if (StatusCode status = OpenArticleIndex(index_, dataPath)) return status;
  }
  if (StatusCode status = WriteHeaders()) return status;

  // The one stray byte after the last article may be anything.
  while (dataPos_ < dataLength_ - 1) {
    if (StatusCode status = ReadChunk()) return status;
    if (StatusCode status = LearnChunk()) return status;
    if (++batchChunks_ == g_chunkLimit.load() && articleCounter_ > batchFirstArticle_) {
      if (StatusCode status = WriteBatch()) return status;
    }
    if (StatusCode status = Report(static_cast<int>(dataPos_ * 100 / dataLength_))) return status;
  }
  if (articleCounter_ > batchFirstArticle_) {
    if (StatusCode status = WriteBatch()) return status;
  }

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

// The next chunk of the file after the start of an article the last chunk
// cut off, which stays below 512 bytes: a longer one is refused when cut.
StatusCode MatrixLearner::ReadChunk() {
  const std::uint32_t kept = chunk_.dataEnd - chunk_.readPos;
  std::memmove(chunk_.buffer.get(), chunk_.buffer.get() + chunk_.readPos, kept);
  std::uint16_t count = 0;
  const auto wanted = static_cast<std::uint16_t>(kChunkBytes - kept);
  if (StatusCode status = FileRead(dataFile_.get(), chunk_.buffer.get() + kept, wanted, count)) {
    return status;
  }
  if (count == 0) return kUnexpectedEnd;
  chunk_.dataEnd = kept + count;
  chunk_.readPos = 0;
  return kOk;
}

// Learns the chunk's complete articles. kDataFileInvalid for an article
// longer than 512 bytes, kBadLineEnd or kNulInLine for a line the check
// refuses so, kTooManyArticles past kMaxArticles.
StatusCode MatrixLearner::LearnChunk() {
  for (;;) {
    const std::uint8_t* start = chunk_.buffer.get() + chunk_.readPos;
    const std::uint32_t available = chunk_.dataEnd - chunk_.readPos;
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
    if (StatusCode status = LearnArticle(start, lines)) return status;
    const std::uint32_t length = lines.lineStart[kLinesPerArticle];
    chunk_.readPos += length;
    dataPos_ += length;
  }
}

StatusCode MatrixLearner::LearnArticle(const std::uint8_t* article, const ArticleLines& lines) {
  if (articleCounter_ > batchFirstArticle_ && !RoomForAnArticle()) {
    if (StatusCode status = WriteBatch()) return status;
  }
  if (withIndex_) {
    NoteDate(article, lines);
    if (StatusCode status =
            RecordArticle(index_, articleCounter_, static_cast<std::uint32_t>(dataPos_),
                          dateValue_, magazineBits_)) {
      return status;
    }
  }
  ++articleCounter_;
  ++stamp_;
  for (const auto& target : targets_) {
    CodeArticle(target->Kind(), article, lines, features_);
    target->Add(features_, stamp_, static_cast<std::uint16_t>(articleCounter_));
  }
  return kOk;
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

bool MatrixLearner::RoomForAnArticle() const {
  for (const auto& target : targets_) {
    if (!target->RoomForAnArticle()) return false;
  }
  return true;
}

StatusCode MatrixLearner::WriteBatch() {
  for (const auto& target : targets_) {
    if (StatusCode status = target->WriteBatch(articleCounter_ - batchFirstArticle_)) {
      return status;
    }
  }
  ++batches_;
  batchFirstArticle_ = articleCounter_;
  batchChunks_ = 0;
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

void SetBatchChunkLimitForTesting(int chunks) { g_chunkLimit = chunks > 0 ? chunks : 0; }

}  // namespace vesko
