// Hints of the tree: the hint request (tooltips over cut-off texts, node
// hints below the cell, the last hint rectangle), the hint window's size,
// text and picture, its animations, and the editor hints of cells with
// typed editors.
#include "platform/clock.h"
#include "platform/gui/forms.h"
#include "platform/gui/winapi.h"
#include "tests/treeview/golden.h"
#include "tests/treeview/tree_helpers.h"
#include "treeview/hintwindow.h"

namespace treetest {
namespace {

using namespace platform::gui;

class HintTest : public TreeFixture {
 protected:
  void SetUp() override {
    TreeFixture::SetUp();
    tree->SetBounds(0, 0, 160, 80);
    tree->HandleNeeded();
    tree->Header().Columns().Add()->SetWidth(70);
    tree->Header().Columns().Add()->SetWidth(70);
    tree->SetShowHint(true);
    tree->SetHint("Tree hint|the long part");
    tree->SetHintAnimation(THintAnimationType::hatNone);
    shortNode = Add(nullptr, 0);
    longNode = Add(nullptr, 1);
    texts[shortNode] = u"Short";
    texts[longNode] = u"A text much too long for its column";
  }
  void TearDown() override { Application()->CancelHint(); }
  // The hint request at a client point, as the application makes it.
  int32_t Request(TPoint client, THintInfo& info) {
    info = THintInfo{};
    info.HintControl = tree.get();
    info.CursorPos = client;
    info.CursorRect = tree->ClientRect();
    info.HintPos = tree->ClientToScreen(TPoint(client.X, client.Y + 20));
    info.HintMaxWidth = 400;
    return static_cast<int32_t>(tree->Perform(CM_HINTSHOW, 0, reinterpret_cast<LPARAM>(&info)));
  }
  TLatticeTreeHintWindow* Window() { return dynamic_cast<TLatticeTreeHintWindow*>(Application()->HintWindow()); }
  PLatticeNode shortNode = nullptr, longNode = nullptr;
};

TEST_F(HintTest, TooltipsOnlyForCutOffTexts) {
  tree->SetHintMode(TLTHintMode::hmTooltip);
  THintInfo info;
  EXPECT_NE(Request(TPoint(40, 9), info), 0) << "the text fits";
  EXPECT_FALSE(tree->HasState(tsHint));
  ASSERT_EQ(Request(TPoint(40, 27), info), 0) << "the text is cut off";
  EXPECT_TRUE(tree->HasState(tsHint));
  EXPECT_EQ(info.HintWindowClass, &TLatticeTreeHintWindow::Create);
  ASSERT_NE(info.HintData, nullptr);
  auto* data = static_cast<TLTHintData*>(info.HintData);
  EXPECT_EQ(data->HintNode, longNode);
  EXPECT_EQ(data->HintColumn, 0);
  // The hint lies over the text: its place is the text rectangle's corner.
  TRect text = tree->GetDisplayRect(longNode, 0, true, true);
  EXPECT_EQ(info.HintPos, tree->ClientToScreen(TPoint(text.Left, text.Top)));
  EXPECT_EQ(tree->LastHintRect(), text);
  // Within the last hint rectangle no new hint is asked for.
  EXPECT_NE(Request(TPoint(42, 27), info), 0);
  EXPECT_EQ(info.HintData, nullptr);
  // The tooltip pause is none.
  int32_t pause = 500;
  tree->Perform(CM_HINTSHOWPAUSE, 0, reinterpret_cast<LPARAM>(&pause));
  EXPECT_EQ(pause, 0);
}

TEST_F(HintTest, TheTooltipWindowShowsTheWholeText) {
  tree->SetHintMode(TLTHintMode::hmTooltip);
  Application()->ActivateHintFor(tree.get(), tree->ClientToScreen(TPoint(40, 27)));
  ASSERT_NE(Window(), nullptr);
  EXPECT_TRUE(Window()->Visible());
  EXPECT_EQ(Window()->HintData().Text, texts[longNode]);
  TRect text = tree->GetDisplayRect(longNode, 0, true, true);
  EXPECT_GT(Window()->Width(), 70) << "wider than the column";
  EXPECT_EQ(Window()->Height(), text.Height() + 2);
  // A text that fits shows nothing.
  Application()->CancelHint();
  Application()->ActivateHintFor(tree.get(), tree->ClientToScreen(TPoint(40, 9)));
  EXPECT_FALSE(Application()->HintShowing());
}

TEST_F(HintTest, NodeHintsSitBelowTheCell) {
  tree->SetHintMode(TLTHintMode::hmHint);
  THintInfo info;
  ASSERT_EQ(Request(TPoint(12, 9), info), 0);
  TRect cell = tree->GetDisplayRect(shortNode, 0, false);
  EXPECT_GE(info.HintPos.Y, tree->ClientToScreen(TPoint(0, cell.Bottom)).Y + 2);
  // Editing the hovered node shows no hint.
  tree->SetFocusedNode(shortNode);
  tree->DoStateChange(tsEditing);
  EXPECT_NE(Request(TPoint(100, 9), info), 0);
  EXPECT_EQ(Request(TPoint(100, 27), info), 0) << "another node";
  tree->DoStateChange(0, tsEditing);
  // No hints while the mouse is captured or hints are off.
  tree->SetShowHint(false);
  EXPECT_NE(Request(TPoint(12, 45), info), 0);
}

TEST_F(HintTest, MultiLineHintPicture) {
  tree->SetHintMode(TLTHintMode::hmHint);
  tree->OnGetHint = [](TBaseLatticeTree*, PLatticeNode, TColumnIndex, TLSTTextType, std::u16string& t) {
    t = u"First line\r\nSecond, longer line";
  };
  Application()->ActivateHintFor(tree.get(), tree->ClientToScreen(TPoint(12, 9)));
  ASSERT_NE(Window(), nullptr);
  ASSERT_TRUE(Window()->Visible());
  TBitmap& hint = Window()->HintBitmap();
  EXPECT_EQ(hint.Width(), Window()->Width());
  // Two lines: taller than two text lines, wider than the longer one.
  EXPECT_GT(hint.Height(), 2 * tree->Canvas().TextHeight(u"Wg"));
  ExpectGolden(hint, "hint_multiline");
}

TEST_F(HintTest, EveryPaintShowsTheFinishedHint) {
  platform::TTimeScaleGuard fast(1000);
  tree->SetHintMode(TLTHintMode::hmHint);
  tree->SetAnimationDuration(200);
  for (THintAnimationType kind : {THintAnimationType::hatFade, THintAnimationType::hatSlide}) {
    tree->SetHintAnimation(kind);
    Application()->CancelHint();
    Application()->ActivateHintFor(tree.get(), tree->ClientToScreen(TPoint(12, 9)));
    TLatticeTreeHintWindow* w = Window();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->Animation(), kind);
    // The window's content is wiped, then painted again.
    TCanvas* dc = GetDC(w->Handle());
    dc->Brush().SetColor(clLime);
    dc->FillRect(TRect(0, 0, w->Width(), w->Height()));
    ReleaseDC(w->Handle(), dc);
    InvalidateRect(w->Handle(), nullptr, false);
    UpdateWindow(w->Handle());
    dc = GetDC(w->Handle());
    TBitmap& hint = w->HintBitmap();
    int differing = 0;
    for (int y = 0; y < hint.Height(); ++y)
      for (int x = 0; x < hint.Width(); ++x)
        if (dc->Pixel(x, y) != hint.Canvas().Pixel(x, y)) ++differing;
    ReleaseDC(w->Handle(), dc);
    EXPECT_EQ(differing, 0) << static_cast<int>(kind);
  }
}

TEST_F(HintTest, SystemDefaultAnimationSlides) {
  tree->SetHintAnimation(THintAnimationType::hatSystemDefault);
  EXPECT_EQ(tree->GetHintAnimation(), THintAnimationType::hatSlide);
  tree->SetHintAnimation(THintAnimationType::hatFade);
  EXPECT_EQ(tree->GetHintAnimation(), THintAnimationType::hatFade);
}

TEST_F(HintTest, KeysDoNotRemoveTheHintButClicksDo) {
  tree->SetHintMode(TLTHintMode::hmHint);
  Application()->ActivateHintFor(tree.get(), tree->ClientToScreen(TPoint(12, 9)));
  ASSERT_TRUE(Application()->HintShowing());
  platform::MSG key{};
  key.message = WM_KEYDOWN;
  Application()->CheckHintMessage(key);
  EXPECT_TRUE(Application()->HintShowing());
  platform::MSG click{};
  click.message = WM_LBUTTONDOWN;
  Application()->CheckHintMessage(click);
  EXPECT_FALSE(Application()->HintShowing());
  EXPECT_TRUE(tree->LastHintRect().IsEmpty()) << "hiding empties the last hint rectangle";
}

// Cells with two typed editors: each editor zone has its own hint.
TEST_F(HintTest, EditorZonesShowTheirHints) {
  tree->SetHintMode(TLTHintMode::hmHint);
  tree->TreeOptions().SetMiscOptions(tree->TreeOptions().MiscOptions() | toUseInternalObjects);
  tree->OnGetExEditorCount = [](TBaseLatticeTree*, PLatticeNode, TColumnIndex, uint32_t& count) { count = 2; };
  tree->OnGetExEditorSizing = [](TBaseLatticeTree*, PLatticeNode, TColumnIndex, TltEditorType, int32_t, int32_t,
                                 int32_t index, int32_t& margin, int32_t&, int32_t&, int32_t& width) {
    margin = index * 35;
    width = 30;
  };
  tree->OnExEditorGetHint = [](TBaseLatticeTree*, PLatticeNode, TColumnIndex, int32_t refIndex, TLSTTextType,
                               std::u16string& text, bool& allowed) {
    text = refIndex == 0 ? u"First editor" : u"Second editor";
    allowed = true;
  };
  auto move = [&](int32_t x, int32_t y) {
    SetCursorPos(tree->ClientToScreen(TPoint(x, y)).X, tree->ClientToScreen(TPoint(x, y)).Y);
    tree->Perform(WM_MOUSEMOVE, 0, MAKELPARAM(x, y));
  };
  move(5, 9);  // the first move only clears the suppression
  EXPECT_EQ(tree->EditorHintsShown(), 0);
  move(6, 9);
  ASSERT_EQ(tree->EditorHintsShown(), 1);
  TPoint cursor;
  GetCursorPos(cursor);
  ASSERT_EQ(cursor, tree->ClientToScreen(TPoint(6, 9))) << "the platform follows the cursor";
  ASSERT_NE(Window(), nullptr);
  EXPECT_EQ(Window()->HintData().Text, u"First editor");
  EXPECT_TRUE(tree->SuppressEditorHint()) << "the hint window's rectangle sets it";
  // The next zone: the first move clears the suppression again, the next one shows its hint.
  move(40, 9);
  move(41, 9);
  EXPECT_EQ(Window()->HintData().Text, u"Second editor");
}

}  // namespace
}  // namespace treetest

namespace treetest {
namespace {

// The application's own hint showing: mouse moves start the pause (none for
// tooltips), the hint shows over the cut-off cell and goes when the mouse leaves it.
TEST_F(HintTest, MouseMovesShowTooltipsAtOnce) {
  tree->SetHintMode(TLTHintMode::hmTooltip);
  TPoint fits = tree->ClientToScreen(TPoint(40, 9)), cut = tree->ClientToScreen(TPoint(40, 27));
  platform::gui::detail::gHintMouseHook(tree.get(), fits);
  EXPECT_FALSE(Application()->HintShowing());
  SetCursorPos(cut.X, cut.Y);
  platform::gui::detail::gHintMouseHook(tree.get(), cut);
  ASSERT_TRUE(Application()->HintShowing());
  EXPECT_EQ(Window()->HintData().Text, texts[longNode]);
  // Leaving the cell's text hides it (the text that fits shows none).
  platform::gui::detail::gHintMouseHook(tree.get(), fits);
  EXPECT_FALSE(Application()->HintShowing());
}

TEST_F(HintTest, HintsWaitForThePause) {
  platform::TTimeScaleGuard fast(100);
  tree->SetHintMode(TLTHintMode::hmHint);
  TPoint p = tree->ClientToScreen(TPoint(40, 9));
  SetCursorPos(p.X, p.Y);
  platform::gui::detail::gHintMouseHook(tree.get(), p);
  EXPECT_FALSE(Application()->HintShowing()) << "not before the pause";
  EXPECT_TRUE(Application()->RunUntil([] { return Application()->HintShowing(); }, 200000));
  EXPECT_EQ(Window()->HintData().Text, u"Tree hint|the long part");
}

}  // namespace
}  // namespace treetest
