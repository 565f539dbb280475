#include "article_catalogue.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <new>

#include "cp850_text.h"
#include "data_check.h"
#include "file_access.h"
#include "hit_list.h"

namespace vesko {

namespace {

// What a letter of U+00C0 to U+00FF folds to; "" for the two signs there.
constexpr const char* kLatin1Folds[64] = {
    "a", "a", "a", "a", "ae", "a", "ae", "c", "e", "e", "e", "e", "i", "i", "i", "i",
    "d", "n", "o", "o", "o",  "o", "oe", "",  "o", "u", "u", "u", "ue", "y", "th", "ss",
    "a", "a", "a", "a", "ae", "a", "ae", "c", "e", "e", "e", "e", "i", "i", "i", "i",
    "d", "n", "o", "o", "o",  "o", "oe", "",  "o", "u", "u", "u", "ue", "y", "th", "y"};

void AppendFolded(unsigned char byte, std::string& out) {
  if (byte >= '0' && byte <= '9') {
    out += static_cast<char>(byte);
  } else if (byte >= 'a' && byte <= 'z') {
    out += static_cast<char>(byte);
  } else if (byte >= 'A' && byte <= 'Z') {
    out += static_cast<char>(byte - 'A' + 'a');
  } else if (byte >= 0x80) {
    const char32_t c = Cp850ToUnicode(byte);
    if (c >= 0xC0 && c <= 0xFF) {
      out += kLatin1Folds[c - 0xC0];
    } else if (c == 0x131) {
      out += 'i';  // dotless i
    } else if (c == 0x192) {
      out += 'f';
    }
  }
}

// The number the blanks and digits of a page or issue field spell.
std::uint32_t FieldNumber(std::string_view field) {
  std::uint32_t value = 0;
  for (char c : field) {
    if (c >= '0' && c <= '9') value = value * 10 + static_cast<std::uint32_t>(c - '0');
  }
  return value;
}

// The place as one key: magazine bit, the year's two bytes, issue, page.
std::uint64_t PlaceKey(const ArticleRecord& a) {
  const std::string_view magazine = a.magazineLine;
  const std::uint64_t letter = magazine.empty() ? 0 : MagazineBit(magazine[0]);
  const std::uint64_t year0 = magazine.size() > 1 ? static_cast<unsigned char>(magazine[1]) : 0;
  const std::uint64_t year1 = magazine.size() > 2 ? static_cast<unsigned char>(magazine[2]) : 0;
  return letter << 56 | year0 << 48 | year1 << 40 |
         static_cast<std::uint64_t>(FieldNumber(a.issue) & 0xFFFF) << 24 |
         (FieldNumber(a.page) & 0xFFFFFF);
}

std::string Trimmed(std::string_view text) {
  const std::size_t a = text.find_first_not_of(' ');
  if (a == std::string_view::npos) return {};
  const std::size_t b = text.find_last_not_of(' ');
  return std::string(text.substr(a, b - a + 1));
}

// Whether a and b differ by at most two inserted, deleted or replaced bytes
// (and by at least one). Only the band of width five around the diagonal
// can stay within two.
bool WithinTwoEdits(std::string_view a, std::string_view b) {
  const int n = static_cast<int>(a.size());
  const int m = static_cast<int>(b.size());
  if (a == b || std::abs(n - m) > 2) return false;
  constexpr int kFar = 3;
  std::vector<int> previous(static_cast<std::size_t>(m) + 1), current(previous.size());
  for (int j = 0; j <= m; ++j) previous[static_cast<std::size_t>(j)] = std::min(j, kFar);
  for (int i = 1; i <= n; ++i) {
    std::fill(current.begin(), current.end(), kFar);
    current[0] = std::min(i, kFar);
    int best = current[0];
    for (int j = std::max(1, i - 2); j <= std::min(m, i + 2); ++j) {
      const auto u = static_cast<std::size_t>(j);
      const int replace = previous[u - 1] + (a[static_cast<std::size_t>(i - 1)] != b[u - 1]);
      current[u] = std::min({replace, previous[u] + 1, current[u - 1] + 1, kFar});
      best = std::min(best, current[u]);
    }
    if (best >= kFar) return false;
    std::swap(previous, current);
  }
  return previous[static_cast<std::size_t>(m)] <= 2;
}

std::vector<NameCount> ByFrequency(const std::unordered_map<std::string, std::int32_t>& counts) {
  std::vector<NameCount> names;
  names.reserve(counts.size());
  for (const auto& [name, count] : counts) names.push_back({name, count});
  std::sort(names.begin(), names.end(), [](const NameCount& x, const NameCount& y) {
    return x.count != y.count ? x.count > y.count : x.name < y.name;
  });
  return names;
}

using ArticleSink = std::function<void(const ArticleRecord& article, std::int32_t line)>;

// Splits the data file at dataPath into articles of nine lines (ended by LF,
// a CR before it dropped), as the learner counts them.
StatusCode ReadArticles(const std::string& dataPath, const ArticleSink& sink) {
  ScopedFile file;
  if (StatusCode status = FileOpen(dataPath, kOpenReadOnly, file.out())) return status;
  std::int32_t length = 0;
  if (StatusCode status = FileLength(file.get(), length)) return status;
  // Never trust the length to be sane: no learnable file is longer.
  if (static_cast<std::int64_t>(length) >
      static_cast<std::int64_t>(kMaxArticles) * kMaxArticleBytes + 1) {
    return kTooManyArticles;
  }
  std::unique_ptr<char[]> block(new (std::nothrow) char[kLineBufferSize]);
  if (!block) return kOutOfMemory;
  ArticleRecord article;
  std::string* const fields[kLinesPerArticle] = {
      &article.title, &article.subtitle,     &article.authors, &article.editor,  &article.page,
      &article.issue, &article.magazineLine, &article.note,    &article.keywords};
  int field = 0;
  std::int32_t lineNumber = 0;
  std::int32_t articleBytes = 0;  // since the last whole article
  std::int32_t position = 0;
  while (position < length) {
    std::uint16_t count = 0;
    if (StatusCode status = FileRead(file.get(), block.get(), kLineBufferSize, count)) {
      return status;
    }
    if (count == 0) return kReadError;  // shortened under us
    count = static_cast<std::uint16_t>(std::min<std::int32_t>(count, length - position));
    position += count;
    for (const char* p = block.get(); p < block.get() + count; ++p) {
      if (++articleBytes > kMaxArticleBytes) return kDataFileInvalid;
      if (*p != '\n') {
        *fields[field] += *p;
        continue;
      }
      ++lineNumber;
      if (!fields[field]->empty() && fields[field]->back() == '\r') fields[field]->pop_back();
      if (++field < kLinesPerArticle) continue;
      sink(article, lineNumber - kLinesPerArticle + 1);
      for (std::string* f : fields) f->clear();
      field = 0;
      articleBytes = 0;
    }
  }
  return articleBytes > 1 ? kDataFileInvalid : kOk;
}

}  // namespace

std::vector<std::string> SplitAuthors(std::string_view line) {
  std::vector<std::string> names;
  std::string current;
  auto finish = [&] {
    std::string name = Trimmed(current);
    if (!name.empty()) names.push_back(std::move(name));
    current.clear();
  };
  for (std::size_t i = 0; i < line.size();) {
    const std::string_view rest = line.substr(i);
    if (rest.starts_with(" und ") || rest.starts_with(" and ")) {
      finish();
      i += 5;
    } else if (rest.starts_with(" & ")) {
      finish();
      i += 3;
    } else if (rest[0] == ',' || rest[0] == ';' || rest[0] == '/') {
      finish();
      ++i;
    } else {
      current += line[i++];
    }
  }
  finish();
  return names;
}

std::string FoldTitle(std::string_view title) {
  std::string folded;
  folded.reserve(title.size());
  for (char c : title) AppendFolded(static_cast<unsigned char>(c), folded);
  return folded;
}

void ArticleCatalogue::Clear() {
  articles_.clear();
  firstAtPlace_.clear();
  lastAtPlace_.clear();
  editors_.clear();
  authors_.clear();
  frequentByLength_.clear();
}

StatusCode ArticleCatalogue::Load(const std::string& dataPath) {
  Clear();
  StatusCode status = kRuntimeError;
  try {
    status = ReadArticles(dataPath, [this](const ArticleRecord& a, std::int32_t) { Add(a); });
  } catch (const std::bad_alloc&) {
    status = kOutOfMemory;
  }
  if (status != kOk) Clear();
  return status;
}

void ArticleCatalogue::Add(const ArticleRecord& a) {
  Entry entry;
  entry.place = PlaceKey(a);
  entry.foldedTitle = FoldTitle(a.title);
  entry.title = a.title;
  entry.reference = ReferenceLine(a.issue.c_str(), a.magazineLine.c_str(), a.page.c_str(),
                                  a.editor.c_str());
  entry.line = ArticleCount() * kLinesPerArticle + 1;
  const auto index = ArticleCount();
  if (auto last = lastAtPlace_.find(entry.place); last != lastAtPlace_.end()) {
    articles_[static_cast<std::size_t>(last->second)].next = index;
    last->second = index;
  } else {
    firstAtPlace_.emplace(entry.place, index);
    lastAtPlace_.emplace(entry.place, index);
  }
  articles_.push_back(std::move(entry));
  if (std::string sign = Trimmed(a.editor); !sign.empty()) ++editors_[sign];
  for (std::string& name : SplitAuthors(a.authors)) {
    if (++authors_[name] != kFrequentNameCount) continue;
    if (frequentByLength_.size() <= name.size()) frequentByLength_.resize(name.size() + 1);
    frequentByLength_[name.size()].push_back(std::move(name));
  }
}

std::vector<NameCount> ArticleCatalogue::EditorSigns() const { return ByFrequency(editors_); }

std::vector<NameCount> ArticleCatalogue::AuthorNames() const { return ByFrequency(authors_); }

void ArticleCatalogue::ReviewPlace(const ArticleRecord& article, std::uint64_t place,
                                   const std::string& folded, std::int32_t line,
                                   std::vector<Finding>& findings) const {
  const auto first = firstAtPlace_.find(place);
  if (first == firstAtPlace_.end()) return;
  std::int32_t concerned = first->second;
  for (std::int32_t k = first->second; k >= 0; k = articles_[static_cast<std::size_t>(k)].next) {
    if (articles_[static_cast<std::size_t>(k)].foldedTitle == folded) {
      concerned = k;
      break;
    }
  }
  const Entry& other = articles_[static_cast<std::size_t>(concerned)];
  Finding finding;
  finding.kind = other.foldedTitle == folded ? FindingKind::kDuplicate : FindingKind::kNearMiss;
  finding.line = line;
  finding.title = article.title;
  if (isUpdate_) {
    finding.earlierLine = other.line;
  } else {
    finding.registerArticle = concerned + 1;
  }
  finding.otherTitle = other.title;
  finding.reference = other.reference;
  findings.push_back(std::move(finding));
}

void ArticleCatalogue::ReviewNames(const ArticleRecord& article, std::int32_t line,
                                   std::vector<Finding>& findings) const {
  auto add = [&](FindingKind kind, std::string text, std::string spelling) {
    Finding finding;
    finding.kind = kind;
    finding.line = line;
    finding.title = article.title;
    finding.text = std::move(text);
    finding.spelling = std::move(spelling);
    findings.push_back(std::move(finding));
  };
  // A register without signs has no custom to break.
  if (std::string sign = Trimmed(article.editor);
      !sign.empty() && !editors_.empty() && !editors_.contains(sign)) {
    add(FindingKind::kUnknownEditor, std::move(sign), {});
  }
  for (std::string& name : SplitAuthors(article.authors)) {
    if (authors_.contains(name)) continue;
    const std::size_t from = name.size() > 2 ? name.size() - 2 : 0;
    const std::size_t to = std::min(name.size() + 2, frequentByLength_.size() - 1);
    const std::string* nearest = nullptr;
    for (std::size_t n = from; n <= to && nearest == nullptr && !frequentByLength_.empty(); ++n) {
      for (const std::string& known : frequentByLength_[n]) {
        if (WithinTwoEdits(name, known)) {
          nearest = &known;
          break;
        }
      }
    }
    if (nearest != nullptr) add(FindingKind::kAuthorSpelling, std::move(name), *nearest);
  }
}

std::vector<Finding> ArticleCatalogue::Review(const ArticleRecord& article,
                                              std::int32_t line) const {
  std::vector<Finding> findings;
  ReviewPlace(article, PlaceKey(article), FoldTitle(article.title), line, findings);
  ReviewNames(article, line, findings);
  return findings;
}

std::int32_t UpdateReview::Duplicates() const {
  return static_cast<std::int32_t>(std::count(duplicate.begin(), duplicate.end(), true));
}

StatusCode ReviewUpdate(const ArticleCatalogue& registerCatalogue, const std::string& updatePath,
                        UpdateReview& review) {
  review = UpdateReview();
  try {
    ArticleCatalogue earlier;
    earlier.isUpdate_ = true;
    StatusCode status = ReadArticles(updatePath, [&](const ArticleRecord& a, std::int32_t line) {
      const std::uint64_t place = PlaceKey(a);
      const std::string folded = FoldTitle(a.title);
      std::vector<Finding> mine, theirs;
      registerCatalogue.ReviewPlace(a, place, folded, line, mine);
      earlier.ReviewPlace(a, place, folded, line, theirs);
      // A duplicate outweighs a near miss, the register's article an earlier
      // one of the update.
      auto isDuplicate = [](const std::vector<Finding>& f) {
        return !f.empty() && f[0].kind == FindingKind::kDuplicate;
      };
      const std::vector<Finding>& chosen =
          isDuplicate(mine) || (!isDuplicate(theirs) && !mine.empty()) ? mine : theirs;
      review.duplicate.push_back(isDuplicate(chosen));
      review.findings.insert(review.findings.end(), chosen.begin(), chosen.end());
      registerCatalogue.ReviewNames(a, line, review.findings);
      earlier.Add(a);
      ++review.articles;
    });
    if (status != kOk) review = UpdateReview();
    return status;
  } catch (const std::bad_alloc&) {
    review = UpdateReview();
    return kOutOfMemory;
  }
}

}  // namespace vesko
