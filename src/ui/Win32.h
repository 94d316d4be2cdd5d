#pragma once
// For the Win32 files (the window backend, WinMain, the console and the event
// log): the program's UTF-8 texts reach the wide calls as UTF-16, so every
// text reads right whatever the ANSI code page.

#include <windows.h>

// The window layer has MessageBox members of its own; the A/W macro would
// rename them in these files only.
#undef MessageBox

#include <string>

namespace ui::win32 {

/// UTF-8 to UTF-16.
std::wstring Widen(const std::string& text);
/// UTF-16 to UTF-8.
std::string Narrow(const std::wstring& text);

}  // namespace ui::win32
