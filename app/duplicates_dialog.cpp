/*
 * Turns the findings of an update's review into a table and a choice of what to append.
 * NeedsDuplicatesDialog tells a caller whether there is anything to show, and the constructor then
 * builds the text, the rows and the buttons from the same review. The dialog appends nothing
 * itself: a button only ends it with a DuplicatesChoice value, which the caller has to act on.
 */
#include "duplicates_dialog.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "cp850_text.h"
#include "template_dialog.h"

namespace vesko {
namespace {

QString FromCp850(const std::string& text) { return QString::fromStdString(Cp850ToUtf8(text)); }

// Both the question whether the dialog is needed and the choice of its rows go through this test,
// so they can't disagree. A finding of another kind gets no row and doesn't call for the dialog.
bool IsPlaceFinding(const Finding& f) {
  return f.kind == FindingKind::kDuplicate || f.kind == FindingKind::kNearMiss;
}

// Article number 0 means that the match is not in the register but further up in the update, so
// the earlier line is named instead.
QString Concerned(const Finding& f) {
  return f.registerArticle != 0 ? QStringLiteral("Artikel %1").arg(f.registerArticle)
                                : QStringLiteral("Zeile %1 der Datei").arg(f.earlierLine);
}

}  // namespace

bool NeedsDuplicatesDialog(const UpdateReview& review) {
  for (const Finding& f : review.findings) {
    if (IsPlaceFinding(f)) return true;
  }
  return false;
}

DuplicatesDialog::DuplicatesDialog(const UpdateReview& review, const QString& updateName,
                                   QWidget* owner)
    : QDialog(owner) {
  setObjectName(QStringLiteral("duplicatesDialog"));
  setWindowTitle(QStringLiteral("Doppelte Artikel"));
  const int duplicates = review.Duplicates();
  int nearMisses = 0;
  // The comparison adds 1 for a near miss and 0 for anything else.
  for (const Finding& f : review.findings) nearMisses += f.kind == FindingKind::kNearMiss;
  auto* text = new QLabel(
      QStringLiteral("Von %1 Artikeln aus %2 stehen %3 schon im Register oder weiter oben in der "
                     "Datei (gleiche Zeitschrift, Jahrgang, Heft, Seite und Titel); %4 stehen an "
                     "der Stelle eines anderen Artikels.\nNoch ist nichts angefügt.")
          .arg(review.articles)
          .arg(updateName)
          .arg(duplicates)
          .arg(nearMisses),
      this);
  text->setWordWrap(true);

  list_ = new QTreeWidget(this);
  list_->setObjectName(QStringLiteral("findings"));
  list_->setRootIsDecorated(false);
  list_->setHeaderLabels({QStringLiteral("Zeile"), QStringLiteral("Befund"),
                          QStringLiteral("Titel"), QStringLiteral("Steht schon als"),
                          QStringLiteral("Titel dort"), QStringLiteral("Fundstelle")});
  for (const Finding& f : review.findings) {
    if (!IsPlaceFinding(f)) continue;
    auto* row = new QTreeWidgetItem(list_);
    row->setText(0, QString::number(f.line));
    row->setText(1, f.kind == FindingKind::kDuplicate ? QStringLiteral("doppelt")
                                                      : QStringLiteral("gleiche Stelle"));
    row->setText(2, FromCp850(f.title));
    row->setText(3, Concerned(f));
    row->setText(4, FromCp850(f.otherTitle));
    row->setText(5, FromCp850(f.reference));
  }
  list_->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
  list_->setMinimumWidth(640);

  auto* buttons = new QDialogButtonBox(this);
  QPushButton* onlyNew =
      buttons->addButton(QStringLiteral("Nur neue anfügen"), QDialogButtonBox::AcceptRole);
  onlyNew->setObjectName(QStringLiteral("onlyNew"));
  onlyNew->setDefault(true);
  QPushButton* all = buttons->addButton(QStringLiteral("Alle anfügen"), QDialogButtonBox::ApplyRole);
  all->setObjectName(QStringLiteral("all"));
  QPushButton* cancel = buttons->addButton(QStringLiteral("Abbrechen"), QDialogButtonBox::RejectRole);
  cancel->setObjectName(QStringLiteral("cancel"));
  // The answer comes from these handlers alone, since the box's accepted and rejected signals are
  // not connected. Esc and the close box go through QDialog's reject, whose result is 0, so
  // kAppendCancelled must keep that value.
  connect(onlyNew, &QPushButton::clicked, this, [this] { done(kAppendOnlyNew); });
  connect(all, &QPushButton::clicked, this, [this] { done(kAppendAll); });
  connect(cancel, &QPushButton::clicked, this, [this] { done(kAppendCancelled); });

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(text);
  layout->addWidget(list_);
  layout->addWidget(buttons);
}

// Centring waits for the first show, and placed_ keeps a later show from moving the dialog away
// from where the user has put it. Without an anchor the place stays as Qt chose it.
void DuplicatesDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (placed_) return;
  placed_ = true;
  if (const QWidget* anchor = platform::DialogAnchor(this)) {
    QRect frame = frameGeometry();
    frame.moveCenter(anchor->frameGeometry().center());
    // For a window, move() sets the corner of the outer frame, so the centring works with
    // frameGeometry on both sides.
    move(frame.topLeft());
  }
}

}  // namespace vesko
