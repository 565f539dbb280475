// The engine and SQLite FTS5 in one process, through their C and C++
// interfaces, on one register: learning against building an FTS5 table
// (trigram and unicode61 tokenizers), then every query of the search
// benchmark answered by all three, in interleaved rounds. Each answer returns
// the same fields, newest first, converted to UTF-8 and written nowhere: the
// title, subtitle, authors, magazine, issue, year, page, editor and note.
// Beside each query, a model of the bytes its search and listing must touch
// over the read bandwidth measured in this run.
//
//   compare_in_process REGISTER.FRM WORK_FOLDER [ROUNDS]
//
// REGISTER.FRM is learned in place; the FTS5 databases go to WORK_FOLDER.
// Run by bench/compare-fts5 --in-process.
#include <sqlite3.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include "article.h"
#include "cp850_text.h"
#include "hit_list.h"
#include "learning.h"
#include "register_files.h"
#include "search.h"
#include "search_queries.h"

namespace {

using Clock = std::chrono::steady_clock;
using vesko::bench::kQueries;
using vesko::bench::Query;

double Us(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

// This thread's processor time in µs: what the other builds on this shared
// machine take from the wall-clock time does not count.
double ThreadUs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
}

struct Spread {
  double median, low, high;  // median, 10th and 90th percentile
};

Spread SpreadOf(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  auto at = [&](double q) {
    return v[static_cast<std::size_t>(q * static_cast<double>(v.size() - 1))];
  };
  return {at(0.5), at(0.1), at(0.9)};
}

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "%s\n", what.c_str());
  std::exit(2);
}

// ----- the FTS5 side -----

// The nearest FTS5 condition of every query of search_queries.h, as in the
// whole-process comparison; K is the title, subtitle and keyword text.
const char* const kWhere[] = {
    "fts MATCH '{title subtitle keywords}: \"Netzwerk\"'",
    "fts MATCH '{title subtitle keywords}: \"Compiler\"'",
    "fts MATCH '{title subtitle keywords}: \"Speicher\"'",
    "fts MATCH '{title subtitle keywords}: \"Datenbank\"'",
    "fts MATCH '{title subtitle keywords}: \"Grafik\"'",
    "fts MATCH '{title subtitle keywords}: \"Bluetooth\"'",
    "fts MATCH '{title subtitle keywords}: (\"Netzwerk\" AND \"Treiber\")'",
    "fts MATCH '{title subtitle keywords}: (\"Netzwerk\" AND \"Treiber\")'",
    "fts MATCH '{title subtitle keywords}: (\"Compiler\" AND \"Optimierung\")'",
    "fts MATCH '{title subtitle keywords}: (\"Compiler\" AND \"Optimierung\")'",
    "fts MATCH '{title subtitle keywords}: \"daten\"'",
    "fts MATCH 'authors: \"Meier\"'",
    "fts MATCH 'authors: (\"Hans\" AND \"Müller\")'",
    "editor LIKE '%ab%'",
    "issue = '5' AND year = '94'",
    "year = '12'",
    "fts MATCH '{title subtitle keywords}: \"Speicher\"' AND year = '94'",
    "fts MATCH '{title subtitle keywords}: \"Grafik\" AND authors: \"Schulze\"'",
    "fts MATCH '{title subtitle keywords}: \"Netzwerk\"' AND editor LIKE '%tk%' AND year = '99'",
    "fts MATCH '{title subtitle keywords}: (\"Echtzeit\" AND \"Betriebssystem\") AND authors: "
    "\"Koch\"' AND editor LIKE '%ps%' AND issue = '11' AND year = '93'",
};
static_assert(std::size(kWhere) == std::size(kQueries));

void Exec(sqlite3* db, const char* sql) {
  char* error = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
    Fail(std::string("SQLite: ") + (error ? error : "?") + "\n" + sql);
  }
}

std::string Trim(const std::string& s) {
  const std::size_t a = s.find_first_not_of(' ');
  return a == std::string::npos ? "" : s.substr(a, s.find_last_not_of(' ') - a + 1);
}

// The articles' nine lines, as the data file holds them.
std::vector<std::vector<std::string>> SplitArticles(const std::string& bytes) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < bytes.size()) {
    std::size_t end = bytes.find("\r\n", at);
    if (end == std::string::npos) break;  // the stray byte after the last article
    lines.push_back(bytes.substr(at, end - at));
    at = end + 2;
  }
  std::vector<std::vector<std::string>> articles;
  for (std::size_t i = 0; i + vesko::kLinesPerArticle <= lines.size();
       i += vesko::kLinesPerArticle) {
    articles.emplace_back(lines.begin() + static_cast<std::ptrdiff_t>(i),
                          lines.begin() + static_cast<std::ptrdiff_t>(i + vesko::kLinesPerArticle));
  }
  return articles;
}

// Reads the data file and fills a new FTS5 table; what a user of FTS5 would
// do in place of learning. No sync, as learning syncs nothing either.
sqlite3* BuildFts(const std::string& dataPath, const std::string& dbPath, const char* tokenizer) {
  std::remove(dbPath.c_str());
  sqlite3* db = nullptr;
  if (sqlite3_open(dbPath.c_str(), &db) != SQLITE_OK) Fail("SQLite: " + dbPath);
  Exec(db, "PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF;");
  const std::string create =
      std::string(
          "CREATE VIRTUAL TABLE fts USING fts5(title, subtitle, keywords, authors, editor, "
          "page UNINDEXED, issue UNINDEXED, year UNINDEXED, magazine UNINDEXED, "
          "note UNINDEXED, date UNINDEXED, tokenize = '") +
      tokenizer + "');";
  Exec(db, create.c_str());
  std::ifstream in(dataPath, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Exec(db, "BEGIN");
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO fts VALUES (?,?,?,?,?,?,?,?,?,?,?)", -1, &insert, nullptr);
  for (const auto& a : SplitArticles(bytes)) {
    const std::string magazineLine = a[vesko::kMagazineLine];
    const int twoDigits =
        std::atoi(magazineLine.c_str() + std::min<std::size_t>(1, magazineLine.size()));
    const std::string issue = Trim(a[vesko::kIssueLine]);
    const std::string values[] = {
        vesko::Cp850ToUtf8(a[vesko::kTitleLine]),
        vesko::Cp850ToUtf8(a[vesko::kSubtitleLine]),
        vesko::Cp850ToUtf8(a[vesko::kKeywordsLine]),
        vesko::Cp850ToUtf8(a[vesko::kAuthorsLine]),
        vesko::Cp850ToUtf8(a[vesko::kEditorLine]),
        Trim(a[vesko::kPageLine]),
        issue,
        magazineLine.size() >= 3 ? magazineLine.substr(1, 2) : "",
        std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(
                           magazineLine.empty() ? ' ' : magazineLine[0])))),
        vesko::Cp850ToUtf8(a[vesko::kNoteLine]),
    };
    for (int i = 0; i < 10; ++i) {
      sqlite3_bind_text(insert, i + 1, values[i].data(), static_cast<int>(values[i].size()),
                        SQLITE_TRANSIENT);
    }
    sqlite3_bind_int(insert, 11,
                     static_cast<int>(vesko::FullYear(static_cast<unsigned>(twoDigits)) * 100 +
                                      std::atoi(issue.c_str())));
    if (sqlite3_step(insert) != SQLITE_DONE) Fail("SQLite insert");
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  Exec(db, "COMMIT");
  return db;
}

struct FtsQuery {
  sqlite3_stmt* select = nullptr;
};

// All rows of the prepared query, newest first; every field read as UTF-8.
// Returns the rows and adds the fields' bytes to `bytes`.
int RunFts(sqlite3_stmt* select, std::size_t& bytes) {
  int rows = 0;
  while (sqlite3_step(select) == SQLITE_ROW) {
    for (int c = 0; c < 9; ++c) {
      const unsigned char* text = sqlite3_column_text(select, c);
      bytes += static_cast<std::size_t>(sqlite3_column_bytes(select, c)) + (text ? text[0] : 0);
    }
    ++rows;
  }
  sqlite3_reset(select);
  return rows;
}

// ----- the engine side -----

// What the FTS5 side returns: the listing without the keyword lines.
vesko::SearchRequest ListingRequestFor(const Query& q) {
  vesko::SearchRequest r = vesko::bench::RequestFor(q);
  r.showKeywords = 0;  // the FTS5 side does not return them either
  return r;
}

// Search and listing, the lines converted to UTF-8 as the command-line tool
// writes them; returns the hits and adds the converted bytes to `bytes`.
int RunEngine(vesko::Database& db, const vesko::SearchRequest& request, std::size_t& bytes) {
  if (vesko::RunSearch(db, request) != vesko::kOk) Fail("RunSearch");
  char utf8[3 * vesko::kMaxArticleBytes + 64];
  if (vesko::ListHits(
          db,
          [&](std::string_view line) {
            const char* end = vesko::PutUtf8OfCp850Text(line.data(), line.size(), utf8);
            bytes += static_cast<std::size_t>(end - utf8) + 1;
            return true;
          },
          request) != vesko::kOk) {
    Fail("ListHits");
  }
  return db.search.hitsListed;
}

// The bytes a search and its listing cannot do without: every posting of the
// query's features (2 bytes each), two passes over the scores (clearing and
// counting), the date order and the scores as far as the walk goes (2 bytes
// each per position), and the hits' articles.
struct Model {
  double postings = 0, scorePasses = 0, walk = 0, articles = 0;
  double Total() const { return postings + scorePasses + walk + articles; }
};

Model ModelFor(vesko::Database& db, const Query& q) {
  Model m;
  const auto n = static_cast<std::uint32_t>(db.files.articleCount);
  // The postings of each field alone: its scores summed over its weight.
  struct Field {
    const char* Query::*text;
    std::uint16_t weight;
  } const fields[] = {{&Query::keyword, vesko::kKeywordWeight},
                      {&Query::author, vesko::kAuthorWeight},
                      {&Query::editor, vesko::kEditorWeight},
                      {&Query::issue, vesko::kIssueWeight},
                      {&Query::year, vesko::kYearWeight}};
  for (const Field& f : fields) {
    if ((q.*f.text)[0] == '\0') continue;
    Query alone{"", "", "", "", "", "", q.wordwise};
    alone.*f.text = q.*f.text;
    if (vesko::RunSearch(db, ListingRequestFor(alone)) != vesko::kOk) Fail("RunSearch");
    const double sum = std::accumulate(db.search.score.begin(), db.search.score.end(), 0.0);
    m.postings += 2 * sum / f.weight;
  }
  m.scorePasses = 2.0 * 2 * (n + 1);
  // The walk, newest first, to the last hit; and the hits' articles.
  const vesko::SearchRequest request = ListingRequestFor(q);
  if (vesko::RunSearch(db, request) != vesko::kOk) Fail("RunSearch");
  std::vector<std::uint16_t> order(n);
  if (n > 0 && vesko::ReadDateOrder(db.files, 0, n, order.data()) != vesko::kOk) Fail("IX3");
  int unsent = db.search.level == 0 ? 0 : db.search.histogram[db.search.level];
  for (std::uint32_t i = 0; i < n && unsent > 0; ++i) {
    const std::uint16_t k = order[n - 1 - i];
    m.walk += 4;
    if (db.search.score[k + 1u] != db.search.level) continue;
    --unsent;
    std::uint32_t start = 0, end = 0;
    if (vesko::ReadArticleRange(db.files, k, start, end) != vesko::kOk) Fail("IX1");
    m.articles += end - start;
  }
  return m;
}

// Bytes per microsecond of a plain summing read of `size` bytes, already in
// memory: the best of a few passes.
double ReadBandwidth(std::size_t size) {
  std::vector<std::uint64_t> buffer(size / 8, 1);
  double best = 0;
  std::uint64_t sink = 0;
  for (int pass = 0; pass < 50; ++pass) {
    const auto start = Clock::now();
    std::uint64_t sum = 0;
    for (std::uint64_t v : buffer) sum += v;
    sink += sum;
    best = std::max(best, static_cast<double>(size) / Us(Clock::now() - start));
  }
  if (sink == 0) std::puts("");
  return best;
}

double LoadAverage() {
  double load = 0;
  if (FILE* f = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(f, "%lf", &load) != 1) load = 0;
    std::fclose(f);
  }
  return load;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) Fail("Aufruf: compare_in_process REGISTER.FRM ARBEITSORDNER [RUNDEN]");
  const std::string dataPath = argv[1];
  const std::string work = argv[2];
  const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 301;
  const double loadBefore = LoadAverage();
  const char* const tokenizers[] = {"trigram", "unicode61"};

  // Learning against building, interleaved; the first round is a warm-up.
  const int buildRounds = std::max(3, rounds / 30);
  std::vector<double> learnUs, buildUs[2];
  sqlite3* fts[2] = {};
  for (int round = 0; round <= buildRounds; ++round) {
    auto start = Clock::now();
    if (vesko::LearnAndCleanUp(dataPath, {}) != vesko::kOk) Fail("LearnAndCleanUp");
    if (round > 0) learnUs.push_back(Us(Clock::now() - start));
    for (int t = 0; t < 2; ++t) {
      if (fts[t] != nullptr) sqlite3_close(fts[t]);
      start = Clock::now();
      fts[t] = BuildFts(dataPath, work + "/fts-" + tokenizers[t] + ".db", tokenizers[t]);
      if (round > 0) buildUs[t].push_back(Us(Clock::now() - start));
    }
  }
  std::unique_ptr<vesko::Database> db;
  std::string failed;
  if (vesko::OpenDatabase(dataPath, db, failed) != vesko::kOk) Fail("OpenDatabase " + failed);

  const std::size_t queryCount = std::size(kQueries);
  std::vector<sqlite3_stmt*> selects[2];
  for (int t = 0; t < 2; ++t) {
    for (const char* where : kWhere) {
      const std::string sql = std::string(
                                  "SELECT title, subtitle, authors, magazine, issue, year, "
                                  "page, editor, note FROM fts WHERE ") +
                              where + " ORDER BY date DESC";
      sqlite3_stmt* s = nullptr;
      if (sqlite3_prepare_v2(fts[t], sql.c_str(), -1, &s, nullptr) != SQLITE_OK) Fail(sql);
      selects[t].push_back(s);
    }
  }
  std::vector<vesko::SearchRequest> requests;
  for (const Query& q : kQueries) requests.push_back(ListingRequestFor(q));

  // Rounds: every query by all three, the order turning each round.
  std::vector<std::vector<double>> times[3], wall[3];
  for (auto& t : times) t.assign(queryCount, {});
  for (auto& t : wall) t.assign(queryCount, {});
  int hits[3][std::size(kQueries)] = {};
  std::size_t bytes = 0;
  for (int round = 0; round <= rounds; ++round) {
    for (std::size_t q = 0; q < queryCount; ++q) {
      for (int i = 0; i < 3; ++i) {
        const int who = (i + round + static_cast<int>(q)) % 3;
        const auto start = Clock::now();
        const double cpuStart = ThreadUs();
        const int found =
            who == 0 ? RunEngine(*db, requests[q], bytes) : RunFts(selects[who - 1][q], bytes);
        const double cpu = ThreadUs() - cpuStart;
        const double us = Us(Clock::now() - start);
        if (round == 0) {
          hits[who][q] = found;  // the warm-up
        } else {
          times[who][q].push_back(cpu);
          wall[who][q].push_back(us);
        }
      }
    }
  }
  const double bandwidth = ReadBandwidth(1 << 20);
  const double loadAfter = LoadAverage();

  std::printf(
      "Register: %d articles; %d rounds per query, interleaved, %d of learning/building; "
      "SQLite %s; load average %.2f before, %.2f after.\n",
      db->files.articleCount, rounds, buildRounds, sqlite3_libversion(), loadBefore, loadAfter);
  std::printf("Read bandwidth (summing 1 MiB in memory, best of 50): %.0f bytes/µs.\n\n",
              bandwidth);
  const Spread learn = SpreadOf(learnUs), tri = SpreadOf(buildUs[0]), uni = SpreadOf(buildUs[1]);
  std::printf(
      "| learning / building, ms wall clock | engine | FTS5 trigram | FTS5 unicode61 | "
      "engine/trigram | engine/unicode61 |\n");
  std::printf("|---|---:|---:|---:|---:|---:|\n");
  std::printf(
      "| median (10th-90th percentile) | %.1f (%.1f-%.1f) | %.1f (%.1f-%.1f) | %.1f (%.1f-%.1f) | "
      "%.2f | %.2f |\n\n",
      learn.median / 1000, learn.low / 1000, learn.high / 1000, tri.median / 1000, tri.low / 1000,
      tri.high / 1000, uni.median / 1000, uni.low / 1000, uni.high / 1000,
      learn.median / tri.median, learn.median / uni.median);

  std::printf("Times are this thread's processor time, medians (10th-90th percentile).\n\n");
  std::printf(
      "| query | engine µs | FTS5 trigram µs | FTS5 unicode61 µs | engine/trigram | "
      "engine/unicode61 | hits engine / trigram / unicode61 | model KB | model µs | engine/model "
      "|\n");
  std::printf("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n");
  double sum[3] = {}, wallSum[3] = {};
  for (std::size_t q = 0; q < queryCount; ++q) {
    const Spread e = SpreadOf(times[0][q]), t = SpreadOf(times[1][q]), u = SpreadOf(times[2][q]);
    sum[0] += e.median;
    sum[1] += t.median;
    sum[2] += u.median;
    for (int who = 0; who < 3; ++who) wallSum[who] += SpreadOf(wall[who][q]).median;
    const Model m = ModelFor(*db, kQueries[q]);
    const double modelUs = m.Total() / bandwidth;
    std::printf(
        "| %s | %.1f (%.1f-%.1f) | %.1f (%.1f-%.1f) | %.1f (%.1f-%.1f) | %.3f | %.3f | %d / %d / "
        "%d | %.0f | %.1f | %.1f |\n",
        kQueries[q].name, e.median, e.low, e.high, t.median, t.low, t.high, u.median, u.low, u.high,
        e.median / t.median, e.median / u.median, hits[0][q], hits[1][q], hits[2][q],
        m.Total() / 1024, modelUs, e.median / modelUs);
  }
  std::printf("| sum of medians | %.1f | %.1f | %.1f | %.3f | %.3f | | | | |\n", sum[0], sum[1],
              sum[2], sum[0] / sum[1], sum[0] / sum[2]);
  std::printf(
      "\nWall-clock sums of medians, µs: engine %.1f, FTS5 trigram %.1f, unicode61 %.1f "
      "(%.3f, %.3f).\n",
      wallSum[0], wallSum[1], wallSum[2], wallSum[0] / wallSum[1], wallSum[0] / wallSum[2]);
  std::printf(
      "Model: postings (2 bytes each) + two passes over the scores + the date-order walk "
      "and its score look-ups to the last hit (4 bytes per position) + the hits' articles, "
      "over the read bandwidth above. (%zu bytes returned in all.)\n",
      bytes);
  for (auto& s : selects) {
    for (sqlite3_stmt* statement : s) sqlite3_finalize(statement);
  }
  for (sqlite3* f : fts) sqlite3_close(f);
  return 0;
}
