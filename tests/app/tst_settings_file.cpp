// The settings file TALVIK.CFG: its 488-byte layout, what a start makes of a
// full, short, missing or odd file, and writing it.
#include <QFile>
#include <QPlainTextEdit>
#include <QtTest>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "file_access.h"
#include "front_end_state.h"
#include "main_window.h"
#include "test_support.h"

using vesko::MainWindow;
using vesko::WindowRect;
using vesko::test::MessageBoxRecorder;

namespace {

// Stores the low 16 bits, least significant byte first: 850 is 0x0352 and becomes 0x52, 0x03. The
// array must already reach past at + 1, which HandMadeFile ensures by sizing it first.
void PutU16(QByteArray& bytes, int at, int value) {
  bytes[at] = char(value & 0xFF);
  bytes[at + 1] = char((value >> 8) & 0xFF);
}

// The conversion to quint32 comes before the shift, so a negative value is split by its two's
// complement bits: -5 becomes FB FF FF FF. The lowest byte goes first, as in PutU16.
void PutI32(QByteArray& bytes, int at, qint32 value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = char((quint32(value) >> (8 * i)) & 0xFF);
}

// Copies the text's bytes without a terminating zero; the zero comes from the array's own zero
// fill. A text as long as its field therefore leaves no zero at all, which one test below relies
// on. There is no range check, so at plus the text's size must stay within the array.
void PutText(QByteArray& bytes, int at, const QByteArray& text) {
  std::memcpy(bytes.data() + at, text.constData(), size_t(text.size()));
}

// Must agree with what HandMadeFile stores as face name, style bits and height. The file's average
// character width is measured from this font, because it depends on the fonts installed where the
// test runs.
QFont StoredFont() {
  QFont font(QStringLiteral("DejaVu Sans Mono"));
  font.setPixelSize(15);
  font.setBold(true);
  font.setItalic(true);
  return font;
}

// A settings file laid out by hand, offset by offset.
QByteArray HandMadeFile() {
  // The zero fill ends every text shorter than its field and gives the bytes that are not set
  // below, such as 436 to 439, a defined value.
  QByteArray bytes(488, '\0');
  PutText(bytes, 0, "/daten/ZEITSCHR.FRM");
  // The search preset begins here and takes 224 bytes, up to the window place at 416. That is the
  // same record form Bytes() produces.
  PutText(bytes, 192, "Netzwerk");
  PutText(bytes, 272, "M\x81ller");  // "Müller" in code page 850
  PutText(bytes, 352, "ab");
  PutText(bytes, 362, "12");
  PutText(bytes, 372, "94");
  bytes[382] = char(0x5A);  // the filler is kept as it was
  bytes[383] = char(0xA5);
  // In order: showKeywords, chronological, magazine1 to magazine4, wordwise, cumulative. The
  // values differ from the built-in ones (1, 0, 1, 1, 1, 1, 1, 0), so a test can tell flags that
  // were read from flags left at their defaults.
  const int flags[8] = {1, 0, 1, 0, 1, 0, 0, 1};
  for (int i = 0; i < 8; ++i) PutI32(bytes, 384 + 4 * i, flags[i]);
  PutI32(bytes, 416, 30);   // x
  PutI32(bytes, 420, 50);   // y, from the bottom
  PutI32(bytes, 424, 640);  // width
  PutI32(bytes, 428, 480);  // height
  PutU16(bytes, 432, 56);
  PutU16(bytes, 434, 0x0021);  // italic | bold
  PutText(bytes, 440, "DejaVu Sans Mono");
  PutU16(bytes, 474, 850);
  PutI32(bytes, 476, 15);
  PutI32(bytes, 480, QFontMetrics(StoredFont()).averageCharWidth());
  return bytes;
}

// The name is relative, so the file lands in the temporary directory that init() made current. A
// failed check returns from this helper only: the failure is recorded, but the calling test runs
// on.
void WriteFile(const QByteArray& bytes) {
  QFile file(QStringLiteral("TALVIK.CFG"));
  QVERIFY(file.open(QIODevice::WriteOnly));
  QCOMPARE(file.write(bytes), bytes.size());
}

// A file that cannot be opened gives an empty array, just like an empty file; the tests tell these
// from a real one by size or content.
QByteArray ReadFile() {
  QFile file(QStringLiteral("TALVIK.CFG"));
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Turns a request into its 224-byte record form, so that one comparison covers all its encoded
// fields.
QByteArray Bytes(const vesko::SearchRequest& request) {
  QByteArray bytes(224, '\0');
  vesko::EncodeSearchRequest(request, reinterpret_cast<std::uint8_t*>(bytes.data()));
  return bytes;
}

// The frame in Qt's coordinates on the offscreen desktop.
QRect QtFrame(const WindowRect& rect) {
  // The record counts y upwards from the desktop's bottom to the frame's lower edge, while Qt
  // counts down to the upper edge. On a desktop 800 high, y 50 and height 480 give a top of 800 -
  // 50 - 480 = 270.
  const QRect desktop = QGuiApplication::primaryScreen()->virtualGeometry();
  return QRect(rect.x, desktop.height() - rect.y - rect.cy, rect.cx, rect.cy);
}

}  // namespace

class TestSettingsFile : public QObject {
  Q_OBJECT

 private:
  // One test object serves all the tests, so the directory is held by pointer and made anew for
  // each of them.
  std::unique_ptr<vesko::test::TemporaryCurrentDir> dir_;

 private slots:
  void init() { dir_ = std::make_unique<vesko::test::TemporaryCurrentDir>(); }
  void cleanup() {
    // Done for every test, so that a fault set by a test that stopped at a failed check cannot
    // strike the next one.
    vesko::ClearFileFault();
    dir_.reset();
    // Each window is a local of its test and must be gone by now; one left over would still be
    // alive during the tests that follow.
    QVERIFY(QApplication::topLevelWidgets().isEmpty());
  }

  void fullFileIsRestoredAndWrittenBackByteForByte() {
    const QByteArray file = HandMadeFile();
    WriteFile(file);
    // The recorder stands before the window so that it also catches a box shown while the window
    // is built or started.
    MessageBoxRecorder boxes;
    MainWindow window;
    window.Start();
    vesko::FrontEndState& state = window.State();
    QCOMPARE(state.registerPath, std::string("/daten/ZEITSCHR.FRM"));
    QCOMPARE(window.windowTitle(), QStringLiteral("Vesko-Register - /daten/ZEITSCHR.FRM"));
    QVERIFY(!state.noSettings);
    QCOMPARE(QByteArray(state.currentSearch.keywordText), QByteArray("Netzwerk"));
    QCOMPARE(QByteArray(state.currentSearch.authorText), QByteArray("M\x81ller"));
    QCOMPARE(QByteArray(state.currentSearch.yearText), QByteArray("94"));
    QCOMPARE(state.currentSearch.magazine3, 1);
    QCOMPARE(state.currentSearch.wordwise, 0);
    QCOMPARE(state.currentSearch.cumulative, 1);
    QCOMPARE(window.frameGeometry(), QtFrame({30, 50, 640, 480}));
    const QFont font = window.TextArea()->font();
    QCOMPARE(font.family(), QStringLiteral("DejaVu Sans Mono"));
    QCOMPARE(font.pixelSize(), 15);
    QVERIFY(font.bold() && font.italic() && !font.underline());
    QVERIFY(boxes.boxes.empty());

    // Nothing was changed since the start, so the write must give back all 488 bytes, including
    // the two filler bytes and the measured character width.
    window.WriteSettings();
    QCOMPARE(ReadFile(), file);
  }

  void withoutAFileTheWindowOpensAt20_40_600x400() {
    MessageBoxRecorder boxes;
    MainWindow window;
    // Taken before Start(), which may replace the font; the comparison below then shows that it
    // did not.
    const QFont ownFont = window.TextArea()->font();
    window.Start();
    const vesko::FrontEndState& state = window.State();
    QCOMPARE(window.frameGeometry(), QtFrame({20, 40, 600, 400}));
    QCOMPARE(window.windowTitle(), QStringLiteral("Vesko-Register"));
    QVERIFY(state.noSettings);
    QVERIFY(state.registerPath.empty());
    QCOMPARE(Bytes(state.currentSearch), QByteArray(224, '\0'));
    QCOMPARE(window.TextArea()->font(), ownFont);
    QVERIFY(window.TextArea()->toPlainText().isEmpty());
    QVERIFY(boxes.boxes.empty());
    // A start alone must not create the file; only WriteSettings() does.
    QVERIFY(!QFile::exists(QStringLiteral("TALVIK.CFG")));

    // The first write creates the whole file and clears the flag.
    window.WriteSettings();
    QCOMPARE(ReadFile().size(), 488);
    QVERIFY(!window.State().noSettings);
  }

  void fileOf432BytesKeepsTheTextAreasOwnFont() {
    // 432 bytes end exactly where the font record begins: the path, the preset and the window
    // place up to byte 431 are complete, and nothing of the font is there.
    WriteFile(HandMadeFile().left(432));
    MainWindow window;
    const QFont ownFont = window.TextArea()->font();
    window.Start();
    QCOMPARE(window.State().registerPath, std::string("/daten/ZEITSCHR.FRM"));
    QCOMPARE(QByteArray(window.State().currentSearch.keywordText), QByteArray("Netzwerk"));
    QCOMPARE(window.frameGeometry(), QtFrame({30, 50, 640, 480}));
    QCOMPARE(window.TextArea()->font(), ownFont);
  }

  void shortFileLeavesTheBuiltInValuesBeyondItsEnd() {
    // Ends inside the preset's keyword: the rest is the built-in record.
    WriteFile(HandMadeFile().left(196));
    MainWindow window;
    window.Start();
    const vesko::SearchRequest& search = window.State().currentSearch;
    // 196 - 192 leaves four bytes of "Netzwerk". The zero after "Netz" is not from the file but
    // from the built-in record underneath.
    QCOMPARE(QByteArray(search.keywordText), QByteArray("Netz"));
    QCOMPARE(QByteArray(search.authorText), QByteArray());
    const int flags[8] = {search.showKeywords, search.chronological, search.magazine1, search.magazine2,
                          search.magazine3,    search.magazine4,     search.wordwise,  search.cumulative};
    QCOMPARE(QList<int>(flags, flags + 8), (QList<int>{1, 0, 1, 1, 1, 1, 1, 0}));
    // This is the built-in record's place, not the 20, 40, 600 by 400 of a start without a file: a
    // short file still counts as settings, so noSettings is false as well.
    QCOMPARE(window.frameGeometry(), QtFrame({0, 0, 370, 325}));
    QVERIFY(!window.State().noSettings);
  }

  void textsWithoutTheirZeroAreCutAtTheFieldsEnd() {
    QByteArray file = HandMadeFile();
    // Fills the field to its last byte, so path and keyword follow each other with no zero
    // between. Reading must give up the last character of each field for the zero: 192 becomes
    // 191, 80 becomes 79 and 32 becomes 31.
    PutText(file, 0, QByteArray(192, 'A'));
    PutText(file, 192, QByteArray(80, 'K'));
    PutText(file, 440, QByteArray(32, 'F'));
    WriteFile(file);
    MainWindow window;
    window.Start();
    QCOMPARE(window.State().registerPath, std::string(191, 'A'));
    QCOMPARE(QByteArray(window.State().currentSearch.keywordText), QByteArray(79, 'K'));
    // The bounded length gives 32 if the zero is not there, instead of reading on past the array.
    QCOMPARE(qstrnlen(window.State().fontRecord.szFacename, 32), 31u);
  }

  void unwritableFileShowsTheErrorBoxEachTime() {
    QVERIFY(QDir().mkdir(QStringLiteral("TALVIK.CFG")));  // neither readable nor writable as a file
    MessageBoxRecorder boxes;
    MainWindow window;
    window.Start();
    QCOMPARE(window.frameGeometry(), QtFrame({20, 40, 600, 400}));
    // At the start, a file that cannot be opened is treated like one that does not exist, without
    // a message. Only writing reports it.
    QVERIFY(boxes.boxes.empty());
    window.WriteSettings();
    window.WriteSettings();
    QCOMPARE(boxes.boxes.size(), std::size_t{2});
    QCOMPARE(boxes.boxes[1].title, QStringLiteral("Error"));
    QCOMPARE(boxes.boxes[1].text, QStringLiteral("\nFehler beim Öffnen der Konfigurationsdatei!"));
    QCOMPARE(boxes.boxes[1].icon, vesko::platform::MessageIcon::kError);
    // The flag is cleared by a write that succeeds, not by the attempt.
    QVERIFY(window.State().noSettings);
  }

  void failedWriteIsReportedAndKeepsTheOldFileWhole_data() {
    QTest::addColumn<int>("fault");
    // The old file's open, the new file's open, then its write and its sync.
    QTest::newRow("short write") << int(vesko::FileFault::kShortTransfer);
    QTest::newRow("failed write") << int(vesko::FileFault::kFail);
  }

  void failedWriteIsReportedAndKeepsTheOldFileWhole() {
    QFETCH(int, fault);
    const QByteArray old = HandMadeFile();
    WriteFile(old);
    MessageBoxRecorder boxes;
    MainWindow window;
    window.Start();
    // Makes the new content differ from the old file. Without this, the comparison with the old
    // bytes would pass even if the file had been replaced.
    std::strcpy(window.State().savedSettings.preset.keywordText, "anders");
    // The third file operation is the write to the new file, after the two opens. The fault is set
    // after Start(), which reads the settings file itself.
    vesko::SetFileFault(3, static_cast<vesko::FileFault>(fault));
    window.WriteSettings();
    QCOMPARE(boxes.boxes.size(), std::size_t{1});
    QCOMPARE(boxes.boxes[0].title, QStringLiteral("Error"));
    QCOMPARE(boxes.boxes[0].text, QStringLiteral("\nFehler beim Schreiben der Konfigurationsdatei!"));
    // The failed write must close what it opened.
    QCOMPARE(vesko::OpenFileCount(), 0);
    QCOMPARE(ReadFile(), old);
    // The hidden files are listed too, because the name of a write's temporary file begins with a
    // dot.
    QCOMPARE(QDir().entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("TALVIK.CFG")});

    // The next write that succeeds replaces it.
    vesko::ClearFileFault();
    window.WriteSettings();
    QCOMPARE(boxes.boxes.size(), std::size_t{1});
    QCOMPARE(ReadFile().size(), 488);
    // Seven bytes take in the terminating zero, which shows that the shorter word really ends
    // there; what follows in the field is left out.
    QCOMPARE(ReadFile().mid(192, 7), QByteArray("anders\0", 7));
    QCOMPARE(QDir().entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("TALVIK.CFG")});
  }

  // A write killed between making its new file and renaming it leaves a
  // .TALVIK.CFG.XXXXXX behind (earlier versions: TALVIK.CFG.XXXXXX). The next
  // start removes those, and only those:
  // not one another running copy is writing just now, nor anything that
  // merely looks like one.
  void startRemovesWhatKilledWritesLeftBehindAndNothingElse() {
    WriteFile(HandMadeFile());
    enum Kind { kFile, kLink, kFolder, kFifo };
    struct Planted {
      const char* name;
      Kind kind;
      bool old;      // last changed two minutes ago
      bool removed;  // expected
    };
    // A leftover is one of the two prefixes and exactly six letters or digits, a regular file, and
    // not fresh. Each entry that must stay breaks one of these: a suffix of three, five or seven
    // characters, a character such as - or _, a prefix in small letters or without its dot,
    // another kind of file, or a recent change.
    const Planted planted[] = {
        {".TALVIK.CFG.a1B2c3", kFile, true, true},
        {".TALVIK.CFG.ZZ9zz9", kFile, true, true},
        {".TALVIK.CFG.Neu123", kFile, false, false},  // another copy is writing it
        {".TALVIK.CFG.Link01", kLink, true, false},
        {".TALVIK.CFG.Ordner", kFolder, true, false},
        {".TALVIK.CFG.Fifo01", kFifo, true, false},
        {".TALVIK.CFG.bak", kFile, true, false},
        {".TALVIK.CFG.12345", kFile, true, false},
        {".TALVIK.CFG.1234567", kFile, true, false},
        {".TALVIK.CFG.ab-_12", kFile, true, false},
        {"TALVIK.CFG.abcdef", kFile, true, true},  // an earlier version's
        {"TALVIK.CFG.Neu456", kFile, false, false},
        {"TALVIK.CFG.Link02", kLink, true, false},
        {".talvik.cfg.abcdef", kFile, true, false},
        {".TALVIK.CFGXabcdef", kFile, true, false},
    };
    QVERIFY(QFile(QStringLiteral("Ziel")).open(QIODevice::WriteOnly));
    // The two times are those of last access and last change. Entries not marked old keep the
    // moment of their creation.
    const timespec twoMinutesAgo[2] = {{::time(nullptr) - 120, 0}, {::time(nullptr) - 120, 0}};
    for (const Planted& p : planted) {
      switch (p.kind) {
        case kFile: QVERIFY(QFile(QString::fromLatin1(p.name)).open(QIODevice::WriteOnly)); break;
        case kLink: QCOMPARE(::symlink("Ziel", p.name), 0); break;
        case kFolder: QCOMPARE(::mkdir(p.name, 0755), 0); break;
        // Opening a FIFO for reading normally blocks until a writer comes, so a start that opened
        // this one that way would hang here.
        case kFifo: QCOMPARE(::mkfifo(p.name, 0644), 0); break;
      }
      // Stamps the link itself and not Ziel. The links are thus old enough to be removed and stay
      // only because they are links.
      if (p.old) QCOMPARE(::utimensat(AT_FDCWD, p.name, twoMinutesAgo, AT_SYMLINK_NOFOLLOW), 0);
    }

    MainWindow window;
    window.Start();
    QCOMPARE(window.State().registerPath, std::string("/daten/ZEITSCHR.FRM"));
    for (const Planted& p : planted) {
      struct stat info;
      // lstat() looks at the name itself, so a link counts as present whatever its target.
      QVERIFY2((::lstat(p.name, &info) != 0) == p.removed, p.name);
    }
    QVERIFY(QFile::exists(QStringLiteral("Ziel")));
    QCOMPARE(ReadFile(), HandMadeFile());
  }

  void registerPathOf192CharactersStaysOutOfTheRecord() {
    WriteFile(HandMadeFile());
    MessageBoxRecorder boxes;
    MainWindow window;
    window.Start();
    // 1 + 186 + 4 = 191 characters, which with the zero fill the 192-byte field exactly.
    const std::string longest = "/" + std::string(186, 'x') + ".FRM";  // 191 characters
    window.SetRegisterPath(longest);
    QVERIFY(boxes.boxes.empty());
    QCOMPARE(std::string(window.State().savedSettings.registerPath), longest);

    const std::string tooLong = "/" + std::string(187, 'y') + ".FRM";  // 192 characters
    window.SetRegisterPath(tooLong);
    QCOMPARE(boxes.boxes.size(), std::size_t{1});
    QVERIFY(boxes.boxes[0].text.contains(QStringLiteral("191 Zeichen")));
    // The long path is used for this session and shown in the title; only the record keeps the
    // earlier one, and that is what the next write stores.
    QCOMPARE(window.State().registerPath, tooLong);
    QCOMPARE(window.windowTitle(), QStringLiteral("Vesko-Register - ") + QString::fromStdString(tooLong));
    window.WriteSettings();
    QCOMPARE(ReadFile().left(192), QByteArray::fromStdString(longest) + QByteArray(1, '\0'));
  }

  void applyPresetCopiesThePresetAndTheWindowPlace() {
    vesko::FrontEndState state;
    std::strcpy(state.savedSettings.preset.keywordText, "Speicher");
    state.savedSettings.preset.chronological = 1;
    state.savedSettings.windowX = -8;
    state.savedSettings.windowY = 12;
    state.savedSettings.windowWidth = 700;
    state.savedSettings.windowHeight = 500;
    vesko::ApplyPreset(state);
    QCOMPARE(Bytes(state.currentSearch), Bytes(state.savedSettings.preset));
    // The comparison before would also hold if both records were empty, as after a copy in the
    // wrong direction. This one shows that the preset's text arrived.
    QCOMPARE(QByteArray(state.currentSearch.keywordText), QByteArray("Speicher"));
    QCOMPARE(state.windowRect.x, -8);
    QCOMPARE(state.windowRect.y, 12);
    QCOMPARE(state.windowRect.cx, 700);
    QCOMPARE(state.windowRect.cy, 500);
  }

  void absurdWindowPlaceAndFontSizeStayUsable() {
    QByteArray file = HandMadeFile();
    // With the extremes of 32 bits, sums such as y plus height no longer fit an int, so the place
    // has to be limited before it is used in arithmetic.
    PutI32(file, 416, std::numeric_limits<qint32>::min());
    PutI32(file, 420, std::numeric_limits<qint32>::max());
    PutI32(file, 424, std::numeric_limits<qint32>::max());
    PutI32(file, 428, -5);
    PutI32(file, 476, std::numeric_limits<qint32>::max());  // font height
    WriteFile(file);
    MainWindow window;
    // QFontInfo gives the size in pixels even for a font set in points, where QFont::pixelSize()
    // returns -1.
    const int ownPixels = QFontInfo(window.TextArea()->font()).pixelSize();
    window.Start();
    QCOMPARE(window.TextArea()->font().family(), QStringLiteral("DejaVu Sans Mono"));
    // The unusable height is dropped on its own: the face name from the file still applies, at the
    // text area's former size.
    QCOMPARE(QFontInfo(window.TextArea()->font()).pixelSize(), ownPixels);
    QVERIFY(window.isVisible());
    QVERIFY(window.width() > 0 && window.height() > 0);
    QVERIFY(QGuiApplication::primaryScreen()->availableGeometry().contains(window.frameGeometry()));
  }

  // 100,000 by 100,000 from the file once asked Qt for a 40 GB window image.
  void hugeWindowFromTheFileFitsTheScreenItLandsOn() {
    QByteArray file = HandMadeFile();
    PutI32(file, 424, 100000);
    PutI32(file, 428, 100000);
    WriteFile(file);
    MainWindow window;
    window.Start();
    QVERIFY(window.isVisible());
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // Stricter than lying inside the screen: a window too large both ways takes the whole
    // available area, and its stored offset of 30, 50 is given up.
    QCOMPARE(window.frameGeometry(), screen);
  }
};

QTEST_MAIN(TestSettingsFile)
#include "tst_settings_file.moc"
