#include "help.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>

#include "help_library.h"
#include "help_viewer.h"
#include "status_message.h"
#include "talvik.h"

namespace vesko {
namespace {

// The viewer is a child window of the frame, so it goes when the frame goes.
QPointer<platform::HelpViewer>& Viewer() {
  static QPointer<platform::HelpViewer> viewer;
  return viewer;
}

void ShowHelpError() { ShowErrorBox(QStringLiteral("Hilfe nicht gefunden!")); }

}  // namespace

QString FindHelpLibrary() {
  const QString programDir = QCoreApplication::applicationDirPath();
  const QString beside = programDir + QStringLiteral("/talvik.hlp");
  const QString installed =
      programDir + QStringLiteral("/" VESKO_INSTALLED_HELP_DIR "/talvik.hlp");
  if (!QFileInfo::exists(beside) && QFileInfo::exists(installed)) return installed;
  return beside;
}

void InitializeHelp(QWidget* frame, const QString& libraryPath) {
  platform::HelpLibrary library;
  if (library.Load(QFile::encodeName(libraryPath).toStdString()) != kOk) {
    ShowHelpError();
    return;
  }
  auto* viewer = new platform::HelpViewer(std::move(library),
                                          QStringLiteral("Vesko-Register Hilfe"), IDH_INDEX, frame);
  QObject::connect(viewer, &platform::HelpViewer::PanelMissing, viewer, [] { ShowHelpError(); });
  Viewer() = viewer;
}

void ShowHelpPanel(std::uint16_t panel) {
  platform::HelpViewer* viewer = Viewer();
  if (viewer == nullptr) return;
  // Asked for from a modal dialog (the search form, the file dialog), the
  // viewer would be blocked by it like every other window: it is then modal
  // itself until closed, and the dialog is usable again after.
  QWidget* modal = QApplication::activeModalWidget();
  const Qt::WindowModality modality =
      (modal != nullptr && modal != viewer) ? Qt::ApplicationModal : Qt::NonModal;
  if (viewer->windowModality() != modality && modal != viewer) {
    viewer->hide();
    viewer->setWindowModality(modality);
  }
  if (!viewer->ShowPanel(panel)) ShowHelpError();
}

void TerminateHelp() { delete Viewer().data(); }

platform::HelpViewer* HelpWindow() { return Viewer(); }

}  // namespace vesko
