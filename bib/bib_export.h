// Hits out to reference managers, in UTF-8, in any format of bib_format.h
// that is written.
#pragma once

#include <functional>
#include <set>
#include <string>
#include <string_view>

#include "article.h"
#include "bib_format.h"
#include "bib_reference.h"
#include "file_access.h"
#include "register_files.h"
#include "search_request.h"

namespace vesko::bib {

// The article's fields in UTF-8: authors split into persons, the magazine
// letter as the listing names the magazine, the year in four digits (below
// 70 in the 2000s). key is left empty.
Reference ReferenceOf(const ArticleRecord& article);

// "Mueller1994-142": the first author's family name in ASCII letters ("NN"
// without one), the year and the page, each where the article has it.
std::string BaseKey(const Reference& reference);

// Writes articles one entry each, keys made unique within the output by a
// letter ("b", "c" ...) after the second and later uses.
class ReferenceWriter {
 public:
  using Output = std::function<void(std::string_view)>;
  ReferenceWriter(const BibFormat& format, Output output);
  ReferenceWriter(const ReferenceWriter&) = delete;
  ReferenceWriter& operator=(const ReferenceWriter&) = delete;

  void Add(const ArticleRecord& article);
  // Closes the output (the JSON array; a CSV file without rows gets its header).
  void Finish();

 private:
  std::string UniqueKey(const Reference& reference);
  void Start();

  const BibFormat& format_;
  Output output_;
  std::set<std::string> keys_;
  bool started_ = false;
  bool any_ = false;
};

// Writes the hits at the current threshold, in the listing's order, to
// `out`. Returns 0, the output's failure status (the listing then stops), or
// the listing's.
[[nodiscard]] StatusCode WriteHitReferences(const BibFormat& format, Database& database,
                                            const SearchRequest& request, FileHandle out);

}  // namespace vesko::bib
