/*
 * Runs a read-only web service on one register: a page, a JSON interface and a download.
 * ServeCommand reads the options, makes the work folder and calls Serve, which sets up the
 * register, the Site, the server and the SignalWatch in that order and then blocks until a signal
 * stops it. BoundedQueue passes a connection to a worker or to the refusing thread; Screen sees a
 * request before the routes do, and the handlers of Site answer from the register under a Lease.
 * The workers share one Site, whose only state is a reference to the ServedRegister.
 */
#include "serve_command.h"

#include <httplib.h>
#include <malloc.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "command_line.h"
#include "command_support.h"
#include "served_register.h"
#include "web_page.h"
#include "web_search.h"

namespace vesko::serve {
namespace {

constexpr const char* kServeUsage =
    "Aufruf: vesko serve REGISTER [OPTIONEN]\n"
    "Stellt das Register Lesern im Webbrowser und Programmen (JSON) bereit, nur lesend.\n"
    "Ein neu gelerntes Register wird ohne Neustart übernommen. Strg+C beendet den Dienst.\n"
    "\n"
    "  --listen ADRESSE:PORT   wo der Dienst lauscht (Vorgabe: 127.0.0.1:8080;\n"
    "                          Port 0: ein freier, den die Startzeile nennt)\n"
    "  --threads N             höchstens N Anfragen zugleich, 1 bis 64 (Vorgabe: 4);\n"
    "                          wartet schon ein Vielfaches, antwortet der Dienst mit 503\n";

constexpr int kDefaultThreads = 4;
constexpr int kMaxThreads = 64;
// Connections that may wait for a worker, per worker; the rest get 503.
constexpr std::size_t kWaitingPerThread = 4;
constexpr std::size_t kMaxTargetLength = 4096;
constexpr time_t kClientTimeoutSeconds = 5;
// An idle kept-alive connection still occupies its worker, so this is also how long a silent
// browser can keep others waiting for it.
constexpr time_t kKeepAliveSeconds = 2;

// Set by each queue thread when it starts and read in Screen, which runs on that thread and cannot
// tell otherwise which queue the connection came from.
thread_local bool t_refusing = false;

// At most `workers` connections served at once; `waiting` more wait for
// them. Every further one goes to a single refusing thread that answers 503
// (the library hands over a connection, not a way to drop it). Served and
// waiting ones are counted together, so the bound does not depend on how
// soon a worker takes its next connection.
class BoundedQueue : public httplib::TaskQueue {
 public:
  // With 4 workers and 16 waiting, places_ is 20 and five threads run. They start in the body
  // because Work uses the other members at once, and shutdown_, declared after threads_, has its
  // value only by then.
  BoundedQueue(std::size_t workers, std::size_t waiting) : places_(workers + waiting) {
    for (std::size_t i = 0; i < workers; ++i) threads_.emplace_back([this] { Work(jobs_, false); });
    threads_.emplace_back([this] { Work(refused_, true); });
  }
  void enqueue(std::function<void()> fn) override {
    {
      const std::lock_guard lock(mutex_);
      (jobs_.size() + serving_ < places_ ? jobs_ : refused_).push_back(std::move(fn));
    }
    // Workers and the refusing thread wait on the same condition; waking just one could hit a
    // thread whose own queue is empty and leave the job lying.
    ready_.notify_all();
  }
  void shutdown() override {
    {
      const std::lock_guard lock(mutex_);
      shutdown_ = true;
    }
    ready_.notify_all();
    for (std::thread& t : threads_) t.join();
  }

 private:
  void Work(std::deque<std::function<void()>>& queue, bool refusing) {
    t_refusing = refusing;
    for (;;) {
      std::function<void()> fn;
      {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [&] { return !queue.empty() || shutdown_; });
        // An empty queue gets here only on shutdown, so each thread first works off what is queued
        // and no accepted connection is left unanswered.
        if (queue.empty()) return;
        fn = std::move(queue.front());
        queue.pop_front();
        // Counted under the same lock as the pop; otherwise the connection would briefly be in
        // neither count and enqueue could let in one too many.
        if (!refusing) ++serving_;
      }
      fn();
      if (!refusing) {
        const std::lock_guard lock(mutex_);
        --serving_;
      }
    }
  }

  std::size_t places_;
  std::size_t serving_ = 0;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> jobs_;
  std::deque<std::function<void()>> refused_;
  std::vector<std::thread> threads_;
  bool shutdown_ = false;
};

void SendJson(httplib::Response& res, int httpStatus, const std::string& body) {
  res.status = httpStatus;
  res.set_content(body, "application/json; charset=utf-8");
}

void SendJsonError(httplib::Response& res, const WebError& error) {
  SendJson(res, error.httpStatus, ErrorJson(error));
  if (error.httpStatus == 503) res.set_header("Retry-After", "1");
}

// The parts that answer requests, on one served register.
class Site {
 public:
  explicit Site(ServedRegister& served) : served_(served) {}

  void ApiSearch(const httplib::Request& req, httplib::Response& res) {
    WebQuery query;
    WebError error;
    if (!ParseQuery(req.params, false, query, error)) return SendJsonError(res, error);
    // Acquired only once the query has parsed, so a malformed one does not touch the register. It
    // lives until the method returns and thus covers the building of the body.
    Lease lease;
    if (StatusCode status = served_.Acquire(lease)) return SendJsonError(res, ErrorOf(status));
    WebResult result;
    if (StatusCode status = RunWebSearch(lease.database(), query, result, error)) {
      // The search can report its own error; if that still has status kOk, it was not filled in
      // and the returned status is translated instead.
      return SendJsonError(res, error.status != kOk ? error : ErrorOf(status));
    }
    SendJson(res, 200, SearchJson(served_.Name(), query, result));
  }

  void ApiRegister(const httplib::Request&, httplib::Response& res) {
    Lease lease;
    if (StatusCode status = served_.Acquire(lease)) return SendJsonError(res, ErrorOf(status));
    SendJson(res, 200, RegisterJson(served_.Name(), lease.generation().articleCount(),
                                    lease.generation().learnedAt()));
  }

  // Failures are shown within the page, not as JSON. The lease comes before the parsing, so the
  // article count appears even beside a faulty query. If both fail, the query's error is the one
  // shown. Without parameters no search runs, but a register that cannot be acquired is still
  // reported.
  void Page(const httplib::Request& req, httplib::Response& res) {
    PageContent content;
    content.registerName = served_.Name();
    content.params = SearchParams(req.params);
    WebQuery query;
    WebResult result;
    WebError error;
    int httpStatus = 200;
    const bool asked = !req.params.empty();
    Lease lease;
    StatusCode status = served_.Acquire(lease);
    if (status == kOk) content.articles = lease.generation().articleCount();
    if (asked && !ParseQuery(req.params, false, query, error)) {
      status = kUnknownField;
    } else if (status != kOk) {
      error = ErrorOf(status);
    } else if (asked) {
      // content keeps pointers to the locals query, result and error, so RenderPage has to run
      // before this method returns.
      content.query = &query;
      status = RunWebSearch(lease.database(), query, result, error);
      if (status != kOk && error.status == kOk) error = ErrorOf(status);
      if (status == kOk) content.result = &result;
    }
    if (status != kOk) {
      content.error = &error;
      httpStatus = error.httpStatus;
    }
    res.status = httpStatus;
    res.set_content(RenderPage(content), "text/html; charset=utf-8");
  }

  void Download(const httplib::Request& req, httplib::Response& res) {
    WebQuery query;
    WebError error;
    // Only the download passes true; it dereferences query.format below without a test, so a
    // successful parse has to have set it.
    if (!ParseQuery(req.params, true, query, error)) return SendPlainError(res, error);
    Lease lease;
    if (StatusCode status = served_.Acquire(lease)) return SendPlainError(res, ErrorOf(status));
    std::string body;
    if (StatusCode status = ExportWebSearch(lease.database(), query, body, error)) {
      return SendPlainError(res, error.status != kOk ? error : ErrorOf(status));
    }
    const bib::BibFormat& format = *query.format;
    res.set_header("Content-Disposition",
                   "attachment; filename=\"treffer." + std::string(format.extension) + "\"");
    res.set_content(body, std::string(format.mediaType));
  }

 private:
  static void SendPlainError(httplib::Response& res, const WebError& error) {
    res.status = error.httpStatus;
    res.set_content(error.message + "\n", "text/plain; charset=utf-8");
  }

  ServedRegister& served_;
};

// Every answer: the security headers; refused connections and requests the
// server does not take end here.
httplib::Server::HandlerResponse Screen(const httplib::Request& req, httplib::Response& res) {
  res.set_header("Content-Security-Policy", kContentSecurityPolicy);
  res.set_header("X-Content-Type-Options", "nosniff");
  res.set_header("Referrer-Policy", "no-referrer");
  res.set_header("Cache-Control", "no-cache");
  WebError error;
  // Tested first, so on the refusing thread even a POST gets 503 and not 405.
  if (t_refusing) {
    error = {503, kOk, "Der Dienst ist ausgelastet; bitte gleich noch einmal versuchen"};
    res.set_header("Connection", "close");
  } else if (req.method != "GET" && req.method != "HEAD") {
    error = {405, kOk, "Nur GET-Anfragen werden beantwortet"};
    res.set_header("Allow", "GET, HEAD");
  } else if (req.target.size() > kMaxTargetLength) {
    error = {414, kOk, "Die Anfrage ist zu lang"};
  } else {
    return httplib::Server::HandlerResponse::Unhandled;
  }
  SendJsonError(res, error);
  return httplib::Server::HandlerResponse::Handled;
}

void Configure(httplib::Server& server, Site& site, int threads) {
  // The library calls this when it starts listening and owns the queue from then on. Four threads
  // give 4 + 16 = 20 places, so a 21st simultaneous connection is refused.
  server.new_task_queue = [threads] {
    return new BoundedQueue(static_cast<std::size_t>(threads),
                            kWaitingPerThread * static_cast<std::size_t>(threads));
  };
  server.set_socket_options([](socket_t sock) {
    httplib::default_socket_options(sock);
    // An answer goes out in two writes (head, body); waiting for the
    // client's delayed acknowledgement between them cost 40 ms a request.
    // Accepted connections inherit it from the listening socket.
    int on = 1;
    ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  });
  server.set_read_timeout(kClientTimeoutSeconds, 0);
  server.set_write_timeout(kClientTimeoutSeconds, 0);
  server.set_keep_alive_timeout(kKeepAliveSeconds);
  server.set_keep_alive_max_count(100);
  server.set_payload_max_length(1024);
  server.set_pre_routing_handler(Screen);
  server.Get("/", [&site](const httplib::Request& q, httplib::Response& r) { site.Page(q, r); });
  server.Get("/api/search",
             [&site](const httplib::Request& q, httplib::Response& r) { site.ApiSearch(q, r); });
  server.Get("/api/register",
             [&site](const httplib::Request& q, httplib::Response& r) { site.ApiRegister(q, r); });
  server.Get("/download",
             [&site](const httplib::Request& q, httplib::Response& r) { site.Download(q, r); });
  server.Get("/style.css", [](const httplib::Request&, httplib::Response& r) {
    r.set_content(kStyleSheet, "text/css; charset=utf-8");
  });
  server.set_error_handler(httplib::Server::HandlerWithResponse(
      [](const httplib::Request&, httplib::Response& res) {
    // Site and Screen write a body with their errors, which must not be replaced. A status set by
    // the library itself, such as 404 for an unknown path, arrives empty and gets its JSON here.
    if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
    SendJsonError(res, {res.status, kOk,
                        res.status == 404 ? "Diese Seite gibt es nicht" : "Ungültige Anfrage"});
    return httplib::Server::HandlerResponse::Handled;
  }));
  server.set_exception_handler(
      [](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
        // Whatever was thrown, the client is told of lacking memory; the exception's own text is
        // not passed on.
        SendJsonError(res, ErrorOf(kOutOfMemory));
      });
}

// Stops the server at SIGINT, SIGTERM or SIGHUP, which every thread blocks.
class SignalWatch {
 public:
  explicit SignalWatch(httplib::Server& server) {
    sigemptyset(&signals_);
    for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&signals_, s);
    // Has to come before the server starts its threads, which inherit the mask; in an unblocked
    // thread the signal would end the process instead of waiting for sigtimedwait.
    pthread_sigmask(SIG_BLOCK, &signals_, nullptr);
    thread_ = std::thread([this, &server] {
      const timespec tick{0, 200 * 1000 * 1000};
      while (!done_) {
        // Gives the signal's number, or -1 when 200 ms pass without one, after which done_ is
        // looked at again. The destructor therefore waits about 200 ms at most.
        if (sigtimedwait(&signals_, nullptr, &tick) > 0) {
          server.stop();
          return;
        }
      }
    });
  }
  ~SignalWatch() {
    done_ = true;
    thread_.join();
  }
  SignalWatch(const SignalWatch&) = delete;
  SignalWatch& operator=(const SignalWatch&) = delete;

 private:
  sigset_t signals_{};
  std::atomic<bool> done_{false};
  std::thread thread_;
};

// A request builds its answer in a few hundred KB and frees them again. By
// default the C library hands such memory back to the system after every
// request and takes it again for the next: the returns and the page faults
// after them, each return flushing the other processor's address cache,
// were half the server's time on a 100-hit page. Freed memory is kept for
// the next request instead.
void KeepFreedMemory() {
  // Up to 64 MB of free memory may stay at the top of the heap. Blocks below 16 MB come from the
  // heap and not from a mapping of their own, which would return to the system with each free.
  mallopt(M_TRIM_THRESHOLD, 64 << 20);
  mallopt(M_MMAP_THRESHOLD, 16 << 20);
}

int Serve(const std::string& registerPath, const std::string& host, int port, int threads,
          const std::string& workFolder) {
  // The order of the objects matters: they are destroyed backwards, so the signal thread is joined
  // while the server still exists, and the server goes before the site its routes refer to.
  ServedRegister served(registerPath, workFolder);
  {
    Lease first;
    // Reports an unusable register before anything listens. The lease ends with this block and is
    // not held while serving.
    const StatusCode status = served.Acquire(first);
    // Being learned now is no reason to stay down.
    if (status != kOk && status != kAccessDenied) {
      std::fprintf(stderr, "%s: %s\n", registerPath.c_str(), cli::OneLineMessage(status).c_str());
      return cli::kExitFailure;
    }
  }
  Site site(served);
  httplib::Server server;
  Configure(server, site, threads);
  const SignalWatch watch(server);
  // bind_to_any_port returns the port it got, bind_to_port only whether it succeeded; both are
  // brought to a port number or -1.
  const int bound = port == 0 ? server.bind_to_any_port(host) : (server.bind_to_port(host, port) ? port : -1);
  if (bound < 0) {
    std::fprintf(stderr, "vesko serve: %s:%d ist nicht verfügbar\n", host.c_str(), port);
    return cli::kExitFailure;
  }
  const bool v6 = host.find(':') != std::string::npos;
  std::printf("Vesko-Register: http://%s%s%s:%d/ (Register %s)\n", v6 ? "[" : "", host.c_str(),
              v6 ? "]" : "", bound, served.Name().c_str());
  // The next call blocks, and output to a pipe or file is buffered, so without the flush nobody
  // would learn a freely chosen port in time.
  std::fflush(stdout);
  server.listen_after_bind();
  return cli::kExitOk;
}

}  // namespace

// Splits at the last colon, so the colons inside a bracketed IPv6 address stay with the host; the
// brackets are removed. host and port may already be overwritten when false is returned.
bool ParseListenAddress(const std::string& text, std::string& host, int& port) {
  const std::size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0) return false;
  host = text.substr(0, colon);
  if (host.front() == '[') {
    if (host.size() < 3 || host.back() != ']') return false;
    host = host.substr(1, host.size() - 2);
  } else if (host.find(':') != std::string::npos) {
    return false;  // an IPv6 address needs its brackets
  }
  const std::string digits = text.substr(colon + 1);
  // Five digits at most keep stoi within 99999, so it cannot overflow; 70000 gets through here and
  // fails the range test below.
  if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos) {
    return false;
  }
  port = std::stoi(digits);
  return port <= 65535 && host.find_first_of(" /") == std::string::npos;
}

int ServeCommand(const std::vector<std::string>& args) {
  std::string host = "127.0.0.1";
  int port = 8080;
  int threads = kDefaultThreads;
  std::vector<std::string> operands;
  cli::CommandLine line{"serve", kServeUsage, {"REGISTER"}, {}};
  line.options.push_back({"--listen", true, [&](const std::string& v) {
                            return ParseListenAddress(v, host, port);
                          }});
  line.options.push_back({"--threads", true, [&](const std::string& v) {
                            if (v.empty() || v.size() > 2 ||
                                v.find_first_not_of("0123456789") != std::string::npos) {
                              return false;
                            }
                            threads = std::stoi(v);
                            return threads >= 1 && threads <= kMaxThreads;
                          }});
  if (auto exit = cli::ParseCommandLine(line, args, operands)) return *exit;
  // Otherwise a client that closes its connection early could end the whole process at the next
  // write to it.
  std::signal(SIGPIPE, SIG_IGN);
  KeepFreedMemory();
  std::string workFolder;
  if (StatusCode status = MakeWorkFolder(workFolder)) {
    std::fprintf(stderr, "vesko serve: Arbeitsordner: %s\n", cli::OneLineMessage(status).c_str());
    return cli::kExitFailure;
  }
  const int exitCode = Serve(operands[0], host, port, threads, workFolder);
  // Comes after Serve has returned, when the ServedRegister that was given the folder is
  // destroyed; a failed start gets here too.
  RemoveWorkFolder(workFolder);
  return exitCode;
}

}  // namespace vesko::serve
