/*
 * Keeps one mapping of a file and notices when the file shrinks beneath it. A failed read or check
 * clears refreshed_, which makes the next Ensure call Refresh, and copiedUpTo_ holds the furthest
 * end read, for Verify to compare.
 */
#include "mapped_file.h"

#include <algorithm>

namespace vesko {

void MappedFile::Release() {
  if (bytes_ != nullptr) FileUnmap(bytes_, size_);
  bytes_ = nullptr;
  size_ = 0;
  refreshed_ = false;
  copiedUpTo_ = 0;
}

StatusCode MappedFile::Refresh(FileHandle file) {
  std::int32_t length = 0;
  if (StatusCode status = FileLength(file, length)) return status;
  // Reset even when the mapping is kept, so Verify judges only reads made after this call.
  copiedUpTo_ = 0;
  if (refreshed_ && static_cast<std::uint32_t>(length) == size_) return kOk;
  Release();
  if (length > 0) {
    const char* at = nullptr;
    if (StatusCode status = FileMap(file, static_cast<std::uint32_t>(length), at)) return status;
    bytes_ = at;
    size_ = static_cast<std::uint32_t>(length);
  }
  // Set for an empty file too, where bytes_ stays null.
  refreshed_ = true;
  return kOk;
}

StatusCode MappedFile::Copy(std::uint32_t offset, void* to, std::uint32_t length) {
  if (length == 0) return kOk;
  if (StatusCode status = FileCopyMapped(bytes_, size_, offset, to, length)) {
    refreshed_ = false;
    return status;
  }
  copiedUpTo_ = std::max(copiedUpTo_, offset + length);
  return kOk;
}

StatusCode MappedFile::ReadInPlace(StatusCode (*read)(void* context), void* context) {
  const StatusCode status = FileReadMappedInPlace(bytes_, size_, read, context);
  if (status == kReadError) refreshed_ = false;
  return status;
}

StatusCode MappedFile::Verify(FileHandle file) {
  if (copiedUpTo_ == 0) return kOk;
  std::int32_t length = 0;
  StatusCode status = FileLength(file, length);
  // After reads up to 512, a length of 450 fails but 600 passes.
  if (status == kOk && static_cast<std::uint32_t>(length) < copiedUpTo_) status = kReadError;
  if (status != kOk) refreshed_ = false;
  return status;
}

}  // namespace vesko
