// What the tree does on every mouse move over its body (the column cursor,
// the hint zones of a cell's editors), the parent-change bracket, the body
// height queries and the content snapshot of the string tree.
#include <algorithm>

#include "platform/gui/forms.h"
#include "platform/gui/winapi.h"
#include "platform/text.h"
#include "treeview/stringtree.h"

namespace treeview {

using namespace platform::gui;

// ---- Body heights --------------------------------------------------------------------------

int32_t TBaseLatticeTree::VisibleBodyHeight() const {
  // The header's height is taken off only while it is shown: a body of 300 with a header of 24
  // gives 276. The result is negative when the header is taller than the body.
  int32_t h = BodyHeight();
  if (FHeader->Options() & hoVisible) h -= static_cast<int32_t>(FHeader->Height());
  return h;
}

bool TBaseLatticeTree::HasRoomBelowFirstRow() {
  PLatticeNode first = GetFirstVisibleNoInit();
  // The row height is cast to signed so that a negative body height compares as less instead of
  // wrapping to a huge value. A row that fills the body exactly leaves no room, and neither does a
  // tree without a visible node.
  return first && VisibleBodyHeight() > static_cast<int32_t>(first->NodeHeight);
}

TRect TBaseLatticeTree::SelectionBandFitToColumns(const TRect& r) const {
  TRect result = r;
  int32_t shown = FHeader->Columns().ShownWidthMinusOne();
  // A band already as wide as the shown columns comes back unchanged: with shown at 199, one from
  // 0 to 199 stays as it is.
  if (r.Left + shown != r.Right) {
    result.Right = shown;
    result.Left += static_cast<int32_t>(FIndent);
  }
  return result;
}

// ---- Parent change -------------------------------------------------------------------------

void TBaseLatticeTree::SetParent(TWinControl* parent) {
  // Only the call that sets the state clears it again, so a nested SetParent cannot end the
  // bracket of the outer one. The second test below covers a state already cleared during the
  // inherited call.
  bool entered = !HasState(tsParentChanging);
  if (entered) DoStateChange(tsParentChanging);
  TCustomControl::SetParent(parent);
  if (entered && HasState(tsParentChanging)) DoStateChange(0, tsParentChanging);
}

// ---- Column cursor -------------------------------------------------------------------------

void TBaseLatticeTree::HandleMouseMoveExtras(platform::TMessage& m) {
  // While the wheel pans, the panning cursor stays.
  if (m.Msg != WM_MOUSEMOVE || WheelPanning()) return;
  // The 16-bit casts keep the sign: a high word of 0xFFFB gives Y = -5, which the header test
  // below relies on.
  TPoint p{static_cast<int16_t>(m.LParam & 0xFFFF), static_cast<int16_t>((m.LParam >> 16) & 0xFFFF)};
  // Above the client area lies the header, whose own cursor handling applies.
  if (p.Y < 0 && (FHeader->Options() & hoVisible) && p.Y >= -static_cast<int32_t>(FHeader->Height())) return;
  TLatticeTreeColumns& columns = FHeader->Columns();
  TColumnIndex column = columns.ColumnAtX(p, true);
  if (column != FHoverColumn) FHoverColumn = column;
  TCursor cursor;
  if (column < 0) {
    TRect client = ClientRect();
    // Right and bottom are exclusive: in a client area 100 wide, X = 99 is inside and X = 100 is
    // not. Outside it, the default cursor replaces the tree's own.
    bool inside = p.X >= client.Left && p.X < client.Right && p.Y >= client.Top && p.Y < client.Bottom;
    cursor = inside ? Cursor() : crDefault;
  } else if (FHeader->UseColumns() && columns.HasVisibleColumns() && (columns[column]->Options() & coParentCursor)) {
    // The column index is known to be 0 or more here, as the branch above took the negative ones.
    cursor = Cursor();
  } else {
    cursor = columns[column]->Cursor();
  }
  bool handled = false;
  if (OnGetCursorEx) OnGetCursorEx(this, FFocusedNode, FHoverColumn, cursor, p);
  // The cursor is remembered even when the tree has no window yet; applying it needs the handle.
  FBodyCursor = cursor;
  if (!handled && HandleAllocated()) Screen()->ApplyCursor(Handle(), cursor);
}

// ---- Editor hint zones ---------------------------------------------------------------------

void TCustomLatticeStringTree::HandleMouseMoveExtras(platform::TMessage& m) {
  TBaseLatticeTree::HandleMouseMoveExtras(m);
  // The message is tested again because an early return in the base method, as during wheel
  // panning, does not end this one.
  if (m.Msg != WM_MOUSEMOVE) return;
  if (!(TreeOptions().MiscOptions() & toUseInternalObjects) || !ShowHint()) return;
  TPoint p{static_cast<int16_t>(m.LParam & 0xFFFF), static_cast<int16_t>((m.LParam >> 16) & 0xFFFF)};
  THitInfo hit;
  GetHitTestInfoAt(p.X, p.Y, true, hit);
  // Telling editors apart only matters from two upwards. The zones are rebuilt on each move, since
  // the mouse may have reached another cell or the columns may have scrolled.
  if (BuildEditorZones(hit.HitNode, hit.HitColumn) < 2) return;
  ZoneHitTest(p.X);
  if (FEditorZoneIndex < 0) return;
  // Comparing with the zone last hinted keeps a hint from being requested on every move within it.
  // A set suppress flag uses up one move: with zone 0 hinted and the mouse in zone 1, the first
  // move only clears the flag and the next one shows the hint.
  if (FEditorZoneIndex != FHintedZoneIndex && !FSuppressEditorHint) {
    FHintedZoneIndex = FEditorZoneIndex;
    TPoint screen = p;
    if (HandleAllocated()) platform::gui::ClientToScreen(Handle(), screen);
    ShowEditorHint(screen);
  } else if (FSuppressEditorHint) {
    FSuppressEditorHint = false;
  }
}

// Returns the number of zones, with edges in the same client coordinates as the mouse position.
// For an invalid column, or without a sizing handler, the zones are counted but keep their default
// edges.
int32_t TCustomLatticeStringTree::BuildEditorZones(PLatticeNode node, TColumnIndex column) {
  TLatticeTreeColumns& columns = Header().Columns();
  bool valid = columns.IsValidColumn(column);
  int32_t colWidth = valid ? columns[column]->Width() : 0;
  int32_t nodeHeight = node ? node->NodeHeight : 0;
  int32_t margin = 0, topOffset = 0, height = 0, width = colWidth;
  if (!OnGetExEditorCount) {
    FEditorZones.clear();
    return 0;
  }
  uint32_t count = 0;
  OnGetExEditorCount(this, node, column, count);
  // The count comes from an event handler, so it is capped before it sizes the list: an answer of
  // 1000 gives 256 zones.
  count = std::min<uint32_t>(count, 256);
  FEditorZones.assign(count, TLTExEditorZone{});
  if (OnGetExEditorSizing) {
    for (uint32_t i = 0; i < count; ++i) {
      // The size variables are declared outside the loop and carry over. If the handler sets a
      // width of 40 for editor 0 and leaves it alone for editor 1, that one is 40 wide as well.
      OnGetExEditorSizing(this, node, column, TltEditorType::lt_None, colWidth, nodeHeight, static_cast<int32_t>(i),
                          margin, topOffset, height, width);
      if (valid) {
        // A column at 100 scrolled by -30, with a margin of 5 and a width of 40, gives a zone from
        // 75 to 115.
        int32_t left = columns[column]->Left() + OffsetX();
        FEditorZones[i].Left = left + margin;
        FEditorZones[i].Right = left + margin + width;
      }
    }
  }
  return static_cast<int32_t>(count);
}

// Reports entering a zone, not being in one: a second call with the same x returns false, because
// Inside is already set. Both edges belong to the zone, and when two zones are entered at once the
// later one wins.
bool TCustomLatticeStringTree::ZoneHitTest(int32_t x) {
  int32_t entered = -1;
  for (size_t i = 0; i < FEditorZones.size(); ++i) {
    TLTExEditorZone& z = FEditorZones[i];
    if (x < z.Left || x > z.Right) {
      z.Inside = false;
    } else if (!z.Inside) {
      z.Inside = true;
      entered = static_cast<int32_t>(i);
    }
  }
  // When no zone is entered, the index keeps its last value, so it can still name a zone the mouse
  // has left.
  if (entered >= 0) FEditorZoneIndex = entered;
  return entered >= 0;
}

int32_t TCustomLatticeStringTree::EditorZoneAt(TPoint client) {
  if (ZoneHitTest(client.X)) return FEditorZoneIndex;
  // Nothing was newly entered, but x may still lie in a zone entered earlier. The search runs
  // backwards so that the later of two overlapping zones wins, as in ZoneHitTest; an empty list
  // skips the loop.
  for (size_t i = FEditorZones.size(); i-- > 0;)
    if (FEditorZones[i].Inside) return static_cast<int32_t>(i);
  return -1;
}

// The answer rests on the zones of the last BuildEditorZones call; they are not rebuilt here.
int32_t TCustomLatticeStringTree::EditorZoneAtCursor() {
  TPoint p;
  GetCursorPos(p);
  if (HandleAllocated()) platform::gui::ScreenToClient(Handle(), p);
  return EditorZoneAt(p);
}

void TCustomLatticeStringTree::ShowEditorHint(TPoint screen) {
  ++FEditorHintsShown;
  // Another zone of the same cell is a hint of its own: the last hint
  // rectangle does not hold it back. The request comes back as CM_HINTSHOW,
  // and the hint window asks for the zone's text.
  platform::gui::Application()->CancelHint();
  ForgetHintWindow();
  platform::gui::Application()->ActivateHintFor(this, screen);
}

// ---- Content snapshot ----------------------------------------------------------------------

void TCustomLatticeStringTree::TakeSnapshot(TltTreeSnapshot* snapshot) {
  if (!snapshot) return;
  TNodeArray nodes;
  // The nodes are gathered first, so the cell table can be sized once and the queries below do not
  // run in the middle of the walk.
  for (PLatticeNode n = GetFirstNoInit(); n; n = GetNextNoInit(n)) nodes.push_back(n);
  std::vector<TLatticeTreeColumn*> columns = Header().Columns().ColumnsByPosition();
  // Exactly the present counts: nothing of an earlier snapshot stays behind.
  snapshot->ColumnTexts.resize(columns.size());
  for (size_t j = 0; j < columns.size(); ++j) snapshot->ColumnTexts[j] = platform::Utf16ToUtf8(columns[j]->Text());
  snapshot->Cells.resize(nodes.size());
  for (size_t i = 0; i < nodes.size(); ++i) {
    PLatticeNode n = nodes[i];
    std::vector<TltCellInfo>& row = snapshot->Cells[i];
    // Every cell starts from defaults, so editor lists from an earlier snapshot are gone before
    // the getters fill them.
    row.assign(columns.size(), TltCellInfo{});
    for (size_t j = 0; j < columns.size(); ++j) {
      TLatticeTreeColumn* c = columns[j];
      // The place in the row follows the column's position, while the queries need its index: a
      // column with index 2 that stands first fills row[0] with the data of column 2.
      TColumnIndex index = c->Index();
      TltCellInfo& cell = row[j];
      cell.ColumnText = c->Text();
      cell.ColumnTag = c->Tag();
      cell.ColumnVisible = (c->Options() & coVisible) != 0;
      cell.EditorCount = static_cast<int32_t>(GetExEditorCount(n, index));
      GetExEditorTypes(n, index, cell.EditorTypes);
      GetExEditorValues(n, index, cell.EditorValues);
      GetExEditorTexts(n, index, cell.EditorTexts);
      cell.NodeVisible = (n->States & vsVisible) != 0;
      cell.NodeReserved = n->Reserved;
      cell.NodeSelected = (n->States & vsSelected) != 0;
      GetText(n, index, cell.CellText);
    }
  }
}

}  // namespace treeview
