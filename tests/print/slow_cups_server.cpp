/*
 * Plays a CUPS server on a Unix socket that ends up answering one byte a second. One background
 * thread runs Serve, which polls the stop pipe, the listener and all clients, and keeps each
 * client's state in a Client. Depending on the mode, a client stalls with its first bytes, or gets
 * proper IPP answers until it has sent a whole document. The destructor wakes the thread through
 * the pipe and joins it before it closes the descriptors.
 */
#include "slow_cups_server.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

namespace vesko::test {

namespace {

using Clock = std::chrono::steady_clock;

struct Client {
  int fd = -1;
  std::string received;
  bool stalling = false;
  std::size_t sent = 0;  // bytes of the slow answer sent so far
  // When the next slow byte is due; set as soon as the client starts stalling.
  Clock::time_point nextByte;
};

// The slow answer: a status line, then a header line that never ends.
char SlowByte(std::size_t index) {
  constexpr std::string_view kStart = "HTTP/1.1 200 OK\r\nX-Langsam: ";
  // Bytes 0 to 16 are the status line and 17 to 27 the start of the header line; from byte 28 on
  // it is 'a' without end, so the client never sees a finished header.
  return index < kStart.size() ? kStart[index] : 'a';
}

std::string Lower(std::string text) {
  // tolower is undefined for negative values, hence the unsigned char.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// Writes the IPP layout: the tag, then name and value, each after a two-byte length with the high
// byte first. "job-id" gets the length bytes 0 and 6, its integer value 0 and 4.
void AddAttribute(std::string& ipp, char tag, std::string_view name, std::string_view value) {
  ipp += tag;
  ipp += static_cast<char>(name.size() >> 8);
  ipp += static_cast<char>(name.size() & 0xFF);
  ipp += name;
  ipp += static_cast<char>(value.size() >> 8);
  ipp += static_cast<char>(value.size() & 0xFF);
  ipp += value;
}

// An IPP success for the request `body` (its request id copied) that fits
// every request of a print: it names the queue "langsam" and job 1.
std::string Success(const std::string& body) {
  std::string ipp("\x02\x00\x00\x00", 4);  // version 2.0, successful-ok
  // The request id is bytes 4 to 7 of the request, and the client expects it back; a body too
  // short to have one gets zeros.
  ipp += body.size() >= 8 ? body.substr(4, 4) : std::string(4, '\0');
  ipp += '\x01';  // operation attributes
  AddAttribute(ipp, '\x47', "attributes-charset", "utf-8");
  AddAttribute(ipp, '\x48', "attributes-natural-language", "en");
  ipp += '\x04';  // printer attributes
  AddAttribute(ipp, '\x42', "printer-name", "langsam");
  AddAttribute(ipp, '\x45', "printer-uri-supported", "ipp://localhost/printers/langsam");
  ipp += '\x02';  // job attributes
  // An IPP integer is four bytes, high byte first; the explicit length keeps its leading NULs.
  AddAttribute(ipp, '\x21', "job-id", std::string_view("\0\0\0\1", 4));
  // End of the attributes.
  ipp += '\x03';
  return "HTTP/1.1 200 OK\r\nContent-Type: application/ipp\r\nContent-Length: " +
         std::to_string(ipp.size()) + "\r\n\r\n" + ipp;
}

// Answers the requests that have come whole; true once a document has come
// whole, from when on the client gets only the slow answer.
bool AnswerRequests(Client& client, std::atomic<int>& documents) {
  // Several requests may have arrived together, so it goes on until what is left is incomplete.
  // False means wait for more bytes.
  for (;;) {
    const std::size_t headerEnd = client.received.find("\r\n\r\n");
    if (headerEnd == std::string::npos) return false;
    const std::string head = Lower(client.received.substr(0, headerEnd));
    if (head.find("transfer-encoding: chunked") != std::string::npos) {
      // A chunked body ends with a chunk of size 0. The search starts at the header's end, so its
      // blank line can supply the CR LF before the 0 when the body is empty.
      if (client.received.find("\r\n0\r\n\r\n", headerEnd) == std::string::npos) return false;
      ++documents;
      return true;
    }
    std::size_t length = 0;
    const std::size_t field = head.find("content-length:");
    // 15 is the length of "content-length:", and strtoul skips the blanks after it. Without the
    // field the body counts as empty.
    if (field != std::string::npos) length = std::strtoul(head.c_str() + field + 15, nullptr, 10);
    const std::size_t end = headerEnd + 4 + length;
    if (client.received.size() < end) return false;
    const std::string answer = Success(client.received.substr(headerEnd + 4, length));
    // Removes only this request; bytes of the next one stay for the next round.
    client.received.erase(0, end);
    // MSG_NOSIGNAL turns a closed connection into an error here instead of a SIGPIPE that would
    // end the test process.
    if (::send(client.fd, answer.data(), answer.size(), MSG_NOSIGNAL) < 0) return false;
  }
}

}  // namespace

SlowCupsServer::SlowCupsServer(const std::string& socketPath, Mode mode)
    : mode_(mode), path_(socketPath) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The path and its NUL must fit into sun_path. On this and the other early returns no thread is
  // started.
  if (socketPath.size() >= sizeof address.sun_path) return;
  std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return;
  // The pipe comes last, so when any of these steps fails the socket is the only descriptor to
  // close.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd, 16) != 0 || ::pipe2(stopPipe_, O_CLOEXEC) != 0) {
    ::close(fd);
    return;
  }
  // Set before the thread starts, because Serve reads it.
  listener_ = fd;
  thread_ = std::thread([this] { Serve(); });
}

SlowCupsServer::~SlowCupsServer() {
  if (thread_.joinable()) {
    const char stop = 's';
    // One byte makes the pipe readable, which ends the thread's poll at once. The join must come
    // before the closing below, as the thread still uses these descriptors.
    static_cast<void>(::write(stopPipe_[1], &stop, 1));
    thread_.join();
  }
  for (int fd : {listener_, stopPipe_[0], stopPipe_[1]}) {
    if (fd >= 0) ::close(fd);
  }
  if (listener_ >= 0) ::unlink(path_.c_str());
}

void SlowCupsServer::Serve() {
  std::vector<Client> clients;
  for (;;) {
    // Entry 0 is the stop pipe, 1 the listener, and client i is entry i + 2. This holds only while
    // `clients` keeps its order, so removing and adding wait until after the loop.
    std::vector<pollfd> polled{{stopPipe_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
    for (const Client& client : clients) polled.push_back({client.fd, POLLIN, 0});
    ::poll(polled.data(), polled.size(), 100);
    if (polled[0].revents != 0) break;
    // The poll returns after 100 ms at the latest, so due bytes go out even when no client sends
    // anything.
    const Clock::time_point now = Clock::now();
    for (std::size_t i = 0; i < clients.size(); ++i) {
      Client& client = clients[i];
      if (polled[i + 2].revents != 0) {
        char buffer[4096];
        const ssize_t count = ::recv(client.fd, buffer, sizeof buffer, 0);
        // A count of 0 means the client has closed; EAGAIN and EINTR only mean there is nothing to
        // read right now.
        if (count == 0 || (count < 0 && errno != EAGAIN && errno != EINTR)) {
          ::close(client.fd);
          client.fd = -1;
          continue;
        }
        // Once stalling, input is still read but dropped, so the client's sending does not block.
        if (count > 0 && !client.stalling) client.received.append(buffer, count);
      }
      if (!client.stalling && !client.received.empty()) {
        // In kStallsAtOnce the first bytes are enough and AnswerRequests is not called; otherwise
        // the client stalls once its document is whole.
        client.stalling = mode_ == Mode::kStallsAtOnce || AnswerRequests(client, documents_);
        client.nextByte = now;
      }
      if (client.stalling && now >= client.nextByte) {
        const char byte = SlowByte(client.sent++);
        ::send(client.fd, &byte, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
        // Counted from the due time and not from now, so late rounds do not stretch the interval.
        client.nextByte += std::chrono::seconds(1);
      }
    }
    std::erase_if(clients, [](const Client& client) { return client.fd < 0; });
    if ((polled[1].revents & POLLIN) != 0) {
      const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (fd >= 0) {
        Client client;
        client.fd = fd;
        clients.push_back(std::move(client));
        ++connections_;
      }
    }
  }
  for (const Client& client : clients) ::close(client.fd);
}

}  // namespace vesko::test
