/*
 * Turns status codes into German texts for the user. Two constant tables pair codes with texts,
 * one for the status message box and one for the format error dialog, and a shared linear search
 * serves both. The plain lookups return nullptr for a code their table lacks, so their callers
 * must test the result. Only the composed message box text has a fallback, which shows the number
 * of the code instead.
 */
#include "status.h"

#include <cstdio>

namespace vesko {

namespace {

// The text points to a string literal, so pointers handed out from the tables stay valid for the
// whole run and must not be freed.
struct Message {
  StatusCode code;
  const char* text;
};

// Each text starts with a line feed and has no closing punctuation, because StatusMessageText
// appends the exclamation mark and the blank line. kOk has no row, so asking for its message gives
// the unknown error text with 0.
constexpr Message kMessages[] = {
    {kFileNotFound, "\nDatei nicht gefunden"},
    {kPathNotFound, "\nPfad nicht gefunden"},
    {kTooManyFiles, "\nZu viele Dateien"},
    {kAccessDenied, "\nZugriff auf Datei verweigert"},
    {kReadError, "\nLesefehler"},
    {kWriteError, "\nSchreibfehler"},
    {kSeekError, "\nPositionierungsfehler"},
    {kOpenError, "\nFehler beim Öffnen"},
    {kOutOfMemory, "\nSpeicherplatz erschöpft"},
    {kMatrixOpenFailed, "\nMatrixdatei kann nicht geöffnet werden. Daten neu lernen"},
    {kMatrixInvalid, "\nMatrixdatei ist ungültig. Daten neu lernen"},
    {kDataFileInvalid, "\nFormulardatei ist ungültig"},
    {kIndexInvalid, "\nIndexdatei ist ungültig. Daten neu lernen"},
    {kUnknownField, "\nUnbekanntes Feld"},
    {kInvalidThreshold, "\nUngültige Schwelle"},
    {kCancelled, "\nAbbruch durch den Benutzer"},
    {kLearnFailed, "\nDaten konnten nicht gelernt werden"},
    {kSearchFailed, "\nFehler beim Suchen"},
    {kSearchStopped, "\nSuche wurde abgebrochen"},
    {kTooManyHits, "\nZu viele Einträge gefunden"},
    {kNothingFound, "\nKein Eintrag gefunden"},
    {kNoQuery, "\nKeine Suchanfrage vorhanden"},
    {kTooManyArticles, "\nZu viele Artikel in der Formulardatei (höchstens 16376)"},
    {kNoFileExtension, "\nDer Dateiname hat keine Erweiterung"},
    {kCompanionName, "\nDer Dateiname hat die Erweiterung einer Begleitdatei des Registers"},
    {kNotRegularFile, "\nDie Datei ist keine gewöhnliche Datei"},
    {kDiskFull, "\nNicht genügend Speicherplatz auf dem Datenträger"},
    {kRegisterStale,
     "\nDie Formulardatei wurde seit dem letzten Lernen geändert. Daten neu lernen"},
    {kMultipleNames,
     "\nDie Formulardatei hat mehr als einen Namen (harte Verknüpfung) und wird nicht verändert"},
    {kAlreadyAppended,
     "\nDie Artikel der Nachtragsdatei stehen schon am Ende der Formulardatei und werden nicht "
     "noch einmal angefügt"},
    {kOutputIsInput, "\nDie Datei ist eine Eingabedatei dieses Befehls"},
    {kRegisterDataFile, "\nDie Datei ist die Formulardatei eines Registers"},
    {kFileTooLarge, "\nDie Datei würde größer, als das Limit für Dateigrößen erlaubt"},
    {kRegisterChanged,
     "\nDie Formulardatei wurde inzwischen von einem anderen Programm geändert; die Änderung "
     "wurde nicht gespeichert. Den Artikel neu suchen und noch einmal bearbeiten"},
    {kArticleNotFound, "\nDer Artikel steht nicht (mehr) in der Formulardatei"},
    {kArticleTooLong, "\nDer Artikel ist zu lang (höchstens 512 Bytes mit den Zeilenenden)"},
    {kHelpSourceInvalid, "\nDie Quelle der Hilfebibliothek ist fehlerhaft"},
    {kHelpLibraryInvalid, "\nDie Hilfebibliothek ist beschädigt"},
    {kPrintServerFailed, "\nDer Druckserver (CUPS) ist nicht erreichbar"},
    {kPrintJobFailed, "\nDer Druckauftrag konnte nicht übergeben werden"},
    {kSettingsNotWritable, "\nDie Konfigurationsdatei kann nicht zum Schreiben geöffnet werden"},
    // The learner names no line: the check does.
    {kBadLineEnd, "\nZeilenende in der Formulardatei fehlerhaft (CR LF erwartet). Daten überprüfen"},
    {kNulInLine, "\nEine Zeile der Formulardatei enthält ein Nullzeichen. Daten überprüfen"},
};

// These texts carry no leading line feed. A code may stand in both tables with different wording:
// kBadLineEnd advises running the check in the table above, but not here, where the check itself
// reports it.
constexpr Message kFormatErrors[] = {
    // The learner's own limits, which the check enforces too.
    {kDataFileInvalid, "Formulardatei ist ungültig"},
    {kTooManyArticles, "Zu viele Artikel in der Formulardatei (höchstens 16376)"},
    {kCancelled, "Abbruch durch den Benutzer"},
    {kLineTooLong, "Zeile zu lang"},
    {kBadTitle, "Titeleintrag fehlerhaft"},
    {kBadSubtitle, "Untertiteleintrag fehlerhaft"},
    {kBadAuthors, "Autoreneintrag fehlerhaft"},
    {kBadEditor, "Redakteureintrag fehlerhaft"},
    {kBadPage, "Seiteneintrag fehlerhaft"},
    {kBadIssue, "Ausgabeneintrag fehlerhaft"},
    {kBadMagazine, "Zeitschrifteneintrag fehlerhaft"},
    {kUnexpectedEnd, "Unerwartetes Dateiende"},
    {kBadLineEnd, "Zeilenende fehlerhaft (CR LF erwartet)"},
    {kNulInLine, "Zeile enthält ein Nullzeichen"},
};

// The array size is deduced from the table, so a new row needs no count changed elsewhere. The
// first matching row wins; a second row for the same code would never be reached.
template <std::size_t N>
const char* Find(const Message (&table)[N], StatusCode code) {
  for (const Message& m : table) {
    if (m.code == code) return m.text;
  }
  return nullptr;
}

}  // namespace

const char* StoredStatusText(StatusCode code) { return Find(kMessages, code); }

const char* FormatErrorText(StatusCode code) { return Find(kFormatErrors, code); }

std::string StatusMessageText(StatusCode code) {
  std::string text;
  if (const char* stored = StoredStatusText(code)) {
    text = stored;
  } else {
    // The longest result, with -32768 as the number, takes 28 characters and the terminator, so 64
    // bytes are enough.
    char buffer[64];
    // The cast to 16 bits makes codes from 32768 up print as negative numbers: 65535 appears as
    // -1, while 277, which has no stored text, appears as 277.
    std::snprintf(buffer, sizeof buffer, "\nUnbekannter Fehler (%d)",
                  static_cast<int>(static_cast<std::int16_t>(code)));
    text = buffer;
  }
  return text + "!\n\n";
}

}  // namespace vesko
