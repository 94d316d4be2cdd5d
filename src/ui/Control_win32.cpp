#include "ui/Control.h"
#include "ui/Form.h"
#include "ui/Win32.h"

namespace ui {

using win32::Hwnd;

void Control::CreateChild(const wchar_t* windowClass, unsigned long style, unsigned long exStyle,
                          int height) {
  Form& form = parent_;
  style |= WS_CHILD | WS_CLIPSIBLINGS | (visible_ ? WS_VISIBLE : 0) | (tabStop_ ? WS_TABSTOP : 0);
  HWND hwnd = CreateWindowExW(
      exStyle, windowClass, win32::Widen(text_).c_str(), style, form.Scale(design_.left),
      form.Scale(design_.top), form.Scale(design_.width),
      height > 0 ? height : form.Scale(design_.height), Hwnd(form.Handle()),
      reinterpret_cast<HMENU>(static_cast<INT_PTR>(id_)), win32::Instance(), nullptr);
  handle_ = hwnd;
  if (hwnd != nullptr) SendMessageW(hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(form.Font()), FALSE);
}

bool Control::Visible() const {
  if (handle_ == nullptr) return visible_;
  return (GetWindowLongW(Hwnd(handle_), GWL_STYLE) & WS_VISIBLE) != 0;
}

void Control::SetVisible(bool visible) {
  visible_ = visible;
  if (handle_ != nullptr) ShowWindow(Hwnd(handle_), visible ? SW_SHOWNA : SW_HIDE);
}

std::string Control::Text() const {
  return handle_ != nullptr ? win32::WindowText(Hwnd(handle_)) : text_;
}

void Control::SetText(const std::string& text) {
  text_ = text;
  if (handle_ != nullptr) win32::SetWindowTextUtf8(Hwnd(handle_), text);
}

void Control::DestroyHandle() {
  if (handle_ != nullptr) DestroyWindow(Hwnd(handle_));
  handle_ = nullptr;
}

}  // namespace ui
