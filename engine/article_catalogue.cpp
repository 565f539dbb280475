/*
 * Holds the articles of a data file in memory and compares new articles with them, for repeated
 * titles at the same place and for unfamiliar editor signs or author spellings. A file is read as
 * one block, cut into articles whose lines are views into that block, and entered into tables by
 * place, editor and author. The blocks therefore have to live as long as the tables. A review
 * looks up the place first, then the names, and gives its results as findings, which can be turned
 * into German sentences. A whole update file is reviewed against the register and against its own
 * earlier articles.
 */
#include "article_catalogue.h"

#include <algorithm>
#include <array>
#include <cstdlib>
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

// What each code page 850 byte folds to: ASCII letters and digits in lower
// case, accented letters as their base letters, everything else to nothing.
const std::array<const char*, 256>& FoldTable() {
  // Built on the first call and shared afterwards. The entries point into string literals or into
  // `ascii`, which is static so that these pointers stay valid after the lambda returns.
  static const std::array<const char*, 256> table = [] {
    static char ascii[256][2] = {};
    std::array<const char*, 256> t{};
    for (unsigned b = 0; b < 256; ++b) {
      t[b] = "";
      if ((b >= '0' && b <= '9') || (b >= 'a' && b <= 'z')) {
        ascii[b][0] = static_cast<char>(b);
        t[b] = ascii[b];
      } else if (b >= 'A' && b <= 'Z') {
        ascii[b][0] = static_cast<char>(b - 'A' + 'a');
        t[b] = ascii[b];
      } else if (b >= 0x80) {
        const char32_t c = Cp850ToUnicode(static_cast<unsigned char>(b));
        // One byte may fold to two letters, so "Größe" becomes "groesse" and matches a title
        // spelled that way.
        if (c >= 0xC0 && c <= 0xFF) t[b] = kLatin1Folds[c - 0xC0];
        if (c == 0x131) t[b] = "i";  // dotless i
        if (c == 0x192) t[b] = "f";
      }
    }
    return t;
  }();
  return table;
}

// Calls emit with each folded byte of the title.
template <typename Emit>
void Fold(std::string_view title, Emit emit) {
  // The index goes through unsigned char because a plain char may be negative from 0x80 on. A byte
  // that folds to "" emits nothing, so blanks and punctuation make no difference between titles.
  const std::array<const char*, 256>& table = FoldTable();
  for (char ch : title) {
    for (const char* f = table[static_cast<unsigned char>(ch)]; *f != '\0'; ++f) emit(*f);
  }
}

// FNV-1a over the folded title: titles are compared by it first.
std::uint64_t FoldedHash(std::string_view title) {
  std::uint64_t hash = 14695981039346656037ull;
  Fold(title, [&hash](char c) {
    hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  });
  return hash;
}

// The number the blanks and digits of a page or issue field spell.
std::uint32_t FieldNumber(std::string_view field) {
  // Anything but a digit is passed over: " 47" gives 47 and a blank field 0.
  std::uint32_t value = 0;
  for (char c : field) {
    if (c >= '0' && c <= '9') value = value * 10 + static_cast<std::uint32_t>(c - '0');
  }
  return value;
}

// The place as one key: magazine bit, the year's two bytes, issue, page.
std::uint64_t PlaceKey(std::string_view magazine, std::string_view issue, std::string_view page) {
  // Missing bytes count as 0, so a short line still gets a key. "O94", issue " 5", page " 47"
  // gives 0x013934000500002F: 01 for O, 39 34 for the digits' bytes, 0005 for the issue and 00002F
  // for the page. The masks keep a large number from spilling into its neighbour's bits.
  const std::uint64_t letter = magazine.empty() ? 0 : MagazineBit(magazine[0]);
  const std::uint64_t year0 = magazine.size() > 1 ? static_cast<unsigned char>(magazine[1]) : 0;
  const std::uint64_t year1 = magazine.size() > 2 ? static_cast<unsigned char>(magazine[2]) : 0;
  return letter << 56 | year0 << 48 | year1 << 40 |
         static_cast<std::uint64_t>(FieldNumber(issue) & 0xFFFF) << 24 |
         (FieldNumber(page) & 0xFFFFFF);
}

// Drops blanks at both ends, no other white space. The result is a view into `text`, empty when
// there is nothing but blanks.
std::string_view Trimmed(std::string_view text) {
  const std::size_t a = text.find_first_not_of(' ');
  if (a == std::string_view::npos) return {};
  const std::size_t b = text.find_last_not_of(' ');
  return text.substr(a, b - a + 1);
}

// Calls each with every name of an authors line, trimmed, none empty.
template <typename Each>
void ForEachAuthor(std::string_view line, Each each) {
  // `start` is where the current name begins. "A, B und C" is cut at the comma and at " und ",
  // giving "A", "B" and "C". The word separators include their blanks, so a name that merely
  // contains "und" stays whole. The names are views into `line` and last no longer than its bytes.
  std::size_t start = 0;
  auto finish = [&](std::size_t end) {
    std::string_view name = Trimmed(line.substr(start, end - start));
    if (!name.empty()) each(name);
  };
  for (std::size_t i = 0; i < line.size();) {
    const std::string_view rest = line.substr(i);
    std::size_t skip = 0;
    if (rest.starts_with(" und ") || rest.starts_with(" and ")) {
      skip = 5;
    } else if (rest.starts_with(" & ")) {
      skip = 3;
    } else if (rest[0] == ',' || rest[0] == ';' || rest[0] == '/') {
      skip = 1;
    }
    if (skip == 0) {
      ++i;
      continue;
    }
    finish(i);
    i += skip;
    start = i;
  }
  // The last name has no separator after it.
  finish(line.size());
}

// Whether a and b differ by at most two inserted, deleted or replaced bytes
// (and by at least one). Only the band of width five around the diagonal
// can stay within two.
bool WithinTwoEdits(std::string_view a, std::string_view b) {
  // Edit distance by rows, keeping two of them: previous[j] is the cost of turning the first i - 1
  // bytes of a into the first j of b. "Meier" and "Mayer" differ in two replaced bytes and pass.
  // Lengths more than two apart need more than two edits, so they are refused at once.
  const int n = static_cast<int>(a.size());
  const int m = static_cast<int>(b.size());
  if (a == b || std::abs(n - m) > 2) return false;
  // Stands for three or more edits; costs are capped here since larger ones make no difference to
  // the answer.
  constexpr int kFar = 3;
  std::vector<int> previous(static_cast<std::size_t>(m) + 1), current(previous.size());
  for (int j = 0; j <= m; ++j) previous[static_cast<std::size_t>(j)] = std::min(j, kFar);
  for (int i = 1; i <= n; ++i) {
    // After the swap this row holds old costs. Cells outside the band must read as kFar, because
    // the next row looks one cell beyond this row's band.
    std::fill(current.begin(), current.end(), kFar);
    current[0] = std::min(i, kFar);
    int best = current[0];
    for (int j = std::max(1, i - 2); j <= std::min(m, i + 2); ++j) {
      const auto u = static_cast<std::size_t>(j);
      const int replace = previous[u - 1] + (a[static_cast<std::size_t>(i - 1)] != b[u - 1]);
      current[u] = std::min({replace, previous[u] + 1, current[u - 1] + 1, kFar});
      best = std::min(best, current[u]);
    }
    // Later rows build on this one and cannot get cheaper, so the answer is already settled.
    if (best >= kFar) return false;
    std::swap(previous, current);
  }
  return previous[static_cast<std::size_t>(m)] <= 2;
}

// Copies the names, so the list does not depend on the catalogue's blocks.
std::vector<NameCount> ByFrequency(const FlatMap<std::string_view, std::int32_t>& counts) {
  std::vector<NameCount> names;
  names.reserve(counts.Size());
  counts.ForEach([&names](std::string_view name, std::int32_t count) {
    names.push_back({std::string(name), count});
  });
  // Highest count first; equal counts go by name, so the order does not depend on how the map
  // hands out its entries.
  std::sort(names.begin(), names.end(), [](const NameCount& x, const NameCount& y) {
    return x.count != y.count ? x.count > y.count : x.name < y.name;
  });
  return names;
}

// The whole data file at dataPath, read once. Never trusts the length to be
// sane: no learnable file is longer than the most articles at their longest.
StatusCode ReadBlock(const std::string& dataPath, std::unique_ptr<std::string>& block) {
  ScopedFile file;
  if (StatusCode status = FileOpen(dataPath, kOpenReadOnly, file.out())) return status;
  std::int32_t length = 0;
  if (StatusCode status = FileLength(file.get(), length)) return status;
  // The one byte more matches the single leftover byte that AddBlock accepts after the last
  // article.
  if (static_cast<std::int64_t>(length) >
      static_cast<std::int64_t>(kMaxArticles) * kMaxArticleBytes + 1) {
    return kTooManyArticles;
  }
  block = std::make_unique<std::string>(static_cast<std::size_t>(length), '\0');
  // kReadError when the file was cut short under us.
  return FileReadAll(file.get(), block->data(), block->size());
}

}  // namespace

// Splits by the same rule as the author table and returns copies that may outlive `line`.
std::vector<std::string> SplitAuthors(std::string_view line) {
  std::vector<std::string> names;
  ForEachAuthor(line, [&names](std::string_view name) { names.emplace_back(name); });
  return names;
}

// The reserve is a first guess: letters that fold to two bytes can make the result longer than the
// title.
std::string FoldTitle(std::string_view title) {
  std::string folded;
  folded.reserve(title.size());
  Fold(title, [&folded](char c) { folded += c; });
  return folded;
}

// Texts in a finding are code page 850 and are converted here. Register articles are numbered from
// 1, so registerArticle 0 means that the other article stands in the update and is named by its
// line.
std::string DescribeFinding(const Finding& f) {
  auto quoted = [](const std::string& text) { return "„" + Cp850ToUtf8(text) + "“"; };
  const std::string start = "Zeile " + std::to_string(f.line) + ": ";
  const std::string other = f.registerArticle != 0
                                ? "Artikel " + std::to_string(f.registerArticle)
                                : "Zeile " + std::to_string(f.earlierLine) + " des Nachtrags";
  const std::string reference = Cp850ToUtf8(f.reference);
  switch (f.kind) {
    case FindingKind::kDuplicate:
      return start + quoted(f.title) + " steht schon " +
             (f.registerArticle != 0 ? "im Register als " : "in ") + other + ", " + reference;
    case FindingKind::kNearMiss:
      return start + quoted(f.title) + " steht an derselben Stelle wie " + other + " " +
             quoted(f.otherTitle) + ", " + reference;
    case FindingKind::kUnknownEditor:
      return start + "Das Redakteurskürzel " + quoted(f.text) + " kommt im Register nicht vor";
    case FindingKind::kAuthorSpelling:
      return start + "Autor " + quoted(f.text) + ", im Register oft " + quoted(f.spelling);
  }
  return start;
}

// The tables hold views into the blocks, so the blocks are released last.
void ArticleCatalogue::Clear() {
  articles_.clear();
  places_.Clear();
  editors_.Clear();
  authors_.Clear();
  frequentByLength_.clear();
  blocks_.clear();
}

StatusCode ArticleCatalogue::Load(const std::string& dataPath) {
  Clear();
  StatusCode status = kRuntimeError;
  try {
    std::unique_ptr<std::string> block;
    status = ReadBlock(dataPath, block);
    if (status == kOk) status = AddBlock(std::move(block));
  } catch (const std::bad_alloc&) {
    status = kOutOfMemory;
  }
  // AddBlock may have entered articles before it met the fault; a failed load leaves an empty
  // catalogue rather than half a register.
  if (status != kOk) Clear();
  return status;
}

void ArticleCatalogue::Add(const ArticleRecord& article) {
  // A record's lines hold no line end (the check refuses them), so the
  // block is exactly one article.
  static_cast<void>(AddBlock(std::make_unique<std::string>(EncodeArticle(article))));
}

// Takes over the block and enters its articles. On a fault the articles before it stay entered,
// and the caller has to discard them.
StatusCode ArticleCatalogue::AddBlock(std::unique_ptr<std::string> block) {
  // The view stays valid after the move: the pointer changes hands, the string itself stays where
  // it is.
  const std::string_view bytes = *block;
  blocks_.push_back(std::move(block));
  // A whole file: room for what it may hold, so that no table grows while it
  // is read. Single articles let the tables grow as they do.
  if (bytes.size() > static_cast<std::size_t>(kMaxArticleBytes)) {
    // An estimate of one article per 160 bytes, used just for reserving: 1,600,000 bytes make room
    // for 10,001 more.
    const std::size_t expected = articles_.size() + bytes.size() / 160 + 1;
    articles_.reserve(expected);
    places_.Reserve(expected);
    authors_.Reserve(expected);
  }
  // Nine lines ended by LF (a CR before it dropped) make an article, as the
  // learner counts them.
  Lines lines;
  int field = 0;
  std::size_t articleStart = 0;
  std::size_t at = 0;
  while (at < bytes.size()) {
    const std::size_t lf = bytes.find('\n', at);
    // Counts from the article's first byte up to and including this line feed. Stopping here
    // leaves the article unfinished, which the check at the end reports.
    if (lf == std::string_view::npos || lf + 1 - articleStart > kMaxArticleBytes) break;
    std::string_view line = bytes.substr(at, lf - at);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.line[field] = line;
    at = lf + 1;
    if (++field < kLinesPerArticle) continue;
    // Short articles could pass the byte bound many times over.
    if (ArticleCount() >= kMaxArticles) return kTooManyArticles;
    AddLines(lines);
    field = 0;
    articleStart = at;
  }
  // articleStart moves on only after a whole article, so lines of an unfinished one count as
  // leftover too. One leftover byte is accepted, two or more are not; an empty file is valid and
  // has no articles.
  return bytes.size() - articleStart > 1 ? kDataFileInvalid : kOk;
}

// Stores views, not copies: the bytes behind `lines` must outlive this catalogue's use of them.
void ArticleCatalogue::AddLines(const Lines& lines) {
  Entry entry;
  entry.lines = lines;
  entry.place = PlaceKey(lines.line[kMagazineLine], lines.line[kIssueLine], lines.line[kPageLine]);
  entry.titleHash = FoldedHash(lines.line[kTitleLine]);
  // The line of the file, counted from 1, where the article begins: the third article has 2 * 9 +
  // 1 = 19.
  entry.line = ArticleCount() * kLinesPerArticle + 1;
  // The index the entry gets from the push_back below. Articles at one place are chained by index
  // in file order, so the links hold when articles_ moves its entries.
  const auto index = ArticleCount();
  Chain& chain = places_[entry.place];
  if (chain.last >= 0) articles_[static_cast<std::size_t>(chain.last)].next = index;
  if (chain.first < 0) chain.first = index;
  chain.last = index;
  articles_.push_back(entry);
  if (std::string_view sign = Trimmed(lines.line[kEditorLine]); !sign.empty()) ++editors_[sign];
  ForEachAuthor(lines.line[kAuthorsLine], [this](std::string_view name) {
    // A name is listed at the moment its count reaches the limit; before and after that the counts
    // differ, so it is listed once. The return leaves the lambda, not AddLines.
    if (++authors_[name] != kFrequentNameCount) return;
    if (frequentByLength_.size() <= name.size()) frequentByLength_.resize(name.size() + 1);
    frequentByLength_[name.size()].push_back(name);
  });
}

std::vector<NameCount> ArticleCatalogue::EditorSigns() const { return ByFrequency(editors_); }

std::vector<NameCount> ArticleCatalogue::AuthorNames() const { return ByFrequency(authors_); }

// Adds at most one finding. If a title at the place folds to the same text, the first such article
// is reported as a duplicate; otherwise the first article at the place is reported as a near miss.
// With articles 5 and 9 there, a title equal to that of 9 names 9, and a new title names 5.
void ArticleCatalogue::ReviewPlace(const Lines& article, std::int32_t line,
                                   std::vector<Finding>& findings) const {
  const std::uint64_t place = PlaceKey(article.line[kMagazineLine], article.line[kIssueLine],
                                       article.line[kPageLine]);
  const Chain* chain = places_.Find(place);
  if (chain == nullptr) return;
  const std::uint64_t hash = FoldedHash(article.line[kTitleLine]);
  std::string folded;
  std::int32_t concerned = chain->first;
  bool duplicate = false;
  for (std::int32_t k = chain->first; k >= 0 && !duplicate;
       k = articles_[static_cast<std::size_t>(k)].next) {
    const Entry& other = articles_[static_cast<std::size_t>(k)];
    // Different hashes prove different folded titles. Equal ones may be chance, so the folded
    // texts are compared as well.
    if (other.titleHash != hash) continue;
    if (folded.empty()) folded = FoldTitle(article.line[kTitleLine]);
    duplicate = FoldTitle(other.lines.line[kTitleLine]) == folded;
    if (duplicate) concerned = k;
  }
  const Entry& other = articles_[static_cast<std::size_t>(concerned)];
  Finding finding;
  finding.kind = duplicate ? FindingKind::kDuplicate : FindingKind::kNearMiss;
  finding.line = line;
  finding.title = article.line[kTitleLine];
  // Articles of an update are named by their line, those of the register by their number, counted
  // from 1.
  if (isUpdate_) {
    finding.earlierLine = other.line;
  } else {
    finding.registerArticle = concerned + 1;
  }
  const Lines& o = other.lines;
  finding.otherTitle = o.line[kTitleLine];
  // The views are not ended by a NUL, so each is copied into a string first; these temporaries
  // last until the call is done.
  finding.reference = ReferenceLine(std::string(o.line[kIssueLine]).c_str(),
                                    std::string(o.line[kMagazineLine]).c_str(),
                                    std::string(o.line[kPageLine]).c_str(),
                                    std::string(o.line[kEditorLine]).c_str());
  findings.push_back(std::move(finding));
}

void ArticleCatalogue::ReviewNames(const Lines& article, std::int32_t line,
                                   std::vector<Finding>& findings) const {
  auto add = [&](FindingKind kind, std::string_view text, std::string_view spelling) {
    Finding finding;
    finding.kind = kind;
    finding.line = line;
    finding.title = article.line[kTitleLine];
    finding.text = text;
    finding.spelling = spelling;
    findings.push_back(std::move(finding));
  };
  // A register without signs has no custom to break.
  if (std::string_view sign = Trimmed(article.line[kEditorLine]);
      !sign.empty() && !editors_.Empty() && !editors_.Contains(sign)) {
    add(FindingKind::kUnknownEditor, sign, {});
  }
  ForEachAuthor(article.line[kAuthorsLine], [&](std::string_view name) {
    // A name found in the table counts as known even if it occurs once; just the suggestions come
    // from the frequent names.
    if (authors_.Contains(name) || frequentByLength_.empty()) return;
    // "A. Strauß" and "M. Strauß" are two people, not a typo.
    auto otherInitial = [name](std::string_view known) {
      // The first words are compared, or the whole name if it has no blank. If they differ and one
      // ends in a full stop, the pair is not reported.
      const std::string_view a = name.substr(0, name.find(' '));
      const std::string_view b = known.substr(0, known.find(' '));
      return a != b && (a.ends_with('.') || b.ends_with('.'));
    };
    // Names more than two bytes longer or shorter cannot match. The test keeps the unsigned
    // subtraction from wrapping; the upper bound is the last list there is. A name of 7 bytes with
    // 8 as the longest frequent length searches lists 5 to 8.
    const std::size_t from = name.size() > 2 ? name.size() - 2 : 0;
    const std::size_t to = std::min(name.size() + 2, frequentByLength_.size() - 1);
    for (std::size_t n = from; n <= to; ++n) {
      for (std::string_view known : frequentByLength_[n]) {
        if (WithinTwoEdits(name, known) && !otherInitial(known)) {
          // Leaves the lambda, so a name gets one suggestion at most, from the shortest length
          // that has a match.
          return add(FindingKind::kAuthorSpelling, name, known);
        }
      }
    }
  });
}

std::vector<Finding> ArticleCatalogue::Review(const ArticleRecord& article,
                                              std::int32_t line) const {
  // The order must be that of kTitleLine to kKeywordsLine, since the reviews pick lines by those
  // indexes. The views refer to `article` and are not kept after the call.
  const Lines lines{{article.title, article.subtitle, article.authors, article.editor, article.page,
                     article.issue, article.magazineLine, article.note, article.keywords}};
  std::vector<Finding> findings;
  ReviewPlace(lines, line, findings);
  ReviewNames(lines, line, findings);
  return findings;
}

std::int32_t UpdateReview::Duplicates() const {
  return static_cast<std::int32_t>(std::count(duplicate.begin(), duplicate.end(), true));
}

// On any status but kOk the review comes back empty.
StatusCode ReviewUpdate(const ArticleCatalogue& registerCatalogue, const std::string& updatePath,
                        UpdateReview& review) {
  review = UpdateReview();
  StatusCode status = kRuntimeError;
  try {
    // The update's own catalogue, grown article by article, finds what
    // repeats an earlier article of the update.
    ArticleCatalogue update;
    std::unique_ptr<std::string> block;
    status = ReadBlock(updatePath, block);
    // The whole update is cut up before the first comparison, so a malformed file is refused
    // without partial results.
    if (status == kOk) status = update.AddBlock(std::move(block));
    if (status == kOk) {
      // Its lines are views into the blocks of `update`, which is declared outside this scope and
      // so outlives it.
      ArticleCatalogue earlier;
      earlier.isUpdate_ = true;
      auto isDuplicate = [](const std::vector<Finding>& f) {
        // ReviewPlace adds one finding at most, so looking at the first is enough.
        return !f.empty() && f[0].kind == FindingKind::kDuplicate;
      };
      for (const ArticleCatalogue::Entry& entry : update.articles_) {
        std::vector<Finding> mine, theirs;
        registerCatalogue.ReviewPlace(entry.lines, entry.line, mine);
        earlier.ReviewPlace(entry.lines, entry.line, theirs);
        // A duplicate outweighs a near miss, the register's article an
        // earlier one of the update.
        const std::vector<Finding>& chosen =
            isDuplicate(mine) || (!isDuplicate(theirs) && !mine.empty()) ? mine : theirs;
        // One flag per article in file order, false also when neither side found anything, so
        // flags and articles stay in step.
        review.duplicate.push_back(isDuplicate(chosen));
        review.findings.insert(review.findings.end(), chosen.begin(), chosen.end());
        registerCatalogue.ReviewNames(entry.lines, entry.line, review.findings);
        // Entered after its own review; earlier, the article would be found as a duplicate of
        // itself.
        earlier.AddLines(entry.lines);
        ++review.articles;
      }
    }
  } catch (const std::bad_alloc&) {
    status = kOutOfMemory;
  }
  if (status != kOk) review = UpdateReview();
  return status;
}

}  // namespace vesko
