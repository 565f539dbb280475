// Throughput of the text coders on a few MB of generated article text.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "feature_coding.h"
#include "register_generator.h"

namespace {

// The data file's lines, each with its CR, as learning codes them.
const std::vector<std::string>& Lines() {
  // Split once and kept, so the coders are timed on ready lines.
  static const std::vector<std::string> lines = [] {
    std::string text = vesko::demo::GenerateRegister(16376);
    std::vector<std::string> result;
    std::size_t start = 0;
    for (std::size_t cr = text.find('\r'); cr != std::string::npos; cr = text.find('\r', start)) {
      // In "AB\r\n\r\nCD\r\n" the first CR is at 2 and gives "AB\r"; the next is at 4, where the
      // line starts, so the empty line is dropped. Text after the last CR is left out.
      if (cr > start) result.push_back(text.substr(start, cr - start + 1));
      // Steps over the CR and the LF expected behind it.
      start = cr + 2;
    }
    return result;
  }();
  return lines;
}

template <void (*Coder)(const char*, std::size_t, vesko::FeatureList&)>
void BM_Coder(benchmark::State& state) {
  const std::vector<std::string>& lines = Lines();
  vesko::FeatureList list;
  std::size_t bytes = 0;
  for (auto _ : state) {
    for (const std::string& line : lines) {
      // One list serves all lines, so its count goes back to zero before each.
      list.count = 0;
      Coder(line.data(), line.size(), list);
      benchmark::DoNotOptimize(list.count);
      // Added up over all passes, CRs included, so the total needs no multiplying by the
      // iterations.
      bytes += line.size();
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
// Name replaces the template spelling in the report.
BENCHMARK(BM_Coder<vesko::CodeWordFeatures>)->Name("CodeWordFeatures")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Coder<vesko::CodeTrigramFeatures>)->Name("CodeTrigramFeatures")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Coder<vesko::CodeNumberFeatures>)->Name("CodeNumberFeatures")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
