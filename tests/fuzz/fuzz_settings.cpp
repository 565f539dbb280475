// The settings file reader on arbitrary files. The preset it yields is then
// searched on a small learned register, as the search dialog would start it.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "file_access.h"
#include "fuzz_support.h"
#include "learning.h"
#include "register_files.h"
#include "search.h"
#include "search_request.h"
#include "saved_settings.h"
#include "settings_file.h"

using namespace vesko;
using namespace vesko::fuzz;

namespace {

template <std::size_t N>
bool Terminated(const char (&field)[N]) {
  return std::memchr(field, '\0', N) != nullptr;
}

void CheckRequest(const SearchRequest& request) {
  FUZZ_CHECK(Terminated(request.keywordText) && Terminated(request.authorText) &&
             Terminated(request.editorText) && Terminated(request.issueText) &&
             Terminated(request.yearText));
  // Decoding its own encoding gives the same record.
  std::uint8_t bytes[kSearchRequestSize];
  EncodeSearchRequest(request, bytes);
  std::uint8_t again[kSearchRequestSize];
  EncodeSearchRequest(DecodeSearchRequest(bytes), again);
  FUZZ_CHECK(std::memcmp(bytes, again, sizeof bytes) == 0);
}

Database& SampleRegister() {
  static std::unique_ptr<Database> db = [] {
    const std::string path = ScratchPath("SAMPLE.FRM");
    std::string data;
    for (const std::string& article : SampleArticles()) data += article;
    WriteBytes(path, data);
    FUZZ_CHECK(LearnRegister(path, LearnObserver{}) == kOk);
    std::string failedPath;
    std::unique_ptr<Database> opened;
    FUZZ_CHECK(OpenDatabase(path, opened, failedPath) == kOk);
    return opened;
  }();
  return *db;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  SearchRequest preset;
  static const std::string path = ScratchPath("TALVIK.CFG");
  WriteBytes(path, data, size);
  SavedSettings settings = BuiltInSettings();
  FATTRS font;
  FUZZ_CHECK(ReadSettingsFile(path, settings, font) == kOk);
  FUZZ_CHECK(Terminated(settings.registerPath) && Terminated(font.szFacename));
  // What the program writes back reads in as the same record.
  std::uint8_t bytes[kSettingsFileSize];
  EncodeSettings(settings, font, bytes);
  SavedSettings reread;
  FATTRS rereadFont;
  DecodeSettings(bytes, reread, rereadFont);
  std::uint8_t again[kSettingsFileSize];
  EncodeSettings(reread, rereadFont, again);
  FUZZ_CHECK(std::memcmp(bytes, again, sizeof bytes) == 0);
  preset = settings.preset;
  CheckRequest(preset);
  // Any preset searches the intact register without a failure, except for
  // the two feature codes past K, which stop it with kSeekError.
  Database& db = SampleRegister();
  const StatusCode searched = RunSearch(db, preset);
  FUZZ_CHECK(searched == kOk || searched == kSeekError);
  if (searched == kOk) SearchAndList(db, preset, true);
  return 0;
}
