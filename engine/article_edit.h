// One article as the entry form shows it: its nine lines taken from and put
// into a register's data file, and correcting an article in place of its
// old lines.
//
// A correction never edits the data file in place: the new data file is
// written beside it and renamed over it (ReplaceHeldDataFile), and the data
// file as it was before is kept beside it as ONE backup, "REG.FRM" ->
// "REG.FRM.vor-Bearbeitung" (each correction replaces the backup of the one
// before). That name is no companion the learner, the append's journal or
// the clean-up of temporaries would take as theirs: its extension is none of
// kCompanionExtensions and not six letters and digits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "article.h"
#include "register_hold.h"
#include "status.h"

namespace vesko {

inline constexpr const char* kBackupSuffix = ".vor-Bearbeitung";

// The article's line `index` (0 to 8).
std::string& ArticleLine(ArticleRecord& article, int index);
const std::string& ArticleLine(const ArticleRecord& article, int index);

// kOk, or the first fault: the status CheckArticleField gives a line that
// breaks its rule (faultLine its index), kNulInLine for a line holding a NUL,
// CR or LF, or kArticleTooLong (faultLine -1) for more than 512 bytes.
[[nodiscard]] StatusCode CheckArticle(const ArticleRecord& article, int& faultLine);

// `typed` right-aligned in `width` with blanks, as page and issue are stored
// ("7" -> "  7"); longer text is returned as it is, for the check to refuse.
std::string RightAligned(std::string_view typed, std::size_t width);

// The two digits a typed year is stored as: "94" as it is, and a four-digit
// year of 1970 to 2069 ("1994" -> "94", "2005" -> "05"), the years two digits
// stand for (FullYear). False for anything else.
bool TwoDigitYear(std::string_view typed, std::string& twoDigits);

// An article as read for editing, and what a correction compares to find
// the register unchanged: the data file's length and a check value over all
// its bytes.
struct ArticleSnapshot {
  std::int32_t article = -1;  // 0-based, in the data file's order
  std::int32_t offset = 0;    // where its first line starts
  std::string bytes;          // its nine lines with their line ends, as read
  ArticleRecord record;
  std::int32_t fileLength = 0;
  std::uint64_t fileCheck = 0;
};

// Reads article `article` (0-based) of the register whose data file is at
// registerPath (links followed). Returns kOk, kArticleNotFound past the last
// article, kDataFileInvalid when the data file is no learnable one (an
// article over 512 bytes, more than one byte after the last article),
// kFileTooLarge for a data file larger than 16,376 articles can be, or the
// failing file operation's status.
[[nodiscard]] StatusCode ReadArticleForEdit(const std::string& registerPath,
                                            std::int32_t article, ArticleSnapshot& snapshot);

// The backup's path for the data file's own path (kBackupSuffix added).
std::string BackupPath(const std::string& dataPath);

// Replaces the nine lines of snapshot's article by `edited`'s, all or
// nothing: holds the register, finds its data file exactly as the snapshot
// saw it, writes the old data file to the backup (BackupPath), then the new
// data file beside the old one and renames it over it. Every other byte of
// the data file stays as it was. The caller learns the register again
// (LearnHeldAndCleanUp with `keep`).
//
// Returns kOk with backupPath set, or:
// - the fault of CheckArticle for `edited`, touching nothing;
// - kRegisterChanged when the data file's length or bytes differ from the
//   snapshot's (another program changed it since it was read);
// - the failures of HoldRegister (kAccessDenied while another program has
//   the register open or writes it, kMultipleNames ...);
// - the failing file operation's status.
// On any failure the data file keeps its old bytes, but for a failing folder
// sync after the new data file took its name: then backupPath is set as
// after kOk, the correction is in place and the register must be learned,
// though the folder did not confirm it is on disk. A failure after the backup
// was written leaves the backup there (a copy of the data file as it still
// is).
//
// When `keep` is given, the register stays held in it after the return
// (whatever the result, once it was held).
// REQUIRES: the register is not open in this process (close it first).
[[nodiscard]] StatusCode ReplaceArticle(const std::string& registerPath,
                                        const ArticleSnapshot& snapshot,
                                        const ArticleRecord& edited, std::string& backupPath,
                                        RegisterHold* keep = nullptr);

// Adds `article` at the end of the update file the user named at updatePath
// (created when missing), for appending to a register later. The name must
// pass CheckOutputTarget with `inputs` (the register's data file: an update
// is never a register's own file). The file as it was must end with a line
// end (or be empty), and it together with the article must pass the check
// of a data file; then it is replaced whole (FileReplace), never edited in
// place.
//
// Returns kOk, or: the fault of CheckArticle for `article`; the refusals of
// CheckOutputTarget; kFileTooLarge for a file larger than a data file can
// be; kBadLineEnd when the file does not end with CR LF; a format fault of
// the file (CheckArticles' results, lineNumber its line); or the failing
// file operation's status. On any failure the file keeps its old bytes.
[[nodiscard]] StatusCode CollectArticle(const std::string& updatePath,
                                        const std::vector<std::string>& inputs,
                                        const ArticleRecord& article,
                                        std::int32_t& lineNumber);

}  // namespace vesko
