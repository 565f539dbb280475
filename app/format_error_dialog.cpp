/*
 * Fills the template's text lines once, in the constructor, from the outcome of a check. The first
 * line names file and line number, the next the fault, and the rest show the article read so far.
 * RunFormatErrorDialog then blocks until OK ends the dialog.
 */
#include "format_error_dialog.h"

#include <QFile>
#include <cstring>

#include "check_dialog.h"
#include "cp850.h"
#include "help.h"
#include "modal_dialog.h"
#include "resource_tables.h"
#include "talvik.h"

namespace vesko {

FormatErrorDialog::FormatErrorDialog(const std::string& path, const CheckOutcome& outcome,
                                     std::uint16_t helpPanel)
    : TemplateDialog(*FindDialogTemplate(IDD_FORMATERROR)), helpPanel_(helpPanel) {
  const QString where = QStringLiteral("Fehler im Format der Datei %1 in Zeile %2: ")
                            .arg(QFile::decodeName(QByteArray::fromStdString(path)))
                            .arg(outcome.checkLineNumber);
  SetControlText(IDC_FORMATERROR_LINE1 + 1, where);
  const StatusCode result = outcome.checkResult;
  // An empty or unlearnable file has no one line to blame.
  const char* fault = result == kDataFileInvalid ? nullptr : FormatErrorText(result);
  // With no fault text, as for kDataFileInvalid, this control repeats the place and adds that the
  // fault is unknown.
  SetControlText(IDC_FORMATERROR_LINE1 + 2, fault != nullptr
                                                ? QString::fromUtf8(fault)
                                                : where + QStringLiteral("Unbekannter Formatfehler!"));
  for (int slot = 0; slot < 8; ++slot) {
    const char* line = ErrorContextLine(outcome.context, slot);
    // Slots 0 to 7 go to the controls at offsets 3 to 10. A slot filled to its end has no closing
    // zero, so kErrorSlotSize bounds the length.
    SetControlText(IDC_FORMATERROR_LINE1 + 3 + slot,
                   platform::FromCp850(std::string_view(line, strnlen(line, kErrorSlotSize))));
  }
}

void FormatErrorDialog::OnCommand(int id) {
  // Esc and the close box leave it open: the user reads it before it goes.
  if (id == IDC_FORMATERROR_OK) done(1);
  if (id == IDC_FORMATERROR_HELP) OnHelp();
}

void FormatErrorDialog::OnHelp() { ShowHelpPanel(helpPanel_); }

void RunFormatErrorDialog(const std::string& path, const CheckOutcome& outcome,
                          std::uint16_t helpPanel) {
  FormatErrorDialog dialog(path, outcome, helpPanel);
  platform::RunModalDialog(dialog);
}

}  // namespace vesko
