/*
 * Converts between a QFont and the fixed-size FATTRS record, in both directions. The width and the
 * code page are written but not read back; face, height and the four style bits make up the
 * restored font.
 */
#include "font_record.h"

#include <QFontInfo>
#include <QFontMetrics>
#include <algorithm>
#include <cstring>
#include <string_view>

#include "cp850.h"

namespace vesko {
namespace {

constexpr std::int32_t kMostFontPixels = 200;

}  // namespace

FATTRS FontRecordOf(const QFont& font) {
  FATTRS record;
  record.usRecordLength = kFattrsSize;
  if (font.italic()) record.fsSelection |= FATTR_SEL_ITALIC;
  if (font.underline()) record.fsSelection |= FATTR_SEL_UNDERSCORE;
  if (font.strikeOut()) record.fsSelection |= FATTR_SEL_STRIKEOUT;
  if (font.bold()) record.fsSelection |= FATTR_SEL_BOLD;
  const std::string face = platform::ToCp850(font.family());
  // Copies at most one byte less than the field holds, so a long face name is cut and the last
  // byte stays free for the closing zero.
  std::memcpy(record.szFacename, face.data(),
              std::min(face.size(), sizeof record.szFacename - 1));
  record.usCodePage = 850;
  // QFontInfo gives a pixel height even for a font set in points, where QFont::pixelSize() would
  // return -1.
  record.lMaxBaselineExt = QFontInfo(font).pixelSize();
  record.lAveCharWidth = QFontMetrics(font).averageCharWidth();
  return record;
}

QFont FontFromRecord(const FATTRS& record, const QFont& base) {
  if (IsEmpty(record)) return base;
  QFont font = base;
  // The length is bounded by the field, so a name without a closing zero is not read beyond it.
  const std::string_view face(record.szFacename,
                              strnlen(record.szFacename, sizeof record.szFacename));
  if (!face.empty()) font.setFamily(platform::FromCp850(face));
  // The height comes from a file: a nonsense size keeps the text area's own.
  if (record.lMaxBaselineExt > 0 && record.lMaxBaselineExt <= kMostFontPixels) {
    font.setPixelSize(record.lMaxBaselineExt);
  }
  font.setItalic(record.fsSelection & FATTR_SEL_ITALIC);
  font.setUnderline(record.fsSelection & FATTR_SEL_UNDERSCORE);
  font.setStrikeOut(record.fsSelection & FATTR_SEL_STRIKEOUT);
  font.setBold(record.fsSelection & FATTR_SEL_BOLD);
  return font;
}

}  // namespace vesko
