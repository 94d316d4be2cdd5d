// The choice of the form's font and the scale its layout takes from it, on
// the measures of fonts as Wine's GDI gives them.

#include <gtest/gtest.h>

#include <vector>

#include "ui/FontFit.h"

namespace {

using ui::FontMeasure;
using ui::LayoutScale;
using ui::TextNeed;

// Screen pixels for design pixels at a scale, rounded as the form rounds.
int Scaled(int design, LayoutScale scale) {
  return (design * scale.num + scale.den / 2) / scale.den;
}

TEST(FontFit, TheDesignHeightAtTheFourDensities) {
  const struct { int dpi, height; } cases[] = {{96, 11}, {120, 14}, {144, 17}, {192, 22}};
  for (const auto& c : cases) EXPECT_EQ(ui::AskedCharHeight(c.dpi), c.height) << c.dpi;
}

TEST(FontFit, TheDesignFaceServesOnlyWithEveryGlyphAndTheAskedSize) {
  const struct {
    const char* what;
    FontMeasure font;
    int asked;
    bool serves;
  } cases[] = {
      {"Cyrillic code page, 96 dpi", {13, 11, 323, 0}, 11, true},
      {"Western code page: the Cyrillic letters are boxes", {13, 11, 323, 14}, 11, false},
      {"120 dpi: drawn at the 13-pixel size", {16, 13, 405, 0}, 14, false},
      {"144 dpi: drawn at the 16-pixel size", {20, 16, 483, 0}, 17, false},
      {"a font that cannot tell its glyphs", {13, 11, 323, -1}, 11, false},
  };
  for (const auto& c : cases) EXPECT_EQ(ui::DesignFaceServes(c.font, c.asked), c.serves) << c.what;
}

TEST(FontFit, TheDesignFontKeepsTheDesignAsItIs) {
  const FontMeasure design{13, 11, 323, 0};
  // The texts of the design in its font, each within its control.
  const std::vector<TextNeed> needs{{128, 133}, {51, 75}, {21, 21}, {52, 65}};
  const LayoutScale scale = ui::ScaleForFont(design, needs);
  for (int pixels : {1, 85, 297, 306}) EXPECT_EQ(Scaled(pixels, scale), pixels);
}

TEST(FontFit, TheLayoutGrowsByWhatTheFontNeedsMost) {
  const struct {
    const char* what;
    FontMeasure font;
    std::vector<TextNeed> needs;
    int designWidth, atLeast;  // a control of this design width gets at least this much
  } cases[] = {
      // Tahoma at 96 dpi: its line and letters as the design's, but the
      // summer box's Cyrillic text is wider than its control.
      {"a text wider than its control", {13, 11, 330, 0}, {{139, 133}, {51, 75}}, 133, 139},
      // Tahoma at 144 dpi: its line grows most (21 of 13).
      {"the line", {21, 17, 500, 0}, {{150, 133}}, 13, 21},
      // A wide face: its letters grow more than its line.
      {"the letters", {13, 11, 420, 0}, {}, 323, 420},
  };
  for (const auto& c : cases) {
    const LayoutScale scale = ui::ScaleForFont(c.font, c.needs);
    EXPECT_GE(Scaled(c.designWidth, scale), c.atLeast) << c.what;
    for (const TextNeed& need : c.needs)
      EXPECT_GE(Scaled(need.designWidth, scale), need.pixels) << c.what;
  }
}

TEST(FontFit, MeasuresAFontCouldNotGiveLeaveTheScaleAlone) {
  const LayoutScale scale = ui::ScaleForFont(FontMeasure{0, 0, 0, -1}, {{10, 0}});
  EXPECT_EQ(Scaled(306, scale), 306);
}

TEST(FontFit, ShownTextTakesTheAmpersandsAsTheControlDraws) {
  const struct {
    ui::ChildKind kind;
    const char* text;
    const char* shown;
  } cases[] = {
      {ui::ChildKind::kPushButton, "Get && Set", "Get & Set"},
      {ui::ChildKind::kCheckBox, "&Proxy", "Proxy"},
      {ui::ChildKind::kStatic, "port&", "port&"},  // a last "&" marks nothing
      {ui::ChildKind::kEdit, "a&&b", "a&&b"},
      {ui::ChildKind::kDropList, "GMT&+1", "GMT&+1"},
  };
  for (const auto& c : cases) EXPECT_EQ(ui::ShownText(c.kind, c.text), c.shown) << c.text;
}

}  // namespace
