/*
 * Keeps a plain text editor within a character limit by checking typed keys, pasted or dropped
 * text and Import before anything is inserted. Typing and pasting replace the selection and so ask
 * Room, which counts the selected characters as free; Import leaves the selection in place and
 * counts only what the limit has left.
 */
#include "text_area.h"

#include <QKeyEvent>
#include <QMimeData>
#include <QTextBlock>
#include <algorithm>

namespace vesko {

TextAreaEdit::TextAreaEdit(QWidget* parent, int limit) : QPlainTextEdit(parent), limit_(limit) {}

// Qt counts the final paragraph separator too, so an empty document reports 1.
int TextAreaEdit::Length() const { return document()->characterCount() - 1; }

int TextAreaEdit::Room() const {
  const QTextCursor cursor = textCursor();
  // With a limit of 100, a full text and 5 characters selected, 5 may still come in.
  return std::max(0, limit_ - Length() + (cursor.selectionEnd() - cursor.selectionStart()));
}

int TextAreaEdit::Import(int position, const QString& text) {
  const int room = std::max(0, limit_ - Length());
  const QString part = text.size() > room ? text.left(room) : text;
  if (part.isEmpty()) return 0;
  QTextCursor cursor(document());
  cursor.setPosition(std::clamp(position, 0, Length()));
  cursor.insertText(part);
  return static_cast<int>(part.size());
}

void TextAreaEdit::keyPressEvent(QKeyEvent* event) {
  const QString text = event->text();
  const bool typesText = !text.isEmpty() && text.front().isPrint();
  // Alt with a letter is for the menu mnemonics; one that opens nothing
  // ends here instead of being typed.
  if (typesText && (event->modifiers() & Qt::AltModifier) &&
      !(event->modifiers() & Qt::ControlModifier)) {
    // Ctrl with Alt is let through because some platforms report AltGr that way.
    event->accept();
    return;
  }
  // Return, Enter and Tab add a character though their text is not printable; deleting and cursor
  // keys still work in a full text.
  if ((typesText || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter ||
       event->key() == Qt::Key_Tab) &&
      Room() < 1) {
    event->accept();
    return;
  }
  QPlainTextEdit::keyPressEvent(event);
}

void TextAreaEdit::insertFromMimeData(const QMimeData* source) {
  if (source == nullptr || !source->hasText()) return;
  QString text = source->text();
  const int room = Room();
  if (text.size() > room) text.truncate(room);
  textCursor().insertText(text);
  ensureCursorVisible();
}

}  // namespace vesko
