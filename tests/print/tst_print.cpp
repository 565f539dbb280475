// Printing from the window program to a private CUPS daemon (print_test.sh
// starts it and names the register, the queue's capture file and the
// expected bytes of the full-page print in the environment). Each function
// is run by name at the point of the script where its daemon state holds.
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QtTest>
#include <atomic>
#include <cstring>
#include <thread>

#include "../app/test_support.h"
#include "command_set.h"
#include "job_channel.h"
#include "main_window.h"
#include "modal_dialog.h"
#include "print_dialog.h"
#include "register_files.h"
#include "search.h"
#include "talvik.h"
#include "template_dialog.h"

using vesko::MainWindow;
using vesko::test::MessageBoxRecorder;

namespace {

QByteArray Env(const char* name) { return qgetenv(name); }

QByteArray ReadAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The hit lines of the test register for year 94, Orb and Qu, newest first
// (print_test.sh writes the register).
QList<QByteArray> HitLines(bool showKeywords) {
  QList<QByteArray> lines;
  for (int i = 17; i >= 1; --i) {
    lines << "Titel " + QByteArray::number(i);
    if (i == 3 || i == 9) lines << "Untertitel " + QByteArray::number(i);
    if (showKeywords) lines << "Schlagwort";
    lines << (i % 2 == 0 ? "Qu " : "Orb ") + QByteArray::number(i) + "/94, S. 1";
    lines << "";
  }
  return lines;
}

const QByteArray kFooterIndent(35, ' ');

class ChosenDialog {
 public:
  // Hands every modal dialog to `handler`; restores real dialogs at the end.
  explicit ChosenDialog(vesko::platform::ModalDialogHandler handler) {
    vesko::platform::SetModalDialogHandler(std::move(handler));
  }
  ~ChosenDialog() { vesko::platform::SetModalDialogHandler({}); }
};

}  // namespace

class TestPrint : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<vesko::test::TemporaryCurrentDir> dir_;

  // Opens the test register and searches year 94 in Orb and Qu, as the
  // search command would leave the state.
  static void Search(MainWindow& window, bool showKeywords) {
    vesko::FrontEndState& state = window.State();
    std::string failed;
    QCOMPARE(vesko::OpenDatabase(Env("VESKO_TEST_REGISTER").toStdString(), state.openRegister,
                                 failed),
             vesko::kOk);
    vesko::SearchRequest request{};
    std::strcpy(request.yearText, "94");
    request.wordwise = 1;
    request.magazine1 = 1;
    request.magazine3 = 1;
    request.showKeywords = showKeywords ? 1 : 0;
    state.currentSearch = request;
    QCOMPARE(vesko::RunSearch(*state.openRegister, request), vesko::kOk);
  }

  static QString Capture() { return QString::fromLocal8Bit(Env("VESKO_TEST_CAPTURE")); }

  // Waits until the queue has written `size` bytes, then takes them.
  static QByteArray TakeCapture(qsizetype size) {
    const QString path = Capture();
    // A shorter file fails the comparison that follows.
    (void)QTest::qWaitFor([&] { return QFileInfo(path).size() >= size; }, 60000);
    QByteArray bytes = ReadAll(path);
    QFile(path).resize(0);
    return bytes;
  }

  // The Print command refuses: one box that says `why`, no dialog, no job.
  // A refusal after the queue lookup comes once the lookup has answered.
  static void ExpectRefusal(MainWindow& window, const QString& why) {
    MessageBoxRecorder boxes;
    int dialogs = 0;
    ChosenDialog chosen([&](QDialog&) { return ++dialogs, 0; });
    window.OnCommand(IDM_PRINT);
    QTRY_COMPARE_WITH_TIMEOUT(boxes.boxes.size(), std::size_t{1}, 30000);
    QCOMPARE(dialogs, 0);
    QVERIFY2(boxes.boxes[0].text.contains(why), qPrintable(boxes.boxes[0].text));
    QVERIFY(!window.Jobs().Running());
  }

  static QString PageText(QDialog& dialog) {
    return static_cast<vesko::platform::TemplateDialog&>(dialog).Text(IDC_PRINT_PAGE)->text();
  }

 private slots:
  void init() {
    if (Env("VESKO_TEST_REGISTER").isEmpty()) QSKIP("run by print_test.sh with a private CUPS daemon");
    dir_ = std::make_unique<vesko::test::TemporaryCurrentDir>();
  }
  void cleanup() {
    dir_.reset();
    vesko::SetPrintPieceHook({});
    QVERIFY(QApplication::topLevelWidgets().isEmpty());
  }

  // The Print command prints the page the command-line tool prints, and the
  // dialog shows the queue and the page being printed.
  void printsTheHitsOnTheDefaultQueue() {
    MainWindow window;
    Search(window, false);
    MessageBoxRecorder boxes;
    QStringList pages;
    QString queue;
    bool usableDuringJob = true;
    int dialogs = 0;
    ChosenDialog chosen([&](QDialog& dialog) {
      ++dialogs;
      auto& print = static_cast<vesko::platform::TemplateDialog&>(dialog);
      pages << PageText(dialog);
      queue = print.Text(IDC_PRINT_QUEUE)->text();
      // No command may reach the register while the job lists it.
      usableDuringJob = window.ToolBarCommands().IsEnabled(IDT_LEVELDOWN) ||
                        window.ActionBar().IsReachable(IDM_LEVELDOWN) ||
                        window.ActionBar().IsReachable(IDM_OPEN);
      bool finished = false;
      connect(&dialog, &QDialog::finished, [&] { finished = true; });
      if (!QTest::qWaitFor([&] { return finished; }, 60000)) return -1;
      pages << PageText(dialog);
      return dialog.result();
    });
    window.OnCommand(IDT_PRINT);
    // The dialog opens once the queue lookup has answered.
    QTRY_COMPARE_WITH_TIMEOUT(dialogs, 1, 30000);
    QCOMPARE(queue, QStringLiteral("vesko"));
    // 53 lines fill page 1: after its footer the display moves on to page 2.
    QCOMPARE(pages, (QStringList{"Seite 1", "Seite 2"}));
    const QByteArray expected = ReadAll(QString::fromLocal8Bit(Env("VESKO_TEST_EXPECTED")));
    QVERIFY(!expected.isEmpty());
    QCOMPARE(TakeCapture(expected.size()), expected);
    QVERIFY(boxes.boxes.empty());
    QVERIFY(!usableDuringJob);
    // Once the job has ended, the threshold and print commands are back.
    QTRY_VERIFY(window.ToolBarCommands().IsEnabled(IDT_PRINT));
    QVERIFY(window.ActionBar().IsReachable(IDM_LEVELDOWN));
    QVERIFY(!window.Jobs().Running());
  }

  // "Abbruch" at the first footer: the job stops at its next line and still
  // ends page 2 with its footer; 267 is shown twice, by the dialog and by
  // the stopped job.
  void cancelledPrintEndsThePageBegun() {
    MainWindow window;
    Search(window, true);  // 70 lines: more than page 1 holds
    MessageBoxRecorder boxes;
    std::atomic<bool> atFooter{false};
    vesko::SetPrintPieceHook([&](std::string_view piece) {
      if (piece.find("Seite 1\f") == std::string_view::npos) return;
      atFooter = true;
      // Held here until the dialog's cancel has cleared the flag.
      for (int i = 0; i < 60000 && vesko::goOnFlag.load(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
    ChosenDialog chosen([&](QDialog& dialog) {
      if (!QTest::qWaitFor([&] { return atFooter.load(); }, 60000)) return -1;
      auto* cancel = qobject_cast<QPushButton*>(
          static_cast<vesko::platform::TemplateDialog&>(dialog).Control(IDC_PRINT_CANCEL));
      if (cancel == nullptr) return -2;
      cancel->click();
      return dialog.result();
    });
    window.OnCommand(IDM_PRINT);

    QByteArray expected =
        "\n\n\r     Anfrage:\n\r      Schlagwort:        \n\r      Suchoption:        wortweise "
        "\n\r      Zeitschrift(en):   Orb Qu \n\n\n\r";
    const QList<QByteArray> lines = HitLines(true);
    for (int i = 0; i < 53; ++i) expected += "     " + lines[i] + "\n\r";
    expected += "\r\n\n" + kFooterIndent + "Seite 1\f\r\n";
    for (int i = 0; i < 61; ++i) expected += "\n\r";
    expected += "\r\n" + kFooterIndent + "Seite 2\f\n\r";
    QCOMPARE(TakeCapture(expected.size()), expected);

    // The cancel is told once, by the dialog; the job that stops adds nothing.
    QTRY_VERIFY(!window.Jobs().Running());
    QCoreApplication::processEvents();
    QCOMPARE(boxes.boxes.size(), std::size_t{1});
    QVERIFY2(boxes.boxes[0].text.contains(QStringLiteral("Abbruch durch den Benutzer")),
             qPrintable(boxes.boxes[0].text));
  }

  // Without an open register nothing is asked of CUPS and no dialog runs.
  void withoutAnOpenRegisterNothingIsPrinted() {
    MainWindow window;
    ExpectRefusal(window, QStringLiteral("Kein Register geöffnet"));
  }

  // Run after the default queue has been deleted.
  void withoutADefaultQueueNothingIsPrinted() {
    MainWindow window;
    Search(window, false);
    ExpectRefusal(window, QStringLiteral("Kein Standarddrucker eingerichtet"));
  }

  // Run after the daemon has stopped: a message at once, no dialog.
  void withoutTheDaemonTheUserIsTold() {
    MainWindow window;
    Search(window, false);
    ExpectRefusal(window, QStringLiteral("nicht erreichbar"));
  }
};

QTEST_MAIN(TestPrint)
#include "tst_print.moc"
