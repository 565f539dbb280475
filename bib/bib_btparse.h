// The BibTeX parser's side of the import: btparse, run in a child process
// that ReadBibtex (bib_bibtex.cpp) starts and reads.
#pragma once

#include <string>
#include <string_view>

namespace vesko::bib {

// Parses `text` and writes what it finds to the pipe `out` as records: 'E'
// and an entry's strings, or 'M' and a message that belongs to no entry;
// strings are a 32-bit length and the bytes. Ends the process: 0 when all
// was written. Stops after kMaxEntries + 1 entries.
//
// Declared weak: only the programs that import link this side (and
// btparse); `vesko`, linked statically, writes BibTeX without it.
[[noreturn]] void ParseBibtexInChild(std::string_view text, const std::string& fileName, int out)
    __attribute__((weak));

}  // namespace vesko::bib
