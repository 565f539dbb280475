// BibTeX both ways: entries written as biblatex reads them, and files read
// through btparse in a child process (bib_btparse.cpp), whose answer is
// taken here.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "bib_btparse.h"
#include "bib_format.h"
#include "bib_import.h"
#include "bib_text.h"
#include "file_access.h"
#include "status.h"

namespace vesko::bib {

namespace {


// True when a word of `name` is "and" in any case: BibTeX splits names there.
bool HasAndWord(std::string_view name) {
  std::size_t start = 0;
  while (start < name.size()) {
    std::size_t end = name.find(' ', start);
    if (end == std::string_view::npos) end = name.size();
    const std::string_view word = name.substr(start, end - start);
    if (word.size() == 3 && (word[0] | 0x20) == 'a' && (word[1] | 0x20) == 'n' &&
        (word[2] | 0x20) == 'd') {
      return true;
    }
    start = end + 1;
  }
  return false;
}

std::string BibtexName(const Person& person) {
  std::string name = UnicodeToTex(PersonText(person));
  // A comma would turn the name around and an "And" split it in two; braces
  // keep it one name as written.
  const bool braced = name.find(',') != std::string::npos || HasAndWord(name);
  return braced ? "{" + name + "}" : name;
}

}  // namespace

std::string BibtexEntry(const Reference& r, const std::string& /*authorsLine*/) {
  std::string out = "@article{" + r.key + ",\n";
  auto field = [&out](const char* name, const std::string& value, bool tex = true) {
    if (value.empty()) return;
    out += "  ";
    out += name;
    out += " = {";
    out += tex ? UnicodeToTex(value) : value;
    out += "},\n";
  };
  std::string authors;
  for (const Person& p : r.authors) authors += (authors.empty() ? "" : " and ") + BibtexName(p);
  field("author", authors, false);
  field("title", r.title);
  field("subtitle", r.subtitle);
  field("journal", r.journal);
  field("year", r.year);
  field("number", r.issue);
  field("pages", r.pages);
  field("keywords", r.keywords);
  field("note", r.note);
  field("langid", r.language);
  field("editorsign", r.editorSign);
  field("authorsjoin", r.authorsJoin);
  out += "}\n\n";
  return out;
}

namespace {

// The system's reason in the program's own German words.
std::string SystemReason(int error) {
  const char* text = StoredStatusText(StatusFromRuntimeError(error));
  return text != nullptr ? text + 1 : "Fehler des Systems (" + std::to_string(error) + ")";
}

class Reader {
 public:
  explicit Reader(const std::string& data) : data_(data) {}
  bool AtEnd() const { return pos_ >= data_.size(); }
  bool Byte(char& c) {
    if (pos_ >= data_.size()) return false;
    c = data_[pos_++];
    return true;
  }
  bool String(std::string& s) {
    std::uint32_t n = 0;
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
                         &r.keywords, &r.note, &r.editorSign, &r.language, &r.authorsJoin, &r.fault,
                         &r.warning}) {
    if (!in.String(*s)) return false;
  }
  char article = '0';
  std::size_t n = 0;
  if (!in.Byte(article) || !in.Count(n)) return false;
  r.journalArticle = article == '1';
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
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return "";
  std::string error = "der BibTeX-Leser ist an dieser Datei gescheitert";
  if (WIFSIGNALED(status)) error += " (Signal " + std::to_string(WTERMSIG(status)) + ")";
  else if (WIFEXITED(status)) error += " (Rückgabewert " + std::to_string(WEXITSTATUS(status)) + ")";
  return error;
}

// The child's answer into `data`, up to `maxAnswer` bytes; false when it
// grew beyond them (the child is killed then).
bool ReadAnswer(int fd, pid_t child, std::size_t maxAnswer, std::string& data) {
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return true;
    data.append(buffer, static_cast<std::size_t>(n));
    if (data.size() > maxAnswer) {
      ::kill(child, SIGKILL);
      return false;
    }
  }
}

}  // namespace

bool ReadBibtex(std::string_view text, const std::string& fileName, std::vector<Reference>& entries,
                std::string& error) {
  if (ParseBibtexInChild == nullptr) {
    error = "dieses Programm enthält den BibTeX-Leser nicht (vesko import)";
    return false;
  }
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
    error = std::string("Prozess für den BibTeX-Leser nicht möglich: ") + SystemReason(errno);
    return false;
  }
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
    ParseBibtexInChild(text, fileName, pipeFds[1]);
  }
  ::close(pipeFds[1]);
  // Entries that grow far beyond their file do so through macros; the
  // answer is bounded so the import itself stays small.
  const std::size_t maxAnswer = std::min((std::size_t{64} << 20) + 16 * text.size(), std::size_t{256} << 20);
  std::string data;
  const bool tooLarge = !ReadAnswer(pipeFds[0], child, maxAnswer, data);
  ::close(pipeFds[0]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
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
  if (entries.size() > kMaxEntries) {
    error = TooManyEntries();
    return false;
  }
  return true;
}

}  // namespace vesko::bib
