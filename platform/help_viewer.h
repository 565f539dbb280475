// The help window: shows one panel of a help library at a time; links in a
// panel lead to other panels, "Zurück" goes back along the panels shown;
// "Schließen", Esc and Ctrl+W close it.
#pragma once

#include <QString>
#include <QWidget>
#include <cstdint>
#include <vector>

#include "help_library.h"

class QTextBrowser;
class QPushButton;

namespace vesko::platform {

class HelpViewer : public QWidget {
  Q_OBJECT

 public:
  // The viewer is a window of its own that closes with `owner`.
  HelpViewer(HelpLibrary library, const QString& title, std::uint16_t indexPanel,
             QWidget* owner);

  // Shows the panel and raises the window; false (nothing shown) when the
  // library lacks it.
  bool ShowPanel(std::uint16_t number);

  // The panel on screen, 0 before the first.
  std::uint16_t CurrentPanel() const { return current_; }
  QTextBrowser* Browser() const { return browser_; }

 signals:
  // A link led to a panel that the library lacks.
  void PanelMissing(std::uint16_t number);

 private:
  void Display(const HelpPanel& panel);
  void FollowLink(const QUrl& link);
  void GoBack();

  HelpLibrary library_;
  std::uint16_t indexPanel_;
  std::uint16_t current_ = 0;
  std::vector<std::uint16_t> history_;
  QTextBrowser* browser_;
  QPushButton* back_;
};

}  // namespace vesko::platform
