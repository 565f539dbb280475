// The bibliography formats, one row each. `vesko search --format`, `vesko
// import`, the downloads of `vesko serve` and the help texts all take their
// formats from this table: a new format is one file and one row.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "bib_reference.h"

namespace vesko::bib {

// One entry in the format, from the article's fields in UTF-8; `authorsLine`
// is the register's own authors line in UTF-8.
using WriteEntry = std::string (*)(const Reference& reference, const std::string& authorsLine);

// Reads a whole file: every entry found goes into `entries`, an unreadable
// one with its fault set. Returns false, with `error` saying why in German,
// only for a file that cannot be read as a whole (also one of more than
// kMaxEntries entries).
using ReadEntries = bool (*)(std::string_view text, const std::string& fileName,
                             std::vector<Reference>& entries, std::string& error);

struct BibFormat {
  std::string_view name;       // --format, format= of a download; "" when not written
  std::string_view label;      // for the reader: "BibTeX"
  std::string_view extension;  // of its files, without the dot
  std::string_view mediaType;  // of a download
  // Around the entries: before the first, between two, after the last (only
  // when there was one), and at the very end.
  std::string_view head, separator, afterLast, tail;
  WriteEntry write;  // null: not written by this library
  ReadEntries read;  // null: not imported
};

// Every format in the order the help texts list them. The first, "text", is
// the listing itself, which the commands write on their own.
const std::vector<BibFormat>& Formats();

// The format named `name` that can be written (the listing "text" among
// them); null for any other name.
const BibFormat* ExportFormatNamed(std::string_view name);
// The format that imports a file named like `path` (by its extension, any
// case); null when none does.
const BibFormat* ImportFormatOf(std::string_view path);

// For help texts and messages, from the table: "text, bibtex, ris,
// csl-json oder csv" (withListing false leaves "text" out), ".bib, .ris,
// .json oder .txt", and "DATEI.bib|DATEI.ris|...".
std::string ExportNames(bool withListing);
std::string ImportExtensions();
// "BibTeX, RIS oder CSL JSON": the labels of the formats imported.
std::string ImportLabels();
std::string ImportOperands();

// The readers and writers of the rows, one file per format.
bool ReadBibtex(std::string_view text, const std::string& fileName, std::vector<Reference>& entries,
                std::string& error);
std::string BibtexEntry(const Reference& reference, const std::string& authorsLine);
bool ReadRis(std::string_view text, const std::string& fileName, std::vector<Reference>& entries,
             std::string& error);
std::string RisEntry(const Reference& reference, const std::string& authorsLine);
bool ReadCslJson(std::string_view text, const std::string& fileName, std::vector<Reference>& entries,
                 std::string& error);
std::string CslJsonEntry(const Reference& reference, const std::string& authorsLine);
bool ReadArticleText(std::string_view text, const std::string& fileName, std::vector<Reference>& entries,
                     std::string& error);
std::string CsvRow(const Reference& reference, const std::string& authorsLine);
inline constexpr std::string_view kCsvHeader =
    "key,title,subtitle,authors,editor,magazine,year,issue,page,keywords,note\r\n";

}  // namespace vesko::bib
