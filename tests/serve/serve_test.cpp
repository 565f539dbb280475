// `vesko serve` as readers meet it: a server process on a test register,
// asked over HTTP, compared with `vesko search`, while the register is
// learned and appended to, and while slow clients hold its workers.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "register_generator.h"
#include "test_util.h"
#include "web_page.h"

namespace vesko {
namespace {

using nlohmann::json;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;
using Clock = std::chrono::steady_clock;

// Bounds the polling loops of this file, so that a server that never gets there fails an
// expectation after half a minute instead of hanging the run.
constexpr auto kGenerous = std::chrono::seconds(30);

// One finished command: its exit status, or -1 when it did not end by exiting, and all it wrote to
// each stream.
struct CommandRun {
  int exitCode;
  std::string out;
  std::string err;
};

// Wraps a path for the shell that std::system starts. The string itself must hold no single quote,
// which would end the quoting early.
std::string Quote(const std::string& s) { return "'" + s + "'"; }

// A `vesko serve` of its own on a port the system chooses.
class Server {
 public:
  // Returns in one of three states: port_ is set once the start line has been read; or the child
  // has ended, with pid_ back at -1 and its status in exitCode_; or the deadline has passed with
  // the child still running and port_ at 0. Tests therefore assert Listening() first. The output
  // files have fixed names, so two servers at once need two folders.
  Server(const std::string& reg, const std::string& folder, int threads = 4) : folder_(folder) {
    const std::string out = folder + "/serve.out";
    const std::string err = folder + "/serve.err";
    pid_ = fork();
    if (pid_ == 0) {
      // Sends the server's temporary files into the test's folder, where a test can look for what
      // is left of them after the server has ended.
      setenv("TMPDIR", folder.c_str(), 1);
      freopen(out.c_str(), "w", stdout);
      freopen(err.c_str(), "w", stderr);
      const std::string t = std::to_string(threads);
      execl(VESKO_BINARY, VESKO_BINARY, "serve", reg.c_str(), "--listen", "127.0.0.1:0",
            "--threads", t.c_str(), static_cast<char*>(nullptr));
      // Reached only if execl fails. _exit leaves without running the exit handlers or flushing
      // the stream buffers the child inherited from the test process; the parent then sees status
      // 127.
      _exit(127);
    }
    // The start line names the port once the server listens.
    const auto deadline = Clock::now() + kGenerous;
    while (Clock::now() < deadline) {
      const std::string line = ReadFile(out);
      const std::size_t at = line.find("http://127.0.0.1:");
      // The file may be read while the line is still being written. Waiting for the "/ (" behind
      // the address makes sure that all digits of the port are there: without it, 45123 could be
      // taken for 45.
      if (at != std::string::npos && line.find("/ (") != std::string::npos) {
        port_ = std::stoi(line.substr(at + 17));
        return;
      }
      int status = 0;
      // Notices a server that ended instead of listening, without blocking. The child is reaped
      // here, so pid_ must be cleared: Stop() would otherwise signal a number that may by then
      // belong to another process.
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  ~Server() { Stop(); }

  // SIGTERM, and the exit status.
  int Stop() {
    // Only the first call signals and waits; later ones, the destructor's included, just return
    // the stored status. The wait has no time limit.
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status = 0;
      waitpid(pid_, &status, 0);
      exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      pid_ = -1;
    }
    return exitCode_;
  }
  // Tells that the start line was seen, not that the server still runs: Stop() leaves port_ as it
  // is.
  bool Listening() const { return port_ > 0; }
  int port() const { return port_; }
  std::string Errors() const { return ReadFile(folder_ + "/serve.err"); }
  // A new client on each call; every reader thread takes its own. The read limit is 30 seconds.
  httplib::Client Client() const {
    httplib::Client client("127.0.0.1", port_);
    client.set_read_timeout(30, 0);
    return client;
  }

 private:
  std::string folder_;
  // Positive only while there is a child still to be reaped.
  pid_t pid_ = -1;
  int port_ = 0;
  int exitCode_ = -1;
};

// Each test gets a folder of its own with a freshly learned register of 2000 articles, the number
// that the expected counts below build on.
class ServeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(Reg(), demo::GenerateRegister(2000));
    ASSERT_EQ(Vesko("learn " + Quote(Reg())).exitCode, 0);
  }
  std::string Reg() const { return dir.Path("REG.FRM"); }
  // Runs the command line through the shell and waits for it to end. Its output goes to the same
  // two files each time, so calls must not overlap: only the test's main thread makes them.
  CommandRun Vesko(const std::string& args) {
    const std::string command = std::string(VESKO_BINARY) + " " + args + " >" +
                                Quote(dir.Path("v.out")) + " 2>" + Quote(dir.Path("v.err"));
    const int status = std::system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFile(dir.Path("v.out")),
            ReadFile(dir.Path("v.err"))};
  }
  // The first parameter gets "?" because the target still equals the path, the later ones "&":
  // keyword and show-keywords on /api/search give /api/search?keyword=Netzwerk&show-keywords=0.
  // Only values are encoded, so names must be plain.
  static std::string Target(const std::string& path, const serve::ParamList& params) {
    std::string target = path;
    for (const auto& [name, value] : params) {
      target += (target == path ? "?" : "&") + name + "=" + serve::EncodeQueryValue(value);
    }
    return target;
  }
  // Uses EXPECT because ASSERT cannot be used in a function that returns a value; a request that
  // failed gives a JSON null. The HTTP status is not checked here.
  static json Body(const httplib::Result& result) {
    EXPECT_TRUE(result) << httplib::to_string(result.error());
    if (!result) return json();
    EXPECT_EQ(result->get_header_value("Content-Type"), "application/json; charset=utf-8");
    return json::parse(result->body);
  }

  TempDir dir;
};

// The listing of `vesko search --no-show-keywords` rebuilt from the JSON hits.
std::string ListingOf(const json& hits) {
  // An empty title, subtitle, author or note gives no line, while the reference always does, and a
  // blank line closes each hit. A hit with only a title and a reference thus makes three lines.
  std::string listing;
  for (const json& hit : hits) {
    for (const char* field : {"title", "subtitle", "authors"}) {
      if (!hit[field].get<std::string>().empty()) listing += hit[field].get<std::string>() + "\n";
    }
    listing += hit["reference"].get<std::string>() + "\n";
    if (!hit["note"].get<std::string>().empty()) listing += hit["note"].get<std::string>() + "\n";
    listing += "\n";
  }
  return listing;
}

TEST_F(ServeTest, TheJsonInterfaceAnswersAsVeskoSearchDoes) {
  Server server(Reg(), dir.root().string());
  ASSERT_TRUE(server.Listening()) << server.Errors();
  httplib::Client client = server.Client();
  struct Case {
    serve::ParamList params;
    std::string options;
  };
  // Each case states one query twice, as URL parameters and as command-line options; the two must
  // be kept in step.
  const std::vector<Case> cases = {
      {{{"keyword", "Netzwerk"}}, "--keyword Netzwerk"},
      {{{"keyword", "Übertragung"}, {"magazines", "OQ"}}, "--keyword Übertragung --magazines OQ"},
      {{{"author", "Müller"}, {"chronological", "1"}}, "--author Müller --chronological"},
      {{{"year", "94"}, {"issue", "5"}, {"threshold", "down"}, {"cumulative", "1"}},
       "--year 94 --issue 5 --threshold down --cumulative"},
      {{{"keyword", "Speich"}, {"wordwise", "0"}, {"magazines", "MP"}},
       "--keyword Speich --no-wordwise --magazines MP"},
      {{{"editor", "ab"}, {"threshold", "down,down,up"}}, "--editor ab --threshold down,down,up"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    serve::ParamList params = c.params;
    params.emplace_back("show-keywords", "0");
    const json body = Body(client.Get(Target("/api/search", params)));
    const CommandRun cli = Vesko("search " + Quote(Reg()) + " " + c.options + " --no-show-keywords");
    // The JSON holds the hits of one page but the command lists them all, so the comparison below
    // only works for queries that fit on a single page.
    ASSERT_EQ(body["pages"], 1) << "a case for one page";
    // The status line is the first line of the command's error output. With no newline there, npos
    // + 1 wraps to 0, the expected text is empty and the comparison fails as it should.
    EXPECT_EQ(body["statusLine"].get<std::string>() + "\n", cli.err.substr(0, cli.err.find('\n') + 1));
    EXPECT_EQ(ListingOf(body["hits"]), cli.out);
    EXPECT_EQ(body["articles"], 2000);
    EXPECT_EQ(body["register"], "REG.FRM");
  }
  const json reg = Body(client.Get("/api/register"));
  EXPECT_EQ(reg["register"], "REG.FRM");
  EXPECT_EQ(reg["articles"], 2000);
  EXPECT_EQ(reg["learned"].get<std::string>().size(), 20u);
}

TEST_F(ServeTest, ADownloadIsTheBibliographyOfVeskoSearch) {
  Server server(Reg(), dir.root().string());
  ASSERT_TRUE(server.Listening()) << server.Errors();
  httplib::Client client = server.Client();
  for (const char* format : {"bibtex", "ris", "csl-json", "csv"}) {
    auto result = client.Get(Target("/download", {{"author", "Müller"}, {"format", format}}));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 200);
    EXPECT_NE(result->get_header_value("Content-Disposition").find("attachment"), std::string::npos);
    EXPECT_EQ(result->body, Vesko("search " + Quote(Reg()) + " --author Müller --format " + format).out)
        << format;
  }
}

TEST_F(ServeTest, BadRequestsGetTheirStatusAndAGermanMessage) {
  Server server(Reg(), dir.root().string());
  ASSERT_TRUE(server.Listening()) << server.Errors();
  httplib::Client client = server.Client();
  struct Case {
    std::string target;
    int http;
    // A number for refusals that carry a program status, JSON null for the 404 and 414 answers,
    // which have none.
    json status;
    std::string message;
  };
  // The first keyword is one character over its limit of 32; the last is long enough for the
  // request itself to be refused.
  const std::vector<Case> cases = {
      {"/api/search?keyword=" + std::string(33, 'x'), 400, 265,
       "Ungültiger Wert für „keyword“: mehr als 32 Zeichen"},
      {"/api/search?magazines=OXZ", 400, 265,
       "Ungültiger Wert für „magazines“: erlaubt sind die Buchstaben O, M, Q und P"},
      {"/api/search?keyword=Netzwerk&threshold=up", 400, 266,
       "Ungültige Schwelle: keine höhere Stufe mit Treffern"},
      {"/api/search?register=/etc/passwd", 400, 265, "Unbekannter Parameter „register“"},
      {"/api/search?keyword=Netzwerk&page=999", 400, 265,
       "Ungültiger Wert für „page“: die letzte Seite ist 1"},
      {"/../REG.FRM", 404, nullptr, "Diese Seite gibt es nicht"},
      {"/api/search?keyword=" + std::string(5000, 'x'), 414, nullptr, "Die Anfrage ist zu lang"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target.substr(0, 60));
    auto result = client.Get(c.target);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, c.http);
    const json body = json::parse(result->body);
    EXPECT_EQ(body["status"], c.status);
    EXPECT_EQ(body["message"], c.message);
  }
  auto posted = client.Post("/api/search", "keyword=Netz", "application/x-www-form-urlencoded");
  ASSERT_TRUE(posted);
  EXPECT_EQ(posted->status, 405);
  EXPECT_EQ(json::parse(posted->body)["message"], "Nur GET-Anfragen werden beantwortet");
}

TEST_F(ServeTest, AMissingRegisterIsToldAndServedAgainOnceItIsBack) {
  // This call returns only because the server refuses to start: Vesko() waits for the command to
  // end.
  EXPECT_EQ(Vesko("serve " + Quote(dir.Path("FEHLT.FRM")) + " --listen 127.0.0.1:0").exitCode, 2);
  Server server(Reg(), dir.root().string());
  ASSERT_TRUE(server.Listening()) << server.Errors();
  httplib::Client client = server.Client();
  // Only the data file is moved, and comes back unchanged, so the register needs no new learning.
  std::filesystem::rename(Reg(), dir.Path("WEG.FRM"));
  auto result = client.Get("/api/search?keyword=Netzwerk");
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, 503);
  EXPECT_EQ(json::parse(result->body)["status"], 2);
  EXPECT_EQ(json::parse(result->body)["message"], "Datei nicht gefunden!");
  std::filesystem::rename(dir.Path("WEG.FRM"), Reg());
  EXPECT_EQ(Body(client.Get("/api/register"))["articles"], 2000);
  // Stopped by hand, since the destructor would run only after the folder has been searched.
  EXPECT_EQ(server.Stop(), 0);
  // The server's copies are gone with it.
  for (const auto& entry : std::filesystem::directory_iterator(dir.root())) {
    EXPECT_EQ(entry.path().filename().string().rfind("vesko-serve.", 0), std::string::npos);
  }
}

// Readers ask all along while the register is appended to and learned again:
// every answer is the old register or the new one, each whole.
TEST_F(ServeTest, ReadersNeverSeeAnErrorOrAMixWhileTheRegisterIsRelearned) {
  const std::string updates[] = {dir.Path("A.ZRI"), dir.Path("B.ZRI")};
  WriteFile(updates[0], test::Articles(20, "Quasar A"));
  WriteFile(updates[1], test::Articles(20, "Quasar B"));
  Server server(Reg(), dir.root().string());
  ASSERT_TRUE(server.Listening()) << server.Errors();
  // Before the first append a few articles come near the word.
  const int before = Body(server.Client().Get("/api/search?keyword=Quasar&cumulative=1"))["found"];

  std::atomic<bool> writing{true};
  std::atomic<int> answers{0};
  // Each reader writes only to its own slot, and the slots are read after the join, so they need
  // no lock.
  std::vector<std::string> faults[2];
  std::set<int> counts[2];
  std::vector<std::thread> readers;
  for (int r = 0; r < 2; ++r) {
    readers.emplace_back([&, r] {
      httplib::Client client = server.Client();
      while (writing) {
        auto result = client.Get("/api/search?keyword=Quasar&cumulative=1");
        if (!result || result->status != 200) {
          faults[r].push_back(result ? result->body : httplib::to_string(result.error()));
          continue;
        }
        const json body = json::parse(result->body);
        // Each appended article is a Quasar, and they score above the rest:
        // any other count is a mix.
        const int articles = body["articles"];
        // With 2060 articles served, 60 must be found; with 2000, the number counted before the
        // first append.
        if (body["found"] != (articles == 2000 ? before : articles - 2000)) {
          faults[r].push_back(result->body.substr(0, 200));
        }
        counts[r].insert(articles);
        ++answers;
      }
    });
  }
  // A job refused for the moment the server confirms a copy is run again.
  auto run = [&](const std::string& args) {
    CommandRun job;
    // Only a failure whose message contains "Zugriff" is tried again, up to 50 runs in all; any
    // other result is returned at once.
    for (int attempt = 0; attempt < 50; ++attempt) {
      job = Vesko(args);
      if (job.exitCode == 0 || job.err.find("Zugriff") == std::string::npos) break;
    }
    return job;
  };
  // Six rounds of 20 articles take the register from 2000 to 2120. Checks are EXPECT while the
  // readers run: an early return would destroy threads not yet joined and end the program.
  for (int round = 0; round < 6; ++round) {
    // The same two updates go in again and again: on purpose, so allowed.
    const CommandRun append = run("append --duplicates=allow " + Quote(Reg()) + " " +
                                  Quote(updates[round % 2]));
    EXPECT_EQ(append.exitCode, 0) << append.err;
    const CommandRun learn = run("learn " + Quote(Reg()));
    EXPECT_EQ(learn.exitCode, 0) << learn.err;
  }
  // The last state is served once the server has taken it.
  httplib::Client client = server.Client();
  const auto deadline = Clock::now() + kGenerous;
  while (Clock::now() < deadline && Body(client.Get("/api/register"))["articles"] != 2120) {
  }
  // Must come before the join, as the readers loop until it is cleared.
  writing = false;
  for (std::thread& t : readers) t.join();
  EXPECT_EQ(Body(client.Get("/api/register"))["articles"], 2120);
  for (int r = 0; r < 2; ++r) {
    EXPECT_TRUE(faults[r].empty()) << faults[r].size() << " faults, first: " << faults[r].front();
  }
  EXPECT_GT(answers.load(), 20);
  // Three counts over two readers mean that at least one reader saw the register change.
  EXPECT_GE(counts[0].size() + counts[1].size(), 3u) << "the readers saw no relearn";
}

// A connected socket that sends nothing.
int SilentClient(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  return fd;
}

TEST_F(ServeTest, SlowClientsBeyondTheLimitMeet503AndAreCutOffInTime) {
  Server server(Reg(), dir.root().string(), 1);
  ASSERT_TRUE(server.Listening()) << server.Errors();
  // One worker and four places to wait: five clients that never ask fill them.
  std::vector<int> silent;
  for (int i = 0; i < 5; ++i) silent.push_back(SilentClient(server.port()));
  httplib::Client client = server.Client();
  auto refused = client.Get("/api/search?keyword=Netzwerk");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 503);
  EXPECT_EQ(refused->get_header_value("Retry-After"), "1");
  EXPECT_EQ(json::parse(refused->body)["message"],
            "Der Dienst ist ausgelastet; bitte gleich noch einmal versuchen");
  // The silent ones are dropped after their read time limit; then it answers.
  const auto deadline = Clock::now() + kGenerous;
  int status = 0;
  // Refusals and failed requests (status 0) are expected until a place is free, so each try opens
  // a new connection.
  while (Clock::now() < deadline && status != 200) {
    httplib::Client again = server.Client();
    auto result = again.Get("/api/search?keyword=Netzwerk");
    status = result ? result->status : 0;
  }
  EXPECT_EQ(status, 200);
  // Closed only now: closing them earlier would free the worker without the server's time limit
  // having done it.
  for (int fd : silent) close(fd);
}

}  // namespace
}  // namespace vesko
