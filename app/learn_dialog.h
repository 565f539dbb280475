// The learning dialog (template 1500): learns the register on the worker
// thread, shows the stage and the percentage, and offers "Abbruch". After a
// failure or a cancel no companion file of the register remains; after
// success the register is opened anew.
#pragma once

#include "progress_dialog.h"

namespace vesko {

class MainWindow;

class LearnDialog : public ProgressDialog {
  Q_OBJECT

 public:
  explicit LearnDialog(MainWindow& window);

 protected:
  void customEvent(QEvent* event) override;
  void OnCommand(int id) override;
  void OnHelp() override;
  void StartWorker() override;

 private:
  void Succeeded();
};

// Runs the learning dialog modally, owned by the desktop, once the job
// thread is free (see AwaitIdleJobThread); does nothing when it is not.
void RunLearnDialog(MainWindow& window);

// The Learn command: asks first; without a register path the file selection
// comes first (the dialog runs whatever it answers).
void LearnCommand(MainWindow& window);

}  // namespace vesko
