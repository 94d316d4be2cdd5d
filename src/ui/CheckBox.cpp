#include "ui/CheckBox.h"

namespace ui {

CheckBox::CheckBox(Form& parent, int id, Bounds design, std::string caption, bool checked)
    : Control(parent, ChildKind::kCheckBox, id, design, std::move(caption), true),
      checked_(checked) {}

void CheckBox::CreateHandle() {
  if (CreateChild()) Windows().SetChecked(handle_, checked_);
}

bool CheckBox::Checked() const {
  return handle_ != nullptr ? Windows().Checked(handle_) : checked_;
}

void CheckBox::SetChecked(bool checked) {
  if (Checked() == checked) return;
  checked_ = checked;
  // Setting the state sends no notification: OnClick runs here.
  if (handle_ != nullptr) Windows().SetChecked(handle_, checked);
  if (OnClick) OnClick(this);
}

void CheckBox::Click() {
  if (handle_ != nullptr) Windows().Click(handle_);
}

void CheckBox::Command(int notifyCode) {
  // The box has toggled itself before it notifies.
  if (notifyCode == kBnClicked && OnClick) OnClick(this);
}

}  // namespace ui
