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

StatusCode WriteSettingsFile(const std::string& path, const SavedSettings& settings,
                             const FATTRS& font) {
  ScopedFile file;
  StatusCode status = FileCreate(path, file.out());
  if (status == kOk) status = FileTruncate(file.get(), 0);
  if (status != kOk) return status;
  std::uint8_t bytes[kSettingsFileSize];
  EncodeSettings(settings, font, bytes);
  std::uint16_t count = 0;
  status = FileWrite(file.get(), bytes, kSettingsFileSize, count);
  if (status == kOk && count != kSettingsFileSize) status = kWriteError;
  const StatusCode closed = file.Close();
  return status != kOk ? status : (closed != kOk ? kWriteError : kOk);
}

}  // namespace vesko
