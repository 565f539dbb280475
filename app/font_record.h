// The text area's font as the settings file's FATTRS record and back.
#pragma once

#include <QFont>

#include "saved_settings.h"

namespace vesko {

// Style bits of fsSelection.
inline constexpr std::uint16_t FATTR_SEL_ITALIC = 0x0001;
inline constexpr std::uint16_t FATTR_SEL_UNDERSCORE = 0x0002;
inline constexpr std::uint16_t FATTR_SEL_STRIKEOUT = 0x0010;
inline constexpr std::uint16_t FATTR_SEL_BOLD = 0x0020;

// The record of a font: face name (code page 850, cut to 31 bytes), pixel
// height in lMaxBaselineExt, average character width, style bits.
FATTRS FontRecordOf(const QFont& font);

// The font a record describes, built on `base`; `base` itself for an empty
// record. Restoring a record that FontRecordOf made gives the same record.
QFont FontFromRecord(const FATTRS& record, const QFont& base);

}  // namespace vesko
