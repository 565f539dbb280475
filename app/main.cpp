// vesko-register: the window program. Of command-line arguments it takes only
// --help and --version.
#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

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

constexpr const char* kUsage =
    "Aufruf: vesko-register [--help | --version]\n"
    "Durchsucht ein Register von Zeitschriftenartikeln in einem Fenster.\n"
    "Die Einstellungen stehen in TALVIK.CFG im aktuellen Verzeichnis;\n"
    "„vesko --help“ beschreibt das Programm für die Kommandozeile.\n";

bool IsHelp(const char* arg) { return std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0; }
bool IsVersion(const char* arg) { return std::strcmp(arg, "--version") == 0; }

// --help and --version are answered without a display; anything else is a
// usage error in the GNU form. nullopt: start the window.
std::optional<int> AnswerArguments(int argc, char** argv) {
  if (argc < 2) return std::nullopt;
  if (argc == 2 && IsHelp(argv[1])) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc == 2 && IsVersion(argv[1])) {
    std::puts("vesko-register (Vesko-Register) " VESKO_VERSION);
    return 0;
  }
  // The first argument that is neither, else the second of two that are.
  const char* offending = argv[2];
  for (int i = 1; i < argc; ++i) {
    if (!IsHelp(argv[i]) && !IsVersion(argv[i])) {
      offending = argv[i];
      break;
    }
  }
  const bool unknownOption = offending[0] == '-' && offending[1] != '\0' && !IsHelp(offending) &&
                             !IsVersion(offending);
  std::fprintf(stderr,
               "vesko-register: %s „%s“\n„vesko-register --help“ liefert weitere Informationen.\n",
               unknownOption ? "unbekannte Option" : "überzähliges Argument", offending);
  return kNoDisplayExit;
}

}  // namespace

int main(int argc, char** argv) {
  // Past a file size limit (ulimit -f) a write is to fail with a status the
  // job reports and cleans up after, not to end the program unannounced.
  std::signal(SIGXFSZ, SIG_IGN);
  if (const std::optional<int> exit = AnswerArguments(argc, argv)) return *exit;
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
