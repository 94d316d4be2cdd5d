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

}  // namespace ui::win32
