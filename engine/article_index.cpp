/*
 * Gathers each article's offset, date value and magazine bits during a learning pass and writes
 * them out as three index files. OpenArticleIndex comes first, then RecordArticle per article and
 * once more for the end offset, then FinishArticleIndex; ReleaseArticleIndex ends the run. Offsets
 * go to IX1 through a bounded buffer, while dates and magazine bits stay in memory until the end,
 * because IX3 needs all dates for its sort.
 */
#include "article_index.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "article.h"
#include "coding.h"
#include "register_format.h"

namespace vesko {

namespace {

// Creates (or empties) a file and writes its header.
StatusCode CreateIndexFile(const std::string& dataPath, const char* ext, std::uint16_t version,
                           ScopedFile& file) {
  std::string path;
  if (StatusCode status = DerivedPath(dataPath, ext, path)) return status;
  if (StatusCode status = FileCreate(path, file.out())) return status;
  // A file left from an earlier learning may be longer than the new one.
  if (StatusCode status = FileTruncate(file.get(), 0)) return status;
  std::uint8_t header[kHeaderSize];
  EncodeHeader(header, version, 0, 0, 0);
  return FileWriteAll(file.get(), header, sizeof header);
}

StatusCode FlushOffsets(ArticleIndex& index) {
  if (index.offsetBuffer.empty()) return kOk;
  std::vector<std::uint8_t> bytes(index.offsetBuffer.size() * kRecordEntryBytes);
  for (std::size_t i = 0; i < index.offsetBuffer.size(); ++i) {
    EncodeU32(&bytes[i * kRecordEntryBytes], index.offsetBuffer[i]);
  }
  // Clearing keeps the vector's capacity, so RecordArticle can refill it without allocating.
  index.offsetBuffer.clear();
  return FileWriteAll(index.recordIndexFile.get(), bytes.data(), bytes.size());
}

}  // namespace

// Puts the century in front so that keys compare by age: 9407 becomes 199407 and 503 becomes
// 200503, although 503 is the smaller date value.
std::uint32_t DateKey(std::uint16_t dateValue) {
  std::uint32_t year = dateValue / 100;
  std::uint32_t issue = dateValue % 100;
  return FullYear(year) * 100 + issue;
}

StatusCode OpenArticleIndex(ArticleIndex& index, const std::string& dataPath) {
  StatusCode status = kOk;
  try {
    index.dateValues.assign(kMaxArticles, 0);
    index.chronologicalOrder.assign(kMaxArticles, 0);
    index.magazineNibbles.assign(MagazineIndexBodyBytes(kMaxArticles), 0);
    index.offsetBuffer.clear();
    index.offsetBuffer.reserve(kOffsetBufferEntries);
    status = CreateIndexFile(dataPath, "IX1", kRecordIndexVersion, index.recordIndexFile);
  } catch (const std::bad_alloc&) {
    status = kOutOfMemory;
  }
  // Also covers a failure after the tables were allocated, so the caller never keeps a half-opened
  // index.
  if (status != kOk) ReleaseArticleIndex(index);
  return status;
}

StatusCode RecordArticle(ArticleIndex& index, std::uint32_t article, std::uint32_t offset,
                         std::uint16_t dateValue, std::uint8_t magazineBits) {
  // No open IX1 means that OpenArticleIndex failed or was not called, or that the index was
  // already released.
  if (!index.recordIndexFile) return kRuntimeError;
  // The closing call passes the article count, which has no table entry.
  if (article < index.dateValues.size()) {
    index.dateValues[article] = dateValue;
    PutMagazineBits(index.magazineNibbles.data(), article, magazineBits);
  }
  // A full buffer is written before the new offset goes in: the 8193rd call flushes 8192 entries
  // and then buffers its own.
  if (index.offsetBuffer.size() == kOffsetBufferEntries) {
    if (StatusCode status = FlushOffsets(index)) return status;
  }
  index.offsetBuffer.push_back(offset);  // capacity reserved in OpenArticleIndex
  return kOk;
}

StatusCode FinishArticleIndex(ArticleIndex& index, const std::string& dataPath,
                              std::uint32_t articles) {
  if (!index.recordIndexFile) return kRuntimeError;
  // The tables hold kMaxArticles entries, so a larger count would run past their ends below.
  if (articles > static_cast<std::uint32_t>(kMaxArticles)) return kTooManyArticles;
  try {
    // The remaining offsets include the end of the last article, provided the closing
    // RecordArticle call was made.
    if (StatusCode status = FlushOffsets(index)) return status;

    ScopedFile magazines;
    if (StatusCode status =
            CreateIndexFile(dataPath, "IX2", kMagazineIndexVersion, magazines)) {
      return status;
    }
    if (StatusCode status =
            FileWriteAll(magazines.get(), index.magazineNibbles.data(),
                         MagazineIndexBodyBytes(articles))) {
      return status;
    }
    // Closed explicitly so that a failing close is returned to the caller.
    if (StatusCode status = magazines.Close()) return status;

    auto order = index.chronologicalOrder.begin();
    // Starts from data-file order; the sort then moves article numbers while dateValues stays in
    // place. Dates 9407, 503, 9407 give the order 0, 2, 1.
    for (std::uint32_t k = 0; k < articles; ++k) order[k] = static_cast<std::uint16_t>(k);
    // Stable, so equal dates keep data-file order and the file is reproducible.
    std::stable_sort(order, order + articles, [&](std::uint16_t a, std::uint16_t b) {
      return DateKey(index.dateValues[a]) < DateKey(index.dateValues[b]);
    });
    std::vector<std::uint8_t> bytes(DateIndexBodyBytes(articles));
    for (std::uint32_t k = 0; k < articles; ++k) EncodeU16(&bytes[DateEntryOffset(k)], order[k]);

    ScopedFile dates;
    if (StatusCode status = CreateIndexFile(dataPath, "IX3", kDateIndexVersion, dates)) {
      return status;
    }
    if (StatusCode status = FileWriteAll(dates.get(), bytes.data(), bytes.size())) {
      return status;
    }
    return dates.Close();
  } catch (const std::bad_alloc&) {
    return kOutOfMemory;
  }
}

void ReleaseArticleIndex(ArticleIndex& index) {
  static_cast<void>(index.recordIndexFile.Close());  // a failed close changes no byte written
  index.dateValues = {};
  index.chronologicalOrder = {};
  index.magazineNibbles = {};
  index.offsetBuffer = {};
}

}  // namespace vesko
