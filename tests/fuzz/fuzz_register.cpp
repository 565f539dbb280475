// A learned register whose files are damaged: the input packs the data file
// and its six companion files (see PackRegister). The register is opened,
// searched with the fixed requests, stepped and listed as the window program
// would; any status is fine, a crash or an out-of-bounds access is not.
#include <cstddef>
#include <cstdint>
#include <string>

#include "file_access.h"
#include "fuzz_support.h"
#include "register_files.h"

using namespace vesko;
using namespace vesko::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path = ScratchPath("DAMAGED.FRM");
  static const std::vector<SearchRequest> requests = FixedRequests();
  UnpackRegister(data, size, path);

  std::string failedPath;
  std::unique_ptr<Database> db;
  if (OpenDatabase(path, db, failedPath) != kOk) {
    // Released on failure, as the front end expects.
    FUZZ_CHECK(db == nullptr);
    FUZZ_CHECK(OpenFileCount() == 0);
    return 0;
  }
  FUZZ_CHECK(failedPath.empty());
  for (const SearchRequest& request : requests) SearchAndList(*db, request, false);
  db.reset();
  FUZZ_CHECK(OpenFileCount() == 0);
  return 0;
}
