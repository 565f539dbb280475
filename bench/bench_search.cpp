// Search plus listing on a learned full-size register, for a fixed set of
// realistic queries.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "bench_register.h"
#include "hit_list.h"
#include "learning.h"
#include "register_files.h"
#include "search.h"
#include "search_queries.h"

namespace {

using vesko::bench::kQueries;
using vesko::bench::Query;
using vesko::bench::RequestFor;

// Learns a generated register once, opens it, and times searches on that one shared database. The
// benchmarks fetch it through Register() before their timed loops, so learning and opening stay
// out of the loop times. Each search leaves its result in the database's search state, which the
// listing's hit count is then read from, so a search and its listing must stay paired. Member
// order matters: db is destroyed before file, which removes the folder.
struct LearnedRegister {
  vesko::bench::RegisterFile file;
  std::unique_ptr<vesko::Database> db;
  LearnedRegister() {
    if (vesko::StatusCode s = vesko::LearnAndCleanUp(file.path(), {})) {
      std::fprintf(stderr, "learning failed: %d\n", s);
      std::abort();
    }
    std::string failed;
    if (vesko::OpenDatabase(file.path(), db, failed) != vesko::kOk) std::abort();
  }
};

LearnedRegister& Register() {
  static LearnedRegister learned;
  return learned;
}

// One search and its listing; returns the number of hits listed.
int SearchAndList(vesko::Database& db, const vesko::SearchRequest& request) {
  if (vesko::RunSearch(db, request) != vesko::kOk) std::abort();
  std::size_t bytes = 0;
  if (vesko::ListHits(db, [&bytes](std::string_view line) {
        bytes += line.size() + 1;
        return true;
      }, request) != vesko::kOk) {
    std::abort();
  }
  // Keeps the compiler from dropping the byte count as unused.
  benchmark::DoNotOptimize(bytes);
  return db.search.hitsListed;
}

void BM_SearchAndList(benchmark::State& state) {
  vesko::Database& db = *Register().db;
  const Query& query = kQueries[state.range(0)];
  vesko::SearchRequest request = RequestFor(query);
  int hits = 0;
  for (auto _ : state) hits = SearchAndList(db, request);
  state.SetLabel(query.name);
  state.counters["hits"] = hits;
}
// DenseRange includes both ends, hence the - 1: 20 queries give the arguments 0 to 19.
BENCHMARK(BM_SearchAndList)->DenseRange(0, std::size(kQueries) - 1)->Unit(benchmark::kMicrosecond);

// The search alone, without the listing.
void BM_SearchOnly(benchmark::State& state) {
  vesko::Database& db = *Register().db;
  vesko::SearchRequest request = RequestFor(kQueries[state.range(0)]);
  for (auto _ : state) benchmark::DoNotOptimize(vesko::RunSearch(db, request));
  state.SetLabel(kQueries[state.range(0)].name);
}
// The arguments are positions in kQueries: 0 is "word Netzwerk", 10 "part of a word", 12 "author
// full name", 15 "year", 18 "keyword, editor, year". Reordering the table changes what is
// measured.
BENCHMARK(BM_SearchOnly)->Arg(0)->Arg(10)->Arg(12)->Arg(15)->Arg(18)->Unit(benchmark::kMicrosecond);

// The median over the query set, each query timed as the median of 50 runs.
void BM_MedianOverQueries(benchmark::State& state) {
  vesko::Database& db = *Register().db;
  for (auto _ : state) {
    std::vector<double> perQuery;
    for (const Query& query : kQueries) {
      vesko::SearchRequest request = RequestFor(query);
      std::vector<double> runs;
      for (int i = 0; i < 50; ++i) {
        auto start = std::chrono::steady_clock::now();
        SearchAndList(db, request);
        runs.push_back(std::chrono::duration<double, std::micro>(
                           std::chrono::steady_clock::now() - start).count());
      }
      // Index 25 of 50 is the upper of the two middle values.
      std::nth_element(runs.begin(), runs.begin() + 25, runs.end());
      perQuery.push_back(runs[25]);
    }
    // The fixed index 10 fits the 20 queries, again the upper middle; it must follow a change in
    // the size of kQueries.
    std::nth_element(perQuery.begin(), perQuery.begin() + 10, perQuery.end());
    state.counters["median_us"] = perQuery[10];
    std::sort(perQuery.begin(), perQuery.end());
    state.counters["max_us"] = perQuery.back();
  }
}
// One iteration is already 20 × 50 = 1,000 searches with listings; the reported time covers them
// all, while the counters hold the figures per search.
BENCHMARK(BM_MedianOverQueries)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
