/*
 * Translates the frame's rectangle between the stored bottom-left coordinates and Qt's top-left
 * ones. ToQtRect limits the stored numbers, flips the vertical axis, then lets ScreenOf choose a
 * screen and FitToScreen move the frame onto it. FromQtRect only flips back, so a rectangle that
 * was limited or moved does not return to its stored values.
 */
#include "window_geometry.h"

#include <QGuiApplication>
#include <QScreen>
#include <algorithm>

namespace vesko {
namespace {

// The numbers come from a file; keep them where Qt's geometry stays sane.
constexpr std::int64_t kMostCoordinate = 100000;

int Clamp(std::int64_t value, std::int64_t least) {
  return static_cast<int>(std::clamp(value, least, kMostCoordinate));
}

}  // namespace

QRect ToQtRect(const WindowRect& rect, const QRect& desktop) {
  const std::int64_t width = Clamp(rect.cx, 0);
  const std::int64_t height = Clamp(rect.cy, 0);
  const std::int64_t desktopBottom = std::int64_t{desktop.y()} + desktop.height();
  // On a 1920 by 1080 desktop at 0, 0, a frame 325 high with y 0 gets its top at 1080 - 0 - 325 =
  // 755. The sums are 64-bit so that extreme stored values cannot overflow before they are
  // limited.
  const QRect frame(Clamp(std::int64_t{desktop.x()} + rect.x, -kMostCoordinate),
                    Clamp(desktopBottom - rect.y - height, -kMostCoordinate),
                    static_cast<int>(width), static_cast<int>(height));
  // A frame larger than any screen would cost a window image of gigabytes.
  return FitToScreen(frame, ScreenOf(frame));
}

QRect ScreenOf(const QRect& frame) {
  const QScreen* best = QGuiApplication::primaryScreen();
  std::int64_t bestArea = 0;
  for (const QScreen* screen : QGuiApplication::screens()) {
    const QRect common = screen->availableGeometry() & frame;
    const std::int64_t area = std::int64_t{common.width()} * common.height();
    // Strictly greater: the first of equal screens wins, and without overlap the primary one
    // stays.
    if (area > bestArea) {
      best = screen;
      bestArea = area;
    }
  }
  return best != nullptr ? best->availableGeometry() : QRect();
}

QRect FitToScreen(const QRect& frame, const QRect& screen) {
  if (screen.isEmpty()) return frame;
  const int width = std::min(frame.width(), screen.width());
  const int height = std::min(frame.height(), screen.height());
  // The width is cut first, so the upper bound never falls below the lower one.
  const int x = std::clamp(frame.x(), screen.x(), screen.x() + screen.width() - width);
  const int y = std::clamp(frame.y(), screen.y(), screen.y() + screen.height() - height);
  return QRect(x, y, width, height);
}

WindowRect FromQtRect(const QRect& frame, const QRect& desktop) {
  // Not QRect::bottom(), which is one less than y plus height.
  const int desktopBottom = desktop.y() + desktop.height();
  return WindowRect{frame.x() - desktop.x(), desktopBottom - (frame.y() + frame.height()),
                    frame.width(), frame.height()};
}

}  // namespace vesko
