#include "ui/Application.h"
#include "ui/CheckBox.h"
#include "ui/Form.h"
#include "ui/Win32.h"

namespace ui {

using win32::Hwnd;

void CheckBox::CreateHandle() {
  // BS_AUTOCHECKBOX toggles itself on a click, then notifies BN_CLICKED.
  CreateChild(L"BUTTON", BS_AUTOCHECKBOX, 0);
  if (handle_ != nullptr) SendMessageW(Hwnd(handle_), BM_SETCHECK, checked_ ? BST_CHECKED : 0, 0);
}

bool CheckBox::Checked() const {
  if (handle_ == nullptr) return checked_;
  return SendMessageW(Hwnd(handle_), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void CheckBox::StoreChecked(bool checked) {
  checked_ = checked;
  // BM_SETCHECK sends no notification; SetChecked runs OnClick itself.
  if (handle_ != nullptr)
    SendMessageW(Hwnd(handle_), BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

void CheckBox::Click() {
  if (handle_ != nullptr) {
    SendMessageW(Hwnd(handle_), BM_CLICK, 0, 0);
    return;
  }
  Parent().App().Guard([this] {
    StoreChecked(!checked_);
    if (OnClick) OnClick(this);
  });
}

}  // namespace ui
