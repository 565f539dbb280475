// The main window's search side: the file selection, the Search, Open
// register and Preferences commands, the threshold steps and what follows a
// finished search.
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QTextDocument>

#include "client_window.h"
#include "command_states.h"
#include "file_dialog.h"
#include "help.h"
#include "progress_dialog.h"
#include "main_window.h"
#include "result_window.h"
#include "search.h"
#include "search_dialog.h"
#include "search_job.h"
#include "status_bar.h"
#include "status_message.h"
#include "talvik.h"

namespace vesko {

namespace {

// Draws the status line anew whenever the status bar is repainted, so that
// it follows the register (closed, reopened) without every caller asking.
class StatusLineOnRepaint : public QObject {
 public:
  StatusLineOnRepaint(QWidget* statusBar, MainWindow& window)
      : QObject(statusBar), window_(window) {
    statusBar->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) window_.DrawStatusLine();
    return false;
  }

 private:
  MainWindow& window_;
};

}  // namespace

ResultWindow& MainWindow::Results() {
  if (!results_) {
    results_ = std::make_unique<ResultWindow>(*client_->Editor(), *Status(), *this);
    new StatusLineOnRepaint(Status(), *this);
  }
  return *results_;
}

void MainWindow::DrawStatusLine() {
  // While a job runs the register may be changing under us: keep the line
  // that was drawn last.
  if (!results_ || searchRunning_ || jobThread_.Running()) return;
  results_->DrawStatusLine(state_.openRegister.get());
}

void MainWindow::ClearTextArea() {
  // Emptying the area for the next job is no edit to undo: recorded, it
  // copied the whole old listing onto the undo stack (a few ms a search).
  QTextDocument* document = TextArea()->document();
  document->setUndoRedoEnabled(false);
  TextArea()->clear();
  document->setUndoRedoEnabled(true);
}

bool MainWindow::SelectFile(std::uint16_t helpPanel) {
  CloseRegister(state_);
  DrawStatusLine();
  ClearTextArea();
  // It starts where the user chose last, else in the register's folder.
  const QString folder =
      !lastFolder_.isEmpty() ? lastFolder_
      : state_.registerPath.empty()
          ? QString()
          : QFileInfo(QFile::decodeName(QByteArray::fromStdString(state_.registerPath))).absolutePath();
  const std::optional<QString> chosen = platform::ChooseFile(
      {QStringLiteral("Datei auswählen"),
       state_.appendMode ? QStringLiteral("*.ZRI") : QStringLiteral("*.FRM"),
       [helpPanel] { ShowHelpPanel(helpPanel); }, folder});
  if (!chosen) return false;
  lastFolder_ = QFileInfo(*chosen).absolutePath();
  const std::string path = QFile::encodeName(*chosen).toStdString();
  if (state_.appendMode) {
    state_.appendSourcePath = path;
  } else {
    SetRegisterPath(path);
    ApplyPreset(state_);
    WriteSettings();
  }
  return true;
}

void MainWindow::OpenRegisterCommand() {
  state_.appendMode = false;
  SelectFile(IDH_OPEN_REGISTER);
  UpdateTitle();
}

void MainWindow::SearchCommand() {
  if (state_.noSettings) {
    state_.appendMode = false;
    SelectFile(IDH_OPEN_REGISTER);
    UpdateTitle();
    state_.noSettings = false;
  }
  if (RunSearchDialog(state_.currentSearch) != 1) return;
  ClearTextArea();
  TakeCommandsForJob();
  const SearchJobArgument argument{this, &state_.openRegister, &state_.registerPath,
                                   &state_.currentSearch};
  searchRunning_ = jobThread_.Start([argument] { SearchJob(argument); });
  // Only a job that outlived its dialog can be in the way; it ends at its
  // next progress point, and the search can be asked for again then.
  if (!searchRunning_) EnableMainCommands(Menus());
}

void MainWindow::PreferencesCommand() {
  if (RunPreferencesDialog(state_.savedSettings.preset) != 1) return;
  ApplyPreset(state_);
  WriteSettings();
}

void MainWindow::ThresholdCommand(int id) {
  Database* database = state_.openRegister.get();
  if (database == nullptr) return;
  if (!TakeRegister()) return;
  Results().ClearStatusLine();
  if (id == IDM_LEVELDOWN || id == IDT_LEVELDOWN) LevelDown(*database);
  if (id == IDM_LEVELUP || id == IDT_LEVELUP) LevelUp(*database);
  if (id == IDM_LEVELMAX || id == IDT_LEVELMAX) LevelToMax(*database);
  Results().ShowHits(database, state_.currentSearch);
  SetRegisterAside(database->files);
  DrawStatusLine();
}

bool MainWindow::TakeRegister() {
  Database* database = state_.openRegister.get();
  const StatusCode status = database != nullptr ? TakeRegisterBack(database->files) : kOk;
  if (status != kOk) ShowStatus(status);
  return status == kOk;
}

void MainWindow::ShowStatus(StatusCode code) {
  if (code == kAccessDenied) {
    // Say whose the register is, or what is write-protected.
    ShowFileStatusMessage(
        code,
        QStringLiteral("Das Register %1 kann jetzt nicht benutzt werden.")
            .arg(QFile::decodeName(QByteArray::fromStdString(state_.registerPath))),
        state_.registerPath);
  } else {
    ShowStatusMessage(code);
  }
}

void MainWindow::SearchEnded() {
  if (!searchRunning_) return;
  searchRunning_ = false;
  // The job has posted its last message; it is at most returning now.
  jobThread_.Join();
}

void MainWindow::SearchDone(StatusCode status) {
  SearchEnded();
  Database* database = state_.openRegister.get();
  if (database != nullptr && status == kOk) {
    Results().ShowHits(database, state_.currentSearch);
    DrawStatusLine();
  } else if (database != nullptr) {
    ShowStatusMessage(status);
  }
  // An idle window keeps no other program from learning or appending.
  if (database != nullptr) SetRegisterAside(database->files);
  EnableMainCommands(Menus());
  EnableResultCommands(Menus());
}

bool MainWindow::SearchCommandsAllowed() {
  // A cancelled print, check or append may still be reading the register.
  return !searchRunning_ && AwaitIdleJobThread(*this);
}

}  // namespace vesko
