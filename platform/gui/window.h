// Internal to platform_gui: the window record behind a control's handle
// (the Qt widget, its pixel surface, update region, non-client layout and
// scroll bars) and the hooks the application installs.
#pragma once

#include <QImage>
#include <QPointer>
#include <QRegion>
#include <QWidget>

#include <functional>
#include <vector>

#include "platform/gui/controls.h"
#include "platform/gui/qtglue.h"

class QScrollBar;

namespace platform::gui {

class TQtWindow;
class TWindowDC;

class TWindowData : public TCanvasTarget {
 public:
  TWindowData(TWinControl* control, const TCreateParams& params);
  ~TWindowData() override;

  // The whole-window surface (window DC target).
  QImage* Image() override { return surface.isNull() ? nullptr : &surface; }
  QRegion SystemClip() const override { return QRegion(surface.rect()); }
  void Touched(const QRect& r) override;

  // Layout.
  void SetGeometry(const QRect& parentRect);  // in the parent's client coordinates
  void RecalcNonClient();                      // WM_NCCALCSIZE, scroll bars, client container
  QRect WindowRect() const { return QRect(QPoint(0, 0), surface.size()); }
  QRect ClientRectInWindow() const { return clientRect; }
  QSize ClientSize() const { return clientRect.size(); }
  QPoint ScreenOrigin() const;  // screen position of the window's top-left

  // Painting.
  void Invalidate(const QRegion& clientRegion, bool erase);
  void Validate(const QRegion& clientRegion);
  bool NeedsPaint() const { return !invalid.isEmpty() || frameDirty; }
  void PaintNow();  // sends WM_PAINT when needed
  void PaintFrameIfDirty();

  // Scroll bars.
  struct Bar {
    SCROLLINFO si{};
    bool enabled = true;
    QScrollBar* widget = nullptr;
    bool acted = false;
  };
  bool BarVisible(int bar) const { return (style & (bar == SB_HORZ ? WS_HSCROLL : WS_VSCROLL)) != 0; }
  void SetBarVisible(int bar, bool on);
  void SyncBar(int bar);
  void OnBarAction(int bar, int action);
  void OnBarReleased(int bar);

  // Input translation.
  LRESULT Send(UINT msg, WPARAM w, LPARAM l);
  bool HandleQtEvent(QEvent* e);

  HWND hwnd = 0;
  TWinControl* control;
  QWidget* widget = nullptr;  // a TQtWindow
  QWidget* client = nullptr;
  QImage surface;
  QRect clientRect;
  QRegion invalid;  // client coordinates
  bool erase = false;
  bool frameDirty = true;
  uint32_t style;
  uint32_t exStyle;
  uint32_t classStyle;
  Bar bars[2];
  bool flatBars = false;  // InitializeFlatSB was called
  bool syncingBar = false;
  bool settingGeometry = false;
  std::vector<TWindowDC*> dcs;
  bool paintScheduled = false;
};

// A device context of a window: client area or whole window.
class TWindowDC : public TCanvas {
 public:
  TWindowDC(TWindowData* w, bool clientArea);
  ~TWindowDC() override;
  struct Target : TCanvasTarget {
    TWindowData* w = nullptr;
    bool clientArea = true;
    bool hasPaintClip = false;
    QRegion paintClip;  // device coordinates
    QImage* Image() override { return w ? w->Image() : nullptr; }
    QPoint Origin() const override { return clientArea && w ? w->clientRect.topLeft() : QPoint(0, 0); }
    QRegion SystemClip() const override;
    void Touched(const QRect& r) override {
      if (w) w->Touched(r);
    }
  } target;
};

TWindowData* FindWindowData(HWND wnd);

namespace detail {
// Installed by the application: sees each input message before it is sent
// (Application.OnMessage); true = handled, not sent.
extern std::function<bool(MSG&)> gInputHook;
// The running drag loop's view of the input: true = taken by the loop.
extern std::function<bool(MSG&)> gDragHook;
// Mouse moves over controls (screen point): the application's hint pause.
extern std::function<void(TControl*, TPoint)> gHintMouseHook;
// Asks the application's pump to run soon (paints, timers).
extern std::function<void()> gSchedulePump;
// Paints every window of this thread that needs it.
void PaintPendingWindows();
// Keyboard and mouse state tracking.
void SetKeyDown(int vk, bool down);
void RegisterWindow(HWND h, TWindowData* d);
// A control going away: no longer the mouse, capture or hint control.
extern std::function<void(TControl*)> gForgetHintControl;
void ForgetControl(TControl* c);
// The graphic control that has the mouse captured (or null).
extern TControl* gCaptureControl;
}  // namespace detail

}  // namespace platform::gui
