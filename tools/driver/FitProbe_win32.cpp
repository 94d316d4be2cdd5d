// zelvane-fitprobe.dll: loaded by the system into the program's process when
// the driver hooks the form's thread. On the driver's probe message it
// measures every visible child's text with the child's own font
// (WM_GETFONT, GetTextExtentPoint32W; DrawTextW for a static that wraps its
// lines), counts the characters that font has
// no glyph for (GetGlyphIndicesW), and writes both into the driver's mapping.

#include <string>

#include "FitProbe.h"

namespace {

// Buttons and statics show "&&" as "&" and take a single "&" as the mark of
// the underlined letter.
std::wstring ShownText(HWND window, std::wstring text) {
  wchar_t cls[16] = {};
  GetClassNameW(window, cls, 16);
  const LONG style = GetWindowLongW(window, GWL_STYLE);
  const bool prefixes =
      _wcsicmp(cls, L"Button") == 0 || (_wcsicmp(cls, L"Static") == 0 && !(style & SS_NOPREFIX));
  if (!prefixes) return text;
  std::wstring shown;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == L'&' && i + 1 < text.size()) ++i;
    shown += text[i];
  }
  return shown;
}

// A static of the kinds that break their text into lines at word ends.
bool WrapsLines(HWND window) {
  wchar_t cls[16] = {};
  GetClassNameW(window, cls, 16);
  if (_wcsicmp(cls, L"Static") != 0) return false;
  const LONG type = GetWindowLongW(window, GWL_STYLE) & SS_TYPEMASK;
  return type == SS_LEFT || type == SS_CENTER || type == SS_RIGHT;
}

// The characters of text the selected font has no glyph for: GDI draws
// them as the font's default glyph, a box, and links no other font to a
// bitmap font. -1 when the font gives no answer.
int MissingGlyphs(HDC dc, const std::wstring& text) {
  if (text.empty()) return 0;
  std::wstring glyphs(text.size(), L'\0');
  if (GetGlyphIndicesW(dc, text.c_str(), static_cast<int>(text.size()),
                       reinterpret_cast<WORD*>(glyphs.data()),
                       GGI_MARK_NONEXISTING_GLYPHS) == GDI_ERROR)
    return -1;
  int missing = 0;
  for (wchar_t glyph : glyphs)
    if (glyph == 0xFFFF) ++missing;
  return missing;
}

void Measure(HWND form, fitprobe::Report& report) {
  report.count = 0;
  for (HWND child = GetWindow(form, GW_CHILD); child != nullptr;
       child = GetWindow(child, GW_HWNDNEXT)) {
    if (!IsWindowVisible(child)) continue;
    if (report.count == static_cast<int>(sizeof report.entries / sizeof report.entries[0])) break;
    fitprobe::Entry& entry = report.entries[report.count++];
    entry.id = GetDlgCtrlID(child);
    const int length = GetWindowTextLengthW(child);
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    text.resize(static_cast<size_t>(GetWindowTextW(child, text.data(), length + 1)));
    text = ShownText(child, text);
    const auto font = reinterpret_cast<HFONT>(SendMessageW(child, WM_GETFONT, 0, 0));
    entry.hasFont = font != nullptr;
    HDC dc = GetDC(child);
    HGDIOBJ old = font ? SelectObject(dc, font) : nullptr;
    SIZE size{};
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    if (WrapsLines(child)) {
      // A static that wraps shows its text in lines as wide as itself: the
      // extent is that of the wrapped text (wider only where one word is).
      RECT client{};
      GetClientRect(child, &client);
      RECT wrapped{0, 0, client.right, 0};
      DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &wrapped,
                DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
      size.cx = wrapped.right;
      size.cy = wrapped.bottom;
    }
    entry.missing = MissingGlyphs(dc, text);
    if (old) SelectObject(dc, old);
    ReleaseDC(child, dc);
    entry.width = size.cx;
    entry.height = size.cy;
  }
}

}  // namespace

extern "C" __declspec(dllexport) LRESULT CALLBACK
    FitProbeHook(int code, WPARAM wParam, LPARAM lParam) {
  static const UINT probe = RegisterWindowMessageW(fitprobe::kMessageName);
  if (code == HC_ACTION) {
    const auto* call = reinterpret_cast<const CWPSTRUCT*>(lParam);
    if (call->message == probe) {
      const std::wstring name = fitprobe::kMappingPrefix + std::to_wstring(call->wParam);
      if (HANDLE mapping = OpenFileMappingW(FILE_MAP_WRITE, FALSE, name.c_str())) {
        if (void* view = MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, sizeof(fitprobe::Report))) {
          Measure(call->hwnd, *static_cast<fitprobe::Report*>(view));
          UnmapViewOfFile(view);
        }
        CloseHandle(mapping);
      }
    }
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}
