#include "ui/CheckBox.h"

namespace ui {

namespace {
constexpr int kBnClicked = 0;
}

CheckBox::CheckBox(Form& parent, int id, Bounds design, std::string caption, bool checked)
    : Control(parent, id, design, std::move(caption), true), checked_(checked) {}

void CheckBox::SetChecked(bool checked) {
  if (Checked() == checked) return;
  StoreChecked(checked);
  if (OnClick) OnClick(this);
}

void CheckBox::Command(int notifyCode) {
  // The box has toggled itself (BS_AUTOCHECKBOX) before it notifies.
  if (notifyCode == kBnClicked && OnClick) OnClick(this);
}

}  // namespace ui
