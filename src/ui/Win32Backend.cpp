// The window backend over Win32. The application's hidden top-level window
// owns the main form, so the program has one taskbar button, titled with the
// application title, whatever the form's caption says. One window procedure
// serves every form: it reflects WM_COMMAND to the control that sent it and
// hands any error to the application's error display.

// clang-format off
#include "ui/Win32.h"  // <windows.h> first: <commctrl.h> builds on it
#include <commctrl.h>
// clang-format on

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "rtl/FormatSettings.h"
#include "ui/Application.h"
#include "ui/Button.h"
#include "ui/Control.h"
#include "ui/Form.h"
#include "ui/WindowBackend.h"

namespace ui {

using win32::Widen;

namespace {

HWND Hwnd(void* handle) {
  return static_cast<HWND>(handle);
}

HINSTANCE Instance() {
  return GetModuleHandleW(nullptr);
}

static_assert(kBnClicked == BN_CLICKED);

constexpr UINT kRunTask = WM_APP + 1;
constexpr UINT kActivateLastPopup = WM_APP + 2;
constexpr int kMainIcon = 1;               // resource id of the application icon
constexpr UINT kCbSetMinVisible = 0x1701;  // CB_SETMINVISIBLE, common controls 6

// A form: a single fixed border, the system menu and the close box only.
constexpr DWORD kFormStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_CLIPSIBLINGS;
constexpr DWORD kFormExStyle = WS_EX_CONTROLPARENT;
constexpr int kDesignDpi = 96;
constexpr int kDesignFontHeight = -11;  // "MS Sans Serif", 8 points at 96 dpi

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

std::string WindowText(HWND window) {
  const LRESULT length = SendMessageW(window, WM_GETTEXTLENGTH, 0, 0);
  if (length <= 0) return std::string();
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  const LRESULT copied =
      SendMessageW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()));
  text.resize(copied > 0 ? static_cast<size_t>(copied) : 0);
  return win32::Narrow(text);
}

HFONT MakeFont(int height) {
  return CreateFontW(height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                     OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                     DEFAULT_PITCH | FF_DONTCARE, L"MS Sans Serif");
}

int TextHeight(HDC dc, HFONT font) {
  HGDIOBJ old = SelectObject(dc, font);
  TEXTMETRICW metrics{};
  const BOOL ok = GetTextMetricsW(dc, &metrics);
  SelectObject(dc, old);
  return ok ? metrics.tmHeight : 0;
}

Bounds ToBounds(const RECT& rect) {
  return {rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top};
}

// The windows the error display disabled, and what had the activation and
// the focus before.
struct Disabled {
  HWND keep = nullptr;
  std::vector<HWND> windows;
  HWND active = nullptr;
  HWND focus = nullptr;
};

// An EnumThreadWindows callback: nothing may be thrown through user32.
BOOL CALLBACK DisableWindow(HWND window, LPARAM param) noexcept {
  auto* state = reinterpret_cast<Disabled*>(param);
  if (window != state->keep && IsWindowVisible(window) && IsWindowEnabled(window)) {
    try {
      state->windows.push_back(window);  // listed first, so it is enabled again
    } catch (...) {
      return FALSE;
    }
    EnableWindow(window, FALSE);
  }
  return TRUE;
}

void EnableAgain(const Disabled& state) {
  for (HWND window : state.windows)
    if (IsWindow(window)) EnableWindow(window, TRUE);
  // Disabling took the focus away; give back both.
  if (state.active != nullptr && IsWindow(state.active)) SetActiveWindow(state.active);
  if (state.focus != nullptr && IsWindow(state.focus)) SetFocus(state.focus);
}

// Enter on a focused push button of the form clicks it; IsDialogMessage
// would only do that for a dialog's default button.
bool ClickFocusedButton(const Form& form, const MSG& msg) {
  if (msg.message != WM_KEYDOWN || msg.wParam != VK_RETURN) return false;
  HWND focus = GetFocus();
  for (Control* control : form.Controls()) {
    if (control->Handle() == focus && dynamic_cast<Button*>(control) != nullptr) {
      SendMessageW(focus, BM_CLICK, 0, 0);
      return true;
    }
  }
  return false;
}

void Dispatch(const Form* mainForm, MSG& msg) {
  if (mainForm != nullptr && mainForm->Handle() != nullptr) {
    HWND form = Hwnd(mainForm->Handle());
    if (msg.hwnd == form || IsChild(form, msg.hwnd)) {
      if (ClickFocusedButton(*mainForm, msg)) return;
      // Tab, Shift+Tab and the arrow keys move the focus between controls.
      if (IsDialogMessageW(form, &msg)) return;
    }
  }
  TranslateMessage(&msg);
  DispatchMessageW(&msg);
}

}  // namespace

class Win32Backend final : public WindowBackend {
 public:
  void* CreateApplicationWindow(Application& app, const char* windowClass) override;
  void* ApplicationIcon() const override { return icon_; }
  void ShowApplicationWindow(void* window) override {
    SetWindowPos(Hwnd(window), nullptr, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
  }
  bool HandleMessage(Application& app) override {
    MSG msg;
    const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got == 0 || got == -1) return false;
    Dispatch(app.MainForm(), msg);
    return true;
  }
  bool ProcessMessages(Application& app) override {
    bool quit = false;
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT)
        quit = true;
      else
        Dispatch(app.MainForm(), msg);
    }
    return !quit;
  }
  void PostQuit() override { PostQuitMessage(0); }
  void WakeForTask(void* appWindow) override {
    if (appWindow != nullptr) PostMessageW(Hwnd(appWindow), kRunTask, 0, 0);
  }
  void RunModal(void* appWindow, const std::function<void()>& show) override;
  int ShowMessageBox(void* owner, const std::string& text, const std::string& caption,
                     unsigned type) override {
    return MessageBoxW(Hwnd(owner), Widen(text).c_str(), Widen(caption).c_str(), type);
  }
  int ScreenWidth() const override { return GetSystemMetrics(SM_CXSCREEN); }
  int ScreenHeight() const override { return GetSystemMetrics(SM_CYSCREEN); }

  void* CreateForm(Form& form) override;
  void ShowForm(Form& form) override;
  Bounds WindowRect(void* window) const override {
    RECT rect{};
    GetWindowRect(Hwnd(window), &rect);
    return ToBounds(rect);
  }
  Bounds ClientRect(void* window) const override {
    RECT rect{};
    GetClientRect(Hwnd(window), &rect);
    return ToBounds(rect);
  }
  void Move(void* window, int left, int top) override {
    SetWindowPos(Hwnd(window), nullptr, left, top, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }

  void* CreateChild(Control& control, ChildKind kind) override;
  void Destroy(void* window) override { DestroyWindow(Hwnd(window)); }
  std::string Text(void* window) const override { return WindowText(Hwnd(window)); }
  void SetText(void* window, const std::string& text) override {
    SetWindowTextW(Hwnd(window), Widen(text).c_str());
  }
  bool Visible(void* window) const override {
    return (GetWindowLongW(Hwnd(window), GWL_STYLE) & WS_VISIBLE) != 0;
  }
  void SetVisible(void* window, bool visible) override {
    ShowWindow(Hwnd(window), visible ? SW_SHOWNA : SW_HIDE);
  }
  bool Checked(void* window) const override {
    return SendMessageW(Hwnd(window), BM_GETCHECK, 0, 0) == BST_CHECKED;
  }
  void SetChecked(void* window, bool checked) override {
    SendMessageW(Hwnd(window), BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
  }
  // BM_CLICK comes back as BN_CLICKED through the form's window procedure.
  void Click(void* window) override { SendMessageW(Hwnd(window), BM_CLICK, 0, 0); }
  void SetItems(Control& list, const std::vector<std::string>& items, int dropDownCount) override;
  int Selection(void* window) const override {
    const LRESULT index = SendMessageW(Hwnd(window), CB_GETCURSEL, 0, 0);
    return index == CB_ERR ? -1 : static_cast<int>(index);
  }
  // CB_SETCURSEL with -1 clears the selection and the shown text.
  void SetSelection(void* window, int index) override {
    SendMessageW(Hwnd(window), CB_SETCURSEL, index, 0);
  }
  // EM_LIMITTEXT binds typing and pasting only; WM_SETTEXT still sets any
  // length. A limit of 0 lifts the edit's default limit of 32767.
  void SetTextLimit(void* window, int maxLength) override {
    SendMessageW(Hwnd(window), EM_LIMITTEXT, maxLength, 0);
  }

 private:
  // What a form's window holds besides the form: its font, and the control
  // focused when it was deactivated.
  struct FormState {
    Win32Backend* backend;
    Form* form;
    HFONT font;
    HWND focus = nullptr;
  };

  static LRESULT CALLBACK ApplicationProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  static LRESULT OnApplicationMessage(Application& app, HWND hwnd, UINT message, WPARAM wParam,
                                      LPARAM lParam);
  static LRESULT CALLBACK FormProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  static LRESULT OnFormMessage(FormState& state, HWND hwnd, UINT message, WPARAM wParam,
                               LPARAM lParam);
  static bool OnActivate(FormState& state, HWND hwnd, int activation, bool minimized);
  static FormState* StateOf(HWND form) {
    return reinterpret_cast<FormState*>(GetWindowLongPtrW(form, GWLP_USERDATA));
  }
  void RegisterFormClass(const std::wstring& className) const;
  HFONT ScaledFont(Form& form) const;
  void Forget(FormState* state);

  HICON icon_ = nullptr;
  std::vector<std::unique_ptr<FormState>> forms_;
};

void* Win32Backend::CreateApplicationWindow(Application& app, const char* windowClass) {
  // The date, time and number formats of the user's locale, read at start.
  rtl::ReloadFormatSettings();
  INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);

  HINSTANCE instance = Instance();
  icon_ = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(kMainIcon), IMAGE_ICON, 0, 0,
                                        LR_DEFAULTSIZE | LR_SHARED));
  if (icon_ == nullptr) icon_ = LoadIconW(nullptr, reinterpret_cast<LPCWSTR>(IDI_APPLICATION));

  const std::wstring className = Widen(windowClass);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = ApplicationProc;
  wc.hInstance = instance;
  wc.hIcon = icon_;
  wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  wc.lpszClassName = className.c_str();
  RegisterClassExW(&wc);

  // A popup with a caption and no size: it carries the taskbar button (and
  // its Close item) but shows nothing on the desktop.
  return CreateWindowExW(0, className.c_str(), Widen(app.Title()).c_str(),
                         WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPSIBLINGS,
                         GetSystemMetrics(SM_CXSCREEN) / 2, GetSystemMetrics(SM_CYSCREEN) / 2, 0, 0,
                         nullptr, nullptr, instance, &app);
}

LRESULT CALLBACK Win32Backend::ApplicationProc(HWND hwnd, UINT message, WPARAM wParam,
                                               LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* app = reinterpret_cast<Application*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (app == nullptr) return DefWindowProcW(hwnd, message, wParam, lParam);
  LRESULT result = 0;
  app->Guard([&] { result = OnApplicationMessage(*app, hwnd, message, wParam, lParam); });
  return result;
}

LRESULT Win32Backend::OnApplicationMessage(Application& app, HWND hwnd, UINT message, WPARAM wParam,
                                           LPARAM lParam) {
  switch (message) {
    case WM_CLOSE:  // Close on the taskbar button's menu
      if (app.MainForm() != nullptr) app.MainForm()->Close();
      return 0;
    case WM_ACTIVATE:
      // Clicking the taskbar button activates this window: hand the
      // activation on, after the activation change is complete.
      if (LOWORD(wParam) != WA_INACTIVE) PostMessageW(hwnd, kActivateLastPopup, 0, 0);
      break;
    case kActivateLastPopup:
      if (GetActiveWindow() == hwnd) {
        HWND popup = GetLastActivePopup(hwnd);
        if (popup != hwnd && IsWindowVisible(popup) && IsWindowEnabled(popup))
          SetActiveWindow(popup);
      }
      return 0;
    case WM_SETTINGCHANGE:  // also WM_WININICHANGE
      rtl::ReloadFormatSettings();
      break;
    case kRunTask:
      app.RunPostedTask();
      return 0;
    case WM_NCDESTROY:
      app.handle_ = nullptr;
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
      break;
  }
  // Explorer broadcasts this when it comes back after a crash; the user
  // may have changed the regional settings meanwhile.
  static const UINT taskbarCreated = RegisterWindowMessageW(L"TaskbarCreated");
  if (message == taskbarCreated && taskbarCreated != 0) rtl::ReloadFormatSettings();
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

void Win32Backend::RunModal(void* appWindow, const std::function<void()>& show) {
  Disabled state;
  state.keep = Hwnd(appWindow);
  state.active = GetActiveWindow();
  state.focus = GetFocus();
  EnumThreadWindows(GetCurrentThreadId(), DisableWindow, reinterpret_cast<LPARAM>(&state));
  try {
    show();
  } catch (...) {
    EnableAgain(state);
    throw;
  }
  EnableAgain(state);
}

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

HFONT Win32Backend::ScaledFont(Form& form) const {
  // The font follows the screen's density; the layout follows the font's
  // text height, so the controls keep fitting their captions.
  HDC screen = GetDC(nullptr);
  const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
  HFONT font = MakeFont(MulDiv(kDesignFontHeight, dpi, kDesignDpi));
  form.scaleNum_ = form.scaleDen_ = 1;
  if (dpi != kDesignDpi) {
    HFONT designFont = MakeFont(kDesignFontHeight);
    form.scaleNum_ = TextHeight(screen, font);
    form.scaleDen_ = TextHeight(screen, designFont);
    DeleteObject(designFont);
    if (form.scaleNum_ <= 0 || form.scaleDen_ <= 0) {
      form.scaleNum_ = dpi;
      form.scaleDen_ = kDesignDpi;
    }
  }
  ReleaseDC(nullptr, screen);
  return font;
}

void* Win32Backend::CreateForm(Form& form) {
  const std::wstring className = Widen(form.design_.windowClass);
  RegisterFormClass(className);
  forms_.push_back(std::make_unique<FormState>(FormState{this, &form, ScaledFont(form)}));
  FormState* state = forms_.back().get();

  RECT outer{0, 0, form.Scale(form.design_.clientWidth), form.Scale(form.design_.clientHeight)};
  AdjustWindowRectEx(&outer, kFormStyle, FALSE, kFormExStyle);
  // The window opens exactly at its left and top: no default placement.
  HWND hwnd =
      CreateWindowExW(kFormExStyle, className.c_str(), Widen(form.caption_).c_str(), kFormStyle,
                      form.left_, form.top_, outer.right - outer.left, outer.bottom - outer.top,
                      Hwnd(form.App().Handle()), nullptr, Instance(), state);
  if (hwnd == nullptr) {
    if (std::any_of(forms_.begin(), forms_.end(), [&](auto& s) { return s.get() == state; }))
      Forget(state);
    return nullptr;
  }
  SendMessageW(hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(state->font), FALSE);
  return hwnd;
}

void Win32Backend::Forget(FormState* state) {
  if (state->font != nullptr) DeleteObject(state->font);
  std::erase_if(forms_, [state](const std::unique_ptr<FormState>& s) { return s.get() == state; });
}

LRESULT CALLBACK Win32Backend::FormProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
    auto* state = static_cast<FormState*>(create->lpCreateParams);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(state));
    state->form->handle_ = hwnd;
  }
  FormState* state = StateOf(hwnd);
  if (state == nullptr) return DefWindowProcW(hwnd, message, wParam, lParam);
  LRESULT result = 0;
  state->form->App().Guard([&] { result = OnFormMessage(*state, hwnd, message, wParam, lParam); });
  return result;
}

LRESULT Win32Backend::OnFormMessage(FormState& state, HWND hwnd, UINT message, WPARAM wParam,
                                    LPARAM lParam) {
  Form& form = *state.form;
  switch (message) {
    case WM_COMMAND:
      form.Reflect(reinterpret_cast<HWND>(lParam), HIWORD(wParam));
      return 0;
    case WM_CLOSE:
      form.Close();
      return 0;
    case WM_ENDSESSION:
      // The session ends without a close request; TRUE means it really ends.
      if (wParam != FALSE) form.EndSession();
      return 0;
    case WM_ACTIVATE:
      if (OnActivate(state, hwnd, LOWORD(wParam), HIWORD(wParam) != 0)) return 0;
      break;
    case WM_DESTROY:
      // Sent before any child goes: the controls still exist here.
      form.RunDestroyHandler();
      break;
    case WM_NCDESTROY:
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
      form.ForgetHandles();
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

void* Win32Backend::CreateChild(Control& control, ChildKind kind) {
  Form& form = control.Parent();
  const Bounds& design = control.DesignBounds();
  const ChildClass child = ClassOf(kind);
  const DWORD style = child.style | WS_CHILD | WS_CLIPSIBLINGS |
                      (control.visible_ ? WS_VISIBLE : 0) | (control.TabStop() ? WS_TABSTOP : 0);
  HWND hwnd = CreateWindowExW(
      child.exStyle, child.name, Widen(control.text_).c_str(), style, form.Scale(design.left),
      form.Scale(design.top), form.Scale(design.width), form.Scale(design.height),
      Hwnd(form.Handle()), reinterpret_cast<HMENU>(static_cast<INT_PTR>(control.Id())), Instance(),
      nullptr);
  const FormState* state = StateOf(Hwnd(form.Handle()));
  if (hwnd != nullptr && state != nullptr)
    SendMessageW(hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(state->font), FALSE);
  return hwnd;
}

void Win32Backend::SetItems(Control& list, const std::vector<std::string>& items,
                            int dropDownCount) {
  HWND hwnd = Hwnd(list.Handle());
  const Form& form = list.Parent();
  for (const std::string& item : items)
    SendMessageW(hwnd, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Widen(item).c_str()));

  // The closed box's height follows its selection field; bring it to the
  // design height whatever font the system substituted.
  RECT rect{};
  GetWindowRect(hwnd, &rect);
  const int closed = form.Scale(list.DesignBounds().height);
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
    const int dropped = closed + dropDownCount * static_cast<int>(row) + 4;
    SetWindowPos(hwnd, nullptr, 0, 0, form.Scale(list.DesignBounds().width), dropped,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  SendMessageW(hwnd, kCbSetMinVisible, dropDownCount, 0);
}

std::unique_ptr<WindowBackend> Win32Windows() {
  return std::make_unique<Win32Backend>();
}

}  // namespace ui
