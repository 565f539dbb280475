// The main window's text area: a plain text editor without word wrap that
// holds at most kTextLimit characters (line ends count one each), and that
// does not type the letter of an Alt key that opens no pull-down.
#pragma once

#include <QPlainTextEdit>

namespace vesko {

class TextAreaEdit : public QPlainTextEdit {
  Q_OBJECT

 public:
  static constexpr int kTextLimit = 40'960'000;

  explicit TextAreaEdit(QWidget* parent = nullptr, int limit = kTextLimit);

  int Limit() const { return limit_; }

  // Characters in the text, line ends included.
  int Length() const;

  // Inserts `text` at `position` without touching the selection, cut to the
  // room left under the limit. Returns the number of characters inserted.
  int Import(int position, const QString& text);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void insertFromMimeData(const QMimeData* source) override;

 private:
  // Characters that may still be added when the selection is replaced.
  int Room() const;

  int limit_;
};

}  // namespace vesko
