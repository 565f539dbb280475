// The format error dialog (template 1600): which file, which line and what
// is wrong, with the lines of the article read so far. Only OK closes it.
#pragma once

#include <string>

#include "template_dialog.h"

namespace vesko {

struct CheckOutcome;

class FormatErrorDialog : public platform::TemplateDialog {
  Q_OBJECT

 public:
  // `path`: the checked file (OS bytes). A checkResult below 256 is no
  // format fault: its status message is shown at once and the dialog lists
  // only the file and line.
  FormatErrorDialog(const std::string& path, const CheckOutcome& outcome);

 protected:
  void OnCommand(int id) override;
};

// Runs the dialog modally, owned by the desktop.
void RunFormatErrorDialog(const std::string& path, const CheckOutcome& outcome);

}  // namespace vesko
