#include "register_files.h"

#include <cstring>
#include <new>

#include "append_journal.h"
#include "article.h"
#include "coding.h"

namespace vesko {

namespace {

constexpr char kSignature[4] = {'Z', 'R', 'M', 'X'};

bool ReadHeader(FileHandle file, std::uint8_t* header, std::uint16_t version) {
  std::uint16_t count = 0;
  if (FileRead(file, header, kHeaderSize, count) != kOk || count != kHeaderSize) return false;
  return std::memcmp(header, kSignature, 4) == 0 && DecodeU16(header + 4) == version;
}

void CloseHandle(FileHandle& handle) {
  if (handle != 0) FileClose(handle);
  handle = 0;
}

}  // namespace

void EncodeHeader(std::uint8_t* bytes, std::uint16_t version, std::uint16_t featureCount,
                  std::uint16_t batchCount, std::uint32_t articleCount) {
  std::memset(bytes, 0, kHeaderSize);
  std::memcpy(bytes, kSignature, 4);
  EncodeU16(bytes + 4, version);
  EncodeU16(bytes + 10, featureCount);
  EncodeU16(bytes + 12, batchCount);
  EncodeU32(bytes + 16, articleCount);
}

std::uint16_t MatrixFile::FeatureCount() const { return DecodeU16(header + 10); }
std::uint16_t MatrixFile::BatchCount() const { return DecodeU16(header + 12); }
std::uint32_t MatrixFile::ArticleCount() const { return DecodeU32(header + 16); }

bool CheckMatrixHeader(MatrixFile& matrix) {
  return ReadHeader(matrix.file, matrix.header, kMatrixVersion);
}

bool CheckIndexHeader(FileHandle file, std::uint16_t version) {
  std::uint8_t header[kHeaderSize];
  return ReadHeader(file, header, version);
}

std::unique_ptr<MatrixFile> OpenMatrix(const std::string& path) {
  std::unique_ptr<MatrixFile> matrix(new (std::nothrow) MatrixFile);
  if (!matrix) return nullptr;
  matrix->features.count = 0;
  matrix->status = FileOpen(path, kOpenReadOnly, matrix->file);
  if (matrix->status != kOk) return matrix;
  if (!CheckMatrixHeader(*matrix)) {
    matrix->status = kMatrixInvalid;
    return matrix;
  }
  matrix->firstPostings = 4u * matrix->FeatureCount() + 32;
  matrix->cursor.reset(new (std::nothrow) TableCursor);
  if (!matrix->cursor) {
    matrix->status = kOutOfMemory;
    return matrix;
  }
  matrix->cursor->file = matrix->file;
  matrix->cursor->firstTable = FileTell(matrix->file);
  // Every table position is counted from here; a lost position would read
  // wrong lists without any error.
  if (matrix->cursor->firstTable != kHeaderSize) {
    matrix->status = kRuntimeError;
    return matrix;
  }
  matrix->cursor->codeBound = matrix->FeatureCount();
  return matrix;
}

void CloseMatrix(std::unique_ptr<MatrixFile>& matrix) {
  if (!matrix) return;
  matrix->cursor.reset();
  CloseHandle(matrix->file);
  matrix.reset();
}

Database::~Database() { ReleaseDatabase(*this); }

void ReleaseDatabase(Database& db) {
  db.dateOrder = {};
  CloseHandle(db.recordIndexFile);
  db.magazineSets = {};
  db.postingBuffer = {};
  db.scores.reset();
  CloseMatrix(db.issueMatrix);
  CloseMatrix(db.nameMatrix);
  CloseMatrix(db.titleMatrix);
  CloseHandle(db.dataFile);
}

void CloseDatabase(std::unique_ptr<Database>& database) {
  if (database) ReleaseDatabase(*database);
  database.reset();
}

namespace {

// The steps after the record exists; returns the failing step's status.
StatusCode OpenSteps(Database& db, const std::string& path, std::string& failedPath) {
  std::string names[6];
  const char* exts[6] = {"MT1", "MT2", "MT3", "IX1", "IX2", "IX3"};
  for (int i = 0; i < 6; ++i) {
    if (StatusCode status = DerivedPath(path, exts[i], names[i])) {
      failedPath = path;
      return status;
    }
  }
  // An append that a crash interrupted is rolled back before anything is read.
  if (StatusCode status = RecoverInterruptedAppend(path)) {
    failedPath = path;
    return status;
  }
  if (StatusCode status = FileOpen(path, kOpenReadOnly, db.dataFile)) {
    failedPath = path;
    return status;
  }
  // Held while the register is open: no learning or append meanwhile.
  if (StatusCode status = FileLockRegister(db.dataFile, false)) {
    failedPath = path;
    return status;
  }
  std::unique_ptr<MatrixFile>* matrices[3] = {&db.titleMatrix, &db.nameMatrix, &db.issueMatrix};
  for (int i = 0; i < 3; ++i) {
    *matrices[i] = OpenMatrix(names[i]);
    if (!*matrices[i]) return kOutOfMemory;
    if ((*matrices[i])->status != kOk) return kMatrixOpenFailed;
  }
  std::uint32_t n = db.issueMatrix->ArticleCount();
  // Every size below is derived from N; a count past the learner's limit is a
  // damaged file, not a register.
  if (n > static_cast<std::uint32_t>(kMaxArticles)) return kMatrixInvalid;
  db.articleCount = static_cast<std::int32_t>(n);

  ScopedFile magazines, dates;
  try {
    db.scores = std::make_unique<ScoreTable>();
    db.scores->size = static_cast<std::uint16_t>(n + 1);
    db.scores->score.assign(n + 1, 0);
    db.scores->histogram.assign(257, 0);
    db.postingBuffer.assign(n, 0);
  } catch (const std::bad_alloc&) {
    return kOutOfMemory;
  }

  if (StatusCode status = FileOpen(names[4], kOpenReadOnly, magazines.out())) {
    failedPath = names[4];
    return status;
  }
  if (!CheckIndexHeader(magazines.get(), kMagazineIndexVersion)) return kMatrixInvalid;
  try {
    db.magazineSets.assign(n / 2 + 1, 0);
  } catch (const std::bad_alloc&) {
    return kOutOfMemory;
  }
  if (StatusCode status = FileReadAll(magazines.get(), db.magazineSets.data(), n / 2 + 1)) {
    return status;
  }
  if (StatusCode status = magazines.Close()) return status;

  if (StatusCode status = FileOpen(names[5], kOpenReadOnly, dates.out())) {
    failedPath = names[5];
    return status;
  }
  if (!CheckIndexHeader(dates.get(), kDateIndexVersion)) return kMatrixInvalid;
  std::vector<std::uint8_t> raw;
  try {
    raw.assign(2 * std::size_t{n}, 0);
    db.dateOrder.assign(n, 0);
  } catch (const std::bad_alloc&) {
    return kOutOfMemory;
  }
  if (StatusCode status = FileReadAll(dates.get(), raw.data(), raw.size())) return status;
  for (std::uint32_t i = 0; i < n; ++i) {
    db.dateOrder[i] = DecodeU16(raw.data() + 2 * i);
    // The listing indexes the scores with these numbers.
    if (db.dateOrder[i] >= n) return kIndexInvalid;
  }
  if (StatusCode status = dates.Close()) return status;

  if (StatusCode status = FileOpen(names[3], kOpenReadOnly, db.recordIndexFile)) {
    failedPath = names[3];
    return status;
  }
  if (!CheckIndexHeader(db.recordIndexFile, kRecordIndexVersion)) return kMatrixInvalid;
  return kOk;
}

}  // namespace

std::unique_ptr<Database> OpenDatabase(const std::string& path, std::string& failedPath) {
  failedPath.clear();
  std::unique_ptr<Database> db(new (std::nothrow) Database);
  if (!db) return nullptr;
  db->status = OpenSteps(*db, path, failedPath);
  if (db->status != kOk) ReleaseDatabase(*db);
  return db;
}

}  // namespace vesko
