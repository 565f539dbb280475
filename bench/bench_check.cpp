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
#include "register_generator.h"

namespace {

// The register is written once per run into a private temporary folder.
class RegisterFile {
 public:
  RegisterFile() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "vesko-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    folder_ = pattern;
    path_ = (folder_ / "bench.FRM").string();
    std::string bytes = vesko::demo::GenerateRegister(vesko::kMaxArticles);
    size_ = bytes.size();
    std::ofstream out(path_, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  ~RegisterFile() {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  const std::string& path() const { return path_; }
  std::size_t size() const { return size_; }

 private:
  std::filesystem::path folder_;
  std::string path_;
  std::size_t size_ = 0;
};

const RegisterFile& Register() {
  static const RegisterFile file;
  return file;
}

void BM_CheckDataFile(benchmark::State& state) {
  const RegisterFile& file = Register();
  vesko::ErrorContext context;
  std::int32_t line = 0;
  for (auto _ : state) {
    vesko::StatusCode status = vesko::CheckDataFile("", file.path(), {}, line, context);
    if (status != vesko::kOk) {
      state.SkipWithError("check failed");
      break;
    }
    benchmark::DoNotOptimize(line);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(file.size()));
  state.counters["articles"] = vesko::kMaxArticles;
}
BENCHMARK(BM_CheckDataFile)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
