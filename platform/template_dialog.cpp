/*
 * Builds a dialog's widgets from a table and steers its clicks, keys and first placement. The
 * constructor turns each table row into a child widget, scales and flips its box into pixels and
 * files it by id for the lookup methods. Command buttons, Esc and the close box end in OnCommand,
 * whose default closes the dialog. Unit sizes come from the dialog's font during construction, so
 * the layout does not follow a later font change.
 */
#include "template_dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <algorithm>
#include <cmath>

#include "menu_builder.h"

namespace vesko::platform {
namespace {

constexpr int kEntryMargin = 3;  // entry fields draw their frame outside the box

int Round(double value) { return static_cast<int>(std::lround(value)); }

}  // namespace

TemplateDialog::TemplateDialog(const DialogTemplate& dialogTemplate, QWidget* parent)
    : QDialog(parent), templateId_(dialogTemplate.id) {
  setObjectName(QString::number(dialogTemplate.id));
  setWindowTitle(QString::fromUtf8(dialogTemplate.title));
  Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
  if (dialogTemplate.frameStyle & kFrameSystemMenu) {
    flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
  }
  setWindowFlags(flags);

  const double unitX = UnitWidth();
  const double unitY = UnitHeight();
  const int height = Round(dialogTemplate.cy * unitY);
  setFixedSize(Round(dialogTemplate.cx * unitX), height);

  std::vector<QGroupBox*> groups;
  for (const ControlTemplate& control : dialogTemplate.controls) {
    QWidget* widget = CreateControl(control);
    widget->setObjectName(QString::number(control.id));
    // Templates measure y upwards from the bottom, Qt downwards from the top. With a height of 200
    // pixels and 2 pixels per unit, y 10 and cy 14 give a top of 200 - 48 = 152 and a box 28
    // pixels high.
    QRect box(Round(control.x * unitX), height - Round((control.y + control.cy) * unitY),
              Round(control.cx * unitX), Round(control.cy * unitY));
    if (control.kind == ControlKind::kEntryField) {
      box.adjust(-kEntryMargin, -kEntryMargin, kEntryMargin, kEntryMargin);
    }
    if (control.kind == ControlKind::kText) {
      // A line shorter than the font's full height would cut its descenders
      // (a template's 7 units are 7/8 of it): grow it about its middle.
      const int missing = fontMetrics().height() - box.height();
      // Three missing pixels move the top up by 1 and the bottom down by 2, so an odd difference
      // is covered in full.
      if (missing > 0) box.adjust(0, -missing / 2, 0, missing - missing / 2);
    }
    if (control.kind == ControlKind::kCheckBox) {
      // Qt's check mark is wider than the original's; never clip the text.
      box.setWidth(std::max(box.width(), widget->sizeHint().width()));
    }
    widget->setGeometry(box);
    // Controls without the tab-stop style leave the Tab order but still take the focus from a
    // click.
    if (!(control.style & kStyleTabStop) && control.kind != ControlKind::kText &&
        control.kind != ControlKind::kGroupBox) {
      widget->setFocusPolicy(Qt::ClickFocus);
    }
    if (auto* group = qobject_cast<QGroupBox*>(widget)) groups.push_back(group);
    // If an id repeats, lookups find the last control with it; the dialog still owns and shows the
    // earlier ones.
    controls_[control.id] = widget;
  }
  // Group boxes only frame the controls listed before them; keep them behind.
  for (QGroupBox* group : groups) group->lower();

  auto* help = new QShortcut(QKeySequence(Qt::Key_F1), this);
  connect(help, &QShortcut::activated, this, [this] { OnHelp(); });

  // The template's place is desktop coordinates, from the bottom left.
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect desktop = screen->virtualGeometry();
    // The template's y is the dialog's lower edge, so the height is subtracted as well to get the
    // top.
    move(desktop.left() + Round(dialogTemplate.x * unitX),
         desktop.top() + desktop.height() - Round(dialogTemplate.y * unitY) - height);
  }
}

QWidget* TemplateDialog::CreateControl(const ControlTemplate& control) {
  const QString text = MenuText(control.text);
  switch (control.kind) {
    case ControlKind::kPushButton: {
      auto* button = new QPushButton(text, this);
      // Push buttons in a QDialog are auto-default unless told otherwise, and Enter would then
      // press the focused one instead of the template's default.
      button->setAutoDefault(false);
      button->setDefault(control.style & kStyleDefault);
      const int id = control.id;
      if (control.style & kStyleHelp) {
        connect(button, &QPushButton::clicked, this, [this] { OnHelp(); });
      } else {
        // OnCommand is virtual and resolved at the click, so a subclass's override runs although
        // the connection is made in the base constructor.
        connect(button, &QPushButton::clicked, this, [this, id] { OnCommand(id); });
      }
      return button;
    }
    case ControlKind::kCheckBox:
      return new QCheckBox(text, this);
    case ControlKind::kEntryField: {
      // The text of an entry field is data, so a tilde in it stays and is not taken as a mnemonic.
      auto* entry = new QLineEdit(QString::fromUtf8(control.text), this);
      entry->setMaxLength(kDefaultEntryLimit);
      return entry;
    }
    case ControlKind::kGroupBox:
      return new QGroupBox(text, this);
    case ControlKind::kText:
      break;
  }
  auto* label = new QLabel(this);
  label->setTextFormat(Qt::PlainText);
  if (control.style & kStyleMnemonic) {
    label->setText(text);
  } else {
    label->setText(QString::fromUtf8(control.text));
  }
  Qt::Alignment alignment =
      (control.style & kStyleCentered) ? Qt::AlignHCenter : Qt::AlignLeft;
  alignment |= (control.style & kStyleVCentered) ? Qt::AlignVCenter : Qt::AlignTop;
  label->setAlignment(alignment);
  return label;
}

QWidget* TemplateDialog::Control(int id) const {
  const auto found = controls_.find(id);
  return found == controls_.end() ? nullptr : found->second;
}

// The cast yields nullptr both for a missing id and for a control of another type.
QLineEdit* TemplateDialog::EntryField(int id) const { return qobject_cast<QLineEdit*>(Control(id)); }
QCheckBox* TemplateDialog::CheckBox(int id) const { return qobject_cast<QCheckBox*>(Control(id)); }
QLabel* TemplateDialog::Text(int id) const { return qobject_cast<QLabel*>(Control(id)); }

void TemplateDialog::SetControlText(int id, const QString& text) {
  QWidget* widget = Control(id);
  if (auto* entry = qobject_cast<QLineEdit*>(widget)) {
    entry->setText(text);
  } else if (auto* label = qobject_cast<QLabel*>(widget)) {
    label->setText(text);
  } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
    button->setText(text);
  } else if (auto* group = qobject_cast<QGroupBox*>(widget)) {
    group->setTitle(text);
  }
}

// An average character 6 pixels wide makes a unit 1.5 pixels, so the result stays fractional and
// callers round only after multiplying.
double TemplateDialog::UnitWidth() const { return fontMetrics().averageCharWidth() / 4.0; }
double TemplateDialog::UnitHeight() const { return fontMetrics().height() / 8.0; }

void TemplateDialog::OnCommand(int id) {
  if (id == DID_OK) done(1);
  if (id == DID_CANCEL) done(0);
}

// Going through OnCommand lets a subclass that handles the cancel id itself keep the dialog open.
void TemplateDialog::reject() { OnCommand(DID_CANCEL); }

void TemplateDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (placed_) return;
  placed_ = true;
  if (const QWidget* anchor = DialogAnchor(this)) {
    QRect frame = frameGeometry();
    frame.moveCenter(anchor->frameGeometry().center());
    move(frame.topLeft());
  }
}

// The dialog itself is passed over as active window, since it would otherwise be centred over
// itself.
QWidget* DialogAnchor(const QWidget* dialog) {
  if (dialog != nullptr && dialog->parentWidget() != nullptr) return dialog->parentWidget()->window();
  QWidget* active = QApplication::activeWindow();
  if (active != nullptr && active != dialog && active->isVisible()) return active;
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (qobject_cast<QMainWindow*>(top) != nullptr && top->isVisible()) return top;
  }
  return nullptr;
}

}  // namespace vesko::platform
