// Which file a register is, and holding it for a job that writes.
//
// A register is found from its data file itself, not from the name the user
// typed: symbolic links are followed before the companion and journal names
// are derived, so "CUR.FRM" linked to "REG.FRM" is the register REG with
// REG.MT1 ... REG.FRM.JRN. A hard link cannot be followed back to one name,
// so a data file with more than one is never appended to or rolled back
// (kMultipleNames).
//
// Jobs that write hold the register exclusively (the register lock of
// file_access.h) from before their first look at the files until they end;
// an append and the learning after it share one hold, so no other program
// can see or change the register in between.
#pragma once

#include <string>

#include "file_access.h"
#include "status.h"

namespace vesko {

// The data file's own path: `path` with the links of its last component
// followed. kNoFileExtension or kCompanionName for a file that can have no
// companions (article.h).
[[nodiscard]] StatusCode ResolveDataPath(const std::string& path, std::string& resolved);

// The register lock held exclusively on a data file; released when this is
// destroyed or Release()d.
class RegisterHold {
 public:
  RegisterHold() = default;
  RegisterHold(const RegisterHold&) = delete;
  RegisterHold& operator=(const RegisterHold&) = delete;

  bool Held() const { return static_cast<bool>(file_); }
  // The data file's own path (ResolveDataPath), for deriving companion names.
  const std::string& DataPath() const { return dataPath_; }
  void Release() {
    static_cast<void>(file_.Close());
    static_cast<void>(replaced_.Close());
    dataPath_.clear();
  }

 private:
  friend StatusCode HoldRegister(const std::string& path, RegisterHold& hold);
  friend StatusCode ReplaceHeldDataFile(RegisterHold& hold, const std::string& bytes,
                                        bool& replaced);
  ScopedFile file_;
  // The data file a replacement took the name of: a program that opened it
  // just before would otherwise lock it and read what is no register now.
  ScopedFile replaced_;
  std::string dataPath_;
};

// Resolves `path`, takes the register lock exclusively and rolls back an
// append of this register that a crash interrupted (append_journal.h), so
// that the job finds the register in one state. Returns kOk with `hold`
// held, or: the failure of ResolveDataPath; kFileNotFound when the data file
// is missing (a journal beside it is set aside); kNotRegularFile;
// kAccessDenied while another program has the register open, learns or
// appends to it; kMultipleNames when an interrupted append must be rolled
// back on a data file with more than one name; or the failing file
// operation's status. On failure `hold` is not held.
[[nodiscard]] StatusCode HoldRegister(const std::string& path, RegisterHold& hold);

// Replaces the held register's data file by `bytes` (FileReplaceLocked): a
// new file beside it renamed over it, never an edit in place, with the hold
// passed to the new file before the rename. Returns kOk, kAccessDenied when
// `hold` is not held, kMultipleNames for a data file with more than one name
// (the other name would keep the old bytes), or the failing file
// operation's status. On a failure the data file keeps its old bytes and the
// hold stays on it, but for a failing folder sync after the rename: the new
// data file is then in place, held, and `replaced` says so (it is true after
// kOk too).
[[nodiscard]] StatusCode ReplaceHeldDataFile(RegisterHold& hold, const std::string& bytes,
                                             bool& replaced);

// True when another holder has the register lock of the data file at `path`
// (a program searching, learning or appending it), so that a job refused
// with kAccessDenied can say why. Looks only: the lock is let go at once.
bool RegisterInUseElsewhere(const std::string& path);

// For a job that only reads (a search): rolls back an interrupted append of
// the register at the resolved `dataPath` under a hold of its own, and does
// nothing, quickly, when no journal is there. Results as HoldRegister's, but
// kOk for a missing data file.
[[nodiscard]] StatusCode RecoverInterruptedAppend(const std::string& dataPath);

}  // namespace vesko
