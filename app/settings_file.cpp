#include "settings_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string_view>

#include "file_access.h"

namespace vesko {

namespace {

// What mkstemp puts in place of an X; isalnum would follow the locale.
bool IsTemplateCharacter(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// True when `name` is `base` with the temporary suffix as mkstemp fills it.
bool IsTemporaryName(std::string_view name, std::string_view base) {
  constexpr std::string_view pattern = kSettingsTemporarySuffix;
  if (name.size() != base.size() + pattern.size() || name.substr(0, base.size()) != base) {
    return false;
  }
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const char c = name[base.size() + i];
    if (pattern[i] == 'X' ? !IsTemplateCharacter(c) : c != pattern[i]) return false;
  }
  return true;
}

}  // namespace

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
  std::string temporary = path + kSettingsTemporarySuffix;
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

int RemoveStaleTemporaries(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::string folder =
      slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
  if (dir == nullptr) return 0;
  const std::time_t now = std::time(nullptr);
  int removed = 0;
  while (const dirent* entry = ::readdir(dir.get())) {
    if (!IsTemporaryName(entry->d_name, base)) continue;
    struct stat info;
    if (::fstatat(::dirfd(dir.get()), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    // A younger one may be another running copy's write in progress.
    if (!S_ISREG(info.st_mode) || now - info.st_mtime < kStaleTemporarySeconds) continue;
    if (::unlinkat(::dirfd(dir.get()), entry->d_name, 0) == 0) ++removed;
  }
  return removed;
}

}  // namespace vesko
