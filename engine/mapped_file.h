// A file's bytes mapped read-only, so that reading them costs no system call.
// Use: Refresh (or Ensure), then Copy or ReadInPlace as often as needed, then
// Verify.
//
// Another program may shorten the file while it is mapped. A page past the
// new end then raises SIGBUS when it is touched; Copy catches that for its
// own range (FileCopyMapped) and reports a read error, so a shortened file gives a status,
// never a crash. Bytes past the new end on the last page read as zeros
// without a signal: Verify notices them afterwards.
#pragma once

#include <cstddef>
#include <cstdint>

#include "file_access.h"
#include "status.h"

namespace vesko {

class MappedFile {
 public:
  MappedFile() = default;
  ~MappedFile() { Release(); }
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  // Maps the open file at its current length; maps it anew when the length
  // changed since the last call. An empty file maps nothing.
  [[nodiscard]] StatusCode Refresh(FileHandle file);
  // Maps the file unless it is mapped and nothing read from it failed since
  // (a failure may mean the file was shortened, and later restored): without
  // a system call in the usual case. A file that grew keeps its old mapping.
  [[nodiscard]] StatusCode Ensure(FileHandle file) { return refreshed_ ? kOk : Refresh(file); }
  void Release();

  std::uint32_t Size() const { return size_; }

  // Copies `length` bytes from `offset`; 256 when the range lies past the
  // mapped length or the file was shortened under the mapping.
  [[nodiscard]] StatusCode Copy(std::uint32_t offset, void* to, std::uint32_t length);

  // Runs read(context), which reads Bytes() in place within Size() bytes
  // (FileReadMappedInPlace); 256 when the file was shortened under it. The
  // reader tells NoteRead how far it looked, for Verify.
  [[nodiscard]] StatusCode ReadInPlace(StatusCode (*read)(void* context), void* context);
  const std::uint8_t* Bytes() const { return reinterpret_cast<const std::uint8_t*>(bytes_); }
  void NoteRead(std::uint32_t end) {
    if (end > copiedUpTo_) copiedUpTo_ = end;
  }

  // 256 when the file is now shorter than what was read since the mapping
  // was made. Every failure here or in a read makes the next Ensure map anew.
  [[nodiscard]] StatusCode Verify(FileHandle file);

 private:
  const char* bytes_ = nullptr;
  std::uint32_t size_ = 0;
  bool refreshed_ = false;
  std::uint32_t copiedUpTo_ = 0;
};

}  // namespace vesko
