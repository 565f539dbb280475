// The data file check on arbitrary bytes: first as "Daten überprüfen" does it,
// then as "Daten anfügen" does, into a register (ending in a stray byte) that
// must come out either unchanged or as a register the check passes whole.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "append_update.h"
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
  static const std::string articles = SampleArticles().front();
  static const std::string registerBytes = articles + "\x1A";
  WriteBytes(source, data, size);

  std::int32_t lineNumber = -1;
  ErrorContext context;
  const StatusCode checked = CheckDataFile(source, {}, lineNumber, context);
  FUZZ_CHECK(lineNumber >= 0);
  CheckContext(context);
  if (size == 0) FUZZ_CHECK(checked == kDataFileInvalid);
  FUZZ_CHECK(ReadBytes(source) == std::string(reinterpret_cast<const char*>(data), size));

  WriteBytes(target, registerBytes);
  std::int32_t appendLineNumber = -1;
  const StatusCode appended = AppendUpdate(target, source, {}, appendLineNumber, context);
  CheckContext(context);
  // Articles that already end the register are not appended twice.
  if (appended == kAlreadyAppended) {
    const std::string update(reinterpret_cast<const char*>(data), size);
    // The update's articles (all but a stray last byte) end the register's.
    auto endsRegister = [&](std::size_t n) {
      return n > 0 && n <= articles.size() &&
             articles.compare(articles.size() - n, n, update, 0, n) == 0;
    };
    const bool suffix = endsRegister(size) || endsRegister(size - 1);
    FUZZ_CHECK(checked == kOk && suffix && ReadBytes(target) == registerBytes);
    return 0;
  }
  // Appending checks exactly as the plain check does.
  FUZZ_CHECK(appended == checked && appendLineNumber == lineNumber);
  FUZZ_CHECK(OpenFileCount() == 0);
  FUZZ_CHECK(!FileExists(target + ".JRN"));
  const std::string after = ReadBytes(target);
  if (appended != kOk) {
    FUZZ_CHECK(after == registerBytes);  // all or nothing, stray byte included
    return 0;
  }
  // A source of one stray byte holds no article: it appends nothing.
  if (size == 1) {
    FUZZ_CHECK(after == registerBytes);
    return 0;
  }
  // The new articles replace the stray byte, and the register as a whole
  // passes the check, so the learner takes it.
  FUZZ_CHECK(after.size() > articles.size() && after.compare(0, articles.size(), articles) == 0);
  FUZZ_CHECK(CheckDataFile(target, {}, lineNumber, context) == kOk);
  return 0;
}
