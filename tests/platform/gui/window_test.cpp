// Windows, messages and the Qt loop: input translation, painting, scroll
// bars, focus, and messages from other threads.
#include <gtest/gtest.h>

#include <QApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QThread>
#include <QTimer>
#include <QWheelEvent>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/gui/forms.h"
#include "platform/gui/window.h"
#include "platform/thread.h"
#include "platform/wintimer.h"

using namespace platform::gui;
using platform::MSG;

namespace {

// One logged message. The field order matters because log entries and the expected rows of the key
// test are both brace-initialised as message, wParam, lParam.
struct Rec {
  UINT msg;
  WPARAM w;
  LPARAM l;
};

// A control that records the messages it is interested in.
class TProbe : public TCustomControl {
 public:
  // The size of 100 by 80 is the base for the numbers in the tests: (99, 79) is the last pixel,
  // and a client rectangle starts from this size before edges, header or scroll bar are taken off.
  explicit TProbe(TComponent* owner) : TCustomControl(owner) { SetBounds(10, 20, 100, 80); }
  std::vector<Rec> log;
  // Empty by default, so nothing is logged until a test fills it. It filters the log only; the
  // hooks below see every message.
  std::vector<UINT> watch;
  // Added to the client top whenever WM_NCCALCSIZE is handled, so tests set it before Place().
  int header = 0;  // non-client strip above the client area
  // Read in CreateParams, so it has to be set before the window handle is created.
  bool edge = false;
  // Runs before default processing and cannot stop it, which makes it suitable for observing
  // arrival order.
  std::function<void(TMessage&)> onMessage;
  std::function<bool(TMessage&)> onHandle;  // true: handled, no default processing
  std::function<void()> onPaint;

  // Swapping leaves the log empty, so the next check sees only messages that arrive after this
  // call.
  std::vector<Rec> Take() {
    std::vector<Rec> r;
    r.swap(log);
    return r;
  }
  // Unlike Take(), this leaves the log as it is; callers clear it themselves.
  std::vector<UINT> Msgs() {
    std::vector<UINT> r;
    for (auto& e : log) r.push_back(e.msg);
    return r;
  }

  // A message is logged first, then shown to onMessage, then offered to onHandle, and only then
  // passed to the base class. Logging on entry means that a message sent while another is being
  // handled appears after the outer one.
  void Dispatch(TMessage& m) override {
    if (std::find(watch.begin(), watch.end(), m.Msg) != watch.end()) log.push_back({m.Msg, m.WParam, m.LParam});
    if (onMessage) onMessage(m);
    if (onHandle && onHandle(m)) return;
    if (m.Msg == WM_NCCALCSIZE) {
      // The base class must work out the client rectangle first, since the header is added to its
      // result. With an edge of 2 and a header of 20, the client top ends up at 22.
      TCustomControl::Dispatch(m);
      reinterpret_cast<NCCALCSIZE_PARAMS*>(m.LParam)->rgrc[0].Top += header;
      return;
    }
    TCustomControl::Dispatch(m);
  }

 protected:
  void CreateParams(TCreateParams& p) override {
    TCustomControl::CreateParams(p);
    if (edge) p.ExStyle |= WS_EX_CLIENTEDGE;
  }
  void Paint() override {
    if (onPaint) onPaint();
  }
};

// Supplies a form and a probe owned by it. SetUp leaves the probe without a parent so that a test
// can set watch, header, edge and handlers first; Place() then puts both on screen.
class Gui : public ::testing::Test {
 protected:
  void SetUp() override {
    form = CreateForm<TForm>(nullptr);
    form->SetBounds(100, 100, 300, 200);
    probe = new TProbe(form);
  }
  // Processing messages here gets the first size and paint messages out of the way. They may
  // already be in the log, so tests that count messages clear it afterwards.
  void Place() {
    probe->SetParent(form);
    form->Show();
    Application()->ProcessMessages();
  }
  void TearDown() override {
    // Only the form is freed, because it owns the probe. The message run that follows lets work
    // still queued finish before the next test starts.
    form->Free();
    Application()->ProcessMessages();
  }
  QWidget* Widget(TWinControl* c) { return FindWindowData(c->Handle())->widget; }
  QPoint Global(TWinControl* c, QPoint windowPt) { return Widget(c)->mapToGlobal(windowPt); }
  // Sends straight to the probe's widget, whatever the point, so a point outside the control is
  // still delivered to it. Coordinates are relative to the whole window, including edge and
  // header. sendEvent is synchronous, so all handlers have run when this returns.
  void Mouse(QEvent::Type t, QPoint windowPt, Qt::MouseButton b, Qt::MouseButtons bs, Qt::KeyboardModifiers m = Qt::NoModifier) {
    QMouseEvent e(t, QPointF(windowPt), QPointF(Global(probe, windowPt)), b, bs, m);
    QCoreApplication::sendEvent(Widget(probe), &e);
  }
  TForm* form = nullptr;
  TProbe* probe = nullptr;
};

}  // namespace

// Each Qt event must yield exactly one of the watched messages, with button and modifier flags in
// wParam and the client position packed in lParam. The probe has no edge or header here, so window
// and client points are equal.
TEST_F(Gui, MouseEventsBecomeWindowMessagesWithWindowsParameters) {
  probe->watch = {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_RBUTTONDOWN, WM_RBUTTONUP,
                  WM_MBUTTONDOWN, WM_MBUTTONUP, WM_MOUSEMOVE};
  Place();
  struct Row {
    QEvent::Type type;
    Qt::MouseButton button;
    Qt::MouseButtons buttons;  // after the event, as Qt reports them
    Qt::KeyboardModifiers mods;
    QPoint pos;
    UINT msg;
    WPARAM w;
  };
  // The flags describe the state after the event: a left release expects 0 because the button is
  // already up, while a middle press with the left button held expects both button flags.
  const Row rows[] = {
      {QEvent::MouseMove, Qt::NoButton, Qt::NoButton, Qt::NoModifier, {5, 6}, WM_MOUSEMOVE, 0},
      {QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier, {7, 8}, WM_LBUTTONDOWN, MK_LBUTTON},
      {QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, Qt::NoModifier, {7, 8}, WM_LBUTTONUP, 0},
      {QEvent::MouseButtonDblClick, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier, {7, 8}, WM_LBUTTONDBLCLK, MK_LBUTTON},
      {QEvent::MouseButtonPress, Qt::RightButton, Qt::RightButton, Qt::ShiftModifier, {1, 2}, WM_RBUTTONDOWN,
       MK_RBUTTON | MK_SHIFT},
      {QEvent::MouseButtonRelease, Qt::RightButton, Qt::NoButton, Qt::ControlModifier, {1, 2}, WM_RBUTTONUP, MK_CONTROL},
      {QEvent::MouseButtonPress, Qt::MiddleButton, Qt::MiddleButton | Qt::LeftButton, Qt::NoModifier, {99, 79},
       WM_MBUTTONDOWN, MK_MBUTTON | MK_LBUTTON},
      {QEvent::MouseButtonRelease, Qt::MiddleButton, Qt::NoButton, Qt::NoModifier, {99, 79}, WM_MBUTTONUP, 0},
      {QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, Qt::ShiftModifier | Qt::ControlModifier, {0, 0}, WM_MOUSEMOVE,
       MK_LBUTTON | MK_SHIFT | MK_CONTROL},
  };
  for (const Row& r : rows) {
    probe->log.clear();
    Mouse(r.type, r.pos, r.button, r.buttons, r.mods);
    // Has to be fatal, because the lines below read the first entry.
    ASSERT_EQ(probe->log.size(), 1u) << std::hex << r.msg;
    EXPECT_EQ(probe->log[0].msg, r.msg);
    EXPECT_EQ(probe->log[0].w, r.w) << std::hex << r.msg;
    EXPECT_EQ(probe->log[0].l, MAKELPARAM(r.pos.x(), r.pos.y())) << std::hex << r.msg;
  }
  // Capture is shared by the whole program, not kept per test, so none may be left over from the
  // presses above.
  ReleaseCapture();
}

TEST_F(Gui, HitTestAndCursorComeBeforeTheMouseMessageAndNonClientPointsGoToNcMessages) {
  probe->watch = {WM_NCHITTEST, WM_SETCURSOR, WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_NCLBUTTONDOWN, WM_NCMOUSEMOVE};
  probe->header = 20;
  probe->edge = true;
  Place();
  // The edge takes 2 pixels on each side and the header 20 at the top: 100 - 4 = 96 wide and 80 -
  // 4 - 20 = 56 high.
  EXPECT_EQ(probe->ClientRect(), TRect(0, 0, 96, 56));
  probe->log.clear();
  Mouse(QEvent::MouseMove, {30, 40}, Qt::NoButton, Qt::NoButton);
  auto log = probe->Take();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0].msg, WM_NCHITTEST);
  QPoint g = Global(probe, {30, 40});
  // The hit test carries screen coordinates, whereas the mouse move further down carries client
  // coordinates for the same point.
  EXPECT_EQ(log[0].l, MAKELPARAM(g.x(), g.y()));
  EXPECT_EQ(log[1].msg, WM_SETCURSOR);
  EXPECT_EQ(log[1].w, static_cast<WPARAM>(probe->Handle()));
  // The low word is the hit-test result and the high word the mouse message that is about to
  // follow.
  EXPECT_EQ(log[1].l, MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
  EXPECT_EQ(log[2].msg, WM_MOUSEMOVE);
  EXPECT_EQ(log[2].l, MAKELPARAM(30 - 2, 40 - 22));  // client = window less the edge and the header
  // In the header strip: a non-client press with the hit code and screen coordinates.
  Mouse(QEvent::MouseButtonPress, {30, 10}, Qt::LeftButton, Qt::LeftButton);
  log = probe->Take();
  ASSERT_EQ(log.size(), 3u);
  // At y = 10 the point lies above the client top of 22, so the hit code is no longer HTCLIENT and
  // the press goes out as a non-client message.
  EXPECT_EQ(log[1].l, MAKELPARAM(HTBORDER, WM_LBUTTONDOWN));
  EXPECT_EQ(log[2].msg, WM_NCLBUTTONDOWN);
  EXPECT_EQ(log[2].w, static_cast<WPARAM>(HTBORDER));
  g = Global(probe, {30, 10});
  EXPECT_EQ(log[2].l, MAKELPARAM(g.x(), g.y()));
  // Ends the press so that no button is left down; the messages it causes are not checked.
  Mouse(QEvent::MouseButtonRelease, {30, 10}, Qt::LeftButton, Qt::NoButton);
}

TEST_F(Gui, WheelNotchesAre120AndReachTheControlAsComponentMessage) {
  probe->watch = {WM_MOUSEWHEEL, CM_MOUSEWHEEL};
  int seenDelta = 0;
  TShiftState seenShift = 0;
  // Setting handled tells the control that the wheel was used. The delta and shift state are kept
  // to compare with the raw message.
  probe->OnMouseWheel = [&](TObject*, TShiftState s, int d, TPoint, bool& handled) {
    seenDelta = d;
    seenShift = s;
    handled = true;
  };
  Place();
  QPoint g = Global(probe, {10, 10});
  // An angle delta of -240 is two notches of 120. The pixel delta is left empty, so the result has
  // to come from the angle.
  QWheelEvent e(QPointF(10, 10), QPointF(g), QPoint(), QPoint(0, -240), Qt::NoButton, Qt::ControlModifier,
                Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(Widget(probe), &e);
  // The one event is seen twice: first as the window message, then as the component message that
  // leads to OnMouseWheel.
  ASSERT_EQ(probe->log.size(), 2u);
  EXPECT_EQ(probe->log[0].msg, WM_MOUSEWHEEL);
  // The delta sits in the high word as a signed 16-bit number, so -240 is stored as 0xFF10 and
  // must be read back with its sign. The low word holds the key flags.
  EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(probe->log[0].w), -240);
  EXPECT_EQ(GET_KEYSTATE_WPARAM(probe->log[0].w), MK_CONTROL);
  // Wheel messages carry the screen position, unlike button and move messages.
  EXPECT_EQ(probe->log[0].l, MAKELPARAM(g.x(), g.y()));
  EXPECT_EQ(probe->log[1].msg, CM_MOUSEWHEEL);
  EXPECT_EQ(seenDelta, -240);
  EXPECT_EQ(seenShift, ssCtrl);
}

TEST_F(Gui, KeyEventsBecomeKeyAndCharMessages) {
  probe->watch = {WM_KEYDOWN, WM_KEYUP, WM_CHAR, WM_SYSKEYDOWN, WM_SYSCHAR, WM_SYSKEYUP};
  Place();
  probe->SetFocus();
  struct Row {
    QEvent::Type type;
    int key;
    Qt::KeyboardModifiers mods;
    const char* text;
    bool autoRepeat;
    std::vector<Rec> expect;
  };
  // In lParam the low word is the repeat count, bit 24 marks an extended key, bit 29 Alt, bit 30 a
  // key that was already down and bit 31 a release. A release sets the last two, giving 0xC0000001
  // with a count of 1.
  const uint32_t up = (1u << 30) | (1u << 31);
  // Ctrl+C has no text, yet a character 3 is expected, so it must be derived from the key. F10 is
  // a system key even without Alt and then has bit 29 clear. The row with Shift has to stay last,
  // because the key state checked after the loop depends on it.
  const std::vector<Row> rows = {
      {QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a", false, {{WM_KEYDOWN, 'A', 1}, {WM_CHAR, 'a', 1}}},
      {QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, "a", false, {{WM_KEYUP, 'A', static_cast<LPARAM>(1 | up)}}},
      {QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a", true, {{WM_KEYDOWN, 'A', 1 | (1 << 30)}, {WM_CHAR, 'a', 1 | (1 << 30)}}},
      {QEvent::KeyPress, Qt::Key_Left, Qt::NoModifier, "", false, {{WM_KEYDOWN, VK_LEFT, 1 | (1 << 24)}}},
      {QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r", false, {{WM_KEYDOWN, VK_RETURN, 1}, {WM_CHAR, 13, 1}}},
      {QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier, "", false, {{WM_KEYDOWN, 'C', 1}, {WM_CHAR, 3, 1}}},
      {QEvent::KeyPress, Qt::Key_F, Qt::AltModifier, "f", false,
       {{WM_SYSKEYDOWN, 'F', 1 | (1 << 29)}, {WM_SYSCHAR, 'f', 1 | (1 << 29)}}},
      {QEvent::KeyPress, Qt::Key_F10, Qt::NoModifier, "", false, {{WM_SYSKEYDOWN, VK_F10, 1}}},
      {QEvent::KeyPress, Qt::Key_5, Qt::KeypadModifier, "5", false, {{WM_KEYDOWN, VK_NUMPAD0 + 5, 1}, {WM_CHAR, '5', 1}}},
      {QEvent::KeyPress, Qt::Key_Delete, Qt::ShiftModifier, "", false, {{WM_KEYDOWN, VK_DELETE, 1 | (1 << 24)}}},
  };
  for (const Row& r : rows) {
    probe->log.clear();
    QKeyEvent e(r.type, r.key, r.mods, QString::fromLatin1(r.text), r.autoRepeat);
    QCoreApplication::sendEvent(Widget(probe), &e);
    // Comparing the sizes also proves that no extra character message came, as for the Left key,
    // which expects a key-down alone.
    ASSERT_EQ(probe->log.size(), r.expect.size()) << r.key;
    for (size_t i = 0; i < r.expect.size(); ++i) {
      EXPECT_EQ(probe->log[i].msg, r.expect[i].msg) << r.key;
      EXPECT_EQ(probe->log[i].w, r.expect[i].w) << r.key;
      EXPECT_EQ(probe->log[i].l, r.expect[i].l) << r.key;
    }
  }
  // Shift was down with the last event.
  EXPECT_LT(GetKeyState(VK_SHIFT), 0);
  // GetKeyState is negative while a key is down. Releasing Shift itself, with no modifier left,
  // must clear that state.
  QKeyEvent rel(QEvent::KeyRelease, Qt::Key_Shift, Qt::NoModifier);
  QCoreApplication::sendEvent(Widget(probe), &rel);
  EXPECT_GE(GetKeyState(VK_SHIFT), 0);
}

TEST_F(Gui, KeyHandlersSeeVirtualKeysAndCharacters) {
  Place();
  probe->SetFocus();
  uint16_t key = 0;
  char16_t ch = 0;
  // The key handler gets the virtual key, 'Z' whatever the case of the text, while the press
  // handler gets the typed character 'z'.
  probe->OnKeyDown = [&](TObject*, uint16_t& k, TShiftState) { key = k; };
  probe->OnKeyPress = [&](TObject*, char16_t& c) { ch = c; };
  QKeyEvent e(QEvent::KeyPress, Qt::Key_Z, Qt::NoModifier, "z");
  QCoreApplication::sendEvent(Widget(probe), &e);
  EXPECT_EQ(key, 'Z');
  EXPECT_EQ(ch, u'z');
}

TEST_F(Gui, FocusMessagesInOrderWithEnterAndExit) {
  auto* other = new TProbe(form);
  other->SetParent(form);
  // Puts the second probe beside the first, which ends at x = 110, so that the two do not overlap.
  other->SetLeft(150);
  std::vector<std::string> order;
  // Builds an observer that tags each focus message with the control's name. Both probes write
  // into the same list, which is what makes their relative order visible.
  auto hook = [&order](const char* who) {
    return [&order, who](TMessage& m) {
      if (m.Msg == WM_SETFOCUS) order.push_back(std::string(who) + ":setfocus");
      if (m.Msg == WM_KILLFOCUS) order.push_back(std::string(who) + ":killfocus");
      if (m.Msg == CM_ENTER) order.push_back(std::string(who) + ":enter");
      if (m.Msg == CM_EXIT) order.push_back(std::string(who) + ":exit");
    };
  };
  probe->onMessage = hook("a");
  other->onMessage = hook("b");
  Place();
  probe->SetFocus();
  // Drops the messages from giving the first probe focus, leaving just the change from one control
  // to the other.
  order.clear();
  other->SetFocus();
  // Both window messages come before the component-level pair, so focus has already moved when the
  // exit message reaches the first control.
  EXPECT_EQ(order, (std::vector<std::string>{"a:killfocus", "b:setfocus", "a:exit", "b:enter"}));
  EXPECT_TRUE(other->Focused());
  EXPECT_FALSE(probe->Focused());
  EXPECT_EQ(form->ActiveControl(), other);
  probe->SetEnabled(false);
  EXPECT_FALSE(probe->CanFocus());
  // Asking for focus on a disabled control raises an exception instead of being ignored.
  EXPECT_THROW(probe->SetFocus(), EInvalidOperation);
}

TEST_F(Gui, MouseEnterAndLeaveFollowTheControlUnderTheMouse) {
  Place();
  int enter = 0, leave = 0;
  probe->OnMouseEnter = [&](TObject*) { ++enter; };
  probe->OnMouseLeave = [&](TObject*) { ++leave; };
  Mouse(QEvent::MouseMove, {5, 5}, Qt::NoButton, Qt::NoButton);
  // A second move inside the same control must not count as entering again.
  Mouse(QEvent::MouseMove, {6, 5}, Qt::NoButton, Qt::NoButton);
  EXPECT_EQ(enter, 1);
  EXPECT_EQ(leave, 0);
  // Built by hand because Mouse() can only address the probe. The probe starts at (10, 20), so (2,
  // 2) is over the form itself, and the move there is what tells the probe that the mouse has
  // left.
  QMouseEvent e(QEvent::MouseMove, QPointF(2, 2), QPointF(Global(form, {2, 2})), Qt::NoButton, Qt::NoButton,
                Qt::NoModifier);
  QCoreApplication::sendEvent(Widget(form), &e);
  EXPECT_EQ(leave, 1);
}

TEST_F(Gui, PaintCoversTheUpdateRegionOnlyAndComesAfterPostedMessages) {
  probe->watch = {WM_ERASEBKGND, WM_PAINT, platform::WM_USER + 1};
  TRect paintRect;
  probe->onPaint = [&]() {
    paintRect = probe->Canvas().ClipRect();
    probe->Canvas().Brush().SetColor(clRed);
    probe->Canvas().FillRect(TRect(0, 0, 100, 80));  // clipped to the update region
  };
  Place();
  // A clean slate: everything painted white.
  probe->onPaint = nullptr;
  // With the paint handler removed, white is drawn directly on the window. Any red found later
  // must come from the next paint.
  TCanvas* dc = GetDC(probe->Handle());
  FillRect(*dc, TRect(0, 0, 100, 80), clWhite);
  ReleaseDC(probe->Handle(), dc);
  probe->onPaint = [&]() {
    paintRect = probe->Canvas().ClipRect();
    probe->Canvas().Brush().SetColor(clRed);
    probe->Canvas().FillRect(TRect(0, 0, 100, 80));
  };
  probe->log.clear();
  // Right and bottom are exclusive, so (19, 14) is the last pixel inside and (20, 14) the first
  // one outside.
  TRect r(10, 10, 20, 15);
  // Passing false asks for no erasing, which is why no background message is expected in the first
  // check.
  InvalidateRect(probe->Handle(), &r, false);
  // Posted after the invalidation but expected before the paint, since a paint message is
  // delivered only once posted messages have been handled.
  platform::PostMessage(probe->Handle(), platform::WM_USER + 1, 0, 0);
  Application()->ProcessMessages();
  ASSERT_EQ(probe->Msgs(), (std::vector<UINT>{platform::WM_USER + 1, WM_PAINT}));
  // The handler fills the whole 100 by 80 area, so only the clip to this rectangle keeps the
  // pixels around it white.
  EXPECT_EQ(paintRect, r);
  dc = GetDC(probe->Handle());
  EXPECT_EQ(dc->Pixel(10, 10), clRed);
  EXPECT_EQ(dc->Pixel(19, 14), clRed);
  EXPECT_EQ(dc->Pixel(20, 14), clWhite);
  EXPECT_EQ(dc->Pixel(9, 10), clWhite);
  ReleaseDC(probe->Handle(), dc);
  // With erasing, the background message comes first.
  probe->log.clear();
  // A null rectangle stands for the whole client area. UpdateWindow then sends the paint at once,
  // without a run of the message loop.
  InvalidateRect(probe->Handle(), nullptr, true);
  UpdateWindow(probe->Handle());
  // The probe logs WM_PAINT on entry, so it stands ahead of the erase message that is sent while
  // the paint is being handled.
  EXPECT_EQ(probe->Msgs(), (std::vector<UINT>{WM_PAINT, WM_ERASEBKGND}));  // sent from inside BeginPaint
  TRect u;
  // Painting has validated the area, so nothing is left to update.
  EXPECT_FALSE(GetUpdateRect(probe->Handle(), &u, false));
}

TEST_F(Gui, ScrollWindowMovesPixelsAndInvalidatesTheUncoveredStrip) {
  Place();
  TCanvas* dc = GetDC(probe->Handle());
  FillRect(*dc, TRect(0, 0, 100, 80), clWhite);
  // A blue line one pixel high, at y = 10 only, whose movement can be checked exactly.
  FillRect(*dc, TRect(0, 10, 100, 11), clBlue);
  // Empties the update region, so that what is found after scrolling comes from the scroll alone.
  ValidateRect(probe->Handle(), nullptr);
  ScrollWindow(probe->Handle(), 0, -5, nullptr, nullptr);
  // Scrolling by -5 moves the line from y = 10 to y = 5, and y = 10 now shows the white that was
  // at y = 15. The bottom 5 rows, 75 to 80, have no source pixels and become the update region.
  EXPECT_EQ(dc->Pixel(50, 5), clBlue);
  EXPECT_EQ(dc->Pixel(50, 10), clWhite);
  TRect u;
  ASSERT_TRUE(GetUpdateRect(probe->Handle(), &u, false));
  EXPECT_EQ(u, TRect(0, 75, 100, 80));
  ReleaseDC(probe->Handle(), dc);
}

TEST_F(Gui, ScrollBarsPageRangeThumbTrackingAndCodes) {
  probe->watch = {WM_VSCROLL, WM_SIZE};
  Place();
  probe->log.clear();
  SCROLLINFO si;
  si.fMask = SIF_ALL;
  si.nMin = 0;
  si.nMax = 99;
  si.nPage = 20;
  si.nPos = 95;
  // The highest position is 99 - 20 + 1 = 80, so the requested 95 is reduced and the call returns
  // the position really set.
  EXPECT_EQ(SetScrollInfo(probe->Handle(), SB_VERT, si, true), 80);  // clamped to max - page + 1
  EXPECT_EQ(probe->ClientWidth(), 100 - GetSystemMetrics(SM_CXVSCROLL));
  // Showing the bar narrows the client area, which is reported by a single size message.
  ASSERT_EQ(probe->Msgs(), (std::vector<UINT>{WM_SIZE}));
  probe->log.clear();
  QScrollBar* bar = FindWindowData(probe->Handle())->bars[SB_VERT].widget;
  ASSERT_TRUE(bar->isVisible());
  // Actions on the Qt bar must come out as scroll codes in the low word of wParam, in the order
  // they were triggered.
  bar->triggerAction(QAbstractSlider::SliderSingleStepSub);
  bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
  bar->triggerAction(QAbstractSlider::SliderToMinimum);
  auto log = probe->Take();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(LOWORD(log[0].w), SB_LINEUP);
  EXPECT_EQ(LOWORD(log[1].w), SB_PAGEDOWN);
  EXPECT_EQ(LOWORD(log[2].w), SB_TOP);
  // The thumb stays where the program put it.
  EXPECT_EQ(GetScrollPos(probe->Handle(), SB_VERT), 80);
  // A scroll message is only a request. The probe does not act on it, so even after the jump to
  // the minimum both the stored position and the Qt slider still read 80.
  EXPECT_EQ(bar->sliderPosition(), 80);
  // The slider has to be marked as held before it is moved; that makes the change a drag, reported
  // as thumb tracking with the position in the high word.
  bar->setSliderDown(true);
  bar->setSliderPosition(30);
  log = probe->Take();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(LOWORD(log[0].w), SB_THUMBTRACK);
  EXPECT_EQ(HIWORD(log[0].w), 30);
  SCROLLINFO t;
  t.fMask = SIF_TRACKPOS | SIF_POS;
  GetScrollInfo(probe->Handle(), SB_VERT, t);
  // During the drag the tracking position is 30 while the real position stays 80, because the
  // program has not accepted the move.
  EXPECT_EQ(t.nTrackPos, 30);
  EXPECT_EQ(t.nPos, 80);
  // Letting go sends the final position first and the end of scrolling second.
  bar->setSliderDown(false);
  log = probe->Take();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(LOWORD(log[0].w), SB_THUMBPOSITION);
  EXPECT_EQ(HIWORD(log[0].w), 30);
  EXPECT_EQ(LOWORD(log[1].w), SB_ENDSCROLL);
  // A range that fits hides the bar again; SIF_DISABLENOSCROLL keeps it, disabled.
  si.fMask = SIF_RANGE | SIF_PAGE;
  // The page of 20 is still in the structure. The range 0 to 10 has 11 units, fewer than one page,
  // so there is nothing to scroll.
  si.nMax = 10;
  SetScrollInfo(probe->Handle(), SB_VERT, si, true);
  EXPECT_EQ(probe->ClientWidth(), 100);
  si.fMask = SIF_RANGE | SIF_PAGE | SIF_DISABLENOSCROLL;
  SetScrollInfo(probe->Handle(), SB_VERT, si, true);
  EXPECT_EQ(probe->ClientWidth(), 100 - GetSystemMetrics(SM_CXVSCROLL));
  EXPECT_FALSE(bar->isEnabled());
  ShowScrollBar(probe->Handle(), SB_VERT, false);
  EXPECT_EQ(probe->ClientWidth(), 100);
}

TEST_F(Gui, WindowTimerFiresInQtsOwnLoop) {
  probe->watch = {platform::WM_TIMER};
  Place();
  QEventLoop loop;
  // Ends the Qt loop from inside the timer message, so the loop finishes as soon as the first one
  // arrives.
  probe->onMessage = [&](TMessage& m) {
    if (m.Msg == platform::WM_TIMER) loop.quit();
  };
  platform::SetTimer(probe->Handle(), 7, 20);
  // A fallback of 5 seconds: if the timer never fires, the test fails on the empty log instead of
  // hanging.
  QTimer::singleShot(5000, &loop, &QEventLoop::quit);
  loop.exec();
  // The timer repeats until it is killed, so more than one message may have been logged; the check
  // below therefore asks only for a non-empty log.
  platform::KillTimer(probe->Handle(), 7);
  ASSERT_FALSE(probe->log.empty());
  EXPECT_EQ(probe->log[0].w, 7u);
}

TEST_F(Gui, MessagePostedFromAWorkerIsHandledOnTheGuiThreadInQtsLoop) {
  Place();
  const UINT kMsg = platform::WM_APP + 5;
  QEventLoop loop;
  // Atomic because the thread that runs the handler is the very thing under test.
  std::atomic<bool> onGui{false};
  LPARAM got = 0;
  probe->onMessage = [&](TMessage& m) {
    if (m.Msg != kMsg) return;
    onGui = QThread::currentThread() == QCoreApplication::instance()->thread();
    got = m.LParam;
    loop.quit();
  };
  // The handle is fetched here, on the GUI thread, and copied into the worker, which does not
  // touch the control.
  HWND h = probe->Handle();
  std::thread worker([h, kMsg]() { platform::PostMessage(h, kMsg, 0, 1234); });
  QTimer::singleShot(5000, &loop, &QEventLoop::quit);
  loop.exec();  // Qt's loop only: our queue is pumped through its wake callback
  // A std::thread that is still joinable when destroyed ends the program, so the join must come
  // before leaving the test.
  worker.join();
  EXPECT_TRUE(onGui);
  EXPECT_EQ(got, 1234);
}

// The start message opens a modal dialog from inside a handler. Once it is up, the worker sends a
// question that only the dialog's nested loop can answer. The answer sets the modal result,
// ShowModal returns, and the outer RunUntil sees its condition met.
TEST_F(Gui, SendMessageTimeoutFromAWorkerIsAnsweredInsideANestedModalLoop) {
  Place();
  auto* dialog = CreateForm<TForm>(form);
  // Set on the GUI thread and polled by the worker, hence atomic.
  std::atomic<bool> modalUp{false};
  dialog->OnShow = [&](TObject*) { modalUp = true; };
  const UINT kAsk = platform::WM_APP + 7;
  const UINT kStart = platform::WM_APP + 8;
  TModalResult modal = mrNone;
  bool answeredInsideModal = false;
  probe->onHandle = [&](TMessage& m) {
    // Blocks here until the dialog closes. The handler is entered again for the question while
    // this call is still waiting, and the start message goes on to default processing afterwards.
    if (m.Msg == kStart) modal = dialog->ShowModal();  // nested in a message handler
    if (m.Msg != kAsk) return false;
    answeredInsideModal = Application()->ModalLevel() > 0;
    // This value travels back to the worker as the result of its send.
    m.Result = 42;
    dialog->SetModalResult(mrOk);
    return true;
  };
  HWND h = probe->Handle();
  platform::PostMessage(h, kStart, 0, 0);
  LRESULT result = 0, ok = 0;
  std::thread worker([&]() {
    // Waits about a millisecond per round, 5000 rounds at most, so the question is not sent before
    // the dialog shows and the worker cannot wait forever.
    for (int i = 0; i < 5000 && !modalUp; ++i) platform::Sleep(1);
    ok = platform::SendMessageTimeout(h, kAsk, 0, 0, platform::SMTO_NORMAL, 5000, &result);
  });
  // The time limit keeps a dialog that never closes from blocking the test run. The worker's
  // results are read only after the join, when it can no longer write them.
  Application()->RunUntil([&] { return modal != mrNone; }, 10000);
  worker.join();
  EXPECT_TRUE(modalUp);
  EXPECT_NE(ok, 0);
  EXPECT_EQ(result, 42);
  EXPECT_TRUE(answeredInsideModal);
  EXPECT_EQ(modal, mrOk);
  EXPECT_FALSE(dialog->Visible());
}

TEST_F(Gui, GraphicControlsArePaintedByTheirParentAndGetItsMouseInput) {
  // A control without a window of its own: it draws on its parent's surface, and both painting and
  // mouse positions are relative to its own top left corner.
  class TDot : public TGraphicControl {
   public:
    using TGraphicControl::TGraphicControl;
    std::vector<TPoint> downs;

   protected:
    void Paint() override {
      Canvas().Brush().SetColor(clGreen);
      Canvas().FillRect(TRect(0, 0, Width(), Height()));
    }
    void MouseDown(TMouseButton, TShiftState, int32_t x, int32_t y) override { downs.push_back({x, y}); }
  };
  auto* dot = new TDot(form);
  dot->SetBounds(30, 30, 10, 10);
  // The form owns the dot, but the probe is its parent, and it is the parent that paints it and
  // passes on mouse input.
  dot->SetParent(probe);
  Place();
  InvalidateRect(probe->Handle(), nullptr, true);
  UpdateWindow(probe->Handle());
  TCanvas* dc = GetDC(probe->Handle());
  EXPECT_EQ(dc->Pixel(30, 30), clGreen);
  EXPECT_EQ(dc->Pixel(39, 39), clGreen);
  // The dot covers 30 up to but not including 40, so (39, 39) is its last pixel and (40, 40) is
  // outside.
  EXPECT_NE(dc->Pixel(40, 40), clGreen);
  ReleaseDC(probe->Handle(), dc);
  Mouse(QEvent::MouseButtonPress, {33, 34}, Qt::LeftButton, Qt::LeftButton);
  Mouse(QEvent::MouseButtonRelease, {33, 34}, Qt::LeftButton, Qt::NoButton);
  ASSERT_EQ(dot->downs.size(), 1u);
  // The press at (33, 34) in the probe arrives less the dot's origin of (30, 30), as (3, 4).
  EXPECT_EQ(dot->downs[0], TPoint(3, 4));
}

TEST_F(Gui, ClickNeedsPressAndReleaseInsideAndCapturesMeanwhile) {
  Place();
  int clicks = 0;
  probe->OnClick = [&](TObject*) { ++clicks; };
  Mouse(QEvent::MouseButtonPress, {5, 5}, Qt::LeftButton, Qt::LeftButton);
  // The press takes the capture and the release gives it back, which lets the control see a
  // release that happens elsewhere.
  EXPECT_EQ(GetCapture(), probe->Handle());
  Mouse(QEvent::MouseButtonRelease, {5, 5}, Qt::LeftButton, Qt::NoButton);
  EXPECT_EQ(GetCapture(), 0);
  EXPECT_EQ(clicks, 1);
  Mouse(QEvent::MouseButtonPress, {5, 5}, Qt::LeftButton, Qt::LeftButton);
  // At x = 150 the release is beyond the 100 pixel width. The probe still receives it, but it must
  // not count as a click.
  Mouse(QEvent::MouseButtonRelease, {150, 5}, Qt::LeftButton, Qt::NoButton);
  EXPECT_EQ(clicks, 1);
}

TEST_F(Gui, RedrawWindowInvalidationWinsOverAValidationInTheSameCall) {
  probe->watch = {WM_NCPAINT, WM_PAINT};
  // Gives the window a non-client strip, so there is a frame to paint apart from the client area.
  probe->header = 10;
  Place();
  struct Case {
    uint32_t flags;
    bool framePainted;
    bool clientPainted;
  };
  const Case cases[] = {
      {RDW_INVALIDATE | RDW_FRAME, true, true},
      // The validation given with an invalidation does not undo it.
      {RDW_INVALIDATE | RDW_VALIDATE | RDW_FRAME, true, true},
      {RDW_INVALIDATE | RDW_VALIDATE | RDW_NOINTERNALPAINT | RDW_NOERASE | RDW_NOCHILDREN | RDW_FRAME, true, true},
      {RDW_INVALIDATE, false, true},
      {RDW_VALIDATE | RDW_FRAME, false, false},
  };
  for (const Case& c : cases) {
    probe->log.clear();
    // Null for both rectangle and region means the whole window.
    RedrawWindow(probe->Handle(), nullptr, nullptr, c.flags);
    // Lets pending paints run, which shows the effect of the flags and also leaves nothing over
    // for the next case.
    Application()->ProcessMessages();
    std::vector<UINT> m = probe->Msgs();
    // Tests for presence only; how often a paint message comes is not part of the rule.
    EXPECT_EQ(std::count(m.begin(), m.end(), WM_NCPAINT) > 0, c.framePainted) << std::hex << c.flags;
    EXPECT_EQ(std::count(m.begin(), m.end(), WM_PAINT) > 0, c.clientPainted) << std::hex << c.flags;
  }
  // A frame paint still pending is dropped by validating with RDW_NOFRAME.
  probe->log.clear();
  RedrawWindow(probe->Handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_FRAME);
  // Must follow without processing messages in between, or the paints would already have been
  // delivered. Validating removes the client paint and the no-frame flag the frame paint, so the
  // log stays empty.
  RedrawWindow(probe->Handle(), nullptr, nullptr, RDW_VALIDATE | RDW_NOFRAME);
  Application()->ProcessMessages();
  EXPECT_TRUE(probe->Msgs().empty());
}

TEST_F(Gui, ChildCreatedHiddenStaysHiddenWhenItsFormIsShown) {
  probe->SetVisible(false);
  probe->SetParent(form);
  // Qt shows child widgets together with their parent unless they were hidden explicitly, so the
  // hidden state has to reach the widget when it is created.
  probe->HandleNeeded();  // the window exists before the form is shown
  form->Show();
  Application()->ProcessMessages();
  EXPECT_FALSE(Widget(probe)->isVisible());
  EXPECT_FALSE(probe->Showing());
  probe->Show();
  // With the form on screen, Show and Hide take effect at once, without processing messages.
  EXPECT_TRUE(Widget(probe)->isVisible());
  probe->Hide();
  EXPECT_FALSE(Widget(probe)->isVisible());
}

TEST_F(Gui, DestroyedControlIsForgottenAsTheFormsActiveControl) {
  // The focused control itself, and a container holding it.
  for (bool viaContainer : {false, true}) {
    auto* box = new TCustomControl(form);
    box->SetBounds(0, 0, 200, 100);
    box->SetParent(form);
    auto* focused = new TProbe(form);
    focused->SetTabStop(true);
    // In the second round the focused control sits inside the box, so the form has to notice the
    // loss of a control that is not its direct child.
    focused->SetParent(viaContainer ? static_cast<TWinControl*>(box) : form);
    form->Show();
    Application()->ProcessMessages();
    focused->SetFocus();
    // Without this the null check after the deletion would pass even if the control had never been
    // active.
    ASSERT_EQ(form->ActiveControl(), focused);
    if (viaContainer) {
      // Only the box is deleted here; the focused control goes with its parent.
      delete box;
    } else {
      delete focused;
      delete box;
    }
    EXPECT_EQ(form->ActiveControl(), nullptr) << viaContainer;
    // Focusing the form again must not reach the freed control.
    form->SetFocus();
    Application()->ProcessMessages();
  }
}

namespace {

// A frameless top-level window that paints itself in one colour.
class TOverlay : public TCustomControl {
 public:
  // The extended style is only stored here and used when CreateParams runs. The window starts
  // hidden so that the test can place it before it appears.
  TOverlay(uint32_t exStyle, TColor colour) : TCustomControl(nullptr), FExStyle(exStyle), FColour(colour) {
    SetVisible(false);
  }

 protected:
  void CreateParams(TCreateParams& p) override {
    TCustomControl::CreateParams(p);
    // Assigned, not combined, so the child style set by the base class is dropped. Together with
    // the empty parent this makes a top-level window.
    p.Style = WS_POPUP;
    p.ExStyle = FExStyle;
    p.WndParent = 0;
  }
  void Paint() override { FillRect(Canvas(), ClientRect(), FColour); }

 private:
  uint32_t FExStyle;
  TColor FColour;
};

// Lays a red window over the blue probe twice, with styles that differ only in WS_EX_TRANSPARENT.
// Without the flag the overlay is found and copied; with it, the probe beneath is.
TEST_F(Gui, AWindowTheMouseGoesThroughIsNeitherFoundNorCopiedFromTheScreen) {
  probe->onPaint = [this] { FillRect(probe->Canvas(), probe->ClientRect(), clBlue); };
  Place();
  TPoint inside = probe->ClientToScreen(TPoint(50, 40));
  for (uint32_t exStyle : {WS_EX_TOOLWINDOW | WS_EX_TOPMOST, WS_EX_TOOLWINDOW | WS_EX_TOPMOST | WS_EX_TRANSPARENT}) {
    bool through = (exStyle & WS_EX_TRANSPARENT) != 0;
    TOverlay overlay(exStyle, clRed);
    // The overlay reaches 10 pixels to each side of the point, so the 4 by 4 area copied below
    // lies entirely under it.
    overlay.SetBounds(inside.X - 10, inside.Y - 10, 20, 20);
    overlay.HandleNeeded();
    // Shown without activation, so that the form keeps its active state.
    SetWindowPos(overlay.Handle(), 0, inside.X - 10, inside.Y - 10, 20, 20, SWP_SHOWWINDOW | SWP_NOACTIVATE);
    overlay.SetVisible(true);
    Application()->ProcessMessages();
    EXPECT_EQ(WindowFromPoint(inside), through ? probe->Handle() : overlay.Handle()) << through;
    TBitmap copy(4, 4);
    // White is neither of the expected colours, so a copy that wrote nothing would be noticed.
    copy.Canvas().Brush().SetColor(clWhite);
    copy.Canvas().FillRect(TRect(0, 0, 4, 4));
    ASSERT_TRUE(CopyFromScreen(copy.Canvas(), 0, 0, TRect(inside.X, inside.Y, inside.X + 4, inside.Y + 4)));
    EXPECT_EQ(copy.Canvas().Pixel(1, 1), through ? clBlue : clRed) << through;
    // Takes the overlay off the screen before it is destroyed at the end of the round, so the next
    // one starts with the probe uncovered.
    overlay.SetVisible(false);
  }
  // Where no window of the program lies there is nothing to copy.
  TBitmap copy(4, 4);
  EXPECT_FALSE(CopyFromScreen(copy.Canvas(), 0, 0, TRect(5000, 5000, 5004, 5004)));
}

}  // namespace
