/*
 * Builds the about box from its dialog template, writes the version into it and runs it;
 * VESKO_VERSION must be a string literal for the text to join.
 */
#include "about_dialog.h"

#include "resource_tables.h"
#include "talvik.h"

namespace vesko {
namespace {

class AboutDialog : public platform::TemplateDialog {
 public:
  explicit AboutDialog(QWidget* owner)
      : TemplateDialog(*FindDialogTemplate(IDD_ABOUT), owner) {
    // The version --version shows too, from the build.
    SetControlText(IDC_ABOUT_VERSION, QStringLiteral("Version " VESKO_VERSION));
  }

 protected:
  void OnCommand(int) override { done(1); }
};

}  // namespace

std::unique_ptr<platform::TemplateDialog> CreateAboutDialog(QWidget* owner) {
  return std::make_unique<AboutDialog>(owner);
}

// The temporary unique_ptr keeps the dialog alive until exec() returns.
void RunAboutDialog(QWidget* owner) { CreateAboutDialog(owner)->exec(); }

}  // namespace vesko
