#include "ui/Button.h"

namespace ui {

Button::Button(Form& parent, int id, Bounds design, std::string caption)
    : Control(parent, ChildKind::kPushButton, id, design, std::move(caption), true) {}

void Button::CreateHandle() {
  CreateChild();
}

void Button::Click() {
  // The click comes back as kBnClicked through the form, which is where
  // handler errors meet the error display.
  if (handle_ != nullptr) Windows().Click(handle_);
}

void Button::Command(int notifyCode) {
  if (notifyCode == kBnClicked && OnClick) OnClick(this);
}

}  // namespace ui
