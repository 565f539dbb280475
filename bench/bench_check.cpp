// Throughput of the data file check on a full-size generated register.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "article.h"
#include "data_check.h"
#include "bench_register.h"

namespace {

using vesko::bench::RegisterFile;

// Built on the first call, which BM_CheckDataFile makes before its timed loop.
const RegisterFile& Register() {
  static const RegisterFile file;
  return file;
}

void BM_CheckDataFile(benchmark::State& state) {
  const RegisterFile& file = Register();
  // The context and the line are declared outside the loop and reused by each pass, so setting
  // them up is not timed.
  vesko::ErrorContext context;
  std::int32_t line = 0;
  for (auto _ : state) {
    vesko::StatusCode status = vesko::CheckDataFile(file.path(), {}, line, context);
    if (status != vesko::kOk) {
      state.SkipWithError("check failed");
      break;
    }
    benchmark::DoNotOptimize(line);
  }
  // Passes times file size: 10 passes over 5 MB count as 50 MB, from which the library derives the
  // rate in wall-clock time.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(file.size()));
  // The article limit itself, not a number the check reports.
  state.counters["articles"] = vesko::kMaxArticles;
}
BENCHMARK(BM_CheckDataFile)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
