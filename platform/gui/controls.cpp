/*
 * Implements the control tree: position, alignment, attributes inherited from the parent, mouse
 * and keyboard input, and painting, on top of Win32-style messages. Many property setters store a
 * value and then Perform a CM_ message, which goes to WindowProc if set, else to WndProc, and from
 * there to Dispatch and DefaultHandler. Windowed controls own a native window made on demand;
 * graphic controls have none and use the parent's for painting, mouse input and capture. FControls
 * holds the children from back to front and drives painting, hit testing and alignment. Handlers
 * can change the tree or drop the window, so several loops walk a copy of the list and handles are
 * checked again after messages.
 */
#include "platform/gui/controls.h"

#include <QCursor>
#include <QScrollBar>

#include <algorithm>

#include "platform/gui/forms.h"
#include "platform/gui/window.h"

namespace platform::gui {

// ---- TControl ------------------------------------------------------------------

TControl::TControl(TComponent* owner) : TComponent(owner) {
  // A change made directly to the font ends inheritance from the parent, because FontChanged
  // clears FParentFont.
  FFont.OnChange = [this](TObject*) { FontChanged(); };
}

TControl::~TControl() {
  FDestroying = true;
  Destroying();
  detail::ForgetControl(this);
  if (FParent) FParent->RemoveControl(this);
}

void TControl::FontChanged() {
  FParentFont = false;
  Perform(CM_FONTCHANGED, 0, 0);
}

// Follows a fixed order: the window built under the old parent goes first, then the child lists
// change, then the anchor base is taken against the new parent. A window is made again only if the
// new parent already has one; otherwise it can follow when the parent's is created. A null parent
// just detaches the control.
void TControl::SetParent(TWinControl* parent) {
  if (parent == FParent) return;
  if (parent == this) throw EInvalidOperation("A control cannot have itself as its parent");
  auto* self = dynamic_cast<TWinControl*>(this);
  if (self && self->HandleAllocated()) self->DestroyHandle();
  if (FParent) FParent->RemoveControl(this);
  if (parent) parent->InsertControl(this);
  KeepAnchorBase();
  ParentChanged();
  if (self && parent && parent->HandleAllocated()) self->HandleNeeded();
}

void TControl::SetBounds(int32_t left, int32_t top, int32_t width, int32_t height) {
  width = std::max(0, width);
  height = std::max(0, height);
  if (left == FLeft && top == FTop && width == FWidth && height == FHeight) return;
  bool sized = width != FWidth || height != FHeight;
  TRect old = BoundsRect();
  FLeft = left;
  FTop = top;
  FWidth = width;
  FHeight = height;
  // A move from outside sets a new reference for anchoring; one made by ApplyAnchors must not, or
  // each parent resize would build on the rounded result of the last.
  if (!FAnchoring) KeepAnchorBase();
  // A graphic control is drawn on its parent's surface, so both the area it left and the area it
  // now covers need repainting there.
  if (FParent && !dynamic_cast<TWinControl*>(this) && FParent->HandleAllocated() && FVisible) {
    InvalidateRect(FParent->Handle(), &old, true);
    TRect now = BoundsRect();
    InvalidateRect(FParent->Handle(), &now, true);
  }
  // Windowed controls get their Resize from TWinControl::SetBounds or from WM_SIZE; calling it
  // here too would fire OnResize twice.
  if (sized && !dynamic_cast<TWinControl*>(this)) Resize();
  // When the move comes from the parent's own Realign, this call returns at once because
  // FAlignLevel is above 0.
  if (FParent && FAlign != TAlign::alNone) FParent->Realign();
}

TRect TControl::ClientRect() const { return TRect(0, 0, FWidth, FHeight); }

void TControl::SetClientSize(int32_t w, int32_t h) {
  // Keeps the difference between outer and client size: with a width of 200 and a client width of
  // 196, asking for 300 gives an outer width of 304.
  TRect c = ClientRect();
  SetBounds(FLeft, FTop, FWidth + (w - c.Width()), FHeight + (h - c.Height()));
}

TPoint TControl::ClientOrigin() const {
  if (!FParent) return TPoint(FLeft, FTop);
  TPoint p = FParent->ClientOrigin();
  return TPoint(p.X + FLeft, p.Y + FTop);
}

TPoint TControl::ClientToScreen(TPoint p) const {
  TPoint o = ClientOrigin();
  return TPoint(p.X + o.X, p.Y + o.Y);
}

TPoint TControl::ScreenToClient(TPoint p) const {
  TPoint o = ClientOrigin();
  return TPoint(p.X - o.X, p.Y - o.Y);
}

void TControl::SetAnchors(TAnchors a) {
  FAnchors = a;
  KeepAnchorBase();
}

// Records the bounds together with the parent's client size at that moment. ApplyAnchors measures
// the parent's growth from this pair, so the two must be taken together.
void TControl::KeepAnchorBase() {
  FAnchorBounds = BoundsRect();
  if (!FParent) return;
  const TRect client = FParent->ClientRect();
  FAnchorParentWidth = client.Width();
  FAnchorParentHeight = client.Height();
}

// Places the control from the recorded base, not from where it is now, so halved or clamped values
// do not add up over many resizes. Left and top together need no work, and aligned controls are
// placed by AlignControls instead.
void TControl::ApplyAnchors() {
  if (!FParent || FAlign != TAlign::alNone || FAnchors == (akLeft | akTop)) return;
  const TRect client = FParent->ClientRect();
  const TRect& b = FAnchorBounds;
  // One axis: the start and the size from the base and the parent's growth.
  auto axis = [](bool start, bool end, int32_t pos, int32_t size, int32_t grown, int32_t& outPos, int32_t& outSize) {
    // Take pos 10, size 80 and a parent grown by 60. Both anchors give size 140 at 10, end alone
    // gives position 70, neither gives position 40, and start alone changes nothing.
    outPos = pos;
    outSize = size;
    if (start && end)
      outSize = size + grown;
    else if (end)
      outPos = pos + grown;
    else if (!start)
      outPos = pos + grown / 2;
  };
  int32_t left, top, width, height;
  axis(FAnchors & akLeft, FAnchors & akRight, b.Left, b.Width(), client.Width() - FAnchorParentWidth, left, width);
  axis(FAnchors & akTop, FAnchors & akBottom, b.Top, b.Height(), client.Height() - FAnchorParentHeight, top, height);
  // Tells TControl::SetBounds to leave the base alone. It is reset on the exception path too,
  // since a flag left on would stop later moves from updating the base.
  FAnchoring = true;
  try {
    SetBounds(left, top, width, height);
  } catch (...) {
    FAnchoring = false;
    throw;
  }
  FAnchoring = false;
}

void TControl::SetAlign(TAlign a) {
  if (a == FAlign) return;
  FAlign = a;
  if (FParent) FParent->Realign();
}

void TControl::SetVisible(bool v) {
  if (v == FVisible) return;
  // VisibleChanging runs while the old state still holds. The realign at the end is needed because
  // AlignControls skips hidden controls, so their space is given up or claimed again.
  VisibleChanging();
  FVisible = v;
  Perform(CM_VISIBLECHANGED, v ? 1 : 0, 0);
  if (FParent) FParent->Realign();
}

bool TControl::Showing() const { return FVisible && (!FParent || FParent->Showing()); }

void TControl::SetEnabled(bool e) {
  if (e == FEnabled) return;
  FEnabled = e;
  Perform(CM_ENABLEDCHANGED, 0, 0);
}

void TControl::SetParentFont(bool v) {
  if (v == FParentFont) return;
  FParentFont = v;
  if (v && FParent) Perform(CM_PARENTFONTCHANGED, 0, 0);
}

void TControl::SetColor(TColor c) {
  if (c == FColor) return;
  FColor = c;
  // An explicit colour ends inheritance. The CM_PARENTCOLORCHANGED case writes FColor directly, as
  // going through here would clear the flag it depends on.
  FParentColor = false;
  Perform(CM_COLORCHANGED, 0, 0);
}

void TControl::SetParentColor(bool v) {
  if (v == FParentColor) return;
  FParentColor = v;
  if (v && FParent) Perform(CM_PARENTCOLORCHANGED, 0, 0);
}

void TControl::SetCursor(TCursor c) {
  if (c == FCursor) return;
  FCursor = c;
  Perform(CM_CURSORCHANGED, 0, 0);
}

void TControl::SetShowHint(bool v) {
  FShowHint = v;
  FParentShowHint = false;
  Perform(CM_SHOWHINTCHANGED, 0, 0);
}

void TControl::SetParentShowHint(bool v) {
  FParentShowHint = v;
  if (v && FParent) FShowHint = FParent->ShowHint();
}

void TControl::SetText(const std::string& text) {
  if (text == FText) return;
  FText = text;
  Perform(CM_TEXTCHANGED, 0, 0);
}

void TControl::SetBiDiMode(TBiDiMode m) {
  if (m == FBiDiMode) return;
  FBiDiMode = m;
  Perform(CM_BIDIMODECHANGED, 0, 0);
}

// Delivers a message synchronously, without a queue: the handler has finished when this returns.
// An installed WindowProc takes the place of WndProc and decides what goes further.
LRESULT TControl::Perform(UINT msg, WPARAM wParam, LPARAM lParam) {
  TMessage m;
  m.Msg = msg;
  m.WParam = wParam;
  m.LParam = lParam;
  if (WindowProc)
    WindowProc(m);
  else
    WndProc(m);
  return m.Result;
}

void TControl::WndProc(TMessage& m) {
  if (m.Msg == WM_LBUTTONDOWN || m.Msg == WM_LBUTTONDBLCLK) FControlState |= csLButtonDown;
  if (m.Msg == WM_LBUTTONUP) FControlState &= ~csLButtonDown;
  Dispatch(m);
}

// Turns a raw mouse message, with its point relative to this control, into the click and mouse
// methods. A click is a press that sets csClicked followed by a release inside ClientRect;
// releasing outside cancels it.
void TControl::HandleMouseMessage(TMessage& m) {
  TPoint p = SmallPointToPoint(m.LParam);
  TShiftState shift = KeysToShiftState(static_cast<uint16_t>(m.WParam));
  switch (m.Msg) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      if (FControlStyle & csCaptureMouse) SetMouseCapture(true);
      // The second press does not set csClicked, so its release brings MouseUp but no further
      // Click. A full double click therefore gives Click once, then DblClick.
      if (m.Msg == WM_LBUTTONDBLCLK) {
        if (FControlStyle & csClickEvents) DblClick();
        MouseDown(TMouseButton::mbLeft, shift | ssDouble, p.X, p.Y);
      } else {
        if (FControlStyle & csClickEvents) FControlState |= csClicked;
        MouseDown(TMouseButton::mbLeft, shift, p.X, p.Y);
      }
      break;
    case WM_LBUTTONUP:
      if (FControlStyle & csCaptureMouse) SetMouseCapture(false);
      if (FControlState & csClicked) {
        // Cleared before Click runs, so a handler that pumps messages cannot have the same press
        // counted twice.
        FControlState &= ~csClicked;
        if (ClientRect().Contains(p)) Click();
      }
      MouseUp(TMouseButton::mbLeft, shift, p.X, p.Y);
      break;
    case WM_RBUTTONDOWN: MouseDown(TMouseButton::mbRight, shift, p.X, p.Y); break;
    case WM_RBUTTONDBLCLK: MouseDown(TMouseButton::mbRight, shift | ssDouble, p.X, p.Y); break;
    case WM_RBUTTONUP: MouseUp(TMouseButton::mbRight, shift, p.X, p.Y); break;
    case WM_MBUTTONDOWN: MouseDown(TMouseButton::mbMiddle, shift, p.X, p.Y); break;
    case WM_MBUTTONDBLCLK: MouseDown(TMouseButton::mbMiddle, shift | ssDouble, p.X, p.Y); break;
    case WM_MBUTTONUP: MouseUp(TMouseButton::mbMiddle, shift, p.X, p.Y); break;
    case WM_MOUSEMOVE: MouseMove(shift, p.X, p.Y); break;
    default: break;
  }
}

void TControl::Dispatch(TMessage& m) {
  switch (m.Msg) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_LBUTTONUP:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONDBLCLK:
    case WM_MBUTTONUP:
    case WM_MOUSEMOVE:
      DefaultHandler(m);
      HandleMouseMessage(m);
      return;
    case WM_RBUTTONUP:
      // The order is reversed for this button: a windowed control's DefaultHandler sends
      // WM_CONTEXTMENU here, and MouseUp has to run before a menu opens.
      HandleMouseMessage(m);
      DefaultHandler(m);
      return;
    case CM_MOUSEENTER:
      if (OnMouseEnter) OnMouseEnter(this);
      return;
    case CM_MOUSELEAVE:
      if (OnMouseLeave) OnMouseLeave(this);
      return;
    case CM_MOUSEWHEEL: {
      // The low word already holds a TShiftState, converted by TWinControl's WM_MOUSEWHEEL case,
      // so KeysToShiftState must not be applied again.
      auto shift = static_cast<TShiftState>(LOWORD(m.WParam));
      int delta = GET_WHEEL_DELTA_WPARAM(m.WParam);
      m.Result = DoMouseWheel(shift, delta, SmallPointToPoint(m.LParam)) ? 1 : 0;
      return;
    }
    case WM_CONTEXTMENU: {
      bool handled = false;
      TPoint p = SmallPointToPoint(m.LParam);
      // An LParam of -1 marks a request from the keyboard; the point then stays (-1, -1) instead
      // of being converted from screen coordinates.
      if (m.LParam != -1) p = ScreenToClient(p);
      DoContextPopup(p, handled);
      if (handled) {
        m.Result = 1;
        return;
      }
      DefaultHandler(m);
      return;
    }
    case CM_ENABLEDCHANGED:
    case CM_VISIBLECHANGED:
    case CM_COLORCHANGED:
    case CM_FONTCHANGED:
    case CM_TEXTCHANGED:
      // Windowed controls handle these messages in TWinControl::Dispatch.
      if (!dynamic_cast<TWinControl*>(this)) Invalidate();
      return;
    case CM_PARENTFONTCHANGED:
      if (FParentFont && FParent) {
        // With the hook in place, a change reported by Assign would reach FontChanged, clear
        // FParentFont and cut the control off from later parent changes.
        FFont.OnChange = nullptr;
        FFont.Assign(FParent->Font());
        FFont.OnChange = [this](TObject*) { FontChanged(); };
        Perform(CM_FONTCHANGED, 0, 0);
      }
      return;
    case CM_PARENTCOLORCHANGED:
      if (FParentColor && FParent) {
        FColor = FParent->Color();
        Perform(CM_COLORCHANGED, 0, 0);
      }
      return;
    case CM_HITTEST: m.Result = HTCLIENT; return;
    default: DefaultHandler(m); return;
  }
}

void TControl::DefaultHandler(TMessage& m) { m.Result = 0; }

void TControl::Invalidate() {
  if (FParent && FParent->HandleAllocated() && FVisible) {
    TRect r = BoundsRect();
    // An opaque control covers its whole rectangle, so the parent's background need not be erased
    // under it.
    InvalidateRect(FParent->Handle(), &r, !(FControlStyle & csOpaque));
  }
}

void TControl::Update() {
  if (FParent) FParent->Update();
}

void TControl::Repaint() {
  Invalidate();
  Update();
}

void TControl::BringToFront() {
  if (FParent) FParent->SetZOrderOf(this, true);
}
void TControl::SendToBack() {
  if (FParent) FParent->SetZOrderOf(this, false);
}

bool TControl::MouseCapture() const {
  // HandleAllocated is tested first because Handle() would create a window just to answer the
  // question.
  if (auto* w = dynamic_cast<const TWinControl*>(this)) return w->HandleAllocated() && GetCapture() == const_cast<TWinControl*>(w)->Handle();
  return detail::gCaptureControl == this;
}

// A graphic control has no window to capture with, so the parent's window takes the capture and
// gCaptureControl records the real target; TWinControl::WndProc then forwards the mouse messages.
// Without a parent, a graphic control cannot capture and the call does nothing.
void TControl::SetMouseCapture(bool on) {
  if (on == MouseCapture()) return;
  if (auto* w = dynamic_cast<TWinControl*>(this)) {
    if (on) {
      detail::gCaptureControl = nullptr;
      SetCapture(w->Handle());
    } else {
      ReleaseCapture();
    }
    return;
  }
  if (on) {
    if (FParent) {
      detail::gCaptureControl = this;
      SetCapture(FParent->Handle());
    }
  } else {
    detail::gCaptureControl = nullptr;
    ReleaseCapture();
  }
}

TCustomForm* TControl::ParentForm() const {
  // The topmost ancestor counts, so a tree whose root is not a form gives null.
  const TControl* c = this;
  while (c->FParent) c = c->FParent;
  return dynamic_cast<TCustomForm*>(const_cast<TControl*>(c));
}

void TControl::Click() {
  if (OnClick) OnClick(this);
}
void TControl::DblClick() {
  if (OnDblClick) OnDblClick(this);
}
void TControl::MouseDown(TMouseButton b, TShiftState s, int32_t x, int32_t y) {
  if (OnMouseDown) OnMouseDown(this, b, s, x, y);
}
void TControl::MouseUp(TMouseButton b, TShiftState s, int32_t x, int32_t y) {
  if (OnMouseUp) OnMouseUp(this, b, s, x, y);
}
void TControl::MouseMove(TShiftState s, int32_t x, int32_t y) {
  if (OnMouseMove) OnMouseMove(this, s, x, y);
}
// OnMouseWheel gets the first chance; only if it leaves handled false does the sign of delta pick
// the up or down event. A false result lets TWinControl pass the wheel on to the parent.
bool TControl::DoMouseWheel(TShiftState shift, int32_t delta, TPoint pos) {
  bool handled = false;
  if (OnMouseWheel) OnMouseWheel(this, shift, delta, pos, handled);
  if (!handled) {
    if (delta < 0)
      handled = DoMouseWheelDown(shift, pos);
    else if (delta > 0)
      handled = DoMouseWheelUp(shift, pos);
  }
  return handled;
}
bool TControl::DoMouseWheelDown(TShiftState shift, TPoint pos) {
  bool handled = false;
  if (OnMouseWheelDown) OnMouseWheelDown(this, shift, pos, handled);
  return handled;
}
bool TControl::DoMouseWheelUp(TShiftState shift, TPoint pos) {
  bool handled = false;
  if (OnMouseWheelUp) OnMouseWheelUp(this, shift, pos, handled);
  return handled;
}
void TControl::DoContextPopup(TPoint pos, bool& handled) {
  if (OnContextPopup) OnContextPopup(this, pos, handled);
}
void TControl::Resize() {
  if (OnResize) OnResize(this);
}
void TControl::ChangeScale(int32_t m, int32_t d) {
  if (m == d || d == 0) return;
  // Scales in whole numbers, rounding toward zero: from 96 to 120, a left of 10 becomes 1200 / 96
  // = 12.
  SetBounds(FLeft * m / d, FTop * m / d, FWidth * m / d, FHeight * m / d);
}

// ---- TWinControl ---------------------------------------------------------------

TWinControl::TWinControl(TComponent* owner) : TControl(owner) {}

TWinControl::~TWinControl() {
  FDestroying = true;
  Destroying();
  // Leave the parent while still a windowed control, so that the form forgets
  // it (and any of its children) as its active control.
  if (Parent()) Parent()->RemoveControl(this);
  // Child controls go with their parent.
  while (!FControls.empty()) {
    TControl* c = FControls.back();
    // Detached before the delete, so the child's destructor finds no parent to call back into.
    // FDestroying keeps RemoveControl from realigning the rest each time.
    RemoveControl(c);
    delete c;
  }
  DestroyHandle();
}

// Reading the handle creates the window, and the parents' windows with it. Where a window is
// merely tested for, HandleAllocated avoids that.
HWND TWinControl::Handle() {
  if (!FHandle) CreateHandle();
  return FHandle;
}

void TWinControl::CreateParams(TCreateParams& p) {
  p.Caption = Text();
  p.Style = 0;
  if (Parent()) p.Style |= WS_CHILD | WS_CLIPSIBLINGS;
  if (FTabStop) p.Style |= WS_TABSTOP;
  if (Visible()) p.Style |= WS_VISIBLE;
  if (!Enabled()) p.Style |= WS_DISABLED;
  p.X = Left();
  p.Y = Top();
  p.Width = Width();
  p.Height = Height();
  p.WndParent = Parent() ? Parent()->Handle() : 0;
  p.WinClassName = "TWinControl";
  p.WindowClassStyle = CS_HREDRAW | CS_VREDRAW | ((ControlStyle() & csDoubleClicks) ? CS_DBLCLKS : 0);
}

void TWinControl::CreateHandle() {
  if (FHandle || FCreatingHandle) return;
  // Creating the parent's window also creates those of its windowed children, this one included,
  // hence the second FHandle test. FCreatingHandle stops a request made during CreateWnd from
  // starting a second window.
  if (Parent()) Parent()->HandleNeeded();
  if (FHandle) return;
  FCreatingHandle = true;
  FControlState |= csCreating;
  try {
    CreateWnd();
  } catch (...) {
    FCreatingHandle = false;
    FControlState &= ~csCreating;
    throw;
  }
  FCreatingHandle = false;
  FControlState &= ~csCreating;
  // The list is copied because creating windows runs handlers that may add or remove controls.
  for (TControl* c : std::vector<TControl*>(FControls))
    if (auto* w = dynamic_cast<TWinControl*>(c)) w->HandleNeeded();
}

void TWinControl::CreateWnd() {
  TCreateParams p;
  CreateParams(p);
  FData = std::make_unique<TWindowData>(this, p);
  TWindowData* data = FData.get();
  // Messages can arrive while platform::CreateWindow is still running, so the first one records
  // the handle; the block after the call does the same if none came. FData owns the captured data,
  // which lives until DestroyWnd or a failed creation resets it.
  WNDPROC proc = [this, data](HWND h, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
    if (!data->hwnd) {
      data->hwnd = h;
      FHandle = h;
      detail::RegisterWindow(h, data);
    }
    TMessage m;
    m.Msg = msg;
    m.WParam = w;
    m.LParam = l;
    if (WindowProc)
      WindowProc(m);
    else
      WndProc(m);
    return m.Result;
  };
  HWND h = platform::CreateWindow(p.WinClassName, p.Caption, proc);
  if (!h) {
    FData.reset();
    throw EInvalidOperation("Error creating window");
  }
  if (!data->hwnd) {
    data->hwnd = h;
    FHandle = h;
    detail::RegisterWindow(h, data);
  }
  data->RecalcNonClient();
  // Handlers run by the calls here may destroy the window, which frees data with it, so FHandle is
  // checked before data is used again.
  if (!FHandle) return;
  QSize cs = data->ClientSize();
  data->Send(WM_SIZE, SIZE_RESTORED, MAKELPARAM(cs.width(), cs.height()));
  if (!FHandle) return;
  data->Send(WM_MOVE, 0, MAKELPARAM(Left(), Top()));
  data->frameDirty = true;
  data->Invalidate(QRegion(QRect(QPoint(0, 0), data->ClientSize())), true);
  // Only child windows are shown here; showing a window without a parent is left to other code.
  if (Parent() && Visible()) data->widget->show();
}

void TWinControl::DestroyWnd() {
  if (!FHandle) return;
  HWND h = FHandle;
  FControlState |= csDestroyingHandle;
  platform::DestroyWindow(h);
  // The handle and FData stay set until DestroyWindow returns, so messages handled during it still
  // find them.
  FHandle = 0;
  FData.reset();
  FControlState &= ~csDestroyingHandle;
}

void TWinControl::DestroyHandle() {
  if (!FHandle) return;
  // Child windows go before the one that contains them. The control objects stay, and CreateHandle
  // can build their windows again.
  for (TControl* c : std::vector<TControl*>(FControls))
    if (auto* w = dynamic_cast<TWinControl*>(c)) w->DestroyHandle();
  DestroyWnd();
}

void TWinControl::RecreateWnd() {
  if (!FHandle) return;
  DestroyHandle();
  HandleNeeded();
}

// Adds c on top of its siblings and at the end of the tab order; a null or already present control
// is ignored. FParent is set first because the inheritance messages read the parent's font and
// colour through it.
void TWinControl::InsertControl(TControl* c) {
  if (!c || std::find(FControls.begin(), FControls.end(), c) != FControls.end()) return;
  c->FParent = this;
  FControls.push_back(c);
  if (auto* w = dynamic_cast<TWinControl*>(c)) FTabList.push_back(w);
  if (c->ParentFont()) c->Perform(CM_PARENTFONTCHANGED, 0, 0);
  if (c->ParentColor()) c->Perform(CM_PARENTCOLORCHANGED, 0, 0);
  if (c->FParentShowHint) c->FShowHint = ShowHint();
  if (!dynamic_cast<TWinControl*>(c)) c->Invalidate();
  Realign();
}

void TWinControl::RemoveControl(TControl* c) {
  auto it = std::find(FControls.begin(), FControls.end(), c);
  if (it == FControls.end()) return;
  // Must come before FParent is cleared, as TControl::Invalidate works through the parent.
  if (!dynamic_cast<TWinControl*>(c)) c->Invalidate();
  FControls.erase(it);
  if (auto* w = dynamic_cast<TWinControl*>(c)) {
    FTabList.erase(std::remove(FTabList.begin(), FTabList.end(), w), FTabList.end());
    // The form must not keep a control that is leaving, nor one nested inside it, as its active
    // control.
    if (TCustomForm* f = ParentForm(); f && !f->IsDestroyingControl() && f->ActiveControl() &&
                                        (f->ActiveControl() == w || w->ContainsControl(f->ActiveControl())))
      f->SetActiveControl(nullptr);
  }
  c->FParent = nullptr;
  if (!FDestroying) Realign();
}

bool TWinControl::ContainsControl(const TControl* c) const {
  while (c && c != this) c = c->Parent();
  return c == this;
}

// Searches from the last control to the first, so the one drawn on top wins. The point is in this
// control's client coordinates; hidden controls never match, and the two flags admit disabled and
// windowed ones.
TControl* TWinControl::ControlAtPos(TPoint p, bool allowDisabled, bool allowWinControls) const {
  for (auto it = FControls.rbegin(); it != FControls.rend(); ++it) {
    TControl* c = *it;
    if (!allowWinControls && dynamic_cast<TWinControl*>(c)) continue;
    if (!c->Visible() || (!allowDisabled && !c->Enabled())) continue;
    if (c->BoundsRect().Contains(p)) return c;
  }
  return nullptr;
}

// The end of FControls is the top. AlignControls walks the same list, so a new order also changes
// how controls with the same alignment stack at the next realign.
void TWinControl::SetZOrderOf(TControl* c, bool top) {
  auto it = std::find(FControls.begin(), FControls.end(), c);
  if (it == FControls.end()) return;
  FControls.erase(it);
  if (top)
    FControls.push_back(c);
  else
    FControls.insert(FControls.begin(), c);
  if (auto* w = dynamic_cast<TWinControl*>(c); w && w->HandleAllocated()) {
    if (top)
      w->FData->widget->raise();
    else
      w->FData->widget->lower();
  } else {
    c->Invalidate();
  }
}

int32_t TWinControl::TabOrder() const {
  if (!Parent()) return -1;
  auto& l = Parent()->FTabList;
  auto it = std::find(l.begin(), l.end(), this);
  return it == l.end() ? -1 : static_cast<int32_t>(it - l.begin());
}

void TWinControl::SetTabOrder(int32_t order) {
  if (!Parent()) return;
  auto& l = Parent()->FTabList;
  l.erase(std::remove(l.begin(), l.end(), this), l.end());
  // The control is taken out first, so the limit is the number of its siblings: among three
  // controls, an order of 10 becomes 2, the last place.
  order = std::clamp(order, 0, static_cast<int32_t>(l.size()));
  l.insert(l.begin() + order, this);
}

// Depth first: each control is followed directly by its own descendants, so a container is gone
// through before its next sibling.
void TWinControl::GetTabOrderList(std::vector<TWinControl*>& list) {
  for (TWinControl* w : FTabList) {
    list.push_back(w);
    w->GetTabOrderList(list);
  }
}

TWinControl* TWinControl::FindNextControl(TWinControl* cur, bool goForward, bool checkTabStop, bool checkParent) {
  std::vector<TWinControl*> list;
  GetTabOrderList(list);
  if (list.empty()) return nullptr;
  auto it = std::find(list.begin(), list.end(), cur);
  // If cur is null or not in the list, the start is chosen so that the first step lands on the
  // first control going forward and on the last going back.
  size_t start = it == list.end() ? (goForward ? list.size() - 1 : 0) : static_cast<size_t>(it - list.begin());
  size_t n = list.size();
  for (size_t step = 1; step <= n; ++step) {
    // Wraps at both ends. With four controls and start 1, going back visits 0, then (1 + 4 - 2) %
    // 4 = 3, then 2; adding n keeps the unsigned value from going below zero.
    size_t i = goForward ? (start + step) % n : (start + n - step % n) % n;
    TWinControl* c = list[i];
    if (c == cur) break;
    if (checkTabStop && !c->TabStop()) continue;
    if (checkParent && c->Parent() != (cur ? cur->Parent() : this)) continue;
    if (c->CanFocus()) return c;
  }
  return nullptr;
}

// One hidden or disabled ancestor is enough to refuse focus.
bool TWinControl::CanFocus() const {
  const TControl* c = this;
  while (c) {
    if (!c->Visible() || !c->Enabled()) return false;
    c = c->Parent();
  }
  return true;
}

bool TWinControl::Focused() const { return FHandle && GetFocus() == FHandle; }

void TWinControl::SetFocus() {
  if (!CanFocus()) throw EInvalidOperation("Cannot focus a disabled or invisible window");
  // Within a form the request goes through the form's FocusControl; a form itself, or a control
  // outside a form, focuses its window directly.
  if (TCustomForm* f = ParentForm(); f && f != this)
    f->FocusControl(this);
  else
    platform::gui::SetFocus(Handle());
}

void TWinControl::SetBorderWidth(int32_t w) {
  if (w == FBorderWidth) return;
  FBorderWidth = w;
  if (FHandle) SetWindowPos(FHandle, 0, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_FRAMECHANGED);
  Perform(CM_BORDERCHANGED, 0, 0);
}

void TWinControl::SetCtl3D(bool v) {
  if (v == FCtl3D) return;
  FCtl3D = v;
  Perform(CM_CTL3DCHANGED, 0, 0);
}

// Each setter stores the value and has an existing window work out its frame again, with position
// and size left alone.
#define BEVEL_SETTER(Name, Type, Field)                                                              \
  void TWinControl::Set##Name(Type v) {                                                              \
    if (v == Field) return;                                                                          \
    Field = v;                                                                                       \
    if (FHandle) SetWindowPos(FHandle, 0, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_FRAMECHANGED); \
  }
BEVEL_SETTER(BevelKind, TBevelKind, FBevelKind)
BEVEL_SETTER(BevelInner, TBevelCut, FBevelInner)
BEVEL_SETTER(BevelOuter, TBevelCut, FBevelOuter)
BEVEL_SETTER(BevelEdges, TBevelEdges, FBevelEdges)
BEVEL_SETTER(BevelWidth, int32_t, FBevelWidth)
#undef BEVEL_SETTER

TRect TWinControl::ClientRect() const {
  // With a window this is the area inside its frame and scroll bars; without one, the full outer
  // size stands in.
  if (FData) {
    QSize s = FData->ClientSize();
    return TRect(0, 0, s.width(), s.height());
  }
  return TControl::ClientRect();
}

TPoint TWinControl::ClientOrigin() const {
  if (FData) {
    QPoint o = FData->ScreenOrigin() + FData->clientRect.topLeft();
    return TPoint(o.x(), o.y());
  }
  return TControl::ClientOrigin();
}

bool TWinControl::Showing() const { return FData && FData->widget->isVisible(); }

void TWinControl::SetBounds(int32_t left, int32_t top, int32_t width, int32_t height) {
  // Both tests must precede TControl::SetBounds, which overwrites the values they compare against.
  bool sized = width != Width() || height != Height();
  bool moved = left != Left() || top != Top();
  if (!sized && !moved) return;
  TControl::SetBounds(left, top, width, height);
  // No window means no WM_SIZE, so Resize and Realign are called directly.
  if (!FData) {
    if (sized) Resize();
    Realign();
    return;
  }
  UpdateBoundsToWindow();
  HWND h = FHandle;
  if (FData) FData->RecalcNonClient();
  // A handler can destroy or recreate the window; the messages still to be sent were meant for the
  // old one, so they are dropped.
  if (FHandle != h) return;
  if (moved) FData->Send(WM_MOVE, 0, MAKELPARAM(Left(), Top()));
  if (FHandle != h || !FData) return;
  if (sized) {
    QSize cs = FData->ClientSize();
    FData->Send(WM_SIZE, SIZE_RESTORED, MAKELPARAM(cs.width(), cs.height()));
  }
}

void TWinControl::UpdateBoundsToWindow() {
  if (FData) FData->SetGeometry(QRect(Left(), Top(), Width(), Height()));
}

void TWinControl::Invalidate() {
  if (FHandle) InvalidateRect(FHandle, nullptr, !(ControlStyle() & csOpaque));
}

void TWinControl::Update() {
  if (FHandle) UpdateWindow(FHandle);
}

// Draws the graphic children from back to front on this control's canvas; windowed children paint
// themselves. With first given, the siblings below it are skipped.
void TWinControl::PaintControls(TCanvas& dc, TControl* first) {
  bool started = first == nullptr;
  for (TControl* c : std::vector<TControl*>(FControls)) {
    if (!started) {
      if (c == first) started = true;
      else continue;
    }
    auto* g = dynamic_cast<TGraphicControl*>(c);
    if (!g || !g->Visible()) continue;
    TRect r = g->BoundsRect();
    TRect clip = dc.ClipRect();
    TRect inter;
    if (!IntersectRect(inter, r, clip)) continue;
    TControlCanvas& cc = *g->FCanvas;
    cc.Bind(&dc);
    TPoint vp = dc.ViewportOrg();
    // Shifts the origin so the child draws from (0, 0): with the viewport at (0, 0) and a child at
    // (30, 40), it becomes (30, 40). The clip then limits drawing to the child's own bounds.
    cc.SetViewportOrg(TPoint(vp.X + r.Left, vp.Y + r.Top));
    cc.SetWindowOrg(dc.WindowOrg());
    if (dc.ClipRegion()) cc.SelectClipRgn(dc.ClipRegion());
    cc.IntersectClipRect(TRect(0, 0, r.Width(), r.Height()));
    // Cast to TCanvas* first, because a receiver such as TCustomControl::Dispatch turns WParam
    // back into exactly that type.
    g->Perform(WM_PAINT, reinterpret_cast<WPARAM>(static_cast<TCanvas*>(&cc)), 0);
    cc.Bind(nullptr);
  }
}

// Gives each aligned child a strip of rect and shrinks rect by it. From 200x100, a top child 20
// high leaves 200x80, a left child 50 wide leaves 150x80, and a client child takes that. Among
// children with the same alignment, the earlier in FControls lies further out; several client
// children get the same area, as none reduces rect.
void TWinControl::AlignControls(TControl*, TRect& rect) {
  for (TAlign pass : {TAlign::alTop, TAlign::alBottom, TAlign::alLeft, TAlign::alRight, TAlign::alClient}) {
    for (TControl* c : std::vector<TControl*>(FControls)) {
      if (c->Align() != pass || !c->Visible()) continue;
      int w = c->Width(), h = c->Height();
      switch (pass) {
        case TAlign::alTop:
          c->SetBounds(rect.Left, rect.Top, rect.Width(), h);
          rect.Top += h;
          break;
        case TAlign::alBottom:
          c->SetBounds(rect.Left, rect.Bottom - h, rect.Width(), h);
          rect.Bottom -= h;
          break;
        case TAlign::alLeft:
          c->SetBounds(rect.Left, rect.Top, w, rect.Height());
          rect.Left += w;
          break;
        case TAlign::alRight:
          c->SetBounds(rect.Right - w, rect.Top, w, rect.Height());
          rect.Right -= w;
          break;
        case TAlign::alClient: c->SetBounds(rect.Left, rect.Top, rect.Width(), rect.Height()); break;
        default: break;
      }
    }
  }
  for (TControl* c : std::vector<TControl*>(FControls)) c->ApplyAnchors();
}

void TWinControl::Realign() {
  // Moving an aligned child asks this parent to realign again; the level turns those nested
  // requests into no-ops.
  if (FAlignLevel > 0 || FDestroying) return;
  // Always: containers that place their children themselves (the pages of a
  // page control) follow their own size here too.
  ++FAlignLevel;
  TRect r = ClientRect();
  InflateRect(r, -FBorderWidth, -FBorderWidth);
  AlignControls(nullptr, r);
  --FAlignLevel;
}

// Realigns only when the count returns to 0, so nested holds end in a single layout; a call at 0
// does nothing.
void TWinControl::EnableAlign() {
  if (FAlignLevel > 0 && --FAlignLevel == 0) Realign();
}

void TWinControl::NotifyControls(UINT msg) {
  for (TControl* c : std::vector<TControl*>(FControls)) c->Perform(msg, 0, 0);
}

void TWinControl::UpdateShowing() {
  if (!FData) return;
  bool show = Visible() && (!Parent() || Parent()->Showing() || Parent()->HandleAllocated());
  if (Parent()) {
    // isVisibleTo tells whether the widget would show if its parent did, so a child under a hidden
    // parent is not switched needlessly. SW_SHOWNA shows it without activating it.
    if (show != FData->widget->isVisibleTo(FData->widget->parentWidget())) ShowWindow(FHandle, show ? SW_SHOWNA : SW_HIDE);
  }
}

void TWinControl::KeyDown(uint16_t& key, TShiftState shift) {
  if (OnKeyDown) OnKeyDown(this, key, shift);
}
void TWinControl::KeyUp(uint16_t& key, TShiftState shift) {
  if (OnKeyUp) OnKeyUp(this, key, shift);
}
void TWinControl::KeyPress(char16_t& key) {
  if (OnKeyPress) OnKeyPress(this, key);
}
void TWinControl::DoEnter() {
  if (OnEnter) OnEnter(this);
}
void TWinControl::DoExit() {
  if (OnExit) OnExit(this);
}

// True means the key was consumed. A form with KeyPreview sees it first, and either handler
// consumes it by setting key to 0; a key changed to another value travels on in WParam to
// DefaultHandler.
bool TWinControl::DoKeyDown(TMessage& m) {
  auto key = static_cast<uint16_t>(m.WParam);
  TShiftState shift = KeyDataToShiftState(m.LParam);
  TCustomForm* f = ParentForm();
  if (f && f != this && f->KeyPreview()) {
    f->KeyDown(key, shift);
    if (key == 0) return true;
  }
  KeyDown(key, shift);
  m.WParam = key;
  return key == 0;
}

bool TWinControl::DoKeyUp(TMessage& m) {
  auto key = static_cast<uint16_t>(m.WParam);
  TShiftState shift = KeyDataToShiftState(m.LParam);
  TCustomForm* f = ParentForm();
  if (f && f != this && f->KeyPreview()) {
    f->KeyUp(key, shift);
    if (key == 0) return true;
  }
  KeyUp(key, shift);
  m.WParam = key;
  return key == 0;
}

bool TWinControl::DoKeyPress(TMessage& m) {
  auto ch = static_cast<char16_t>(m.WParam);
  TCustomForm* f = ParentForm();
  if (f && f != this && f->KeyPreview()) {
    f->KeyPress(ch);
    if (ch == 0) return true;
  }
  KeyPress(ch);
  m.WParam = ch;
  return ch == 0;
}

void TWinControl::WndProc(TMessage& m) {
  // Mouse input over a graphic child goes to that child.
  if ((m.Msg >= WM_MOUSEFIRST && m.Msg <= WM_MOUSELAST) && m.Msg != WM_MOUSEWHEEL) {
    TControl* target = nullptr;
    // A captured graphic child gets the message wherever the pointer is. If this window holds the
    // capture for itself, no child is looked for and the control keeps the input.
    if (detail::gCaptureControl && detail::gCaptureControl->Parent() == this)
      target = detail::gCaptureControl;
    else if (GetCapture() != FHandle || !FHandle)
      target = ControlAtPos(SmallPointToPoint(m.LParam), false, false);
    if (target) {
      TPoint p = SmallPointToPoint(m.LParam);
      // The point is made relative to the child: (50, 60) for a child at (30, 40) arrives as (20,
      // 20).
      m.Result = target->Perform(m.Msg, m.WParam, MAKELPARAM(p.X - target->Left(), p.Y - target->Top()));
      return;
    }
  }
  TControl::WndProc(m);
}

void TWinControl::Dispatch(TMessage& m) {
  switch (m.Msg) {
    case WM_SETFOCUS: {
      TCustomForm* f = ParentForm();
      if (f && f != this) f->SetFocusedControl(this);
      DefaultHandler(m);
      return;
    }
    case CM_ENTER: DoEnter(); return;
    case CM_EXIT: DoExit(); return;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
      if (!DoKeyDown(m)) DefaultHandler(m);
      return;
    case WM_KEYUP:
    case WM_SYSKEYUP:
      if (!DoKeyUp(m)) DefaultHandler(m);
      return;
    case WM_CHAR:
    case WM_SYSCHAR:
      if (!DoKeyPress(m)) DefaultHandler(m);
      return;
    case WM_MOUSEWHEEL: {
      TShiftState s = KeysToShiftState(GET_KEYSTATE_WPARAM(m.WParam));
      // CM_MOUSEWHEEL expects a TShiftState, so the key flags are converted before repacking. A
      // zero result means unhandled, and DefaultHandler then sends the wheel to the parent.
      m.Result = Perform(CM_MOUSEWHEEL, MAKEWPARAM(s, GET_WHEEL_DELTA_WPARAM(m.WParam)), m.LParam);
      if (m.Result == 0) DefaultHandler(m);
      return;
    }
    case WM_SIZE:
      DefaultHandler(m);
      // Children are placed before Resize, so an OnResize handler sees the finished layout.
      Realign();
      Resize();
      return;
    case WM_PAINT: {
      // Graphic children have no window to receive WM_PAINT, so they are drawn here; without them
      // the default handling is enough.
      bool graphic = std::any_of(FControls.begin(), FControls.end(),
                                 [](TControl* c) { return dynamic_cast<TGraphicControl*>(c) != nullptr; });
      if (!graphic) {
        DefaultHandler(m);
        return;
      }
      PAINTSTRUCT ps;
      TCanvas* dc = BeginPaint(FHandle, ps);
      if (dc) PaintControls(*dc, nullptr);
      EndPaint(FHandle, ps);
      return;
    }
    case CM_ENABLEDCHANGED:
      if (FHandle) EnableWindow(FHandle, Enabled());
      Invalidate();
      return;
    case CM_VISIBLECHANGED:
      // The window must exist before UpdateShowing, which does nothing without one.
      if (Visible() && Parent() && Parent()->HandleAllocated()) HandleNeeded();
      UpdateShowing();
      return;
    case CM_FONTCHANGED:
      Invalidate();
      // A child that follows its parent copies the font and raises its own CM_FONTCHANGED, which
      // carries the change further down the tree.
      NotifyControls(CM_PARENTFONTCHANGED);
      return;
    case CM_COLORCHANGED:
      Invalidate();
      NotifyControls(CM_PARENTCOLORCHANGED);
      return;
    case CM_TEXTCHANGED:
      if (FHandle) {
        platform::SetWindowText(FHandle, Text());
        if (FData->widget->isWindow()) FData->widget->setWindowTitle(qt::ToQString(Text()));
      }
      return;
    case CM_SHOWHINTCHANGED:
      for (TControl* c : FControls)
        if (c->FParentShowHint) c->FShowHint = ShowHint();
      return;
    default: TControl::Dispatch(m); return;
  }
}

void TWinControl::DefaultHandler(TMessage& m) {
  TWindowData* d = FData.get();
  switch (m.Msg) {
    case WM_NCCALCSIZE: {
      // The rectangle comes in as the window's and leaves as the client area. With an edge of 2
      // and a scroll bar of 16, a 100x50 window with a client edge and a vertical bar becomes
      // 80x46. The WM_NCPAINT case draws in the space reserved here.
      if (!d || !m.LParam) return;
      auto* p = reinterpret_cast<NCCALCSIZE_PARAMS*>(m.LParam);
      TRect& r = p->rgrc[0];
      // Top-level windows get their frame from the window manager.
      int b = 0;
      bool child = (d->style & WS_CHILD) != 0;
      if (d->exStyle & WS_EX_CLIENTEDGE) b += GetSystemMetrics(SM_CXEDGE);
      if (child && (d->style & WS_BORDER)) b += GetSystemMetrics(SM_CXBORDER);
      if ((d->style & WS_THICKFRAME) && (d->style & WS_CHILD)) b += GetSystemMetrics(SM_CXFRAME);
      InflateRect(r, -b, -b);
      if (d->BarVisible(SB_VERT)) {
        if (d->exStyle & WS_EX_LEFTSCROLLBAR)
          r.Left += GetSystemMetrics(SM_CXVSCROLL);
        else
          r.Right -= GetSystemMetrics(SM_CXVSCROLL);
      }
      if (d->BarVisible(SB_HORZ)) r.Bottom -= GetSystemMetrics(SM_CYHSCROLL);
      // A window smaller than its frame gets an empty client area, not a negative one.
      r.Right = std::max(r.Left, r.Right);
      r.Bottom = std::max(r.Top, r.Bottom);
      m.Result = 0;
      return;
    }
    case WM_NCHITTEST: {
      if (!d) return;
      // The message carries screen coordinates; the rectangles tested below are relative to the
      // window.
      QPoint p = QPoint(GET_X_LPARAM(m.LParam), GET_Y_LPARAM(m.LParam)) - d->ScreenOrigin();
      if (d->clientRect.contains(p))
        m.Result = HTCLIENT;
      else if (d->BarVisible(SB_VERT) && d->bars[SB_VERT].widget->geometry().contains(p))
        m.Result = HTVSCROLL;
      else if (d->BarVisible(SB_HORZ) && d->bars[SB_HORZ].widget->geometry().contains(p))
        m.Result = HTHSCROLL;
      else if (d->WindowRect().contains(p))
        m.Result = HTBORDER;
      else
        m.Result = HTNOWHERE;
      return;
    }
    case WM_NCPAINT: {
      if (!d) return;
      TCanvas* dc = GetWindowDC(FHandle);
      TRect r(0, 0, d->surface.width(), d->surface.height());
      // BF_ADJUST shrinks r past the drawn edge, so the one-pixel border lands inside it.
      if (d->exStyle & WS_EX_CLIENTEDGE) DrawEdge(*dc, r, EDGE_SUNKEN, BF_RECT | BF_ADJUST);
      if ((d->style & WS_BORDER) && (d->style & WS_CHILD)) {
        FrameRect(*dc, r, clWindowFrame);
        InflateRect(r, -1, -1);
      }
      if (d->BarVisible(SB_VERT) && d->BarVisible(SB_HORZ)) {
        // The corner where the two bars meet belongs to neither, so it is filled here.
        QRect v = d->bars[SB_VERT].widget->geometry(), h = d->bars[SB_HORZ].widget->geometry();
        FillRect(*dc, TRect(v.x(), h.y(), v.x() + v.width(), h.y() + h.height()), clBtnFace);
      }
      ReleaseDC(FHandle, dc);
      return;
    }
    case WM_ERASEBKGND: {
      auto* dc = reinterpret_cast<TCanvas*>(m.WParam);
      if (dc) FillRect(*dc, ClientRect(), Color());
      m.Result = 1;
      return;
    }
    case WM_PAINT: {
      PAINTSTRUCT ps;
      // An empty BeginPaint and EndPaint pair validates the update region; without it WM_PAINT
      // would keep coming.
      BeginPaint(FHandle, ps);
      EndPaint(FHandle, ps);
      return;
    }
    case WM_SETCURSOR: {
      if (!d) return;
      int hit = static_cast<int16_t>(LOWORD(static_cast<uintptr_t>(m.LParam)));
      if (hit != HTCLIENT) {
        Screen()->ApplyCursor(FHandle, crArrow);
        m.Result = 1;
        return;
      }
      // A cursor set on Screen overrides those of the controls. Otherwise a graphic child under
      // the pointer supplies it, having no window of its own to be asked, and crDefault ends up as
      // the arrow.
      TCursor c = Screen()->Cursor();
      if (c == crDefault) {
        TPoint p;
        GetCursorPos(p);
        p = ScreenToClient(p);
        TControl* under = ControlAtPos(p, false, false);
        c = under ? under->Cursor() : Cursor();
      }
      Screen()->ApplyCursor(FHandle, c == crDefault ? crArrow : c);
      m.Result = 1;
      return;
    }
    case WM_KEYUP:
    case WM_SYSKEYDOWN:
      // The context-menu key (on its release) and Shift+F10 ask for the
      // window's context menu at no mouse point.
      if (FHandle && ((m.Msg == WM_KEYUP && m.WParam == VK_APPS) ||
                      (m.Msg == WM_SYSKEYDOWN && m.WParam == VK_F10 && GetKeyState(VK_SHIFT) < 0)))
        m.Result = platform::SendMessage(FHandle, WM_CONTEXTMENU, static_cast<WPARAM>(FHandle), -1);
      return;
    case WM_MOUSEWHEEL:
    case WM_MOUSEHWHEEL:
    case WM_CONTEXTMENU:
      // Unhandled wheel and context-menu requests climb one window at a time. LParam needs no
      // conversion, as its point is in screen coordinates.
      if (Parent() && Parent()->HandleAllocated())
        m.Result = platform::SendMessage(Parent()->Handle(), m.Msg, m.WParam, m.LParam);
      return;
    case WM_RBUTTONUP: {
      if (!FHandle) return;
      TPoint p = SmallPointToPoint(m.LParam);
      // WM_CONTEXTMENU takes a screen point, while the button message carries a client one.
      platform::gui::ClientToScreen(FHandle, p);
      platform::SendMessage(FHandle, WM_CONTEXTMENU, static_cast<WPARAM>(FHandle), MAKELPARAM(p.X, p.Y));
      return;
    }
    default: m.Result = 0; return;
  }
}

// ---- Canvases of controls ----------------------------------------------------------

TControlCanvas::~TControlCanvas() { Release(); }

void TControlCanvas::Bind(TCanvas* dc) {
  // A canvas obtained by Acquire belongs to this object and is deleted before another replaces it;
  // one lent for a paint is only forgotten.
  if (FOwnDC && FDC && dc != FDC) {
    TCanvas* old = FDC;
    FDC = nullptr;
    FOwnDC = false;
    delete old;
  }
  FDC = dc;
  SetTarget(dc ? dc->Target() : nullptr);
  ResetDCState();
}

void TControlCanvas::Acquire() {
  // A target already there, from a paint in progress or an earlier call, is kept. A graphic
  // control has no window to take a canvas from, so it relies on the one bound during painting.
  if (Target()) return;
  auto* w = dynamic_cast<TWinControl*>(FControl);
  if (!w) return;
  TCanvas* dc = GetDC(w->Handle());
  if (!dc) return;
  Bind(dc);
  FOwnDC = true;
}

void TControlCanvas::Release() {
  if (FOwnDC && FDC) {
    TCanvas* old = FDC;
    FDC = nullptr;
    FOwnDC = false;
    SetTarget(nullptr);
    delete old;
  }
}

TCustomControl::TCustomControl(TComponent* owner)
    : TWinControl(owner), FCanvas(std::make_unique<TControlCanvas>(this)) {}

TCustomControl::~TCustomControl() {
  // The window has to go while FCanvas and this class's overrides still exist; in ~TWinControl
  // both are gone. The acquired canvas is released first because it refers to that window.
  FCanvas->Release();
  DestroyHandle();
}

TCanvas& TCustomControl::Canvas() {
  FCanvas->Acquire();
  return *FCanvas;
}

void TCustomControl::PaintWindow(TCanvas& dc) {
  // A canvas acquired outside painting is dropped before the paint's own is bound. Font and brush
  // colour are set afresh, so values left by earlier drawing do not carry over.
  FCanvas->Release();
  FCanvas->Bind(&dc);
  FCanvas->Font().Assign(Font());
  FCanvas->Brush().SetColor(Color());
  try {
    Paint();
  } catch (...) {
    // The canvas belongs to the caller, so the binding must not outlive this call even when Paint
    // throws.
    FCanvas->Bind(nullptr);
    throw;
  }
  FCanvas->Bind(nullptr);
}

void TCustomControl::Dispatch(TMessage& m) {
  if (m.Msg == WM_PAINT) {
    PAINTSTRUCT ps;
    auto* given = reinterpret_cast<TCanvas*>(m.WParam);
    // A canvas passed in WParam is drawn on as it is, with no BeginPaint. In both paths the
    // control paints itself first and its graphic children are drawn over it.
    if (given) {
      PaintWindow(*given);
      PaintControls(*given, nullptr);
      return;
    }
    TCanvas* dc = BeginPaint(Handle(), ps);
    if (dc) {
      try {
        PaintWindow(*dc);
        PaintControls(*dc, nullptr);
      } catch (...) {
        EndPaint(Handle(), ps);
        throw;
      }
    }
    EndPaint(Handle(), ps);
    return;
  }
  TWinControl::Dispatch(m);
}

TGraphicControl::TGraphicControl(TComponent* owner)
    : TControl(owner), FCanvas(std::make_unique<TControlCanvas>(this)) {}

TGraphicControl::~TGraphicControl() = default;

void TGraphicControl::Dispatch(TMessage& m) {
  if (m.Msg == WM_PAINT) {
    // PaintControls has already bound FCanvas and moved its origin, so Paint draws from (0, 0) and
    // no BeginPaint is needed.
    FCanvas->Font().Assign(Font());
    FCanvas->Brush().SetColor(Color());
    Paint();
    return;
  }
  TControl::Dispatch(m);
}

}  // namespace platform::gui
