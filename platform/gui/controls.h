// Controls: TControl (bounds, visibility, font, colour, cursor, hint, mouse
// events), TWinControl (a window handle with a window procedure, children,
// focus, keyboard), TCustomControl (a window control that paints itself on its
// Canvas) and TGraphicControl (a control without window, painted by its parent).
//
// Messages: every message of a control goes through WindowProc (by default
// WndProc), which preprocesses mouse input and calls Dispatch. A descendant
// handles a message by overriding Dispatch:
//   void Dispatch(TMessage& m) override {
//     if (m.Msg == WM_SIZE) { Base::Dispatch(m); ...; return; }  // inherited first
//     Base::Dispatch(m);
//   }
// Dispatch of the base classes ends in DefaultHandler, the default window
// procedure of the layer.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/gui/component.h"
#include "platform/gui/graphics.h"
#include "platform/gui/winapi.h"

namespace platform::gui {

class TWinControl;
class TCustomForm;

using TCursor = int16_t;
inline constexpr TCursor crDefault = 0, crNone = -1, crArrow = -2, crCross = -3, crIBeam = -4, crSizeNESW = -6,
                         crSizeNS = -7, crSizeNWSE = -8, crSizeWE = -9, crUpArrow = -10, crHourGlass = -11,
                         crDrag = -12, crNoDrop = -13, crHSplit = -14, crVSplit = -15, crMultiDrag = -16,
                         crSQLWait = -17, crNo = -18, crAppStart = -19, crHelp = -20, crHandPoint = -21,
                         crSizeAll = -22, crSize = -22;

enum class TAlign : uint8_t { alNone, alTop, alBottom, alLeft, alRight, alClient };
// The parent's edges a control without Align keeps its distance to when the
// parent is resized: left and right (or top and bottom) together stretch it;
// neither keeps its centre where it was, relative to the parent's size.
using TAnchors = uint8_t;
inline constexpr TAnchors akLeft = 1, akTop = 2, akRight = 4, akBottom = 8;
enum class TBorderStyle : uint8_t { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };
enum class TBevelCut : uint8_t { bvNone, bvLowered, bvRaised, bvSpace };
enum class TBevelKind : uint8_t { bkNone, bkTile, bkSoft, bkFlat };
using TBevelEdges = uint8_t;
inline constexpr TBevelEdges beLeft = 1, beTop = 2, beRight = 4, beBottom = 8, beAll = 15;
enum class TDragMode : uint8_t { dmManual, dmAutomatic };
enum class TDragKind : uint8_t { dkDrag, dkDock };

// Control styles.
using TControlStyle = uint32_t;
inline constexpr TControlStyle csAcceptsControls = 0x1, csCaptureMouse = 0x2, csClickEvents = 0x8,
                               csFramed = 0x10, csSetCaption = 0x20, csOpaque = 0x40, csDoubleClicks = 0x80,
                               csNoStdEvents = 0x4000, csDisplayDragImage = 0x8000, csReplicatable = 0x400;
// Control states.
using TControlState = uint32_t;
inline constexpr TControlState csLButtonDown = 0x1, csClicked = 0x2, csPalette = 0x4, csReadingState = 0x8,
                               csFocusing = 0x40, csCreating = 0x80, csPaintCopy = 0x100,
                               csCustomPaint = 0x200, csDestroyingHandle = 0x400;

using TMouseEvent = std::function<void(TObject* Sender, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y)>;
using TMouseMoveEvent = std::function<void(TObject* Sender, TShiftState Shift, int32_t X, int32_t Y)>;
using TKeyEvent = std::function<void(TObject* Sender, uint16_t& Key, TShiftState Shift)>;
using TKeyPressEvent = std::function<void(TObject* Sender, char16_t& Key)>;
using TMouseWheelEvent =
    std::function<void(TObject* Sender, TShiftState Shift, int32_t WheelDelta, TPoint MousePos, bool& Handled)>;
using TMouseWheelUpDownEvent = std::function<void(TObject* Sender, TShiftState Shift, TPoint MousePos, bool& Handled)>;
using TContextPopupEvent = std::function<void(TObject* Sender, TPoint MousePos, bool& Handled)>;

class TControl : public TComponent {
 public:
  explicit TControl(TComponent* owner);
  ~TControl() override;

  TWinControl* Parent() const { return FParent; }
  virtual void SetParent(TWinControl* parent);

  int32_t Left() const { return FLeft; }
  int32_t Top() const { return FTop; }
  int32_t Width() const { return FWidth; }
  int32_t Height() const { return FHeight; }
  void SetLeft(int32_t v) { SetBounds(v, FTop, FWidth, FHeight); }
  void SetTop(int32_t v) { SetBounds(FLeft, v, FWidth, FHeight); }
  void SetWidth(int32_t v) { SetBounds(FLeft, FTop, v, FHeight); }
  void SetHeight(int32_t v) { SetBounds(FLeft, FTop, FWidth, v); }
  virtual void SetBounds(int32_t left, int32_t top, int32_t width, int32_t height);
  TRect BoundsRect() const { return Bounds(FLeft, FTop, FWidth, FHeight); }
  void SetBoundsRect(const TRect& r) { SetBounds(r.Left, r.Top, r.Width(), r.Height()); }
  // The client area in client coordinates (0, 0 at its top-left).
  virtual TRect ClientRect() const;
  int32_t ClientWidth() const { return ClientRect().Width(); }
  int32_t ClientHeight() const { return ClientRect().Height(); }
  void SetClientSize(int32_t w, int32_t h);
  // The screen position of the client area's top-left corner.
  virtual TPoint ClientOrigin() const;
  TPoint ClientToScreen(TPoint p) const;
  TPoint ScreenToClient(TPoint p) const;
  TAlign Align() const { return FAlign; }
  void SetAlign(TAlign a);
  // Anchored to the left and top edges by default. The distances are those
  // of the bounds the control was last given in its parent's client area.
  TAnchors Anchors() const { return FAnchors; }
  void SetAnchors(TAnchors a);

  bool Visible() const { return FVisible; }
  void SetVisible(bool v);
  void Show() { SetVisible(true); }
  void Hide() { SetVisible(false); }
  // Visible with every parent visible.
  virtual bool Showing() const;
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool e);

  TFont& Font() { return FFont; }
  bool ParentFont() const { return FParentFont; }
  void SetParentFont(bool v);
  TColor Color() const { return FColor; }
  void SetColor(TColor c);
  bool ParentColor() const { return FParentColor; }
  void SetParentColor(bool v);
  TCursor Cursor() const { return FCursor; }
  void SetCursor(TCursor c);
  const std::string& Hint() const { return FHint; }
  void SetHint(const std::string& h) { FHint = h; }
  bool ShowHint() const { return FShowHint; }
  void SetShowHint(bool v);
  bool ParentShowHint() const { return FParentShowHint; }
  void SetParentShowHint(bool v);
  // The text of the control (CP1252).
  const std::string& Caption() const { return FText; }
  void SetCaption(const std::string& text) { SetText(text); }
  const std::string& Text() const { return FText; }
  virtual void SetText(const std::string& text);
  TBiDiMode BiDiMode() const { return FBiDiMode; }
  void SetBiDiMode(TBiDiMode m);
  bool UseRightToLeftAlignment() const { return FBiDiMode == TBiDiMode::bdRightToLeft; }
  bool UseRightToLeftReading() const { return FBiDiMode != TBiDiMode::bdLeftToRight; }
  bool UseRightToLeftScrollBar() const {
    return FBiDiMode == TBiDiMode::bdRightToLeft || FBiDiMode == TBiDiMode::bdRightToLeftNoAlign;
  }
  TDragMode DragMode() const { return FDragMode; }
  void SetDragMode(TDragMode m) { FDragMode = m; }
  TDragKind DragKind() const { return FDragKind; }
  void SetDragKind(TDragKind k) { FDragKind = k; }
  TCursor DragCursor() const { return FDragCursor; }
  void SetDragCursor(TCursor c) { FDragCursor = c; }
  // The help topic of the control (0: none; F1 asks the parents then).
  int32_t HelpContext() const { return FHelpContext; }
  void SetHelpContext(int32_t v) { FHelpContext = v; }

  TControlStyle ControlStyle() const { return FControlStyle; }
  void SetControlStyle(TControlStyle s) { FControlStyle = s; }
  TControlState ControlState() const { return FControlState; }
  void SetControlState(TControlState s) { FControlState = s; }

  // Sends a message to this control's WindowProc.
  LRESULT Perform(UINT msg, WPARAM wParam, LPARAM lParam);
  // Replaceable message entry (a subclassing hook); WndProc by default.
  TWndMethod WindowProc;
  virtual void WndProc(TMessage& message);
  virtual void Dispatch(TMessage& message);
  virtual void DefaultHandler(TMessage& message);

  virtual void Invalidate();
  virtual void Update();
  void Repaint();
  void Refresh() { Repaint(); }
  void BringToFront();
  void SendToBack();
  bool MouseCapture() const;
  void SetMouseCapture(bool on);
  // Sets the state from the paint handler's point of view (TLTHeader and
  // friends ask whether the control paints a copy of itself).
  TCustomForm* ParentForm() const;

  TNotifyEvent OnClick;
  TNotifyEvent OnDblClick;
  TMouseEvent OnMouseDown;
  TMouseEvent OnMouseUp;
  TMouseMoveEvent OnMouseMove;
  TMouseWheelEvent OnMouseWheel;
  TMouseWheelUpDownEvent OnMouseWheelDown;
  TMouseWheelUpDownEvent OnMouseWheelUp;
  TNotifyEvent OnMouseEnter;
  TNotifyEvent OnMouseLeave;
  TNotifyEvent OnResize;
  TContextPopupEvent OnContextPopup;

 protected:
  friend class TWinControl;
  virtual void Click();
  virtual void DblClick();
  virtual void MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y);
  virtual void MouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y);
  virtual void MouseMove(TShiftState shift, int32_t x, int32_t y);
  // Returns true when handled: OnMouseWheel, then OnMouseWheelDown/Up.
  virtual bool DoMouseWheel(TShiftState shift, int32_t wheelDelta, TPoint mousePos);
  virtual bool DoMouseWheelDown(TShiftState shift, TPoint mousePos);
  virtual bool DoMouseWheelUp(TShiftState shift, TPoint mousePos);
  virtual void DoContextPopup(TPoint mousePos, bool& handled);
  virtual void Resize();
  virtual void VisibleChanging() {}
  virtual void ParentChanged() {}
  virtual void ChangeScale(int32_t m, int32_t d);
  // Mouse message handling of the control classes.
  void HandleMouseMessage(TMessage& m);
  void FontChanged();
  // Moves the control by its anchors within its parent's client area.
  void ApplyAnchors();
  bool IsDestroyingControl() const { return FDestroying; }
  bool FDestroying = false;

 private:
  TWinControl* FParent = nullptr;
  int32_t FLeft = 0, FTop = 0, FWidth = 0, FHeight = 0;
  TAlign FAlign = TAlign::alNone;
  TAnchors FAnchors = akLeft | akTop;
  // The bounds given to the control and the parent's client size then.
  TRect FAnchorBounds;
  int32_t FAnchorParentWidth = 0, FAnchorParentHeight = 0;
  bool FAnchoring = false;
  void KeepAnchorBase();
  bool FVisible = true;
  bool FEnabled = true;
  TFont FFont;
  bool FParentFont = true;
  TColor FColor = clWindow;
  bool FParentColor = true;
  TCursor FCursor = crDefault;
  std::string FHint;
  bool FShowHint = false;
  bool FParentShowHint = true;
  std::string FText;
  TBiDiMode FBiDiMode = TBiDiMode::bdLeftToRight;
  TDragMode FDragMode = TDragMode::dmManual;
  TDragKind FDragKind = TDragKind::dkDrag;
  TCursor FDragCursor = crDrag;
  int32_t FHelpContext = 0;
  TControlStyle FControlStyle = csCaptureMouse | csClickEvents | csSetCaption | csDoubleClicks;
  TControlState FControlState = 0;
};

// Window creation parameters (CreateParams).
struct TCreateParams {
  std::string Caption;
  uint32_t Style = 0;
  uint32_t ExStyle = 0;
  int32_t X = 0, Y = 0, Width = 0, Height = 0;
  HWND WndParent = 0;
  std::string WinClassName;
  uint32_t WindowClassStyle = CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS;
};

class TWindowData;

class TWinControl : public TControl {
 public:
  explicit TWinControl(TComponent* owner);
  ~TWinControl() override;

  // The window handle, created (with the parents' ones) when first asked.
  HWND Handle();
  bool HandleAllocated() const { return FHandle != 0; }
  void HandleNeeded() { (void)Handle(); }
  void DestroyHandle();
  void RecreateWnd();

  int32_t ControlCount() const { return static_cast<int32_t>(FControls.size()); }
  TControl* Controls(int32_t i) const { return FControls.at(static_cast<size_t>(i)); }
  void InsertControl(TControl* c);
  void RemoveControl(TControl* c);
  // The child control at a client point (graphic controls included), or null.
  TControl* ControlAtPos(TPoint p, bool allowDisabled, bool allowWinControls = false) const;
  bool ContainsControl(const TControl* c) const;
  TWinControl* FindNextControl(TWinControl* cur, bool goForward, bool checkTabStop, bool checkParent);
  void GetTabOrderList(std::vector<TWinControl*>& list);

  bool TabStop() const { return FTabStop; }
  void SetTabStop(bool t) { FTabStop = t; }
  int32_t TabOrder() const;
  void SetTabOrder(int32_t order);
  virtual bool CanFocus() const;
  bool Focused() const;
  virtual void SetFocus();
  int32_t BorderWidth() const { return FBorderWidth; }
  void SetBorderWidth(int32_t w);
  bool Ctl3D() const { return FCtl3D; }
  void SetCtl3D(bool v);
  TBevelKind BevelKind() const { return FBevelKind; }
  void SetBevelKind(TBevelKind k);
  TBevelCut BevelInner() const { return FBevelInner; }
  void SetBevelInner(TBevelCut c);
  TBevelCut BevelOuter() const { return FBevelOuter; }
  void SetBevelOuter(TBevelCut c);
  TBevelEdges BevelEdges() const { return FBevelEdges; }
  void SetBevelEdges(TBevelEdges e);
  int32_t BevelWidth() const { return FBevelWidth; }
  void SetBevelWidth(int32_t w);
  bool DoubleBuffered() const { return FDoubleBuffered; }
  void SetDoubleBuffered(bool v) { FDoubleBuffered = v; }
  bool ParentBackground() const { return FParentBackground; }
  void SetParentBackground(bool v) { FParentBackground = v; }

  TRect ClientRect() const override;
  TPoint ClientOrigin() const override;
  bool Showing() const override;
  void SetBounds(int32_t left, int32_t top, int32_t width, int32_t height) override;
  void Invalidate() override;
  void Update() override;
  // Paints the graphic child controls into dc (from the paint handler).
  void PaintControls(TCanvas& dc, TControl* first);
  // Moves and sizes children by their Align.
  void Realign();
  void DisableAlign() { ++FAlignLevel; }
  void EnableAlign();

  void Dispatch(TMessage& message) override;
  void DefaultHandler(TMessage& message) override;
  void WndProc(TMessage& message) override;

  TNotifyEvent OnEnter;
  TNotifyEvent OnExit;
  TKeyEvent OnKeyDown;
  TKeyEvent OnKeyUp;
  TKeyPressEvent OnKeyPress;

  // Internal: the window record behind the handle.
  TWindowData* WindowData() const { return FData.get(); }

 protected:
  friend class TWindowData;
  virtual void CreateParams(TCreateParams& params);
  virtual void CreateWnd();
  virtual void DestroyWnd();
  virtual void CreateHandle();
  virtual void KeyDown(uint16_t& key, TShiftState shift);
  virtual void KeyUp(uint16_t& key, TShiftState shift);
  virtual void KeyPress(char16_t& key);
  virtual void DoEnter();
  virtual void DoExit();
  virtual void AlignControls(TControl* control, TRect& rect);
  void UpdateShowing();
  void NotifyControls(UINT msg);

 private:
  friend class TControl;
  void UpdateBoundsToWindow();
  void SetZOrderOf(TControl* c, bool top);
  bool DoKeyDown(TMessage& m);
  bool DoKeyUp(TMessage& m);
  bool DoKeyPress(TMessage& m);
  HWND FHandle = 0;
  std::unique_ptr<TWindowData> FData;
  std::vector<TControl*> FControls;  // z-order, bottom first
  std::vector<TWinControl*> FTabList;
  bool FTabStop = false;
  int32_t FBorderWidth = 0;
  bool FCtl3D = true;
  TBevelKind FBevelKind = TBevelKind::bkNone;
  TBevelCut FBevelInner = TBevelCut::bvRaised;
  TBevelCut FBevelOuter = TBevelCut::bvLowered;
  TBevelEdges FBevelEdges = beAll;
  int32_t FBevelWidth = 1;
  bool FDoubleBuffered = false;
  bool FParentBackground = false;
  int32_t FAlignLevel = 0;
  bool FCreatingHandle = false;
};

// A canvas on a control: the paint canvas during WM_PAINT, else a client DC
// taken on demand (released when the control's paint ends or by Release).
class TControlCanvas : public TCanvas {
 public:
  explicit TControlCanvas(TControl* control) : FControl(control) {}
  ~TControlCanvas() override;
  TControl* Control() const { return FControl; }
  // Binds the canvas to a device context (a canvas from BeginPaint or GetDC).
  void Bind(TCanvas* dc);
  // Makes sure there is a surface to draw on (a client DC).
  void Acquire();
  void Release();
  TCanvas* BoundDC() const { return FDC; }

 private:
  TControl* FControl;
  TCanvas* FDC = nullptr;
  bool FOwnDC = false;
};

// A window control that paints itself: override Paint and draw on Canvas.
class TCustomControl : public TWinControl {
 public:
  explicit TCustomControl(TComponent* owner);
  ~TCustomControl() override;
  // Drawing outside Paint takes a client DC.
  TCanvas& Canvas();
  void Dispatch(TMessage& message) override;

 protected:
  virtual void Paint() {}
  // BeginPaint, Paint on the paint canvas, the graphic children, EndPaint.
  void PaintWindow(TCanvas& dc);
  std::unique_ptr<TControlCanvas> FCanvas;
};

// A control without a window, painted by its parent.
class TGraphicControl : public TControl {
  friend class TWinControl;

 public:
  explicit TGraphicControl(TComponent* owner);
  ~TGraphicControl() override;
  TCanvas& Canvas() { return *FCanvas; }
  void Dispatch(TMessage& message) override;

 protected:
  virtual void Paint() {}
  std::unique_ptr<TControlCanvas> FCanvas;
};

// The control behind a window handle of this layer, or null.
TWinControl* FindControl(HWND wnd);

}  // namespace platform::gui
