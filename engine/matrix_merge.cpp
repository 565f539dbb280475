#include "matrix_merge.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "article.h"
#include "coding.h"
#include "file_access.h"
#include "matrix_learner.h"
#include "register_files.h"

namespace vesko {

namespace {

constexpr std::size_t kWriterBytes = 32768;

// Reads up to `length` bytes at `position`; `count` tells how many came.
StatusCode ReadAt(FileHandle file, std::int64_t position, std::uint8_t* bytes,
                  std::size_t length, std::size_t& count) {
  count = 0;
  if (position > INT32_MAX) return kMatrixInvalid;
  if (StatusCode status = FileSeek(file, static_cast<std::int32_t>(position))) return status;
  while (count < length) {
    std::uint16_t piece = static_cast<std::uint16_t>(std::min<std::size_t>(length - count, 32768));
    std::uint16_t got = 0;
    if (StatusCode status = FileRead(file, bytes + count, piece, got)) return status;
    if (got == 0) break;
    count += got;
  }
  return kOk;
}

// Sequential output in 32768-byte blocks; one buffer fills while the other
// has just been handed to the file.
class MergeWriter {
 public:
  explicit MergeWriter(FileHandle file)
      : file_(file), buffers_{std::make_unique<std::uint8_t[]>(kWriterBytes),
                              std::make_unique<std::uint8_t[]>(kWriterBytes)} {}

  StatusCode Append(const std::uint8_t* bytes, std::size_t length) {
    while (length > 0) {
      std::size_t take = std::min(length, kWriterBytes - end_);
      std::memcpy(buffers_[current_].get() + end_, bytes, take);
      end_ += take;
      bytes += take;
      length -= take;
      if (end_ == kWriterBytes) {
        if (StatusCode status = FileWriteAll(file_, buffers_[current_].get(), kWriterBytes)) {
          return status;
        }
        current_ ^= 1;
        end_ = 0;
      }
    }
    return kOk;
  }

  StatusCode Flush() {
    StatusCode status = FileWriteAll(file_, buffers_[current_].get(), end_);
    end_ = 0;
    return status;
  }

 private:
  FileHandle file_;
  std::unique_ptr<std::uint8_t[]> buffers_[2];
  int current_ = 0;
  std::size_t end_ = 0;
};

// One batch of the input: a window over its table and a buffer of postings.
struct MergeCursor {
  std::int64_t tablePos = 0;
  std::vector<std::uint8_t> window;
  std::uint32_t windowCapacity = 0;  // entries
  std::uint32_t loadedFirst = 0;     // index of the first entry in the window
  std::uint32_t loadedEnd = 0;       // one past the last loaded entry
  std::uint32_t previousEntry = 0;   // table[f] while feature f is merged
  std::vector<std::uint8_t> postings;
  std::size_t postingRead = 0;
  std::size_t postingEnd = 0;
  std::int64_t nextPosting = 0;  // file position of the next unread posting
  std::int64_t postingLimit = -1;  // end of the posting area, -1: end of file
};

class MatrixMerge {
 public:
  MatrixMerge(const ProgressCallback& progress) : progress_(progress) {}
  StatusCode Run(const std::string& dataPath, const std::string& ext);

 private:
  StatusCode ReadHeader();
  StatusCode SizeBuffers(std::uint32_t& windowBytes, std::uint32_t& postingBytes) const;
  StatusCode OpenCursor(MergeCursor& cursor, bool last);
  StatusCode LoadWindow(MergeCursor& cursor, std::uint32_t first);
  StatusCode Entry(MergeCursor& cursor, std::uint32_t index, std::uint32_t& value);
  StatusCode CopyPostings(MergeCursor& cursor, std::uint32_t count);
  std::vector<std::uint8_t> EncodeTable() const;

  const ProgressCallback& progress_;
  ScopedFile input_;
  ScopedFile output_;
  std::int64_t inputLength_ = 0;
  std::uint16_t featureCount_ = 0;
  std::uint16_t batches_ = 0;
  std::uint32_t articles_ = 0;
  std::vector<MergeCursor> cursors_;
  std::vector<std::uint32_t> merged_;
  std::unique_ptr<MergeWriter> writer_;
};

StatusCode MatrixMerge::Run(const std::string& dataPath, const std::string& ext) {
  std::string matrixPath;
  std::string tempPath;
  if (StatusCode status = DerivedPath(dataPath, ext.c_str(), matrixPath)) return status;
  if (StatusCode status = DerivedPath(dataPath, "$$$", tempPath)) return status;
  if (FileOpen(matrixPath, kOpenReadOnly, input_.out()) != kOk) return kMatrixOpenFailed;
  if (StatusCode status = ReadHeader()) return status;
  if (batches_ < 2) return kOk;
  if (batches_ > kMaxMergeBatches) return kMatrixInvalid;
  // Every posting is an article number of this register, so no feature can
  // list more than N articles.
  if (articles_ > static_cast<std::uint32_t>(kMaxArticles)) return kMatrixInvalid;
  inputLength_ = FileLength(input_.get());
  if (inputLength_ < 0) return static_cast<StatusCode>(-inputLength_);

  const std::uint32_t k = featureCount_;
  merged_.assign(k + 3u, 0);
  cursors_.resize(batches_);

  if (StatusCode status = FileCreate(tempPath, output_.out())) return status;
  if (StatusCode status = FileTruncate(output_.get(), 0)) return status;
  writer_ = std::make_unique<MergeWriter>(output_.get());

  std::uint32_t windowBytes = 0;
  std::uint32_t postingBytes = 0;
  if (StatusCode status = SizeBuffers(windowBytes, postingBytes)) return status;

  // Placeholders, rewritten once the counts are known.
  std::uint8_t header[kHeaderSize];
  EncodeHeader(header, kMatrixVersion, featureCount_, batches_, articles_);
  if (StatusCode status = writer_->Append(header, sizeof header)) return status;
  merged_[k + 1] = articles_;
  merged_[k + 2] = kHeaderSize + (k + 3) * 4;
  std::vector<std::uint8_t> table = EncodeTable();
  if (StatusCode status = writer_->Append(table.data(), table.size())) return status;
  std::fill(merged_.begin(), merged_.end(), 0);

  std::int64_t tablePos = kHeaderSize;
  for (std::uint16_t b = 0; b < batches_; ++b) {
    MergeCursor& cursor = cursors_[b];
    cursor.tablePos = tablePos;
    cursor.window.resize(windowBytes);
    cursor.windowCapacity = windowBytes / 4;
    cursor.postings.resize(postingBytes);
    if (StatusCode status = OpenCursor(cursor, b + 1 == batches_)) return status;
    tablePos = cursor.postingLimit;
  }

  const std::uint32_t reportStep = k / 100 + 1;
  for (std::uint32_t f = 0; f < k; ++f) {
    for (MergeCursor& cursor : cursors_) {
      std::uint32_t next = 0;
      if (StatusCode status = Entry(cursor, f + 1, next)) return status;
      if (next < cursor.previousEntry || next - cursor.previousEntry > articles_) {
        return kMatrixInvalid;
      }
      std::uint32_t count = next - cursor.previousEntry;
      cursor.previousEntry = next;
      merged_[f] += count;
      if (merged_[f] > articles_) return kMatrixInvalid;
      if (count != 0) {
        if (StatusCode status = CopyPostings(cursor, count)) return status;
      }
    }
    if (f % 256 == 0 && progress_ && !progress_(static_cast<int>(f / reportStep))) {
      return kCancelled;
    }
  }
  if (StatusCode status = writer_->Flush()) return status;

  // Counts to running sums: entry f becomes the start of feature f's list.
  std::uint32_t total = 0;
  for (std::uint32_t f = 0; f < k; ++f) {
    std::uint32_t count = merged_[f];
    merged_[f] = total;
    total += count;
  }
  merged_[k] = total;
  merged_[k + 1] = articles_;
  merged_[k + 2] = kHeaderSize + (k + 3) * 4 + total * 2;

  if (StatusCode status = FileSeek(output_.get(), 0)) return status;
  EncodeHeader(header, kMatrixVersion, featureCount_, 1, articles_);
  if (StatusCode status = FileWriteAll(output_.get(), header, sizeof header)) return status;
  table = EncodeTable();
  if (StatusCode status = FileWriteAll(output_.get(), table.data(), table.size())) return status;

  input_.Close();
  if (StatusCode status = output_.Close()) return status;
  if (StatusCode status = FileDelete(matrixPath)) return status;
  if (std::rename(tempPath.c_str(), matrixPath.c_str()) != 0) return kRenameFailed;
  if (progress_ && !progress_(100)) return kCancelled;
  return kOk;
}

StatusCode MatrixMerge::ReadHeader() {
  std::uint8_t header[kHeaderSize];
  std::size_t count = 0;
  if (StatusCode status = ReadAt(input_.get(), 0, header, sizeof header, count)) return status;
  if (count != sizeof header || std::memcmp(header, "ZRMX", 4) != 0 ||
      DecodeU16(header + 4) != kMatrixVersion) {
    return kMatrixInvalid;
  }
  featureCount_ = DecodeU16(header + 10);
  batches_ = DecodeU16(header + 12);
  articles_ = DecodeU32(header + 16);
  return kOk;
}

StatusCode MatrixMerge::SizeBuffers(std::uint32_t& windowBytes,
                                    std::uint32_t& postingBytes) const {
  std::int64_t share =
      static_cast<std::int64_t>(static_cast<std::uint32_t>(MemoryBudget()) / batches_) - 64;
  std::int64_t size = 1;
  while (size < share - 512) size *= 2;
  size /= 2;  // the largest power of two below share - 512
  if (size < 512) return kOutOfMemory;
  std::int64_t table = (static_cast<std::int64_t>(featureCount_) + 3) * 4;
  if (table < size) size = table;  // the whole table fits one window
  windowBytes = static_cast<std::uint32_t>(size);

  size = 1;
  while (size < share - windowBytes) size *= 2;
  size /= 2;
  if (size < 512) return kOutOfMemory;
  postingBytes = static_cast<std::uint32_t>(std::min<std::int64_t>(size, 32768));
  return kOk;
}

StatusCode MatrixMerge::OpenCursor(MergeCursor& cursor, bool last) {
  const std::int64_t tableBytes = (static_cast<std::int64_t>(featureCount_) + 3) * 4;
  if (cursor.tablePos + tableBytes > inputLength_) return kMatrixInvalid;
  if (StatusCode status = LoadWindow(cursor, 0)) return status;
  std::uint32_t first = 0;
  if (StatusCode status = Entry(cursor, 0, first)) return status;
  if (first != 0) return kMatrixInvalid;
  cursor.previousEntry = 0;
  cursor.nextPosting = cursor.tablePos + tableBytes;
  if (last) return kOk;  // the last batch's postings run to the end of the file

  std::uint32_t nextTable = 0;
  const std::uint32_t index = featureCount_ + 2u;
  if (cursor.loadedFirst == 0 && cursor.loadedEnd > index) {
    nextTable = DecodeU32(&cursor.window[index * 4]);
  } else {
    std::uint8_t bytes[4];
    std::size_t count = 0;
    if (StatusCode status =
            ReadAt(input_.get(), cursor.tablePos + index * 4, bytes, sizeof bytes, count)) {
      return status;
    }
    if (count != sizeof bytes) return kReadError;
    nextTable = DecodeU32(bytes);
  }
  if (nextTable < cursor.nextPosting || nextTable > inputLength_) return kMatrixInvalid;
  cursor.postingLimit = nextTable;
  return kOk;
}

StatusCode MatrixMerge::LoadWindow(MergeCursor& cursor, std::uint32_t first) {
  const std::uint32_t tableEntries = featureCount_ + 3u;
  std::uint32_t entries = std::min(cursor.windowCapacity, tableEntries - first);
  std::size_t count = 0;
  if (StatusCode status = ReadAt(input_.get(), cursor.tablePos + std::int64_t{first} * 4,
                                 cursor.window.data(), entries * 4u, count)) {
    return status;
  }
  if (count < 4) return kReadError;
  cursor.loadedFirst = first;
  cursor.loadedEnd = first + static_cast<std::uint32_t>(count / 4);
  return kOk;
}

StatusCode MatrixMerge::Entry(MergeCursor& cursor, std::uint32_t index, std::uint32_t& value) {
  // Features come in ascending order, so the window only ever moves forward.
  if (index >= cursor.loadedEnd) {
    if (StatusCode status = LoadWindow(cursor, cursor.loadedEnd)) return status;
    if (index >= cursor.loadedEnd) return kReadError;
  }
  value = DecodeU32(&cursor.window[(index - cursor.loadedFirst) * 4]);
  return kOk;
}

StatusCode MatrixMerge::CopyPostings(MergeCursor& cursor, std::uint32_t count) {
  std::size_t due = std::size_t{count} * 2;
  while (due > 0) {
    if (cursor.postingRead == cursor.postingEnd) {
      std::size_t want = cursor.postings.size();
      if (cursor.postingLimit >= 0) {
        std::int64_t left = cursor.postingLimit - cursor.nextPosting;
        if (left <= 0) return kMatrixInvalid;  // the table promises more than the batch holds
        want = static_cast<std::size_t>(std::min<std::int64_t>(left, static_cast<std::int64_t>(want)));
      }
      std::size_t got = 0;
      if (StatusCode status =
              ReadAt(input_.get(), cursor.nextPosting, cursor.postings.data(), want, got)) {
        return status;
      }
      if (got == 0) return kReadError;  // never wait for postings that are not there
      cursor.nextPosting += static_cast<std::int64_t>(got);
      cursor.postingRead = 0;
      cursor.postingEnd = got;
    }
    std::size_t take = std::min(due, cursor.postingEnd - cursor.postingRead);
    if (StatusCode status = writer_->Append(cursor.postings.data() + cursor.postingRead, take)) {
      return status;
    }
    cursor.postingRead += take;
    due -= take;
  }
  return kOk;
}

std::vector<std::uint8_t> MatrixMerge::EncodeTable() const {
  std::vector<std::uint8_t> bytes(merged_.size() * 4);
  for (std::size_t i = 0; i < merged_.size(); ++i) EncodeU32(&bytes[i * 4], merged_[i]);
  return bytes;
}

}  // namespace

StatusCode MergeMatrix(const std::string& dataPath, const std::string& ext,
                       const ProgressCallback& progress) {
  try {
    MatrixMerge merge(progress);
    return merge.Run(dataPath, ext);
  } catch (const std::bad_alloc&) {
    return kOutOfMemory;
  } catch (...) {
    return kRuntimeError;
  }
}

}  // namespace vesko
