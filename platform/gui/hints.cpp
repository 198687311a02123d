// The hint window base class and the application's hint showing.
#include "platform/gui/hints.h"

#include <algorithm>

#include "platform/gui/forms.h"
#include "platform/gui/window.h"
#include "platform/gui/winapi.h"
#include "platform/text.h"
#include "platform/wintimer.h"

namespace platform::gui {

std::string GetShortHint(const std::string& hint) {
  size_t bar = hint.find('|');
  return bar == std::string::npos ? hint : hint.substr(0, bar);
}

// Only the first bar splits, so "Open|Opens a file" has the short form "Open" and the long form
// "Opens a file". A text without a bar serves as both.
std::string GetLongHint(const std::string& hint) {
  size_t bar = hint.find('|');
  return bar == std::string::npos ? hint : hint.substr(bar + 1);
}

THintWindow::THintWindow(TComponent* owner) : TCustomControl(owner) {
  SetColor(clInfoBk);
  SetVisible(false);
}

THintWindow::~THintWindow() = default;

void THintWindow::CreateParams(TCreateParams& params) {
  TCustomControl::CreateParams(params);
  // The styles are assigned, not or-ed in, so whatever the base class chose for a child control is
  // dropped. Without a parent the popup may reach past the form's edges.
  params.Style = WS_POPUP | WS_BORDER;
  params.ExStyle = WS_EX_TOOLWINDOW | WS_EX_TOPMOST | WS_EX_NOACTIVATE;
  params.WndParent = 0;
}

TRect THintWindow::CalcHintRect(int32_t maxWidth, const std::string& hint, void*) {
  TRect r(0, 0, maxWidth, 0);
  std::u16string text = Utf8ToUtf16(hint);
  Canvas().Font().Assign(HintFont());
  // DT_CALCRECT only measures, wrapping at maxWidth. Font and flags must match those in Paint, or
  // the text would wrap differently from the size computed here.
  DrawText(Canvas(), text, r, DT_CALCRECT | DT_LEFT | DT_WORDBREAK | DT_NOPREFIX);
  // The extra room covers the offset of 2 and 1 at which Paint starts the text.
  r.Right += 6;
  r.Bottom += 2;
  return r;
}

void THintWindow::ActivateHint(TRect rect, const std::string& hint) {
  FCaption = hint;
  TRect desk = GetDesktopRect();
  int32_t w = rect.Width(), h = rect.Height();
  // The bottom edge is handled before the top, so a hint taller than the desktop keeps its first
  // lines in view. With a desktop bottom of 1080, a hint 40 high at 1060 moves up to 1040.
  if (rect.Top + h > desk.Bottom) rect.Top = desk.Bottom - h;
  if (rect.Top < desk.Top) rect.Top = desk.Top;
  if (rect.Left + w > desk.Right) rect.Left = desk.Right - w;
  if (rect.Left < desk.Left) rect.Left = desk.Left;
  rect.Right = rect.Left + w;
  rect.Bottom = rect.Top + h;
  FShownRect = rect;
  SetBounds(rect.Left, rect.Top, w, h);
  HandleNeeded();
  // SWP_NOACTIVATE leaves the focus with the control the user is working in.
  SetWindowPos(Handle(), 0, rect.Left, rect.Top, w, h, SWP_SHOWWINDOW | SWP_NOACTIVATE);
  SetVisible(true);
  Invalidate();
}

// The base class ignores the data; a hint window that draws from HintData overrides this and
// CalcHintRect.
void THintWindow::ActivateHintData(TRect rect, const std::string& hint, void*) { ActivateHint(rect, hint); }

// The mouse ranges start at the button messages, just past the move messages, so moving the mouse
// does not count here; HintMouseMessage deals with that.
bool THintWindow::IsHintMsg(const MSG& msg) {
  return (msg.message >= WM_KEYFIRST && msg.message <= WM_KEYLAST) ||
         (msg.message >= WM_LBUTTONDOWN && msg.message <= WM_MOUSELAST) ||
         (msg.message >= WM_NCLBUTTONDOWN && msg.message <= WM_NCMBUTTONDBLCLK) ||
         msg.message == WM_ACTIVATE || msg.message == WM_ACTIVATEAPP;
}

// The window handle is kept and only hidden, so the next activation can reuse it. Clearing the
// visible flag is what makes HintShowing return false.
void THintWindow::ReleaseHandle() {
  if (HandleAllocated() && IsWindowVisible(Handle())) ShowWindow(Handle(), SW_HIDE);
  SetVisible(false);
}

void THintWindow::Paint() {
  TCanvas& c = Canvas();
  c.Font().Assign(HintFont());
  TRect r = ClientRect();
  c.Brush().SetColor(clInfoBk);
  c.FillRect(r);
  r.Left += 2;
  r.Top += 1;
  c.Font().SetColor(clInfoText);
  c.Brush().SetStyle(TBrushStyle::bsClear);
  std::u16string text = Utf8ToUtf16(FCaption);
  DrawText(c, text, r, DT_LEFT | DT_WORDBREAK | DT_NOPREFIX);
}

TFont& HintFont() {
  static TFont font;
  return font;
}

THintWindow* DefaultHintWindowClass(TComponent* owner) { return new THintWindow(owner); }

}  // namespace platform::gui

// ---- The application's hint ------------------------------------------------------------

namespace platform::gui {

namespace {
// The one hint window of the application; it is freed when the class changes.
THintWindow* gHintWindow = nullptr;
}  // namespace

// Clears the pointers to c held by the hint code. gHintWindow goes before CancelHint runs, since
// CancelHint would otherwise call into it.
void TApplication::ForgetHintControl(TControl* c) {
  if (c == FHintPending) FHintPending = nullptr;
  if (c == gHintWindow) {
    gHintWindow = nullptr;
    FHintWindowClass = nullptr;
  }
  if (c == FHintControl) CancelHint();
}

THintWindow* TApplication::HintWindow() const { return gHintWindow; }

// FHintPending is the control whose pause runs or has run; FHintControl is the one whose hint was
// last activated. Moving to another control cancels the shown hint and starts a new pause.
void TApplication::HintMouseMessage(TControl* control, TPoint screen) {
  static platform::TTimer* timer = nullptr;
  if (!timer) {
    timer = new platform::TTimer;
    timer->SetEnabled(false);
    timer->OnTimer = [this](platform::TTimer* t) {
      // The timer fires once per pause. It uses the cursor position of this moment, not the one
      // that started the pause.
      t->SetEnabled(false);
      TPoint p;
      GetCursorPos(p);
      if (FHintPending) ActivateHintFor(FHintPending, p);
    };
  }
  if (!detail::gForgetHintControl) detail::gForgetHintControl = [this](TControl* c) { ForgetHintControl(c); };
  if (control == gHintWindow) return;
  if (HintShowing() && control && control == FHintControl) {
    // Inside the hint's cursor rectangle the hint stays; leaving it asks again.
    TPoint c = control->ScreenToClient(screen);
    const TRect& r = FHintCursorRect;
    if (c.X >= r.Left && c.X < r.Right && c.Y >= r.Top && c.Y < r.Bottom) return;
    CancelHint();
    // Without this the next test would take the control as already asked. Now it falls through to
    // a fresh request with its own pause.
    FHintPending = nullptr;
  }
  if (control && control == FHintPending) {
    // The pause runs, or the hint shows; without a pause (tooltips) every move may ask.
    if (HintShowing() || timer->Enabled()) return;
    int32_t pause = 500;
    control->Perform(CM_HINTSHOWPAUSE, 0, reinterpret_cast<LPARAM>(&pause));
    // With a positive pause nothing restarts here, so a hint removed by a key or click stays away
    // until another control becomes pending.
    if (pause <= 0) ActivateHintFor(control, screen);
    return;
  }
  if (HintShowing()) CancelHint();
  FHintPending = control && control->ShowHint() && FShowHint ? control : nullptr;
  // Stops the pause of the previous control before the new one is timed.
  timer->SetEnabled(false);
  if (!FHintPending) return;
  int32_t pause = 500;
  // The control may overwrite the default of 500 through the pointer; zero or less shows the hint
  // at once.
  FHintPending->Perform(CM_HINTSHOWPAUSE, 0, reinterpret_cast<LPARAM>(&pause));
  if (pause <= 0) {
    ActivateHintFor(FHintPending, screen);
    return;
  }
  {
    timer->SetInterval(static_cast<uint32_t>(pause));
    timer->SetEnabled(true);
  }
}

bool TApplication::HintShowing() const { return gHintWindow && gHintWindow->Visible(); }

void TApplication::CancelHint() {
  if (gHintWindow) gHintWindow->ReleaseHandle();
  FHintControl = nullptr;
}

// Unlike CancelHint, this keeps FHintControl.
void TApplication::HideHint() {
  if (gHintWindow) gHintWindow->ReleaseHandle();
}

void TApplication::CheckHintMessage(const MSG& msg) {
  if (HintShowing() && gHintWindow->IsHintMsg(msg)) CancelHint();
}

void TApplication::ActivateHint(TPoint cursorPos) {
  HWND wnd = WindowFromPoint(cursorPos);
  TWinControl* w = wnd ? FindControl(wnd) : nullptr;
  TControl* control = w;
  if (w) {
    // WindowFromPoint finds only controls with a window of their own; a control drawn inside one
    // is looked up through its parent.
    TControl* inner = w->ControlAtPos(w->ScreenToClient(cursorPos), true, false);
    if (inner) control = inner;
  }
  ActivateHintFor(control, cursorPos);
}

void TApplication::ActivateHintFor(TControl* control, TPoint cursorPos) {
  if (!control || !FShowHint || !control->ShowHint()) {
    CancelHint();
    return;
  }
  THintInfo info;
  info.HintControl = control;
  info.HintWindowClass = DefaultHintWindowClass;
  info.CursorPos = control->ScreenToClient(cursorPos);
  info.CursorRect = control->ClientRect();
  info.HintPos = TPoint(cursorPos.X, cursorPos.Y + GetSystemMetrics(SM_CYCURSOR) / 2 + 4);
  info.HintMaxWidth = Screen()->Width();
  info.HintStr = GetShortHint(control->Hint());
  // The fields above are defaults that the control may change while handling the message, so they
  // are read only afterwards. A nonzero result refuses the hint, and an empty text is accepted
  // only together with HintData.
  bool refused = control->Perform(CM_HINTSHOW, 0, reinterpret_cast<LPARAM>(&info)) != 0;
  if (refused || (info.HintStr.empty() && !info.HintData)) {
    CancelHint();
    return;
  }
  // A null factory counts as the default one, so switching between the two does not rebuild the
  // window.
  void* cls = reinterpret_cast<void*>(info.HintWindowClass ? info.HintWindowClass : DefaultHintWindowClass);
  if (gHintWindow && FHintWindowClass != cls) {
    delete gHintWindow;
    gHintWindow = nullptr;
  }
  // ActivateHint can get here before any mouse message has installed the hook.
  if (!detail::gForgetHintControl) detail::gForgetHintControl = [this](TControl* c) { ForgetHintControl(c); };
  if (!gHintWindow) {
    gHintWindow = (info.HintWindowClass ? info.HintWindowClass : DefaultHintWindowClass)(nullptr);
    FHintWindowClass = cls;
  }
  FHintControl = control;
  FHintCursorRect = info.CursorRect;
  TRect r = gHintWindow->CalcHintRect(info.HintMaxWidth, info.HintStr, info.HintData);
  // CalcHintRect answers at the origin, so the result is shifted to HintPos: a size of 86 by 15 at
  // (200, 320) becomes (200, 320, 286, 335).
  r = TRect(r.Left + info.HintPos.X, r.Top + info.HintPos.Y, r.Right + info.HintPos.X, r.Bottom + info.HintPos.Y);
  gHintWindow->ActivateHintData(r, info.HintStr, info.HintData);
}

}  // namespace platform::gui
