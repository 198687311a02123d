// The header: settings, sizing and column dragging through the window
// messages a user's mouse makes, clicks, the header stream block, and the
// painting of the header row.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/gui/winapi.h"
#include "platform/streams.h"
#include "golden.h"
#include "tree_helpers.h"
#include "treeview/resources.h"

namespace treetest {
namespace {

using namespace platform::gui;

// Drives a tree's header through its setters, through the window messages of a mouse drag and
// through saved streams, and checks the state, events and pixels that result. The fixture builds a
// new tree before a test, without a window; tests that need screen coordinates or a header row
// call ShowHeader after adding their columns. HeaderPaintTest adds a fixed font and a plain blue
// glyph, and paints into bitmaps, so its tests need no window. Its tests then probe single pixels
// or layout rectangles, and usually compare a whole picture with a golden image.
class HeaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tree = std::make_unique<TLatticeStringTree>(nullptr);
    tree->SetBounds(0, 0, 300, 120);
    // Cell texts come from the texts map, keyed by node and column. The lookup uses operator[], so
    // a cell that a test never filled gets an empty entry and shows an empty text.
    tree->OnGetText = [this](TBaseLatticeTree*, PLatticeNode n, TColumnIndex c, TLSTTextType, std::u16string& t) {
      t = texts[{n, c}];
    };
  }
  TLTHeader& H() { return tree->Header(); }
  TLatticeTreeColumns& Cols() { return tree->Header().Columns(); }
  // Captions are single letters counted up from A, so three columns of 50 are A at 0..50, B at
  // 50..100 and C at 100..150. The tests' mouse positions rely on these sums.
  void AddColumns(int count, int width) {
    for (int i = 0; i < count; ++i) {
      TLatticeTreeColumn* c = Cols().Add();
      c->SetWidth(width);
      c->SetText(std::u16string(1, static_cast<char16_t>(u'A' + i)));
    }
  }
  // A header with a window: points in the header row in screen coordinates.
  void ShowHeader() {
    // The window has to exist before ScreenOf can map points through its handle.
    tree->HandleNeeded();
    H().SetOptions(H().Options() | hoVisible);
  }
  TPoint ScreenOf(int32_t x, int32_t clientY) {
    TPoint p{x, clientY};
    ClientToScreen(tree->Handle(), p);
    return p;
  }
  LRESULT Send(UINT msg, TPoint p, WPARAM w = 0) { return tree->Perform(msg, w, PointToLParam(p)); }
  // Presses the header at x, moves to toX (client coordinates) and releases there.
  void DragHeader(int32_t x, int32_t toX, bool escapeBeforeRelease = false) {
    // The header row lies above client row 0, so its y is negative: a height of 22 gives -11, the
    // middle of the row. The cast comes before the minus because negating an unsigned height would
    // wrap around.
    int32_t y = -static_cast<int32_t>(H().Height()) / 2;
    // A non-client press carries screen coordinates, while the move and the release carry client
    // coordinates. Only the press therefore goes through ScreenOf.
    Send(WM_NCLBUTTONDOWN, ScreenOf(x, y), HTBORDER);
    Send(WM_MOUSEMOVE, TPoint{toX, y});
    // The release is still sent after Escape, so a test can see that a cancelled drag does not end
    // as a drop or a click.
    if (escapeBeforeRelease) tree->Perform(WM_KEYDOWN, VK_ESCAPE, 0);
    Send(WM_LBUTTONUP, TPoint{toX, y});
  }
  std::unique_ptr<TLatticeStringTree> tree;
  std::map<std::pair<PLatticeNode, TColumnIndex>, std::u16string> texts;
};

TEST_F(HeaderTest, ConstructedValuesAndOneDefaultOptionSet) {
  EXPECT_EQ(H().Height(), 22u);
  EXPECT_EQ(H().Background(), clBtnFace);
  EXPECT_EQ(H().Options(), hoColumnResize | hoDrag);
  EXPECT_EQ(H().Options(), DefaultHeaderOptions);
  EXPECT_FALSE(H().OptionsStored()) << "the constructor's set is the one streaming leaves out";
  H().SetOptions(H().Options() | hoShowSortGlyphs);
  EXPECT_TRUE(H().OptionsStored()) << "hoShowSortGlyphs survives a save and load";
  EXPECT_EQ(H().MainColumn(), NoColumn);
  EXPECT_EQ(H().SortColumn(), NoColumn);
  EXPECT_EQ(H().Style(), TLTHeaderStyle::hsThickButtons);
}

TEST_F(HeaderTest, SortColumnClampsAndSortsWithAutoSort) {
  AddColumns(3, 50);
  // With three columns the highest index is 2, so 10 is stored as 2. Everything below -1 is raised
  // to it, so -5 becomes -1, and indexes in range stay as they are.
  struct Case {
    TColumnIndex set, stored;
  } cases[] = {{10, 2}, {-5, -1}, {1, 1}, {0, 0}};
  for (const Case& c : cases) {
    H().SetSortColumn(c.set);
    EXPECT_EQ(H().SortColumn(), c.stored) << c.set;
  }
  // The node with text b is added first, so the insertion order is b, a. Finding a in front later
  // can only come from sorting.
  PLatticeNode b = tree->AddChild(nullptr), a = tree->AddChild(nullptr);
  texts[{b, 1}] = u"b";
  texts[{a, 1}] = u"a";
  tree->TreeOptions().SetAutoOptions(tree->TreeOptions().AutoOptions() | toAutoSort | toAutoSorting);
  Cols()[1]->SetOptions(Cols()[1]->Options() | coAutoSortingAllowed);
  H().SetSortColumn(1);
  tree->SetSortingAllowed(true);
  // Going to descending first makes the next call a real change of direction, whatever the
  // direction was before.
  H().SetSortDirection(TSortDirection::sdDescending);
  H().SetSortDirection(TSortDirection::sdAscending);
  EXPECT_EQ(tree->GetFirst(), a) << "sorted by column 1";
  H().SetOptions(H().Options() | hoParentCursor);
  EXPECT_TRUE(H().Options() & hoParentCursor);
  EXPECT_EQ(H().Cursor(), tree->Cursor());
  // Giving the header a cursor of its own takes hoParentCursor out of the options again, so the
  // header no longer follows the tree's cursor.
  H().SetCursor(crHandPoint);
  EXPECT_FALSE(H().Options() & hoParentCursor);
}

TEST_F(HeaderTest, BorderGrabZone) {
  AddColumns(2, 100);  // borders at 100 and 200
  for (int x = 90; x <= 110; ++x) {
    // The zone is lopsided: it starts 2 pixels left of the border and ends 4 pixels right of it, 7
    // pixels in all. For the border at 100, 98 and 104 hit while 97 and 105 miss. A miss must also
    // reset SizingColumn to NoColumn, which the loop checks on both sides.
    bool inZone = x >= 98 && x <= 104;
    EXPECT_EQ(H().DetermineSplitterIndex(TPoint{x, 5}), inZone) << x;
    EXPECT_EQ(Cols().SizingColumn, inZone ? 0 : NoColumn) << x;
  }
  // The right to be sized belongs to the column left of the border. Without coResizable on column
  // 0 the border at 100 is dead, while the one at 200, which belongs to column 1, still answers.
  Cols()[0]->SetOptions(Cols()[0]->Options() & ~coResizable);
  EXPECT_FALSE(H().DetermineSplitterIndex(TPoint{100, 5}));
  EXPECT_TRUE(H().DetermineSplitterIndex(TPoint{200, 5}));
}

TEST_F(HeaderTest, HeaderRowInTheFrameAboveTheClientArea) {
  AddColumns(2, 100);
  tree->HandleNeeded();
  EXPECT_TRUE(tree->HeaderRect().IsEmpty()) << "hidden header";
  // Measured while the header is hidden, because the visible header takes its height from the
  // client area: 22 pixels at first, then 30 after SetHeight.
  int32_t clientHeight = tree->ClientHeight();
  H().SetOptions(H().Options() | hoVisible);
  TRect h = tree->HeaderRect();
  EXPECT_EQ(h.Height(), 22);
  EXPECT_EQ(h.Width(), tree->ClientWidth());
  EXPECT_EQ(tree->ClientHeight(), clientHeight - 22);
  // InHeader takes client coordinates. Row -1 is the last row of the header and row 0 is already
  // the first row of the client area.
  EXPECT_TRUE(H().InHeader(TPoint{10, -1}));
  EXPECT_FALSE(H().InHeader(TPoint{10, 0}));
  EXPECT_EQ(Cols()[1]->GetRect().Left, h.Left + 100);
  H().SetHeight(30);
  EXPECT_EQ(tree->HeaderRect().Height(), 30);
  EXPECT_EQ(tree->ClientHeight(), clientHeight - 30);
  // A region value of 1 asks for the whole frame. This call and Invalidate have no expectation
  // after them; they only have to run through without an exception or a crash.
  tree->Perform(WM_NCPAINT, 1, 0);  // paints border and header row
  H().Invalidate(Cols()[0]);
}

TEST_F(HeaderTest, SizingByDraggingABorder) {
  AddColumns(2, 100);
  ShowHeader();
  std::vector<TColumnIndex> resized;
  tree->OnColumnResize = [&](TLTHeader*, TColumnIndex c) { resized.push_back(c); };
  int32_t y = -10;
  // 101 lies in the grab zone of the border at 100, so this press starts sizing column 0 and not a
  // drag. The state is only pending until the mouse moves.
  Send(WM_NCLBUTTONDOWN, ScreenOf(101, y), HTBORDER);
  EXPECT_TRUE(H().States() & hsResizePending);
  Send(WM_MOUSEMOVE, TPoint{140, y});
  // The border goes to the mouse position itself: the move to 140 gives a width of 140, although
  // the press was 1 pixel right of the border. Column 1 follows with its left edge.
  EXPECT_EQ(Cols()[0]->Width(), 140);
  EXPECT_EQ(Cols()[1]->Left(), 140);
  Send(WM_LBUTTONUP, TPoint{140, y});
  EXPECT_EQ(H().States(), 0);
  // The number of resize events is left open, as a move and a release may both report. What counts
  // is that the last one names column 0.
  EXPECT_FALSE(resized.empty());
  EXPECT_EQ(resized.back(), 0);
}

TEST_F(HeaderTest, DraggingAColumnAfterOrBeforeAnother) {
  struct Case {
    int32_t dropX;
    TColumnPosition expected;
  } cases[] = {{140, 2}, {110, 1}};  // right or left half of C (100..150)
  for (const Case& c : cases) {
    // The first case leaves its columns reordered, so each case starts on a new tree.
    SetUp();
    AddColumns(3, 50);
    ShowHeader();
    std::vector<std::pair<TColumnIndex, int32_t>> dragged;
    tree->OnHeaderDragged = [&](TLTHeader*, TColumnIndex col, int32_t old) { dragged.push_back({col, old}); };
    // 20 is well inside column A and far from its border at 50, so the press begins a column drag
    // and not sizing.
    DragHeader(20, c.dropX);
    EXPECT_EQ(Cols()[0]->Position(), c.expected) << c.dropX;
    ASSERT_EQ(dragged.size(), 1u);
    // The event names the column index and the position it had before the drag, both 0 here; the
    // new position is read from the column.
    EXPECT_EQ(dragged[0], std::make_pair(0, 0));
    EXPECT_EQ(H().States(), 0);
  }
}

TEST_F(HeaderTest, EscapeCancelsADragAndSmallMovesStayAClick) {
  AddColumns(3, 50);
  ShowHeader();
  int draggedEvents = 0;
  std::vector<TColumnIndex> clicks;
  tree->OnHeaderDragged = [&](TLTHeader*, TColumnIndex, int32_t) { ++draggedEvents; };
  tree->OnHeaderClick = [&](TLTHeader*, TColumnIndex c, TMouseButton, TShiftState, int32_t, int32_t) {
    clicks.push_back(c);
  };
  DragHeader(20, 140, true);
  EXPECT_EQ(draggedEvents, 0);
  EXPECT_EQ(Cols()[0]->Position(), 0u);
  EXPECT_EQ(H().States(), 0);
  EXPECT_TRUE(clicks.empty());
  // A move within the drag threshold keeps the drag pending: the release clicks.
  DragHeader(20, 21);
  EXPECT_EQ(draggedEvents, 0);
  // The list was empty after the cancelled drag, so this single entry comes from the short move.
  // It also shows that a click reports the column that was pressed.
  EXPECT_EQ(clicks, std::vector<TColumnIndex>{0});
  // OnHeaderDragging may refuse the drag.
  tree->OnHeaderDragging = [](TLTHeader*, TColumnIndex, bool& allowed) { allowed = false; };
  DragHeader(20, 140);
  // With the drag refused, the same path that would have moved A behind C raises no
  // OnHeaderDragged and leaves A in place.
  EXPECT_EQ(draggedEvents, 0);
  EXPECT_EQ(Cols()[0]->Position(), 0u);
}

TEST_F(HeaderTest, ClickSortingFlipsTheDirection) {
  AddColumns(2, 50);
  Cols()[1]->SetOptions(Cols()[1]->Options() | coAutoSortingAllowed);
  tree->TreeOptions().SetAutoOptions(tree->TreeOptions().AutoOptions() | toAutoSorting | toAutoSortDirection |
                                     toAutoSort);
  PLatticeNode a = tree->AddChild(nullptr), b = tree->AddChild(nullptr);
  texts[{a, 1}] = u"a";
  texts[{b, 1}] = u"b";
  int clicks = 0;
  tree->OnHeaderClick = [&](TLTHeader*, TColumnIndex, TMouseButton, TShiftState, int32_t, int32_t) { ++clicks; };
  // The click handler is called directly, so no window is needed; x 70 lies in column 1 (50..100).
  // This first click makes column 1 the sort column and turns the direction to descending, so b
  // comes first. The second click turns it back and a comes first.
  tree->DoHeaderClick(1, TMouseButton::mbLeft, 0, 70, 5);
  EXPECT_EQ(H().SortColumn(), 1);
  EXPECT_EQ(H().SortDirection(), TSortDirection::sdDescending);
  EXPECT_EQ(tree->GetFirst(), b);
  tree->DoHeaderClick(1, TMouseButton::mbLeft, 0, 70, 5);
  EXPECT_EQ(H().SortDirection(), TSortDirection::sdAscending);
  EXPECT_EQ(tree->GetFirst(), a);
  EXPECT_EQ(clicks, 0) << "no OnHeaderClick while auto-sorting";
  // A handler that clears allowed stops the sorting for that click. The direction then stays
  // ascending and the click reaches OnHeaderClick, which raises the count from 0 to 1.
  tree->OnHeaderClickEx = [](TLTHeader*, TColumnIndex, TMouseButton, TShiftState, int32_t, int32_t, bool,
                             bool& allowed) { allowed = false; };
  tree->DoHeaderClick(1, TMouseButton::mbLeft, 0, 70, 5);
  EXPECT_EQ(H().SortDirection(), TSortDirection::sdAscending);
  EXPECT_EQ(clicks, 1);
  // The refusing handler is still set, so this click on column 0 reaches OnHeaderClick as well and
  // the count becomes 2.
  tree->DoHeaderClick(0, TMouseButton::mbLeft, 0, 10, 5);
  EXPECT_EQ(clicks, 2);
}

// ---- The header stream block ---------------------------------------------------------------

std::unique_ptr<platform::TMemoryStream> SavedStream(TLTHeader& h) {
  auto s = std::make_unique<platform::TMemoryStream>();
  h.SaveToStream(*s);
  return s;
}

// Reads the whole stream from its start and leaves the position at the end. A check on Position()
// after a load must therefore come before this call.
std::vector<uint8_t> Bytes(platform::TMemoryStream& s) {
  std::vector<uint8_t> b(static_cast<size_t>(s.Size()));
  s.SetPosition(0);
  if (!b.empty()) s.ReadBuffer(b.data(), static_cast<int32_t>(b.size()));
  return b;
}

TEST_F(HeaderTest, VersionThreeStreamRoundTripsByteForByte) {
  AddColumns(3, 40);
  // Moving column 2 to the front makes the position map differ from the index order, so a map that
  // is lost or ignored in loading shows up in ColumnAtPosition(0).
  Cols()[2]->SetPosition(0);
  H().SetHeight(30);
  H().SetBackground(clCream);
  H().SetStyle(TLTHeaderStyle::hsPlates);
  H().SetOptions(hoColumnResize | hoShowSortGlyphs | hoHotTrack);
  H().Font().SetName("DejaVu Sans");
  H().Font().SetStyle(fsBold);
  H().SetMainColumn(1);
  H().SetSortColumn(2);
  H().SetSortDirection(TSortDirection::sdDescending);
  H().SetAutoSizeIndex(2);
  auto firstStream = SavedStream(H());
  platform::TMemoryStream& first = *firstStream;
  TLatticeStringTree other(nullptr);
  first.SetPosition(0);
  other.Header().LoadFromStream(first);
  EXPECT_EQ(first.Position(), first.Size());
  auto secondStream = SavedStream(other.Header());
  platform::TMemoryStream& second = *secondStream;
  // Saving the loaded header again compares every stored field at once. The single checks below
  // are still needed, because a field dropped while saving would be missing from both streams.
  EXPECT_EQ(Bytes(first), Bytes(second));
  EXPECT_EQ(other.Header().MainColumn(), 1);
  EXPECT_EQ(other.Header().SortColumn(), 2);
  EXPECT_EQ(other.Header().Style(), TLTHeaderStyle::hsPlates);
  EXPECT_EQ(other.Header().Font().Name(), "DejaVu Sans");
  EXPECT_EQ(other.Header().Columns().ColumnAtPosition(0), 2);
}

TEST_F(HeaderTest, StreamWithoutMarkerReadsAsTheOldestVersion) {
  // The oldest layout: no marker and version, column records without Tag,
  // Alignment and Color, no main column, sort column or direction.
  platform::TMemoryStream o;
  auto put = [&](int32_t v) { o.WriteBuffer(&v, 4); };
  put(1);                                   // one column
  put(1);                                   // caption of one character
  char16_t ch = u'Z';
  o.WriteBuffer(&ch, 2);
  put(0);                                   // hint
  // The first of these nine numbers, 60, returns as the column's Width in the checks below.
  for (int32_t v : {60, 10, 10000, 0, -1, 0, 4, 4, 0}) put(v);
  put(0x7F);                                // options: bits 4..6 move up by one
  put(0);                                   // position map
  // AutoSizeIndex, Background, Height, Options, Style, font colour/height/name/pitch/style.
  put(0);
  put(static_cast<int32_t>(clBtnFace));
  put(25);
  put(hoVisible);
  put(0);
  put(0);
  put(-11);
  // A string is stored as its length followed by its characters, with no terminator, so 5 must
  // match the five bytes written next.
  put(5);
  o.WriteBuffer("Arial", 5);
  put(0);
  put(0);
  TLatticeStringTree other(nullptr);
  // Set before loading, so that the last check can tell whether loading touched the sort column.
  other.Header().SetSortColumn(NoColumn);
  o.SetPosition(0);
  other.Header().LoadFromStream(o);
  EXPECT_EQ(o.Position(), o.Size()) << "no main column, sort column or direction read";
  TLatticeTreeColumns& c = other.Header().Columns();
  ASSERT_EQ(c.Count(), 1);
  EXPECT_EQ(c[0]->Text(), u"Z");
  EXPECT_EQ(c[0]->Width(), 60);
  // Bits 0..3 stay, and bits 4..6 move to 5..7: 0x7F splits into 0x0F and 0x70, the second part
  // becomes 0xE0, and the result is 0xEF. Bit 4 is left clear.
  EXPECT_EQ(c[0]->Options(), 0x0Fu | (0x70u << 1));
  EXPECT_EQ(other.Header().Height(), 25u);
  EXPECT_EQ(other.Header().SortColumn(), NoColumn);
}

TEST_F(HeaderTest, TruncatedOrLyingStreamsAreRefused) {
  AddColumns(2, 40);
  // The temporary stream lives until the end of this statement, long enough for Bytes to copy its
  // content.
  std::vector<uint8_t> good = Bytes(*SavedStream(H()));
  // Loads the bytes into a header of a new tree and returns whether that threw. Only
  // platform::Exception counts as a refusal; another exception type would leave the lambda and
  // fail the test. The loading state must be cleared on both paths, and after a refusal the
  // options must be the ones from before.
  auto refused = [&](std::vector<uint8_t> bytes) {
    platform::TMemoryStream m;
    if (!bytes.empty()) m.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
    m.SetPosition(0);
    TLatticeStringTree other(nullptr);
    TLTHeaderOptions before = other.Header().Options();
    bool threw = false;
    try {
      other.Header().LoadFromStream(m);
    } catch (const platform::Exception&) {
      threw = true;
    }
    EXPECT_EQ(other.Header().States() & hsLoading, 0) << "the loading state is left";
    if (threw) {
      EXPECT_EQ(other.Header().Options(), before);
    }
    return threw;
  };
  // 4 bytes hold the marker alone and 8 hold marker and version with no columns. Half the size
  // stops somewhere inside, and the last cut leaves the final number, the sort direction, one byte
  // short.
  for (size_t cut : {size_t(4), size_t(8), good.size() / 2, good.size() - 1}) {
    std::vector<uint8_t> b(good.begin(), good.begin() + static_cast<long>(cut));
    EXPECT_TRUE(refused(b)) << "cut at " << cut;
  }
  auto patched = [&](size_t fromEnd, int32_t value) {
    std::vector<uint8_t> b = good;
    std::memcpy(b.data() + b.size() - fromEnd, &value, 4);
    return b;
  };
  // From the end: direction 4, sort 8, main 12, font style 16, pitch 20, name (5 "Arial"?) ...
  EXPECT_TRUE(refused(patched(4, 7))) << "sort direction ordinal";
  std::vector<uint8_t> version = good;
  int32_t v = 9;
  // The marker takes bytes 0..3, so the version starts at offset 4.
  std::memcpy(version.data() + 4, &v, 4);
  EXPECT_TRUE(refused(version)) << "unknown version";
  // The undamaged bytes must load, which shows that the refusals above come from the damage and
  // not from the helper.
  EXPECT_FALSE(refused(good));
}

// ---- Painting -------------------------------------------------------------------------------

class HeaderPaintTest : public HeaderTest {
 protected:
  // Font name, height and colour are fixed because golden images depend on them. The glyph is a
  // solid blue 8 by 8 square, a colour the black captions do not use, so Find can locate it.
  void SetUp() override {
    HeaderTest::SetUp();
    H().Font().SetName("DejaVu Sans");
    H().Font().SetHeight(-11);
    H().Font().SetColor(clBlack);
    glyphs = std::make_unique<TImageList>(nullptr, 8, 8);
    TBitmap g(8, 8);
    g.Canvas().Brush().SetColor(clBlue);
    g.Canvas().FillRect(TRect(0, 0, 8, 8));
    glyphs->Add(g, nullptr);
    H().SetImages(glyphs.get());
  }
  std::unique_ptr<TBitmap> Paint(int32_t w, int32_t h) {
    auto bm = std::make_unique<TBitmap>(w, h);
    Cols().PaintHeader(bm->Canvas(), TRect(0, 0, w, h), 0);
    return bm;
  }
  // The first pixel of a colour, scanning rows then columns.
  static TPoint Find(TBitmap& bm, TColor c, TRect r) {
    for (int y = r.Top; y < r.Bottom; ++y)
      for (int x = r.Left; x < r.Right; ++x)
        if (bm.Canvas().Pixel(x, y) == c) return {x, y};
    return {-1, -1};
  }
  std::unique_ptr<TImageList> glyphs;
};

TEST_F(HeaderPaintTest, CellLayoutTableOfAlignmentsAndLayouts) {
  AddColumns(3, 70);
  H().SetOptions(H().Options() | hoShowImages);
  H().SetHeight(36);
  const TAlignment alignments[] = {TAlignment::taLeftJustify, TAlignment::taCenter, TAlignment::taRightJustify};
  for (int i = 0; i < 3; ++i) {
    // Search buttons are switched off so that they take no room in the cells, and the
    // right-aligned content can reach the margin.
    Cols()[i]->SetOptions(Cols()[i]->Options() & ~coShowSearchBtn);
    Cols()[i]->SetAlignment(alignments[i]);
    Cols()[i]->SetImageIndex(0);
    Cols()[i]->SetText(u"Ab");
  }
  const TLTHeaderColumnLayout layouts[] = {TLTHeaderColumnLayout::blGlyphLeft, TLTHeaderColumnLayout::blGlyphRight,
                                           TLTHeaderColumnLayout::blGlyphTop, TLTHeaderColumnLayout::blGlyphBottom};
  TBitmap table(210, 36 * 4);
  for (int row = 0; row < 4; ++row) {
    for (int i = 0; i < 3; ++i) Cols()[i]->SetLayout(layouts[row]);
    auto bm = Paint(210, 36);
    // The four paintings are stacked in one bitmap, layout row 1 at y 36..72 and so on, so a
    // single golden image covers all twelve combinations.
    table.Canvas().CopyRect(TRect(0, row * 36, 210, row * 36 + 36), bm->Canvas(), TRect(0, 0, 210, 36));
    // The glyph sits where the layout says relative to the caption.
    for (int i = 0; i < 3; ++i) {
      TPoint glyph = Find(*bm, clBlue, TRect(i * 70, 0, i * 70 + 70, 36));
      ASSERT_GE(glyph.X, 0) << row << " " << i;
      if (row == 0 && i == 0) EXPECT_EQ(glyph.X, 2 + 4) << "left: cell inset 2 plus Margin";
      // The third cell ends at 210; less the inset of 2 and the margin of 4 that is 204, so the 8
      // pixel glyph has to start at 196.
      if (row == 1 && i == 2) EXPECT_EQ(glyph.X + 8, 70 * 3 - 2 - 4) << "right: ends at the margin";
      if (row == 2) EXPECT_LT(glyph.Y, 36 / 2) << "glyph on top";
      if (row == 3) EXPECT_GT(glyph.Y, 36 / 2 - 4) << "glyph below";
    }
  }
  ExpectGolden(table, "header_layouts");
}

TEST_F(HeaderPaintTest, PressedCellShiftsItsContentByOnePixel) {
  AddColumns(1, 80);
  H().SetOptions(H().Options() | hoShowImages);
  Cols()[0]->SetImageIndex(0);
  auto normal = Paint(80, 22);
  // The pressed state is set directly, with no mouse message, so the two paintings differ in
  // nothing else.
  Cols().PressedColumn = 0;
  auto pressed = Paint(80, 22);
  TPoint a = Find(*normal, clBlue, TRect(0, 0, 80, 22)), b = Find(*pressed, clBlue, TRect(0, 0, 80, 22));
  ASSERT_GE(a.X, 0);
  EXPECT_EQ(b.X, a.X + 1);
  EXPECT_EQ(b.Y, a.Y + 1);
  ExpectGolden(*pressed, "header_pressed");
}

TEST_F(HeaderPaintTest, SortGlyphsAndTheOverlapRule) {
  AddColumns(2, 60);
  H().SetOptions(H().Options() | hoShowSortGlyphs);
  H().SetSortColumn(0);
  TBitmap both(60, 44);
  auto asc = Paint(120, 22);
  H().SetSortDirection(TSortDirection::sdDescending);
  auto desc = Paint(120, 22);
  // Only column 0 is kept from each painting, with the first direction in the upper half and
  // descending in the lower.
  both.Canvas().CopyRect(TRect(0, 0, 60, 22), asc->Canvas(), TRect(0, 0, 60, 22));
  both.Canvas().CopyRect(TRect(0, 22, 60, 44), desc->Canvas(), TRect(0, 0, 60, 22));
  // The glyph follows the caption (Margin, caption + 2, Spacing).
  TPoint pos, glyph, search;
  TRect text;
  // The rectangle is the 60 by 22 cell less 2 pixels on each side. The method hands its results
  // back through the last four arguments, of which the sort glyph position and the caption
  // rectangle are checked.
  Cols()[0]->ComputeHeaderLayout(asc->Canvas(), TRect(2, 2, 58, 20), false, true, false, glyph, pos, search, text);
  EXPECT_EQ(pos.X, text.Right + 4);
  // A column too narrow for caption and glyph: the sort glyph is kept inside the margin.
  Cols()[0]->SetWidth(20);
  Cols()[0]->ComputeHeaderLayout(asc->Canvas(), TRect(2, 2, 18, 20), false, true, false, glyph, pos, search, text);
  EXPECT_EQ(pos.X, 2 + 4);
  ExpectGolden(both, "header_sort_glyphs");
}

TEST_F(HeaderPaintTest, XPStyleFillsByState) {
  AddColumns(3, 40);
  H().SetStyle(TLTHeaderStyle::hsXPStyle);
  H().SetOptions(H().Options() | hoHotTrack);
  // Empty captions keep text pixels away from the sampled points 10, 50 and 90, one in each 40
  // pixel column.
  for (int i = 0; i < 3; ++i) Cols()[i]->SetText(u"");
  Cols().HotColumn = 1;
  Cols().PressedColumn = 2;
  auto bm = Paint(120, 22);
  // A TColor holds red in its lowest byte, then green, then blue, so this is red 235, green 234,
  // blue 219.
  EXPECT_EQ(bm->Canvas().Pixel(10, 8), TColor(235 | 234 << 8 | 219 << 16)) << "normal";
  EXPECT_EQ(bm->Canvas().Pixel(50, 8), TColor(250 | 248 << 8 | 243 << 16)) << "hot";
  EXPECT_EQ(bm->Canvas().Pixel(90, 8), TColor(222 | 223 << 8 | 216 << 16)) << "pressed";
  // The hot strip at the bottom of the hot cell shows no key colour.
  EXPECT_EQ(Find(*bm, clFuchsia, TRect(40, 22 - 3, 80, 22)).X, -1) << "magenta key pixels in the hot strip";
  ExpectGolden(*bm, "header_xp");
}

TEST_F(HeaderPaintTest, NoSearchButtonInCellsNarrowerThanIt) {
  AddColumns(2, 60);
  for (int i = 0; i < 2; ++i) Cols()[i]->SetText(u"");
  Cols()[0]->SetOptions(Cols()[0]->Options() | coShowSearchBtn);
  Cols()[1]->SetOptions(Cols()[1]->Options() | coShowSearchBtn);
  // 19 less the inset of 2 on both sides leaves 15. The button is 15 wide and keeps 1 pixel free
  // at its right, so it would need 16.
  Cols()[0]->SetWidth(19);  // content 15 pixels
  auto bm = Paint(120, 22);
  EXPECT_TRUE(Cols()[0]->StoredSearchButtonRect().IsEmpty());
  EXPECT_TRUE(Cols()[0]->SearchButtonRect().IsEmpty());
  TRect wide = Cols()[1]->StoredSearchButtonRect();
  // Column 1 now starts at 19 and ends at 79; its content ends at 77 and the button at 76.
  EXPECT_EQ(wide.Right, 19 + 60 - 2 - 1) << "at the right of the content";
  EXPECT_EQ(wide.Width(), 15);
  ExpectGolden(*bm, "header_search_buttons");
}

TEST_F(HeaderPaintTest, CaptionShortenedAndDisabledColumnsEmbossed) {
  AddColumns(2, 50);
  Cols()[0]->SetText(u"A very long caption");
  Cols()[1]->SetOptions(Cols()[1]->Options() & ~coEnabled);
  auto bm = Paint(100, 22);
  // System colours are resolved with ColorToRGB first, because a painted pixel holds a real colour
  // value. The search starts 2 pixels inside column 1, which keeps the cell's edges out of it.
  EXPECT_EQ(Find(*bm, ColorToRGB(clBtnHighlight), TRect(52, 4, 98, 18)).X >= 0, true) << "embossed light copy";
  ExpectGolden(*bm, "header_captions");
}


TEST_F(HeaderPaintTest, OwnerDrawnCellsAndDropMarks) {
  AddColumns(3, 40);
  for (int i = 0; i < 3; ++i) Cols()[i]->SetOptions(Cols()[i]->Options() & ~coShowSearchBtn);
  H().SetOptions(H().Options() | hoOwnerDraw);
  // Plain owner drawing takes both switches: hoOwnerDraw on the header and vsOwnerDraw on the
  // column. Columns 0 and 2 lack the second and are drawn by the header itself.
  Cols()[1]->SetStyle(TLatticeTreeColumnStyle::vsOwnerDraw);
  std::vector<TLatticeTreeColumn*> drawn;
  tree->OnHeaderDraw = [&](TLTHeader*, TCanvas* c, TLatticeTreeColumn* column, const TRect& r, bool, bool,
                           TLTDropMarkMode) {
    drawn.push_back(column);
    c->Brush().SetColor(clLime);
    c->FillRect(r);
  };
  // Column 2 is the drop target of a drag of column 0, dropping after it.
  Cols().DragIndex = 0;
  Cols().DropTarget = 2;
  Cols().DropBefore = false;
  auto bm = Paint(120, 22);
  EXPECT_EQ(drawn, std::vector<TLatticeTreeColumn*>{Cols()[1]}) << "only vsOwnerDraw columns";
  EXPECT_EQ(bm->Canvas().Pixel(60, 10), clLime);
  EXPECT_NE(bm->Canvas().Pixel(20, 10), clLime);
  // The right drop mark ends at the content's right edge.
  bool mark = false;
  // Column 2 covers 80..120 and its content ends at 118, so the scan looks at the right half of
  // the content, along one row near the middle.
  for (int x = 100; x < 118; ++x)
    if (bm->Canvas().Pixel(x, 10) == ColorToRGB(clBtnText)) mark = true;
  EXPECT_TRUE(mark);
  // Advanced owner drawing takes the parts it asks for.
  THeaderPaintElements asked = hpeText;
  int advancedCalls = 0;
  // The query handler chooses the parts, and the drawing handler must then receive the same set,
  // hpeText.
  tree->OnHeaderDrawQueryElements = [&](TLTHeader*, THeaderPaintInfo&, THeaderPaintElements& e) { e = asked; };
  tree->OnAdvancedHeaderDraw = [&](TLTHeader*, THeaderPaintInfo& info, THeaderPaintElements e) {
    EXPECT_EQ(e, hpeText);
    EXPECT_NE(info.Column, nullptr);
    ++advancedCalls;
  };
  // The first painting left column 1 in the list; without clearing it the final check could not
  // tell the two paintings apart.
  drawn.clear();
  Paint(120, 22);
  EXPECT_EQ(advancedCalls, 3) << "one call per cell";
  EXPECT_TRUE(drawn.empty()) << "advanced drawing switches the plain one off";
}
}  // namespace
}  // namespace treetest
