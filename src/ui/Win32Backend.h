#pragma once
// Private to the window backend over Win32 (Win32Application.cpp: the
// application's window and the message loop; Win32Form.cpp: the forms'
// windows; Win32Font.cpp: their font; Win32Dialog.cpp: the text query;
// Win32Controls.cpp: the child controls). The
// application's hidden top-level window owns the main form, so the program
// has one taskbar button, titled with the application title, whatever the
// form's caption says.

// clang-format off
#include "ui/Win32.h"  // <windows.h> first: <commctrl.h> builds on it
#include <commctrl.h>
// clang-format on

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/WindowBackend.h"

namespace ui {

inline HWND Hwnd(void* handle) {
  return static_cast<HWND>(handle);
}

inline HINSTANCE Instance() {
  return GetModuleHandleW(nullptr);
}

inline Bounds ToBounds(const RECT& rect) {
  return {rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top};
}

/// A form's font and the scale its layout takes from it (Win32Font.cpp).
struct FormFont {
  HFONT font;
  LayoutScale scale;
};
FormFont ChooseFormFont(const std::vector<ChildTexts>& children);

class Win32Backend final : public WindowBackend {
 public:
  // The application's window and the loop (Win32Application.cpp).
  void* CreateApplicationWindow(Application& app, const char* windowClass) override;
  void* ApplicationIcon() const override { return icon_; }
  void ShowApplicationWindow(void* window) override;
  bool HandleMessage(Application& app) override;
  bool ProcessMessages(Application& app) override;
  void PostQuit() override { PostQuitMessage(0); }
  void WakeForTask(void* appWindow) override;
  void RunModal(void* appWindow, const std::function<void()>& show) override;
  int ShowMessageBox(void* owner, const std::string& text, const std::string& caption,
                     unsigned type) override;
  int ScreenWidth() const override { return GetSystemMetrics(SM_CXSCREEN); }
  int ScreenHeight() const override { return GetSystemMetrics(SM_CYSCREEN); }

  // Forms (Win32Form.cpp).
  FormWindow CreateForm(const FormWindowSpec& spec, FormWindowEvents& events) override;
  void ShowForm(Form& form) override;
  Bounds WindowRect(void* window) const override;
  Bounds ClientRect(void* window) const override;
  void Move(void* window, int left, int top) override;
  void AddSystemMenuItem(void* window, int id, const std::string& text) override;
  void ChooseSystemMenuItem(void* window, int id) override;
  bool QueryText(void* owner, TextQuery& query) override;  // Win32Dialog.cpp

  // Child windows, and what any window has (Win32Controls.cpp).
  void* CreateChild(const ChildWindowSpec& spec) override;
  void Destroy(void* window) override { DestroyWindow(Hwnd(window)); }
  std::string Text(void* window) const override;
  void SetText(void* window, const std::string& text) override;
  bool Visible(void* window) const override;
  void SetVisible(void* window, bool visible) override;
  bool Checked(void* window) const override;
  void SetChecked(void* window, bool checked) override;
  void Click(void* window) override;
  void SetItems(void* list, const std::vector<std::string>& items, int dropDownCount, int width,
                int closedHeight) override;
  int Selection(void* window) const override;
  void SetSelection(void* window, int index) override;
  void SetTextLimit(void* window, int maxLength) override;

 private:
  // What a form's window holds besides the form: its font, and the control
  // focused when it was deactivated.
  struct FormState {
    Win32Backend* backend;
    FormWindowEvents* events;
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
  void Forget(FormState* state);

  HICON icon_ = nullptr;
  std::vector<std::unique_ptr<FormState>> forms_;
};

}  // namespace ui
