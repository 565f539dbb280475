// The RIS and CSL JSON readers and the mapping to the nine lines on arbitrary
// bytes (the first byte picks the reader): no crash, and every entry taken
// is an article the data file check passes. A third way reads the bytes as
// a BibTeX value's TeX, and as text that must come back from its own TeX.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "bib_format.h"
#include "bib_import.h"
#include "bib_text.h"
#include "fuzz_support.h"

using namespace vesko;
using namespace vesko::bib;

namespace {

bool OnlyBlanksAndDigits(const std::string& text) {
  return text.find_first_not_of(" 0123456789") == std::string::npos;
}

void CheckArticle(const ArticleRecord& a) {
  FUZZ_CHECK(a.title.size() <= 130 && a.subtitle.size() <= 130 && a.authors.size() <= 130);
  FUZZ_CHECK(a.editor.size() <= 6);
  FUZZ_CHECK(a.page.size() == 3 && OnlyBlanksAndDigits(a.page));
  FUZZ_CHECK(a.issue.size() == 2 && OnlyBlanksAndDigits(a.issue));
  FUZZ_CHECK(a.magazineLine.size() == 3 && MagazineBit(a.magazineLine[0]) != 0);
  FUZZ_CHECK(a.magazineLine[1] >= '0' && a.magazineLine[1] <= '9');
  FUZZ_CHECK(a.magazineLine[2] >= '0' && a.magazineLine[2] <= '9');
  const std::string bytes = EncodeArticle(a);
  FUZZ_CHECK(bytes.size() <= static_cast<std::size_t>(kMaxArticleBytes));
  std::size_t lineEnds = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    FUZZ_CHECK(bytes[i] != '\0');
    if (bytes[i] == '\n') FUZZ_CHECK(i > 0 && bytes[i - 1] == '\r');
    if (bytes[i] == '\r') FUZZ_CHECK(i + 1 < bytes.size() && bytes[i + 1] == '\n');
    lineEnds += bytes[i] == '\n';
  }
  FUZZ_CHECK(lineEnds == static_cast<std::size_t>(kLinesPerArticle));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static MagazineMap magazines = [] {
    MagazineMap m = DefaultMagazines();
    AddMagazine("Journal=q", m);
    return m;
  }();
  std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] % 3 == 2) {
    (void)TexToUnicode(text);
    const std::string plain = EncodeUtf8(DecodeUtf8(text));
    FUZZ_CHECK(TexToUnicode(UnicodeToTex(plain)) == plain);
    return 0;
  }
  std::vector<Reference> entries;
  std::string error;
  bool read = data[0] % 3 == 0 ? ReadRis(text, "", entries, error) : ReadCslJson(text, "", entries, error);
  FUZZ_CHECK(read || !error.empty());
  for (const Reference& r : entries) {
    Mapping m = MapReference(r, magazines);
    FUZZ_CHECK(m.taken == m.skipped.empty());
    if (m.taken) CheckArticle(m.article);
  }
  return 0;
}
