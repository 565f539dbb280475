/*
 * Turns a message request into a Qt box, or passes it to the installed handler instead. Both paths
 * hang on one handler slot that is looked up on each call, so setting or emptying it takes effect
 * with the next box.
 */
#include "message_box.h"

#include <QMessageBox>
#include <QPushButton>

#include "template_dialog.h"

namespace vesko::platform {
namespace {

MessageBoxHandler& Handler() {
  static MessageBoxHandler handler;
  return handler;
}

QMessageBox::Icon ToQtIcon(MessageIcon icon) {
  switch (icon) {
    case MessageIcon::kWarning: return QMessageBox::Warning;
    case MessageIcon::kError: return QMessageBox::Critical;
    case MessageIcon::kInformation: break;
  }
  return QMessageBox::Information;
}

MessageAnswer ShowQtBox(const MessageBoxRequest& request) {
  // A box without an owner still opens over the program's window.
  QMessageBox box(ToQtIcon(request.icon), request.title, request.text, QMessageBox::NoButton,
                  request.owner != nullptr ? request.owner : DialogAnchor());
  // Qt would otherwise guess the format and could render a text that holds tags as rich text.
  box.setTextFormat(Qt::PlainText);
  box.setWindowModality(Qt::ApplicationModal);
  if (request.buttons == MessageButtons::kOk) {
    box.setDefaultButton(box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole));
    box.exec();
    return MessageAnswer::kOk;
  }
  QPushButton* yes = box.addButton(QStringLiteral("&Ja"), QMessageBox::YesRole);
  QPushButton* no = box.addButton(QStringLiteral("&Nein"), QMessageBox::NoRole);
  box.setDefaultButton(yes);
  box.setEscapeButton(no);
  box.exec();
  // The escape button makes Esc count as No, and comparing with yes alone turns any other outcome
  // into kNo as well.
  return box.clickedButton() == yes ? MessageAnswer::kYes : MessageAnswer::kNo;
}

}  // namespace

MessageAnswer ShowMessageBox(const MessageBoxRequest& request) {
  if (Handler()) return Handler()(request);
  return ShowQtBox(request);
}

void SetMessageBoxHandler(MessageBoxHandler handler) { Handler() = std::move(handler); }

}  // namespace vesko::platform
