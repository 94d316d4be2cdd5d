#include "ui/Edit.h"
#include "ui/Win32.h"

namespace ui {

void Edit::CreateHandle() {
  CreateChild(L"EDIT", ES_AUTOHSCROLL, WS_EX_CLIENTEDGE);
  // EM_LIMITTEXT binds typing and pasting only; WM_SETTEXT still sets any
  // length. A limit of 0 lifts the edit's default limit of 32767.
  if (handle_ != nullptr) SendMessageW(win32::Hwnd(handle_), EM_LIMITTEXT, maxLength_, 0);
}

}  // namespace ui
