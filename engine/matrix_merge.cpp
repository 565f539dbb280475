/*
 * Joins the batches of a matrix file by walking all of them side by side, feature by feature. Run
 * checks the header, gives each batch a MergeCursor that reads its table and postings through
 * small buffers, and has MergeFeature append the postings of every batch to one MergeWriter. The
 * new table needs the total counts, so its space is first filled with placeholders and rewritten
 * at the end. The order in Run matters: the writer must be flushed before the table goes over the
 * start of the file, and the input is replaced only after that.
 */
#include "matrix_merge.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "article.h"
#include "coding.h"
#include "file_access.h"
#include "matrix_learner.h"
#include "register_format.h"

namespace vesko {

namespace {

constexpr std::size_t kWriterBytes = 32768;

// Reads up to `length` bytes at `position`; `count` tells how many came.
StatusCode ReadAt(FileHandle file, std::int64_t position, std::uint8_t* bytes,
                  std::size_t length, std::size_t& count) {
  // The end of the file is no error here: the status is kOk and count stays below length, so each
  // caller has to test count itself.
  count = 0;
  // FileSeek takes a 32-bit position; a larger one is refused before the cast could change it.
  if (position > INT32_MAX) return kMatrixInvalid;
  if (StatusCode status = FileSeek(file, static_cast<std::int32_t>(position))) return status;
  while (count < length) {
    // FileRead counts in 16 bits. 32768 fits, while a request of 65536 bytes would become 0 in the
    // cast.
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

  // A full block is written at once, so end_ is below kWriterBytes after a successful call and
  // take is at least 1 in every round. With 32000 bytes waiting, 1000 more go in as 768, which
  // fill and write the block, and 232 in the other buffer.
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

  // Writes the partly filled block. It has to run before the file is positioned or written
  // directly, as WriteTable does, or the last postings would be missing from their place.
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
  // Known only once the batch before it is open: it is that batch's postingLimit.
  std::int64_t tablePos = 0;
  std::vector<std::uint8_t> window;
  std::uint32_t windowCapacity = 0;  // entries
  std::uint32_t loadedFirst = 0;     // index of the first entry in the window
  std::uint32_t loadedEnd = 0;       // one past the last loaded entry
  std::uint32_t previousEntry = 0;   // table[f] while feature f is merged
  std::vector<std::uint8_t> postings;
  // The bytes from postingRead to postingEnd are loaded but not yet copied. They are kept between
  // features, because the next feature's postings follow directly.
  std::size_t postingRead = 0;
  std::size_t postingEnd = 0;
  std::int64_t nextPosting = 0;  // file position of the next unread posting
  std::int64_t postingLimit = -1;  // end of the posting area, -1: end of file
};

// One merge of one file; Run is meant to be called once per object, since the cursors, counts and
// writer carry over from step to step.
class MatrixMerge {
 public:
  MatrixMerge(const ProgressCallback& progress) : progress_(progress) {}
  StatusCode Run(const std::string& dataPath, const std::string& ext);

 private:
  StatusCode ReadHeader();
  StatusCode CheckInput();
  StatusCode StartOutput(const std::string& tempPath);
  StatusCode SizeBuffers(std::uint32_t& windowBytes, std::uint32_t& postingBytes) const;
  StatusCode OpenCursors();
  StatusCode OpenCursor(MergeCursor& cursor, bool last);
  StatusCode MergeLists();
  StatusCode MergeFeature(std::uint32_t f);
  StatusCode WriteTable();
  StatusCode ReplaceInput(const std::string& matrixPath, const std::string& tempPath);
  StatusCode LoadWindow(MergeCursor& cursor, std::uint32_t first);
  StatusCode Entry(MergeCursor& cursor, std::uint32_t index, std::uint32_t& value);
  StatusCode CopyPostings(MergeCursor& cursor, std::uint32_t count);
  StatusCode WriteHeaderAndTable(std::uint16_t batches, bool buffered);
  StatusCode Report(int percent);

  // Only a reference: the callback must outlive the object.
  const ProgressCallback& progress_;
  ScopedFile input_;
  ScopedFile output_;
  std::int64_t inputLength_ = 0;
  std::uint16_t featureCount_ = 0;
  std::uint16_t batches_ = 0;
  std::uint32_t articles_ = 0;
  std::vector<MergeCursor> cursors_;
  // Has two uses: the table entries to be written, and between the two table writes the number of
  // postings per feature, at index f.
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
  if (StatusCode status = CheckInput()) return status;
  if (StatusCode status = StartOutput(tempPath)) return status;
  if (StatusCode status = OpenCursors()) return status;
  if (StatusCode status = MergeLists()) return status;
  if (StatusCode status = WriteTable()) return status;
  if (StatusCode status = ReplaceInput(matrixPath, tempPath)) return status;
  return Report(100);
}

StatusCode MatrixMerge::ReadHeader() {
  std::uint8_t bytes[kHeaderSize];
  std::size_t count = 0;
  if (StatusCode status = ReadAt(input_.get(), 0, bytes, sizeof bytes, count)) return status;
  CompanionHeader header;
  if (count != sizeof bytes || !DecodeHeader(bytes, kMatrixVersion, header)) return kMatrixInvalid;
  featureCount_ = header.featureCount;
  batches_ = header.batchCount;
  articles_ = header.articleCount;
  return kOk;
}

StatusCode MatrixMerge::CheckInput() {
  // Tested before StartOutput creates a cursor per batch, so a damaged header cannot ask for
  // thousands of them.
  if (batches_ > kMaxMergeBatches) return kMatrixInvalid;
  // Every posting is an article number of this register, so no feature can
  // list more than N articles.
  if (articles_ > static_cast<std::uint32_t>(kMaxArticles)) return kMatrixInvalid;
  std::int32_t length = 0;
  if (StatusCode status = FileLength(input_.get(), length)) return status;
  inputLength_ = length;
  return kOk;
}

// Creates the new file beside the old one.
StatusCode MatrixMerge::StartOutput(const std::string& tempPath) {
  merged_.assign(BatchTableEntries(featureCount_), 0);
  cursors_.resize(batches_);
  if (StatusCode status = FileCreate(tempPath, output_.out())) return status;
  // No bytes of an earlier "$$$" may stay behind the new postings, as the postings of a last batch
  // run to the end of the file.
  if (StatusCode status = FileTruncate(output_.get(), 0)) return status;
  writer_ = std::make_unique<MergeWriter>(output_.get());
  return kOk;
}

// Sizes the buffers, writes placeholders for the header and the table (they
// are rewritten once the counts are known) and opens a cursor on every batch.
StatusCode MatrixMerge::OpenCursors() {
  std::uint32_t windowBytes = 0;
  std::uint32_t postingBytes = 0;
  if (StatusCode status = SizeBuffers(windowBytes, postingBytes)) return status;
  const std::uint32_t k = featureCount_;
  merged_[ArticleCountEntry(k)] = articles_;
  merged_[NextTableEntry(k)] = static_cast<std::uint32_t>(BatchEnd(kFirstBatchTable, k, 0));
  // Goes through the writer so that the first posting lands right behind the table. The values are
  // provisional, but the size is already that of the final header and table.
  if (StatusCode status = WriteHeaderAndTable(batches_, true)) return status;
  // MergeFeature adds to these entries, so the placeholder values must be gone before it starts.
  std::fill(merged_.begin(), merged_.end(), 0);

  std::int64_t tablePos = kFirstBatchTable;
  for (std::uint16_t b = 0; b < batches_; ++b) {
    MergeCursor& cursor = cursors_[b];
    cursor.tablePos = tablePos;
    cursor.window.resize(windowBytes);
    cursor.windowCapacity = windowBytes / kTableEntryBytes;
    cursor.postings.resize(postingBytes);
    if (StatusCode status = OpenCursor(cursor, b + 1 == batches_)) return status;
    // The next table begins where this batch's postings end. For the last batch the limit is -1,
    // but the loop ends before it is used.
    tablePos = cursor.postingLimit;
  }
  return kOk;
}

StatusCode MatrixMerge::MergeLists() {
  const std::uint32_t k = featureCount_;
  // The 1 added keeps the step above zero for small K and the percentage below 100: with K = 15876
  // the step is 159, and the last report, at f = 15872, gives 99.
  const std::uint32_t reportStep = k / 100 + 1;
  for (std::uint32_t f = 0; f < k; ++f) {
    if (StatusCode status = MergeFeature(f)) return status;
    if (f % 256 == 0) {
      if (StatusCode status = Report(static_cast<int>(f / reportStep))) return status;
    }
  }
  return writer_->Flush();
}

// Copies feature f's postings of every batch in turn and counts them.
StatusCode MatrixMerge::MergeFeature(std::uint32_t f) {
  for (MergeCursor& cursor : cursors_) {
    std::uint32_t next = 0;
    // The start of list f + 1 is the end of list f, and previousEntry is its start. With table
    // entries 0, 3, 5, feature 1 has 5 - 3 = 2 postings in this batch.
    if (StatusCode status = Entry(cursor, ListStartEntry(f + 1), next)) return status;
    // The falling entry is tested first, as the unsigned difference would wrap around to a huge
    // count.
    if (next < cursor.previousEntry || next - cursor.previousEntry > articles_) {
      return kMatrixInvalid;
    }
    std::uint32_t count = next - cursor.previousEntry;
    cursor.previousEntry = next;
    merged_[f] += count;
    // Each batch may be within the limit while their sum is not. Testing after every batch also
    // keeps the sum far from overflowing.
    if (merged_[f] > articles_) return kMatrixInvalid;
    if (count != 0) {
      if (StatusCode status = CopyPostings(cursor, count)) return status;
    }
  }
  return kOk;
}

// Turns the counts into the single batch's table and writes it, with the
// header, over the placeholders.
StatusCode MatrixMerge::WriteTable() {
  const std::uint32_t k = featureCount_;
  std::uint32_t total = 0;
  for (std::uint32_t f = 0; f < k; ++f) {
    // The count is read before its place in the same array takes the list start. Counts 2, 0, 3
    // become the starts 0, 2, 2, and 5 is the end of the last list.
    std::uint32_t count = merged_[f];
    merged_[ListStartEntry(f)] = total;
    total += count;
  }
  merged_[ListStartEntry(k)] = total;
  merged_[ArticleCountEntry(k)] = articles_;
  merged_[NextTableEntry(k)] = static_cast<std::uint32_t>(BatchEnd(kFirstBatchTable, k, total));
  // MergeLists has flushed the writer, so the direct write below covers just the placeholders and
  // leaves the postings behind them alone.
  if (StatusCode status = FileSeek(output_.get(), 0)) return status;
  return WriteHeaderAndTable(1, false);
}

// The new file takes the old one's place in one step: one of the two is
// there at every moment.
StatusCode MatrixMerge::ReplaceInput(const std::string& matrixPath, const std::string& tempPath) {
  static_cast<void>(input_.Close());  // only read, and replaced next
  // An error that shows up only on closing stops here, before the rename, and the old matrix file
  // stays in place.
  if (StatusCode status = output_.Close()) return status;
  return FileRename(tempPath, matrixPath);
}

// Writes all of merged_ behind the header. Both calls write the same number of bytes because
// merged_ keeps its size from StartOutput on. The unbuffered call expects the file to be
// positioned at 0.
StatusCode MatrixMerge::WriteHeaderAndTable(std::uint16_t batches, bool buffered) {
  std::uint8_t header[kHeaderSize];
  EncodeHeader(header, kMatrixVersion, featureCount_, batches, articles_);
  std::vector<std::uint8_t> bytes(header, header + kHeaderSize);
  bytes.resize(kHeaderSize + std::size_t{kTableEntryBytes} * merged_.size());
  for (std::uint32_t i = 0; i < merged_.size(); ++i) {
    EncodeU32(&bytes[kHeaderSize + TableEntryOffset(i)], merged_[i]);
  }
  if (buffered) return writer_->Append(bytes.data(), bytes.size());
  return FileWriteAll(output_.get(), bytes.data(), bytes.size());
}

StatusCode MatrixMerge::Report(int percent) {
  if (progress_ && !progress_(percent)) return kCancelled;
  return kOk;
}

// Divides the memory budget evenly among the batches, then each share between table window and
// postings. With a share of 20000 and a table larger than the window, the window gets 16384 bytes
// (the largest power of two below 19488) and the postings 2048 (below the remaining 3616).
StatusCode MatrixMerge::SizeBuffers(std::uint32_t& windowBytes,
                                    std::uint32_t& postingBytes) const {
  std::int64_t share =
      static_cast<std::int64_t>(static_cast<std::uint32_t>(MemoryBudget()) / batches_) - 64;
  std::int64_t size = 1;
  while (size < share - 512) size *= 2;
  size /= 2;  // the largest power of two below share - 512
  // A share too small or even negative ends up here as well: the loop does not run, and size is 1
  // / 2 = 0.
  if (size < 512) return kOutOfMemory;
  std::int64_t table = BatchTableBytes(featureCount_);
  if (table < size) size = table;  // the whole table fits one window
  windowBytes = static_cast<std::uint32_t>(size);

  size = 1;
  while (size < share - windowBytes) size *= 2;
  size /= 2;
  if (size < 512) return kOutOfMemory;
  postingBytes = static_cast<std::uint32_t>(std::min<std::int64_t>(size, 32768));
  return kOk;
}

// Checks one batch's place in the file and leaves its window at entry 0, ready for feature 0. The
// tablePos must be set and the buffers sized before the call.
StatusCode MatrixMerge::OpenCursor(MergeCursor& cursor, bool last) {
  const std::int64_t tableBytes = BatchTableBytes(featureCount_);
  if (cursor.tablePos + tableBytes > inputLength_) return kMatrixInvalid;
  if (StatusCode status = LoadWindow(cursor, 0)) return status;
  std::uint32_t first = 0;
  if (StatusCode status = Entry(cursor, 0, first)) return status;
  // Lists are counted from the first start, so a table that does not begin with 0 would shift
  // every list in the batch.
  if (first != 0) return kMatrixInvalid;
  cursor.previousEntry = 0;
  cursor.nextPosting = cursor.tablePos + tableBytes;
  if (last) return kOk;  // the last batch's postings run to the end of the file

  std::uint32_t nextTable = 0;
  const std::uint32_t index = NextTableEntry(featureCount_);
  if (cursor.loadedFirst == 0 && cursor.loadedEnd > index) {
    nextTable = DecodeU32(&cursor.window[TableEntryOffset(index)]);
  } else {
    // The entry lies beyond the window. It is read on its own, because Entry would move the window
    // forward, and the first features' entries would then be out of reach.
    std::uint8_t bytes[4];
    std::size_t count = 0;
    if (StatusCode status =
            ReadAt(input_.get(), cursor.tablePos + TableEntryOffset(index), bytes, sizeof bytes,
                   count)) {
      return status;
    }
    if (count != sizeof bytes) return kReadError;
    nextTable = DecodeU32(bytes);
  }
  // The next table can lie neither inside this batch's table nor past the end of the file, so the
  // cursors' tables always move forward.
  if (nextTable < cursor.nextPosting || nextTable > inputLength_) return kMatrixInvalid;
  cursor.postingLimit = nextTable;
  return kOk;
}

// Loads as many entries from `first` on as fit the window or remain in the table. At a short read
// only whole entries count.
StatusCode MatrixMerge::LoadWindow(MergeCursor& cursor, std::uint32_t first) {
  const std::uint32_t tableEntries = BatchTableEntries(featureCount_);
  std::uint32_t entries = std::min(cursor.windowCapacity, tableEntries - first);
  std::size_t count = 0;
  if (StatusCode status = ReadAt(input_.get(), cursor.tablePos + TableEntryOffset(first),
                                 cursor.window.data(), TableEntryOffset(entries), count)) {
    return status;
  }
  if (count < kTableEntryBytes) return kReadError;
  cursor.loadedFirst = first;
  cursor.loadedEnd = first + static_cast<std::uint32_t>(count / kTableEntryBytes);
  return kOk;
}

StatusCode MatrixMerge::Entry(MergeCursor& cursor, std::uint32_t index, std::uint32_t& value) {
  // Features come in ascending order, so the window only ever moves forward.
  if (index >= cursor.loadedEnd) {
    // MergeFeature asks for one entry after the other, so the wanted one is the first of the next
    // window and a single load is enough.
    if (StatusCode status = LoadWindow(cursor, cursor.loadedEnd)) return status;
    if (index >= cursor.loadedEnd) return kReadError;
  }
  value = DecodeU32(&cursor.window[TableEntryOffset(index - cursor.loadedFirst)]);
  return kOk;
}

// Copies bytes, not numbers, so a posting split between two fills of the buffer still arrives
// whole.
StatusCode MatrixMerge::CopyPostings(MergeCursor& cursor, std::uint32_t count) {
  std::size_t due = std::size_t{count} * 2;
  while (due > 0) {
    if (cursor.postingRead == cursor.postingEnd) {
      std::size_t want = cursor.postings.size();
      // Stops the read at the batch's end; the bytes after it are the next batch's table and must
      // not be taken for postings.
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

}  // namespace

StatusCode MergeMatrix(const std::string& dataPath, const std::string& ext,
                       const ProgressCallback& progress) {
  // SizeBuffers only estimates what fits; the allocations themselves can still throw, and the
  // caller expects a status.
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
