// CSV out: RFC 4180, one header row, the authors line as the register has it.
#include <cstring>
#include <string>

#include "bib_format.h"

namespace vesko::bib {

namespace {

// A spreadsheet runs a cell that begins with =, +, - or @ as a formula: such
// a cell gets a ' before it, which the spreadsheet shows as text.
std::string CsvField(const std::string& text) {
  const bool formula = !text.empty() && std::strchr("=+-@", text.front()) != nullptr;
  const std::string value = formula ? "'" + text : text;
  if (value.find_first_of(",\"\r\n") == std::string::npos) return value;
  std::string out = "\"";
  for (char c : value) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

}  // namespace

std::string CsvRow(const Reference& r, const std::string& authorsLine) {
  const std::string* fields[] = {&r.key,    &r.title, &r.subtitle, &authorsLine, &r.editorSign, &r.journal,
                                 &r.year,   &r.issue, &r.pages,    &r.keywords,  &r.note};
  std::string out;
  for (const std::string* f : fields) out += (f == fields[0] ? "" : ",") + CsvField(*f);
  return out + "\r\n";
}

}  // namespace vesko::bib
