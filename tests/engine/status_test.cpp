/*
 * Checks how status codes become German text in two forms: a message with one line feed before it
 * and two after, and a short bare text for format errors. A code can differ between them:
 * kNulInLine has both, while kBadTitle as a message gets only the numbered fallback. The strings
 * are compared exactly, so a changed wording must be changed here too.
 */
#include "status.h"

#include <gtest/gtest.h>

namespace vesko {
namespace {

TEST(StatusMessage, StoredTextGetsEnding) {
  EXPECT_EQ(StatusMessageText(kFileNotFound), "\nDatei nicht gefunden!\n\n");
  EXPECT_EQ(StatusMessageText(kOutOfMemory), "\nSpeicherplatz erschöpft!\n\n");
  EXPECT_EQ(StatusMessageText(kMatrixInvalid), "\nMatrixdatei ist ungültig. Daten neu lernen!\n\n");
  EXPECT_EQ(StatusMessageText(kNothingFound), "\nKein Eintrag gefunden!\n\n");
  EXPECT_EQ(StatusMessageText(kDiskFull),
            "\nNicht genügend Speicherplatz auf dem Datenträger!\n\n");
  // The learner refuses these without a line: the box sends the user to the check.
  EXPECT_EQ(StatusMessageText(kNulInLine),
            "\nEine Zeile der Formulardatei enthält ein Nullzeichen. Daten überprüfen!\n\n");
  EXPECT_EQ(StatusMessageText(kBadLineEnd),
            "\nZeilenende in der Formulardatei fehlerhaft (CR LF erwartet). Daten überprüfen!\n\n");
}

TEST(StatusMessage, CodesWithoutTextShowTheirNumber) {
  struct Case {
    StatusCode code;
    const char* text;
  } cases[] = {
      {0, "\nUnbekannter Fehler (0)!\n\n"},
      {kRenameFailed, "\nUnbekannter Fehler (1)!\n\n"},
      {kPrintFailed, "\nUnbekannter Fehler (276)!\n\n"},
      {kBadTitle, "\nUnbekannter Fehler (278)!\n\n"},  // format errors have no box text
      {kRuntimeError, "\nUnbekannter Fehler (9999)!\n\n"},
      {273, "\nUnbekannter Fehler (273)!\n\n"},
      {32768, "\nUnbekannter Fehler (-32768)!\n\n"},  // signed 16-bit
      {65535, "\nUnbekannter Fehler (-1)!\n\n"},
  };
  // All rows share this line, so the code is printed to tell which one failed. The last two rows
  // wrap: 65535 - 65536 = -1.
  for (const Case& c : cases) EXPECT_EQ(StatusMessageText(c.code), c.text) << c.code;
}

TEST(StatusMessage, FormatErrorTexts) {
  EXPECT_STREQ(FormatErrorText(kLineTooLong), "Zeile zu lang");
  EXPECT_STREQ(FormatErrorText(kBadMagazine), "Zeitschrifteneintrag fehlerhaft");
  EXPECT_STREQ(FormatErrorText(kUnexpectedEnd), "Unerwartetes Dateiende");
  EXPECT_STREQ(FormatErrorText(kCancelled), "Abbruch durch den Benutzer");
  EXPECT_STREQ(FormatErrorText(kNulInLine), "Zeile enthält ein Nullzeichen");
  // The result is a null pointer here, not an empty string, so callers must test it before use.
  EXPECT_EQ(FormatErrorText(kFileNotFound), nullptr);
}

}  // namespace
}  // namespace vesko
