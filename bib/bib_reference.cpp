/*
 * Takes name lines apart and puts them together again, working on plain strings and keeping
 * nothing between calls. SplitAuthorsLine cuts a line into single names, SplitPersonName cuts one
 * name into its parts, and PersonText joins such parts with blanks. AuthorsJoinOf reduces a line
 * to the name of its separator and AuthorsSeparator turns that name back into the separator, both
 * reading the table kJoins.
 */
#include "bib_reference.h"

namespace vesko::bib {

namespace {

std::vector<std::string> Words(std::string_view text) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && text[i] == ' ') ++i;
    std::size_t start = i;
    while (i < text.size() && text[i] != ' ') ++i;
    if (i > start) words.emplace_back(text.substr(start, i - start));
  }
  return words;
}

std::string Join(const std::vector<std::string>& words, std::size_t from, std::size_t to) {
  std::string out;
  for (std::size_t i = from; i < to; ++i) {
    if (!out.empty()) out += ' ';
    out += words[i];
  }
  return out;
}

// Tests ASCII letters only: a word that begins with a multi-byte letter such as "ö" does not count
// as lower-case.
bool StartsLower(const std::string& word) { return !word.empty() && word[0] >= 'a' && word[0] <= 'z'; }

}  // namespace

Person SplitPersonName(std::string_view name) {
  Person person;
  std::vector<std::string> words = Words(name);
  if (words.empty()) return person;
  std::size_t family = words.size() - 1;
  // For "Karl von der Heide" this starts at 3 and steps back to 1, over "der" and "von". It stops
  // at 1 so that the first word stays the given name; a single word leaves both indexes 0 and
  // fills the family alone.
  std::size_t particle = family;
  while (particle > 1 && StartsLower(words[particle - 1])) --particle;
  // A name that is all particle and family ("de Gaulle") keeps its first word as particle.
  if (particle == 1 && StartsLower(words[0])) particle = 0;
  person.given = Join(words, 0, particle);
  person.particle = Join(words, particle, family);
  person.family = words[family];
  return person;
}

std::string PersonText(const Person& person) {
  if (!person.literal.empty()) return person.literal;
  std::string out;
  for (const std::string* part : {&person.given, &person.particle, &person.family, &person.suffix}) {
    if (part->empty()) continue;
    if (!out.empty()) out += ' ';
    out += *part;
  }
  return out;
}

std::vector<std::string> SplitAuthorsLine(std::string_view line, std::string& language) {
  language.clear();
  std::vector<std::string> names;
  std::string current;
  auto finish = [&] {
    // Pieces that are empty or blank are dropped, so "A; ; B" yields two names.
    std::size_t a = current.find_first_not_of(' ');
    std::size_t b = current.find_last_not_of(' ');
    if (a != std::string::npos) names.push_back(current.substr(a, b - a + 1));
    current.clear();
  };
  for (std::size_t i = 0; i < line.size();) {
    std::string_view rest = line.substr(i);
    if (rest.starts_with(" und ") || rest.starts_with(" and ")) {
      language = rest[1] == 'a' ? "english" : "german";
      finish();
      i += 5;
    } else if (rest.starts_with(" & ")) {
      finish();
      i += 3;
    } else if (rest.starts_with(", ") || rest[0] == ';') {
      finish();
      i += rest[0] == ';' ? 1 : 2;
    } else {
      current += line[i++];
    }
  }
  finish();
  // With fewer than two names nothing is joined, so "Meyer und " must not report a language.
  if (names.size() < 2) language.clear();
  return names;
}

namespace {

constexpr struct {
  const char* name;
  const char* separator;
} kJoins[] = {{"comma", ", "}, {"semicolon", "; "}, {"ampersand", " & "}};

}  // namespace

std::string AuthorsJoinOf(std::string_view line) {
  std::string language;
  const std::size_t names = SplitAuthorsLine(line, language).size();
  // A joining word has already been recorded as the language, so the separator is left unnamed.
  if (names < 2 || !language.empty()) return "";
  for (const auto& join : kJoins) {
    // Every join is this separator when there are names - 1 of them and the
    // line splits at nothing else.
    std::size_t count = 0;
    for (std::size_t at = line.find(join.separator); at != std::string_view::npos;
         at = line.find(join.separator, at + 1)) {
      ++count;
    }
    // "A, B, C" has three names and two ", ", so it is "comma"; in "A, B; C" each separator occurs
    // once, and neither reaches two.
    if (count == names - 1) return join.name;
  }
  return "";
}

std::string AuthorsSeparator(std::string_view authorsJoin) {
  for (const auto& join : kJoins) {
    if (authorsJoin == join.name) return join.separator;
  }
  return "";
}

// Title and subtitle for a format without a subtitle field.
std::string JoinedTitle(const Reference& r) {
  if (r.subtitle.empty()) return r.title;
  if (r.title.empty()) return r.subtitle;
  char last = r.title.back();
  bool ends = last == '.' || last == '?' || last == '!' || last == ':';
  // A title that ends in its own mark gets a blank only: "Warum?" and "Ein Versuch" become "Warum?
  // Ein Versuch".
  return r.title + (ends ? " " : ". ") + r.subtitle;
}

std::string LanguageCode(const std::string& language) {
  if (language == "english") return "en";
  if (language == "german") return "de";
  return "";
}

}  // namespace vesko::bib
