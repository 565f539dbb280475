#include "article.h"

#include "file_access.h"

namespace vesko {

namespace {
char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
}  // namespace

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

StatusCode DerivedPath(const std::string& dataPath, const char* ext, std::string& derived) {
  std::size_t slash = dataPath.rfind('/');
  std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  std::size_t dot = dataPath.rfind('.');
  if (dot == std::string::npos || dot < nameStart) return kNoFileExtension;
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
