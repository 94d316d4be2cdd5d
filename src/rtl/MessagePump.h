#pragma once
// What the network loops need of the application object: one pass of the
// pending window messages, and the flag that says the program is quitting.
// The application object (ui/Application.h) implements it; tests script it.

namespace rtl {

class MessagePump {
 public:
  virtual ~MessagePump() = default;
  /// Dispatches every window message that is waiting, then returns.
  virtual void ProcessMessages() = 0;
  /// True once the application has been told to quit.
  virtual bool Terminated() const = 0;
};

}  // namespace rtl
