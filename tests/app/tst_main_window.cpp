// The main window: its layout, title, the user messages it handles, Exit and
// closing, and the text area's edit commands.
#include <QFile>
#include <QFileInfo>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QToolButton>
#include <QtTest>
#include <thread>

#include "about_dialog.h"
#include "client_window.h"
#include "command_set.h"
#include "command_states.h"
#include "main_window.h"
#include "message_box.h"
#include "saved_settings.h"
#include "settings_file.h"
#include "status_bar.h"
#include "test_support.h"
#include "tool_bar.h"
#include "user_message.h"
#include "user_messages.h"

using vesko::MainWindow;
using vesko::platform::MessageAnswer;
using vesko::test::MessageBoxRecorder;

// Drives a real MainWindow through OnCommand, posted user messages and its widgets, then checks
// geometry, title, message boxes, the settings file and the edited text. Each test gets a
// temporary current directory, because the settings file is looked up by its relative name. Where
// a MessageBoxRecorder is declared, it stands before the window, so it outlives it and answers the
// boxes in place of a user. The failed-write test and the placement test have none and click real
// boxes from timers that fire inside the boxes' own event loops.
class TestMainWindow : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<vesko::test::TemporaryCurrentDir> dir_;

  // The layout the window must have at its current size.
  static void CheckLayout(MainWindow& window) {
    vesko::platform::ToolBar* toolBar = window.ToolBarWidget();
    vesko::ClientWindow* client = window.Client();
    QWidget* body = window.centralWidget();
    // The expected height is the tool bar's own answer for this width, so the check holds however
    // many rows the buttons wrap into.
    QCOMPARE(toolBar->geometry(), QRect(0, 0, body->width(), toolBar->heightForWidth(body->width())));
    QCOMPARE(client->geometry(),
             QRect(0, toolBar->height(), body->width(), body->height() - toolBar->height()));
    // A failed check in this helper returns only from the helper; the calling test goes on, though
    // it is marked as failed.
    for (int i = 0; i < toolBar->ButtonCount(); ++i) {
      QVERIFY(toolBar->rect().contains(toolBar->Button(i)->geometry()));
    }
    // Status bar and text area are placed relative to the client, not the body: a client 300 high
    // puts the status bar at y 275 and leaves 275 rows for the text.
    QCOMPARE(window.Status()->geometry(),
             QRect(0, client->height() - 25, client->width(), 25));
    QCOMPARE(window.TextArea()->geometry(), QRect(0, 0, client->width(), client->height() - 25));
  }

 private slots:
  void init() { dir_ = std::make_unique<vesko::test::TemporaryCurrentDir>(); }
  // Qt Test runs this after each test function and each data row, so a window left alive is
  // reported against the test that left it.
  void cleanup() {
    dir_.reset();
    QVERIFY(QApplication::topLevelWidgets().isEmpty());
  }

  void toolBarAndStatusBarKeepTheirPlacesAtEverySize() {
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.resize(600, 400);
    // The window system may apply a resize later, so the width is waited for before the layout is
    // measured.
    QTRY_COMPARE(window.centralWidget()->width(), 600);
    CheckLayout(window);
    const int oneRow = window.ToolBarWidget()->height();
    QVERIFY(oneRow >= 36);

    // Too narrow for nine buttons side by side: they wrap, the tool bar grows
    // and the client shrinks by as much.
    window.resize(150, 300);
    QTRY_COMPARE(window.centralWidget()->width(), 150);
    CheckLayout(window);
    QVERIFY(window.ToolBarWidget()->height() >= 2 * oneRow);
  }

  void titleShowsTheRegisterPath() {
    MainWindow window;
    QCOMPARE(window.windowTitle(), QStringLiteral("Vesko-Register"));
    // Changing the path in the state does not by itself change the title here; UpdateTitle is
    // called to carry it over. Without a path the title has no trailing dash.
    window.State().registerPath = "/daten/Zeitschriften/REGISTER.FRM";
    window.UpdateTitle();
    QCOMPARE(window.windowTitle(), QStringLiteral("Vesko-Register - /daten/Zeitschriften/REGISTER.FRM"));
  }

  void statusMessageShowsTheCodesTextAndEnablesTheMainCommands_data() {
    QTest::addColumn<uint>("code");
    QTest::addColumn<QString>("text");
    QTest::newRow("2") << 2u << QStringLiteral("\nDatei nicht gefunden!\n\n");
    QTest::newRow("261") << 261u << QStringLiteral("\nMatrixdatei kann nicht geöffnet werden. Daten neu lernen!\n\n");
    QTest::newRow("272") << 272u << QStringLiteral("\nKein Eintrag gefunden!\n\n");
    // Codes without a text of their own, such as 1 and 9999, show the unknown-error text with
    // their number.
    QTest::newRow("1") << 1u << QStringLiteral("\nUnbekannter Fehler (1)!\n\n");
    QTest::newRow("9999") << 9999u << QStringLiteral("\nUnbekannter Fehler (9999)!\n\n");
    // The number is shown as a signed 16-bit value: 40000 - 65536 = -25536.
    QTest::newRow("40000") << 40000u << QStringLiteral("\nUnbekannter Fehler (-25536)!\n\n");
  }

  void statusMessageShowsTheCodesTextAndEnablesTheMainCommands() {
    QFETCH(uint, code);
    QFETCH(QString, text);
    MessageBoxRecorder boxes;
    MainWindow window;
    // A new window has its main commands on, so they are switched off first; otherwise the checks
    // below would pass without the message doing anything.
    vesko::DisableCommandsForJob(window.Menus());
    vesko::platform::PostUserMessage(&window, vesko::UM_STATUS, code);
    QVERIFY(boxes.boxes.empty());  // posted, not sent
    QTRY_COMPARE(boxes.boxes.size(), std::size_t{1});
    QCOMPARE(boxes.boxes[0].title, QStringLiteral("Vesko-Register"));
    QCOMPARE(boxes.boxes[0].text, text);
    QCOMPARE(boxes.boxes[0].icon, vesko::platform::MessageIcon::kError);
    QCOMPARE(boxes.boxes[0].buttons, vesko::platform::MessageButtons::kOk);
    // The help items 113 to 115 are left out because a job never turns them off, so they would
    // prove nothing.
    for (int id : {101, 102, 103, 104, 105, 106, 107, 108, 110, 111}) {
      QVERIFY2(window.ActionBar().IsEnabled(id), qPrintable(QString::number(id)));
    }
    // A status message brings back the main commands only: 125 comes on, while 126, a result
    // button, stays off.
    QVERIFY(window.ToolBarCommands().IsEnabled(125));
    QVERIFY(!window.ToolBarCommands().IsEnabled(126));
  }

  void messagesFromAWorkerArriveInTheOrderPosted() {
    MessageBoxRecorder boxes;
    MainWindow window;
    std::thread worker([&window] {
      for (std::uint32_t code : {256u, 257u, 267u}) {
        vesko::platform::PostUserMessage(&window, vesko::UM_STATUS, code);
      }
    });
    // Joining before the event loop runs puts all three messages in the queue before the first is
    // handled, and keeps the captured window alive for as long as the worker uses it.
    worker.join();
    QTRY_COMPARE(boxes.boxes.size(), std::size_t{3});
    QCOMPARE(boxes.boxes[0].text, QStringLiteral("\nLesefehler!\n\n"));
    QCOMPARE(boxes.boxes[1].text, QStringLiteral("\nSchreibfehler!\n\n"));
    QCOMPARE(boxes.boxes[2].text, QStringLiteral("\nAbbruch durch den Benutzer!\n\n"));
  }

  void exitAsksAndWritesTheSettingsOnlyOnYes() {
    {
      // The inner block ends this recorder and its window before the second pair is made, so the
      // Yes case starts afresh.
      MessageBoxRecorder no(MessageAnswer::kNo);
      MainWindow window;
      window.OnCommand(105);
      QCOMPARE(no.boxes.size(), std::size_t{1});
      QCOMPARE(no.boxes[0].title, QStringLiteral("Vesko-Register"));
      QCOMPARE(no.boxes[0].text, QStringLiteral("\nProgramm wirklich beenden?\n\n"));
      QCOMPARE(no.boxes[0].buttons, vesko::platform::MessageButtons::kYesNo);
      QCOMPARE(no.boxes[0].icon, vesko::platform::MessageIcon::kInformation);
      QVERIFY(!QFile::exists(QStringLiteral("TALVIK.CFG")));
    }
    MessageBoxRecorder yes(MessageAnswer::kYes);
    MainWindow window;
    window.OnCommand(105);
    QCOMPARE(yes.boxes.size(), std::size_t{1});
    QCOMPARE(QFileInfo(QStringLiteral("TALVIK.CFG")).size(), 488);
  }

  // Real boxes, answered from the running event loop: the error box of a
  // failed write stays open until OK, and only then does the program end.
  void exitShowsAFailedWriteBeforeItEnds() {
    // A directory of that name makes opening the file for writing fail even for a user whom file
    // permissions would not stop.
    QVERIFY(QDir().mkdir(QStringLiteral("TALVIK.CFG")));  // cannot be written
    // A quit that an earlier Exit posted outside any loop must not end this one.
    QCoreApplication::sendPostedEvents();
    MainWindow window;
    window.Start();
    QString errorText;
    int errorBoxTurns = 0;
    constexpr int kTurnsOpen = 20;
    QTimer answer;
    answer.setInterval(5);
    // OnCommand is blocked while a box is open, but the box runs its own event loop, so this timer
    // keeps firing and can answer it.
    connect(&answer, &QTimer::timeout, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (box == nullptr || !box->isVisible()) return;
      if (box->text() == QStringLiteral("\nProgramm wirklich beenden?\n\n")) {
        // The button is found by its label, since its position in the list is no proof of which
        // answer it gives.
        for (QAbstractButton* button : box->buttons()) {
          if (button->text() == QStringLiteral("&Ja")) button->click();
        }
        return;
      }
      errorText = box->text();
      // The error box stays open for 20 ticks, about 100 ms, before OK is clicked. If the program
      // ended underneath it, the count would stay below 20 and the last check would fail.
      if (++errorBoxTurns == kTurnsOpen) box->buttons().front()->click();
    });
    answer.start();
    QTimer watchdog;
    watchdog.setSingleShot(true);
    // After 30 seconds a hanging loop ends with 1 instead of 0, which turns a hang into a failed
    // comparison.
    connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    watchdog.start(30000);
    // The command is started from inside the loop, because a quit requested before exec runs would
    // not end it.
    QTimer::singleShot(0, &window, [&window] { window.OnCommand(105); });
    QCOMPARE(QCoreApplication::exec(), 0);
    QCOMPARE(errorText, QStringLiteral("\nFehler beim Öffnen der Konfigurationsdatei!"));
    QCOMPARE(errorBoxTurns, kTurnsOpen);
  }

  // The title bar's close keeps what Exit keeps: the window's place, the
  // font and the preset, without asking.
  void closingTheWindowKeepsTheSettingsWithoutAsking() {
    MessageBoxRecorder boxes;
    int pixels = 0;
    {
      MainWindow window;
      window.Start();
      // Only magazine2 is changed; magazine4 must come back as 1, so the file is shown to hold
      // this edit and the untouched value side by side.
      window.State().savedSettings.preset.magazine2 = 0;
      QFont font = window.TextArea()->font();
      font.setPointSize(17);
      window.TextArea()->setFont(font);
      // QFontInfo gives the size of the font really used, which is what the second window must
      // reproduce from the file.
      pixels = QFontInfo(window.TextArea()->font()).pixelSize();
      QVERIFY(window.close());
    }
    QVERIFY(boxes.boxes.empty());
    vesko::SavedSettings saved;
    vesko::FATTRS record;
    QCOMPARE(vesko::ReadSettingsFile(vesko::kSettingsFileName, saved, record), vesko::kOk);
    QCOMPARE(QFileInfo(QStringLiteral("TALVIK.CFG")).size(), 488);
    QCOMPARE(saved.preset.magazine2, 0);
    QCOMPARE(saved.preset.magazine4, 1);
    QVERIFY(saved.windowWidth > 0 && saved.windowHeight > 0);

    // A second window reads the file the first one wrote: Start must restore the font and also
    // copy the saved preset into the current search.
    MainWindow again;
    again.Start();
    QCOMPARE(QFontInfo(again.TextArea()->font()).pixelSize(), pixels);
    QCOMPARE(again.State().currentSearch.magazine2, 0);
  }

  // Dialogs and boxes open centred over the window, wherever it is.
  void dialogsAndBoxesOpenOverTheMainWindow() {
    MainWindow window;
    window.Start();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The uneven offset moves the window away from its first place, so a dialog that ignores the
    // window's position should miss the new centre.
    window.move(window.pos() + QPoint(211, 97));
    const QPoint centre = window.frameGeometry().center();
    auto near = [&centre](const QWidget* widget) {
      // Halving odd sizes can shift a centre by one pixel in each direction, and 1 + 1 = 2 is
      // still accepted.
      return (widget->frameGeometry().center() - centre).manhattanLength() <= 2;
    };

    // With no parent Qt is given no window to centre on, so the position has to come from the
    // application itself.
    auto about = vesko::CreateAboutDialog(nullptr);
    about->show();
    QVERIFY(QTest::qWaitForWindowExposed(about.get()));
    QVERIFY2(near(about.get()), qPrintable(QStringLiteral("%1,%2").arg(about->x()).arg(about->y())));
    about->close();

    bool boxNear = false;
    // This must be queued before ShowMessageBox, which does not return until the box is answered.
    // The click comes last, after the position has been measured.
    QTimer::singleShot(0, [&] {
      QTRY_VERIFY(QApplication::activeModalWidget() != nullptr);
      QWidget* box = QApplication::activeModalWidget();
      static_cast<void>(QTest::qWaitForWindowExposed(box));
      boxNear = near(box);
      qobject_cast<QMessageBox*>(box)->buttons().front()->click();
    });
    vesko::platform::ShowMessageBox({nullptr, QStringLiteral("Vesko-Register"),
                                     QStringLiteral("\nText\n\n"),
                                     vesko::platform::MessageIcon::kInformation,
                                     vesko::platform::MessageButtons::kOk});
    QVERIFY(boxNear);
  }

  void editCommandsWorkOnTheTextArea() {
    MainWindow window;
    QPlainTextEdit* text = window.TextArea();
    text->setPlainText(QStringLiteral("Orb 12/94"));
    // Leaves the paste as the only step that undo can take back.
    text->document()->clearUndoRedoStacks();
    window.OnCommand(195);  // select all
    QCOMPARE(text->textCursor().selectedText(), QStringLiteral("Orb 12/94"));
    window.OnCommand(193);  // copy
    // Moving the cursor drops the selection, so the paste appends to the text instead of replacing
    // it.
    text->moveCursor(QTextCursor::End);
    window.OnCommand(194);  // paste
    QCOMPARE(text->toPlainText(), QStringLiteral("Orb 12/94Orb 12/94"));
    window.OnCommand(191);  // undo
    QCOMPARE(text->toPlainText(), QStringLiteral("Orb 12/94"));
    window.OnCommand(195);
    window.OnCommand(122);  // cut from the tool bar
    QCOMPARE(text->toPlainText(), QString());
  }

  void statusBarIsPaleGrey() {
    MainWindow window;
    window.resize(400, 300);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QImage status = window.Status()->grab().toImage();
    // The grabbed image is counted in device pixels, so 25 rows holds at a scale factor of 1.
    QCOMPARE(status.height(), 25);
    QCOMPARE(QColor(status.pixel(5, 12)), QColor(204, 204, 204));
    QCOMPARE(QColor(status.pixel(status.width() - 5, 2)), QColor(204, 204, 204));
  }
};

QTEST_MAIN(TestMainWindow)
#include "tst_main_window.moc"
