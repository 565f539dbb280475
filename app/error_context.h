// The engine's data check for window code. ErrorContext names its field like
// Qt's `slots` keyword, so the header is read with that macro set aside, and
// window code reads the lines through ErrorContextLine.
#pragma once

#pragma push_macro("slots")
#undef slots
#include "data_check.h"

namespace vesko {

// Line `index` (0 to 8) of the article read when a check stopped.
inline const char* ErrorContextLine(const ErrorContext& context, int index) {
  return context.slots[index];
}

}  // namespace vesko
#pragma pop_macro("slots")
