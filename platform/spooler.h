// The printer queues and print jobs, on CUPS. Plain C++ without Qt, so the
// window program and the command-line tool share it.
//
// The queues are CUPS's destinations on the server that CUPS_SERVER (or the
// client configuration) names; the default queue is CUPS's default
// destination as the destination list reports it, which honours the user's
// own default (lpoptions -d) as well as the server's. Every exchange with the
// server gives up after a few seconds, so a daemon that is not running or
// does not answer is reported instead of waited for.
//
// A raw queue (no driver, "Local Raw Printer") gets the job's bytes unchanged,
// as raw data. Any other queue gets the same text as text/plain in UTF-8, so
// CUPS's filters render it: the same lines, form feeds and line ends, set at
// 8 lines and 17 characters per inch so a page fits a sheet, and without the
// line ends after the last form feed (they would start an empty sheet).
#pragma once

#include <string>
#include <string_view>
#include <vector>

typedef struct _http_s http_t;

namespace vesko::platform {

// Bounds every connect, read and write with the server.
inline constexpr int kSpoolerTimeoutSeconds = 3;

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
// print to their queue). Returns false, with `error` set, when the server
// cannot be reached or does not answer.
bool ListQueues(std::vector<PrintQueue>& queues, std::string& error);

// The default queue of the list, or nullptr when there is none.
const PrintQueue* FindDefaultQueue(const std::vector<PrintQueue>& queues);

// "Generic PCL Laser Printer, 1.0" -> "Generic PCL Laser Printer, 1".
std::string DriverNameOf(std::string_view makeAndModel);

// One print job: Open (create the job and start its one document), Write the
// text piece by piece, Close (finish the document and the connection).
class SpoolJob {
 public:
  SpoolJob() = default;
  ~SpoolJob();  // a job still open is closed
  SpoolJob(const SpoolJob&) = delete;
  SpoolJob& operator=(const SpoolJob&) = delete;

  // Returns false, with Error() set, when the job could not be created.
  bool Open(const PrintQueue& queue);

  // One piece of code page 850 text. After a failed write the rest of the
  // job's pieces are dropped; Close then reports the failure.
  void Write(std::string_view piece);

  // Returns true when the job was handed over whole.
  bool Close();

  const std::string& Error() const { return error_; }
  int JobId() const { return jobId_; }

 private:
  void Fail(const char* step);

  http_t* http_ = nullptr;
  std::string queueName_;
  bool raw_ = true;
  std::string heldBack_;
  bool failed_ = false;
  int jobId_ = 0;
  std::string error_;
};

}  // namespace vesko::platform
