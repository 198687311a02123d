// Node positions, hit tests, the position cache and its worker thread.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>

#include "platform/gui/winapi.h"
#include "platform/messages.h"
#include "platform/sync.h"
#include "tree_helpers.h"

namespace treetest {
namespace {

using namespace platform::gui;

// Checks how the tree maps pixels to nodes and back, both for small trees and through the position
// cache that a worker thread builds for more than 2000 visible nodes. PositionTest supplies a tree
// of fixed size, with AddRoots and Nth to build and find rows. Tests that read the cache first
// call WaitForCache, which processes messages until tsUseCache is set. A later change to the nodes
// takes the cache out of use again, so the order of change, wait and read matters. Expected tops
// are multiples of the 18-pixel row height.
class PositionTest : public TreeFixture {
 protected:
  void SetUp() override {
    TreeFixture::SetUp();
    tree->SetBounds(0, 0, 200, 100);
  }
  void AddRoots(int n) {
    tree->BeginUpdate();
    for (int i = 0; i < n; ++i) Add(nullptr, i);
    tree->EndUpdate();
  }
  // Counts visible rows, not roots, so an index shifts when a node is expanded: with root 1 open,
  // Nth(2) is its child and Nth(3) is the third root. It walks from the first node on each call.
  PLatticeNode Nth(int i) {
    PLatticeNode n = tree->GetFirst();
    while (i-- > 0) n = tree->GetNextVisible(n);
    return n;
  }
};

TEST_F(PositionTest, GetNodeAtRowsAndLimits) {
  AddRoots(3);
  PLatticeNode child = Add(Nth(1), 10);
  tree->SetExpanded(Nth(1), true);
  // Rows: 0 root0, 18 root1, 36 child, 54 root2.
  int32_t top = -1;
  // A point above the first row is answered with the first row, not with null.
  EXPECT_EQ(tree->GetNodeAt(0, -5, true, top), Nth(0));
  EXPECT_EQ(top, 0);
  EXPECT_EQ(tree->GetNodeAt(0, 40, true, top), child);
  EXPECT_EQ(top, 36);
  // Four rows end at 4 * 18 = 72, so 71 is the last pixel of the last row and 72 already finds
  // nothing.
  EXPECT_EQ(tree->GetNodeAt(0, 71, true, top), Nth(3));
  EXPECT_EQ(top, 54);
  EXPECT_EQ(tree->GetNodeAt(0, 72, true, top), nullptr);
  tree->SetExpanded(Nth(1), false);
  EXPECT_EQ(tree->GetNodeAt(0, 40, true, top), Nth(2));
  EXPECT_EQ(top, 36);
}

TEST_F(PositionTest, DisplayRectOfRowsAndHiddenNodes) {
  AddRoots(3);
  PLatticeNode child = Add(Nth(2), 10);
  TRect r = tree->GetDisplayRect(Nth(1), NoColumn, false);
  EXPECT_EQ(r, TRect(0, 18, tree->ClientWidth(), 36));
  EXPECT_TRUE(tree->GetDisplayRect(child, NoColumn, false).IsEmpty()) << "collapsed parent";
  tree->SetExpanded(Nth(2), true);
  EXPECT_EQ(tree->GetDisplayRect(child, NoColumn, false).Top, 54);
  // Text only: margin + one indent per level with toShowRoot.
  TRect t = tree->GetDisplayRect(child, NoColumn, true, true);
  EXPECT_EQ(t.Left, 4 + 2 * 18);
}

// The flags are compared for equality, so a case must name every flag the hit reports.
struct HitCase {
  const char* name;
  int32_t x, y;
  THitPositions expected;
  int row;  // -1 = no node
};

TEST_F(PositionTest, HitTestsAroundAndInsideRows) {
  AddRoots(2);
  PLatticeNode parent = Nth(0);
  // The child gives the first root its button but adds no row, as the root stays collapsed. The
  // second root is a leaf, so the same x = 9 reports only the row there.
  Add(parent, 5);
  // Two rows of 18, the rest of the client area is empty.
  int32_t w = tree->ClientWidth(), h = tree->ClientHeight();
  ASSERT_GT(h, 50);
  const HitCase cases[] = {
      {"above", 10, -1, hpAbove, -1},
      {"left of client", -1, 5, hpLeftOfClient, -1},
      {"right of client", w + 1, 5, hpRightOfClient, -1},
      {"below the client", 10, h + 1, hpBelow, -1},
      {"below the rows", 10, 50, hpNowhere, -1},
      {"on the button", 9, 9, hpOnRow | hpOnButton, 0},
      {"indent of a leaf", 9, 27, hpOnRow, 1},
      {"on the label", 40, 9, hpOnRow | hpOnLabel, 0},
  };
  for (const HitCase& c : cases) {
    THitInfo hit;
    tree->GetHitTestInfoAt(c.x, c.y, true, hit);
    EXPECT_EQ(hit.HitPositions, c.expected) << c.name;
    EXPECT_EQ(hit.HitNode, c.row < 0 ? nullptr : Nth(c.row)) << c.name;
  }
}

TEST_F(PositionTest, HitTestOnCheckBoxAndColumns) {
  AddRoots(1);
  tree->TreeOptions().SetMiscOptions(tree->TreeOptions().MiscOptions() | toCheckSupport);
  Nth(0)->CheckType = 2;
  THitInfo hit;
  // Indent 18 (show root), margin 4, check image 16 + 2.
  tree->GetHitTestInfoAt(18 + 4 + 10, 5, true, hit);
  EXPECT_EQ(hit.HitPositions, hpOnRow | hpOnCheckBox);
  tree->GetHitTestInfoAt(18 + 4 + 18 + 1, 5, true, hit);
  EXPECT_EQ(hit.HitPositions, hpOnRow | hpOnLabel);

  tree->Header().Columns().Add()->SetWidth(60);
  tree->Header().Columns().Add()->SetWidth(50);
  // The columns cover 0 to 59 and 60 to 109. x = 70 is in the second, where the label begins
  // without a check box; x = 150 is past both and counts as nowhere, although y is within a row.
  tree->GetHitTestInfoAt(70, 5, true, hit);
  EXPECT_EQ(hit.HitColumn, 1);
  EXPECT_EQ(hit.HitPositions, hpOnRow | hpOnLabel);
  tree->GetHitTestInfoAt(150, 5, true, hit);
  EXPECT_EQ(hit.HitColumn, InvalidColumn);
  EXPECT_EQ(hit.HitPositions, hpNowhere);
}

// Pumps the GUI thread's messages until the tree uses its cache.
bool WaitForCache(TBaseLatticeTree& t) {
  // Nothing sets this event; waiting on it only gives the worker time between rounds of message
  // handling. The loop gives up after 2000 rounds, so a cache that never comes fails the caller's
  // assertion instead of hanging.
  platform::TEvent never(true, false);
  for (int i = 0; i < 2000 && !t.HasState(tsUseCache); ++i) {
    platform::detail::WaitServingSends(&never, 10);
    platform::ProcessMessages();
  }
  return t.HasState(tsUseCache);
}

TEST_F(PositionTest, CacheAbsentAt2000VisibleNodesPresentAt2001) {
  tree->HandleNeeded();
  tree->SetRootNodeCount(2000);
  tree->InvalidateCache();
  platform::TEvent never(true, false);
  // An absence can't be waited for, so a fixed number of rounds gives a wrongly started validation
  // time to show itself.
  for (int i = 0; i < 20; ++i) {
    platform::detail::WaitServingSends(&never, 10);
    platform::ProcessMessages();
  }
  EXPECT_FALSE(tree->HasState(tsUseCache));
  EXPECT_EQ(tree->PositionCacheCount(), 0u);

  tree->AddChild(nullptr);
  ASSERT_TRUE(WaitForCache(*tree));
  // One entry stands for each 2000 visible nodes, here nodes 0 and 2000, and a final one closes
  // the list. Node 2000 is also the last node, so it appears twice: with its own top, 36000, and
  // with the end of all rows, 36018.
  ASSERT_EQ(tree->PositionCacheCount(), 3u);
  const TCache& cache = tree->PositionCache();
  PLatticeNode last = tree->GetLast();
  EXPECT_EQ(cache[0].Node, tree->GetFirst());
  EXPECT_EQ(cache[0].AbsoluteTop, 0u);
  EXPECT_EQ(cache[1].Node, last);
  EXPECT_EQ(cache[1].AbsoluteTop, 2000u * 18);
  EXPECT_EQ(cache[2].Node, last);
  EXPECT_EQ(cache[2].AbsoluteTop, 2001u * 18);
  // Any change takes the cache out of use.
  tree->SetNodeHeight(tree->GetFirst(), 20);
  EXPECT_FALSE(tree->HasState(tsUseCache));
}

TEST_F(PositionTest, WorkerValidatesAndLookupsAgreeWithTheWalk) {
  tree->HandleNeeded();
  tree->SetRootNodeCount(5000);
  PLatticeNode mid = tree->AddChild(Nth(3000));
  tree->SetExpanded(Nth(3000), true);
  ASSERT_TRUE(WaitForCache(*tree));
  EXPECT_EQ(tree->PositionCacheCount(), 4u);  // ceil(5001 / 2000) + final
  int32_t top = 0;
  // The false asks in content coordinates, so the scroll offset plays no part. Row 3001 starts at
  // 54018, and the 3 extra pixels still fall inside it.
  EXPECT_EQ(tree->GetNodeAt(0, 3001 * 18 + 3, false, top), mid);
  EXPECT_EQ(top, 3001 * 18);
  // Expanding scrolled the new child into view (toAutoScrollOnExpand); in content coordinates:
  EXPECT_EQ(tree->GetDisplayRect(mid, NoColumn, false).Top - tree->OffsetY(), 3001 * 18);
  EXPECT_EQ(tree->GetNodeAt(0, 4500 * 18, false, top), Nth(4500));
  EXPECT_FALSE(tree->HasState(tsValidating));
}

TEST_F(PositionTest, AddChildDuringValidationIsClean) {
  tree->HandleNeeded();
  // So many nodes make it likely that the worker is still walking them when the children are
  // added.
  tree->SetRootNodeCount(200000);
  // Validation starts in the background; the structure changes meanwhile.
  tree->InvalidateCache();
  for (int i = 0; i < 50; ++i) tree->AddChild(nullptr);
  EXPECT_FALSE(tree->HasState(tsValidating));
  ASSERT_TRUE(WaitForCache(*tree));
  // The final entry holds the total height, so it would come out short if the cache in use had
  // missed any of the 50 added rows.
  EXPECT_EQ(tree->PositionCache()[tree->PositionCacheCount() - 1].AbsoluteTop, 200050u * 18);
}

TEST(PositionWorkerTest, TreeFreedWhileQueuedOrValidating) {
  // The moment at which the tree is freed relative to the worker's progress varies, so several
  // rounds are run. No messages are processed here: freeing the tree has to finish without them,
  // and passing means only that it does.
  for (int round = 0; round < 5; ++round) {
    auto t = std::make_unique<TLatticeStringTree>(nullptr);
    t->HandleNeeded();
    t->SetRootNodeCount(100000);
    t->InvalidateCache();
    t.reset();  // the worker lets go of the tree before it is freed
  }
  SUCCEED();
}

TEST_F(PositionTest, MessagesRefuseForeignNodes) {
  AddRoots(2);
  tree->HandleNeeded();
  TLatticeStringTree other(nullptr);
  other.SetRootNodeCount(1);
  // A live node of another tree, so the refusals below rest on whose node it is, not on a null
  // pointer.
  PLatticeNode foreign = other.GetFirst();

  TRect r;
  // TVM_GETITEMRECT takes the item handle in the first bytes of the same rectangle that it fills
  // with the answer.
  std::memcpy(&r, &foreign, sizeof(foreign));
  EXPECT_EQ(platform::SendMessage(tree->Handle(), TVM_GETITEMRECT, 0, reinterpret_cast<platform::LPARAM>(&r)), 0);
  PLatticeNode own = Nth(1);
  std::memcpy(&r, &own, sizeof(own));
  // Must succeed before r is read; otherwise its bytes would still be those of the node pointer.
  ASSERT_EQ(platform::SendMessage(tree->Handle(), TVM_GETITEMRECT, 0, reinterpret_cast<platform::LPARAM>(&r)), 1);
  EXPECT_EQ(r.Top, 18);

  TVITEMA item;
  item.mask = TVIF_HANDLE | TVIF_STATE;
  item.hItem = foreign;
  EXPECT_EQ(platform::SendMessage(tree->Handle(), TVM_GETITEMA, 0, reinterpret_cast<platform::LPARAM>(&item)), 0);
  EXPECT_EQ(platform::SendMessage(tree->Handle(), TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<platform::LPARAM>(foreign)),
            0);
  EXPECT_EQ(platform::SendMessage(tree->Handle(), TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<platform::LPARAM>(Nth(0))),
            reinterpret_cast<platform::LRESULT>(Nth(1)));
}

TEST_F(PositionTest, OffsetsAreClampedAndReportScrolls) {
  tree->HandleNeeded();
  AddRoots(20);  // 360 pixels of rows in a smaller client
  const int32_t h = tree->ClientHeight();
  std::vector<std::pair<int, int>> scrolls;
  tree->OnScroll = [&](TBaseLatticeTree*, int32_t dx, int32_t dy) { scrolls.push_back({dx, dy}); };
  // The lowest offset is the client height less the 360 pixels of rows, so -1000 stops there. The
  // request for -2000 ends at the same offset, changes nothing and returns false without an event,
  // which leaves two scrolls for three calls.
  EXPECT_TRUE(tree->DoSetOffsetXY({0, -1000}, TBaseLatticeTree::suoAll));
  EXPECT_EQ(tree->OffsetY(), h - 360);
  EXPECT_FALSE(tree->DoSetOffsetXY({0, -2000}, TBaseLatticeTree::suoAll));
  EXPECT_TRUE(tree->DoSetOffsetXY({0, 50}, TBaseLatticeTree::suoAll));
  EXPECT_EQ(tree->OffsetY(), 0);
  ASSERT_EQ(scrolls.size(), 2u);
  EXPECT_EQ(scrolls[0], std::make_pair(0, h - 360));
  int32_t top = 0;
  // An offset of -36 moves two rows out of view. With true, the point and the returned top are
  // relative to the window, so the third row is found at 0.
  tree->DoSetOffsetXY({0, -36}, TBaseLatticeTree::suoAll);
  EXPECT_EQ(tree->GetNodeAt(0, 0, true, top), Nth(2));
  EXPECT_EQ(top, 0);
}

}  // namespace
}  // namespace treetest
