/*
 * Turns the articles a search hits into entries of one bibliography format and passes the text to
 * an output callback. Each article becomes a UTF-8 Reference, gets a key not yet used in this
 * output, and goes through the format's write function. The writer puts the format's head,
 * separators and closing text around the entries, so Finish must follow the last Add.
 */
#include "bib_export.h"

#include "bib_text.h"
#include "cp850_text.h"
#include "hit_records.h"

namespace vesko::bib {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

Reference ReferenceOf(const ArticleRecord& a) {
  Reference r;
  r.type = "article";
  r.journalArticle = true;
  r.title = Cp850ToUtf8(a.title);
  r.subtitle = Cp850ToUtf8(a.subtitle);
  // The line is split while still in code page 850; each name is converted on its own afterwards.
  for (const std::string& name : SplitAuthorsLine(a.authors, r.language)) {
    r.authors.push_back(SplitPersonName(Cp850ToUtf8(name)));
  }
  std::string magazine = a.magazineLine.empty() ? "??? " : MagazineName(a.magazineLine[0]);
  r.journal = Trimmed(magazine);
  // The year as the index dates the article; no digits, no year.
  const std::optional<unsigned> year = MagazineYear(a.magazineLine);
  r.year = year ? std::to_string(FullYear(*year)) : "";
  r.issue = Trimmed(a.issue);
  r.pages = Trimmed(a.page);
  r.keywords = Cp850ToUtf8(a.keywords);
  r.note = Cp850ToUtf8(a.note);
  r.editorSign = Cp850ToUtf8(a.editor);
  r.authorsJoin = AuthorsJoinOf(a.authors);
  return r;
}

std::string BaseKey(const Reference& r) {
  std::string key;
  if (!r.authors.empty()) {
    const Person& first = r.authors.front();
    // A person without a family name is keyed by the literal name. One character may give several
    // letters, and blanks, hyphens and other non-letters drop out.
    for (char32_t c : DecodeUtf8(first.family.empty() ? first.literal : first.family)) {
      for (char letter : NearestAscii(c, true)) {
        if ((letter >= 'a' && letter <= 'z') || (letter >= 'A' && letter <= 'Z')) key += letter;
      }
    }
  }
  if (key.empty()) key = "NN";
  key += r.year;
  // Only the page's digits: a data file that never went through the check
  // may hold anything there, and a key must stay one BibTeX word.
  std::string page;
  for (char c : r.pages) {
    if (IsDigit(c)) page += c;
  }
  if (!page.empty()) key += "-" + page;
  return key;
}

// Keeps only a reference to the format, which must outlive the writer; rows of Formats() do.
ReferenceWriter::ReferenceWriter(const BibFormat& format, Output output)
    : format_(format), output_(std::move(output)) {}

std::string ReferenceWriter::UniqueKey(const Reference& reference) {
  const std::string base = BaseKey(reference);
  std::string key = base;
  // Counts from 1 again for every repeated base: n = 1 gives "b", n = 25 "z", n = 26 "bb". Each
  // candidate is checked against all keys handed out so far.
  for (int n = 1; keys_.count(key) != 0; ++n) {
    // b, c, ... z, then ba, bb ...: a base key never ends in a letter after its page.
    std::string suffix;
    for (int v = n; v > 0; v = (v - 1) / 25) suffix.insert(suffix.begin(), static_cast<char>('b' + (v - 1) % 25));
    key = base + suffix;
  }
  keys_.insert(key);
  return key;
}

void ReferenceWriter::Start() {
  if (started_) return;
  started_ = true;
  if (!format_.head.empty()) output_(format_.head);
}

void ReferenceWriter::Add(const ArticleRecord& article) {
  Start();
  if (format_.write == nullptr) return;
  Reference r = ReferenceOf(article);
  r.key = UniqueKey(r);
  // Written before an entry, not after one, so that no separator trails the last.
  if (any_ && !format_.separator.empty()) output_(format_.separator);
  output_(format_.write(r, Cp850ToUtf8(article.authors)));
  any_ = true;
}

void ReferenceWriter::Finish() {
  // Without any Add the head is still due here: an empty CSL JSON export becomes "[", then "]".
  Start();
  if (any_ && !format_.afterLast.empty()) output_(format_.afterLast);
  if (!format_.tail.empty()) output_(format_.tail);
}

StatusCode WriteHitReferences(const BibFormat& format, Database& database, const SearchRequest& request,
                              FileHandle out) {
  StatusCode written = kOk;
  ReferenceWriter writer(format, [out, &written](std::string_view text) {
    // After the first failure later text is dropped, Finish's included, and the first error is
    // kept.
    if (written == kOk) written = FileWriteAll(out, text.data(), text.size());
  });
  const StatusCode status = ListHitRecords(database, request, [&](const ArticleRecord& article) {
    writer.Add(article);
    return written == kOk;  // nothing more once the output fails
  });
  writer.Finish();
  // The output's failure comes first, as it is what made the callback stop the listing.
  return written != kOk ? written : status;
}

}  // namespace vesko::bib
