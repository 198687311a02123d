// Painting of the tree, checked against small reference images. Every
// rendered image is written to the build folder (rendered/); with
// KESTREL_UPDATE_GOLDEN=1 the references are written instead of compared.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/gui/graphics.h"
#include "golden.h"
#include "tree_helpers.h"

namespace treetest {
namespace {

using namespace platform::gui;

// Builds small trees, paints them into off-screen bitmaps and checks the result twice: single
// pixels whose expected colour follows from the layout, then in many tests a whole image through
// ExpectGolden. PaintTest sets the window size and line colours and hides text, and its Render
// paints into a bitmap prefilled with a marker colour. TextPaintTest builds on that set-up and
// turns text back on, so its SetUp has to run after the base one. HotFontProbe skips painting and
// reads the font that the tree chooses for a node. The pixel coordinates rest on rows 18 pixels
// high, an indent of 18 and margins of 4, so a change to those defaults shifts most expected
// positions.
constexpr TLTInternalPaintOptions kPaintAll =
    ipBackground | ipColumnColor | ipFocusRect | ipSelection | ipDropMark | ipGridLines;

class PaintTest : public TreeFixture {
 protected:
  void SetUp() override {
    TreeFixture::SetUp();
    // Five visible rows of 18 pixels take 90 of the 100, which leaves a strip of 10 pixels below
    // the last row.
    tree->SetBounds(0, 0, 120, 100);
    tree->Colors().SetTreeLineColor(clGray);
    tree->Colors().SetGridLineColor(clSilver);
    // The decorations without text (the text has its own tests); widths still count.
    tree->TreeOptions().SetPaintOptions(tree->TreeOptions().PaintOptions() | toHideText);
  }
  // root 0 (expanded: child 1, child 2 with a hidden-state child), root 3 (collapsed, has children), root 4.
  void BuildTree() {
    PLatticeNode r0 = Add(nullptr, 0);
    Add(r0, 1);
    PLatticeNode c2 = Add(r0, 2);
    Add(c2, 20);
    PLatticeNode r3 = Add(nullptr, 3);
    Add(r3, 30);
    Add(nullptr, 4);
    // Node 2 stays collapsed, so key 20 takes no row. The visible rows are then keys 0, 1, 2, 3
    // and 4, and row i starts at y = 18 * i.
    tree->SetExpanded(r0, true);
  }
  // Counts visible rows from the top, not children of one parent. After BuildTree the index equals
  // the key: Nth(3) steps over the collapsed child of node 2 and returns key 3. The index must
  // stay below the number of visible rows.
  PLatticeNode Nth(int i) {
    PLatticeNode n = tree->GetFirst();
    while (i-- > 0) n = tree->GetNextVisible(n);
    return n;
  }
  std::unique_ptr<TBitmap> Render(int w, int h, TLTInternalPaintOptions options = kPaintAll) {
    auto bm = std::make_unique<TBitmap>(w, h);
    // Fuchsia is a marker: a pixel that still has it after PaintTree was not painted by the tree.
    // SelectedOnlyLeavesOtherRowsUntouched depends on this.
    bm->Canvas().Brush().SetColor(clFuchsia);
    bm->Canvas().FillRect(TRect(0, 0, w, h));
    tree->PaintTree(bm->Canvas(), TRect(0, 0, w, h), TPoint{0, 0}, options);
    return bm;
  }
};

TEST_F(PaintTest, ButtonsRectangleStyleWithDottedLinesAndSelection) {
  BuildTree();
  tree->SetSelected(Nth(1), true);
  auto bm = Render(120, 100);
  // The expanded node shows minus, the collapsed one plus: the vertical
  // stroke of the plus is only in the collapsed node's button.
  // ButtonX of a top-level node: 18 + round(4.5) - 18 (to even), ButtonY 9 - 4.
  int32_t bx = 4, by = 5;
  // The font colour may be a system colour constant, while Pixel returns plain RGB, so it is
  // resolved before the comparison.
  TColor text = ColorToRGB(tree->Font().Color());
  // Row 3 is the collapsed node, so its button starts at y = 54 + 5 = 59. The strokes cross at (bx
  // + 4, by + 4), and the pixel one above the crossing, (8, 62), belongs to the vertical stroke
  // alone.
  EXPECT_EQ(bm->Canvas().Pixel(bx + 4, 18 * 3 + by + 3), text);  // plus: the vertical stroke
  EXPECT_EQ(bm->Canvas().Pixel(bx + 3, 18 * 3 + by + 4), text);
  // The same offset in row 0 gives (8, 8), which has to stay free of the text colour because a
  // minus has no vertical stroke.
  EXPECT_NE(bm->Canvas().Pixel(bx + 4, by + 3), text);  // minus: only the horizontal one
  EXPECT_EQ(bm->Canvas().Pixel(bx + 3, by + 4), text);
  EXPECT_EQ(bm->Canvas().Pixel(bx, by), clGray) << "frame in the tree line colour";
  ExpectGolden(*bm, "buttons_rectangle");
}

TEST_F(PaintTest, ButtonsTriangleStyle) {
  BuildTree();
  tree->SetButtonStyle(TLTButtonStyle::bsTriangle);
  // Tree lines are switched off here, so the reference image holds the triangles without lines
  // running into them.
  tree->TreeOptions().SetPaintOptions(tree->TreeOptions().PaintOptions() & ~toShowTreeLines);
  auto bm = Render(120, 100);
  ExpectGolden(*bm, "buttons_triangle");
}

TEST_F(PaintTest, TransparentButtonsShowTheTreeColour) {
  BuildTree();
  tree->SetColor(clYellow);
  tree->SetButtonFillMode(TLTButtonFillMode::fmTransparent);
  auto bm = Render(120, 40);
  int32_t bx = 4, by = 5;
  // The frame's corner is at (4, 5), so (5, 6) is the first pixel inside it. Yellow there can come
  // from the tree's background alone, as nothing else in this test is yellow.
  EXPECT_EQ(bm->Canvas().Pixel(bx + 1, by + 1), clYellow) << "inside the button frame";
}

TEST_F(PaintTest, DottedLinesFollowTheWindowParity) {
  BuildTree();
  auto full = Render(120, 100);
  // The same content painted from an odd window origin lines up pixel for pixel.
  for (TPoint origin : {TPoint{1, 0}, TPoint{0, 1}, TPoint{3, 7}}) {
    TBitmap part(120, 100);
    part.Canvas().Brush().SetColor(clFuchsia);
    part.Canvas().FillRect(TRect(0, 0, 120, 100));
    // The source rectangle starts at the origin and the target point is the same origin, so window
    // and bitmap coordinates stay equal and both images can be compared at the same x and y.
    tree->PaintTree(part.Canvas(), TRect(origin.X, origin.Y, 120, 100), origin, kPaintAll);
    int differing = 0;
    // The comparison starts at the origin because the pixels left of it and above it still have
    // the fuchsia fill. The mask drops the top byte, which is not part of the colour.
    for (int y = origin.Y; y < 100; ++y)
      for (int x = origin.X; x < 120; ++x)
        if (((part.ScanLine(y)[x] ^ full->ScanLine(y)[x]) & 0xFFFFFF) != 0) ++differing;
    EXPECT_EQ(differing, 0) << origin.X << "," << origin.Y;
  }
  // Dotted: along the vertical line of the root level every other pixel is the line colour.
  int32_t mid = 18 / 2;
  // x = 9 is the middle of the first indent. Rows 20 and 21 lie in row 1, where the root-level
  // line passes on its way from node 0 to node 3. Which of the two pixels is lit depends on the
  // parity, so the test accepts either but not both.
  TColor a = full->Canvas().Pixel(mid, 20), b = full->Canvas().Pixel(mid, 21);
  EXPECT_NE(a, b);
  EXPECT_TRUE(a == clGray || b == clGray);
  // Solid: continuous.
  tree->SetLineStyle(TLTLineStyle::lsSolid);
  auto solid = Render(120, 100);
  EXPECT_EQ(solid->Canvas().Pixel(mid, 20), clGray);
  EXPECT_EQ(solid->Canvas().Pixel(mid, 21), clGray);
  ExpectGolden(*solid, "lines_solid");
}

TEST_F(PaintTest, HighlightRings) {
  tree->SetBorderStyle(TBorderStyle::bsNone);
  // A width of 3 differs from both highlight widths, 1 and 2, so the last width check can tell a
  // restored value from a leftover one.
  tree->SetBorderWidth(3);
  TBitmap bm(60, 30);
  // Paints the border of the whole window into a bitmap of its own and copies it to x0. The size
  // is read at the call, so the SetBounds that follows this lambda still counts. The two calls, at
  // 0 and 30, together cover all 60 pixels of bm.
  auto ring = [&](int x0) {
    TBitmap one(tree->Width(), tree->Height());
    one.Canvas().Brush().SetColor(clWhite);
    one.Canvas().FillRect(TRect(0, 0, one.Width(), one.Height()));
    tree->PaintBorder(one.Canvas());
    BitBlt(bm.Canvas(), x0, 0, 30, 30, &one.Canvas(), 0, 0, SRCCOPY);
  };
  tree->SetBounds(0, 0, 30, 30);
  tree->SetHighlighted(true);
  EXPECT_EQ(tree->BorderWidth(), 1);
  ring(0);
  // The selected state widens the ring from 1 to 2 pixels and leaves Highlighted set.
  tree->SetHighlightSelected(true);
  EXPECT_EQ(tree->BorderWidth(), 2);
  EXPECT_TRUE(tree->Highlighted());
  ring(30);
  // The first ring is 1 pixel wide: x = 0 is red and x = 1 is already inside. The second starts at
  // x = 30 and is 2 wide, so 31 is still red and 32 is inside.
  EXPECT_EQ(bm.Canvas().Pixel(0, 10), clRed);
  EXPECT_EQ(bm.Canvas().Pixel(1, 10), clWhite);
  EXPECT_EQ(bm.Canvas().Pixel(31, 10), clRed);
  EXPECT_EQ(bm.Canvas().Pixel(32, 10), clWhite);
  // Clearing the highlight has to clear the selected state too and bring back the width set before
  // highlighting.
  tree->SetHighlighted(false);
  EXPECT_FALSE(tree->HighlightSelected());
  EXPECT_EQ(tree->BorderWidth(), 3) << "restored";
  ExpectGolden(bm, "highlight_rings");
}

TEST_F(PaintTest, GridLinesWithAutoResize) {
  tree->TreeOptions().SetPaintOptions(tree->TreeOptions().PaintOptions() | toShowHorzGridLines |
                                      toShowVertGridLines | toFullVertGridLines);
  auto& cols = tree->Header().Columns();
  for (int i = 0; i < 3; ++i) cols.Add()->SetWidth(35);
  cols[1]->SetColor(clMoneyGreen);
  tree->Header().SetAutoSizeIndex(2);
  tree->Header().SetOptions(tree->Header().Options() | hoAutoResize);
  // The two fixed columns take 35 + 35 = 70 pixels, so column 2 grows from 35 to 50 and ends
  // exactly at the window's right edge.
  EXPECT_EQ(cols[2]->Width(), 120 - 70) << "the last column fills the width";
  BuildTree();
  auto bm = Render(120, 100);
  // Row 0: vertical grid line at the right pixel of columns 0 and 1, none after the last.
  auto gridAt = [](TBitmap& b, int x) { return b.Canvas().Pixel(x, 2) == clSilver || b.Canvas().Pixel(x, 3) == clSilver; };
  // Column 0 covers x = 0 to 34 and column 1 covers 35 to 69, so their last pixels are 34 and 69.
  // The lambda tests two neighbouring rows because a dotted line lights one of them, depending on
  // parity.
  EXPECT_TRUE(gridAt(*bm, 34));
  EXPECT_TRUE(gridAt(*bm, 69));
  EXPECT_FALSE(gridAt(*bm, 119));
  ExpectGolden(*bm, "grid_autoresize");
  tree->Header().SetOptions(tree->Header().Options() & ~hoAutoResize);
  auto plain = Render(120, 100);
  // The line at x = 119 shows up once auto-resize is off, which proves that its absence before
  // came from the option and not from the column's position.
  EXPECT_TRUE(gridAt(*plain, 119));
}

TEST_F(PaintTest, DropMarks) {
  BuildTree();
  tree->Colors().SetDropMarkColor(clBlue);
  // One bitmap holds three panels of 120 pixels, one for each drop mode. The source rectangle
  // stays the same and the target point moves right, so pixel x of panel p is found at 120 * p +
  // x.
  TBitmap bm(120 * 3, 100);
  int x = 0;
  for (TDropMode mode : {TDropMode::dmAbove, TDropMode::dmOnNode, TDropMode::dmBelow}) {
    tree->SetDropTarget(Nth(1), mode);
    tree->PaintTree(bm.Canvas(), TRect(0, 0, 120, 100), TPoint{x, 0}, kPaintAll);
    x += 120;
  }
  // Above: the mark along the top of row 1, no fill; on node: the target colour.
  EXPECT_EQ(bm.Canvas().Pixel(60, 18), clBlue);
  // The same spot as in the first panel: dropping on the node must not draw the line along the
  // row's top edge.
  EXPECT_NE(bm.Canvas().Pixel(120 + 60, 18), clBlue);
  // Row 1 ends before y = 36, so y = 34 checks that the lower mark lies inside the row and not in
  // the next one.
  EXPECT_EQ(bm.Canvas().Pixel(240 + 60, 36 - 2), clBlue);
  ExpectGolden(bm, "drop_marks");
}

TEST_F(PaintTest, EmptyTreeWithAndWithoutColumns) {
  TBitmap bm(240, 60);
  tree->SetColor(clCream);
  tree->PaintTree(bm.Canvas(), TRect(0, 0, 120, 60), TPoint{0, 0}, kPaintAll);
  auto& cols = tree->Header().Columns();
  cols.Add()->SetWidth(40);
  cols.Add()->SetWidth(40);
  cols[0]->SetColor(clSkyBlue);
  // This column has no colour of its own here and must show the tree's clCream, unlike column 0.
  cols[1]->SetOptions(cols[1]->Options() | coParentColor);
  tree->PaintTree(bm.Canvas(), TRect(0, 0, 120, 60), TPoint{120, 0}, kPaintAll);
  EXPECT_EQ(bm.Canvas().Pixel(10, 10), clCream);
  // The second panel starts at x = 120. Column 0 covers 120 to 159, column 1 covers 160 to 199,
  // and 230 lies in the area right of the last column, which takes the tree colour.
  EXPECT_EQ(bm.Canvas().Pixel(130, 10), clSkyBlue);
  EXPECT_EQ(bm.Canvas().Pixel(170, 10), clCream);
  EXPECT_EQ(bm.Canvas().Pixel(230, 10), clCream);
  // The image is compared before the next step, which paints over the left panel.
  ExpectGolden(bm, "empty_tree");
  // A handled background paints nothing.
  tree->OnPaintBackground = [](TBaseLatticeTree*, TCanvas* c, const TRect& r, bool& handled) {
    c->Brush().SetColor(clLime);
    c->FillRect(r);
    handled = true;
  };
  // This repaints the panel that was cream. Lime at (10, 10) shows that the tree did not fill its
  // own colour over what the handler drew.
  tree->PaintTree(bm.Canvas(), TRect(0, 0, 120, 60), TPoint{0, 0}, kPaintAll);
  EXPECT_EQ(bm.Canvas().Pixel(10, 10), clLime);
}

TEST_F(PaintTest, CustomDrawnRowsAreLeftToTheApplication) {
  BuildTree();
  std::vector<PLatticeNode> cellPaints;
  tree->OnBeforeCellPaint = [&](TBaseLatticeTree*, TCanvas*, PLatticeNode n, TColumnIndex, const TRect&) {
    cellPaints.push_back(n);
  };
  tree->OnBeforeItemPaint = [&](TBaseLatticeTree*, TCanvas* c, PLatticeNode n, const TRect& r, bool& custom) {
    if (n != Nth(1)) return;
    custom = true;
    c->Brush().SetColor(clTeal);
    // The block is inset from the row, with x from 20 to 59 and y from 22 to 31 for row 1, so the
    // reference image also shows what surrounds a custom-drawn row.
    c->FillRect(TRect(r.Left + 20, r.Top + 4, r.Left + 60, r.Bottom - 4));
  };
  std::vector<PLatticeNode> erased;
  tree->OnBeforeItemErase = [&](TBaseLatticeTree*, TCanvas*, PLatticeNode n, const TRect&, TColor&, TItemEraseAction&) {
    erased.push_back(n);
  };
  auto bm = Render(120, 100);
  // Setting custom has to suppress both the erase event and the cell events for that row, so
  // neither list may contain it.
  EXPECT_EQ(std::count(erased.begin(), erased.end(), Nth(1)), 0);
  EXPECT_EQ(std::count(cellPaints.begin(), cellPaints.end(), Nth(1)), 0);
  EXPECT_EQ(bm->Canvas().Pixel(40, 18 + 9), clTeal);
  ExpectGolden(*bm, "custom_draw");
}

TEST_F(PaintTest, SelectedOnlyLeavesOtherRowsUntouched) {
  BuildTree();
  tree->SetSelected(Nth(0), true);
  // Without ipBackground the rows that are skipped keep the marker colour. x = 100 is well to the
  // right of lines and buttons, so the pixel shows the row's background.
  auto bm = Render(120, 100, ipSelection | ipSelectedOnly);
  // Node 0 and its visible subtree (rows 0-2) are painted; the rows after keep the target.
  EXPECT_NE(bm->Canvas().Pixel(100, 9), clFuchsia);
  EXPECT_NE(bm->Canvas().Pixel(100, 18 * 2 + 9), clFuchsia);
  EXPECT_EQ(bm->Canvas().Pixel(100, 18 * 3 + 9), clFuchsia);
  EXPECT_EQ(bm->Canvas().Pixel(100, 18 * 4 + 9), clFuchsia);
}

TEST_F(PaintTest, FullRowSelectionKeepsTheGridLine) {
  tree->TreeOptions().SetPaintOptions(tree->TreeOptions().PaintOptions() | toShowHorzGridLines);
  tree->TreeOptions().SetSelectionOptions(tree->TreeOptions().SelectionOptions() | toFullRowSelect);
  BuildTree();
  tree->SetSelected(Nth(0), true);
  // Fill and border get the same colour, so a pixel that is not navy in the last row cannot be the
  // selection's border. The unfocused colours are the ones set because the tree does not have the
  // focus here.
  tree->Colors().SetUnfocusedSelectionColor(clNavy);
  tree->Colors().SetUnfocusedSelectionBorderColor(clNavy);
  auto bm = Render(120, 40);
  // Row 0 covers y = 0 to 17: 16 is the last selected pixel row and 17 belongs to the grid line.
  EXPECT_EQ(bm->Canvas().Pixel(100, 16), clNavy);
  EXPECT_NE(bm->Canvas().Pixel(100, 17), clNavy) << "the bottom pixel row keeps its grid line";
}

class TextPaintTest : public PaintTest {
 protected:
  void SetUp() override {
    PaintTest::SetUp();
    // The base SetUp has just set toHideText, so it must be cleared after that call. Tree lines go
    // as well, since the ink helpers would count them as text.
    tree->TreeOptions().SetPaintOptions(tree->TreeOptions().PaintOptions() & ~(toHideText | toShowTreeLines));
    tree->Font().SetName("DejaVu Sans");
    tree->Font().SetHeight(-11);
    tree->Font().SetColor(clBlack);
  }
  // Text is antialiased: "dark" ink has a channel below 0x60, grey ink none.
  static bool Dark(TColor c) { return (c & 0xFF) < 0x60 || ((c >> 8) & 0xFF) < 0x60 || ((c >> 16) & 0xFF) < 0x60; }
  // Looks for one pixel that is not white and whose darkness matches the flag, so it needs a white
  // background. Black text also has light edge pixels, so a match with dark = false does not prove
  // grey text by itself; a search with dark = true must fail as well. The right and bottom edges
  // of the rectangle are excluded.
  bool Inked(TBitmap& bm, TRect r, bool dark) {
    for (int y = r.Top; y < r.Bottom; ++y)
      for (int x = r.Left; x < r.Right; ++x) {
        TColor c = bm.Canvas().Pixel(x, y);
        if (c != clWhite && Dark(c) == dark) return true;
      }
    return false;
  }
  // Scans column by column, so the first hit is the leftmost ink. The -1 for an empty area also
  // fails the lower bounds that the callers test.
  int InkLeft(TBitmap& bm, TRect r) {
    for (int x = r.Left; x < r.Right; ++x)
      for (int y = r.Top; y < r.Bottom; ++y)
        if (bm.Canvas().Pixel(x, y) != clWhite) return x;
    return -1;
  }
};

TEST_F(TextPaintTest, CellTextsDefaultTextEllipsisDisabledAndHidden) {
  auto& cols = tree->Header().Columns();
  cols.Add()->SetWidth(60);
  for (int i = 0; i < 2; ++i) cols.Add()->SetWidth(40);
  tree->SetBounds(0, 0, 140, 60);
  cols[1]->SetAlignment(TAlignment::taCenter);
  cols[2]->SetOptions(cols[2]->Options() & ~coEnabled);
  tree->OnGetText = [&](TBaseLatticeTree*, PLatticeNode n, TColumnIndex c, TLSTTextType, std::u16string& t) {
    if (Key(n) == 0) return;  // keeps the default text
    t = c == 1 ? u"A rather long text" : u"Ab";
  };
  Add(nullptr, 0);
  Add(nullptr, 1);
  tree->GetFirst()->States |= vsNoCheckBox;
  auto bm = Render(140, 40);
  // Row 0: the default text is drawn, also with vsNoCheckBox.
  EXPECT_TRUE(Inked(*bm, TRect(22, 0, 60, 18), true));
  // Row 1, column 1: centred but too long: drawn from the left edge with the ellipsis.
  int left = InkLeft(*bm, TRect(60, 18, 99, 36));
  // 60 is the column's left edge, followed by margin 4 and text margin 4, which gives 68. The
  // upper bound allows 2 pixels for the space before the first glyph. Text that was really centred
  // and overflowed would start further left.
  EXPECT_GE(left, 60 + 4 + 4);
  EXPECT_LE(left, 60 + 4 + 4 + 2);
  // Column 2 is disabled: grey text only.
  EXPECT_TRUE(Inked(*bm, TRect(100, 18, 140, 36), false));
  // Together with the line before, this separates disabled text from enabled text, which would
  // have dark ink.
  EXPECT_FALSE(Inked(*bm, TRect(100, 18, 140, 36), true));
  ExpectGolden(*bm, "string_cells");
  // Hidden text draws nothing.
  tree->TreeOptions().SetPaintOptions(tree->TreeOptions().PaintOptions() | toHideText);
  auto hidden = Render(140, 40);
  EXPECT_FALSE(Inked(*hidden, TRect(0, 0, 140, 36), true));
  EXPECT_FALSE(Inked(*hidden, TRect(0, 0, 140, 36), false));
}

TEST_F(TextPaintTest, FontChangeClearsTheWidthCache) {
  PLatticeNode n = Add(nullptr, 1);  // "Item 1"
  // Works out the expected width afresh from the current font, independent of what the tree has
  // stored.
  auto measured = [&] {
    TCanvas c;
    c.Font().Assign(tree->Font());
    return 2 * tree->TextMargin() + c.TextWidth(std::u16string_view(u"Item 1"));
  };
  int32_t before = tree->DoGetNodeWidth(n, NoColumn);
  EXPECT_EQ(before, measured());
  tree->Font().SetHeight(-22);
  int32_t after = tree->DoGetNodeWidth(n, NoColumn);
  EXPECT_EQ(after, measured());
  // Doubling the font height must widen the text clearly. A width kept from the old font would
  // equal before and fail here.
  EXPECT_GT(after, before + 10);
}


// Ink of a pure colour (antialiased text: the strongest channel above 0xA0,
// the others below 0x60).
bool InkOf(TBitmap& bm, TRect r, TColor rgb) {
  // The low byte is red, then green, then blue. For clRed a pixel matches when red is above 0xA0
  // and the other two are below 0x60, so white fails on green and blue, and black fails on red.
  auto channels = [](TColor c) { return std::array<int, 3>{int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)}; };
  auto want = channels(rgb);
  for (int y = r.Top; y < r.Bottom; ++y)
    for (int x = r.Left; x < r.Right; ++x) {
      auto got = channels(bm.Canvas().Pixel(x, y));
      bool match = true;
      for (int i = 0; i < 3; ++i) match = match && (want[i] ? got[i] > 0xA0 : got[i] < 0x60);
      if (match) return true;
    }
  return false;
}

TEST_F(TextPaintTest, StaticTextBesideTheCellTextAndItsSwitches) {
  tree->SetBounds(0, 0, 140, 40);
  tree->TreeOptions().SetStringOptions(tree->TreeOptions().StringOptions() | toShowStaticText);
  tree->OnGetText = [&](TBaseLatticeTree*, PLatticeNode, TColumnIndex, TLSTTextType type, std::u16string& t) {
    t = type == TLSTTextType::ttStatic ? u"static" : u"Ab";
  };
  tree->OnPaintText = [&](TBaseLatticeTree*, TCanvas* c, PLatticeNode, TColumnIndex, TLSTTextType type, bool&) {
    if (type == TLSTTextType::ttStatic) c->Font().SetColor(clRed);
  };
  Add(nullptr, 0);
  auto bm = Render(140, 18);
  // "Ab" from Margin + TextMargin, the static text after NodeWidth + TextMargin.
  int32_t nodeWidth = tree->DoGetNodeWidth(tree->GetFirst(), NoColumn);
  // Left margin 4, then the node's width, then the text margin 4 of the static part. Red is
  // expected right of this point and nowhere left of it.
  int32_t staticLeft = 4 + nodeWidth + 4;
  EXPECT_TRUE(InkOf(*bm, TRect(staticLeft, 0, 140, 18), clRed));
  EXPECT_FALSE(InkOf(*bm, TRect(0, 0, staticLeft, 18), clRed));
  ExpectGolden(*bm, "static_text");
  // OnPaintStaticText may stop it; so do centred trees, multi-line nodes and the option.
  bool allowStatic = false;
  tree->OnPaintStaticText = [&](TBaseLatticeTree*, TCanvas*, PLatticeNode, TColumnIndex, const std::u16string& text,
                                TRect&, bool& allowed) {
    EXPECT_EQ(text, u"static");
    // allowStatic is captured by reference, so the later change takes effect without installing a
    // new handler.
    allowed = allowStatic;
  };
  EXPECT_FALSE(InkOf(*Render(140, 18), TRect(0, 0, 140, 18), clRed));
  allowStatic = true;
  tree->SetAlignment(TAlignment::taCenter);
  EXPECT_FALSE(InkOf(*Render(140, 18), TRect(0, 0, 140, 18), clRed));
  tree->SetAlignment(TAlignment::taLeftJustify);
  tree->GetFirst()->States |= vsMultiline;
  EXPECT_FALSE(InkOf(*Render(140, 18), TRect(0, 0, 140, 18), clRed));
  tree->GetFirst()->States &= ~vsMultiline;
  // With the handler allowing it and the other switches undone, the text is back. This shows that
  // the blank results before came from the switches, not from a state that stuck.
  EXPECT_TRUE(InkOf(*Render(140, 18), TRect(0, 0, 140, 18), clRed));
  tree->TreeOptions().SetStringOptions(tree->TreeOptions().StringOptions() & ~toShowStaticText);
  EXPECT_FALSE(InkOf(*Render(140, 18), TRect(0, 0, 140, 18), clRed));
}

TEST_F(TextPaintTest, MultiLineNodesWrapAndMeasureTheirHeight) {
  auto& cols = tree->Header().Columns();
  cols.Add()->SetWidth(60);
  tree->SetBounds(0, 0, 60, 60);
  texts[Add(nullptr, 0)] = u"one two three four";
  PLatticeNode n = tree->GetFirst();
  TCanvas c;
  int32_t single = tree->MeasureNodeHeight(c, n, 0);
  EXPECT_EQ(single, static_cast<int32_t>(n->NodeHeight)) << "not multi-line: the node's height";
  // The height now comes from wrapping the text to the column's width instead of from the node's
  // stored height.
  n->States |= vsMultiline;
  int32_t lines = tree->MeasureNodeHeight(c, n, 0);
  TCanvas m;
  m.Font().Assign(tree->Font());
  int32_t lineHeight = m.TextHeight(std::u16string_view(u"one"));
  EXPECT_GE(lines, 2 * lineHeight) << "the text wraps in 60 pixels";
  // An application answers OnMeasureItem with it; the text is drawn wrapped.
  tree->OnMeasureItem = [&](TBaseLatticeTree*, TCanvas* canvas, PLatticeNode node, int32_t& height) {
    TCanvas own;
    // The canvas pointer can be null, so a local canvas stands in for measuring.
    height = tree->MeasureNodeHeight(canvas ? *canvas : own, node, 0);
  };
  tree->ReinitNode(n, false);
  // The flag is set again after the reinitialisation so that it is certain to hold when the node
  // is measured and drawn.
  n->States |= vsMultiline;
  auto bm = Render(60, 60);
  EXPECT_GE(static_cast<int32_t>(n->NodeHeight), 2 * lineHeight);
  // The area starts below the first line of text, so dark ink in it must come from a wrapped line.
  EXPECT_TRUE(Inked(*bm, TRect(0, lineHeight + 1, 60, static_cast<int32_t>(n->NodeHeight)), true))
      << "a second line";
  EXPECT_EQ(tree->DoGetNodeWidth(n, 0), 60) << "a multi-line node is as wide as its column";
  ExpectGolden(*bm, "multiline");
}

TEST_F(TextPaintTest, SpansRunOnlyOverEmptyCells) {
  auto& cols = tree->Header().Columns();
  cols.Add()->SetWidth(40);
  for (int i = 0; i < 2; ++i) cols.Add()->SetWidth(40);
  tree->SetBounds(0, 0, 120, 40);
  tree->TreeOptions().SetAutoOptions(tree->TreeOptions().AutoOptions() | toAutoSpanColumns);
  // Without the root level the text of column 0 starts further left and has more room to run into
  // the next columns.
  tree->TreeOptions().SetPaintOptions(tree->TreeOptions().PaintOptions() & ~toShowRoot);
  tree->OnGetText = [&](TBaseLatticeTree*, PLatticeNode n, TColumnIndex c, TLSTTextType, std::u16string& t) {
    // The string may arrive with a default text. Clearing it is what makes columns 1 and 2 empty,
    // and spans run over empty cells alone.
    t.clear();
    if (c == 0) t = u"A long text that spans";
    if (c == 2 && Key(n) == 1) t = u"X";
  };
  Add(nullptr, 0);  // columns 1 and 2 empty: the text runs over both
  Add(nullptr, 1);  // column 2 has text: the span stops after column 1
  auto bm = Render(120, 36);
  EXPECT_TRUE(Inked(*bm, TRect(82, 0, 120, 18), true)) << "row 0 reaches column 2";
  // Row 1: column 2 shows only its own "X" at its left edge.
  int inkStart = InkLeft(*bm, TRect(80, 18, 120, 36));
  // The scan starts at the column's edge, x = 80. Text spilling over from column 0 would leave ink
  // before 88, where the column's own text begins after margin and text margin.
  EXPECT_GE(inkStart, 80 + 4 + 4);
  EXPECT_TRUE(Inked(*bm, TRect(44, 18, 80, 36), true)) << "row 1 spans column 1";
  ExpectGolden(*bm, "spans");
  // An empty cell that OnGetCellIsEmpty calls not empty stops the span.
  tree->OnGetCellIsEmpty = [](TBaseLatticeTree*, PLatticeNode, TColumnIndex, bool& empty) { empty = false; };
  auto stopped = Render(120, 36);
  // The text is now confined to column 0, so row 0 has no dark ink from x = 40 on.
  EXPECT_FALSE(Inked(*stopped, TRect(40, 0, 120, 18), true));
}

TEST_F(TextPaintTest, RightAlignedShortenedTextStaysRight) {
  auto& cols = tree->Header().Columns();
  cols.Add()->SetWidth(60);
  tree->SetBounds(0, 0, 60, 20);
  cols[0]->SetAlignment(TAlignment::taRightJustify);
  texts[Add(nullptr, 0)] = u"A rather long text";
  auto bm = Render(60, 18);
  int32_t right = -1;
  // Searches from the right edge inwards and stops at the first column with ink. If nothing was
  // drawn, right stays -1 and the check below fails.
  for (int x = 59; x >= 0 && right < 0; --x)
    for (int y = 0; y < 18; ++y)
      if (bm->Canvas().Pixel(x, y) != clWhite) right = x;
  EXPECT_GE(right, 60 - 4 - 4);
  // OnShortenString replaces the tree's own shortening.
  tree->OnShortenString = [](TBaseLatticeTree*, TCanvas*, PLatticeNode, TColumnIndex, const std::u16string& s,
                             int32_t space, bool, std::u16string& result, bool& done) {
    EXPECT_EQ(s, u"A rather long text");
    // For a column 60 wide this is 60 - 4 - 18 - 8 = 30 pixels.
    EXPECT_EQ(space, 60 - 4 - 18 - 2 * 4) << "less margin, indent and text margins";
    result = u"";
    done = true;
  };
  // The handler returns an empty string as finished, so a blank cell proves that its result was
  // drawn and not the tree's own ellipsis.
  EXPECT_FALSE(Inked(*Render(60, 18), TRect(0, 0, 60, 18), true));
}

TEST_F(TextPaintTest, EightBitPathLosesWhatTheCodePageCannotShow) {
  tree->SetBounds(0, 0, 60, 20);
  PLatticeNode n = Add(nullptr, 0);
  // The Greek capital omega has no place in a Western code page, while x does. Any difference
  // between the renderings therefore comes from the first character.
  texts[n] = u"\u03A9x";
  auto narrow = Render(60, 18);
  tree->OnPaintTextWideChar = [](TBaseLatticeTree*, TCanvas*, PLatticeNode, TColumnIndex, TLSTTextType,
                                 bool& wide) { wide = true; };
  auto wide = Render(60, 18);
  texts[n] = u"?x";
  tree->SetCellText(n, NoColumn, u"?x");
  // The wide handler is still installed, so this draws a real question mark by the wide path. It
  // must match the first image pixel for pixel, which was drawn by the 8-bit path from the omega.
  auto question = Render(60, 18);
  int32_t differ = 0, same = 0;
  for (int y = 0; y < 18; ++y)
    for (int x = 0; x < 60; ++x) {
      differ += narrow->Canvas().Pixel(x, y) != wide->Canvas().Pixel(x, y);
      same += narrow->Canvas().Pixel(x, y) != question->Canvas().Pixel(x, y);
    }
  EXPECT_GT(differ, 0);
  EXPECT_EQ(same, 0) << "the 8-bit path draws the code page's replacement";
}

class HotFontProbe : public TLatticeStringTree {
 public:
  using TLatticeStringTree::TLatticeStringTree;
  // Fills in a paint record by hand, lets PrepareTextFont set the canvas font and returns its
  // colour, and its style if asked. ipSelection has to be passed for the selected state to count
  // in the choice.
  TColor TextColour(PLatticeNode node, TColumnIndex column, TFontStyles* style = nullptr) {
    TBitmap bm(10, 10);
    TLTPaintInfo pi;
    pi.Canvas = &bm.Canvas();
    pi.Node = node;
    pi.Column = column;
    pi.PaintOptions = ipSelection;
    PrepareTextFont(pi);
    if (style) *style = bm.Canvas().Font().Style();
    return bm.Canvas().Font().Color();
  }
};

TEST(HotFontTextTest, SetsChosenByTreeAndNodeState) {
  HotFontProbe t(nullptr);
  t.TreeOptions().SetPaintOptions(t.TreeOptions().PaintOptions() | toHotFonts);
  auto& un = t.HotFonts().UnFocusedLST_FontColors();
  auto& dis = t.HotFonts().DisabledLST_FontColors();
  // Each state gets a colour of its own, so the returned colour tells which entry was picked.
  un.SetFontColor(clNavy);
  un.SetSelectedNodeColor(clRed);
  un.SetTrackColor(clGreen);
  un.SetSelectedNodeTrackColor(clPurple);
  t.HotFonts().UnFocusedLST_FontStyles().SetTrackStyle(fsBold);
  dis.SetFontColor(clOlive);
  PLatticeNode a = t.AddChild(nullptr), b = t.AddChild(nullptr), c = t.AddChild(nullptr);
  t.SetSelected(b, true);
  EXPECT_EQ(t.TextColour(a, NoColumn), clNavy) << "plain: the unfocused set";
  EXPECT_EQ(t.TextColour(b, NoColumn), clRed) << "selected, not focused";
  t.SetHotNode(a);
  TFontStyles style = 0;
  EXPECT_EQ(t.TextColour(a, NoColumn, &style), clGreen) << "hot, not selected";
  EXPECT_EQ(style, fsBold);
  t.SetHotNode(b);
  // Node b is both hot and selected, so the selected track colour wins over clGreen and clRed.
  EXPECT_EQ(t.TextColour(b, NoColumn), clPurple);
  c->States |= vsDisabled;
  EXPECT_EQ(t.TextColour(c, NoColumn), clOlive) << "a disabled node takes the disabled set";
  // A disabled node under the mouse keeps the non-hot choice.
  t.SetHotNode(c);
  EXPECT_EQ(t.TextColour(c, NoColumn), t.Font().Color());
  t.SetEnabled(false);
  // Node a is neither selected nor hot at this point and its own state is unchanged, so the switch
  // from clNavy to clOlive comes from the tree's state alone.
  EXPECT_EQ(t.TextColour(a, NoColumn), clOlive) << "a disabled tree: the disabled set";
  // Without toHotFonts the tree font stays.
  t.SetEnabled(true);
  t.TreeOptions().SetPaintOptions(t.TreeOptions().PaintOptions() & ~toHotFonts);
  EXPECT_EQ(t.TextColour(a, NoColumn), t.Font().Color());
}

}  // namespace
}  // namespace treetest
