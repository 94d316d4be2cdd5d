#pragma once
// For the Win32 files (the window backend, WinMain, the console and the event
// log): the program's UTF-8 texts reach the wide calls as UTF-16, so every
// text reads right whatever the ANSI code page. Windows only, where wchar_t
// is a UTF-16 unit; the rules are those of rtl/Unicode.h.

#include <string>

namespace rtl {

#ifdef _WIN32
/// UTF-8 to UTF-16.
std::wstring Widen(const std::string& text);
/// UTF-16 to UTF-8.
std::string Narrow(const std::wstring& text);
#endif

}  // namespace rtl
