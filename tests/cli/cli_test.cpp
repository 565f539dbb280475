// Runs the built vesko on small registers and checks its output and exit codes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>

#include "test_util.h"

namespace vesko {
namespace {

using test::Article;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// Outcome of one run. exitCode is -1 when the shell did not end by a normal exit, a value no real
// exit status (0 to 255) can take. out and err hold the raw bytes, so they may be UTF-8 or code
// page 850, depending on the options.
struct Result {
  int exitCode;
  std::string out;
  std::string err;
};

// gtest builds a new fixture object for each test, so every test starts with its own folder and
// must write and learn its registers itself.
class CliTest : public ::testing::Test {
 protected:
  // Pastes args unquoted into a shell line, so callers quote what needs it, usually with Q(). The
  // redirections truncate the two capture files on every call, which is why the Result carries
  // copies of their content. There is no cd, so a bare name such as REG.FRM is looked up in the
  // working directory of the test process.
  Result Vesko(const std::string& args) {
    // The single quotes let the paths contain spaces or $, but not a single quote. With standard
    // input at /dev/null, a command that tried to read it would get end of file instead of waiting
    // for a terminal.
    std::string command = std::string("'") + VESKO_BINARY + "' " + args + " >'" +
                          dir.Path("stdout") + "' 2>'" + dir.Path("stderr") + "' </dev/null";
    int status = std::system(command.c_str());
    // system() returns a wait status, not the exit code, and WEXITSTATUS is meaningful only after
    // WIFEXITED says yes.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFile(dir.Path("stdout")),
            ReadFile(dir.Path("stderr"))};
  }
  // For command lines only. Expected messages use plain dir.Path(), because the program prints
  // file names without quotes.
  std::string Q(const std::string& name) { return "'" + dir.Path(name) + "'"; }
  // Every regular file of the folder by name, with its bytes (the captured
  // output of the last run aside).
  std::map<std::string, std::string> Files() {
    // A map sorts by name, so two snapshots compare equal whatever order the directory is read in.
    // A file added, removed or changed makes them differ.
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir.root())) {
      const std::string name = entry.path().filename().string();
      // is_regular_file() follows symbolic links: a link to a regular file is recorded with its
      // target's bytes, while a dangling link and a FIFO are left out. Reading a FIFO without a
      // writer would block the test.
      if (entry.is_regular_file() && name != "stdout" && name != "stderr") {
        files[name] = ReadFile(entry.path().string());
      }
    }
    return files;
  }

  // `vesko print REG.FRM --output NAME` for each {NAME, why}: refused with
  // exit 2 and the line that names the file and why.
  void ExpectPrintRefused(const std::vector<std::pair<std::string, std::string>>& cases) {
    for (const auto& [name, why] : cases) {
      // The register must have been learned before. Editor "ab" matches article 1 of
      // WriteRegister(), so there is a hit to print and the refusal can only be due to the output
      // name.
      Result refused = Vesko("print " + Q("REG.FRM") + " --editor ab --output " + Q(name));
      EXPECT_EQ(refused.exitCode, 2) << name;
      EXPECT_EQ(refused.err, "Ausgabedatei " + dir.Path(name) + ": " + why + "\n");
    }
  }

  // Three articles; 0x84 is ä, 0xE1 is ß in code page 850.
  void WriteRegister() {
    WriteFile(dir.Path("REG.FRM"),
              Article("Netzwerke im B\x81ro", "Kabel und Funk", "Eva Klein", "ab", "142", "12",
                      "O94", "mit Tabelle", "Netzwerk, Ethernet") +
                  Article("Gro\xE1rechner", "", "Hans Meier", "", " 42", " 5", "M95", "",
                          "Netzwerk") +
                  Article("Grafik", "", "Hans Meier", "cd", "  7", " 5", "q93", "", ""));
  }

  TempDir dir;
};

TEST_F(CliTest, LearnThenSearchPrintsTheHitsAndTheStatusLine) {
  WriteRegister();
  Result learn = Vesko("learn " + Q("REG.FRM"));
  ASSERT_EQ(learn.exitCode, 0) << learn.err;
  EXPECT_EQ(learn.err, "");  // no progress bar on a pipe
  // Companion files replace the extension, so REG.FRM gives REG.MT1, not REG.FRM.MT1.
  for (const char* ext : {"MT1", "MT2", "MT3", "IX1", "IX2", "IX3"}) {
    EXPECT_TRUE(test::Exists(dir.Path(std::string("REG.") + ext))) << ext;
  }

  // Both articles with the keyword Netzwerk are hits, and article 2 is listed before article 1.
  // Empty fields leave no blank line: Großrechner has no subtitle, so its author follows the title
  // directly. Page " 42" loses its padding, and an editor is added in brackets only where there is
  // one.
  Result search = Vesko("search " + Q("REG.FRM") + " --keyword Netzwerk");
  EXPECT_EQ(search.exitCode, 0);
  EXPECT_EQ(search.out,
            "Großrechner\n"
            "Hans Meier\n"
            "Netzwerk\n"
            "Mirel 5/95, S. 42\n"
            "\n"
            "Netzwerke im Büro\n"
            "Kabel und Funk\n"
            "Eva Klein\n"
            "Netzwerk, Ethernet\n"
            "Orb 12/94, S. 142 (ab)\n"
            "mit Tabelle\n"
            "\n");
  // The status line goes to standard error, so standard output carries nothing but the listing and
  // can be piped on.
  EXPECT_EQ(search.err, " Gefunden: 2 von 3     Übereinstimmung: 100%\n");

  // The same listing in the register's own code page, with 0xE1 for ß. Chronological order puts
  // 5/93 before 5/95, and the keyword line of Großrechner disappears.
  Result raw = Vesko("search " + Q("REG.FRM") + " --author 'Hans Meier' --chronological "
                  "--no-show-keywords --encoding cp850");
  EXPECT_EQ(raw.exitCode, 0);
  EXPECT_EQ(raw.out,
            "Grafik\nHans Meier\nQu 5/93, S. 7 (cd)\n\n"
            "Gro\xE1rechner\nHans Meier\nMirel 5/95, S. 42\n\n");
  // The literal is split after \x9A (Ü) because a hex escape takes in every hex digit that
  // follows; unsplit, it would swallow the "be" of "bereinstimmung".
  EXPECT_EQ(raw.err, " Gefunden: 2 von 3     \x9A" "bereinstimmung: 100%\n");
}

TEST_F(CliTest, SearchOptionsAndExitCodes) {
  WriteRegister();
  ASSERT_EQ(Vesko("learn " + Q("REG.FRM")).exitCode, 0);
  // Exit codes of a search: 0 with hits, 1 when nothing matches, 2 when the command line is wrong.
  // An empty firstLine means that nothing is expected on standard output. Büro stands only in the
  // title of article 1, not among its keywords, so the --keyword cases also show that titles are
  // searched and that UTF-8 arguments match code page 850 data.
  struct Case {
    std::string args;
    int exitCode;
    std::string firstLine;  // of standard output
  } cases[] = {
      {"--editor ab", 0, "Netzwerke im Büro"},
      {"--issue 5 --magazines O", 1, ""},       // issue 5 exists only in Mirel and Qu
      {"--issue 5 --magazines q", 0, "Grafik"},
      {"--year 94 --issue 12", 0, "Netzwerke im Büro"},
      {"--keyword Büro --threshold down,max", 0, "Netzwerke im Büro"},
      {"--keyword=Büro", 0, "Netzwerke im Büro"},
      {"--keyword Netzwerk --magazines X", 2, ""},  // not a magazine letter
      {"--threshold sideways", 2, ""},
  };
  for (const Case& c : cases) {
    Result run = Vesko("search " + Q("REG.FRM") + " " + c.args);
    EXPECT_EQ(run.exitCode, c.exitCode) << c.args << "\n" << run.err;
    // On output without a newline, find() gives npos and substr() takes the whole string, so empty
    // output compares equal to an empty firstLine.
    EXPECT_EQ(run.out.substr(0, run.out.find('\n')), c.firstLine.empty() ? run.out.substr(0, 0) : c.firstLine)
        << c.args;
  }
  Result none = Vesko("search " + Q("REG.FRM") + " --keyword Zebra");
  EXPECT_EQ(none.exitCode, 1);
  EXPECT_EQ(none.out, "");
  EXPECT_EQ(none.err, " Gefunden: 0 von 3     Übereinstimmung: 0%\nKein Eintrag gefunden!\n");
}

TEST_F(CliTest, FailuresGiveTheStatusMessage) {
  WriteRegister();
  // The data file exists but was never learned. That is a failure with exit 2, not a search
  // without hits, which would be exit 1.
  Result notLearned = Vesko("search " + Q("REG.FRM") + " --keyword Netz");
  EXPECT_EQ(notLearned.exitCode, 2);
  EXPECT_EQ(notLearned.err, "Matrixdatei kann nicht geöffnet werden. Daten neu lernen!\n");

  Result missing = Vesko("learn " + Q("NONE.FRM"));
  EXPECT_EQ(missing.exitCode, 2);
  EXPECT_EQ(missing.err, "Datei nicht gefunden!\n");
  // A failed learn must not leave companion files behind, nor the $$$ file.
  for (const char* ext : {"MT1", "MT2", "MT3", "IX1", "IX2", "IX3", "$$$"}) {
    EXPECT_FALSE(test::Exists(dir.Path(std::string("NONE.") + ext))) << ext;
  }

  EXPECT_EQ(Vesko("").exitCode, 2);
  EXPECT_EQ(Vesko("frobnicate").exitCode, 2);
  Result help = Vesko("--help");
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.out.find("search REGISTER"), std::string::npos);
  EXPECT_EQ(Vesko("search --help").exitCode, 0);
}

// A wrong command line: one short message in the GNU form that names what
// is wrong and where the help is, exit 2, and nothing run.
TEST_F(CliTest, UsageErrorsNameTheOffendingArgument) {
  WriteRegister();
  // The closing line names the help of the command once that is known. An unknown or absent
  // command, or an option standing before it, points to the general help instead.
  const std::string searchHelp = "„vesko search --help“ liefert weitere Informationen.\n";
  struct Case {
    std::string args;
    std::string err;
  } cases[] = {
      {"search REG.FRM --kw x", "vesko: unbekannte Option „--kw“\n" + searchHelp},
      {"search REG.FRM --keyword", "vesko: Option „--keyword“ verlangt ein Argument\n" + searchHelp},
      {"search REG.FRM --magazines X", "vesko: ungültiges Argument „X“ für „--magazines“\n" + searchHelp},
      {"search REG.FRM --cumulative=ja", "vesko: Option „--cumulative“ erlaubt kein Argument\n" + searchHelp},
      {"search REG.FRM --help=ja", "vesko: Option „--help“ erlaubt kein Argument\n" + searchHelp},
      {"search", "vesko: REGISTER fehlt\n" + searchHelp},
      {"learn REG.FRM NEU.ZRI",
       "vesko: überzähliges Argument „NEU.ZRI“\n„vesko learn --help“ liefert weitere Informationen.\n"},
      {"append REG.FRM",
       "vesko: NACHTRAG fehlt\n„vesko append --help“ liefert weitere Informationen.\n"},
      {"print REG.FRM --queue q --output out.txt",
       "vesko: „--queue“ und „--output“ schließen einander aus\n"
       "„vesko print --help“ liefert weitere Informationen.\n"},
      {"frobnicate", "vesko: unbekannter Befehl „frobnicate“\n„vesko --help“ liefert weitere Informationen.\n"},
      {"--kw", "vesko: unbekannte Option „--kw“\n„vesko --help“ liefert weitere Informationen.\n"},
      {"", "vesko: Befehl fehlt\n„vesko --help“ liefert weitere Informationen.\n"},
  };
  // Standard error is compared whole, so a second message or a usage text after the two lines
  // would fail the case.
  for (const Case& c : cases) {
    Result run = Vesko(c.args);
    EXPECT_EQ(run.exitCode, 2) << c.args;
    EXPECT_EQ(run.err, c.err) << c.args;
    EXPECT_EQ(run.out, "") << c.args;
  }
  EXPECT_FALSE(test::Exists(dir.Path("REG.MT1")));
  EXPECT_FALSE(test::Exists(dir.Path("out.txt")));
}

TEST_F(CliTest, VersionAndHelp) {
  Result version = Vesko("--version");
  EXPECT_EQ(version.exitCode, 0);
  // VESKO_VERSION must be a string literal macro, since it is joined to its neighbours by literal
  // concatenation.
  EXPECT_EQ(version.out, "vesko (Vesko-Register) " VESKO_VERSION "\n");
  // Help goes to standard output wherever it stands; "--" makes it an operand.
  Result help = Vesko("search REG.FRM --keyword x --help");
  EXPECT_EQ(help.exitCode, 0);
  // rfind() with position 0 can match only at the very start, so this is a "starts with" test.
  EXPECT_EQ(help.out.rfind("Aufruf: vesko search REGISTER", 0), 0u) << help.out;
  // After "--" the word --help is taken as the register's file name. No such file exists, and the
  // message about the missing file proves how it was read.
  EXPECT_EQ(Vesko("learn -- --help").err, "Datei nicht gefunden!\n");
  // German quotes, as in the error messages.
  for (const char* command : {"", "learn", "check", "append", "search", "print", "queues", "import"}) {
    // The empty command yields the general help.
    const std::string text = Vesko(std::string(command) + " --help").out;
    EXPECT_EQ(text.find('"'), std::string::npos) << command << ": " << text;
  }
}

TEST_F(CliTest, CheckReportsTheFaultyLine) {
  WriteRegister();
  Result good = Vesko("check " + Q("REG.FRM"));
  EXPECT_EQ(good.exitCode, 0);
  EXPECT_EQ(good.out, "Dateiformat ist korrekt\n");

  // Second article: the page line is 'x42'.
  WriteFile(dir.Path("BAD.ZRI"), Article("Eins", "", "", "", "  1", " 1", "O90", "", "") +
                                     Article("Zwei", "Unter", "Autor", "", "x42", " 2", "O90", "", ""));
  Result bad = Vesko("check " + Q("BAD.ZRI"));
  EXPECT_EQ(bad.exitCode, 1);
  EXPECT_EQ(bad.err, "Fehler im Format der Datei " + dir.Path("BAD.ZRI") +
                         " in Zeile 14: Seiteneintrag fehlerhaft\n"
                         "Zeile 10: Zwei\nZeile 11: Unter\nZeile 12: Autor\nZeile 13: \nZeile 14: x42\n");
  Result missing = Vesko("check " + Q("NONE.FRM"));
  EXPECT_EQ(missing.exitCode, 2);
  EXPECT_EQ(missing.err, "Datei nicht gefunden!\n");
}

TEST_F(CliTest, AppendIsAllOrNothing) {
  WriteRegister();
  ASSERT_EQ(Vesko("learn " + Q("REG.FRM")).exitCode, 0);
  const std::string before = ReadFile(dir.Path("REG.FRM"));

  WriteFile(dir.Path("BAD.ZRI"), Article("Zebra", "", "", "", "  1", " 1", "O96", "", "") +
                                     Article("Zwei", "", "", "", "  1", " 1", "Z96", "", ""));
  Result bad = Vesko("append " + Q("REG.FRM") + " " + Q("BAD.ZRI"));
  EXPECT_EQ(bad.exitCode, 1);
  EXPECT_NE(bad.err.find("in Zeile 16: Zeitschrifteneintrag fehlerhaft"), std::string::npos) << bad.err;
  EXPECT_EQ(ReadFile(dir.Path("REG.FRM")), before);

  const std::string update = Article("Zebra", "", "", "", "  1", " 1", "O96", "", "");
  WriteFile(dir.Path("GOOD.ZRI"), update);
  Result good = Vesko("append " + Q("REG.FRM") + " " + Q("GOOD.ZRI"));
  EXPECT_EQ(good.exitCode, 0) << good.err;
  EXPECT_EQ(ReadFile(dir.Path("REG.FRM")), before + update);
  // No learn in between: append also learns, so the new article is found at once and the total has
  // grown from 3 to 4.
  Result search = Vesko("search " + Q("REG.FRM") + " --keyword Zebra");
  EXPECT_EQ(search.exitCode, 0);
  EXPECT_EQ(search.out, "Zebra\nOrb 1/96, S. 1\n\n");
  EXPECT_EQ(search.err, " Gefunden: 1 von 4     Übereinstimmung: 100%\n");
}

// The same article twice: refused with the list of what repeats, unless the
// user asks for the new ones only (exactly those are appended) or for all.
TEST_F(CliTest, AnUpdateRepeatingArticlesIsRefusedUnlessToldWhatToDo) {
  WriteRegister();
  ASSERT_EQ(Vesko("learn " + Q("REG.FRM")).exitCode, 0);
  const std::string before = ReadFile(dir.Path("REG.FRM"));
  // Article 2 again in disguise: capitals, SS for ß, an exclamation mark, a lower-case magazine
  // letter and no keywords. It must still count as the same article.
  const std::string repeat = Article("GROSSRECHNER!", "", "Hans Meier", "", " 42", " 5", "m95",
                                     "", "");
  const std::string fresh = Article("Zebra", "", "", "", "  1", " 1", "O96", "", "");
  // Shares page 7, issue 5 and Qu 93 with article 3 but has another title, so it earns a warning
  // and does not count as a duplicate.
  const std::string nearMiss = Article("Kleinrechner", "", "", "", "  7", " 5", "Q93", "", "");
  WriteFile(dir.Path("NEU.ZRI"), repeat + fresh + nearMiss + fresh);

  Result check = Vesko("check " + Q("NEU.ZRI") + " --register " + Q("REG.FRM"));
  // Exit 1 although the format is correct: duplicates alone make the check fail.
  EXPECT_EQ(check.exitCode, 1);
  EXPECT_EQ(check.out,
            "Dateiformat ist korrekt\n"
            "Doppelt: Zeile 1: „GROSSRECHNER!“ steht schon im Register als Artikel 2, "
            "Mirel 5/95, S. 42\n"
            "Doppelt: Zeile 28: „Zebra“ steht schon in Zeile 10 des Nachtrags, Orb 1/96, S. 1\n"
            "Warnung: Zeile 19: „Kleinrechner“ steht an derselben Stelle wie Artikel 3 "
            "„Grafik“, Qu 5/93, S. 7 (cd)\n"
            "4 Artikel, davon 2 doppelt, 1 Warnung\n");
  EXPECT_EQ(ReadFile(dir.Path("REG.FRM")), before);

  Result refused = Vesko("append " + Q("REG.FRM") + " " + Q("NEU.ZRI"));
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(refused.err,
            "2 Artikel aus " + dir.Path("NEU.ZRI") + " stehen schon im Register " +
                dir.Path("REG.FRM") + " oder weiter oben im Nachtrag:\n"
                "Zeile 1: „GROSSRECHNER!“ steht schon im Register als Artikel 2, Mirel 5/95, S. 42\n"
                "Zeile 28: „Zebra“ steht schon in Zeile 10 des Nachtrags, Orb 1/96, S. 1\n"
                "Nichts angefügt. --duplicates=skip fügt nur die neuen Artikel an, "
                "--duplicates=allow alle.\n");
  EXPECT_EQ(ReadFile(dir.Path("REG.FRM")), before);

  Result skipped = Vesko("append --duplicates=skip " + Q("REG.FRM") + " " + Q("NEU.ZRI"));
  EXPECT_EQ(skipped.exitCode, 0) << skipped.err;
  // Skipping keeps the order of the update and the first copy of fresh, so two articles are added
  // and 3 + 2 = 5 are in the register.
  EXPECT_EQ(ReadFile(dir.Path("REG.FRM")), before + fresh + nearMiss);
  EXPECT_EQ(skipped.out, "Dateiformat ist korrekt\n2 Artikel aus " + dir.Path("NEU.ZRI") +
                             " angefügt und gelernt, 2 als doppelt übersprungen; das Register "
                             "hat jetzt 5 Artikel.\n");
  // The near miss is appended all the same; its warning goes to standard error and leaves the exit
  // code at 0.
  EXPECT_EQ(skipped.err, "Warnung: Zeile 19: „Kleinrechner“ steht an derselben Stelle wie "
                         "Artikel 3 „Grafik“, Qu 5/93, S. 7 (cd)\n");
  Result search = Vesko("search " + Q("REG.FRM") + " --keyword Zebra");
  EXPECT_EQ(search.err, " Gefunden: 1 von 5     Übereinstimmung: 100%\n");

  // Nothing new is no failure, and leaves the register alone.
  const std::string grown = ReadFile(dir.Path("REG.FRM"));
  // Now all four count as duplicates, since fresh and nearMiss entered the register with the
  // previous append. The option's value is given as a separate word this time.
  Result again = Vesko("append --duplicates skip " + Q("REG.FRM") + " " + Q("NEU.ZRI"));
  EXPECT_EQ(again.exitCode, 0) << again.err;
  EXPECT_EQ(again.out, "Keine neuen Artikel in " + dir.Path("NEU.ZRI") +
                           ", 4 als doppelt übersprungen; das Register hat weiterhin 5 Artikel.\n");
  EXPECT_EQ(ReadFile(dir.Path("REG.FRM")), grown);

  Result all = Vesko("append --duplicates=allow " + Q("REG.FRM") + " " + Q("NEU.ZRI"));
  EXPECT_EQ(all.exitCode, 0) << all.err;
  // "allow" appends the update byte for byte, repeats included: 5 + 4 = 9 articles.
  EXPECT_EQ(ReadFile(dir.Path("REG.FRM")), grown + repeat + fresh + nearMiss + fresh);
  EXPECT_NE(all.out.find("4 Artikel aus " + dir.Path("NEU.ZRI") + " angefügt und gelernt, 0 als "
                         "doppelt übersprungen; das Register hat jetzt 9 Artikel."),
            std::string::npos);

  Result wrong = Vesko("append --duplicates=maybe " + Q("REG.FRM") + " " + Q("NEU.ZRI"));
  EXPECT_EQ(wrong.exitCode, 2);
}

// The same update appended again after its learning was cut short is
// finished, not refused, though every article of it repeats the register.
TEST_F(CliTest, TheSameAppendAgainIsFinishedNotRefused) {
  WriteRegister();
  const std::string update = Article("Zebra", "", "", "", "  1", " 1", "O96", "", "");
  // Builds the state an interrupted append leaves: the data file already ends with the update's
  // bytes, but no matrix files have been learned from it.
  WriteFile(dir.Path("REG.FRM"), ReadFile(dir.Path("REG.FRM")) + update);
  WriteFile(dir.Path("NEU.ZRI"), update);
  Result again = Vesko("append " + Q("REG.FRM") + " " + Q("NEU.ZRI"));
  EXPECT_EQ(again.exitCode, 0) << again.err;
  // This message, instead of the list of duplicates, shows that the run was taken as the rest of
  // the earlier append.
  EXPECT_EQ(again.out, "Das Register ist neu gelernt\n");
  EXPECT_EQ(Vesko("search " + Q("REG.FRM") + " --keyword Zebra").exitCode, 0);
}

// The commands as filed against a careless folder: a note kept as NOTES.JRN,
// a copy of the register saved as REG.MT1. Nothing is deleted, and the
// learned register beside them stays whole.
TEST_F(CliTest, DataFilesNamedLikeCompanionFilesAreKept) {
  WriteRegister();
  ASSERT_EQ(Vesko("learn " + Q("REG.FRM")).exitCode, 0);
  // The note holds valid register data, so only its extension can be the reason for the refusals
  // below.
  const std::string note = ReadFile(dir.Path("REG.FRM"));
  WriteFile(dir.Path("NOTES.JRN"), note);
  const std::string mt1 = ReadFile(dir.Path("REG.MT1"));

  // check accepts the name that search and learn refuse.
  EXPECT_EQ(Vesko("check " + Q("NOTES.JRN")).exitCode, 0);
  for (const std::string& command : {"search " + Q("NOTES.JRN") + " --keyword Netz",
                                     "learn " + Q("NOTES.JRN"), "learn " + Q("REG.MT1")}) {
    Result refused = Vesko(command);
    EXPECT_EQ(refused.exitCode, 2) << command;
    EXPECT_EQ(refused.err, "Der Dateiname hat die Erweiterung einer Begleitdatei des Registers!\n");
  }
  EXPECT_EQ(ReadFile(dir.Path("NOTES.JRN")), note);
  EXPECT_EQ(ReadFile(dir.Path("REG.MT1")), mt1);
  EXPECT_EQ(Vesko("search " + Q("REG.FRM") + " --keyword Netzwerk").exitCode, 0);
}

// Faults only the learner used to find are named with their line, and the
// register stays as it was.
TEST_F(CliTest, AppendRefusesWhatTheLearnerWouldRefuse) {
  WriteRegister();
  ASSERT_EQ(Vesko("learn " + Q("REG.FRM")).exitCode, 0);
  const std::string before = ReadFile(dir.Path("REG.FRM"));
  struct Case {
    std::string update;
    std::string message;
  } cases[] = {
      {Article("Eins", "", "", "", "  1", " 1", "O96", "", "") +
           Article("Lang", "", "", "", "  1", " 1", "O96", "", std::string(500, 'k')),
       " in Zeile 10: Formulardatei ist ungültig\n"},
      {"Eins\r\r\r\r  1\r 1\rO96\r\r\r", " in Zeile 1: Zeilenende fehlerhaft (CR LF erwartet)\n"},
  };
  for (const Case& c : cases) {
    WriteFile(dir.Path("NEU.ZRI"), c.update);
    Result refused = Vesko("append " + Q("REG.FRM") + " " + Q("NEU.ZRI"));
    EXPECT_EQ(refused.exitCode, 1);
    // Compares the first line only, its newline included; what follows it is left open. Without a
    // newline npos + 1 wraps to 0, the left side is empty and the test fails.
    EXPECT_EQ(refused.err.substr(0, refused.err.find('\n') + 1),
              "Fehler im Format der Datei " + dir.Path("NEU.ZRI") + c.message);
    EXPECT_EQ(ReadFile(dir.Path("REG.FRM")), before);
  }
  EXPECT_EQ(Vesko("search " + Q("REG.FRM") + " --keyword Netzwerk").exitCode, 0);
}

// A title holding a NUL byte would end at it in the listing, and every later
// field would show a line too low (the magazine as "???"). So the check names
// the line, learning refuses the register and leaves no companion file, and
// only the mended register is learned and listed.
TEST_F(CliTest, ATitleHoldingANulIsNamedByTheCheckAndNeverLearned) {
  const std::string first = Article("Eins", "", "", "", "  1", " 1", "O90", "", "");
  const std::string broken =
      first + Article(std::string("Netz\0werke", 10), "Kabel", "Eva Klein", "ab", "142", "12",
                      "O94", "", "Netzwerk");
  WriteFile(dir.Path("REG.FRM"), broken);

  Result check = Vesko("check " + Q("REG.FRM"));
  EXPECT_EQ(check.exitCode, 1);
  // The quoted line stops at the NUL, so only "Netz" is shown.
  EXPECT_EQ(check.err, "Fehler im Format der Datei " + dir.Path("REG.FRM") +
                           " in Zeile 10: Zeile enthält ein Nullzeichen\nZeile 10: Netz\n");

  Result learn = Vesko("learn " + Q("REG.FRM"));
  // The same fault gives exit 2 from learn but exit 1 from check, and learn names no line.
  EXPECT_EQ(learn.exitCode, 2);
  EXPECT_EQ(learn.err, "Eine Zeile der Formulardatei enthält ein Nullzeichen. Daten überprüfen!\n");
  for (const char* ext : {"MT1", "MT2", "MT3", "IX1", "IX2", "IX3", "$$$"}) {
    EXPECT_FALSE(test::Exists(dir.Path(std::string("REG.") + ext))) << ext;
  }
  EXPECT_EQ(ReadFile(dir.Path("REG.FRM")), broken);

  WriteFile(dir.Path("REG.FRM"), first + Article("Netzwerke", "Kabel", "Eva Klein", "ab", "142",
                                                 "12", "O94", "", "Netzwerk"));
  ASSERT_EQ(Vesko("learn " + Q("REG.FRM")).exitCode, 0);
  Result search = Vesko("search " + Q("REG.FRM") + " --keyword Netzwerk --no-show-keywords");
  EXPECT_EQ(search.out, "Netzwerke\nKabel\nEva Klein\nOrb 12/94, S. 142 (ab)\n\n");
}

// Printing into a file needs no printer: the same bytes a raw queue gets.
TEST_F(CliTest, PrintToAFileWritesThePages) {
  WriteRegister();
  ASSERT_EQ(Vesko("learn " + Q("REG.FRM")).exitCode, 0);
  Result print = Vesko("print " + Q("REG.FRM") + " --editor ab --no-show-keywords --output " +
                       Q("out.prn"));
  ASSERT_EQ(print.exitCode, 0) << print.err;
  EXPECT_EQ(print.err, "Gedruckt: 1 Treffer auf 1 Seite\n");
  // The page is in code page 850 and mostly starts its lines with LF CR. Its head repeats the
  // query: the keyword is empty because only --editor was given, and with no --magazines all four
  // names appear. The hit ends with an indented empty line.
  std::string expected =
      "\n\n\r     Anfrage:\n\r      Schlagwort:        "
      "\n\r      Suchoption:        wortweise "
      "\n\r      Zeitschrift(en):   Orb Mirel Qu Portlin \n\n\n\r"
      "     Netzwerke im B\x81ro\n\r     Kabel und Funk\n\r     Eva Klein\n\r"
      "     Orb 12/94, S. 142 (ab)\n\r     mit Tabelle\n\r     \n\r";
  // Blank lines from the hit down to the page footer. The number belongs to this one hit and its
  // five lines, so a change to the article or the head is likely to need another one.
  for (int i = 0; i < 48; ++i) expected += "\n\r";
  expected += "\r\n" + std::string(35, ' ') + "Seite 1\f\n\r";
  EXPECT_EQ(ReadFile(dir.Path("out.prn")), expected);

  // Never over a file of the register, and either a queue or a file.
  const std::string matrix = ReadFile(dir.Path("REG.MT1"));
  EXPECT_EQ(Vesko("print " + Q("REG.FRM") + " --editor ab --output " + Q("REG.MT1")).exitCode, 2);
  EXPECT_EQ(ReadFile(dir.Path("REG.MT1")), matrix);
  EXPECT_EQ(Vesko("print " + Q("REG.FRM") + " --queue x --output " + Q("out2.prn")).exitCode, 2);
  EXPECT_FALSE(test::Exists(dir.Path("out2.prn")));
}

// Nor over one under another name: the journal's, a second name of a
// companion, a link. No file is made through a link, and a FIFO nobody reads
// does not hold the print.
TEST_F(CliTest, PrintToAFileWritesNoFileOfTheRegister) {
  WriteRegister();
  ASSERT_EQ(Vesko("learn " + Q("REG.FRM")).exitCode, 0);
  // A hard link is the same file under a name with a harmless extension, so it can be recognised
  // only by the file's identity, not by its name.
  ASSERT_EQ(::link(dir.Path("REG.MT1").c_str(), dir.Path("COPY.PRN").c_str()), 0);
  ASSERT_EQ(::symlink("REG.MT1", dir.Path("LINK.PRN").c_str()), 0);
  // The link's target does not exist. Opening the link for writing would create REG.$$$ in the
  // folder, which the closing comparison would show as a new file.
  ASSERT_EQ(::symlink("REG.$$$", dir.Path("DANGLING.PRN").c_str()), 0);
  // Opening a FIFO for writing blocks until there is a reader, so without the refusal this test
  // would hang rather than fail.
  ASSERT_EQ(::mkfifo(dir.Path("FIFO.PRN").c_str(), 0600), 0);
  // Taken after the links are made, so that COPY.PRN and LINK.PRN are in both snapshots.
  const auto before = Files();
  ExpectPrintRefused({
      {"REG.FRM.JRN", "Der Dateiname hat die Erweiterung einer Begleitdatei des Registers!"},
      {"COPY.PRN", "Die Datei ist eine Eingabedatei dieses Befehls!"},
      {"LINK.PRN", "Die Datei ist keine gewöhnliche Datei!"},
      {"DANGLING.PRN", "Die Datei ist keine gewöhnliche Datei!"},
      {"FIFO.PRN", "Die Datei ist keine gewöhnliche Datei!"},
  });
  EXPECT_EQ(Files(), before);
}

// Two registers in one folder: the hits of one printed "into" the other's
// data file or matrix file by a slip of the hand. Both are refused, and every
// byte of both registers stays.
TEST_F(CliTest, PrintToAFileNeverOverwritesAnotherRegister) {
  WriteRegister();
  WriteFile(dir.Path("B.FRM"), Article("Zweites Register", "", "", "", "  1", " 1", "O90", "", ""));
  ASSERT_EQ(Vesko("learn " + Q("REG.FRM")).exitCode, 0);
  ASSERT_EQ(Vesko("learn " + Q("B.FRM")).exitCode, 0);
  const auto before = Files();
  ExpectPrintRefused({
      {"B.FRM", "Die Datei ist die Formulardatei eines Registers!"},
      {"B.MT1", "Der Dateiname hat die Erweiterung einer Begleitdatei des Registers!"},
  });
  EXPECT_EQ(Files(), before);
  // Beyond equal bytes, the other register can still be searched.
  EXPECT_EQ(Vesko("search " + Q("B.FRM") + " --keyword Register").exitCode, 0);
}

}  // namespace
}  // namespace vesko
