// The calls of one exchange with a server, run on a thread of their own so
// that the caller can stop waiting at a deadline. libcups bounds each wait
// for the server, not the exchange: a server that answers a byte at a time
// would hold the caller for as long as it likes.
//
// A call that has not returned by its deadline is given up: the socket it
// follows is shut down, which ends most calls at once, and the thread is left
// to finish the call by itself. So a call owns everything it touches
// (captured by value, shared state through shared_ptr): once it is given up,
// the caller's objects may be gone before it returns.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

namespace vesko::platform {

// The connection a call follows, shut down when the exchange is given up.
class SocketWatch {
 public:
  // Follows `socket` through a duplicate of its own, so the shutdown never
  // reaches another file that gets the number once the client closed it.
  virtual void Follow(int socket) = 0;
  // Stops following; the duplicate is closed, so the server sees the close.
  virtual void Drop() = 0;

 protected:
  ~SocketWatch() = default;
};

class ExchangeThread {
 public:
  using Clock = std::chrono::steady_clock;
  using Call = std::function<void(SocketWatch& watch)>;

  ExchangeThread();
  // Ends the thread; one still inside a given-up call is left to end by itself.
  ~ExchangeThread();
  ExchangeThread(const ExchangeThread&) = delete;
  ExchangeThread& operator=(const ExchangeThread&) = delete;

  // Runs `call` on the thread and waits for it until `deadline`. True when it
  // returned in time; what it wrote may then be read. False when it did not,
  // and for every call after that: the exchange is given up.
  bool Run(Call call, Clock::time_point deadline);

  bool GivenUp() const;

 private:
  class State;
  std::shared_ptr<State> state_;
  std::thread thread_;
};

}  // namespace vesko::platform
