/*
 * Runs jobs one at a time, each on a fresh thread.
 */
#include "job_thread.h"

#include <utility>

namespace vesko::platform {

JobThread::~JobThread() { Join(); }

bool JobThread::Start(std::function<void()> work) {
  if (Running()) return false;
  // A finished thread stays joinable, and assigning over a joinable std::thread ends the program.
  Join();
  running_.store(true, std::memory_order_release);
  thread_ = std::thread([this, work = std::move(work)] {
    work();
    running_.store(false, std::memory_order_release);
    if (endNotice_) endNotice_();
  });
  return true;
}

void JobThread::Join() {
  if (thread_.joinable()) thread_.join();
}

}  // namespace vesko::platform
