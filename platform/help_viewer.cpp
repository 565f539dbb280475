/*
 * Shows help panels in a text browser and keeps a history for going back. Links and the index
 * button go through ShowPanel, which records the panel being left; GoBack calls Display directly,
 * so that stepping back records nothing.
 */
#include "help_viewer.h"

#include <QHBoxLayout>
#include <QKeySequence>
#include <QPushButton>
#include <QShortcut>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

namespace vesko::platform {

HelpViewer::HelpViewer(HelpLibrary library, const QString& title, std::uint16_t indexPanel,
                       QWidget* owner)
    : QWidget(owner, Qt::Window), library_(std::move(library)), indexPanel_(indexPanel) {
  setWindowTitle(title);
  resize(560, 480);

  browser_ = new QTextBrowser(this);
  // Link targets are bare panel numbers, which the browser would otherwise try to open as
  // documents itself.
  browser_->setOpenLinks(false);
  connect(browser_, &QTextBrowser::anchorClicked, this, &HelpViewer::FollowLink);

  auto* index = new QPushButton(QStringLiteral("&Inhalt"), this);
  back_ = new QPushButton(QStringLiteral("&Zurück"), this);
  back_->setEnabled(false);
  connect(index, &QPushButton::clicked, this, [this] {
    if (!ShowPanel(indexPanel_)) emit PanelMissing(indexPanel_);
  });
  connect(back_, &QPushButton::clicked, this, &HelpViewer::GoBack);
  // Modal when opened from a dialog: it must close from the keyboard too.
  auto* close = new QPushButton(QStringLiteral("&Schließen"), this);
  connect(close, &QPushButton::clicked, this, &QWidget::close);
  for (const QKeySequence& keys : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)}) {
    auto* shortcut = new QShortcut(keys, this);
    shortcut->setContext(Qt::WindowShortcut);
    connect(shortcut, &QShortcut::activated, this, &QWidget::close);
  }

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(index);
  buttons->addWidget(back_);
  buttons->addStretch();
  buttons->addWidget(close);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(buttons);
  layout->addWidget(browser_);
}

bool HelpViewer::ShowPanel(std::uint16_t number) {
  const HelpPanel* panel = library_.Find(number);
  if (panel == nullptr) return false;
  // Recorded before Display, which overwrites current_ and sets the back button from the history.
  // Showing the current panel again adds no entry.
  if (current_ != 0 && current_ != number) history_.push_back(current_);
  Display(*panel);
  show();
  raise();
  activateWindow();
  return true;
}

void HelpViewer::Display(const HelpPanel& panel) {
  current_ = panel.number;
  // The title is plain text and gets escaped; the body is already HTML and goes in as it is.
  browser_->setHtml(QStringLiteral("<h2>%1</h2>\n%2")
                        .arg(QString::fromUtf8(panel.title).toHtmlEscaped(),
                             QString::fromUtf8(panel.body)));
  back_->setEnabled(!history_.empty());
}

void HelpViewer::FollowLink(const QUrl& link) {
  bool ok = false;
  const uint number = link.toString().toUInt(&ok);
  // A target that is no number, or one such as 70000 that would be cut to 16 bits, is ignored
  // without a signal.
  if (!ok || number > 0xFFFF) return;
  if (!ShowPanel(static_cast<std::uint16_t>(number))) {
    emit PanelMissing(static_cast<std::uint16_t>(number));
  }
}

void HelpViewer::GoBack() {
  if (history_.empty()) return;
  const HelpPanel* panel = library_.Find(history_.back());
  // Popped before Display so that the back button goes grey with the last entry. After panels 1,
  // 5, 9 the history is 1, 5; going back shows 5 and leaves 1.
  history_.pop_back();
  if (panel != nullptr) Display(*panel);
}

}  // namespace vesko::platform
