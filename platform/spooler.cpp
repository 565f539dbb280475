#include "spooler.h"

#include <cups/cups.h>

#include <atomic>
#include <cstring>

#include "cp850_text.h"
#include "exchange_thread.h"

namespace vesko::platform {

namespace {

using Clock = std::chrono::steady_clock;

// The job's text goes to the server in blocks of about this size: one
// hand-over to the exchange's thread per block, not per line.
constexpr std::size_t kSendBlock = 32 * 1024;

// A server that stops answering ends the wait instead of stalling it.
int GiveUp(http_t*, void*) { return 0; }

std::string NotAnswering() {
  return std::string("CUPS-Server ") + cupsServer() + " antwortet nicht";
}

void Disconnect(http_t*& http, SocketWatch& watch) {
  watch.Drop();
  httpClose(http);
  http = nullptr;
}

// Connects and makes sure the server answers: a daemon that accepts but
// hangs would otherwise cost a timeout for each request the destination list
// makes. The exchange follows the connection from here on.
http_t* Connect(SocketWatch& watch, std::string& error) {
  const std::string server = cupsServer();
  http_t* http = httpConnect2(server.c_str(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1,
                              kSpoolerTimeoutSeconds * 1000, nullptr);
  if (http == nullptr) {
    error = "CUPS-Server " + server + " nicht erreichbar: " + cupsLastErrorString();
    return nullptr;
  }
  watch.Follow(httpGetFd(http));
  httpSetTimeout(http, kSpoolerTimeoutSeconds, GiveUp, nullptr);
  // Any answer will do, "no default destination" included.
  ipp_t* answer = cupsDoRequest(http, ippNewRequest(IPP_OP_CUPS_GET_DEFAULT), "/");
  if (answer == nullptr) {
    error = "CUPS-Server " + server + " antwortet nicht";
    Disconnect(http, watch);
    return nullptr;
  }
  ippDelete(answer);
  return http;
}

std::string OptionOf(const cups_dest_t& dest, const char* name) {
  const char* value = cupsGetOption(name, dest.num_options, dest.options);
  return value ? value : "";
}

// The destinations as ListQueues hands them out; runs on the exchange's thread.
bool ListOnServer(std::vector<PrintQueue>& queues, std::string& error, SocketWatch& watch) {
  http_t* http = Connect(watch, error);
  if (http == nullptr) return false;
  cups_dest_t* dests = nullptr;
  const int count = cupsGetDests2(http, &dests);
  // An empty list is either no queues or a failed request; only the latter
  // leaves an error behind.
  const ipp_status_t status = cupsLastError();
  if (count == 0 && status > IPP_STATUS_OK_EVENTS_COMPLETE && status != IPP_STATUS_ERROR_NOT_FOUND) {
    error = std::string("CUPS-Server ") + cupsServer() + ": " + cupsLastErrorString();
    Disconnect(http, watch);
    return false;
  }
  bool instanceIsDefault = false;
  for (int i = 0; i < count; ++i) {
    const cups_dest_t& dest = dests[i];
    if (dest.instance != nullptr) {
      instanceIsDefault = instanceIsDefault || dest.is_default;
      continue;
    }
    PrintQueue queue;
    queue.name = dest.name;
    const std::string makeAndModel = OptionOf(dest, "printer-make-and-model");
    queue.driverName = DriverNameOf(makeAndModel);
    queue.raw = makeAndModel == "Local Raw Printer";
    queue.isDefault = dest.is_default != 0;
    queues.push_back(queue);
  }
  // A default instance makes its queue the default.
  if (instanceIsDefault) {
    for (int i = 0; i < count; ++i) {
      if (dests[i].instance == nullptr || !dests[i].is_default) continue;
      for (PrintQueue& queue : queues) queue.isDefault = queue.name == dests[i].name;
    }
  }
  cupsFreeDests(count, dests);
  Disconnect(http, watch);
  return true;
}

}  // namespace

std::string DriverNameOf(std::string_view makeAndModel) {
  return std::string(makeAndModel.substr(0, makeAndModel.find('.')));
}

StatusCode ListQueues(std::vector<PrintQueue>& queues, std::string* detail) {
  queues.clear();
  struct Listing {
    std::vector<PrintQueue> queues;
    std::string error;
    bool listed = false;
  };
  auto listing = std::make_shared<Listing>();
  ExchangeThread exchange;
  const bool inTime = exchange.Run(
      [listing](SocketWatch& watch) {
        listing->listed = ListOnServer(listing->queues, listing->error, watch);
      },
      Clock::now() + std::chrono::seconds(kQueueListSeconds));
  if (!inTime || !listing->listed) {
    if (detail != nullptr) *detail = inTime ? listing->error : NotAnswering();
    return kPrintServerFailed;
  }
  queues = std::move(listing->queues);
  return kOk;
}

const PrintQueue* FindDefaultQueue(const std::vector<PrintQueue>& queues) {
  for (const PrintQueue& queue : queues) {
    if (queue.isDefault) return &queue;
  }
  return nullptr;
}

// The job's connection and what its steps found. The steps use it on the
// exchange's thread; the job reads it once a step has returned in time.
struct SpoolJob::Link {
  ~Link() {
    if (http != nullptr) httpClose(http);
  }

  void Fail(const char* step) {
    if (error.empty()) error = std::string(step) + ": " + cupsLastErrorString();
  }

  void Open(const std::string& name, bool raw, SocketWatch& watch) {
    queueName = name;
    http = Connect(watch, error);
    // A job the user has been told failed is not created late.
    if (http == nullptr || givenUp.load()) return;
    // Text is set small enough that a page of 64 lines of 125 characters
    // fits on one A4 or Letter sheet.
    cups_option_t* options = nullptr;
    int optionCount = 0;
    if (!raw) {
      optionCount = cupsAddOption("lpi", "8", optionCount, &options);
      optionCount = cupsAddOption("cpi", "17", optionCount, &options);
    }
    jobId = cupsCreateJob(http, queueName.c_str(), kSpoolDocumentName, optionCount, options);
    cupsFreeOptions(optionCount, options);
    if (jobId == 0) {
      Fail("Druckauftrag");
      Disconnect(http, watch);
      return;
    }
    const char* format = raw ? CUPS_FORMAT_RAW : "text/plain;charset=utf-8";
    if (cupsStartDocument(http, queueName.c_str(), jobId, kSpoolDocumentName, format, 1) !=
        HTTP_STATUS_CONTINUE) {
      Fail("Dokument");
      cupsCancelJob2(http, queueName.c_str(), jobId, 0);
      Disconnect(http, watch);
    }
  }

  void Send(const std::string& text) {
    if (http == nullptr || !error.empty()) return;
    if (cupsWriteRequestData(http, text.data(), text.size()) != HTTP_STATUS_CONTINUE) {
      Fail("Senden");
    }
  }

  void Finish(SocketWatch& watch) {
    if (http == nullptr) return;
    if (cupsFinishDocument(http, queueName.c_str()) > IPP_STATUS_OK_EVENTS_COMPLETE) {
      Fail("Druckauftrag abschließen");
    }
    Disconnect(http, watch);
  }

  http_t* http = nullptr;
  std::string queueName;
  int jobId = 0;
  std::string error;  // the first failure; empty while there is none
  std::atomic<bool> givenUp{false};
};

SpoolJob::SpoolJob() = default;

SpoolJob::~SpoolJob() {
  // A job its owner left open: nobody is left to tell a failure to.
  if (link_ != nullptr) (void)Close();
}

bool SpoolJob::Exchange(Step step) {
  if (link_ == nullptr) return false;
  const Clock::time_point start = Clock::now();
  const bool inTime = exchange_->Run(
      [link = link_, step = std::move(step)](SocketWatch& watch) { step(*link, watch); },
      start + timeLeft_);
  timeLeft_ -= Clock::now() - start;
  if (inTime) return true;
  // The step goes on without us; nothing of it is read again.
  link_->givenUp = true;
  link_.reset();
  failed_ = true;
  if (error_.empty()) error_ = NotAnswering();
  return false;
}

StatusCode SpoolJob::Open(const PrintQueue& queue, std::string* detail) {
  exchange_ = std::make_unique<ExchangeThread>();
  link_ = std::make_shared<Link>();
  timeLeft_ = std::chrono::seconds(kJobSeconds);
  raw_ = queue.raw;
  heldBack_.clear();
  unsent_.clear();
  failed_ = false;
  jobId_ = 0;
  error_.clear();
  const bool inTime =
      Exchange([name = queue.name, raw = queue.raw](Link& link, SocketWatch& watch) {
        link.Open(name, raw, watch);
      });
  if (inTime && link_->http != nullptr) {
    jobId_ = link_->jobId;
    return kOk;
  }
  if (inTime) error_ = link_->error;
  if (detail != nullptr) *detail = error_;
  link_.reset();
  exchange_.reset();
  return kPrintJobFailed;
}

void SpoolJob::Write(std::string_view piece) {
  if (link_ == nullptr || failed_ || piece.empty()) return;
  if (raw_) {
    unsent_ += piece;
  } else {
    // A renderer starts a new sheet for anything after a form feed, so line
    // ends after the last one would come out as an empty sheet: they are held
    // back until more text follows.
    std::string text = heldBack_ + Cp850ToUtf8(piece);
    const std::size_t formFeed = text.rfind('\f');
    const bool onlyLineEnds = formFeed != std::string::npos &&
                              text.find_first_not_of("\r\n", formFeed + 1) == std::string::npos;
    heldBack_ = onlyLineEnds ? text.substr(formFeed + 1) : std::string();
    if (onlyLineEnds) text.resize(formFeed + 1);
    unsent_ += text;
  }
  if (unsent_.size() >= kSendBlock) Send();
}

void SpoolJob::Send() {
  if (unsent_.empty() || failed_) return;
  // The server gets time for the bytes on top of the job's own.
  timeLeft_ += std::chrono::milliseconds(unsent_.size() * 1000 / kJobBytesPerSecond);
  std::string text;
  text.swap(unsent_);
  if (Exchange([text = std::move(text)](Link& link, SocketWatch&) { link.Send(text); }) &&
      !link_->error.empty()) {
    failed_ = true;
  }
}

StatusCode SpoolJob::Close(std::string* detail) {
  Send();
  Exchange([](Link& link, SocketWatch& watch) { link.Finish(watch); });
  if (link_ != nullptr && !link_->error.empty()) {
    failed_ = true;
    if (error_.empty()) error_ = link_->error;
  }
  const bool closed = link_ != nullptr && !failed_;
  link_.reset();
  exchange_.reset();
  if (closed) return kOk;
  if (detail != nullptr) *detail = error_;
  return kPrintJobFailed;
}

}  // namespace vesko::platform
