#include "ui/Application.h"
#include "ui/CheckBox.h"
#include "ui/Form.h"

namespace ui {

void CheckBox::CreateHandle() {
  handle_ = this;
}
bool CheckBox::Checked() const {
  return checked_;
}
void CheckBox::StoreChecked(bool checked) {
  checked_ = checked;
}

void CheckBox::Click() {
  Parent().App().Guard([this] {
    StoreChecked(!checked_);
    if (OnClick) OnClick(this);
  });
}

}  // namespace ui
