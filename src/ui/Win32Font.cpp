// The form's font over Win32: "MS Sans Serif" where it has every glyph of
// the window's texts and the size the screen asks for, else the system's
// message font at the same design height; and the layout's scale from what
// the chosen font measures.

#include <optional>
#include <string>
#include <vector>

#include "ui/FontFit.h"
#include "ui/Win32Backend.h"

namespace ui {

using win32::Widen;

namespace {

HFONT DesignFace(int height) {
  return CreateFontW(height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                     OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                     DEFAULT_PITCH | FF_DONTCARE, L"MS Sans Serif");
}

// The message boxes' font as the user set it (its face, quality and, unless
// another is given, charset), at the design's height; null when the system
// does not say.
HFONT MessageFace(int height, std::optional<BYTE> charset) {
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof(metrics);  // the XP layout: no iPaddedBorderWidth
  if (!SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0)) return nullptr;
  metrics.lfMessageFont.lfHeight = height;
  metrics.lfMessageFont.lfWidth = 0;
  if (charset) metrics.lfMessageFont.lfCharSet = *charset;
  return CreateFontIndirectW(&metrics.lfMessageFont);
}

// The charset of the user's code page: asked for it, GDI maps a face that
// lacks the locale's script to one that has it.
BYTE LocaleCharset() {
  CHARSETINFO info{};
  if (!TranslateCharsetInfo(reinterpret_cast<DWORD*>(static_cast<UINT_PTR>(GetACP())), &info,
                            TCI_SRCCODEPAGE))
    return DEFAULT_CHARSET;
  return static_cast<BYTE>(info.ciCharset);
}

int Extent(HDC dc, const std::wstring& text) {
  SIZE size{};
  GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
  return size.cx;
}

int MissingGlyphs(HDC dc, const std::wstring& text) {
  if (text.empty()) return 0;
  std::vector<WORD> glyphs(text.size());
  if (GetGlyphIndicesW(dc, text.c_str(), static_cast<int>(text.size()), glyphs.data(),
                       GGI_MARK_NONEXISTING_GLYPHS) == GDI_ERROR)
    return -1;
  int missing = 0;
  for (WORD glyph : glyphs)
    if (glyph == 0xFFFF) ++missing;
  return missing;
}

// The pixels a control keeps beside its text: a push button its 3-D edge,
// a check box its box and the gap after it, a drop list its button.
int Beside(ChildKind kind) {
  switch (kind) {
    case ChildKind::kPushButton:
      return 2 * GetSystemMetrics(SM_CXEDGE);
    case ChildKind::kCheckBox:
      return GetSystemMetrics(SM_CXMENUCHECK) + GetSystemMetrics(SM_CXEDGE);
    case ChildKind::kDropList:
      return GetSystemMetrics(SM_CXVSCROLL) + 2 * GetSystemMetrics(SM_CXEDGE);
    case ChildKind::kEdit:
    case ChildKind::kStatic:
      break;
  }
  return 0;
}

// A font selected into the screen's DC for as long as it is measured.
class Measuring {
 public:
  Measuring(HDC dc, HFONT font) : dc_(dc), old_(SelectObject(dc, font)) {}
  Measuring(const Measuring&) = delete;
  Measuring& operator=(const Measuring&) = delete;
  ~Measuring() { SelectObject(dc_, old_); }

  FontMeasure Measure(const std::vector<ChildTexts>& children) const {
    FontMeasure measure;
    TEXTMETRICW metrics{};
    if (GetTextMetricsW(dc_, &metrics)) {
      measure.lineHeight = metrics.tmHeight;
      measure.charHeight = metrics.tmHeight - metrics.tmInternalLeading;
    }
    measure.latinWidth = Extent(dc_, Widen(kLatinLetters));
    for (const ChildTexts& child : children) {
      for (const std::string& text : child.texts) {
        const int missing = MissingGlyphs(dc_, Widen(ShownText(child.kind, text)));
        if (missing < 0 || measure.missingGlyphs < 0)
          measure.missingGlyphs = -1;
        else
          measure.missingGlyphs += missing;
      }
    }
    return measure;
  }

  // An edit's text is the user's and scrolls; every other text must show
  // whole.
  std::vector<TextNeed> Needs(const std::vector<ChildTexts>& children) const {
    std::vector<TextNeed> needs;
    for (const ChildTexts& child : children) {
      if (child.kind == ChildKind::kEdit) continue;
      for (const std::string& text : child.texts) {
        const int pixels = Extent(dc_, Widen(ShownText(child.kind, text))) + Beside(child.kind);
        needs.push_back({pixels, child.designWidth});
      }
    }
    return needs;
  }

 private:
  HDC dc_;
  HGDIOBJ old_;
};

}  // namespace

// The message font stands in for the design's face; in the locale's
// charset it stands in for a message font that lacks glyphs (Wine's Tahoma
// has no Greek mu, which the Greek morning designator has).
FormFont ChooseFormFont(const std::vector<ChildTexts>& children) {
  HDC screen = GetDC(nullptr);
  const int asked = AskedCharHeight(GetDeviceCaps(screen, LOGPIXELSY));
  HFONT font = DesignFace(-asked);
  FontMeasure measure = Measuring(screen, font).Measure(children);
  // Takes other in place of the font, always or only when it lacks fewer
  // glyphs.
  const auto offer = [&](HFONT other, bool onlyIfFewerMissing) {
    if (other == nullptr) return;
    const FontMeasure measured = Measuring(screen, other).Measure(children);
    if (onlyIfFewerMissing && !FewerMissingGlyphs(measured, measure)) {
      DeleteObject(other);
      return;
    }
    DeleteObject(font);
    font = other;
    measure = measured;
  };
  if (!DesignFaceServes(measure, asked)) {
    offer(MessageFace(-asked, std::nullopt), false);
    if (measure.missingGlyphs != 0) offer(MessageFace(-asked, LocaleCharset()), true);
  }
  const LayoutScale scale = ScaleForFont(measure, Measuring(screen, font).Needs(children));
  ReleaseDC(nullptr, screen);
  return {font, scale};
}

}  // namespace ui
