/*
 * Runs two commands around the entry form: entering a new article, and correcting the one under
 * the text cursor. Both wait for the job thread, load a catalogue of the register and give the
 * form a review callback that can keep it open. A new article then goes to a file the user picks
 * or, through the shared append state, to the check dialog. A correction first compares the listed
 * title with the data file, and afterwards replaces the article and relearns under one register
 * hold. Paths are held as encoded bytes and article text as code page 850; both become QString for
 * display.
 */
#include "article_commands.h"

#include <QFile>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextDocument>
#include <memory>
#include <string>

#include "article_catalogue.h"
#include "article_edit.h"
#include "article_form.h"
#include "check_dialog.h"
#include "cp850.h"
#include "file_dialog.h"
#include "help.h"
#include "learn_dialog.h"
#include "main_window.h"
#include "message_box.h"
#include "modal_dialog.h"
#include "progress_dialog.h"
#include "result_window.h"
#include "status.h"
#include "status_message.h"
#include "talvik.h"

namespace vesko {
namespace {

// Paths are bytes in the file system's encoding; decodeName reverses the encodeName that
// CollectIntoFile applies to a chosen file.
QString PathText(const std::string& path) {
  return QFile::decodeName(QByteArray::fromStdString(path));
}

QString FileName(const std::string& path) {
  // For "/a/b.ZRI" the last slash is at 2, so the name starts at 3: "b.ZRI". A path without a
  // slash is the name already.
  const std::size_t slash = path.rfind('/');
  return PathText(slash == std::string::npos ? path : path.substr(slash + 1));
}

void ShowBox(const QString& text, platform::MessageIcon icon) {
  platform::ShowMessageBox({nullptr, QStringLiteral("Vesko-Register"), text, icon,
                            platform::MessageButtons::kOk});
}

// The register's articles as the review compares them; empty without a
// register or when it cannot be read (the append's check then speaks).
ArticleCatalogue LoadCatalogue(const std::string& registerPath) {
  ArticleCatalogue catalogue;
  // A failed Load may leave part of its entries behind, so the catalogue is replaced by an empty
  // one and no article is compared with half a register.
  if (!registerPath.empty() && catalogue.Load(registerPath) != kOk) catalogue = ArticleCatalogue();
  return catalogue;
}

// Keeps the catalogue's order, in which the form's completion then offers the names; the counts
// are dropped.
ArticleFormLists ListsOf(const ArticleCatalogue& catalogue) {
  ArticleFormLists lists;
  for (const NameCount& sign : catalogue.EditorSigns()) lists.editorSigns.push_back(sign.name);
  for (const NameCount& name : catalogue.AuthorNames()) lists.authorNames.push_back(name.name);
  return lists;
}

QString FindingText(const Finding& finding) {
  const QString other = platform::FromCp850(finding.otherTitle);
  const QString reference = platform::FromCp850(finding.reference);
  switch (finding.kind) {
    // The number is filled in first, then title and reference in one call: the two-argument arg()
    // replaces both places in a single pass, so a title that itself contains "%3" stays as it is.
    case FindingKind::kDuplicate:
      return QStringLiteral("Doppelt: Das Register hat diesen Artikel schon als Nr. %1, „%2“ (%3).")
          .arg(finding.registerArticle)
          .arg(other, reference);
    case FindingKind::kNearMiss:
      return QStringLiteral("An derselben Stelle steht schon Nr. %1, „%2“ (%3).")
          .arg(finding.registerArticle)
          .arg(other, reference);
    case FindingKind::kUnknownEditor:
      return QStringLiteral("Das Redakteurszeichen „%1“ hat das Register noch nie verwendet.")
          .arg(platform::FromCp850(finding.text));
    case FindingKind::kAuthorSpelling:
      return QStringLiteral("Autor „%1“: Das Register schreibt „%2“.")
          .arg(platform::FromCp850(finding.text), platform::FromCp850(finding.spelling));
  }
  return QString();
}

// The review before the form takes an article: nothing to say, or the
// findings and the question whether to take it all the same. `self` (1-based,
// 0 for none) is the article being corrected, which repeats itself.
bool ReviewedByUser(const ArticleCatalogue& catalogue, const ArticleRecord& article,
                    std::int32_t self) {
  QStringList lines;
  bool duplicate = false;
  for (const Finding& finding : catalogue.Review(article, 1)) {
    const bool aboutArticle =
        finding.kind == FindingKind::kDuplicate || finding.kind == FindingKind::kNearMiss;
    // Skipped before `duplicate` is updated: otherwise every correction would be announced as a
    // duplicate of itself. Findings on the editor sign or an author carry no such exemption and
    // still count.
    if (aboutArticle && finding.registerArticle == self) continue;
    // One duplicate among several findings is enough for the stronger question and the warning
    // icon.
    duplicate = duplicate || finding.kind == FindingKind::kDuplicate;
    lines << FindingText(finding);
  }
  if (lines.isEmpty()) return true;
  const QString question = duplicate ? QStringLiteral("Den Artikel trotzdem noch einmal übernehmen?")
                                     : QStringLiteral("Den Artikel so übernehmen?");
  const platform::MessageAnswer answer = platform::ShowMessageBox(
      {nullptr, QStringLiteral("Vesko-Register"),
       QStringLiteral("\n%1\n\n%2\n\n").arg(lines.join(QLatin1Char('\n')), question),
       duplicate ? platform::MessageIcon::kWarning : platform::MessageIcon::kInformation,
       platform::MessageButtons::kYesNo});
  // Only an explicit yes lets the form close; any other answer returns the user to the fields.
  return answer == platform::MessageAnswer::kYes;
}

// "In Datei sammeln": the update file the user names gets the article.
void CollectIntoFile(MainWindow& window, const ArticleRecord& article) {
  const FrontEndState& state = window.State();
  const std::optional<QString> chosen = platform::ChooseFile(
      {QStringLiteral("Artikel in Datei sammeln"), QStringLiteral("*.ZRI"),
       [] { ShowHelpPanel(IDH_ARTICLE_FORM); }, QString(), true});
  if (!chosen) return;
  // CollectArticle takes the path as bytes, so the name is encoded as the file system expects it.
  const std::string path = QFile::encodeName(*chosen).toStdString();
  std::vector<std::string> inputs;
  if (!state.registerPath.empty()) inputs.push_back(state.registerPath);
  // Stays 0 unless CollectArticle ties its failure to a line of the file; the message names a line
  // only when it is above 0.
  std::int32_t line = 0;
  const StatusCode status = CollectArticle(path, inputs, article, line);
  if (status == kOk) {
    ShowBox(QStringLiteral("\nDer Artikel ist in %1 gesammelt. „Datei > Daten anfügen“ fügt die "
                           "Datei später an das Register an.\n\n")
                .arg(FileName(path)),
            platform::MessageIcon::kInformation);
    return;
  }
  QString lead = QStringLiteral("Der Artikel wurde nicht in %1 gesammelt; die Datei ist "
                                "unverändert.")
                     .arg(PathText(path));
  if (line > 0) lead += QStringLiteral(" (Zeile %1 der Datei)").arg(line);
  // FormatErrorText gives null for a status that is no fault in a file's content; such a status
  // goes to ShowFileStatusMessage below instead.
  if (const char* fault = FormatErrorText(status)) {
    ShowBox(QStringLiteral("\n%1\n\n%2!\n\n").arg(lead, QString::fromUtf8(fault)),
            platform::MessageIcon::kError);
    return;
  }
  ShowFileStatusMessage(status, lead, state.registerPath);
}

// The article the text cursor is in, read for correcting; false (the user
// told why) when there is none, or the register no longer holds it there.
bool ReadListedArticle(MainWindow& window, std::int32_t& article, ArticleSnapshot& snapshot) {
  FrontEndState& state = window.State();
  QPlainTextEdit* text = window.TextArea();
  int firstLine = 0;
  // Yields the zero-based article number, negative when the cursor is on no hit, and in firstLine
  // the block where that article's listing starts, which holds its title.
  article = window.Results().ArticleAtBlock(text->textCursor().blockNumber(), &firstLine);
  if (article < 0 || state.registerPath.empty()) {
    ShowBox(QStringLiteral("\nDie Schreibmarke steht auf keinem Treffer einer Suche. Eine Suche "
                           "starten und die Schreibmarke in den Artikel setzen, der zu bearbeiten "
                           "ist.\n\n"),
            platform::MessageIcon::kInformation);
    return false;
  }
  // The bare test treats every nonzero status as a failure, so it relies on kOk being zero.
  if (StatusCode status = ReadArticleForEdit(state.registerPath, article, snapshot)) {
    ShowFileStatusMessage(status,
                          QStringLiteral("Der Artikel kann nicht aus %1 gelesen werden.")
                              .arg(PathText(state.registerPath)),
                          state.registerPath);
    return false;
  }
  // Another copy may have corrected or relearned the register since the
  // listing: the article under that number is then another one.
  const QString listedTitle = text->document()->findBlockByNumber(firstLine).text();
  // The listing shows converted text, so the stored title is converted before comparing. An empty
  // title is not compared and passes.
  if (!snapshot.record.title.empty() &&
      platform::FromCp850(snapshot.record.title) != listedTitle) {
    ShowBox(QStringLiteral("\nDie Formulardatei wurde seit der Suche geändert; der Treffer ist "
                           "dort nicht mehr derselbe Artikel. Bitte neu suchen.\n\n"),
            platform::MessageIcon::kWarning);
    return false;
  }
  return true;
}

// Replaces the article, learns the register and says what happened.
void SaveCorrection(MainWindow& window, const ArticleSnapshot& snapshot,
                    const ArticleRecord& corrected) {
  FrontEndState& state = window.State();
  // Our own open register is closed before its data file is replaced, as CheckDialog does before
  // its job.
  CloseRegister(state);
  // Shared with the learn dialog, so that one hold spans both replacing and learning and the
  // register is not let go between the two steps.
  auto hold = std::make_shared<RegisterHold>();
  std::string backupPath;
  const StatusCode status =
      ReplaceArticle(state.registerPath, snapshot, corrected, backupPath, hold.get());
  // A correction in place (backupPath set) is learned even after a failure.
  if (backupPath.empty()) {
    // Released before the message, because the cause is looked for without our own hold.
    hold->Release();
    ShowFileStatusMessage(status,
                          QStringLiteral("Der Artikel wurde nicht geändert; %1 ist unverändert.")
                              .arg(PathText(state.registerPath)),
                          state.registerPath);
    return;
  }
  // The listing predates the correction: its text and article positions no longer match the
  // register.
  window.ClearTextArea();
  // With kToCaller the outcome comes back as a status, so the boxes below can report saving and
  // learning together.
  const StatusCode learned = RunLearnDialog(window, LearnReport::kToCaller, hold);
  hold->Release();
  QString saved =
      QStringLiteral("Der Artikel ist in %1 geändert. Die Formulardatei wie vor der Änderung "
                     "liegt als %2 daneben.")
          .arg(FileName(state.registerPath), FileName(backupPath));
  // The article is in place here even with a failed status; the text adds the doubt about the
  // saving instead of calling the correction undone.
  if (status != kOk) {
    saved += QStringLiteral(" Das Dateisystem hat das Speichern nicht bestätigt: %1")
                 .arg(QString::fromUtf8(StatusMessageText(status)).trimmed());
  }
  // The correction stands although learning failed or was cancelled, so the box tells the user how
  // to finish and not to correct again.
  if (learned != kOk) {
    ShowBox(QStringLiteral("\n%1\n\nDas Register ist nicht neu gelernt: %2\n\n„Datei > Lernen“ "
                           "(F2) lernt es.\n\n")
                .arg(saved, QString::fromUtf8(StatusMessageText(learned)).trimmed()),
            platform::MessageIcon::kWarning);
    return;
  }
  ShowBox(QStringLiteral("\n%1\n\nDas Register ist neu gelernt.\n\n").arg(saved),
          platform::MessageIcon::kInformation);
}

}  // namespace

void NewArticleCommand(MainWindow& window) {
  if (!AwaitIdleJobThread(window)) return;
  const std::string registerPath = window.State().registerPath;
  const ArticleCatalogue catalogue = LoadCatalogue(registerPath);
  // Without a register the append button is hidden and the article can only be collected in a
  // file.
  ArticleForm form(ListsOf(catalogue), nullptr, !registerPath.empty(), &window);
  // Holds the catalogue by reference: it is declared before the form and so outlives it. No
  // article is being corrected, hence 0, which no 1-based article number equals.
  form.beforeTaking = [&catalogue](const ArticleRecord& article) {
    return ReviewedByUser(catalogue, article, 0);
  };
  const int result = platform::RunModalDialog(form);
  // The form is closed but still exists, so its fields can be read; the record is used only for
  // the two results below.
  const ArticleRecord article = form.Record();
  if (result == kFormCollect) {
    CollectIntoFile(window, article);
  } else if (result == kFormAppend) {
    FrontEndState& state = window.State();
    // Must be set before RunCheckDialog, since the dialog reads the mode and the article's text
    // when it is built and started. A non-empty appendArticles makes the job append this text
    // instead of an update file; the check's end clears it again.
    state.appendMode = true;
    state.appendLeaveOut.clear();  // the form's own review has been answered
    state.appendArticles = EncodeArticle(article);
    RunCheckDialog(window);
  }
}

void EditArticleCommand(MainWindow& window) {
  if (!AwaitIdleJobThread(window)) return;
  FrontEndState& state = window.State();
  std::int32_t article = -1;
  ArticleSnapshot snapshot;
  // Success also means that registerPath is not empty, which the steps below depend on.
  if (!ReadListedArticle(window, article, snapshot)) return;
  const ArticleCatalogue catalogue = LoadCatalogue(state.registerPath);
  ArticleForm form(ListsOf(catalogue), &snapshot.record, true, &window);
  // `article` counts from 0 and the findings from 1: the eighth article is 7 here and 8 in the
  // review.
  form.beforeTaking = [&catalogue, article](const ArticleRecord& edited) {
    return ReviewedByUser(catalogue, edited, article + 1);
  };
  if (platform::RunModalDialog(form) != kFormSave) return;
  // The form may have stayed open for long: a job may have started since.
  if (!AwaitIdleJobThread(window)) return;
  // Passes on the snapshot taken before the form opened, not a fresh one, so that ReplaceArticle
  // can tell whether the register changed meanwhile.
  SaveCorrection(window, snapshot, form.Record());
}

}  // namespace vesko
