// The printer queues and print jobs, on CUPS. Plain C++ without Qt, so the
// window program and the command-line tool share it.
//
// The queues are CUPS's destinations on the server that CUPS_SERVER (or the
// client configuration) names; the default queue is CUPS's default
// destination as the destination list reports it, which honours the user's
// own default (lpoptions -d) as well as the server's. Every exchange with the
// server has a deadline for the whole of it, not only for each wait, so a
// daemon that is not running, does not answer or answers a byte at a time is
// reported instead of waited for. Past its deadline an exchange is given up
// (see exchange_thread.h) and reported as "antwortet nicht".
//
// A raw queue (no driver, "Local Raw Printer") gets the job's bytes unchanged,
// as raw data. Any other queue gets the same text as text/plain in UTF-8, so
// CUPS's filters render it: the same lines, form feeds and line ends, set at
// 8 lines and 17 characters per inch so a page fits a sheet, and without the
// line ends after the last form feed (they would start an empty sheet).
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "status.h"

namespace vesko::platform {

class ExchangeThread;
class SocketWatch;

// Bounds every connect, and every wait for the server within an exchange.
inline constexpr int kSpoolerTimeoutSeconds = 3;
// Listing the queues, the default among them, is given up after this long.
inline constexpr int kQueueListSeconds = 5;
// A print job is given up once the server has taken this long in all, plus a
// second for every kJobBytesPerSecond bytes of its text (the time between our
// own pieces does not count).
inline constexpr int kJobSeconds = 10;
inline constexpr int kJobBytesPerSecond = 16 * 1024;

inline constexpr const char* kSpoolDocumentName = "Vesko-Register";

// What a print without a default queue tells the user.
inline constexpr const char* kNoDefaultQueueText =
    "Kein Standarddrucker eingerichtet (in CUPS festlegen, z. B. mit lpadmin -d DRUCKER)";

struct PrintQueue {
  std::string name;
  // The queue's make and model, up to its first ".".
  std::string driverName;
  bool raw = false;
  bool isDefault = false;
};

// Fills `queues` with the server's destinations (instances are left out; they
// print to their queue). Returns kOk, or kPrintServerFailed when the server
// cannot be reached or has not answered within kQueueListSeconds; `detail`
// (when given) then says which server and why, in German.
[[nodiscard]] StatusCode ListQueues(std::vector<PrintQueue>& queues, std::string* detail = nullptr);

// The default queue of the list, or nullptr when there is none.
const PrintQueue* FindDefaultQueue(const std::vector<PrintQueue>& queues);

// "Generic PCL Laser Printer, 1.0" -> "Generic PCL Laser Printer, 1".
std::string DriverNameOf(std::string_view makeAndModel);

// One print job: Open (create the job and start its one document), Write the
// text piece by piece, Close (finish the document and the connection). The
// job's deadline (kJobSeconds and its share per byte) covers all three.
class SpoolJob {
 public:
  SpoolJob();
  ~SpoolJob();  // a job still open is closed
  SpoolJob(const SpoolJob&) = delete;
  SpoolJob& operator=(const SpoolJob&) = delete;

  // kOk, or kPrintJobFailed when the job could not be created; `detail`
  // (when given) then says why, in German.
  [[nodiscard]] StatusCode Open(const PrintQueue& queue, std::string* detail = nullptr);

  // One piece of code page 850 text. The text goes to the server in blocks;
  // after a failed block the rest of the job's pieces are dropped, and Close
  // reports the failure.
  void Write(std::string_view piece);

  // kOk when the job was handed over whole, else kPrintJobFailed with
  // `detail` as for Open.
  [[nodiscard]] StatusCode Close(std::string* detail = nullptr);

  int JobId() const { return jobId_; }

 private:
  struct Link;
  using Step = std::function<void(Link& link, SocketWatch& watch)>;

  // Runs `step` on the exchange within what is left of the job's time.
  // False, with the job failed, when the server took too long.
  bool Exchange(Step step);
  // Hands the text gathered so far to the server.
  void Send();

  std::unique_ptr<ExchangeThread> exchange_;
  // Shared with the steps; read here only after a step returned in time.
  std::shared_ptr<Link> link_;
  std::chrono::steady_clock::duration timeLeft_{};
  bool raw_ = true;
  std::string heldBack_;
  std::string unsent_;
  bool failed_ = false;
  int jobId_ = 0;
  std::string error_;
};

}  // namespace vesko::platform
