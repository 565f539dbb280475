// A learned register held open for searching, and the state of its search.
// The data file and the six companion files stay open and are read through
// mappings. The files' layout is in register_format.h.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "article.h"
#include "file_access.h"
#include "mapped_file.h"
#include "register_format.h"
#include "status.h"

namespace vesko {

// One open matrix file and its header.
struct MatrixFile {
  ScopedFile file;
  CompanionHeader header;
  // What the search reads, without a system call per feature; it follows
  // the file's length (see MappedFile), whatever the record's constness.
  mutable MappedFile bytes;

  std::uint16_t FeatureCount() const { return header.featureCount; }
  std::uint16_t BatchCount() const { return header.batchCount; }
  std::uint32_t ArticleCount() const { return header.articleCount; }
};

// The open register: its files and what is read of them once. Every file
// closes when it is destroyed; there is no other way to close it.
struct OpenRegister {
  // The register lock is held through this handle; closed while the register
  // is set aside between jobs (SetRegisterAside).
  ScopedFile dataFile;
  std::string dataPath;        // with links followed
  std::uint64_t dataInode = 0;
  std::uint32_t learnedEnd = 0;  // where the last learned article ends
  MatrixFile titleMatrix;      // MT1
  MatrixFile nameMatrix;       // MT2
  MatrixFile issueMatrix;      // MT3
  ScopedFile recordIndexFile;  // IX1
  ScopedFile magazineIndexFile;  // IX2
  ScopedFile dateIndexFile;      // IX3
  std::int32_t articleCount = 0;
  // Every article has a magazine bit in IX2: with all four magazines chosen
  // the search need not look at IX2.
  bool everyArticleHasAMagazine = false;
  // What the search and the listing read, without a system call per hit.
  // IX2 and IX3 are mapped whole at the open, which checked them; the reads
  // in their bodies are guarded (MappedFile) and verified like the others.
  mutable MappedFile recordIndexBytes;  // IX1
  mutable MappedFile magazineBytes;     // IX2: a half byte per article
  mutable MappedFile dateBytes;         // IX3: article numbers, oldest issue first
  mutable MappedFile dataBytes;
  // Each article's position in IX3, made by the listing once the register is
  // walked a second time (a window or a server searches it many times, a
  // single search does not pay for it); empty until then.
  std::vector<std::uint16_t> dateRank;
  std::uint32_t hitWalks = 0;
};

// What a search leaves for the threshold commands and the listing.
struct SearchState {
  std::vector<std::uint16_t> score;          // N + 1; entry k + 1 is article k
  std::vector<std::uint16_t> histogram;      // 257 levels
  // All scores are 0, as the open leaves them: the next search need not clear them.
  bool scoresClear = true;
  std::uint16_t level = 0;
  std::uint16_t maxLevel = 0;
  std::uint16_t minLevel = 0;
  std::uint16_t totalWeight = 0;
  std::uint16_t hitsListed = 0;
};

struct Database {
  OpenRegister files;
  SearchState search;
};

// Room for one article as ReadArticleBytes leaves it: its bytes, a NUL, and
// zeros that keep the missing lines of an article cut short empty, and that
// CutArticleLines may look at.
inline constexpr std::size_t kArticleZeros = 2 * kLinesPerArticle + kCutLookAhead;
inline constexpr std::size_t kArticleBufferSize = kMaxArticleBytes + kArticleZeros;

// Maps IX1, IX3 and the data file unless they are mapped and no read of them
// failed since (another program may have shortened them, and restored them
// since): before every walk over the hits, without a system call in the
// usual case. The reads below map them on their own the first time.
[[nodiscard]] StatusCode RefreshArticleMaps(const OpenRegister& files);
// After a walk: kReadError when IX1, IX3 or the data file is now shorter than
// what was read of it (the last page of a shortened file reads as zeros).
[[nodiscard]] StatusCode VerifyArticleReads(const OpenRegister& files);

// The date order's entries from `first` on (0-based, oldest first), `count`
// of them, read from IX3 into `articles`; kReadError when IX3 was shortened.
// Each entry is below the article count only as long as IX3 is as the open
// checked it: the caller checks them.
[[nodiscard]] StatusCode ReadDateOrder(const OpenRegister& files, std::uint32_t first,
                                       std::uint32_t count, std::uint16_t* articles);

// Where article k (0-based) lies in the data file, read from IX1.
[[nodiscard]] StatusCode ReadArticleRange(const OpenRegister& files, std::int32_t k,
                                          std::uint32_t& start, std::uint32_t& end);
// The article's bytes from the data file into `record` (kArticleBufferSize
// bytes), followed by kArticleZeros zeros, ready for CutArticleLines.
// kIndexInvalid for a range no learned register holds, kReadError when the
// data file ends early.
[[nodiscard]] StatusCode ReadArticleBytes(const OpenRegister& files, std::uint32_t start,
                                          std::uint32_t end, char* record);

// Opens the register whose data file is at `path` (links followed, see
// register_hold.h; an append a crash interrupted is rolled back first). On
// success `database` holds it; on failure it is empty and failedPath names
// the file whose open failed (data file or index file), else it is empty.
// kRegisterStale when the data file was changed since the register was
// learned (it does not end where the last learned article ends, or one
// stray byte after it).
[[nodiscard]] StatusCode OpenDatabase(const std::string& path, std::unique_ptr<Database>& database,
                                      std::string& failedPath);

// Between jobs: lets go of the register, so that other programs may learn it
// or append to it meanwhile. Closes the data file and its mapping, and with
// them every lock this process has on it; the companion files stay open as
// they were learned, and what the search found stays.
void SetRegisterAside(OpenRegister& files);

// Takes a register set aside back for a job that lists its hits: reopens
// the data file and holds the register shared again. Returns kOk (also when
// it was not set aside); kAccessDenied while another program learns it or
// appends to it; kRegisterStale when the data file is no longer the one that
// was learned or is shorter than what was learned, so the hits would show
// other lines; or the failing file operation's status (the register stays
// set aside). Articles appended since are not among the hits: the next
// search opens the register anew.
[[nodiscard]] StatusCode TakeRegisterBack(OpenRegister& files);

}  // namespace vesko
