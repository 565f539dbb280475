#include "search_dialog.h"

#include <QCheckBox>
#include <QLineEdit>
#include <algorithm>
#include <cstring>
#include <string>

#include "cp850.h"
#include "help.h"
#include "modal_dialog.h"
#include "resource_tables.h"
#include "talvik.h"

namespace vesko {
namespace {

// The eight flags in record order; the dialog's flag controls follow it.
constexpr std::int32_t SearchRequest::*kFlags[] = {
    &SearchRequest::showKeywords, &SearchRequest::chronological, &SearchRequest::magazine1,
    &SearchRequest::magazine2,    &SearchRequest::magazine3,     &SearchRequest::magazine4,
    &SearchRequest::wordwise,     &SearchRequest::cumulative,
};

struct TextField {
  int offset;  // control id minus the dialog's base
  char* (*field)(SearchRequest&);
  std::size_t size;
};

const TextField kTexts[] = {
    {2, [](SearchRequest& r) { return r.keywordText; }, sizeof SearchRequest::keywordText},
    {3, [](SearchRequest& r) { return r.authorText; }, sizeof SearchRequest::authorText},
    {4, [](SearchRequest& r) { return r.editorText; }, sizeof SearchRequest::editorText},
    {5, [](SearchRequest& r) { return r.issueText; }, sizeof SearchRequest::issueText},
    {6, [](SearchRequest& r) { return r.yearText; }, sizeof SearchRequest::yearText},
};

// The text of a field up to its terminator, or its whole width without one.
QString FieldToText(const char* field, std::size_t size) {
  return platform::FromCp850(std::string_view(field, strnlen(field, size)));
}

// Code page 850 bytes into a field, cut to its width less the terminator.
void TextToField(const QString& text, char* field, std::size_t size) {
  const std::string bytes = platform::ToCp850(text);
  std::memset(field, 0, size);
  std::memcpy(field, bytes.data(), std::min(bytes.size(), size - 1));
}

}  // namespace

SearchFormDialog::SearchFormDialog(int templateId, SearchRequest& record,
                                   std::uint16_t helpPanel, QWidget* parent)
    : TemplateDialog(*FindDialogTemplate(templateId), parent),
      base_(templateId),
      record_(record),
      helpPanel_(helpPanel) {
  for (const TextField& text : kTexts) {
    // A stored text longer than the entry field holds shows its beginning.
    SetControlText(base_ + text.offset, FieldToText(text.field(record_), text.size));
  }
  for (int i = 0; i < 8; ++i) {
    if (QCheckBox* box = CheckBox(FlagId(i))) box->setChecked((record_.*kFlags[i] & 0xFFFF) != 0);
  }
}

void SearchFormDialog::ReadBack() {
  for (const TextField& text : kTexts) {
    const QLineEdit* entry = EntryField(base_ + text.offset);
    TextToField(entry != nullptr ? entry->text() : QString(), text.field(record_), text.size);
  }
  for (int i = 0; i < 8; ++i) {
    const QCheckBox* box = CheckBox(FlagId(i));
    record_.*kFlags[i] = (box != nullptr && box->isChecked()) ? 1 : 0;
  }
}

void SearchFormDialog::OnCommand(int id) {
  if (id == platform::DID_OK) {
    ReadBack();
    done(1);
  } else if (id == platform::DID_CANCEL) {
    done(0);
  }
}

void SearchFormDialog::OnHelp() { ShowHelpPanel(helpPanel_); }

int RunSearchDialog(SearchRequest& request) {
  SearchFormDialog dialog(IDD_SEARCH, request, IDH_SEARCH);
  return platform::RunModalDialog(dialog);
}

int RunPreferencesDialog(SearchRequest& preset) {
  SearchFormDialog dialog(IDD_PREFERENCES, preset, IDH_PREFERENCES);
  return platform::RunModalDialog(dialog);
}

}  // namespace vesko
