// The settings file "TALVIK.CFG": the two records back to back, 488 bytes,
// no header. Opened by its bare name, so it lives in the current directory.
#pragma once

#include <string>

#include "saved_settings.h"
#include "status.h"

namespace vesko {

inline constexpr char kSettingsFileName[] = "TALVIK.CFG";

// A temporary of ours is left alone until it is this old: another running
// copy of the program may be writing it just now.
inline constexpr int kStaleTemporarySeconds = 60;

// Reads the file over the records. A short file leaves the bytes it does not
// cover as they were. Returns kOk, or the file layer's status, records
// untouched, when the file cannot be opened or read.
[[nodiscard]] StatusCode ReadSettingsFile(const std::string& path, SavedSettings& settings,
                                          FATTRS& font);

// Replaces the file's content by the two records. They are written to a new
// file beside it first, which then takes the old file's place, so a failed
// write never leaves a cut or empty settings file. An existing file that
// cannot be opened for writing (write-protected, a folder) is not replaced.
// Returns kOk; kSettingsNotWritable when the file cannot be opened for
// writing, nor a new one made beside it; else the failed write's status (the
// old file is then kept whole).
[[nodiscard]] StatusCode WriteSettingsFile(const std::string& path, const SavedSettings& settings,
                                           const FATTRS& font);

// Removes the new files that killed writes of `path` left behind in its
// folder (FileRemoveStaleTemporaries): regular files named exactly as
// WriteSettingsFile names them (".TALVIK.CFG." and six letters or digits),
// last changed at least kStaleTemporarySeconds ago. Links, folders, FIFOs and
// every other name stay. Returns how many were removed.
int RemoveStaleTemporaries(const std::string& path);

}  // namespace vesko
