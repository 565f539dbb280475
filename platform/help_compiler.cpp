// Build tool: turns the help source into the help library.
//   vesko-helpc <source.txt> <library.hlp>
#include <iostream>

#include "file_access.h"
#include "help_library.h"

// Reads, parses, encodes and writes in that order. The library is replaced only after the whole
// source has parsed, so a faulty source leaves an existing library as it was. Exit code 2 means
// wrong arguments, 1 a failed step, 0 success.
int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: vesko-helpc <source> <library>\n";
    return 2;
  }
  std::string source;
  if (vesko::FileReadWhole(argv[1], vesko::platform::kMaxHelpLibrarySize, source) != vesko::kOk) {
    std::cerr << argv[1] << ": cannot read\n";
    return 1;
  }
  std::vector<vesko::platform::HelpPanel> panels;
  std::string detail;
  if (vesko::platform::ParseHelpSource(source, panels, &detail) != vesko::kOk) {
    std::cerr << argv[1] << ": " << detail << "\n";
    return 1;
  }
  const std::string library = vesko::platform::EncodeHelpLibrary(panels);
  if (vesko::FileReplace(argv[2], library.data(), library.size()) != vesko::kOk) {
    std::cerr << argv[2] << ": cannot write\n";
    return 1;
  }
  return 0;
}
