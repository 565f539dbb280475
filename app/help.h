// Online help: the help library "talvik.hlp" in the viewer window
// "Vesko-Register Hilfe". Help becomes available at most once, at start-up.
#pragma once

#include <QString>
#include <cstdint>

class QWidget;

namespace vesko {

namespace platform {
class HelpViewer;
}

// Beside the program (the build tree), else in share/vesko-register of the
// installation the program runs from; the first place when neither has it.
QString FindHelpLibrary();

// Loads the library and ties its viewer to `frame`. When the library is
// missing or unreadable: ShowErrorBox "Hilfe nicht gefunden!" and help stays
// unavailable.
void InitializeHelp(QWidget* frame, const QString& libraryPath);

// Shows a panel. Does nothing while help is unavailable; a panel the
// library lacks gives "Hilfe nicht gefunden!", each time.
void ShowHelpPanel(std::uint16_t panel);

// Closes the viewer; help is unavailable afterwards.
void TerminateHelp();

// The viewer, or nullptr while help is unavailable.
platform::HelpViewer* HelpWindow();

}  // namespace vesko
