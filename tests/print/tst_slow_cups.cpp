// The Print command while CUPS answers a byte a second: the queues are looked
// up on the job thread, so the window goes on handling events, and the answer
// comes as a message box once the lookup's deadline has passed.
#include <QFile>
#include <QTimer>
#include <QtTest>

#include "../app/test_support.h"
#include "command_set.h"
#include "learning.h"
#include "main_window.h"
#include "modal_dialog.h"
#include "register_files.h"
#include "slow_cups_server.h"
#include "talvik.h"

using vesko::MainWindow;
using vesko::test::MessageBoxRecorder;
using vesko::test::SlowCupsServer;

class TestSlowCups : public QObject {
  Q_OBJECT

 private slots:
  void cleanup() {
    vesko::platform::SetModalDialogHandler({});
    QVERIFY(QApplication::topLevelWidgets().isEmpty());
  }

  void windowStaysResponsiveWhileCupsAnswersAByteASecond() {
    vesko::test::TemporaryCurrentDir dir;
    const QString socket = dir.FilePath(QStringLiteral("cups.sock"));
    SlowCupsServer server(QFile::encodeName(socket).toStdString(),
                          SlowCupsServer::Mode::kStallsAtOnce);
    QVERIFY(server.Listening());
    qputenv("CUPS_SERVER", QFile::encodeName(socket));
    qputenv("HOME", QFile::encodeName(dir.FilePath(QString())));

    // A learned register of one article is open, as after a search.
    const std::string data =
        QFile::encodeName(dir.FilePath(QStringLiteral("REG.FRM"))).toStdString();
    {
      QFile file(QString::fromStdString(data));
      QVERIFY(file.open(QIODevice::WriteOnly));
      file.write("Titel\r\n\r\nAutorin\r\nab\r\n 42\r\n 7\r\nO95\r\n\r\nStichwort\r\n");
    }
    QCOMPARE(vesko::LearnRegister(data, {}), vesko::kOk);
    MainWindow window;
    std::string failed;
    QCOMPARE(vesko::OpenDatabase(data, window.State().openRegister, failed), vesko::kOk);

    MessageBoxRecorder boxes;
    int dialogs = 0;
    vesko::platform::SetModalDialogHandler([&](QDialog&) { return ++dialogs, 0; });
    window.OnCommand(IDM_PRINT);

    // The command has returned while the lookup still waits for the server,
    // with the commands out of use, and the window handles events meanwhile.
    QTRY_VERIFY_WITH_TIMEOUT(server.Connections() > 0, 30000);
    int ticks = 0;
    QTimer timer;
    connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
    timer.start(10);
    QTRY_VERIFY(ticks >= 3);
    QVERIFY(boxes.boxes.empty());
    QVERIFY(window.Jobs().Running());
    QVERIFY(!window.ToolBarCommands().IsEnabled(IDT_PRINT));
    QVERIFY(!window.ActionBar().IsReachable(IDM_PRINT));

    // Then the lookup gives up: one box says why, nothing is printed, and the
    // commands are back.
    QTRY_COMPARE_WITH_TIMEOUT(boxes.boxes.size(), std::size_t{1}, 30000);
    QVERIFY2(boxes.boxes[0].text.contains(QStringLiteral("antwortet nicht")),
             qPrintable(boxes.boxes[0].text));
    QCOMPARE(dialogs, 0);
    QVERIFY(window.ToolBarCommands().IsEnabled(IDT_PRINT));
    QVERIFY(window.ActionBar().IsReachable(IDM_PRINT));
    QTRY_VERIFY(!window.Jobs().Running());
  }
};

QTEST_MAIN(TestSlowCups)
#include "tst_slow_cups.moc"
