/*
 * Runs the data file check and the append of an update against real files in temporary folders.
 * The check tests join valid nine-line articles, spoil a line and compare status, line number and
 * error context, while two tests call the line reader directly around its buffer and length
 * limits. The append tests share a fixture whose old register ends in a stray 0x1A byte, so the
 * bytes left in the target show whether it was extended or kept. Injected faults are aimed by the
 * running number of a file operation, so the order of operations inside the append matters to
 * these tests.
 */
#include "data_check.h"

#include <gtest/gtest.h>

#include "append_journal.h"
#include "append_update.h"

#include <cstring>
#include <map>
#include <vector>

#include "article.h"
#include "register_generator.h"
#include "test_util.h"

namespace vesko {
namespace {

using test::Article;
using test::Exists;
using test::ReadFile;
using test::TempDir;
using test::ValidArticle;
using test::WriteFile;

// One valid article with one line replaced (index 0..8).
std::string WithLine(int index, const std::string& text) {
  // The defaults have to pass every rule of the check, so that the replaced line is the only
  // possible fault. The index is used as it comes and must stay within 0 to 8.
  std::string lines[9] = {"Titel", "Untertitel", "Autor", "ab", " 42", " 7", "O95", "", "Stichwort"};
  lines[index] = text;
  return Article(lines[0], lines[1], lines[2], lines[3], lines[4], lines[5], lines[6], lines[7],
                 lines[8]);
}

struct Outcome {
  StatusCode status;
  // With kOk this is the count of lines taken, with a format fault the failing line counted from
  // 1, and 0 when no line was reached.
  std::int32_t line;
  ErrorContext context;
};

// Gives each call its own folder, so no case can see the file of another. The outcome is returned
// by value and outlives the file, which the check needs only while it runs.
Outcome CheckBytes(const std::string& bytes, const ProgressCallback& progress = {}) {
  TempDir dir;
  std::string path = dir.Path("daten.FRM");
  WriteFile(path, bytes);
  Outcome out{};
  // No case expects -1, so a check that returns without setting the line is noticed, even where 0
  // is the right answer.
  out.line = -1;
  out.status = CheckDataFile(path, progress, out.line, out.context);
  // Counted after every check, failed ones included: an early return must still close the data
  // file.
  EXPECT_EQ(OpenFileCount(), 0);
  return out;
}

// Byte offset of the start of article `index` (from 0) in a generated register.
std::size_t ArticleOffset(const std::string& bytes, std::size_t index) {
  std::size_t pos = 0;
  // Steps over nine line ends per article; the 2 is the length of CR LF. For index 1 the ninth
  // find ends just behind the first article. The register must hold at least that many lines, as a
  // failed find gives npos and npos + 2 wraps round to 1.
  for (std::size_t lines = 0; lines < index * 9; ++lines) pos = bytes.find("\r\n", pos) + 2;
  return pos;
}

TEST(DataCheck, FormatFaultsGiveTheirCodeAndLine) {
  const std::string a = ValidArticle();
  struct Case {
    const char* what;
    std::string bytes;
    StatusCode status;
    std::int32_t line;
  } cases[] = {
      {"empty file", "", kDataFileInvalid, 0},
      {"one byte", "\x1A", kOk, 0},
      {"end-of-file byte after the last article", a + a + "\x1A", kOk, 18},
      // 130 * 3 + 6 + 3 + 2 + 3 + 90 characters and 9 line ends: 512 bytes.
      {"longest fields", Article(std::string(130, 't'), std::string(130, 'u'),
                                 std::string(130, 'a'), "abcdef", "   ", "  ", "o85", "",
                                 std::string(90, 'k')),
       kOk, 9},
      {"lower-case letters", WithLine(6, "m01") + WithLine(6, "q24") + WithLine(6, "p70"), kOk,
       27},
      {"page and issue digits", WithLine(4, "007") + WithLine(5, "13"), kOk, 18},
      {"title 131", a + WithLine(0, std::string(131, 't')), kBadTitle, 10},
      {"subtitle 131", a + WithLine(1, std::string(131, 'u')), kBadSubtitle, 11},
      {"authors 131", a + WithLine(2, std::string(131, 'a')), kBadAuthors, 12},
      {"editor 7", a + WithLine(3, "abcdefg"), kBadEditor, 13},
      {"page of two", a + WithLine(4, "42"), kBadPage, 14},
      {"page with a letter", a + WithLine(4, "4a2"), kBadPage, 14},
      {"page of four", WithLine(4, "1234"), kBadPage, 5},
      {"empty page", WithLine(4, ""), kBadPage, 5},
      {"issue of one", a + WithLine(5, "7"), kBadIssue, 15},
      {"issue with a sign", WithLine(5, "-1"), kBadIssue, 6},
      {"unknown magazine", a + WithLine(6, "X95"), kBadMagazine, 16},
      {"magazine line of two", WithLine(6, "O9"), kBadMagazine, 7},
      {"empty magazine line", WithLine(6, ""), kBadMagazine, 7},
      {"non-ASCII magazine letter", WithLine(6, "\x99" "95"), kBadMagazine, 7},
      {"first line of the file 512", WithLine(0, std::string(512, 't')), kLineTooLong, 1},
      {"first line of the file 513", WithLine(0, std::string(513, 't')), kLineTooLong, 1},
      {"first line of the file 514", WithLine(0, std::string(514, 't')), kUnexpectedEnd, 1},
      {"later line 512", WithLine(7, std::string(512, 'n')), kLineTooLong, 8},
      {"later line 513", a + WithLine(0, std::string(513, 't')), kUnexpectedEnd, 10},
      {"keywords 512", a + WithLine(8, std::string(512, 'k')), kLineTooLong, 18},
      {"file ends inside an article", a + "Titel\r\nUntertitel\r\n", kUnexpectedEnd, 12},
      {"last line end missing", a.substr(0, a.size() - 2), kUnexpectedEnd, 9},
      {"extra empty line at the end", a + a + "\r\n", kUnexpectedEnd, 20},
      {"LF after the last article", a + "\n", kOk, 9},
      {"CR without its LF at the end", a.substr(0, a.size() - 1), kBadLineEnd, 9},
      {"lone LF inside a line", a + WithLine(2, "Au\ntor"), kBadLineEnd, 12},
      {"LF CR line end", WithLine(1, "Unter\n\rtitel"), kBadLineEnd, 2},
      {"lone CR inside a line", a + WithLine(7, "No\rtiz"), kBadLineEnd, 17},
      // The listing would end the title at the NUL and move every field down.
      {"NUL inside the title", a + WithLine(0, std::string("Ti\0tel", 6)), kNulInLine, 10},
      {"NUL as the whole keywords line", WithLine(8, std::string(1, '\0')), kNulInLine, 9},
      {"NUL in a title too long as well", WithLine(0, std::string(131, '\0')), kNulInLine, 1},
      {"NUL after the last article", a + std::string(1, '\0'), kOk, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Outcome out = CheckBytes(c.bytes);
    EXPECT_EQ(out.status, c.status);
    EXPECT_EQ(out.line, c.line);
  }
}

// The failing article is the third, so its first line is 2 * 9 + 1 = 19 and its magazine line,
// index 6, is 25. The long title before it would leave visible remains in any slot that was not
// cleared.
TEST(DataCheck, ErrorContextHoldsTheLinesReadOfTheFailingArticle) {
  Outcome out = CheckBytes(ValidArticle("Erster") + ValidArticle(std::string(130, 'T')) +
                           Article("Dritter", "", "Autor", "", "  1", " 1", "X01", "", ""));
  ASSERT_EQ(out.status, kBadMagazine);
  EXPECT_EQ(out.line, 25);
  EXPECT_STREQ(out.context.slots[0], "Zeile 19: Dritter");
  EXPECT_STREQ(out.context.slots[1], "Zeile 20: ");
  EXPECT_STREQ(out.context.slots[2], "Zeile 21: Autor");
  EXPECT_STREQ(out.context.slots[4], "Zeile 23:   1");
  EXPECT_STREQ(out.context.slots[6], "Zeile 25: X01");
  // Slots of the lines not read are empty, not left from the article before.
  for (int i = 7; i < 9; ++i) {
    // Compares the whole slot and not just the text up to the first NUL, so remains behind an
    // early NUL count as a failure too.
    EXPECT_EQ(std::string(out.context.slots[i], kErrorSlotSize), std::string(kErrorSlotSize, '\0'));
  }

  // A long line keeps as many leading characters as fit in 80 bytes with the NUL.
  out = CheckBytes(ValidArticle() + WithLine(2, std::string(130, 'a')) +
                   WithLine(8, std::string(512, 'k')));
  ASSERT_EQ(out.status, kLineTooLong);
  EXPECT_EQ(out.line, 27);
  // The prefix takes 10 characters and the closing NUL one, which leaves 80 - 11 = 69 for the line
  // itself.
  EXPECT_EQ(std::string(out.context.slots[8]), "Zeile 27: " + std::string(69, 'k'));
  EXPECT_EQ(std::string(out.context.slots[0]), "Zeile 19: Titel");
  // Slots of the failing article's earlier lines hold this article, not the one before.
  EXPECT_EQ(std::string(out.context.slots[2]), "Zeile 21: Autor");
}

TEST(DataCheck, ContextIsClearedAndLineIsZeroWhenTheSourceCannotBeOpened) {
  ErrorContext context;
  // Starts from dirty values, here and in the line number, since fresh ones could already look
  // cleared and hide a missing reset.
  std::memset(context.slots, 'x', sizeof context.slots);
  std::int32_t line = 99;
  EXPECT_EQ(CheckDataFile("", {}, line, context), kFileNotFound);
  EXPECT_EQ(line, 0);
  for (const auto& slot : context.slots) EXPECT_STREQ(slot, "");
}

// With the maximum of 16376 articles there are 16376 / 256 = 63 reports, the last at article
// 16128; the remaining 248 articles bring no further one.
TEST(DataCheck, GeneratedRegisterIsCorrectAndReportsProgress) {
  const std::string bytes = demo::GenerateRegister(kMaxArticles);
  std::vector<int> reports;
  Outcome out = CheckBytes(bytes, [&](int percent) {
    reports.push_back(percent);
    return true;
  });
  EXPECT_EQ(out.status, kOk);
  EXPECT_EQ(out.line, kMaxArticles * 9);
  // At the 256th article and every 256th after it, with the bytes before it.
  ASSERT_EQ(reports.size(), static_cast<std::size_t>(kMaxArticles / 256));
  for (std::size_t k = 0; k < reports.size(); ++k) {
    // Article indexes count from 0, so the 256th article is index 255, and its offset equals the
    // number of bytes before it.
    std::size_t before = ArticleOffset(bytes, (k + 1) * 256 - 1);
    EXPECT_EQ(reports[k], static_cast<int>(before * 100 / bytes.size())) << k;
  }
}

// "Daten überprüfen" on a register the learner would refuse for its size.
TEST(DataCheck, ARegisterOfMoreArticlesThanTheLearnerTakesIsRefused) {
  const std::string bytes = demo::GenerateRegister(kMaxArticles + 1);
  Outcome out = CheckBytes(bytes);
  EXPECT_EQ(out.status, kTooManyArticles);
  // The refusal comes at the first line of the surplus article: 16376 * 9 + 1 = 147385.
  EXPECT_EQ(out.line, kMaxArticles * 9 + 1);
  EXPECT_STREQ(FormatErrorText(kTooManyArticles),
               "Zu viele Artikel in der Formulardatei (höchstens 16376)");
}

// Lines straddling the 65,520-byte read buffer at every offset, CR and LF included.
TEST(DataCheck, ReadDataLineAcrossBufferRefills) {
  TempDir dir;
  const std::string line(100, 'z');
  // A full line with its CR LF is 102 bytes, so the shifts 0 to 101 put each of its bytes once at
  // the buffer's edge. The first line does the shifting and is itself checked like the others.
  for (int shift = 0; shift < 102; shift += 1) {
    std::string bytes = std::string(static_cast<std::size_t>(shift), 's') + "\r\n";
    std::vector<std::string> expected{std::string(static_cast<std::size_t>(shift), 's')};
    // Goes beyond 65,520 bytes, so that at least one refill happens for every shift.
    while (bytes.size() < 66000) {
      bytes += line + "\r\n";
      expected.push_back(line);
    }
    WriteFile(dir.Path("lines"), bytes);
    ScopedFile file;
    ASSERT_EQ(FileOpen(dir.Path("lines"), kOpenReadOnly, file.out()), kOk);
    auto buffer = std::make_unique<LineBuffer>();
    // A fresh buffer has its position level with its fill, which marks it as used up, so the first
    // call has to fetch data from the file before it can return a line.
    EXPECT_EQ(buffer->fill, 65521);
    EXPECT_EQ(buffer->position, 65521);
    char area[kLineAreaSize];
    for (std::size_t i = 0; i < expected.size(); ++i) {
      std::size_t length = 0;
      // Stops at the first wrong line, because every later one would be out of step and only
      // repeat the failure.
      ASSERT_EQ(ReadDataLine(file.get(), area, kFirstLineLimit, *buffer, length), LineRead::kOk)
          << "shift " << shift << " line " << i;
      ASSERT_EQ(std::string(area, length), expected[i]) << "shift " << shift << " line " << i;
      ASSERT_EQ(area[length], '\0');
    }
    std::size_t length = 0;
    // Each read took its line's LF too, wherever the buffer was refilled.
    EXPECT_EQ(ReadDataLine(file.get(), area, kDataLineLimit, *buffer, length), LineRead::kEndOfData);
  }
}

// The limits differ by one: kFirstLineLimit lets 513 characters through and overflows at 514,
// kDataLineLimit lets 512 through and overflows at 513. A line end that is not CR LF is reported
// with the text before it, so "a\nb" leaves "a". Text that stops without any line end counts as
// end of data and not as a last line.
TEST(DataCheck, ReadDataLineBudgetAndLineEnds) {
  TempDir dir;
  struct Case {
    std::string bytes;
    int limit;
    LineRead result;
    std::string line;  // what the area holds afterwards
  } cases[] = {
      {std::string(513, 'a') + "\r\n", kFirstLineLimit, LineRead::kOk, std::string(513, 'a')},
      {std::string(514, 'a') + "\r\n", kFirstLineLimit, LineRead::kOverflow, ""},
      {std::string(512, 'a') + "\r\n", kDataLineLimit, LineRead::kOk, std::string(512, 'a')},
      {std::string(513, 'a') + "\r\n", kDataLineLimit, LineRead::kOverflow, ""},
      {"\r\n", kDataLineLimit, LineRead::kOk, ""},
      {"a\nb\r\n", kDataLineLimit, LineRead::kBadLineEnd, "a"},
      {"\nab\r\n", kDataLineLimit, LineRead::kBadLineEnd, ""},
      {"ab\rcd\r\n", kDataLineLimit, LineRead::kBadLineEnd, "ab"},
      {"ab\r", kDataLineLimit, LineRead::kBadLineEnd, "ab"},
      {"abc", kDataLineLimit, LineRead::kEndOfData, ""},
      {"", kDataLineLimit, LineRead::kEndOfData, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes.size() > 20 ? std::to_string(c.bytes.size()) : c.bytes);
    WriteFile(dir.Path("line"), c.bytes);
    ScopedFile file;
    ASSERT_EQ(FileOpen(dir.Path("line"), kOpenReadOnly, file.out()), kOk);
    auto buffer = std::make_unique<LineBuffer>();
    char area[kLineAreaSize];
    // Not the length of any expected line, so a read that leaves it unset fails the comparison
    // below.
    std::size_t length = 99;
    EXPECT_EQ(ReadDataLine(file.get(), area, c.limit, *buffer, length), c.result);
    // After an overflow or the end of data the area's content is left open, and the empty line in
    // those cases is only a filler.
    if (c.result == LineRead::kOk || c.result == LineRead::kBadLineEnd) {
      EXPECT_EQ(std::string(area, length), c.line);
      EXPECT_EQ(area[length], '\0');
    }
  }
}

// Holds a register path, an update path and the results of the last append. Tests that need an
// existing register write old_ to target_ themselves; the others start with no target at all.
class DataAppend : public ::testing::Test {
 protected:
  void TearDown() override {
    // Runs even when a test stopped at a failed ASSERT, so an armed fault cannot reach the next
    // test. The journal is looked for beside the current target_, after success and failure alike.
    ClearFileFault();
    EXPECT_EQ(OpenFileCount(), 0);
    EXPECT_FALSE(Exists(target_ + ".JRN"));
  }
  // Writes only the update; the target stays as the test prepared it, which lets one test append
  // several times in a row.
  StatusCode Append(const std::string& update, const ProgressCallback& progress = {}) {
    WriteFile(source_, update);
    return AppendUpdate(target_, source_, progress, line_, context_);
  }

  // Has to stay ahead of the two paths, since members are initialised in the order of their
  // declaration and both paths call dir_.Path. The same holds for articles_ and old_.
  TempDir dir_;
  std::string target_ = dir_.Path("register.FRM");
  std::string source_ = dir_.Path("neu.ZRI");
  std::int32_t line_ = -1;
  ErrorContext context_;
  const std::string articles_ = ValidArticle("Alt 1") + ValidArticle("Alt 2");
  // The trailing byte tells the outcomes apart: a successful append drops it and writes the new
  // articles directly behind the old ones, while a failed one must leave it in place.
  const std::string old_ = articles_ + "\x1A";
};

TEST_F(DataAppend, CorrectUpdateAppendsExactlyItsLines) {
  WriteFile(target_, old_);
  const std::string update = ValidArticle("Neu 1") + WithLine(8, std::string(400, 'k'));
  // The end-of-file bytes after the last articles are not part of the data.
  EXPECT_EQ(Append(update + "\x1A"), kOk);
  // Counts the lines of the update alone, two articles of nine; those already in the register do
  // not enter.
  EXPECT_EQ(line_, 18);
  EXPECT_EQ(ReadFile(target_), articles_ + update);
}

TEST_F(DataAppend, FaultInSecondArticleLeavesTargetUnchanged) {
  WriteFile(target_, old_);
  EXPECT_EQ(Append(ValidArticle("Neu 1") + WithLine(4, "x") + ValidArticle("Neu 3")), kBadPage);
  // Line numbers refer to the update: nine lines of the first article, then the page as fifth line
  // of the second. The valid article before the fault must not reach the target either.
  EXPECT_EQ(line_, 14);
  EXPECT_STREQ(context_.slots[4], "Zeile 14: x");
  EXPECT_EQ(ReadFile(target_), old_);
}

TEST_F(DataAppend, EmptyUpdateIsRejectedBeforeTheTargetIsTouched) {
  EXPECT_EQ(Append(""), kDataFileInvalid);
  // Also shows that a refused empty update does not create a missing target, unlike the faulty but
  // non-empty update in MissingTargetIsCreated.
  EXPECT_FALSE(Exists(target_));
  WriteFile(target_, old_);
  EXPECT_EQ(Append(""), kDataFileInvalid);
  EXPECT_EQ(ReadFile(target_), old_);
}

TEST_F(DataAppend, MissingTargetIsCreated) {
  const std::string update = ValidArticle("Neu 1") + ValidArticle("Neu 2");
  EXPECT_EQ(Append(update), kOk);
  EXPECT_EQ(ReadFile(target_), update);

  // A failed append to a target it had to create leaves it empty.
  std::string other = dir_.Path("andere.FRM");
  WriteFile(source_, ValidArticle() + WithLine(6, "Z99"));
  EXPECT_EQ(AppendUpdate(other, source_, {}, line_, context_), kBadMagazine);
  ASSERT_TRUE(Exists(other));
  EXPECT_EQ(ReadFile(other), "");
}

TEST_F(DataAppend, TargetInMissingFolderFails) {
  target_ = dir_.Path("fehlt/register.FRM");
  EXPECT_EQ(Append(ValidArticle()), kFileNotFound);
  EXPECT_FALSE(Exists(target_));
}

TEST_F(DataAppend, CancelAtThe256thArticleCutsTheTargetBack) {
  WriteFile(target_, old_);
  const std::string update = demo::GenerateRegister(600, 7);
  std::vector<int> reports;
  EXPECT_EQ(Append(update,
                   [&](int percent) {
                     reports.push_back(percent);
                     return false;
                   }),
            kCancelled);
  // Asked while the update is checked, before anything is written: the
  // figure runs to 50 there.
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0], static_cast<int>(ArticleOffset(update, 255) * 50 / update.size()));
  // The callback is asked before the 256th article is read, so 255 * 9 = 2295 lines are done at
  // that point.
  EXPECT_EQ(line_, 255 * 9);
  EXPECT_EQ(ReadFile(target_), old_);

  // Stopped while copying: cut back all the same.
  int calls = 0;
  // 600 articles give two reports during the check, at articles 256 and 512. Both are answered
  // with true, and the third call, the first one of the copy, gets false.
  EXPECT_EQ(Append(update, [&](int) { return ++calls < 3; }), kCancelled);
  EXPECT_EQ(ReadFile(target_), old_);

  // 255 articles never reach a progress point, so nothing stops them.
  const std::string small = demo::GenerateRegister(255, 7);
  EXPECT_EQ(Append(small, [](int) { return false; }), kOk);
  EXPECT_EQ(ReadFile(target_), articles_ + small);
}

TEST_F(DataAppend, ProgressRunsThroughCheckAndCopy) {
  const std::string update = demo::GenerateRegister(600, 7);
  std::vector<int> reports;
  EXPECT_EQ(Append(update,
                   [&](int percent) {
                     reports.push_back(percent);
                     return true;
                   }),
            kOk);
  // The check takes the lower half of the scale, hence the factor 50 in place of 100. The copy
  // reports at the same two articles with 50 added, which makes four reports that never run
  // backwards.
  const int first = static_cast<int>(ArticleOffset(update, 255) * 50 / update.size());
  const int second = static_cast<int>(ArticleOffset(update, 511) * 50 / update.size());
  EXPECT_EQ(reports, (std::vector<int>{first, second, 50 + first, 50 + second}));
}

// A read that fails in the update's second block stops the check before
// anything was written; no journal was needed.
TEST_F(DataAppend, FailedReadOfTheUpdateWritesNothing) {
  const std::string update = demo::GenerateRegister(400, 3);
  // The counting loop below relies on this as well: data beyond the first block ends in a CR LF
  // whose LF lies at 65520 or later, and that ends the loop. With less data, find would return
  // npos and npos + 1 is 0.
  ASSERT_GT(update.size(), 65520u);
  std::int32_t whole = 0;  // lines whose line end lies in the first block
  // Tests the place of the LF, at pos + 1, and not of the CR: a line whose CR is the last byte of
  // the first block still needs the second one.
  for (std::size_t pos = update.find("\r\n"); pos + 1 < 65520; pos = update.find("\r\n", pos + 1)) {
    ++whole;
  }
  WriteFile(target_, old_);
  WriteFile(source_, update);
  // The reads are the short register's one, then the update's blocks: the
  // third is the update's second.
  SetFileOperationLog(true);
  // A trial run without faults, made only to learn at which place in the sequence of file
  // operations the wanted read comes.
  ASSERT_EQ(AppendUpdate(target_, source_, {}, line_, context_), kOk);
  const std::vector<FileOperation> log = FileOperationLog();
  SetFileOperationLog(false);
  long secondBlock = 0;
  for (std::size_t i = 0, reads = 0; i < log.size() && secondBlock == 0; ++i) {
    // Faults are numbered over operations of every kind, starting from 1, so the place in the log
    // plus one is needed and not the count of reads.
    if (log[i] == FileOperation::kRead && ++reads == 3) secondBlock = static_cast<long>(i) + 1;
  }
  ASSERT_NE(secondBlock, 0);
  // The trial run has extended the target, so it is put back first; the update was only read and
  // can stay.
  WriteFile(target_, old_);
  SetFileFault(secondBlock, FileFault::kFail);
  EXPECT_EQ(AppendUpdate(target_, source_, {}, line_, context_), kUnexpectedEnd);
  ClearFileFault();
  // The failing line is the first one that is not complete within the first block.
  EXPECT_EQ(line_, whole + 1);
  EXPECT_EQ(ReadFile(target_), old_);
}

// Whichever single file operation fails, the target ends up either as it was
// (its stray byte included) or with the whole update appended.
TEST_F(DataAppend, AnyFailingOperationLeavesOldOrWholeTarget) {
  const std::string update = ValidArticle("Neu 1") + ValidArticle("Neu 2") + ValidArticle("Neu 3");
  // The copy writes one article at a time, the first once line 9 is read;
  // line 27 would also be a journal write after the check's last line.
  std::map<FileFault, bool> copyFailed;
  // The first function is the operation under test, the second judges its result for one injected
  // fault, and the third sets up the old register and the update.
  test::SweepFileFaults(
      [&] { return AppendUpdate(target_, source_, {}, line_, context_); },
      [&](StatusCode status, long n, FileFault fault) {
        // A fault can also hit the cutting back itself, so the promise is judged after recovery
        // and not directly after the failed call. Where nothing was interrupted, recovery must
        // succeed and change nothing.
        ASSERT_EQ(RecoverInterruptedAppend(target_), kOk);
        // A fault does not have to fail the append; when it still reports kOk, the whole update
        // must be there and the stray byte gone.
        EXPECT_EQ(ReadFile(target_), status == kOk ? articles_ + update : old_)
            << "operation " << n << " status " << status;
        // The status depends on the kind of fault: a write that fails outright gives
        // kRuntimeError, one that transfers too few bytes kWriteError. The flag keeps its value
        // once set, so one hit during the sweep is enough.
        const StatusCode writeStatus = fault == FileFault::kFail ? kRuntimeError : kWriteError;
        copyFailed[fault] = copyFailed[fault] || (status == writeStatus && line_ == 9);
      },
      [&] {
        WriteFile(target_, old_);
        WriteFile(source_, update);
      });
  // The sweep reached the copy's writes.
  EXPECT_TRUE(copyFailed[FileFault::kFail]);
  EXPECT_TRUE(copyFailed[FileFault::kShortTransfer]);
}

}  // namespace
}  // namespace vesko
