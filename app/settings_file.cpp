#include "settings_file.h"

#include <cstdint>

#include "file_access.h"

namespace vesko {

bool ReadSettingsFile(const std::string& path, SavedSettings& settings, FATTRS& font) {
  ScopedFile file;
  if (FileOpen(path, kOpenReadOnly, file.out()) != kOk) return false;
  std::uint8_t bytes[kSettingsFileSize];
  EncodeSettings(settings, font, bytes);
  std::uint16_t filled = 0;
  while (filled < kSettingsFileSize) {
    std::uint16_t count = 0;
    const auto wanted = static_cast<std::uint16_t>(kSettingsFileSize - filled);
    // A failed read (a directory of that name, say) is an unreadable file.
    if (FileRead(file.get(), bytes + filled, wanted, count) != kOk) return false;
    if (count == 0) break;
    filled = static_cast<std::uint16_t>(filled + count);
  }
  DecodeSettings(bytes, settings, font);
  return true;
}

SettingsWrite WriteSettingsFile(const std::string& path, const SavedSettings& settings,
                                const FATTRS& font) {
  {
    // Only a file we may write is replaced; a missing one is made.
    ScopedFile old;
    const StatusCode status = FileOpen(path, kOpenWriteOnly, old.out());
    if (status != kOk && status != kFileNotFound) return SettingsWrite::kOpenFailed;
  }
  std::uint8_t bytes[kSettingsFileSize];
  EncodeSettings(settings, font, bytes);
  switch (FileReplace(path, bytes, sizeof bytes)) {
    case kOk:
      return SettingsWrite::kWritten;
    case kAccessDenied:  // no new file may be made beside it
      return SettingsWrite::kOpenFailed;
    default:
      return SettingsWrite::kWriteFailed;
  }
}

int RemoveStaleTemporaries(const std::string& path) {
  int removed = 0;
  // A folder that cannot be listed has nothing of ours to remove.
  static_cast<void>(FileRemoveStaleTemporaries(path, kStaleTemporarySeconds, removed));
  return removed;
}

}  // namespace vesko
