// The application object over Win32. Its hidden top-level window owns the
// main form, so the program has one taskbar button, titled with the
// application title, whatever the form's caption says.

// clang-format off
#include "ui/Win32.h"  // <windows.h> first: <commctrl.h> builds on it
#include <commctrl.h>
// clang-format on

#include <vector>

#include "rtl/FormatSettings.h"
#include "ui/Application.h"
#include "ui/Button.h"
#include "ui/ErrorText.h"
#include "ui/Form.h"

namespace ui {

using win32::Hwnd;
using win32::Widen;

namespace {

constexpr UINT kRunTask = WM_APP + 1;
constexpr UINT kActivateLastPopup = WM_APP + 2;
constexpr int kMainIcon = 1;  // resource id of the application icon

// An EnumThreadWindows callback: nothing may be thrown through user32.
BOOL CALLBACK DisableWindow(HWND window, LPARAM param) noexcept {
  auto* state = reinterpret_cast<std::pair<HWND, std::vector<HWND>>*>(param);
  if (window != state->first && IsWindowVisible(window) && IsWindowEnabled(window)) {
    try {
      state->second.push_back(window);  // listed first, so it is enabled again
    } catch (...) {
      return FALSE;
    }
    EnableWindow(window, FALSE);
  }
  return TRUE;
}

}  // namespace

struct ApplicationWindow {
  static LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
      auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
      static_cast<Application*>(create->lpCreateParams)->handle_ = hwnd;
    }
    auto* app = reinterpret_cast<Application*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (app == nullptr) return DefWindowProcW(hwnd, message, wParam, lParam);
    LRESULT result = 0;
    app->Guard([&] { result = Dispatch(*app, hwnd, message, wParam, lParam); });
    return result;
  }

  static LRESULT Dispatch(Application& app, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
      case WM_CLOSE:  // Close on the taskbar button's menu
        if (app.mainForm_ != nullptr) app.mainForm_->Close();
        return 0;
      case WM_ACTIVATE:
        // Clicking the taskbar button activates this window: hand the
        // activation on, after the activation change is complete.
        if (LOWORD(wParam) != WA_INACTIVE) PostMessageW(hwnd, kActivateLastPopup, 0, 0);
        break;
      case kActivateLastPopup:
        OnActivateLastPopup(hwnd);
        return 0;
      case WM_SETTINGCHANGE:  // also WM_WININICHANGE
        ReloadFormatSettings();
        break;
      case kRunTask:
        OnRunTask(app);
        return 0;
      case WM_NCDESTROY:
        app.handle_ = nullptr;
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        break;
    }
    // Explorer broadcasts this when it comes back after a crash; the user
    // may have changed the regional settings meanwhile.
    static const UINT taskbarCreated = RegisterWindowMessageW(L"TaskbarCreated");
    if (message == taskbarCreated && taskbarCreated != 0) ReloadFormatSettings();
    return DefWindowProcW(hwnd, message, wParam, lParam);
  }

  static void ReloadFormatSettings() { rtl::ReloadFormatSettings(); }

  static void OnActivateLastPopup(HWND hwnd) {
    if (GetActiveWindow() != hwnd) return;
    HWND popup = GetLastActivePopup(hwnd);
    if (popup != hwnd && IsWindowVisible(popup) && IsWindowEnabled(popup)) SetActiveWindow(popup);
  }

  static void OnRunTask(Application& app) {
    if (app.tasks_.empty()) return;
    auto task = std::move(app.tasks_.front());
    app.tasks_.pop_front();
    app.RunTask(task);
  }
};

Application::Application() = default;

Application::~Application() {
  if (handle_ != nullptr) DestroyWindow(Hwnd(handle_));
}

void Application::Initialize(const char* windowClass) {
  if (handle_ != nullptr) return;
  // The date, time and number formats of the user's locale, read at start.
  ApplicationWindow::ReloadFormatSettings();
  INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);

  HINSTANCE instance = win32::Instance();
  HICON icon = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(kMainIcon), IMAGE_ICON, 0,
                                             0, LR_DEFAULTSIZE | LR_SHARED));
  if (icon == nullptr) icon = LoadIconW(nullptr, reinterpret_cast<LPCWSTR>(IDI_APPLICATION));
  icon_ = icon;

  const std::wstring className = Widen(windowClass);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = ApplicationWindow::Proc;
  wc.hInstance = instance;
  wc.hIcon = icon;
  wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  wc.lpszClassName = className.c_str();
  RegisterClassExW(&wc);

  // A popup with a caption and no size: it carries the taskbar button (and
  // its Close item) but shows nothing on the desktop.
  CreateWindowExW(0, className.c_str(), Widen(title_).c_str(),
                  WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPSIBLINGS,
                  GetSystemMetrics(SM_CXSCREEN) / 2, GetSystemMetrics(SM_CYSCREEN) / 2, 0, 0,
                  nullptr, nullptr, instance, this);
}

void Application::SetTitle(const std::string& title) {
  title_ = title;
  if (handle_ != nullptr) win32::SetWindowTextUtf8(Hwnd(handle_), title);
}

void Application::Run() {
  // Without a window nothing could ever end the loop.
  if (mainForm_ == nullptr || mainForm_->Handle() == nullptr) return;
  if (handle_ != nullptr)
    SetWindowPos(Hwnd(handle_), nullptr, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
  mainForm_->Show();
  while (!terminated_) HandleMessage();
  mainForm_->Destroy();
}

namespace {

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

void Dispatch(Form* mainForm, MSG& msg) {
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

void Application::HandleMessage() {
  MSG msg;
  const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
  if (got == 0 || got == -1) {
    terminated_ = true;
    return;
  }
  Dispatch(mainForm_, msg);
}

void Application::ProcessMessages() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      terminated_ = true;
      continue;
    }
    Dispatch(mainForm_, msg);
  }
}

void Application::Terminate() {
  terminated_ = true;
  PostQuitMessage(0);
}

void Application::Post(std::function<void()> task) {
  tasks_.push_back(std::move(task));
  if (handle_ != nullptr) PostMessageW(Hwnd(handle_), kRunTask, 0, 0);
}

void Application::ShowException(const std::exception_ptr& error) noexcept {
  try {
    const std::string text = ErrorDisplayText(ErrorMessage(error));
    HWND active = GetActiveWindow();
    HWND focus = GetFocus();
    std::pair<HWND, std::vector<HWND>> disabled{Hwnd(handle_), {}};
    EnumThreadWindows(GetCurrentThreadId(), DisableWindow, reinterpret_cast<LPARAM>(&disabled));
    MessageBox(handle_, text, title_, kMbOk | kMbIconError);
    for (HWND window : disabled.second)
      if (IsWindow(window)) EnableWindow(window, TRUE);
    // Disabling took the focus away; give back both.
    if (active != nullptr && IsWindow(active)) SetActiveWindow(active);
    if (focus != nullptr && IsWindow(focus)) SetFocus(focus);
  } catch (...) {
    // Nothing may leave the error display: it runs at the callback boundary.
  }
}

int Application::ShowBox(void* owner, const std::string& text, const std::string& caption,
                         unsigned type) {
  return MessageBoxW(Hwnd(owner), Widen(text).c_str(), Widen(caption).c_str(), type);
}

int Application::ScreenWidth() const {
  return GetSystemMetrics(SM_CXSCREEN);
}
int Application::ScreenHeight() const {
  return GetSystemMetrics(SM_CYSCREEN);
}
void Application::SetScreenSize(int, int) {}

}  // namespace ui
