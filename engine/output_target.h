// Files a command writes because the user named them (vesko import -o,
// vesko print --output): never a register's own files, never what the
// command reads, never through a link. Once checked, FileReplace writes them.
#pragma once

#include <string>
#include <vector>

#include "status.h"

namespace vesko {

// Whether the file the user named at `path` may take a command's output.
// `inputs` are the files the command reads (an import's source; a print's
// data file and its companion files); they need not exist.
//
// Returns kOk when nothing is at path, or a regular file that is none of the
// below. Otherwise:
// - kCompanionName when the name has the extension of a companion file
//   (MT1 ... IX3, $$$, JRN, in any case), whether or not it exists;
// - kNotRegularFile when path is a link (dangling or not) or anything but a
//   regular file;
// - kOutputIsInput when it is one of `inputs` as a file (device and inode):
//   under the same name, another name, a hard link, or an input that is a
//   link to it;
// - kRegisterDataFile when it is a register's data file: an existing .FRM
//   (in any case), or a file with one of its companion files or its append
//   journal beside it and no .FRM of its name (whose companions they are);
// - or the failing file operation's status.
[[nodiscard]] StatusCode CheckOutputTarget(const std::string& path,
                                           const std::vector<std::string>& inputs);

}  // namespace vesko
