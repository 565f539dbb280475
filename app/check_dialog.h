// Checking the register's data file, and appending an update file to it: the
// progress dialog (template 1500 with its own handling), the job on the
// worker thread, and what the main window does when the job has reported.
#pragma once

#include <cstdint>
#include <memory>

#include "error_context.h"  // first: the engine's data check, read apart from Qt's keywords
#include "append_update.h"
#include "progress_dialog.h"
#include "register_hold.h"
#include "status.h"

namespace vesko {

class MainWindow;

// What the last check or append found: written by the job, read on the main
// thread after its UM_CHECK_DONE has arrived.
struct CheckOutcome {
  StatusCode checkResult = kRuntimeError;
  std::int32_t checkLineNumber = 0;
  ErrorContext context;
  bool cancelled = false;  // the user pressed "Abbruch" before the job reported
  AppendOutcome appended;  // how many articles went in, were left out, are there now
  // An append holds the register from its copy through the learning after
  // it, so that no other copy of the program sees it grown but not learned.
  std::shared_ptr<RegisterHold> hold = std::make_shared<RegisterHold>();
};

class CheckDialog : public ProgressDialog {
  Q_OBJECT

 public:
  explicit CheckDialog(MainWindow& window);

 protected:
  void customEvent(QEvent* event) override;
  void OnCommand(int id) override;
  void OnHelp() override;
  void StartWorker() override;

 private:
  const bool appendMode_;
  bool cancelled_ = false;
  std::shared_ptr<CheckOutcome> outcome_ = std::make_shared<CheckOutcome>();
};

// Runs the check/append dialog modally, owned by the desktop, once the job
// thread is free. In append mode it appends the append source to the
// register's data file, else it checks the register's data file.
void RunCheckDialog(MainWindow& window);

// The Check data command: append mode off, then the dialog.
void CheckCommand(MainWindow& window);

// The Append data command: append mode on and the file selection; when a
// file was chosen, the update is checked and compared with the register, and
// what it repeats or places beside another article is shown for the user to
// choose what to append (DuplicatesDialog); then the dialog. A cancel turns
// append mode off again.
void AppendCommand(MainWindow& window);

// True for what a check finds in a file's content (kDataFileInvalid and the
// codes with a format error text, but not a cancel): only these go through
// the format error dialog.
bool IsFormatFault(StatusCode code);

// UM_CHECK_DONE at the main window: a format fault shows the format error
// dialog and "Formulardatei ist ungültig!", any other failure one box with
// the file and the cause (ShowFileStatusMessage); a successful append is learned
// anew; a successful check says "Dateiformat ist korrekt!", a successful
// append how many articles from which file were appended and learned, how
// many were skipped as duplicates and how many the register holds now; a
// learn that fails after the append says that the articles are in and why
// learning failed. Append mode ends.
void CheckDone(MainWindow& window);

}  // namespace vesko
