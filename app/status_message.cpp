#include "status_message.h"

#include "message_box.h"

namespace vesko {

void ShowStatusMessage(StatusCode code) {
  platform::ShowMessageBox({nullptr, QStringLiteral("Vesko-Register"),
                            QString::fromUtf8(StatusMessageText(code)),
                            platform::MessageIcon::kError, platform::MessageButtons::kOk});
}

void ShowErrorBox(const QString& text) {
  platform::ShowMessageBox({nullptr, QStringLiteral("Error"), text,
                            platform::MessageIcon::kError, platform::MessageButtons::kOk});
}

}  // namespace vesko
