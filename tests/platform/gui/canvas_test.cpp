// Pixel tests on off-screen canvases: exact pixels as Windows sets them.
#include <gtest/gtest.h>

#include <string>

#include "platform/gui/graphics.h"
#include "platform/gui/imagelist.h"

using namespace platform::gui;

namespace {

// The background colour: White fills with it, and Map and Ink treat it as blank.
constexpr TColor W = clWhite;

// A white bitmap of the given size.
std::unique_ptr<TBitmap> White(int w, int h) {
  // The bitmap is filled explicitly, so no test depends on what a new one contains. The brush
  // stays white afterwards, and tests set their own colour before filling.
  auto b = std::make_unique<TBitmap>(w, h);
  b->Canvas().Brush().SetColor(clWhite);
  b->Canvas().FillRect(TRect(0, 0, w, h));
  return b;
}

// The pixels of the bitmap as rows of characters: '.' for white, 'X' for the colour c, '?' otherwise.
std::string Map(TBitmap& b, TColor c) {
  std::string s;
  for (int y = 0; y < b.Height(); ++y) {
    for (int x = 0; x < b.Width(); ++x) {
      // White is tested first, so asking for a map of white itself would still give dots.
      TColor p = b.Canvas().Pixel(x, y);
      s += p == W ? '.' : p == c ? 'X' : '?';
    }
    s += '\n';
  }
  return s;
}

// Bounding box of non-white pixels (empty when none).
TRect Ink(TBitmap& b) {
  // Starts inside out, with the left and top at the far edges and the right and bottom at 0, so
  // that the first inked pixel sets all four sides. Right and bottom lie one past the ink: a
  // single pixel at (2, 1) gives (2, 1, 3, 2).
  TRect r(b.Width(), b.Height(), 0, 0);
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x)
      if (b.Canvas().Pixel(x, y) != W) {
        r.Left = std::min(r.Left, x);
        r.Top = std::min(r.Top, y);
        r.Right = std::max(r.Right, x + 1);
        r.Bottom = std::max(r.Bottom, y + 1);
      }
  // With no ink the box is still inside out, so it is replaced by the default rectangle, which
  // callers can compare with.
  return r.IsEmpty() ? TRect() : r;
}

}  // namespace

TEST(Canvas, FillRectExcludesRightAndBottomEdges) {
  auto b = White(6, 5);
  b->Canvas().Brush().SetColor(clRed);
  // Covers x from 1 to 3 and y from 1 to 2.
  b->Canvas().FillRect(TRect(1, 1, 4, 3));
  EXPECT_EQ(Map(*b, clRed),
            "......\n"
            ".XXX..\n"
            ".XXX..\n"
            "......\n"
            "......\n");
}

TEST(Canvas, FrameRectCoversTheBorderInsideTheRectangle) {
  auto b = White(6, 6);
  b->Canvas().Brush().SetColor(clBlue);
  // The frame is drawn with the brush, not the pen, and is one pixel thick. Its last column and
  // row are 4, as the rectangle ends before 5.
  b->Canvas().FrameRect(TRect(1, 1, 5, 5));
  EXPECT_EQ(Map(*b, clBlue),
            "......\n"
            ".XXXX.\n"
            ".X..X.\n"
            ".X..X.\n"
            ".XXXX.\n"
            "......\n");
}

TEST(Canvas, RectangleOutlineAndNullPenShrink) {
  auto b = White(6, 6);
  TCanvas& c = b->Canvas();
  c.Pen().SetColor(clBlack);
  c.Brush().SetColor(clRed);
  // The outline takes the pen and the inside takes the brush. The right and bottom edges are
  // excluded, so the far corner is (3, 3) and (4, 4) stays white.
  c.Rectangle(0, 0, 4, 4);
  EXPECT_EQ(c.Pixel(0, 0), clBlack);
  EXPECT_EQ(c.Pixel(3, 3), clBlack);
  EXPECT_EQ(c.Pixel(1, 1), clRed);
  EXPECT_EQ(c.Pixel(4, 4), W);
  auto b2 = White(6, 6);
  // Without a pen the shape loses a further column and row: the same call fills 3 by 3 pixels and
  // not 4 by 4.
  b2->Canvas().Pen().SetStyle(TPenStyle::psClear);
  b2->Canvas().Brush().SetColor(clRed);
  b2->Canvas().Rectangle(0, 0, 4, 4);
  EXPECT_EQ(Map(*b2, clRed),
            "XXX...\n"
            "XXX...\n"
            "XXX...\n"
            "......\n"
            "......\n"
            "......\n");
}

TEST(Canvas, LineToDoesNotSetItsEndPoint) {
  auto b = White(6, 4);
  TCanvas& c = b->Canvas();
  c.Pen().SetColor(clBlack);
  c.MoveTo(1, 1);
  c.LineTo(5, 1);
  c.MoveTo(0, 3);
  // Drawn upwards from (0, 3), this line stops short of (0, 0), which stays white in the map. It
  // sets (0, 1), and that is why the second row shows five marks although the first line begins at
  // x = 1.
  c.LineTo(0, 0);
  EXPECT_EQ(Map(*b, clBlack),
            "......\n"
            "XXXXX.\n"
            "X.....\n"
            "X.....\n");
  // The pen still moves to the end point, even though that pixel is not drawn, so a following line
  // starts there.
  EXPECT_EQ(c.PenPos(), TPoint(0, 0));
  auto d = White(5, 5);
  d->Canvas().Pen().SetColor(clBlack);
  d->Canvas().MoveTo(0, 0);
  d->Canvas().LineTo(4, 4);
  EXPECT_EQ(Map(*d, clBlack),
            "X....\n"
            ".X...\n"
            "..X..\n"
            "...X.\n"
            ".....\n");
}

TEST(Canvas, MonochromePatternAlignsToTheBrushOrigin) {
  const uint8_t checker[8] = {0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA};
  auto pattern = CreatePatternBitmap(checker);
  auto b = White(4, 2);
  TCanvas& c = b->Canvas();
  c.Font().SetColor(clBlack);  // bits 0: text colour
  c.Brush().SetColor(clWhite);  // bits 1: background (brush) colour
  c.Brush().SetBitmap(pattern.get());
  c.FillRect(TRect(0, 0, 4, 2));
  // Row 0 is 0x55 = 01010101: pixel 0 is a 0 bit (text colour).
  EXPECT_EQ(Map(*b, clBlack),
            "X.X.\n"
            ".X.X\n");
  // Moving the origin by one shifts the pattern one pixel to the right, so the two rows swap their
  // look.
  c.SetBrushOrg(TPoint(1, 0));
  c.FillRect(TRect(0, 0, 4, 2));
  EXPECT_EQ(Map(*b, clBlack),
            ".X.X\n"
            "X.X.\n");
  // The window origin moves the drawing, not the pattern (device aligned).
  c.SetBrushOrg(TPoint(0, 0));
  c.SetWindowOrg(TPoint(1, 0));
  // With the window origin at 1, logical x from 1 to 4 lands on device x from 0 to 3, so the whole
  // bitmap is painted again. The result equals the first map, not the shifted one.
  c.FillRect(TRect(1, 0, 5, 2));
  // Put back before Map reads the pixels through the same canvas.
  c.SetWindowOrg(TPoint(0, 0));
  EXPECT_EQ(Map(*b, clBlack),
            "X.X.\n"
            ".X.X\n");
  c.Brush().SetBitmap(nullptr);
}

TEST(Canvas, PatternTakesTheCanvasColours) {
  // With every bit 0 the whole pattern takes the font colour, and the white brush colour never
  // appears.
  const uint8_t solid[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  auto pattern = CreatePatternBitmap(solid);
  auto b = White(3, 1);
  b->Canvas().Font().SetColor(clGreen);
  b->Canvas().Brush().SetBitmap(pattern.get());
  b->Canvas().FillRect(TRect(0, 0, 3, 1));
  EXPECT_EQ(Map(*b, clGreen), "XXX\n");
}

TEST(Canvas, ClipRegionsIntersectAndExclude) {
  auto b = White(6, 3);
  TCanvas& c = b->Canvas();
  c.IntersectClipRect(TRect(1, 0, 5, 3));
  // Clipping builds up: the first call leaves columns 1 to 4, and this one cuts a hole of two
  // pixels out of the middle row.
  c.ExcludeClipRect(TRect(2, 1, 4, 2));
  c.Brush().SetColor(clRed);
  c.FillRect(TRect(0, 0, 6, 3));
  EXPECT_EQ(Map(*b, clRed),
            ".XXXX.\n"
            ".X..X.\n"
            ".XXXX.\n");
  // ClipRect is the bounding box of the region, so the hole does not show in it.
  EXPECT_EQ(c.ClipRect(), TRect(1, 0, 5, 3));
  // A null region lifts all clipping, and the next fill reaches every pixel.
  c.SelectClipRgn(nullptr);
  c.FillRect(TRect(0, 0, 6, 3));
  EXPECT_EQ(Ink(*b), TRect(0, 0, 6, 3));
}

TEST(Canvas, SaveAndRestoreTheDeviceState) {
  auto b = White(4, 1);
  TCanvas& c = b->Canvas();
  // The saved state includes the clip and the window origin. Were either left changed, the fill
  // below would miss pixels: the clip alone allows only the first one.
  int saved = c.SaveDC();
  c.IntersectClipRect(TRect(0, 0, 1, 1));
  c.SetWindowOrg(TPoint(5, 5));
  c.RestoreDC(saved);
  c.Brush().SetColor(clRed);
  c.FillRect(TRect(0, 0, 4, 1));
  EXPECT_EQ(Map(*b, clRed), "XXXX\n");
}

TEST(Canvas, BitBltCopiesExactlyThroughTheClip) {
  auto src = White(3, 3);
  src->Canvas().SetPixel(0, 0, clRed);
  src->Canvas().SetPixel(2, 2, clBlue);
  auto dst = White(5, 5);
  // The clip ends before 4, and the copied block covers 1 to 3, so all nine pixels arrive.
  dst->Canvas().IntersectClipRect(TRect(0, 0, 4, 4));
  ASSERT_TRUE(BitBlt(dst->Canvas(), 1, 1, 3, 3, &src->Canvas(), 0, 0, SRCCOPY));
  EXPECT_EQ(dst->Canvas().Pixel(1, 1), clRed);
  EXPECT_EQ(dst->Canvas().Pixel(3, 3), clBlue);
  // Clipped away at (4, 4) is nothing: the source is only 3 wide.
  EXPECT_EQ(dst->Canvas().Pixel(0, 0), W);
  auto dst2 = White(3, 3);
  dst2->Canvas().IntersectClipRect(TRect(0, 0, 2, 2));
  BitBlt(dst2->Canvas(), 0, 0, 3, 3, &src->Canvas(), 0, 0, NOTSRCCOPY);
  // A TColor holds blue in its high byte and red in its low one: red is 0x0000FF, and its inverse
  // is 0xFFFF00.
  EXPECT_EQ(dst2->Canvas().Pixel(0, 0), 0xFFFF00);  // not red
  EXPECT_EQ(dst2->Canvas().Pixel(1, 1), clBlack);   // not white
  EXPECT_EQ(dst2->Canvas().Pixel(2, 2), W);         // outside the clip
}

TEST(Canvas, TransparentBlitSkipsTheKeyColour) {
  auto src = std::make_unique<TBitmap>(2, 1);
  src->Canvas().SetPixel(0, 0, clFuchsia);
  src->Canvas().SetPixel(1, 0, clNavy);
  auto dst = White(2, 1);
  // The key colour is passed with the call here. Further down the bitmap carries its own
  // transparent colour and Draw honours it; both ways must leave the pixel underneath alone.
  TransparentBlt(dst->Canvas(), 0, 0, 2, 1, src->Canvas(), 0, 0, 2, 1, clFuchsia);
  EXPECT_EQ(dst->Canvas().Pixel(0, 0), W);
  EXPECT_EQ(dst->Canvas().Pixel(1, 0), clNavy);
  src->SetTransparent(true);
  src->SetTransparentColor(clFuchsia);
  auto dst2 = White(2, 1);
  dst2->Canvas().Draw(0, 0, *src);
  EXPECT_EQ(dst2->Canvas().Pixel(0, 0), W);
  EXPECT_EQ(dst2->Canvas().Pixel(1, 0), clNavy);
}

TEST(Canvas, ScanLineGivesFourBytesAPixel) {
  TBitmap b(2, 2);
  b.SetPixelFormat(TPixelFormat::pf32bit);
  // A scan line pixel is laid out as alpha, red, green, blue from the high byte down. Pixel
  // returns the colour without the alpha, while the buffer keeps all four bytes.
  b.ScanLine(1)[1] = 0x80112233u;
  EXPECT_EQ(b.Canvas().Pixel(1, 1), RGB(0x11, 0x22, 0x33));
  EXPECT_EQ(b.PixelBuffer().Row(1)[1], 0x80112233u);
}

TEST(Canvas, FocusRectInvertsEveryOtherPixelAndUndoes) {
  auto b = White(4, 3);
  TCanvas& c = b->Canvas();
  c.SetTextColor(clWhite);
  c.SetBkColor(clBlack);
  // Only border pixels whose x + y is even are inverted: (3, 1) is, (0, 1) is not, and (1, 1) lies
  // inside the frame.
  c.DrawFocusRect(TRect(0, 0, 4, 3));
  EXPECT_EQ(Map(*b, clBlack),
            "X.X.\n"
            "...X\n"
            "X.X.\n");
  // Inverting the same pixels again restores them, so a second identical call removes the mark
  // without repainting.
  c.DrawFocusRect(TRect(0, 0, 4, 3));
  EXPECT_EQ(Ink(*b), TRect());
}

TEST(Canvas, DrawEdgeClassicColours) {
  auto b = White(4, 4);
  TRect r(0, 0, 4, 4);
  // The edge is two rings, each one pixel thick. BF_ADJUST shrinks the rectangle by both, and for
  // 4 by 4 nothing is left: (2, 2, 2, 2).
  DrawEdge(b->Canvas(), r, EDGE_RAISED, BF_RECT | BF_ADJUST);
  TCanvas& c = b->Canvas();
  EXPECT_EQ(c.Pixel(0, 0), ColorToRGB(cl3DLight));
  EXPECT_EQ(c.Pixel(3, 0), ColorToRGB(cl3DDkShadow));  // top-right corner belongs to the dark side
  EXPECT_EQ(c.Pixel(0, 3), ColorToRGB(cl3DDkShadow));
  EXPECT_EQ(c.Pixel(1, 1), ColorToRGB(clBtnHighlight));
  EXPECT_EQ(c.Pixel(2, 2), ColorToRGB(clBtnShadow));
  EXPECT_EQ(r, TRect(2, 2, 2, 2));
  TRect s(0, 0, 4, 4);
  // Drawn over the raised edge on the same bitmap. Without BF_ADJUST the rectangle must come back
  // unchanged.
  DrawEdge(c, s, EDGE_SUNKEN, BF_RECT);
  EXPECT_EQ(c.Pixel(0, 0), ColorToRGB(clBtnShadow));
  EXPECT_EQ(c.Pixel(3, 3), ColorToRGB(clBtnHighlight));
  EXPECT_EQ(c.Pixel(1, 1), ColorToRGB(cl3DDkShadow));
  EXPECT_EQ(s, TRect(0, 0, 4, 4));
}

TEST(Canvas, FrameControlCheckBoxIsSunkenWithAMark) {
  auto b = White(13, 13);
  TRect r(0, 0, 13, 13);
  DrawFrameControl(b->Canvas(), r, DFC_BUTTON, DFCS_BUTTONCHECK | DFCS_CHECKED);
  TCanvas& c = b->Canvas();
  EXPECT_EQ(c.Pixel(0, 0), ColorToRGB(clBtnShadow));
  EXPECT_EQ(c.Pixel(12, 12), ColorToRGB(clBtnHighlight));
  EXPECT_EQ(c.Pixel(2, 2), ColorToRGB(clWindow));
  EXPECT_EQ(c.Pixel(6, 7), ColorToRGB(clWindowText));  // on the tick
  auto u = White(13, 13);
  DrawFrameControl(u->Canvas(), r, DFC_BUTTON, DFCS_BUTTONCHECK);
  // The same pixel as in the checked box above, now in the window colour, which proves that the
  // dark pixel was the tick and not part of the box.
  EXPECT_EQ(u->Canvas().Pixel(6, 7), ColorToRGB(clWindow));
}

TEST(SystemColours, EncodingAndMetrics) {
  // A system colour is stored as 0xFF in the high byte with the index of the colour in the low
  // bits, here 15 for the button face. ColorToRGB looks such values up and passes plain colours
  // and clNone through.
  EXPECT_EQ(clBtnFace, static_cast<TColor>(0xFF00000F));
  EXPECT_EQ(ColorToRGB(clWindow), clWhite);
  EXPECT_EQ(ColorToRGB(clRed), clRed);
  EXPECT_EQ(ColorToRGB(clNone), clNone);
  SetSysColor(COLOR_BTNFACE, clSilver);
  EXPECT_EQ(ColorToRGB(clBtnFace), clSilver);
  // System colours are shared state, so the stock values are restored before other tests draw with
  // them.
  ResetSysColors();
  EXPECT_NE(ColorToRGB(clBtnFace), clSilver);
  EXPECT_EQ(GetSystemMetrics(SM_CXVSCROLL), 16);
  EXPECT_EQ(GetSystemMetrics(SM_CXEDGE), 2);
  EXPECT_EQ(GetSystemMetrics(SM_CXMENUCHECK), 13);
  uint32_t lines = 0;
  SetWheelScrollLines(WHEEL_PAGESCROLL);
  ASSERT_TRUE(SystemParametersInfo(SPI_GETWHEELSCROLLLINES, 0, &lines));
  EXPECT_EQ(lines, WHEEL_PAGESCROLL);
  // The wheel setting is shared as well and is put back to 3 lines.
  SetWheelScrollLines(3);
}

// ---- DrawText --------------------------------------------------------------------

TEST(DrawText, EndEllipsisShortensToFit) {
  auto b = White(200, 20);
  TCanvas& c = b->Canvas();
  c.Font().SetColor(clBlack);
  c.SetBkMode(TRANSPARENT);
  std::u16string text = u"A rather long caption that cannot fit";
  TRect r(10, 0, 70, 20);
  // DrawTextModify writes to both the text and the rectangle, so it works on copies and the
  // originals stay for the comparisons and the later drawing.
  std::u16string laid = text;
  TRect calc = r;
  DrawTextModify(c, laid, calc, DT_SINGLELINE | DT_END_ELLIPSIS | DT_CALCRECT | DT_MODIFYSTRING);
  // Must hold before the next line: with fewer than three characters the unsigned subtraction
  // would wrap round.
  ASSERT_GE(laid.size(), 3u);
  EXPECT_EQ(laid.substr(laid.size() - 3), u"...");
  EXPECT_LT(laid.size(), text.size());
  EXPECT_LE(calc.Width(), r.Width());
  // Guards against shortening too much: the text must still use over half of the 60 pixels.
  EXPECT_GT(calc.Width(), r.Width() / 2);
  // Drawn without clipping, no ink passes the right edge.
  DrawText(c, std::u16string_view(text), r, DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOCLIP);
  TRect ink = Ink(*b);
  EXPECT_FALSE(ink.IsEmpty());
  EXPECT_LE(ink.Right, r.Right);
  EXPECT_GE(ink.Left, r.Left);
  // Without the flag the same text runs past it.
  auto b2 = White(300, 20);
  // This bitmap is wider than the first, leaving room for the unshortened text to run past the
  // right edge.
  b2->Canvas().SetBkMode(TRANSPARENT);
  DrawText(b2->Canvas(), std::u16string_view(text), r, DT_SINGLELINE | DT_NOCLIP);
  EXPECT_GT(Ink(*b2).Right, r.Right);
}

TEST(DrawText, CalcRectIsTheSizeDrawTextUses) {
  for (uint32_t align : {DT_LEFT, DT_CENTER, DT_RIGHT}) {
    auto b = White(200, 100);
    TCanvas& c = b->Canvas();
    // Without a text background only the glyphs leave marks, which is what Ink measures.
    c.SetBkMode(TRANSPARENT);
    std::string text = "Step 1: Select Communication Settings";
    // Only the width of 120 matters going in; the call works out the height and stores it in the
    // rectangle.
    TRect calc(5, 5, 125, 5);
    int h = DrawText(c, text, calc, DT_WORDBREAK | DT_CALCRECT | align);
    EXPECT_EQ(h, calc.Height());
    EXPECT_LE(calc.Width(), 120);
    TTextMetric tm = c.TextMetrics();
    // The height must be a whole number of text lines.
    EXPECT_EQ(calc.Height() % tm.tmHeight, 0);
    EXPECT_GE(calc.Height() / tm.tmHeight, 2);  // wrapped
    TRect draw = calc;
    DrawText(c, text, draw, DT_WORDBREAK | DT_NOCLIP | align);
    TRect ink = Ink(*b);
    // One pixel of play on each side allows for glyphs that reach slightly past their measured
    // width.
    EXPECT_GE(ink.Left, calc.Left - 1) << align;
    EXPECT_LE(ink.Right, calc.Right + 1) << align;
    EXPECT_GE(ink.Top, calc.Top);
    EXPECT_LE(ink.Bottom, calc.Bottom);
    // The same layout: the ink reaches the last line.
    EXPECT_GT(ink.Bottom, calc.Bottom - tm.tmHeight);
  }
}

TEST(DrawText, SingleLineCalcRectAndVerticalCentre) {
  auto b = White(100, 40);
  TCanvas& c = b->Canvas();
  c.SetBkMode(TRANSPARENT);
  TRect calc(0, 0, 0, 0);
  DrawText(c, "Hello", calc, DT_SINGLELINE | DT_CALCRECT);
  EXPECT_EQ(calc.Width(), c.TextWidth("Hello"));
  EXPECT_EQ(calc.Height(), c.TextMetrics().tmHeight);
  TRect r(0, 0, 100, 40);
  int h = DrawText(c, "Hello", r, DT_SINGLELINE | DT_VCENTER | DT_CENTER);
  int lh = c.TextMetrics().tmHeight;
  // With vertical centring the result runs from the top of the rectangle to the bottom of the
  // text. A line height of 14, for example, would give 13 + 14 = 27.
  EXPECT_EQ(h, (40 - lh) / 2 + lh);
  TRect ink = Ink(*b);
  EXPECT_GE(ink.Top, (40 - lh) / 2);
  EXPECT_LE(ink.Bottom, (40 - lh) / 2 + lh);
}

TEST(DrawText, PrefixesAndEditControlBreaks) {
  TBitmap b(10, 10);
  TCanvas& c = b.Canvas();
  TRect a(0, 0, 0, 0), n(0, 0, 0, 0);
  DrawText(c, "&File", a, DT_SINGLELINE | DT_CALCRECT);
  DrawText(c, "&File", n, DT_SINGLELINE | DT_CALCRECT | DT_NOPREFIX);
  // A single ampersand marks the shortcut letter and takes no room, unless DT_NOPREFIX makes it an
  // ordinary character.
  EXPECT_EQ(a.Width(), c.TextWidth("File"));
  EXPECT_EQ(n.Width(), c.TextWidth("&File"));
  TRect amp(0, 0, 0, 0);
  // A doubled ampersand stands for one that is drawn.
  DrawText(c, "a&&b", amp, DT_SINGLELINE | DT_CALCRECT);
  EXPECT_EQ(amp.Width(), c.TextWidth("a&b"));
  // One long word: plain word break keeps it on one line, DT_EDITCONTROL breaks it.
  TRect w1(0, 0, 30, 0), w2(0, 0, 30, 0);
  DrawText(c, "Supercalifragilistic", w1, DT_WORDBREAK | DT_CALCRECT);
  DrawText(c, "Supercalifragilistic", w2, DT_WORDBREAK | DT_EDITCONTROL | DT_CALCRECT);
  int lh = c.TextMetrics().tmHeight;
  EXPECT_EQ(w1.Height(), lh);
  EXPECT_GT(w2.Height(), lh);
  EXPECT_LE(w2.Width(), 30);
  // Line ends without word break.
  TRect m(0, 0, 0, 0);
  DrawText(c, "one\r\ntwo\nthree", m, DT_CALCRECT);
  // A carriage return with its line feed counts as one break, so there are three lines and not
  // four. The width is that of the longest.
  EXPECT_EQ(m.Height(), 3 * lh);
  EXPECT_EQ(m.Width(), c.TextWidth("three"));
}

TEST(DrawText, RightAlignedEndsAtTheRightEdge) {
  auto b = White(100, 20);
  TCanvas& c = b->Canvas();
  c.SetBkMode(TRANSPARENT);
  TRect r(0, 0, 90, 20);
  DrawText(c, "HHH", r, DT_SINGLELINE | DT_RIGHT);
  TRect ink = Ink(*b);
  EXPECT_LE(ink.Right, 90);
  // A few pixels are allowed between the last letter's ink and the edge, as a glyph may have blank
  // space on its right.
  EXPECT_GE(ink.Right, 86);
}

TEST(DrawText, OpaqueModeFillsTheTextBackground) {
  auto b = White(60, 20);
  TCanvas& c = b->Canvas();
  c.SetBkMode(OPAQUE);
  c.SetBkColor(clYellow);
  TRect r(0, 0, 60, 20);
  DrawText(c, "ab", r, DT_SINGLELINE);
  EXPECT_EQ(c.Pixel(0, 0), clYellow);
  // Just past the text the bitmap is still white: the background is filled behind the text only,
  // not over the whole rectangle.
  EXPECT_EQ(c.Pixel(c.TextWidth("ab") + 2, 0), W);
}

TEST(DrawText, ShortenWithEllipsisKeepsPrefixOrSuffix) {
  TBitmap b(1, 1);
  TCanvas& c = b.Canvas();
  // In a fixed-pitch font every letter has the same width, so room for two letters plus the dots
  // leaves exactly two letters.
  c.Font().SetName("Courier New");
  int cw = c.TextWidth("W");
  int ew = c.TextWidth("...");
  std::u16string s = u"abcdef";
  EXPECT_EQ(ShortenWithEllipsis(c, s, 2 * cw + ew, false), u"ab...");
  EXPECT_EQ(ShortenWithEllipsis(c, s, 2 * cw + ew, true), u"...ef");
  // With room for the dots alone no letter fits, and the result is empty text, not bare dots.
  EXPECT_EQ(ShortenWithEllipsis(c, s, ew, false), u"");
}

// ---- Image lists -------------------------------------------------------------------

TEST(ImageList, StripCutIntoSquaresWithTheTopLeftPixelAsMask) {
  TImageList list(nullptr);
  TBitmap strip(8, 4);
  strip.Canvas().Brush().SetColor(clFuchsia);
  strip.Canvas().FillRect(TRect(0, 0, 8, 4));
  strip.Canvas().Brush().SetColor(clRed);
  // The red square stays clear of the corner, since the pixel at (0, 0) of the strip supplies the
  // mask colour.
  strip.Canvas().FillRect(TRect(1, 1, 3, 3));
  strip.Canvas().Brush().SetColor(clBlue);
  // Fills the upper half of the second image, including its own corner. That blue still shows
  // later, because the mask colour comes from the strip's corner and not from each image's.
  strip.Canvas().FillRect(TRect(4, 0, 8, 2));
  int changes = 0;
  TChangeLink link;
  link.OnChange = [&](TObject*) { ++changes; };
  list.RegisterChanges(&link);
  // Returns the index of the first image added. The strip is 8 by 4, so it yields two squares of
  // 4.
  EXPECT_EQ(list.LoadStrip(strip), 0);
  EXPECT_EQ(list.Width(), 4);
  EXPECT_EQ(list.Count(), 2);
  EXPECT_GE(changes, 1);
  auto dst = White(4, 4);
  list.DrawEx(0, dst->Canvas(), 0, 0, 0, 0, CLR_NONE, CLR_NONE, ILD_TRANSPARENT);
  EXPECT_EQ(Map(*dst, clRed),
            "....\n"
            ".XX.\n"
            ".XX.\n"
            "....\n");
  // Overlay 1 = image 1, drawn over image 0.
  ASSERT_TRUE(list.Overlay(1, 0));
  // The overlay's upper half covers image 0 with blue, while its masked lower half lets the red at
  // (1, 2) show through.
  list.DrawEx(0, dst->Canvas(), 0, 0, 0, 0, CLR_NONE, CLR_NONE, ILD_TRANSPARENT | INDEXTOOVERLAYMASK(1));
  EXPECT_EQ(dst->Canvas().Pixel(0, 0), clBlue);
  EXPECT_EQ(dst->Canvas().Pixel(1, 2), clRed);
  // A background colour fills the masked pixels.
  auto bk = White(4, 4);
  list.DrawEx(0, bk->Canvas(), 0, 0, 0, 0, ImageListColor(clGreen), CLR_NONE, ILD_NORMAL);
  EXPECT_EQ(bk->Canvas().Pixel(0, 0), clGreen);
  // Blending mixes the foreground colour in.
  auto bl = White(4, 4);
  list.DrawEx(0, bl->Canvas(), 0, 0, 0, 0, CLR_NONE, ImageListColor(clBlue), ILD_TRANSPARENT | ILD_BLEND50);
  // Half red and half blue: 255 / 2 rounds down to 127 in both channels.
  EXPECT_EQ(bl->Canvas().Pixel(1, 1), RGB(127, 0, 127));
  // Disabled: greyed in the button colours.
  auto dis = White(6, 6);
  // The disabled image shows the shape in the shadow colour with a highlight copy one pixel down
  // and right. The square covers 1 to 2, so the highlight is seen at (3, 3), and the larger bitmap
  // leaves room for it.
  list.Draw(dis->Canvas(), 0, 0, 0, false);
  EXPECT_EQ(dis->Canvas().Pixel(1, 1), ColorToRGB(clBtnShadow));
  EXPECT_EQ(dis->Canvas().Pixel(3, 3), ColorToRGB(clBtnHighlight));
  // The link is declared after the list and so is destroyed first; unregistering keeps the list
  // from holding a pointer to it.
  list.UnRegisterChanges(&link);
}
