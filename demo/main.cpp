// vesko-demo: writes a generated register for trying the program out.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "file_access.h"
#include "register_generator.h"

namespace {

// Checks every argument before any work starts, then builds the whole register in memory and hands
// it to FileReplace in one call. Wrong arguments end with status 2, a failed write with 1.
constexpr unsigned long long kMostArticles = 1000000;

int Usage() {
  std::fputs(
      "Aufruf: vesko-demo ANZAHL AUSGABE.FRM [STARTWERT]\n"
      "  Schreibt ein Demo-Register mit ANZAHL Artikeln (1 bis 1000000) in die Datei\n"
      "  AUSGABE.FRM. Gleicher STARTWERT (0 bis 4294967295, vorgegeben 1985) ergibt\n"
      "  die gleiche Datei.\n",
      stderr);
  return 2;
}

// Only plain decimal digits; no sign, blanks or trailing text.
bool ParseNumber(const char* text, unsigned long long most, unsigned long long& value) {
  if (*text == '\0') return false;
  value = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return false;
    value = value * 10 + static_cast<unsigned>(*p - '0');
    // Tested after each digit, so value never exceeds ten times most plus 9 and cannot wrap: with
    // most 1000000, the input 10000000 is refused at its eighth digit.
    if (value > most) return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) return Usage();
  unsigned long long articles = 0;
  unsigned long long seed = 1985;
  // ParseNumber has no lower bound and accepts "0", hence the separate test.
  if (!ParseNumber(argv[1], kMostArticles, articles) || articles == 0) return Usage();
  // The UINT32_MAX bound keeps the narrowing cast of seed below lossless.
  if (argc == 4 && !ParseNumber(argv[3], UINT32_MAX, seed)) return Usage();
  const std::string path = argv[2];
  if (path.empty()) return Usage();

  std::string bytes =
      vesko::demo::GenerateRegister(static_cast<std::size_t>(articles), static_cast<std::uint32_t>(seed));
  if (vesko::FileReplace(path, bytes.data(), bytes.size()) != vesko::kOk) {
    std::fprintf(stderr, "vesko-demo: Die Datei %s konnte nicht geschrieben werden.\n", path.c_str());
    return 1;
  }
  return 0;
}
