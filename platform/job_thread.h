// The one worker thread of the window program. At most one job runs at a
// time; a job reports only by posting user messages, never by touching a
// widget. The owner outlives every dialog, so a job that is still running
// when its dialog has closed (a cancel that came late) is still owned here,
// and the commands that would touch the register's files can ask Running()
// before they start another.
#pragma once

#include <atomic>
#include <functional>
#include <thread>

namespace vesko::platform {

class JobThread {
 public:
  JobThread() = default;
  // Joins a job that is still running.
  ~JobThread();
  JobThread(const JobThread&) = delete;
  JobThread& operator=(const JobThread&) = delete;

  // Starts `work` on a new thread. Returns false, and runs nothing, while the
  // previous job is still running. A finished previous thread is joined first.
  bool Start(std::function<void()> work);

  // True from Start until `work` has returned.
  bool Running() const { return running_.load(std::memory_order_acquire); }

  // Waits for the running job, if any, to return.
  void Join();

  // Called on the job thread after every job's work has returned and
  // Running() is false: for posting the owner a message. Set before Start.
  void SetEndNotice(std::function<void()> notice) { endNotice_ = std::move(notice); }

 private:
  std::thread thread_;
  std::atomic<bool> running_{false};
  std::function<void()> endNotice_;
};

}  // namespace vesko::platform
