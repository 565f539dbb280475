// One bibliography entry in plain UTF-8 fields: what the export writes from
// an article and what the import reads before it maps to the nine lines.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "article.h"

namespace vesko::bib {

struct Person {
  std::string given;     // "Hans-Peter", "J."
  std::string particle;  // "von der"
  std::string family;    // "Groß"
  std::string suffix;    // "Jr."
  std::string literal;   // an institution, or "others"
};

struct Reference {
  std::string key;   // BibTeX key, RIS ID, CSL id
  std::string type;  // "article", "JOUR", "article-journal" ...
  bool journalArticle = false;
  std::string title;
  std::string subtitle;
  std::vector<Person> authors;
  std::string journal;
  std::vector<std::string> journalAlternatives;  // other names of the journal (abbreviations)
  std::string year;  // four digits on export; as found on import
  std::string issue;
  std::string pages;
  std::string keywords;
  std::string note;
  std::string editorSign;  // the register's editor short sign
  std::string language;    // "english", "german" or as found
  // The register's separator between every two names when it is none of the
  // joining words: "comma" (", "), "semicolon" ("; ") or "ampersand" (" & ");
  // "" otherwise. The import joins the names with it again.
  std::string authorsJoin;
  std::string fault;       // why the entry could not be read, when it could not
  std::string warning;     // what the reader noticed in an entry it read
  // The article itself, for a format that holds its nine lines: taken as it
  // is, in code page 850, already checked line by line.
  std::optional<ArticleRecord> article;
};

// "Karl von der Heide" as given "Karl", particle "von der", family "Heide";
// the family name is the last word, the particle the lower-case words before it.
Person SplitPersonName(std::string_view name);
// The person as the register writes a name: given, particle, family, suffix.
std::string PersonText(const Person& person);

// Splits an authors line at the separators the register uses (";", ", ",
// " und ", " and ", " & "). `language` receives "english" when the last two
// names are joined by " and ", "german" for " und ", else "".
std::vector<std::string> SplitAuthorsLine(std::string_view line, std::string& language);
// The authorsJoin of a line of two or more names: the one separator all its
// joins share, when it is ", ", "; " or " & "; else "".
std::string AuthorsJoinOf(std::string_view line);
// The separator an authorsJoin names (", " for "comma" ...), "" for another.
std::string AuthorsSeparator(std::string_view authorsJoin);

// Title and subtitle joined, for a format without a subtitle field.
std::string JoinedTitle(const Reference& reference);
// "en" for "english", "de" for "german", else "".
std::string LanguageCode(const std::string& language);

}  // namespace vesko::bib
