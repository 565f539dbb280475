// A learned register held open for searching: the data file, the three matrix
// files and IX1 stay open; IX2 and IX3 are read into memory.
//
// Companion file header (20 bytes, little-endian): "ZRMX", version (16-bit:
// 1000 matrix, 2000 IX1, 3000 IX2, 4000 IX3), 4 zero bytes, K (16-bit),
// batch count B (16-bit), 2 zero bytes, article count N (32-bit). Index files
// have zeros after the version.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "feature_coding.h"
#include "file_access.h"
#include "status.h"

namespace vesko {

inline constexpr int kHeaderSize = 20;
inline constexpr std::uint16_t kMatrixVersion = 1000;
inline constexpr std::uint16_t kRecordIndexVersion = 2000;
inline constexpr std::uint16_t kMagazineIndexVersion = 3000;
inline constexpr std::uint16_t kDateIndexVersion = 4000;

// Writes a companion file header into 20 bytes.
void EncodeHeader(std::uint8_t* bytes, std::uint16_t version, std::uint16_t featureCount,
                  std::uint16_t batchCount, std::uint32_t articleCount);

struct TableCursor {
  FileHandle file = 0;
  std::int32_t firstTable = 0;  // just past the header
  std::int32_t table = 0;       // the current batch table
  std::uint32_t codeBound = 0;  // K: feature codes at or above it are refused
};

struct MatrixFile {
  StatusCode status = kOk;
  FeatureList features;  // the coded query text of the current search
  std::uint8_t header[kHeaderSize] = {};
  FileHandle file = 0;
  std::unique_ptr<TableCursor> cursor;
  std::uint32_t firstPostings = 0;  // 4K + 32
  std::uint32_t postings = 0;       // the current batch's posting area
  std::uint32_t listStart = 0;
  std::uint32_t listEnd = 0;

  std::uint16_t FeatureCount() const;
  std::uint16_t BatchCount() const;
  std::uint32_t ArticleCount() const;
};

struct ScoreTable {
  std::vector<std::uint16_t> score;      // N + 1; entry k + 1 is article k
  std::vector<std::uint16_t> histogram;  // 257 levels
  std::uint16_t size = 0;                // N + 1
};

struct Database {
  StatusCode status = kOk;
  std::int32_t articleCount = 0;
  std::uint16_t hitsListed = 0;
  std::unique_ptr<MatrixFile> titleMatrix;  // MT1
  std::unique_ptr<MatrixFile> nameMatrix;   // MT2
  std::unique_ptr<MatrixFile> issueMatrix;  // MT3
  std::unique_ptr<ScoreTable> scores;
  std::vector<std::uint16_t> postingBuffer;  // N entries: one feature's list
  FileHandle dataFile = 0;
  FileHandle recordIndexFile = 0;  // IX1
  std::uint16_t level = 0;
  std::uint16_t maxLevel = 0;
  std::uint16_t minLevel = 0;
  std::uint16_t totalWeight = 0;
  std::vector<std::uint8_t> magazineSets;  // IX2 body: a nibble per article
  std::vector<std::uint16_t> dateOrder;    // IX3 body: article numbers, oldest first

  Database() = default;
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  std::uint8_t MagazineSet(std::int32_t article) const {
    std::uint8_t byte = magazineSets[static_cast<std::size_t>(article / 2)];
    return (article % 2) ? static_cast<std::uint8_t>(byte >> 4) : static_cast<std::uint8_t>(byte & 15);
  }
};

// Opens and checks one matrix file. Returns nullptr only when the record
// cannot be allocated; otherwise the record with its status (0 on success).
std::unique_ptr<MatrixFile> OpenMatrix(const std::string& path);
void CloseMatrix(std::unique_ptr<MatrixFile>& matrix);
// Reads 20 bytes at the current position into the header copy; true for
// signature "ZRMX" and version 1000.
bool CheckMatrixHeader(MatrixFile& matrix);
bool CheckIndexHeader(FileHandle file, std::uint16_t version);

// Opens the register whose data file is at `path`. Returns nullptr only when
// the record cannot be allocated. On failure the record carries the status
// with every member released; failedPath names the file whose open failed
// (data file or index file), else it is empty.
std::unique_ptr<Database> OpenDatabase(const std::string& path, std::string& failedPath);
// Releases every member; status is kept.
void ReleaseDatabase(Database& database);
void CloseDatabase(std::unique_ptr<Database>& database);

}  // namespace vesko
