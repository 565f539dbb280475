// Help: the library format, the library the build makes, help with and
// without the library, the viewer, and the about box.
#include <QDialog>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTextBrowser>
#include <QtTest>
#include <sys/stat.h>

#include "about_dialog.h"
#include "help.h"
#include "help_library.h"
#include "help_viewer.h"
#include "main_window.h"
#include "test_support.h"
#include "tool_bar.h"

using vesko::platform::HelpLibrary;
using vesko::platform::HelpPanel;
using vesko::test::MessageBoxRecorder;

namespace {

// Tests help from the library's bytes up to the windows, and then the about box. The first tests
// encode, decode, load and parse libraries directly, with a small library built byte by byte as
// the reference. The later ones open a MainWindow, start help with InitializeHelp() and drive it
// by command numbers, ShowHelpPanel() and clicks. Message boxes go to a MessageBoxRecorder, which
// has to exist before the call that may raise one. Each test and data row gets its own temporary
// current directory, so the relative name talvik.hlp starts out unused.
std::string Bytes(std::initializer_list<int> values) {
  std::string bytes;
  for (int v : values) bytes.push_back(static_cast<char>(v));
  return bytes;
}

// Two panels laid out by hand.
std::string HandMadeLibrary() {
  // The header has 12 bytes: eight of magic, the last a NUL, which is why the length is given,
  // then the count, low byte first. Each directory entry takes 12 more: number and title length in
  // two bytes each, offset and body length in four each. So the texts start at 12 + 2 * 12 = 36
  // and the second panel at 36 + 2 + 8 = 46, which makes 47 bytes in all.
  return std::string("VRHELP1\0", 8) + Bytes({2, 0, 0, 0}) +
         Bytes({0x88, 0x13, 2, 0, 36, 0, 0, 0, 8, 0, 0, 0}) +   // 5000 at 36
         Bytes({0xF9, 0x13, 1, 0, 46, 0, 0, 0, 0, 0, 0, 0}) +   // 5113 at 46
         "Ab<p>x</p>" + "T";
}

const std::vector<HelpPanel> kTwoPanels = {{5000, "Ab", "<p>x</p>"}, {5113, "T", ""}};

}  // namespace

class TestHelp : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<vesko::test::TemporaryCurrentDir> dir_;

 private slots:
  void init() { dir_ = std::make_unique<vesko::test::TemporaryCurrentDir>(); }
  void cleanup() {
    // Also ends help for a test whose failed check returned before its own TerminateHelp(), and is
    // called after tests that never started help.
    vesko::TerminateHelp();
    dir_.reset();
    QVERIFY(QApplication::topLevelWidgets().isEmpty());
  }

  void libraryLayoutByHand() {
    // Both directions are held against the hand-made bytes, so an encoder and a decoder that share
    // a mistake do not pass by agreeing with each other.
    QCOMPARE(vesko::platform::EncodeHelpLibrary(kTwoPanels), HandMadeLibrary());
    std::vector<HelpPanel> panels;
    QCOMPARE(vesko::platform::DecodeHelpLibrary(HandMadeLibrary(), panels), vesko::kOk);
    QCOMPARE(panels.size(), std::size_t{2});
    QCOMPARE(panels[0].number, std::uint16_t{5000});
    QCOMPARE(panels[0].title, std::string("Ab"));
    QCOMPARE(panels[0].body, std::string("<p>x</p>"));
    QCOMPARE(panels[1].title, std::string("T"));
  }

  void malformedLibrariesAreRejected_data() {
    QTest::addColumn<int>("at");     // byte changed, or -1: cut to `value` bytes
    QTest::addColumn<int>("value");
    QTest::newRow("magic") << 0 << int('X');
    // Three entries would end at 12 + 3 * 12 = 48, one byte past the 47 there are.
    QTest::newRow("count beyond the directory") << 8 << 3;
    // Byte 11 is the count's highest, which gives 0x7F000002 entries; times 12 this no longer fits
    // 32 bits.
    QTest::newRow("huge count") << 11 << 0x7F;
    QTest::newRow("offset past the end") << 16 << 200;
    // A title of 40 bytes from offset 36 would end at 76.
    QTest::newRow("title past the end") << 14 << 40;
    QTest::newRow("body past the end") << 23 << 0xFF;
    // High byte of the second panel's number: 0x13F9 (5113) becomes 0x12F9 (4857), below the first
    // panel's 5000.
    QTest::newRow("panels out of order") << 25 << 0x12;
    QTest::newRow("cut inside the directory") << -1 << 30;
    // The first body covers bytes 38 to 45, so this cut takes its last byte and the second title.
    QTest::newRow("cut inside the texts") << -1 << 45;
    QTest::newRow("empty") << -1 << 0;
  }

  void malformedLibrariesAreRejected() {
    QFETCH(int, at);
    QFETCH(int, value);
    std::string bytes = HandMadeLibrary();
    if (at < 0) {
      bytes.resize(static_cast<std::size_t>(value));
    } else {
      bytes[static_cast<std::size_t>(at)] = static_cast<char>(value);
    }
    std::vector<HelpPanel> panels;
    QCOMPARE(vesko::platform::DecodeHelpLibrary(bytes, panels), vesko::kHelpLibraryInvalid);
    // In some rows the fault lies behind a good first entry, so a decoder that filled the list as
    // it went and left it so would fail here.
    QVERIFY(panels.empty());
  }

  // A forged library of 1 MB whose 4,096 entries all point at one body would
  // be decoded into gigabytes; it is refused like a missing library.
  void panelsSharingOneBodyAreRejected() {
    std::string bytes = std::string("VRHELP1\0", 8) + Bytes({0, 0x10, 0, 0});
    // 12 + 12 * 4096 = 49164 (0xC00C), the first byte after the directory; it fits the two low
    // bytes written below.
    const int offset = 12 + 12 * 4096;
    for (int i = 1; i <= 4096; ++i) {
      // Each entry is valid by itself: a rising number, no title, and 0x0F0000 bytes that end
      // exactly where the file ends. Only the sharing is wrong; decoded, it would come to 4096 *
      // 983040 bytes, about 4 GB.
      bytes += Bytes({i & 0xFF, i >> 8, 0, 0, offset & 0xFF, offset >> 8, 0, 0, 0, 0, 0x0F, 0});
    }
    bytes += std::string(0x0F0000, 'x');
    std::vector<HelpPanel> panels;
    QCOMPARE(vesko::platform::DecodeHelpLibrary(bytes, panels), vesko::kHelpLibraryInvalid);
    QVERIFY(panels.empty());

    QFile file(QStringLiteral("talvik.hlp"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes.data(), qint64(bytes.size()));
    file.close();
    HelpLibrary library;
    QCOMPARE(library.Load("talvik.hlp"), vesko::kHelpLibraryInvalid);
    QCOMPARE(library.Find(1), nullptr);
  }

  // A FIFO under the library's name (nobody writes to it) would hold the
  // program at start; it counts as no library, at once.
  void fifoInPlaceOfTheLibraryIsMissing() {
    QVERIFY(::mkfifo("talvik.hlp", 0600) == 0);
    HelpLibrary library;
    QCOMPARE(library.Load("talvik.hlp"), vesko::kNotRegularFile);
    QCOMPARE(library.Find(5000), nullptr);
    QVERIFY(QFile::remove(QStringLiteral("talvik.hlp")));
  }

  void sourceIsParsedIntoPanels() {
    std::vector<HelpPanel> panels;
    std::string error;
    // The blank line after a body and the CR of a CR LF line end are not kept, as the comparisons
    // below require.
    QCOMPARE(vesko::platform::ParseHelpSource(
                 "# Kommentar\n\n@panel 5000 Vesko-Register\n<p>Eins</p>\n\n@panel 5113 Suchen\r\n<p>Zwei</p>\n",
                 panels, &error),
             vesko::kOk);
    QCOMPARE(panels.size(), std::size_t{2});
    QCOMPARE(panels[0].title, std::string("Vesko-Register"));
    QCOMPARE(panels[0].body, std::string("<p>Eins</p>"));
    QCOMPARE(panels[1].number, std::uint16_t{5113});
    QCOMPARE(panels[1].title, std::string("Suchen"));

    // In order: text before the first panel, falling numbers, the same number twice, a number that
    // is not one, one above 65535, a panel without a title, and no panel at all.
    for (const char* bad : {"Text\n@panel 5000 A\n", "@panel 5113 A\n@panel 5000 B\n",
                            "@panel 5000 A\n@panel 5000 B\n", "@panel x12 A\n", "@panel 70000 A\n",
                            "@panel 5000\n", "# nichts\n"}) {
      error.clear();
      QCOMPARE(vesko::platform::ParseHelpSource(bad, panels, &error), vesko::kHelpSourceInvalid);
      QVERIFY2(!error.empty() && error.find("line") == std::string::npos, error.c_str());  // German
    }
  }

  void builtLibraryHasEveryPanelWithGermanText() {
    HelpLibrary library;
    QCOMPARE(library.Load(VESKO_HELP_LIBRARY), vesko::kOk);
    const std::map<int, std::vector<const char*>> expected = {
        {5000, {"F8", "F9", "Schwelle", "gelernt"}},
        {5108, {"FRM", "TALVIK.CFG"}},
        // "Abbruch" after the copy: what the user then finds, and what to do.
        {5109, {"ZRI", "angefügt", "bleiben sie angefügt", "(F2)"}},
        {5110, {"130 Zeichen", "Heftnummer"}},
        {5111, {"Titel und Schlagwörter", "Abbruch"}},
        {5113, {"Schlagwort", "Jahrgang", "wortweise", "kumuliert", "chronologisch", "Umschalt+F9"}},
        {5117, {"Voreinstellungen", "TALVIK.CFG"}},
    };
    const QRegularExpression link(QStringLiteral("href=\"(\\d+)\""));
    for (const auto& [number, words] : expected) {
      const HelpPanel* panel = library.Find(static_cast<std::uint16_t>(number));
      QVERIFY2(panel != nullptr, qPrintable(QString::number(number)));
      // The body is searched as HTML source, so a word split by a tag or written with an entity
      // would not be found.
      const QString body = QString::fromUtf8(panel->body);
      for (const char* word : words) {
        QVERIFY2(body.contains(QString::fromUtf8(word)), word);
      }
      // Every link leads to a panel that exists.
      for (const auto& match : link.globalMatch(body)) {
        QVERIFY(library.Find(static_cast<std::uint16_t>(match.captured(1).toUInt())) != nullptr);
      }
    }
  }

  void withoutTheLibraryHelpIsSilentAfterOneBox() {
    MessageBoxRecorder boxes;
    vesko::MainWindow window;
    vesko::InitializeHelp(&window, QStringLiteral("fehlt/talvik.hlp"));
    QCOMPARE(boxes.boxes.size(), std::size_t{1});
    QCOMPARE(boxes.boxes[0].title, QStringLiteral("Error"));
    QCOMPARE(boxes.boxes[0].text, QStringLiteral("Hilfe nicht gefunden!"));
    QCOMPARE(boxes.boxes[0].icon, vesko::platform::MessageIcon::kError);
    window.OnCommand(114);
    window.OnCommand(129);
    vesko::ShowHelpPanel(5113);
    // Still the one box from the start: with no library loaded, both commands and the direct call
    // do nothing. With a library, a missing panel raises a box each time.
    QCOMPARE(boxes.boxes.size(), std::size_t{1});
    QCOMPARE(vesko::HelpWindow(), nullptr);
  }

  void damagedLibraryCountsAsMissing() {
    QFile file(QStringLiteral("talvik.hlp"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Eight bytes with the literal's own NUL: the magic is right, but the file ends before the
    // count.
    file.write("VRHELP1", 8);
    file.close();
    MessageBoxRecorder boxes;
    vesko::MainWindow window;
    vesko::InitializeHelp(&window, QStringLiteral("talvik.hlp"));
    QCOMPARE(boxes.boxes.size(), std::size_t{1});
    QCOMPARE(vesko::HelpWindow(), nullptr);
  }

  void withTheLibraryPanelsAppearInTheViewer() {
    MessageBoxRecorder boxes;
    vesko::MainWindow window;
    vesko::InitializeHelp(&window, QStringLiteral(VESKO_HELP_LIBRARY));
    QVERIFY(boxes.boxes.empty());
    vesko::platform::HelpViewer* viewer = vesko::HelpWindow();
    QVERIFY(viewer != nullptr);
    QVERIFY(!viewer->isVisible());

    window.OnCommand(114);  // ~Index, and F1
    QVERIFY(viewer->isVisible());
    QCOMPARE(viewer->windowTitle(), QStringLiteral("Vesko-Register Hilfe"));
    QCOMPARE(viewer->CurrentPanel(), std::uint16_t{5000});
    QVERIFY(viewer->Browser()->toPlainText().contains(QStringLiteral("Schwelle")));

    vesko::ShowHelpPanel(5113);
    QCOMPARE(viewer->CurrentPanel(), std::uint16_t{5113});
    window.OnCommand(129);  // the tool bar's help button
    QCOMPARE(viewer->CurrentPanel(), std::uint16_t{5000});

    // A panel the library lacks: the box, each time; the viewer stays put.
    vesko::ShowHelpPanel(4242);
    vesko::ShowHelpPanel(4242);
    QCOMPARE(boxes.boxes.size(), std::size_t{2});
    QCOMPARE(boxes.boxes[1].text, QStringLiteral("Hilfe nicht gefunden!"));
    QCOMPARE(viewer->CurrentPanel(), std::uint16_t{5000});

    // Links lead from panel to panel, "Zurück" goes back.
    emit viewer->Browser()->anchorClicked(QUrl(QStringLiteral("5111")));
    QCOMPARE(viewer->CurrentPanel(), std::uint16_t{5111});
    // The library has no such panel: a box appears and the history gains no step. That is why
    // going back below leads from 5111 to 5000 and not to 5111 again.
    emit viewer->Browser()->anchorClicked(QUrl(QStringLiteral("4711")));
    QCOMPARE(boxes.boxes.size(), std::size_t{3});
    QPushButton* back = nullptr;
    for (QPushButton* button : viewer->findChildren<QPushButton*>()) {
      if (button->text() == QStringLiteral("&Zurück")) back = button;
    }
    QVERIFY(back != nullptr && back->isEnabled());
    QTest::mouseClick(back, Qt::LeftButton);
    QCOMPARE(viewer->CurrentPanel(), std::uint16_t{5000});
    vesko::TerminateHelp();
  }

  // Help opened from a dialog is modal; the user closes it by its button or
  // from the keyboard, and the dialog is usable again.
  void helpClosesWithItsButtonEscAndCtrlW_data() {
    QTest::addColumn<int>("how");  // 0 Schließen, 1 Esc, 2 Ctrl+W
    QTest::newRow("Schließen") << 0;
    QTest::newRow("Esc") << 1;
    QTest::newRow("Ctrl+W") << 2;
  }

  void helpClosesWithItsButtonEscAndCtrlW() {
    QFETCH(int, how);
    MessageBoxRecorder boxes;
    vesko::MainWindow window;
    vesko::InitializeHelp(&window, QStringLiteral(VESKO_HELP_LIBRARY));
    vesko::platform::HelpViewer* viewer = vesko::HelpWindow();
    QVERIFY(viewer != nullptr);
    QDialog dialog;
    // An application modal dialog blocks input to other windows, so the viewer has to become modal
    // above it to be usable; activeModalWidget() checks this below.
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    vesko::ShowHelpPanel(5113);
    QVERIFY(QTest::qWaitForWindowActive(viewer));
    QCOMPARE(QApplication::activeModalWidget(), viewer);
    if (how == 0) {
      QPushButton* close = nullptr;
      for (QPushButton* button : viewer->findChildren<QPushButton*>()) {
        if (button->text() == QStringLiteral("&Schließen")) close = button;
      }
      QVERIFY(close != nullptr);
      QTest::mouseClick(close, Qt::LeftButton);
    }
    if (how == 1) QTest::keyClick(viewer, Qt::Key_Escape);
    if (how == 2) QTest::keyClick(viewer, Qt::Key_W, Qt::ControlModifier);
    QTRY_VERIFY(!viewer->isVisible());
    // With the viewer closed, the dialog must be the active modal widget again, not closed along
    // with it.
    QCOMPARE(QApplication::activeModalWidget(), &dialog);
    QVERIFY(dialog.isVisible());
    QVERIFY(boxes.boxes.empty());
    vesko::TerminateHelp();
  }

  void aboutBoxShowsItsTexts() {
    auto about = vesko::CreateAboutDialog(nullptr);
    QCOMPARE(about->windowTitle(), QStringLiteral("Info über Vesko-Register"));
    QCOMPARE(about->Text(1003)->text(), QStringLiteral("Vesko-Register für Linux"));
    // The same version as "vesko-register --version".
    QProcess program;
    program.start(QStringLiteral(VESKO_REGISTER), {QStringLiteral("--version")});
    QVERIFY(program.waitForFinished(30000));
    const QString version = QString::fromUtf8(program.readAllStandardOutput()).trimmed();
    QVERIFY2(version.startsWith(QStringLiteral("vesko-register (Vesko-Register) ")),
             qPrintable(version));
    // The version is the last word of the program's output; trimmed() has removed the line end,
    // which would otherwise stick to it.
    QCOMPARE(about->Text(1005)->text(), QStringLiteral("Version ") + version.section(' ', -1));
    QVERIFY(!about->Text(1004)->text().isEmpty());
    QVERIFY(!about->Text(1001)->text().isEmpty());
    auto* ok = qobject_cast<QPushButton*>(about->Control(1002));
    // The default button is the one QDialog presses on Enter.
    QVERIFY(ok != nullptr && ok->isDefault());
    QCOMPARE(ok->text(), QStringLiteral("OK"));
  }

  void aboutBoxClosesWithOneOnOkEnterAndEsc_data() {
    QTest::addColumn<int>("how");  // 0 OK click, 1 Enter, 2 Esc
    QTest::newRow("OK") << 0;
    QTest::newRow("Enter") << 1;
    QTest::newRow("Esc") << 2;
  }

  void aboutBoxClosesWithOneOnOkEnterAndEsc() {
    QFETCH(int, how);
    auto about = vesko::CreateAboutDialog(nullptr);
    about->setResult(-1);
    // open() returns at once, where exec() would hold the test here until the dialog closed.
    about->open();
    QVERIFY(QTest::qWaitForWindowExposed(about.get()));
    if (how == 0) QTest::mouseClick(about->Control(1002), Qt::LeftButton);
    if (how == 1) QTest::keyClick(about.get(), Qt::Key_Return);
    if (how == 2) QTest::keyClick(about.get(), Qt::Key_Escape);
    QTRY_VERIFY(!about->isVisible());
    // All three ways give 1. For Esc this differs from a plain QDialog, whose reject() sets 0.
    QCOMPARE(about->result(), 1);
  }
};

QTEST_MAIN(TestHelp)
#include "tst_help.moc"
