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
}

// Opens an index file, checks its header and maps it; kReadError when it is
// shorter than its body of `bodyBytes`.
StatusCode MapIndexFile(const std::string& path, const char* ext, std::uint16_t version,
                        std::uint32_t bodyBytes, ScopedFile& file, MappedFile& bytes,
                        std::string& failedPath) {
  CompanionHeader header;
  if (StatusCode status = OpenCompanion(path, ext, version, file, header, failedPath)) {
    return status;
  }
  if (StatusCode status = bytes.Refresh(file.get())) return status;
  return bytes.Size() < kHeaderSize + bodyBytes ? kReadError : kOk;
}

struct MagazineScan {
  const std::uint8_t* body;
  std::uint32_t articles;
  bool everyArticleHasAMagazine;
};

StatusCode ScanMagazines(void* context) {
  MagazineScan& scan = *static_cast<MagazineScan*>(context);
  bool all = true;
  for (std::uint32_t k = 0; k < scan.articles; ++k) {
    all &= MagazineBitsAt(scan.body, k) != 0;
  }
  scan.everyArticleHasAMagazine = all;
  return kOk;
}

StatusCode MapMagazineIndex(const std::string& path, OpenRegister& files,
                            std::string& failedPath) {
  const auto n = static_cast<std::uint32_t>(files.articleCount);
  if (StatusCode status =
          MapIndexFile(path, "IX2", kMagazineIndexVersion, MagazineIndexBodyBytes(n),
                       files.magazineIndexFile, files.magazineBytes, failedPath)) {
    return status;
  }
  MagazineScan scan{files.magazineBytes.Bytes() + kHeaderSize, n, false};
  if (StatusCode status = files.magazineBytes.ReadInPlace(ScanMagazines, &scan)) return status;
  files.everyArticleHasAMagazine = scan.everyArticleHasAMagazine;
  return kOk;
}

// The listing indexes the scores with the date order's numbers, and stops
// once it has sent as many hits as the histogram counts: every article must
// be there exactly once. A bit per article, on the stack, and no branch per
// entry: this runs at every open.
struct DateOrderCheck {
  const std::uint8_t* body;
  std::uint32_t articles;
};

StatusCode CheckDateOrder(void* context) {
  const DateOrderCheck& check = *static_cast<DateOrderCheck*>(context);
  std::uint8_t listed[kMaxArticles / 8 + 1] = {};
  std::uint8_t twice = 0;
  for (std::uint32_t i = 0; i < check.articles; ++i) {
    const std::uint16_t k = DecodeU16(check.body + DateEntryOffset(i));
    if (k >= check.articles) return kIndexInvalid;
    const auto bit = static_cast<std::uint8_t>(1u << (k % 8));
    twice |= listed[k / 8] & bit;
    listed[k / 8] |= bit;
  }
  return twice ? kIndexInvalid : kOk;
}

StatusCode MapDateIndex(const std::string& path, OpenRegister& files, std::string& failedPath) {
  const auto n = static_cast<std::uint32_t>(files.articleCount);
  if (StatusCode status = MapIndexFile(path, "IX3", kDateIndexVersion, DateIndexBodyBytes(n),
                                       files.dateIndexFile, files.dateBytes, failedPath)) {
    return status;
  }
  DateOrderCheck check{files.dateBytes.Bytes() + kHeaderSize, n};
  return files.dateBytes.ReadInPlace(CheckDateOrder, &check);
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
  if ((status = MapMagazineIndex(path, db.files, failedPath))) return status;
  if ((status = MapDateIndex(path, db.files, failedPath))) return status;
  if ((status = OpenRecordIndex(path, db.files, failedPath))) return status;
  return CheckLearnedLength(db.files);
}

}  // namespace

StatusCode RefreshArticleMaps(const OpenRegister& files) {
  if (StatusCode status = files.recordIndexBytes.Ensure(files.recordIndexFile.get())) {
    return status;
  }
  if (StatusCode status = files.dateBytes.Ensure(files.dateIndexFile.get())) return status;
  return files.dataBytes.Ensure(files.dataFile.get());
}

StatusCode VerifyArticleReads(const OpenRegister& files) {
  if (StatusCode status = files.recordIndexBytes.Verify(files.recordIndexFile.get())) {
    return status;
  }
  if (StatusCode status = files.dateBytes.Verify(files.dateIndexFile.get())) return status;
  return files.dataBytes.Verify(files.dataFile.get());
}

StatusCode ReadDateOrder(const OpenRegister& files, std::uint32_t first, std::uint32_t count,
                         std::uint16_t* articles) {
  static_assert(sizeof articles[0] == 2);
  auto* raw = reinterpret_cast<std::uint8_t*>(articles);
  if (StatusCode status = files.dateBytes.Copy(kHeaderSize + DateEntryOffset(first), raw,
                                               DateIndexBodyBytes(count))) {
    return status;
  }
  // The file's little-endian numbers were copied as they are.
  if constexpr (std::endian::native != std::endian::little) {
    for (std::uint32_t i = 0; i < count; ++i) articles[i] = DecodeU16(raw + DateEntryOffset(i));
  }
  return kOk;
}

StatusCode ReadArticleRange(const OpenRegister& files, std::int32_t k, std::uint32_t& start,
                            std::uint32_t& end) {
  if (StatusCode status = files.recordIndexBytes.Ensure(files.recordIndexFile.get())) {
    return status;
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
  if (StatusCode status = files.dataBytes.Ensure(files.dataFile.get())) return status;
  if (StatusCode status = files.dataBytes.Copy(start, record, end - start)) return status;
  // The NUL, zeros for the lines of an article cut short, and for the cutter's look ahead.
  std::memset(record + (end - start), 0, kArticleZeros);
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
