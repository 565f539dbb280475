#include "settings_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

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
  mode_t mode = 0644;  // a new file: read and write for its owner
  {
    // Only a file we may write is replaced; a missing one is made.
    ScopedFile old;
    const StatusCode status = FileOpen(path, kOpenWriteOnly, old.out());
    if (status != kOk && status != kFileNotFound) return SettingsWrite::kOpenFailed;
    struct stat oldStat;
    if (status == kOk && ::stat(path.c_str(), &oldStat) == 0) mode = oldStat.st_mode & 07777;
  }
  std::string temporary = path + ".XXXXXX";
  const int descriptor = ::mkstemp(temporary.data());
  if (descriptor < 0) return SettingsWrite::kOpenFailed;
  const bool modeSet = ::fchmod(descriptor, mode) == 0;
  ::close(descriptor);

  std::uint8_t bytes[kSettingsFileSize];
  EncodeSettings(settings, font, bytes);
  bool written = false;
  {
    ScopedFile file;
    if (modeSet && FileOpen(temporary, kOpenWriteOnly, file.out()) == kOk) {
      std::uint16_t count = 0;
      written = FileWrite(file.get(), bytes, kSettingsFileSize, count) == kOk &&
                count == kSettingsFileSize && FileSync(file.get()) == kOk &&
                file.Close() == kOk;
    }
  }
  if (written && std::rename(temporary.c_str(), path.c_str()) == 0) {
    return SettingsWrite::kWritten;
  }
  ::unlink(temporary.c_str());
  return SettingsWrite::kWriteFailed;
}

}  // namespace vesko
