#include <gtest/gtest.h>

#include <cstring>

#include "platform/gui/forms.h"
#include "platform/gui/imagelist.h"
#include "platform/gui/winapi.h"
#include "tree_helpers.h"

namespace treetest {
namespace {

using namespace platform::gui;

TEST(TreeControlTest, ConstructorValues) {
  TLatticeStringTree t(nullptr);
  EXPECT_EQ(t.Width(), 200);
  EXPECT_EQ(t.Height(), 100);
  EXPECT_TRUE(t.TabStop());
  EXPECT_FALSE(t.ParentColor());
  EXPECT_EQ(t.Color(), clWindow);
  EXPECT_FALSE(t.DoubleBuffered());
  EXPECT_EQ(t.ControlStyle() & csSetCaption, 0u);
  EXPECT_TRUE(t.ControlStyle() & csCaptureMouse);
  EXPECT_TRUE(t.ControlStyle() & csOpaque);
  EXPECT_TRUE(t.ControlStyle() & csDisplayDragImage);

  EXPECT_EQ(t.Alignment(), TAlignment::taLeftJustify);
  EXPECT_EQ(t.AnimationDuration(), 200u);
  EXPECT_EQ(t.AutoExpandDelay(), 1000u);
  EXPECT_EQ(t.AutoScrollDelay(), 1000u);
  EXPECT_EQ(t.AutoScrollInterval(), 1u);
  EXPECT_TRUE(t.Background().Empty());
  EXPECT_EQ(t.BackgroundOffsetX(), 0);
  EXPECT_EQ(t.BackgroundOffsetY(), 0);
  EXPECT_EQ(t.BorderStyle(), TBorderStyle::bsSingle);
  EXPECT_EQ(t.ButtonFillMode(), TLTButtonFillMode::fmTreeColor);
  EXPECT_EQ(t.ButtonStyle(), TLTButtonStyle::bsRectangle);
  EXPECT_EQ(t.ChangeDelay(), 0u);
  EXPECT_EQ(t.CheckImageKind(), TCheckImageKind::ckLightCheck);
  EXPECT_EQ(t.ClipboardFormats().Count(), 0);
  EXPECT_EQ(t.CustomCheckImages(), nullptr);
  EXPECT_EQ(t.DefaultNodeHeight(), 18u);
  EXPECT_EQ(t.DefaultPasteMode(), TLTNodeAttachMode::amAddChildLast);
  EXPECT_EQ(t.DefaultText(), u"Node Cell");
  EXPECT_EQ(t.DragCursor(), crDrag);
  EXPECT_EQ(t.DragHeight(), 350);
  EXPECT_EQ(t.DragWidth(), 200);
  EXPECT_EQ(t.DragImageKind(), TLTDragImageKind::diComplete);
  EXPECT_EQ(t.DragOperations(), doCopy | doMove);
  EXPECT_EQ(t.DragType(), TLTDragType::dtOLE);
  EXPECT_EQ(t.DrawSelectionMode(), TLTDrawSelectionMode::smDottedRectangle);
  EXPECT_EQ(t.EditDelay(), 1000u);
  EXPECT_EQ(t.EditorsTextLayout(), TTextLayout::tlTop);
  EXPECT_EQ(t.HintAnimation(), THintAnimationType::hatSystemDefault);
  EXPECT_TRUE(t.HintExEditor().empty());
  EXPECT_EQ(t.HintMode(), TLTHintMode::hmDefault);
  EXPECT_EQ(t.HotCursor(), crDefault);
  EXPECT_EQ(t.Images(), nullptr);
  EXPECT_EQ(t.Images1(), nullptr);
  EXPECT_EQ(t.StateImages(), nullptr);
  EXPECT_EQ(t.IncrementalSearch(), TLTIncrementalSearch::isNone);
  EXPECT_EQ(t.IncrementalSearchDirection(), TLTSearchDirection::sdForward);
  EXPECT_EQ(t.IncrementalSearchStart(), TLTSearchStart::ssFocusedNode);
  EXPECT_EQ(t.IncrementalSearchTimeout(), 1000u);
  EXPECT_EQ(t.Indent(), 18u);
  EXPECT_EQ(t.LineMode(), TLTLineMode::lmNormal);
  EXPECT_EQ(t.LineStyle(), TLTLineStyle::lsDotted);
  EXPECT_EQ(t.Margin(), 4);
  EXPECT_EQ(t.NodeAlignment(), TLTNodeAlignment::naProportional);
  EXPECT_EQ(t.NodeDataSize(), -1);
  EXPECT_EQ(t.RootNodeCount(), 0u);
  EXPECT_EQ(t.SelectionBlendFactor(), 128);
  EXPECT_EQ(t.SelectionCurveRadius(), 0u);
  EXPECT_EQ(t.TextMargin(), 4);
  EXPECT_EQ(t.TextMargin_ExEditor(), 0);
  EXPECT_FALSE(t.WantTabs());
  EXPECT_FALSE(t.Highlighted());
  EXPECT_FALSE(t.HighlightSelected());
  EXPECT_TRUE(t.FocusSearchResultSelection());
  EXPECT_EQ(t.SearchMaxResults(), 0);
  EXPECT_FALSE(t.FocusWillChange());
  EXPECT_EQ(t.FocusedColumn(), NoColumn);
  EXPECT_EQ(t.EditColumn(), NoColumn);
  EXPECT_EQ(t.LastEditorNavigationKey(), 4);
  EXPECT_TRUE(t.SearchBuffer().empty());
  EXPECT_NE(t.StringManager(), nullptr);
  // The root and the header.
  EXPECT_EQ(t.RootNode()->States, 0xE1);
  EXPECT_EQ(t.RootNode()->TotalHeight, 18u);
  EXPECT_EQ(t.Header().SortColumn(), NoColumn);
  EXPECT_EQ(t.Header().MainColumn(), NoColumn);  // no columns yet
  EXPECT_EQ(t.Header().Options(), NewHeaderOptions);
  EXPECT_EQ(t.Header().Height(), 22u);
}

TEST(TreeControlTest, DefaultNodeHeightZeroGivesTheStandardHeight) {
  struct Case {
    bool internalObjects;
    uint32_t expected;
  } cases[] = {{false, 18}, {true, 24}};
  for (const Case& c : cases) {
    TLatticeStringTree t(nullptr);
    if (c.internalObjects) t.TreeOptions().SetMiscOptions(t.TreeOptions().MiscOptions() | toUseInternalObjects);
    t.SetDefaultNodeHeight(30);
    uint32_t before = t.RootNode()->TotalHeight;
    t.SetDefaultNodeHeight(0);
    EXPECT_EQ(t.DefaultNodeHeight(), c.expected);
    EXPECT_EQ(t.RootNode()->TotalHeight, before - 30 + c.expected);
    EXPECT_TRUE(t.HasState(tsNeedScale));
  }
}

TEST(TreeControlTest, NodeDataSizeRebuildsTheNodes) {
  TLatticeStringTree t(nullptr);
  t.SetNodeDataSize(-5);
  EXPECT_EQ(t.NodeDataSize(), -1);
  t.SetNodeDataSize(sizeof(int));
  t.SetRootNodeCount(3);
  *t.GetNodeData<int>(t.GetFirst()) = 42;
  t.TreeOptions().SetMiscOptions(t.TreeOptions().MiscOptions() | toReadOnly);
  t.SetNodeDataSize(64);  // read-only or not, no node keeps the old size
  EXPECT_EQ(t.RootNodeCount(), 3u);
  EXPECT_EQ(*t.GetNodeData<int>(t.GetFirst()), 0);
  EXPECT_TRUE(t.TreeOptions().MiscOptions() & toReadOnly);
}

TEST(TreeControlTest, RootNodeCountStoredWhileLoadingIsCreatedByLoaded) {
  TLatticeStringTree t(nullptr);
  t.BeginLoad();
  t.SetRootNodeCount(10);
  t.TreeOptions().SetMiscOptions(t.TreeOptions().MiscOptions() | toReadOnly);
  EXPECT_EQ(t.RootNode()->ChildCount, 0u);
  EXPECT_EQ(t.RootNodeCount(), 10u);
  t.EndLoad();
  EXPECT_EQ(t.RootNode()->ChildCount, 10u);
  EXPECT_EQ(t.RootNode()->TotalCount, 11u);
  EXPECT_TRUE(t.TreeOptions().MiscOptions() & toReadOnly);
  EXPECT_FALSE(t.HasState(tsNeedRootCountUpdate));
}

TEST(TreeControlTest, RemovedImageListsAreForgotten) {
  TLatticeStringTree t(nullptr);
  auto* images = new TImageList(nullptr);
  auto* checks = new TImageList(nullptr);
  t.SetImages(images);
  t.SetStateImages(images);
  t.SetCustomCheckImages(checks);
  t.SetCheckImageKind(TCheckImageKind::ckCustom);
  EXPECT_EQ(t.CheckImages(), checks);
  delete checks;
  EXPECT_EQ(t.CustomCheckImages(), nullptr);
  EXPECT_EQ(t.CheckImageKind(), TCheckImageKind::ckLightCheck);
  EXPECT_EQ(t.CheckImages(), nullptr);
  delete images;
  EXPECT_EQ(t.Images(), nullptr);
  EXPECT_EQ(t.StateImages(), nullptr);
}

TEST(TreeControlTest, ImageListChangesRepaint) {
  TLatticeStringTree t(nullptr);
  TImageList images(nullptr);
  t.SetImages(&images);
  t.HandleNeeded();
  ValidateRect(t.Handle(), nullptr);
  TBitmap bmp(16, 16);
  images.Add(bmp, nullptr);
  TRect r;
  EXPECT_TRUE(GetUpdateRect(t.Handle(), &r, false));
  t.SetImages(nullptr);
}

TEST(TreeControlTest, DialogCodeAndFixedAnswers) {
  TLatticeStringTree t(nullptr);
  EXPECT_EQ(t.Perform(WM_GETDLGCODE, 0, 0), 0x81);
  t.SetWantTabs(true);
  EXPECT_EQ(t.Perform(WM_GETDLGCODE, 0, 0), 0x83);
  t.HandleNeeded();
  EXPECT_EQ(t.Perform(WM_ERASEBKGND, 0, 0), 1);
  EXPECT_EQ(t.Perform(CM_BASE + 2000, 0, 0), 1);
}

TEST(TreeControlTest, TheHeaderLivesInTheNonClientArea) {
  TLatticeStringTree t(nullptr);
  t.HandleNeeded();
  int32_t plain = t.ClientHeight();
  t.Header().SetOptions(t.Header().Options() | hoVisible);
  t.RecreateWnd();
  EXPECT_EQ(t.ClientHeight(), plain - 22);
  t.Header().SetOptions(t.Header().Options() & ~hoVisible);
  t.RecreateWnd();
  EXPECT_EQ(t.ClientHeight(), plain);
}

TEST_F(TreeFixture, TreeViewItemQueries) {
  PLatticeNode a = Add(nullptr, 1);
  PLatticeNode a1 = Add(a, 2);
  PLatticeNode b = Add(nullptr, 3);
  tree->ToggleExpanded(a);
  auto next = [&](platform::WPARAM code, PLatticeNode n) {
    return reinterpret_cast<PLatticeNode>(tree->Perform(TVM_GETNEXTITEM, code, reinterpret_cast<platform::LPARAM>(n)));
  };
  struct Case {
    platform::WPARAM code;
    PLatticeNode ref;
    PLatticeNode expected;
  } cases[] = {
      {TVGN_ROOT, nullptr, a},        {TVGN_NEXT, a, b},          {TVGN_PREVIOUS, b, a},
      {TVGN_PARENT, a1, a},           {TVGN_PARENT, a, nullptr},  {TVGN_CHILD, a, a1},
      {TVGN_FIRSTVISIBLE, nullptr, a}, {TVGN_NEXTVISIBLE, a, a1}, {TVGN_PREVIOUSVISIBLE, b, a1},
      {TVGN_DROPHILITE, nullptr, nullptr}, {TVGN_LASTVISIBLE, nullptr, b},
      {TVGN_NEXT, nullptr, nullptr},  {TVGN_PARENT, nullptr, nullptr}, {TVGN_CHILD, nullptr, nullptr},
      {TVGN_NEXTVISIBLE, nullptr, nullptr}, {99, a, nullptr},
  };
  for (const Case& c : cases) EXPECT_EQ(next(c.code, c.ref), c.expected) << c.code;
  tree->SetFocusedNode(b);
  EXPECT_EQ(next(TVGN_CARET, nullptr), b);

  tree->AddToSelection(a);
  tree->OnGetImageIndex = [](TBaseLatticeTree*, PLatticeNode, TLTImageKind kind, TLTImageType type, TColumnIndex,
                             bool&, int32_t& index) {
    if (kind == TLTImageKind::ikNormal) index = type == TLTImageType::itNormal ? 3 : index + 1;
    if (kind == TLTImageKind::ikState) index = 1;
  };
  char buf[5];
  TVITEMA item;
  item.mask = TVIF_HANDLE | TVIF_CHILDREN | TVIF_STATE | TVIF_TEXT | TVIF_IMAGE;
  item.hItem = a;
  item.pszText = buf;
  item.cchTextMax = sizeof buf;
  EXPECT_EQ(tree->Perform(TVM_GETITEMA, 0, reinterpret_cast<platform::LPARAM>(&item)), 1);
  EXPECT_EQ(item.cChildren, 1);
  EXPECT_STREQ(buf, "Item");  // "Item 1" cut to the buffer
  EXPECT_EQ(item.iImage, 4);  // the value left after both image lists were asked
  EXPECT_EQ(item.stateMask, 0xFF2Fu);
  EXPECT_EQ(item.state, TVIS_SELECTED | TVIS_EXPANDED | (2u << 12));
  item.mask = TVIF_CHILDREN;  // without TVIF_HANDLE nothing is answered
  EXPECT_EQ(tree->Perform(TVM_GETITEMA, 0, reinterpret_cast<platform::LPARAM>(&item)), 0);
}

TEST_F(TreeFixture, ToggleSelectionRangeMessage) {
  tree->TreeOptions().SetSelectionOptions(toMultiSelect);
  PLatticeNode a = Add(nullptr, 1), b = Add(nullptr, 2), c = Add(nullptr, 3);
  tree->SetSelected(a, true);
  tree->Perform(WM_TOGGLESELECTIONRANGE, reinterpret_cast<platform::WPARAM>(a), reinterpret_cast<platform::LPARAM>(c));
  EXPECT_EQ(tree->GetSortedSelection(false), (TNodeArray{a, b, c}));
  tree->Perform(WM_TOGGLESELECTIONRANGE, 0, reinterpret_cast<platform::LPARAM>(c));  // needs both nodes
  EXPECT_EQ(tree->SelectedCount(), 3u);
}

TEST_F(TreeFixture, StringTreeTexts) {
  PLatticeNode a = Add(nullptr, 7);
  EXPECT_EQ(tree->Text(a, 0), u"Item 7");
  tree->OnGetText = nullptr;
  EXPECT_EQ(tree->Text(a, 0), u"Node Cell");
  tree->TreeOptions().SetStringOptions(tree->TreeOptions().StringOptions() & ~toUseDefaultText);
  EXPECT_EQ(tree->Text(a, 0), u"");
  std::u16string got;
  tree->OnNewText = [&](TBaseLatticeTree*, PLatticeNode, TColumnIndex, const std::u16string& t) { got = t; };
  tree->SetCellText(a, 0, u"new");
  EXPECT_EQ(got, u"new");
  // The string tree's own node area lies before the user data.
  EXPECT_EQ(tree->InternalDataOffset(), sizeof(TLatticeNode));
  EXPECT_EQ(tree->TotalInternalDataSize(), sizeof(void*));
  EXPECT_EQ(static_cast<uint8_t*>(tree->GetNodeData(a)) - reinterpret_cast<uint8_t*>(a),
            static_cast<std::ptrdiff_t>(sizeof(TLatticeNode) + sizeof(void*)));
}

class ScalingTree : public TLatticeStringTree {
 public:
  ScalingTree() : TLatticeStringTree(nullptr) {}
  void Scale(int32_t m, int32_t d) { ChangeScale(m, d); }
};

TEST(TreeControlTest, FormScalingScalesTheNodeHeightWhenAsked) {
  ScalingTree t;
  t.Scale(2, 1);
  EXPECT_EQ(t.DefaultNodeHeight(), 18u);
  t.TreeOptions().SetAutoOptions(t.TreeOptions().AutoOptions() | toAutoChangeScale);
  t.Scale(3, 2);
  EXPECT_EQ(t.DefaultNodeHeight(), 27u);
}

TEST(TreeControlTest, AlignmentReachesTheColumnsThatFollowIt) {
  TLatticeStringTree t(nullptr);
  TLatticeTreeColumn* follows = t.Header().Columns().Add();
  TLatticeTreeColumn* own = t.Header().Columns().Add();
  own->SetAlignment(TAlignment::taCenter);
  t.SetAlignment(TAlignment::taRightJustify);
  EXPECT_EQ(follows->Alignment(), TAlignment::taRightJustify);
  EXPECT_EQ(own->Alignment(), TAlignment::taCenter);
  EXPECT_THROW(t.Header().Columns().Items(5), ELatticeTreeError);
}

TEST(TreeControlTest, ClipboardFormatsCopyNamesInOrder) {
  TLatticeStringTree t(nullptr);
  TClipboardFormats f;
  f.Add("CSV");
  f.Add("HTML Format");
  t.ClipboardFormats().Add("old");
  t.SetClipboardFormats(f);
  ASSERT_EQ(t.ClipboardFormats().Count(), 2);
  EXPECT_EQ(t.ClipboardFormats().Names(0), "CSV");
  EXPECT_EQ(t.ClipboardFormats().Names(1), "HTML Format");
}

TEST(TreeControlTest, TheCacheWorkerChangesStatesByMessage) {
  TLatticeStringTree t(nullptr);
  t.Perform(WM_CHANGESTATE, 0x2 | 0x4, 0x1);
  EXPECT_TRUE(t.HasState(tsUseCache));
  EXPECT_TRUE(t.HasState(tsValidating));
  EXPECT_FALSE(t.HasState(tsStopValidation));
  t.Perform(WM_CHANGESTATE, 0x8, 0x4 | 0x2);
  EXPECT_TRUE(t.HasState(tsValidationNeeded));
  EXPECT_FALSE(t.HasState(tsValidating | tsUseCache));
}

TEST(TreeControlTest, IncrementalSearchNoneClearsTheSearch) {
  TLatticeStringTree t(nullptr);
  t.SetIncrementalSearch(TLTIncrementalSearch::isAll);
  t.SetIncrementalSearch(TLTIncrementalSearch::isNone);
  EXPECT_TRUE(t.SearchBuffer().empty());
  EXPECT_EQ(t.IncrementalSearch(), TLTIncrementalSearch::isNone);
}

}  // namespace
}  // namespace treetest
