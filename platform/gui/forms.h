// Forms, the application object over QApplication, the screen and the mouse.
//
// The GUI thread's message queue (platform/messages.h) is pumped from Qt's
// loop: the queue's wake callback posts a Qt event, and its handler drains
// posted and sent messages, fires due timers and then paints invalid windows.
// HandleMessage and ProcessMessages run Qt's events and ours; ShowModal and
// the message boxes loop on HandleMessage, so they nest inside handlers.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/gui/controls.h"

namespace platform::gui {

class THintWindow;

enum class TCloseAction : uint8_t { caNone, caHide, caFree, caMinimize };
enum class TWindowState : uint8_t { wsNormal, wsMinimized, wsMaximized };
enum class TFormStyle : uint8_t { fsNormal, fsMDIChild, fsMDIForm, fsStayOnTop };
enum class TPosition : uint8_t { poDesigned, poDefault, poDefaultPosOnly, poDefaultSizeOnly, poScreenCenter,
                                 poDesktopCenter, poMainFormCenter, poOwnerFormCenter };
using TBorderIcons = uint8_t;
inline constexpr TBorderIcons biSystemMenu = 1, biMinimize = 2, biMaximize = 4, biHelp = 8;

using TModalResult = int32_t;
inline constexpr TModalResult mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3, mrRetry = 4, mrIgnore = 5,
                              mrYes = 6, mrNo = 7, mrAll = 8, mrNoToAll = 9, mrYesToAll = 10;

using TCloseEvent = std::function<void(TObject* Sender, TCloseAction& Action)>;
using TCloseQueryEvent = std::function<void(TObject* Sender, bool& CanClose)>;

class TCustomForm : public TWinControl {
 public:
  explicit TCustomForm(TComponent* owner);
  ~TCustomForm() override;

  // Construction is finished (the controls are built and the events set):
  // fires OnCreate. CreateForm and Application->CreateForm call it.
  virtual void AfterConstruction();
  // Fires OnDestroy; Free calls it before deleting.
  void BeforeDestruction() override;
  // OnDestroy, then delete.
  void Free();

  void Show();
  void Hide();
  // While OnShow runs the form counts as showing (its window is about to be
  // shown); a focus asked for there goes to its active control, which gets
  // the focus once the window is shown.
  bool Showing() const override;
  // Shows the form modally and returns ModalResult; other forms are disabled
  // meanwhile, and messages (posted, sent, timers, paints) keep flowing.
  TModalResult ShowModal();
  // CloseQuery, then OnClose with the action (caHide by default; the main
  // form ends the application; a modal form sets ModalResult mrCancel).
  void Close();
  virtual bool CloseQuery();
  // Frees the form once the messages now queued have been handled.
  void Release();
  void BringToFront();

  TModalResult ModalResult() const { return FModalResult; }
  void SetModalResult(TModalResult r) { FModalResult = r; }
  bool Modal() const { return FModal; }
  TWinControl* ActiveControl() const { return FActiveControl; }
  void SetActiveControl(TWinControl* c);
  // Moves the focus to a control of this form.
  void FocusControl(TWinControl* c);
  // Called when a control of the form receives the focus: CM_EXIT to the
  // previous one, CM_ENTER to the new one.
  bool SetFocusedControl(TWinControl* c);
  bool Active() const { return FActive; }
  void SelectNext(TWinControl* cur, bool goForward, bool checkTabStop);

  TBorderStyle BorderStyle() const { return FBorderStyle; }
  void SetBorderStyle(TBorderStyle s);
  TBorderIcons BorderIcons() const { return FBorderIcons; }
  void SetBorderIcons(TBorderIcons b) { FBorderIcons = b; }
  TFormStyle FormStyle() const { return FFormStyle; }
  void SetFormStyle(TFormStyle s);
  TPosition Position() const { return FPosition; }
  void SetPosition(TPosition p) { FPosition = p; }
  TWindowState WindowState() const { return FWindowState; }
  // Leaving wsNormal keeps the bounds the form comes back to.
  void SetWindowState(TWindowState s);
  // The bounds of the normal state (the current ones while normal).
  TRect NormalBounds() const { return FWindowState == TWindowState::wsNormal ? BoundsRect() : FNormalBounds; }
  // Sets the bounds the form has in (or comes back to) the normal state.
  void SetNormalBounds(const TRect& r);
  bool KeyPreview() const { return FKeyPreview; }
  void SetKeyPreview(bool v) { FKeyPreview = v; }
  int32_t MinWidth() const { return FMinWidth; }
  int32_t MinHeight() const { return FMinHeight; }
  void SetConstraints(int32_t minWidth, int32_t minHeight);
  // Keeps the minimum size.
  void SetBounds(int32_t left, int32_t top, int32_t width, int32_t height) override;
  // Top-level windows have their frame from the window manager; the form's
  // Width and Height are those of its client area.
  TRect ClientRect() const override;

  TNotifyEvent OnCreate;
  TNotifyEvent OnShow;
  TNotifyEvent OnHide;
  TNotifyEvent OnActivate;
  TNotifyEvent OnDeactivate;
  TCloseQueryEvent OnCloseQuery;
  TCloseEvent OnClose;
  TNotifyEvent OnDestroy;

  void Dispatch(TMessage& message) override;

 protected:
  friend class TScreen;
  void CreateParams(TCreateParams& params) override;
  virtual void DoCreate();
  virtual void DoDestroy();
  virtual void DoShow();
  virtual void DoHide();
  virtual void DoClose(TCloseAction& action);
  virtual void Activate();
  virtual void Deactivate();
  void SetActive(bool active);

 private:
  void ShowTopLevel(bool show);
  TModalResult FModalResult = mrNone;
  bool FModal = false;
  bool FActive = false;
  bool FCreated = false;
  bool FDestroyFired = false;
  bool FShownOnce = false;
  bool FInOnShow = false;  // OnShow runs: the window is about to be shown
  TWinControl* FActiveControl = nullptr;
  TBorderStyle FBorderStyle = TBorderStyle::bsSizeable;
  TBorderIcons FBorderIcons = biSystemMenu | biMinimize | biMaximize;
  TFormStyle FFormStyle = TFormStyle::fsNormal;
  TPosition FPosition = TPosition::poDesigned;
  TWindowState FWindowState = TWindowState::wsNormal;
  bool FKeyPreview = false;
  int32_t FMinWidth = 0, FMinHeight = 0;
  TRect FNormalBounds;
};

class TForm : public TCustomForm {
 public:
  using TCustomForm::TCustomForm;
};

// Creates a form and finishes its construction (OnCreate).
template <class T, class... Args>
T* CreateForm(TComponent* owner, Args&&... args) {
  T* f = new T(owner, std::forward<Args>(args)...);
  f->AfterConstruction();
  return f;
}

class TScreen {
 public:
  TCustomForm* ActiveForm() const { return FActiveForm; }
  TWinControl* ActiveControl() const;
  void SetActiveForm(TCustomForm* f);
  int32_t FormCount() const { return static_cast<int32_t>(FForms.size()); }
  TCustomForm* Forms(int32_t i) const { return FForms.at(static_cast<size_t>(i)); }
  // crDefault lets the controls decide; anything else overrides them.
  TCursor Cursor() const { return FCursor; }
  void SetCursor(TCursor c);
  // Custom cursors by number, loaded from image files or taken from pictures
  // (a copy; their clFuchsia pixels are see-through); missing = arrow.
  void SetCustomCursor(TCursor id, const std::string& imagePath, int32_t hotX, int32_t hotY);
  void SetCustomCursor(TCursor id, TBitmap& picture, int32_t hotX, int32_t hotY);
  bool HasCursor(TCursor id) const;
  // Shows a picture as the cursor over a window (clFuchsia see-through), as
  // a program shows a cursor it loaded itself.
  void ApplyCursorPicture(HWND wnd, TBitmap& picture, int32_t hotX, int32_t hotY);
  int32_t Width() const { return GetDesktopRect().Width(); }
  int32_t Height() const { return GetDesktopRect().Height(); }
  TRect DesktopRect() const { return GetDesktopRect(); }
  TRect WorkAreaRect() const;
  int32_t PixelsPerInch() const { return 96; }

  // Internal.
  void AddForm(TCustomForm* f);
  void RemoveForm(TCustomForm* f);
  void ApplyCursor(HWND wnd, TCursor c);

 private:
  std::vector<TCustomForm*> FForms;
  TCustomForm* FActiveForm = nullptr;
  TCursor FCursor = crDefault;
  struct TCustomCursor {
    TCursor Id;
    std::string Path;                 // an image file, or
    std::shared_ptr<TBitmap> Picture;  // a picture
    int32_t HotX, HotY;
  };
  std::vector<TCustomCursor> FCustom;
};
TScreen* Screen();

class TMouse {
 public:
  int32_t DragThreshold() const { return FDragThreshold; }
  void SetDragThreshold(int32_t v) { FDragThreshold = v; }
  bool WheelPresent() const { return true; }
  uint32_t WheelScrollLines() const;
  TPoint CursorPos() const;
  HWND Capture() const { return GetCapture(); }

 private:
  int32_t FDragThreshold = 5;
};
TMouse* Mouse();

using TMessageEvent = std::function<void(MSG& Msg, bool& Handled)>;
using TIdleEvent = std::function<void(TObject* Sender, bool& Done)>;
// The help request: HELP_CONTEXT with the topic; the answer tells whether it was shown.
using THelpEvent = std::function<bool(uint16_t Command, intptr_t Data, bool& CallHelp)>;
inline constexpr uint16_t HELP_CONTEXT = 1;

// True when the programs can open their windows: the display named (DISPLAY
// or WAYLAND_DISPLAY) opens, or QT_QPA_PLATFORM chooses a window system that
// needs none (offscreen among them). Otherwise `reason` says what is missing
// or why the display does not open, for the program to print instead of
// ending inside the window system.
bool WindowSystemAvailable(std::string& reason);

class TApplication : public TComponent {
 public:
  TApplication();
  ~TApplication() override;

  // Creates QApplication (once) and hooks the GUI thread's queue into Qt's loop.
  void Initialize(int argc = 0, char** argv = nullptr);
  bool Initialized() const;
  // Creates a form; the first one becomes the main form.
  template <class T, class... Args>
  T* CreateForm(Args&&... args) {
    T* f = new T(this, std::forward<Args>(args)...);
    if (!FMainForm) FMainForm = f;
    f->AfterConstruction();
    return f;
  }
  TCustomForm* MainForm() const { return FMainForm; }
  void SetMainForm(TCustomForm* f) { FMainForm = f; }
  // Shows the main form and loops until Terminate.
  void Run();
  void Terminate();
  bool Terminated() const;
  // Handles every waiting Qt event and message (with paints); re-entrant.
  void ProcessMessages();
  // Handles one message, or waits for the next event when there is none.
  void HandleMessage();
  // Loops until pred() is true (or the application terminates); the time-out
  // is virtual milliseconds, INFINITE = none. Returns pred().
  bool RunUntil(const std::function<bool()>& pred, uint32_t timeoutMs);
  int32_t ModalLevel() const { return FModalLevel; }

  // A message box owned by the active form (the main form when none), through
  // the dialog service; the other task windows are disabled meanwhile.
  int32_t MessageBox(const std::string& text, const std::string& caption, uint32_t flags);
  const std::string& Title() const { return FTitle; }
  void SetTitle(const std::string& t) { FTitle = t; }
  TBiDiMode BiDiMode() const { return FBiDiMode; }
  void SetBiDiMode(TBiDiMode m) { FBiDiMode = m; }
  bool UseRightToLeftReading() const { return FBiDiMode != TBiDiMode::bdLeftToRight; }
  // Hints: the current hint text and the control it belongs to.
  // CancelHint and HideHint hide a showing hint window.
  void CancelHint();
  void HideHint();
  // Shows at once the hint of the control under a screen point (what the
  // hint pause leads to): CM_HINTSHOW, then the hint window of the class the
  // control asks for (re-made when the class changes).
  void ActivateHint(TPoint cursorPos);
  void ActivateHintFor(TControl* control, TPoint cursorPos);
  // The hint window while one exists, and the control of the shown hint.
  THintWindow* HintWindow() const;
  TControl* HintControl() const { return FHintControl; }
  bool HintShowing() const;
  // An input message that removes a showing hint (the hint window decides).
  void CheckHintMessage(const MSG& msg);
  void ForgetHintControl(TControl* c);
  // A mouse move over a control: the hint pause starts (or the hint shows at
  // once for a pause of 0); another control hides the shown hint.
  void HintMouseMessage(TControl* control, TPoint screen);
  const std::string& Hint() const { return FHint; }
  void SetHint(const std::string& h) { FHint = h; }
  bool ShowHint() const { return FShowHint; }
  void SetShowHint(bool v) { FShowHint = v; }
  // Sends WM_SYSCOLORCHANGE / CM_SYSCOLORCHANGE to every control with a window.
  void NotifySysColorChange();
  HWND Handle();

  // Opens the application's help on a topic (through OnHelp; false without one).
  bool HelpContext(int32_t context) {
    bool callHelp = true;
    return OnHelp ? OnHelp(HELP_CONTEXT, context, callHelp) : false;
  }

  TMessageEvent OnMessage;
  TIdleEvent OnIdle;
  THelpEvent OnHelp;
  TNotifyEvent OnHint;

  // Internal.
  void ModalStarted() { ++FModalLevel; }
  void ModalFinished() { --FModalLevel; }
  void PumpQueue();

 private:
  void Idle();
  TCustomForm* FMainForm = nullptr;
  std::string FTitle;
  std::string FHint;
  bool FShowHint = true;
  TBiDiMode FBiDiMode = TBiDiMode::bdLeftToRight;
  int32_t FModalLevel = 0;
  TControl* FHintControl = nullptr;
  void* FHintWindowClass = nullptr;
  TControl* FHintPending = nullptr;
  TRect FHintCursorRect;
  HWND FHandle = 0;
};
TApplication* Application();

// Disables the top-level windows except `except` (for a modal window) and
// gives back what it disabled; EnableTaskWindows undoes it.
std::vector<HWND> DisableTaskWindows(HWND except);
void EnableTaskWindows(const std::vector<HWND>& list);

}  // namespace platform::gui
