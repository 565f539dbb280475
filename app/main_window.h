// The main window: action bar, bitmap tool bar under it, and the client (text
// area over status bar). It receives the jobs' user messages and runs the
// commands of the menus, the tool bar and the accelerators.
#pragma once

#include <QMainWindow>
#include <cstdint>
#include <memory>

#include "command_states.h"
#include "front_end_state.h"
#include "job_channel.h"
#include "job_thread.h"

class QPlainTextEdit;

namespace vesko {

namespace platform {
class AcceleratorTable;
class CommandSet;
class ToolBar;
}  // namespace platform

class ClientWindow;
class ResultWindow;
class StatusBar;

class MainWindow : public QMainWindow {
  Q_OBJECT

 public:
  MainWindow();
  ~MainWindow() override;
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  // The start after construction: removes what killed writes of the settings
  // file left behind (settings_file.h), reads the settings file of the current
  // directory, places and shows the window and gives the text area the focus.
  void Start();

  // The command dispatcher: runs the command of `id`, ignores unknown ids.
  void OnCommand(int id);

  // Stores the window's place and font and writes the settings file; a
  // failure shows its error box and changes nothing else.
  void WriteSettings();

  // Takes a chosen register's data file. A path too long for the settings
  // record is kept for this run only, and a message box says so.
  void SetRegisterPath(const std::string& path);

  // "Vesko-Register", and " - " and the register path once one is known.
  void UpdateTitle();

  // The frame's place in desktop coordinates (origin bottom left).
  void SetFrameRect(const WindowRect& rect);
  WindowRect FrameRect() const;

  // The file selection of Open register, Append, Learn and the first
  // Search: closes the register, empties the text area and asks for a file
  // ("*.ZRI" in append mode, else "*.FRM"; help shows `helpPanel`). A chosen
  // register becomes the register path and is written to the settings file;
  // in append mode the file becomes the append source. True when chosen.
  // Callers make sure no job is running: a print may be listing the register.
  bool SelectFile(std::uint16_t helpPanel);
  void ClearTextArea();

  // The hit list in the text area and the status line (result_window.h).
  ResultWindow& Results();
  // Draws the status line; while a job runs it keeps the line drawn last.
  void DrawStatusLine();

  // Takes the job commands out of use for a job about to start; an earlier
  // job's end no longer brings them back.
  void TakeCommandsForJob();
  // Brings the main commands (and, with a register open, the result
  // commands) back once the job thread is free: at once, or when its
  // UM_JOB_ENDED arrives. No polling, no waiting on the main thread.
  void EnableCommandsAfterJob();

  // The open register is set aside between jobs (register_files.h): this
  // takes it back for a listing on the main thread, or shows why it cannot
  // and answers false. True without an open register.
  bool TakeRegister();
  // A status code's box; kAccessDenied names the register and the cause.
  void ShowStatus(StatusCode code);

  FrontEndState& State() { return state_; }
  MainMenus Menus();
  platform::CommandSet& ActionBar() { return *actionBar_; }
  platform::CommandSet& ToolBarCommands() { return *toolBarCommands_; }
  platform::ToolBar* ToolBarWidget() const { return toolBar_; }
  ClientWindow* Client() const { return client_; }
  QPlainTextEdit* TextArea() const;
  StatusBar* Status() const;

  // The one worker thread every job runs on, and the relay that takes the
  // progress dialogs' messages (see job_channel.h).
  platform::JobThread& Jobs() { return jobThread_; }
  JobRelay& Relay() { return *relay_; }

 protected:
  bool event(QEvent* event) override;
  void customEvent(QEvent* event) override;
  // Closing other than by Exit: no question, but the settings are written.
  void closeEvent(QCloseEvent* event) override;

 private:
  void CreateCommands();
  void CreateClient();
  void ReadSettings();
  void AskExit();
  void OpenRegisterCommand();
  void SearchCommand();
  void PreferencesCommand();
  void ThresholdCommand(int id);
  // UM_SEARCH_DONE, with the search's status.
  void SearchDone(StatusCode status);
  void SearchEnded();
  void ReportSetAsideJournals();
  // False while a search runs, or (with a box) another job.
  bool SearchCommandsAllowed();
  // OnCommand's three kinds of command; the first two answer whether `id` was theirs.
  bool WindowCommand(int id);
  bool RegisterCommand(int id);
  void JobCommand(int id);

  FrontEndState state_;
  // Set at start until the window manager's decorations are known; then the
  // frame is placed once more so that it, decorations included, has the size read.
  bool placeWhenFramed_ = false;
  platform::CommandSet* actionBar_ = nullptr;
  platform::CommandSet* toolBarCommands_ = nullptr;
  platform::AcceleratorTable* accelerators_ = nullptr;
  platform::ToolBar* toolBar_ = nullptr;
  ClientWindow* client_ = nullptr;
  JobRelay* relay_ = nullptr;
  platform::JobThread jobThread_;
  std::unique_ptr<ResultWindow> results_;
  bool searchRunning_ = false;  // from the Search command to the job's message
  bool settingsWritten_ = false;  // by Exit, before the quit it posts
  bool enableAtJobEnd_ = false;   // see EnableCommandsAfterJob
  QString lastFolder_;  // of the file chosen last in this run
};

}  // namespace vesko
