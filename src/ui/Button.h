#pragma once
// A push button; OnClick runs on a mouse click or the keyboard.

#include <functional>

#include "ui/Control.h"

namespace ui {

class Button : public Control {
 public:
  Button(Form& parent, int id, Bounds design, std::string caption);

  std::function<void(Component* sender)> OnClick;
  /// Clicks the button as a user would; an error goes to the error display.
  /// Nothing happens before the window exists.
  void Click();

 protected:
  void CreateHandle() override;
  void Command(int notifyCode) override;
};

}  // namespace ui
