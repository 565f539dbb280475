// The search form: the search dialog (template 1100) edits the current
// search, the preferences dialog (template 1200) the preset. Both show the
// five query texts and the eight flags of a SearchRequest and change the
// record only when ended with OK.
#pragma once

#include <cstdint>

#include "search_request.h"
#include "template_dialog.h"

namespace vesko {

class SearchFormDialog : public platform::TemplateDialog {
  Q_OBJECT

 public:
  // `templateId` is 1100 or 1200: the ids of its controls are that base plus
  // the offsets of the search dialog. `record` must outlive the dialog.
  SearchFormDialog(int templateId, SearchRequest& record, std::uint16_t helpPanel,
                   QWidget* parent = nullptr);

  // The id of flag i (0 to 7, record order) in this dialog; base + 18 and
  // base + 20 (the second and fourth magazine) have no control.
  int FlagId(int i) const { return base_ + 15 + i; }

 protected:
  void OnCommand(int id) override;
  void OnHelp() override;

 private:
  void ReadBack();

  int base_;
  SearchRequest& record_;
  std::uint16_t helpPanel_;
};

// Runs the search dialog on `request`. Returns 1 for OK, 0 for Abbruch.
int RunSearchDialog(SearchRequest& request);
// Runs the preferences dialog on `preset`. Returns 1 for OK, 0 for Abbruch;
// copying the preset into the current search is the caller's.
int RunPreferencesDialog(SearchRequest& preset);

}  // namespace vesko
