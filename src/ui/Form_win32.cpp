// The form over Win32: one window procedure for every form binds the object
// on WM_NCCREATE, reflects WM_COMMAND to the control that sent it, and hands
// any error to the application's error display.

#include "ui/Application.h"
#include "ui/Control.h"
#include "ui/Form.h"
#include "ui/Win32.h"

namespace ui {

using win32::Hwnd;
using win32::Widen;

namespace {

// A single fixed border, the system menu and the close box only.
constexpr DWORD kStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_CLIPSIBLINGS;
constexpr DWORD kExStyle = WS_EX_CONTROLPARENT;
constexpr int kDesignDpi = 96;
constexpr int kDesignFontHeight = -11;  // "MS Sans Serif", 8 points at 96 dpi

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

RECT WindowRect(void* handle) {
  RECT rect{};
  GetWindowRect(Hwnd(handle), &rect);
  return rect;
}

}  // namespace

struct FormWindow {
  static LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
      auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
      auto* form = static_cast<Form*>(create->lpCreateParams);
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(form));
      form->handle_ = hwnd;
    }
    auto* form = reinterpret_cast<Form*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (form == nullptr) return DefWindowProcW(hwnd, message, wParam, lParam);
    LRESULT result = 0;
    form->App().Guard([&] { result = Dispatch(*form, hwnd, message, wParam, lParam); });
    return result;
  }

  static LRESULT Dispatch(Form& form, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
      case WM_COMMAND:
        OnCommand(form, HIWORD(wParam), reinterpret_cast<HWND>(lParam));
        return 0;
      case WM_CLOSE:
        form.Close();
        return 0;
      case WM_ENDSESSION:
        // The session ends without a close request; TRUE means it really ends.
        if (wParam != FALSE) form.EndSession();
        return 0;
      case WM_ACTIVATE:
        if (OnActivate(form, hwnd, LOWORD(wParam), HIWORD(wParam) != 0)) return 0;
        break;
      case WM_DESTROY:
        // Sent before any child goes: the controls still exist here.
        form.RunDestroyHandler();
        break;
      case WM_NCDESTROY:
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        form.ForgetHandles();
        if (form.font_ != nullptr) DeleteObject(static_cast<HFONT>(form.font_));
        form.font_ = nullptr;
        break;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
  }

  static void OnCommand(Form& form, int notifyCode, HWND child) {
    if (child == nullptr) return;  // menus, accelerators, IsDialogMessage's IDOK/IDCANCEL
    for (Control* control : form.controls_) {
      if (control->handle_ == child) {
        control->Command(notifyCode);
        return;
      }
    }
  }

  // Keeps the focused control across deactivation, as a dialog does;
  // DefWindowProc would put the focus on the form itself.
  static bool OnActivate(Form& form, HWND hwnd, int state, bool minimized) {
    if (state == WA_INACTIVE) {
      HWND focus = GetFocus();
      if (focus != nullptr && IsChild(hwnd, focus)) form.focus_ = focus;
      return false;
    }
    HWND saved = Hwnd(form.focus_);
    if (minimized || saved == nullptr || !IsWindow(saved) || !IsChild(hwnd, saved)) return false;
    SetFocus(saved);
    return true;
  }
};

void Form::CreateHandle() {
  HINSTANCE instance = win32::Instance();
  const std::wstring className = Widen(design_.windowClass);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = FormWindow::Proc;
  wc.hInstance = instance;
  wc.hIcon = static_cast<HICON>(application_.Icon());
  wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  wc.lpszClassName = className.c_str();
  RegisterClassExW(&wc);  // fails harmlessly when a second form of the class comes

  // The font follows the screen's density; the layout follows the font's
  // text height, so the controls keep fitting their captions.
  HDC screen = GetDC(nullptr);
  const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
  HFONT font = MakeFont(MulDiv(kDesignFontHeight, dpi, kDesignDpi));
  scaleNum_ = scaleDen_ = 1;
  if (dpi != kDesignDpi) {
    HFONT designFont = MakeFont(kDesignFontHeight);
    scaleNum_ = TextHeight(screen, font);
    scaleDen_ = TextHeight(screen, designFont);
    DeleteObject(designFont);
    if (scaleNum_ <= 0 || scaleDen_ <= 0) {
      scaleNum_ = dpi;
      scaleDen_ = kDesignDpi;
    }
  }
  ReleaseDC(nullptr, screen);
  font_ = font;

  RECT outer{0, 0, Scale(design_.clientWidth), Scale(design_.clientHeight)};
  AdjustWindowRectEx(&outer, kStyle, FALSE, kExStyle);
  // The window opens exactly at its left and top: no default placement.
  CreateWindowExW(kExStyle, className.c_str(), Widen(caption_).c_str(), kStyle, left_, top_,
                  outer.right - outer.left, outer.bottom - outer.top, Hwnd(application_.Handle()),
                  nullptr, instance, this);
  if (handle_ == nullptr) {
    DeleteObject(font);
    font_ = nullptr;
    return;
  }
  SendMessageW(Hwnd(handle_), WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
}

void Form::DestroyHandle() {
  if (handle_ != nullptr) DestroyWindow(Hwnd(handle_));
  ForgetHandles();
}

void Form::ShowHandle() {
  HWND hwnd = Hwnd(handle_);
  ShowWindow(hwnd, SW_SHOWNORMAL);
  UpdateWindow(hwnd);
  // No control is preset to take the focus: the first in tab order gets it.
  for (Control* control : controls_) {
    HWND child = Hwnd(control->handle_);
    if (control->TabStop() && child != nullptr && IsWindowVisible(child) &&
        IsWindowEnabled(child)) {
      SetFocus(child);
      break;
    }
  }
}

bool Form::Visible() const {
  return handle_ != nullptr && IsWindowVisible(Hwnd(handle_));
}

std::string Form::Caption() const {
  return handle_ != nullptr ? win32::WindowText(Hwnd(handle_)) : caption_;
}

void Form::SetCaption(const std::string& caption) {
  caption_ = caption;
  if (handle_ != nullptr) win32::SetWindowTextUtf8(Hwnd(handle_), caption);
}

int Form::Left() const {
  return handle_ != nullptr ? WindowRect(handle_).left : left_;
}
int Form::Top() const {
  return handle_ != nullptr ? WindowRect(handle_).top : top_;
}

void Form::SetLeft(int left) {
  left_ = left;
  if (handle_ != nullptr)
    SetWindowPos(Hwnd(handle_), nullptr, left, Top(), 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void Form::SetTop(int top) {
  top_ = top;
  if (handle_ != nullptr)
    SetWindowPos(Hwnd(handle_), nullptr, Left(), top, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

int Form::Width() const {
  const RECT rect = WindowRect(handle_);
  return rect.right - rect.left;
}

int Form::Height() const {
  const RECT rect = WindowRect(handle_);
  return rect.bottom - rect.top;
}

int Form::ClientWidth() const {
  RECT rect{};
  GetClientRect(Hwnd(handle_), &rect);
  return rect.right;
}

int Form::ClientHeight() const {
  RECT rect{};
  GetClientRect(Hwnd(handle_), &rect);
  return rect.bottom;
}

}  // namespace ui
