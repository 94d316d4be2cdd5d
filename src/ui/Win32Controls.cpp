// The child controls over Win32: push buttons, check boxes, drop lists,
// edits and statics, each drawn with its form's font.

#include "ui/Win32Backend.h"

namespace ui {

using win32::Widen;

namespace {

static_assert(kBnClicked == BN_CLICKED);

constexpr UINT kCbSetMinVisible = 0x1701;  // CB_SETMINVISIBLE, common controls 6

struct ChildClass {
  const wchar_t* name;
  DWORD style;
  DWORD exStyle;
};

ChildClass ClassOf(ChildKind kind) {
  switch (kind) {
    case ChildKind::kPushButton:
      return {L"BUTTON", BS_PUSHBUTTON, 0};
    case ChildKind::kCheckBox:
      // Toggles itself on a click, then notifies BN_CLICKED.
      return {L"BUTTON", BS_AUTOCHECKBOX, 0};
    case ChildKind::kDropList:
      return {L"COMBOBOX", CBS_DROPDOWNLIST | WS_VSCROLL, 0};
    case ChildKind::kEdit:
      return {L"EDIT", ES_AUTOHSCROLL, WS_EX_CLIENTEDGE};
    case ChildKind::kStatic:
      break;
  }
  return {L"STATIC", SS_LEFT, 0};
}

}  // namespace

void* Win32Backend::CreateChild(const ChildWindowSpec& spec) {
  const ChildClass child = ClassOf(spec.kind);
  const DWORD style = child.style | WS_CHILD | WS_CLIPSIBLINGS | (spec.visible ? WS_VISIBLE : 0) |
                      (spec.tabStop ? WS_TABSTOP : 0);
  const Bounds& at = spec.bounds;
  HWND hwnd =
      CreateWindowExW(child.exStyle, child.name, Widen(spec.text).c_str(), style, at.left, at.top,
                      at.width, at.height, Hwnd(spec.parent),
                      reinterpret_cast<HMENU>(static_cast<INT_PTR>(spec.id)), Instance(), nullptr);
  const FormState* state = StateOf(Hwnd(spec.parent));
  if (hwnd != nullptr && state != nullptr)
    SendMessageW(hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(state->font), FALSE);
  return hwnd;
}

std::string Win32Backend::Text(void* window) const {
  const LRESULT length = SendMessageW(Hwnd(window), WM_GETTEXTLENGTH, 0, 0);
  if (length <= 0) return std::string();
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  const LRESULT copied =
      SendMessageW(Hwnd(window), WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()));
  text.resize(copied > 0 ? static_cast<size_t>(copied) : 0);
  return win32::Narrow(text);
}

void Win32Backend::SetText(void* window, const std::string& text) {
  SetWindowTextW(Hwnd(window), Widen(text).c_str());
}

bool Win32Backend::Visible(void* window) const {
  return (GetWindowLongW(Hwnd(window), GWL_STYLE) & WS_VISIBLE) != 0;
}

void Win32Backend::SetVisible(void* window, bool visible) {
  ShowWindow(Hwnd(window), visible ? SW_SHOWNA : SW_HIDE);
}

bool Win32Backend::Checked(void* window) const {
  return SendMessageW(Hwnd(window), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void Win32Backend::SetChecked(void* window, bool checked) {
  SendMessageW(Hwnd(window), BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

// BM_CLICK comes back as BN_CLICKED through the form's window procedure.
void Win32Backend::Click(void* window) {
  SendMessageW(Hwnd(window), BM_CLICK, 0, 0);
}

void Win32Backend::SetItems(void* list, const std::vector<std::string>& items, int dropDownCount,
                            int width, int closedHeight) {
  HWND hwnd = Hwnd(list);
  for (const std::string& item : items)
    SendMessageW(hwnd, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Widen(item).c_str()));

  // The closed box's height follows its selection field; bring it to the
  // design height whatever font the system substituted.
  RECT rect{};
  GetWindowRect(hwnd, &rect);
  const int delta = closedHeight - (rect.bottom - rect.top);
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
    const int dropped = closedHeight + dropDownCount * static_cast<int>(row) + 4;
    SetWindowPos(hwnd, nullptr, 0, 0, width, dropped, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  SendMessageW(hwnd, kCbSetMinVisible, dropDownCount, 0);
}

int Win32Backend::Selection(void* window) const {
  const LRESULT index = SendMessageW(Hwnd(window), CB_GETCURSEL, 0, 0);
  return index == CB_ERR ? -1 : static_cast<int>(index);
}

// CB_SETCURSEL with -1 clears the selection and the shown text.
void Win32Backend::SetSelection(void* window, int index) {
  SendMessageW(Hwnd(window), CB_SETCURSEL, index, 0);
}

// EM_LIMITTEXT binds typing and pasting only; WM_SETTEXT still sets any
// length. A limit of 0 lifts the edit's default limit of 32767.
void Win32Backend::SetTextLimit(void* window, int maxLength) {
  SendMessageW(Hwnd(window), EM_LIMITTEXT, maxLength, 0);
}

}  // namespace ui
