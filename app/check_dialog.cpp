#include "check_dialog.h"

#include <QApplication>
#include <QFile>
#include <string>

#include "append_update.h"
#include "article_catalogue.h"
#include "duplicates_dialog.h"
#include "command_states.h"
#include "format_error_dialog.h"
#include "help.h"
#include "learn_dialog.h"
#include "main_window.h"
#include "message_box.h"
#include "modal_dialog.h"
#include "status.h"
#include "status_message.h"
#include "talvik.h"
#include "user_message.h"
#include "user_messages.h"

namespace vesko {
namespace {

CheckOutcome& StoredOutcome() {
  static CheckOutcome outcome;
  return outcome;
}

// In append mode the update file is checked and appended to the register's
// data file; otherwise the register's data file is checked.
// The entry form's article goes through the same append as an update file.
void CheckJob(const JobChannel& channel, bool appendMode, const std::string& registerPath,
              const std::string& updatePath, const std::vector<bool>& leaveOut,
              const std::string& articles,
              CheckOutcome& outcome) {
  const ProgressCallback progress = [&channel](int percent) {
    return JobProgress(channel, percent);
  };
  CheckOutcome result;
  if (!appendMode) {
    result.checkResult =
        CheckDataFile(registerPath, progress, result.checkLineNumber, result.context);
  } else if (!articles.empty()) {
    result.checkResult = AppendArticles(registerPath, articles, progress, result.checkLineNumber,
                                        result.context, result.hold.get(), &result.appended);
  } else {
    result.checkResult =
        AppendUpdate(registerPath, updatePath, progress, result.checkLineNumber, result.context,
                     result.hold.get(), &leaveOut, &result.appended);
  }
  outcome = result;
  channel.relay->Post(channel.ticket, UM_CHECK_DONE);
}

// The file's name without its folders.
QString FileName(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return QFile::decodeName(
      QByteArray::fromStdString(slash == std::string::npos ? path : path.substr(slash + 1)));
}

// Where the appended articles come from: the update file, or the entry form.
QString SourceName(const FrontEndState& state) {
  return state.appendArticles.empty() ? FileName(state.appendSourcePath)
                                      : QStringLiteral("dem Formular");
}

void ShowResultBox(const QString& text) {
  platform::ShowMessageBox({nullptr, QStringLiteral("Vesko-Register"), text,
                            platform::MessageIcon::kInformation, platform::MessageButtons::kOk});
}

// Appending and learning are two steps: when the second fails or is
// cancelled, the user learns that the articles are in (appending them again
// would add them twice) and how to finish.
void ShowLearnAfterAppendFailed(const FrontEndState& state, StatusCode status) {
  const QString reason = QString::fromUtf8(StatusMessageText(status)).trimmed();
  // A cancel is no failure, and may come before learning has started.
  const QString learned = status == kCancelled ? QStringLiteral("Das Register ist nicht neu gelernt")
                                               : QStringLiteral("Das Lernen ist fehlgeschlagen");
  const QString text =
      QStringLiteral("\nDie Artikel aus %1 sind an %2 angefügt.\n\n"
                     "%3: %4\n\n"
                     "„Datei > Lernen“ (F2) lernt das Register; die Daten nicht noch einmal "
                     "anfügen.\n\n")
          .arg(SourceName(state), FileName(state.registerPath), learned, reason);
  platform::ShowMessageBox({nullptr, QStringLiteral("Vesko-Register"), text,
                            platform::MessageIcon::kWarning, platform::MessageButtons::kOk});
}

// A fault in a file's content gets the format error dialog; anything else
// (a register in use, a full disk, a read error) is no fault of the file and
// gets one box naming it.
void ShowCheckFailure(const FrontEndState& state, const CheckOutcome& outcome) {
  const StatusCode result = outcome.checkResult;
  if (IsFormatFault(result)) {
    RunFormatErrorDialog(state.appendMode ? state.appendSourcePath : state.registerPath, outcome,
                         state.appendMode ? IDH_APPEND : IDH_CHECK);
    ShowResultBox(QStringLiteral("\nFormulardatei ist ungültig!\n\n"));
    return;
  }
  outcome.hold->Release();  // the cause is looked for without our own hold
  const QString registerPath = QFile::decodeName(QByteArray::fromStdString(state.registerPath));
  QString lead =
      state.appendMode
          ? QStringLiteral("Die Datei %1 wurde nicht an %2 angefügt; das Register ist unverändert.")
                .arg(QFile::decodeName(QByteArray::fromStdString(state.appendSourcePath)),
                     registerPath)
          : QStringLiteral("Die Datei %1 konnte nicht überprüft werden.").arg(registerPath);
  if (state.appendMode && !state.appendArticles.empty()) {
    lead = QStringLiteral("Der Artikel aus dem Formular wurde nicht an %1 angefügt; das Register "
                          "ist unverändert.")
               .arg(registerPath);
  }
  ShowFileStatusMessage(result, lead, state.registerPath);
}

// The same append again after its learning was stopped: every article of
// the update repeats one of the register's last ones, in order.
bool RepeatsRegisterEnd(const UpdateReview& review, std::int32_t registerArticles) {
  if (review.articles == 0 || review.Duplicates() != review.articles) return false;
  std::int32_t expected = registerArticles - review.articles + 1;
  for (const Finding& f : review.findings) {
    if (f.kind == FindingKind::kDuplicate && f.registerArticle != expected++) return false;
  }
  return true;
}

// Compares the chosen update with the register before a byte is written and
// lets the user choose what to append; false when the user cancelled. An
// update the check refuses, or a review that fails, goes to the append as
// ever, which tells what is wrong.
bool ChooseWhatToAppend(MainWindow& window) {
  FrontEndState& state = window.State();
  UpdateReview review;
  ArticleCatalogue catalogue;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  std::int32_t line = 0;
  ErrorContext context;
  bool reviewed = CheckDataFile(state.appendSourcePath, {}, line, context) == kOk;
  if (reviewed) {
    const StatusCode loaded = catalogue.Load(state.registerPath);
    reviewed = (loaded == kOk || loaded == kFileNotFound) &&
               ReviewUpdate(catalogue, state.appendSourcePath, review) == kOk;
  }
  QApplication::restoreOverrideCursor();
  if (!reviewed || !NeedsDuplicatesDialog(review)) return true;
  // Nothing new: the append leaves everything out, and learns when this
  // is the same append again.
  if (RepeatsRegisterEnd(review, catalogue.ArticleCount())) {
    state.appendLeaveOut = review.duplicate;
    return true;
  }
  DuplicatesDialog dialog(review, FileName(state.appendSourcePath), &window);
  const int choice = platform::RunModalDialog(dialog);
  if (choice == kAppendOnlyNew) state.appendLeaveOut = review.duplicate;
  return choice != kAppendCancelled;
}

}  // namespace

bool IsFormatFault(StatusCode code) {
  return code != kCancelled && (code == kDataFileInvalid || FormatErrorText(code) != nullptr);
}

CheckDialog::CheckDialog(MainWindow& window)
    : ProgressDialog(window), appendMode_(window.State().appendMode) {
  const FrontEndState& state = window_.State();
  if (appendMode_) {
    setWindowTitle(QStringLiteral("Anfügen"));
    SetControlText(IDC_PROGRESS_STAGE,
                   state.appendArticles.empty()
                       ? QStringLiteral("Datei %1 wird angefügt...")
                             .arg(FileName(state.appendSourcePath))
                       : QStringLiteral("Der Artikel aus dem Formular wird angefügt..."));
  } else {
    setWindowTitle(QStringLiteral("Überprüfen"));
    SetControlText(IDC_PROGRESS_STAGE,
                   QStringLiteral("Datei %1 wird überprüft...").arg(FileName(state.registerPath)));
  }
  SetControlText(IDC_PROGRESS_PERCENT, QStringLiteral("0 %"));
}

void CheckDialog::StartWorker() {
  FrontEndState& state = window_.State();
  CloseRegister(state);
  const JobChannel channel = Channel();
  const bool append = appendMode_;
  const std::string registerPath = state.registerPath;
  const std::string updatePath = state.appendSourcePath;
  const std::vector<bool> leaveOut = state.appendLeaveOut;
  const std::string articles = state.appendArticles;
  // The job writes its outcome through its own reference: a job that
  // outlives this dialog never writes into a destroyed one.
  std::shared_ptr<CheckOutcome> outcome = outcome_;
  StartJob([channel, append, registerPath, updatePath, leaveOut, articles, outcome] {
    CheckJob(channel, append, registerPath, updatePath, leaveOut, articles, *outcome);
  });
}

void CheckDialog::customEvent(QEvent* event) {
  const platform::UserMessage* message = platform::AsUserMessage(event);
  if (message == nullptr) return;
  if (message->Number() == UM_PROGRESS) {
    SetControlText(IDC_PROGRESS_PERCENT, QStringLiteral("%1 %").arg(message->Param1() & 0xFFFF));
  } else if (message->Number() == UM_CHECK_DONE) {
    // The job has posted its last message; it is at most returning now.
    window_.Jobs().Join();
    StoredOutcome() = *outcome_;
    StoredOutcome().cancelled = cancelled_;
    EnableMainCommands(window_.Menus());
    platform::PostUserMessage(&window_, UM_CHECK_DONE);
    done(cancelled_ ? 0 : 1);
  }
}

void CheckDialog::OnCommand(int id) {
  // Esc and the rest are ignored.
  if (id != IDC_PROGRESS_CANCEL) return;
  goOnFlag = false;
  // An append may have finished its copy before it sees the cancel: its
  // report tells whether the articles are in, so the dialog waits for it.
  if (appendMode_) {
    cancelled_ = true;
    SetControlText(IDC_PROGRESS_STAGE, QStringLiteral("Abbruch durch Benutzer!"));
    return;
  }
  // The job may still finish its work; what it reports then is lost.
  window_.Relay().Detach();
  platform::PostUserMessage(&window_, UM_STATUS, kCancelled);
  done(0);
}

void CheckDialog::OnHelp() { ShowHelpPanel(appendMode_ ? IDH_APPEND : IDH_CHECK); }

void RunCheckDialog(MainWindow& window) {
  if (!AwaitIdleJobThread(window)) {
    window.State().appendMode = false;
    window.State().appendArticles.clear();
    return;
  }
  CheckDialog dialog(window);
  platform::RunModalDialog(dialog);
}

void CheckCommand(MainWindow& window) {
  window.State().appendMode = false;
  RunCheckDialog(window);
}

void AppendCommand(MainWindow& window) {
  // The file selection closes the register, which a cancelled print may
  // still be listing: the job ends first.
  if (!AwaitIdleJobThread(window)) return;
  FrontEndState& state = window.State();
  state.appendMode = true;
  state.appendLeaveOut.clear();
  if (window.SelectFile(IDH_APPEND) && ChooseWhatToAppend(window)) {
    RunCheckDialog(window);
  } else {
    state.appendMode = false;
  }
}

void CheckDone(MainWindow& window) {
  FrontEndState& state = window.State();
  CheckOutcome& outcome = StoredOutcome();
  // The same append again after its learning was stopped: learning finishes it.
  const bool alreadyIn = state.appendMode && outcome.checkResult == kAlreadyAppended;
  if (outcome.cancelled) {
    // Cancelled after the copy: the articles are in, but not learned.
    if (outcome.checkResult == kOk) {
      ShowLearnAfterAppendFailed(state, kCancelled);
    } else {
      platform::PostUserMessage(&window, UM_STATUS, kCancelled);
    }
  } else if (outcome.checkResult != kOk && !alreadyIn) {
    ShowCheckFailure(state, outcome);
  } else if (!state.appendMode) {
    ShowResultBox(QStringLiteral("\nDateiformat ist korrekt!\n\n"));
  } else {
    if (alreadyIn) {
      ShowResultBox(QStringLiteral("\nDie Artikel aus %1 stehen schon am Ende von %2 und werden "
                                   "nicht noch einmal angefügt. Das Register wird neu gelernt.\n\n")
                        .arg(SourceName(state), FileName(state.registerPath)));
    }
    const AppendOutcome& appended = outcome.appended;
    if (!alreadyIn && appended.appended == 0) {
      // Every article left out: nothing changed, nothing to learn.
      outcome.hold->Release();
      ShowResultBox(QStringLiteral("\nKeine neuen Artikel in %1: %2 als doppelt übersprungen. "
                                   "Das Register hat weiterhin %3 Artikel.\n\n")
                        .arg(FileName(state.appendSourcePath))
                        .arg(appended.leftOut)
                        .arg(appended.articles));
    } else if (const StatusCode learned =
                   RunLearnDialog(window, LearnReport::kToCaller, outcome.hold)) {
      ShowLearnAfterAppendFailed(state, learned);
    } else if (alreadyIn) {
      ShowResultBox(QStringLiteral("\nDas Register ist neu gelernt!\n\n"));
    } else if (!state.appendArticles.empty()) {
      ShowResultBox(QStringLiteral("\nDer Artikel ist an %1 angefügt und gelernt; das Register "
                                   "hat jetzt %2 Artikel.\n\n")
                        .arg(FileName(state.registerPath))
                        .arg(appended.articles));
    } else {
      ShowResultBox(QStringLiteral("\n%1 Artikel aus %2 angefügt und gelernt, %3 als doppelt "
                                   "übersprungen. Das Register hat jetzt %4 Artikel.\n\n")
                        .arg(appended.appended)
                        .arg(FileName(state.appendSourcePath))
                        .arg(appended.leftOut)
                        .arg(appended.articles));
    }
  }
  outcome.hold->Release();
  state.appendMode = false;
  state.appendArticles.clear();
  state.appendLeaveOut.clear();
}

}  // namespace vesko
