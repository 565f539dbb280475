// Status codes of every engine operation and the texts the user sees for them.
#pragma once

#include <cstdint>
#include <string>

namespace vesko {

using StatusCode = std::uint16_t;

inline constexpr StatusCode kOk = 0;
inline constexpr StatusCode kRenameFailed = 1;
inline constexpr StatusCode kFileNotFound = 2;
inline constexpr StatusCode kPathNotFound = 3;
inline constexpr StatusCode kTooManyFiles = 4;
inline constexpr StatusCode kAccessDenied = 5;
inline constexpr StatusCode kReadError = 256;
inline constexpr StatusCode kWriteError = 257;
inline constexpr StatusCode kSeekError = 258;
inline constexpr StatusCode kOpenError = 259;
inline constexpr StatusCode kOutOfMemory = 260;
inline constexpr StatusCode kMatrixOpenFailed = 261;
inline constexpr StatusCode kMatrixInvalid = 262;
inline constexpr StatusCode kDataFileInvalid = 263;
inline constexpr StatusCode kIndexInvalid = 264;
inline constexpr StatusCode kUnknownField = 265;
inline constexpr StatusCode kInvalidThreshold = 266;
inline constexpr StatusCode kCancelled = 267;
inline constexpr StatusCode kLearnFailed = 268;
inline constexpr StatusCode kSearchFailed = 269;
inline constexpr StatusCode kSearchStopped = 270;
inline constexpr StatusCode kTooManyHits = 271;
inline constexpr StatusCode kNothingFound = 272;
inline constexpr StatusCode kNoQuery = 275;
inline constexpr StatusCode kPrintFailed = 276;
inline constexpr StatusCode kLineTooLong = 277;
inline constexpr StatusCode kBadTitle = 278;
inline constexpr StatusCode kBadSubtitle = 279;
inline constexpr StatusCode kBadAuthors = 280;
inline constexpr StatusCode kBadEditor = 281;
inline constexpr StatusCode kBadPage = 282;
inline constexpr StatusCode kBadIssue = 283;
inline constexpr StatusCode kBadMagazine = 284;
inline constexpr StatusCode kUnexpectedEnd = 285;
// Our own additions: limits of the file formats that the original left open.
inline constexpr StatusCode kTooManyArticles = 286;
inline constexpr StatusCode kNoFileExtension = 287;
// A data file named like one of a register's own companion files (MT1 ... IX3,
// $$$, JRN): its companions would be the file itself.
inline constexpr StatusCode kCompanionName = 288;
// A data or companion file that is a FIFO, a folder, a device ...
inline constexpr StatusCode kNotRegularFile = 289;
// A data file line that does not end in CR LF (a lone CR or a lone LF).
inline constexpr StatusCode kBadLineEnd = 290;
// A write or create that found the file system full (or the quota used up):
// told apart from access denied, which would send the user the wrong way.
inline constexpr StatusCode kDiskFull = 291;
// A data file line holding a NUL byte: the listing would end the line there
// and shift every later field of the article down a line.
inline constexpr StatusCode kNulInLine = 292;
// A data file that goes on past what was learned (or ends before it): it was
// changed since the register was learned, so the hits would be wrong.
inline constexpr StatusCode kRegisterStale = 293;
// A data file with more than one hard link: each name would have a journal of
// its own, so an append or roll-back through one could undo the other's work.
inline constexpr StatusCode kMultipleNames = 294;
// An update whose articles are already the last ones of the data file (an
// append whose learning was interrupted, run again).
inline constexpr StatusCode kAlreadyAppended = 295;
// A file the user named for a command's output that the command also reads.
inline constexpr StatusCode kOutputIsInput = 297;
// A register's data file (an existing .FRM, or a file with a companion file
// beside it), refused as a command's output.
inline constexpr StatusCode kRegisterDataFile = 298;
// A write past the process's file size limit (ulimit -f): told as such, not
// as an unknown error.
inline constexpr StatusCode kFileTooLarge = 299;
// A register whose data file changed since an article was read for editing
// (another copy of the program appended or edited): the edit is not saved.
inline constexpr StatusCode kRegisterChanged = 310;
// An article number past the data file's last article.
inline constexpr StatusCode kArticleNotFound = 311;
// An article whose nine lines with their line ends take more than 512 bytes.
inline constexpr StatusCode kArticleTooLong = 312;
// Outside the engine: the help library, the printer queues, the settings
// file. A detail for the user (German) may come with them.
inline constexpr StatusCode kHelpSourceInvalid = 320;   // the help compiler's source
inline constexpr StatusCode kHelpLibraryInvalid = 321;  // a library that breaks its format
inline constexpr StatusCode kPrintServerFailed = 322;   // CUPS cannot be reached or did not answer
inline constexpr StatusCode kPrintJobFailed = 323;      // a job not created or not handed over whole
inline constexpr StatusCode kSettingsNotWritable = 324; // the settings file, not to be opened for writing
inline constexpr StatusCode kRuntimeError = 9999;

// The stored message-box text of a code (UTF-8, leading line feed), or nullptr
// when the code has none. The format errors kLineTooLong to kUnexpectedEnd
// have none here.
const char* StoredStatusText(StatusCode code);

// The text the status message box shows: the stored text, or
// "\nUnbekannter Fehler (%d)" with the code as a signed 16-bit value,
// followed by "!\n\n".
std::string StatusMessageText(StatusCode code);

// The format error dialog's text for what a check reports with a line number
// (kDataFileInvalid, kCancelled, kLineTooLong to kTooManyArticles,
// kBadLineEnd, kNulInLine), or nullptr.
const char* FormatErrorText(StatusCode code);

}  // namespace vesko
