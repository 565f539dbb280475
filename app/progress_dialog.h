// The progress dialog (template 1500) that learning, checking and appending
// share: it is the current progress dialog of the main window's relay, keeps
// the job commands out of use while it runs, and starts its job once it is on
// the screen, so the user sees it however fast the job is.
#pragma once

#include <cstdint>
#include <functional>

#include "job_channel.h"
#include "template_dialog.h"

class QShowEvent;

namespace vesko {

class MainWindow;

class ProgressDialog : public platform::TemplateDialog {
  Q_OBJECT

 public:
  // Attaches to the relay, disables the job commands and sets goOnFlag.
  explicit ProgressDialog(MainWindow& window);
  // Clears goOnFlag: a job still running stops at its next progress point.
  ~ProgressDialog() override;

 protected:
  void showEvent(QShowEvent* event) override;

  // Starts the job; called once, from the event loop after the first show.
  virtual void StartWorker() = 0;

  // Starts `work` on the job thread. When the thread is busy nothing is
  // started: the dialog closes with 0 and the main commands come back.
  void StartJob(std::function<void()> work);

  // Where this dialog's job reports.
  JobChannel Channel() const;

  MainWindow& window_;

 private:
  std::uint32_t ticket_ = 0;
  bool workerStarted_ = false;
};

// True when the job thread is free. While a job that outlived its dialog (a
// cancelled check, append or print finishing its last piece) still runs, a
// box says so and false is returned at once.
bool AwaitIdleJobThread(MainWindow& window);

}  // namespace vesko
