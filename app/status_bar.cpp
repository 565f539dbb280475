#include "status_bar.h"

#include <QPainter>

namespace vesko {

StatusBar::StatusBar(QWidget* parent) : QWidget(parent) {}

void StatusBar::SetText(const QString& text) {
  // Unchanged text needs no repaint; the line is also set from paint events.
  if (text == text_) return;
  text_ = text;
  update();
}

void StatusBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), kPaleGray);
  if (text_.isEmpty()) return;
  painter.setPen(Qt::black);
  painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text_);
}

}  // namespace vesko
