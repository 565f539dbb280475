// A journal that makes an append to a register's data file survive a crash.
//
// Before the first byte is appended, a small file beside the data file (the
// data file's name with extension JRN) records the data file's old length and
// is forced to disk. It is removed once the append has finished or has been
// cut back. A journal still there means an append was interrupted (killed,
// power lost): the next job that touches the register cuts the data file back
// to the recorded length first, so the register holds exactly its old bytes.
//
// Journal layout (12 bytes, little-endian): "VKAJ", the old length (32-bit),
// the old length's bitwise complement (a torn journal is recognised and
// ignored: it was written before any byte of the data file changed).
#pragma once

#include <cstdint>
#include <string>

#include "file_access.h"
#include "status.h"

namespace vesko {

// Records oldLength for the data file at dataPath and forces it to disk.
StatusCode BeginAppendJournal(const std::string& dataPath, std::int32_t oldLength);

// Forces the data file's new content to disk and removes the journal.
StatusCode EndAppendJournal(const std::string& dataPath, FileHandle dataFile);

// Rolls an interrupted append back: when a journal is there, cuts the data
// file back to the recorded length and removes the journal. 0 when there was
// nothing to do; 5 while another program holds the register.
StatusCode RecoverInterruptedAppend(const std::string& dataPath);

}  // namespace vesko
