/*
 * Builds the error boxes for failures and looks for the cause of a refused access.
 * ShowFileStatusMessage joins the caller's lead, the status text and whatever RefusalCause finds,
 * while the other two box functions show a single text as it is. RefusalCause probes the register
 * after the failure, so it describes the state at that moment.
 */
#include "status_message.h"

#include <QFile>

#include "file_access.h"
#include "message_box.h"
#include "register_hold.h"

namespace vesko {

void ShowStatusMessage(StatusCode code) {
  platform::ShowMessageBox({nullptr, QStringLiteral("Vesko-Register"),
                            QString::fromUtf8(StatusMessageText(code)),
                            platform::MessageIcon::kError, platform::MessageButtons::kOk});
}

QString RefusalCause(StatusCode code, const std::string& registerPath) {
  if (code != kAccessDenied || registerPath.empty()) return {};
  if (RegisterInUseElsewhere(registerPath)) {
    return QStringLiteral("Das Register wird gerade von einer anderen Kopie des Programms "
                          "benutzt. Bitte später noch einmal versuchen.");
  }
  // "data/a.zri" gives "data", "/a.zri" gives "/" and "a.zri" gives "."; without the middle case
  // the root would become an empty name.
  const std::size_t slash = registerPath.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string(".")
                             : slash == 0               ? std::string("/")
                                                        : registerPath.substr(0, slash);
  // Tested before the file, so when both are write-protected the folder is the one named.
  if (!FileWritable(folder)) {
    return QStringLiteral("Der Ordner %1 ist schreibgeschützt.")
        .arg(QFile::decodeName(QByteArray::fromStdString(folder)));
  }
  if (!FileWritable(registerPath)) {
    return QStringLiteral("Die Datei %1 ist schreibgeschützt.")
        .arg(QFile::decodeName(QByteArray::fromStdString(registerPath)));
  }
  return {};
}

void ShowFileStatusMessage(StatusCode code, const QString& lead, const std::string& registerPath) {
  // Both values go into one arg call, so a "%2" inside the lead is not taken for a placeholder.
  // Trimming keeps the status text's own line breaks from widening the gaps.
  QString text = QStringLiteral("\n%1\n\n%2")
                     .arg(lead, QString::fromUtf8(StatusMessageText(code)).trimmed());
  const QString cause = RefusalCause(code, registerPath);
  if (!cause.isEmpty()) text += QStringLiteral("\n") + cause;
  platform::ShowMessageBox({nullptr, QStringLiteral("Vesko-Register"), text + QStringLiteral("\n\n"),
                            platform::MessageIcon::kError, platform::MessageButtons::kOk});
}

void ShowErrorBox(const QString& text) {
  platform::ShowMessageBox({nullptr, QStringLiteral("Error"), text,
                            platform::MessageIcon::kError, platform::MessageButtons::kOk});
}

}  // namespace vesko
