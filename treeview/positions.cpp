// Node positions, hit tests, the scroll offsets and the position cache with
// its worker thread (one for all trees of the process).
#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/gui/forms.h"
#include "platform/messages.h"
#include "platform/sync.h"
#include "platform/thread.h"
#include "treeview/basetree.h"
#include "uikit/strings.h"

namespace treeview {

using namespace platform::gui;

namespace {
// Serves twice: the spacing of the cache entries in visible nodes, and the size a tree must exceed
// before a cache is built at all.
constexpr uint32_t kCacheThreshold = 2000;

// Bits of the state bytes of WM_CHANGESTATE.
constexpr uintptr_t kStopValidation = 1, kUseCache = 2, kValidating = 4, kValidationNeeded = 8;
}  // namespace

// The worker that validates the position caches of all trees. A tree is
// claimed under FLock (FCurrent) before anything is done with it, and a tree
// that goes away waits until the worker has let it go.
class TWorkerThread {
 public:
  // The first reference starts the thread and the last Release ends it. The count and the pointer
  // change together under RefLock, so two callers cannot both create a worker.
  static void AddRef() {
    std::lock_guard<std::mutex> g(RefLock());
    if (Count()++ == 0) Instance() = new TWorkerThread();
  }
  static void Release() {
    // The pointer is swapped out under the lock but deleted after it is dropped: the destructor
    // joins the thread, which may take as long as a running validation, and RefLock should not be
    // held that long.
    TWorkerThread* worker = nullptr;
    {
      std::lock_guard<std::mutex> g(RefLock());
      if (--Count() == 0) std::swap(worker, Instance());
    }
    delete worker;
  }
  static TWorkerThread* Get() { return Instance(); }

  // The stop marks left by an earlier InterruptValidation are cleared before the tree is queued;
  // otherwise Execute would find FStopValidation still set and give up at once. A tree that
  // already waits is not queued a second time.
  void AddTree(TBaseLatticeTree* tree) {
    tree->DoStateChange(0, tsStopValidation);
    tree->FStopValidation.store(false);
    {
      std::lock_guard<std::mutex> g(FLock);
      if (std::find(FWaiting.begin(), FWaiting.end(), tree) == FWaiting.end()) FWaiting.push_back(tree);
    }
    FWork.Set();
  }

  // Removes a waiting tree; true when the worker holds it right now.
  bool RemoveTree(TBaseLatticeTree* tree) {
    std::lock_guard<std::mutex> g(FLock);
    FWaiting.erase(std::remove(FWaiting.begin(), FWaiting.end(), tree), FWaiting.end());
    return FCurrent == tree;
  }

  // GUI thread: waits until the worker has let the tree go, serving the
  // state messages it sends meanwhile.
  void WaitForRelease(TBaseLatticeTree* tree) {
    // FReleased is shared by all trees, so a wake-up may mean that another tree was let go; hence
    // the test of FCurrent is repeated after each wait. The wait has to serve sent messages
    // because the worker blocks in SendMessage until this thread answers, and a plain wait would
    // leave both threads waiting for each other.
    for (;;) {
      {
        std::lock_guard<std::mutex> g(FLock);
        if (FCurrent != tree) return;
      }
      platform::detail::WaitServingSends(&FReleased, platform::INFINITE);
    }
  }

 private:
  TWorkerThread() : FWork(false, false), FReleased(false, false) {
    // Started in the body rather than the initializer list, so that the members Execute uses are
    // built before the thread runs.
    FThread = std::thread([this] { Execute(); });
  }
  ~TWorkerThread() {
    // The flag goes up before the event is set, so the woken thread sees it and leaves its loop.
    // Trees still waiting in the queue are not validated any more.
    FTerminated.store(true);
    FWork.Set();
    FThread.join();
  }
  static std::mutex& RefLock() {
    static std::mutex m;
    return m;
  }
  static int& Count() {
    static int count = 0;
    return count;
  }
  static TWorkerThread*& Instance() {
    static TWorkerThread* instance = nullptr;
    return instance;
  }

  // The states are changed by a message to the tree's window, so the thread that owns the window
  // makes the change. The call returns after the message is handled. The handle is read once, so
  // the test and the send use the same value; without a window nothing is sent.
  static void SendStates(TBaseLatticeTree* tree, uintptr_t enter, uintptr_t leave) {
    platform::HWND wnd = tree->FWorkerWindow.load();
    if (wnd) platform::SendMessage(wnd, WM_CHANGESTATE, enter, static_cast<platform::LPARAM>(leave));
  }

  void Execute() {
    uikit::SetThreadName("LatticeTrees - TWorkerThread : TThread",
                         static_cast<int32_t>(platform::GetCurrentThreadId()));
    while (!FTerminated.load()) {
      FWork.WaitFor(platform::INFINITE);
      if (FTerminated.load()) break;
      TBaseLatticeTree* tree = nullptr;
      {
        // Taking the tree from the queue and noting it in FCurrent happen under one lock, so
        // RemoveTree finds the tree either waiting or current and cannot miss it in between.
        std::lock_guard<std::mutex> g(FLock);
        if (!FWaiting.empty()) {
          tree = FWaiting.front();
          FWaiting.pop_front();
          FCurrent = tree;
        }
        // One pass serves one tree, so the event is set again while others wait; the next pass
        // then starts without a new AddTree.
        if (!FWaiting.empty()) FWork.Set();
      }
      // The queue can be empty after a wake-up, when RemoveTree took the tree out before the
      // worker got to it.
      if (!tree) continue;
      SendStates(tree, kValidating, kUseCache);
      bool ok = false;
      try {
        std::lock_guard<platform::TCriticalSection> g(FValidationLock);
        // A stop may have been asked for between the claim and this point, so the flag is tested
        // again before the tree's nodes are touched.
        if (!tree->FStopValidation.load()) ok = tree->ValidateCache();
      } catch (...) {
        // An exception counts as an unfinished cache; let out of the thread function it would end
        // the process.
        ok = false;
      }
      // Success turns the cache on and clears the need for validation. Otherwise that need stays
      // set and the cache stays off. The message goes out while FCurrent still names the tree,
      // because WaitForRelease keeps the tree's owner waiting until then.
      SendStates(tree, ok ? kUseCache : 0, kStopValidation | kValidating | (ok ? kValidationNeeded : 0));
      {
        std::lock_guard<std::mutex> g(FLock);
        // Cleared before FReleased is set: a waiter woken first would still find its tree here and
        // go back to waiting.
        FCurrent = nullptr;
      }
      FReleased.Set();
    }
  }

  std::mutex FLock;
  std::deque<TBaseLatticeTree*> FWaiting;
  // Guarded by FLock. Holds the tree from the claim until its last state message has been
  // answered; null in between.
  TBaseLatticeTree* FCurrent = nullptr;
  platform::TCriticalSection FValidationLock;
  platform::TEvent FWork;
  platform::TEvent FReleased;
  std::atomic<bool> FTerminated{false};
  std::thread FThread;
};

void WorkerAddRef() { TWorkerThread::AddRef(); }
void WorkerRelease() { TWorkerThread::Release(); }

// ---- Cache -----------------------------------------------------------------------

void TBaseLatticeTree::MarkCacheForValidation() { DoStateChange(tsValidationNeeded, tsUseCache); }

// Drops the cache and queues the tree for a new one when it needs validation and is large enough.
// The interruption comes first, since ValidateCache fills the same array on the worker thread and
// must have ended before it is cleared. Inside an update nothing happens.
void TBaseLatticeTree::InvalidateCache() {
  if (FUpdateCount != 0) return;
  InterruptValidation();
  FVisibleCacheCount = 0;
  FPositionCache.clear();
  // Only a tree with a window can receive the worker's state changes.
  if (HasState(tsValidationNeeded) && !HasState(tsDestroyPending) && FVisibleCount > kCacheThreshold &&
      HandleAllocated()) {
    if (TWorkerThread* worker = TWorkerThread::Get()) worker->AddTree(this);
  }
}

// On return the worker neither holds the tree nor has it in the queue. The flag is set before the
// tree is removed, so a running ValidateCache, which tests it at each node, ends soon and the wait
// is short.
void TBaseLatticeTree::InterruptValidation() {
  DoStateChange(tsStopValidation, tsUseCache);
  FStopValidation.store(true);
  TWorkerThread* worker = TWorkerThread::Get();
  if (!worker) return;
  if (worker->RemoveTree(this)) {
    worker->WaitForRelease(this);
    // The interrupted run may still have finished and cleared this state through its last message,
    // so it is set again.
    DoStateChange(tsValidationNeeded);
  }
}

// Runs on the worker thread and walks the visible nodes, adding up their heights. It returns true
// for a complete cache and false for a small tree, a stop or no nodes. A stopped run keeps the
// entries made so far, and a later call goes on from them.
bool TBaseLatticeTree::ValidateCache() {
  if (FStopValidation.load()) return false;
  if (FVisibleCacheCount == 0) FPositionCache.clear();
  if (FVisibleCount <= kCacheThreshold) return false;
  // One entry per 2000 visible nodes and room for the final one.
  uint32_t size = (FVisibleCount + kCacheThreshold - 1) / kCacheThreshold + 1;
  // For 5000 visible nodes the size is 6999 / 2000 + 1 = 4: entries for nodes 0, 2000 and 4000,
  // and the final place.
  FPositionCache.resize(size);
  FVisibleCacheCount = std::min(FVisibleCacheCount, size);
  // Only a complete cache fills the last place (the final entry).
  if (FVisibleCacheCount == size) return true;
  uint32_t index = 0;
  PLatticeNode node = nullptr;
  uint32_t top = 0;
  if (FVisibleCacheCount > 0) {
    // The walk resumes at the last entry made, not after it. As count starts at 0, that entry is
    // written again with the same values and the spacing of 2000 is kept.
    index = FVisibleCacheCount - 1;
    node = FPositionCache[index].Node;
    top = FPositionCache[index].AbsoluteTop;
  } else {
    // The walks here use the NoInit forms, so that no node is initialized from the worker thread.
    node = GetFirstVisibleNoInit();
  }
  uint32_t count = 0;
  PLatticeNode last = nullptr;
  bool stopped = false;
  while (node) {
    if (FStopValidation.load()) {
      stopped = true;
      break;
    }
    if (count % kCacheThreshold == 0) {
      if (index + 1 >= size) break;  // the last place is the final entry's
      FPositionCache[index++] = {node, top};
    }
    top += node->NodeHeight;
    last = node;
    ++count;
    node = GetNextVisibleNoInit(node);
  }
  if (!stopped && last && index < size) FPositionCache[index++] = {last, top};
  FVisibleCacheCount = index;
  return !stopped && index > 0;
}

// Looks for the pointer by walking the tree's nodes, so the cost grows with the tree; null and the
// root give false.
bool TBaseLatticeTree::IsNodeOfTree(PLatticeNode node) const {
  if (!node || IsRoot(node)) return false;
  for (PLatticeNode n = GetFirstNoInit(); n; n = GetNextNoInit(n))
    if (n == node) return true;
  return false;
}

// ---- Positions ---------------------------------------------------------------------

PLatticeNode TBaseLatticeTree::GetNodeAt(int32_t, int32_t y, bool relative, int32_t& nodeTop) {
  // A point above the content counts as the first row. Offsets are zero or negative, so client y
  // 10 at offset -100 becomes 110 in the content.
  if (y < 0) y = 0;
  int64_t absY = relative ? static_cast<int64_t>(y) - FOffsetY : y;
  PLatticeNode node = nullptr;
  int64_t top = 0;
  if (HasState(tsUseCache) && FVisibleCacheCount > 0) {
    // The last entry at or above y.
    auto begin = FPositionCache.begin(), end = begin + FVisibleCacheCount;
    // The search gives the first entry that starts below y, and the one before it is the starting
    // point. With tops 0, 40000 and 80000 and y 50000 it finds 80000 and steps back to 40000.
    auto it = std::upper_bound(begin, end, absY,
                               [](int64_t v, const TCacheEntry& e) { return v < static_cast<int64_t>(e.AbsoluteTop); });
    if (it == begin) {
      node = GetFirstVisibleNoInit();
    } else {
      --it;
      node = it->Node;
      top = it->AbsoluteTop;
    }
  } else {
    node = GetFirstVisibleNoInit();
  }
  PLatticeNode result = nullptr;
  while (node) {
    bool visible = (node->States & vsVisible) != 0;
    if (visible && top + node->TotalHeight > absY) {
      // TotalHeight covers the node with its shown children, NodeHeight its own row. With heights
      // 54 and 18 at top 0, y 30 lies in the node's span but below its row, so the search goes
      // down to the first child with top 18.
      if (absY < top + node->NodeHeight || !node->FirstChild || !(node->States & vsExpanded)) {
        result = node;
        break;
      }
      top += node->NodeHeight;
      node = node->FirstChild;
      continue;
    }
    // A hidden node adds no height and its subtree is skipped. When a node has no next sibling the
    // walk climbs to the nearest parent that has one; the parent's height is not added, as its row
    // and children have been counted already.
    if (visible) top += node->TotalHeight;
    while (node && !node->NextSibling) {
      node = node->Parent;
      if (IsRoot(node)) node = nullptr;
    }
    if (node) node = node->NextSibling;
  }
  nodeTop = static_cast<int32_t>(top + (relative ? FOffsetY : 0));
  return result;
}

int32_t TBaseLatticeTree::DoGetNodeWidth(PLatticeNode, TColumnIndex, TCanvas*) { return 0; }

// Finds the node's top from the cache or by adding heights, sets the sides from the column or the
// whole row, then for textOnly takes off the indent and images and fits the label. Null, the root
// and a node that is not fully visible give an empty rectangle.
TRect TBaseLatticeTree::GetDisplayRect(PLatticeNode node, TColumnIndex column, bool textOnly, bool unclipped) {
  if (!node || IsRoot(node)) return {};
  EnsureInitialized(node);
  if (!IsNodeFullyVisible(node)) return {};
  int64_t top = 0;
  bool found = false;
  if (HasState(tsUseCache) && FVisibleCacheCount > 0) {
    // The last entry not after the node, then forward to it.
    uint32_t lo = 0, hi = FVisibleCacheCount;
    // Relies on the entries being in display order. Afterwards lo is the number of entries at or
    // before the node, so lo - 1 is where the forward walk starts.
    while (lo < hi) {
      uint32_t mid = (lo + hi) / 2;
      if (CompareNodePositions(FPositionCache[mid].Node, node) <= 0)
        lo = mid + 1;
      else
        hi = mid;
    }
    if (lo > 0) {
      PLatticeNode n = FPositionCache[lo - 1].Node;
      top = FPositionCache[lo - 1].AbsoluteTop;
      while (n && n != node) {
        top += n->NodeHeight;
        n = GetNextVisibleNoInit(n);
      }
      found = n == node;
    }
  }
  // The slow way, without a usable cache: the heights of all visible nodes before this one are
  // added, so the cost grows with the node's position.
  if (!found) {
    top = 0;
    for (PLatticeNode n = GetPreviousVisibleNoInit(node); n; n = GetPreviousVisibleNoInit(n)) top += n->NodeHeight;
  }
  int32_t t = static_cast<int32_t>(top);
  TRect r(0, t, std::max(ClientWidth(), FRangeX), t + node->NodeHeight);
  TLatticeTreeColumns& columns = FHeader->Columns();
  bool useColumns = FHeader->UseColumns() && columns.IsValidColumn(column);
  platform::gui::TAlignment alignment = FAlignment;
  bool rtl = UseRightToLeftAlignment();
  if (!useColumns) {
    r.Left += FOffsetX;
    r.Right += FOffsetX;
    r.Top += FOffsetY;
    r.Bottom += FOffsetY;
  } else {
    int32_t left = 0, right = 0;
    columns.GetColumnBounds(column, left, right);
    r.Left = left;
    r.Right = right - 1;
    r.Top += FOffsetY;
    r.Bottom += FOffsetY;
    alignment = columns[column]->Alignment();
  }
  if (textOnly) {
    TColumnIndex main = FHeader->MainColumn();
    bool isMain = !FHeader->UseColumns() || column == main || column == NoColumn;
    int32_t skip = FMargin;
    if (isMain) {
      // The root line adds one level: a node at level 2 with an indent of 18 moves in by 54 pixels
      // when it is shown, else by 36.
      uint32_t levels = GetNodeLevel(node) + ((FOptions->PaintOptions() & toShowRoot) ? 1 : 0);
      skip += static_cast<int32_t>(levels * FIndent);
      if ((FOptions->MiscOptions() & toCheckSupport) && FCheckImages && node->CheckType != 0)
        skip += FCheckImages->Width() + 2;
    }
    auto imageSkip = [&](TImageList* list, TLTImageKind kind, TLTImageType type) {
      if (!list) return;
      bool ghosted = false;
      // The index starts at -1, so a tree that supplies no image leaves no gap; an image takes its
      // list's width and 2 pixels.
      int32_t index = -1;
      DoGetImageIndex(node, kind, type, column, ghosted, index);
      if (index >= 0) skip += list->Width() + 2;
    };
    imageSkip(FStateImages, TLTImageKind::ikState, TLTImageType::itNormal);
    imageSkip(FImages, TLTImageKind::ikNormal, TLTImageType::itNormal);
    imageSkip(FImages1, TLTImageKind::ikNormal1, TLTImageType::itNormal1);
    // Right to left the indent and images stand at the right edge, and left and right
    // justification change places.
    if (rtl) {
      r.Right -= skip;
      if (alignment == TAlignment::taLeftJustify)
        alignment = TAlignment::taRightJustify;
      else if (alignment == TAlignment::taRightJustify)
        alignment = TAlignment::taLeftJustify;
    } else {
      r.Left += skip;
    }
    int32_t width = DoGetNodeWidth(node, column, HandleAllocated() ? &Canvas() : nullptr);
    // A clipped label that does not fit keeps the whole remaining cell. An unclipped one that is
    // too wide is pinned to the side where reading starts, so it overflows away from the images.
    if (unclipped || width < r.Width()) {
      if (unclipped && width > r.Width()) alignment = rtl ? TAlignment::taRightJustify : TAlignment::taLeftJustify;
      switch (alignment) {
        case TAlignment::taLeftJustify: r.Right = r.Left + width; break;
        case TAlignment::taRightJustify: r.Left = r.Right - width; break;
        default: {
          // Centring 40 pixels between 10 and 110 gives (120 - 40) / 2 = 40, so the label runs
          // from 40 to 80.
          int32_t l = (r.Left + r.Right - width) / 2;
          r.Left = l;
          r.Right = l + width;
        }
      }
    }
  }
  return r;
}

// Tests from the outside in: the bounds, the row, the column, then the parts of the cell from its
// leading edge. A point out of bounds gets its direction flags, no node and NoColumn.
void TBaseLatticeTree::GetHitTestInfoAt(int32_t x, int32_t y, bool relative, THitInfo& hit) {
  hit.HitNode = nullptr;
  hit.HitPositions = 0;
  hit.HitColumn = NoColumn;
  if (x < 0) hit.HitPositions |= hpLeftOfClient;
  if (x > std::max(ClientWidth(), FRangeX)) hit.HitPositions |= hpRightOfClient;
  if (y < 0) hit.HitPositions |= hpAbove;
  if (y > std::max(ClientHeight(), FRangeY)) hit.HitPositions |= hpBelow;
  if (hit.HitPositions) return;
  if (relative) {
    x -= FOffsetX;
    y -= FOffsetY;
  }
  int32_t nodeTop = 0;
  hit.HitNode = GetNodeAt(0, y, false, nodeTop);
  if (!hit.HitNode) {
    hit.HitPositions = hpNowhere;
    return;
  }
  // Initialization may set the check type, the states and the children that the tests below read.
  EnsureInitialized(hit.HitNode);
  PLatticeNode node = hit.HitNode;
  TLatticeTreeColumns& columns = FHeader->Columns();
  int32_t left = 0, right = std::max(ClientWidth(), FRangeX);
  TColumnIndex column = NoColumn;
  platform::gui::TAlignment alignment = FAlignment;
  bool rtl = UseRightToLeftAlignment();
  if (FHeader->UseColumns()) {
    column = columns.ColumnFromX(x, left, right);
    if (column >= 0) alignment = columns[column]->Alignment();
  }
  hit.HitColumn = column;
  // The node found stays in HitNode here, so callers have to look at HitPositions as well.
  if (column == InvalidColumn) {
    hit.HitPositions = hpNowhere;
    return;
  }
  x -= left;
  int32_t width = right - left;
  hit.HitPositions = hpOnRow;
  bool isMain = column == NoColumn || column == FHeader->MainColumn();
  int32_t indent = 0;
  if (isMain)
    indent = static_cast<int32_t>((GetNodeLevel(node) + ((FOptions->PaintOptions() & toShowRoot) ? 1 : 0)) * FIndent);
  // Right to left: the same tests measured from the right edge.
  int32_t pos = rtl ? width - 1 - x : x;
  // The button takes the last FIndent pixels before the content: with an indent of 54 and FIndent
  // 18, positions 36 to 53. Further out the hit is just the row.
  if (pos < indent) {
    if ((FOptions->PaintOptions() & toShowButtons) && (node->States & vsHasChildren) &&
        pos >= indent - static_cast<int32_t>(FIndent))
      hit.HitPositions |= hpOnButton;
    return;
  }
  if (!isMain && (FOptions->MiscOptions() & toReportMode)) return;
  // The edge moves inward past each part that is present, and a position before the new edge
  // belongs to the part just added; the order must therefore match the order in which
  // GetDisplayRect counts the parts.
  int32_t edge = indent + FMargin;
  if (isMain && (FOptions->MiscOptions() & toCheckSupport) && FCheckImages && node->CheckType != 0) {
    edge += FCheckImages->Width() + 2;
    if (pos < edge) {
      hit.HitPositions |= hpOnCheckBox;
      return;
    }
  }
  auto imageIndex = [&](TLTImageKind kind, TLTImageType type) {
    bool ghosted = false;
    int32_t index = -1;
    DoGetImageIndex(node, kind, type, column, ghosted, index);
    return index;
  };
  if (FStateImages && imageIndex(TLTImageKind::ikState, TLTImageType::itNormal) >= 0) {
    edge += FStateImages->Width() + 2;
    if (pos < edge) {
      hit.HitPositions |= hpOnStateImage;
      return;
    }
  }
  if (!rtl) {
    hit.HitPositions |= hpOnLabel;
    return;
  }
  if (FImages && imageIndex(node->States & vsSelected ? TLTImageKind::ikSelected : TLTImageKind::ikNormal,
                            TLTImageType::itNormal) >= 0) {
    edge += FImages->Width() + 2;
    if (pos < edge) {
      hit.HitPositions |= hpOnImage;
      return;
    }
  }
  // The label placed by the alignment inside the rest of the cell (mirrored).
  int32_t space = width - edge;
  int32_t textWidth = DoGetNodeWidth(node, column, HandleAllocated() ? &Canvas() : nullptr);
  int32_t start = 0;
  if (alignment == TAlignment::taRightJustify)
    start = space - textWidth;  // mirrored: right-justified text starts at the far side
  else if (alignment == TAlignment::taCenter)
    start = (space - textWidth) / 2;
  int32_t inLabel = pos - edge;
  // Positions count from the right edge here, so a smaller one lies to the right of the text. With
  // 100 pixels of space and a right-justified text of 40, start is 60: position 20 is right of the
  // label, 70 is on it.
  if (inLabel < start)
    hit.HitPositions |= hpRightOfLabel;
  else if (inLabel >= start + textWidth)
    hit.HitPositions |= hpLeftOfLabel;
  else
    hit.HitPositions |= hpOnLabel;
}

// ---- Scroll offsets ----------------------------------------------------------------

void TBaseLatticeTree::UpdateRanges() {
  // The shown scrolling panel lets the last row scroll above it.
  FRangeY = static_cast<int32_t>(FRoot->TotalHeight) - FRoot->NodeHeight + VisiblePanelHeight();
  // DoSetOffsetXY limits the offsets by both ranges, so they must be current before a scroll.
  FRangeX = FHeader->UseColumns() ? FHeader->Columns().TotalWidth() : GetContentWidth();
}

void TBaseLatticeTree::ScrollClientArea(int32_t deltaX, int32_t deltaY, const TRect* clipRect) {
  // Child controls that sit on the content move with it; the tree's own
  // fixed parts (the scrolling panel, the search boxes) stay.
  for (int32_t i = 0; i < ControlCount(); ++i) {
    TControl* c = Controls(i);
    if (!c || IsFixedChild(c)) continue;
    c->SetBounds(c->Left() + deltaX, c->Top() + deltaY, c->Width(), c->Height());
  }
  if ((FOptions->PaintOptions() & toShowBackground) && !FBackground->Empty()) {
    // The picture stays where it is, so everything is painted anew.
    Invalidate();
    return;
  }
  // The painted pixels move; only the band they uncover is painted.
  TRect area = clipRect ? *clipRect : ClientRect();
  // The panel's strip is cut off the area so that its pixels are not moved with the rows. A
  // caller's own clip rectangle is taken as it is.
  if (!clipRect) area.Bottom -= VisiblePanelHeight();
  ScrollWindowEx(Handle(), deltaX, deltaY, &area, &area, nullptr, nullptr, SW_INVALIDATE);
}

bool TBaseLatticeTree::DoSetOffsetXY(TPoint value, TScrollUpdateOptions options, const TRect* clipRect) {
  // The lower limit comes first and zero last, so content narrower than the client ends at 0:
  // client 400 and range 300 give 100, then 0. With range 1000 the offset stays between -600 and
  // 0.
  if (value.X < ClientWidth() - FRangeX) value.X = ClientWidth() - FRangeX;
  if (value.X > 0) value.X = 0;
  int32_t deltaX = value.X - FOffsetX;
  int32_t step = static_cast<int32_t>(FScrollBarOptions->VerticalIncrement());
  TThumbPos edge = TThumbPos::tposNone;
  // Tested before the clamping, which would hide it: the request must lie exactly one step past an
  // end. With range 1000, client 400 and step 20 that is -620 at the bottom and 20 at the top.
  if (value.Y + FRangeY + step == ClientHeight() && value.Y < 0)
    edge = TThumbPos::tposBottom;
  else if (value.Y == step && value.Y > 0)
    edge = TThumbPos::tposTop;
  if (value.Y < ClientHeight() - FRangeY) value.Y = ClientHeight() - FRangeY;
  if (value.Y > 0) value.Y = 0;
  int32_t deltaY = value.Y - FOffsetY;
  bool changed = deltaX != 0 || deltaY != 0;
  if (changed) {
    // Stored before the scrolling and the scroll bar updates, so that whatever they call sees the
    // new position.
    FOffsetX = value.X;
    FOffsetY = value.Y;
    Application()->CancelHint();
    // Inside an update or without a window the offsets still change and DoScroll still runs; just
    // the moving of pixels and the bar updates are left out.
    if (FUpdateCount == 0 && HandleAllocated()) {
      if (options & suoScrollClientArea) ScrollClientArea(deltaX, deltaY, clipRect);
      if (options & suoUpdateNCArea) {
        bool repaintBars = (options & suoRepaintScrollBars) != 0;
        TScrollStyle bars = FScrollBarOptions->ScrollBars();
        bool horzBar = bars == TScrollStyle::ssHorizontal || bars == TScrollStyle::ssBoth;
        if (deltaX != 0) {
          if ((options & suoRepaintHeader) && (FHeader->Options() & hoVisible)) FHeader->Invalidate(nullptr);
          if (!HasState(tsSizing) && horzBar) UpdateScrollBar(SB_HORZ, repaintBars);
        }
        // While the thumb is being dragged the bar is left alone, so that the update does not
        // interfere with the drag.
        if (deltaY != 0 && !HasState(tsSizing | tsThumbTracking)) {
          UpdateScrollBar(SB_VERT, repaintBars);
          if (!FHeader->UseColumns() && !HasState(tsDrawSelPending | tsDrawSelecting) && horzBar)
            UpdateScrollBar(SB_HORZ, repaintBars);
        }
      }
    }
    if (HandleAllocated()) {
      // The hot node follows the content under a resting cursor.
      TPoint cursor = ScreenToClient(Mouse()->CursorPos());
      if (ClientRect().Contains(cursor)) {
        HotPass(cursor.X, cursor.Y, true);
        HotPass(cursor.X, cursor.Y, false);
      }
    }
    DoScroll(deltaX, deltaY);
  }
  // Reported even when the offsets did not change, as happens when the tree already stands at that
  // end.
  if (edge != TThumbPos::tposNone && OnScrollEx) OnScrollEx(this, edge);
  return changed;
}

}  // namespace treeview
