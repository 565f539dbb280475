/*
 * Carries a job's messages across threads as ticketed events, which the relay checks and forwards
 * to the dialog once its own event loop delivers them.
 */
#include "job_channel.h"

#include <QCoreApplication>
#include <QEvent>

#include "user_message.h"
#include "user_messages.h"

namespace vesko {

std::atomic<bool> goOnFlag{false};

namespace {

// A user message on its way through the relay, with the ticket of its job.
class RelayedMessage : public QEvent {
 public:
  RelayedMessage(std::uint32_t ticket, int number, std::uint32_t param1)
      : QEvent(Type()), ticket(ticket), number(number), param1(param1) {}

  static QEvent::Type Type() {
    // Static because each registerEventType call reserves another number; sender and receiver must
    // compare the same one.
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
  }

  std::uint32_t ticket;
  int number;
  std::uint32_t param1;
};

}  // namespace

std::uint32_t JobRelay::Attach(QObject* dialog) {
  dialog_ = dialog;
  return ++ticket_;
}

void JobRelay::Post(std::uint32_t ticket, int number, std::uint32_t param1) {
  // The event queue owns and deletes the event.
  QCoreApplication::postEvent(this, new RelayedMessage(ticket, number, param1));
}

void JobRelay::customEvent(QEvent* event) {
  if (event->type() != RelayedMessage::Type()) return;
  const auto* message = static_cast<const RelayedMessage*>(event);
  // Tested at delivery, since the dialog may change while an event is queued: ticket 1 is dropped
  // once Attach has returned 2.
  if (message->ticket != ticket_ || dialog_ == nullptr) return;
  platform::UserMessage forwarded(message->number, message->param1, 0);
  // sendEvent returns after handling, so a stack event suffices.
  QCoreApplication::sendEvent(dialog_, &forwarded);
}

bool JobProgress(const JobChannel& channel, int percent) {
  if (!goOnFlag.load()) return false;
  channel.relay->Post(channel.ticket, UM_PROGRESS, static_cast<std::uint16_t>(percent));
  return true;
}

}  // namespace vesko
