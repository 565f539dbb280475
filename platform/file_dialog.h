// The file dialog: choose one existing file (or name a new one). Its title, its initial pattern
// and what its help button (or F1) does are the caller's.
#pragma once

#include <QString>
#include <functional>
#include <optional>

namespace vesko::platform {

struct FileDialogRequest {
  QString title;
  QString pattern;              // the initial file name, a wildcard such as "*.FRM"
  std::function<void()> help;   // the help button and F1; may be empty
  QString folder;               // where it starts; empty: the current folder
  bool mayBeNew = false;        // a file that does not exist yet may be named too
};

// The chosen file's full path, or nothing when the dialog was not ended with OK.
std::optional<QString> ChooseFile(const FileDialogRequest& request);

// Test seam: while a handler is set it answers every request; no dialog appears.
using FileDialogHandler = std::function<std::optional<QString>(const FileDialogRequest&)>;
void SetFileDialogHandler(FileDialogHandler handler);

}  // namespace vesko::platform
