// Code page 850, the single-byte character set of every engine text, and
// Unicode, which the window system speaks. Conversion happens only here, at
// the edge between the two.
#pragma once

#include <QString>
#include <string>
#include <string_view>

namespace vesko::platform {

// Every byte has a character, so this never fails. Bytes 0-127 are ASCII.
QString FromCp850(std::string_view bytes);

// Characters that code page 850 lacks become `replacement`.
std::string ToCp850(const QString& text, char replacement = '?');

// Where the first character that code page 850 lacks starts in `text` (a
// character outside the BMP included), or where a CR, LF or NUL is, which
// would break an article's lines; -1 when there is none. What the user types
// into a field is refused with it rather than replaced.
qsizetype FirstNotInCp850(const QString& text);

}  // namespace vesko::platform
