#include "print_dialog.h"

#include <memory>

#include "command_states.h"
#include "job_channel.h"
#include "main_window.h"
#include "message_box.h"
#include "modal_dialog.h"
#include "print_layout.h"
#include "progress_dialog.h"
#include "resource_tables.h"
#include "status.h"
#include "talvik.h"
#include "user_message.h"
#include "user_messages.h"

namespace vesko {
namespace {

PrintPieceHook printPieceHook;

// What the print job is handed: where to report, what to list, where to print.
struct PrintJobBlock {
  JobChannel channel;
  Database* database = nullptr;
  SearchRequest request;
  platform::PrintQueue queue;
};

// Prints one hit line; after a page footer the dialog shows the new page.
bool PrintLineSink(const JobChannel& channel, PrintPages& pages, std::string_view line) {
  if (!goOnFlag.load()) return false;
  if (pages.Line(line)) {
    channel.relay->Post(channel.ticket, UM_PROGRESS, static_cast<std::uint16_t>(pages.Page()));
  }
  return true;
}

// Prints the hits of a register the job holds; a failure goes to the main
// window as UM_STATUS.
void PrintHeldRegister(const PrintJobBlock& block) {
  const JobChannel& channel = block.channel;
  platform::SpoolJob spool;
  // Without a job at the queue nothing is listed: there is nowhere to print.
  if (spool.Open(block.queue) != kOk) {
    platform::PostUserMessage(channel.mainWindow, UM_STATUS, kPrintFailed);
    return;
  }
  PrintPages pages([&spool](std::string_view piece) {
    if (printPieceHook) printPieceHook(piece);
    spool.Write(piece);
  });
  StatusCode listed = kOk;  // the window reports a failed print, not why the listing failed
  StatusCode status = PrintHitList(*block.database, block.request, pages,
                                   [&](std::string_view line) { return PrintLineSink(channel, pages, line); },
                                   listed);
  // A job the queue did not take whole is a failed print too.
  if (spool.Close() != kOk && status == kOk) status = kPrintFailed;
  // A cancel was told by the dialog's button.
  if (status != kOk && status != kCancelled) {
    platform::PostUserMessage(channel.mainWindow, UM_STATUS, status);
  }
}

void PrintJob(const PrintJobBlock& block) {
  // The register is held only while the job lists it.
  if (StatusCode status = TakeRegisterBack(block.database->files)) {
    platform::PostUserMessage(block.channel.mainWindow, UM_STATUS, status);
  } else {
    PrintHeldRegister(block);
    SetRegisterAside(block.database->files);
  }
  block.channel.relay->Post(block.channel.ticket, UM_PRINT_DONE);
}

// The Print command's lookup: CUPS may take seconds to answer (see
// spooler.h), so this runs on the job thread, never on the main thread.
void ListQueuesJob(FrontEndState& state, QObject* mainWindow) {
  state.printQueuesListed = platform::ListQueues(state.printQueues, &state.printQueueError) == kOk;
  platform::PostUserMessage(mainWindow, UM_QUEUES_LISTED);
}

// The commands as they were before a print that did not start.
void RestoreCommands(MainWindow& window) {
  EnableMainCommands(window.Menus());
  EnableResultCommands(window.Menus());
}

void ShowPrintBox(MainWindow& window, const QString& text,
                  platform::MessageIcon icon = platform::MessageIcon::kInformation) {
  platform::ShowMessageBox(
      {&window, QStringLiteral("Vesko-Register"), text, icon, platform::MessageButtons::kOk});
}

}  // namespace

void SetPrintPieceHook(PrintPieceHook hook) { printPieceHook = std::move(hook); }

PrintDialog::PrintDialog(MainWindow& window, const platform::PrintQueue& queue)
    : TemplateDialog(*FindDialogTemplate(IDD_PRINT)), window_(window) {
  SetControlText(IDC_PRINT_PAGE, QStringLiteral("Seite 1"));
  SetControlText(IDC_PRINT_QUEUE, QString::fromStdString(queue.name));
  PrintJobBlock block;
  block.channel = JobChannel{&window_.Relay(), window_.Relay().Attach(this), &window_};
  block.database = window_.State().openRegister.get();
  block.request = window_.State().currentSearch;
  block.queue = queue;
  window_.TakeCommandsForJob();
  goOnFlag = true;
  jobStarted_ = window_.Jobs().Start([block] { PrintJob(block); });
}

PrintDialog::~PrintDialog() { goOnFlag = false; }

void PrintDialog::customEvent(QEvent* event) {
  const platform::UserMessage* message = platform::AsUserMessage(event);
  if (message == nullptr) return;
  if (message->Number() == UM_PROGRESS) {
    SetControlText(IDC_PRINT_PAGE, QStringLiteral("Seite %1").arg(message->Param1() & 0xFFFF));
  } else if (message->Number() == UM_PRINT_DONE) {
    done(1);
  }
}

void PrintDialog::OnCommand(int id) {
  // Esc and Enter do nothing: only "Abbruch" and the job end the dialog.
  if (id != IDC_PRINT_CANCEL) return;
  goOnFlag = false;
  platform::PostUserMessage(&window_, UM_STATUS, kCancelled);
  done(0);
}

void PrintCommand(MainWindow& window) {
  if (!window.State().openRegister) {
    ShowPrintBox(window, QStringLiteral("\nKein Register geöffnet. Bitte zuerst suchen!\n\n"));
    return;
  }
  if (!AwaitIdleJobThread(window)) return;
  window.TakeCommandsForJob();
  FrontEndState* state = &window.State();
  QObject* mainWindow = &window;
  if (!window.Jobs().Start([state, mainWindow] { ListQueuesJob(*state, mainWindow); })) {
    RestoreCommands(window);
  }
}

void QueuesListed(MainWindow& window) {
  // The lookup has posted its last message; it is at most returning now.
  window.Jobs().Join();
  const FrontEndState& state = window.State();
  if (!state.printQueuesListed) {
    RestoreCommands(window);
    // The system's own detail is English and says nothing more to the user.
    ShowPrintBox(window,
                 QStringLiteral("\nDer Druckdienst (CUPS) ist nicht erreichbar oder antwortet "
                                "nicht; es wurde nichts gedruckt.\n\n"),
                 platform::MessageIcon::kWarning);
    return;
  }
  const platform::PrintQueue* queue = platform::FindDefaultQueue(state.printQueues);
  if (queue == nullptr) {
    RestoreCommands(window);
    ShowPrintBox(window, QStringLiteral("\n%1!\n\n").arg(QString::fromUtf8(platform::kNoDefaultQueueText)),
                 platform::MessageIcon::kWarning);
    return;
  }
  // Only reached past the disabled commands, but the job needs the register.
  if (!state.openRegister) {
    RestoreCommands(window);
    return;
  }
  {
    PrintDialog dialog(window, *queue);
    if (dialog.JobStarted()) platform::RunModalDialog(dialog);
  }
  // The result commands come back once the job has really ended: after a
  // cancel it still finishes its page, and it may be using the register
  // until its listing has stopped.
  window.EnableCommandsAfterJob();
}

}  // namespace vesko
