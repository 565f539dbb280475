// The learning dialog (template 1500): learns the register on the worker
// thread, shows the stage and the percentage, and offers "Abbruch". After a
// failure or a cancel no companion file of the register remains; after
// success the register is opened anew.
#pragma once

#include <memory>

#include "progress_dialog.h"
#include "register_hold.h"
#include "status.h"

namespace vesko {

class MainWindow;

// How a failed learn is told: by the status box, or to the caller, which
// tells it with what came before (the learn after an append).
enum class LearnReport { kStatusBox, kToCaller };

class LearnDialog : public ProgressDialog {
  Q_OBJECT

 public:
  // With a held register (an append's), learns that one under its hold and
  // releases it; else takes the register path's register.
  explicit LearnDialog(MainWindow& window, LearnReport report = LearnReport::kStatusBox,
                       std::shared_ptr<RegisterHold> hold = nullptr);

  // 0 after a successful learn, else why it failed (267 for a cancel).
  [[nodiscard]] StatusCode Failure() const { return failure_; }

 protected:
  void customEvent(QEvent* event) override;
  void OnCommand(int id) override;
  void OnHelp() override;
  void StartWorker() override;

 private:
  void Succeeded();

  const LearnReport report_;
  std::shared_ptr<RegisterHold> hold_;
  StatusCode failure_ = kLearnFailed;  // until the job says otherwise
};

// Runs the learning dialog modally, owned by the desktop, once the job
// thread is free (see AwaitIdleJobThread); does nothing when it is not.
// Returns 0 after a successful learn, else why not (268 when it did not run).
[[nodiscard]] StatusCode RunLearnDialog(MainWindow& window, LearnReport report = LearnReport::kStatusBox,
                          std::shared_ptr<RegisterHold> hold = nullptr);

// A register changed since it was learned: says so and offers to learn it
// now, as F2 would, without asking a second time.
void OfferLearning(MainWindow& window);

// The Learn command: asks first; without a register path the file selection
// comes first (the dialog runs whatever it answers).
void LearnCommand(MainWindow& window);

}  // namespace vesko
