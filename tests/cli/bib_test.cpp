// vesko search --format and vesko import: the formats read back by real
// consumers, the round trip through BibTeX and RIS, and what import refuses.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>

#include "bib_export.h"
#include "bib_format.h"
#include "bib_import.h"
#include "cp850_text.h"
#include "register_generator.h"
#include "test_util.h"

namespace vesko {
namespace {

using test::ReadFile;
using test::TempDir;
using test::WriteFile;

struct Result {
  int exitCode;  // -1 when the process did not exit by itself (a crash)
  std::string out;
  std::string err;
};

std::vector<ArticleRecord> SplitRegister(const std::string& bytes) {
  std::vector<std::string> lines;
  for (std::size_t pos = 0; pos < bytes.size();) {
    std::size_t end = bytes.find("\r\n", pos);
    lines.push_back(bytes.substr(pos, end - pos));
    pos = end + 2;
  }
  std::vector<ArticleRecord> articles;
  for (std::size_t i = 0; i + 9 <= lines.size(); i += 9) {
    articles.push_back({lines[i], lines[i + 1], lines[i + 2], lines[i + 3], lines[i + 4], lines[i + 5],
                        lines[i + 6], lines[i + 7], lines[i + 8]});
  }
  return articles;
}

// The magazine letter comes back in capitals: its case means nothing.
std::string CapitalLetters(const std::string& registerBytes) {
  std::string out;
  for (ArticleRecord a : SplitRegister(registerBytes)) {
    a.magazineLine[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(a.magazineLine[0])));
    for (const std::string* line : {&a.title, &a.subtitle, &a.authors, &a.editor, &a.page, &a.issue,
                                    &a.magazineLine, &a.note, &a.keywords}) {
      out += *line + "\r\n";
    }
  }
  return out;
}

class BibTest : public ::testing::Test {
 protected:
  Result Run(const std::string& command) {
    std::string line = command + " >'" + dir.Path("stdout") + "' 2>'" + dir.Path("stderr") + "' </dev/null";
    int status = std::system(line.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFile(dir.Path("stdout")),
            ReadFile(dir.Path("stderr"))};
  }
  Result Vesko(const std::string& args) { return Run(std::string("'") + VESKO_BINARY + "' " + args); }
  std::string Q(const std::string& name) { return "'" + dir.Path(name) + "'"; }

  std::string Export(const char* format, const std::vector<ArticleRecord>& articles) {
    std::string out;
    bib::ReferenceWriter writer(*bib::ExportFormatNamed(format), [&out](std::string_view text) { out += text; });
    for (const ArticleRecord& a : articles) writer.Add(a);
    writer.Finish();
    return out;
  }

  TempDir dir;
};

// Articles with what each format must escape or quote; code page 850 bytes.
std::vector<ArticleRecord> AwkwardArticles() {
  return {
      {"Tips & Tricks: 50% mehr {Tempo} f\x81r C# mit $HOME_DIR", "Von \"A\" -- nach ~B^ \\ Ende",
       "Karl von der Heide, Jean de Gaulle und J\x94rg M\x81ller", "ab", "142", "12", "O94",
       "Note, mit \"Komma\"", "Speicher, Netz"},
      {"Stra\xE1" "en", "", "Mary Smith and John Brown", "", " 42", " 5", "m05", "", ""},
      {"Zweites Heft", "", "J\x94rg M\x81ller", "cd", "142", "12", "P94", "", ""},
      {"Ohne Autor", "", "", "", "   ", "  ", "Q70", "", ""},
      // BibTeX would split this name at its "And".
      {"Ein Name", "", "Peter And Paul", "", "  1", " 1", "O99", "", ""},
  };
}

TEST_F(BibTest, RoundTripThroughBibtexAndRisGivesTheSameArticles) {
  const std::string generated = demo::GenerateRegister(400, 7);
  std::vector<ArticleRecord> articles = SplitRegister(generated);
  ASSERT_EQ(articles.size(), 400u);
  for (auto [format, name] : {std::pair{"bibtex", "all.bib"},
                              std::pair{"ris", "all.ris"}}) {
    SCOPED_TRACE(name);
    WriteFile(dir.Path(name), Export(format, articles));
    Result imported = Vesko("import " + Q(name) + " -o " + Q("back.ZRI"));
    EXPECT_EQ(imported.exitCode, 0) << imported.err;
    EXPECT_EQ(imported.err, "400 übernommen, 0 übersprungen, 0 gekürzt\n");
    EXPECT_EQ(ReadFile(dir.Path("back.ZRI")), CapitalLetters(generated));
    Result check = Vesko("check " + Q("back.ZRI"));
    EXPECT_EQ(check.exitCode, 0) << check.err;
  }
  // The awkward articles too: escapes, particles, a name with a comma, no author.
  WriteFile(dir.Path("awkward.bib"), Export("bibtex", AwkwardArticles()));
  std::string expected;
  for (const ArticleRecord& a : AwkwardArticles()) expected += CapitalLetters(
      a.title + "\r\n" + a.subtitle + "\r\n" + a.authors + "\r\n" + a.editor + "\r\n" + a.page + "\r\n" +
      a.issue + "\r\n" + a.magazineLine + "\r\n" + a.note + "\r\n" + a.keywords + "\r\n");
  Result awkward = Vesko("import " + Q("awkward.bib"));
  EXPECT_EQ(awkward.exitCode, 0) << awkward.err;
  EXPECT_EQ(awkward.out, expected);
}

// A register that joins its names by commas (or semicolons, or "&") gets
// them back so from every format, not with an "und" put in.
TEST_F(BibTest, AuthorsKeepTheRegistersOwnSeparatorThroughEveryFormat) {
  const std::vector<ArticleRecord> articles = {
      {"Eins", "", "Anna Alt, Bert Bach", "", "  1", " 1", "O94", "", ""},
      {"Zwei", "", "Anna Alt; Bert Bach; Carl Cramer", "", "  2", " 1", "O94", "", ""},
      {"Drei", "", "Anna Alt & Bert Bach", "", "  3", " 1", "O94", "", ""},
      {"Vier", "", "Anna Alt, Bert Bach und Carl Cramer", "", "  4", " 1", "O94", "", ""},
  };
  std::string expected;
  for (const ArticleRecord& a : articles) expected += EncodeArticle(a);
  for (auto [format, name] : {std::pair{"bibtex", "a.bib"}, std::pair{"ris", "a.ris"},
                              std::pair{"csl-json", "a.json"}}) {
    SCOPED_TRACE(name);
    WriteFile(dir.Path(name), Export(format, articles));
    Result imported = Vesko("import " + Q(name));
    EXPECT_EQ(imported.exitCode, 0) << imported.err;
    EXPECT_EQ(imported.out, expected);
  }
}

// A cell a spreadsheet would run as a formula is written as text.
TEST_F(BibTest, CsvCellsNeverStartAFormula) {
  const std::vector<ArticleRecord> articles = {
      {"=HYPERLINK(\"x\")", "+49 Vorwahl", "@Karl", "-ab", " 12", " 3", "O94", "-- Notiz, lang", "a=b"},
  };
  const std::string csv = Export("csv", articles);
  const std::string row = csv.substr(csv.find("\r\n") + 2);
  EXPECT_EQ(row, "Karl1994-12,\"'=HYPERLINK(\"\"x\"\")\",'+49 Vorwahl,'@Karl,'-ab,Orb,1994,3,12,a=b,"
                 "\"'-- Notiz, lang\"\r\n");
}

// One entry with 100,000 authors: as many whole names as fit, and the rest
// told, without building the line anew for every name dropped.
TEST_F(BibTest, ImportOfAnEntryWithVeryManyAuthorsKeepsTheNamesThatFit) {
  std::string ris = "TY  - JOUR\nID  - viele\nTI  - Alle\nJO  - Orb\nPY  - 1994\n";
  for (int i = 0; i < 100000; ++i) ris += "AU  - Name" + std::to_string(i) + ", A.\n";
  WriteFile(dir.Path("many.ris"), ris + "ER  - \n");
  const Result imported = Vesko("import " + Q("many.ris"));
  EXPECT_EQ(imported.exitCode, 0) << imported.err;
  const std::string authors = SplitRegister(imported.out).at(0).authors;
  EXPECT_EQ(authors.substr(0, 24), "A. Name0, A. Name1, A. N");
  EXPECT_TRUE(authors.ends_with(" u. a.")) << authors;
  EXPECT_LE(authors.size(), 130u);
  EXPECT_GT(authors.size(), 130u - 11) << "room left for one more name";
  EXPECT_NE(imported.err.find("viele: gekürzt: Autoren: 12 von 100000 Namen"), std::string::npos)
      << imported.err;
}

TEST_F(BibTest, KeysAreStableAndUniqueWithinTheOutput) {
  std::string bibtex = Export("bibtex", AwkwardArticles());
  EXPECT_NE(bibtex.find("@article{Heide1994-142,\n"), std::string::npos) << bibtex;
  EXPECT_NE(bibtex.find("@article{Smith2005-42,\n"), std::string::npos);
  EXPECT_NE(bibtex.find("@article{Mueller1994-142,\n"), std::string::npos);
  EXPECT_NE(bibtex.find("@article{NN1970,\n"), std::string::npos);
  std::vector<ArticleRecord> twice = AwkwardArticles();
  twice.push_back(twice[2]);
  twice.push_back(twice[2]);
  bibtex = Export("bibtex", twice);
  EXPECT_NE(bibtex.find("@article{Mueller1994-142b,\n"), std::string::npos);
  EXPECT_NE(bibtex.find("@article{Mueller1994-142c,\n"), std::string::npos);
  EXPECT_EQ(bibtex, Export("bibtex", twice));

  // A data file that never went through the check: the key keeps the page's
  // digits only, and the year is read as the index reads it (blanks skipped).
  bibtex = Export("bibtex", {{"T", "", "", "", "1,2", " 1", "P 5", "", ""}});
  EXPECT_NE(bibtex.find("@article{NN2005-12,\n"), std::string::npos) << bibtex;
  EXPECT_NE(bibtex.find("year = {2005}"), std::string::npos) << bibtex;
}

// BibTeX counts every brace, escaped or not: a lone brace anywhere must
// neither end its field early nor swallow the fields after it.
TEST_F(BibTest, UnbalancedBracesStayInsideTheirBibtexField) {
  const std::vector<ArticleRecord> articles = {
      {"Netz {offen", "zu} \\{ ~^ #$%&_", "J\x94rg {M\x81ller und Eva} Klein", "ab", "142", "12", "O94",
       "Note }} {", "a}, b{"},
      {"Zweiter {{ Titel", "", "", "", " 42", " 5", "M05", "", ""},
  };
  WriteFile(dir.Path("braces.bib"), Export("bibtex", articles));
  Result back = Vesko("import " + Q("braces.bib"));
  EXPECT_EQ(back.exitCode, 0) << back.err;
  EXPECT_EQ(back.out, CapitalLetters(EncodeArticle(articles[0]) + EncodeArticle(articles[1])));

  WriteFile(dir.Path("doc.md"), "---\nnocite: '@*'\n---\n");
  Result pandoc = Run("pandoc --citeproc -t plain --wrap=none --bibliography=" + Q("braces.bib") + " " +
                      Q("doc.md"));
  ASSERT_EQ(pandoc.exitCode, 0) << pandoc.err;
  EXPECT_EQ(pandoc.err, "");
  for (const char* text : {"Netz {offen", "{{ Titel", "Orb", "Mirel", "2005"}) {
    EXPECT_NE(pandoc.out.find(text), std::string::npos) << text << "\n" << pandoc.out;
  }
}

// pandoc reads BibTeX and CSL JSON and formats the references with its
// citation processor; Python's csv module reads the CSV.
TEST_F(BibTest, ConsumersReadEveryFormat) {
  std::vector<ArticleRecord> articles = AwkwardArticles();
  WriteFile(dir.Path("refs.bib"), Export("bibtex", articles));
  WriteFile(dir.Path("refs.json"), Export("csl-json", articles));
  WriteFile(dir.Path("refs.csv"), Export("csv", articles));
  WriteFile(dir.Path("doc.md"), "---\nnocite: '@*'\n---\n");
  for (const char* bibliography : {"refs.bib", "refs.json"}) {
    SCOPED_TRACE(bibliography);
    Result pandoc = Run("pandoc --citeproc -t plain --wrap=none --bibliography=" + Q(bibliography) + " " +
                        Q("doc.md"));
    ASSERT_EQ(pandoc.exitCode, 0) << pandoc.err;
    EXPECT_EQ(pandoc.err, "");  // pandoc warns about every field it cannot read
    for (const char* text : {"Tips & Tricks: 50% mehr {Tempo} für C# mit $HOME_DIR", "Heide", "Müller",
                             "Smith", "Orb", "Mirel", "142", "Straßen", "1994", "2005"}) {
      EXPECT_NE(pandoc.out.find(text), std::string::npos) << text << "\n" << pandoc.out;
    }
  }
  const std::string script =
      "import csv, sys\n"
      "rows = list(csv.reader(open(sys.argv[1], newline='', encoding='utf-8'), strict=True))\n"
      "assert rows[0] == ['key','title','subtitle','authors','editor','magazine','year','issue','page',"
      "'keywords','note'], rows[0]\n"
      "assert len(rows) == 6, len(rows)\n"
      "r = rows[1]\n"
      "assert r[2] == 'Von \"A\" -- nach ~B^ \\\\ Ende', r[2]\n"
      "assert r[3] == 'Karl von der Heide, Jean de Gaulle und Jörg Müller', r[3]\n"
      "assert r[5:9] == ['Orb', '1994', '12', '142'], r[5:9]\n"
      "assert r[10] == 'Note, mit \"Komma\"', r[10]\n"
      "assert rows[4][5:9] == ['Qu', '1970', '', ''], rows[4]\n"
      "print('ok')\n";
  WriteFile(dir.Path("check.py"), script);
  Result python = Run("python3 " + Q("check.py") + " " + Q("refs.csv"));
  EXPECT_EQ(python.out, "ok\n") << python.err;
}

TEST_F(BibTest, SearchWritesTheListingsHitsInItsOrder) {
  WriteFile(dir.Path("REG.FRM"), demo::GenerateRegister(200, 3));
  ASSERT_EQ(Vesko("learn " + Q("REG.FRM")).exitCode, 0);
  const std::string query = "search " + Q("REG.FRM") + " --keyword Speicher --no-show-keywords";
  Result text = Vesko(query);
  Result ris = Vesko(query + " --format ris");
  Result csv = Vesko(query + " --format=csv");
  ASSERT_EQ(text.exitCode, 0);
  EXPECT_EQ(ris.exitCode, 0);
  EXPECT_EQ(ris.err, text.err);  // the same status line
  // Every hit's reference line, in order, against the formats' magazine and page.
  std::vector<std::string> fromText, fromRis, fromCsv;
  for (std::size_t pos = 0; (pos = text.out.find(", S. ", pos)) != std::string::npos; ++pos) {
    std::size_t start = text.out.rfind('\n', pos) + 1;
    std::size_t blank = text.out.find(' ', start);
    std::size_t end = text.out.find_first_of(" \n", pos + 5);
    fromText.push_back(text.out.substr(start, blank - start) + " " + text.out.substr(pos + 5, end - pos - 5));
  }
  std::string journal;
  for (std::size_t pos = 0; pos < ris.out.size();) {
    std::size_t end = ris.out.find("\r\n", pos);
    std::string line = ris.out.substr(pos, end - pos);
    pos = end + 2;
    if (line.starts_with("JF  - ")) journal = line.substr(6);
    if (line.starts_with("SP  - ")) fromRis.push_back(journal + " " + line.substr(6));
  }
  EXPECT_GT(fromText.size(), 3u);
  EXPECT_EQ(fromRis, fromText);
  std::size_t rows = 0;
  for (char c : csv.out) rows += c == '\n';
  EXPECT_EQ(rows, fromText.size() + 1);

  EXPECT_EQ(Vesko(query + " --format pdf").exitCode, 2);

  // Output that cannot be written (a full disk) is a failure, not a found list.
  for (const char* format : {"text", "bibtex", "csl-json"}) {
    SCOPED_TRACE(format);
    Result full = Run("{ '" + std::string(VESKO_BINARY) + "' " + query + " --format " + format + " >/dev/full; }");
    EXPECT_EQ(full.exitCode, 2);
    EXPECT_EQ(full.err, "Nicht genügend Speicherplatz auf dem Datenträger!\n");
  }
}

TEST_F(BibTest, ImportMapsBibtexAndReportsWhatDoesNotFit) {
  WriteFile(dir.Path("in.bib"),
            "@string{orb = \"Or\" # \"b\"}\n"
            "@comment{anything}\n"
            "@article{good, author = {J{\\\"o}rg M\\\"uller and Stra\\ss{}er, Hans and others},\n"
            "  title = {{Nested {Braces}} and \\emph{TeX}}, journal = orb, year = 1994,\n"
            "  number = {3}, pages = {12--19}, keywords = {a, b}, note = {Heft {\\'e}t\\'e}}\n"
            "@article{mapped, title = {Ein \\v{C}ech-Komplex}, journal = {Journal of Tests},\n"
            "  year = {2001}, number = {7-8}, pages = {999}, langid = {english},\n"
            "  author = {Mary Smith and John Brown}}\n"
            "@article{long, title = {" + std::string(30, 'w') + " " + std::string(110, 'x') + "},\n"
            "  journal = {Qu}, year = 1999}\n"
            "@book{abook, title = {Ein Buch}, year = 1999}\n"
            "@article{noyear, journal = {Orb}, pages = {1}}\n"
            "@article{bigpage, journal = {Orb}, year = 1990, pages = {1000--1002}}\n"
            "@article{bigissue, journal = {Orb}, year = 1990, number = 100}\n"
            "@article{old, journal = {Orb}, year = 1969}\n"
            "@article{unknown, journal = {Other}, year = 1990}\n");
  Result r = Vesko("import " + Q("in.bib") + " --magazine 'Journal of Tests=m' -o " + Q("up.ZRI"));
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(ReadFile(dir.Path("up.ZRI")),
            "Nested Braces and TeX\r\n\r\nJ\x94rg M\x81ller, Hans Stra\xE1" "er u. a.\r\n\r\n 12\r\n 3\r\n"
            "O94\r\nHeft \x82t\x82\r\na, b\r\n"
            "Ein Cech-Komplex\r\n\r\nMary Smith and John Brown\r\n\r\n999\r\n 7\r\nM01\r\n\r\n\r\n" +
                std::string(30, 'w') + "\r\n\r\n\r\n\r\n   \r\n  \r\nQ99\r\n\r\n\r\n");
  EXPECT_EQ(r.err,
            "mapped: gekürzt: Heft \"7-8\" als 7; Zeichen ersetzt: Č→C\n"
            "long: gekürzt: Titel von 141 auf 30 Zeichen\n"
            "abook: übersprungen: kein Zeitschriftenartikel (@book)\n"
            "noyear: übersprungen: Jahr fehlt\n"
            "bigpage: übersprungen: Seite 1000 über 999\n"
            "bigissue: übersprungen: Heft 100 über 99\n"
            "old: übersprungen: Jahr 1969 liegt nicht zwischen 1970 und 2069\n"
            "unknown: übersprungen: Zeitschrift \"Other\" ohne Buchstaben (--magazine NAME=BUCHSTABE)\n"
            "3 übernommen, 6 übersprungen, 2 gekürzt\n");
  EXPECT_EQ(Vesko("check " + Q("up.ZRI")).exitCode, 0);
  ASSERT_EQ(Vesko("append " + Q("NEW.FRM") + " " + Q("up.ZRI")).exitCode, 0);
  Result search = Vesko("search " + Q("NEW.FRM") + " --author Müller --no-show-keywords");
  EXPECT_EQ(search.exitCode, 0);
  EXPECT_NE(search.out.find("Orb 3/94, S. 12"), std::string::npos) << search.out;
}

TEST_F(BibTest, ImportReadsRisAndCslJson) {
  WriteFile(dir.Path("in.ris"),
            "\xEF\xBB\xBFTY  - JOUR\r\nID  - r1\r\nAU  - von der Heide, Karl\r\nAU  - Smith, J., Jr.\r\n"
            "TI  - Ein langer\r\n  umbrochener Titel\r\nT2  - Orb\r\nPY  - 1995///\r\nIS  - 4\r\n"
            "SP  - 7\r\nEP  - 9\r\nKW  - eins\r\nKW  - zwei\r\nN1  - Notiz\r\nER  - \r\n"
            "TY  - JOUR\r\nID  - r2\r\nTI  - Titel\r\nT2  - Untertitel\r\nJO  - Mirel\r\nPY  - 2003\r\n"
            "ER  - \r\n"
            "TY  - BOOK\r\nID  - r3\r\nER  - \r\n"
            "TY  - JOUR\r\nID  - r4\r\nJO  - Qu\r\n");
  Result ris = Vesko("import " + Q("in.ris"));
  EXPECT_EQ(ris.exitCode, 1);
  EXPECT_EQ(ris.out,
            "Ein langer umbrochener Titel\r\n\r\nKarl von der Heide und J. Smith Jr.\r\n\r\n  7\r\n 4\r\n"
            "O95\r\nNotiz\r\neins, zwei\r\n"
            "Titel\r\nUntertitel\r\n\r\n\r\n   \r\n  \r\nM03\r\n\r\n\r\n");
  EXPECT_EQ(ris.err,
            "r3: übersprungen: kein Zeitschriftenartikel (TY BOOK)\n"
            "r4: übersprungen: Eintrag ohne \"ER  - \" am Ende\n"
            "2 übernommen, 2 übersprungen, 0 gekürzt\n");

  WriteFile(dir.Path("in.json"),
            R"([{"id": "j1", "type": "article-journal", "title": "Über \"JSON\"",
                 "author": [{"family": "Müller", "given": "Jörg"}, {"literal": "Gruppe X"}],
                 "container-title": "Portlin", "issued": {"date-parts": [[1988, 5]]},
                 "issue": 11, "page": "100-110", "language": "en-US", "keyword": "k"},
                {"id": 2, "type": "book", "title": "B"},
                {"id": "j3", "type": "article-magazine", "container-title": "Qu",
                 "issued": {"raw": "2010"}, "page": 5}])");
  Result json = Vesko("import " + Q("in.json"));
  EXPECT_EQ(json.exitCode, 1);
  EXPECT_EQ(json.out,
            "\x9A" "ber \"JSON\"\r\n\r\nJ\x94rg M\x81ller and Gruppe X\r\n\r\n100\r\n11\r\nP88\r\n\r\nk\r\n"
            "\r\n\r\n\r\n\r\n  5\r\n  \r\nQ10\r\n\r\n\r\n");
  EXPECT_EQ(json.err,
            "2: übersprungen: kein Zeitschriftenartikel (book)\n"
            "2 übernommen, 1 übersprungen, 0 gekürzt\n");
}

// A hostile or broken file gives a message and a failure code, never a crash.
// Articles typed in a text editor: the register's own bytes come back, with
// LF or CR LF line ends alike.
TEST_F(BibTest, ArticlesWrittenInATextEditorComeBackByteForByte) {
  const std::string generated = demo::GenerateRegister(300, 11);
  std::string utf8 = Cp850ToUtf8(generated);
  std::string lf;
  for (char c : utf8) {
    if (c != '\r') lf += c;
  }
  for (auto [name, text] : {std::pair{"lf.txt", lf}, std::pair{"crlf.TXT", "\xEF\xBB\xBF" + utf8}}) {
    SCOPED_TRACE(name);
    WriteFile(dir.Path(name), text);
    Result imported = Vesko("import " + Q(name) + " -o " + Q("back.ZRI"));
    EXPECT_EQ(imported.exitCode, 0) << imported.err;
    EXPECT_EQ(imported.err, "300 übernommen, 0 übersprungen, 0 gekürzt\n");
    EXPECT_EQ(ReadFile(dir.Path("back.ZRI")), generated);
  }
}

// What code page 850 cannot hold, or a line the data file's rules refuse, is
// never replaced or cut: the article is left out and its line told.
TEST_F(BibTest, ATextArticleThatDoesNotFitIsRefusedWithItsLine) {
  const std::string good = "Titel\nUntertitel\nJörg Müller\nab\n 12\n 3\nO94\nNotiz\nSchlagwort\n";
  WriteFile(dir.Path("in.txt"),
            good +                                                               // lines 1-9
            "Čapek\n\n\n\n  1\n 1\nO94\n\n\n" +                               // 10: a letter 850 lacks
            "T\n\n\n\n1\n 1\nO94\n\n\n" +                                     // 23: page not right-aligned
            std::string(131, 'x') + "\n\n\n\n  1\n 1\nX94\n\n\n" +            // 28: title too long
            "T\n\n\n\n  1\n 1\nM\xFF" "0\n\n\n" +                           // 43: not UTF-8
            "T\nnur zwei Zeilen\n");
  Result imported = Vesko("import " + Q("in.txt"));
  EXPECT_EQ(imported.exitCode, 1);
  EXPECT_EQ(imported.out,
            "Titel\r\nUntertitel\r\nJ\x94rg M\x81ller\r\nab\r\n 12\r\n 3\r\nO94\r\nNotiz\r\nSchlagwort\r\n");
  EXPECT_EQ(imported.err,
            "Artikel ab Zeile 10: übersprungen: Zeile 10: „Č“ (U+010C) fehlt in Codepage 850\n"
            "Artikel ab Zeile 19: übersprungen: Zeile 23: Seiteneintrag fehlerhaft (genau 3 Ziffern oder "
            "Leerzeichen, rechtsbündig)\n"
            "Artikel ab Zeile 28: übersprungen: Zeile 28: Titeleintrag fehlerhaft (höchstens 130 Zeichen)\n"
            "Artikel ab Zeile 37: übersprungen: Zeile 43: kein gültiges UTF-8\n"
            "Artikel ab Zeile 46: übersprungen: unvollständig: 2 von 9 Zeilen\n"
            "1 übernommen, 5 übersprungen, 0 gekürzt\n");
}

TEST_F(BibTest, BrokenInputFailsWithAMessage) {
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  const struct {
    const char* name;
    std::string content;
    int exitCode;
  } kCases[] = {
      {"trunc.json", "[{\"id\": \"a\", \"title\": \"x", 2},
      {"deep.json", deep, 2},
      {"scalar.json", "42", 2},
      {"empty.json", "", 2},
      {"binary.ris", std::string("\x00\x01TY  -\xff\xfe", 10), 2},
      {"badutf.json", "[{\"title\": \"\xc3\x28\"}]", 2},
      {"braces.bib", "@article{k, title = {{{{{unbalanced}, journal={Orb}, year=1990}\n@article{", 1},
      {"junk.bib", std::string(5000, '@') + std::string(5000, '{') + "\x00\xff", 1},
      // The parser aborts at a NUL byte; only its child process goes down.
      {"nul.bib", std::string("@article{k, title={a\x00" "b}, journal={Orb}, year=1990}", 50), 2},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    WriteFile(dir.Path(c.name), c.content);
    Result r = Vesko("import " + Q(c.name) + " -o " + Q("out.ZRI"));
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    EXPECT_NE(r.err, "");
    for (const char* english : {"parse error", "syntax error", "type must be", "invalid"}) {
      EXPECT_EQ(r.err.find(english), std::string::npos) << r.err;  // German only
    }
    if (test::Exists(dir.Path("out.ZRI"))) {
      EXPECT_EQ(Vesko("check " + Q("out.ZRI")).exitCode, 0);
      std::filesystem::remove(dir.Path("out.ZRI"));
    }
  }
  // @string macros that double at every line: a few hundred bytes that would
  // grow to gigabytes, and a title of a few MiB. Such a field is refused
  // before it is built, and told; it never comes through as an empty title.
  std::string macros = "@string{s0 = \"xxxxxxxxxxxxxxxx\"}\n";
  for (int i = 1; i <= 34; ++i) {
    macros += "@string{s" + std::to_string(i) + " = s" + std::to_string(i - 1) + " # s" +
              std::to_string(i - 1) + "}\n";
    if (i == 20) WriteFile(dir.Path("wide.bib"), macros);
  }
  WriteFile(dir.Path("deep.bib"), macros + "@article{k, title = s34, journal = {Orb}, year = 1990}\n");
  std::string wide = ReadFile(dir.Path("wide.bib"));
  for (int i = 0; i < 10; ++i) wide += "@article{k" + std::to_string(i) + ", title = s20, journal = {Orb}, year = 1990}\n";
  WriteFile(dir.Path("wide.bib"), wide);
  WriteFile(dir.Path("long.bib"), "@string{s0 = {kurz}}\n@article{k, title = {" + std::string(3 << 20, 'x') +
                                      "}, journal = {Orb}, year = 1990}\n"
                                      "@article{ok, title = s0, journal = {Orb}, year = 1990}\n");
  for (const char* name : {"deep.bib", "wide.bib", "long.bib"}) {
    SCOPED_TRACE(name);
    Result r = Vesko("import " + Q(name));
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.err.find(": übersprungen: Feld title länger als 1 MiB\n"), std::string::npos) << r.err;
    // Only the entry with a short title is taken; none with an empty one.
    EXPECT_EQ(r.out, name == std::string("long.bib") ? "kurz\r\n\r\n\r\n\r\n   \r\n  \r\nO90\r\n\r\n\r\n" : "");
  }

  // Tiny entries by the hundred thousand: each would cost far more memory
  // than its bytes (a 32 MiB file took gigabytes), so a file is refused
  // beyond a bound no bibliography reaches.
  std::string ris, json = "[", bib;
  for (int i = 0; i <= 100000; ++i) {
    ris += "TY  - JOUR\nER  - \n";
    json += i == 0 ? "{}" : ",{}";
    bib += "@a{k,}\n";
  }
  WriteFile(dir.Path("many.ris"), ris);
  WriteFile(dir.Path("many.json"), json + "]");
  WriteFile(dir.Path("many.bib"), bib);
  for (const char* name : {"many.ris", "many.json", "many.bib"}) {
    SCOPED_TRACE(name);
    Result r = Vesko("import " + Q(name) + " -o " + Q("out.ZRI"));
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("mehr als 100000 Einträge"), std::string::npos) << r.err.substr(0, 300);
  }

  // A key is shown without the terminal escape it carries.
  WriteFile(dir.Path("escape.ris"), "TY  - JOUR\nID  - \x1b[2Jkey\nJO  - Orb\nER  - \n");
  Result escape = Vesko("import " + Q("escape.ris"));
  EXPECT_EQ(escape.exitCode, 1);
  EXPECT_EQ(escape.err, "?[2Jkey: übersprungen: Jahr fehlt\n0 übernommen, 1 übersprungen, 0 gekürzt\n"
                        "Keine Artikel übernommen, keine Ausgabe geschrieben\n");

  ASSERT_EQ(::mkfifo(dir.Path("fifo.bib").c_str(), 0600), 0);
  Result fifo = Vesko("import " + Q("fifo.bib"));
  EXPECT_EQ(fifo.exitCode, 2);
  EXPECT_NE(fifo.err.find("keine reguläre Datei"), std::string::npos) << fifo.err;
}

TEST_F(BibTest, OutputNeverReplacesARegistersFilesNorFollowsALink) {
  WriteFile(dir.Path("in.bib"), "@article{k, journal={Orb}, year=1990, title={T}}\n");
  WriteFile(dir.Path("REG.FRM"), "register");
  WriteFile(dir.Path("LEARNED.ZRI"), "learned");
  WriteFile(dir.Path("LEARNED.IX1"), "index");
  std::filesystem::create_symlink(dir.Path("nowhere.ZRI"), dir.Path("dangling.ZRI"));
  std::filesystem::create_directory(dir.Path("folder.ZRI"));
  for (const char* target : {"REG.FRM", "REG.MT1", "REG.jrn", "LEARNED.ZRI", "dangling.ZRI", "folder.ZRI"}) {
    SCOPED_TRACE(target);
    Result r = Vesko("import " + Q("in.bib") + " -o " + Q(target));
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err, "");
  }
  EXPECT_EQ(ReadFile(dir.Path("REG.FRM")), "register");
  EXPECT_EQ(ReadFile(dir.Path("LEARNED.ZRI")), "learned");
  EXPECT_FALSE(test::Exists(dir.Path("REG.MT1")));
  EXPECT_FALSE(test::Exists(dir.Path("nowhere.ZRI")));

  // An earlier update is replaced whole; no temporary file stays behind.
  WriteFile(dir.Path("old.ZRI"), "old");
  EXPECT_EQ(Vesko("import " + Q("in.bib") + " -o " + Q("old.ZRI")).exitCode, 0);
  EXPECT_EQ(ReadFile(dir.Path("old.ZRI")), "T\r\n\r\n\r\n\r\n   \r\n  \r\nO90\r\n\r\n\r\n");
  auto hiddenFiles = [this] {
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.root())) files += entry.path().filename().string()[0] == '.';
    return files;
  };
  EXPECT_EQ(hiddenFiles(), 0u);

  // A file without articles writes nothing and deletes nothing: an older
  // update under the name stays, is named as not this import's, and the exit
  // status stops a script from appending it again.
  WriteFile(dir.Path("none.bib"), "@comment{nothing here}\n");
  WriteFile(dir.Path("stale.ZRI"), "T\r\n\r\n\r\n\r\n   \r\n  \r\nO90\r\n\r\n\r\n");
  Result none = Vesko("import " + Q("none.bib") + " -o " + Q("stale.ZRI"));
  EXPECT_EQ(none.exitCode, 1) << none.err;
  EXPECT_EQ(ReadFile(dir.Path("stale.ZRI")), "T\r\n\r\n\r\n\r\n   \r\n  \r\nO90\r\n\r\n\r\n");
  EXPECT_EQ(none.err, "0 übernommen, 0 übersprungen, 0 gekürzt\n"
                      "Keine Artikel übernommen, keine Ausgabe geschrieben\n"
                      "Die vorhandene Datei " + dir.Path("stale.ZRI") +
                      " bleibt unverändert; sie stammt nicht aus diesem Import\n");

  // A signal that would end vesko while the temporary file exists (here the
  // file size limit's) waits until it is gone: the old update stays whole.
  std::string many;
  for (int i = 0; i < 50; ++i) many += "@article{k" + std::to_string(i) + ", journal={Orb}, year=1990, title={T}}\n";
  WriteFile(dir.Path("many.bib"), many);
  Result limited = Run("ulimit -f 1; '" + std::string(VESKO_BINARY) + "' import " + Q("many.bib") + " -o " + Q("old.ZRI"));
  EXPECT_EQ(limited.exitCode, 2) << limited.err;
  EXPECT_NE(limited.err.find("kann nicht geschrieben werden"), std::string::npos) << limited.err;
  EXPECT_EQ(ReadFile(dir.Path("old.ZRI")), "T\r\n\r\n\r\n\r\n   \r\n  \r\nO90\r\n\r\n\r\n");
  EXPECT_EQ(hiddenFiles(), 0u);
}

// "-o" given the bibliography's own name, straight or through a second name:
// refused before anything is read, whether the file has articles to take or
// none, and every file keeps its bytes.
TEST_F(BibTest, OutputIsNeverTheInput) {
  WriteFile(dir.Path("refs.bib"), "@article{k, journal={Orb}, year=1990, title={T}}\n");
  WriteFile(dir.Path("none.bib"), "@comment{nothing here}\n");
  ASSERT_EQ(::link(dir.Path("refs.bib").c_str(), dir.Path("refs-copy.bib").c_str()), 0);
  auto files = [this] {
    std::map<std::string, std::string> bytes;
    for (const char* name : {"refs.bib", "none.bib", "refs-copy.bib"}) bytes[name] = ReadFile(dir.Path(name));
    return bytes;
  };
  const auto before = files();
  struct Case {
    const char* input;
    const char* output;
  } cases[] = {{"refs.bib", "refs.bib"}, {"none.bib", "none.bib"}, {"refs.bib", "refs-copy.bib"}};
  for (const Case& c : cases) {
    Result r = Vesko("import " + Q(c.input) + " -o " + Q(c.output));
    EXPECT_EQ(r.exitCode, 2) << c.output;
    EXPECT_EQ(r.err, "Ausgabedatei " + dir.Path(c.output) +
                         ": Die Datei ist eine Eingabedatei dieses Befehls!\n");
  }
  EXPECT_EQ(files(), before);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.root()),
                          std::filesystem::directory_iterator()),
            5);  // the three and the captured output: nothing new beside them
}


// The help files list the formats by hand: each must name every format the
// table has, so that a new format cannot be left out of them.
TEST(BibFormatTable, TheHelpFilesNameEveryFormat) {
  const std::string root = VESKO_SOURCE_DIR;
  const std::string completion = ReadFile(root + "/packaging/vesko.bash-completion");
  const std::string manual = ReadFile(root + "/packaging/vesko.1");
  const std::string readme = ReadFile(root + "/README.md");
  // The line beginning with `start`, its quotes and bars as blanks, so that
  // " name " finds a whole word.
  auto lineWith = [](const std::string& text, const std::string& start) {
    const std::size_t at = text.find(start);
    std::string line = at == std::string::npos ? "" : text.substr(at, text.find('\n', at) - at);
    for (char& c : line) c = c == '"' || c == '|' || c == '`' ? ' ' : c;
    return line + " ";
  };
  const std::string completedFormats = lineWith(completion, "compgen -W \"text ");
  const std::string completedImports = lineWith(completion.substr(completion.find("import,0)")), "_filedir");
  const std::string manualFormats = lineWith(manual, ".BR \\-\\-format");
  const std::string readmeFormats = lineWith(readme, "`vesko search ... --format");
  for (const bib::BibFormat& format : bib::Formats()) {
    const std::string name(format.name), extension(format.extension);
    SCOPED_TRACE(name + " ." + extension);
    if (!name.empty()) {
      std::string escaped;
      for (char c : name) escaped += c == '-' ? std::string("\\-") : std::string(1, c);
      EXPECT_NE(completedFormats.find(" " + name + " "), std::string::npos) << completedFormats;
      EXPECT_NE(manualFormats.find(" " + escaped + " "), std::string::npos) << manualFormats;
      EXPECT_NE(readmeFormats.find(" " + name + " "), std::string::npos) << readmeFormats;
    }
    if (format.read != nullptr) {
      EXPECT_NE(completedImports.find(extension), std::string::npos) << completedImports;
      EXPECT_NE(manual.find(".RB ( ." + extension + " )"), std::string::npos);
      EXPECT_NE(readme.find("`." + extension + "`"), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace vesko
