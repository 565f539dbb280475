/*
 * Converts the settings record and the font record to and from one flat buffer in which every
 * field has a fixed offset. EncodeSettings and DecodeSettings mirror each other field by field, so
 * an offset or width changed in one must change in the other, or files already written are
 * misread. Both expect a buffer of kSettingsFileSize bytes and do not check its length. IsEmpty
 * goes through the encoder, so it tests the font bytes as they would be stored.
 */
#include "saved_settings.h"

#include <cstring>

#include "coding.h"

namespace vesko {
namespace {

constexpr int kPresetOffset = 192;
constexpr int kFillerOffset = 382;
constexpr int kWindowOffset = 416;
// The four window values end at 416 + 4 * 4 = 432, where the font record begins.
constexpr int kFontOffset = kSavedSettingsSize;

template <std::size_t N>
void ReadText(char (&field)[N], const std::uint8_t* bytes) {
  // N comes from the array itself, so the copy cannot outgrow the field. A face name that fills
  // all 32 bytes keeps 31.
  std::memcpy(field, bytes, N);
  field[N - 1] = '\0';
}

void EncodeI32(std::uint8_t* p, std::int32_t v) { EncodeU32(p, static_cast<std::uint32_t>(v)); }
std::int32_t DecodeI32(const std::uint8_t* p) { return static_cast<std::int32_t>(DecodeU32(p)); }

}  // namespace

SavedSettings BuiltInSettings() {
  SavedSettings settings;
  settings.preset = BuiltInPreset();
  return settings;
}

void EncodeSettings(const SavedSettings& settings, const FATTRS& font, std::uint8_t* bytes) {
  std::memcpy(bytes, settings.registerPath, kRegisterPathField);
  EncodeSearchRequest(settings.preset, bytes + kPresetOffset);
  // Offset 382 lies between the preset's start and the window values; copying the filler after the
  // preset keeps these two bytes whatever the preset's encoder puts there.
  std::memcpy(bytes + kFillerOffset, settings.presetFiller, 2);
  EncodeI32(bytes + kWindowOffset, settings.windowX);
  EncodeI32(bytes + kWindowOffset + 4, settings.windowY);
  EncodeI32(bytes + kWindowOffset + 8, settings.windowWidth);
  EncodeI32(bytes + kWindowOffset + 12, settings.windowHeight);

  std::uint8_t* f = bytes + kFontOffset;
  EncodeU16(f + 0, font.usRecordLength);
  EncodeU16(f + 2, font.fsSelection);
  EncodeI32(f + 4, font.lMatch);
  std::memcpy(f + 8, font.szFacename, sizeof font.szFacename);
  EncodeU16(f + 40, font.idRegistry);
  EncodeU16(f + 42, font.usCodePage);
  EncodeI32(f + 44, font.lMaxBaselineExt);
  EncodeI32(f + 48, font.lAveCharWidth);
  EncodeU16(f + 52, font.fsType);
  EncodeU16(f + 54, font.fsFontUse);
}

void DecodeSettings(const std::uint8_t* bytes, SavedSettings& settings, FATTRS& font) {
  ReadText(settings.registerPath, bytes);
  settings.preset = DecodeSearchRequest(bytes + kPresetOffset);
  std::memcpy(settings.presetFiller, bytes + kFillerOffset, 2);
  settings.windowX = DecodeI32(bytes + kWindowOffset);
  settings.windowY = DecodeI32(bytes + kWindowOffset + 4);
  settings.windowWidth = DecodeI32(bytes + kWindowOffset + 8);
  settings.windowHeight = DecodeI32(bytes + kWindowOffset + 12);

  const std::uint8_t* f = bytes + kFontOffset;
  font.usRecordLength = DecodeU16(f + 0);
  font.fsSelection = DecodeU16(f + 2);
  font.lMatch = DecodeI32(f + 4);
  ReadText(font.szFacename, f + 8);
  font.idRegistry = DecodeU16(f + 40);
  font.usCodePage = DecodeU16(f + 42);
  font.lMaxBaselineExt = DecodeI32(f + 44);
  font.lAveCharWidth = DecodeI32(f + 48);
  font.fsType = DecodeU16(f + 52);
  font.fsFontUse = DecodeU16(f + 54);
}

bool IsEmpty(const FATTRS& font) {
  std::uint8_t bytes[kSettingsFileSize] = {};
  EncodeSettings(SavedSettings{}, font, bytes);
  // Starts behind the settings part, whose default window size is not zero. A stray byte after the
  // face name's terminator also counts as content.
  for (int i = kFontOffset; i < kSettingsFileSize; ++i) {
    if (bytes[i] != 0) return false;
  }
  return true;
}

}  // namespace vesko
