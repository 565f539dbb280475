// Before an update is appended: the articles of it that the register (or the
// update itself) already holds, and those at the place of another article,
// with the choice of what to append.
#pragma once

#include <QDialog>
#include <QString>

#include "article_catalogue.h"

class QTreeWidget;

namespace vesko {

// What the dialog's buttons answer (RunModalDialog's result).
enum DuplicatesChoice : int {
  kAppendCancelled = 0,  // "Abbrechen", Esc, the close box
  kAppendOnlyNew = 1,    // "Nur neue anfügen" (the default button)
  kAppendAll = 2,        // "Alle anfügen"
};

class DuplicatesDialog : public QDialog {
  Q_OBJECT

 public:
  // One row per duplicate and near miss of `review` (update line, what it
  // is, its title, the article it concerns and that article's reference
  // line); updateName is the update's file name as shown.
  DuplicatesDialog(const UpdateReview& review, const QString& updateName, QWidget* owner);

  QTreeWidget* List() const { return list_; }

 protected:
  // Centred over the window it belongs to, as every dialog of the program.
  void showEvent(QShowEvent* event) override;

 private:
  QTreeWidget* list_ = nullptr;
  bool placed_ = false;
};

// True when the review holds a duplicate or a near miss, which the dialog is for.
bool NeedsDuplicatesDialog(const UpdateReview& review);

}  // namespace vesko
