// The two ways failures reach the user as message boxes.
#pragma once

#include <QString>

#include "status.h"

namespace vesko {

// The message of a status code (see StatusMessageText) in a box titled
// "Vesko-Register" with OK and the error icon, owned by the desktop.
void ShowStatusMessage(StatusCode code);

// Start-up, settings and help failures: `text` in a box titled "Error" with
// OK and the error icon.
void ShowErrorBox(const QString& text);

}  // namespace vesko
