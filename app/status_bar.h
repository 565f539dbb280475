// The status bar under the text area: pale grey, one line of black text.
#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

namespace vesko {

// The original's CLR_PALEGRAY.
inline const QColor kPaleGray(204, 204, 204);

class StatusBar : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kHeight = 25;

  explicit StatusBar(QWidget* parent = nullptr);

  // The line drawn left-aligned and vertically centred; empty: plain grey.
  void SetText(const QString& text);
  QString Text() const { return text_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString text_;
};

}  // namespace vesko
