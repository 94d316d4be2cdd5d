#include "ui/FontFit.h"

namespace ui {

namespace {

// a/b > c/d for positive denominators.
bool Greater(long long a, long long b, long long c, long long d) {
  return a * d > c * b;
}

}  // namespace

int AskedCharHeight(int dpi) {
  // Rounded to the nearest pixel, as MulDiv(-11, dpi, 96) is.
  return (kDesignCharHeight * dpi + kDesignDpi / 2) / kDesignDpi;
}

bool DesignFaceServes(const FontMeasure& font, int askedCharHeight) {
  return font.missingGlyphs == 0 && font.charHeight == askedCharHeight;
}

bool FewerMissingGlyphs(const FontMeasure& a, const FontMeasure& b) {
  if (a.missingGlyphs < 0) return false;
  return b.missingGlyphs < 0 || a.missingGlyphs < b.missingGlyphs;
}

LayoutScale ScaleForFont(const FontMeasure& font, const std::vector<TextNeed>& needs) {
  LayoutScale scale;
  if (font.lineHeight > 0) scale = {font.lineHeight, kDesignLineHeight};
  if (font.latinWidth > 0 && Greater(font.latinWidth, kDesignLatinWidth, scale.num, scale.den))
    scale = {font.latinWidth, kDesignLatinWidth};
  for (const TextNeed& need : needs) {
    if (need.designWidth > 0 && Greater(need.pixels, need.designWidth, scale.num, scale.den))
      scale = {need.pixels, need.designWidth};
  }
  return scale;
}

std::string ShownText(ChildKind kind, const std::string& text) {
  if (kind == ChildKind::kEdit || kind == ChildKind::kDropList) return text;
  std::string shown;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '&' && i + 1 < text.size()) ++i;
    shown += text[i];
  }
  return shown;
}

}  // namespace ui
