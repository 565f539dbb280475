// The settings file keeps the frame's place in desktop coordinates with the
// origin at the bottom left; Qt counts from the top left.
#pragma once

#include <QRect>
#include <cstdint>

namespace vesko {

struct WindowRect {
  std::int32_t x = 0;   // left edge
  std::int32_t y = 0;   // bottom edge, from the desktop's bottom
  std::int32_t cx = 0;  // width
  std::int32_t cy = 0;  // height
};

// The frame rectangle in Qt's coordinates on `desktop`, fitted to the screen
// it lands on (FitToScreen, ScreenOf).
QRect ToQtRect(const WindowRect& rect, const QRect& desktop);
// The available area of the screen that holds most of `frame`; the primary
// screen's when it lies on none; empty without screens.
QRect ScreenOf(const QRect& frame);
// `frame` made no larger than `screen` and moved wholly onto it; unchanged
// when `screen` is empty.
QRect FitToScreen(const QRect& frame, const QRect& screen);
WindowRect FromQtRect(const QRect& frame, const QRect& desktop);

}  // namespace vesko
