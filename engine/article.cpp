#include "article.h"

#include "file_access.h"

namespace vesko {

namespace {

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool BlanksOrDigits(std::string_view text) {
  for (char c : text) {
    if (c != ' ' && (c < '0' || c > '9')) return false;
  }
  return true;
}

}  // namespace

StatusCode CheckArticleField(int index, std::string_view line) {
  const ArticleField& field = kArticleFields[index];
  bool kept = true;
  switch (field.rule) {
    case FieldRule::kUpTo: kept = line.size() <= field.width; break;
    case FieldRule::kBlanksOrDigits: kept = line.size() == field.width && BlanksOrDigits(line); break;
    case FieldRule::kMagazine: kept = line.size() == field.width && MagazineBit(line[0]) != 0; break;
    case FieldRule::kFree: break;
  }
  return kept ? kOk : field.fault;
}

std::uint8_t MagazineBit(char letter) {
  switch (Upper(letter)) {
    case 'O': return 1;
    case 'M': return 2;
    case 'Q': return 4;
    case 'P': return 8;
    default: return 0;
  }
}

const char* MagazineName(char letter) {
  switch (Upper(letter)) {
    case 'O': return "Orb ";
    case 'M': return "Mirel ";
    case 'Q': return "Qu ";
    case 'P': return "Portlin ";
    default: return "??? ";
  }
}

char* NextLine(char* text) {
  while (*text != '\r' && *text != '\n' && *text != '\0') ++text;
  *text++ = '\0';
  if (*text == '\n') ++text;
  if (*text == '\r') ++text;
  return text;
}

bool HasExtension(const std::string& path, const char* ext) {
  const std::size_t slash = path.rfind('/');
  const std::size_t dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
  std::size_t i = 0;
  for (; ext[i] != '\0'; ++i) {
    if (dot + 1 + i >= path.size() || Upper(path[dot + 1 + i]) != ext[i]) return false;
  }
  return dot + 1 + i == path.size();
}

StatusCode DerivedPath(const std::string& dataPath, const char* ext, std::string& derived) {
  std::size_t slash = dataPath.rfind('/');
  std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  std::size_t dot = dataPath.rfind('.');
  if (dot == std::string::npos || dot < nameStart) return kNoFileExtension;
  // Upper and lower case alike: on a folder that ignores case (a memory stick)
  // "x.mt1" and "x.MT1" are one file.
  for (const char* companion : kCompanionExtensions) {
    if (HasExtension(dataPath, companion)) return kCompanionName;
  }
  derived = dataPath.substr(0, dot + 1) + ext;
  return kOk;
}

StatusCode DeleteDerivedFiles(const std::string& dataPath) {
  for (const char* ext : {"IX1", "IX2", "IX3", "MT1", "MT2", "MT3", "$$$"}) {
    std::string path;
    if (StatusCode status = DerivedPath(dataPath, ext, path)) return status;
    StatusCode status = FileDelete(path);
    if (status != kOk && status != kFileNotFound) return status;
  }
  return kOk;
}

}  // namespace vesko
