// What a register already holds, for telling a new article apart from one
// it repeats: every article's place of publication and folded title, the
// editor signs in use and the author names with how often each occurs.
//
// A place is the magazine letter (any case), the two-digit year, the issue
// and the page as numbers (" 5" and "05" are one issue). A folded title keeps
// only letters and digits, in lower case, with accents set aside ("é" -> "e",
// "ä" -> "ae", "ß" -> "ss"), so "Die  C-Ecke" and "die c ecke" are one title.
//
// Reviewing an article against the catalogue finds:
// - a duplicate: an article at the same place with the same folded title;
// - a near miss: an article at the same place with another title (the first
//   one found; worth a look, not a refusal);
// - an unknown editor: an editor sign the register has never used (when it
//   uses any);
// - an author spelling: an author name the register does not hold that lies
//   within one or two letters (inserted, deleted or replaced) of a name the
//   register holds at least kFrequentNameCount times: a likely typo (not
//   when only an initial differs: "A. Strauß" and "M. Strauß" are two people).
// All texts are code page 850.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "article.h"
#include "status.h"

namespace vesko {

// How often a name must occur to count as the register's settled spelling.
// On the demo register half of all names occur six times or more, and a
// regular author's ten times and more; a name held less often may well be a
// typo itself.
inline constexpr int kFrequentNameCount = 10;

enum class FindingKind { kDuplicate, kNearMiss, kUnknownEditor, kAuthorSpelling };

struct Finding {
  FindingKind kind = FindingKind::kDuplicate;
  // The reviewed article's first line in its file and its title.
  std::int32_t line = 0;
  std::string title;
  // The article it concerns (duplicates and near misses): its number in the
  // register (1-based), or 0 for an earlier article of the same update, whose
  // first line is then earlierLine.
  std::int32_t registerArticle = 0;
  std::int32_t earlierLine = 0;
  std::string otherTitle;
  std::string reference;  // 'Orb 12/94, S. 142 (ab)' of the article it concerns
  // Editor signs and author names: the reviewed text and, for an author
  // spelling, the register's spelling.
  std::string text;
  std::string spelling;
};

// The finding as one line for the user (UTF-8, German), starting with the
// reviewed article's line: "Zeile 10: „Titel“ steht schon im Register als
// Artikel 2, Orb 7/95, S. 42 (ab)".
std::string DescribeFinding(const Finding& finding);

struct NameCount {
  std::string name;
  std::int32_t count = 0;
};

// The names of an authors line, split where the register separates them
// (", ", ";", "/", " und ", " and ", " & "), blanks around each trimmed.
std::vector<std::string> SplitAuthors(std::string_view line);
// The title with case, blanks, punctuation and accents set aside (see above).
std::string FoldTitle(std::string_view title);

struct UpdateReview;

class ArticleCatalogue {
 public:
  ArticleCatalogue() = default;
  ArticleCatalogue(const ArticleCatalogue&) = delete;
  ArticleCatalogue& operator=(const ArticleCatalogue&) = delete;
  ArticleCatalogue(ArticleCatalogue&&) = default;
  ArticleCatalogue& operator=(ArticleCatalogue&&) = default;

  // Reads the data file at dataPath (a register's or an update's) once, in
  // its order. Returns kOk, or: kFileNotFound, kNotRegularFile, kAccessDenied
  // and the like from the open; kTooManyArticles for a file longer than
  // 16,376 articles can be; kDataFileInvalid for an article longer than 512
  // bytes with its line ends, or a tail after the last whole article longer
  // than one byte; kReadError when the file ends before its length (cut short under
  // us); kOutOfMemory. The catalogue is then empty. A missing register is
  // the caller's to treat as an empty one.
  [[nodiscard]] StatusCode Load(const std::string& dataPath);
  // Adds one article after those there (the next number).
  // REQUIRES: its lines hold no CR or LF (as the check demands).
  void Add(const ArticleRecord& article);

  std::int32_t ArticleCount() const { return static_cast<std::int32_t>(articles_.size()); }
  // The editor signs and the author names in use, most frequent first (ties
  // in byte order).
  std::vector<NameCount> EditorSigns() const;
  std::vector<NameCount> AuthorNames() const;

  // The findings for one article (first at `line`) against the catalogue's
  // articles, in the order of the list above: at most one duplicate or one
  // near miss, then the editor, then the authors in the line's order.
  std::vector<Finding> Review(const ArticleRecord& article, std::int32_t line) const;

 private:
  // An article's nine lines, pointing into blocks_.
  struct Lines {
    std::string_view line[kLinesPerArticle];
  };
  struct Entry {
    Lines lines;
    std::uint64_t place = 0;
    std::uint64_t titleHash = 0;  // of the folded title
    std::int32_t line = 0;        // its first line in its file
    std::int32_t next = -1;       // the next entry at the same place
  };
  friend StatusCode ReviewUpdate(const ArticleCatalogue&, const std::string&, UpdateReview&);
  // Adds the articles of a block of data-file bytes; kDataFileInvalid as Load.
  StatusCode AddBlock(std::unique_ptr<std::string> block);
  void AddLines(const Lines& lines);
  // Appends the duplicate or near miss of the article, if any.
  void ReviewPlace(const Lines& article, std::int32_t line, std::vector<Finding>& findings) const;
  void ReviewNames(const Lines& article, std::int32_t line, std::vector<Finding>& findings) const;
  void Clear();

  std::vector<std::unique_ptr<std::string>> blocks_;  // never changed once added
  std::vector<Entry> articles_;
  struct Chain {
    std::int32_t first = -1;
    std::int32_t last = -1;
  };
  std::unordered_map<std::uint64_t, Chain> places_;
  std::unordered_map<std::string_view, std::int32_t> editors_;
  std::unordered_map<std::string_view, std::int32_t> authors_;
  // Names held at least kFrequentNameCount times, by their length.
  std::vector<std::vector<std::string_view>> frequentByLength_;
  // Findings name an entry by its line rather than its register number.
  bool isUpdate_ = false;
};

// The review of a whole update file against a register.
struct UpdateReview {
  std::int32_t articles = 0;                // in the update
  std::vector<Finding> findings;            // in the update's order
  std::vector<bool> duplicate;              // per update article, in order
  std::int32_t Duplicates() const;
};

// Reads the update at updatePath (as Load reads, so a file the check passed)
// and reviews each article against the register's catalogue and against the
// update's earlier articles (duplicates and near misses only; a name is
// judged by the register alone). Returns kOk or Load's failures; `review`
// then holds every finding.
[[nodiscard]] StatusCode ReviewUpdate(const ArticleCatalogue& registerCatalogue,
                                      const std::string& updatePath, UpdateReview& review);

}  // namespace vesko
