#include "main_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QIcon>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPlainTextEdit>
#include <QScreen>
#include <QWindow>
#include <algorithm>

#include "about_dialog.h"
#include "article_commands.h"
#include "append_journal.h"
#include "accelerator_table.h"
#include "check_dialog.h"
#include "client_window.h"
#include "command_set.h"
#include "font_record.h"
#include "help.h"
#include "learn_dialog.h"
#include "menu_builder.h"
#include "message_box.h"
#include "print_dialog.h"
#include "resource_tables.h"
#include "result_window.h"
#include "settings_file.h"
#include "status_bar.h"
#include "status_message.h"
#include "talvik.h"
#include "tool_bar.h"
#include "user_message.h"
#include "user_messages.h"

namespace vesko {
namespace {

// The tool bar over the client; the tool bar takes the height its buttons
// need at the window's width, the client the rest.
class FrameBody : public QWidget {
 public:
  FrameBody(platform::ToolBar* toolBar, ClientWindow* client) : toolBar_(toolBar), client_(client) {
    toolBar->setParent(this);
    client->setParent(this);
  }

 protected:
  void resizeEvent(QResizeEvent*) override {
    const int toolBarHeight = std::min(height(), toolBar_->heightForWidth(width()));
    toolBar_->setGeometry(0, 0, width(), toolBarHeight);
    client_->setGeometry(0, toolBarHeight, width(), height() - toolBarHeight);
  }

 private:
  platform::ToolBar* toolBar_;
  ClientWindow* client_;
};

QIcon Bitmap(int id) { return QIcon(QStringLiteral(":/bitmaps/%1.xpm").arg(id)); }

QRect Desktop() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  return screen != nullptr ? screen->virtualGeometry() : QRect();
}

// The window at 20, 40, 600 by 400 when there is no settings file.
constexpr WindowRect kNoSettingsRect{20, 40, 600, 400};

}  // namespace

MainWindow::MainWindow() {
  setWindowTitle(QStringLiteral("Vesko-Register"));
  setWindowIcon(Bitmap(ID_MAINWND));
  relay_ = new JobRelay(this);
  jobThread_.SetEndNotice([this] { platform::PostUserMessage(this, UM_JOB_ENDED); });
  CreateCommands();
  CreateClient();
  Results();
  ReportSetAsideJournals();
}

// A file set aside at a register's journal name is told once, on the main
// thread, whichever job found it.
void MainWindow::ReportSetAsideJournals() {
  QPointer<MainWindow> self(this);
  SetJournalNoticeHandler([self](const std::string& journal, const std::string& aside) {
    const QString text =
        QStringLiteral("\n%1\n\n").arg(QString::fromUtf8(JournalSetAsideText(journal, aside)));
    QMetaObject::invokeMethod(qApp, [self, text] {
      platform::ShowMessageBox({self.data(), QStringLiteral("Vesko-Register"), text,
                                platform::MessageIcon::kWarning, platform::MessageButtons::kOk});
    }, Qt::QueuedConnection);
  });
}

MainWindow::~MainWindow() {
  // A job still running (a cancelled check, say) is stopped at its next
  // progress point and joined before the register it may use is closed.
  goOnFlag = false;
  jobThread_.Join();
  SetJournalNoticeHandler({});
  CloseRegister(state_);
}

void MainWindow::CreateCommands() {
  actionBar_ = new platform::CommandSet(this);
  toolBarCommands_ = new platform::CommandSet(this);
  menuBar()->setNativeMenuBar(false);
  platform::BuildActionBar(ActionBarMenu(), menuBar(), *actionBar_);
  toolBar_ = new platform::ToolBar;
  platform::BuildToolBar(ToolBarMenu(), toolBar_, *toolBarCommands_, Bitmap);
  accelerators_ = new platform::AcceleratorTable(MainAccelerators(), this, *actionBar_);
  connect(actionBar_, &platform::CommandSet::Command, this, &MainWindow::OnCommand);
  connect(toolBarCommands_, &platform::CommandSet::Command, this, &MainWindow::OnCommand);
}

void MainWindow::CreateClient() {
  client_ = new ClientWindow;
  setCentralWidget(new FrameBody(toolBar_, client_));
  // The text area's own menu, and the correction of the hit clicked on.
  QPlainTextEdit* text = TextArea();
  text->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(text, &QWidget::customContextMenuRequested, this, [this, text](const QPoint& at) {
    if (!text->textCursor().hasSelection()) text->setTextCursor(text->cursorForPosition(at));
    std::unique_ptr<QMenu> menu(text->createStandardContextMenu(at));
    menu->addSeparator();
    QAction* edit = menu->addAction(QStringLiteral("Artikel bearbeiten...\tF6"));
    edit->setEnabled(ActionBar().IsEnabled(IDM_ARTICLE_EDIT) &&
                     Results().ArticleAtBlock(text->textCursor().blockNumber()) >= 0);
    if (menu->exec(text->viewport()->mapToGlobal(at)) == edit) OnCommand(IDM_ARTICLE_EDIT);
  });
}

QPlainTextEdit* MainWindow::TextArea() const { return client_->TextArea(); }
StatusBar* MainWindow::Status() const { return client_->Status(); }
MainMenus MainWindow::Menus() { return MainMenus{*actionBar_, *toolBarCommands_}; }

void MainWindow::Start() {
  ReadSettings();
  TextArea()->setFont(FontFromRecord(state_.fontRecord, TextArea()->font()));
  UpdateTitle();
  SetFrameRect(state_.windowRect);
  placeWhenFramed_ = true;
  show();
  raise();
  activateWindow();
  TextArea()->setFocus();
}

void MainWindow::ReadSettings() {
  // What killed writes left behind would otherwise stay for good.
  RemoveStaleTemporaries(kSettingsFileName);
  if (ReadSettingsFile(kSettingsFileName, state_.savedSettings, state_.fontRecord) == kOk) {
    ApplyPreset(state_);
    state_.noSettings = false;
  } else {
    state_.windowRect = kNoSettingsRect;
  }
  state_.registerPath = state_.savedSettings.registerPath;
}

void MainWindow::WriteSettings() {
  state_.fontRecord = FontRecordOf(TextArea()->font());
  const WindowRect frame = FrameRect();
  state_.savedSettings.windowX = frame.x;
  state_.savedSettings.windowY = frame.y;
  state_.savedSettings.windowWidth = frame.cx;
  state_.savedSettings.windowHeight = frame.cy;
  const StatusCode written = WriteSettingsFile(kSettingsFileName, state_.savedSettings, state_.fontRecord);
  if (written == kOk) {
    state_.noSettings = false;
  } else if (written == kSettingsNotWritable) {
    ShowErrorBox(QStringLiteral("\nFehler beim Öffnen der Konfigurationsdatei!"));
  } else {
    // The old file is still whole; say that this write did not happen.
    ShowErrorBox(QStringLiteral("\nFehler beim Schreiben der Konfigurationsdatei!"));
  }
}

void MainWindow::SetRegisterPath(const std::string& path) {
  if (!vesko::SetRegisterPath(state_, path)) {
    platform::ShowMessageBox(
        {this, QStringLiteral("Vesko-Register"),
         QStringLiteral("\nDer Pfad der Formulardatei ist länger als %1 Zeichen und kann nicht "
                        "in TALVIK.CFG gespeichert werden.\nDas Register gilt nur bis zum "
                        "Programmende.\n\n")
             .arg(kRegisterPathField - 1),
         platform::MessageIcon::kInformation, platform::MessageButtons::kOk});
  }
  UpdateTitle();
}

void MainWindow::UpdateTitle() {
  QString title = QStringLiteral("Vesko-Register");
  if (!state_.registerPath.empty()) {
    title += QStringLiteral(" - ") + QFile::decodeName(QByteArray::fromStdString(state_.registerPath));
  }
  setWindowTitle(title);
}

void MainWindow::SetFrameRect(const WindowRect& rect) {
  const QRect frame = ToQtRect(rect, Desktop());
  // A window manager's decorations are part of the frame; before the window
  // is shown they are unknown and count as none.
  const QMargins margins = windowHandle() != nullptr ? windowHandle()->frameMargins() : QMargins();
  move(frame.topLeft());
  resize(std::max(1, frame.width() - margins.left() - margins.right()),
         std::max(1, frame.height() - margins.top() - margins.bottom()));
}

WindowRect MainWindow::FrameRect() const { return FromQtRect(frameGeometry(), Desktop()); }

bool MainWindow::event(QEvent* event) {
  const bool handled = QMainWindow::event(event);
  if (placeWhenFramed_ && (event->type() == QEvent::Move || event->type() == QEvent::Resize) &&
      windowHandle() != nullptr && !windowHandle()->frameMargins().isNull()) {
    placeWhenFramed_ = false;
    SetFrameRect(state_.windowRect);
  }
  return handled;
}

void MainWindow::customEvent(QEvent* event) {
  const platform::UserMessage* message = platform::AsUserMessage(event);
  if (message == nullptr) return;
  switch (message->Number()) {
    case UM_STATUS: {
      SearchEnded();
      const auto code = static_cast<StatusCode>(message->Param1() & 0xFFFF);
      if (code != kRegisterStale) ShowStatus(code);
      // A job that reported and is still returning, or a cancelled one
      // still finishing its piece, gives the commands back when it has ended.
      EnableCommandsAfterJob();
      DrawStatusLine();
      if (code == kRegisterStale) OfferLearning(*this);
      break;
    }
    case UM_SEARCH_DONE:
      SearchDone(static_cast<StatusCode>(message->Param1() & 0xFFFF));
      break;
    case UM_CHECK_DONE:
      CheckDone(*this);
      break;
    case UM_QUEUES_LISTED:
      QueuesListed(*this);
      break;
    case UM_JOB_ENDED:
      // A later job may have started since this one posted.
      if (jobThread_.Running()) break;
      jobThread_.Join();
      if (enableAtJobEnd_) EnableCommandsAfterJob();
      break;
    default:
      break;
  }
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // The title bar's close keeps the window's place, font and preset as Exit
  // does, without asking; after Exit they are written already.
  if (!settingsWritten_) WriteSettings();
  settingsWritten_ = true;
  event->accept();
}

void MainWindow::OnCommand(int id) {
  if (WindowCommand(id) || RegisterCommand(id)) return;
  JobCommand(id);
}

bool MainWindow::WindowCommand(int id) {
  switch (id) {
    case IDM_EXIT:
      AskExit();
      return true;
    case IDM_HELPINDEX:
    case IDT_HELP:
      ShowHelpPanel(IDH_INDEX);
      return true;
    case IDM_ABOUT:
      RunAboutDialog(this);
      return true;
    case IDM_UNDO:
      TextArea()->undo();
      return true;
    case IDM_CUT:
    case IDT_CUT:
      TextArea()->cut();
      return true;
    case IDM_COPY:
    case IDT_COPY:
      TextArea()->copy();
      return true;
    case IDM_PASTE:
    case IDT_PASTE:
      TextArea()->paste();
      return true;
    case IDM_SELECTALL:
      TextArea()->selectAll();
      return true;
    default:
      return false;
  }
}

// While a job runs none of these may start another or touch the register,
// however they are reached.
bool MainWindow::RegisterCommand(int id) {
  switch (id) {
    case IDM_OPEN:
      if (SearchCommandsAllowed()) OpenRegisterCommand();
      return true;
    case IDM_SEARCH:
    case IDT_SEARCH:
      if (SearchCommandsAllowed()) SearchCommand();
      return true;
    case IDM_PREFERENCES:
      if (SearchCommandsAllowed()) PreferencesCommand();
      return true;
    case IDM_LEVELDOWN:
    case IDT_LEVELDOWN:
    case IDM_LEVELUP:
    case IDT_LEVELUP:
    case IDM_LEVELMAX:
    case IDT_LEVELMAX:
      if (SearchCommandsAllowed()) ThresholdCommand(id);
      return true;
    default:
      return false;
  }
}

// These wait for a cancelled job that is still running, or refuse.
void MainWindow::JobCommand(int id) {
  if (searchRunning_) return;
  switch (id) {
    case IDM_APPEND:
      AppendCommand(*this);
      break;
    case IDM_ARTICLE_NEW:
    case IDT_ARTICLE_NEW:
      if (!searchRunning_) NewArticleCommand(*this);
      break;
    case IDM_ARTICLE_EDIT:
      if (!searchRunning_) EditArticleCommand(*this);
      break;
    case IDM_CHECK:
      CheckCommand(*this);
      break;
    case IDM_LEARN:
      LearnCommand(*this);
      break;
    case IDM_PRINT:
    case IDT_PRINT:
      PrintCommand(*this);
      break;
    default:
      break;
  }
}

void MainWindow::TakeCommandsForJob() {
  enableAtJobEnd_ = false;
  DisableCommandsForJob(Menus());
}

void MainWindow::EnableCommandsAfterJob() {
  enableAtJobEnd_ = jobThread_.Running();
  if (enableAtJobEnd_) return;
  jobThread_.Join();
  EnableMainCommands(Menus());
  if (state_.openRegister) EnableResultCommands(Menus());
}

void MainWindow::AskExit() {
  const platform::MessageAnswer answer = platform::ShowMessageBox(
      {this, QStringLiteral("Vesko-Register"), QStringLiteral("\nProgramm wirklich beenden?\n\n"),
       platform::MessageIcon::kInformation, platform::MessageButtons::kYesNo});
  if (answer != platform::MessageAnswer::kYes) return;
  // Written before the quit is posted: an error box about it must stay open
  // until the user has read it.
  WriteSettings();
  settingsWritten_ = true;
  QMetaObject::invokeMethod(qApp, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
}

}  // namespace vesko
