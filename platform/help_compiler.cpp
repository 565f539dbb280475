// Build tool: turns the help source into the help library.
//   vesko-helpc <source.txt> <library.hlp>
#include <fstream>
#include <iostream>
#include <sstream>

#include "help_library.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: vesko-helpc <source> <library>\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::cerr << argv[1] << ": cannot read\n";
    return 1;
  }
  std::ostringstream source;
  source << in.rdbuf();
  std::vector<vesko::platform::HelpPanel> panels;
  std::string error;
  if (!vesko::platform::ParseHelpSource(source.str(), panels, error)) {
    std::cerr << argv[1] << ": " << error << "\n";
    return 1;
  }
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out << vesko::platform::EncodeHelpLibrary(panels);
  out.close();
  if (!out) {
    std::cerr << argv[2] << ": cannot write\n";
    return 1;
  }
  return 0;
}
