/*
 * Runs a dialog through the installed handler when there is one, and through the dialog's own
 * event loop otherwise.
 */
#include "modal_dialog.h"

#include <QDialog>

namespace vesko::platform {
namespace {

ModalDialogHandler& Handler() {
  static ModalDialogHandler handler;
  return handler;
}

}  // namespace

int RunModalDialog(QDialog& dialog) {
  if (Handler()) return Handler()(dialog);
  return dialog.exec();
}

void SetModalDialogHandler(ModalDialogHandler handler) { Handler() = std::move(handler); }

}  // namespace vesko::platform
