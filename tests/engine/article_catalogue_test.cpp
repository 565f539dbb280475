/*
 * Feeds small registers and updates to the catalogue and checks which findings come back:
 * duplicates, near misses, unknown editor signs and likely misspellings of authors. Tests on files
 * go through ReviewBytes, which loads the register first and reviews the update only if that
 * worked. Tests on rules alone build records in memory and pass them to Add and Review. In both
 * cases Kinds flattens the findings into one string, so a single comparison covers their kind,
 * order and number. The last tests turn to loading itself: refused files, failing file operations
 * and a register of the maximum size.
 */
#include "article_catalogue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "register_generator.h"
#include "test_util.h"

namespace vesko {
namespace {

using test::Article;
using test::TempDir;
using test::WriteFile;

// An article at Orb 7/95, page 42, unless told otherwise.
std::string At(const std::string& title, const std::string& page = " 42",
               const std::string& issue = " 7", const std::string& magazine = "O95",
               const std::string& authors = "Hans Meier", const std::string& editor = "ab") {
  return Article(title, "", authors, editor, page, issue, magazine, "", "Stichwort");
}

// Same defaults as At, but as a decoded record for tests that call Add and Review without a file.
ArticleRecord Record(const std::string& title, const std::string& page = " 42",
                     const std::string& issue = " 7", const std::string& magazine = "O95",
                     const std::string& authors = "Hans Meier", const std::string& editor = "ab") {
  ArticleRecord a;
  a.title = title;
  a.authors = authors;
  a.editor = editor;
  a.page = page;
  a.issue = issue;
  a.magazineLine = magazine;
  a.keywords = "Stichwort";
  return a;
}

std::string Kinds(const std::vector<Finding>& findings) {
  std::string out;
  for (const Finding& f : findings) {
    if (!out.empty()) out += ' ';
    switch (f.kind) {
      case FindingKind::kDuplicate: out += "dup@" + std::to_string(f.line); break;
      case FindingKind::kNearMiss: out += "near@" + std::to_string(f.line); break;
      case FindingKind::kUnknownEditor: out += "editor:" + f.text; break;
      case FindingKind::kAuthorSpelling: out += "author:" + f.text + "~" + f.spelling; break;
    }
    // Zero means that the finding points at no such article. R is an article number counted from
    // 1, while U is a line of the update.
    if (f.registerArticle != 0) out += "=R" + std::to_string(f.registerArticle);
    if (f.earlierLine != 0) out += "=U" + std::to_string(f.earlierLine);
  }
  return out;
}

// The review means something only when status is kOk; after a failed load it is still the empty
// one.
struct Reviewed {
  StatusCode status;
  UpdateReview review;
};

// Runs a whole review in a folder of its own. The status is that of the first step that failed.
Reviewed ReviewBytes(const std::string& registerBytes, const std::string& updateBytes) {
  TempDir dir;
  WriteFile(dir.Path("reg.FRM"), registerBytes);
  WriteFile(dir.Path("neu.ZRI"), updateBytes);
  ArticleCatalogue catalogue;
  Reviewed out{catalogue.Load(dir.Path("reg.FRM")), {}};
  if (out.status == kOk) out.status = ReviewUpdate(catalogue, dir.Path("neu.ZRI"), out.review);
  // EXPECT and not ASSERT, because gtest's ASSERT macros need a function that returns void.
  EXPECT_EQ(OpenFileCount(), 0);
  return out;
}

TEST(ArticleCatalogue, UpdateArticlesAreToldApartFromWhatTheRegisterHolds) {
  // Article 1 stands on page 42 of issue 7/95, article 2 on page 43 of the same issue, and article
  // 3 on page 42 of issue 8.
  const std::string reg = At("Die C-Ecke") + At("Speicher", " 43") + At("Grafik", " 42", " 8");
  struct Case {
    const char* what;
    std::string update;
    std::string findings;
    std::vector<bool> duplicate;
  } cases[] = {
      {"same place, same title", At("Die C-Ecke"), "dup@1=R1", {true}},
      {"case, blanks and punctuation differ", At("die  c ecke!"), "dup@1=R1", {true}},
      {"page and issue written with zeros", At("Die C-Ecke", "042", "07", "o95"), "dup@1=R1",
       {true}},
      {"same place, other title", At("Die D-Ecke"), "near@1=R1", {false}},
      {"other page", At("Die C-Ecke", " 44"), "", {false}},
      {"other magazine", At("Die C-Ecke", " 42", " 7", "M95"), "", {false}},
      {"other year", At("Die C-Ecke", " 42", " 7", "O96"), "", {false}},
      {"a new article twice in the update", At("Neu", "100") + At("NEU", "100"), "dup@10=U1",
       {false, true}},
      {"near miss in the register, duplicate in the update",
       At("Neu") + At("Neu"), "near@1=R1 dup@10=U1", {false, true}},
      {"the second of two at one place", At("Grafik", " 42", " 8"), "dup@1=R3", {true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Reviewed r = ReviewBytes(reg, c.update);
    ASSERT_EQ(r.status, kOk);
    // An article gets one verdict on its place. In the case that puts "Neu" twice where the
    // register has "Die C-Ecke", the first is a near miss, but the second is only a duplicate of
    // the first and not a near miss as well.
    EXPECT_EQ(Kinds(r.review.findings), c.findings);
    // One flag per article of the update, in file order. A near miss leaves its flag false.
    EXPECT_EQ(r.review.duplicate, c.duplicate);
  }
}

TEST(ArticleCatalogue, AFindingNamesTheArticleItConcerns) {
  Reviewed r = ReviewBytes(At("Speicher") + At("Die C-Ecke", " 42", "12", "P94", "", "xy"),
                           At("Anderes") + At("Die C-Ecke.", " 42", "12", "P94", "", "xy"));
  ASSERT_EQ(r.status, kOk);
  // The signs ab and xy and the name Hans Meier all occur in the register, so no editor or author
  // warning joins these two findings.
  ASSERT_EQ(r.review.findings.size(), 2u);
  const Finding& near = r.review.findings[0];
  EXPECT_EQ(near.title, "Anderes");
  EXPECT_EQ(near.otherTitle, "Speicher");
  // Put together from several fields: the letter O gives "Orb", the blanks that pad " 7" and " 42"
  // are dropped, and the editor sign stands in brackets.
  EXPECT_EQ(near.reference, "Orb 7/95, S. 42 (ab)");
  const Finding& dup = r.review.findings[1];
  EXPECT_EQ(dup.line, 10);
  EXPECT_EQ(dup.registerArticle, 2);
  EXPECT_EQ(dup.reference, "Portlin 12/94, S. 42 (xy)");
  // The near miss does not count here, only the second article.
  EXPECT_EQ(r.review.Duplicates(), 1);
}

TEST(ArticleCatalogue, ARegisterOfOneArticle) {
  Reviewed r = ReviewBytes(At("Einzig"), At("Einzig") + At("Zweites", " 43"));
  ASSERT_EQ(r.status, kOk);
  EXPECT_EQ(Kinds(r.review.findings), "dup@1=R1");
  // Counts the articles read, including the second one, which has no finding.
  EXPECT_EQ(r.review.articles, 2);
}

TEST(ArticleCatalogue, AnEmptyRegisterHoldsNothingToRepeat) {
  ArticleCatalogue empty;
  // The record carries the sign ab, which this catalogue has never seen, yet no unknown-editor
  // warning comes: with nothing held there is nothing to judge a sign by.
  EXPECT_TRUE(empty.Review(Record("Titel"), 1).empty());
}

TEST(ArticleCatalogue, TitlesFoldAccentsAndCase) {
  // Umlauts become two letters and the sharp s becomes ss, while blanks and signs vanish, so "C++"
  // leaves just "c". Titles that differ only in such signs therefore count as the same. Each hex
  // escape in the literal ends at the next character that is no hex digit, here the r and the
  // blank.
  EXPECT_EQ(FoldTitle("\x8E\x84rger mit C++ \xE1"), "aeaergermitcss");  // ÄärgerÄ mit C++ ß
  EXPECT_EQ(FoldTitle("Caf\x82 \x90t\x82"), "cafeete");                   // Café Été
  // A title made of blanks and signs alone folds to nothing.
  EXPECT_EQ(FoldTitle(" -- "), "");
}

TEST(ArticleCatalogue, AuthorsLinesSplitAtTheRegistersSeparators) {
  // The pieces come back without the blanks around them, and the full stop of an initial does not
  // split a name.
  EXPECT_EQ(SplitAuthors("Hans Meier, Eva Kr\x84mer und K. Schulz"),
            (std::vector<std::string>{"Hans Meier", "Eva Kr\x84mer", "K. Schulz"}));
  EXPECT_EQ(SplitAuthors("Mary Smith and John Brown & Al Bundy; Uwe Bar / Tom Foo"),
            (std::vector<std::string>{"Mary Smith", "John Brown", "Al Bundy", "Uwe Bar",
                                      "Tom Foo"}));
  // A blank line gives no names at all, not one empty name.
  EXPECT_TRUE(SplitAuthors("  ").empty());
}

TEST(ArticleCatalogue, EditorSignsAndNamesComeMostFrequentFirst) {
  ArticleCatalogue c;
  for (int i = 0; i < kFrequentNameCount; ++i) c.Add(Record("T", "  1", " 1", "O95", "Hans Meier", "ab"));
  // This article counts once for each of its two names. Hans Meier ends at kFrequentNameCount + 1
  // and Eva at 1, and he comes first although she leads the line: the count decides, not the
  // position.
  c.Add(Record("T", "  1", " 1", "O95", "Eva Kr\x84mer und Hans Meier", "cd"));
  const std::vector<NameCount> names = c.AuthorNames();
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(names[0].name, "Hans Meier");
  EXPECT_EQ(names[0].count, kFrequentNameCount + 1);
  EXPECT_EQ(names[1].count, 1);
  const std::vector<NameCount> signs = c.EditorSigns();
  ASSERT_EQ(signs.size(), 2u);
  EXPECT_EQ(signs[0].name, "ab");
  EXPECT_EQ(signs[1].name, "cd");
}

TEST(ArticleCatalogue, UnknownEditorsAndLikelyTyposInNamesAreWarnings) {
  ArticleCatalogue c;
  // Brings both names exactly to kFrequentNameCount, the least that makes a name a model for
  // spelling warnings.
  for (int i = 0; i < kFrequentNameCount; ++i) {
    c.Add(Record("T", "  1", " 1", "O95", "Hans Meier; J. Voss"));
  }
  // Starting at 1 leaves this name one article short of the threshold, so "Eva Kraemmer", a single
  // letter off, draws no warning.
  for (int i = 1; i < kFrequentNameCount; ++i) {
    c.Add(Record("T", "  1", " 1", "O95", "Eva Kraemer"));  // not quite settled
  }
  // Up to two letters may differ: "Mer" lacks two letters of "Meier" and is reported, while "Mayr"
  // needs two replaced and one added and is not. A differing initial means another person, so "C.
  // Voss" is left alone although only one letter separates it from "J. Voss".
  struct Case {
    const char* what;
    std::string authors;
    std::string editor;
    std::string findings;
  } cases[] = {
      {"known names and sign", "Hans Meier", "ab", ""},
      {"one letter replaced", "Hans Maier", "ab", "author:Hans Maier~Hans Meier"},
      {"two letters left out", "Hans Mer", "ab", "author:Hans Mer~Hans Meier"},
      {"one letter added", "Hanns Meier, Eva Kraemer", "ab", "author:Hanns Meier~Hans Meier"},
      {"three letters off", "Hans Mayr", "ab", ""},
      {"near a name held less often", "Eva Kraemmer", "ab", ""},
      {"another initial", "C. Voss", "ab", ""},
      {"a typo after an initial", "J. Vos", "ab", "author:J. Vos~J. Voss"},
      {"a new sign", "", "zz", "editor:zz"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // Nothing in the catalogue stands at this page, issue and magazine, so no duplicate or near
    // miss can mix with the warnings under test.
    EXPECT_EQ(Kinds(c.Review(Record("Neu", "999", "99", "M01", k.authors, k.editor), 1)),
              k.findings);
  }
}

TEST(ArticleCatalogue, FilesThatCannotBeARegisterAreRefused) {
  TempDir dir;
  struct Case {
    const char* what;
    std::string bytes;
    StatusCode status;
    std::int32_t articles;
  } cases[] = {
      {"empty", "", kOk, 0},
      {"end-of-file mark after the last article", At("A") + "\x1A", kOk, 1},
      {"half an article", At("A") + "Titel\r\nUntertitel\r\n", kDataFileInvalid, 0},
      {"a line longer than an article", std::string(600, 'x') + "\r\n", kDataFileInvalid, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(dir.Path("reg.FRM"), c.bytes);
    ArticleCatalogue catalogue;
    EXPECT_EQ(catalogue.Load(dir.Path("reg.FRM")), c.status);
    // A refused file leaves nothing behind: "half an article" starts with a whole one, and still
    // the count is 0.
    EXPECT_EQ(catalogue.ArticleCount(), c.articles);
  }
  ArticleCatalogue catalogue;
  // A missing file and a folder each have a status of their own, different from that of a file
  // with bad content.
  EXPECT_EQ(catalogue.Load(dir.Path("fehlt.FRM")), kFileNotFound);
  EXPECT_EQ(catalogue.Load(dir.root().string()), kNotRegularFile);
  EXPECT_EQ(OpenFileCount(), 0);
}

TEST(ArticleCatalogue, EveryFailingFileOperationGivesAStatusAndAnEmptyCatalogue) {
  TempDir dir;
  WriteFile(dir.Path("reg.FRM"), At("A") + At("B", " 43"));
  // One catalogue serves all runs of the sweep, so a Load that fails must also clear what an
  // earlier successful one may have left in it.
  ArticleCatalogue catalogue;
  test::SweepFileFaults([&] { return catalogue.Load(dir.Path("reg.FRM")); },
                        [&](StatusCode status, long, FileFault) {
                          // An if and else without braces is fine here, since gtest writes its
                          // macros so that the else still binds to this if.
                          if (status != kOk) EXPECT_EQ(catalogue.ArticleCount(), 0);
                          else EXPECT_EQ(catalogue.ArticleCount(), 2);
                        });
}

TEST(ArticleCatalogue, AFullRegisterAgainstAFullUpdate) {
  TempDir dir;
  const std::string full = demo::GenerateRegister(kMaxArticles, 7);
  WriteFile(dir.Path("reg.FRM"), full);
  // The same bytes serve as register and update, so each article of the update has its exact twin
  // in the register.
  WriteFile(dir.Path("neu.ZRI"), full);
  ArticleCatalogue catalogue;
  ASSERT_EQ(catalogue.Load(dir.Path("reg.FRM")), kOk);
  EXPECT_EQ(catalogue.ArticleCount(), kMaxArticles);
  UpdateReview review;
  ASSERT_EQ(ReviewUpdate(catalogue, dir.Path("neu.ZRI"), review), kOk);
  EXPECT_EQ(review.articles, kMaxArticles);
  EXPECT_EQ(review.Duplicates(), kMaxArticles);
  // With a twin at hand, any near miss would mean that the wrong article was picked at a place,
  // and each sign and name is known from the register. ASSERT stops at the first wrong finding
  // instead of printing thousands.
  for (const Finding& f : review.findings) {
    ASSERT_NE(f.kind, FindingKind::kNearMiss);
    ASSERT_NE(f.kind, FindingKind::kUnknownEditor);
    ASSERT_NE(f.kind, FindingKind::kAuthorSpelling);
  }
}

}  // namespace
}  // namespace vesko
