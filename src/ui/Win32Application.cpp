// The application's window, the message loop and the modal state of the
// error display, over Win32.

#include <vector>

#include "rtl/FormatSettings.h"
#include "ui/Application.h"
#include "ui/Button.h"
#include "ui/Control.h"
#include "ui/Form.h"
#include "ui/Win32Backend.h"

namespace ui {

using win32::Widen;

namespace {

constexpr UINT kRunTask = WM_APP + 1;
constexpr UINT kActivateLastPopup = WM_APP + 2;
constexpr int kMainIcon = 1;  // resource id of the application icon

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

void Win32Backend::ShowApplicationWindow(void* window) {
  SetWindowPos(Hwnd(window), nullptr, 0, 0, 0, 0,
               SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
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
      // Only the application's destructor destroys this window; nothing
      // reaches the object after it.
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
      break;
  }
  // Explorer broadcasts this when it comes back after a crash; the user
  // may have changed the regional settings meanwhile.
  static const UINT taskbarCreated = RegisterWindowMessageW(L"TaskbarCreated");
  if (message == taskbarCreated && taskbarCreated != 0) rtl::ReloadFormatSettings();
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

bool Win32Backend::HandleMessage(Application& app) {
  MSG msg;
  const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
  if (got == 0 || got == -1) return false;
  Dispatch(app.MainForm(), msg);
  return true;
}

bool Win32Backend::ProcessMessages(Application& app) {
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

void Win32Backend::WakeForTask(void* appWindow) {
  if (appWindow != nullptr) PostMessageW(Hwnd(appWindow), kRunTask, 0, 0);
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

int Win32Backend::ShowMessageBox(void* owner, const std::string& text, const std::string& caption,
                                 unsigned type) {
  return MessageBoxW(Hwnd(owner), Widen(text).c_str(), Widen(caption).c_str(), type);
}

std::unique_ptr<WindowBackend> Win32Windows() {
  return std::make_unique<Win32Backend>();
}

}  // namespace ui
