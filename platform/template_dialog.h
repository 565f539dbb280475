// A dialog built from a dialog template. Positions in the template are dialog
// units: x unit = 1/4 of the average character width, y unit = 1/8 of the
// character height, origin at the bottom left. Every control is reachable
// by its id (Control(id), and its object name is the id in decimal).
//
// The dialog procedure is the subclass: push buttons and the Esc key arrive
// in OnCommand(id) (Esc and the close box as id 2, the cancel id), help
// buttons and F1 in OnHelp().
#pragma once

#include <QDialog>
#include <map>

#include "resource_types.h"

class QCheckBox;
class QLineEdit;
class QLabel;

namespace vesko::platform {

// Entry fields hold 32 characters unless the dialog sets another limit.
inline constexpr int kDefaultEntryLimit = 32;

class TemplateDialog : public QDialog {
  Q_OBJECT

 public:
  TemplateDialog(const DialogTemplate& dialogTemplate, QWidget* parent = nullptr);

  int TemplateId() const { return templateId_; }

  // nullptr for an id the template does not have.
  QWidget* Control(int id) const;
  QLineEdit* EntryField(int id) const;
  QCheckBox* CheckBox(int id) const;
  QLabel* Text(int id) const;

  // Sets a control's text (entry field, text, button, check box, group box).
  void SetControlText(int id, const QString& text);

  // Pixels of a span of dialog units with this dialog's font.
  double UnitWidth() const;
  double UnitHeight() const;

 protected:
  // Default: OK ends the dialog with 1, cancel with 0, other ids are ignored.
  virtual void OnCommand(int id);
  virtual void OnHelp() {}

  void reject() override;  // Esc and the close box: OnCommand(DID_CANCEL)
  // The first show centres the dialog over DialogAnchor(this), where the
  // user looks; without one it stays at the template's desktop place.
  void showEvent(QShowEvent* event) override;

 private:
  QWidget* CreateControl(const ControlTemplate& control);

  int templateId_;
  std::map<int, QWidget*> controls_;
  bool placed_ = false;
};

// The window a dialog or message box opens over: the owner's window, else the
// active window, else the program's visible main window; nullptr when there
// is none.
QWidget* DialogAnchor(const QWidget* dialog = nullptr);

}  // namespace vesko::platform
