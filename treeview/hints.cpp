// Hints of the tree (the hint request, the hint pause, the animation kind)
// and the tree's hint window.
#include <algorithm>

#include "platform/gui/forms.h"
#include "platform/gui/winapi.h"
#include "platform/text.h"
#include "treeview/drawtree.h"
#include "treeview/hintwindow.h"
#include "treeview/resources.h"
#include "treeview/stringtree.h"

namespace treeview {

using namespace platform::gui;

namespace {

// One flag serves every tree and hint window, so what one window sets is also read for the others,
// in HandleHintShowPause and StepCallback.
bool gHintWindowDestroyed = false;

// Strips code units up to 32 from both ends, which covers tabs and line breaks as well as spaces.
// An all-blank string runs first up to last and gives an empty result.
std::u16string Trimmed(const std::u16string& s) {
  size_t first = 0, last = s.size();
  while (first < last && s[first] <= 32) ++first;
  while (last > first && s[last - 1] <= 32) --last;
  return s.substr(first, last - first);
}

std::u16string ShortHint(const std::string& hint) { return platform::Utf8ToUtf16(GetShortHint(hint)); }

// Left and top count as inside, right and bottom do not: a rectangle from 0 to 10 holds x = 9 but
// not x = 10.
bool Contains(const TRect& r, TPoint p) { return p.X >= r.Left && p.X < r.Right && p.Y >= r.Top && p.Y < r.Bottom; }

}  // namespace

bool HintWindowDestroyed() { return gHintWindowDestroyed; }
void SetHintWindowDestroyed(bool value) { gHintWindowDestroyed = value; }

// ---- The tree's side ---------------------------------------------------------------------

THintAnimationType TBaseLatticeTree::GetHintAnimation() const {
  THintAnimationType a = FHintAnimation;
  // The system default of this platform: tooltips slide in.
  if (a == THintAnimationType::hatSystemDefault) a = THintAnimationType::hatSlide;
  // Tested after the system default is resolved. Fading needs alpha blending, so without it the
  // hint slides; hatNone passes through unchanged.
  if (a == THintAnimationType::hatFade && !AlphaBlendAvailable()) a = THintAnimationType::hatSlide;
  return a;
}

// A drag that is still pending counts too, so no hint pops up between the mouse press and the real
// drag.
bool TBaseLatticeTree::IsDragging() const {
  return HasState(tsOLEDragPending | tsOLEDragging) || HasState(tsVCLDragging | tsVCLDragPending);
}

// Answers 0 to let the hint appear and 1 to suppress it. For a node or fallback hint it also hands
// over the window class and the data from which CalcHintRect later picks the text.
int32_t TBaseLatticeTree::HandleHintShow(THintInfo& info) {
  int32_t result = 1;
  // While the mouse stays inside the area of the hint last granted, the request is refused and
  // neither tsHint nor the stored area changes. ForgetHintWindow empties the area when the window
  // hides, which lets the same cell ask again.
  if (!FLastHintRect.IsEmpty() && Contains(FLastHintRect, info.CursorPos)) return result;
  THitInfo hit;
  GetHitTestInfoAt(info.CursorPos.X, info.CursorPos.Y, true, hit);
  // The hint of the tree is wanted unless an edit runs in the hit node.
  bool wanted = !HasState(tsEditing) || hit.HitNode != FFocusedNode;
  // Any of these leaves result at 1: captured mouse, hints switched off, a drag, a selection
  // rectangle, scrolling, or the header being dragged or resized.
  bool blocked = GetCapture() != 0 || !ShowHint() || IsDragging() || HasState(tsDrawSelPending | tsDrawSelecting) ||
                 HasState(tsScrolling) || (FHeader->States() & (hsDragging | hsDragPending | hsResizing | hsResizePending)) ||
                 !wanted;
  bool showTreeHint = false;
  TLTHintData data;
  if (!blocked) {
    result = 0;
    // A blank holds the place of the text. The header and default branches overwrite it; for node
    // hints the window finds the text itself in CalcHintRect.
    info.HintStr = " ";
    TLatticeTreeColumns& columns = FHeader->Columns();
    TPoint client = info.CursorPos;
    bool overHeader = FHeader->UseColumns() && (FHeader->Options() & hoShowHint) && FHeader->InHeader(client);
    if (overHeader) {
      // The header row in client coordinates (above the client area).
      TRect header = HeaderRect();
      TRect window;
      platform::gui::GetWindowRect(Handle(), window);
      // The window's top left corner in client coordinates is zero or negative, and adding it
      // turns the window-based header rectangle into a client-based one. With a 20 pixel header
      // and no border the origin is (0, -20), so the header spans -20 to 0 and a mouse at y = -5
      // is at 15 within the header.
      TPoint origin(window.Left, window.Top);
      platform::gui::ScreenToClient(Handle(), origin);
      info.CursorRect = TRect(header.Left + origin.X, header.Top + origin.Y, header.Right + origin.X,
                              header.Bottom + origin.Y);
      TPoint headerPoint(client.X, client.Y - info.CursorRect.Top);
      TColumnIndex column = FHeader->GetColumnAtPoint(TPoint(client.X - FOffsetX, headerPoint.Y));
      TPoint bottom = ClientToScreen(TPoint(0, info.CursorRect.Bottom));
      // The hint is pushed down to the header's lower edge at least, so it does not cover the
      // captions.
      info.HintPos.Y = std::max(info.HintPos.Y, bottom.Y);
      // A negative key state means the button is down; a press on the header gets no hint, nor
      // does the area beyond the columns.
      if (column < 0 || GetKeyState(VK_LBUTTON) < 0) {
        result = 1;
      } else {
        int32_t left = 0, right = 0;
        columns.ColumnEdges(column, left, right);
        info.CursorRect.Left = left;
        info.CursorRect.Right = right;
        TRect button = columns[column]->StoredSearchButtonRect();
        TPoint inCell(client.X - left, headerPoint.Y);
        // Unlike Contains, this test includes the right and bottom edges.
        bool inSearch = !button.IsEmpty() && inCell.X >= button.Left && inCell.X <= button.Right &&
                        inCell.Y >= button.Top && inCell.Y <= button.Bottom;
        std::u16string fallback = columns[column]->Hint();
        // DoGetHeaderHint prefers the column's own hint, so this word is passed on just for
        // columns whose hint is blank.
        if (inSearch) fallback = u"Search";
        std::u16string text = DoGetHeaderHint(hit.HitNode, column, fallback, inSearch);
        if (text.empty())
          result = 1;
        else
          info.HintStr = platform::Utf16ToUtf8(text);
      }
    } else if (FHintMode == TLTHintMode::hmDefault) {
      // Here and for header hints showTreeHint stays false: HintWindowClass is left as it came in,
      // and the remembered hint area is emptied.
      info.HintStr = GetShortHint(Hint());
    } else if (hit.HitNode && hit.HitColumn >= NoColumn) {
      data.HintNode = hit.HitNode;
      data.HintColumn = hit.HitColumn;
      bool goOn = true;
      // A draw tree has no text to measure, so it is asked for the size of its hint. An empty area
      // means no hint; otherwise CalcHintRect returns this area as it is.
      if (auto* draw = dynamic_cast<TCustomLatticeDrawTree*>(this)) {
        data.Area = TRect();
        draw->DoGetHintSize(hit.HitNode, hit.HitColumn, data.Area);
        goOn = !data.Area.IsEmpty();
      }
      if (goOn) {
        int32_t left = 0, right = ClientWidth();
        if (FHeader->UseColumns() && columns.IsValidColumn(hit.HitColumn)) {
          columns.ColumnEdges(hit.HitColumn, left, right);
          // Text may run on over empty columns to its right, so the usable edge moves with them.
          // If the hit column ends at 100 and the next two are empty and end at 180 and 250, right
          // becomes 250; the first filled column ends the walk.
          if (FOptions->AutoOptions() & toAutoSpanColumns) {
            for (TColumnIndex next = columns.GetNextVisibleColumn(hit.HitColumn);
                 next >= 0 && ColumnIsEmpty(hit.HitNode, next); next = columns.GetNextVisibleColumn(next)) {
              int32_t l = 0, r = 0;
              columns.ColumnEdges(next, l, r);
              right = r;
            }
          }
        }
        data.FallbackText.clear();
        if (FHintMode == TLTHintMode::hmTooltip) {
          bool multiline = (hit.HitNode->States & vsMultiline) != 0;
          TRect r = GetDisplayRect(hit.HitNode, hit.HitColumn, !multiline, true);
          bool show;
          // A multiline node qualifies as soon as the mouse is over its text, because CalcHintRect
          // drops the tooltip later if the text fits. A single line must be cut off: in a column
          // from 0 to 100, text from 4 to 140 gets a tooltip and text from 4 to 80 does not.
          if (multiline) {
            show = Contains(r, client);
          } else {
            show = Contains(r, client) && client.X >= left && client.X < right &&
                   (r.Right > std::min(right, ClientWidth()) || r.Left < std::max(left, 0));
          }
          if (show) {
            info.CursorRect = r;
            // The tooltip starts exactly at the cell's text, so that it seems to extend the text
            // in place.
            info.HintPos = ClientToScreen(TPoint(r.Left, r.Top));
            showTreeHint = true;
          } else {
            result = 1;
          }
        } else {
          TRect r = GetDisplayRect(hit.HitNode, hit.HitColumn, false, false);
          // The area is widened to the whole column, spanned columns included, so moving along the
          // cell does not request the hint anew. The box goes at least 2 pixels below the node.
          r.Left = std::min(r.Left, left);
          r.Right = std::max(r.Right, right);
          info.CursorRect = r;
          TPoint below = ClientToScreen(TPoint(0, r.Bottom));
          info.HintPos.Y = std::max(info.HintPos.Y, below.Y + 2);
          showTreeHint = true;
        }
      } else {
        result = 1;
      }
    } else if (FHintMode == TLTHintMode::hmHintAndDefault) {
      // Reached when no node was hit or the column lies below NoColumn. HintNode stays null, and
      // the tree's own hint, or the editor text if there are extra editors, travels as the
      // fallback.
      data.FallbackText = ShortHint(Hint());
      if (auto* st = dynamic_cast<TCustomLatticeStringTree*>(this);
          st && (FOptions->MiscOptions() & toUseInternalObjects) && st->GetExEditorCount(hit.HitNode, hit.HitColumn) > 0)
        data.FallbackText = ShortHint(platform::Utf16ToUtf8(FHintExEditor));
      if (data.FallbackText.empty())
        result = 1;
      else
        info.HintStr = platform::Utf16ToUtf8(data.FallbackText);
      showTreeHint = result == 0;
    } else {
      result = 1;
    }
  }
  if (result == 0 && showTreeHint) {
    info.HintWindowClass = &TLatticeTreeHintWindow::Create;
    data.OwnerTree = this;
    // The data is kept in a member because info carries a bare pointer to it, which must stay
    // valid after this call returns. The window takes its own copy in CalcHintRect.
    FHintData = data;
    info.HintData = &FHintData;
    FLastHintRect = info.CursorRect;
  } else {
    FLastHintRect = TRect();
  }
  // tsHint mirrors the answer: it is set when a hint is granted and removed otherwise.
  if (result == 0)
    DoStateChange(tsHint);
  else
    DoStateChange(0, tsHint);
  return result;
}

std::u16string TBaseLatticeTree::DoGetHeaderHint(PLatticeNode node, TColumnIndex column,
                                                 const std::u16string& fallback, bool inSearchButton) {
  const std::u16string& own = FHeader->Columns()[column]->Hint();
  // A hint of blanks counts as none. The trimmed text serves the test alone; a real hint keeps its
  // outer spaces.
  std::u16string text = Trimmed(own).empty() ? fallback : own;
  bool allowed = true;
  // The handler can replace the text; if it leaves the text empty, HandleHintShow refuses the
  // hint.
  if (OnHeaderGetHint) OnHeaderGetHint(this, node, column, inSearchButton, text, allowed);
  return text;
}

// Tooltips appear without delay. In the other modes the delay is dropped just over a header that
// shows hints, and while the destroyed flag is set; otherwise the caller's pause stands.
void TBaseLatticeTree::HandleHintShowPause(int32_t& pause) {
  if (FHintMode == TLTHintMode::hmTooltip) {
    pause = 0;
    return;
  }
  TPoint p;
  GetCursorPos(p);
  if (HandleAllocated()) p = ScreenToClient(p);
  if (HintWindowDestroyed() && FHeader->UseColumns() && (FHeader->Options() & hoShowHint) && FHeader->InHeader(p))
    pause = 0;
}

// The hint window calls this when it hides. Without it HandleHintShow would go on refusing hints
// for the same cell.
void TBaseLatticeTree::ForgetHintWindow() { FLastHintRect = TRect(); }

// ---- The hint window -------------------------------------------------------------------------

TLatticeTreeHintWindow::TLatticeTreeHintWindow(TComponent* owner) : THintWindow(owner) {
  FBackground = std::make_unique<TBitmap>();
  FHintBitmap = std::make_unique<TBitmap>();
  FWork = std::make_unique<TBitmap>();
  // The three bitmaps share one 32-bit format because fading blends the hint over the background
  // in the work bitmap.
  for (TBitmap* b : {FBackground.get(), FHintBitmap.get(), FWork.get()}) b->SetPixelFormat(TPixelFormat::pf32bit);
  SetDoubleBuffered(false);
  SetHintWindowDestroyed(false);
}

TLatticeTreeHintWindow::~TLatticeTreeHintWindow() { SetHintWindowDestroyed(true); }

void TLatticeTreeHintWindow::CreateParams(TCreateParams& params) {
  THintWindow::CreateParams(params);
  // Replaces the inherited style altogether. With no system border the client area equals the
  // window size, which the bitmaps are made to match.
  params.Style = WS_POPUP;
  params.ExStyle &= ~WS_EX_CLIENTEDGE;
}

void TLatticeTreeHintWindow::Dispatch(platform::TMessage& m) {
  switch (m.Msg) {
    case CM_TEXTCHANGED: return;  // no resizing to the text
    // Claims the background as erased, so no blank frame shows before the hint's pixels arrive.
    case WM_ERASEBKGND: m.Result = 1; return;
    // RenderHint draws the frame as part of the picture, so there is no non-client area to paint.
    case WM_NCPAINT: m.Result = 0; return;
    case WM_SHOWWINDOW:
      // A zero WParam means the window is being hidden. The tree must be told before the data is
      // reset, since the reset clears OwnerTree; a null OwnerTree also makes StepCallback end a
      // running animation.
      if (m.WParam == 0) {
        if (FHintData.OwnerTree) FHintData.OwnerTree->ForgetHintWindow();
        FHintData = TLTHintData{};
        SetHintWindowDestroyed(false);
      }
      THintWindow::Dispatch(m);
      return;
    default: THintWindow::Dispatch(m); return;
  }
}

// Copies the tree's hint data and settles text, direction and size; ActivateHint and RenderHint
// work from that copy, so this has to run first. An empty result means there is nothing to show.
TRect TLatticeTreeHintWindow::CalcHintRect(int32_t maxWidth, const std::string& hint, void* data) {
  if (!data) return TRect();
  SetBiDiMode(TBiDiMode::bdLeftToRight);
  FHintData = *static_cast<TLTHintData*>(data);
  TBaseLatticeTree* tree = FHintData.OwnerTree;
  if (!tree) return TRect();
  PLatticeNode node = FHintData.HintNode;
  // The node may have been deleted since the hint was requested, so it is checked before use and
  // dropped if the tree no longer knows it.
  if (node && !tree->IsNodeOfTree(node)) node = FHintData.HintNode = nullptr;
  auto* draw = dynamic_cast<TCustomLatticeDrawTree*>(tree);
  if (draw && node) return FHintData.Area;
  TLatticeTreeColumns& columns = tree->Header().Columns();
  if (FHintData.HintColumn < 0 || !columns.IsValidColumn(FHintData.HintColumn)) {
    FHintData.Direction = tree->BiDiMode();
    FHintData.TextAlignment = tree->Alignment();
  } else {
    FHintData.Direction = columns[FHintData.HintColumn]->BiDiMode();
    FHintData.TextAlignment = columns[FHintData.HintColumn]->Alignment();
  }
  // In right-to-left mode left and right alignment swap; centred text stays centred.
  if (FHintData.Direction != TBiDiMode::bdLeftToRight) {
    if (FHintData.TextAlignment == TAlignment::taLeftJustify)
      FHintData.TextAlignment = TAlignment::taRightJustify;
    else if (FHintData.TextAlignment == TAlignment::taRightJustify)
      FHintData.TextAlignment = TAlignment::taLeftJustify;
  }
  bool tooltip = node && tree->HintMode() == TLTHintMode::hmTooltip;
  auto* stringTree = dynamic_cast<TCustomLatticeStringTree*>(tree);
  TCanvas& c = Canvas();
  if (tooltip) {
    c.Font().Assign(tree->Font());
    // A tooltip covers the cell's text, so it takes the font that the cell itself uses. RenderHint
    // repeats this choice, and the two must agree or the text will not fit the measured window.
    if (stringTree) {
      TFont font;
      TRect r;
      std::u16string t;
      stringTree->GetTextInfo(node, FHintData.HintColumn, font, r, t);
      c.Font().Assign(font);
    }
  } else {
    c.Font().Assign(HintFont());
  }
  FTextHeight = c.TextHeight(u"Wg");
  // The fallback is used just when it is filled and no text has been set yet; in all other cases
  // the text is fetched from the tree.
  if (FHintData.FallbackText.empty() || !FHintData.Text.empty()) {
    if (tooltip && stringTree) {
      FHintData.Text = stringTree->Text(node, FHintData.HintColumn);
    } else if (tooltip) {
      FHintData.Text = tree->DoGetNodeToolTip(node, FHintData.HintColumn);
    } else {
      FHintData.Text = tree->DoGetNodeHint(node, FHintData.HintColumn);
      if (stringTree && (tree->TreeOptions().MiscOptions() & toUseInternalObjects) && tree->ShowHint()) {
        // The editor under the mouse has a hint of its own; the tree may deny it.
        stringTree->SetSuppressEditorHint(true);
        int32_t zone = stringTree->EditorZoneAtCursor();
        // Over an editor zone the editor's hint replaces the node's. A denial clears the text, and
        // the empty rectangle returned below then keeps the window from showing.
        if (zone >= 0) {
          std::u16string editorHint;
          if (stringTree->DoGetEditorHint(node, FHintData.HintColumn, zone, TLSTTextType::ttNormal, editorHint))
            FHintData.Text = editorHint;
          else
            FHintData.Text.clear();
        }
      }
    }
  } else {
    FHintData.Text = FHintData.FallbackText;
  }
  (void)hint;
  if (FHintData.Text.empty()) return TRect();
  TRect result;
  if (tooltip) {
    if (node->States & vsMultiline) {
      result = tree->GetDisplayRect(node, FHintData.HintColumn, false, true);
      TRect measure = result;
      // Measures the wrapped text at the cell's width; just the height is taken over.
      DrawTextW(c, FHintData.Text, measure, DT_CALCRECT | DT_WORDBREAK, false);
      result.Bottom = measure.Bottom;
      result.Right += 1;
      TRect client = tree->ClientRect();
      TRect cell = tree->GetDisplayRect(node, FHintData.HintColumn, false, true);
      bool inside = cell.Left >= client.Left && cell.Top >= client.Top && cell.Right <= client.Right &&
                    cell.Bottom <= client.Bottom;
      // No tooltip if the text fits and the cell is fully visible. With a node height of 40, a
      // measured height of 42 is dropped and one of 60 is shown.
      if (static_cast<int32_t>(node->NodeHeight) + 2 >= result.Height() && inside) return TRect();
    } else {
      result = tree->GetDisplayRect(node, FHintData.HintColumn, true, true);
      // The grid line takes the lowest pixel row of the node and is not part of the text area.
      if (tree->TreeOptions().PaintOptions() & toShowHorzGridLines) result.Bottom -= 1;
    }
    // One pixel is added on each side for the frame, then the rectangle moves to (-1, -1) with its
    // size kept. A cell of 100 by 18 gives (-1, -1, 101, 19), so placed at HintPos the frame lies
    // just outside the cell.
    result = TRect(result.Left - 1, result.Top - 1, result.Right + 1, result.Bottom + 1);
    result = TRect(-1, -1, result.Width() - 1, result.Height() - 1);
  } else {
    result = TRect(0, 0, maxWidth, FTextHeight);
    DrawTextW(c, FHintData.Text, result, DT_CALCRECT, true);
    result.Bottom += 6;
    // Matches the insets in RenderHint, text margin plus 1 on each side. With a margin of 4, text
    // 60 wide gets a window of 70 and is drawn from 5 to 65.
    result.Right += 2 * tree->TextMargin() + 2;
  }
  return result;
}

// Places the window on the desktop, renders the hint into its bitmap and runs the animation. An
// empty rectangle or a cleared owner cancels the hint instead.
void TLatticeTreeHintWindow::ActivateHint(TRect rect, const std::string& hint) {
  TBaseLatticeTree* tree = FHintData.OwnerTree;
  if (rect.IsEmpty() || !tree) {
    Application()->CancelHint();
    return;
  }
  // An animation state already set on the tree is lifted while the hint runs its own and put back
  // at the end.
  bool animating = tree->HasState(tsInAnimation);
  if (animating) tree->DoStateChange(0, tsInAnimation);
  FCaption = hint;
  int32_t w = rect.Width(), h = rect.Height();
  HandleNeeded();
  SetWindowPos(Handle(), 0, rect.Left, rect.Top, w, h, SWP_HIDEWINDOW | SWP_NOACTIVATE | SWP_NOZORDER);
  SetBounds(rect.Left, rect.Top, w, h);
  TRect desk = GetDesktopRect();
  // Right and bottom are corrected before left and top, so a hint larger than the desktop keeps
  // its top left corner visible. With a desktop bottom of 1080, a hint 30 high at 1070 moves up to
  // 1050.
  if (rect.Top + h > desk.Bottom) rect.Top = desk.Bottom - h;
  if (rect.Top < desk.Top) rect.Top = desk.Top;
  if (rect.Left + w > desk.Right) rect.Left = desk.Right - w;
  if (rect.Left < desk.Left) rect.Left = desk.Left;
  rect.Right = rect.Left + w;
  rect.Bottom = rect.Top + h;
  FShownRect = rect;
  for (TBitmap* b : {FBackground.get(), FHintBitmap.get(), FWork.get()}) b->SetSize(w, h);
  // Lets the tree finish its pending painting before the hint covers part of it.
  if (tree->HandleAllocated()) UpdateWindow(tree->Handle());
  // What lies under the window: the tree's colour (the screen is not ours to read).
  FBackground->Canvas().Brush().SetColor(tree->Color());
  FBackground->Canvas().FillRect(TRect(0, 0, w, h));
  SetBounds(rect.Left, rect.Top, w, h);
  // Without SWP_NOZORDER this call also raises the window to the top, still without taking the
  // focus.
  SetWindowPos(Handle(), 0, rect.Left, rect.Top, w, h, SWP_SHOWWINDOW | SWP_NOACTIVATE);
  SetVisible(true);
  // The bitmap must be sized before and filled here, because a paint message during the animation
  // already copies it.
  RenderHint();
  FAnimation = tree->GetHintAnimation();
  switch (FAnimation) {
    case THintAnimationType::hatFade:
      // Drops the pending paint, which would flash the finished hint before the first step.
      ValidateRect(Handle(), nullptr);
      tree->Animate(255, 2 * tree->AnimationDuration(),
                    [this](uint32_t step, uint32_t size) { return StepCallback(step, size); });
      break;
    case THintAnimationType::hatSlide:
      ValidateRect(Handle(), nullptr);
      // One step for each pixel row, so the step number is the number of rows uncovered.
      tree->Animate(static_cast<uint32_t>(h), tree->AnimationDuration(),
                    [this](uint32_t step, uint32_t size) { return StepCallback(step, size); });
      break;
    default: InvalidateRect(Handle(), nullptr, false); break;
  }
  // The owner is read again because messages handled during the animation can hide the window and
  // clear it.
  if (animating && FHintData.OwnerTree) FHintData.OwnerTree->DoStateChange(tsInAnimation);
}

// Returns false to stop the animation: when the window is gone or hidden, has lost its tree, or
// the tree asks for a cancel.
bool TLatticeTreeHintWindow::StepCallback(uint32_t step, uint32_t stepSize) {
  TBaseLatticeTree* tree = FHintData.OwnerTree;
  if (HintWindowDestroyed() || !Visible() || !tree || tree->HasState(tsCancelHintAnimation)) return false;
  AnimationStep(step, stepSize);
  // Handling messages between steps lets the hint be hidden halfway; the next step then notices
  // it.
  Application()->ProcessMessages();
  return true;
}

bool TLatticeTreeHintWindow::IsHintMsg(const platform::MSG& msg) {
  bool result = THintWindow::IsHintMsg(msg) && HandleAllocated() && IsWindowVisible(Handle());
  // Key messages and mouse moves over non-client areas are not reported as hint messages, so they
  // do not dismiss the hint.
  if (result && (msg.message == WM_NCMOUSEMOVE || (msg.message >= WM_KEYFIRST && msg.message <= WM_KEYLAST)))
    return false;
  return result;
}

void TLatticeTreeHintWindow::ReleaseHandle() {
  // Sends the hide message by hand while the handle still exists, so that Dispatch tells the tree
  // and clears the hint data before the window goes.
  if (HandleAllocated() && IsWindowVisible(Handle())) platform::SendMessage(Handle(), WM_SHOWWINDOW, 0, 0);
  THintWindow::ReleaseHandle();
}

void TLatticeTreeHintWindow::RenderHint() {
  TBaseLatticeTree* tree = FHintData.OwnerTree;
  TBitmap& bm = *FHintBitmap;
  if (!tree || bm.Width() == 0) return;
  TCanvas& c = bm.Canvas();
  PLatticeNode node = FHintData.HintNode;
  bool tooltip = node && tree->HintMode() == TLTHintMode::hmTooltip;
  auto* draw = dynamic_cast<TCustomLatticeDrawTree*>(tree);
  int32_t offset;
  if (tooltip) {
    c.Font().Assign(tree->Font());
    if (auto* st = dynamic_cast<TCustomLatticeStringTree*>(tree)) {
      TFont font;
      TRect r;
      std::u16string t;
      st->GetTextInfo(node, FHintData.HintColumn, font, r, t);
      c.Font().Assign(font);
    }
    int32_t h = c.TextHeight(u"Wg");
    // Centres a single line: a bitmap 20 high and a font 14 high give 3. A font taller than the
    // bitmap starts at 0.
    offset = (node->States & vsMultiline) ? 1 : std::max(0, (bm.Height() - h) / 2);
  } else {
    c.Font().Assign(HintFont());
    offset = 2;
  }
  TRect r(0, 0, bm.Width(), bm.Height());
  if (draw && node) {
    // A draw tree paints the whole bitmap, frame and background included.
    draw->DoDrawHint(&c, node, r, FHintData.HintColumn);
    return;
  }
  c.Pen().SetColor(clBlack);
  c.Brush().SetColor(clInfoBk);
  c.Brush().SetStyle(TBrushStyle::bsSolid);
  c.Rectangle(r);
  TRect text(r.Left + tree->TextMargin() + 1, r.Top + 1 + offset, r.Right - tree->TextMargin() - 1, r.Bottom - 1);
  uint32_t format = DT_NOPREFIX;
  if (FHintData.Direction != TBiDiMode::bdLeftToRight) {
    format |= DT_RTLREADING | DT_RIGHT;
    text.Right += 1;
  }
  if (node && (node->States & vsMultiline)) format |= DT_WORDBREAK;
  // With a clear brush the text leaves the filled background as it is.
  c.Brush().SetStyle(TBrushStyle::bsClear);
  c.Font().SetColor(clInfoText);
  DrawTextW(c, FHintData.Text, text, format, false);
}

// Negative rows copy the whole picture. Otherwise the hint seems to slide in from above: with a
// height of 20 and rows = 5, source rows 15 to 19 land at the top and the background fills the
// other 15.
void TLatticeTreeHintWindow::CopyToWindow(TBitmap& source, int32_t rows) {
  if (!HandleAllocated()) return;
  TCanvas* dc = GetDC(Handle());
  if (!dc) return;
  int32_t w = source.Width(), h = source.Height();
  if (rows < 0) {
    BitBlt(*dc, 0, 0, w, h, &source.Canvas(), 0, 0, SRCCOPY);
  } else {
    // The bottom rows of the hint at the top, the background below them.
    BitBlt(*dc, 0, 0, w, rows, &source.Canvas(), 0, h - rows, SRCCOPY);
    BitBlt(*dc, 0, rows, w, h - rows, &FBackground->Canvas(), 0, rows, SRCCOPY);
  }
  ReleaseDC(Handle(), dc);
}

void TLatticeTreeHintWindow::AnimationStep(uint32_t step, uint32_t stepSize) {
  if (step == 0) RenderHint();
  if (stepSize == 0) {
    // The finished hint, whatever the animation was.
    CopyToWindow(*FHintBitmap);
    return;
  }
  if (FAnimation == THintAnimationType::hatFade) {
    int32_t w = FHintBitmap->Width(), h = FHintBitmap->Height();
    // The background is copied afresh for each step, since blending onto the previous result would
    // add up.
    BitBlt(FWork->Canvas(), 0, 0, w, h, &FBackground->Canvas(), 0, 0, SRCCOPY);
    // Scales the step from 0..255 to a blend value of 0..256, so step 128 gives 128 and the last
    // step, 255, gives the full 256.
    AlphaBlend(&FHintBitmap->Canvas(), FWork->Canvas(), TRect(0, 0, w, h), TPoint(0, 0), TBlendMode::bmConstantAlpha,
               static_cast<int32_t>(step * 256 / 255), 0);
    CopyToWindow(*FWork);
  } else if (FAnimation == THintAnimationType::hatSlide) {
    // The limit keeps CopyToWindow from computing a negative source row.
    CopyToWindow(*FHintBitmap, std::min<int32_t>(static_cast<int32_t>(step), FHintBitmap->Height()));
  }
}

void TLatticeTreeHintWindow::Paint() {
  // Every paint shows the finished hint (also after an animation with step size 0).
  if (FHintBitmap->Width() == 0) return;
  BitBlt(Canvas(), 0, 0, FHintBitmap->Width(), FHintBitmap->Height(), &FHintBitmap->Canvas(), 0, 0, SRCCOPY);
}

}  // namespace treeview
