/*
 * Lays icon buttons out in rows that wrap to the bar's width. All cells take the size of the
 * largest button, and the height reported for a width uses the same per-row count as the
 * placement, so the rows fit the height a layout grants for it.
 */
#include "tool_bar.h"

#include <QAction>
#include <QToolButton>
#include <algorithm>

namespace vesko::platform {
namespace {

constexpr int kMargin = 2;   // around the rows
constexpr int kSpacing = 2;  // between buttons
constexpr int kIconSize = 32;

}  // namespace

ToolBar::ToolBar(QWidget* parent) : QWidget(parent) {
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

void ToolBar::AddButton(QAction* action) {
  auto* button = new QToolButton(this);
  button->setDefaultAction(action);
  button->setIconSize(QSize(kIconSize, kIconSize));
  button->setToolButtonStyle(Qt::ToolButtonIconOnly);
  button->setAutoRaise(false);
  button->setFocusPolicy(Qt::NoFocus);
  buttons_.push_back(button);
  // A new button can enlarge every cell, so all are placed again before the layout is told of the
  // new size.
  PlaceButtons();
  updateGeometry();
}

QSize ToolBar::ButtonSize() const {
  if (buttons_.empty()) return QSize(kIconSize, kIconSize);
  QSize size(0, 0);
  for (const QToolButton* button : buttons_) size = size.expandedTo(button->sizeHint());
  return size;
}

int ToolBar::ButtonsPerRow(int width) const {
  const int step = ButtonSize().width() + kSpacing;
  // A row of n buttons has only n - 1 gaps, hence the added spacing. At width 200 with buttons 40
  // wide, 198 / 42 gives 4 per row. The minimum of 1 keeps the divisions by this count valid on a
  // very narrow bar.
  return std::max(1, (width - 2 * kMargin + kSpacing) / step);
}

int ToolBar::heightForWidth(int width) const {
  const int count = std::max<int>(1, static_cast<int>(buttons_.size()));
  const int perRow = ButtonsPerRow(width);
  // Rounds up: 10 buttons at 4 per row give 13 / 4 = 3 rows.
  const int rows = (count + perRow - 1) / perRow;
  return 2 * kMargin + rows * ButtonSize().height() + (rows - 1) * kSpacing;
}

QSize ToolBar::sizeHint() const {
  const int count = std::max<int>(1, static_cast<int>(buttons_.size()));
  const QSize button = ButtonSize();
  return QSize(2 * kMargin + count * button.width() + (count - 1) * kSpacing,
               2 * kMargin + button.height());
}

// Asks for one button's width only, so a layout may narrow the bar until its buttons wrap.
QSize ToolBar::minimumSizeHint() const {
  const QSize button = ButtonSize();
  return QSize(2 * kMargin + button.width(), 2 * kMargin + button.height());
}

void ToolBar::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  PlaceButtons();
}

void ToolBar::PlaceButtons() {
  const QSize button = ButtonSize();
  const int perRow = ButtonsPerRow(width());
  for (std::size_t i = 0; i < buttons_.size(); ++i) {
    const int row = static_cast<int>(i) / perRow;
    const int column = static_cast<int>(i) % perRow;
    buttons_[i]->setGeometry(kMargin + column * (button.width() + kSpacing),
                             kMargin + row * (button.height() + kSpacing), button.width(),
                             button.height());
  }
}

}  // namespace vesko::platform
