// A CUPS server that takes its time, for the deadline tests: it listens on a
// Unix socket (named to the client by CUPS_SERVER) and, once a client has
// sent its request, answers it one byte a second, for ever.
//
// kTakesJobsThenStalls answers every request that comes with its length
// (the check that the server is there, the job's creation) with a bare
// success naming job 1, and slows down only at the document, a request sent
// in chunks, once its last chunk has come.
#pragma once

#include <atomic>
#include <string>
#include <thread>

namespace vesko::test {

class SlowCupsServer {
 public:
  enum class Mode { kStallsAtOnce, kTakesJobsThenStalls };

  SlowCupsServer(const std::string& socketPath, Mode mode);
  ~SlowCupsServer();
  SlowCupsServer(const SlowCupsServer&) = delete;
  SlowCupsServer& operator=(const SlowCupsServer&) = delete;

  // False when the socket could not be set up.
  bool Listening() const { return listener_ >= 0; }
  // Connections taken so far.
  int Connections() const { return connections_.load(); }
  // Documents received whole so far (their last chunk has come).
  int Documents() const { return documents_.load(); }

 private:
  void Serve();

  const Mode mode_;
  const std::string path_;
  int listener_ = -1;
  int stopPipe_[2] = {-1, -1};
  std::atomic<int> connections_{0};
  std::atomic<int> documents_{0};
  std::thread thread_;
};

}  // namespace vesko::test
