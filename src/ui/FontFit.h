#pragma once
// How a form's font is chosen and how far its layout grows with that font.
// The design is drawn in "MS Sans Serif" 8 points at 96 dpi: a character
// height of 11 pixels, a line of 13, the 52 Latin letters 323 pixels wide.
// Portable, so that the rules are tested without a window system; the Win32
// backend measures and decides through them.

#include <string>
#include <vector>

#include "ui/WindowBackend.h"

namespace ui {

inline constexpr int kDesignDpi = 96;
inline constexpr int kDesignCharHeight = 11;   // CreateFont's height -11
inline constexpr int kDesignLineHeight = 13;   // tmHeight, and the labels' design height
inline constexpr int kDesignLatinWidth = 323;  // the extent of kLatinLetters
inline constexpr char kLatinLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

/// What a realized font measures on the screen.
struct FontMeasure {
  int lineHeight = 0;  // tmHeight
  int charHeight = 0;  // tmHeight - tmInternalLeading
  int latinWidth = 0;  // the extent of kLatinLetters
  /// Characters of the window's texts it has no glyph for; -1 when the
  /// font could not tell.
  int missingGlyphs = 0;
};

/// The character height the design asks for at a density (8 points).
int AskedCharHeight(int dpi);

/// The design's face serves when it has a glyph for every character of the
/// window's texts and comes in the character height asked for: a bitmap
/// font has a few sizes only and is drawn at the nearest smaller one.
bool DesignFaceServes(const FontMeasure& font, int askedCharHeight);

/// True when a has a glyph for more of the texts than b; a font that
/// cannot tell has fewer than any.
bool FewerMissingGlyphs(const FontMeasure& a, const FontMeasure& b);

/// One text's claim on the layout: the pixels it takes in the chosen font
/// plus those its control keeps beside it (a check box's box, a list's
/// button), and its control's design width.
struct TextNeed {
  int pixels = 0;
  int designWidth = 0;
};

/// The layout's scale: the largest of the font's line and letters against
/// the design font's and of each text's pixels against its control's
/// design width, so that every text fits and the layout keeps its
/// proportions.
LayoutScale ScaleForFont(const FontMeasure& font, const std::vector<TextNeed>& needs);

/// The text a control of the kind shows: push buttons, check boxes and
/// statics draw "&&" as "&" and take a lone "&" as the mark of the
/// underlined letter that follows.
std::string ShownText(ChildKind kind, const std::string& text);

}  // namespace ui
