#include "rtl/Unicode.h"
#include "ui/Win32.h"

namespace ui::win32 {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "WCHAR is a UTF-16 unit");

std::wstring Widen(const std::string& text) {
  const std::u16string wide = rtl::Utf8ToUtf16(text);
  return std::wstring(wide.begin(), wide.end());
}

std::string Narrow(const std::wstring& text) {
  return rtl::Utf16ToUtf8(std::u16string(text.begin(), text.end()));
}

std::string WindowText(HWND window) {
  const LRESULT length = SendMessageW(window, WM_GETTEXTLENGTH, 0, 0);
  if (length <= 0) return std::string();
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  const LRESULT copied =
      SendMessageW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()));
  text.resize(copied > 0 ? static_cast<size_t>(copied) : 0);
  return Narrow(text);
}

void SetWindowTextUtf8(HWND window, const std::string& text) {
  SetWindowTextW(window, Widen(text).c_str());
}

}  // namespace ui::win32
