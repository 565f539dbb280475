// vesko-register: the window program. It takes no command-line arguments.
#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <cstdio>
#include <cstdlib>

#include "help.h"
#include "main_window.h"

namespace {

constexpr int kNoDisplayExit = 2;

// Without a display Qt cannot start and would abort the process: say why on
// standard error (with the terminal bell for the original's beeps) and end.
void StartupMessageHandler(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (type != QtFatalMsg) {
    std::fprintf(stderr, "%s\n", qPrintable(message));
    return;
  }
  std::fprintf(stderr,
               "\aVesko-Register: Keine Verbindung zur grafischen Oberfläche möglich. "
               "Das Programm braucht eine Anzeige (X11 oder Wayland).\n(%s)\n",
               qPrintable(message));
  std::fflush(stderr);
  std::_Exit(kNoDisplayExit);
}

}  // namespace

int main(int, char** argv) {
  // Qt reads options from the command line too; it gets none.
  int qtArgc = 1;
  char* qtArgv[] = {argv[0], nullptr};
  qInstallMessageHandler(StartupMessageHandler);
  QApplication app(qtArgc, qtArgv);
  qInstallMessageHandler(nullptr);

  QTranslator qtTexts;
  if (qtTexts.load(QLocale(QLocale::German), QStringLiteral("qtbase"), QStringLiteral("_"),
                   QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    app.installTranslator(&qtTexts);
  }

  QApplication::setOverrideCursor(Qt::WaitCursor);
  vesko::MainWindow window;
  window.Start();
  QApplication::restoreOverrideCursor();
  vesko::InitializeHelp(&window, vesko::FindHelpLibrary());

  const int result = app.exec();
  vesko::TerminateHelp();
  return result;
}
