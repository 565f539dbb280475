// The format error dialog (template 1600): which file, which line and what
// is wrong, with the lines of the article read so far. Only OK closes it;
// "Hilfe" shows the check's or the append's help panel.
#pragma once

#include <cstdint>
#include <string>

#include "template_dialog.h"

namespace vesko {

struct CheckOutcome;

class FormatErrorDialog : public platform::TemplateDialog {
  Q_OBJECT

 public:
  // `path`: the checked file (OS bytes); checkResult is a format fault
  // (IsFormatFault, check_dialog.h).
  FormatErrorDialog(const std::string& path, const CheckOutcome& outcome,
                    std::uint16_t helpPanel);

 protected:
  void OnCommand(int id) override;
  void OnHelp() override;

 private:
  std::uint16_t helpPanel_;
};

// Runs the dialog modally, owned by the desktop.
void RunFormatErrorDialog(const std::string& path, const CheckOutcome& outcome,
                          std::uint16_t helpPanel);

}  // namespace vesko
