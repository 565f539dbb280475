// The two ways failures reach the user as message boxes.
#pragma once

#include <QString>
#include <string>

#include "status.h"

namespace vesko {

// The message of a status code (see StatusMessageText) in a box titled
// "Vesko-Register" with OK and the error icon, owned by the desktop.
void ShowStatusMessage(StatusCode code);

// A job's failure that is no fault of a file's content: `lead` (which file,
// what did not happen), the status message and, for kAccessDenied, why where
// it can be told (RefusalCause), in one box like ShowStatusMessage's.
void ShowFileStatusMessage(StatusCode code, const QString& lead, const std::string& registerPath);

// Why kAccessDenied refused a job on the register at registerPath: another
// copy of the program uses it, or its folder or the file is write-protected.
// Empty when none of these is so, and for every other code.
QString RefusalCause(StatusCode code, const std::string& registerPath);

// Start-up, settings and help failures: `text` in a box titled "Error" with
// OK and the error icon.
void ShowErrorBox(const QString& text);

}  // namespace vesko
