// The entry form as the person who keeps a register uses it every week: a
// new article typed in, appended and found; fields that refuse what the
// register could not hold; a listed article corrected, with its backup; and
// a register another copy changed meanwhile left alone.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QtTest>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>

#include "article_edit.h"
#include "article_form.h"
#include "command_set.h"
#include "file_dialog.h"
#include "learning.h"
#include "main_window.h"
#include "modal_dialog.h"
#include "register_files.h"
#include "search_dialog.h"
#include "talvik.h"
#include "template_dialog.h"
#include "test_support.h"

using vesko::ArticleForm;
using vesko::MainWindow;
using vesko::test::Article;
using vesko::test::MessageBoxRecorder;
using vesko::test::WriteFile;

namespace {


// Binary mode brings the CR LF pairs back unchanged for byte comparison. A file that cannot be
// opened gives an empty string, so the comparison fails rather than the program.
std::string ReadFile(const QString& path) {
  std::ifstream in(QFile::encodeName(path).toStdString(), std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// 0x81 is ü in code page 850.
const std::string kFirst = Article({"Netzwerke im B\x81ro", "Kabel und Funk", "Eva Klein", "ab",
                                    "142", "12", "O94", "", "Netzwerk"});
// Page and issue are padded with blanks to three and two places, and "M95" joins the magazine's
// letter to the two-digit year. The title's spelling is what the correction test puts right, and
// the duplicate test types the same title in small letters.
const std::string kSecond = Article({"Druckertreber", "", "Hans Meier", "cd", " 42", " 5", "M95",
                                     "", "Netzwerk, Drucker"});
// Has the same author and editor as kSecond but not its keyword "Drucker", so the two can be
// confused by their author line though not by that search.
const std::string kThird = Article({"Grafik", "", "Hans Meier", "cd", "  7", " 5", "Q93", "",
                                    "Netzwerk"});

// Finds the field by its object name. The magazine is a combo box and has to be looked up as
// "zeitschrift" instead. The result is used unchecked, so a renamed field crashes the test.
QLineEdit* Field(QDialog& form, vesko::FormField field) {
  return form.findChild<QLineEdit*>(QLatin1String(vesko::kFormFieldNames[field]));
}

QPushButton* Button(QDialog& form, const char* name) {
  return form.findChild<QPushButton*>(QLatin1String(name));
}

// Key presses carrying each character of `text`, as a keyboard sends them
// (QTest's own clicks take Latin-1 only).
void KeyText(QWidget* widget, const QString& text) {
  // One event for each UTF-16 unit, which is enough for the characters typed here. sendEvent
  // delivers before it returns, so the events may live on the stack and the field is up to date
  // after the loop.
  for (QChar c : text) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
    QCoreApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
    QCoreApplication::sendEvent(widget, &release);
  }
}

// Types into a field as a person does, through its validator.
void Type(QDialog& form, vesko::FormField field, const QString& text) {
  // Emptying the field first makes the typed text replace what was there. setText would not do for
  // the typing, since it bypasses the validator whose refusals are tested here.
  QLineEdit* edit = Field(form, field);
  edit->selectAll();
  edit->del();
  KeyText(edit, text);
}

}  // namespace

// Drives the entry form through the main window's commands, or directly where only its checks
// matter. A test writes and learns a register, opens a window, stores in fillForm_ what the person
// does, and sends a command; the modal dialog handler then runs that function in place of the
// form's own event loop. Afterwards the test compares the files byte by byte and reads the
// recorded message boxes. A MessageBoxRecorder is declared before the window, so that it outlives
// it.
class TestArticleForm : public QObject {
  Q_OBJECT

 private:
  // The current directory during a test; resetting it restores the former one and removes the
  // files.
  std::unique_ptr<vesko::test::TemporaryCurrentDir> dir_;
  QString register_;
  // What the entry form does when it opens; the other dialogs run as they come.
  std::function<int(ArticleForm&)> fillForm_;
  // Counts the entry forms handed to the handler, so that a test can also prove that none was
  // opened.
  int formsSeen_ = 0;

  // The handler stands in for running each modal dialog and returns its result. The entry form is
  // filled by fillForm_, and without one it is declined with 0. The handler keeps a pointer to
  // this object, so cleanup must remove it.
  void AnswerDialogs() {
    vesko::platform::SetModalDialogHandler([this](QDialog& dialog) {
      if (auto* form = qobject_cast<ArticleForm*>(&dialog)) {
        ++formsSeen_;
        return fillForm_ ? fillForm_(*form) : 0;
      }
      // The search dialog takes the search as the test set it.
      if (qobject_cast<vesko::SearchFormDialog*>(&dialog) != nullptr) return 1;
      return dialog.exec();  // the progress dialogs of appending and learning
    });
  }

  // Sets the register's path in the window's state directly, without a file dialog, and installs
  // the dialog handler. The register should be written and learned before a command uses it.
  std::unique_ptr<MainWindow> Window() {
    auto window = std::make_unique<MainWindow>();
    window->State().registerPath = QFile::encodeName(register_).toStdString();
    window->State().noSettings = false;
    AnswerDialogs();
    return window;
  }

  // Waits up to 20 seconds for the background job, then lets the window handle the events still
  // queued. On a timeout the macro leaves only this helper; the test is marked as failed but runs
  // on.
  static void Settle(MainWindow& window) {
    QTRY_VERIFY_WITH_TIMEOUT(!window.Jobs().Running(), 20000);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
  }

  // Searches all four magazines for `keyword` and waits for the listing.
  static bool Search(MainWindow& window, const char* keyword) {
    // The values go straight into the window's state, because the handler accepts the search
    // dialog without changing anything. Clearing the field and copying one byte less than its size
    // keeps the keyword terminated.
    vesko::SearchRequest& search = window.State().currentSearch;
    std::memset(search.keywordText, 0, sizeof search.keywordText);
    std::strncpy(search.keywordText, keyword, sizeof search.keywordText - 1);
    search.magazine1 = search.magazine2 = search.magazine3 = search.magazine4 = 1;
    search.showKeywords = 1;
    window.OnCommand(IDM_SEARCH);
    // The search command being enabled again is taken as the end of the search; false after 20
    // seconds.
    return QTest::qWaitFor([&] { return window.ActionBar().IsEnabled(IDM_SEARCH); }, 20000);
  }

  // Puts the text area's cursor on the first line showing `text`.
  static bool CursorOn(MainWindow& window, const QString& text) {
    // Compares whole lines, so "Hans Meier" finds the author's line and not a longer line that
    // contains the name. When several hits show the same line, the first wins; the search should
    // therefore be narrow enough.
    QPlainTextEdit* area = window.TextArea();
    for (QTextBlock block = area->document()->begin(); block.isValid(); block = block.next()) {
      if (block.text() != text) continue;
      QTextCursor cursor(block);
      area->setTextCursor(cursor);
      return true;
    }
    return false;
  }

  // Learning right after writing makes the index belong to exactly these bytes. Tests that call
  // WriteFile on the register later do so on purpose, to make the two differ.
  void LearnedRegister(const std::string& bytes) {
    WriteFile(register_, bytes);
    QCOMPARE(vesko::LearnRegister(QFile::encodeName(register_).toStdString(), {}), vesko::kOk);
  }

 private slots:
  // QtTest calls this before each test function and each data row, so no register, form function
  // or count carries over.
  void init() {
    dir_ = std::make_unique<vesko::test::TemporaryCurrentDir>();
    register_ = dir_->FilePath(QStringLiteral("REG.FRM"));
    fillForm_ = nullptr;
    formsSeen_ = 0;
  }

  void cleanup() {
    // Removed first, since the handler refers to this object and to functions that a finished test
    // stored.
    vesko::platform::SetModalDialogHandler({});
    dir_.reset();
    // The tests' windows and forms are locals and gone by now; a widget left over here was leaked.
    QVERIFY(QApplication::topLevelWidgets().isEmpty());
  }

  // Follows a new article all the way: typed, appended to the file, learned and then found by a
  // keyword that neither of the first two articles has.
  void aTypedArticleIsAppendedLearnedAndFound() {
    LearnedRegister(kFirst + kSecond);
    MessageBoxRecorder boxes(vesko::platform::MessageAnswer::kYes);
    auto window = Window();
    QVERIFY(window->ToolBarCommands().IsEnabled(IDT_ARTICLE_NEW));
    fillForm_ = [](ArticleForm& form) {
      Type(form, vesko::kFormTitle, QStringLiteral("Töne aus dem Rechner"));
      Type(form, vesko::kFormAuthors, QStringLiteral("Eva Klein"));
      Type(form, vesko::kFormEditor, QStringLiteral("ab"));
      Type(form, vesko::kFormPage, QStringLiteral("7"));
      Type(form, vesko::kFormIssue, QStringLiteral("3"));
      form.findChild<QComboBox*>(QStringLiteral("zeitschrift"))->setCurrentIndex(3);  // Portlin
      Type(form, vesko::kFormYear, QStringLiteral("1997"));
      Type(form, vesko::kFormKeywords, QStringLiteral("Klang"));
      // The click is handled before it returns, so the result read next is already the one the
      // button set.
      Button(form, "anfuegen")->click();
      return form.result();
    };
    window->OnCommand(IDT_ARTICLE_NEW);
    Settle(*window);
    QCOMPARE(formsSeen_, 1);
    // "ö" is 0x94 in code page 850; page and issue right-aligned, the year two digits.
    QCOMPARE(ReadFile(register_), kFirst + kSecond +
                                      Article({"T\x94ne aus dem Rechner", "", "Eva Klein", "ab",
                                               "  7", " 3", "P97", "", "Klang"}));
    // Exactly one box: the append asks nothing for an article without a duplicate and only reports
    // the new count, 2 + 1 = 3.
    QCOMPARE(boxes.boxes.size(), std::size_t{1});
    QVERIFY2(boxes.boxes[0].text.contains(QStringLiteral("das Register hat jetzt 3 Artikel")),
             qPrintable(boxes.boxes[0].text));

    QVERIFY(Search(*window, "Klang"));
    QVERIFY(window->TextArea()->toPlainText().startsWith(QStringLiteral("Töne aus dem Rechner\n")));
  }

  // The review before taking: the same place and title is a duplicate, and
  // "No" keeps the form open with nothing appended.
  void aDuplicateIsShownAndCanBeDeclined() {
    LearnedRegister(kFirst + kSecond);
    MessageBoxRecorder boxes(vesko::platform::MessageAnswer::kNo);
    auto window = Window();
    bool stayedOpen = false;
    fillForm_ = [&](ArticleForm& form) {
      // Differs from kSecond's title only in the capital letter, and the page is typed without its
      // leading blank; it must count as a duplicate all the same.
      Type(form, vesko::kFormTitle, QStringLiteral("druckertreber"));
      Type(form, vesko::kFormPage, QStringLiteral("42"));
      Type(form, vesko::kFormIssue, QStringLiteral("5"));
      form.findChild<QComboBox*>(QStringLiteral("zeitschrift"))->setCurrentIndex(1);  // Mirel
      Type(form, vesko::kFormYear, QStringLiteral("95"));
      Button(form, "anfuegen")->click();
      // Has to be noted while the form exists. A result still 0 after a box was shown means that
      // "No" did not close the form.
      stayedOpen = form.result() == 0 && !boxes.boxes.empty();
      return 0;
    };
    window->OnCommand(IDM_ARTICLE_NEW);
    Settle(*window);
    QVERIFY(stayedOpen);
    QVERIFY2(boxes.boxes[0].text.contains(QStringLiteral("Doppelt")), qPrintable(boxes.boxes[0].text));
    QCOMPARE(ReadFile(register_), kFirst + kSecond);
  }

  // Each row types one value into one field. "takes" says whether the article may still be
  // appended or collected; it is separate from the message, because a warning such as the one for
  // an unknown editor leaves the buttons enabled.
  void eachFieldRefusesWhatTheRegisterCannotHold_data() {
    QTest::addColumn<int>("field");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("takes");
    // Holds 131 characters, one more than the limit of 130; the row "title 130" tests the limit
    // itself.
    const QString long130 = QString(131, QLatin1Char('x'));
    QTest::newRow("title 131") << int(vesko::kFormTitle) << long130
                               << QStringLiteral("Titeleintrag fehlerhaft: 131 Zeichen, höchstens 130")
                               << false;
    QTest::newRow("title 130") << int(vesko::kFormTitle) << QString(130, QLatin1Char('x'))
                               << QString() << true;
    QTest::newRow("subtitle 131") << int(vesko::kFormSubtitle) << long130
                                  << QStringLiteral("Untertiteleintrag fehlerhaft: 131 Zeichen, höchstens 130")
                                  << false;
    QTest::newRow("authors 131") << int(vesko::kFormAuthors) << long130
                                 << QStringLiteral("Autoreneintrag fehlerhaft: 131 Zeichen, höchstens 130")
                                 << false;
    QTest::newRow("editor 7") << int(vesko::kFormEditor) << QStringLiteral("abcdefg")
                              << QStringLiteral("Redakteureintrag fehlerhaft: 7 Zeichen, höchstens 6")
                              << false;
    QTest::newRow("editor unknown") << int(vesko::kFormEditor) << QStringLiteral("zz")
                                    << QStringLiteral("Warnung: Dieses Redakteurszeichen kommt im "
                                                      "Register noch nicht vor.")
                                    << true;
    QTest::newRow("page 4 digits") << int(vesko::kFormPage) << QStringLiteral("1234")
                                   << QStringLiteral("Seiteneintrag fehlerhaft: höchstens 3 Ziffern, nichts anderes")
                                   << false;
    QTest::newRow("page letter") << int(vesko::kFormPage) << QStringLiteral("4a")
                                 << QStringLiteral("Seiteneintrag fehlerhaft: höchstens 3 Ziffern, nichts anderes")
                                 << false;
    QTest::newRow("issue 3 digits") << int(vesko::kFormIssue) << QStringLiteral("123")
                                    << QStringLiteral("Ausgabeneintrag fehlerhaft: höchstens 2 Ziffern, nichts anderes")
                                    << false;
    QTest::newRow("year 3 digits") << int(vesko::kFormYear) << QStringLiteral("199")
                                   << QStringLiteral("Jahr fehlerhaft: zwei Ziffern oder ein Jahr von 1970 bis 2069")
                                   << false;
    // Only two digits are stored, so the years allowed span exactly a hundred: 70 to 99 mean 1970
    // to 1999 and 00 to 69 mean 2000 to 2069. 1969 would become 69, which already stands for 2069.
    QTest::newRow("year 1969") << int(vesko::kFormYear) << QStringLiteral("1969")
                               << QStringLiteral("Jahr fehlerhaft: zwei Ziffern oder ein Jahr von 1970 bis 2069")
                               << false;
    QTest::newRow("year 2069") << int(vesko::kFormYear) << QStringLiteral("2069") << QString()
                               << true;
  }

  void eachFieldRefusesWhatTheRegisterCannotHold() {
    QFETCH(int, field);
    QFETCH(QString, typed);
    QFETCH(QString, message);
    QFETCH(bool, takes);
    // Built without a window or register. "ab" and "cd" are the editors it knows, which is why the
    // row with "zz" gets the warning.
    ArticleForm form({{"ab", "cd"}, {"Eva Klein"}}, nullptr, true);
    Type(form, vesko::kFormTitle, QStringLiteral("Titel"));
    Type(form, vesko::kFormYear, QStringLiteral("95"));
    // A title and a year are enough for a complete article. Checking this first makes sure that a
    // button disabled later is the doing of the tested value.
    QVERIFY(Button(form, "anfuegen")->isEnabled());
    Type(form, static_cast<vesko::FormField>(field), typed);
    QCOMPARE(form.Message(static_cast<vesko::FormField>(field)), message);
    QCOMPARE(Button(form, "anfuegen")->isEnabled(), takes);
    QCOMPARE(Button(form, "sammeln")->isEnabled(), takes);
    // Each field shows its limit beside it.
    QVERIFY(!form.findChild<QLabel*>(QLatin1String(vesko::kFormFieldNames[field]) +
                                     QStringLiteral("_grenze"))
                 ->text()
                 .isEmpty());
  }

  // No single field is the reason here: 130 title and 380 keyword characters, three for the page,
  // two for the issue and three for magazine and year make 518 bytes, and the nine line ends bring
  // it to 536.
  void anArticleOver512BytesIsRefusedAsAWhole() {
    ArticleForm form({}, nullptr, true);
    Type(form, vesko::kFormTitle, QString(130, QLatin1Char('t')));
    Type(form, vesko::kFormYear, QStringLiteral("95"));
    Type(form, vesko::kFormKeywords, QString(380, QLatin1Char('k')));
    QVERIFY(form.ArticleMessage().startsWith(QStringLiteral("Der Artikel ist zu lang")));
    QVERIFY(!Button(form, "anfuegen")->isEnabled());
  }

  void aCharacterCodePage850LacksIsRefusedNotReplaced() {
    ArticleForm form({}, nullptr, true);
    Type(form, vesko::kFormTitle, QStringLiteral("Preis 5"));
    // Typed as a key of its own after a good text, so the test sees that the refused character
    // changes nothing already in the field.
    KeyText(Field(form, vesko::kFormTitle), QStringLiteral("€"));
    QCOMPARE(Field(form, vesko::kFormTitle)->text(), QStringLiteral("Preis 5"));
    QCOMPARE(form.Message(vesko::kFormTitle),
             QStringLiteral("Das Zeichen „€“ (U+20ac) gibt es in Codepage 850 nicht; es wird "
                            "nicht übernommen."));
    // Umlauts and ß are code page 850's own and go in.
    KeyText(Field(form, vesko::kFormTitle), QStringLiteral(" für Größe"));
    QCOMPARE(Field(form, vesko::kFormTitle)->text(), QStringLiteral("Preis 5 für Größe"));
    QCOMPARE(form.Message(vesko::kFormTitle), QString());
    // The literal is split after \xE1 because a hex escape takes every hex digit that follows, and
    // the "e" would become part of it.
    QCOMPARE(form.Record().title, std::string("Preis 5 f\x81r Gr\x94\xE1" "e"));
  }

  // Collecting writes the article to a separate file in the register's own nine-line form and
  // leaves the register untouched.
  void collectingWritesAnUpdateTheAppendTakes() {
    LearnedRegister(kFirst);
    MessageBoxRecorder boxes(vesko::platform::MessageAnswer::kYes);
    auto window = Window();
    const QString update = dir_->FilePath(QStringLiteral("WOCHE.ZRI"));
    vesko::platform::SetFileDialogHandler(
        [&](const vesko::platform::FileDialogRequest& request) {
          // Answers only a dialog that accepts a new file, the one for saving; any other file
          // dialog counts as cancelled.
          return request.mayBeNew ? std::optional<QString>(update) : std::nullopt;
        });
    fillForm_ = [](ArticleForm& form) {
      Type(form, vesko::kFormTitle, QStringLiteral("Gesammelt"));
      Type(form, vesko::kFormYear, QStringLiteral("2001"));
      Button(form, "sammeln")->click();
      return form.result();
    };
    window->OnCommand(IDM_ARTICLE_NEW);
    Settle(*window);
    // The handler refers to the local `update`, so it must go before the test ends.
    vesko::platform::SetFileDialogHandler({});
    // Shows the defaults of fields left alone: page and issue become three and two blanks, the
    // magazine box stands at O, and 2001 is stored as 01.
    QCOMPARE(ReadFile(update), Article({"Gesammelt", "", "", "", "   ", "  ", "O01", "", ""}));
    QCOMPARE(ReadFile(register_), kFirst);
  }

  void correctingAnArticleRewritesOnlyItsLinesKeepsTheBackupAndRelearns() {
    const std::string old = kFirst + kSecond + kThird;
    LearnedRegister(old);
    MessageBoxRecorder boxes(vesko::platform::MessageAnswer::kYes);
    auto window = Window();
    QVERIFY(Search(*window, "Drucker"));
    // The author's line is chosen rather than the title, to show that the cursor need not be on
    // the first line of the hit.
    QVERIFY(CursorOn(*window, QStringLiteral("Hans Meier")));
    fillForm_ = [](ArticleForm& form) {
      // The form shows the article as the register holds it.
      if (Field(form, vesko::kFormTitle)->text() != QStringLiteral("Druckertreber")) return 0;
      if (Field(form, vesko::kFormPage)->text() != QStringLiteral("42")) return 0;
      Type(form, vesko::kFormTitle, QStringLiteral("Druckertreiber"));
      Button(form, "speichern")->click();
      return form.result();
    };
    window->OnCommand(IDM_ARTICLE_EDIT);
    Settle(*window);
    QCOMPARE(formsSeen_, 1);
    const std::string corrected = Article({"Druckertreiber", "", "Hans Meier", "cd", " 42", " 5",
                                           "M95", "", "Netzwerk, Drucker"});
    // The articles before and after must stay the same byte for byte, although the corrected title
    // is one character longer and moves all that follows.
    QCOMPARE(ReadFile(register_), kFirst + corrected + kThird);
    // The backup is the whole register as it was before the correction, not just the old article.
    QCOMPARE(ReadFile(register_ + QStringLiteral(".vor-Bearbeitung")), old);
    QVERIFY(!boxes.boxes.empty());
    QVERIFY2(boxes.boxes.back().text.contains(QStringLiteral("REG.FRM.vor-Bearbeitung")),
             qPrintable(boxes.boxes.back().text));
    // Learned again: the open register is the corrected one, and it is found.
    QVERIFY(window->State().openRegister != nullptr);
    // Finding the new title proves that the index was learned again; the changed title shifted the
    // third article in the file.
    QVERIFY(Search(*window, "Drucker"));
    QVERIFY(window->TextArea()->toPlainText().startsWith(QStringLiteral("Druckertreiber\n")));
  }

  void aRegisterChangedWhileTheFormWasOpenIsNotOverwritten() {
    LearnedRegister(kFirst + kSecond);
    MessageBoxRecorder boxes(vesko::platform::MessageAnswer::kYes);
    auto window = Window();
    QVERIFY(Search(*window, "Netzwerk"));
    QVERIFY(CursorOn(*window, QStringLiteral("Netzwerke im Büro")));
    const std::string changed = kFirst + kSecond + kThird;
    fillForm_ = [&](ArticleForm& form) {
      Type(form, vesko::kFormTitle, QStringLiteral("Netzwerke im Amt"));
      // Written from inside the form's function, so the file changes after the article was read
      // and before it is saved. The edited article itself is unchanged, yet saving must still be
      // refused, or the appended third article could be lost.
      WriteFile(register_, changed);  // another copy appends meanwhile
      Button(form, "speichern")->click();
      return form.result();
    };
    window->OnCommand(IDM_ARTICLE_EDIT);
    Settle(*window);
    QCOMPARE(ReadFile(register_), changed);
    // No backup may appear either: the refusal comes before anything is written.
    QVERIFY(!QFile::exists(register_ + QStringLiteral(".vor-Bearbeitung")));
    QCOMPARE(boxes.boxes.size(), std::size_t{1});
    QVERIFY2(boxes.boxes[0].text.contains(QStringLiteral("inzwischen von einem anderen Programm")),
             qPrintable(boxes.boxes[0].text));
  }

  // Another copy reordered the register after the search: the number the hit
  // was listed under now names another article, which is not offered.
  void aHitWhoseArticleHasMovedIsNotOpened() {
    LearnedRegister(kFirst + kSecond + kThird);
    MessageBoxRecorder boxes;
    auto window = Window();
    QVERIFY(Search(*window, "Drucker"));
    QVERIFY(CursorOn(*window, QStringLiteral("Hans Meier")));
    // The second place now holds kThird, which shows the same author line as kSecond. Nothing is
    // learned again, so the listing in the window still describes the old order.
    WriteFile(register_, kFirst + kThird + kSecond);
    // No Settle is needed: the refusal is expected before the command returns, with no form and no
    // job.
    window->OnCommand(IDM_ARTICLE_EDIT);
    QCOMPARE(formsSeen_, 0);
    QCOMPARE(boxes.boxes.size(), std::size_t{1});
    QVERIFY2(boxes.boxes[0].text.contains(QStringLiteral("nicht mehr derselbe Artikel")),
             qPrintable(boxes.boxes[0].text));
    QCOMPARE(ReadFile(register_), kFirst + kThird + kSecond);
  }

  // Without a hit under the cursor there is nothing to correct.
  void editingOutsideAHitSaysWhatToDo() {
    LearnedRegister(kFirst);
    MessageBoxRecorder boxes;
    auto window = Window();
    // First case: nothing has been searched yet, so the listing has no hits at all.
    window->OnCommand(IDM_ARTICLE_EDIT);
    QCOMPARE(formsSeen_, 0);
    QCOMPARE(boxes.boxes.size(), std::size_t{1});
    QVERIFY(Search(*window, "Netzwerk"));
    // Text typed into the listing moves the lines: the hits are no longer trusted.
    window->TextArea()->moveCursor(QTextCursor::Start);
    // Second case: the new line at the top moves each hit down by one line, so a line number no
    // longer leads to the right article. The count of two boxes below shows that the command
    // answered again instead of opening a form.
    window->TextArea()->insertPlainText(QStringLiteral("\n"));
    window->OnCommand(IDM_ARTICLE_EDIT);
    QCOMPARE(formsSeen_, 0);
    QCOMPARE(boxes.boxes.size(), std::size_t{2});
  }
};

// Supplies main with a QApplication, which the widgets need, and runs the private slots as tests.
// The moc file is included below because the class with Q_OBJECT is declared in this source file
// and not in a header.
QTEST_MAIN(TestArticleForm)
#include "tst_article_form.moc"
