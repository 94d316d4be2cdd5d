#pragma once
// Inside the Win32 backend only: the program's CP1251 texts reach the windows
// as UTF-16, so the Russian texts read right whatever the ANSI code page.

#include <windows.h>

// The window layer has MessageBox members of its own; the A/W macro would
// rename them in these files only.
#undef MessageBox

#include <string>

namespace ui::win32 {

inline constexpr UINT kCodePage = 1251;

/// CP1251 bytes to UTF-16.
std::wstring Widen(const std::string& text);
/// UTF-16 to CP1251 bytes; characters the code page lacks become "?".
std::string Narrow(const std::wstring& text);
/// The window's text (WM_GETTEXT), as CP1251 bytes.
std::string WindowText(HWND window);
void SetWindowTextCp1251(HWND window, const std::string& text);

inline HWND Hwnd(void* handle) {
  return static_cast<HWND>(handle);
}
inline HINSTANCE Instance() {
  return GetModuleHandleW(nullptr);
}

}  // namespace ui::win32
