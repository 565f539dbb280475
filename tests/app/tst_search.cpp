// The search through the real main window: the search dialog answered
// through the dialog seam, the job on the worker thread, the listing in the
// text area, the status line, the threshold steps, the failures, and the
// commands while a search runs.
#include <QCheckBox>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QToolButton>
#include <QtTest>
#include <fstream>

// Qt's `slots` keyword set aside for the check's header first.
#include "error_context.h"
#include "append_update.h"
#include "client_window.h"
#include "command_set.h"
#include "cp850.h"
#include "front_end_state.h"
#include "file_dialog.h"
#include "help.h"
#include "help_viewer.h"
#include "learning.h"
#include "main_window.h"
#include "modal_dialog.h"
#include "register_generator.h"
#include "resource_types.h"
#include "result_window.h"
#include "saved_settings.h"
#include "search_dialog.h"
#include "settings_file.h"
#include "status.h"
#include "status_bar.h"
#include "talvik.h"
#include "test_support.h"
#include "text_area.h"
#include "tool_bar.h"

using vesko::MainWindow;
using vesko::SearchFormDialog;
using vesko::platform::MessageBoxRequest;
using vesko::test::Article;
using vesko::test::MessageBoxRecorder;
using vesko::test::WriteFile;

namespace {


// 0x81 is ü, 0xE1 ß, 0x94 ö in code page 850.
std::string SmallRegister() {
  return Article({"Netzwerke im B\x81ro", "Kabel und Funk", "Eva Klein", "ab", "142", "12", "O94",
                  "mit Tabelle", "Netzwerk, Ethernet"}) +
         Article({"Gro\xE1rechner", "", "Hans Meier", "", " 42", " 5", "M95", "", "Netzwerk"}) +
         Article({"Grafik", "", "Hans Meier", "cd", "  7", " 5", "q93", "", ""}) +
         Article({"Ethernet f\x81r Einsteiger", "", "J\x94rg Wei\xE1", "", " 12", " 3", "Q96",
                  "", "Kabel"});
}

// What a user fills into the search dialog.
struct Form {
  QString keyword, author, editor, issue, year;
  bool showKeywords = true, chronological = false, orb = true, mirel = false, qu = true,
       portlin = false, wordwise = true, cumulative = false;
};

// Answers search and preferences dialogs with a form and OK (or Abbruch),
// and remembers which dialogs came.
class DialogAnswers {
 public:
  DialogAnswers() {
    vesko::platform::SetModalDialogHandler([this](QDialog& dialog) {
      auto* form = qobject_cast<SearchFormDialog*>(&dialog);
      if (form == nullptr) return 0;
      const int base = form->TemplateId();
      dialogs.append(base);
      entries.append(form->EntryField(base + 2)->text());
      if (!ok) {
        form->EntryField(base + 2)->setText(QStringLiteral("verworfen"));
        QTest::keyClick(&dialog, Qt::Key_Escape);
        return dialog.result();
      }
      const QString texts[] = {next.keyword, next.author, next.editor, next.issue, next.year};
      for (int i = 0; i < 5; ++i) form->EntryField(base + 2 + i)->setText(texts[i]);
      const std::pair<int, bool> flags[] = {{15, next.showKeywords}, {16, next.chronological},
                                            {17, next.orb},          {18, next.mirel},
                                            {19, next.qu},           {20, next.portlin},
                                            {21, next.wordwise},     {22, next.cumulative}};
      for (const auto& [offset, on] : flags) form->CheckBox(base + offset)->setChecked(on);
      qobject_cast<QPushButton*>(form->Control(vesko::platform::DID_OK))->click();
      return dialog.result();
    });
  }
  ~DialogAnswers() { vesko::platform::SetModalDialogHandler({}); }

  Form next;
  bool ok = true;
  QList<int> dialogs;
  QStringList entries;  // the keyword field as each dialog opened
};

// Answers the file dialog with a path (or cancels) and keeps the requests.
class FileAnswers {
 public:
  explicit FileAnswers(std::optional<QString> answer) : answer_(std::move(answer)) {
    vesko::platform::SetFileDialogHandler([this](const vesko::platform::FileDialogRequest& r) {
      requests.push_back(r);
      return answer_;
    });
  }
  ~FileAnswers() { vesko::platform::SetFileDialogHandler({}); }
  std::vector<vesko::platform::FileDialogRequest> requests;

 private:
  std::optional<QString> answer_;
};

// A window that knows its register, as after a start with a settings file.
void UseRegister(MainWindow& window, const QString& path) {
  window.State().registerPath = QFile::encodeName(path).toStdString();
  window.State().noSettings = false;
}

// Such a window, its message boxes recorded and its search dialogs answered.
struct Session {
  explicit Session(const QString& path) { UseRegister(window, path); }
  MessageBoxRecorder boxes;
  DialogAnswers answers;
  MainWindow window;
};

QString StatusLine(int hits, int articles, int percent) {
  return QStringLiteral(" Gefunden: %1 von %2     Übereinstimmung: %3%")
      .arg(hits)
      .arg(articles)
      .arg(percent);
}

int PercentOf(const QString& statusLine) {
  const QRegularExpressionMatch match =
      QRegularExpression(QStringLiteral("Übereinstimmung: (\\d+)%$")).match(statusLine);
  return match.hasMatch() ? match.captured(1).toInt() : -1;
}

}  // namespace

Q_DECLARE_METATYPE(Form)

class TestSearch : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<vesko::test::TemporaryCurrentDir> dir_;

  QString Learned(const QString& name, const std::string& bytes) {
    const QString path = dir_->FilePath(name);
    WriteFile(path, bytes);
    if (vesko::LearnRegister(QFile::encodeName(path).toStdString(), {}) != vesko::kOk) return {};
    return path;
  }

  // Runs the search command and waits until the job has reported back.
  static bool Search(MainWindow& window) {
    window.OnCommand(IDM_SEARCH);
    return QTest::qWaitFor([&] { return window.ActionBar().IsEnabled(IDM_SEARCH); }, 20000);
  }

  static QString Text(MainWindow& window) { return window.TextArea()->toPlainText(); }

  static void ExpectNoBoxes(const MessageBoxRecorder& boxes) {
    for (const MessageBoxRequest& box : boxes.boxes) qWarning() << box.text;
    QVERIFY(boxes.boxes.empty());
  }

 private slots:
  void init() { dir_ = std::make_unique<vesko::test::TemporaryCurrentDir>(); }
  void cleanup() {
    dir_.reset();
    QVERIFY(QApplication::topLevelWidgets().isEmpty());
  }

  void searchListsTheHitsAndTheStatusLine() {
    const QString path = Learned(QStringLiteral("REG.FRM"), SmallRegister());
    QVERIFY(!path.isEmpty());
    Session session(path);
    auto& [boxes, answers, window] = session;
    window.TextArea()->setPlainText(QStringLiteral("vorher"));

    answers.next.keyword = QStringLiteral("Netzwerk");
    QVERIFY(Search(window));
    ExpectNoBoxes(boxes);
    // Umlauts and ß of the register show as themselves; every hit ends with
    // its empty line and one line feed more. Mirel is not checked.
    QCOMPARE(Text(window), QStringLiteral("Netzwerke im Büro\nKabel und Funk\nEva Klein\n"
                                          "Netzwerk, Ethernet\nOrb 12/94, S. 142 (ab)\n"
                                          "mit Tabelle\n\n\n"));
    QCOMPARE(window.Status()->Text(), StatusLine(1, 4, 100));
    QCOMPARE(window.TextArea()->textCursor().position(), 0);
    QVERIFY(window.State().openRegister != nullptr);
    for (int id : {IDM_PRINT, IDM_SELECTALL, IDM_LEVELDOWN, IDM_LEVELUP, IDM_LEVELMAX}) {
      QVERIFY2(window.ActionBar().IsEnabled(id), qPrintable(QString::number(id)));
    }
    for (int id = IDT_PRINT; id <= IDT_HELP; ++id) QVERIFY(window.ToolBarCommands().IsEnabled(id));

    // Text typed into the dialog goes to the search in code page 850.
    answers.next = Form{};
    answers.next.author = QStringLiteral("Jörg Weiß");
    answers.next.showKeywords = false;
    QVERIFY(Search(window));
    QCOMPARE(QByteArray(window.State().currentSearch.authorText), QByteArray("J\x94rg Wei\xE1"));
    QCOMPARE(Text(window), QStringLiteral("Ethernet für Einsteiger\nJörg Weiß\nQu 3/96, S. 12\n\n\n"));
    QCOMPARE(window.Status()->Text(), StatusLine(1, 4, 100));
    ExpectNoBoxes(boxes);

    // With Mirel checked and Orb off, the Mirel article is what is found.
    answers.next = Form{};
    answers.next.keyword = QStringLiteral("Netzwerk");
    answers.next.orb = false;
    answers.next.mirel = true;
    answers.next.showKeywords = false;
    QVERIFY(Search(window));
    QCOMPARE(window.State().currentSearch.magazine2, 1);
    QCOMPARE(Text(window), QStringLiteral("Großrechner\nHans Meier\nMirel 5/95, S. 42\n\n\n"));
    ExpectNoBoxes(boxes);
  }

  // A window that has searched holds nothing: another copy appends and
  // learns meanwhile, the threshold steps still list the hits found, and the
  // next search finds the new article.
  void anIdleWindowLetsAnotherCopyAppendAndSeesItsArticles() {
    const QString path = Learned(QStringLiteral("REG.FRM"), SmallRegister());
    Session session(path);
    auto& [boxes, answers, window] = session;
    answers.next.keyword = QStringLiteral("Netzwerk Ethernet");
    answers.next.showKeywords = false;
    QVERIFY(Search(window));
    const QString before = Text(window);

    const std::string data = QFile::encodeName(path).toStdString();
    const QString update = dir_->FilePath(QStringLiteral("NEU.ZRI"));
    WriteFile(update, Article({"Netzwerk Ethernet Handbuch", "", "Ute Neu", "", "  9", " 1", "P99",
                               "", "Netzwerk, Ethernet"}));
    std::int32_t line = 0;
    vesko::ErrorContext context;
    QCOMPARE(vesko::AppendUpdate(data, QFile::encodeName(update).toStdString(),
                                 [](int) { return true; }, line, context),
             vesko::kOk);
    QCOMPARE(vesko::LearnRegister(data, {}), vesko::kOk);

    window.OnCommand(IDM_LEVELMAX);
    QCOMPARE(Text(window), before);
    ExpectNoBoxes(boxes);

    answers.next.portlin = true;
    QVERIFY(Search(window));
    QVERIFY2(Text(window).startsWith(QStringLiteral("Netzwerk Ethernet Handbuch\nUte Neu\n"
                                                    "Portlin 1/99, S. 9")),
             qPrintable(Text(window)));
    QCOMPARE(window.State().openRegister->files.articleCount, 5);
    ExpectNoBoxes(boxes);
  }

  void thresholdCommandsStepAndListAgain() {
    const QString path = Learned(QStringLiteral("REG.FRM"), SmallRegister());
    Session session(path);
    auto& [boxes, answers, window] = session;
    // Both words in the first article, one in the last: two levels.
    answers.next.keyword = QStringLiteral("Netzwerk Ethernet");
    answers.next.showKeywords = false;
    QVERIFY(Search(window));
    const QString best = QStringLiteral("Netzwerke im Büro\nKabel und Funk\nEva Klein\n"
                                        "Orb 12/94, S. 142 (ab)\nmit Tabelle\n\n\n");
    const QString lower = QStringLiteral("Ethernet für Einsteiger\nJörg Weiß\nQu 3/96, S. 12\n\n\n");
    QCOMPARE(Text(window), best);
    QCOMPARE(window.Status()->Text(), StatusLine(1, 4, 100));

    window.OnCommand(IDM_LEVELDOWN);
    QCOMPARE(Text(window), lower);
    const int lowerPercent = PercentOf(window.Status()->Text());
    QVERIFY(lowerPercent > 0 && lowerPercent < 100);
    QCOMPARE(window.Status()->Text(), StatusLine(1, 4, lowerPercent));
    // Never below the lowest level.
    QTest::keyClick(window.TextArea(), Qt::Key_F8);
    QCOMPARE(Text(window), lower);

    QTest::keyClick(window.TextArea(), Qt::Key_F9);
    QCOMPARE(Text(window), best);
    QCOMPARE(window.Status()->Text(), StatusLine(1, 4, 100));
    window.OnCommand(IDT_LEVELDOWN);
    QCOMPARE(Text(window), lower);
    QTest::keyClick(window.TextArea(), Qt::Key_F9, Qt::ShiftModifier);
    QCOMPARE(Text(window), best);

    // Cumulative: everything at or above the level, in date order (newest first).
    answers.next.cumulative = true;
    QVERIFY(Search(window));
    window.OnCommand(IDM_LEVELDOWN);
    QCOMPARE(Text(window), lower + best);
    QCOMPARE(window.Status()->Text(), StatusLine(2, 4, lowerPercent));
    ExpectNoBoxes(boxes);

    // After Open register (cancelled) there is no register: the steps do nothing.
    FileAnswers files(std::nullopt);
    window.OnCommand(IDM_OPEN);
    QCOMPARE(Text(window), QString());
    QCOMPARE(window.Status()->Text(), QString());
    window.OnCommand(IDM_LEVELUP);
    QCOMPARE(Text(window), QString());
    QCOMPARE(window.Status()->Text(), QString());
  }

  void searchWithoutHitsShows272() {
    const QString path = Learned(QStringLiteral("REG.FRM"), SmallRegister());
    Session session(path);
    auto& [boxes, answers, window] = session;
    window.TextArea()->setPlainText(QStringLiteral("vorher"));
    answers.next.keyword = QStringLiteral("Zeppelin");
    QVERIFY(Search(window));
    QTRY_COMPARE(boxes.boxes.size(), std::size_t{1});
    QCOMPARE(boxes.boxes[0].text, QStringLiteral("\nKein Eintrag gefunden!\n\n"));
    QCOMPARE(boxes.boxes[0].title, QStringLiteral("Vesko-Register"));
    QCOMPARE(Text(window), QString());
    QCOMPARE(window.Status()->Text(), StatusLine(0, 4, 0));
  }

  void unlearnedRegisterShows261AndStaysClosed() {
    const QString path = dir_->FilePath(QStringLiteral("NEU.FRM"));
    WriteFile(path, SmallRegister());
    Session session(path);
    auto& [boxes, answers, window] = session;
    window.TextArea()->setPlainText(QStringLiteral("vorher"));
    answers.next.keyword = QStringLiteral("Netzwerk");
    QVERIFY(Search(window));
    QCOMPARE(boxes.boxes.size(), std::size_t{1});
    QCOMPARE(boxes.boxes[0].text, QString::fromUtf8(vesko::StatusMessageText(261)));
    QVERIFY(window.State().openRegister == nullptr);
    QCOMPARE(window.Status()->Text(), QString());
    // The search dialog's clearing is all that happened to the text area.
    QCOMPARE(Text(window), QString());
    QVERIFY(window.ActionBar().IsEnabled(IDM_SEARCH));
    QVERIFY(!window.ToolBarCommands().IsEnabled(IDT_LEVELDOWN));

    // Learned meanwhile: the next search opens it from the start.
    QCOMPARE(vesko::LearnRegister(QFile::encodeName(path).toStdString(), {}), vesko::kOk);
    QVERIFY(Search(window));
    QCOMPARE(boxes.boxes.size(), std::size_t{1});
    QVERIFY(Text(window).startsWith(QStringLiteral("Netzwerke im Büro\n")));
  }

  // Another program grew the data file after it was learned: the search says
  // so and offers to learn it again instead of answering from the old files.
  void aRegisterChangedSinceLearningAsksToBeLearnedAgain() {
    const QString path = Learned(QStringLiteral("REG.FRM"), SmallRegister());
    WriteFile(path, SmallRegister() + Article({"Nachtrag", "", "Eva Klein", "", "  1", " 1",
                                               "O97", "", "Netzwerk"}));
    Session session(path);
    auto& [boxes, answers, window] = session;
    answers.next.keyword = QStringLiteral("Netzwerk");
    QVERIFY(Search(window));
    QCOMPARE(boxes.boxes.size(), std::size_t{1});
    QCOMPARE(boxes.boxes[0].text,
             QStringLiteral("\nDie Formulardatei wurde seit dem letzten Lernen geändert.\n\n"
                            "Daten jetzt neu lernen (F2)?\n\n"));
    QCOMPARE(boxes.boxes[0].buttons, vesko::platform::MessageButtons::kYesNo);
    QVERIFY(window.State().openRegister == nullptr);
    QCOMPARE(Text(window), QString());
    QVERIFY(window.ActionBar().IsEnabled(IDM_SEARCH));
  }

  void whileASearchRunsOnlyHelpCanBeUsed() {
    const QString path = Learned(QStringLiteral("REG.FRM"), SmallRegister());
    Session session(path);
    auto& [boxes, answers, window] = session;
    window.resize(600, 400);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    answers.next.keyword = QStringLiteral("Netzwerk");
    QVERIFY(Search(window));
    const QString listing = Text(window);
    const QString statusLine = window.Status()->Text();
    QCOMPARE(statusLine, StatusLine(1, 4, 100));

    // No event is handled between the command and these checks, so the
    // job's message cannot have arrived yet, however fast the job was. The
    // job opens the register anew meanwhile.
    vesko::CloseRegister(window.State());
    window.OnCommand(IDM_SEARCH);
    QCOMPARE(answers.dialogs.size(), 2);
    for (int id : {IDM_FILE, IDM_APPEND, IDM_CHECK, IDM_LEARN, IDM_EXIT, IDM_EDIT,
                   IDM_SEARCHMENU, IDM_SEARCH, IDM_PREFERENCES, IDM_OPEN}) {
      QVERIFY2(!window.ActionBar().IsEnabled(id), qPrintable(QString::number(id)));
    }
    for (int id : {IDM_PRINT, IDM_LEVELDOWN, IDM_LEVELUP, IDM_LEVELMAX, IDM_SELECTALL}) {
      QVERIFY2(!window.ActionBar().IsReachable(id), qPrintable(QString::number(id)));
    }
    vesko::platform::ToolBar* toolBar = window.ToolBarWidget();
    for (int i = 0; i < toolBar->ButtonCount(); ++i) {
      const int id = toolBar->Button(i)->defaultAction()->data().toInt();
      QCOMPARE(toolBar->Button(i)->isEnabled(), id == IDT_HELP);
      QTest::mouseClick(toolBar->Button(i), Qt::LeftButton);
    }
    for (auto key : {Qt::Key_F2, Qt::Key_F3, Qt::Key_F4, Qt::Key_F8, Qt::Key_F9}) {
      QTest::keyClick(window.TextArea(), key);
    }
    QTest::keyClick(window.TextArea(), Qt::Key_F9, Qt::ShiftModifier);
    // The commands reached directly refuse as well.
    for (int id : {IDM_SEARCH, IDM_OPEN, IDM_PREFERENCES, IDM_LEVELDOWN, IDM_LEVELMAX}) {
      window.OnCommand(id);
    }
    QCOMPARE(answers.dialogs.size(), 2);  // no search or preferences dialog came
    QVERIFY(boxes.boxes.empty());         // no Exit or Learn question
    QCOMPARE(Text(window), QString());    // cleared for the running search, not listed
    // A repaint meanwhile keeps the line drawn last.
    window.Status()->repaint();
    QCOMPARE(window.Status()->Text(), statusLine);

    QTRY_VERIFY_WITH_TIMEOUT(window.ActionBar().IsEnabled(IDM_SEARCH), 20000);
    QCOMPARE(Text(window), listing);
    for (int id = IDT_PRINT; id <= IDT_HELP; ++id) QVERIFY(window.ToolBarCommands().IsEnabled(id));
    ExpectNoBoxes(boxes);

    // The status line follows the register on the next repaint.
    vesko::CloseRegister(window.State());
    window.Status()->repaint();
    QCOMPARE(window.Status()->Text(), QString());
  }

  // Closing the window while the search may still run: the job is joined
  // and the register it opened is closed, every file of it released.
  void closingDuringASearchReleasesTheRegister() {
    const QString path = Learned(QStringLiteral("REG.FRM"), SmallRegister());
    const auto openFiles = [] { return QDir(QStringLiteral("/proc/self/fd")).count(); };
    MessageBoxRecorder boxes;
    DialogAnswers answers;
    answers.next.keyword = QStringLiteral("Netzwerk");
    const auto before = openFiles();
    for (int i = 0; i < 20; ++i) {
      MainWindow window;
      UseRegister(window, path);
      window.OnCommand(IDM_SEARCH);
    }
    QCoreApplication::processEvents();  // the jobs' messages find no window
    QCOMPARE(openFiles(), before);
    QCOMPARE(answers.dialogs.size(), 20);
    QVERIFY(boxes.boxes.empty());
  }

  void firstSearchWithoutSettingsAsksForTheRegister() {
    const QString path = Learned(QStringLiteral("REG.FRM"), SmallRegister());
    MessageBoxRecorder boxes;
    DialogAnswers answers;
    FileAnswers files(path);
    vesko::InitializeHelp(nullptr, QStringLiteral(VESKO_HELP_LIBRARY));
    MainWindow window;
    QVERIFY(window.State().noSettings);
    answers.next.keyword = QStringLiteral("Netzwerk");
    QVERIFY(Search(window));
    QCOMPARE(files.requests.size(), std::size_t{1});
    QCOMPARE(files.requests[0].title, QStringLiteral("Datei auswählen"));
    QCOMPARE(files.requests[0].pattern, QStringLiteral("*.FRM"));
    files.requests[0].help();
    QCOMPARE(vesko::HelpWindow()->CurrentPanel(), std::uint16_t{5108});
    QCOMPARE(window.windowTitle(), QStringLiteral("Vesko-Register - ") + path);
    // Chosen and written at once: the settings file holds the path.
    vesko::SavedSettings saved;
    vesko::FATTRS font;
    QCOMPARE(vesko::ReadSettingsFile(vesko::kSettingsFileName, saved, font), vesko::kOk);
    QCOMPARE(QByteArray(saved.registerPath), QFile::encodeName(path));
    QVERIFY(Text(window).startsWith(QStringLiteral("Netzwerke im Büro\n")));

    // The second search goes straight to the dialog, which shows the last search.
    QVERIFY(Search(window));
    QCOMPARE(files.requests.size(), std::size_t{1});
    QCOMPARE(answers.entries.last(), QStringLiteral("Netzwerk"));
    ExpectNoBoxes(boxes);
    vesko::TerminateHelp();
  }

  // The file dialog itself: title, the pattern in the name field, the help
  // button with the caller's panel, and the full path of the file chosen.
  void fileDialogShowsTitlePatternAndHelp() {
    const QString path = dir_->FilePath(QStringLiteral("REG.FRM"));
    WriteFile(path, SmallRegister());
    vesko::InitializeHelp(nullptr, QStringLiteral(VESKO_HELP_LIBRARY));
    QString title, nameField;
    std::uint16_t helpShown = 0;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (dialog == nullptr) return;
      poll.stop();
      title = dialog->windowTitle();
      auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
      nameField = name->text();
      for (QAbstractButton* button : dialog->findChild<QDialogButtonBox*>()->buttons()) {
        if (button->text() == QStringLiteral("&Hilfe")) button->click();
      }
      helpShown = vesko::HelpWindow()->CurrentPanel();
      name->setText(QStringLiteral("REG.FRM"));
      QTest::keyClick(name, Qt::Key_Return);
    });
    poll.start(20);
    const std::optional<QString> chosen = vesko::platform::ChooseFile(
        {QStringLiteral("Datei auswählen"), QStringLiteral("*.FRM"),
         [] { vesko::ShowHelpPanel(IDH_OPEN_REGISTER); }, QString()});
    vesko::TerminateHelp();
    QCOMPARE(title, QStringLiteral("Datei auswählen"));
    QCOMPARE(nameField, QStringLiteral("*.FRM"));
    QCOMPARE(helpShown, std::uint16_t{5108});
    QVERIFY(chosen.has_value());
    QCOMPARE(*chosen, QFileInfo(path).absoluteFilePath());
  }

  void cancelledFirstFileSelectionStillLeadsToTheSearchDialog() {
    MessageBoxRecorder boxes;
    DialogAnswers answers;
    FileAnswers files(std::nullopt);
    MainWindow window;
    answers.ok = false;
    window.OnCommand(IDM_SEARCH);
    QCOMPARE(files.requests.size(), std::size_t{1});
    QCOMPARE(answers.dialogs, QList<int>{IDD_SEARCH});
    QCOMPARE(window.windowTitle(), QStringLiteral("Vesko-Register"));
    // Abbruch (Esc) leaves the current search alone, even with edited fields.
    QCOMPARE(QByteArray(window.State().currentSearch.keywordText), QByteArray());
    window.OnCommand(IDM_SEARCH);
    QCOMPARE(files.requests.size(), std::size_t{1});
    QVERIFY(window.ActionBar().IsEnabled(IDM_SEARCH));
    QVERIFY(!QFile::exists(vesko::kSettingsFileName));
  }

  void preferencesEditThePresetAndReplaceTheCurrentSearch() {
    MessageBoxRecorder boxes;
    DialogAnswers answers;
    MainWindow window;
    window.State().currentSearch.magazine2 = 1;
    answers.next.keyword = QStringLiteral("Größe");
    answers.next.cumulative = true;
    answers.next.orb = false;
    answers.next.mirel = true;
    window.OnCommand(IDM_PREFERENCES);
    QCOMPARE(answers.dialogs, QList<int>{IDD_PREFERENCES});
    const vesko::SearchRequest& preset = window.State().savedSettings.preset;
    QCOMPARE(QByteArray(preset.keywordText), QByteArray("Gr\x94\xE1" "e"));
    QCOMPARE(preset.cumulative, 1);
    QCOMPARE(preset.magazine1, 0);
    // Mirel and Portlin keep what their boxes say, as Orb and Qu do.
    QCOMPARE(preset.magazine2, 1);
    QCOMPARE(preset.magazine4, 0);
    QCOMPARE(QByteArray(window.State().currentSearch.keywordText), QByteArray("Gr\x94\xE1" "e"));
    QCOMPARE(window.State().currentSearch.magazine1, 0);
    QCOMPARE(window.State().currentSearch.magazine2, 1);
    vesko::SavedSettings saved;
    vesko::FATTRS font;
    QCOMPARE(vesko::ReadSettingsFile(vesko::kSettingsFileName, saved, font), vesko::kOk);
    QCOMPARE(QByteArray(saved.preset.keywordText), QByteArray("Gr\x94\xE1" "e"));

    // Abbruch changes neither the preset nor the settings file.
    answers.ok = false;
    const QByteArray before = [] {
      QFile file(vesko::kSettingsFileName);
      return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    window.OnCommand(IDM_PREFERENCES);
    QCOMPARE(answers.entries.last(), QStringLiteral("Größe"));
    QCOMPARE(QByteArray(preset.keywordText), QByteArray("Gr\x94\xE1" "e"));
    QFile file(vesko::kSettingsFileName);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), before);
    QVERIFY(boxes.boxes.empty());
  }

  void searchFormDialogReadsAndWritesItsRecord_data() {
    QTest::addColumn<int>("base");
    QTest::addColumn<int>("help");
    QTest::newRow("search") << IDD_SEARCH << 5113;
    QTest::newRow("preferences") << IDD_PREFERENCES << 5117;
  }

  void searchFormDialogReadsAndWritesItsRecord() {
    QFETCH(int, base);
    QFETCH(int, help);
    vesko::SearchRequest record{};
    std::memcpy(record.keywordText, "M\x81ller", 7);
    std::memcpy(record.editorText, "ab", 3);
    record.showKeywords = 1;
    record.magazine3 = 0x10001;  // only the low 16 bits count
    record.magazine2 = 1;
    record.magazine4 = 1;
    record.cumulative = 0x10000;
    SearchFormDialog dialog(base, record, static_cast<std::uint16_t>(help));
    QCOMPARE(dialog.EntryField(base + 2)->text(), QStringLiteral("Müller"));
    QCOMPARE(dialog.EntryField(base + 4)->text(), QStringLiteral("ab"));
    const bool expected[] = {true, false, false, true, true, true, false, false};
    for (int i = 0; i < 8; ++i) {
      QCheckBox* box = dialog.CheckBox(base + 15 + i);
      QVERIFY(box != nullptr);
      QCOMPARE(box->isChecked(), expected[i]);
    }

    // 32 characters are the most an entry field takes.
    dialog.EntryField(base + 2)->clear();
    dialog.EntryField(base + 2)->setFocus();
    QTest::keyClicks(dialog.EntryField(base + 2), QString(40, QLatin1Char('x')));
    QCOMPARE(dialog.EntryField(base + 2)->text(), QString(32, QLatin1Char('x')));
    // Editor, issue and year are cut to 9 characters when OK is pressed.
    dialog.EntryField(base + 4)->setText(QStringLiteral("ÄÖÜäöüßéè12"));
    dialog.EntryField(base + 5)->setText(QStringLiteral("1234567890"));
    dialog.CheckBox(base + 22)->setChecked(true);
    dialog.CheckBox(base + 20)->setChecked(false);  // Portlin off, Mirel stays on

    vesko::InitializeHelp(nullptr, QStringLiteral(VESKO_HELP_LIBRARY));
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    QTest::keyClick(&dialog, Qt::Key_F1);
    QCOMPARE(vesko::HelpWindow()->CurrentPanel(), static_cast<std::uint16_t>(help));
    // Help asked for from the modal dialog is not blocked by it.
    QCOMPARE(QApplication::activeModalWidget(), vesko::HelpWindow());
    vesko::TerminateHelp();
    QCOMPARE(QByteArray(record.keywordText), QByteArray("M\x81ller"));  // not before OK

    QTest::keyClick(&dialog, Qt::Key_Return);
    QCOMPARE(dialog.result(), 1);
    QCOMPARE(QByteArray(record.keywordText), QByteArray(32, 'x'));
    QCOMPARE(QByteArray(record.editorText), QByteArray("\x8E\x99\x9A\x84\x94\x81\xE1\x82\x8A"));
    QCOMPARE(QByteArray(record.issueText), QByteArray("123456789"));
    const std::int32_t flags[] = {record.showKeywords, record.chronological, record.magazine1,
                                  record.magazine2,    record.magazine3,     record.magazine4,
                                  record.wordwise,     record.cumulative};
    const std::int32_t after[] = {1, 0, 0, 1, 1, 0, 0, 1};
    for (int i = 0; i < 8; ++i) QCOMPARE(flags[i], after[i]);
  }

  void textAreaKeepsToItsLimit() {
    MainWindow window;
    QCOMPARE(window.Client()->Editor()->Limit(), 40'960'000);

    vesko::TextAreaEdit area(nullptr, 10);
    area.show();
    QVERIFY(QTest::qWaitForWindowExposed(&area));
    QTest::keyClicks(&area, QStringLiteral("abcdefgh"));
    QTest::keyClick(&area, Qt::Key_Return);
    QTest::keyClicks(&area, QStringLiteral("ijk"));
    QCOMPARE(area.toPlainText(), QStringLiteral("abcdefgh\ni"));
    // Typing over a selection replaces it within the limit.
    QTest::keyClick(&area, Qt::Key_Backspace);
    QTest::keyClick(&area, Qt::Key_Backspace);
    QCOMPARE(area.Length(), 8);
    QApplication::clipboard()->setText(QStringLiteral("XYZ"));
    area.paste();
    QCOMPARE(area.toPlainText(), QStringLiteral("abcdefghXY"));
    QCOMPARE(area.Import(0, QStringLiteral("123")), 0);
    area.clear();
    QCOMPARE(area.Import(0, QStringLiteral("1234567890123")), 10);
    QCOMPARE(area.toPlainText(), QStringLiteral("1234567890"));
  }

  void altWithALetterIsNotTyped() {
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.TextArea()->setFocus();
    QTest::keyClicks(window.TextArea(), QStringLiteral("ab"));
    QTest::keyClick(window.TextArea(), Qt::Key_X, Qt::AltModifier);
    QTest::keyClick(window.TextArea(), Qt::Key_7, Qt::AltModifier);
    QCOMPARE(Text(window), QStringLiteral("ab"));
  }

  // A listing over 255,000 characters stops at the end of the hit that
  // crossed the limit and says how many hits it shows.
  void longListingStopsAtTheSizeLimit() {
    const QString path =
        Learned(QStringLiteral("GROSS.FRM"), vesko::demo::GenerateRegister(16376));
    QVERIFY(!path.isEmpty());
    Session session(path);
    auto& [boxes, answers, window] = session;
    answers.next.keyword = QStringLiteral("Daten");
    answers.next.wordwise = false;
    answers.next.cumulative = true;
    QVERIFY(Search(window));
    for (int i = 0; i < 300 && boxes.boxes.empty(); ++i) window.OnCommand(IDM_LEVELDOWN);
    QCOMPARE(boxes.boxes.size(), std::size_t{1});
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("^Zu viele Einträge gefunden!\nDie ersten (\\d+) "
                                          "werden ausgegeben.\n$"))
            .match(boxes.boxes[0].text);
    QVERIFY2(match.hasMatch(), qPrintable(boxes.boxes[0].text));
    QCOMPARE(boxes.boxes[0].icon, vesko::platform::MessageIcon::kError);
    const int shown = match.captured(1).toInt();
    const QString text = Text(window);
    QCOMPARE(static_cast<int>(text.count(QStringLiteral("\n\n\n"))), shown);
    QVERIFY(text.endsWith(QStringLiteral("\n\n\n")));
    const QString lastHit = text.left(text.size() - 3).section(QStringLiteral("\n\n\n"), -1);
    QVERIFY(text.size() >= 255000);
    QVERIFY(text.size() - lastHit.size() - 3 < 255000);
    // The status line counts every hit of the level.
    const QRegularExpressionMatch status =
        QRegularExpression(QStringLiteral("^ Gefunden: (\\d+) von 16376 ")).match(window.Status()->Text());
    QVERIFY(status.hasMatch());
    QVERIFY(status.captured(1).toInt() > shown);
    QCOMPARE(status.captured(1).toInt(), int{window.State().openRegister->search.hitsListed});
  }

  // The window lists exactly what the command-line tool prints, apart from
  // the line feed the window adds after each hit's empty line.
  void listingEqualsTheCommandLineTool_data() {
    QTest::addColumn<Form>("form");
    QTest::addColumn<QStringList>("options");
    Form keyword;
    keyword.keyword = QStringLiteral("Netzwerk");
    QTest::newRow("keyword") << keyword << QStringList{"--keyword", "Netzwerk"};
    Form trigrams;
    trigrams.keyword = QStringLiteral("daten");
    trigrams.wordwise = false;
    trigrams.chronological = true;
    trigrams.showKeywords = false;
    QTest::newRow("part of a word") << trigrams
                                    << QStringList{"--keyword", "daten", "--no-wordwise",
                                                   "--chronological", "--no-show-keywords"};
    Form author;
    author.author = QStringLiteral("Müller");
    author.qu = false;
    QTest::newRow("author, one magazine") << author << QStringList{"--author", "Müller",
                                                                   "--magazines", "O"};
    Form issue;
    issue.issue = QStringLiteral("5");
    issue.year = QStringLiteral("94");
    issue.cumulative = true;
    issue.chronological = true;
    QTest::newRow("issue and year") << issue << QStringList{"--issue", "5", "--year", "94",
                                                            "--cumulative", "--chronological"};
    // Typed with four digits in the window, the year finds what its two find.
    Form fullYear = issue;
    fullYear.year = QStringLiteral("1994");
    QTest::newRow("four-digit year") << fullYear
                                     << QStringList{"--issue", "5", "--year", "94",
                                                    "--cumulative", "--chronological"};
  }

  void listingEqualsTheCommandLineTool() {
    QFETCH(Form, form);
    QFETCH(QStringList, options);
    static QString path;
    static std::unique_ptr<QTemporaryDir> registerDir;
    if (path.isEmpty()) {
      registerDir = std::make_unique<QTemporaryDir>();
      path = registerDir->filePath(QStringLiteral("GEN.FRM"));
      WriteFile(path, vesko::demo::GenerateRegister(16376));
      QCOMPARE(vesko::LearnRegister(QFile::encodeName(path).toStdString(), {}), vesko::kOk);
    }
    Session session(path);
    auto& [boxes, answers, window] = session;
    answers.next = form;
    QVERIFY(Search(window));
    ExpectNoBoxes(boxes);

    QProcess cli;
    QStringList arguments{QStringLiteral("search"), path};
    arguments << options;
    // The dialog has no check boxes for Mirel and Portlin: they are always off.
    if (!options.contains(QStringLiteral("--magazines"))) arguments << "--magazines" << "OQ";
    cli.start(QStringLiteral(VESKO_CLI), arguments);
    QVERIFY(cli.waitForFinished(60000));
    QCOMPARE(cli.exitCode(), 0);
    QString expected = QString::fromUtf8(cli.readAllStandardOutput());
    expected.replace(QStringLiteral("\n\n"), QStringLiteral("\n\n\n"));
    QVERIFY(expected.count(QStringLiteral("\n\n\n")) >= 3);
    QCOMPARE(Text(window), expected);
    QCOMPARE(window.Status()->Text() + QLatin1Char('\n'),
             QString::fromUtf8(cli.readAllStandardError()));
  }
};

QTEST_MAIN(TestSearch)
#include "tst_search.moc"
