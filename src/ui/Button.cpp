#include "ui/Button.h"

namespace ui {

namespace {
constexpr int kBnClicked = 0;
}

Button::Button(Form& parent, int id, Bounds design, std::string caption)
    : Control(parent, id, design, std::move(caption), true) {}

void Button::Command(int notifyCode) {
  if (notifyCode == kBnClicked && OnClick) OnClick(this);
}

}  // namespace ui
