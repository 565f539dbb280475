// The layout of a register's six companion files, all little-endian. Every
// reader and writer of these files takes its offsets from here.
//
// Header (20 bytes) of every companion file: "ZRMX", version (16-bit: 1000
// matrix, 2000 IX1, 3000 IX2, 4000 IX3), 4 zero bytes, K (16-bit), batch
// count B (16-bit), 2 zero bytes, article count N (32-bit). Index files have
// zeros after the version.
//
// Matrix files (MT1 to MT3): an inverted list from feature numbers to the
// 1-based numbers of the articles that have them. After the header come B
// batches. A batch is a table of K + 3 32-bit entries followed by its
// postings, 16-bit article numbers, feature by feature:
//   entries 0..K   running sums of the per-feature posting counts (feature f's
//                  list runs from entry f to entry f + 1)
//   entry K + 1    the batch's article count
//   entry K + 2    the file offset just past the batch (the next batch table)
//
// IX1: after the header, N + 1 32-bit data file offsets: article k (0-based)
// runs from entry k to entry k + 1.
// IX2: after the header, N / 2 + 1 bytes of magazine bits, a half byte per
// article (even articles in the low half).
// IX3: after the header, N 16-bit 0-based article numbers, oldest issue first.
#pragma once

#include <cstdint>
#include <cstring>

#include "coding.h"

namespace vesko {

inline constexpr int kHeaderSize = 20;
inline constexpr char kCompanionSignature[4] = {'Z', 'R', 'M', 'X'};
inline constexpr std::uint16_t kMatrixVersion = 1000;
inline constexpr std::uint16_t kRecordIndexVersion = 2000;
inline constexpr std::uint16_t kMagazineIndexVersion = 3000;
inline constexpr std::uint16_t kDateIndexVersion = 4000;

struct CompanionHeader {
  std::uint16_t version = 0;
  std::uint16_t featureCount = 0;  // K
  std::uint16_t batchCount = 0;    // B
  std::uint32_t articleCount = 0;  // N
};

// Field offsets within the header.
inline constexpr int kVersionAt = 4;
inline constexpr int kFeatureCountAt = 10;
inline constexpr int kBatchCountAt = 12;
inline constexpr int kArticleCountAt = 16;

// Writes a companion file header into kHeaderSize bytes.
inline void EncodeHeader(std::uint8_t* bytes, std::uint16_t version, std::uint16_t featureCount,
                         std::uint16_t batchCount, std::uint32_t articleCount) {
  std::memset(bytes, 0, kHeaderSize);
  std::memcpy(bytes, kCompanionSignature, sizeof kCompanionSignature);
  EncodeU16(bytes + kVersionAt, version);
  EncodeU16(bytes + kFeatureCountAt, featureCount);
  EncodeU16(bytes + kBatchCountAt, batchCount);
  EncodeU32(bytes + kArticleCountAt, articleCount);
}

// Reads kHeaderSize bytes; false unless they carry the signature and `version`.
inline bool DecodeHeader(const std::uint8_t* bytes, std::uint16_t version,
                         CompanionHeader& header) {
  if (std::memcmp(bytes, kCompanionSignature, sizeof kCompanionSignature) != 0) return false;
  header.version = DecodeU16(bytes + kVersionAt);
  header.featureCount = DecodeU16(bytes + kFeatureCountAt);
  header.batchCount = DecodeU16(bytes + kBatchCountAt);
  header.articleCount = DecodeU32(bytes + kArticleCountAt);
  return header.version == version;
}

// ----- matrix files: the batch table -----

// The first batch table follows the header.
inline constexpr std::uint32_t kFirstBatchTable = kHeaderSize;

inline constexpr std::uint32_t kTableEntryBytes = 4;
inline constexpr std::uint32_t BatchTableEntries(std::uint32_t k) { return k + 3; }
inline constexpr std::uint32_t BatchTableBytes(std::uint32_t k) {
  return kTableEntryBytes * BatchTableEntries(k);
}
// Entry f (f <= K): the start of feature f's list, counted in postings.
inline constexpr std::uint32_t ListStartEntry(std::uint32_t feature) { return feature; }
inline constexpr std::uint32_t ArticleCountEntry(std::uint32_t k) { return k + 1; }
inline constexpr std::uint32_t NextTableEntry(std::uint32_t k) { return k + 2; }
// Byte offset of an entry from the start of its table.
inline constexpr std::uint32_t TableEntryOffset(std::uint32_t entry) {
  return kTableEntryBytes * entry;
}
// Byte offset of a batch's postings from the start of its table.
inline constexpr std::uint32_t PostingsOffset(std::uint32_t k) { return BatchTableBytes(k); }
// The file offset just past a batch whose table is at `table`.
inline constexpr std::uint64_t BatchEnd(std::uint64_t table, std::uint32_t k,
                                        std::uint64_t postings) {
  return table + BatchTableBytes(k) + 2 * postings;
}
// Byte offset of the posting at `index` within a posting area.
inline constexpr std::uint64_t PostingOffset(std::uint64_t index) { return 2 * index; }

// ----- index files -----

// IX1: the entry of article k (0-based); the next entry is where it ends.
inline constexpr std::uint32_t RecordEntryOffset(std::uint32_t article) {
  return kHeaderSize + 4 * article;
}
inline constexpr std::uint32_t kRecordEntryBytes = 4;
// IX2: body size, and the magazine bits of article k (0-based), set and read.
inline constexpr std::uint32_t MagazineIndexBodyBytes(std::uint32_t n) { return n / 2 + 1; }
inline void PutMagazineBits(std::uint8_t* body, std::uint32_t article, std::uint8_t bits) {
  const std::uint8_t half = static_cast<std::uint8_t>(bits & 0x0F);
  body[article / 2] |= static_cast<std::uint8_t>(article % 2 == 1 ? half << 4 : half);
}
inline std::uint8_t MagazineBitsAt(const std::uint8_t* body, std::uint32_t article) {
  std::uint8_t byte = body[article / 2];
  return static_cast<std::uint8_t>((article % 2) ? byte >> 4 : byte & 15);
}
// IX3: body size, and entry i's offset within the body.
inline constexpr std::uint32_t DateIndexBodyBytes(std::uint32_t n) { return 2 * n; }
inline constexpr std::uint32_t DateEntryOffset(std::uint32_t i) { return 2 * i; }

}  // namespace vesko
