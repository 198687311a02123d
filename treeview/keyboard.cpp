// Keyboard handling of the tree: navigation keys, the other keys, the
// deletion of the selection, incremental search, scrolling a node into view,
// and what happens when the focus goes or a mode is cancelled.
#include <algorithm>

#include "platform/gui/dialogs.h"
#include "platform/gui/forms.h"
#include "platform/gui/winapi.h"
#include "platform/text.h"
#include "treeview/basetree.h"
#include "uikit/strings.h"

namespace treeview {

using namespace platform::gui;

namespace {
// With internal objects, Enter and Delete join the navigation keys. Without them HandleKeyDown
// passes both to HandleOtherKey, where Enter (13) ends at the test for keys below 32.
bool IsNavigationKey(uint16_t key, bool internal) {
  switch (key) {
    case VK_BACK:
    case VK_TAB:
    case VK_PRIOR:
    case VK_NEXT:
    case VK_END:
    case VK_HOME:
    case VK_LEFT:
    case VK_UP:
    case VK_RIGHT:
    case VK_DOWN: return true;
    case VK_RETURN:
    case VK_DELETE: return internal;
    default: return false;
  }
}
}  // namespace

// Gives the point where the popup menu of the Apps key opens: halfway along the text and halfway
// down the row. Text starting at 40 and 300 wide in a column of 100 gives x = 40 + 100 / 2 = 90.
TPoint TBaseLatticeTree::FocusedCellPoint() {
  bool columns = FHeader->UseColumns();
  TColumnIndex column = columns ? FFocusedColumn : NoColumn;
  TRect cell = GetDisplayRect(FFocusedNode, column, false);
  TRect text = GetDisplayRect(FFocusedNode, column, true);
  // The limit keeps the point within the column when the text is wider than it. Without a valid
  // column the client width takes its place.
  int32_t limit =
      columns && FHeader->Columns().IsValidColumn(column) ? FHeader->Columns()[column]->Width() : ClientWidth();
  return TPoint{text.Left + std::min(text.Width(), limit) / 2, (cell.Top + cell.Bottom) / 2};
}

bool TBaseLatticeTree::KeepScrollPositionInEffect() { return !HasRoomBelowFirstRow() || FKeepScrollPosition; }

// Returns true also when the scroll position is being kept and nothing moves. False means there is
// nothing to scroll to: no node, the root, or a node without a display rectangle.
bool TBaseLatticeTree::ScrollIntoView(PLatticeNode node, bool center, bool horizontally) {
  if (KeepScrollPositionInEffect()) return true;
  if (!node || IsRoot(node)) return false;
  // Collapsed ancestors are opened before the rectangle is asked for, because a node under a
  // collapsed parent has no row of its own on display.
  for (PLatticeNode p = node->Parent; p && !IsRoot(p); p = p->Parent)
    if (!(p->States & vsExpanded)) ToggleExpanded(p);
  bool columns = FHeader->UseColumns();
  TRect r = GetDisplayRect(node, columns ? FFocusedColumn : NoColumn, false,
                           !(FOptions->MiscOptions() & toGridExtensions));
  // A rectangle that is empty only for lack of width still has a row height, so it goes on and can
  // be scrolled vertically.
  if (r.IsEmpty() && r.Height() == 0) return false;
  int32_t visible = ClientHeight();
  TPoint offset{FOffsetX, FOffsetY};
  bool scrolled = false;
  if (r.Top < 0) {
    // Offsets fall as the tree scrolls down. With FOffsetY -100 and r.Top -30 the new offset is
    // -70, which puts the row's top at 0; centring adds half the client height, so the top lands
    // in the middle.
    offset.Y = FOffsetY - r.Top + (center ? visible / 2 : 0);
    scrolled = true;
  } else if (r.Bottom > visible || center) {
    // With FOffsetY -100, a client height of 200 and r.Bottom 230, the result is -100 + 200 - 230
    // = -130, and the row's bottom meets the lower edge. With center set this also runs for a row
    // already in view, and its bottom goes to the middle.
    offset.Y = FOffsetY + (center ? visible / 2 : visible) - r.Bottom;
    scrolled = true;
  }
  if (scrolled) DoSetOffsetXY(offset, suoAll);
  if (horizontally && (r.Right > ClientWidth() || r.Left < 0)) {
    // Puts the middle of the cell in the middle of the client area: offset 0, width 400 and a cell
    // from 500 to 600 give 200 - 550 = -350. The vertical scroll above does not spoil this, as
    // only Left and Right of the old rectangle are used.
    int32_t newOffset = FOffsetX + ClientWidth() / 2 - (r.Left + r.Right) / 2;
    TColumnIndex column = columns ? FFocusedColumn : NoColumn;
    int32_t width = FHeader->Columns().IsValidColumn(column) ? FHeader->Columns()[column]->Width() : r.Width();
    // DoBeforeScrollingX can refuse the horizontal move. FOffsetY is read again here so that the
    // vertical scroll just made is kept.
    if (DoBeforeScrollingX(FOffsetX, r, width, newOffset)) DoSetOffsetXY({newOffset, FOffsetY}, suoAll);
  }
  return true;
}

// Forgets the text and the last hit together, so the next character starts a new search. The
// searching state is not touched here; IncrementalSearchCharacter clears it before calling this.
void TBaseLatticeTree::EndIncrementalSearch() {
  StopTimer(SearchTimer);
  FSearchBuffer.clear();
  FLastSearchNode = nullptr;
}

// Takes one typed character, 8 for Backspace, or 0 to restart the timer without searching. It
// chooses a start node, a direction and the text, then walks the nodes until DoIncrementalSearch
// returns 0, which means a match.
void TBaseLatticeTree::IncrementalSearchCharacter(char16_t c) {
  StopTimer(SearchTimer);
  if (FIncrementalSearch == TLTIncrementalSearch::isNone) return;
  if (c != 0) {
    DoStateChange(tsIncrementalSearching);
    bool back = c == 8;
    // Backspace needs at least two characters in the buffer. This also guarantees that the
    // pop_back below does not meet an empty string.
    if (!(back && FSearchBuffer.size() <= 1)) {
      PLatticeNode start = nullptr;
      switch (FIncrementalSearchStart) {
        case TLTSearchStart::ssAlwaysStartOver: break;
        case TLTSearchStart::ssLastHit: start = FLastSearchNode; break;
        case TLTSearchStart::ssFocusedNode: start = FFocusedNode; break;
      }
      // A start node outside the kind of nodes being searched is dropped; the search then begins
      // at the first node of that kind.
      if (start && FIncrementalSearch == TLTIncrementalSearch::isInitializedOnly && !(start->States & vsInitialized))
        start = nullptr;
      if (start && FIncrementalSearch == TLTIncrementalSearch::isVisibleOnly && !FullyVisible(start)) start = nullptr;
      // Backspace turns the direction round: a forward search steps backwards, a backward one
      // forwards.
      bool forward = (FIncrementalSearchDirection == TLTSearchDirection::sdForward) != back;
      auto first = [&]() -> PLatticeNode {
        switch (FIncrementalSearch) {
          case TLTIncrementalSearch::isInitializedOnly: return forward ? GetFirstNoInit() : GetLastNoInit();
          case TLTIncrementalSearch::isVisibleOnly: return forward ? GetFirstVisible() : GetLastVisible();
          default: return forward ? GetFirst() : GetLast();
        }
      };
      auto step = [&](PLatticeNode n) -> PLatticeNode {
        switch (FIncrementalSearch) {
          case TLTIncrementalSearch::isInitializedOnly: return forward ? GetNextNoInit(n) : GetPreviousNoInit(n);
          case TLTIncrementalSearch::isVisibleOnly: return forward ? GetNextVisible(n) : GetPreviousVisible(n);
          default: return forward ? GetNext(n) : GetPrevious(n);
        }
      };
      // The first letter looks beyond the start node, so typing moves on from it. A longer text
      // tries the start node first, since a node found for "a" may match "ab" as well.
      bool fromNext = FSearchBuffer.empty() || !start || back;
      std::u16string newText;
      // With "a" in the buffer a second "a" means the next node with "a", unless the start node
      // itself matches "aa".
      if (!back && FSearchBuffer.size() == 1 && FSearchBuffer[0] == c &&
          !(start && DoIncrementalSearch(start, FSearchBuffer + c) == 0)) {
        newText = FSearchBuffer;  // the repeated letter looks for the next node with it
        fromNext = true;
      } else if (back) {
        // The buffer is shortened here whether or not a node is found. A typed character is stored
        // only after a hit, so one that matches nothing does not stay in the text.
        FSearchBuffer.pop_back();
        newText = FSearchBuffer;
      } else {
        newText = FSearchBuffer + c;
      }
      PLatticeNode found = nullptr;
      if (!start) {
        for (PLatticeNode n = first(); n && !found; n = step(n))
          if (DoIncrementalSearch(n, newText) == 0) found = n;
      } else {
        // Wraps round at the end of the tree, so the loop visits the nodes in a ring and stops
        // when it is back at begin. The start node is then tested last if the search began after
        // it.
        auto wrapStep = [&](PLatticeNode n) {
          PLatticeNode next = step(n);
          return next ? next : first();
        };
        PLatticeNode begin = fromNext ? wrapStep(start) : start;
        PLatticeNode n = begin;
        do {
          if (DoIncrementalSearch(n, newText) == 0) found = n;
          n = wrapStep(n);
        } while (!found && n && n != begin);
      }
      if (found) {
        ClearSelection();
        FSearchBuffer = newText;
        FLastSearchNode = found;
        SetFocusedNode(found);
        SetSelected(found, true);
      } else if (start && DoIncrementalSearch(start, newText) != 0) {
        MessageBeep(0);
      }
    }
  }
  // With a timeout of 0 and no timer started, the search ends after each character, so no longer
  // text can build up.
  if (!StartTimer(SearchTimer, FIncrementalSearchTimeout) && FIncrementalSearchTimeout == 0) {
    DoStateChange(0, tsIncrementalSearching);
    EndIncrementalSearch();
  }
}

// Returns true when there is nothing to delete or the tree is read-only, and false when the
// handler or the user refuses or at least one node was not deleted.
bool TBaseLatticeTree::DeleteSelectedItems(uint16_t key, bool useDialog, std::u16string dlgTitle,
                                           std::u16string dlgInformation) {
  if (SelectedCount() == 0 || (FOptions->MiscOptions() & toReadOnly)) return true;
  TNodeArray nodes = GetSortedSelection(true);
  bool destroying = HasState(tsDestroyPending);
  bool allow = true;
  // The handler is asked before the dialog, and its refusal skips the dialog. While the tree is
  // being destroyed neither is used.
  if (!destroying && OnDeleteSelectedNodes)
    OnDeleteSelectedNodes(this, nodes, key, allow, useDialog, dlgTitle, dlgInformation);
  if (allow && useDialog && !destroying)
    allow = uikit::AppMessageBox(HandleAllocated() ? Handle() : 0, platform::Utf16ToCp1252(dlgTitle),
                                 platform::Utf16ToCp1252(dlgInformation), MB_YESNO | MB_ICONQUESTION) == IDYES;
  if (!allow) return false;
  bool result = true;
  BeginUpdate();
  try {
    // Runs from last to first, so in tree order the descendants go before their ancestors and no
    // entry still to come points to a node already freed with its parent.
    for (size_t i = nodes.size(); i-- > 0;) {
      // Reindexes once for each run of nodes with the same parent, at the last one of the run to
      // be deleted. Parents P, P, Q give true for Q, false for the second P and true for the
      // first. It must be worked out before the node is deleted.
      bool reindex = i == 0 || nodes[i]->Parent != nodes[i - 1]->Parent;
      if (!DeleteNodeWithQuery(nodes[i], reindex)) result = false;
    }
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
  return result;
}

// Moves the focus or scrolls. InternalNavigation also uses it for Backspace and for some Left and
// Right moves. Of the selection it only removes nodes when an extended selection shrinks;
// HandleKeyDown does the rest afterwards, by comparing the focus with old.
void TBaseLatticeTree::StandardNavigation(uint16_t key, TShiftState shift, bool extend, PLatticeNode old) {
  bool ctrl = (shift & ssCtrl) != 0;
  PLatticeNode focused = FFocusedNode;
  int32_t clientHeight = ClientHeight();
  switch (key) {
    case VK_BACK:
      // During a search Backspace belongs to the search text, so the focus does not go to the
      // parent.
      if (HasState(tsIncrementalSearching))
        DoStateChange(tsIncrementalSearchPending);
      else if (focused && focused->Parent && !IsRoot(focused->Parent))
        SetFocusedNode(focused->Parent);
      break;
    case VK_TAB: {
      if (!(FOptions->SelectionOptions() & toExtendedFocus) || !FHeader->UseColumns() || !focused) break;
      TLatticeTreeColumns& cols = FHeader->Columns();
      bool back = (shift & ssShift) != 0;
      PLatticeNode node = focused;
      TColumnIndex column = back ? cols.ShownColumnBefore(FFocusedColumn) : cols.ShownColumnAfter(FFocusedColumn);
      while (node) {
        // A refused column is skipped by continue, which still runs the loop step. A negative
        // column ends the row, and the outer loop goes on with the next visible one; when the rows
        // run out the focus stays where it was.
        for (; column >= 0; column = back ? cols.ShownColumnBefore(column) : cols.ShownColumnAfter(column)) {
          if (!DoFocusChanging(FFocusedNode, node, FFocusedColumn, column)) continue;
          TColumnIndex oldColumn = FFocusedColumn;
          // The column is set before the node changes, so SetFocusedNode already works with the
          // new column. If the node does not get the focus, the old column is put back.
          FFocusedColumn = column;
          if (node != FFocusedNode) SetFocusedNode(node);
          if (FFocusedNode == node) {
            if (HasState(tsEditing)) CancelEditNode();
            InvalidateNode(node);
            DoFocusChange(node, column);
          } else {
            FFocusedColumn = oldColumn;
          }
          return;
        }
        node = back ? GetPreviousVisible(node) : GetNextVisible(node);
        column = back ? cols.GetLastVisibleColumn() : cols.GetFirstVisibleColumn();
      }
      break;
    }
    case VK_PRIOR:
    case VK_NEXT: {
      bool up = key == VK_PRIOR;
      if (ctrl) {
        DoSetOffsetXY({FOffsetX, FOffsetY + (up ? clientHeight : -clientHeight)}, suoAll);
        break;
      }
      if (!focused) {
        SetFocusedNode(up ? GetFirstVisible() : GetLastVisible());
        break;
      }
      PLatticeNode n = focused;
      int32_t sum = 0;
      // Adds up the heights of the rows passed, without the focused one. With a client height of
      // 100 and rows of 30 the sums are 30, 60, 90 and 120, so the focus moves three rows. It
      // stays put if the very next row fills the client area.
      for (;;) {
        PLatticeNode next = up ? GetPreviousVisible(n) : GetNextVisible(n);
        if (!next) break;
        sum += static_cast<int32_t>(NodeHeight(next));
        if (sum >= clientHeight) break;
        n = next;
      }
      SetFocusedNode(n);
      break;
    }
    case VK_HOME:
    case VK_END: {
      bool home = key == VK_HOME;
      PLatticeNode target = home ? GetFirstVisible() : GetLastVisible();
      TColumnIndex column = NoColumn;
      if (FHeader->UseColumns()) {
        TLatticeTreeColumns& cols = FHeader->Columns();
        column = home ? cols.GetFirstVisibleColumn() : cols.GetLastVisibleColumn();
        // Searches inwards from the outer column until one is accepted. If all are refused, the
        // key does nothing.
        while (column >= 0 && !DoFocusChanging(FFocusedNode, FFocusedNode, FFocusedColumn, column))
          column = home ? cols.GetNextVisibleColumn(column) : cols.ShownColumnBefore(column);
        if (column < 0) break;
      }
      bool grid = (FOptions->MiscOptions() & toGridExtensions) != 0;
      // Without grid extensions, Ctrl alone scrolls to the end of the tree and leaves the focus
      // alone; other combinations move the focus. With them, only Ctrl moves it.
      if ((shift & (ssCtrl | ssShift | ssAlt)) == ssCtrl && !grid) {
        ScrollIntoView(target, (FOptions->SelectionOptions() & toCenterScrollIntoView) != 0,
                       !(FOptions->AutoOptions() & toDisableAutoscrollOnFocus));
        // End scrolls to the right edge: a range of 900 in a client width of 300 gives -600. max
        // keeps the offset at 0 when the content is narrower than the window.
        int32_t x = home ? 0 : -std::max(0, FRangeX - ClientWidth());
        DoSetOffsetXY({x, FOffsetY}, suoAll);
      } else if (!grid || ctrl) {
        SetFocusedNode(target);
        if (grid && !(FOptions->SelectionOptions() & toFullRowSelect) && column >= 0) SetFocusedColumn(column);
      }
      break;
    }
    case VK_LEFT:
    case VK_RIGHT: {
      bool left = key == VK_LEFT;
      if (ctrl) {
        int32_t step = static_cast<int32_t>(FIndent);
        DoSetOffsetXY({FOffsetX + (left ? step : -step), FOffsetY}, suoAll);
        break;
      }
      if ((FOptions->SelectionOptions() & toExtendedFocus) && (FOptions->MiscOptions() & toGridExtensions)) {
        TLatticeTreeColumns& cols = FHeader->Columns();
        TColumnIndex c = left ? cols.ShownColumnBefore(FFocusedColumn) : cols.ShownColumnAfter(FFocusedColumn);
        if (c >= 0) SetFocusedColumn(c);
        break;
      }
      if (!focused) {
        SetFocusedNode(GetFirstVisible());
        break;
      }
      // Ctrl has been dealt with above, so only Shift or Alt can count here. Either of them keeps
      // the key from expanding or collapsing and makes it move the focus instead.
      bool modifiers = (shift & (ssCtrl | ssShift | ssAlt)) != 0;
      if (left) {
        if ((focused->States & vsExpanded) && focused->ChildCount > 0 && !modifiers) {
          ToggleExpanded(focused);
        } else if (focused->Parent && !IsRoot(focused->Parent)) {
          PLatticeNode parent = focused->Parent;
          // A parent that still lies after the anchor means the extended selection shrinks, so the
          // child being left is taken out of it.
          if (extend && FRangeAnchor && focused == GetFirstChild(parent) &&
              CompareNodePositions(parent, FRangeAnchor) > 0)
            RemoveFromSelection(focused);
          SetFocusedNode(parent);
        }
      } else {
        if ((focused->States & vsHasChildren) && !(focused->States & vsExpanded) && !modifiers) {
          ToggleExpanded(focused);
        } else if (PLatticeNode child = GetFirstVisibleChild(focused)) {
          // Mirrors the case above: the child is still before the anchor, so moving down to it
          // shrinks the selection.
          if (extend && FRangeAnchor && CompareNodePositions(child, FRangeAnchor) < 0) RemoveFromSelection(focused);
          SetFocusedNode(child);
        }
      }
      break;
    }
    case VK_UP:
    case VK_DOWN: {
      bool up = key == VK_UP;
      if (ctrl) {
        int32_t step = static_cast<int32_t>(FDefaultNodeHeight);
        DoSetOffsetXY({FOffsetX, FOffsetY + (up ? step : -step)}, suoAll);
        break;
      }
      PLatticeNode target = focused ? (up ? GetPreviousVisible(focused) : GetNextVisible(focused))
                                    : (up ? GetLastVisible() : GetFirstVisible());
      if (!target) {
        if (focused) InvalidateNode(focused);
        break;
      }
      // The result is not looked at here; the focus moves on in either case. InternalNavigation
      // stays in the cell when the edit cannot be ended.
      if (HasState(tsEditing)) EndEditNode();
      if (extend && old && FRangeAnchor) {
        int32_t side = CompareNodePositions(old, FRangeAnchor);
        // Moving towards the anchor drops the node being left. With the anchor on row 3 and the
        // focus on row 6, Up removes row 6; moving away from the anchor removes nothing, and
        // HandleKeyDown adds the new row.
        if ((up && side > 0) || (!up && side < 0)) RemoveFromSelection(old);
      }
      if (FFocusedColumn == NoColumn && FHeader->UseColumns()) FFocusedColumn = FHeader->MainColumn();
      SetFocusedNode(target);
      break;
    }
    default: break;
  }
}

namespace {
// The neighbours of the focused row and cell for the internal-object keys.
struct TNeighbours {
  // A snapshot for one focused cell: null or InvalidColumn means there is no such neighbour. It is
  // out of date as soon as the focus moves.
  PLatticeNode firstVisible = nullptr, lastVisible = nullptr, nextVisible = nullptr, previousVisible = nullptr;
  TColumnIndex firstEditable = InvalidColumn, lastEditable = InvalidColumn, nextEditable = InvalidColumn,
               previousEditable = InvalidColumn;
  TColumnIndex firstColumn = InvalidColumn, lastColumn = InvalidColumn, nextColumn = InvalidColumn,
               previousColumn = InvalidColumn;
};
}  // namespace

// Returns false when HandleKeyDown must stop without touching the selection: Enter without its
// option, and Tab outside editing. A move that is blocked or has no target still returns true.
bool TBaseLatticeTree::InternalNavigation(uint16_t key, TShiftState shift, bool extend, PLatticeNode old) {
  bool ctrl = (shift & ssCtrl) != 0;
  bool modifiers = (shift & (ssCtrl | ssShift | ssAlt)) != 0;
  TLatticeTreeColumns& cols = FHeader->Columns();
  bool useColumns = FHeader->UseColumns();
  TNeighbours nb;
  // Run once at the start and again by focusNode and focusColumn, so that nb fits the new focus.
  auto compute = [&] {
    nb = TNeighbours();
    nb.firstVisible = GetFirstVisibleNavigable();
    nb.lastVisible = GetLastVisibleNavigable();
    if (FFocusedNode) {
      nb.nextVisible = GetNextVisibleNavigable(FFocusedNode);
      nb.previousVisible = GetPreviousVisibleNavigable(FFocusedNode);
    }
    if (!useColumns) return;
    nb.firstColumn = cols.GetFirstVisibleColumn();
    nb.lastColumn = cols.GetLastVisibleColumn();
    nb.nextColumn = cols.ShownColumnCount() < 2 ? InvalidColumn : cols.ShownColumnAfter(FFocusedColumn);
    nb.previousColumn = cols.ShownColumnCount() < 2 ? InvalidColumn : cols.ShownColumnBefore(FFocusedColumn);
    TColumnPosition focusedPos = cols.IsValidColumn(FFocusedColumn) ? cols[FFocusedColumn]->Position() : 0;
    // The columns come in order of position, so one pass finds all four. With editable cells at 0,
    // 2 and 4 and the focus at 2, first is 0, last 4, next 4 and previous 0.
    for (TLatticeTreeColumn* c : cols.ShownColumnsByPosition()) {
      TColumnIndex index = c->Index();
      if (!CanEditCell(FFocusedNode, index)) continue;
      if (nb.firstEditable == InvalidColumn) nb.firstEditable = index;
      nb.lastEditable = index;
      if (cols.IsValidColumn(FFocusedColumn)) {
        if (c->Position() > focusedPos && nb.nextEditable == InvalidColumn) nb.nextEditable = index;
        if (c->Position() < focusedPos) nb.previousEditable = index;
      }
    }
    if (cols.Count() < 2) nb.nextEditable = nb.previousEditable = InvalidColumn;
  };
  auto focusNode = [&](PLatticeNode node) {
    if (node && node != FFocusedNode) SetFocusedNode(node);
    compute();
    RepaintTree();
  };
  auto focusColumn = [&](TColumnIndex column) {
    if (column >= 0 && column != FFocusedColumn) SetFocusedColumn(column);
    compute();
  };
  // Brings the keyboard focus back to the tree when another control, such as a cell editor, has
  // it.
  auto restoreFocus = [&] {
    if (!Focused() && CanFocus()) SetFocus();
  };
  // Gives -1 for an invalid column, so a missing neighbour compares as lying before all real
  // positions.
  auto position = [&](TColumnIndex c) -> int32_t {
    return cols.IsValidColumn(c) ? static_cast<int32_t>(cols[c]->Position()) : -1;
  };
  auto wrap = [&] {
    if (position(nb.firstColumn) >= 0) focusColumn(nb.firstColumn);
    if (nb.nextVisible && (FOptions->MiscOptions() & toEndNodeToNextNodeOnEnter)) focusNode(nb.nextVisible);
  };
  auto cellEditable = [&] { return CanEditCell(FFocusedNode, FFocusedColumn); };
  compute();
  int32_t clientHeight = ClientHeight();
  switch (key) {
    case VK_BACK: StandardNavigation(key, shift, extend, old); break;
    case VK_TAB:
    case VK_RETURN: {
      bool enter = key == VK_RETURN;
      // The key codes stored in this field are 3 Left, 4 Right, 5 Up, 6 Down, 7 Enter and 8 Tab;
      // EditorKeyDown uses the same numbers.
      FLastEditorNavigationKey = enter ? 7 : 8;
      if (enter && !(FOptions->MiscOptions() & toNextEditableColOnEnter)) return false;
      if (!enter && !HasState(tsEditing)) {
        DoExit();
        return false;
      }
      if (nb.firstEditable == InvalidColumn) {
        if (enter) {
          if (nb.nextColumn < 0 || nb.nextColumn == 0)
            wrap();
          else if (position(nb.nextColumn) < cols.Count() - 1)
            focusColumn(nb.nextColumn);
        } else if (nb.nextColumn >= 0 && position(nb.nextColumn) < cols.Count() - 1) {
          focusColumn(nb.nextColumn);
        } else {
          wrap();
        }
        InvalidateNode(FFocusedNode);
        restoreFocus();
      } else {
        // An edit that cannot be ended keeps the focus in its cell.
        if (HasState(tsEditing) && !EndEditNode()) break;
        if (nb.nextEditable >= 0 && position(nb.nextEditable) > position(FFocusedColumn)) {
          focusColumn(nb.nextEditable);
        } else {
          TColumnIndex first = nb.firstEditable;
          // Read before focusColumn, which computes nb anew. After the last editable cell the
          // focus returns to the first one and, with the option set, goes on to the next row.
          PLatticeNode next = nb.nextVisible;
          focusColumn(first);
          if ((FOptions->MiscOptions() & toEndNodeToNextNodeOnEnter) && next) focusNode(next);
        }
        if (!cellEditable()) restoreFocus();
      }
      break;
    }
    case VK_PRIOR:
    case VK_NEXT: {
      bool up = key == VK_PRIOR;
      // Tested before Ctrl, so on the first or last row the key does not scroll either.
      if (FFocusedNode == (up ? nb.firstVisible : nb.lastVisible)) break;
      if (ctrl) {
        DoSetOffsetXY({FOffsetX, FOffsetY + (up ? clientHeight : -clientHeight)}, suoAll);
        break;
      }
      if (!FFocusedNode) {
        focusNode(nb.firstVisible);
        break;
      }
      PLatticeNode n = up ? GetPreviousVisible(FFocusedNode) : GetNextVisible(FFocusedNode);
      if (!n) break;
      // The nearest row counts from the start, so the focus moves at least one row even if that
      // row is taller than the client area. StandardNavigation would stay put there.
      int32_t sum = static_cast<int32_t>(NodeHeight(n));
      for (;;) {
        PLatticeNode next = up ? GetPreviousVisible(n) : GetNextVisible(n);
        if (!next || sum + static_cast<int32_t>(NodeHeight(next)) >= clientHeight) break;
        sum += static_cast<int32_t>(NodeHeight(next));
        n = next;
      }
      focusNode(n);
      break;
    }
    case VK_HOME:
      if (FFocusedColumn == NoColumn || position(FFocusedColumn) < position(nb.firstColumn)) break;
      // Ctrl goes to the first row and keeps the column; without it the key goes to the first
      // column and keeps the row.
      if (ctrl) {
        if (FFocusedNode != nb.firstVisible) focusNode(nb.firstVisible);
      } else {
        if (HasState(tsEditing) && !EndEditNode()) break;
        if (FFocusedColumn != nb.firstColumn) focusColumn(nb.firstColumn);
      }
      break;
    case VK_END:
      if (FFocusedColumn < 0 || position(FFocusedColumn) > position(nb.lastColumn)) break;
      if (ctrl) {
        focusNode(nb.lastVisible);
      } else {
        if (HasState(tsEditing) && !EndEditNode()) break;
        focusColumn(nb.lastColumn);
      }
      break;
    case VK_LEFT:
    case VK_RIGHT: {
      bool left = key == VK_LEFT;
      FLastEditorNavigationKey = left ? 3 : 4;
      if (ctrl) {
        int32_t step = static_cast<int32_t>(FIndent);
        DoSetOffsetXY({FOffsetX + (left ? step : -step), FOffsetY}, suoAll);
        break;
      }
      if (useColumns && cols.IsValidColumn(FFocusedColumn)) {
        if (left && position(FFocusedColumn) < position(nb.firstColumn)) break;
        if (!left && position(nb.lastColumn) < position(FFocusedColumn)) break;
      }
      if (HasState(tsEditing) && !EndEditNode()) break;
      PLatticeNode focused = FFocusedNode;
      bool mainColumn = !useColumns || FFocusedColumn == FHeader->MainColumn();
      // Collapsing needs the main column, whereas the expansion below works from any column.
      if (left && focused && (focused->States & vsExpanded) && focused->ChildCount > 0 && mainColumn &&
          !modifiers) {
        ToggleExpanded(focused);
      } else if (!left && focused && (focused->States & vsHasChildren) && !(focused->States & vsExpanded) &&
                 !modifiers) {
        ToggleExpanded(focused);
      } else if ((FOptions->SelectionOptions() & toExtendedFocus) && (FOptions->MiscOptions() & toGridExtensions)) {
        TColumnIndex c = left ? nb.previousColumn : nb.nextColumn;
        if (c >= 0)
          focusColumn(c);
        else
          restoreFocus();  // past the first or last column
      } else {
        StandardNavigation(key, shift, extend, old);
        compute();
      }
      if (!cellEditable()) restoreFocus();
      break;
    }
    case VK_UP:
    case VK_DOWN: {
      bool up = key == VK_UP;
      FLastEditorNavigationKey = up ? 5 : 6;
      // Ctrl with Shift does not scroll; it goes on and moves the focus like a plain arrow key.
      if (ctrl && !(shift & ssShift)) {
        int32_t step = static_cast<int32_t>(FDefaultNodeHeight);
        DoSetOffsetXY({FOffsetX, FOffsetY + (up ? step : -step)}, suoAll);
        break;
      }
      if (FFocusedNode && FFocusedNode == (up ? nb.firstVisible : nb.lastVisible)) break;
      PLatticeNode target = FFocusedNode ? (up ? nb.previousVisible : nb.nextVisible)
                                         : (up ? nb.lastVisible : nb.firstVisible);
      if (!target) {
        InvalidateNode(FFocusedNode);
      } else {
        if (HasState(tsEditing) && !EndEditNode()) break;
        if (extend && old && FRangeAnchor) {
          int32_t side = CompareNodePositions(old, FRangeAnchor);
          if ((up && side > 0) || (!up && side < 0)) RemoveFromSelection(old);
        }
        focusNode(target);
      }
      if (!HasState(tsEditing)) restoreFocus();
      break;
    }
    default: break;
  }
  return true;
}

// Asks the handler for the focused node and then for each ancestor until one gives a context other
// than 0. Failing that, it goes from the tree up through its parent controls; 0 means none was
// found.
int32_t TBaseLatticeTree::FocusedHelpContext() {
  int32_t context = 0;
  if (OnGetHelpContext)
    for (PLatticeNode run = FFocusedNode; run && !IsRoot(run) && context == 0; run = run->Parent)
      OnGetHelpContext(this, run, 0, context);
  for (TControl* c = this; c && context == 0; c = c->Parent()) context = c->HelpContext();
  return context;
}

void TBaseLatticeTree::HandleOtherKey(uint16_t key, TShiftState shift) {
  bool ctrl = (shift & ssCtrl) != 0;
  bool ctrlShift = ctrl && (shift & ssShift);
  bool searching = HasState(tsIncrementalSearching);
  // Typed as characters, these are the numeric-pad keys.
  switch (VirtualKeyToChar(key, (shift & ssShift) != 0)) {
    case u'*': key = VK_MULTIPLY; break;
    case u'+': key = VK_ADD; break;
    case u'-': key = VK_SUBTRACT; break;
    case u'/': key = VK_DIVIDE; break;
    default: break;
  }
  switch (key) {
    case VK_SPACE:
      // Space presses the check only on a node that has one. Otherwise it leaves the switch and
      // can become search text.
      if ((FOptions->MiscOptions() & toCheckSupport) && FFocusedNode && FFocusedNode->CheckType != 0) {
        PressCheck(FFocusedNode, tsKeyCheckPending);
        return;
      }
      break;
    case VK_APPS:
      if (FFocusedNode) OpenPopupMenu(FFocusedNode, FHeader->UseColumns() ? FFocusedColumn : NoColumn, FocusedCellPoint());
      return;
    case VK_F1 + 1:  // F2
      if (!(shift & (ssShift | ssCtrl | ssAlt)) && FFocusedNode && CanEditCell(FFocusedNode, FFocusedColumn)) {
        FEditColumn = FFocusedColumn;
        DoEdit();
      }
      return;
    case VK_F1: {
      int32_t context = FocusedHelpContext();
      if (context != 0) Application()->HelpContext(context);
      return;
    }
    case VK_ESCAPE:
      // The first Escape only ends a selection being drawn; an edit is cancelled only if there is
      // none.
      if (HasState(tsDrawSelPending | tsDrawSelecting)) {
        DoStateChange(0, tsDrawSelPending | tsDrawSelecting);
        RepaintTree();
      } else {
        CancelEditNode();
        if ((FOptions->MiscOptions() & toUseInternalObjects) && CanFocus()) SetFocus();
      }
      return;
    case 'A':
      if (ctrl) {
        SelectAll(true);
        return;
      }
      break;
    case VK_MULTIPLY:
      // While a search is running, this key and the next three are part of the search text, so
      // they leave the switch instead of expanding or collapsing.
      if (searching) break;
      if (FFocusedNode) FullExpand(FFocusedNode);
      return;
    case VK_ADD:
      if (searching) break;
      // Ctrl+Shift works on the whole tree, Ctrl alone on the column widths, and the plain key on
      // the focused node.
      if (ctrlShift)
        FullExpand(nullptr);
      else if (ctrl)
        FHeader->AutoFitColumns(true);
      else if (FFocusedNode && !(FFocusedNode->States & vsExpanded))
        ToggleExpanded(FFocusedNode);
      return;
    case VK_SUBTRACT:
      if (searching) break;
      if (ctrlShift)
        FullCollapse(nullptr);
      else if (ctrl)
        FHeader->RestoreColumns();
      else if (FFocusedNode && (FFocusedNode->States & vsExpanded))
        ToggleExpanded(FFocusedNode);
      return;
    case VK_DIVIDE:
      if (searching) break;
      if (FFocusedNode) FullCollapse(FFocusedNode);
      return;
    default: break;
  }
  // Keys with Ctrl or Alt and codes below 32 do not start a search: Enter (13) ends here, while
  // Space (32) and 'A' (65) pass.
  if ((shift & (ssCtrl | ssAlt)) || key < 32) return;
  DoStateChange(tsIncrementalSearchPending);
}

// After the handlers have had their turn, navigation moves the focus first and the selection is
// then brought into line with it. The values that describe the state before the move must
// therefore be taken before the navigation call.
void TBaseLatticeTree::HandleKeyDown(platform::TMessage& m) {
  // The platform first: OnKeyDown may take the key.
  TCustomControl::Dispatch(m);
  // Read only after Dispatch, so that a key set to 0 there counts as taken and ends the handling.
  auto key = static_cast<uint16_t>(m.WParam);
  if (key == 0) return;
  FStates |= tsKeyboardInUse;
  bool internal = (FOptions->MiscOptions() & toUseInternalObjects) != 0;
  if (internal) {
    switch (key) {
      case VK_UP:
      case VK_DOWN:
      case VK_PRIOR:
      case VK_NEXT:
      case VK_HOME:
      case VK_END:
      case VK_ESCAPE:
      case VK_DELETE: FStates |= tsFocusIsChanging; break;
      case VK_RETURN:
        // Enter moves the focus only with this option; InternalNavigation turns it away otherwise.
        if (FOptions->MiscOptions() & toNextEditableColOnEnter) FStates |= tsFocusIsChanging;
        break;
      default: break;
    }
  }
  TShiftState shift = KeyDataToShiftState(m.LParam);
  bool doDefault = true;
  if (OnKeyAction) OnKeyAction(this, key, shift, doDefault);
  if (!doDefault) return;
  // A check pressed with Space is let go when another key arrives. The state is cleared before
  // ReleaseCheck is called.
  if (HasState(tsKeyCheckPending) && key != VK_SPACE) {
    DoStateChange(0, tsKeyCheckPending);
    ReleaseCheck(false);
  }
  if (!IsNavigationKey(key, internal)) {
    HandleOtherKey(key, shift);
    return;
  }
  bool multi = (FOptions->SelectionOptions() & toMultiSelect) != 0;
  bool extend = (shift & ssShift) && multi && (internal || !HasState(tsEditing));
  // These keys can jump over several rows, so the whole stretch from old to the new focus is added
  // below. An arrow key needs only the new row.
  bool range = extend && (key == VK_PRIOR || key == VK_NEXT || key == VK_END || key == VK_HOME);
  // Taken before the move, because the selection may be down to one node by the time of the
  // repaint.
  bool repaint = range || SelectedCount() > 1;
  bool modifier = (shift & (ssShift | ssAlt | ssCtrl)) != 0;
  // In a multi-select tree Shift+Down keeps the selection. Ctrl+Down keeps it too, but not with
  // grid extensions, where Shift is needed. Backspace, Tab and keys without a modifier allow it to
  // be cleared.
  bool clear = !(modifier && (!(FOptions->MiscOptions() & toGridExtensions) || (shift & ssShift)) && multi &&
                 key != VK_BACK && key != VK_TAB);
  PLatticeNode old = FFocusedNode;
  if (!old && modifier) old = GetFirstVisible();
  // Navigation compares nodes with the anchor, so one is chosen beforehand. In an empty tree it
  // can still be null, which is why the comparisons test it first.
  if (!FRangeAnchor) FRangeAnchor = GetFirstSelected() ? GetFirstSelected() : GetFirst();
  if (internal && key == VK_DELETE) {
    if (!HasState(tsEditing) && (FOptions->MiscOptions() & toDeleteOnDelKey))
      DeleteSelectedItems(key, false, u"Deletion", u"Delete selected Item(s)?");
    return;
  }
  if (!internal) {
    StandardNavigation(key, shift, extend, old);
  } else if (!FFocusedNode) {
    if (key == VK_TAB) {
      DoExit();  // Tab leaves the tree
      return;
    }
    // With nothing focused, the first key only focuses the first visible node; its own move is not
    // made.
    SetFocusedNode(GetFirstVisible());
  } else if (!InternalNavigation(key, shift, extend, old)) {
    return;  // the key is kept (Tab leaving the tree, Enter without its option)
  }
  bool cleared = false;
  // If the focus has not moved and one node is selected, the selection is left as it is. After a
  // clear the focused node has to be added again below, even if it is the old one.
  if (clear && (FFocusedNode != old || SelectedCount() != 1)) {
    ClearSelection();
    cleared = true;
  }
  // A key without a modifier moves the anchor to the new focus. Later Shift moves leave it there
  // and extend from it.
  if (!modifier) {
    FRangeAnchor = FFocusedNode;
    FLastSelectionLevel = FFocusedNode ? static_cast<int32_t>(GetNodeLevel(FFocusedNode)) : -1;
  }
  if (range && old && FFocusedNode) AddToSelectionRange(old, FFocusedNode, true);
  if (FFocusedNode && (FFocusedNode != old || cleared)) AddToSelection(FFocusedNode);
  if (repaint) RepaintTree();
}

}  // namespace treeview

namespace treeview {

// Handles a key typed in an editor: it tries the neighbouring editor place first and gives the key
// to HandleKeyDown when there is none.
void TBaseLatticeTree::EditorKeyDown(platform::TMessage& m, int32_t editorIndex) {
  FStates |= tsKeyboardInUse;
  auto key = static_cast<uint16_t>(m.WParam);
  int32_t target = -1;
  switch (key) {
    case VK_TAB:
    case VK_RETURN:
    case VK_RIGHT:
      FLastEditorNavigationKey = key == VK_TAB ? 8 : (key == VK_RETURN ? 7 : 4);
      // With three places, Right in editor 1 goes to 2; in editor 2 the target stays -1 and the
      // tree handles the key.
      if (editorIndex + 1 < EditorPlaceCount()) target = editorIndex + 1;
      break;
    case VK_LEFT:
      FLastEditorNavigationKey = 3;
      if (editorIndex - 1 >= 0) target = editorIndex - 1;
      break;
    default: break;
  }
  // If the neighbour cannot be activated, the key is not lost but goes the normal way.
  if (target >= 0 && ActivateEditor(target)) return;
  HandleKeyDown(m);
}

}  // namespace treeview
