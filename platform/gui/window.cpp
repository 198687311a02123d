// Window records, the Qt widget of a window, and the translation of Qt
// events into window messages.
#include "platform/gui/window.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QCursor>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleOptionSlider>
#include <QScreen>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <array>
#include <map>
#include <mutex>

#include "platform/gui/forms.h"

namespace platform::gui {

namespace detail {
// Called from Deliver after gDragHook, and only for a window that takes input. Returning true
// swallows the message. The MSG comes by reference and is sent from its fields afterwards, so a
// hook can also change the target or the parameters.
std::function<bool(MSG&)> gInputHook;
std::function<bool(MSG&)> gDragHook;
// Gets the control under the mouse and the screen point on client-area moves. HandleQtEvent calls
// it after SetMouseControl, so the control it gets is already the new one.
std::function<void(TControl*, TPoint)> gHintMouseHook;
std::function<void()> gSchedulePump;
}  // namespace detail

namespace {

// The map sits inside a function so that it exists at first use, whatever the order in which
// static objects are built. It holds plain pointers: RegisterWindow adds an entry and the
// destructor of TWindowData takes it out.
std::map<HWND, TWindowData*>& Windows() {
  static std::map<HWND, TWindowData*> m;
  return m;
}

// Both are handles, not pointers, and 0 means none. Users look them up again with FindWindowData,
// because the window may have gone since.
HWND gCapture = 0;
HWND gFocus = 0;
// A raw pointer to the control that last got CM_MOUSEENTER. ForgetControl and the destructor of
// TWindowData must clear it before the control goes, or the next mouse move would send
// CM_MOUSELEAVE to a dead object.
TControl* gMouseControl = nullptr;
// Guards gKeys alone; the capture, focus and mouse variables have no lock.
std::mutex gKeyMutex;
std::array<uint8_t, 256> gKeys{};  // bit 0x80 down, 0x01 toggled

void SchedulePump() {
  if (detail::gSchedulePump) detail::gSchedulePump();
}

}  // namespace

namespace detail {
// Flips the toggle bit only on the change from up to down, so auto-repeat leaves it alone. From
// 0x00 a press gives 0x81, a repeat keeps 0x81, the release gives 0x01, the next press 0x80 and
// its release 0x00. Codes outside 1 to 255 are ignored, which covers the 0 that stands for an
// unknown key.
void SetKeyDown(int vk, bool down) {
  if (vk <= 0 || vk > 255) return;
  std::lock_guard lock(gKeyMutex);
  uint8_t& k = gKeys[static_cast<size_t>(vk)];
  if (down && !(k & 0x80)) k ^= 0x01;
  k = down ? (k | 0x80) : (k & 0x7F);
}
}  // namespace detail

// Null for a handle that is not in the map. This doubles as the test for life: a message handler
// may destroy its window, so code that goes on after a Send keeps the handle in a local and asks
// here again before it touches the record.
TWindowData* FindWindowData(HWND wnd) {
  auto it = Windows().find(wnd);
  return it == Windows().end() ? nullptr : it->second;
}

TWinControl* FindControl(HWND wnd) {
  TWindowData* d = FindWindowData(wnd);
  return d ? d->control : nullptr;
}

// ---- The Qt widgets ------------------------------------------------------------

class TQtWindow : public QWidget {
 public:
  // The whole surface is copied in paintEvent, so Qt need not clear the background first. Mouse
  // tracking brings moves without a pressed button, which hit testing, cursors and hints depend
  // on.
  TQtWindow(TWindowData* d, QWidget* parent, Qt::WindowFlags f) : QWidget(parent, f), FData(d) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    setMouseTracking(true);
    setFocusPolicy(Qt::NoFocus);
  }
  // The widget lives on until Qt runs its deferred deletion, while the record is already gone.
  // With FData null, the event handlers below fall back to plain QWidget behaviour or do nothing.
  void Detach() { FData = nullptr; }

 protected:
  // Sees the events of the two scroll bars before the bars do. The release after an arrow or page
  // click ends the scrolling here; the release of a dragged thumb is left to OnBarReleased, which
  // isSliderDown tells apart.
  bool eventFilter(QObject* obj, QEvent* e) override {
    if (FData && e->type() == QEvent::MouseButtonRelease) {
      for (int b = 0; b < 2; ++b) {
        QScrollBar* sb = FData->bars[b].widget;
        if (obj == sb && FData->bars[b].acted && !sb->isSliderDown()) {
          // Cleared before the message goes out, because the handler may destroy the record.
          // Returning false lets the bar still process its own release.
          FData->bars[b].acted = false;
          FData->Send(b == SB_HORZ ? WM_HSCROLL : WM_VSCROLL, MAKEWPARAM(SB_ENDSCROLL, 0), 0);
          return false;
        }
      }
    }
    return QWidget::eventFilter(obj, e);
  }
  // Events that HandleQtEvent does not consume, paint events among them, take the normal Qt path.
  bool event(QEvent* e) override {
    if (FData && FData->HandleQtEvent(e)) return true;
    return QWidget::event(e);
  }
  // Only copies finished pixels from the surface and sends no message, so a repaint asked for by
  // Qt runs no program code. The drawing itself happened earlier, through a TWindowDC.
  void paintEvent(QPaintEvent* e) override {
    if (!FData) return;
    QPainter p(this);
    p.drawImage(e->rect(), FData->surface, e->rect());
  }

 private:
  TWindowData* FData;
};

// The client area: holds the child windows; mouse input passes to the window.
class TQtClient : public QWidget {
 public:
  explicit TQtClient(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::NoFocus);
    setMouseTracking(true);
  }

 protected:
  // An ignored mouse event is passed by Qt to the parent widget with its position mapped, so
  // TQtWindow sees positions relative to the whole window, frame included.
  bool event(QEvent* e) override {
    switch (e->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::MouseMove:
      case QEvent::Wheel:
      case QEvent::ContextMenu:
        e->ignore();
        return false;
      default: return QWidget::event(e);
    }
  }
};

// ---- Window record -------------------------------------------------------------

TWindowData::TWindowData(TWinControl* c, const TCreateParams& p)
    : control(c), style(p.Style), exStyle(p.ExStyle), classStyle(p.WindowClassStyle) {
  // A child goes into the client widget of its parent, so its position counts from the client
  // area. A window without WS_CHILD hangs on the outer widget and is a top-level window that Qt
  // keeps with its owner.
  QWidget* parentWidget = nullptr;
  Qt::WindowFlags flags = Qt::Widget;
  if (p.WndParent) {
    TWindowData* pd = FindWindowData(p.WndParent);
    if (pd) {
      if (style & WS_CHILD) {
        parentWidget = pd->client;
      } else {
        parentWidget = pd->widget;  // an owned top-level window
        flags = Qt::Window;
      }
    }
  }
  // Without a known parent the window becomes top-level even if WS_CHILD is set, though the extra
  // flags below still depend on the style.
  if (!parentWidget) flags = Qt::Window;
  if (!(style & WS_CHILD)) {
    if (exStyle & WS_EX_TOOLWINDOW) flags |= Qt::Tool;
    if (exStyle & WS_EX_TOPMOST) flags |= Qt::WindowStaysOnTopHint;
    if ((style & WS_POPUP) && !(style & WS_CAPTION)) flags |= Qt::FramelessWindowHint;
  }
  widget = new TQtWindow(this, parentWidget, flags);
  // A child made without WS_VISIBLE stays hidden when its parent shows.
  if ((style & WS_CHILD) && !(style & WS_VISIBLE)) widget->hide();
  client = new TQtClient(widget);
  if (!(style & WS_CHILD)) widget->setWindowTitle(qt::ToQString(p.Caption));
  // Both bars exist from the start and are merely hidden, so the other methods can use
  // bars[b].widget without a null test. The range starts as 0 to 100, the Windows default, while
  // the Qt range stays empty until SyncBar runs.
  for (int b = 0; b < 2; ++b) {
    bars[b].si.nMax = 100;
    auto* sb = new QScrollBar(b == SB_HORZ ? Qt::Horizontal : Qt::Vertical, widget);
    sb->hide();
    sb->setFocusPolicy(Qt::NoFocus);
    sb->setRange(0, 0);
    QObject::connect(sb, &QAbstractSlider::actionTriggered, [this, b](int a) { OnBarAction(b, a); });
    QObject::connect(sb, &QAbstractSlider::sliderReleased, [this, b]() { OnBarReleased(b); });
    // The filter object is the TQtWindow, whose eventFilter watches for the button release on the
    // bar.
    sb->installEventFilter(widget);
    bars[b].widget = sb;
  }
  // The surface covers the whole window with its frame. It is at least 1 by 1, since QImage makes
  // a null image from an empty size and nothing could be painted on it.
  surface = QImage(std::max(1, p.Width), std::max(1, p.Height), QImage::Format_RGB32);
  surface.fill(qt::ToQColor(c->Color()));
  // While this is set, the Move and Resize events caused by setGeometry are not reported back to
  // the control as if the user had moved the window.
  settingGeometry = true;
  widget->setGeometry(p.X, p.Y, std::max(1, p.Width), std::max(1, p.Height));
  settingGeometry = false;
  // Until RecalcNonClient runs, the client area counts as the whole window.
  clientRect = QRect(QPoint(0, 0), surface.size());
}

// Device contexts can outlive the window. Cutting their link first keeps them from reaching a dead
// record, both when they draw and when their own destructor wants to leave the list.
TWindowData::~TWindowData() {
  for (TWindowDC* dc : dcs) dc->target.w = nullptr;
  if (hwnd) Windows().erase(hwnd);
  // Capture and focus are dropped silently here: the window is already out of the map, so no
  // message could reach it.
  if (gCapture == hwnd) gCapture = 0;
  if (gFocus == hwnd) gFocus = 0;
  if (gMouseControl == control) gMouseControl = nullptr;
  if (widget) {
    // The record may be destroyed by a handler that runs inside an event of this very widget, so
    // the widget is only scheduled for deletion. Detach comes first, so that events raised by
    // hiding do not reach the dying record.
    static_cast<TQtWindow*>(widget)->Detach();
    widget->hide();
    widget->deleteLater();
    // Out of the parent's child list, the widget is not deleted along with the parent and keeps
    // its own deferred deletion.
    widget->setParent(nullptr);
  }
}

// Takes a rectangle in window coordinates, frame included, and has Qt copy that part of the
// surface to the screen later.
void TWindowData::Touched(const QRect& r) {
  if (widget) widget->update(r);
}

QPoint TWindowData::ScreenOrigin() const { return widget ? widget->mapToGlobal(QPoint(0, 0)) : QPoint(); }

// Runs the handler at once, and the handler may destroy this record. A caller that goes on
// afterwards needs a copy of hwnd taken before the call.
LRESULT TWindowData::Send(UINT msg, WPARAM w, LPARAM l) { return platform::SendMessage(hwnd, msg, w, l); }

// Resizes surface and widget together and keeps the old pixels at the top left, with new space in
// the control's colour. Growing from 100x50 to 120x50 keeps the old 100 columns and fills 20. The
// client area is not touched; RecalcNonClient derives it from the new surface size.
void TWindowData::SetGeometry(const QRect& r) {
  QSize old = surface.size();
  QSize next(std::max(1, r.width()), std::max(1, r.height()));
  if (next != old) {
    QImage s(next, QImage::Format_RGB32);
    s.fill(qt::ToQColor(control->Color()));
    QPainter p(&s);
    p.drawImage(0, 0, surface);
    // The painter must let go of the image before the image is moved away.
    p.end();
    surface = std::move(s);
  }
  settingGeometry = true;
  widget->setGeometry(QRect(r.topLeft(), next));
  settingGeometry = false;
}

// Asks the window through WM_NCCALCSIZE how much of the full rectangle is client area, then places
// the client widget and the bars by the answer. Pending paints are raised only if the client area
// moved or changed its size.
void TWindowData::RecalcNonClient() {
  QSize oldClient = clientRect.size();
  QPoint oldOrigin = clientRect.topLeft();
  NCCALCSIZE_PARAMS p;
  p.rgrc[0] = TRect(0, 0, surface.width(), surface.height());
  Send(WM_NCCALCSIZE, 0, reinterpret_cast<LPARAM>(&p));
  TRect c = p.rgrc[0];
  // An answer with crossed edges, as from a window smaller than its frame, becomes an empty client
  // area and not a negative one.
  c.Right = std::max(c.Left, c.Right);
  c.Bottom = std::max(c.Top, c.Bottom);
  clientRect = qt::ToQRect(c);
  client->setGeometry(clientRect);
  // Scroll bars sit just outside the client area.
  int sv = GetSystemMetrics(SM_CXVSCROLL), sh = GetSystemMetrics(SM_CYHSCROLL);
  bool left = (exStyle & WS_EX_LEFTSCROLLBAR) != 0;
  if (BarVisible(SB_VERT)) {
    // QRect::right() is the last column inside: for a client area at left 2 and 196 wide it is
    // 197, so the bar starts at 198. The same plus one applies to bottom() for the horizontal bar.
    int x = left ? clientRect.left() - sv : clientRect.right() + 1;
    bars[SB_VERT].widget->setGeometry(x, clientRect.top(), sv, clientRect.height());
    bars[SB_VERT].widget->show();
    bars[SB_VERT].widget->raise();
  } else {
    bars[SB_VERT].widget->hide();
  }
  if (BarVisible(SB_HORZ)) {
    bars[SB_HORZ].widget->setGeometry(clientRect.left(), clientRect.bottom() + 1, clientRect.width(), sh);
    bars[SB_HORZ].widget->show();
    bars[SB_HORZ].widget->raise();
  } else {
    bars[SB_HORZ].widget->hide();
  }
  if (clientRect.size() != oldClient || clientRect.topLeft() != oldOrigin) {
    frameDirty = true;
    // With either redraw flag, any change of size repaints the whole client area. Without them
    // only the gained part is invalid: from 100x50 to 120x50 that is the strip of 20 columns at
    // the right, and shrinking adds nothing. A client area that only moved needs just its frame
    // painted.
    if (clientRect.size() != oldClient && (classStyle & (CS_HREDRAW | CS_VREDRAW)))
      Invalidate(QRegion(QRect(QPoint(0, 0), clientRect.size())), true);
    else if (clientRect.size() != oldClient)
      Invalidate(QRegion(QRect(QPoint(0, 0), clientRect.size())) - QRegion(QRect(QPoint(0, 0), oldClient)), true);
    SchedulePump();
  }
}

// Takes client coordinates and cuts them to the client area. If nothing is left, the erase flag
// stays as it was and no paint is scheduled. The flag is sticky: a later call without e does not
// take back an erase asked for earlier.
void TWindowData::Invalidate(const QRegion& r, bool e) {
  QRegion add = r & QRegion(QRect(QPoint(0, 0), clientRect.size()));
  if (add.isEmpty()) return;
  invalid |= add;
  if (e) erase = true;
  SchedulePump();
}

// The erase request belongs to the whole region, so it goes only when the last invalid part has
// gone.
void TWindowData::Validate(const QRegion& r) {
  invalid -= r;
  if (invalid.isEmpty()) erase = false;
}

void TWindowData::PaintFrameIfDirty() {
  if (!frameDirty) return;
  // Cleared before the message, so that a handler which makes the frame dirty again gets another
  // paint.
  frameDirty = false;
  Send(WM_NCPAINT, 1, 0);
  widget->update();
}

// Paints at once instead of waiting for the pump. With no invalid client area only the frame is
// painted; otherwise WM_PAINT goes out and BeginPaint takes care of the frame first.
void TWindowData::PaintNow() {
  if (!NeedsPaint()) return;
  HWND self = hwnd;
  if (invalid.isEmpty()) {
    PaintFrameIfDirty();
    return;
  }
  Send(WM_PAINT, 0, 0);
  // A handler that neither painted nor validated would be asked for ever.
  if (TWindowData* d = FindWindowData(self)) {
    d->invalid = QRegion();
    d->erase = false;
  }
}

// The style bit is the record of whether a bar is shown. A call that changes nothing returns
// early, so a WM_SIZE handler that sets the same bar state again does not start another round.
void TWindowData::SetBarVisible(int bar, bool on) {
  uint32_t bit = bar == SB_HORZ ? WS_HSCROLL : WS_VSCROLL;
  bool was = (style & bit) != 0;
  if (was == on) return;
  style = on ? (style | bit) : (style & ~bit);
  RecalcNonClient();
  // The bar took or gave back client space, so the control is told its new client size, but not
  // before its handle is allocated.
  if (control->HandleAllocated()) {
    QSize cs = clientRect.size();
    Send(WM_SIZE, SIZE_RESTORED, MAKELPARAM(cs.width(), cs.height()));
  }
}

// Turns the Windows range, which includes the page, into Qt's range of positions starting at 0.
// With nMin 0, nMax 99 and nPage 10 the Qt range is 0 to 90; a page of 0 counts as 1 and gives 0
// to 99. Changes to the stored info show on the bar only after this call.
void TWindowData::SyncBar(int bar) {
  Bar& b = bars[bar];
  const SCROLLINFO& si = b.si;
  int page = static_cast<int>(si.nPage);
  int range = std::max(0, si.nMax - si.nMin - std::max(page, 1) + 1);
  // Setting the slider position makes Qt emit actionTriggered, which would come back through
  // OnBarAction as a scroll made by the user.
  syncingBar = true;
  b.widget->setRange(0, range);
  b.widget->setPageStep(std::max(1, page));
  b.widget->setSingleStep(1);
  b.widget->setSliderPosition(std::clamp(si.nPos - si.nMin, 0, range));
  // A bar with nowhere to go is greyed even when the program has it enabled.
  b.widget->setEnabled(b.enabled && range > 0);
  syncingBar = false;
}

// Turns a Qt slider action into WM_HSCROLL or WM_VSCROLL. The line, page, top and bottom codes
// serve both directions, as their horizontal twins have the same values in Windows.
void TWindowData::OnBarAction(int bar, int action) {
  if (syncingBar) return;
  Bar& b = bars[bar];
  uint16_t code;
  int pos = 0;
  switch (action) {
    case QAbstractSlider::SliderSingleStepAdd: code = SB_LINEDOWN; break;
    case QAbstractSlider::SliderSingleStepSub: code = SB_LINEUP; break;
    case QAbstractSlider::SliderPageStepAdd: code = SB_PAGEDOWN; break;
    case QAbstractSlider::SliderPageStepSub: code = SB_PAGEUP; break;
    case QAbstractSlider::SliderToMinimum: code = SB_TOP; break;
    case QAbstractSlider::SliderToMaximum: code = SB_BOTTOM; break;
    case QAbstractSlider::SliderMove:
      code = SB_THUMBTRACK;
      // Qt positions start at 0, so nMin is added back: slider position 20 with nMin 5 is reported
      // as 25. The message has only 16 bits for it; GetScrollInfo with SIF_TRACKPOS gives the full
      // value.
      pos = b.widget->sliderPosition() + b.si.nMin;
      b.si.nTrackPos = pos;
      break;
    default: return;
  }
  // Tells the event filter that a scroll is under way and that the button release has to send
  // SB_ENDSCROLL.
  b.acted = true;
  HWND self = hwnd;
  Send(bar == SB_HORZ ? WM_HSCROLL : WM_VSCROLL, MAKEWPARAM(code, pos), 0);
  if (!FindWindowData(self)) return;
  // Windows moves the thumb only when the program sets the position.
  if (code != SB_THUMBTRACK) {
    syncingBar = true;
    bars[bar].widget->setSliderPosition(std::clamp(bars[bar].si.nPos - bars[bar].si.nMin, 0, bars[bar].widget->maximum()));
    syncingBar = false;
  }
}

// Ends a thumb drag with the last tracked position and then SB_ENDSCROLL. Either handler may
// destroy the window, hence the lookup after each message. The closing SyncBar puts the thumb back
// to nPos if the program did not accept the new place.
void TWindowData::OnBarReleased(int bar) {
  Bar& b = bars[bar];
  UINT msg = bar == SB_HORZ ? WM_HSCROLL : WM_VSCROLL;
  HWND self = hwnd;
  Send(msg, MAKEWPARAM(SB_THUMBPOSITION, b.si.nTrackPos), 0);
  if (!FindWindowData(self)) return;
  Send(msg, MAKEWPARAM(SB_ENDSCROLL, 0), 0);
  if (TWindowData* d = FindWindowData(self)) {
    d->bars[bar].acted = false;
    d->SyncBar(bar);
  }
}

// ---- Input translation -----------------------------------------------------------

namespace {

// The button and key mask of mouse messages. Alt has no bit in it; KeysToShiftState reads Alt from
// the key table instead.
uint16_t MkKeys(Qt::MouseButtons b, Qt::KeyboardModifiers m) {
  uint16_t k = 0;
  if (b & Qt::LeftButton) k |= MK_LBUTTON;
  if (b & Qt::RightButton) k |= MK_RBUTTON;
  if (b & Qt::MiddleButton) k |= MK_MBUTTON;
  if (m & Qt::ShiftModifier) k |= MK_SHIFT;
  if (m & Qt::ControlModifier) k |= MK_CONTROL;
  return k;
}

// Sets the modifiers from the flags that come with each event, so a key released while another
// program had the keyboard is corrected at the next event here.
void TrackModifiers(Qt::KeyboardModifiers m) {
  detail::SetKeyDown(VK_SHIFT, (m & Qt::ShiftModifier) != 0);
  detail::SetKeyDown(VK_CONTROL, (m & Qt::ControlModifier) != 0);
  detail::SetKeyDown(VK_MENU, (m & Qt::AltModifier) != 0);
}

// The Qt button set already includes the button just pressed and no longer the one just released,
// so the table is up to date before the message goes out.
void TrackButtons(Qt::MouseButtons b) {
  detail::SetKeyDown(VK_LBUTTON, (b & Qt::LeftButton) != 0);
  detail::SetKeyDown(VK_RBUTTON, (b & Qt::RightButton) != 0);
  detail::SetKeyDown(VK_MBUTTON, (b & Qt::MiddleButton) != 0);
}

// Sends an input message unless a hook takes it (then *taken is set). Input
// for a window that takes none is seen by a running drag loop only.
LRESULT Deliver(HWND wnd, UINT msg, WPARAM w, LPARAM l, bool* taken = nullptr, bool enabled = true) {
  MSG m;
  m.hwnd = wnd;
  m.message = msg;
  m.wParam = w;
  m.lParam = l;
  m.time = platform::GetTickCount();
  // The drag hook comes first and sees input for disabled windows too; the input hook is skipped
  // for those.
  if ((detail::gDragHook && detail::gDragHook(m)) || (enabled && detail::gInputHook && detail::gInputHook(m))) {
    if (taken) *taken = true;
    return 0;
  }
  if (!enabled) return 0;
  // Sent from the fields of m and not from the arguments, so changes made by a hook take effect.
  return platform::SendMessage(m.hwnd, m.message, m.wParam, m.lParam);
}

// A disabled window takes no mouse or keyboard input, and neither does any
// window inside a disabled one: the control itself and every parent up to
// its form must be enabled (a form under a modal one is disabled too).
bool TakesInput(const TWindowData* d) {
  // Checks two separate marks at each level: the control's own Enabled and the WS_DISABLED style
  // that EnableWindow sets. A null record takes no input, so the result of a failed lookup can be
  // passed straight in.
  for (const TWinControl* c = d ? d->control : nullptr; c; c = c->Parent()) {
    if (!c->Enabled()) return false;
    if (const TWindowData* w = c->WindowData(); w && (w->style & WS_DISABLED)) return false;
  }
  return d != nullptr;
}

// The form a window sits in (the window itself for a top-level one).
HWND TopLevelOf(HWND wnd) {
  // Follows the parents of the controls, not of the widgets. An unknown handle, or a top control
  // without a handle, gives wnd back unchanged.
  TWinControl* c = FindControl(wnd);
  while (c && c->Parent()) c = c->Parent();
  return c && c->HandleAllocated() ? c->Handle() : wnd;
}

// The deepest control (graphic ones included) under a client point of w.
TControl* ControlUnder(TWinControl* w, QPoint clientPt) {
  TControl* c = w->ControlAtPos(TPoint(clientPt.x(), clientPt.y()), true, false);
  return c ? c : w;
}

// Sends leave before enter, and nothing when the control stays the same, so calling it on each
// mouse move costs little.
void SetMouseControl(TControl* c) {
  if (c == gMouseControl) return;
  TControl* old = gMouseControl;
  // Stored before any message, so a leave handler already sees the new state. That handler may
  // destroy c, in which case ForgetControl clears the variable, or move the mouse control on; the
  // second test then skips the enter message.
  gMouseControl = c;
  if (old) old->Perform(CM_MOUSELEAVE, 0, 0);
  if (c && gMouseControl == c) c->Perform(CM_MOUSEENTER, 0, 0);
}

// One Qt key and its virtual key; extended becomes bit 24 of the key data.
struct KeyMap {
  int qt;
  uint16_t vk;
  bool extended;
};

// Qt reports the character a key makes, Windows the key itself. So both characters of a key are
// listed with the same code, such as semicolon and colon, and Shift+Tab, which Qt calls Backtab,
// is still VK_TAB.
constexpr KeyMap kKeys[] = {
    {Qt::Key_Backspace, VK_BACK, false}, {Qt::Key_Tab, VK_TAB, false},        {Qt::Key_Backtab, VK_TAB, false},
    {Qt::Key_Return, VK_RETURN, false},  {Qt::Key_Enter, VK_RETURN, true},    {Qt::Key_Shift, VK_SHIFT, false},
    {Qt::Key_Control, VK_CONTROL, false}, {Qt::Key_Alt, VK_MENU, false},      {Qt::Key_Pause, VK_PAUSE, false},
    {Qt::Key_CapsLock, VK_CAPITAL, false}, {Qt::Key_Escape, VK_ESCAPE, false}, {Qt::Key_Space, VK_SPACE, false},
    {Qt::Key_PageUp, VK_PRIOR, true},    {Qt::Key_PageDown, VK_NEXT, true},   {Qt::Key_End, VK_END, true},
    {Qt::Key_Home, VK_HOME, true},       {Qt::Key_Left, VK_LEFT, true},       {Qt::Key_Up, VK_UP, true},
    {Qt::Key_Right, VK_RIGHT, true},     {Qt::Key_Down, VK_DOWN, true},       {Qt::Key_Print, VK_SNAPSHOT, false},
    {Qt::Key_Insert, VK_INSERT, true},   {Qt::Key_Delete, VK_DELETE, true},   {Qt::Key_Help, VK_HELP, false},
    {Qt::Key_Meta, VK_LWIN, true},       {Qt::Key_Menu, VK_APPS, true},       {Qt::Key_NumLock, VK_NUMLOCK, true},
    {Qt::Key_ScrollLock, VK_SCROLL, false}, {Qt::Key_Semicolon, VK_OEM_1, false}, {Qt::Key_Colon, VK_OEM_1, false},
    {Qt::Key_Plus, VK_OEM_PLUS, false},  {Qt::Key_Equal, VK_OEM_PLUS, false}, {Qt::Key_Comma, VK_OEM_COMMA, false},
    {Qt::Key_Less, VK_OEM_COMMA, false}, {Qt::Key_Minus, VK_OEM_MINUS, false}, {Qt::Key_Underscore, VK_OEM_MINUS, false},
    {Qt::Key_Period, VK_OEM_PERIOD, false}, {Qt::Key_Greater, VK_OEM_PERIOD, false}, {Qt::Key_Slash, VK_OEM_2, false},
    {Qt::Key_Question, VK_OEM_2, false}, {Qt::Key_QuoteLeft, VK_OEM_3, false}, {Qt::Key_AsciiTilde, VK_OEM_3, false},
    {Qt::Key_BracketLeft, VK_OEM_4, false}, {Qt::Key_BraceLeft, VK_OEM_4, false}, {Qt::Key_Backslash, VK_OEM_5, false},
    {Qt::Key_Bar, VK_OEM_5, false},      {Qt::Key_BracketRight, VK_OEM_6, false}, {Qt::Key_BraceRight, VK_OEM_6, false},
    {Qt::Key_Apostrophe, VK_OEM_7, false}, {Qt::Key_QuoteDbl, VK_OEM_7, false},
};

// Returns 0 for a key without a virtual code; the caller then sends no key message but may still
// send the typed characters.
uint16_t VirtualKey(const QKeyEvent* e, bool& extended) {
  extended = false;
  int k = e->key();
  bool keypad = (e->modifiers() & Qt::KeypadModifier) != 0;
  // Must come before the general tests, since Qt uses the same key values for the keypad: Key_5 is
  // VK_NUMPAD5 with the keypad flag and '5' without it. Keypad keys that act as arrows or Home
  // fall through to the table.
  if (keypad) {
    if (k >= Qt::Key_0 && k <= Qt::Key_9) return static_cast<uint16_t>(VK_NUMPAD0 + (k - Qt::Key_0));
    if (k == Qt::Key_Asterisk) return VK_MULTIPLY;
    if (k == Qt::Key_Plus) return VK_ADD;
    if (k == Qt::Key_Minus) return VK_SUBTRACT;
    if (k == Qt::Key_Period || k == Qt::Key_Comma) return VK_DECIMAL;
    if (k == Qt::Key_Slash) {
      extended = true;
      return VK_DIVIDE;
    }
  }
  if (k >= Qt::Key_0 && k <= Qt::Key_9) return static_cast<uint16_t>('0' + (k - Qt::Key_0));
  if (k >= Qt::Key_A && k <= Qt::Key_Z) return static_cast<uint16_t>('A' + (k - Qt::Key_A));
  if (k >= Qt::Key_F1 && k <= Qt::Key_F24) return static_cast<uint16_t>(VK_F1 + (k - Qt::Key_F1));
  for (const KeyMap& m : kKeys)
    if (m.qt == k) {
      extended = m.extended;
      return m.vk;
    }
  // Shifted digits of a US keyboard.
  static const char kShiftDigits[] = ")!@#$%^&*(";
  // The place in the string is the digit: '&' stands at index 7 and so comes from key '7'. Qt's
  // values for these keys are their character codes, which allows the direct comparison.
  for (int i = 0; i < 10; ++i)
    if (k == kShiftDigits[i]) return static_cast<uint16_t>('0' + i);
  return 0;
}

}  // namespace

// The way back from virtual key to character, or 0 when the key makes none. '7' gives '7', or '&'
// with shift. Keypad keys give the same character either way.
char16_t VirtualKeyToChar(uint16_t vk, bool shift) {
  // The US layout, as the key translation above reads it.
  if (vk >= '0' && vk <= '9') return shift ? static_cast<char16_t>(")!@#$%^&*("[vk - '0']) : vk;
  // Letter codes are the capitals themselves, so only the plain form is computed: 'C' becomes 'c'.
  if (vk >= 'A' && vk <= 'Z') return shift ? vk : static_cast<char16_t>(vk - 'A' + 'a');
  if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD0 + 9) return static_cast<char16_t>('0' + (vk - VK_NUMPAD0));
  static const struct {
    uint16_t vk;
    char16_t plain, shifted;
  } kChars[] = {{VK_SPACE, u' ', u' '},     {VK_MULTIPLY, u'*', u'*'},  {VK_ADD, u'+', u'+'},
                {VK_SUBTRACT, u'-', u'-'},  {VK_DECIMAL, u'.', u'.'},   {VK_DIVIDE, u'/', u'/'},
                {VK_OEM_1, u';', u':'},     {VK_OEM_PLUS, u'=', u'+'},  {VK_OEM_COMMA, u',', u'<'},
                {VK_OEM_MINUS, u'-', u'_'}, {VK_OEM_PERIOD, u'.', u'>'}, {VK_OEM_2, u'/', u'?'},
                {VK_OEM_3, u'`', u'~'},     {VK_OEM_4, u'[', u'{'},     {VK_OEM_5, u'\\', u'|'},
                {VK_OEM_6, u']', u'}'},     {VK_OEM_7, u'\'', u'"'}};
  for (const auto& c : kChars)
    if (c.vk == vk) return shift ? c.shifted : c.plain;
  return 0;
}

namespace {

// The window system may report the activation of a window after the program
// has hidden it again (a progress window shown and hidden at once). A hidden
// form never becomes the active one: the activation stays with the active
// form when it is still shown, else goes to the last shown form, which the
// window system is asked to activate as well.
void KeepActivationOnShownForm(TCustomForm* hidden) {
  // Nothing to do while another shown form is active. If no form qualifies below, the active form
  // is set to null.
  TCustomForm* active = Screen()->ActiveForm();
  if (active && active != hidden && active->Visible() && active->HandleAllocated()) return;
  TCustomForm* next = nullptr;
  // Runs from the end of the form list to the front and stops at the first match. Forms placed
  // inside another control are passed over, as they are no windows of their own.
  for (int i = Screen()->FormCount() - 1; i >= 0 && !next; --i) {
    TCustomForm* f = Screen()->Forms(i);
    if (f != hidden && !f->Parent() && f->Visible() && f->HandleAllocated() && IsWindowVisible(f->Handle()))
      next = f;
  }
  Screen()->SetActiveForm(next);
  if (next) FindWindowData(next->Handle())->widget->activateWindow();
}

}  // namespace

// Returns true when the event is finished and false when QWidget should still do its part. Most
// branches send messages that can destroy this record, so self is kept and looked up before
// members are used again.
bool TWindowData::HandleQtEvent(QEvent* e) {
  HWND self = hwnd;
  switch (e->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove: {
      auto* me = static_cast<QMouseEvent*>(e);
      QPoint global = me->globalPosition().toPoint();
      TrackModifiers(me->modifiers());
      TrackButtons(me->buttons());
      TWindowData* td = this;
      // With the capture set, mouse input goes to the capturing window wherever Qt delivered it.
      // The point is then mapped through the screen into that window, so it may lie outside it or
      // be negative.
      bool captured = gCapture != 0;
      if (captured && gCapture != hwnd) {
        if (TWindowData* cd = FindWindowData(gCapture)) td = cd;
      }
      QPoint wp = td->widget->mapFromGlobal(global);
      if (td == this) wp = me->position().toPoint();
      // A captured mouse is not hit-tested and counts as in the client area, so the capturing
      // window gets plain client messages.
      int hit = HTCLIENT;
      if (!captured) hit = static_cast<int>(td->Send(WM_NCHITTEST, 0, MAKELPARAM(global.x(), global.y())));
      if (!FindWindowData(self)) return true;
      UINT base = 0;  // offset from WM_LBUTTONDOWN family: 0 left, 3 right, 6 middle
      // Offsets in use: WM_LBUTTONDOWN is 0x201, plus 3 gives 0x204, WM_RBUTTONDOWN, and plus 6
      // gives 0x207, WM_MBUTTONDOWN. The same steps hold for the button-up and double-click
      // messages.
      switch (me->button()) {
        case Qt::RightButton: base = 3; break;
        case Qt::MiddleButton: base = 6; break;
        default: base = 0; break;
      }
      UINT msg;
      if (e->type() == QEvent::MouseMove) {
        msg = WM_MOUSEMOVE;
      } else if (e->type() == QEvent::MouseButtonPress) {
        msg = WM_LBUTTONDOWN + base;
      } else if (e->type() == QEvent::MouseButtonRelease) {
        msg = WM_LBUTTONUP + base;
      } else {
        // A window class without CS_DBLCLKS gets a second button-down instead of a double click.
        msg = (td->classStyle & CS_DBLCLKS) ? WM_LBUTTONDBLCLK + base : WM_LBUTTONDOWN + base;
      }
      // Further mouse buttons are consumed without a message, since base would make them look like
      // the left one.
      if (me->button() != Qt::LeftButton && me->button() != Qt::RightButton && me->button() != Qt::MiddleButton &&
          msg != WM_MOUSEMOVE)
        return true;
      uint16_t keys = MkKeys(me->buttons(), me->modifiers());
      // The window picks its cursor before it gets the move or press itself. Button releases and a
      // captured mouse leave the cursor alone.
      if (!captured && msg != WM_LBUTTONUP && msg != WM_RBUTTONUP && msg != WM_MBUTTONUP) {
        td->Send(WM_SETCURSOR, static_cast<WPARAM>(td->hwnd), MAKELPARAM(hit, static_cast<int32_t>(msg)));
        if (!FindWindowData(self)) return true;
      }
      // The control under the mouse and its hint follow the mouse over a
      // disabled control too; the messages themselves do not reach it.
      const bool enabled = TakesInput(td);
      if (hit == HTCLIENT) {
        // From window to client coordinates, which client messages carry. With the client area at
        // (2, 20), window point (7, 25) becomes (5, 5).
        QPoint cp = wp - td->clientRect.topLeft();
        if (msg == WM_MOUSEMOVE) SetMouseControl(ControlUnder(td->control, cp));
        if (!FindWindowData(self)) return true;
        if (msg == WM_MOUSEMOVE && detail::gHintMouseHook) detail::gHintMouseHook(gMouseControl, TPoint(global.x(), global.y()));
        Deliver(td->hwnd, msg, keys, MAKELPARAM(cp.x(), cp.y()), nullptr, enabled);
      } else {
        // The non-client messages stand in the same order at another base: 0x201 - 0x200 + 0xA0 is
        // 0xA1, WM_NCLBUTTONDOWN. They carry the hit code and the screen point in place of the key
        // mask and the client point.
        UINT nc = msg - WM_MOUSEMOVE + WM_NCMOUSEMOVE;
        if (msg == WM_MOUSEMOVE) SetMouseControl(nullptr);
        Deliver(td->hwnd, nc, static_cast<WPARAM>(hit), MAKELPARAM(global.x(), global.y()), nullptr, enabled);
      }
      return true;
    }
    case QEvent::Wheel: {
      auto* we = static_cast<QWheelEvent*>(e);
      QPoint global = we->globalPosition().toPoint();
      TrackModifiers(we->modifiers());
      uint16_t keys = MkKeys(we->buttons(), we->modifiers());
      // Both systems count 120 for a notch, so the vertical value goes through unchanged. A tilted
      // wheel may turn both ways at once; the second message goes out only if the window survived
      // the first.
      QPoint d = we->angleDelta();
      const bool enabled = TakesInput(this);
      if (d.y() != 0)
        Deliver(hwnd, WM_MOUSEWHEEL, MAKEWPARAM(keys, d.y()), MAKELPARAM(global.x(), global.y()), nullptr, enabled);
      // Qt counts a sideways turn towards the left as positive, Windows
      // one towards the right: the horizontal delta changes sign.
      if (d.x() != 0 && FindWindowData(self))
        Deliver(hwnd, WM_MOUSEHWHEEL, MAKEWPARAM(keys, -d.x()), MAKELPARAM(global.x(), global.y()), nullptr, enabled);
      return true;
    }
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride: {
      if (e->type() == QEvent::ShortcutOverride) {
        // Accepting this event tells Qt that the key is wanted here, so it arrives as a normal key
        // press and is not used up by a Qt shortcut.
        e->accept();
        return true;
      }
      auto* ke = static_cast<QKeyEvent*>(e);
      bool down = e->type() == QEvent::KeyPress;
      TrackModifiers(ke->modifiers());
      bool extended = false;
      uint16_t vk = VirtualKey(ke, extended);
      // Comes after TrackModifiers so that the event's own key has the last word over the modifier
      // flags.
      if (vk) detail::SetKeyDown(vk, down);
      if (vk == VK_SHIFT) detail::SetKeyDown(VK_SHIFT, down);
      if (vk == VK_CONTROL) detail::SetKeyDown(VK_CONTROL, down);
      if (vk == VK_MENU) detail::SetKeyDown(VK_MENU, down);
      bool alt = (ke->modifiers() & Qt::AltModifier) || (vk == VK_MENU && down);
      bool ctrl = (ke->modifiers() & Qt::ControlModifier) != 0;
      // Keys follow gFocus and not the widget Qt chose. This window is the target only if no focus
      // is set or the focused window has gone.
      HWND target = gFocus && FindWindowData(gFocus) ? gFocus : hwnd;
      // Keys for a control that takes no input (it, or a parent, was
      // disabled while it had the focus) go to its form, so that the form's
      // own keys and shortcuts still work; a form that takes none gets none.
      if (!TakesInput(FindWindowData(target))) target = TopLevelOf(target);
      const bool enabled = TakesInput(FindWindowData(target));
      // Builds the Windows key data: repeat count in bits 0 to 15, scan code in 16 to 23, then the
      // extended, Alt, was-down and released bits. A first press with scan code 0x1E gives
      // 0x001E0001, its auto-repeat 0x401E0001 and its release 0xC01E0001.
      uint32_t data = static_cast<uint32_t>(std::max(1, ke->count())) & 0xFFFF;
      data |= (ke->nativeScanCode() & 0xFF) << 16;
      if (extended) data |= 1u << 24;
      if (alt) data |= 1u << 29;
      if (!down || ke->isAutoRepeat()) data |= 1u << 30;
      if (!down) data |= 1u << 31;
      // Alt together with Ctrl is not a system key, because many keyboards send that pair for
      // AltGr when typing characters.
      bool sys = (alt && !ctrl) || vk == VK_F10;
      UINT msg = down ? (sys ? WM_SYSKEYDOWN : WM_KEYDOWN) : (sys ? WM_SYSKEYUP : WM_KEYUP);
      // A key-down taken by the application (a dialog key, a shortcut) makes no characters.
      bool taken = false;
      if (vk) Deliver(target, msg, vk, static_cast<LPARAM>(data), &taken, enabled);
      // Characters follow a key-down only, and only if the target survived it and takes input.
      if (down && !taken && enabled && FindWindowData(target)) {
        QString text = ke->text();
        // Ctrl with a letter types its control character; with Alt as well, nothing (unless the
        // keyboard gives the pair a character of its own).
        bool letter = vk >= 'A' && vk <= 'Z';
        // Ctrl+C makes 'C' - 'A' + 1, which is 3. On a keyboard where Ctrl+Alt+Q types '@', the
        // text is neither the plain letter nor a control code, so it is kept and sent as '@'.
        bool plainLetter = text.size() == 1 && text[0].toUpper().unicode() == vk;
        if (ctrl && letter && (text.isEmpty() || plainLetter || text[0].unicode() < 32))
          text = alt ? QString() : QString(QChar(vk - 'A' + 1));
        if (text.isEmpty() && (vk == VK_RETURN || vk == VK_ESCAPE || vk == VK_BACK || vk == VK_TAB))
          text = QChar(vk == VK_RETURN ? 13 : vk == VK_ESCAPE ? 27 : vk == VK_BACK ? 8 : 9);
        // A character handler may destroy the target, so it is looked up before each character.
        for (QChar ch : text) {
          if (!FindWindowData(target)) break;
          Deliver(target, sys ? WM_SYSCHAR : WM_CHAR, ch.unicode(), static_cast<LPARAM>(data));
        }
      }
      return true;
    }
    case QEvent::FocusIn:
      // SetFocus stores gFocus before it moves the Qt focus, so the event caused by that call
      // stops at this test and does not loop.
      if (gFocus != hwnd) SetFocus(hwnd);
      return true;
    case QEvent::Leave:
      // Leaving a child window usually means entering its parent or a neighbour, whose next move
      // sets the mouse control. Only leaving a top-level window clears it.
      if (!widget->parentWidget() || widget->isWindow()) SetMouseControl(nullptr);
      return false;
    case QEvent::ContextMenu: {
      // The -1 in place of a point is how Windows marks a context menu asked for by keyboard.
      auto* ce = static_cast<QContextMenuEvent*>(e);
      // Mouse-made ones come from WM_RBUTTONUP's default handling.
      if (ce->reason() == QContextMenuEvent::Keyboard) Deliver(hwnd, WM_CONTEXTMENU, static_cast<WPARAM>(hwnd), -1);
      return true;
    }
    case QEvent::Close: {
      // Qt must not close the widget on its own. WM_CLOSE is posted and not sent, so the program
      // decides about closing after this event is over.
      e->ignore();
      platform::PostMessage(hwnd, platform::WM_CLOSE, 0, 0);
      SchedulePump();
      return true;
    }
    case QEvent::Resize:
    case QEvent::Move:
      // Reports only changes from outside, such as the user dragging the frame, so that the
      // control's bounds follow the window. Child windows are placed by their controls and need no
      // report.
      if (!settingGeometry && widget->isWindow()) {
        QRect g = widget->geometry();
        control->SetBounds(g.x(), g.y(), g.width(), g.height());
      }
      return false;
    case QEvent::WindowActivate:
    case QEvent::WindowDeactivate:
      // Qt sends activation events to child widgets as well; only the top-level one counts. A
      // deactivation changes nothing here.
      if (widget->isWindow()) {
        if (auto* f = dynamic_cast<TCustomForm*>(control)) {
          if (e->type() == QEvent::WindowActivate) {
            if (f->Visible() && widget->isVisible())
              Screen()->SetActiveForm(f);
            else
              KeepActivationOnShownForm(f);
          }
        }
      }
      return false;
    default: return false;
  }
}

// ---- Device contexts -------------------------------------------------------------

TWindowDC::TWindowDC(TWindowData* w, bool clientArea) : TCanvas(&target) {
  // The list in the record lets the window cut the link when it dies first. Font and brush start
  // from the control, so drawing without further setup matches its look.
  target.w = w;
  target.clientArea = clientArea;
  if (w) w->dcs.push_back(this);
  Font().Assign(w ? w->control->Font() : Font());
  Brush().SetColor(w ? w->control->Color() : clWhite);
}

// When the window died first, target.w is already null and there is no list to leave.
TWindowDC::~TWindowDC() {
  if (target.w) {
    auto& v = target.w->dcs;
    v.erase(std::remove(v.begin(), v.end(), this), v.end());
  }
}

// The clip is in the coordinates of the context: client or whole window. A paint context from
// BeginPaint is narrowed further to the region that was invalid. Once the window is gone the
// region is empty.
QRegion TWindowDC::Target::SystemClip() const {
  if (!w) return QRegion();
  QRegion r = clientArea ? QRegion(QRect(QPoint(0, 0), w->clientRect.size())) : QRegion(w->WindowRect());
  if (hasPaintClip) r &= paintClip;
  return r;
}

// ---- Window functions ------------------------------------------------------------

bool InvalidateRect(HWND wnd, const TRect* rect, bool erase) {
  TWindowData* d = FindWindowData(wnd);
  if (!d) return false;
  // A null rectangle means the whole client area.
  d->Invalidate(rect ? QRegion(qt::ToQRect(*rect)) : QRegion(QRect(QPoint(0, 0), d->clientRect.size())), erase);
  return true;
}

bool InvalidateRgn(HWND wnd, const TRegion* region, bool erase) {
  TWindowData* d = FindWindowData(wnd);
  if (!d) return false;
  d->Invalidate(region ? region->impl().r : QRegion(QRect(QPoint(0, 0), d->clientRect.size())), erase);
  return true;
}

namespace {

// The look of a flat scroll bar; the geometry (and so every hit) is the
// application style's.
class TFlatScrollBarStyle : public QProxyStyle {
 public:
  // No base style is passed, so QProxyStyle works on the application's style; an instance serves
  // one mode for its whole life.
  explicit TFlatScrollBarStyle(int32_t mode) : FMode(mode) {}
  int32_t Mode() const { return FMode; }

  void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                          const QWidget* widget) const override {
    // Anything that is not a scroll bar with slider options is drawn by the base style.
    const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
    if (control != CC_ScrollBar || !bar) {
      QProxyStyle::drawComplexControl(control, option, painter, widget);
      return;
    }
    const QPalette& pal = bar->palette;
    bool enabled = (bar->state & State_Enabled) != 0;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, false);
    painter->fillRect(bar->rect, pal.color(QPalette::Window).lighter(104));
    bool horizontal = bar->orientation == Qt::Horizontal;
    // Draws one part: face, edge and, for the two buttons, an arrow. An arrow of 0 marks the
    // thumb.
    auto part = [&](SubControl sc, int arrow) {
      QRect r = subControlRect(CC_ScrollBar, bar, sc, widget);
      // Styles without arrow buttons give an empty rectangle for them, and such parts are left
      // out.
      if (!r.isValid() || r.isEmpty()) return;
      bool active = (bar->activeSubControls & sc) != 0;
      bool down = active && (bar->state & State_Sunken);
      bool hot = active && (bar->state & State_MouseOver);
      QColor face = pal.color(QPalette::Button);
      if (down)
        face = face.darker(120);
      else if (hot)
        face = pal.color(QPalette::Highlight).lighter(185);
      painter->fillRect(r, face);
      // A one-pixel pen draws a rectangle one pixel wider and higher than its size, so 9x9 here
      // just fills a 10x10 part.
      QRect edge = r.adjusted(0, 0, -1, -1);
      if (FMode == FSB_FLAT_MODE) {
        painter->setPen(pal.color(down || hot ? QPalette::Highlight : QPalette::Mid));
        painter->drawRect(edge);
      } else {
        // A raised edge (light outside top-left, shadow and dark inside
        // bottom-right), sunken while pressed.
        QColor light = pal.color(QPalette::Light), shadow = pal.color(QPalette::Shadow), dark = pal.color(QPalette::Dark);
        QRect inner = r.adjusted(1, 1, -1, -1);
        painter->setPen(down ? shadow : light);
        painter->drawLine(r.topLeft(), r.topRight());
        painter->drawLine(r.topLeft(), r.bottomLeft());
        painter->setPen(down ? light : shadow);
        painter->drawLine(r.bottomLeft(), r.bottomRight());
        painter->drawLine(r.topRight(), r.bottomRight());
        if (!down && inner.isValid()) {
          painter->setPen(dark);
          painter->drawLine(inner.bottomLeft(), inner.bottomRight());
          painter->drawLine(inner.topRight(), inner.bottomRight());
        }
      }
      if (arrow == 0) return;
      // A solid triangle pointing along the bar: -1 towards the start, 1 towards the end.
      QPoint c = r.center();
      // In a 16x16 button size is 5 and h is 2: the tip lies 2 pixels from the centre and the
      // base, 2 pixels on the other side, reaches 5 pixels each way. The minimum of 2 keeps tiny
      // arrows visible.
      int size = std::max(2, std::min(r.width(), r.height()) / 3);
      int h = size / 2;
      QPolygon tri;
      if (horizontal)
        tri << QPoint(c.x() + arrow * h, c.y()) << QPoint(c.x() - arrow * h, c.y() - size)
            << QPoint(c.x() - arrow * h, c.y() + size);
      else
        tri << QPoint(c.x(), c.y() + arrow * h) << QPoint(c.x() - size, c.y() - arrow * h)
            << QPoint(c.x() + size, c.y() - arrow * h);
      QColor ink = enabled ? pal.color(QPalette::ButtonText) : pal.color(QPalette::Disabled, QPalette::ButtonText);
      painter->setPen(ink);
      painter->setBrush(ink);
      painter->drawPolygon(tri);
      painter->setBrush(Qt::NoBrush);
    };
    part(SC_ScrollBarSubLine, -1);
    part(SC_ScrollBarAddLine, 1);
    // The thumb is left out when there is nothing to scroll.
    if (enabled && bar->maximum > bar->minimum) part(SC_ScrollBarSlider, 0);
    painter->restore();
  }

 private:
  int32_t FMode;
};

}  // namespace

// Only allows flat styles; the bars look the same until FlatSB_SetScrollProp picks a mode.
bool InitializeFlatSB(HWND wnd) {
  TWindowData* d = FindWindowData(wnd);
  if (!d) return false;
  d->flatBars = true;
  return true;
}

bool UninitializeFlatSB(HWND wnd) {
  TWindowData* d = FindWindowData(wnd);
  if (!d) return false;
  // Must run while flatBars is still set, since FlatSB_SetScrollProp refuses the window without
  // it.
  for (int b = 0; b < 2; ++b) FlatSB_SetScrollProp(wnd, b == SB_HORZ ? WSB_PROP_HSTYLE : WSB_PROP_VSTYLE, FSB_REGULAR_MODE, true);
  d->flatBars = false;
  return true;
}

// Supports only the two style properties, each with three modes; anything else returns false.
// Asking for the mode already in use succeeds without touching the bar.
bool FlatSB_SetScrollProp(HWND wnd, uint32_t index, int32_t value, bool redraw) {
  TWindowData* d = FindWindowData(wnd);
  if (!d || !d->flatBars || (index != WSB_PROP_VSTYLE && index != WSB_PROP_HSTYLE)) return false;
  if (value != FSB_REGULAR_MODE && value != FSB_ENCARTA_MODE && value != FSB_FLAT_MODE) return false;
  QScrollBar* sb = d->bars[index == WSB_PROP_HSTYLE ? SB_HORZ : SB_VERT].widget;
  // The style lives as long as its bar.
  QStyle* old = sb->style();
  auto* current = dynamic_cast<TFlatScrollBarStyle*>(old);
  if (current && current->Mode() == value) return true;
  if (value == FSB_REGULAR_MODE) {
    // A null style takes the bar back to the application's style.
    sb->setStyle(nullptr);
  } else {
    auto* style = new TFlatScrollBarStyle(value);
    // QWidget::setStyle does not take ownership, so the bar becomes the parent and deletes the
    // style with itself.
    style->setParent(sb);
    sb->setStyle(style);
  }
  // The replaced style goes only after the bar has let go of it. A style that is not ours is left
  // alone.
  if (current) current->deleteLater();
  if (redraw) sb->update();
  return true;
}

bool FlatSB_GetScrollProp(HWND wnd, uint32_t index, int32_t* value) {
  TWindowData* d = FindWindowData(wnd);
  if (!d || !d->flatBars || !value || (index != WSB_PROP_VSTYLE && index != WSB_PROP_HSTYLE)) return false;
  QScrollBar* sb = d->bars[index == WSB_PROP_HSTYLE ? SB_HORZ : SB_VERT].widget;
  auto* style = dynamic_cast<TFlatScrollBarStyle*>(sb->style());
  *value = style ? style->Mode() : FSB_REGULAR_MODE;
  return true;
}

// The region is in window coordinates and shapes the window, mouse input included. Null gives back
// the full rectangle.
bool SetWindowRgn(HWND wnd, const TRegion* region, bool redraw) {
  TWindowData* d = FindWindowData(wnd);
  if (!d || !d->widget) return false;
  if (region)
    d->widget->setMask(region->impl().r);
  else
    d->widget->clearMask();
  if (redraw) d->widget->update();
  return true;
}

// A window without a region has an empty mask and so reports NULLREGION.
int32_t GetWindowRgn(HWND wnd, TRegion& region) {
  TWindowData* d = FindWindowData(wnd);
  if (!d || !d->widget) return RGN_ERROR;
  region.impl().r = d->widget->mask();
  return region.impl().r.isEmpty() ? NULLREGION : region.impl().r.rectCount() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

bool ValidateRect(HWND wnd, const TRect* rect) {
  TWindowData* d = FindWindowData(wnd);
  if (!d) return false;
  // A null rectangle validates all that is invalid now, which also drops the pending erase.
  d->Validate(rect ? QRegion(qt::ToQRect(*rect)) : d->invalid);
  return true;
}

// Only reports the bounding box of the invalid region and leaves it pending. The unnamed flag,
// which in Windows asks for an erase, has no effect.
bool GetUpdateRect(HWND wnd, TRect* rect, bool) {
  TWindowData* d = FindWindowData(wnd);
  if (!d || d->invalid.isEmpty()) {
    if (rect) *rect = TRect();
    return false;
  }
  if (rect) *rect = qt::FromQRect(d->invalid.boundingRect());
  return true;
}

int32_t GetUpdateRgn(HWND wnd, TRegion& region, bool) {
  TWindowData* d = FindWindowData(wnd);
  if (!d) return RGN_ERROR;
  region.impl().r = d->invalid;
  return region.Kind();
}

// Paints before it returns, so the window may be gone afterwards.
bool UpdateWindow(HWND wnd) {
  TWindowData* d = FindWindowData(wnd);
  if (!d) return false;
  d->PaintNow();
  return true;
}

bool RedrawWindow(HWND wnd, const TRect* rect, const TRegion* region, uint32_t flags) {
  TWindowData* d = FindWindowData(wnd);
  if (!d) return false;
  // A region goes before a rectangle, and with neither the whole client area is meant.
  QRegion r = region ? region->impl().r
                     : rect ? QRegion(qt::ToQRect(*rect)) : QRegion(QRect(QPoint(0, 0), d->clientRect.size()));
  // RDW_INVALIDATE wins over RDW_VALIDATE given with it; the frame is
  // invalidated with the client area, and only RDW_NOFRAME with a validation
  // drops a pending frame paint.
  if (flags & RDW_INVALIDATE) {
    d->Invalidate(r, (flags & RDW_ERASE) != 0);
    if (flags & RDW_FRAME) d->frameDirty = true;
  } else if (flags & RDW_VALIDATE) {
    d->Validate(r);
    if (flags & RDW_NOFRAME) d->frameDirty = false;
  }
  if (flags & RDW_NOERASE) d->erase = false;
  if (flags & RDW_ALLCHILDREN) {
    for (int i = 0; i < d->control->ControlCount(); ++i) {
      // Graphic controls without a window are skipped, as they are painted with their parent.
      auto* w = dynamic_cast<TWinControl*>(d->control->Controls(i));
      if (!w || !w->HandleAllocated()) continue;
      TPoint o(w->Left(), w->Top());
      TRegion cr;
      // Moves the region into the child's coordinates: from 50 to 80 becomes 10 to 40 for a child
      // at 40. Invalidate cuts off what lies outside the child. RDW_UPDATENOW is held back so that
      // the tree is marked before painting starts below.
      cr.impl().r = r.translated(-o.X, -o.Y);
      RedrawWindow(w->Handle(), nullptr, &cr, flags & ~RDW_UPDATENOW);
    }
  }
  if (flags & (RDW_UPDATENOW | RDW_ERASENOW)) {
    HWND self = wnd;
    // The parent is painted before its children, and since painting can destroy it, the record is
    // looked up again for the loop.
    d->PaintNow();
    if (flags & RDW_ALLCHILDREN) {
      if (TWindowData* dd = FindWindowData(self))
        for (int i = 0; i < dd->control->ControlCount(); ++i)
          if (auto* w = dynamic_cast<TWinControl*>(dd->control->Controls(i)); w && w->HandleAllocated())
            UpdateWindow(w->Handle());
    }
  } else {
    SchedulePump();
  }
  return true;
}

// Moves pixels on the surface and marks what they leave behind. With a 100x100 client area, no
// rectangles and dy of -10, rows 10 to 99 move to 0 to 89 and rows 90 to 99 become uncovered.
int32_t ScrollWindowEx(HWND wnd, int32_t dx, int32_t dy, const TRect* rect, const TRect* clip, TRegion* update,
                       TRect* updateRect, uint32_t flags) {
  TWindowData* d = FindWindowData(wnd);
  if (!d) return RGN_ERROR;
  QRect cr(QPoint(0, 0), d->clientRect.size());
  QRect area = rect ? qt::ToQRect(*rect) & cr : cr;
  QRect clipR = clip ? qt::ToQRect(*clip) & cr : cr;
  QRect src = area & clipR;
  // Pixels move inside the clip; the rest of it becomes invalid.
  QRect moved = src.translated(dx, dy) & clipR;
  QPoint o = d->clientRect.topLeft();
  // Source and target overlap on one surface, so the pixels are copied out first. The client
  // origin is added because the surface includes the frame.
  QImage copy = d->surface.copy(src.translated(o));
  {
    QPainter p(&d->surface);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.setClipRect(moved.translated(o));
    p.drawImage(src.translated(o).topLeft() + QPoint(dx, dy), copy);
  }
  QRegion uncovered = QRegion(clipR & area) - QRegion(moved);
  // The old update region moves with the pixels.
  QRegion inside = d->invalid & QRegion(src);
  // A part still waiting for paint takes its stale pixels along: scrolled by -10, a pending row 50
  // becomes a pending row 40.
  d->invalid -= inside;
  d->invalid |= inside.translated(dx, dy) & QRegion(clipR);
  if (update) update->impl().r = uncovered;
  if (updateRect) *updateRect = qt::FromQRect(uncovered.boundingRect());
  // A caller that passes no region to receive the result could not repaint it itself, so it is
  // invalidated even without SW_INVALIDATE.
  if ((flags & SW_INVALIDATE) || !update) d->Invalidate(uncovered, (flags & SW_ERASE) != 0);
  // Scrolling the whole client area carries the child controls along. They go through SetBounds,
  // so their Left and Top change as well.
  if ((flags & SW_SCROLLCHILDREN) || !rect) {
    for (int i = 0; i < d->control->ControlCount(); ++i) {
      TControl* c = d->control->Controls(i);
      c->SetBounds(c->Left() + dx, c->Top() + dy, c->Width(), c->Height());
    }
  }
  d->widget->update();
  return uncovered.isEmpty() ? NULLREGION : uncovered.rectCount() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

// The simple form always invalidates the uncovered part and moves the children only when no
// rectangle is given.
bool ScrollWindow(HWND wnd, int32_t dx, int32_t dy, const TRect* rect, const TRect* clip) {
  return ScrollWindowEx(wnd, dx, dy, rect, clip, nullptr, nullptr, SW_INVALIDATE | (rect ? 0 : SW_SCROLLCHILDREN)) !=
         RGN_ERROR;
}

// Opens a WM_PAINT: paints a dirty frame, takes over the invalid region as the clip and has the
// background erased if that is pending. The caller must end with EndPaint, which owns the deletion
// of the context.
TCanvas* BeginPaint(HWND wnd, PAINTSTRUCT& ps) {
  TWindowData* d = FindWindowData(wnd);
  ps = PAINTSTRUCT();
  if (!d) return nullptr;
  d->PaintFrameIfDirty();
  // The frame paint runs a handler that may have destroyed the window.
  d = FindWindowData(wnd);
  if (!d) return nullptr;
  QRegion region = d->invalid;
  bool erase = d->erase;
  // From here on the window counts as valid; the region lives on only as the clip of the context.
  d->invalid = QRegion();
  d->erase = false;
  auto* dc = new TWindowDC(d, true);
  dc->target.hasPaintClip = true;
  dc->target.paintClip = region;
  ps.hdc = dc;
  ps.rcPaint = region.isEmpty() ? TRect() : qt::FromQRect(region.boundingRect());
  ps.fErase = true;
  // The handler returns nonzero when it has erased, so fErase says whether work is left. The
  // pointer is converted to TCanvas first, so that the receiver can turn the number back into a
  // TCanvas pointer.
  if (erase) ps.fErase = d->Send(WM_ERASEBKGND, reinterpret_cast<WPARAM>(static_cast<TCanvas*>(dc)), 0) == 0;
  return dc;
}

bool EndPaint(HWND wnd, const PAINTSTRUCT& ps) {
  if (ps.hdc) {
    // Brings the painted surface to the screen. The context is deleted even if the window has gone
    // meanwhile.
    if (TWindowData* d = FindWindowData(wnd)) d->widget->update();
    delete ps.hdc;
  }
  return true;
}

// The caller owns the context and gives it back through ReleaseDC, which deletes it. It is not
// limited to the invalid region.
TCanvas* GetDC(HWND wnd) {
  TWindowData* d = FindWindowData(wnd);
  return d ? new TWindowDC(d, true) : nullptr;
}

// Covers the whole window with its frame, with the origin at the outer corner.
TCanvas* GetWindowDC(HWND wnd) {
  TWindowData* d = FindWindowData(wnd);
  return d ? new TWindowDC(d, false) : nullptr;
}

int32_t ReleaseDC(HWND, TCanvas* dc) {
  delete dc;
  return 1;
}

bool GetClientRect(HWND wnd, TRect& rect) {
  TWindowData* d = FindWindowData(wnd);
  if (!d) return false;
  rect = TRect(0, 0, d->clientRect.width(), d->clientRect.height());
  return true;
}

bool GetWindowRect(HWND wnd, TRect& rect) {
  TWindowData* d = FindWindowData(wnd);
  if (!d) return false;
  QPoint o = d->ScreenOrigin();
  // The size comes from the surface, which SetGeometry keeps equal to the widget's.
  rect = TRect(o.x(), o.y(), o.x() + d->surface.width(), o.y() + d->surface.height());
  return true;
}

bool ClientToScreen(HWND wnd, TPoint& p) {
  TWindowData* d = FindWindowData(wnd);
  if (!d) return false;
  // The client area starts inside the frame. For a window at (100, 100) with its client area at
  // (2, 20), client point (5, 5) is screen point (107, 125).
  QPoint o = d->ScreenOrigin() + d->clientRect.topLeft();
  p = TPoint(p.X + o.x(), p.Y + o.y());
  return true;
}

bool ScreenToClient(HWND wnd, TPoint& p) {
  TWindowData* d = FindWindowData(wnd);
  if (!d) return false;
  QPoint o = d->ScreenOrigin() + d->clientRect.topLeft();
  p = TPoint(p.X - o.x(), p.Y - o.y());
  return true;
}

// Goes through the screen, and a handle of 0 means the screen itself. From a client origin of
// (102, 120) to one of (50, 60) each point moves by (52, 60), and that offset is returned packed
// as in Windows.
int32_t MapWindowPoints(HWND from, HWND to, TPoint* points, uint32_t count) {
  TPoint a(0, 0), b(0, 0);
  if (from) ClientToScreen(from, a);
  if (to) ClientToScreen(to, b);
  for (uint32_t i = 0; i < count; ++i) points[i] = TPoint(points[i].X + a.X - b.X, points[i].Y + a.Y - b.Y);
  return MAKELPARAM(a.X - b.X, a.Y - b.Y);
}

namespace {

// The window of a widget or of its nearest ancestor that is one.
HWND WindowOfWidget(QWidget* w) {
  // Client widgets and scroll bars are not in the map themselves, so the search climbs to the
  // TQtWindow around them. It goes through all windows at each level.
  while (w) {
    for (auto& [h, d] : Windows())
      if (d->widget == w) return h;
    w = w->parentWidget();
  }
  return 0;
}

QRect GlobalRect(QWidget* w) { return QRect(w->mapToGlobal(QPoint(0, 0)), w->size()); }

// The program's shown top-level windows over a screen rectangle but those
// the mouse goes through, bottom first: the active one counts as the top,
// then those that stay on top, then the newest.
std::vector<TWindowData*> SolidTopLevelsOver(const QRect& r) {
  std::vector<TWindowData*> result;
  for (auto& [h, d] : Windows()) {
    QWidget* w = d->widget;
    if (w->isWindow() && w->isVisible() && !(d->exStyle & WS_EX_TRANSPARENT) && GlobalRect(w).intersects(r))
      result.push_back(d);
  }
  auto rank = [](TWindowData* d) { return d->widget->isActiveWindow() ? 2 : (d->exStyle & WS_EX_TOPMOST) ? 1 : 0; };
  // The sort is stable, so windows of equal rank stay in map order, which is by handle. Counting
  // the newest as topmost thus rests on handles that grow.
  std::stable_sort(result.begin(), result.end(), [&](TWindowData* a, TWindowData* b) { return rank(a) < rank(b); });
  return result;
}

}  // namespace

HWND WindowFromPoint(TPoint screen) {
  HWND h = WindowOfWidget(QApplication::widgetAt(screen.X, screen.Y));
  TWindowData* d = h ? FindWindowData(h) : nullptr;
  // The pass-through mark sits on the top-level window, so the hit child's outermost window is the
  // one to test.
  TWindowData* top = d ? FindWindowData(WindowOfWidget(d->widget->window())) : nullptr;
  if (!top || !(top->exStyle & WS_EX_TRANSPARENT)) return h;
  // A window that lets the mouse through (a drag picture): the point belongs
  // to the program's other top-level windows under it.
  QPoint p(screen.X, screen.Y);
  std::vector<TWindowData*> under = SolidTopLevelsOver(QRect(p, QSize(1, 1)));
  if (under.empty()) return 0;
  QWidget* upper = under.back()->widget;
  // childAt gives null where no child lies, and then the point belongs to the top-level window
  // itself.
  QWidget* child = upper->childAt(upper->mapFromGlobal(p));
  return WindowOfWidget(child ? child : upper);
}

// Follows the control's parent, and gives 0 when there is none or it has no handle yet.
HWND GetParent(HWND wnd) {
  TWinControl* c = FindControl(wnd);
  if (!c || !c->Parent()) return 0;
  return c->Parent()->HandleAllocated() ? c->Parent()->Handle() : 0;
}

bool IsWindowVisible(HWND wnd) {
  TWindowData* d = FindWindowData(wnd);
  return d && d->widget->isVisible();
}

bool IsWindowEnabled(HWND wnd) {
  TWindowData* d = FindWindowData(wnd);
  // Looks at the window's own flag only; TakesInput is the test that includes the parents.
  return d && !(d->style & WS_DISABLED);
}

// Returns whether the window was disabled before, not whether the call worked. An unchanged state
// sends no message.
bool EnableWindow(HWND wnd, bool enable) {
  TWindowData* d = FindWindowData(wnd);
  if (!d) return false;
  bool wasDisabled = (d->style & WS_DISABLED) != 0;
  if (wasDisabled == !enable) return wasDisabled;
  // The style changes before any message goes out, so the handlers of the focus, capture and
  // enable messages below already find the new state.
  d->style = enable ? (d->style & ~WS_DISABLED) : (d->style | WS_DISABLED);
  d->widget->setEnabled(enable);
  if (!enable && gFocus == wnd) SetFocus(0);
  // A window that takes no input keeps no capture (its button-up would never come).
  if (!enable && gCapture) {
    // The capture is also taken away when a control inside the disabled window holds it.
    TWinControl* captured = FindControl(gCapture);
    if (gCapture == wnd || (captured && d->control->ContainsControl(captured))) ReleaseCapture();
  }
  d->Send(WM_ENABLE, enable ? 1 : 0, 0);
  return wasDisabled;
}

// Returns whether the window was visible before. WM_SHOWWINDOW goes out ahead of the change and
// only if visibility really changes; commands without a case of their own simply show the window.
bool ShowWindow(HWND wnd, int32_t cmd) {
  TWindowData* d = FindWindowData(wnd);
  if (!d) return false;
  bool was = d->widget->isVisible();
  bool show = cmd != SW_HIDE;
  if (show != was) d->Send(WM_SHOWWINDOW, show ? 1 : 0, 0);
  if (TWindowData* dd = FindWindowData(wnd)) {
    if (cmd == SW_HIDE)
      dd->widget->hide();
    else if (cmd == SW_MAXIMIZE)
      dd->widget->showMaximized();
    else if (cmd == SW_MINIMIZE || cmd == SW_SHOWMINIMIZED)
      dd->widget->showMinimized();
    else if (cmd == SW_RESTORE)
      dd->widget->showNormal();
    else
      dd->widget->show();
    if (show) {
      // A shown window is painted in full, frame and background included, even if it was visible
      // already.
      dd->frameDirty = true;
      dd->Invalidate(QRegion(QRect(QPoint(0, 0), dd->clientRect.size())), true);
    }
  }
  return was;
}

// The second handle, the place in the stacking order, is not used. Moves go through the control's
// SetBounds, and parts excluded by flags keep the control's present values.
bool SetWindowPos(HWND wnd, HWND, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t flags) {
  TWindowData* d = FindWindowData(wnd);
  if (!d) return false;
  TWinControl* c = d->control;
  if (!(flags & SWP_NOMOVE) || !(flags & SWP_NOSIZE)) {
    int nx = (flags & SWP_NOMOVE) ? c->Left() : x;
    int ny = (flags & SWP_NOMOVE) ? c->Top() : y;
    int nw = (flags & SWP_NOSIZE) ? c->Width() : w;
    int nh = (flags & SWP_NOSIZE) ? c->Height() : h;
    c->SetBounds(nx, ny, nw, nh);
  }
  if (flags & SWP_FRAMECHANGED) {
    // SetBounds may run handlers that destroy the window, so the record is looked up again. If
    // both show and hide are asked for, hide comes last and wins.
    if (TWindowData* dd = FindWindowData(wnd)) {
      dd->RecalcNonClient();
      dd->frameDirty = true;
      SchedulePump();
    }
  }
  if (flags & SWP_SHOWWINDOW) ShowWindow(wnd, SW_SHOWNA);
  if (flags & SWP_HIDEWINDOW) ShowWindow(wnd, SW_HIDE);
  return true;
}

int32_t GetWindowLong(HWND wnd, int32_t index) {
  TWindowData* d = FindWindowData(wnd);
  if (!d) return 0;
  if (index == GWL_STYLE) return static_cast<int32_t>(d->style);
  if (index == GWL_EXSTYLE) return static_cast<int32_t>(d->exStyle);
  return 0;
}

// Stores the bits and returns the old ones without changing the widget. The layout follows at the
// next RecalcNonClient, which SetWindowPos runs for SWP_FRAMECHANGED.
int32_t SetWindowLong(HWND wnd, int32_t index, int32_t value) {
  TWindowData* d = FindWindowData(wnd);
  if (!d) return 0;
  uint32_t* field = index == GWL_STYLE ? &d->style : index == GWL_EXSTYLE ? &d->exStyle : nullptr;
  if (!field) return 0;
  auto old = static_cast<int32_t>(*field);
  *field = static_cast<uint32_t>(value);
  return old;
}

HWND GetActiveWindow() {
  TCustomForm* f = Screen()->ActiveForm();
  return f && f->HandleAllocated() ? f->Handle() : 0;
}

HWND GetForegroundWindow() { return GetActiveWindow(); }

bool SetForegroundWindow(HWND wnd) {
  TWindowData* d = FindWindowData(wnd);
  if (!d) return false;
  // Raises the top-level window around wnd, but the active form changes only if wnd is itself a
  // form.
  d->widget->window()->raise();
  d->widget->window()->activateWindow();
  if (auto* f = dynamic_cast<TCustomForm*>(FindControl(wnd))) Screen()->SetActiveForm(f);
  return true;
}

HWND SetCapture(HWND wnd) {
  HWND old = gCapture;
  if (old == wnd) return old;
  // Set before the message, so the window that loses the capture already sees the new owner, also
  // named in the message.
  gCapture = wnd;
  if (old && FindWindowData(old)) platform::SendMessage(old, WM_CAPTURECHANGED, 0, static_cast<LPARAM>(wnd));
  return old;
}

bool ReleaseCapture() {
  HWND old = gCapture;
  // Cleared first, so a handler that calls ReleaseCapture again finds nothing to release and the
  // message is not repeated.
  gCapture = 0;
  if (old && FindWindowData(old)) platform::SendMessage(old, WM_CAPTURECHANGED, 0, 0);
  return true;
}

HWND GetCapture() { return gCapture; }

// Returns the previous focus, or 0 for an unknown handle. Passing 0 takes the focus away without
// giving it to another window.
HWND SetFocus(HWND wnd) {
  HWND old = gFocus;
  if (wnd == old) return old;
  if (wnd && !FindWindowData(wnd)) return 0;
  // Set before the messages and before the Qt focus moves, so the FocusIn event this causes is
  // recognised as already handled.
  gFocus = wnd;
  if (old && FindWindowData(old)) platform::SendMessage(old, WM_KILLFOCUS, static_cast<WPARAM>(wnd), 0);
  // The handler of WM_KILLFOCUS may have moved the focus elsewhere; then that choice stands.
  if (gFocus != wnd) return old;
  if (TWindowData* d = FindWindowData(wnd)) {
    if (d->widget->focusPolicy() == Qt::NoFocus) d->widget->setFocusPolicy(Qt::ClickFocus);
    d->widget->setFocus(Qt::OtherFocusReason);
    platform::SendMessage(wnd, WM_SETFOCUS, static_cast<WPARAM>(old), 0);
  }
  return old;
}

HWND GetFocus() { return gFocus; }

// Left and right variants read the common key, as only that one is tracked. The value is negative
// while the key is down and bit 0 is the toggle: a stored 0x81 gives 0x8001 and a stored 0x01
// gives 1. Codes out of range read as up.
int16_t GetKeyState(int32_t vk) {
  std::lock_guard lock(gKeyMutex);
  auto side = [](int v) -> uint8_t { return gKeys[static_cast<size_t>(v)]; };
  uint8_t k = 0;
  if (vk == VK_LSHIFT || vk == VK_RSHIFT)
    k = side(VK_SHIFT);
  else if (vk == VK_LCONTROL || vk == VK_RCONTROL)
    k = side(VK_CONTROL);
  else if (vk == VK_LMENU || vk == VK_RMENU)
    k = side(VK_MENU);
  else if (vk > 0 && vk < 256)
    k = side(vk);
  return static_cast<int16_t>(((k & 0x80) ? 0x8000 : 0) | (k & 0x01));
}

// Same table, without the toggle bit.
int16_t GetAsyncKeyState(int32_t vk) { return static_cast<int16_t>(GetKeyState(vk) & 0x8000); }

bool GetCursorPos(TPoint& p) {
  QPoint q = QCursor::pos();
  p = TPoint(q.x(), q.y());
  return true;
}

// Builds the picture from the program's own windows, not from the real screen. Returns false for
// an empty rectangle, if none of them lies there, or if the canvas cannot be painted on. Places
// between the windows are left as they were in the target.
bool CopyFromScreen(TCanvas& target, int32_t x, int32_t y, const TRect& r) {
  if (r.Width() <= 0 || r.Height() <= 0) return false;
  // The program's windows as they are painted now, bottom first; windows the
  // mouse goes through (a drag picture) are not part of what lies under them.
  detail::PaintPendingWindows();
  QRect want(r.Left, r.Top, r.Width(), r.Height());
  std::vector<TWindowData*> windows = SolidTopLevelsOver(want);
  if (windows.empty()) return false;
  CanvasPainter painter(target);
  if (!painter.Active()) return false;
  for (TWindowData* d : windows) {
    // Only the overlap is grabbed, in the window's own coordinates, and put at its place in the
    // picture: with want starting at 100 and the window at 120, it lands at x + 20.
    QRect g = GlobalRect(d->widget), part = g & want;
    QPixmap shot = d->widget->grab(QRect(part.topLeft() - g.topLeft(), part.size()));
    painter.P().drawPixmap(QPoint(x + part.left() - want.left(), y + part.top() - want.top()), shot);
  }
  return true;
}

bool SetCursorPos(int32_t x, int32_t y) {
  QCursor::setPos(x, y);
  return true;
}

bool MessageBeep(uint32_t) {
  QApplication::beep();
  return true;
}

// Stores the fields named in fMask, then corrects page and position, shows or hides the bar, and
// returns the position actually in force. Returns 0 for an unknown window or bar.
int32_t SetScrollInfo(HWND wnd, int32_t bar, const SCROLLINFO& si, bool) {
  TWindowData* d = FindWindowData(wnd);
  if (!d || (bar != SB_HORZ && bar != SB_VERT)) return 0;
  SCROLLINFO& s = d->bars[bar].si;
  if (si.fMask & SIF_RANGE) {
    s.nMin = si.nMin;
    s.nMax = si.nMax;
  }
  if (si.fMask & SIF_PAGE) s.nPage = si.nPage;
  if (si.fMask & SIF_POS) s.nPos = si.nPos;
  int range = s.nMax - s.nMin;
  // The page can be at most the whole range: for 0 to 99 that is 100.
  if (s.nPage > static_cast<uint32_t>(std::max(0, range) + 1)) s.nPage = static_cast<uint32_t>(std::max(0, range) + 1);
  // The last position still shows a full page: for 0 to 99 with a page of 10 it is 99 - 9 = 90, so
  // a request for 95 becomes 90. The inner maximum keeps the clamp valid for a reversed range.
  int maxPos = s.nMax - std::max(static_cast<int>(s.nPage) - 1, 0);
  s.nPos = std::clamp(s.nPos, s.nMin, std::max(s.nMin, maxPos));
  bool scrollable = range > 0 && static_cast<int>(s.nPage) <= range;
  // A change of position alone cannot show or hide the bar. With SIF_DISABLENOSCROLL a bar with
  // nothing to scroll stays visible and greyed; otherwise it disappears.
  if (si.fMask & (SIF_RANGE | SIF_PAGE)) {
    if (si.fMask & SIF_DISABLENOSCROLL) {
      d->bars[bar].enabled = scrollable;
      d->SetBarVisible(bar, true);
    } else {
      d->bars[bar].enabled = true;
      d = FindWindowData(wnd);
      if (d) d->SetBarVisible(bar, scrollable);
    }
  }
  // Showing or hiding a bar sends WM_SIZE, whose handler may destroy the window or set the scroll
  // info again, so both record and position are read afresh.
  if ((d = FindWindowData(wnd))) {
    d->SyncBar(bar);
    return d->bars[bar].si.nPos;
  }
  return 0;
}

bool GetScrollInfo(HWND wnd, int32_t bar, SCROLLINFO& si) {
  TWindowData* d = FindWindowData(wnd);
  if (!d || (bar != SB_HORZ && bar != SB_VERT)) return false;
  const SCROLLINFO& s = d->bars[bar].si;
  // Fields not named in fMask keep what the caller had in them.
  if (si.fMask & SIF_RANGE) {
    si.nMin = s.nMin;
    si.nMax = s.nMax;
  }
  if (si.fMask & SIF_PAGE) si.nPage = s.nPage;
  if (si.fMask & SIF_POS) si.nPos = s.nPos;
  if (si.fMask & SIF_TRACKPOS) si.nTrackPos = s.nTrackPos;
  return true;
}

bool ShowScrollBar(HWND wnd, int32_t bar, bool show) {
  TWindowData* d = FindWindowData(wnd);
  if (!d) return false;
  if (bar == SB_BOTH) {
    d->SetBarVisible(SB_HORZ, show);
    // The first change sends messages, so the window may have gone before the second bar's turn.
    if ((d = FindWindowData(wnd))) d->SetBarVisible(SB_VERT, show);
  } else if (bar == SB_HORZ || bar == SB_VERT) {
    d->SetBarVisible(bar, show);
  }
  return true;
}

bool EnableScrollBar(HWND wnd, int32_t bar, uint32_t arrows) {
  TWindowData* d = FindWindowData(wnd);
  if (!d) return false;
  for (int b = 0; b < 2; ++b) {
    if (bar != SB_BOTH && bar != b) continue;
    // A bar has one enabled state for all its parts, so disabling a single arrow disables the
    // whole bar.
    d->bars[b].enabled = arrows == ESB_ENABLE_BOTH;
    d->SyncBar(b);
  }
  return true;
}

int32_t GetScrollPos(HWND wnd, int32_t bar) {
  SCROLLINFO si;
  si.fMask = SIF_POS;
  return GetScrollInfo(wnd, bar, si) ? si.nPos : 0;
}

// Returns the position before the call; the new one may be clamped by SetScrollInfo.
int32_t SetScrollPos(HWND wnd, int32_t bar, int32_t pos, bool redraw) {
  int32_t old = GetScrollPos(wnd, bar);
  SCROLLINFO si;
  si.fMask = SIF_POS;
  si.nPos = pos;
  SetScrollInfo(wnd, bar, si, redraw);
  return old;
}

// The page stays, but SetScrollInfo fits it and the position to the new range and may show or hide
// the bar.
bool SetScrollRange(HWND wnd, int32_t bar, int32_t minPos, int32_t maxPos, bool redraw) {
  SCROLLINFO si;
  si.fMask = SIF_RANGE;
  si.nMin = minPos;
  si.nMax = maxPos;
  SetScrollInfo(wnd, bar, si, redraw);
  return true;
}

TShiftState KeysToShiftState(uint16_t k) {
  TShiftState s = 0;
  if (k & MK_SHIFT) s |= ssShift;
  if (k & MK_CONTROL) s |= ssCtrl;
  if (k & MK_LBUTTON) s |= ssLeft;
  if (k & MK_RBUTTON) s |= ssRight;
  if (k & MK_MBUTTON) s |= ssMiddle;
  // The mouse mask has no Alt bit, so Alt comes from the key table, where a negative value means
  // down.
  if (GetKeyState(VK_MENU) < 0) s |= ssAlt;
  return s;
}

TShiftState KeyDataToShiftState(LPARAM keyData) {
  TShiftState s = 0;
  if (GetKeyState(VK_SHIFT) < 0) s |= ssShift;
  if (GetKeyState(VK_CONTROL) < 0) s |= ssCtrl;
  // Bit 29 is the Alt bit that HandleQtEvent puts into the key data, so Alt is as it was for this
  // message and not as it is now.
  if (keyData & (1 << 29)) s |= ssAlt;
  return s;
}

TShiftState KeyboardStateToShiftState() {
  TShiftState s = 0;
  if (GetKeyState(VK_SHIFT) < 0) s |= ssShift;
  if (GetKeyState(VK_CONTROL) < 0) s |= ssCtrl;
  if (GetKeyState(VK_MENU) < 0) s |= ssAlt;
  if (GetKeyState(VK_LBUTTON) < 0) s |= ssLeft;
  if (GetKeyState(VK_RBUTTON) < 0) s |= ssRight;
  if (GetKeyState(VK_MBUTTON) < 0) s |= ssMiddle;
  return s;
}

namespace detail {

// Collects the handles first, because painting runs handlers that may create or destroy windows
// and so change the map during the loop. Hidden windows are passed over and keep their pending
// region.
void PaintPendingWindows() {
  std::vector<HWND> todo;
  for (auto& [h, d] : Windows())
    if (d->NeedsPaint() && d->widget->isVisible()) todo.push_back(h);
  for (HWND h : todo)
    if (TWindowData* d = FindWindowData(h)) d->PaintNow();
}

void RegisterWindow(HWND h, TWindowData* d) { Windows()[h] = d; }

TControl* gCaptureControl = nullptr;

std::function<void(TControl*)> gForgetHintControl;

// Drops the raw pointers to a control without sending it any message. It must run before the
// control is freed; otherwise mouse tracking, the capture or the hint code could still reach it.
void ForgetControl(TControl* c) {
  if (gForgetHintControl) gForgetHintControl(c);
  if (gMouseControl == c) gMouseControl = nullptr;
  if (gCaptureControl == c) gCaptureControl = nullptr;
}

}  // namespace detail

}  // namespace platform::gui
