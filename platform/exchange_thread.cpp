#include "exchange_thread.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <utility>

namespace vesko::platform {

// Shared by the thread and its owner; the last of the two to let go ends it.
class ExchangeThread::State : public SocketWatch {
 public:
  ~State() { CloseSocket(); }

  void Follow(int socket) override {
    const int copy = ::fcntl(socket, F_DUPFD_CLOEXEC, 0);
    std::lock_guard<std::mutex> lock(mutex_);
    CloseSocket();
    socket_ = copy;
    // Given up before the connection was made: it ends here.
    if (givenUp_ && socket_ >= 0) ::shutdown(socket_, SHUT_RDWR);
  }

  void Drop() override {
    std::lock_guard<std::mutex> lock(mutex_);
    CloseSocket();
  }

  // The thread's loop: runs each call handed over until told to close.
  void Serve() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      changed_.wait(lock, [this] { return call_ != nullptr || closing_; });
      if (call_ == nullptr) return;
      Call call = std::move(call_);
      call_ = nullptr;
      lock.unlock();
      call(*this);
      call = nullptr;  // what the call owns is released on this thread
      lock.lock();
      running_ = false;
      changed_.notify_all();
    }
  }

  bool Run(Call call, Clock::time_point deadline) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (givenUp_) return false;
    call_ = std::move(call);
    running_ = true;
    changed_.notify_all();
    if (changed_.wait_until(lock, deadline, [this] { return !running_; })) return true;
    givenUp_ = true;
    if (socket_ >= 0) ::shutdown(socket_, SHUT_RDWR);
    return false;
  }

  // True when the thread is idle for good and may be joined.
  bool Close() {
    std::lock_guard<std::mutex> lock(mutex_);
    closing_ = true;
    changed_.notify_all();
    return !givenUp_;
  }

  bool GivenUp() {
    std::lock_guard<std::mutex> lock(mutex_);
    return givenUp_;
  }

 private:
  void CloseSocket() {
    if (socket_ >= 0) ::close(socket_);
    socket_ = -1;
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  Call call_;              // handed over, not yet taken by the thread
  bool running_ = false;   // from the hand-over until the call has returned
  bool closing_ = false;
  bool givenUp_ = false;
  int socket_ = -1;        // our duplicate of the followed socket
};

ExchangeThread::ExchangeThread() : state_(std::make_shared<State>()) {
  thread_ = std::thread([state = state_] { state->Serve(); });
}

ExchangeThread::~ExchangeThread() {
  if (state_->Close()) {
    thread_.join();
  } else {
    thread_.detach();
  }
}

bool ExchangeThread::Run(Call call, Clock::time_point deadline) {
  return state_->Run(std::move(call), deadline);
}

bool ExchangeThread::GivenUp() const { return state_->GivenUp(); }

}  // namespace vesko::platform
