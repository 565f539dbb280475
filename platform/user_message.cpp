/*
 * Carries a number and two 32-bit parameters to a QObject as a posted QEvent and picks such events
 * out again on the receiving side.
 */
#include "user_message.h"

#include <QCoreApplication>

namespace vesko::platform {

UserMessage::UserMessage(int number, std::uint32_t param1, std::uint32_t param2)
    : QEvent(static_cast<QEvent::Type>(number)), param1_(param1), param2_(param2) {}

void PostUserMessage(QObject* target, int number, std::uint32_t param1, std::uint32_t param2) {
  Q_ASSERT(number >= QEvent::User && number <= QEvent::MaxUser);
  // The event has to come from new, because postEvent takes ownership of it.
  QCoreApplication::postEvent(target, new UserMessage(number, param1, param2));
}

const UserMessage* AsUserMessage(const QEvent* event) {
  return dynamic_cast<const UserMessage*>(event);
}

}  // namespace vesko::platform
