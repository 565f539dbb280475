#include "spooler.h"

#include <cups/cups.h>

#include <cstring>

#include "cp850_text.h"

namespace vesko::platform {

namespace {

// A server that stops answering ends the exchange instead of stalling it.
int GiveUp(http_t*, void*) { return 0; }

// Connects and makes sure the server answers: a daemon that accepts but
// hangs would otherwise cost a timeout for each request the destination list
// makes.
http_t* Connect(std::string& error) {
  const std::string server = cupsServer();
  http_t* http = httpConnect2(server.c_str(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1,
                              kSpoolerTimeoutSeconds * 1000, nullptr);
  if (http == nullptr) {
    error = "CUPS-Server " + server + " nicht erreichbar: " + cupsLastErrorString();
    return nullptr;
  }
  httpSetTimeout(http, kSpoolerTimeoutSeconds, GiveUp, nullptr);
  // Any answer will do, "no default destination" included.
  ipp_t* answer = cupsDoRequest(http, ippNewRequest(IPP_OP_CUPS_GET_DEFAULT), "/");
  if (answer == nullptr) {
    error = "CUPS-Server " + server + " antwortet nicht";
    httpClose(http);
    return nullptr;
  }
  ippDelete(answer);
  return http;
}

std::string OptionOf(const cups_dest_t& dest, const char* name) {
  const char* value = cupsGetOption(name, dest.num_options, dest.options);
  return value ? value : "";
}

}  // namespace

std::string DriverNameOf(std::string_view makeAndModel) {
  return std::string(makeAndModel.substr(0, makeAndModel.find('.')));
}

bool ListQueues(std::vector<PrintQueue>& queues, std::string& error) {
  queues.clear();
  http_t* http = Connect(error);
  if (http == nullptr) return false;
  cups_dest_t* dests = nullptr;
  const int count = cupsGetDests2(http, &dests);
  // An empty list is either no queues or a failed request; only the latter
  // leaves an error behind.
  const ipp_status_t status = cupsLastError();
  if (count == 0 && status > IPP_STATUS_OK_EVENTS_COMPLETE && status != IPP_STATUS_ERROR_NOT_FOUND) {
    error = std::string("CUPS-Server ") + cupsServer() + ": " + cupsLastErrorString();
    httpClose(http);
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
  httpClose(http);
  return true;
}

const PrintQueue* FindDefaultQueue(const std::vector<PrintQueue>& queues) {
  for (const PrintQueue& queue : queues) {
    if (queue.isDefault) return &queue;
  }
  return nullptr;
}

SpoolJob::~SpoolJob() {
  if (http_ != nullptr) Close();
}

void SpoolJob::Fail(const char* step) {
  if (!failed_) error_ = std::string(step) + ": " + cupsLastErrorString();
  failed_ = true;
}

bool SpoolJob::Open(const PrintQueue& queue) {
  error_.clear();
  failed_ = false;
  jobId_ = 0;
  http_ = Connect(error_);
  if (http_ == nullptr) return false;
  queueName_ = queue.name;
  raw_ = queue.raw;
  heldBack_.clear();
  // Text is set small enough that a page of 64 lines of 125 characters fits
  // on one A4 or Letter sheet.
  cups_option_t* options = nullptr;
  int optionCount = 0;
  if (!raw_) {
    optionCount = cupsAddOption("lpi", "8", optionCount, &options);
    optionCount = cupsAddOption("cpi", "17", optionCount, &options);
  }
  jobId_ = cupsCreateJob(http_, queueName_.c_str(), kSpoolDocumentName, optionCount, options);
  cupsFreeOptions(optionCount, options);
  if (jobId_ == 0) {
    Fail("Druckauftrag");
    httpClose(http_);
    http_ = nullptr;
    return false;
  }
  const char* format = raw_ ? CUPS_FORMAT_RAW : "text/plain;charset=utf-8";
  if (cupsStartDocument(http_, queueName_.c_str(), jobId_, kSpoolDocumentName, format, 1) !=
      HTTP_STATUS_CONTINUE) {
    Fail("Dokument");
    cupsCancelJob2(http_, queueName_.c_str(), jobId_, 0);
    httpClose(http_);
    http_ = nullptr;
    return false;
  }
  return true;
}

void SpoolJob::Write(std::string_view piece) {
  if (http_ == nullptr || failed_ || piece.empty()) return;
  std::string text;
  if (raw_) {
    text = piece;
  } else {
    // A renderer starts a new sheet for anything after a form feed, so line
    // ends after the last one would come out as an empty sheet: they are held
    // back until more text follows.
    text = heldBack_ + Cp850ToUtf8(piece);
    const std::size_t formFeed = text.rfind('\f');
    const bool onlyLineEnds = formFeed != std::string::npos &&
                              text.find_first_not_of("\r\n", formFeed + 1) == std::string::npos;
    heldBack_ = onlyLineEnds ? text.substr(formFeed + 1) : std::string();
    if (onlyLineEnds) text.resize(formFeed + 1);
  }
  if (!text.empty() &&
      cupsWriteRequestData(http_, text.data(), text.size()) != HTTP_STATUS_CONTINUE) {
    Fail("Senden");
  }
}

bool SpoolJob::Close() {
  if (http_ == nullptr) return false;
  if (cupsFinishDocument(http_, queueName_.c_str()) > IPP_STATUS_OK_EVENTS_COMPLETE) {
    Fail("Druckauftrag abschließen");
  }
  httpClose(http_);
  http_ = nullptr;
  return !failed_;
}

}  // namespace vesko::platform
