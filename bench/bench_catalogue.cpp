// What the duplicate check adds to an append: reading the register's
// catalogue and reviewing an update of 1,000 articles against it.
#include <benchmark/benchmark.h>

#include <fstream>
#include <string>

#include "article_catalogue.h"
#include "bench_register.h"
#include "register_generator.h"

namespace {

using vesko::bench::RegisterFile;

// The register file object is built on the first call and shared by the benchmarks here until the
// program ends.
const RegisterFile& Register() {
  static const RegisterFile file;
  return file;
}

// 1,000 articles of another seed beside the register.
const std::string& Update() {
  // Written once, on the first call. Calling Register() in here makes the folder's owner exist
  // first and outlive this path. The stream closes when the lambda returns, so the bytes are
  // flushed before a caller gets the path.
  static const std::string path = [] {
    std::string p = (Register().folder() / "NEU.ZRI").string();
    const std::string bytes = vesko::demo::GenerateRegister(1000, 4711);
    std::ofstream out(p, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return p;
  }();
  return path;
}

void BM_LoadCatalogue(benchmark::State& state) {
  for (auto _ : state) {
    // A new catalogue for each pass, so its construction and destruction are timed along with the
    // load.
    vesko::ArticleCatalogue catalogue;
    if (catalogue.Load(Register().path()) != vesko::kOk) {
      // SkipWithError does not leave the loop by itself, so the break is needed.
      state.SkipWithError("load failed");
      break;
    }
    benchmark::DoNotOptimize(catalogue.ArticleCount());
  }
}
// Wall-clock time, so that waiting for the disk counts as well.
BENCHMARK(BM_LoadCatalogue)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReviewUpdate(benchmark::State& state) {
  vesko::ArticleCatalogue catalogue;
  // Loaded ahead of the loop to keep the load out of the measured time.
  if (catalogue.Load(Register().path()) != vesko::kOk) {
    state.SkipWithError("load failed");
    return;
  }
  vesko::UpdateReview review;
  for (auto _ : state) {
    if (vesko::ReviewUpdate(catalogue, Update(), review) != vesko::kOk) {
      state.SkipWithError("review failed");
      break;
    }
    benchmark::DoNotOptimize(review.findings.size());
  }
  // The number from the last pass, not a sum over all passes.
  state.counters["findings"] = static_cast<double>(review.findings.size());
}
BENCHMARK(BM_ReviewUpdate)->Unit(benchmark::kMillisecond)->UseRealTime();

// Both together: what `vesko append` spends before its check.
void BM_LoadAndReview(benchmark::State& state) {
  vesko::UpdateReview review;
  for (auto _ : state) {
    vesko::ArticleCatalogue catalogue;
    // The review runs only after a successful load; either failure ends the benchmark with the
    // same message.
    if (catalogue.Load(Register().path()) != vesko::kOk ||
        vesko::ReviewUpdate(catalogue, Update(), review) != vesko::kOk) {
      state.SkipWithError("review failed");
      break;
    }
    benchmark::DoNotOptimize(review.findings.size());
  }
}
BENCHMARK(BM_LoadAndReview)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
