#include "register_files.h"

#include <bit>
#include <cstring>
#include <new>

#include "article.h"
#include "coding.h"
#include "register_hold.h"

namespace vesko {

namespace {

// Opens the companion file `ext` of the data file at dataPath and checks its
// header. failedPath names the file when the open itself fails.
StatusCode OpenCompanion(const std::string& dataPath, const char* ext, std::uint16_t version,
                         ScopedFile& file, CompanionHeader& header, std::string& failedPath) {
  std::string path;
  if (StatusCode status = DerivedPath(dataPath, ext, path)) return status;
  if (StatusCode status = FileOpen(path, kOpenReadOnly, file.out())) {
    failedPath = path;
    return status;
  }
  std::uint8_t bytes[kHeaderSize];
  std::uint16_t count = 0;
  if (FileRead(file.get(), bytes, kHeaderSize, count) != kOk || count != kHeaderSize ||
      !DecodeHeader(bytes, version, header)) {
    return kMatrixInvalid;
  }
  return kOk;
}

// Rolls back an append a crash interrupted, then opens the data file and holds
// the register while it is open: no learning or append meanwhile.
StatusCode OpenDataFile(const std::string& path, OpenRegister& files) {
  if (StatusCode status = RecoverInterruptedAppend(path)) return status;
  if (StatusCode status = FileOpen(path, kOpenReadOnly, files.dataFile.out())) return status;
  if (StatusCode status = FileLockRegister(files.dataFile.get(), false)) return status;
  InodeLinks identity;
  if (StatusCode status = FileInodeLinks(files.dataFile.get(), identity)) return status;
  files.dataPath = path;
  files.dataInode = identity.inode;
  return kOk;
}

StatusCode OpenMatrices(const std::string& path, OpenRegister& files) {
  struct {
    const char* ext;
    MatrixFile& matrix;
  } matrices[] = {
      {"MT1", files.titleMatrix}, {"MT2", files.nameMatrix}, {"MT3", files.issueMatrix}};
  for (auto& [ext, matrix] : matrices) {
    std::string unnamed;  // a matrix file that does not open is reported as such
    if (OpenCompanion(path, ext, kMatrixVersion, matrix.file, matrix.header, unnamed) != kOk) {
      return kMatrixOpenFailed;
    }
  }
  const std::uint32_t n = files.issueMatrix.ArticleCount();
  // Every size below is derived from N; a count past the learner's limit is a
  // damaged file, not a register.
  if (n > static_cast<std::uint32_t>(kMaxArticles)) return kMatrixInvalid;
  files.articleCount = static_cast<std::int32_t>(n);
  return kOk;
}

void SizeSearchState(std::uint32_t n, SearchState& search) {
  search.score.assign(n + 1, 0);
  search.histogram.assign(257, 0);
  search.postingBuffer.resize(n);
}

StatusCode ReadMagazineIndex(const std::string& path, OpenRegister& files,
                             std::string& failedPath) {
  ScopedFile file;
  CompanionHeader header;
  if (StatusCode status =
          OpenCompanion(path, "IX2", kMagazineIndexVersion, file, header, failedPath)) {
    return status;
  }
  const std::uint32_t n = static_cast<std::uint32_t>(files.articleCount);
  files.magazineSets.assign(MagazineIndexBodyBytes(n), 0);
  return FileReadAll(file.get(), files.magazineSets.data(), files.magazineSets.size());
}

StatusCode ReadDateIndex(const std::string& path, OpenRegister& files, std::string& failedPath) {
  ScopedFile file;
  CompanionHeader header;
  if (StatusCode status = OpenCompanion(path, "IX3", kDateIndexVersion, file, header, failedPath)) {
    return status;
  }
  const std::uint32_t n = static_cast<std::uint32_t>(files.articleCount);
  static_assert(sizeof files.dateOrder[0] == 2);
  files.dateOrder.assign(n, 0);
  // The file's little-endian numbers are read in place, without a copy.
  auto* raw = reinterpret_cast<std::uint8_t*>(files.dateOrder.data());
  if (StatusCode status = FileReadAll(file.get(), raw, DateIndexBodyBytes(n))) return status;
  // The listing indexes the scores with these numbers, and stops once it has
  // sent as many hits as the histogram counts: every article exactly once.
  // Bytes, not bits, and no branch per entry: this runs at every open.
  std::vector<std::uint8_t> listed(n);
  std::uint8_t twice = 0;
  for (std::uint32_t i = 0; i < n; ++i) {
    if constexpr (std::endian::native != std::endian::little) {
      files.dateOrder[i] = DecodeU16(raw + DateEntryOffset(i));
    }
    const std::uint16_t k = files.dateOrder[i];
    if (k >= n) return kIndexInvalid;
    twice |= listed[k];
    listed[k] = 1;
  }
  return twice ? kIndexInvalid : kOk;
}

StatusCode OpenRecordIndex(const std::string& path, OpenRegister& files, std::string& failedPath) {
  CompanionHeader header;
  return OpenCompanion(path, "IX1", kRecordIndexVersion, files.recordIndexFile, header, failedPath);
}

// IX1 knows where the last learned article ends. A data file that goes on
// past it (beyond one stray byte) or ends before it was changed since the
// register was learned: its new articles would never be found, or the hits
// would show other articles' lines.
StatusCode CheckLearnedLength(OpenRegister& files) {
  std::uint8_t bytes[kRecordEntryBytes];
  std::uint16_t count = 0;
  const auto n = static_cast<std::uint32_t>(files.articleCount);
  if (StatusCode status = FileReadAt(files.recordIndexFile.get(),
                                     static_cast<std::int32_t>(RecordEntryOffset(n)), bytes,
                                     kRecordEntryBytes, count)) {
    return status;
  }
  if (count != kRecordEntryBytes) return kIndexInvalid;
  const std::uint32_t learnedEnd = DecodeU32(bytes);
  files.learnedEnd = learnedEnd;
  std::int32_t length = 0;
  if (StatusCode status = FileLength(files.dataFile.get(), length)) return status;
  const auto actual = static_cast<std::uint32_t>(length);
  return actual < learnedEnd || actual - learnedEnd > 1 ? kRegisterStale : kOk;
}

StatusCode OpenSteps(const std::string& userPath, Database& db, std::string& failedPath) {
  std::string path;
  // A data path that can have no companion files fails before anything is touched.
  StatusCode status = ResolveDataPath(userPath, path);
  if (status == kOk) status = OpenDataFile(path, db.files);
  if (status != kOk) {
    failedPath = path.empty() ? userPath : path;
    return status;
  }
  if ((status = OpenMatrices(path, db.files))) return status;
  SizeSearchState(static_cast<std::uint32_t>(db.files.articleCount), db.search);
  if ((status = ReadMagazineIndex(path, db.files, failedPath))) return status;
  if ((status = ReadDateIndex(path, db.files, failedPath))) return status;
  if ((status = OpenRecordIndex(path, db.files, failedPath))) return status;
  return CheckLearnedLength(db.files);
}

}  // namespace

StatusCode RefreshArticleMaps(const OpenRegister& files) {
  if (StatusCode status = files.recordIndexBytes.Refresh(files.recordIndexFile.get())) {
    return status;
  }
  return files.dataBytes.Refresh(files.dataFile.get());
}

StatusCode VerifyArticleReads(const OpenRegister& files) {
  if (StatusCode status = files.recordIndexBytes.Verify(files.recordIndexFile.get())) {
    return status;
  }
  return files.dataBytes.Verify(files.dataFile.get());
}

StatusCode ReadArticleRange(const OpenRegister& files, std::int32_t k, std::uint32_t& start,
                            std::uint32_t& end) {
  if (!files.recordIndexBytes.Refreshed()) {
    if (StatusCode status = files.recordIndexBytes.Refresh(files.recordIndexFile.get())) {
      return status;
    }
  }
  std::uint8_t range[2 * kRecordEntryBytes];
  if (StatusCode status = files.recordIndexBytes.Copy(
          RecordEntryOffset(static_cast<std::uint32_t>(k)), range, sizeof range)) {
    return status;
  }
  start = DecodeU32(range);
  end = DecodeU32(range + kRecordEntryBytes);
  return kOk;
}

StatusCode ReadArticleBytes(const OpenRegister& files, std::uint32_t start, std::uint32_t end,
                            char* record) {
  // Learning never writes a range longer than one article may be.
  if (end < start || end - start > kMaxArticleBytes || start > INT32_MAX) return kIndexInvalid;
  if (!files.dataBytes.Refreshed()) {
    if (StatusCode status = files.dataBytes.Refresh(files.dataFile.get())) return status;
  }
  if (StatusCode status = files.dataBytes.Copy(start, record, end - start)) return status;
  // The NUL, and zeros for the lines of an article cut short.
  std::memset(record + (end - start), 0, 2 * kLinesPerArticle);
  return kOk;
}

void SetRegisterAside(OpenRegister& files) {
  // A mapping keeps the open file, and so its locks, alive: it goes first.
  files.dataBytes.Release();
  static_cast<void>(files.dataFile.Close());
}

StatusCode TakeRegisterBack(OpenRegister& files) {
  if (files.dataFile) return kOk;
  ScopedFile data;
  if (StatusCode status = FileOpen(files.dataPath, kOpenReadOnly, data.out())) return status;
  if (StatusCode status = FileLockRegister(data.get(), false)) return status;
  InodeLinks identity;
  if (StatusCode status = FileInodeLinks(data.get(), identity)) return status;
  if (identity.inode != files.dataInode) return kRegisterStale;
  std::int32_t length = 0;
  if (StatusCode status = FileLength(data.get(), length)) return status;
  // Appended articles lie after the learned ones and change none of them.
  if (static_cast<std::uint32_t>(length) < files.learnedEnd) return kRegisterStale;
  files.dataFile.out() = data.get();
  data.out() = 0;
  return kOk;
}

StatusCode OpenDatabase(const std::string& path, std::unique_ptr<Database>& database,
                        std::string& failedPath) {
  database.reset();
  failedPath.clear();
  try {
    auto db = std::make_unique<Database>();
    if (StatusCode status = OpenSteps(path, *db, failedPath)) return status;
    database = std::move(db);
    return kOk;
  } catch (const std::bad_alloc&) {
    return kOutOfMemory;
  }
}

}  // namespace vesko
