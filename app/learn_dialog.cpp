#include "learn_dialog.h"

#include "command_states.h"
#include "help.h"
#include "learning.h"
#include "main_window.h"
#include "message_box.h"
#include "modal_dialog.h"
#include "register_files.h"
#include "result_window.h"
#include "talvik.h"
#include "user_message.h"
#include "user_messages.h"

namespace vesko {
namespace {

constexpr int kStageMessages[] = {UM_LEARN_TITLES, UM_LEARN_AUTHORS, UM_LEARN_ISSUES};

// Learns the register at `path` (or the one `hold` holds) on the worker
// thread. On failure or cancel the companion files are deleted while the
// register is still held, so no other program can have opened them in
// between. The hold ends with the learning, before the dialog reopens the
// register.
void LearningWorker(const JobChannel& channel, const std::string& path, LearnReport report,
                    const std::shared_ptr<RegisterHold>& hold) {
  LearnObserver observer;
  observer.stageStarted = [&channel](int stage) {
    channel.relay->Post(channel.ticket, kStageMessages[stage - 1]);
  };
  observer.progress = [&channel](int percent) { return JobProgress(channel, percent); };
  observer.goOn = [] { return goOnFlag.load(); };
  const StatusCode status =
      hold ? LearnHeldAndCleanUp(*hold, observer) : LearnAndCleanUp(path, observer);
  if (hold) hold->Release();
  if (status == kOk) {
    channel.relay->Post(channel.ticket, UM_STATUS, 0);
    return;
  }
  // A stop, between passes or inside one, was told by the cancel button.
  if (report == LearnReport::kStatusBox && status != kCancelled) {
    platform::PostUserMessage(channel.mainWindow, UM_STATUS, status);
  }
  channel.relay->Post(channel.ticket, UM_LEARN_END, status);
}

}  // namespace

LearnDialog::LearnDialog(MainWindow& window, LearnReport report,
                         std::shared_ptr<RegisterHold> hold)
    : ProgressDialog(window), report_(report), hold_(std::move(hold)) {
  window_.Results().ClearStatusLine();
  setWindowTitle(QStringLiteral("Lernen"));
  SetControlText(IDC_PROGRESS_STAGE, QString());
  SetControlText(IDC_PROGRESS_PERCENT, QStringLiteral("0 %"));
}

void LearnDialog::StartWorker() {
  // The register files must not be open while they are replaced.
  CloseRegister(window_.State());
  const JobChannel channel = Channel();
  const std::string path = window_.State().registerPath;
  const LearnReport report = report_;
  std::shared_ptr<RegisterHold> hold = hold_;
  StartJob([channel, path, report, hold] { LearningWorker(channel, path, report, hold); });
}

void LearnDialog::customEvent(QEvent* event) {
  const platform::UserMessage* message = platform::AsUserMessage(event);
  if (message == nullptr) return;
  switch (message->Number()) {
    case UM_LEARN_TITLES:
      SetControlText(IDC_PROGRESS_STAGE, QStringLiteral("Titel und Schlagwörter werden gelernt..."));
      break;
    case UM_LEARN_AUTHORS:
      SetControlText(IDC_PROGRESS_STAGE, QStringLiteral("Autoren und Redakteure werden gelernt..."));
      break;
    case UM_LEARN_ISSUES:
      SetControlText(IDC_PROGRESS_STAGE, QStringLiteral("Heftnummern und Jahrgänge werden gelernt..."));
      break;
    case UM_PROGRESS:
      SetControlText(IDC_PROGRESS_PERCENT, QStringLiteral("%1 %").arg(message->Param1() & 0xFFFF));
      break;
    case UM_STATUS:
      Succeeded();
      break;
    case UM_LEARN_END:
      // The worker has posted its last message and deleted the files.
      window_.Jobs().Join();
      failure_ = static_cast<StatusCode>(message->Param1() & 0xFFFF);
      done(0);
      EnableMainCommands(window_.Menus());
      break;
    default:
      break;
  }
}

void LearnDialog::Succeeded() {
  window_.Jobs().Join();
  failure_ = kOk;
  done(1);
  EnableMainCommands(window_.Menus());
  FrontEndState& state = window_.State();
  CloseRegister(state);
  std::string failedPath;
  // A register that does not open stays closed; the next search opens it
  // again and reports why.
  static_cast<void>(OpenDatabase(state.registerPath, state.openRegister, failedPath));
  // Open for the status line only: another program may append meanwhile.
  if (state.openRegister) SetRegisterAside(state.openRegister->files);
  window_.Results().RegisterLearned();
  window_.DrawStatusLine();
}

void LearnDialog::OnCommand(int id) {
  // Enter, Esc and the rest do nothing: only the worker ends the dialog.
  if (id != IDC_PROGRESS_CANCEL) return;
  SetControlText(IDC_PROGRESS_STAGE, QStringLiteral("Abbruch durch Benutzer!"));
  SetControlText(IDC_PROGRESS_PERCENT, QStringLiteral("Dateien werden gelöscht..."));
  goOnFlag = false;
  if (report_ == LearnReport::kStatusBox) platform::PostUserMessage(&window_, UM_STATUS, kCancelled);
}

void LearnDialog::OnHelp() { ShowHelpPanel(IDH_LEARN); }

StatusCode RunLearnDialog(MainWindow& window, LearnReport report,
                          std::shared_ptr<RegisterHold> hold) {
  if (!AwaitIdleJobThread(window)) return kLearnFailed;
  LearnDialog dialog(window, report, std::move(hold));
  platform::RunModalDialog(dialog);
  return dialog.Failure();
}

void OfferLearning(MainWindow& window) {
  const platform::MessageAnswer answer = platform::ShowMessageBox(
      {&window, QStringLiteral("Vesko-Register"),
       QStringLiteral("\nDie Formulardatei wurde seit dem letzten Lernen geändert.\n\n"
                      "Daten jetzt neu lernen (F2)?\n\n"),
       platform::MessageIcon::kWarning, platform::MessageButtons::kYesNo});
  if (answer != platform::MessageAnswer::kYes) return;
  window.ClearTextArea();
  static_cast<void>(RunLearnDialog(window));  // the dialog has told the user
}

void LearnCommand(MainWindow& window) {
  const platform::MessageAnswer answer = platform::ShowMessageBox(
      {&window, QStringLiteral("Vesko-Register"), QStringLiteral("\nDaten wirklich neu lernen?\n\n"),
       platform::MessageIcon::kInformation, platform::MessageButtons::kYesNo});
  if (answer != platform::MessageAnswer::kYes) return;
  // The file selection closes the register, which a cancelled print may
  // still be listing: the job ends first.
  if (!AwaitIdleJobThread(window)) return;
  FrontEndState& state = window.State();
  if (state.registerPath.empty()) {
    state.appendMode = false;
    window.SelectFile(IDH_OPEN_REGISTER);
  }
  window.ClearTextArea();
  static_cast<void>(RunLearnDialog(window));  // the dialog has told the user
}

}  // namespace vesko
