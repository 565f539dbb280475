// Posted user messages: a QEvent whose type is the message number, with the
// two 32-bit parameters a message carries. Any thread may post one; it is
// delivered on the receiver's thread in the order posted, and dropped if the
// receiver is destroyed first.
#pragma once

#include <QEvent>
#include <cstdint>

class QObject;

namespace vesko::platform {

class UserMessage : public QEvent {
 public:
  UserMessage(int number, std::uint32_t param1, std::uint32_t param2);

  int Number() const { return static_cast<int>(type()); }
  std::uint32_t Param1() const { return param1_; }
  std::uint32_t Param2() const { return param2_; }

 private:
  std::uint32_t param1_;
  std::uint32_t param2_;
};

// REQUIRES: QEvent::User <= number <= QEvent::MaxUser, target not null.
void PostUserMessage(QObject* target, int number, std::uint32_t param1 = 0,
                     std::uint32_t param2 = 0);

// The message in an event, or nullptr when the event is none of ours.
const UserMessage* AsUserMessage(const QEvent* event);

}  // namespace vesko::platform
