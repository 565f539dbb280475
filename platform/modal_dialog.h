// Runs modal dialogs. Every modal dialog of the program goes through
// RunModalDialog, so that tests can fill in and answer a dialog instead of a
// person, as they answer message boxes.
#pragma once

#include <functional>

class QDialog;

namespace vesko::platform {

// Shows `dialog` modally and returns its result (QDialog::exec()).
int RunModalDialog(QDialog& dialog);

// Test seam: while a handler is set, it receives each dialog (built, not
// shown) instead of a person; it may edit the controls and press buttons.
// RunModalDialog then returns the handler's answer.
using ModalDialogHandler = std::function<int(QDialog&)>;
void SetModalDialogHandler(ModalDialogHandler handler);

}  // namespace vesko::platform
