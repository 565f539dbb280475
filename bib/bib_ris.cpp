// RIS both ways: "TY  - JOUR" ... "ER  - ", one tag a line.
#include <string>

#include "bib_format.h"
#include "bib_import.h"
#include "bib_text.h"

namespace vesko::bib {

namespace {

bool IsTagChar(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// "XY  - value" (the value may be missing on "ER  -").
bool SplitTag(std::string_view line, std::string& tag, std::string& value) {
  // Five characters are the shortest tag line, "ER  -". The length is tested first because the
  // indexing and substr after it rely on it.
  if (line.size() < 5 || !IsTagChar(line[0]) || !IsTagChar(line[1]) || line.substr(2, 3) != "  -") {
    return false;
  }
  // A sixth character must be a blank, so "TY  -JOUR" is no tag line and ReadRis treats it as
  // wrapped text.
  if (line.size() > 5 && line[5] != ' ') return false;
  tag = std::string(line.substr(0, 2));
  value = Trimmed(line.substr(5));
  return true;
}

// "von der Heide, Karl": family with its particle, given name, suffix.
Person RisPerson(const std::string& text) {
  std::size_t comma = text.find(',');
  // Without a comma the name stands in natural order, given name first.
  if (comma == std::string::npos) return SplitPersonName(text);
  Person p;
  std::string family = Trimmed(text.substr(0, comma));
  std::string rest = text.substr(comma + 1);
  std::size_t second = rest.find(',');
  // With no second comma this takes the whole rest; "Heide, Karl, Jr." gives "Karl" here and "Jr."
  // as suffix.
  p.given = Trimmed(rest.substr(0, second));
  if (second != std::string::npos) p.suffix = Trimmed(rest.substr(second + 1));
  // Lower-case words before the family name are its particle.
  std::size_t split = 0;
  // "von der Heide" moves split from 0 to 4 to 8, where "H" ends the loop.
  while (split < family.size() && family[split] >= 'a' && family[split] <= 'z') {
    std::size_t blank = family.find(' ', split);
    // The last word is never taken as particle, so "de groot" still has the family name "groot".
    if (blank == std::string::npos) break;
    split = blank + 1;
  }
  p.particle = Trimmed(family.substr(0, split));
  p.family = Trimmed(family.substr(split));
  return p;
}

// An entry while its tags are being read. T2 is held apart because its meaning depends on journal
// tags that may come after it; keywords and notes wait to be joined in Finish.
struct RisRecord {
  Reference r;
  std::string t2;
  std::vector<std::string> keywords;
  std::vector<std::string> notes;
  int line = 0;
};

// Settles what depends on the whole entry, then moves the reference out. The record must be
// replaced before it takes another entry, as ReadRis does at each TY.
void Finish(RisRecord& e, std::vector<Reference>& entries) {
  Reference& r = e.r;
  // Files that name the journal in T2 alone (as newer writers do) have no
  // subtitle; beside a journal tag, T2 is the subtitle.
  if (r.journal.empty() && r.journalAlternatives.empty()) {
    r.journal = e.t2;
  } else if (!e.t2.empty()) {
    bool journal = false;
    // A T2 that repeats one of the journal names is no subtitle.
    for (const std::string& name : r.journalAlternatives) journal = journal || name == e.t2;
    if (!journal) r.subtitle = e.t2;
  }
  // The first journal tag of the entry becomes the main name. This has to follow the T2 test,
  // since it removes that name from the list T2 is compared with.
  if (r.journal.empty() && !r.journalAlternatives.empty()) {
    r.journal = r.journalAlternatives.front();
    r.journalAlternatives.erase(r.journalAlternatives.begin());
  }
  for (const std::string& k : e.keywords) r.keywords += (r.keywords.empty() ? "" : ", ") + k;
  for (const std::string& n : e.notes) r.note += (r.note.empty() ? "" : "; ") + n;
  // An entry without ID is named after the line of its TY tag.
  if (r.key.empty()) r.key = "Eintrag ab Zeile " + std::to_string(e.line);
  entries.push_back(std::move(r));
}

// One tag of an entry into it; the value a wrapped line continues, if any.
std::string* TakeTag(RisRecord& e, const std::string& tag, const std::string& value) {
  // The pointer returned leads into e, and only for titles, T2 and notes; text wrapped below other
  // tags is ignored. A further note can move the vector's strings, so the caller replaces the
  // pointer with each tag.
  Reference& r = e.r;
  if (tag == "ID") {
    r.key = value;
  } else if (tag == "AU" || tag == "A1") {
    if (!value.empty()) r.authors.push_back(RisPerson(value));
  } else if (tag == "TI" || tag == "T1") {
    r.title = value;
    return &r.title;
  } else if (tag == "T2") {
    e.t2 = value;
    return &e.t2;
  } else if (tag == "JF" || tag == "JO" || tag == "JA" || tag == "J1" || tag == "J2") {
    if (!value.empty()) r.journalAlternatives.push_back(value);
  } else if (tag == "PY" || tag == "Y1" || (tag == "DA" && r.year.empty())) {
    // DA fills the year only while it is empty, whereas PY and Y1 overwrite it.
    r.year = value;
  } else if (tag == "IS") {
    r.issue = value;
  } else if (tag == "SP") {
    r.pages = value;
  } else if (tag == "KW") {
    if (!value.empty()) e.keywords.push_back(value);
  } else if (tag == "N1") {
    if (value.empty()) return nullptr;
    e.notes.push_back(value);
    return &e.notes.back();
  } else if (tag == "LA") {
    r.language = value;
  } else if (tag == "U1") {
    r.editorSign = value;
  } else if (tag == "U2") {
    r.authorsJoin = value;
  }
  return nullptr;
}

}  // namespace

bool ReadRis(std::string_view text, const std::string& /*fileName*/, std::vector<Reference>& entries,
             std::string& error) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  bool inEntry = false;
  bool anyTag = false;
  RisRecord e;
  std::string* last = nullptr;  // the value a wrapped line continues
  std::string tag, value;
  int lineNumber = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    ++lineNumber;
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (!SplitTag(line, tag, value)) {
      // The wrapped part is trimmed and joined with one blank, so its indentation does not reach
      // the value.
      if (inEntry && last != nullptr && !Trimmed(line).empty()) *last += " " + Trimmed(line);
      continue;
    }
    anyTag = true;
    if (tag == "TY") {
      // A new TY closes the entry still open; it is kept, with its fault.
      if (inEntry) {
        e.r.fault = "Eintrag ohne \"ER  - \" am Ende";
        Finish(e, entries);
      }
      // Tested after the open entry is closed and before a new one begins. The entries read so far
      // stay in the list when this fails.
      if (entries.size() >= kMaxEntries) {
        error = TooManyEntries();
        return false;
      }
      e = RisRecord{};
      e.line = lineNumber;
      e.r.type = "TY " + value;
      e.r.journalArticle = value == "JOUR" || value == "EJOUR" || value == "MGZN";
      inEntry = true;
      // The old pointer may lead to a note that the assignment above has just destroyed.
      last = nullptr;
      continue;
    }
    if (!inEntry) continue;  // tags outside an entry belong to nothing
    if (tag == "ER") {
      Finish(e, entries);
      inEntry = false;
      last = nullptr;
    } else {
      last = TakeTag(e, tag, value);
    }
  }
  if (inEntry) {
    e.r.fault = "Eintrag ohne \"ER  - \" am Ende";
    Finish(e, entries);
  }
  if (!anyTag) {
    error = "keine RIS-Daten (keine Zeile der Form \"TY  - JOUR\")";
    return false;
  }
  return true;
}

std::string RisEntry(const Reference& r, const std::string& /*authorsLine*/) {
  std::string out;
  // Empty fields produce no line at all.
  auto tag = [&out](const char* name, const std::string& value) {
    if (value.empty()) return;
    out += name;
    out += "  - ";
    out += value;
    out += "\r\n";
  };
  tag("TY", "JOUR");
  tag("ID", r.key);
  for (const Person& p : r.authors) {
    // Writes "von der Heide, Karl", the form RisPerson takes apart again.
    std::string family = p.particle.empty() ? p.family : p.particle + " " + p.family;
    tag("AU", p.given.empty() ? family : family + ", " + p.given);
  }
  tag("TI", r.title);
  // Written beside JF, T2 is read back by Finish as the subtitle.
  tag("T2", r.subtitle);
  tag("JF", r.journal);
  tag("PY", r.year);
  tag("IS", r.issue);
  tag("SP", r.pages);
  // One keyword a line, split where the register's list has its commas.
  std::size_t start = 0;
  // "TeX, Satz" gives "TeX" from 0 to 3, then start is 5 and "Satz" runs to the end.
  while (start < r.keywords.size()) {
    std::size_t comma = r.keywords.find(", ", start);
    std::size_t end = comma == std::string::npos ? r.keywords.size() : comma;
    tag("KW", r.keywords.substr(start, end - start));
    start = comma == std::string::npos ? r.keywords.size() : comma + 2;
  }
  tag("N1", r.note);
  tag("LA", LanguageCode(r.language));
  tag("U1", r.editorSign);
  tag("U2", r.authorsJoin);
  // Written directly, because the lambda would leave out a tag without a value.
  out += "ER  - \r\n\r\n";
  return out;
}

}  // namespace vesko::bib
