// Learning, checking and appending from the main window: the commands, the
// progress dialogs with their jobs on the worker thread, the format error
// dialog and the boxes, answered through the seams.
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QtTest>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include <unistd.h>

// Qt's `slots` keyword set aside for the check's header first.
#include "error_context.h"
#include "append_update.h"
#include "command_set.h"
#include "duplicates_dialog.h"
#include "file_access.h"
#include "file_dialog.h"
#include "help.h"
#include "help_viewer.h"
#include "job_channel.h"
#include "learning.h"
#include "main_window.h"
#include "modal_dialog.h"
#include "register_files.h"
#include "status_bar.h"
#include "talvik.h"
#include "template_dialog.h"
#include "user_message.h"
#include "user_messages.h"
#include "test_support.h"

using vesko::MainWindow;
using vesko::platform::MessageAnswer;
using vesko::platform::TemplateDialog;
using vesko::test::MessageBoxRecorder;

namespace {

const char* const kCompanions[] = {"MT1", "MT2", "MT3", "IX1", "IX2", "IX3", "$$$"};

// One article: nine lines with CR LF, code page 850 bytes.
QByteArray Article(const QByteArray& title, const QByteArray& page = " 42",
                   const QByteArray& magazine = "O95") {
  const QByteArray lines[9] = {title, "Untertitel", "Autorin Beispiel", "ab", page, " 7",
                               magazine, "", "Stichwort Register"};
  QByteArray bytes;
  for (const QByteArray& line : lines) bytes += line + "\r\n";
  return bytes;
}

// Articles of the years firstYear to firstYear + 9: new ones ("Neu", 80)
// stand at other places than the register's ("Alt", 90), so that nothing
// about them is a near miss.
QByteArray Articles(int count, const QByteArray& prefix, int firstYear = 90) {
  QByteArray bytes;
  const char magazines[] = {'O', 'M', 'Q', 'P'};
  for (int i = 0; i < count; ++i) {
    bytes += Article(prefix + " " + QByteArray::number(i), QByteArray::number(100 + i),
                     QByteArray(1, magazines[i % 4]) + QByteArray::number(firstYear + i % 10));
  }
  return bytes;
}

void WriteFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly));
  QCOMPARE(file.write(bytes), bytes.size());
}

QByteArray ReadFile(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString Companion(const QString& dataPath, const char* extension) {
  return dataPath.left(dataPath.lastIndexOf('.') + 1) + QString::fromLatin1(extension);
}

// The companion files that exist beside the data file.
QStringList ExistingCompanions(const QString& dataPath) {
  QStringList found;
  for (const char* extension : kCompanions) {
    if (QFile::exists(Companion(dataPath, extension))) found << QString::fromLatin1(extension);
  }
  return found;
}

const QStringList kSixFiles = {"MT1", "MT2", "MT3", "IX1", "IX2", "IX3"};

// What a dialog showed when it was run and when it ended.
struct DialogRun {
  int templateId = 0;
  QString title;
  QStringList texts;  // controls first..last as shown at the start
  QString endStage;   // 1503 when it ended
  QString endPercent; // 1504 when it ended
  int result = -1;
  bool commandsOff = false;  // every job command out of use while it ran
};

QStringList Texts(const TemplateDialog& dialog, int first, int last) {
  QStringList texts;
  for (int id = first; id <= last; ++id) texts << dialog.Text(id)->text();
  return texts;
}

// Blocks the main thread until the job thread is free, so that the job's
// last message is still queued when the caller acts.
bool WaitForJobEnd(MainWindow& window) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (window.Jobs().Running()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Presses "Abbruch" once the dialog's job has done all its work but before
// any of its messages has arrived. Posted events arrive in the order posted:
// the first call comes before the dialog starts its job (which it posts when
// shown), the second after the start and before anything the job posts.
void CancelAfterTheJob(TemplateDialog& dialog, MainWindow& window, bool& clicked) {
  QMetaObject::invokeMethod(&dialog, [&dialog, &window, &clicked] {
    QMetaObject::invokeMethod(&dialog, [&dialog, &window, &clicked] {
      if (!WaitForJobEnd(window)) return;
      qobject_cast<QPushButton*>(dialog.Control(1502))->click();
      clicked = true;
    }, Qt::QueuedConnection);
  }, Qt::QueuedConnection);
}

}  // namespace

class TestJobs : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<vesko::test::TemporaryCurrentDir> dir_;
  QString register_;
  std::vector<DialogRun> runs_;
  QStringList log_;  // dialogs and boxes in the order they appeared
  // What a progress dialog does while it runs; default: let it run.
  std::function<void(TemplateDialog&, MainWindow&)> duringProgress_;
  MainWindow* window_ = nullptr;
  std::vector<vesko::platform::FileDialogRequest> fileRequests_;
  std::uint16_t helpShown_ = 0;  // by the format error dialog's "Hilfe"
  QString duplicatesButton_;       // what the duplicates dialog is answered with

  void AnswerDialogs(MainWindow& window) {
    window_ = &window;
    vesko::platform::SetModalDialogHandler([this](QDialog& qdialog) {
      if (qobject_cast<vesko::DuplicatesDialog*>(&qdialog) != nullptr) {
        return AnswerDuplicates(static_cast<vesko::DuplicatesDialog&>(qdialog));
      }
      auto& dialog = static_cast<TemplateDialog&>(qdialog);
      DialogRun run;
      run.templateId = dialog.TemplateId();
      run.title = dialog.windowTitle();
      log_ << QStringLiteral("dialog ") + run.title;
      if (run.templateId == 1600) {
        run.texts = Texts(dialog, 1601, 1611);
        // Esc, the close box and "Hilfe" do not end it; OK does.
        bool stayedOpen = false;
        QTimer::singleShot(0, &dialog, [&] {
          static_cast<QDialog&>(dialog).reject();
          qobject_cast<QPushButton*>(dialog.Control(1613))->click();
          if (vesko::HelpWindow() != nullptr) helpShown_ = vesko::HelpWindow()->CurrentPanel();
          stayedOpen = dialog.isVisible();
          qobject_cast<QPushButton*>(dialog.Control(1612))->click();
        });
        run.result = dialog.exec();
        if (!stayedOpen) run.result = -2;
        runs_.push_back(run);
        return run.result;
      }
      run.texts = Texts(dialog, 1503, 1504);
      run.commandsOff = true;
      for (int id : {101, 102, 103, 104, 105, 106, 107, 108, 110, 111}) {
        run.commandsOff = run.commandsOff && !window_->ActionBar().IsEnabled(id);
      }
      for (int id : {121, 122, 123, 124, 125, 126, 127, 128}) {
        run.commandsOff = run.commandsOff && !window_->ToolBarCommands().IsEnabled(id);
      }
      if (duringProgress_) duringProgress_(dialog, *window_);
      run.result = dialog.exec();
      run.endStage = dialog.Text(1503)->text();
      run.endPercent = dialog.Text(1504)->text();
      runs_.push_back(run);
      return run.result;
    });
  }

  // Keeps the rows the duplicates dialog lists and presses duplicatesButton_.
  int AnswerDuplicates(vesko::DuplicatesDialog& dialog) {
    DialogRun run;
    run.title = dialog.windowTitle();
    log_ << QStringLiteral("dialog ") + run.title;
    for (int i = 0; i < dialog.List()->topLevelItemCount(); ++i) {
      const QTreeWidgetItem* row = dialog.List()->topLevelItem(i);
      QStringList cells;
      for (int c = 0; c < row->columnCount(); ++c) cells << row->text(c);
      run.texts << cells.join(QStringLiteral(" | "));
    }
    auto* button = dialog.findChild<QPushButton*>(duplicatesButton_);
    if (button == nullptr) return -1;
    button->click();
    run.result = dialog.result();
    runs_.push_back(run);
    return run.result;
  }

  // A recorder that also writes the log.
  std::unique_ptr<MessageBoxRecorder> Boxes(MessageAnswer answer = MessageAnswer::kYes) {
    auto boxes = std::make_unique<MessageBoxRecorder>(answer);
    MessageBoxRecorder* recorder = boxes.get();
    vesko::platform::SetMessageBoxHandler(
        [this, recorder, answer](const vesko::platform::MessageBoxRequest& request) {
          recorder->boxes.push_back(request);
          log_ << QStringLiteral("box ") + request.text;
          return answer;
        });
    return boxes;
  }

  std::unique_ptr<MainWindow> Window() {
    auto window = std::make_unique<MainWindow>();
    window->State().registerPath = QFile::encodeName(register_).toStdString();
    AnswerDialogs(*window);
    return window;
  }

  static void Learn(const QString& path) {
    QCOMPARE(vesko::LearnRegister(QFile::encodeName(path).toStdString(), {}), vesko::kOk);
  }

  // The register of 30 articles, learned; returns its bytes.
  QByteArray LearnedRegister() {
    const QByteArray old = Articles(30, "Alt");
    WriteFile(register_, old);
    Learn(register_);
    return old;
  }

  // Writes the update file NEU.ZRI and makes the file dialog choose it.
  QString ChosenUpdate(const QByteArray& bytes) {
    const QString update = dir_->FilePath(QStringLiteral("NEU.ZRI"));
    WriteFile(update, bytes);
    vesko::platform::SetFileDialogHandler(
        [this, update](const vesko::platform::FileDialogRequest& request) {
          fileRequests_.push_back(request);
          return std::optional<QString>(update);
        });
    return update;
  }

  // The first file operation of appending the chosen update to the register
  // at which `fault` makes the append give `wanted`, found on fresh copies of
  // both files for every try; 0 when there is none.
  long FirstOperationGiving(vesko::FileFault fault, vesko::StatusCode wanted) {
    QDir(dir_->Path()).mkdir(QStringLiteral("probe"));
    const QString data = dir_->FilePath(QStringLiteral("probe/REGISTER.FRM"));
    const QString update = dir_->FilePath(QStringLiteral("probe/NEU.ZRI"));
    for (long n = 1; n < 200; ++n) {
      QFile::remove(data);
      QFile::remove(update);
      QFile::copy(register_, data);
      QFile::copy(dir_->FilePath(QStringLiteral("NEU.ZRI")), update);
      std::int32_t line = 0;
      vesko::ErrorContext context;
      vesko::RegisterHold hold;
      vesko::SetFileFault(n, fault);
      const vesko::StatusCode status = vesko::AppendUpdate(
          QFile::encodeName(data).toStdString(), QFile::encodeName(update).toStdString(),
          [](int) { return true; }, line, context, &hold);
      const long counted = vesko::FileOperationCount();
      vesko::ClearFileFault();
      if (status == wanted) return n;
      if (n > counted) return 0;  // past the append's last operation
    }
    return 0;
  }

  // Settles the messages the last command left queued.
  static void Settle(MainWindow& window) {
    QTRY_VERIFY(!window.Jobs().Running());
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
  }

 private slots:
  void init() {
    dir_ = std::make_unique<vesko::test::TemporaryCurrentDir>();
    register_ = dir_->FilePath(QStringLiteral("REGISTER.FRM"));
    runs_.clear();
    log_.clear();
    duringProgress_ = nullptr;
    fileRequests_.clear();
    helpShown_ = 0;
    duplicatesButton_.clear();
  }

  void cleanup() {
    vesko::platform::SetModalDialogHandler({});
    vesko::platform::SetFileDialogHandler({});
    vesko::platform::SetMessageBoxHandler({});
    dir_.reset();
    QVERIFY(QApplication::topLevelWidgets().isEmpty());
  }

  void learningFromTheDialogWritesTheSixFilesAndOpensTheRegister() {
    WriteFile(register_, Articles(40, "Gr\x94\xe1" "e"));  // "Größe"
    auto window = Window();
    {
      auto no = Boxes(MessageAnswer::kNo);
      window->OnCommand(104);
      QCOMPARE(no->boxes.size(), std::size_t{1});
      QCOMPARE(no->boxes[0].text, QStringLiteral("\nDaten wirklich neu lernen?\n\n"));
      QCOMPARE(no->boxes[0].buttons, vesko::platform::MessageButtons::kYesNo);
      QVERIFY(runs_.empty());
      QVERIFY(ExistingCompanions(register_).isEmpty());
    }
    auto boxes = Boxes();
    window->TextArea()->setPlainText(QStringLiteral("alte Liste"));
    window->OnCommand(104);
    Settle(*window);

    QCOMPARE(runs_.size(), std::size_t{1});
    QCOMPARE(runs_[0].templateId, 1500);
    QCOMPARE(runs_[0].title, QStringLiteral("Lernen"));
    QCOMPARE(runs_[0].texts, (QStringList{QString(), QStringLiteral("0 %")}));
    QCOMPARE(runs_[0].endStage, QStringLiteral("Heftnummern und Jahrgänge werden gelernt..."));
    QCOMPARE(runs_[0].result, 1);
    QVERIFY(runs_[0].commandsOff);
    QCOMPARE(boxes->boxes.size(), std::size_t{1});  // the question only
    QVERIFY(window->TextArea()->toPlainText().isEmpty());
    QCOMPARE(ExistingCompanions(register_), kSixFiles);
    const vesko::Database* database = window->State().openRegister.get();
    QVERIFY(database != nullptr);
    QCOMPARE(database->files.articleCount, 40);
    QVERIFY(window->ActionBar().IsEnabled(104));
    QVERIFY(window->ToolBarCommands().IsEnabled(125));
    // The status line tells what was learned, not a search that found nothing.
    QCOMPARE(window->Status()->Text(), QStringLiteral(" Register gelernt: 40 Artikel"));
  }

  void learningAnUnreadableRegisterReportsItAndLeavesNothingOpen() {
    auto boxes = Boxes();
    auto window = Window();  // the data file does not exist
    window->OnCommand(104);
    Settle(*window);
    QCOMPARE(runs_.size(), std::size_t{1});
    QCOMPARE(runs_[0].result, 0);
    QCOMPARE(boxes->boxes.size(), std::size_t{2});
    QCOMPARE(boxes->boxes[1].text, QStringLiteral("\nDatei nicht gefunden!\n\n"));
    QVERIFY(!window->State().openRegister);
    QVERIFY(window->ActionBar().IsEnabled(104));
  }

  // Learning that cannot even open the data file leaves no old register
  // behind, unless another copy of the program holds it: that one is not
  // ours to clean up.
  void learningThatCannotOpenTheRegisterCleansUpUnlessItIsHeld_data() {
    QTest::addColumn<bool>("held");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QStringList>("left");
    QTest::newRow("data file gone") << false << QStringLiteral("\nDatei nicht gefunden!\n\n")
                                    << QStringList();
    QTest::newRow("held by another copy")
        << true
        << QStringLiteral("\nDas Register %1 kann jetzt nicht benutzt werden.\n\nZugriff auf "
                          "Datei verweigert!\nDas Register wird gerade von einer anderen Kopie "
                          "des Programms benutzt. Bitte später noch einmal versuchen.\n\n")
        << kSixFiles;
  }

  void learningThatCannotOpenTheRegisterCleansUpUnlessItIsHeld() {
    QFETCH(bool, held);
    QFETCH(QString, message);
    QFETCH(QStringList, left);
    const QByteArray data = LearnedRegister();
    vesko::RegisterHold otherCopy;
    if (held) {
      QCOMPARE(vesko::HoldRegister(QFile::encodeName(register_).toStdString(), otherCopy),
               vesko::kOk);
    } else {
      QVERIFY(QFile::remove(register_));
    }
    auto boxes = Boxes();
    auto window = Window();
    window->OnCommand(104);
    Settle(*window);
    QCOMPARE(boxes->boxes.size(), std::size_t{2});
    QCOMPARE(boxes->boxes[1].text, message.arg(register_));
    QCOMPARE(ExistingCompanions(register_), left);
    if (held) QCOMPARE(ReadFile(register_), data);
  }

  void cancellingLearningRemovesEveryCompanionFile() {
    const QByteArray data = Articles(40, "Titel");
    WriteFile(register_, data);
    Learn(register_);
    WriteFile(Companion(register_, "$$$"), "Rest einer Mischung");
    QCOMPARE(ExistingCompanions(register_).size(), 7);
    auto boxes = Boxes();
    auto window = Window();
    QStringList cancelTexts;
    duringProgress_ = [&](TemplateDialog& dialog, MainWindow&) {
      qobject_cast<QPushButton*>(dialog.Control(1502))->click();
      cancelTexts = Texts(dialog, 1503, 1504);
    };
    window->OnCommand(104);
    Settle(*window);

    QCOMPARE(cancelTexts, (QStringList{QStringLiteral("Abbruch durch Benutzer!"),
                                       QStringLiteral("Dateien werden gelöscht...")}));
    QCOMPARE(runs_.size(), std::size_t{1});
    QCOMPARE(runs_[0].result, 0);
    QVERIFY(ExistingCompanions(register_).isEmpty());
    QCOMPARE(ReadFile(register_), data);
    QVERIFY(!window->State().openRegister);
    // The question, then the cancel once, wherever the job was stopped.
    QCOMPARE(boxes->boxes.size(), std::size_t{2});
    QCOMPARE(boxes->boxes[1].text, QStringLiteral("\nAbbruch durch den Benutzer!\n\n"));
    QVERIFY(window->ActionBar().IsEnabled(104));
  }

  void cancelAfterLearningHasFinishedDoesNoHarm() {
    WriteFile(register_, Articles(40, "Titel"));
    auto boxes = Boxes();
    auto window = Window();
    bool clicked = false;
    duringProgress_ = [&](TemplateDialog& dialog, MainWindow& w) {
      CancelAfterTheJob(dialog, w, clicked);
    };
    window->OnCommand(104);
    Settle(*window);
    QVERIFY(clicked);
    QCOMPARE(runs_[0].result, 1);
    QCOMPARE(ExistingCompanions(register_), kSixFiles);
    QVERIFY(window->State().openRegister);
    QCOMPARE(boxes->boxes.size(), std::size_t{2});
    QCOMPARE(boxes->boxes[1].text, QStringLiteral("\nAbbruch durch den Benutzer!\n\n"));
  }

  void checkingAFaultyFileShowsTheFormatErrorDialog() {
    // The second article's page is not a number: line 9 + 5.
    WriteFile(register_, Article("Erster Titel") + Article("Gr\x94\xe1" "e im Test", "4x2"));
    auto boxes = Boxes();
    auto window = Window();
    vesko::InitializeHelp(window.get(), QStringLiteral(VESKO_HELP_LIBRARY));
    window->OnCommand(103);
    Settle(*window);
    // "Hilfe" showed the check's panel and left the dialog open.
    QCOMPARE(helpShown_, std::uint16_t{5110});
    vesko::TerminateHelp();

    QCOMPARE(runs_.size(), std::size_t{2});
    QCOMPARE(runs_[0].title, QStringLiteral("Überprüfen"));
    QCOMPARE(runs_[0].texts, (QStringList{QStringLiteral("Datei REGISTER.FRM wird überprüft..."),
                                          QStringLiteral("0 %")}));
    QCOMPARE(runs_[0].result, 1);
    QVERIFY(runs_[0].commandsOff);
    QCOMPARE(runs_[1].templateId, 1600);
    QCOMPARE(runs_[1].title, QStringLiteral("Fehler beim Lesen der Daten"));
    QCOMPARE(runs_[1].texts,
             (QStringList{QString(),
                          QStringLiteral("Fehler im Format der Datei %1 in Zeile 14: ").arg(register_),
                          QStringLiteral("Seiteneintrag fehlerhaft"),
                          QStringLiteral("Zeile 10: Größe im Test"), QStringLiteral("Zeile 11: Untertitel"),
                          QStringLiteral("Zeile 12: Autorin Beispiel"), QStringLiteral("Zeile 13: ab"),
                          QStringLiteral("Zeile 14: 4x2"), QString(), QString(), QString()}));
    QCOMPARE(runs_[1].result, 1);
    QCOMPARE(log_.last(), QStringLiteral("box \nFormulardatei ist ungültig!\n\n"));
    QCOMPARE(boxes->boxes.size(), std::size_t{1});
    QCOMPARE(boxes->boxes[0].title, QStringLiteral("Vesko-Register"));
    QCOMPARE(boxes->boxes[0].icon, vesko::platform::MessageIcon::kInformation);
    QVERIFY(window->ActionBar().IsEnabled(103));
  }

  // An empty file has no line to blame: the dialog names the file and says
  // the fault is unknown.
  void checkingAnEmptyFileNamesNoLine() {
    WriteFile(register_, QByteArray());
    auto boxes = Boxes();
    auto window = Window();
    window->OnCommand(103);
    Settle(*window);
    QCOMPARE(runs_.size(), std::size_t{2});
    const QString where = QStringLiteral("Fehler im Format der Datei %1 in Zeile %2: ")
                              .arg(register_)
                              .arg(runs_[1].texts[1].section(QLatin1Char(' '), -2, -2).chopped(1));
    QCOMPARE(runs_[1].texts[1], where);
    QCOMPARE(runs_[1].texts[2], where + QStringLiteral("Unbekannter Formatfehler!"));
    QCOMPARE(log_.last(), QStringLiteral("box \nFormulardatei ist ungültig!\n\n"));
  }

  void checkingAMissingRegisterSaysSoOnce() {
    auto boxes = Boxes();
    auto window = Window();  // the data file does not exist
    window->OnCommand(103);
    Settle(*window);
    QCOMPARE(log_, (QStringList{QStringLiteral("dialog Überprüfen"),
                                QStringLiteral("box \nDie Datei %1 konnte nicht überprüft "
                                               "werden.\n\nDatei nicht gefunden!\n\n")
                                    .arg(register_)}));
    QCOMPARE(boxes->boxes[0].icon, vesko::platform::MessageIcon::kError);
  }

  // A failure that is no fault of the update's content: one box with the
  // files, the message and the cause where it is known; never the format
  // error dialog, and the register keeps its bytes.
  void appendFailuresThatAreNoFormatFaultShowOneBox_data() {
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QString>("message");
    QTest::newRow("held by another copy")
        << "held" << "Zugriff auf Datei verweigert!\nDas Register wird gerade von einer anderen "
                     "Kopie des Programms benutzt. Bitte später noch einmal versuchen.";
    QTest::newRow("write-protected folder")
        << "folder" << "Zugriff auf Datei verweigert!\nDer Ordner {folder} ist schreibgeschützt.";
    QTest::newRow("disk full (291)")
        << "full" << "Nicht genügend Speicherplatz auf dem Datenträger!";
    QTest::newRow("read error (256)") << "read" << "Lesefehler!";
    QTest::newRow("named like a companion (288)")
        << "companion" << "Der Dateiname hat die Erweiterung einer Begleitdatei des Registers!";
  }

  void appendFailuresThatAreNoFormatFaultShowOneBox() {
    QFETCH(QString, failure);
    QFETCH(QString, message);
    if (failure == QLatin1String("companion")) {
      register_ = dir_->FilePath(QStringLiteral("REGISTER.MT1"));
      WriteFile(register_, Articles(2, "Alt"));
    } else {
      LearnedRegister();
    }
    const QByteArray old = ReadFile(register_);
    const QString update = ChosenUpdate(Articles(3, "Neu", 80));
    vesko::RegisterHold otherCopy;
    if (failure == QLatin1String("held")) {
      QCOMPARE(vesko::HoldRegister(QFile::encodeName(register_).toStdString(), otherCopy),
               vesko::kOk);
    }
    if (failure == QLatin1String("folder")) {
      if (::geteuid() == 0) QSKIP("root writes into a write-protected folder");
      QVERIFY(QFile::setPermissions(dir_->Path(), QFile::ReadOwner | QFile::ExeOwner));
    }
    if (failure == QLatin1String("read")) {
      // A read that brings fewer bytes than the file holds.
      const long read = FirstOperationGiving(vesko::FileFault::kShortTransfer, vesko::kReadError);
      QVERIFY(read > 0);
      duringProgress_ = [read](TemplateDialog&, MainWindow&) {
        vesko::SetFileFault(read, vesko::FileFault::kShortTransfer);
      };
    }
    if (failure == QLatin1String("full")) {
      duringProgress_ = [](TemplateDialog&, MainWindow&) {
        vesko::SetFileFault(1, vesko::FileFault::kNoSpace);
      };
    }
    auto boxes = Boxes();
    auto window = Window();
    window->OnCommand(102);
    Settle(*window);
    vesko::ClearFileFault();
    QFile::setPermissions(dir_->Path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    const QString text = QStringLiteral("\nDie Datei %1 wurde nicht an %2 angefügt; das Register "
                                        "ist unverändert.\n\n%3\n\n")
                             .arg(update, register_,
                                  message.replace(QStringLiteral("{folder}"), dir_->Path()));
    QCOMPARE(log_, (QStringList{QStringLiteral("dialog Anfügen"), QStringLiteral("box ") + text}));
    QCOMPARE(boxes->boxes[0].icon, vesko::platform::MessageIcon::kError);
    QCOMPARE(ReadFile(register_), old);
    QCOMPARE(ReadFile(update), Articles(3, "Neu", 80));
  }

  void checkingACorrectFileSaysSo() {
    WriteFile(register_, Articles(3, "Titel"));
    Learn(register_);
    const QByteArray index = ReadFile(Companion(register_, "IX1"));
    auto boxes = Boxes();
    auto window = Window();
    window->OnCommand(103);
    Settle(*window);
    QCOMPARE(log_, (QStringList{QStringLiteral("dialog Überprüfen"),
                                QStringLiteral("box \nDateiformat ist korrekt!\n\n")}));
    QCOMPARE(ReadFile(Companion(register_, "IX1")), index);  // nothing learned
  }

  void appendingACorrectUpdateGrowsTheRegisterAndLearnsIt() {
    const QByteArray old = LearnedRegister();
    const QByteArray added = Articles(5, "Neu", 80);
    ChosenUpdate(added);
    auto boxes = Boxes();
    auto window = Window();
    window->OnCommand(102);
    Settle(*window);

    QCOMPARE(fileRequests_.size(), std::size_t{1});
    QCOMPARE(fileRequests_[0].title, QStringLiteral("Datei auswählen"));
    QCOMPARE(fileRequests_[0].pattern, QStringLiteral("*.ZRI"));
    QCOMPARE(log_, (QStringList{QStringLiteral("dialog Anfügen"), QStringLiteral("dialog Lernen"),
                                QStringLiteral("box \n5 Artikel aus NEU.ZRI angefügt und gelernt, "
                                               "0 als doppelt übersprungen. Das Register hat "
                                               "jetzt 35 Artikel.\n\n")}));
    QCOMPARE(runs_[0].texts[0], QStringLiteral("Datei NEU.ZRI wird angefügt..."));
    QVERIFY(runs_[0].commandsOff && runs_[1].commandsOff);
    QCOMPARE(runs_[1].result, 1);
    QCOMPARE(ReadFile(register_), old + added);
    QCOMPARE(ExistingCompanions(register_), kSixFiles);
    QVERIFY(window->State().openRegister);
    QCOMPARE(window->State().openRegister->files.articleCount, 35);
    QVERIFY(!window->State().appendMode);
    QCOMPARE(QFile::encodeName(register_).toStdString(), window->State().registerPath);
  }

  // An update that repeats an article of the register and places another
  // beside one: before a byte is written the user sees both and chooses to
  // append only the new articles, all of them, or nothing; the box after the
  // learning says what went in.
  void anUpdateRepeatingArticlesAsksWhatToAppend_data() {
    const QByteArray repeat = Article("ALT  0", "100", "O90");  // the register's first
    const QByteArray fresh = Article("Neu", " 42", "O95");
    const QByteArray beside = Article("Anders", "101", "M91");  // where its second stands
    QTest::addColumn<QString>("button");
    QTest::addColumn<QByteArray>("update");
    QTest::addColumn<QByteArray>("appended");
    QTest::addColumn<QString>("box");
    QTest::newRow("only the new ones")
        << "onlyNew" << repeat + fresh + beside << fresh + beside
        << "\n2 Artikel aus NEU.ZRI angefügt und gelernt, 1 als doppelt übersprungen. Das "
           "Register hat jetzt 32 Artikel.\n\n";
    QTest::newRow("all") << "all" << repeat + fresh + beside << repeat + fresh + beside
                         << "\n3 Artikel aus NEU.ZRI angefügt und gelernt, 0 als doppelt "
                            "übersprungen. Das Register hat jetzt 33 Artikel.\n\n";
    QTest::newRow("cancel") << "cancel" << repeat + fresh + beside << QByteArray() << QString();
    QTest::newRow("one repeat twice") << "onlyNew" << repeat + beside + repeat << beside
                                 << "\n1 Artikel aus NEU.ZRI angefügt und gelernt, 2 als doppelt "
                                    "übersprungen. Das Register hat jetzt 31 Artikel.\n\n";
    QTest::newRow("only repeats") << "onlyNew" << repeat + repeat << QByteArray()
                                  << "\nKeine neuen Artikel in NEU.ZRI: 2 als doppelt "
                                     "übersprungen. Das Register hat weiterhin 30 Artikel.\n\n";
  }
  void anUpdateRepeatingArticlesAsksWhatToAppend() {
    QFETCH(QString, button);
    QFETCH(QByteArray, update);
    QFETCH(QByteArray, appended);
    QFETCH(QString, box);
    const QByteArray old = LearnedRegister();
    ChosenUpdate(update);
    duplicatesButton_ = button;
    auto boxes = Boxes();
    auto window = Window();
    window->OnCommand(102);
    Settle(*window);

    QCOMPARE(runs_.at(0).title, QStringLiteral("Doppelte Artikel"));
    QCOMPARE(runs_[0].texts.at(0),
             QStringLiteral("1 | doppelt | ALT  0 | Artikel 1 | Alt 0 | Orb 7/90, S. 100 (ab)"));
    if (const qsizetype at = update.indexOf("Anders"); at >= 0) {
      const qsizetype line = update.left(at).count("\r\n") + 1;
      QVERIFY(runs_[0].texts.contains(
          QStringLiteral("%1 | gleiche Stelle | Anders | Artikel 2 | Alt 1 | Mirel 7/91, S. 101 (ab)")
              .arg(line)));
    }
    QCOMPARE(ReadFile(register_), old + appended);
    QVERIFY(!window->State().appendMode);
    if (button == QLatin1String("cancel")) {
      QCOMPARE(log_, QStringList{QStringLiteral("dialog Doppelte Artikel")});
      return;
    }
    const bool learned = !appended.isEmpty();
    QStringList expected{QStringLiteral("dialog Doppelte Artikel"), QStringLiteral("dialog Anfügen")};
    if (learned) expected << QStringLiteral("dialog Lernen");
    expected << QStringLiteral("box ") + box;
    QCOMPARE(log_, expected);
    if (learned) {
      QCOMPARE(window->State().openRegister->files.articleCount,
               30 + static_cast<int>(appended.count("\r\n") / 9));
    }
  }

  // The append and its learning hold the register together: another copy of
  // the program that opens it in between is refused, never shown the grown
  // data file with the old learned files.
  void anAppendIsLearnedBeforeAnotherCopyCanOpenTheRegister() {
    LearnedRegister();
    ChosenUpdate(Articles(5, "Neu", 80));
    auto boxes = Boxes();
    auto window = Window();
    vesko::StatusCode seenByOther = vesko::kOk;
    duringProgress_ = [&](TemplateDialog& dialog, MainWindow&) {
      if (dialog.windowTitle() != QStringLiteral("Lernen")) return;
      std::unique_ptr<vesko::Database> other;
      std::string failed;
      seenByOther = vesko::OpenDatabase(QFile::encodeName(register_).toStdString(), other, failed);
    };
    window->OnCommand(102);
    Settle(*window);
    QCOMPARE(seenByOther, vesko::kAccessDenied);
    QVERIFY(window->State().openRegister);
    QCOMPARE(window->State().openRegister->files.articleCount, 35);
  }

  // The append was stopped after its copy, so the register was not learned.
  // Appending the same update again does not add its articles twice: it says
  // so and learns. A search meanwhile offers the same.
  void appendingTheSameUpdateAgainOnlyLearns() {
    const QByteArray old = LearnedRegister();
    const QByteArray added = Articles(5, "Neu", 80);
    WriteFile(register_, old + added);  // as the stopped append left it
    ChosenUpdate(added);
    auto boxes = Boxes();
    auto window = Window();
    vesko::platform::PostUserMessage(window.get(), vesko::UM_STATUS, vesko::kRegisterStale);
    Settle(*window);
    QCOMPARE(log_, (QStringList{QStringLiteral("box \nDie Formulardatei wurde seit dem letzten "
                                               "Lernen geändert.\n\nDaten jetzt neu lernen "
                                               "(F2)?\n\n"),
                                QStringLiteral("dialog Lernen")}));
    QCOMPARE(window->State().openRegister->files.articleCount, 35);

    log_.clear();
    window->OnCommand(102);
    Settle(*window);
    QCOMPARE(log_, (QStringList{QStringLiteral("dialog Anfügen"),
                                QStringLiteral("box \nDie Artikel aus NEU.ZRI stehen schon am Ende "
                                               "von REGISTER.FRM und werden nicht noch einmal "
                                               "angefügt. Das Register wird neu gelernt.\n\n"),
                                QStringLiteral("dialog Lernen"),
                                QStringLiteral("box \nDas Register ist neu gelernt!\n\n")}));
    QCOMPARE(ReadFile(register_), old + added);
    QCOMPARE(window->State().openRegister->files.articleCount, 35);
  }

  // A journal left from another register's killed append is not applied to
  // this one: it is set aside, and the user is told once where it went.
  void aForeignJournalIsSetAsideAndTold() {
    const QByteArray old = LearnedRegister();
    const QString journal = register_ + QStringLiteral(".JRN");
    WriteFile(journal, QByteArray("VKJ2\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 20));
    auto boxes = Boxes();
    auto window = Window();
    window->OnCommand(104);  // learning rolls back first
    Settle(*window);
    QCOMPARE(ReadFile(register_), old);
    QVERIFY(!QFile::exists(journal));
    const QStringList aside = QDir(dir_->FilePath(QString())).entryList({"REGISTER.FRM.JRN.*"});
    QCOMPARE(aside.size(), 1);
    QCOMPARE(log_.size(), 3);  // the question, the learning, the notice
    QVERIFY(log_[2].contains(QStringLiteral("stand etwas, das nicht zu dieser Formulardatei "
                                            "gehört. Es wurde nicht angewandt")));
    QVERIFY(log_[2].contains(aside[0]));
  }

  void appendingAFaultyUpdateLeavesTheRegisterAsItWas() {
    const QByteArray old = LearnedRegister();
    const QByteArray matrix = ReadFile(Companion(register_, "MT1"));
    // The second article's magazine line names no magazine: line 9 + 7.
    const QString update = ChosenUpdate(Article("Gut") + Article("Schlecht", " 12", "X95"));
    auto boxes = Boxes();
    auto window = Window();
    window->OnCommand(102);
    Settle(*window);

    QCOMPARE(log_, (QStringList{QStringLiteral("dialog Anfügen"),
                                QStringLiteral("dialog Fehler beim Lesen der Daten"),
                                QStringLiteral("box \nFormulardatei ist ungültig!\n\n")}));
    QCOMPARE(runs_[1].texts[1],
             QStringLiteral("Fehler im Format der Datei %1 in Zeile 16: ").arg(update));
    QCOMPARE(runs_[1].texts[2], QStringLiteral("Zeitschrifteneintrag fehlerhaft"));
    QCOMPARE(runs_[1].texts[9], QStringLiteral("Zeile 16: X95"));
    QCOMPARE(ReadFile(register_), old);
    QCOMPARE(ReadFile(Companion(register_, "MT1")), matrix);
    QVERIFY(!window->State().appendMode);
  }

  void appendCancelledInTheFileDialogDoesNothing() {
    WriteFile(register_, Articles(3, "Alt"));
    vesko::platform::SetFileDialogHandler(
        [](const vesko::platform::FileDialogRequest&) { return std::optional<QString>(); });
    auto boxes = Boxes();
    auto window = Window();
    window->OnCommand(102);
    Settle(*window);
    QVERIFY(log_.isEmpty());
    QVERIFY(!window->State().appendMode);
    // The next check is of the register's own file.
    window->OnCommand(103);
    Settle(*window);
    QCOMPARE(runs_.at(0).texts[0], QStringLiteral("Datei REGISTER.FRM wird überprüft..."));
  }

  // The box that tells both steps of an append whose learn did not happen.
  static QString NotLearnedBox(const QString& reason) {
    return QStringLiteral("box \nDie Artikel aus NEU.ZRI sind an REGISTER.FRM angefügt.\n\n%1\n\n"
                          "„Datei > Lernen“ (F2) lernt das Register; die Daten nicht noch einmal "
                          "anfügen.\n\n")
        .arg(reason);
  }

  // The append succeeds, then its learn fails: one box tells both steps and
  // how to finish, with the full disk or the cancel named; no "correct" box.
  void learnFailingAfterAnAppendSaysTheArticlesAreIn_data() {
    QTest::addColumn<bool>("cancel");
    QTest::addColumn<QString>("reason");
    QTest::newRow("full disk")
        << false
        << QStringLiteral("Das Lernen ist fehlgeschlagen: Nicht genügend Speicherplatz auf dem "
                          "Datenträger!");
    QTest::newRow("cancel") << true
                            << QStringLiteral("Das Register ist nicht neu gelernt: Abbruch durch "
                                              "den Benutzer!");
  }
  void learnFailingAfterAnAppendSaysTheArticlesAreIn() {
    QFETCH(bool, cancel);
    QFETCH(QString, reason);
    const QByteArray old = LearnedRegister();
    const QByteArray added = Articles(5, "Neu", 80);
    ChosenUpdate(added);
    bool clicked = false;
    duringProgress_ = [&](TemplateDialog& dialog, MainWindow&) {
      if (dialog.windowTitle() != QStringLiteral("Lernen")) return;
      if (cancel) {
        qobject_cast<QPushButton*>(dialog.Control(1502))->click();
        clicked = true;
      } else {
        // The disk fills up a few file operations into the learn.
        vesko::SetFileFault(20, vesko::FileFault::kNoSpace);
      }
    };
    auto boxes = Boxes();
    auto window = Window();
    window->OnCommand(102);
    Settle(*window);
    vesko::ClearFileFault();

    QCOMPARE(clicked, cancel);
    QCOMPARE(log_, (QStringList{QStringLiteral("dialog Anfügen"), QStringLiteral("dialog Lernen"),
                                NotLearnedBox(reason)}));
    QCOMPARE(runs_[1].result, 0);
    QCOMPARE(ReadFile(register_), old + added);
    QVERIFY(ExistingCompanions(register_).isEmpty());
    QVERIFY(!window->State().appendMode);
  }

  // A cancelled append: stopped in its work, the register keeps its bytes
  // and the cancel is told; cancelled after its copy, the articles are in
  // but not learned, and the box says so and how to finish.
  void appendCancelledSaysWhetherTheArticlesAreIn_data() {
    QTest::addColumn<bool>("afterTheCopy");
    QTest::newRow("during the check") << false;
    QTest::newRow("after the copy") << true;
  }
  void appendCancelledSaysWhetherTheArticlesAreIn() {
    QFETCH(bool, afterTheCopy);
    const QByteArray old = LearnedRegister();
    const QByteArray matrix = ReadFile(Companion(register_, "MT1"));
    // Enough articles that the job asks for progress before its copy.
    const QByteArray added = Articles(600, "Neu", 80);
    ChosenUpdate(added);
    bool clicked = false;
    duringProgress_ = [&](TemplateDialog& dialog, MainWindow& w) {
      if (afterTheCopy) {
        CancelAfterTheJob(dialog, w, clicked);
      } else {
        qobject_cast<QPushButton*>(dialog.Control(1502))->click();
        clicked = true;
      }
    };
    auto boxes = Boxes();
    auto window = Window();
    window->OnCommand(102);
    Settle(*window);
    QVERIFY(clicked);
    QCOMPARE(runs_.size(), std::size_t{1});
    QCOMPARE(runs_[0].result, 0);
    if (afterTheCopy) {
      QCOMPARE(log_, (QStringList{QStringLiteral("dialog Anfügen"),
                                  NotLearnedBox(QStringLiteral("Das Register ist nicht neu gelernt: "
                                                               "Abbruch durch den Benutzer!"))}));
      QCOMPARE(ReadFile(register_), old + added);
    } else {
      QCOMPARE(log_, (QStringList{QStringLiteral("dialog Anfügen"),
                                  QStringLiteral("box \nAbbruch durch den Benutzer!\n\n")}));
      QCOMPARE(ReadFile(register_), old);
    }
    QCOMPARE(ReadFile(Companion(register_, "MT1")), matrix);  // nothing learned
    QVERIFY(!window->State().appendMode);
    QVERIFY(window->ActionBar().IsEnabled(102));
  }

  // Closing the program while a job runs stops the job and waits for it.
  void aJobStillRunningAtExitIsStoppedAndJoined() {
    std::atomic<bool> ended{false};
    {
      auto window = Window();
      vesko::goOnFlag = true;
      QVERIFY(window->Jobs().Start([&ended] {
        // Stands for a job between two progress points.
        while (vesko::goOnFlag) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ended = true;
      }));
    }
    QVERIFY(ended);
  }

  // A cancelled job that still runs keeps the register's commands from
  // starting another job until it has ended.
  void jobCommandsWaitForACancelledJob() {
    WriteFile(register_, Articles(3, "Alt"));
    auto boxes = Boxes();
    auto window = Window();
    std::atomic<bool> release{false};
    QVERIFY(window->Jobs().Start([&release] {
      while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }));
    window->OnCommand(103);
    QVERIFY(runs_.empty());
    QCOMPARE(boxes->boxes.size(), std::size_t{1});
    QVERIFY(boxes->boxes[0].text.contains(QStringLiteral("noch nicht beendet")));
    window->OnCommand(104);  // the question, then the same refusal
    QVERIFY(runs_.empty());
    QCOMPARE(boxes->boxes.size(), std::size_t{3});
    // The search side refuses with the same box, never silently.
    for (const int id : {IDM_SEARCH, IDM_LEVELDOWN}) {
      const std::size_t before = boxes->boxes.size();
      window->OnCommand(id);
      QVERIFY(runs_.empty());
      QCOMPARE(boxes->boxes.size(), before + 1);
      QVERIFY(boxes->boxes.back().text.contains(QStringLiteral("noch nicht beendet")));
    }

    // Once the job has ended, its message gives the commands back, and the
    // command runs.
    release = true;
    QTRY_VERIFY(!window->Jobs().Running());
    const qsizetype shown = log_.size();
    window->OnCommand(103);
    Settle(*window);
    QCOMPARE(log_.mid(shown), (QStringList{QStringLiteral("dialog Überprüfen"),
                                       QStringLiteral("box \nDateiformat ist korrekt!\n\n")}));
  }

  // A cancelled check goes on to its next progress point: the commands stay
  // out of use until the job itself has said it ended.
  void commandsComeBackWhenACancelledJobHasEnded() {
    WriteFile(register_, Articles(3, "Alt"));
    auto boxes = Boxes();
    auto window = Window();
    std::atomic<bool> release{false};
    QVERIFY(window->Jobs().Start([&release] {
      while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }));
    window->TakeCommandsForJob();
    // What the cancel button of a check posts.
    vesko::platform::PostUserMessage(window.get(), vesko::UM_STATUS, vesko::kCancelled);
    QTRY_COMPARE(boxes->boxes.size(), std::size_t{1});
    QCOMPARE(boxes->boxes[0].text, QStringLiteral("\nAbbruch durch den Benutzer!\n\n"));
    QCoreApplication::processEvents();
    QVERIFY(!window->ActionBar().IsEnabled(103));
    QVERIFY(!window->ToolBarCommands().IsEnabled(125));
    release = true;
    QTRY_VERIFY(window->ActionBar().IsEnabled(103));
    QVERIFY(window->ToolBarCommands().IsEnabled(125));
    QVERIFY(!window->Jobs().Running());
  }

  // A cancelled print may still be listing the open register: Append, and
  // Learn without a register path, close it in their file selection, so
  // they wait for the job first or refuse, and leave it open.
  void fileSelectionWaitsForAJobThatMayUseTheRegister() {
    WriteFile(register_, Articles(3, "Alt"));
    Learn(register_);
    auto boxes = Boxes();
    auto window = Window();
    std::string failed;
    QCOMPARE(vesko::OpenDatabase(QFile::encodeName(register_).toStdString(),
                                 window->State().openRegister, failed),
             vesko::kOk);
    window->State().registerPath.clear();
    int fileDialogs = 0;
    vesko::platform::SetFileDialogHandler([&](const vesko::platform::FileDialogRequest&) {
      ++fileDialogs;
      return std::optional<QString>();
    });
    std::atomic<bool> release{false};
    vesko::goOnFlag = true;  // cleared by the window at exit, should a check fail
    QVERIFY(window->Jobs().Start([&release] {
      while (!release && vesko::goOnFlag) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }));
    window->OnCommand(102);
    window->OnCommand(104);
    QCOMPARE(fileDialogs, 0);
    QVERIFY(window->State().openRegister);
    QVERIFY(runs_.empty());
    QCOMPARE(boxes->boxes.size(), std::size_t{3});  // refused, asked, refused
    QVERIFY(boxes->boxes[0].text.contains(QStringLiteral("noch nicht beendet")));
    QVERIFY(boxes->boxes[2].text.contains(QStringLiteral("noch nicht beendet")));

    release = true;
    QTRY_VERIFY(!window->Jobs().Running());
    window->OnCommand(102);
    QCOMPARE(fileDialogs, 1);
    QVERIFY(!window->State().openRegister);
    QVERIFY(!window->State().appendMode);
  }
};

QTEST_MAIN(TestJobs)
#include "tst_jobs.moc"
