// Every message box of the program goes through ShowMessageBox, so that tests
// can answer and record them instead of a person.
#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace vesko::platform {

enum class MessageIcon { kInformation, kWarning, kError };
enum class MessageButtons { kOk, kYesNo };
// The numbers the original message box service answered with.
enum class MessageAnswer { kOk = 1, kYes = 6, kNo = 7 };

struct MessageBoxRequest {
  QWidget* owner = nullptr;  // nullptr: owned by the desktop
  QString title;
  QString text;
  MessageIcon icon = MessageIcon::kInformation;
  MessageButtons buttons = MessageButtons::kOk;
};

// Shows an application-modal box and returns the button pressed. A box closed
// without a button answers kOk for an OK box and kNo for a Yes/No box.
MessageAnswer ShowMessageBox(const MessageBoxRequest& request);

// Test seam: while a handler is set, it receives every request and its
// answer is returned; no box appears. An empty handler restores real boxes.
using MessageBoxHandler = std::function<MessageAnswer(const MessageBoxRequest&)>;
void SetMessageBoxHandler(MessageBoxHandler handler);

}  // namespace vesko::platform
