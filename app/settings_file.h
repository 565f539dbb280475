// The settings file "TALVIK.CFG": the two records back to back, 488 bytes,
// no header. Opened by its bare name, so it lives in the current directory.
#pragma once

#include <string>

#include "saved_settings.h"
#include "status.h"

namespace vesko {

inline constexpr char kSettingsFileName[] = "TALVIK.CFG";

// Reads the file over the records. A short file leaves the bytes it does not
// cover as they were. Returns false, records untouched, when the file cannot
// be opened or read.
bool ReadSettingsFile(const std::string& path, SavedSettings& settings, FATTRS& font);

// Replaces the file's content by the two records (creating the file with read
// and write permission). Returns kOk; the open's status when it cannot be
// opened or cut; kWriteError when not every byte was written.
StatusCode WriteSettingsFile(const std::string& path, const SavedSettings& settings,
                             const FATTRS& font);

}  // namespace vesko
