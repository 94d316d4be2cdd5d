#include "ui/ComboBox.h"
#include "ui/Form.h"
#include "ui/Win32.h"

namespace ui {

using win32::Hwnd;

namespace {
constexpr UINT kCbSetMinVisible = 0x1701;  // CB_SETMINVISIBLE, common controls 6
}

void ComboBox::CreateHandle() {
  Form& form = Parent();
  CreateChild(L"COMBOBOX", CBS_DROPDOWNLIST | WS_VSCROLL, 0);
  HWND hwnd = Hwnd(handle_);
  if (hwnd == nullptr) return;
  for (const std::string& item : items_)
    SendMessageW(hwnd, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(win32::Widen(item).c_str()));
  SendMessageW(hwnd, CB_SETCURSEL, itemIndex_, 0);

  // The closed box's height follows its selection field; bring it to the
  // design height whatever font the system substituted.
  RECT rect{};
  GetWindowRect(hwnd, &rect);
  const int closed = form.Scale(DesignBounds().height);
  const int delta = closed - (rect.bottom - rect.top);
  if (delta != 0) {
    const LRESULT field = SendMessageW(hwnd, CB_GETITEMHEIGHT, static_cast<WPARAM>(-1), 0);
    if (field > 0 && field + delta > 0)
      SendMessageW(hwnd, CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), field + delta);
  }
  // The window's height is the height with the list open: room for every
  // row, so the list needs no scroll bar. The list rounds down to whole
  // rows, so a few spare pixels are harmless.
  const LRESULT row = SendMessageW(hwnd, CB_GETITEMHEIGHT, 0, 0);
  if (row > 0) {
    const int dropped = closed + dropDownCount_ * static_cast<int>(row) + 4;
    SetWindowPos(hwnd, nullptr, 0, 0, form.Scale(DesignBounds().width), dropped,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  SendMessageW(hwnd, kCbSetMinVisible, dropDownCount_, 0);
}

int ComboBox::ItemIndex() const {
  if (handle_ == nullptr) return itemIndex_;
  const LRESULT index = SendMessageW(Hwnd(handle_), CB_GETCURSEL, 0, 0);
  return index == CB_ERR ? -1 : static_cast<int>(index);
}

void ComboBox::SetItemIndex(int index) {
  itemIndex_ = index >= 0 && index < static_cast<int>(items_.size()) ? index : -1;
  // CB_SETCURSEL with -1 clears the selection and the shown text.
  if (handle_ != nullptr) SendMessageW(Hwnd(handle_), CB_SETCURSEL, itemIndex_, 0);
}

}  // namespace ui
