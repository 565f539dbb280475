#include "window_geometry.h"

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
  return QRect(Clamp(std::int64_t{desktop.x()} + rect.x, -kMostCoordinate),
               Clamp(desktopBottom - rect.y - height, -kMostCoordinate), static_cast<int>(width),
               static_cast<int>(height));
}

WindowRect FromQtRect(const QRect& frame, const QRect& desktop) {
  const int desktopBottom = desktop.y() + desktop.height();
  return WindowRect{frame.x() - desktop.x(), desktopBottom - (frame.y() + frame.height()),
                    frame.width(), frame.height()};
}

}  // namespace vesko
