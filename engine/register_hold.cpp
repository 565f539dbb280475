/*
 * Turns a path into the data file it leads to, and takes, passes on or probes the exclusive lock
 * on that file. HoldRegister is the centre: it locks first, then looks for a journal and rolls it
 * back, and hands over its handle only when all of that succeeded. RecoverInterruptedAppend goes
 * through it, while ReplaceHeldDataFile needs a hold that is already taken.
 */
#include "register_hold.h"

#include <utility>

#include "append_journal.h"
#include "article.h"

namespace vesko {

namespace {

// kNoFileExtension or kCompanionName for a data path that can have no
// companions; DerivedPath's verdict is the same for every extension.
StatusCode CheckDataName(const std::string& dataPath) {
  std::string unused;
  return DerivedPath(dataPath, "JRN", unused);
}

}  // namespace

StatusCode ResolveDataPath(const std::string& path, std::string& resolved) {
  std::string target;
  if (StatusCode status = FileResolveLinks(path, target)) return status;
  if (StatusCode status = CheckDataName(target)) return status;
  resolved = target;
  return kOk;
}

StatusCode HoldRegister(const std::string& path, RegisterHold& hold) {
  hold.Release();
  std::string dataPath;
  if (StatusCode status = FileResolveLinks(path, dataPath)) return status;
  ScopedFile file;
  StatusCode status = FileOpenUnlocked(dataPath, file.out());
  if (status == kFileNotFound) {
    // No data file, so nothing a journal could restore.
    if (StatusCode aside = SetAsideJournal(dataPath)) return aside;
    return kFileNotFound;
  }
  if (status != kOk) return status;
  // The name is checked after the open, so ResolveDataPath, which checks it first, is not used
  // here.
  if ((status = CheckDataName(dataPath))) return status;
  if ((status = FileLockRegister(file.get(), true))) return status;
  std::string journalPath;
  if ((status = JournalPath(dataPath, journalPath))) return status;
  PathKind kind = PathKind::kMissing;
  // Looked for only under the lock: an append still running holds the register too, so its journal
  // cannot be taken for an interrupted one.
  if ((status = FileExists(journalPath, kind))) return status;
  if (kind != PathKind::kMissing) {
    ScopedFile data;
    if ((status = FileOpen(dataPath, kOpenReadWrite, data.out()))) return status;
    if ((status = RollBackInterruptedAppend(dataPath, data.get()))) return status;
  }
  // Ownership moves to the hold; without zeroing `file`, its destructor would close the handle
  // just passed on.
  hold.file_.out() = file.get();
  file.out() = 0;
  hold.dataPath_ = dataPath;
  return kOk;
}

StatusCode ReplaceHeldDataFile(RegisterHold& hold, const std::string& bytes, bool& replaced) {
  replaced = false;
  if (!hold.Held()) return kAccessDenied;
  InodeLinks identity;
  if (StatusCode status = FileInodeLinks(hold.file_.get(), identity)) return status;
  if (identity.links > 1) return kMultipleNames;
  FileHandle locked = 0;
  const StatusCode status = FileReplaceLocked(hold.dataPath_, bytes.data(), bytes.size(), locked);
  // A handle in `locked`, not the status, tells whether the new file took the name.
  if (locked == 0) return status;
  // The new file is at the data file's name, whatever the folder sync said.
  static_cast<void>(hold.replaced_.Close());
  hold.replaced_.out() = std::exchange(hold.file_.out(), locked);
  replaced = true;
  return status;
}

bool RegisterInUseElsewhere(const std::string& path) {
  std::string dataPath;
  ScopedFile file;
  if (FileResolveLinks(path, dataPath) != kOk || FileOpenUnlocked(dataPath, file.out()) != kOk) {
    return false;
  }
  // The exclusive lock is also refused by a shared holder, such as a search; other failures count
  // as not in use.
  return FileLockRegister(file.get(), true) == kAccessDenied;
}

StatusCode RecoverInterruptedAppend(const std::string& dataPath) {
  std::string journalPath;
  if (JournalPath(dataPath, journalPath) != kOk) return kOk;  // no journal possible
  PathKind kind = PathKind::kMissing;
  if (StatusCode status = FileExists(journalPath, kind)) return status;
  if (kind == PathKind::kMissing) return kOk;
  RegisterHold hold;
  // Looks for the journal again under the lock, as another program may have rolled it back since
  // the check above.
  StatusCode status = HoldRegister(dataPath, hold);
  return status == kFileNotFound ? kOk : status;
}

}  // namespace vesko
