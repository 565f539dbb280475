/*
 * Keeps a text area above a status bar by setting both rectangles by hand at each resize, with no
 * layout object.
 */
#include "client_window.h"

#include <QPlainTextEdit>
#include <algorithm>

#include "status_bar.h"
#include "talvik.h"
#include "text_area.h"

namespace vesko {

ClientWindow::ClientWindow(QWidget* parent) : QWidget(parent) {
  statusBar_ = new StatusBar(this);
  statusBar_->setObjectName(QString::number(ID_STATUSBAR));

  textArea_ = new TextAreaEdit(this);
  textArea_->setObjectName(QString::number(ID_TEXTAREA));
  textArea_->setLineWrapMode(QPlainTextEdit::NoWrap);
  textArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  textArea_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  textArea_->setFrameStyle(QFrame::NoFrame);
  QPalette palette = textArea_->palette();
  palette.setColor(QPalette::Text, Qt::black);
  palette.setColor(QPalette::Base, Qt::white);
  textArea_->setPalette(palette);
  textArea_->document()->clearUndoRedoStacks();
}

QPlainTextEdit* ClientWindow::TextArea() const { return textArea_; }

void ClientWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The bar's height comes off first: at a height of 400 with a 25 pixel bar the text gets 375. In
  // a window only 10 high the max gives the text 0 instead of -15, and the bar starts at -15, its
  // upper part cut off.
  const int textHeight = std::max(0, height() - StatusBar::kHeight);
  textArea_->setGeometry(0, 0, width(), textHeight);
  statusBar_->setGeometry(0, height() - StatusBar::kHeight, width(), StatusBar::kHeight);
  textArea_->raise();
}

}  // namespace vesko
