// The client of the main window: the text area (id 20) over the status bar
// (id 30), which keeps 25 pixels along the bottom at every size.
#pragma once

#include <QWidget>

class QPlainTextEdit;

namespace vesko {

class StatusBar;
class TextAreaEdit;

class ClientWindow : public QWidget {
  Q_OBJECT

 public:
  explicit ClientWindow(QWidget* parent = nullptr);

  QPlainTextEdit* TextArea() const;
  TextAreaEdit* Editor() const { return textArea_; }
  StatusBar* Status() const { return statusBar_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  TextAreaEdit* textArea_;
  StatusBar* statusBar_;
};

}  // namespace vesko
