// Code page 850 at the edge between engine bytes and Qt's Unicode.
#include <QtTest>

#include "cp850.h"

using vesko::platform::FromCp850;
using vesko::platform::ToCp850;

// Checks the conversions between code page 850 bytes and QString in both directions. One test
// sends all 256 byte values there and back, a table ties single bytes to fixed code points, and
// the last covers characters the code page lacks. The table is needed because a round trip alone
// would also pass with two characters swapped.
class TestCp850 : public QObject {
  Q_OBJECT

 private slots:
  void everyByteSurvivesTheRoundTrip() {
    std::string all;
    // Byte 0 comes first, so a conversion that stopped at a NUL would give an empty text.
    for (int byte = 0; byte < 256; ++byte) all.push_back(static_cast<char>(byte));
    const QString text = FromCp850(all);
    QCOMPARE(text.size(), 256);
    QCOMPARE(ToCp850(text), all);
    // No two bytes share a character, or the way back would be ambiguous.
    QCOMPARE(QSet<QChar>(text.begin(), text.end()).size(), 256);
  }

  void knownCharacters_data() {
    QTest::addColumn<int>("byte");
    QTest::addColumn<int>("unicode");
    QTest::newRow("A") << 0x41 << 0x41;
    QTest::newRow("ü") << 0x81 << 0xFC;
    QTest::newRow("ä") << 0x84 << 0xE4;
    QTest::newRow("Ä") << 0x8E << 0xC4;
    QTest::newRow("ö") << 0x94 << 0xF6;
    QTest::newRow("Ö") << 0x99 << 0xD6;
    QTest::newRow("Ü") << 0x9A << 0xDC;
    QTest::newRow("ß") << 0xE1 << 0xDF;
    QTest::newRow("é") << 0x82 << 0xE9;
    QTest::newRow("ø") << 0x9B << 0xF8;
    QTest::newRow("¤") << 0xCF << 0xA4;
    QTest::newRow("ı") << 0xD5 << 0x131;
    QTest::newRow("█") << 0xDB << 0x2588;
    QTest::newRow("nbsp") << 0xFF << 0xA0;
  }

  void knownCharacters() {
    QFETCH(int, byte);
    QFETCH(int, unicode);
    const std::string bytes(1, static_cast<char>(byte));
    QCOMPARE(FromCp850(bytes), QString(QChar(unicode)));
    QCOMPARE(ToCp850(QString(QChar(unicode))), bytes);
  }

  void missingCharactersBecomeTheReplacement() {
    QCOMPARE(ToCp850(QStringLiteral("5 €")), std::string("5 ?"));
    // The second argument takes the place of the default '?'.
    QCOMPARE(ToCp850(QStringLiteral("Ω"), '_'), std::string("_"));
    // One character outside the BMP is one replacement, not two.
    QCOMPARE(ToCp850(QString::fromUtf8("a\xF0\x9F\x98\x80" "b")), std::string("a?b"));
  }
};

// The conversions need no application object, so none is created.
QTEST_APPLESS_MAIN(TestCp850)
#include "tst_cp850.moc"
