#pragma once
// A check box with its box left of the caption. OnClick runs when the user
// toggles it and when the program changes its tick state.

#include <functional>

#include "ui/Control.h"

namespace ui {

class CheckBox : public Control {
 public:
  CheckBox(Form& parent, int id, Bounds design, std::string caption, bool checked = false);

  std::function<void(Component* sender)> OnClick;
  bool Checked() const;
  /// Changes the tick state; when it changes, OnClick runs and its errors
  /// reach the caller.
  void SetChecked(bool checked);
  /// Toggles the box as a user would; an error goes to the error display.
  /// Nothing happens before the window exists.
  void Click();

 protected:
  void CreateHandle() override;
  void Command(int notifyCode) override;

 private:
  bool checked_;
};

}  // namespace ui
