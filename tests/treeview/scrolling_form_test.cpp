// Scrolling the tree on a shown form: the painted pixels move and only the
// band they uncover is painted again, child controls on the content move
// with it; wheel panning with its floating window and its cursors, the
// header border's split cursor; the scroll-bar styles.
#include <gtest/gtest.h>

#include <QImage>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <QWheelEvent>
#include <QApplication>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>

#include "platform/clock.h"
#include "platform/gui/stdctrls.h"
#include "platform/gui/forms.h"
#include "platform/gui/window.h"
#include "golden.h"
#include "platform/gui/winapi.h"
#include "platform/messages.h"
#include "treeview/cursors.h"
#include "treeview/panning.h"
#include "treeview/stringtree.h"

namespace treetest {
namespace {

using namespace treeview;
using namespace platform::gui;

class ScrollFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    form = CreateForm<TForm>(nullptr);
    form->SetBounds(40, 40, 260, 150);
    tree = new TLatticeStringTree(form);
    tree->SetParent(form);
    tree->SetAlign(TAlign::alClient);
    tree->SetNodeDataSize(sizeof(int));
    for (int i = 0; i < 2; ++i) {
      TLatticeTreeColumn* c = tree->Header().Columns().Add();
      c->SetText(i == 0 ? u"Name" : u"Value");
      c->SetWidth(i == 0 ? 150 : 200);
      c->SetOptions(c->Options() & ~coShowSearchBtn);
    }
    tree->Header().SetOptions(tree->Header().Options() | hoVisible);
    tree->OnGetText = [](TBaseLatticeTree* t, PLatticeNode n, TColumnIndex c, TLSTTextType, std::u16string& s) {
      std::string name = (c == 0 ? "Row " : "Value ") + std::to_string(*t->GetNodeData<int>(n));
      s.assign(name.begin(), name.end());
    };
    for (int i = 0; i < 20; ++i) *tree->GetNodeData<int>(tree->AddChild(nullptr)) = i + 1;
  }
  void TearDown() override {
    form->Free();
    Application()->ProcessMessages();
  }
  void Show() {
    form->Show();
    Settle();
  }
  static void Settle() {
    for (int i = 0; i < 3; ++i) Application()->ProcessMessages();
  }
  QWidget* TreeWidget() { return FindWindowData(tree->Handle())->widget; }
  QScrollBar* Bar(int bar) { return FindWindowData(tree->Handle())->bars[bar].widget; }
  QImage GrabTree() {
    Settle();
    return TreeWidget()->grab().toImage();
  }
  QImage GrabForm() {
    Settle();
    return FindWindowData(form->Handle())->widget->grab().toImage();
  }
  QRect BarPart(int bar, QStyle::SubControl part) {
    QScrollBar* sb = Bar(bar);
    QStyleOptionSlider opt;
    opt.initFrom(sb);
    opt.subControls = QStyle::SC_All;
    opt.orientation = sb->orientation();
    opt.minimum = sb->minimum();
    opt.maximum = sb->maximum();
    opt.sliderPosition = sb->sliderPosition();
    opt.sliderValue = sb->value();
    opt.singleStep = sb->singleStep();
    opt.pageStep = sb->pageStep();
    if (sb->orientation() == Qt::Horizontal) opt.state |= QStyle::State_Horizontal;
    return sb->style()->subControlRect(QStyle::CC_ScrollBar, &opt, part, sb);
  }
  // The rows painted by the next paint, by node number.
  void RecordRows() {
    rows.clear();
    tree->OnAfterItemPaint = [this](TBaseLatticeTree* t, TCanvas*, PLatticeNode n, const TRect&) {
      rows.insert(*t->GetNodeData<int>(n));
    };
  }
  // Whether a window shows the tree's cursor of a name: a picture cursor with
  // the middle as its hot spot, pixel for pixel the picture (see-through
  // where the picture is clFuchsia).
  static testing::AssertionResult ShowsCursor(QWidget* w, const char* name) {
    const QCursor cursor = w->cursor();
    if (cursor.shape() != Qt::BitmapCursor) return testing::AssertionFailure() << "shape " << cursor.shape();
    if (cursor.hotSpot() != QPoint(kCursorHotSpot, kCursorHotSpot))
      return testing::AssertionFailure() << "hot spot " << cursor.hotSpot().x() << "," << cursor.hotSpot().y();
    const QImage shown = cursor.pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
    auto picture = LoadResourceCursor(name);
    if (!picture || shown.size() != QSize(picture->Width(), picture->Height()))
      return testing::AssertionFailure() << "size " << shown.width() << "x" << shown.height();
    for (int32_t y = 0; y < picture->Height(); ++y)
      for (int32_t x = 0; x < picture->Width(); ++x) {
        const TColor c = ColorToRGB(picture->Canvas().Pixel(x, y));
        const QRgb p = shown.pixel(x, y);
        const bool clear = c == ColorToRGB(clFuchsia);
        if (clear ? qAlpha(p) != 0 : (qAlpha(p) != 255 || qRgb(GetRValue(c), GetGValue(c), GetBValue(c)) != (p | 0xFF000000u)))
          return testing::AssertionFailure() << "not " << name << " at " << x << "," << y;
      }
    return testing::AssertionSuccess();
  }
  // A point of the client area in window coordinates of the tree.
  QPoint ClientPoint(int32_t x, int32_t y) {
    TRect h = tree->HeaderRect();
    return QPoint(h.Left + x, h.Bottom + y);
  }

  TForm* form = nullptr;
  TLatticeStringTree* tree = nullptr;
  std::set<int> rows;
};

TEST_F(ScrollFormTest, OneLineDownRepaintsOnlyTheUncoveredBandAndMovesChildControls) {
  auto* child = new TButton(form);
  child->SetParent(tree);
  child->SetBounds(170, 40, 40, 20);
  Show();
  const int32_t w = tree->ClientWidth(), h = tree->ClientHeight();
  const int32_t step = static_cast<int32_t>(tree->ScrollBarOptions().VerticalIncrement());
  ASSERT_GT(h, 2 * step);
  RecordRows();
  // The arrow of the vertical bar scrolls one line.
  QTest::mouseClick(Bar(SB_VERT), Qt::LeftButton, Qt::NoModifier, BarPart(SB_VERT, QStyle::SC_ScrollBarAddLine).center());
  ASSERT_EQ(tree->OffsetY(), -step);
  TRect invalid;
  ASSERT_TRUE(GetUpdateRect(tree->Handle(), &invalid, false));
  EXPECT_EQ(invalid, TRect(0, h - step, w, h)) << "only the band that came into view";
  Settle();
  // The rows painted are those crossing the band, the rest moved as pixels.
  const int32_t rowHeight = static_cast<int32_t>(tree->DefaultNodeHeight());
  std::set<int> expected;
  for (int32_t y = h - step; y < h; ++y) expected.insert((y + step) / rowHeight + 1);
  EXPECT_EQ(rows, expected);
  EXPECT_EQ(child->Top(), 40 - step) << "a child on the content moves with it";
  EXPECT_EQ(child->Left(), 170);
  // Moved pixels and a full paint look the same.
  QImage moved = GrabTree();
  tree->Invalidate();
  EXPECT_EQ(moved, GrabTree());
  // Up again: the band at the top.
  RecordRows();
  QTest::mouseClick(Bar(SB_VERT), Qt::LeftButton, Qt::NoModifier, BarPart(SB_VERT, QStyle::SC_ScrollBarSubLine).center());
  ASSERT_EQ(tree->OffsetY(), 0);
  ASSERT_TRUE(GetUpdateRect(tree->Handle(), &invalid, false));
  EXPECT_EQ(invalid, TRect(0, 0, w, step));
  Settle();
  expected.clear();
  for (int32_t y = 0; y < step; ++y) expected.insert(y / rowHeight + 1);
  EXPECT_EQ(rows, expected);
  EXPECT_EQ(child->Top(), 40);
}

// With check boxes and hot tracking and the mouse resting on the tree, a
// wheel notch of one line paints the band it uncovers and the two rows whose
// look changed (the one the mouse left, the one now under it), not the tree.
TEST_F(ScrollFormTest, AWheelLineUnderARestingMouseRepaintsTheBandAndTheHotRowsOnly) {
  auto& o = tree->TreeOptions();
  o.SetMiscOptions(o.MiscOptions() | toCheckSupport);
  o.SetPaintOptions(o.PaintOptions() | toHotTrack);
  for (PLatticeNode n = tree->GetFirst(); n; n = tree->GetNextSibling(n)) tree->SetCheckType(n, 1);  // a check box
  Show();
  // One line a notch; the mouse put back where it was at the end (off the
  // forms of the tests that follow).
  struct Restore {
    TPoint cursor;
    Restore() {
      GetCursorPos(cursor);
      SetWheelScrollLines(1);
    }
    ~Restore() {
      SetWheelScrollLines(3);
      SetCursorPos(cursor.X, cursor.Y);
    }
  } restore;
  const int32_t h = tree->ClientHeight();
  const int32_t rowHeight = static_cast<int32_t>(tree->DefaultNodeHeight());
  PLatticeNode third = tree->GetFirst()->NextSibling->NextSibling;
  const TRect label = tree->GetDisplayRect(third, 0, true);
  const TPoint rest((label.Left + label.Right) / 2, label.Top + rowHeight / 2);
  const QPoint at = ClientPoint(rest.X, rest.Y), global = TreeWidget()->mapToGlobal(at);
  SetCursorPos(global.x(), global.y());
  QTest::mouseMove(TreeWidget(), at);
  Settle();
  ASSERT_EQ(tree->HotNode(), third) << "the mouse rests on the third row's label";
  RecordRows();
  QWheelEvent e(QPointF(at), QPointF(global), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                Qt::NoScrollPhase, false);
  QApplication::sendEvent(TreeWidget(), &e);
  ASSERT_EQ(tree->OffsetY(), -rowHeight);
  EXPECT_EQ(tree->HotNode(), third->NextSibling) << "the fourth row came under the mouse";
  Settle();
  std::set<int> expected = {3, 4};
  for (int32_t y = h - rowHeight; y < h; ++y) expected.insert((y + rowHeight) / rowHeight + 1);
  EXPECT_EQ(rows, expected) << "the uncovered band's rows and the two hot rows";
  // The parts painted and a full paint look the same.
  QImage painted = GrabTree();
  tree->Invalidate();
  EXPECT_EQ(painted, GrabTree());
}

TEST_F(ScrollFormTest, OnABackgroundPictureChildrenMoveAndEverythingIsPainted) {
  TBitmap picture(16, 16);
  picture.Canvas().Brush().SetColor(clSilver);
  picture.Canvas().FillRect(TRect(0, 0, 16, 16));
  tree->SetBackground(picture);
  auto& o = tree->TreeOptions();
  o.SetPaintOptions(o.PaintOptions() | toShowBackground);
  auto* child = new TButton(form);
  child->SetParent(tree);
  child->SetBounds(170, 40, 40, 20);
  Show();
  const int32_t step = static_cast<int32_t>(tree->ScrollBarOptions().VerticalIncrement());
  QTest::mouseClick(Bar(SB_VERT), Qt::LeftButton, Qt::NoModifier, BarPart(SB_VERT, QStyle::SC_ScrollBarAddLine).center());
  ASSERT_EQ(tree->OffsetY(), -step);
  TRect invalid;
  ASSERT_TRUE(GetUpdateRect(tree->Handle(), &invalid, false));
  EXPECT_EQ(invalid, tree->ClientRect());
  EXPECT_EQ(child->Top(), 40 - step);
}

// A rubber band held at the bottom edge scrolls the tree on its timer; the
// band's frame, moved with the pixels, is painted again along its whole height.
TEST_F(ScrollFormTest, AutoScrollDuringADrawSelectionPaintsTheBandAgain) {
  auto& o = tree->TreeOptions();
  o.SetSelectionOptions(o.SelectionOptions() | toMultiSelect);
  o.SetAutoOptions(o.AutoOptions() | toAutoScroll);
  tree->SetAutoScrollDelay(10);
  Show();
  const int32_t h = tree->ClientHeight();
  // In the indent of the leaves, so the band selects nothing and nothing else repaints the rows.
  const QPoint start = ClientPoint(5, 65), edge = ClientPoint(12, h - 4);
  QTest::mousePress(TreeWidget(), Qt::LeftButton, Qt::NoModifier, start);
  QTest::mouseMove(TreeWidget(), start + QPoint(7, 15));
  ASSERT_TRUE(tree->HasState(tsDrawSelecting));
  QPoint screen = TreeWidget()->mapToGlobal(edge);
  SetCursorPos(screen.x(), screen.y());
  QTest::mouseMove(TreeWidget(), edge);
  Settle();
  ASSERT_EQ(tree->SelectedCount(), 0u);
  // The rows of the first paint after the scroll, and the offset it painted at
  // (on a slow machine the timer may have scrolled more than one step by then).
  std::set<int> firstPaint;
  int32_t paintedAt = 0;
  tree->OnAfterItemPaint = [&](TBaseLatticeTree* t, TCanvas*, PLatticeNode n, const TRect&) {
    if (t->OffsetY() == 0) return;
    if (firstPaint.empty()) paintedAt = t->OffsetY();
    if (t->OffsetY() == paintedAt) firstPaint.insert(*t->GetNodeData<int>(n));
  };
  platform::TTimeScaleGuard fast(10);
  for (int i = 0; i < 1000 && tree->OffsetY() == 0; ++i) Application()->HandleMessage();
  ASSERT_LT(tree->OffsetY(), 0);
  // The scroll's paint comes through the event loop, on a loaded machine
  // after more than a few rounds of it: wait for it (10 s at most).
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (firstPaint.empty() && std::chrono::steady_clock::now() < end) {
    platform::MsgWaitForMultipleObjects(0, nullptr, false, 20, platform::QS_ALLINPUT);
    Application()->ProcessMessages();
  }
  QTest::mouseRelease(TreeWidget(), Qt::LeftButton, Qt::NoModifier, edge);
  ASSERT_FALSE(firstPaint.empty()) << "no paint after the scroll";
  // Row 4 holds the band's start (content y 65): it is painted again, not
  // only the uncovered rows; once scrolled above the client, the band starts
  // at the first row shown.
  const int32_t rowHeight = static_cast<int32_t>(tree->DefaultNodeHeight());
  const int bandTop = 65 + paintedAt >= 0 ? 4 : int(-paintedAt / rowHeight) + 1;
  EXPECT_TRUE(firstPaint.count(bandTop)) << "rows painted: " << firstPaint.size() << ", offset " << paintedAt;
}

// A middle click shows the panning window centred on the click, shaped to
// its picture; moving the mouse away scrolls; the release ends it all.
TEST_F(ScrollFormTest, MiddleClickShowsThePanningWindowAndMovingTheMouseScrolls) {
  auto& o = tree->TreeOptions();
  o.SetMiscOptions(o.MiscOptions() | toWheelPanning);
  tree->Header().Columns()[1]->SetWidth(60);  // only the rows reach beyond the client
  Show();
  ASSERT_EQ(tree->PanningWindow(), nullptr);
  const QPoint start = ClientPoint(100, 40);
  QTest::mousePress(TreeWidget(), Qt::MiddleButton, Qt::NoModifier, start);
  Settle();
  auto* window = dynamic_cast<TPanningWindow*>(tree->PanningWindow());
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(FindWindowData(window->Handle())->widget->isVisible());
  EXPECT_STREQ(window->PictureName(), "LT_MOVENS") << "the content is only taller than the client";
  EXPECT_TRUE(ShowsCursor(TreeWidget(), "LT_MOVENS")) << "the panning cursor over the tree";
  EXPECT_TRUE(ShowsCursor(FindWindowData(window->Handle())->widget, "LT_MOVENS")) << "and over its window";
  TPoint centre = tree->ClientToScreen(TPoint(100, 40));
  EXPECT_EQ(window->BoundsRect(), TRect(centre.X - 16, centre.Y - 16, centre.X + 16, centre.Y + 16));
  TRegion shape;
  ASSERT_NE(GetWindowRgn(window->Handle(), shape), NULLREGION);
  EXPECT_TRUE(shape.Contains({16, 16}));
  EXPECT_FALSE(shape.Contains({0, 0})) << "the magenta corners are cut away";
  EXPECT_FALSE(shape.Contains({31, 31}));
  // The mouse goes down by 60 pixels: the tree pans down on its timer.
  platform::TTimeScaleGuard fast(20);
  const QPoint below = start + QPoint(0, 60);
  // The offscreen platform's cursor does not follow synthetic moves: it is put there as the mouse would put it.
  QPoint screen = TreeWidget()->mapToGlobal(below);
  SetCursorPos(screen.x(), screen.y());
  QTest::mouseMove(TreeWidget(), below);
  for (int i = 0; i < 1000 && tree->OffsetY() == 0; ++i) Application()->HandleMessage();
  EXPECT_LT(tree->OffsetY(), 0);
  EXPECT_EQ(tree->OffsetX(), 0);
  EXPECT_STREQ(tree->PanningCursorName(), "LT_MOVES");
  EXPECT_TRUE(ShowsCursor(TreeWidget(), "LT_MOVES")) << "the cursor points the way the tree pans";
  // Moved beyond the threshold: the release ends panning and takes the window away.
  QTest::mouseRelease(TreeWidget(), Qt::MiddleButton, Qt::NoModifier, below);
  Settle();
  EXPECT_EQ(tree->PanningWindow(), nullptr);
  EXPECT_FALSE(tree->HasState(tsWheelPanning | tsWheelScrolling));
  EXPECT_EQ(TreeWidget()->cursor().shape(), Qt::ArrowCursor) << "the tree's own cursor again";
  int32_t offset = tree->OffsetY();
  Settle();
  EXPECT_EQ(tree->OffsetY(), offset) << "no more panning after the release";
}

// Over a header column's right border the mouse shows the split cursor (the
// picture the tree registers as cursor 100, read back from its window); over
// the caption beside it and over the rows, the arrow.
TEST_F(ScrollFormTest, AHeaderColumnBorderShowsTheSplitCursor) {
  Show();
  ASSERT_TRUE(tree->Header().Options() & hoColumnResize);
  const TRect h = tree->HeaderRect();
  const auto moveTo = [&](QPoint at) {
    const QPoint global = TreeWidget()->mapToGlobal(at);
    SetCursorPos(global.x(), global.y());
    QTest::mouseMove(TreeWidget(), at);
    Settle();
  };
  const int32_t middle = (h.Top + h.Bottom) / 2;
  moveTo(QPoint(h.Left + 150, middle));  // the first column is 150 wide
  EXPECT_TRUE(ShowsCursor(TreeWidget(), "LT_HEADERSPLIT"));
  moveTo(QPoint(h.Left + 60, middle));
  EXPECT_EQ(TreeWidget()->cursor().shape(), Qt::ArrowCursor) << "over the caption";
  moveTo(QPoint(h.Left + 151, middle));
  EXPECT_TRUE(ShowsCursor(TreeWidget(), "LT_HEADERSPLIT")) << "on the border again";
  moveTo(ClientPoint(60, 30));
  EXPECT_EQ(TreeWidget()->cursor().shape(), Qt::ArrowCursor) << "over the rows";
  SetCursorPos(0, 0);
}

TEST(TreeCursors, EachCursorHasItsPicture) {
  const char* names[] = {"LT_HEADERSPLIT", "LT_MOVEALL", "LT_MOVEEW", "LT_MOVENS", "LT_MOVEN", "LT_MOVES",
                         "LT_MOVEE",       "LT_MOVEW",   "LT_MOVENE", "LT_MOVENW", "LT_MOVESE", "LT_MOVESW"};
  // Side by side, for the eye.
  TBitmap sheet(12 * kCursorSize, kCursorSize);
  for (size_t i = 0; i < std::size(names); ++i) {
    auto picture = LoadResourceCursor(names[i]);
    ASSERT_TRUE(picture) << names[i];
    EXPECT_EQ(picture->Width(), kCursorSize);
    sheet.Canvas().Draw(int32_t(i) * kCursorSize, 0, *picture);
    for (size_t j = 0; j < i; ++j) {
      auto other = LoadResourceCursor(names[j]);
      bool same = true;
      for (int32_t y = 0; y < kCursorSize && same; ++y)
        for (int32_t x = 0; x < kCursorSize && same; ++x)
          same = picture->Canvas().Pixel(x, y) == other->Canvas().Pixel(x, y);
      EXPECT_FALSE(same) << names[i] << " and " << names[j];
    }
  }
  ExpectGolden(sheet, "tree_cursors");
  EXPECT_EQ(LoadResourceCursor("LT_NOSUCHCURSOR"), nullptr);
}

TEST(PanningPictures, EachDirectionSetHasItsPicture) {
  auto all = PanningPicture("LT_MOVEALL"), ew = PanningPicture("LT_MOVEEW"), ns = PanningPicture("LT_MOVENS");
  // Side by side, four times larger, for the eye.
  TBitmap sheet(3 * 32, 32);
  sheet.Canvas().Draw(0, 0, *all);
  sheet.Canvas().Draw(32, 0, *ew);
  sheet.Canvas().Draw(64, 0, *ns);
  ExpectGolden(sheet, "panning_pictures");
  // The arrows: up and down in "NS", left and right in "EW", all four in "ALL".
  auto dark = [](TBitmap& b, int x, int y) { return ColorToRGB(b.Canvas().Pixel(x, y)) == 0x202020; };
  EXPECT_TRUE(dark(*ns, 16, 6) && dark(*ns, 16, 25) && !dark(*ns, 6, 16) && !dark(*ns, 25, 16));
  EXPECT_TRUE(!dark(*ew, 16, 6) && !dark(*ew, 16, 25) && dark(*ew, 6, 16) && dark(*ew, 25, 16));
  EXPECT_TRUE(dark(*all, 16, 6) && dark(*all, 16, 25) && dark(*all, 6, 16) && dark(*all, 25, 16));
}

// The bar styles: flat and 3-D bars on a tree that scrolls both ways.
TEST_F(ScrollFormTest, FlatScrollBars) {
  tree->ScrollBarOptions().SetScrollBarStyle(TScrollBarStyle::sbmFlat);
  Show();
  int32_t mode = -1;
  ASSERT_TRUE(FlatSB_GetScrollProp(tree->Handle(), WSB_PROP_VSTYLE, &mode));
  EXPECT_EQ(mode, FSB_FLAT_MODE);
  ASSERT_TRUE(FlatSB_GetScrollProp(tree->Handle(), WSB_PROP_HSTYLE, &mode));
  EXPECT_EQ(mode, FSB_FLAT_MODE);
  ExpectGoldenImage(GrabForm(), "form_tree_flat_scroll_bars");
  // The style changes with the window made again; the bars still scroll.
  tree->ScrollBarOptions().SetScrollBarStyle(TScrollBarStyle::sbm3D);
  Settle();
  ASSERT_TRUE(FlatSB_GetScrollProp(tree->Handle(), WSB_PROP_VSTYLE, &mode));
  EXPECT_EQ(mode, FSB_ENCARTA_MODE);
  ExpectGoldenImage(GrabForm(), "form_tree_3d_scroll_bars");
  QTest::mouseClick(Bar(SB_VERT), Qt::LeftButton, Qt::NoModifier, BarPart(SB_VERT, QStyle::SC_ScrollBarAddLine).center());
  EXPECT_LT(tree->OffsetY(), 0);
  tree->ScrollBarOptions().SetScrollBarStyle(TScrollBarStyle::sbmRegular);
  Settle();
  EXPECT_FALSE(FlatSB_GetScrollProp(tree->Handle(), WSB_PROP_VSTYLE, &mode)) << "regular bars again";
}

}  // namespace
}  // namespace treetest
