// The entry form: one article's nine lines in ten fields (the magazine line
// is a magazine and a year), each checked as the user types by the rules the
// check of a data file applies (CheckArticleField), so that what the form
// takes is an article the register accepts.
#pragma once

#include <QDialog>
#include <functional>
#include <string>
#include <vector>

#include "article.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace vesko {

// What the register already holds, to offer and to compare against (code
// page 850).
struct ArticleFormLists {
  std::vector<std::string> editorSigns;
  std::vector<std::string> authorNames;  // most used first
};

// The form's fields; their widgets are named kFormFieldNames[field].
enum FormField {
  kFormTitle,
  kFormSubtitle,
  kFormAuthors,
  kFormEditor,
  kFormPage,
  kFormIssue,
  kFormMagazine,
  kFormYear,
  kFormNote,
  kFormKeywords,
  kFormFieldCount
};
inline constexpr const char* kFormFieldNames[kFormFieldCount] = {
    "titel", "untertitel", "autoren", "redakteur", "seite",
    "ausgabe", "zeitschrift", "jahr", "notiz", "stichwoerter"};

// How the form was ended: its dialog result.
enum ArticleFormResult { kFormCancelled = 0, kFormAppend = 1, kFormCollect = 2, kFormSave = 3 };

class ArticleForm : public QDialog {
  Q_OBJECT

 public:
  // A new article ("Anfügen", "In Datei sammeln"), or with `filled` the
  // correction of that article ("Speichern"). `canAppend` false: no register
  // to append to, only collecting.
  ArticleForm(const ArticleFormLists& lists, const ArticleRecord* filled, bool canAppend,
              QWidget* parent = nullptr);

  // The article as the fields hold it, in code page 850.
  ArticleRecord Record() const;

  // Asked before the form takes the article (the duplicate check): false
  // keeps the form open.
  std::function<bool(const ArticleRecord&)> beforeTaking;

  // The field's message line: its fault or warning, empty when there is none.
  QString Message(FormField field) const;
  // The message under the fields about the article as a whole.
  QString ArticleMessage() const;

 private:
  void AddField(FormField field, const QString& label, const QString& limit);
  void Revalidate();
  bool ValidateField(FormField field);
  void Take(ArticleFormResult result);
  void Refused(FormField field, QChar character);

  QLineEdit* edits_[kFormFieldCount] = {};
  QComboBox* magazine_ = nullptr;
  QLabel* messages_[kFormFieldCount] = {};
  QLabel* articleMessage_ = nullptr;
  std::vector<QPushButton*> takeButtons_;
  std::vector<std::string> editorSigns_;
  // The refusal of a character outside code page 850, kept until the next edit.
  QString refusal_[kFormFieldCount];
};

}  // namespace vesko
