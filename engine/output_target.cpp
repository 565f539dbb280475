#include "output_target.h"

#include "append_journal.h"
#include "article.h"
#include "file_access.h"

namespace vesko {

namespace {

bool IsCompanionNamed(const std::string& path) {
  std::string unused;
  return DerivedPath(path, "MT1", unused) == kCompanionName;
}

// Something stands at `path` (a link or a folder as well as a file).
StatusCode Occupied(const std::string& path, bool& occupied) {
  PathKind kind = PathKind::kMissing;
  const StatusCode status = FileExists(path, kind);
  occupied = kind != PathKind::kMissing;
  return status;
}

// A .FRM of the name of path beside it (in either case).
StatusCode HasFrmBeside(const std::string& path, bool& found) {
  found = false;
  std::string frm;
  for (const char* ext : {"FRM", "frm"}) {
    if (DerivedPath(path, ext, frm) != kOk) return kOk;
    PathKind kind = PathKind::kMissing;
    if (StatusCode status = FileExists(frm, kind)) return status;
    found = kind == PathKind::kRegularFile;
    if (found) return kOk;
  }
  return kOk;
}

// A learned register's data file has its matrix and index files beside it,
// one in the middle of an append its journal. The matrix and index files of
// a .FRM beside it are that register's: an update of the same name (the
// import's TUG.ZRI beside TUG.FRM) is none of its files.
StatusCode HasCompanion(const std::string& path, bool& found) {
  found = false;
  std::string companion;
  if (JournalPath(path, companion) != kOk) return kOk;  // no extension: no companions
  if (StatusCode status = Occupied(companion, found); status != kOk || found) return status;
  bool frmBeside = false;
  if (StatusCode status = HasFrmBeside(path, frmBeside); status != kOk || frmBeside) return status;
  for (const char* ext : {"MT1", "MT2", "MT3", "IX1", "IX2", "IX3", "$$$"}) {
    if (DerivedPath(path, ext, companion) != kOk) return kOk;
    if (StatusCode status = Occupied(companion, found); status != kOk || found) return status;
  }
  return kOk;
}

StatusCode IsOneOf(const std::string& path, const std::vector<std::string>& inputs, bool& same) {
  same = false;
  FileId output;
  if (StatusCode status = FileIdentity(path, output)) return status;
  for (const std::string& input : inputs) {
    FileId id;
    const StatusCode status = FileIdentity(input, id);
    if (status == kFileNotFound) continue;  // what is not there is not read
    if (status != kOk) return status;
    if (id == output) {
      same = true;
      return kOk;
    }
  }
  return kOk;
}

}  // namespace

StatusCode CheckOutputTarget(const std::string& path, const std::vector<std::string>& inputs) {
  if (IsCompanionNamed(path)) return kCompanionName;
  PathKind kind = PathKind::kMissing;
  if (StatusCode status = FileExists(path, kind)) return status;
  if (kind == PathKind::kMissing) return kOk;
  if (kind != PathKind::kRegularFile) return kNotRegularFile;  // a link is refused here too
  bool found = false;
  if (StatusCode status = IsOneOf(path, inputs, found)) return status;
  if (found) return kOutputIsInput;
  if (HasExtension(path, "FRM")) return kRegisterDataFile;
  if (StatusCode status = HasCompanion(path, found)) return status;
  return found ? kRegisterDataFile : kOk;
}

}  // namespace vesko
