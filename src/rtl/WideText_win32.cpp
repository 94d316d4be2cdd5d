#include "rtl/Unicode.h"
#include "rtl/WideText.h"

namespace rtl {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "WCHAR is a UTF-16 unit");

std::wstring Widen(const std::string& text) {
  const std::u16string wide = Utf8ToUtf16(text);
  return std::wstring(wide.begin(), wide.end());
}

std::string Narrow(const std::wstring& text) {
  return Utf16ToUtf8(std::u16string(text.begin(), text.end()));
}

}  // namespace rtl
