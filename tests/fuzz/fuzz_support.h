// Shared pieces of the fuzz targets: a private scratch folder per process, a
// few valid articles, the fixed search requests, and the checks whose failure
// is a finding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "register_files.h"
#include "search_request.h"

namespace vesko::fuzz {

// Aborts with a message, so libFuzzer records the input as a crash.
[[noreturn]] void Fail(const char* what, const char* file, int line);
#define FUZZ_CHECK(condition) \
  ((condition) ? (void)0 : ::vesko::fuzz::Fail(#condition, __FILE__, __LINE__))

// A folder of this process's own under TMPDIR (or /tmp), removed at exit.
const std::string& ScratchDir();
std::string ScratchPath(const std::string& name);

void WriteBytes(const std::string& path, const std::uint8_t* data, std::size_t size);
void WriteBytes(const std::string& path, const std::string& bytes);
std::string ReadBytes(const std::string& path);
bool FileExists(const std::string& path);

// Valid articles (nine CR LF lines each), with hits for the fixed requests.
std::vector<std::string> SampleArticles();
// SampleArticles repeated with varied numbers until the data passes `bytes`.
std::string SampleData(std::size_t bytes);

// Requests that find something in the sample register; the last one is empty.
std::vector<SearchRequest> FixedRequests();

// The companion extensions in the order of the packed register input.
inline constexpr const char* kRegisterParts[7] = {"FRM", "MT1", "MT2", "MT3", "IX1", "IX2", "IX3"};
inline constexpr std::uint32_t kMissingPart = 0xFFFFFFFF;

// The register target's input: seven files back to back, each a 32-bit
// little-endian length and its bytes. kMissingPart leaves the file out; a
// length past the end takes what is left; parts missing at the end are absent.
std::string PackRegister(const std::string& dataPath);
// Writes the parts of `data` as dataPath and its companion files.
void UnpackRegister(const std::uint8_t* data, std::size_t size, const std::string& dataPath);

// Runs a search on an open register and steps and lists it the way the
// window program does; checks what must hold whatever the files say. With
// `mustSucceed` (a register the engine learned itself) every step must
// succeed too.
void SearchAndList(Database& database, const SearchRequest& request, bool mustSucceed);

}  // namespace vesko::fuzz
