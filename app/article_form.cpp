/*
 * Builds a dialog for one article, checks it on every change and hands it back as a record. An
 * accepted edit runs Revalidate, which has ValidateField judge each text field on a freshly built
 * Record, then checks the total length and switches the take buttons. A refused character never
 * reaches the text; its message waits in refusal_ until that field next changes. A take button
 * calls Take, which checks again, asks beforeTaking and ends the dialog with its result code,
 * after which the caller reads Record. FormField's order ties the tables, widgets and messages
 * together.
 */
#include "article_form.h"

#include <QComboBox>
#include <QCompleter>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStringListModel>
#include <QValidator>
#include <QVBoxLayout>
#include <algorithm>

#include "article_edit.h"
#include "cp850.h"
#include "help.h"
#include "status.h"
#include "talvik.h"

namespace vesko {
namespace {

// The order is that of the combo box, so O is preselected in an empty form. Each letter is kept as
// item data and becomes the first character of the magazine line.
constexpr char kMagazineLetters[] = {'O', 'M', 'Q', 'P'};

// The article line a field fills (the magazine and the year share one).
int LineOf(FormField field) {
  // Indexed by FormField, so the entries must follow the enum's order; a new field needs its entry
  // at the same place.
  constexpr int kLines[kFormFieldCount] = {kTitleLine,    kSubtitleLine, kAuthorsLine, kEditorLine,
                                           kPageLine,     kIssueLine,    kMagazineLine,
                                           kMagazineLine, kNoteLine,     kKeywordsLine};
  return kLines[field];
}

// Refuses any text holding a character code page 850 lacks, and says which.
class Cp850Validator : public QValidator {
 public:
  Cp850Validator(std::function<void(QChar)> refused, QObject* parent)
      : QValidator(parent), refused_(std::move(refused)) {}

  // Invalid makes the line edit drop the whole change, so a paste with a single unsuitable
  // character inserts nothing. The callback gets the first such character.
  State validate(QString& input, int&) const override {
    const qsizetype at = platform::FirstNotInCp850(input);
    if (at < 0) return Acceptable;
    refused_(input[at]);
    return Invalid;
  }

 private:
  std::function<void(QChar)> refused_;
};

// Completes the last name of a comma-separated list of authors.
class AuthorCompleter : public QCompleter {
 public:
  AuthorCompleter(const QStringList& names, QLineEdit* edit)
      : QCompleter(names, edit), edit_(edit) {
    setCaseSensitivity(Qt::CaseInsensitive);
    // The names come by frequency, not alphabetically; declared as sorted, the completer would
    // search them by halves and miss matches.
    setModelSorting(QCompleter::UnsortedModel);
  }

  // Only the text after the last comma is matched: "Ada, Be" looks for "Be".
  QStringList splitPath(const QString& path) const override {
    return {path.section(QLatin1Char(','), -1).trimmed()};
  }

  // Puts the earlier authors back in front, since the completer replaces the edit's whole text.
  // With "Ada, Be" the comma is at 3, left(4) gives "Ada,", and choosing "Ben" yields "Ada, Ben".
  QString pathFromIndex(const QModelIndex& index) const override {
    const QString text = edit_->text();
    const qsizetype comma = text.lastIndexOf(QLatin1Char(','));
    const QString before = comma < 0 ? QString() : text.left(comma + 1) + QLatin1Char(' ');
    return before + QCompleter::pathFromIndex(index);
  }

 private:
  // Not owned; the edit is the completer's parent and therefore outlives it.
  QLineEdit* edit_;
};

QStringList ToStrings(const std::vector<std::string>& bytes) {
  QStringList strings;
  for (const std::string& text : bytes) strings << platform::FromCp850(text);
  return strings;
}

QString LimitText(FormField field) {
  // The same table supplies the width in ValidateField, so the hint and the check cannot drift
  // apart. Note and keywords are bounded by the size of the whole article instead.
  const std::size_t width = kArticleFields[LineOf(field)].width;
  switch (field) {
    case kFormPage:
      return QStringLiteral("bis %1 Ziffern").arg(width);
    case kFormIssue:
      return QStringLiteral("bis %1 Ziffern").arg(width);
    case kFormMagazine:
      return QStringLiteral("eine der vier");
    case kFormYear:
      return QStringLiteral("2 Ziffern oder 1970 bis 2069");
    case kFormNote:
    case kFormKeywords:
      return QStringLiteral("frei; der Artikel bis %1 Bytes").arg(kMaxArticleBytes);
    default:
      return QStringLiteral("bis %1 Zeichen").arg(width);
  }
}

}  // namespace

ArticleForm::ArticleForm(const ArticleFormLists& lists, const ArticleRecord* filled,
                         bool canAppend, QWidget* parent)
    : QDialog(parent), editorSigns_(lists.editorSigns) {
  setWindowTitle(filled ? QStringLiteral("Artikel bearbeiten") : QStringLiteral("Artikel erfassen"));
  setObjectName(QStringLiteral("artikelformular"));
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  layout->addLayout(form);
  const QString labels[kFormFieldCount] = {
      QStringLiteral("&Titel"),      QStringLiteral("&Untertitel"), QStringLiteral("&Autoren"),
      QStringLiteral("&Redakteur"),  QStringLiteral("&Seite"),      QStringLiteral("Aus&gabe"),
      QStringLiteral("&Zeitschrift"), QStringLiteral("&Jahr"),      QStringLiteral("&Notiz"),
      QStringLiteral("Stich&wörter")};
  for (int f = 0; f < kFormFieldCount; ++f) {
    const auto field = static_cast<FormField>(f);
    auto* row = new QVBoxLayout;
    auto* line = new QHBoxLayout;
    QWidget* input = nullptr;
    if (field == kFormMagazine) {
      magazine_ = new QComboBox(this);
      for (char letter : kMagazineLetters) {
        magazine_->addItem(platform::FromCp850(MagazineName(letter)).trimmed(), QChar(letter));
      }
      // Connected after the items are added, so filling the box triggers no check.
      connect(magazine_, &QComboBox::currentIndexChanged, this, [this] { Revalidate(); });
      input = magazine_;
    } else {
      auto* edit = new QLineEdit(this);
      // The validator belongs to its edit and is deleted with it; the field is captured by value
      // because the loop moves on.
      edit->setValidator(new Cp850Validator(
          [this, field](QChar c) { Refused(field, c); }, edit));
      connect(edit, &QLineEdit::textChanged, this, [this, field] {
        // Runs only when the text really changed, which a refused character does not do. The
        // refusal is cleared first, or Revalidate would show it again.
        refusal_[field].clear();
        Revalidate();
      });
      edits_[field] = edit;
      input = edit;
    }
    input->setObjectName(QLatin1String(kFormFieldNames[field]));
    line->addWidget(input, 1);
    auto* limit = new QLabel(LimitText(field), this);
    limit->setObjectName(QLatin1String(kFormFieldNames[field]) + QStringLiteral("_grenze"));
    line->addWidget(limit);
    row->addLayout(line);
    messages_[field] = new QLabel(this);
    messages_[field]->setObjectName(QLatin1String(kFormFieldNames[field]) +
                                    QStringLiteral("_meldung"));
    messages_[field]->setStyleSheet(QStringLiteral("color: #a00000"));
    messages_[field]->hide();
    row->addWidget(messages_[field]);
    form->addRow(labels[field], row);
  }
  auto* authors = new AuthorCompleter(ToStrings(lists.authorNames), edits_[kFormAuthors]);
  edits_[kFormAuthors]->setCompleter(authors);
  auto* signs = new QCompleter(ToStrings(lists.editorSigns), edits_[kFormEditor]);
  signs->setCaseSensitivity(Qt::CaseInsensitive);
  edits_[kFormEditor]->setCompleter(signs);

  articleMessage_ = new QLabel(this);
  articleMessage_->setObjectName(QStringLiteral("artikel_meldung"));
  articleMessage_->setStyleSheet(QStringLiteral("color: #a00000"));
  articleMessage_->setWordWrap(true);
  layout->addWidget(articleMessage_);

  auto* buttons = new QDialogButtonBox(this);
  auto addTake = [&](const QString& text, const char* name, ArticleFormResult result) {
    QPushButton* button = buttons->addButton(text, QDialogButtonBox::AcceptRole);
    button->setObjectName(QLatin1String(name));
    // The button box's accepted signal is left unconnected: the dialog closes only through Take,
    // which may decline. `result` is captured by value, as the click comes long after the
    // constructor.
    connect(button, &QPushButton::clicked, this, [this, result] { Take(result); });
    takeButtons_.push_back(button);
    return button;
  };
  if (filled != nullptr) {
    addTake(QStringLiteral("&Speichern"), "speichern", kFormSave)->setDefault(true);
  } else {
    QPushButton* append = addTake(QStringLiteral("An&fügen"), "anfuegen", kFormAppend);
    // Hidden rather than left out, and then not the default button either.
    append->setVisible(canAppend);
    append->setDefault(canAppend);
    addTake(QStringLiteral("In &Datei sammeln..."), "sammeln", kFormCollect);
  }
  buttons->addButton(QStringLiteral("Abbrechen"), QDialogButtonBox::RejectRole)
      ->setObjectName(QStringLiteral("abbrechen"));
  QPushButton* help = buttons->addButton(QStringLiteral("&Hilfe"), QDialogButtonBox::HelpRole);
  help->setObjectName(QStringLiteral("hilfe"));
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(buttons, &QDialogButtonBox::helpRequested, this, [] { ShowHelpPanel(IDH_ARTICLE_FORM); });
  layout->addWidget(buttons);

  if (filled != nullptr) {
    for (int f = 0; f < kFormFieldCount; ++f) {
      // The magazine has no line edit; its combo box is set after the loop.
      if (edits_[f] == nullptr) continue;
      const std::string& line = ArticleLine(*filled, LineOf(static_cast<FormField>(f)));
      std::string shown = line;
      if (f == kFormPage || f == kFormIssue) {
        // Record pads these numbers on the left, so the blanks are removed for editing. In a line
        // of blanks the search finds nothing, min() turns that into the length, and the field
        // becomes empty.
        shown.erase(0, std::min(shown.find_first_not_of(' '), shown.size()));
      } else if (f == kFormYear) {
        // Drops the magazine letter: "O87" shows 87, and a line with the letter alone shows an
        // empty year.
        shown = line.size() > 1 ? line.substr(1) : std::string();
      }
      edits_[f]->setText(platform::FromCp850(shown));
    }
    const char letter = filled->magazineLine.empty() ? 'O' : filled->magazineLine[0];
    // Lower case is accepted. A letter without an item gives -1, which max() turns into the first
    // magazine.
    const int index = magazine_->findData(QChar(letter).toUpper());
    magazine_->setCurrentIndex(std::max(index, 0));
  }
  // Needed for a new article too: no text has changed yet, so nothing else has set the messages or
  // the buttons.
  Revalidate();
}

// Rebuilds the lines from the widgets at each call, so checks, review and caller all see the
// current fields. It does not check anything itself.
ArticleRecord ArticleForm::Record() const {
  ArticleRecord record;
  for (int f = 0; f < kFormFieldCount; ++f) {
    const auto field = static_cast<FormField>(f);
    if (field == kFormMagazine || field == kFormYear) continue;
    std::string text = platform::ToCp850(edits_[f]->text());
    const std::size_t width = kArticleFields[LineOf(field)].width;
    // Page and issue are stored flush right in their full width; the constructor undoes this when
    // it fills the form.
    if (field == kFormPage || field == kFormIssue) text = RightAligned(text, width);
    ArticleLine(record, LineOf(field)) = std::move(text);
  }
  std::string year = platform::ToCp850(edits_[kFormYear]->text());
  std::string twoDigits;
  // A year that cannot be reduced to two digits goes in as typed; ValidateField reports it from
  // the field itself. With magazine O and year 87 the line is "O87".
  if (TwoDigitYear(year, twoDigits)) year = twoDigits;
  record.magazineLine = magazine_->currentData().toChar().toLatin1() + year;
  return record;
}

QString ArticleForm::Message(FormField field) const { return messages_[field]->text(); }

QString ArticleForm::ArticleMessage() const { return articleMessage_->text(); }

void ArticleForm::Refused(FormField field, QChar character) {
  // Stored as well as shown, because an edit in another field rewrites all messages from refusal_.
  // An unprintable character leaves the quotes empty and is told by its code, padded to four hex
  // digits: 0x3B1 gives U+03b1.
  refusal_[field] =
      QStringLiteral("Das Zeichen „%1“ (U+%2) gibt es in Codepage 850 nicht; es wird nicht "
                     "übernommen.")
          .arg(character.isPrint() ? QString(character) : QString())
          .arg(character.unicode(), 4, 16, QLatin1Char('0'));
  messages_[field]->setText(refusal_[field]);
  messages_[field]->show();
}

bool ArticleForm::ValidateField(FormField field) {
  const ArticleRecord record = Record();
  const int line = LineOf(field);
  // The refusal is the weakest message: a fault or the editor warning replaces it. It does not
  // make the field invalid, since the character was never taken.
  QString message = refusal_[field];
  bool valid = true;
  if (field == kFormYear) {
    std::string twoDigits;
    if (!TwoDigitYear(platform::ToCp850(edits_[kFormYear]->text()), twoDigits)) {
      message = QStringLiteral("Jahr fehlerhaft: zwei Ziffern oder ein Jahr von 1970 bis 2069");
      valid = false;
    }
  } else if (const StatusCode fault = CheckArticleField(line, ArticleLine(record, line))) {
    const std::size_t width = kArticleFields[line].width;
    const QString what = QString::fromUtf8(FormatErrorText(fault));
    if (kArticleFields[line].rule == FieldRule::kUpTo) {
      message = QStringLiteral("%1: %2 Zeichen, höchstens %3")
                    .arg(what)
                    .arg(ArticleLine(record, line).size())
                    .arg(width);
    } else {
      message = QStringLiteral("%1: höchstens %2 Ziffern, nichts anderes").arg(what).arg(width);
    }
    valid = false;
  } else if (field == kFormEditor && !record.editor.empty() && !editorSigns_.empty() &&
             std::find(editorSigns_.begin(), editorSigns_.end(), record.editor) ==
                 editorSigns_.end()) {
    // Free entry stays allowed: a new editor has to start somewhere.
    message = QStringLiteral("Warnung: Dieses Redakteurszeichen kommt im Register noch nicht vor.");
  }
  messages_[field]->setText(message);
  messages_[field]->setVisible(!message.isEmpty());
  return valid;
}

void ArticleForm::Revalidate() {
  // Signals can arrive before all widgets exist; the keywords edit is the last one the loop
  // creates.
  if (magazine_ == nullptr || edits_[kFormKeywords] == nullptr) return;  // still being built
  bool valid = true;
  for (int f = 0; f < kFormFieldCount; ++f) {
    if (f == kFormMagazine) continue;
    // ValidateField stands left of && so that it runs for every field; the other way round, the
    // first fault would leave the later messages stale.
    valid = ValidateField(static_cast<FormField>(f)) && valid;
  }
  QString whole;
  int faultLine = 0;
  // The total is looked at only once the single fields are valid, so a field's own fault is not
  // reported a second time as a fault of the article.
  if (valid && CheckArticle(Record(), faultLine) == kArticleTooLong) {
    whole = QStringLiteral("Der Artikel ist zu lang: %1 Bytes mit den Zeilenenden, höchstens %2.")
                .arg(EncodeArticle(Record()).size())
                .arg(kMaxArticleBytes);
    valid = false;
  }
  articleMessage_->setText(whole);
  for (QPushButton* button : takeButtons_) button->setEnabled(valid);
}

void ArticleForm::Take(ArticleFormResult result) {
  Revalidate();
  const ArticleRecord record = Record();
  int faultLine = 0;
  // Stands before the review, so the user is not asked about an article the register's rules would
  // refuse.
  if (CheckArticle(record, faultLine) != kOk) return;
  // A false answer leaves the form open with its fields untouched; without a callback the article
  // is taken at once.
  if (beforeTaking && !beforeTaking(record)) return;
  done(result);
}

}  // namespace vesko
