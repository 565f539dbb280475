// The data file check on arbitrary bytes: first as "Daten überprüfen" does it,
// then as "Daten anfügen" does, into a register that must come out either
// unchanged or with only checked lines added.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "data_check.h"
#include "file_access.h"
#include "fuzz_support.h"

using namespace vesko;
using namespace vesko::fuzz;

namespace {

void CheckContext(const ErrorContext& context) {
  for (const char* slot : context.slots) FUZZ_CHECK(std::memchr(slot, '\0', kErrorSlotSize));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string source = ScratchPath("UPDATE.ZRI");
  static const std::string target = ScratchPath("REGISTER.FRM");
  static const std::string registerBytes = SampleArticles().front();
  WriteBytes(source, data, size);

  std::int32_t lineNumber = -1;
  ErrorContext context;
  const StatusCode checked = CheckDataFile("", source, {}, lineNumber, context);
  FUZZ_CHECK(lineNumber >= 0);
  CheckContext(context);
  if (size == 0) FUZZ_CHECK(checked == kDataFileInvalid);

  WriteBytes(target, registerBytes);
  std::int32_t appendLineNumber = -1;
  const StatusCode appended = CheckDataFile(target, source, {}, appendLineNumber, context);
  CheckContext(context);
  // Appending checks exactly as the plain check does.
  FUZZ_CHECK(appended == checked && appendLineNumber == lineNumber);
  FUZZ_CHECK(OpenFileCount() == 0);
  const std::string after = ReadBytes(target);
  if (appended != kOk) {
    FUZZ_CHECK(after == registerBytes);  // all or nothing
    return 0;
  }
  FUZZ_CHECK(after.compare(0, registerBytes.size(), registerBytes) == 0);
  // A source of one stray byte holds no article: it appends nothing.
  if (size == 1) {
    FUZZ_CHECK(after == registerBytes);
    return 0;
  }
  FUZZ_CHECK(after.size() > registerBytes.size());
  // What was appended is itself a correct data file.
  WriteBytes(source, after.substr(registerBytes.size()));
  FUZZ_CHECK(CheckDataFile("", source, {}, lineNumber, context) == kOk);
  return 0;
}
