// The shared drawing routines: ellipsis, alpha blending, the wide-text routine
// and the shared check image lists.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "platform/gui/graphics.h"
#include "treeview/resources.h"

namespace treetest {
namespace {

using namespace platform::gui;
using namespace treeview;

// A negative height asks for the character height without internal leading, as in the Windows font
// structures. Call this before measuring, since widths depend on the font.
void UseMonoFont(TCanvas& c) {
  c.Font().SetName("DejaVu Sans Mono");
  c.Font().SetHeight(-12);
}

// Expected widths are measured on the same canvas, so the cases hold whatever the font's real
// pixel sizes are.
TEST(DrawingTest, EllipsisKeepsTwoCharactersOfSix) {
  TBitmap bm(10, 10);
  TCanvas& c = bm.Canvas();
  UseMonoFont(c);
  auto width = [&](std::u16string_view t) { return c.TextWidth(t); };
  int32_t ellipsis = width(u"...");
  // The width of two characters and the ellipsis.
  EXPECT_EQ(ShortenString(c, u"abcdef", width(u"ab") + ellipsis, false), u"ab...");
  // With the last flag set, the ellipsis goes in front and the end of the text is kept.
  EXPECT_EQ(ShortenString(c, u"abcdef", width(u"ef") + ellipsis, true), u"...ef");
  // One pixel too few for three characters and the ellipsis, so a whole character is dropped and
  // two remain.
  EXPECT_EQ(ShortenString(c, u"abcdef", width(u"abc") + ellipsis - 1, false, ellipsis), u"ab...");
  // A given ellipsis width is used as it is.
  EXPECT_EQ(ShortenString(c, u"abcdef", width(u"ab") + 1, false, 1), u"ab...");
  EXPECT_EQ(ShortenString(c, u"abcdef", ellipsis, false), u"") << "not wider than the ellipsis";
  EXPECT_EQ(ShortenString(c, u"", 100, false), u"");
  EXPECT_EQ(ShortenString(c, u"abcdef", 0, false), u"");
  // Non-ANSI text stays what it is.
  EXPECT_EQ(ShortenString(c, u"\u0416\u0417\u0418\u0419\u041A\u041B", width(u"\u0416\u0417") + ellipsis, false),
            u"\u0416\u0417...");
}

struct BlendCase {
  const char* name;
  TBlendMode mode;
  int32_t alpha;
  // Added to all four channels after blending and limited to 0..255: with 250, 0x10 becomes 0xFF
  // and the empty top byte 0xFA; with -100, 0x80 (128) becomes 0x1C (28).
  int32_t bias;
  uint32_t source;
  uint32_t target;
  uint32_t expected;
};

// Weights are divided by 256, not 255, and fractions are cut: 255 * 128 / 256 gives 127, or 0x7F.
// With master alpha the two factors combine first, 128 * 128 / 256 = 64, so red becomes 0x3F and
// the top byte 64 * 128 / 256 = 0x20. In the per pixel row with alpha 0, the constant 255 has no
// effect.
TEST(DrawingTest, AlphaBlendPerMode) {
  // Pixels as BGRA words (0xAARRGGBB).
  const BlendCase cases[] = {
      {"constant 128", TBlendMode::bmConstantAlpha, 128, 0, 0x00FF0000, 0x000000FF, 0x007F007F},
      {"constant 0 keeps target", TBlendMode::bmConstantAlpha, 0, 0, 0x00FFFFFF, 0x00102030, 0x00102030},
      {"constant with bias saturates", TBlendMode::bmConstantAlpha, 0, 250, 0x00000000, 0x00102030, 0xFAFFFFFF},
      {"negative bias clamps at 0", TBlendMode::bmConstantAlpha, 0, -100, 0x00000000, 0x00102080, 0x0000001C},
      {"per pixel alpha", TBlendMode::bmPerPixelAlpha, 0, 0, 0x80FF0000, 0x00000000, 0x407F0000},
      {"per pixel alpha 0", TBlendMode::bmPerPixelAlpha, 255, 0, 0x00FF0000, 0x00000000, 0x00000000},
      {"master alpha", TBlendMode::bmMasterAlpha, 128, 0, 0x80FF0000, 0x00000000, 0x203F0000},
  };
  for (const BlendCase& k : cases) {
    TBitmap src(2, 1), dst(2, 1);
    // The source pixel sits at x 1 and lands at x 0, so a routine that mixed up source and target
    // offsets would fail. The second target pixel is a guard against writing too far.
    src.ScanLine(0)[1] = k.source;
    dst.ScanLine(0)[0] = k.target;
    dst.ScanLine(0)[1] = 0x00ABCDEF;
    AlphaBlend(&src.Canvas(), dst.Canvas(), TRect(1, 0, 2, 1), TPoint{0, 0}, k.mode, k.alpha, k.bias);
    EXPECT_EQ(dst.ScanLine(0)[0], k.expected) << k.name;
    EXPECT_EQ(dst.ScanLine(0)[1], 0x00ABCDEFu) << k.name << ": outside the rectangle";
  }
  // Colour mode: only the target; the bias is an RGB colour (red = 0x0000FF).
  TBitmap dst(3, 1);
  for (int x = 0; x < 3; ++x) dst.ScanLine(0)[x] = 0x00000000;
  // The rectangle is the target's here, as there is no source. Colour values keep red in the low
  // byte and pixel words in the third, so 0x0000FF at half strength arrives as 0x7F0000.
  AlphaBlend(nullptr, dst.Canvas(), TRect(1, 0, 3, 1), TPoint{}, TBlendMode::bmConstantAlphaAndColor, 128, 0x0000FF);
  EXPECT_EQ(dst.ScanLine(0)[0], 0x00000000u);
  EXPECT_EQ(dst.ScanLine(0)[1], 0x007F0000u);
  EXPECT_EQ(dst.ScanLine(0)[2], 0x007F0000u);
  // Nothing for an empty rectangle.
  AlphaBlend(nullptr, dst.Canvas(), TRect(1, 0, 1, 1), TPoint{}, TBlendMode::bmConstantAlphaAndColor, 255, 0xFFFFFF);
  EXPECT_EQ(dst.ScanLine(0)[1], 0x007F0000u);
}

// CR LF counts as one line end, while LF, U+2028 and a single CR each count as one too; two CRs in
// a row therefore leave an empty line that still takes its height.
TEST(DrawingTest, WideTextMeasuresLinesAndLineEnds) {
  TBitmap bm(200, 200);
  TCanvas& c = bm.Canvas();
  UseMonoFont(c);
  TTextMetric tm;
  GetTextMetrics(c, tm);
  struct Case {
    std::u16string text;
    std::vector<std::u16string> lines;
  } cases[] = {
      {u"ab\r\nabcd\nabc", {u"ab", u"abcd", u"abc"}},
      {u"ab\u2028abcde", {u"ab", u"abcde"}},
      {u"ab\u07ECcd", {u"ab\u07ECcd"}},  // 0x07EC is text, not a line end
      {u"one\r\rtwo", {u"one", u"", u"two"}},
  };
  for (const Case& k : cases) {
    // The starting rectangle is smaller than any of the texts, so its right and bottom must be
    // computed. The origin is not zero, to show that sizes are added to it.
    TRect r(10, 20, 15, 25);
    DrawTextW(c, k.text, r, DT_CALCRECT, true);
    int32_t widest = 0;
    for (const auto& line : k.lines) widest = std::max(widest, c.TextWidth(std::u16string_view(line)));
    EXPECT_EQ(r.Bottom, 20 + static_cast<int32_t>(k.lines.size()) * tm.tmHeight) << k.lines.size();
    EXPECT_EQ(r.Right, 10 + widest);
  }
  // Drawing stops at the bottom of the rectangle.
  c.Brush().SetColor(clWhite);
  c.FillRect(TRect(0, 0, 200, 200));
  c.Font().SetColor(clBlack);
  c.SetBkMode(TRANSPARENT);
  // Exactly one line high: the second "WWWW" would start at the bottom edge, where the scan counts
  // ink as below.
  TRect r(0, 0, 200, tm.tmHeight);
  DrawTextW(c, u"WWWW\nWWWW", r, 0, false);
  bool inked = false, inkedBelow = false;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 100; ++x)
      if (c.Pixel(x, y) != clWhite) (y < tm.tmHeight ? inked : inkedBelow) = true;
  EXPECT_TRUE(inked);
  EXPECT_FALSE(inkedBelow);
}

// The list pointer taken first is used again after the rebuild, so RebuildCheckImageLists has to
// refill the lists in place; replacing them would leave holders with stale pointers.
TEST(DrawingTest, SharedCheckListsAndSystemColourRebuild) {
  TImageList* light = SharedCheckImages(TCheckImageKind::ckLightCheck);
  ASSERT_NE(light, nullptr);
  EXPECT_EQ(light->Count(), 25);
  EXPECT_EQ(light->Width(), 16);
  EXPECT_EQ(SharedCheckImages(TCheckImageKind::ckCustom), nullptr);
  TImageList* system = SharedCheckImages(TCheckImageKind::ckSystem);
  EXPECT_EQ(system->Width(), GetSystemMetrics(SM_CXMENUCHECK) + 3);
  auto faceOf = [&](TImageList* list) {
    TBitmap out;
    list->GetBitmap(9, out);
    return out.Canvas().Pixel(8, 8);  // inside an unchecked box
  };
  TColor before = faceOf(light);
  SetSysColor(COLOR_WINDOW, 0x00336699);
  RebuildCheckImageLists();
  TColor after = faceOf(light);
  // Colours and lists are restored before the results are compared, because both are shared with
  // whatever runs later in the process.
  ResetSysColors();
  RebuildCheckImageLists();
  EXPECT_NE(before, after);
  EXPECT_EQ(after, 0x00336699u);
}

}  // namespace
}  // namespace treetest
