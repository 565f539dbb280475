// The learning dialog (template 1500): learns the register on the worker
// thread, shows the stage and the percentage, and offers "Abbruch". After a
// failure or a cancel no companion file of the register remains; after
// success the register is opened anew.
#pragma once

#include <cstdint>

#include "template_dialog.h"

class QShowEvent;

namespace vesko {

class MainWindow;

class LearnDialog : public platform::TemplateDialog {
  Q_OBJECT

 public:
  explicit LearnDialog(MainWindow& window);
  ~LearnDialog() override;

  // True once the learning job has been started (it starts when the dialog
  // is first shown).
  bool WorkerStarted() const { return workerStarted_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void customEvent(QEvent* event) override;
  void OnCommand(int id) override;
  void OnHelp() override;

 private:
  void StartWorker();
  void Succeeded();

  MainWindow& window_;
  std::uint32_t ticket_ = 0;
  bool workerStarted_ = false;
};

// Runs the learning dialog modally, owned by the desktop, once the job
// thread is free (see AwaitIdleJobThread); does nothing when it is not.
void RunLearnDialog(MainWindow& window);

// The Learn command: asks first; without a register path the file selection
// comes first (the dialog runs whatever it answers).
void LearnCommand(MainWindow& window);

// Waits a short while for a job that outlived its dialog (a cancelled check
// or append finishing its last articles). True when the job thread is free;
// otherwise a box says so and false is returned.
bool AwaitIdleJobThread(MainWindow& window);

}  // namespace vesko
