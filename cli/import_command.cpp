#include "import_command.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "article.h"
#include "bib_import.h"
#include "command_line.h"

namespace vesko::bib {

const char* const kImportUsage =
    "Aufruf: vesko import DATEI.bib|DATEI.ris|DATEI.json [--magazine NAME=BUCHSTABE ...]\n"
    "                    [-o UPDATE.ZRI]\n"
    "Liest Zeitschriftenartikel aus BibTeX, RIS oder CSL JSON und schreibt sie als\n"
    "Datendatei (Codepage 850) nach UPDATE.ZRI oder auf die Standardausgabe; „vesko append“\n"
    "hängt sie an ein Register an. Was nicht passt, meldet je eine Zeile auf der\n"
    "Standardfehlerausgabe.\n"
    "\n"
    "  --magazine NAME=BUCHSTABE  Zeitschrift NAME als O, M, Q oder P übernehmen\n"
    "                             (Vorgabe: Orb=O, Mirel=M, Qu=Q, Portlin=P)\n"
    "  -o, --output UPDATE.ZRI    Ausgabedatei (nie eine Datei eines Registers)\n"
    "Rückgabewert: 0 alle Einträge übernommen, 1 Einträge übersprungen, 2 Fehler.\n";

namespace {

using cli::kExitFailure;
using cli::kExitOk;
constexpr int kExitSkipped = cli::kExitFaulty;
// Far beyond any bibliography; keeps a wrong file from filling the memory.
constexpr off_t kMaxInputBytes = 256 * 1024 * 1024;

int Failure(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  return kExitFailure;
}

// The whole file, read only when it is a regular file (a FIFO or a device
// would block or never end).
bool ReadInput(const std::string& path, std::string& text, std::string& error) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    error = "Die Datei " + path + " kann nicht gelesen werden: " + std::strerror(errno);
    return false;
  }
  struct stat info {};
  bool ok = ::fstat(fd, &info) == 0;
  if (ok && !S_ISREG(info.st_mode)) {
    error = "Die Datei " + path + " ist keine reguläre Datei";
    ok = false;
  } else if (ok && info.st_size > kMaxInputBytes) {
    error = "Die Datei " + path + " ist zu groß";
    ok = false;
  }
  char buffer[65536];
  while (ok) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = "Die Datei " + path + " kann nicht gelesen werden: " + std::strerror(errno);
      ok = false;
    }
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
    if (static_cast<off_t>(text.size()) > kMaxInputBytes) {
      error = "Die Datei " + path + " ist zu groß";
      ok = false;
    }
  }
  ::close(fd);
  return ok;
}

bool SameExtension(const std::string& path, const char* ext) {
  std::size_t slash = path.rfind('/');
  std::size_t dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
  return strcasecmp(path.c_str() + dot + 1, ext) == 0;
}

// Why the output may not go to `path`, or "" when it may. It never replaces
// a register's data file or a file named like its companions, nor a link
// (a dangling one would make a file elsewhere) or anything but a regular file.
std::string RefusedOutput(const std::string& path) {
  const std::string owned = "Die Ausgabe darf keine Datei eines Registers überschreiben: " + path;
  for (const char* ext : kCompanionExtensions) {
    if (SameExtension(path, ext)) return owned;
  }
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return "";
  if (S_ISLNK(info.st_mode)) return "Die Ausgabe " + path + " ist ein Verweis; bitte die Zieldatei selbst angeben";
  if (!S_ISREG(info.st_mode)) return "Die Ausgabe " + path + " ist keine reguläre Datei";
  if (SameExtension(path, "FRM")) return owned;
  for (const char* ext : kCompanionExtensions) {
    std::string companion;
    struct stat other {};
    if (DerivedPath(path, ext, companion) == kOk && ::lstat(companion.c_str(), &other) == 0) return owned;
  }
  return "";
}

// Holds back Ctrl-C and the like while the temporary file exists, so it is
// renamed or removed before the signal ends the process. A file size limit
// fails the write instead of killing it.
class HeldSignals {
 public:
  HeldSignals() {
    sigset_t held;
    sigemptyset(&held);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&held, sig);
    ::sigprocmask(SIG_BLOCK, &held, &savedMask_);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGXFSZ, &ignore, &savedFileSize_);
  }
  ~HeldSignals() {
    ::sigaction(SIGXFSZ, &savedFileSize_, nullptr);
    ::sigprocmask(SIG_SETMASK, &savedMask_, nullptr);
  }
  HeldSignals(const HeldSignals&) = delete;
  HeldSignals& operator=(const HeldSignals&) = delete;

 private:
  sigset_t savedMask_;
  struct sigaction savedFileSize_ {};
};

// Writes beside the target and renames, so a failed write leaves an old
// file whole and a reader never sees half an update.
std::string WriteOutput(const std::string& path, const std::string& bytes) {
  HeldSignals held;
  std::size_t slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string temp = dir + "." + name + ".XXXXXX";
  std::vector<char> pattern(temp.begin(), temp.end());
  pattern.push_back('\0');
  int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) return "Die Datei " + path + " kann nicht geschrieben werden: " + std::strerror(errno);
  temp = pattern.data();
  mode_t mask = ::umask(0);
  ::umask(mask);
  bool ok = ::fchmod(fd, 0666 & ~mask) == 0;
  std::size_t done = 0;
  while (ok && done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<std::size_t>(n);
  }
  ok = ::fsync(fd) == 0 && ok;
  ok = ::close(fd) == 0 && ok;
  ok = ok && ::rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) {
    std::string why = std::strerror(errno);
    ::unlink(temp.c_str());
    return "Die Datei " + path + " kann nicht geschrieben werden: " + why;
  }
  return "";
}

// Keys and names come from the file: control characters (a terminal's
// escape sequences among them) are shown as "?".
std::string Printable(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte == 0x7F) {
      out += '?';
    } else if (byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xA0) {
      out += '?';  // U+0080 to U+009F
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string Joined(const std::vector<std::string>& items, const char* separator) {
  std::string out;
  for (const std::string& item : items) out += (out.empty() ? "" : separator) + item;
  return out;
}

}  // namespace

int ImportCommand(const std::vector<std::string>& args) {
  std::optional<std::string> output;
  MagazineMap magazines = DefaultMagazines();
  auto outputOption = [&output](const std::string& value) {
    output = value;
    return !value.empty();
  };
  const cli::CommandLine line{
      "import",
      kImportUsage,
      {"DATEI"},
      {{"--magazine", true, [&magazines](const std::string& v) { return AddMagazine(v, magazines); }},
       {"--output", true, outputOption},
       {"-o", true, outputOption}}};
  std::vector<std::string> operands;
  if (auto exit = cli::ParseCommandLine(line, args, operands)) return *exit;
  const std::string& input = operands[0];
  SourceFormat format;
  if (!SourceFormatOf(input, format)) {
    return cli::UsageError("import", "unbekanntes Format " + cli::Quoted(input) + " (erwartet .bib, .ris oder .json)");
  }
  // Refused before any work, so a wrong -o costs nothing.
  if (output) {
    if (std::string refused = RefusedOutput(*output); !refused.empty()) return Failure(refused);
  }

  std::string text, error;
  if (!ReadInput(input, text, error)) return Failure(error);
  std::vector<Reference> entries;
  bool read = format == SourceFormat::kBibtex ? ReadBibtex(text, input, entries, error)
              : format == SourceFormat::kRis  ? ReadRis(text, entries, error)
                                              : ReadCslJson(text, entries, error);
  if (!read) return Failure("Die Datei " + input + " ist nicht lesbar: " + error);

  std::string bytes;
  int taken = 0, skipped = 0, cut = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const Reference& r = entries[i];
    Mapping m = MapReference(r, magazines);
    if (m.taken && taken == kMaxArticles) {
      m.taken = false;
      m.skipped.push_back("mehr als " + std::to_string(kMaxArticles) + " Artikel in einer Datendatei");
    }
    std::vector<std::string> why;
    if (!m.taken) {
      ++skipped;
      why.push_back("übersprungen: " + Joined(m.skipped, "; "));
    } else {
      ++taken;
      bytes += ArticleBytes(m.article);
      if (!m.cut.empty()) {
        ++cut;
        why.push_back("gekürzt: " + Joined(m.cut, "; "));
      }
      if (!m.replaced.empty()) why.push_back("Zeichen ersetzt: " + Joined(m.replaced, ", "));
    }
    if (!r.warning.empty()) why.push_back("Hinweis des Lesers: " + r.warning);
    if (!why.empty()) {
      std::string key = r.key.empty() ? "Eintrag " + std::to_string(i + 1) : r.key;
      std::fprintf(stderr, "%s\n", Printable(key + ": " + Joined(why, "; ")).c_str());
    }
  }

  // An update without articles is no data file: nothing is written then.
  if (taken > 0) {
    if (output) {
      if (std::string failed = WriteOutput(*output, bytes); !failed.empty()) return Failure(failed);
    } else if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size() || std::fflush(stdout) != 0) {
      return Failure("Die Standardausgabe kann nicht geschrieben werden");
    }
  }
  // An older update under the output's name would pass for this import's
  // result (and be appended twice): it goes.
  bool removed = false;
  if (taken == 0 && output) {
    if (::unlink(output->c_str()) == 0) {
      removed = true;
    } else if (errno != ENOENT) {
      return Failure("Die alte Datei " + *output + " kann nicht entfernt werden: " + std::strerror(errno));
    }
  }
  std::fprintf(stderr, "%d übernommen, %d übersprungen, %d gekürzt\n", taken, skipped, cut);
  if (taken == 0) std::fprintf(stderr, "Keine Artikel übernommen, keine Ausgabe geschrieben\n");
  if (removed) std::fprintf(stderr, "Die alte Datei %s wurde entfernt\n", Printable(*output).c_str());
  return skipped == 0 ? kExitOk : kExitSkipped;
}

}  // namespace vesko::bib
