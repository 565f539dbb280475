/*
 * Holds the table of bibliography formats and answers every question about them by walking its
 * rows. A null write or read function marks a direction a format lacks, and the lookups and
 * help-text lists filter on that. The row order counts twice: it is the order of the lists, and
 * the first matching row wins a lookup.
 */
#include "bib_format.h"

namespace vesko::bib {

namespace {

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// "a, b oder c".
std::string Listed(const std::vector<std::string>& items) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    // " oder " comes only before the last item: one item stands alone, two give "a oder b".
    if (i > 0) out += i + 1 == items.size() ? " oder " : ", ";
    out += items[i];
  }
  return out;
}

}  // namespace

const std::vector<BibFormat>& Formats() {
  // Built once and never changed, so the row pointers the lookups return stay valid. Two rows
  // share the extension "txt": the listing has no reader, so an import of .txt reaches the
  // nameless last row.
  static const std::vector<BibFormat> kFormats = {
      {"text", "Trefferliste", "txt", "text/plain; charset=utf-8", "", "", "", "", nullptr, nullptr},
      {"bibtex", "BibTeX", "bib", "application/x-bibtex; charset=utf-8", "", "", "", "", BibtexEntry,
       ReadBibtex},
      {"ris", "RIS", "ris", "application/x-research-info-systems; charset=utf-8", "", "", "", "",
       RisEntry, ReadRis},
      {"csl-json", "CSL JSON", "json", "application/vnd.citationstyles.csl+json; charset=utf-8",
       "[\n", ",\n", "\n", "]\n", CslJsonEntry, ReadCslJson},
      {"csv", "CSV", "csv", "text/csv; charset=utf-8", kCsvHeader, "", "", "", CsvRow, nullptr},
      {"", "Text (neun Zeilen je Artikel)", "txt", "text/plain; charset=utf-8", "", "", "", "", nullptr,
       ReadArticleText},
  };
  return kFormats;
}

const BibFormat* ExportFormatNamed(std::string_view name) {
  for (const BibFormat& format : Formats()) {
    // The empty check keeps an empty name from matching the import-only row. The "text" row is
    // returned too, though its write is null.
    if (!format.name.empty() && format.name == name) return &format;
  }
  return nullptr;
}

const BibFormat* ImportFormatOf(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  // Only the part after the last slash counts, so a dot in a directory name is no extension:
  // "a.b/refs" has none, "a.b/refs.old.RIS" gives "ris".
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return nullptr;
  std::string extension;
  for (char c : name.substr(dot + 1)) extension += AsciiLower(c);
  for (const BibFormat& format : Formats()) {
    if (format.read != nullptr && format.extension == extension) return &format;
  }
  return nullptr;
}

std::string ExportNames(bool withListing) {
  std::vector<std::string> names;
  for (const BibFormat& format : Formats()) {
    // Tests the write function, not the name: a named format without one appears only when
    // withListing is set.
    if (!format.name.empty() && (format.write != nullptr || withListing)) names.emplace_back(format.name);
  }
  return Listed(names);
}

std::string ImportExtensions() {
  std::vector<std::string> extensions;
  for (const BibFormat& format : Formats()) {
    if (format.read != nullptr) extensions.push_back("." + std::string(format.extension));
  }
  return Listed(extensions);
}

std::string ImportLabels() {
  std::vector<std::string> labels;
  for (const BibFormat& format : Formats()) {
    if (format.read != nullptr) labels.emplace_back(format.label);
  }
  return Listed(labels);
}

std::string ImportOperands() {
  std::string out;
  for (const BibFormat& format : Formats()) {
    // The bar goes before each operand but the first, giving
    // "DATEI.bib|DATEI.ris|DATEI.json|DATEI.txt".
    if (format.read != nullptr) out += (out.empty() ? "DATEI." : "|DATEI.") + std::string(format.extension);
  }
  return out;
}

}  // namespace vesko::bib
