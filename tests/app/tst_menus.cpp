// The action bar, the tool bar and the accelerators of the main window, and
// the three operations that switch commands on and off around jobs.
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QToolButton>
#include <QtTest>

#include "command_set.h"
#include "command_states.h"
#include "file_dialog.h"
#include "main_window.h"
#include "modal_dialog.h"
#include "test_support.h"
#include "tool_bar.h"

using vesko::MainWindow;
using vesko::platform::CommandSet;

namespace {

// Compares the window's menus, tool bar and keys with tables of command ids, and follows the
// enabled states around a job. An Item row gives the expected id, text and start state; id 0
// stands for a separator, of which only its kind is checked. The window is built anew for each
// test behind handlers that answer No or cancel, because keys sent here reach the real dispatcher
// and could otherwise open a blocking dialog. Key tests listen to the Command signal of the action
// bar, button tests to that of the tool bar.
struct Item {
  int id;  // 0: separator
  const char* text;
  bool enabled;
};

// The action bar as the user sees it; "&" marks the mnemonic.
const std::vector<std::pair<Item, std::vector<Item>>> kActionBar = {
    {{101, "&Datei", true},
     {{111, "&Register öffnen", true},
      {116, "Artikel &erfassen...\tF5", true},
      {102, "Daten &anfügen", true},
      {103, "Daten &überprüfen", true},
      {104, "&Lernen\tF2", true},
      {0, "", true},
      {190, "&Drucken", false},
      {0, "", true},
      {105, "&Beenden\tF3", true}}},
    {{106, "&Bearbeiten", true},
     {{191, "Rückgängig\tAlt+Backspace", false},
      {0, "", true},
      {192, "&Ausschneiden\tUmschalt+Entf", false},
      {193, "&Kopieren\tStrg+Einfg", false},
      {194, "&Einfügen\tUmschalt+Einfg", false},
      {0, "", true},
      {195, "Alles aus&wählen\tStrg+A", false},
      {0, "", true},
      {117, "A&rtikel bearbeiten...\tF6", false}}},
    {{107, "&Suchen", true},
     {{108, "&Suche...\tF4", true},
      {0, "", true},
      {196, "Schwelle &ab\tF8", false},
      {197, "Schwelle a&uf\tF9", false},
      {198, "&Maximale Schwelle\tUmschalt+F9", false},
      {0, "", true},
      {110, "&Voreinstellung...", true}}},
    {{113, "&Hilfe", true}, {{114, "&Index", true}, {0, "", true}, {115, "Info &über Vesko-Register...", true}}},
};

// The same 24 ids as in kActionBar without the separators, in ascending order. An item added there
// must be added here too, or the state checks will not notice it.
const std::vector<int> kActionBarIds = {101, 102, 103, 104, 105, 106, 107, 108, 110, 111, 113, 114,
                                        115, 116, 117, 190, 191, 192, 193, 194, 195, 196, 197, 198};
// In button order from the first to the last, so the index is the argument of Button: 4 is 125, 8
// is 130 and 9 is 129. Note that 130 stands before 129.
const std::vector<int> kToolBarIds = {121, 122, 123, 124, 125, 126, 127, 128, 130, 129};

// Keeps the order of ids, so expected lists must be written in that order too, as in {125, 130,
// 129} for the tool bar. Ids missing from the list go unnoticed.
std::vector<int> EnabledIds(const CommandSet& commands, const std::vector<int>& ids) {
  std::vector<int> enabled;
  for (int id : ids) {
    if (commands.IsEnabled(id)) enabled.push_back(id);
  }
  return enabled;
}

}  // namespace

class TestMenus : public QObject {
  Q_OBJECT

 private:
  // Members are destroyed in reverse order, which would take the directory and the recorder away
  // before the window; cleanup therefore resets them explicitly, window first.
  std::unique_ptr<MainWindow> window_;
  std::unique_ptr<vesko::test::MessageBoxRecorder> boxes_;
  std::unique_ptr<vesko::test::TemporaryCurrentDir> dir_;

  // Shortcuts work only in the active window, so this waits for activation before a test sends
  // keys.
  void ShowWindow() {
    window_->show();
    window_->activateWindow();
    window_->TextArea()->setFocus();
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
  }

  // The commands a key sends to the dispatcher.
  QList<int> CommandsOfKey(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    // The spy sees only the action bar's signal. The command is still carried out by the window,
    // so F3, for example, really asks whether to exit.
    QSignalSpy spy(&window_->ActionBar(), &CommandSet::Command);
    QTest::keyClick(window_->TextArea(), key, modifiers);
    QList<int> ids;
    // Each emission adds one id, so a key that fired twice would give two entries and fail against
    // a list of one.
    for (const QList<QVariant>& call : spy) ids.append(call.at(0).toInt());
    return ids;
  }

 private slots:
  void init() {
    dir_ = std::make_unique<vesko::test::TemporaryCurrentDir>();
    // Exit asks first; "No" keeps the window.
    boxes_ = std::make_unique<vesko::test::MessageBoxRecorder>(vesko::platform::MessageAnswer::kNo);
    // The file dialog and the search dialog of F4 are cancelled.
    vesko::platform::SetFileDialogHandler([](const auto&) { return std::optional<QString>(); });
    vesko::platform::SetModalDialogHandler([](QDialog&) { return 0; });
    // Made last, once the directory, the recorder and the dialog handlers are in place for
    // anything it may open.
    window_ = std::make_unique<MainWindow>();
  }

  void cleanup() {
    window_.reset();
    // The handlers are set through free functions and not on the window, so they outlast it and
    // must be cleared or the next test would inherit them.
    vesko::platform::SetFileDialogHandler({});
    vesko::platform::SetModalDialogHandler({});
    boxes_.reset();
    dir_.reset();
    QVERIFY(QApplication::topLevelWidgets().isEmpty());
  }

  void actionBarHasEveryItemWithItsIdTextAndStartState() {
    const QList<QAction*> headers = window_->menuBar()->actions();
    // A wrong count ends the test here, before headers is indexed by the table's positions; the
    // count of each pull-down below does the same for its items.
    QCOMPARE(headers.size(), static_cast<qsizetype>(kActionBar.size()));
    for (std::size_t h = 0; h < kActionBar.size(); ++h) {
      const auto& [header, items] = kActionBar[h];
      QAction* headerAction = headers[static_cast<qsizetype>(h)];
      QCOMPARE(headerAction->data().toInt(), header.id);
      QCOMPARE(headerAction->text(), QString::fromUtf8(header.text));
      // The very same QAction must be found by id and in the menu, otherwise switching a command
      // by its id would not change what the user sees.
      QCOMPARE(window_->ActionBar().Action(header.id), headerAction);
      const QList<QAction*> actions = headerAction->menu()->actions();
      QCOMPARE(actions.size(), static_cast<qsizetype>(items.size()));
      for (std::size_t i = 0; i < items.size(); ++i) {
        QAction* action = actions[static_cast<qsizetype>(i)];
        const Item& item = items[i];
        if (item.id == 0) {
          QVERIFY(action->isSeparator());
          continue;
        }
        QCOMPARE(action->data().toInt(), item.id);
        // The table holds UTF-8 bytes, and the tab separates the label from the key shown beside
        // it.
        QCOMPARE(action->text(), QString::fromUtf8(item.text));
        QCOMPARE(action->isEnabled(), item.enabled);
        QCOMPARE(window_->ActionBar().Action(item.id), action);
      }
    }
  }

  void toolBarHasTenBitmapButtonsWithOnlySearchEntryAndHelpEnabled() {
    vesko::platform::ToolBar* bar = window_->ToolBarWidget();
    QCOMPARE(bar->ButtonCount(), 10);
    for (int i = 0; i < 10; ++i) {
      QAction* action = bar->Button(i)->defaultAction();
      QCOMPARE(action->data().toInt(), kToolBarIds[static_cast<std::size_t>(i)]);
      QCOMPARE(window_->ToolBarCommands().Action(kToolBarIds[static_cast<std::size_t>(i)]), action);
      // An icon without a picture gives an empty pixmap, so the size check also proves that the
      // picture was loaded.
      const QPixmap picture = action->icon().pixmap(32, 32);
      QCOMPARE(picture.size(), QSize(32, 32));
      QCOMPARE(bar->Button(i)->iconSize(), QSize(32, 32));
      QVERIFY(!action->toolTip().isEmpty());
    }
    QCOMPARE(EnabledIds(window_->ToolBarCommands(), kToolBarIds),
             (std::vector<int>{125, 130, 129}));
  }

  void acceleratorsSendTheirCommands_data() {
    QTest::addColumn<int>("key");
    // Keys and modifiers travel as plain int, since the type fetched must match the column's type
    // exactly; the test casts them back.
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("command");
    QTest::newRow("F1") << int(Qt::Key_F1) << 0 << 114;
    QTest::newRow("F2") << int(Qt::Key_F2) << 0 << 104;
    QTest::newRow("F3") << int(Qt::Key_F3) << 0 << 105;
    QTest::newRow("F4") << int(Qt::Key_F4) << 0 << 108;
    QTest::newRow("F5") << int(Qt::Key_F5) << 0 << 116;
    QTest::newRow("F6") << int(Qt::Key_F6) << 0 << 117;
    QTest::newRow("Alt+Backspace") << int(Qt::Key_Backspace) << int(Qt::AltModifier) << 191;
    QTest::newRow("Shift+Delete") << int(Qt::Key_Delete) << int(Qt::ShiftModifier) << 192;
    QTest::newRow("Ctrl+Insert") << int(Qt::Key_Insert) << int(Qt::ControlModifier) << 193;
    QTest::newRow("Shift+Insert") << int(Qt::Key_Insert) << int(Qt::ShiftModifier) << 194;
    QTest::newRow("Ctrl+A") << int(Qt::Key_A) << int(Qt::ControlModifier) << 195;
    QTest::newRow("F8") << int(Qt::Key_F8) << 0 << 196;
    QTest::newRow("F9") << int(Qt::Key_F9) << 0 << 197;
    QTest::newRow("Shift+F9") << int(Qt::Key_F9) << int(Qt::ShiftModifier) << 198;
  }

  void acceleratorsSendTheirCommands() {
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(int, command);
    ShowWindow();
    // The edit, threshold and article-edit commands (191 to 198 and 117) start switched off, and
    // their keys would send nothing without this.
    vesko::EnableResultCommands(window_->Menus());
    QCOMPARE(CommandsOfKey(Qt::Key(key), Qt::KeyboardModifiers(modifiers)), QList<int>{command});
  }

  void disabledCommandIsNotReachedByItsKey() {
    ShowWindow();
    window_->TextArea()->setPlainText(QStringLiteral("Zeile eins\nZeile zwei"));
    // Select all starts disabled: Ctrl+A does nothing at all, not even the
    // text area's own select-all.
    QCOMPARE(CommandsOfKey(Qt::Key_A, Qt::ControlModifier), QList<int>{});
    QVERIFY(!window_->TextArea()->textCursor().hasSelection());
    vesko::EnableResultCommands(window_->Menus());
    QCOMPARE(CommandsOfKey(Qt::Key_A, Qt::ControlModifier), QList<int>{195});
    // Two lines of 10 characters and the paragraph separator between them make 21.
    QCOMPARE(window_->TextArea()->textCursor().selectedText().size(), 21);
  }

  void whileAJobRunsOnlyHelpIsReachable() {
    ShowWindow();
    // The result commands are switched on first, so that the silence of F6, F8, F9 and
    // Shift+Insert below can come only from their disabled pull-downs, not from the items' own
    // state.
    vesko::EnableResultCommands(window_->Menus());
    vesko::DisableCommandsForJob(window_->Menus());
    // The threshold items keep their state, but their pull-down is out of reach.
    QVERIFY(window_->ActionBar().IsEnabled(196));
    // F2 to F5 belong to items that the job itself turns off; the other keys belong to items that
    // are still enabled inside the disabled pull-downs 106 and 107.
    for (const auto& [key, modifiers] : std::vector<std::pair<Qt::Key, Qt::KeyboardModifiers>>{
             {Qt::Key_F2, Qt::NoModifier},
             {Qt::Key_F3, Qt::NoModifier},
             {Qt::Key_F4, Qt::NoModifier},
             {Qt::Key_F5, Qt::NoModifier},
             {Qt::Key_F6, Qt::NoModifier},
             {Qt::Key_F8, Qt::NoModifier},
             {Qt::Key_F9, Qt::NoModifier},
             {Qt::Key_F9, Qt::ShiftModifier},
             {Qt::Key_Insert, Qt::ShiftModifier}}) {
      QCOMPARE(CommandsOfKey(key, modifiers), QList<int>{});
    }
    QCOMPARE(CommandsOfKey(Qt::Key_F1), QList<int>{114});
    QVERIFY(boxes_->boxes.empty());  // F3 asked nothing

    // A disabled tool-bar button sends nothing either; help still does.
    QSignalSpy toolBar(&window_->ToolBarCommands(), &CommandSet::Command);
    QTest::mouseClick(window_->ToolBarWidget()->Button(5), Qt::LeftButton);  // 126
    QTest::mouseClick(window_->ToolBarWidget()->Button(4), Qt::LeftButton);  // 125
    QCOMPARE(toolBar.size(), 0);
    QTest::mouseClick(window_->ToolBarWidget()->Button(8), Qt::LeftButton);  // 130
    QCOMPARE(toolBar.size(), 0);
    QTest::mouseClick(window_->ToolBarWidget()->Button(9), Qt::LeftButton);  // 129
    QCOMPARE(toolBar.size(), 1);
    QCOMPARE(toolBar.at(0).at(0).toInt(), 129);
  }

  void commandStatesFollowTheThreeOperations() {
    CommandSet& bar = window_->ActionBar();
    CommandSet& tools = window_->ToolBarCommands();
    const auto menus = window_->Menus();
    const std::vector<int> mainAndHelp = {101, 102, 103, 104, 105, 106, 107,
                                          108, 110, 111, 113, 114, 115, 116};
    const std::vector<int> all = kActionBarIds;
    QCOMPARE(EnabledIds(bar, kActionBarIds), mainAndHelp);

    // A search runs, finishes (main and result commands on).
    vesko::DisableCommandsForJob(menus);
    // Only the help pull-down and its two items are left. The result items are off here merely
    // because no search has switched them on yet.
    QCOMPARE(EnabledIds(bar, kActionBarIds), (std::vector<int>{113, 114, 115}));
    QCOMPARE(EnabledIds(tools, kToolBarIds), std::vector<int>{129});
    vesko::EnableMainCommands(menus);
    vesko::EnableResultCommands(menus);
    QCOMPARE(EnabledIds(bar, kActionBarIds), all);
    QCOMPARE(EnabledIds(tools, kToolBarIds), kToolBarIds);

    // Then learning: afterwards the result buttons stay off, the result
    // items keep their state.
    vesko::DisableCommandsForJob(menus);
    // Compared with the first job, 117 and 190 to 198 are now on as well: the earlier search
    // enabled them and a job does not touch them.
    QCOMPARE(EnabledIds(bar, kActionBarIds),
             (std::vector<int>{113, 114, 115, 117, 190, 191, 192, 193, 194, 195, 196, 197, 198}));
    vesko::EnableMainCommands(menus);
    QCOMPARE(EnabledIds(bar, kActionBarIds), all);
    // The two bars differ here. EnableMainCommands is enough to complete the action bar, but the
    // job turned the result buttons off and only EnableResultCommands brings those back.
    QCOMPARE(EnabledIds(tools, kToolBarIds), (std::vector<int>{125, 130, 129}));
  }

  void altLetterOpensItsPullDown() {
    ShowWindow();
    // Its text is "&Suchen", so Alt+S must open it; 101 is "&Datei" and would answer to Alt+D.
    QMenu* search = window_->ActionBar().Action(107)->menu();
    QVERIFY(!search->isVisible());
    QTest::keyClick(window_->TextArea(), Qt::Key_S);  // a plain letter is text
    QCOMPARE(window_->TextArea()->toPlainText(), QStringLiteral("s"));
    QVERIFY(!search->isVisible());
    QTest::keyClick(window_->TextArea(), Qt::Key_S, Qt::AltModifier);
    QTRY_VERIFY(search->isVisible());
    // An open pull-down takes the keyboard, so it is closed before the next key is sent.
    search->close();
    // A disabled pull-down does not open.
    vesko::DisableCommandsForJob(window_->Menus());
    QMenu* file = window_->ActionBar().Action(101)->menu();
    QTest::keyClick(window_->TextArea(), Qt::Key_D, Qt::AltModifier);
    // That something does not happen cannot be waited for, so a late pull-down is given 50 ms to
    // appear before the check.
    QTest::qWait(50);
    QVERIFY(!file->isVisible());
  }
};

QTEST_MAIN(TestMenus)
#include "tst_menus.moc"
