// Bibliographies in: the entries a format's reader found (bib_format.h)
// mapped to the nine lines of the register's data file.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "article.h"
#include "bib_reference.h"

namespace vesko::bib {

// Entries a file may hold: many times what one data file takes, and a bound
// on the memory a file of tiny entries would need.
inline constexpr std::size_t kMaxEntries = 100000;
std::string TooManyEntries();

// Journal names (compared without case and surplus blanks) and their letters.
using MagazineMap = std::vector<std::pair<std::string, char>>;
// "Orb" O, "Mirel" M, "Qu" Q, "Portlin" P.
MagazineMap DefaultMagazines();
// "NAME=LETTER" with a letter of OMQP in any case; false when malformed.
bool AddMagazine(std::string_view option, MagazineMap& magazines);

struct Mapping {
  bool taken = false;
  ArticleRecord article;              // code page 850, passes the data file check
  std::vector<std::string> skipped;   // why not taken
  std::vector<std::string> cut;       // fields cut to fit
  std::vector<std::string> replaced;  // characters code page 850 lacks, "x→y"
};

// Maps one entry. Skipped: not a journal article, a fault, no journal or one
// without a letter, no year or one outside 1970-2069 (the two-digit year
// would date it a century off), a page over 999 or not a number, an issue
// over 99 or not a number. An entry that holds its article is taken as it is.
Mapping MapReference(const Reference& reference, const MagazineMap& magazines);

}  // namespace vesko::bib
