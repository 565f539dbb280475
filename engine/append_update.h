// Appending a checked update file to a register's data file, all or nothing.
//
// The append owns everything it changes: it holds the register exclusively
// (register_hold.h), rolls back an append of this register that was
// interrupted before, writes the register's journal (append_journal.h), and
// copies the update. It writes no other file: not the update, not another
// register's journal, not the companion files (the caller relearns).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "data_check.h"
#include "progress.h"
#include "register_hold.h"
#include "status.h"

namespace vesko {

// Checks the update at updatePath as CheckDataFile does, including the
// learner's limits counted over the register and the update together, and
// only when the whole update has passed appends its articles to the data
// file at registerPath (created when missing) with CR LF line ends. The new
// articles start where the register's last article ends: a stray byte after
// it (an end-of-file mark, a lone CR or LF) is replaced. The register is the
// data file registerPath names with its links followed (register_hold.h).
//
// Returns kOk, or:
// - a format fault of the update (kDataFileInvalid, kLineTooLong to
//   kTooManyArticles, kBadLineEnd, kNulInLine) with lineNumber the update's
//   line where it was found (for kDataFileInvalid and kTooManyArticles the
//   line where the article starts) and context the lines read of that article;
// - kDataFileInvalid or kTooManyArticles with lineNumber 0 when the register
//   itself is not learnable (an article longer than 512 bytes, a line that
//   is not text and CR LF, a tail after its last article longer than one
//   byte, more than 16,376 articles);
// - kAlreadyAppended, appending nothing, when the update's articles are
//   already the last ones of the register (the same append run again after
//   its learning was interrupted);
// - kCancelled when progress answered false (asked at every 256th article;
//   the figure runs to 50 while the update is checked and on to 100 while it
//   is copied);
// - kAccessDenied while another job holds the register, kMultipleNames for a
//   data file with more than one hard link, kNoFileExtension or
//   kCompanionName for a register path without a usable extension,
//   kCompanionName for an update that is the register's journal file,
//   kNotRegularFile when either path is not a regular file,
//   or the failing file operation's status.
// On any result but kOk and kAlreadyAppended the register keeps exactly its
// old bytes, stray byte included; after a crash the next job on this
// register restores them.
//
// When `keep` is given, the register stays held in it after the return
// (whatever the result, once it was held), so that the caller learns it
// before any other program can open it: LearnHeldAndCleanUp (learning.h).
//
// When `leaveOut` is given, the update articles flagged there (by their
// order in the update, from 0; articles past its end are kept) are checked
// like every other but not appended, and do not count against the limit of
// 16,376: the rest goes in as one append, all or nothing. kAlreadyAppended is
// still judged by the whole update. When every article is left out, nothing
// is written (no journal either) and the result is kOk.
//
// `outcome`, when given, receives how many articles were appended and left
// out, and how many the register holds afterwards (on a failure: before).
// REQUIRES: the register is not open in this process (close it first).
struct AppendOutcome {
  std::int32_t appended = 0;
  std::int32_t leftOut = 0;
  std::int32_t articles = 0;
};
[[nodiscard]] StatusCode AppendUpdate(const std::string& registerPath,
                                      const std::string& updatePath,
                                      const ProgressCallback& progress, std::int32_t& lineNumber,
                                      ErrorContext& context, RegisterHold* keep = nullptr,
                                      const std::vector<bool>* leaveOut = nullptr,
                                      AppendOutcome* outcome = nullptr);

// AppendUpdate for an update held in memory (articles typed in a form):
// `articles` goes through the same check, journal and copy as an update
// file's bytes, without a file of its own on disk. Results as
// AppendUpdate's; the faults of `articles` come with its line numbers.
[[nodiscard]] StatusCode AppendArticles(const std::string& registerPath,
                                        const std::string& articles,
                                        const ProgressCallback& progress,
                                        std::int32_t& lineNumber, ErrorContext& context,
                                        RegisterHold* keep = nullptr,
                                        AppendOutcome* outcome = nullptr);

}  // namespace vesko
