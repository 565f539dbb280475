// Learning a full-size generated register (16,376 articles): the whole
// learning, and its one pass over the data file alone. Before the timed runs, one learning
// in a child process measures its peak resident memory beyond the memory the
// process already held (targets: under 0.5 s, under 16 MB).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "article.h"
#include "bench_register.h"
#include "learning.h"
#include "matrix_learner.h"

namespace {

const vesko::bench::RegisterFile& Register() {
  static const vesko::bench::RegisterFile file;
  return file;
}

// A line "Name:   123 kB" of /proc/self/status, in kB; -1 when absent.
long StatusKb(const char* name) {
  std::ifstream in("/proc/self/status");
  std::string line;
  std::string prefix = std::string(name) + ":";
  while (std::getline(in, line)) {
    if (line.rfind(prefix, 0) == 0) return std::atol(line.c_str() + prefix.size());
  }
  return -1;
}

struct PeakFigures {
  long baselineKb = -1;  // resident before learning
  long peakKb = -1;      // highest resident during learning
  int status = -1;
};

// Learns once in a forked child, whose high-water mark is first reset to its
// current size, so the figure is what learning itself adds.
PeakFigures MeasurePeak(const std::string& path) {
  PeakFigures figures;
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return figures;
  pid_t child = fork();
  if (child == 0) {
    close(pipeEnds[0]);
    PeakFigures mine;
    {
      std::ofstream reset("/proc/self/clear_refs");
      reset << "5";
    }
    mine.baselineKb = StatusKb("VmRSS");
    mine.status = vesko::LearnRegister(path, {});
    mine.peakKb = StatusKb("VmHWM");
    if (write(pipeEnds[1], &mine, sizeof mine) != static_cast<ssize_t>(sizeof mine)) _exit(1);
    _exit(0);
  }
  close(pipeEnds[1]);
  if (child > 0) {
    if (read(pipeEnds[0], &figures, sizeof figures) != static_cast<ssize_t>(sizeof figures)) {
      figures = PeakFigures{};
    }
    waitpid(child, nullptr, 0);
  }
  close(pipeEnds[0]);
  return figures;
}

PeakFigures g_peak;

void BM_LearnRegister(benchmark::State& state) {
  const auto& reg = Register();
  for (auto _ : state) {
    vesko::StatusCode status = vesko::LearnRegister(reg.path(), {});
    if (status != vesko::kOk) state.SkipWithError("learning failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * reg.size()));
  state.counters["data_MB"] = static_cast<double>(reg.size()) / 1e6;
  state.counters["peak_extra_MB"] = static_cast<double>(g_peak.peakKb - g_peak.baselineKb) / 1024;
}
BENCHMARK(BM_LearnRegister)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The one learning pass alone, without deleting old files and merging, to
// see where the time goes.
void BM_LearnMatrices(benchmark::State& state) {
  const auto& reg = Register();
  for (auto _ : state) {
    if (vesko::LearnMatrices(reg.path(), nullptr) != vesko::kOk) {
      state.SkipWithError("learning failed");
    }
  }
}
BENCHMARK(BM_LearnMatrices)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  g_peak = MeasurePeak(Register().path());
  std::printf("Learning %zu bytes (%d articles): status %d, resident %ld kB before, peak %ld kB, "
              "%ld kB beyond the start\n",
              Register().size(), vesko::kMaxArticles, g_peak.status, g_peak.baselineKb,
              g_peak.peakKb, g_peak.peakKb - g_peak.baselineKb);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  static_cast<void>(vesko::DeleteDerivedFiles(Register().path()));  // a scratch register
  return 0;
}
