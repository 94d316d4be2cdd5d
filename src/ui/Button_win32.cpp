#include "ui/Application.h"
#include "ui/Button.h"
#include "ui/Form.h"
#include "ui/Win32.h"

namespace ui {

void Button::CreateHandle() {
  CreateChild(L"BUTTON", BS_PUSHBUTTON, 0);
}

void Button::Click() {
  // BM_CLICK comes back as BN_CLICKED through the form's window procedure,
  // which is where handler errors meet the error display.
  if (handle_ != nullptr) {
    SendMessageW(win32::Hwnd(handle_), BM_CLICK, 0, 0);
    return;
  }
  Parent().App().Guard([this] {
    if (OnClick) OnClick(this);
  });
}

}  // namespace ui
