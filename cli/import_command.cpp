#include "import_command.h"

#include <cstdio>
#include <optional>

#include "article.h"
#include "bib_format.h"
#include "bib_import.h"
#include "command_line.h"
#include "command_support.h"
#include "file_access.h"

namespace vesko::bib {

namespace {

// The formats are listed from the format table.
std::string ImportUsage() {
  return "Aufruf: vesko import " + ImportOperands() + "\n"
    "                    [--magazine NAME=BUCHSTABE ...] [-o NACHTRAG.ZRI]\n"
    "Liest Zeitschriftenartikel aus " + ImportLabels() + "\n"
    "und schreibt sie als Nachtragsdatei (Codepage 850) nach NACHTRAG.ZRI oder auf die\n"
    "Standardausgabe; „vesko append“ hängt sie an ein Register an. Was nicht passt,\n"
    "meldet je eine Zeile auf der Standardfehlerausgabe. Eine Textdatei (UTF-8) hält\n"
    "die neun Zeilen je Artikel wie die Datendatei; ein Zeichen, das Codepage 850\n"
    "nicht kennt, wird nicht ersetzt: der Artikel wird mit der Zeile gemeldet.\n"
    "\n"
    "  --magazine NAME=BUCHSTABE  Zeitschrift NAME als O, M, Q oder P übernehmen\n"
    "                             (Vorgabe: Orb=O, Mirel=M, Qu=Q, Portlin=P)\n"
    "  -o, --output NACHTRAG.ZRI  Ausgabedatei (nie DATEI selbst, nie eine Datei eines\n"
    "                             Registers)\n"
    "Rückgabewert: 0 alle Einträge übernommen, 1 Einträge übersprungen oder keiner\n"
    "übernommen, während NACHTRAG.ZRI schon besteht (sie bleibt unverändert), 2 Fehler.\n";
}

using cli::kExitFailure;
using cli::kExitOk;
constexpr int kExitSkipped = cli::kExitFaulty;
// Far beyond any bibliography; keeps a wrong file from filling the memory.
constexpr std::size_t kMaxInputBytes = 256 * 1024 * 1024;

int Failure(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  return kExitFailure;
}

// The whole file, read only when it is a regular file (a FIFO or a device
// would block or never end).
bool ReadInput(const std::string& path, std::string& text, std::string& error) {
  const StatusCode status = FileReadWhole(path, kMaxInputBytes, text);
  if (status == kOk) return true;
  error = status == kNotRegularFile ? "Die Datei " + path + " ist keine reguläre Datei"
          : status == kFileTooLarge ? "Die Datei " + path + " ist zu groß"
                                    : "Die Datei " + path + " kann nicht gelesen werden: " +
                                          cli::OneLineMessage(status);
  return false;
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

namespace {

struct Counts {
  int taken = 0, skipped = 0, cut = 0;
};

// The entries as an update file's articles into `bytes`; each one skipped,
// cut or changed is told on standard error.
void MapEntries(const std::vector<Reference>& entries, const MagazineMap& magazines,
                std::string& bytes, Counts& counts) {
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const Reference& r = entries[i];
    Mapping m = MapReference(r, magazines);
    if (m.taken && counts.taken == kMaxArticles) {
      m.taken = false;
      m.skipped.push_back("mehr als " + std::to_string(kMaxArticles) + " Artikel in einer Formulardatei");
    }
    std::vector<std::string> why;
    if (!m.taken) {
      ++counts.skipped;
      why.push_back("übersprungen: " + Joined(m.skipped, "; "));
    } else {
      ++counts.taken;
      bytes += EncodeArticle(m.article);
      if (!m.cut.empty()) {
        ++counts.cut;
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
}

// The entries of the file at `input` in its format; an exit status when it
// cannot be read (told on standard error).
std::optional<int> ReadFileEntries(const std::string& input, const BibFormat& format,
                               std::vector<Reference>& entries) {
  std::string text, error;
  if (!ReadInput(input, text, error)) return Failure(error);
  if (!format.read(text, input, entries, error)) return Failure("Die Datei " + input + " ist nicht lesbar: " + error);
  return std::nullopt;
}

// The update's bytes to the file the user named, or to standard output.
std::optional<int> WriteUpdate(const std::optional<std::string>& output, const std::string& bytes) {
  if (output) {
    if (std::string failed = cli::WriteOutput(*output, bytes); !failed.empty()) return Failure(failed);
  } else if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size() || std::fflush(stdout) != 0) {
    return Failure("Die Standardausgabe kann nicht geschrieben werden");
  }
  return std::nullopt;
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
      ImportUsage(),
      {"DATEI"},
      {{"--magazine", true, [&magazines](const std::string& v) { return AddMagazine(v, magazines); }},
       {"--output", true, outputOption},
       {"-o", true, outputOption}}};
  std::vector<std::string> operands;
  if (auto exit = cli::ParseCommandLine(line, args, operands)) return *exit;
  const std::string& input = operands[0];
  const BibFormat* format = ImportFormatOf(input);
  if (format == nullptr) {
    return cli::UsageError("import", "unbekanntes Format " + cli::Quoted(input) + " (erwartet " +
                                         ImportExtensions() + ")");
  }
  // Refused before any work, so a wrong -o costs nothing.
  if (output) {
    if (std::string refused = cli::RefusedOutput(*output, {input}); !refused.empty()) {
      return Failure(refused);
    }
  }
  std::vector<Reference> entries;
  if (auto exit = ReadFileEntries(input, *format, entries)) return *exit;
  std::string bytes;
  Counts counts;
  MapEntries(entries, magazines, bytes, counts);
  // An update without articles is no data file: nothing is written then.
  if (counts.taken > 0) {
    if (auto exit = WriteUpdate(output, bytes)) return *exit;
  }
  std::fprintf(stderr, "%d übernommen, %d übersprungen, %d gekürzt\n", counts.taken, counts.skipped,
               counts.cut);
  if (counts.taken > 0) return counts.skipped == 0 ? kExitOk : kExitSkipped;
  std::fprintf(stderr, "Keine Artikel übernommen, keine Ausgabe geschrieben\n");
  // A file already under the output's name is not this import's: it stays
  // as it is, and a script that appends the output next stops here.
  PathKind kind = PathKind::kMissing;
  if (output && FileExists(*output, kind) == kOk && kind != PathKind::kMissing) {
    std::fprintf(stderr, "Die vorhandene Datei %s bleibt unverändert; sie stammt nicht aus diesem Import\n",
                 Printable(*output).c_str());
    return kExitSkipped;
  }
  return counts.skipped == 0 ? kExitOk : kExitSkipped;
}

}  // namespace vesko::bib
