#include "progress_dialog.h"

#include <QShowEvent>

#include "command_states.h"
#include "main_window.h"
#include "message_box.h"
#include "resource_tables.h"
#include "talvik.h"

namespace vesko {

ProgressDialog::ProgressDialog(MainWindow& window)
    : TemplateDialog(*FindDialogTemplate(IDD_PROGRESS)), window_(window) {
  ticket_ = window_.Relay().Attach(this);
  window_.TakeCommandsForJob();
  goOnFlag = true;
}

ProgressDialog::~ProgressDialog() { goOnFlag = false; }

void ProgressDialog::showEvent(QShowEvent* event) {
  TemplateDialog::showEvent(event);
  if (workerStarted_) return;
  QMetaObject::invokeMethod(
      this,
      [this] {
        if (workerStarted_) return;
        workerStarted_ = true;
        StartWorker();
      },
      Qt::QueuedConnection);
}

void ProgressDialog::StartJob(std::function<void()> work) {
  if (window_.Jobs().Start(std::move(work))) return;
  // Only a job that outlived its dialog can be in the way; nothing was done.
  done(0);
  EnableMainCommands(window_.Menus());
}

JobChannel ProgressDialog::Channel() const { return {&window_.Relay(), ticket_, &window_}; }

bool AwaitIdleJobThread(MainWindow& window) {
  // The commands stay out of use until a cancelled job has ended (its
  // UM_JOB_ENDED); whatever reaches one before is refused, not waited for.
  if (!window.Jobs().Running()) return true;
  platform::ShowMessageBox(
      {&window, QStringLiteral("Vesko-Register"),
       QStringLiteral("\nDie abgebrochene Arbeit ist noch nicht beendet. Bitte etwas später "
                      "noch einmal versuchen!\n\n"),
       platform::MessageIcon::kInformation, platform::MessageButtons::kOk});
  return false;
}

}  // namespace vesko
