#include "settings_file.h"

#include <cstdint>

#include "file_access.h"

namespace vesko {

StatusCode ReadSettingsFile(const std::string& path, SavedSettings& settings, FATTRS& font) {
  ScopedFile file;
  if (StatusCode status = FileOpen(path, kOpenReadOnly, file.out())) return status;
  std::uint8_t bytes[kSettingsFileSize];
  EncodeSettings(settings, font, bytes);
  std::uint16_t filled = 0;
  while (filled < kSettingsFileSize) {
    std::uint16_t count = 0;
    const auto wanted = static_cast<std::uint16_t>(kSettingsFileSize - filled);
    // A failed read (a directory of that name, say) is an unreadable file.
    if (StatusCode status = FileRead(file.get(), bytes + filled, wanted, count)) return status;
    if (count == 0) break;
    filled = static_cast<std::uint16_t>(filled + count);
  }
  DecodeSettings(bytes, settings, font);
  return kOk;
}

StatusCode WriteSettingsFile(const std::string& path, const SavedSettings& settings,
                             const FATTRS& font) {
  {
    // Only a file we may write is replaced; a missing one is made.
    ScopedFile old;
    const StatusCode status = FileOpen(path, kOpenWriteOnly, old.out());
    if (status != kOk && status != kFileNotFound) return kSettingsNotWritable;
  }
  std::uint8_t bytes[kSettingsFileSize];
  EncodeSettings(settings, font, bytes);
  const StatusCode status = FileReplace(path, bytes, sizeof bytes);
  // Access denied: no new file may be made beside it.
  return status == kAccessDenied ? kSettingsNotWritable : status;
}

int RemoveStaleTemporaries(const std::string& path) {
  int removed = 0;
  // A folder that cannot be listed has nothing of ours to remove.
  static_cast<void>(FileRemoveStaleTemporaries(path, kStaleTemporarySeconds, removed));
  return removed;
}

}  // namespace vesko
