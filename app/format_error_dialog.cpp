#include "format_error_dialog.h"

#include <QFile>
#include <cstring>

#include "check_dialog.h"
#include "cp850.h"
#include "modal_dialog.h"
#include "resource_tables.h"
#include "status_message.h"
#include "talvik.h"

namespace vesko {

FormatErrorDialog::FormatErrorDialog(const std::string& path, const CheckOutcome& outcome)
    : TemplateDialog(*FindDialogTemplate(IDD_FORMATERROR)) {
  const QString where = QStringLiteral("Fehler im Format der Datei %1 in Zeile %2: ")
                            .arg(QFile::decodeName(QByteArray::fromStdString(path)))
                            .arg(outcome.checkLineNumber);
  SetControlText(IDC_FORMATERROR_LINE1 + 1, where);
  const StatusCode result = outcome.checkResult;
  if (result < 256 || result == kCompanionName || result == kNotRegularFile) {
    // A file that could not be read at all: its own message, and no more here.
    ShowStatusMessage(result);
    return;
  }
  const char* fault = FormatErrorText(result);
  SetControlText(IDC_FORMATERROR_LINE1 + 2, fault != nullptr
                                                ? QString::fromUtf8(fault)
                                                : where + QStringLiteral("Unbekannter Formatfehler!"));
  for (int slot = 0; slot < 8; ++slot) {
    const char* line = ErrorContextLine(outcome.context, slot);
    SetControlText(IDC_FORMATERROR_LINE1 + 3 + slot,
                   platform::FromCp850(std::string_view(line, strnlen(line, kErrorSlotSize))));
  }
}

void FormatErrorDialog::OnCommand(int id) {
  // Esc, the close box and "Hilfe" leave it open.
  if (id == IDC_FORMATERROR_OK) done(1);
}

void RunFormatErrorDialog(const std::string& path, const CheckOutcome& outcome) {
  FormatErrorDialog dialog(path, outcome);
  platform::RunModalDialog(dialog);
}

}  // namespace vesko
