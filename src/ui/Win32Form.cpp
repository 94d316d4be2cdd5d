// The forms' windows over Win32: a fixed frame, the layout scaled as its
// font asks, and the window procedure that hands the form its events.

#include <algorithm>

#include "ui/Control.h"
#include "ui/Form.h"
#include "ui/Win32Backend.h"

namespace ui {

using win32::Widen;

namespace {

// A form: a single fixed border, the system menu and the close box only.
constexpr DWORD kFormStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_CLIPSIBLINGS;
constexpr DWORD kFormExStyle = WS_EX_CONTROLPARENT;

int Scaled(int designPixels, const LayoutScale& scale) {
  return MulDiv(designPixels, scale.num, scale.den);
}

}  // namespace

void Win32Backend::RegisterFormClass(const std::wstring& className) const {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = FormProc;
  wc.hInstance = Instance();
  wc.hIcon = icon_;
  wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  wc.lpszClassName = className.c_str();
  RegisterClassExW(&wc);  // fails harmlessly when a second form of the class comes
}

FormWindow Win32Backend::CreateForm(const FormWindowSpec& spec, FormWindowEvents& events) {
  const std::wstring className = Widen(spec.windowClass);
  RegisterFormClass(className);
  const FormFont font = ChooseFormFont(spec.children);
  FormWindow made;
  made.scale = font.scale;
  forms_.push_back(std::make_unique<FormState>(FormState{this, &events, font.font}));
  FormState* state = forms_.back().get();

  RECT outer{0, 0, Scaled(spec.clientWidth, made.scale), Scaled(spec.clientHeight, made.scale)};
  AdjustWindowRectEx(&outer, kFormStyle, FALSE, kFormExStyle);
  // The window opens exactly at its left and top: no default placement.
  HWND hwnd =
      CreateWindowExW(kFormExStyle, className.c_str(), Widen(spec.caption).c_str(), kFormStyle,
                      spec.left, spec.top, outer.right - outer.left, outer.bottom - outer.top,
                      Hwnd(spec.owner), nullptr, Instance(), state);
  if (hwnd == nullptr) {
    if (std::any_of(forms_.begin(), forms_.end(), [&](auto& s) { return s.get() == state; }))
      Forget(state);
    return FormWindow{};
  }
  SendMessageW(hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(state->font), FALSE);
  made.handle = hwnd;
  return made;
}

void Win32Backend::Forget(FormState* state) {
  if (state->font != nullptr) DeleteObject(state->font);
  std::erase_if(forms_, [state](const std::unique_ptr<FormState>& s) { return s.get() == state; });
}

LRESULT CALLBACK Win32Backend::FormProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  FormState* state = StateOf(hwnd);
  if (state == nullptr) return DefWindowProcW(hwnd, message, wParam, lParam);
  // Every event the form is told of guards its own handlers: nothing here
  // throws.
  return OnFormMessage(*state, hwnd, message, wParam, lParam);
}

LRESULT Win32Backend::OnFormMessage(FormState& state, HWND hwnd, UINT message, WPARAM wParam,
                                    LPARAM lParam) {
  FormWindowEvents& form = *state.events;
  switch (message) {
    case WM_COMMAND:
      form.WindowCommand(reinterpret_cast<HWND>(lParam), HIWORD(wParam));
      return 0;
    case WM_CLOSE:
      form.WindowCloseRequest();
      return 0;
    case WM_ENDSESSION:
      // The session ends without a close request; TRUE means it really ends.
      if (wParam != FALSE) form.WindowEndSession();
      return 0;
    case WM_SYSCOMMAND:
      // The low four bits are the system's own.
      if (form.WindowSystemCommand(static_cast<int>(wParam & 0xFFF0))) return 0;
      break;
    case WM_ACTIVATE:
      if (OnActivate(state, hwnd, LOWORD(wParam), HIWORD(wParam) != 0)) return 0;
      break;
    case WM_DESTROY:
      // Sent before any child goes: the controls still exist here.
      form.WindowDestroying();
      break;
    case WM_NCDESTROY:
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
      form.WindowDestroyed();
      state.backend->Forget(&state);
      break;
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

// Keeps the focused control across deactivation, as a dialog does;
// DefWindowProc would put the focus on the form itself.
bool Win32Backend::OnActivate(FormState& state, HWND hwnd, int activation, bool minimized) {
  if (activation == WA_INACTIVE) {
    HWND focus = GetFocus();
    if (focus != nullptr && IsChild(hwnd, focus)) state.focus = focus;
    return false;
  }
  HWND saved = state.focus;
  if (minimized || saved == nullptr || !IsWindow(saved) || !IsChild(hwnd, saved)) return false;
  SetFocus(saved);
  return true;
}

void Win32Backend::ShowForm(Form& form) {
  HWND hwnd = Hwnd(form.Handle());
  ShowWindow(hwnd, SW_SHOWNORMAL);
  UpdateWindow(hwnd);
  // No control is preset to take the focus: the first in tab order gets it.
  for (Control* control : form.Controls()) {
    HWND child = Hwnd(control->Handle());
    if (control->TabStop() && child != nullptr && IsWindowVisible(child) &&
        IsWindowEnabled(child)) {
      SetFocus(child);
      break;
    }
  }
}

void Win32Backend::AddSystemMenuItem(void* window, int id, const std::string& text) {
  HMENU menu = GetSystemMenu(Hwnd(window), FALSE);
  if (menu == nullptr) return;
  // A separator sets the form's own items apart from the system's (whose
  // ids are 0xF000 and above).
  const int count = GetMenuItemCount(menu);
  if (count > 0 && GetMenuItemID(menu, count - 1) >= 0xF000)
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(menu, MF_STRING, static_cast<UINT_PTR>(id), Widen(text).c_str());
}

void Win32Backend::ChooseSystemMenuItem(void* window, int id) {
  SendMessageW(Hwnd(window), WM_SYSCOMMAND, static_cast<WPARAM>(id), 0);
}

Bounds Win32Backend::WindowRect(void* window) const {
  RECT rect{};
  GetWindowRect(Hwnd(window), &rect);
  return ToBounds(rect);
}

Bounds Win32Backend::ClientRect(void* window) const {
  RECT rect{};
  GetClientRect(Hwnd(window), &rect);
  return ToBounds(rect);
}

void Win32Backend::Move(void* window, int left, int top) {
  SetWindowPos(Hwnd(window), nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace ui
