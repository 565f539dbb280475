/*
 * Turns articles into the bytes of a data file and its six companions. Each article is split into
 * lines, and chosen lines are coded into features, which are inverted into one list of article
 * numbers per feature for each of the three matrices. The three index files follow from the same
 * lines: where each article starts, its magazine, and the order by date. Feature coding, header
 * bytes and some offsets come from the engine's own helpers, so an error in those would not show
 * as a difference here.
 */
#include "register_builder.h"

#include <algorithm>
#include <map>
#include <set>
#include <stdexcept>

#include "article.h"
#include "feature_coding.h"
#include "learn_oracle.h"
#include "register_format.h"
#include "test_util.h"

namespace vesko::test {

namespace {

// Gives the nine lines without their CR LF. The callers pick them by index: 0, 1 and 8 go into the
// first matrix, 2 and 3 into the second, 5 and 6 into the third; 4 and 7 are not coded.
std::vector<std::string> SplitLines(const std::string& article) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (lines.size() < 9) {
    std::size_t cr = article.find("\r\n", start);
    lines.push_back(article.substr(start, cr - start));
    start = cr + 2;
  }
  return lines;
}

void Code(const std::string& text, bool numbers, FeatureList& list) {
  if (numbers) {
    CodeNumberFeatures(text.data(), text.size(), list);
  } else {
    CodeWordFeatures(text.data(), text.size(), list);
  }
}

std::set<int> Features(const std::vector<std::string>& l, int matrix) {
  FeatureList list;
  // Reset once only, so that the codes of both calls below gather in the same list.
  list.count = 0;
  if (matrix == 0) {
    Code(l[0] + "\r\n" + l[1] + "\r", false, list);
    if (!l[8].empty()) Code(l[8] + "\r", false, list);
  } else if (matrix == 1) {
    if (!l[2].empty()) Code(l[2] + "\r", false, list);
    if (!l[3].empty()) Code(SpreadEditorCode(l[3]) + "\r", false, list);
  } else {
    Code(l[5] + "\r\n" + l[6] + "\r", true, list);
  }
  // The set drops repeated codes, so an article stands at most once in the list of a feature.
  return std::set<int>(list.codes, list.codes + list.count);
}

std::string CompanionPath(const std::string& path, const char* ext) {
  std::string companion;
  if (DerivedPath(path, ext, companion) != kOk) throw std::invalid_argument("no companion: " + path);
  return companion;
}

std::string Header(unsigned version, unsigned k, unsigned batches, unsigned n) {
  return CompanionHeaderBytes(static_cast<std::uint16_t>(version), static_cast<std::uint16_t>(k),
                              static_cast<std::uint16_t>(batches), n);
}

// Skips blanks and stops at the first character that is no digit: ' 5' gives 5, 'O94' read from 1
// gives 94, and no digits give 0.
int DecimalAt(const std::string& s, std::size_t from) {
  std::size_t i = from;
  while (i < s.size() && s[i] == ' ') ++i;
  int v = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') v = v * 10 + (s[i++] - '0');
  return v;
}

}  // namespace

void BuildRegister(const std::string& path, const std::vector<std::string>& articles,
                   int batches) {
  const unsigned n = static_cast<unsigned>(articles.size());
  std::string data;
  std::vector<std::vector<std::string>> lines;
  for (const std::string& a : articles) {
    data += a;
    lines.push_back(SplitLines(a));
  }
  WriteFile(path, data);

  const char* exts[3] = {"MT1", "MT2", "MT3"};
  for (int m = 0; m < 3; ++m) {
    const unsigned k = m == 2 ? kNumberFeatureCount : kTextFeatureCount;
    std::string file = Header(kMatrixVersion, k, static_cast<unsigned>(batches), n);
    for (int b = 0; b < batches; ++b) {
      // With 160 articles in 3 batches the bounds are 0, 53, 106 and 160: no article is left out
      // or taken twice.
      unsigned first = n * b / batches, last = n * (b + 1) / batches;
      std::map<int, std::vector<unsigned>> lists;
      for (unsigned a = first; a < last; ++a) {
        for (int f : Features(lines[a], m)) {
          // A code of k or more has no entry in the table and is left out. Postings count articles
          // from 1 through the whole register, not from the start of the batch.
          if (f < static_cast<int>(k)) lists[f].push_back(a + 1);
        }
      }
      std::string table, postings;
      unsigned total = 0;
      // Writes k + 1 starts, counted in postings rather than bytes, so that list f runs from entry
      // f to entry f + 1. Lists of 2, 0 and 3 postings give 0, 2, 2, 5.
      for (unsigned f = 0; f <= k; ++f) {
        table += U32(total);
        if (f < k && lists.count(static_cast<int>(f))) {
          for (unsigned v : lists[static_cast<int>(f)]) postings += U16(v);
          total += static_cast<unsigned>(lists[static_cast<int>(f)].size());
        }
      }
      table += U32(last - first);
      // The size of file is still the start of this batch here, so this must come before the batch
      // is appended.
      table += U32(static_cast<unsigned>(BatchEnd(file.size(), k, total)));
      file += table + postings;
    }
    WriteFile(CompanionPath(path, exts[m]), file);
  }

  std::string ix1 = Header(kRecordIndexVersion, 0, 0, 0);
  unsigned offset = 0;
  for (const std::string& a : articles) {
    ix1 += U32(offset);
    offset += static_cast<unsigned>(a.size());
  }
  // One entry more than there are articles: the last is the length of the data file.
  ix1 += U32(offset);

  std::string ix2 = Header(kMagazineIndexVersion, 0, 0, 0);
  std::string nibbles(n / 2 + 1, '\0');
  std::vector<std::pair<long, unsigned>> keys;
  for (unsigned a = 0; a < n; ++a) {
    const std::string& mag = lines[a][6];
    // Two articles share a byte, the even one in the low half: magazine bits 1 and 2 give 0x21.
    nibbles[a / 2] = static_cast<char>(nibbles[a / 2] | (MagazineBit(mag[0]) << (a % 2 ? 4 : 0)));
    int year = DecimalAt(mag, 1);
    // Years below 70 belong to the 2000s: year 94 with issue 12 gives 199412, year 05 with issue 3
    // gives 200503. The stable sort keeps articles of the same date in file order.
    long key = (year < 70 ? 2000 + year : 1900 + year) * 100L + DecimalAt(lines[a][5], 0);
    keys.push_back({key, a});
  }
  ix2 += nibbles;
  std::stable_sort(keys.begin(), keys.end(),
                   [](const auto& x, const auto& y) { return x.first < y.first; });
  std::string ix3 = Header(kDateIndexVersion, 0, 0, 0);
  // Article numbers count from 0 here, unlike the postings.
  for (const auto& key : keys) ix3 += U16(key.second);

  for (auto [ext, bytes] : {std::pair<const char*, std::string*>{"IX1", &ix1},
                            {"IX2", &ix2},
                            {"IX3", &ix3}}) {
    WriteFile(CompanionPath(path, ext), *bytes);
  }
}

}  // namespace vesko::test
