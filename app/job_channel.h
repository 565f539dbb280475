// How the jobs of the progress dialogs (learning, check and append) report
// back. A job posts to the relay, which the main window owns and which
// therefore outlives every dialog; the relay hands each message on to the
// dialog that the job was started for, and drops it when that dialog has
// closed meanwhile. So a job's last message may come after its dialog has
// gone without reaching a deleted object or the next job's dialog.
#pragma once

#include <QObject>
#include <QPointer>
#include <atomic>
#include <cstdint>

namespace vesko {

// Set by a progress dialog when it starts its job; cleared by its cancel
// button, when it is destroyed and at exit. Jobs read it at every progress
// report and between learning passes.
extern std::atomic<bool> goOnFlag;

class JobRelay : public QObject {
  Q_OBJECT

 public:
  explicit JobRelay(QObject* parent = nullptr) : QObject(parent) {}

  // Main thread. Makes `dialog` the current progress dialog. Returns the
  // ticket its job posts with; messages with an older ticket are dropped.
  std::uint32_t Attach(QObject* dialog);

  // Main thread. Drops every later message of the current job: for a dialog
  // that closes while its job goes on.
  void Detach() { ++ticket_; dialog_ = nullptr; }

  // Any thread. Posts a user message for the dialog of `ticket`.
  void Post(std::uint32_t ticket, int number, std::uint32_t param1 = 0);

 protected:
  void customEvent(QEvent* event) override;

 private:
  QPointer<QObject> dialog_;
  std::uint32_t ticket_ = 0;  // main thread only
};

// Where a job reports: its relay ticket, and the main window for UM_STATUS.
struct JobChannel {
  JobRelay* relay = nullptr;
  std::uint32_t ticket = 0;
  QObject* mainWindow = nullptr;
};

// The progress callback of the learning, check and append jobs: while
// goOnFlag is set, posts UM_PROGRESS with `percent` to the job's dialog and
// answers true; otherwise posts nothing and answers false (stop).
bool JobProgress(const JobChannel& channel, int percent);

}  // namespace vesko
