// BibTeX through btparse, run in a child process: the library keeps static
// state between entries and ends the process on some inputs (exit or abort),
// so the import sees a failed child instead of dying with it.
#include <btparse.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "bib_import.h"
#include "bib_text.h"
#include "file_access.h"

namespace vesko::bib {

namespace {

// ----- the child's side -----

std::string Lower(std::string_view text) {
  // Only A to Z change, whatever the locale, so the bytes of UTF-8 letters pass through as they
  // are.
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Joins the tokens btparse made of one name part, so "de" and "la" become "de la", and decodes the
// TeX only afterwards, on the joined text. A part the name lacks has length 0 and gives "".
std::string NamePart(bt_name* name, bt_namepart part, std::vector<std::string>* unknown) {
  std::string out;
  for (int i = 0; i < name->part_len[part]; ++i) {
    if (!out.empty()) out += ' ';
    out += name->parts[part][i];
  }
  return TexToUnicode(out, unknown);
}

void ReadAuthors(char* text, const std::string& fileName, int line, Reference& r,
                 std::vector<std::string>* unknown) {
  bt_stringlist* list = bt_split_list(text, const_cast<char*>("and"), const_cast<char*>(fileName.c_str()),
                                      line, const_cast<char*>("name"));
  if (list == nullptr) return;
  for (int i = 0; i < list->num_items; ++i) {
    if (list->items[i] == nullptr) continue;
    Person p;
    // The closing "and others" of a BibTeX list is kept as a literal, not split, or it would look
    // like a person with that family name.
    if (std::strcmp(list->items[i], "others") == 0) {
      p.literal = "others";
      r.authors.push_back(p);
      continue;
    }
    bt_name* name = bt_split_name(list->items[i], const_cast<char*>(fileName.c_str()), line, i);
    if (name == nullptr) continue;
    p.given = NamePart(name, BTN_FIRST, unknown);
    p.particle = NamePart(name, BTN_VON, unknown);
    p.family = NamePart(name, BTN_LAST, unknown);
    p.suffix = NamePart(name, BTN_JR, unknown);
    // The parts belong to the btparse name, so they may be freed only now that NamePart has copied
    // all four into strings.
    bt_free_name(name);
    r.authors.push_back(p);
  }
  bt_free_list(list);
}

// Builds the reference of an entry that parsed without error. Journal and date variants are
// gathered in locals first and settled after the loop, so the order of the fields in the file does
// not matter for them.
Reference EntryReference(AST* entry, const std::string& fileName) {
  Reference r;
  const char* key = bt_entry_key(entry);
  r.key = key != nullptr ? key : "";
  r.type = Lower(bt_entry_type(entry) != nullptr ? bt_entry_type(entry) : "");
  // Must be tested before the "@" is put in front: "Article" becomes "article", matches here, and
  // is then stored as "@article".
  r.journalArticle = r.type == "article";
  r.type = "@" + r.type;
  std::string journaltitle, shortjournal, date;
  std::vector<std::string> unknown;
  char* fieldName = nullptr;
  for (AST* field = bt_next_field(entry, nullptr, &fieldName); field != nullptr;
       field = bt_next_field(entry, field, &fieldName)) {
    char* raw = bt_get_text(field);
    if (raw == nullptr || fieldName == nullptr) continue;
    std::string name = Lower(fieldName);
    if (name == "author") {
      // Authors go to a list of persons, and ReadAuthors decodes each name part after splitting;
      // decoding the whole value first could turn braces that hold a name together into nothing.
      ReadAuthors(raw, fileName, field->line, r, &unknown);
      continue;
    }
    // Only the fields the register keeps are decoded (and their unknown TeX reported).
    std::string* into = name == "title"          ? &r.title
                        : name == "subtitle"     ? &r.subtitle
                        : name == "journal"      ? &r.journal
                        : name == "journaltitle" ? &journaltitle
                        : name == "shortjournal" ? &shortjournal
                        : name == "year"         ? &r.year
                        : name == "date"         ? &date
                        : name == "number" || (name == "issue" && r.issue.empty()) ? &r.issue
                        : name == "pages"        ? &r.pages
                        : name == "keywords"     ? &r.keywords
                        : name == "note"         ? &r.note
                        : name == "langid" || (name == "language" && r.language.empty()) ? &r.language
                        : name == "editorsign"   ? &r.editorSign
                                                 : nullptr;
    // "number" wins over "issue" and "langid" over "language" in either order: the stronger name
    // overwrites, while the weaker one is taken only as long as the target is still empty.
    if (into != nullptr) *into = TexToUnicode(raw, &unknown);
  }
  // With journal "A" and journaltitle "B", A stays the journal and B becomes an alternative; with
  // journaltitle alone, B is the journal. A shortjournal is only ever an alternative.
  if (r.journal.empty()) r.journal = journaltitle;
  else if (!journaltitle.empty()) r.journalAlternatives.push_back(journaltitle);
  if (!shortjournal.empty()) r.journalAlternatives.push_back(shortjournal);
  // The date is taken over as written, so "2005-03" becomes the year text when the entry has no
  // year field.
  if (r.year.empty()) r.year = date;
  if (!unknown.empty()) {
    r.warning = "TeX-Befehle als Text übernommen:";
    for (const std::string& u : unknown) r.warning += " " + u;
  }
  return r;
}

// Records on the pipe: 'E' and an entry's strings, or 'M' and a message that
// belongs to no entry. Strings are a 32-bit length and the bytes.
void PutString(std::string& out, const std::string& text) {
  // The length is in the machine's own byte order, which is enough between a process and its fork.
  // "abc" takes 7 bytes: 4 for the length and 3 for the text. Since no separator is used, the text
  // may hold line ends or zero bytes.
  auto n = static_cast<std::uint32_t>(text.size());
  out.append(reinterpret_cast<const char*>(&n), 4);
  out += text;
}

// The order of the fields is the format: GetEntry reads the same list, so a field added or moved
// here must be changed there too. Counts travel as decimal strings, which Reader::Count checks
// digit by digit.
void PutEntry(std::string& out, const Reference& r) {
  out += 'E';
  for (const std::string* s : {&r.key, &r.type, &r.title, &r.subtitle, &r.journal, &r.year, &r.issue,
                               &r.pages, &r.keywords, &r.note, &r.editorSign, &r.language, &r.fault,
                               &r.warning}) {
    PutString(out, *s);
  }
  out += r.journalArticle ? '1' : '0';
  PutString(out, std::to_string(r.journalAlternatives.size()));
  for (const std::string& s : r.journalAlternatives) PutString(out, s);
  PutString(out, std::to_string(r.authors.size()));
  for (const Person& p : r.authors) {
    for (const std::string* s : {&p.given, &p.particle, &p.family, &p.suffix, &p.literal}) PutString(out, *s);
  }
}

bool WriteAll(int fd, const std::string& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    // A write may take only part of the data, so the next one starts after the bytes already
    // accepted. A result of 0 counts as failure, or the loop could turn forever.
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// One message of the parser ("FILE, line 2, syntax error: ...", in English)
// in the program's words: the line and the kind of the fault.
std::string GermanMessage(std::string_view said) {
  const std::size_t at = said.find(", line ");
  std::size_t digits = at == std::string_view::npos ? 0 : at + 7;
  std::string line;
  while (digits != 0 && digits < said.size() && said[digits] >= '0' && said[digits] <= '9') {
    line += said[digits++];
  }
  const char* kind = said.find("syntax error") != std::string_view::npos    ? "Syntaxfehler"
                     : said.find("lexical error") != std::string_view::npos ? "unerwartetes Zeichen"
                     : said.find("warning") != std::string_view::npos       ? "Warnung"
                                                                            : "Fehler";
  return (line.empty() ? std::string("BibTeX-Leser: ") : "Zeile " + line + ": ") + kind;
}

// What the parser wrote to standard error since the last call, one line.
std::string NewMessages(int fd, off_t& seen) {
  std::string text;
  char buffer[4096];
  for (;;) {
    // pread leaves the file position alone. The descriptor shares its position with standard error
    // through dup2, so a plain read with a seek would move the place where the parser writes its
    // next message. `seen` keeps the reading position instead, and each message is fetched once.
    ssize_t n = ::pread(fd, buffer, sizeof buffer, seen);
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
    seen += n;
  }
  std::string out;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    // Empty lines are dropped; several messages are joined with "; ".
    if (end > start) {
      out += (out.empty() ? "" : "; ") +
             GermanMessage(std::string_view(text).substr(start, end - start));
    }
    start = end + 1;
  }
  return out;
}

// The system's reason in the program's own German words.
std::string SystemReason(int error) {
  // An error number without a stored text is shown as the number itself, so the user still has
  // something to look up.
  const char* text = StoredStatusText(StatusFromRuntimeError(error));
  return text != nullptr ? text + 1 : "Fehler des Systems (" + std::to_string(error) + ")";
}

// @string macros may double at each definition, so a file of a few lines
// can ask for terabytes: the parser gets what the process has plus this.
constexpr rlim_t kParserAllowance = rlim_t{512} << 20;

// Limits the address space of the calling process, which is why it runs only in the child. The
// first number in statm is the current size in pages: 5000 pages of 4096 bytes are 20480000 bytes,
// and the allowance comes on top. A fixed limit would not do, as the child starts with everything
// the parent had mapped. If the size cannot be read, no limit is set.
void LimitMemory() {
  std::string statm;
  if (FileReadWhole("/proc/self/statm", 4096, statm) != kOk) return;
  char* end = nullptr;
  const unsigned long pages = std::strtoul(statm.c_str(), &end, 10);
  if (end == statm.c_str()) return;
  const rlim_t limit = static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + kParserAllowance;
  // The hard limit is lowered as well, so an unprivileged process cannot raise it again.
  const rlimit bound{limit, limit};
  ::setrlimit(RLIMIT_AS, &bound);
}

// Parses the whole text and sends the records through `out`. It leaves only by _exit, so the exit
// handlers and stdio buffers inherited from the parent are not run or flushed a second time. Code
// 3 means the setup failed, 4 that the pipe could not be written; ChildFailure shows the number.
[[noreturn]] void ParseInChild(std::string_view text, const std::string& fileName, int out) {
  LimitMemory();
  // The parser reports on standard error; a file collects it for the entries.
  FILE* messages = std::tmpfile();
  if (messages == nullptr || ::dup2(fileno(messages), STDERR_FILENO) < 0) _exit(3);
  off_t seen = 0;
  FILE* in = ::fmemopen(const_cast<char*>(text.data()), text.size(), "r");
  if (in == nullptr) _exit(3);
  bt_initialize();
  // Field values come with macros expanded, pieces joined and whitespace collapsed. Macro
  // definitions skip the collapsing, since a blank at the end of a @string counts once it is
  // joined to another piece.
  bt_set_stringopts(BTE_REGULAR, BTO_FULL);
  bt_set_stringopts(BTE_MACRODEF, BTO_MACRO);
  // The month names every BibTeX style defines.
  const char* const months[][2] = {{"jan", "January"}, {"feb", "February"}, {"mar", "March"},
                                   {"apr", "April"},   {"may", "May"},      {"jun", "June"},
                                   {"jul", "July"},    {"aug", "August"},   {"sep", "September"},
                                   {"oct", "October"}, {"nov", "November"}, {"dec", "December"}};
  // Without these, "month = mar" would draw a warning about an undefined macro, and it would end
  // up in the entry's warning although the month is not kept.
  for (const auto& month : months) {
    bt_add_macro_text(const_cast<char*>(month[0]), const_cast<char*>(month[1]), nullptr, 0);
  }
  std::string batch;
  boolean ok = 0;
  std::size_t regular = 0;  // one more than allowed tells the parent there are too many
  while (regular <= kMaxEntries) {
    AST* entry = bt_parse_entry(in, const_cast<char*>(fileName.c_str()), 0, &ok);
    if (entry == nullptr) break;
    // Fetched straight after parsing, before another entry can add messages of its own.
    std::string said = NewMessages(fileno(messages), seen);
    if (bt_entry_metatype(entry) == BTE_REGULAR) {
      ++regular;
      Reference r;
      if (ok) {
        r = EntryReference(entry, fileName);
        if (!said.empty()) r.warning = r.warning.empty() ? said : said + "; " + r.warning;
      } else {
        // An entry with a syntax error is still sent, with its key if it has one and a fault but
        // no fields, so it counts as an entry and can be named to the user.
        const char* key = bt_entry_key(entry);
        r.key = key != nullptr ? key : "";
        r.fault = said.empty() ? "Syntaxfehler" : said;
      }
      PutEntry(batch, r);
    } else if (!said.empty()) {
      batch += 'M';
      PutString(batch, said);
    }
    bt_free_ast(entry);
    // Sending in pieces of about 64 KiB saves system calls and keeps the child from holding the
    // whole answer. A write blocks while the pipe is full, until the parent reads on.
    if (batch.size() > 65536) {
      if (!WriteAll(out, batch)) _exit(4);
      batch.clear();
    }
  }
  // Whatever the parser said at the end of the input, after the last entry, belongs to no entry.
  if (std::string said = NewMessages(fileno(messages), seen); !said.empty()) {
    batch += 'M';
    PutString(batch, said);
  }
  if (!WriteAll(out, batch)) _exit(4);
  _exit(0);
}

// ----- the parent's side -----

class Reader {
 public:
  // Keeps a reference only, so the data must outlive the reader.
  explicit Reader(const std::string& data) : data_(data) {}
  bool AtEnd() const { return pos_ >= data_.size(); }
  bool Byte(char& c) {
    if (pos_ >= data_.size()) return false;
    c = data_[pos_++];
    return true;
  }
  bool String(std::string& s) {
    std::uint32_t n = 0;
    // pos_ never passes the end of the data, so this subtraction cannot wrap. Comparing the rest
    // with n, not pos_ + n with the size, also rules out an overflow for a garbled length.
    if (data_.size() - pos_ < 4) return false;
    std::memcpy(&n, data_.data() + pos_, 4);
    pos_ += 4;
    if (data_.size() - pos_ < n) return false;
    s.assign(data_, pos_, n);
    pos_ += n;
    return true;
  }
  bool Count(std::size_t& n) {
    std::string s;
    // Nine digits are at most 999999999, which fits even a 32-bit size.
    if (!String(s) || s.empty() || s.size() > 9) return false;
    n = 0;
    for (char c : s) {
      if (c < '0' || c > '9') return false;  // no exception for a garbled answer
      n = n * 10 + static_cast<std::size_t>(c - '0');
    }
    return true;
  }

 private:
  const std::string& data_;
  std::size_t pos_ = 0;
};

bool GetEntry(Reader& in, Reference& r) {
  for (std::string* s : {&r.key, &r.type, &r.title, &r.subtitle, &r.journal, &r.year, &r.issue, &r.pages,
                         &r.keywords, &r.note, &r.editorSign, &r.language, &r.fault, &r.warning}) {
    if (!in.String(*s)) return false;
  }
  char article = '0';
  std::size_t n = 0;
  if (!in.Byte(article) || !in.Count(n)) return false;
  r.journalArticle = article == '1';
  // The list grows with each string actually read. Reserving n places up front would let a garbled
  // count ask for a huge block.
  for (std::size_t i = 0; i < n; ++i) {
    if (!in.String(r.journalAlternatives.emplace_back())) return false;
  }
  if (!in.Count(n)) return false;
  for (std::size_t i = 0; i < n; ++i) {
    Person& p = r.authors.emplace_back();
    for (std::string* s : {&p.given, &p.particle, &p.family, &p.suffix, &p.literal}) {
      if (!in.String(*s)) return false;
    }
  }
  return true;
}

// The child's answer: its entries into `entries`, its messages (made
// printable) on standard error. False when the answer breaks off.
bool TakeAnswer(const std::string& data, std::vector<Reference>& entries) {
  // The answer may end only between two records: Byte then fails and the loop is left with
  // success. On false, the entries read so far, the broken one included, stay in `entries`.
  Reader in(data);
  char kind = 0;
  while (in.Byte(kind)) {
    if (kind == 'E') {
      if (!GetEntry(in, entries.emplace_back())) return false;
    } else if (kind == 'M') {
      std::string message;
      if (!in.String(message)) return false;
      for (char& c : message) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
      }
      std::fprintf(stderr, "%s\n", message.c_str());
    } else {
      return false;
    }
  }
  return true;
}

// Why the reader's process failed, "" when it ended well.
std::string ChildFailure(int status) {
  // An abort in the library reads "(Signal 6)", a failed setup "(Rückgabewert 3)".
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return "";
  std::string error = "der BibTeX-Leser ist an dieser Datei gescheitert";
  if (WIFSIGNALED(status)) error += " (Signal " + std::to_string(WTERMSIG(status)) + ")";
  else if (WIFEXITED(status)) error += " (Rückgabewert " + std::to_string(WEXITSTATUS(status)) + ")";
  return error;
}

}  // namespace

// Forks the reader, collects its answer to the end, waits for it and only then decodes the
// records. On false, `error` holds the reason.
bool ReadBibtex(std::string_view text, const std::string& fileName, std::vector<Reference>& entries,
                std::string& error) {
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
    error = std::string("Prozess für den BibTeX-Leser nicht möglich: ") + SystemReason(errno);
    return false;
  }
  // Output still buffered would be copied into the child, and a library that leaves through exit
  // would flush it there, so it would appear twice.
  std::fflush(nullptr);
  pid_t child = ::fork();
  if (child < 0) {
    error = std::string("Prozess für den BibTeX-Leser nicht möglich: ") + SystemReason(errno);
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    return false;
  }
  if (child == 0) {
    ::close(pipeFds[0]);
    ParseInChild(text, fileName, pipeFds[1]);
  }
  ::close(pipeFds[1]);
  // Entries that grow far beyond their file do so through macros; the
  // answer is bounded so the import itself stays small.
  const std::size_t maxAnswer = std::min((std::size_t{64} << 20) + 16 * text.size(), std::size_t{256} << 20);
  bool tooLarge = false;
  std::string data;
  char buffer[65536];
  for (;;) {
    // read returns 0 once the last write end is closed, which is why the parent has closed its
    // own. The child's end closes however it dies, so a crash ends this loop too.
    ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    data.append(buffer, static_cast<std::size_t>(n));
    if (data.size() > maxAnswer) {
      tooLarge = true;
      ::kill(child, SIGKILL);
      break;
    }
  }
  ::close(pipeFds[0]);
  // Waiting comes after reading: a child blocked on a full pipe would never exit, and both would
  // hang.
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // Tested before the exit status, as the child was killed here and would otherwise be reported as
  // failed with signal 9.
  if (tooLarge) {
    error = "die Einträge wachsen beim Lesen auf über " + std::to_string(maxAnswer >> 20) +
            " MiB (@string-Makros?)";
    return false;
  }
  if (error = ChildFailure(status); !error.empty()) return false;
  if (!TakeAnswer(data, entries)) {
    error = "die Antwort des BibTeX-Lesers ist unvollständig";
    return false;
  }
  // The child stops one entry past the limit, so a file with far too many is not read to its end
  // just to be refused.
  if (entries.size() > kMaxEntries) {
    error = TooManyEntries();
    return false;
  }
  return true;
}

}  // namespace vesko::bib
