// The settings record and the text area's font record, and their 488-byte
// layout in the settings file: SavedSettings (432 bytes) then FATTRS (56),
// little-endian, texts code page 850 ending with a zero inside their field.
#pragma once

#include <cstdint>

#include "search_request.h"

namespace vesko {

inline constexpr int kRegisterPathField = 192;  // so at most 191 characters
inline constexpr int kSavedSettingsSize = 432;
inline constexpr int kFattrsSize = 56;
inline constexpr int kSettingsFileSize = kSavedSettingsSize + kFattrsSize;

struct SavedSettings {
  char registerPath[kRegisterPathField] = {};  // the OS's bytes
  SearchRequest preset;
  std::uint8_t presetFiller[2] = {};  // bytes 382-383: kept as read, never changed
  std::int32_t windowX = 0;           // frame's left edge, desktop coordinates
  std::int32_t windowY = 0;           // frame's bottom edge, from the desktop's bottom
  std::int32_t windowWidth = 370;
  std::int32_t windowHeight = 325;
};

// The font record of the text area. All zero means "the text area's own font".
struct FATTRS {
  std::uint16_t usRecordLength = 0;
  std::uint16_t fsSelection = 0;
  std::int32_t lMatch = 0;
  char szFacename[32] = {};  // code page 850
  std::uint16_t idRegistry = 0;
  std::uint16_t usCodePage = 0;
  std::int32_t lMaxBaselineExt = 0;
  std::int32_t lAveCharWidth = 0;
  std::uint16_t fsType = 0;
  std::uint16_t fsFontUse = 0;
};

// The record before any file was read: empty path, the built-in preset,
// window 0, 0, 370 by 325.
SavedSettings BuiltInSettings();

void EncodeSettings(const SavedSettings& settings, const FATTRS& font, std::uint8_t* bytes);

// Reads the 488-byte layout. A text without a zero inside its field is cut
// at the field's end (its last byte becomes the zero).
void DecodeSettings(const std::uint8_t* bytes, SavedSettings& settings, FATTRS& font);

// True when every field of the font record is zero.
bool IsEmpty(const FATTRS& font);

}  // namespace vesko
