// A bitmap tool bar: square buttons side by side that wrap onto further rows
// when the width is too short for one, so its height depends on its width.
#pragma once

#include <QWidget>
#include <vector>

class QAction;
class QToolButton;

namespace vesko::platform {

class ToolBar : public QWidget {
  Q_OBJECT

 public:
  explicit ToolBar(QWidget* parent = nullptr);

  // The button follows the action's icon, tool tip and enabled state, and
  // triggers it when clicked.
  void AddButton(QAction* action);

  QToolButton* Button(int index) const { return buttons_.at(index); }
  int ButtonCount() const { return static_cast<int>(buttons_.size()); }

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QSize ButtonSize() const;
  int ButtonsPerRow(int width) const;
  void PlaceButtons();

  std::vector<QToolButton*> buttons_;
};

}  // namespace vesko::platform
