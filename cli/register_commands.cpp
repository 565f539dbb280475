// vesko's commands on the engine alone (see register_commands.h).
#include "register_commands.h"

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "append_update.h"
#include "article_catalogue.h"
#include "bib_export.h"
#include "command_line.h"
#include "command_support.h"
#include "cp850_text.h"
#include "data_check.h"
#include "file_access.h"
#include "hit_list.h"
#include "learning.h"
#include "register_files.h"
#include "register_hold.h"
#include "search.h"
#include "status.h"

namespace vesko::cli {
namespace {

constexpr const char* kLearnUsage =
    "Aufruf: vesko learn REGISTER\n"
    "Lernt das Register: löscht die alten Begleitdateien und schreibt MT1, MT2, MT3,\n"
    "IX1, IX2 und IX3 neu. Nach einem Fehler oder Strg+C bleibt keine Begleitdatei zurück.\n";

constexpr const char* kCheckUsage =
    "Aufruf: vesko check DATEI [--register REGISTER]\n"
    "Überprüft das Format einer Formulardatei (Register) oder Nachtragsdatei.\n"
    "Mit --register wird der Nachtrag DATEI außerdem mit REGISTER verglichen, ohne\n"
    "etwas anzufügen: doppelte Artikel (gleiche Zeitschrift, Jahrgang, Heft, Seite und\n"
    "gleicher Titel ohne Groß- und Kleinschreibung, Leerzeichen und Satzzeichen, auch\n"
    "innerhalb des Nachtrags), Artikel an derselben Stelle mit anderem Titel,\n"
    "unbekannte Redakteurskürzel und Autorennamen, die einem häufigen Namen des\n"
    "Registers bis auf ein oder zwei Buchstaben gleichen.\n"
    "Rückgabewert 0 bei korrektem Format, 1 bei einem Formatfehler oder doppelten Artikeln.\n";

constexpr const char* kAppendUsage =
    "Aufruf: vesko append REGISTER NACHTRAG [--duplicates=refuse|skip|allow]\n"
    "Überprüft NACHTRAG, hängt ihn an die Formulardatei REGISTER an und lernt das Register neu.\n"
    "Bei einem Fehler bleibt REGISTER Byte für Byte unverändert.\n"
    "\n"
    "  --duplicates=refuse  Artikel, die schon im Register (oder weiter oben im Nachtrag)\n"
    "                       stehen, weisen den ganzen Nachtrag ab (Vorgabe; Rückgabewert 1)\n"
    "  --duplicates=skip    nur die neuen Artikel anfügen\n"
    "  --duplicates=allow   alle Artikel anfügen\n"
    "Artikel an derselben Stelle mit anderem Titel, unbekannte Redakteurskürzel und\n"
    "vermutlich verschriebene Autorennamen werden als Warnung genannt und angefügt.\n";

// The formats are listed from the format table.
std::string SearchUsage() {
  return "Aufruf: vesko search REGISTER [OPTIONEN]\n"
    "Durchsucht ein gelerntes Register; die Treffer gehen auf die Standardausgabe,\n"
    "die Statuszeile auf die Standardfehlerausgabe.\n"
    "\n"
    "  --keyword TEXT          Schlagwort (Titel, Untertitel, Schlagwortfeld)\n"
    "  --author TEXT           Autor\n"
    "  --editor TEXT           Redakteur\n"
    "  --issue TEXT            Heftnummer\n"
    "  --year TEXT             Jahrgang (zwei Ziffern; 1970 bis 2069 auch mit vier)\n"
    "  --wordwise, --no-wordwise            wortweise suchen (Vorgabe: ja)\n"
    "  --show-keywords, --no-show-keywords  Schlagwortfeld ausgeben (Vorgabe: ja)\n"
    "  --chronological         älteste Treffer zuerst\n"
    "  --cumulative            auch Treffer über der Schwelle ausgeben\n"
    "  --magazines BUCHSTABEN  Zeitschriften, Teilmenge von OMQP (Vorgabe: OMQP)\n"
    "  --threshold SCHRITTE    Schwelle nach der Suche: down, up, max, durch Komma getrennt\n"
    "  --encoding utf8|cp850   Zeichensatz der Ausgabe (Vorgabe: utf8)\n"
    "  --format FORMAT         " + bib::ExportNames(true) + " (Vorgabe: text;\n"
    "                          alle außer text in UTF-8; in csv steht vor einer Zelle,\n"
    "                          die mit =, +, - oder @ begänne, ein ', damit keine\n"
    "                          Tabellenkalkulation sie als Formel ausführt)\n";
}

// ----- learn -----

const char* const kStageTexts[] = {
    "Titel und Schlagwörter werden gelernt...",
    "Autoren und Redakteure werden gelernt...",
    "Heftnummern und Jahrgänge werden gelernt...",
};

// Learns the register at `path`, or the one `hold` holds; after a failure or
// an interrupt no companion file remains.
[[nodiscard]] StatusCode LearnWithProgress(const std::string& path, const Output& out,
                             const RegisterHold* hold = nullptr) {
  const bool terminal = isatty(STDERR_FILENO);
  int stage = 0;
  LearnObserver observer;
  observer.stageStarted = [&](int s) {
    if (terminal && stage > 0) std::fputc('\n', stderr);
    stage = s;
  };
  observer.progress = [&](int percent) {
    if (g_interrupted) return false;
    if (terminal && stage >= 1 && stage <= 3) {
      const int width = 30;
      int filled = percent * width / 100;
      std::string bar = std::string(static_cast<std::size_t>(filled), '#') +
                        std::string(static_cast<std::size_t>(width - filled), ' ');
      std::string text = std::string(kStageTexts[stage - 1]) + " [" + bar + "] " +
                         std::to_string(percent) + " %";
      std::fprintf(stderr, "\r%s", (out.cp850 ? Utf8ToCp850(text) : text).c_str());
      std::fflush(stderr);
    }
    return true;
  };
  observer.goOn = [] { return g_interrupted == 0; };

  const InterruptCatcher interrupts;
  StatusCode status = hold != nullptr ? LearnHeldAndCleanUp(*hold, observer)
                                      : LearnAndCleanUp(path, observer);
  if (terminal && stage > 0) std::fputc('\n', stderr);
  return status;
}

}  // namespace

int LearnCommand(const std::vector<std::string>& args, Output& out) {
  std::vector<std::string> operands;
  if (auto exit = ParseCommandLine({"learn", kLearnUsage, {"REGISTER"}, {}}, args, operands)) {
    return *exit;
  }
  StatusCode status = LearnWithProgress(operands[0], out);
  return status == kOk ? kExitOk : Fail(out, status);
}

namespace {

// ----- check and append -----

// Reports a check's result as the format error dialog shows it.
int ReportCheck(const std::string& file, StatusCode status, std::int32_t line,
                const ErrorContext& context, const Output& out) {
  if (status == kOk) {
    out.Message("Dateiformat ist korrekt", stdout);
    return kExitOk;
  }
  const char* entry = FormatErrorText(status);
  // Without a line (an empty file, a register the learner refuses) the
  // status message says it all.
  if (entry == nullptr || status == kCancelled || line == 0) return Fail(out, status);
  std::string header = "Fehler im Format der Datei " + file + " in Zeile " + std::to_string(line) +
                       ": " + entry;
  out.Message(header);
  for (int i = 0; i < 8; ++i) {
    if (context.slots[i][0] != '\0') out.Line(stderr, context.slots[i]);
  }
  return kExitFaulty;
}

}  // namespace

namespace {

// The catalogue of the register at registerPath; a missing register is an
// empty one. With `recover`, an append a crash interrupted is rolled back
// first (its half would pass for articles); a mere check writes nothing.
[[nodiscard]] StatusCode LoadRegisterCatalogue(const std::string& registerPath, bool recover,
                                               ArticleCatalogue& catalogue) {
  std::string dataPath;
  if (StatusCode status = ResolveDataPath(registerPath, dataPath)) return status;
  if (recover) {
    if (StatusCode status = RecoverInterruptedAppend(dataPath)) return status;
  }
  const StatusCode status = catalogue.Load(dataPath);
  return status == kFileNotFound ? kOk : status;
}

// Lists the duplicates or the other findings, each line after `prefix`.
void ListFindings(const UpdateReview& review, bool duplicates, const std::string& prefix,
                  FILE* stream, const Output& out) {
  for (const Finding& f : review.findings) {
    if ((f.kind == FindingKind::kDuplicate) == duplicates) {
      out.Message(prefix + DescribeFinding(f), stream);
    }
  }
}

int RefuseDuplicates(const std::string& update, const std::string& registerPath,
                     const UpdateReview& review, const Output& out) {
  out.Message(std::to_string(review.Duplicates()) + " Artikel aus " + update +
              " stehen schon im Register " + registerPath + " oder weiter oben im Nachtrag:");
  ListFindings(review, true, "", stderr, out);
  out.Message("Nichts angefügt. --duplicates=skip fügt nur die neuen Artikel an, "
              "--duplicates=allow alle.");
  return kExitFaulty;
}

}  // namespace

int CheckCommand(const std::vector<std::string>& args, Output& out) {
  std::vector<std::string> operands;
  std::string registerPath;
  const Option registerOption{"--register", true, [&registerPath](const std::string& v) {
                                registerPath = v;
                                return !v.empty();
                              }};
  if (auto exit = ParseCommandLine({"check", kCheckUsage, {"DATEI"}, {registerOption}}, args,
                                   operands)) {
    return *exit;
  }
  std::int32_t line = 0;
  ErrorContext context;
  ArticleCatalogue catalogue;
  if (!registerPath.empty()) {
    if (StatusCode status = LoadRegisterCatalogue(registerPath, false, catalogue)) {
      return Fail(out, status);
    }
  }
  StatusCode status = CheckDataFile(operands[0], nullptr, line, context);
  const int exitCode = ReportCheck(operands[0], status, line, context, out);
  if (exitCode != kExitOk || registerPath.empty()) return exitCode;
  UpdateReview review;
  if (StatusCode reviewed = ReviewUpdate(catalogue, operands[0], review)) {
    return Fail(out, reviewed);
  }
  ListFindings(review, true, "Doppelt: ", stdout, out);
  ListFindings(review, false, "Warnung: ", stdout, out);
  const std::size_t warnings =
      review.findings.size() - static_cast<std::size_t>(review.Duplicates());
  out.Message(std::to_string(review.articles) + " Artikel, davon " +
                  std::to_string(review.Duplicates()) + " doppelt, " + std::to_string(warnings) +
                  (warnings == 1 ? " Warnung" : " Warnungen"),
              stdout);
  return review.Duplicates() > 0 ? kExitFaulty : kExitOk;
}

namespace {

// Appending and learning are two steps: when the second fails, the user
// learns that the articles are in (appending them again would add them
// twice) and how to finish.
int ReportLearnAfterAppend(const std::string& registerPath, const std::string& update,
                           StatusCode status, const Output& out) {
  out.Message("Die Artikel aus " + update + " sind an " + registerPath + " angefügt.");
  // A cancel is no failure, and may come before learning has started.
  out.Message((status == kCancelled ? "Das Register ist nicht neu gelernt: "
                                    : "Das Lernen ist fehlgeschlagen: ") +
              OneLineMessage(status));
  out.Message(Quoted("vesko learn " + registerPath) +
              " lernt das Register; die Artikel nicht noch einmal anfügen.");
  return kExitFailure;
}

enum class Duplicates { kRefuse, kSkip, kAllow };

Option DuplicatesOption(Duplicates& duplicates) {
  return {"--duplicates", true, [&duplicates](const std::string& v) {
            if (v == "refuse") duplicates = Duplicates::kRefuse;
            else if (v == "skip") duplicates = Duplicates::kSkip;
            else if (v == "allow") duplicates = Duplicates::kAllow;
            else return false;
            return true;
          }};
}

// After the copy: nothing to learn when every article was left out; else
// learning, and what went in.
int LearnAndReport(const std::string& registerPath, const std::string& update, bool alreadyIn,
                   const AppendOutcome& outcome, RegisterHold& hold, const Output& out) {
  const std::string skipped = std::to_string(outcome.leftOut) + " als doppelt übersprungen";
  if (!alreadyIn && outcome.appended == 0) {
    out.Message("Keine neuen Artikel in " + update + ", " + skipped +
                    "; das Register hat weiterhin " + std::to_string(outcome.articles) +
                    " Artikel.",
                stdout);
    return kExitOk;
  }
  const StatusCode status = LearnWithProgress(registerPath, out, &hold);
  if (status != kOk) return ReportLearnAfterAppend(registerPath, update, status, out);
  if (alreadyIn) {
    out.Message("Das Register ist neu gelernt", stdout);
    return kExitOk;
  }
  out.Message("Dateiformat ist korrekt", stdout);
  out.Message(std::to_string(outcome.appended) + " Artikel aus " + update +
                  " angefügt und gelernt, " + skipped + "; das Register hat jetzt " +
                  std::to_string(outcome.articles) + " Artikel.",
              stdout);
  return kExitOk;
}

// The register's faults come first, then the update's format, then what it
// repeats: each as the user has to mend them. The exit status when the
// append cannot go on.
std::optional<int> CheckAndReview(const std::string& registerPath, const std::string& update,
                                  UpdateReview& review, const Output& out) {
  std::int32_t line = 0;
  ErrorContext context;
  ArticleCatalogue catalogue;
  if (StatusCode status = LoadRegisterCatalogue(registerPath, true, catalogue)) {
    return ReportCheck(update, status, 0, context, out);
  }
  if (StatusCode status = CheckDataFile(update, nullptr, line, context)) {
    return ReportCheck(update, status, line, context, out);
  }
  if (StatusCode status = ReviewUpdate(catalogue, update, review)) return Fail(out, status);
  return std::nullopt;
}

}  // namespace

int AppendCommand(const std::vector<std::string>& args, Output& out) {
  Duplicates duplicates = Duplicates::kRefuse;
  const Option duplicatesOption = DuplicatesOption(duplicates);
  std::vector<std::string> operands;
  if (auto exit = ParseCommandLine({"append", kAppendUsage, {"REGISTER", "NACHTRAG"},
                                    {duplicatesOption}},
                                   args, operands)) {
    return *exit;
  }
  const std::string& registerPath = operands[0];
  const std::string& update = operands[1];
  UpdateReview review;
  if (auto exit = CheckAndReview(registerPath, update, review, out)) return *exit;
  std::int32_t line = 0;
  ErrorContext context;
  const bool refuse = review.Duplicates() > 0 && duplicates == Duplicates::kRefuse;
  const std::vector<bool> everything(static_cast<std::size_t>(review.articles), true);
  const std::vector<bool>* leaveOut = nullptr;
  if (duplicates == Duplicates::kSkip) leaveOut = &review.duplicate;
  // An update that is nothing but repeats may be this very update, appended
  // before its learning was cut short: the append tells, writing nothing.
  if (refuse && review.Duplicates() < review.articles) {
    return RefuseDuplicates(update, registerPath, review, out);
  }
  if (refuse) leaveOut = &everything;

  // Caught over both steps: Ctrl+C during the copy leaves the register as it
  // was, after the copy it is told with the articles that are in.
  const InterruptCatcher interrupts;
  const ProgressCallback goOn = [](int) { return g_interrupted == 0; };
  // Held from the append through the learning: no other program may see the
  // grown data file before it is learned.
  RegisterHold hold;
  AppendOutcome outcome;
  StatusCode status =
      AppendUpdate(registerPath, update, goOn, line, context, &hold, leaveOut, &outcome);
  // The same append again after its learning was stopped: learning finishes it.
  const bool alreadyIn = status == kAlreadyAppended;
  if (alreadyIn) {
    out.Message("Die Artikel aus " + update + " stehen schon am Ende von " + registerPath +
                " und werden nicht noch einmal angefügt.");
  } else if (status != kOk) {
    return ReportCheck(update, status, line, context, out);
  } else if (refuse) {
    return RefuseDuplicates(update, registerPath, review, out);
  } else {
    ListFindings(review, false, "Warnung: ", stderr, out);
    if (duplicates == Duplicates::kAllow) ListFindings(review, true, "Warnung: ", stderr, out);
  }
  return LearnAndReport(registerPath, update, alreadyIn, outcome, hold, out);
}

namespace {

// ----- search -----

// The hits on standard output, as the listing or in a bibliography format;
// kOk, the listing's failure, or why the output could not be written (a full
// disk must not pass for a complete list).
[[nodiscard]] StatusCode PrintHits(Database& db, const SearchRequest& request, const Output& out,
                                   const bib::BibFormat& format) {
  // Beyond a full disk or the size limit, the system's reason is no status
  // of ours: a failed write is a write error, as on a register's file.
  auto told = [](StatusCode status) { return status == kRuntimeError ? kWriteError : status; };
  if (format.write != nullptr) {
    return told(bib::WriteHitReferences(format, db, request, FileStandardOutput()));
  }
  const auto listing = std::make_unique<ListingWriter>(FileStandardOutput(), out.cp850);
  const StatusCode status = ListHits(db, [&](std::string_view line) {
    listing->Line(line);
    return true;
  }, request);
  const StatusCode written = listing->Flush();
  return status != kOk ? status : told(written);
}

// The window program's status line on standard error; 1 when nothing was found.
int ReportFound(const Database& db, const Output& out) {
  char status[128];
  std::snprintf(status, sizeof status, " Gefunden: %d von %ld     Übereinstimmung: %d%%",
                static_cast<int>(db.search.hitsListed), static_cast<long>(db.files.articleCount),
                static_cast<int>(MatchPercent(db, 100)));
  out.Message(status);
  if (db.search.hitsListed != 0) return kExitOk;
  out.Message("Kein Eintrag gefunden!");
  return kExitFaulty;
}

}  // namespace

int SearchCommand(const std::vector<std::string>& args, Output& out) {
  SearchArgs parsed;
  std::vector<std::string> operands;
  CommandLine line{"search", SearchUsage(), {"REGISTER"}, SearchOptions(parsed, out)};
  const bib::BibFormat* format = bib::ExportFormatNamed("text");
  line.options.push_back({"--format", true, [&format](const std::string& v) {
                            format = bib::ExportFormatNamed(v);
                            return format != nullptr;
                          }});
  if (auto exit = ParseCommandLine(line, args, operands)) return *exit;
  parsed.registerPath = operands[0];
  std::unique_ptr<Database> db;
  if (StatusCode status = OpenAndSearch(parsed, db)) {
    Fail(out, status);
    if (status == kRegisterStale) {
      out.Message(Quoted("vesko learn " + parsed.registerPath) + " lernt das Register neu.");
    }
    return kExitFailure;
  }
  if (StatusCode status = PrintHits(*db, parsed.request, out, *format)) return Fail(out, status);
  const int exitCode = ReportFound(*db, out);
  // The process ends with this command, and a search writes nothing to the
  // register: the kernel closes its files and drops its mappings at exit
  // faster than a munmap and a close each would.
  (void)db.release();
  return exitCode;
}

}  // namespace vesko::cli
