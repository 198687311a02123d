/*
 * Runs the platform's message queue inside Qt's event loop and builds forms, the screen and the
 * application object on top of it. A wake posts one event to the pump, which drains the queue
 * through PumpQueue, paints, frees released forms and sets a Qt timer for the next window timer;
 * HandleMessage does the same one message at a time for the main and modal loops. Forms enter the
 * screen's list when constructed and leave it when destroyed. TApplication::Initialize must come
 * first, since the pumping methods return at once while gPump is null.
 */
#include "platform/gui/forms.h"

#include <QApplication>
#include <QCursor>
#include <QPixmap>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>

#include "platform/clock.h"
#include "platform/gui/actnlist.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/window.h"
#include "platform/wintimer.h"

namespace platform::gui {

// ---- The pump: our queue inside Qt's loop ------------------------------------------

namespace {

// Qt leaves the numbers from QEvent::User upwards to programs, so this type cannot collide with
// Qt's own events.
const QEvent::Type kPumpEvent = static_cast<QEvent::Type>(QEvent::User + 0x4B1);

// Turns wakes from the message queue, and the due time of the next window timer, into calls of
// PumpQueue on the thread of Qt's loop.
class TPump : public QObject {
 public:
  TPump() {
    FTimer.setSingleShot(true);
    QObject::connect(&FTimer, &QTimer::timeout, [this]() { Application()->PumpQueue(); });
  }
  // Any thread.
  void Wake() {
    // The exchange folds many wakes into one: only the caller that finds the flag false posts an
    // event, the rest rely on the event already under way. postEvent may be called from any
    // thread, and Qt deletes the event after delivery.
    if (!FPosted.exchange(true)) QCoreApplication::postEvent(this, new QEvent(kPumpEvent));
  }
  // Sets the Qt timer to the moment the next window timer is due; a negative delay means there is
  // none to wait for.
  void ArmTimer() {
    int64_t ms = platform::NextTimerDelayMs();
    if (ms < 0) {
      FTimer.stop();
      return;
    }
    // The delay is in the clock's virtual time and Qt needs real time. Rounding up avoids waking
    // just before the timer is due: 1,200,000 ns becomes 2 ms, not 1. The cap below keeps the
    // value within an int.
    int64_t realMs = (platform::VirtualToRealNs(ms * 1000000) + 999999) / 1000000;
    FTimer.start(static_cast<int>(std::min<int64_t>(realMs, 1 << 30)));
  }
  std::atomic<bool> FPosted{false};

 protected:
  bool event(QEvent* e) override {
    if (e->type() == kPumpEvent) {
      // Cleared before pumping, so that a message posted while PumpQueue runs posts a fresh event.
      // Cleared afterwards, that wake would be lost.
      FPosted = false;
      Application()->PumpQueue();
      return true;
    }
    return QObject::event(e);
  }

 private:
  QTimer FTimer;
};

TPump* gPump = nullptr;
// Set by Terminate or by reading WM_QUIT and not cleared again, so a modal loop started later is
// cancelled after its first message.
bool gTerminated = false;
// Released forms waiting to be deleted. A form must be in here at most once, since each entry
// leads to a delete; the places that add one search the list first, and the destructor removes its
// own entry.
std::vector<TCustomForm*> gPendingFree;

// Takes the entry off the list before freeing it and looks at the list afresh each round, because
// an OnDestroy handler may release or delete further forms and so change the list.
void FreePending() {
  while (!gPendingFree.empty()) {
    TCustomForm* f = gPendingFree.back();
    gPendingFree.pop_back();
    f->Free();
  }
}

// Tab moves the focus unless the control wants it.
bool DialogKey(MSG& m) {
  if (m.message != WM_KEYDOWN || m.wParam != VK_TAB) return false;
  TWinControl* c = FindControl(m.hwnd);
  if (!c) return false;
  // The focused control says through its dialog code whether it wants Tab for itself, as an editor
  // that inserts tabs would. Otherwise its form gets CM_DIALOGKEY, and a result other than 0 means
  // the key is used up.
  LRESULT code = c->Perform(WM_GETDLGCODE, m.wParam, 0);
  if (code & (DLGC_WANTTAB | DLGC_WANTALLKEYS)) return false;
  TCustomForm* f = c->ParentForm();
  if (!f) return false;
  return f->Perform(CM_DIALOGKEY, m.wParam, m.lParam) != 0;
}

}  // namespace

// ---- TScreen and TMouse --------------------------------------------------------------

TScreen* Screen() {
  static TScreen s;
  return &s;
}

TMouse* Mouse() {
  static TMouse m;
  return &m;
}

uint32_t TMouse::WheelScrollLines() const {
  // The default of three lines stands if the system call leaves n untouched.
  uint32_t n = 3;
  SystemParametersInfo(SPI_GETWHEELSCROLLLINES, 0, &n);
  return n;
}

TPoint TMouse::CursorPos() const {
  TPoint p;
  GetCursorPos(p);
  return p;
}

TWinControl* TScreen::ActiveControl() const { return FActiveForm ? FActiveForm->ActiveControl() : nullptr; }

// Makes f the active form, or none when null. FActiveForm changes before either form is told, so
// handlers already see the new state.
void TScreen::SetActiveForm(TCustomForm* f) {
  if (f == FActiveForm) return;
  TCustomForm* old = FActiveForm;
  FActiveForm = f;
  if (old) old->SetActive(false);
  // The old form's deactivate handler may have activated yet another form; then f is no longer the
  // active one and must not be told that it is.
  if (f && FActiveForm == f) f->SetActive(true);
}

void TScreen::AddForm(TCustomForm* f) { FForms.push_back(f); }

void TScreen::RemoveForm(TCustomForm* f) {
  FForms.erase(std::remove(FForms.begin(), FForms.end(), f), FForms.end());
  // Only the pointer is cleared, with no deactivate message, because the form is being destroyed.
  if (FActiveForm == f) FActiveForm = nullptr;
}

void TScreen::SetCursor(TCursor c) {
  FCursor = c;
  if (QGuiApplication::instance()) {
    // Qt keeps override cursors on a stack. Taking the previous one off before pushing the next
    // keeps this method's share at one entry, so a single return to crDefault is enough to show
    // the widgets' own cursors again.
    QGuiApplication::restoreOverrideCursor();
    if (c != crDefault) {
      Qt::CursorShape shape = Qt::ArrowCursor;
      if (c == crHourGlass || c == crSQLWait) shape = Qt::WaitCursor;
      if (c == crAppStart) shape = Qt::BusyCursor;
      QGuiApplication::setOverrideCursor(QCursor(shape));
    }
  }
}

void TScreen::SetCustomCursor(TCursor id, const std::string& path, int32_t hotX, int32_t hotY) {
  // An id has one entry at most, so setting it again replaces the earlier picture. The path is
  // only stored here; the file is read when ApplyCursor uses the cursor.
  FCustom.erase(std::remove_if(FCustom.begin(), FCustom.end(), [&](auto& c) { return c.Id == id; }), FCustom.end());
  FCustom.push_back(TCustomCursor{id, path, nullptr, hotX, hotY});
}

void TScreen::SetCustomCursor(TCursor id, TBitmap& picture, int32_t hotX, int32_t hotY) {
  FCustom.erase(std::remove_if(FCustom.begin(), FCustom.end(), [&](auto& c) { return c.Id == id; }), FCustom.end());
  // The entry holds a bitmap of its own, so the caller's need not outlive this call.
  auto copy = std::make_shared<TBitmap>();
  copy->Assign(picture);
  FCustom.push_back(TCustomCursor{id, std::string(), std::move(copy), hotX, hotY});
}

bool TScreen::HasCursor(TCursor id) const {
  // Ids from crSizeAll up to 0 count as built in; others exist only once SetCustomCursor has
  // registered them.
  if (id <= 0 && id >= crSizeAll) return true;
  return std::any_of(FCustom.begin(), FCustom.end(), [&](auto& c) { return c.Id == id; });
}

namespace {

// A picture as a cursor image: its clFuchsia pixels see-through.
QPixmap CursorPixmap(TBitmap& picture) {
  QImage image(picture.Width(), picture.Height(), QImage::Format_ARGB32);
  const TColor key = ColorToRGB(clFuchsia);
  for (int32_t y = 0; y < picture.Height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int32_t x = 0; x < picture.Width(); ++x) {
      const TColor c = ColorToRGB(picture.Canvas().Pixel(x, y));
      // A pixel of 0 has zero alpha and is see-through, while qRgb sets full alpha. Both colours
      // went through ColorToRGB first, so they compare as plain RGB values.
      line[x] = c == key ? 0 : qRgb(GetRValue(c), GetGValue(c), GetBValue(c));
    }
  }
  return QPixmap::fromImage(image);
}

}  // namespace

void TScreen::ApplyCursorPicture(HWND wnd, TBitmap& picture, int32_t hotX, int32_t hotY) {
  TWindowData* d = FindWindowData(wnd);
  if (!d || picture.Empty()) return;
  d->widget->setCursor(QCursor(CursorPixmap(picture), hotX, hotY));
}

TRect TScreen::WorkAreaRect() const {
  TRect r;
  SystemParametersInfo(SPI_GETWORKAREA, 0, &r);
  return r;
}

// Picks the Qt shape for the id first, then lets a custom cursor with the same id take its place.
// An id that is neither built in nor registered gets the arrow.
void TScreen::ApplyCursor(HWND wnd, TCursor c) {
  TWindowData* d = FindWindowData(wnd);
  if (!d) return;
  Qt::CursorShape shape = Qt::ArrowCursor;
  switch (c) {
    case crNone: shape = Qt::BlankCursor; break;
    case crCross: shape = Qt::CrossCursor; break;
    case crIBeam: shape = Qt::IBeamCursor; break;
    case crSizeNESW: shape = Qt::SizeBDiagCursor; break;
    case crSizeNS: shape = Qt::SizeVerCursor; break;
    case crSizeNWSE: shape = Qt::SizeFDiagCursor; break;
    case crSizeWE: shape = Qt::SizeHorCursor; break;
    case crUpArrow: shape = Qt::UpArrowCursor; break;
    case crHourGlass: case crSQLWait: shape = Qt::WaitCursor; break;
    case crDrag: case crMultiDrag: shape = Qt::DragCopyCursor; break;
    case crNoDrop: case crNo: shape = Qt::ForbiddenCursor; break;
    case crHSplit: shape = Qt::SplitHCursor; break;
    case crVSplit: shape = Qt::SplitVCursor; break;
    case crAppStart: shape = Qt::BusyCursor; break;
    case crHelp: shape = Qt::WhatsThisCursor; break;
    case crHandPoint: shape = Qt::PointingHandCursor; break;
    case crSizeAll: shape = Qt::SizeAllCursor; break;
    default: break;
  }
  for (TCustomCursor& custom : FCustom) {
    if (custom.Id != c) continue;
    QPixmap pm = custom.Picture ? CursorPixmap(*custom.Picture) : QPixmap(QString::fromUtf8(custom.Path.c_str()));
    // A null pixmap, as from a file that cannot be loaded, does not end the search; without a
    // usable picture the shape chosen above is set.
    if (!pm.isNull()) {
      d->widget->setCursor(QCursor(pm, custom.HotX, custom.HotY));
      return;
    }
  }
  d->widget->setCursor(QCursor(shape));
}

// ---- Task windows ----------------------------------------------------------------------

std::vector<HWND> DisableTaskWindows(HWND except) {
  std::vector<HWND> list;
  for (int i = 0; i < Screen()->FormCount(); ++i) {
    TCustomForm* f = Screen()->Forms(i);
    if (!f->HandleAllocated() || f->Parent()) continue;
    HWND h = f->Handle();
    if (h == except || !IsWindowVisible(h) || !IsWindowEnabled(h)) continue;
    EnableWindow(h, false);
    list.push_back(h);
  }
  return list;
}

void EnableTaskWindows(const std::vector<HWND>& list) {
  // A form may have lost its window while the dialog was open, so handles without window data are
  // passed over.
  for (HWND h : list)
    if (FindWindowData(h)) EnableWindow(h, true);
}

// ---- TCustomForm -------------------------------------------------------------------------

TCustomForm::TCustomForm(TComponent* owner) : TWinControl(owner) {
  SetVisible(false);
  SetParentColor(false);
  SetColor(clBtnFace);
  SetControlStyle(ControlStyle() | csAcceptsControls);
  TControl::SetBounds(0, 0, 320, 240);
  Screen()->AddForm(this);
}

// Free has already run OnDestroy while the object was whole; the flag keeps it from running twice.
// On a plain delete it runs here, when the derived parts of the form are already gone.
TCustomForm::~TCustomForm() {
  if (!FDestroyFired) {
    FDestroyFired = true;
    DoDestroy();
  }
  gPendingFree.erase(std::remove(gPendingFree.begin(), gPendingFree.end(), this), gPendingFree.end());
  Screen()->RemoveForm(this);
  if (Application()->MainForm() == this) Application()->SetMainForm(nullptr);
  DestroyHandle();
}

void TCustomForm::AfterConstruction() {
  if (FCreated) return;
  // Set before DoCreate, so a second call does nothing, even one made from inside OnCreate.
  FCreated = true;
  DoCreate();
}

void TCustomForm::BeforeDestruction() {
  if (FDestroyFired) return;
  FDestroyFired = true;
  Destroying();
  DoDestroy();
}

// Deletes the form, so the caller must not touch it afterwards. From a handler of the form itself
// use Release, which puts the deletion off.
void TCustomForm::Free() {
  BeforeDestruction();
  delete this;
}

void TCustomForm::DoCreate() {
  if (OnCreate) OnCreate(this);
}
void TCustomForm::DoDestroy() {
  if (OnDestroy) OnDestroy(this);
}
void TCustomForm::DoShow() {
  if (OnShow) OnShow(this);
}
void TCustomForm::DoHide() {
  if (OnHide) OnHide(this);
}
void TCustomForm::DoClose(TCloseAction& action) {
  if (OnClose) OnClose(this, action);
}
void TCustomForm::Activate() {
  if (OnActivate) OnActivate(this);
}
void TCustomForm::Deactivate() {
  if (OnDeactivate) OnDeactivate(this);
}

void TCustomForm::SetActive(bool active) {
  if (active == FActive) return;
  FActive = active;
  Perform(active ? CM_ACTIVATE : CM_DEACTIVATE, 0, 0);
  if (active && HandleAllocated() && Showing()) {
    // The remembered control gets the focus if it can take it. Otherwise the form takes it, unless
    // the focus is already on a control inside the form.
    if (FActiveControl && FActiveControl->CanFocus())
      platform::gui::SetFocus(FActiveControl->Handle());
    else if (!GetFocus() || !ContainsControl(FindControl(GetFocus())))
      platform::gui::SetFocus(Handle());
  }
}

void TCustomForm::CreateParams(TCreateParams& p) {
  TWinControl::CreateParams(p);
  p.WinClassName = "TForm";
  // A form placed in a parent keeps the child style built by TWinControl; from here on that style
  // is replaced by a top-level one.
  if (Parent()) return;
  p.Style = WS_CLIPCHILDREN;
  switch (FBorderStyle) {
    case TBorderStyle::bsNone: p.Style |= WS_POPUP; break;
    case TBorderStyle::bsSingle:
    case TBorderStyle::bsToolWindow: p.Style |= WS_CAPTION | WS_BORDER; break;
    case TBorderStyle::bsDialog: p.Style |= WS_POPUP | WS_CAPTION | WS_DLGFRAME; break;
    default: p.Style |= WS_CAPTION | WS_THICKFRAME; break;
  }
  if (FBorderIcons & biSystemMenu) p.Style |= WS_SYSMENU;
  if (FBorderIcons & biMinimize) p.Style |= WS_MINIMIZEBOX;
  if (FBorderIcons & biMaximize) p.Style |= WS_MAXIMIZEBOX;
  if (!Enabled()) p.Style |= WS_DISABLED;
  // bsSizeToolWin took the default branch above, so it ends up with a sizing frame and the tool
  // window style together.
  if (FBorderStyle == TBorderStyle::bsToolWindow || FBorderStyle == TBorderStyle::bsSizeToolWin)
    p.ExStyle |= WS_EX_TOOLWINDOW;
  if (FFormStyle == TFormStyle::fsStayOnTop) p.ExStyle |= WS_EX_TOPMOST;
  p.WndParent = 0;
  if (auto* ownerForm = dynamic_cast<TCustomForm*>(Owner())) p.WndParent = ownerForm->Handle();
}

TRect TCustomForm::ClientRect() const { return TWinControl::ClientRect(); }

// Carries out a change of visibility on the window. Showing runs OnShow, then sets the position,
// then shows the window, so the form does not appear in one place and jump to another. Hiding runs
// OnHide while the window is still up.
void TCustomForm::ShowTopLevel(bool show) {
  if (Parent()) {
    UpdateShowing();
    return;
  }
  if (show) {
    HandleNeeded();
    TWindowData* d = WindowData();
    if (!d) return;
    // While this is set Showing() answers true, though the window is still hidden. FocusControl
    // asks TWinControl::Showing instead, so a focus it is asked for in OnShow is only remembered
    // in FActiveControl and applied at the end of this method.
    FInOnShow = true;
    try {
      DoShow();
    } catch (...) {
      FInOnShow = false;
      throw;
    }
    FInOnShow = false;
    // OnShow may have hidden the form or destroyed its window; then nothing is left to show. The
    // window data is fetched anew for the same reason.
    if (!HandleAllocated() || !Visible()) return;
    d = WindowData();
    if (FMinWidth || FMinHeight) d->widget->setMinimumSize(FMinWidth, FMinHeight);
    if (FPosition == TPosition::poScreenCenter || FPosition == TPosition::poDesktopCenter ||
        (FPosition == TPosition::poMainFormCenter && !Application()->MainForm())) {
      TRect s = GetDesktopRect();
      // Half of the spare room goes on each side: a 320 by 240 form on a desktop of 1920 by 1080
      // at 0,0 lands at 800,420.
      SetBounds(s.Left + (s.Width() - Width()) / 2, s.Top + (s.Height() - Height()) / 2, Width(), Height());
    } else if (FPosition == TPosition::poMainFormCenter || FPosition == TPosition::poOwnerFormCenter) {
      TCustomForm* ref = FPosition == TPosition::poOwnerFormCenter ? dynamic_cast<TCustomForm*>(Owner()) : nullptr;
      // An owner that is not a form, or no owner at all, falls back to the main form. With no
      // reference form, or when that is this form, the position stays as it is.
      if (!ref) ref = Application()->MainForm();
      if (ref && ref != this)
        SetBounds(ref->Left() + (ref->Width() - Width()) / 2, ref->Top() + (ref->Height() - Height()) / 2, Width(),
                  Height());
    }
    int cmd = FWindowState == TWindowState::wsMaximized   ? SW_MAXIMIZE
              : FWindowState == TWindowState::wsMinimized ? SW_MINIMIZE
                                                          : SW_SHOW;
    ShowWindow(Handle(), cmd);
    FShownOnce = true;
    SetForegroundWindow(Handle());
    // Handles the messages queued by showing and activating before the focus is checked below.
    Application()->PumpQueue();
    // The control focused while the window was hidden (in OnShow) gets the
    // focus now that it is shown, whether or not the form was activated.
    if (HandleAllocated() && TWinControl::Showing() && FActiveControl && FActiveControl != this &&
        ContainsControl(FActiveControl) && FActiveControl->CanFocus() && GetFocus() != FActiveControl->Handle())
      platform::gui::SetFocus(FActiveControl->Handle());
  } else {
    if (!HandleAllocated()) return;
    DoHide();
    if (!HandleAllocated()) return;
    ShowWindow(Handle(), SW_HIDE);
    if (Screen()->ActiveForm() == this) {
      TCustomForm* next = nullptr;
      // The activation passes to the last visible form in the screen's list, or to none.
      for (int i = Screen()->FormCount() - 1; i >= 0; --i) {
        TCustomForm* f = Screen()->Forms(i);
        if (f != this && f->Visible() && f->HandleAllocated()) {
          next = f;
          break;
        }
      }
      Screen()->SetActiveForm(next);
    }
  }
}

void TCustomForm::Show() {
  SetVisible(true);
  BringToFront();
}

void TCustomForm::Hide() { SetVisible(false); }

void TCustomForm::BringToFront() {
  if (Parent()) {
    TControl::BringToFront();
    return;
  }
  if (HandleAllocated() && Visible()) SetForegroundWindow(Handle());
}

// Shows the form and runs a message loop of its own until FModalResult is set and the form agrees
// to close. The form must be hidden and enabled at the start. It is hidden at the end, not freed,
// so the caller can still read its controls.
TModalResult TCustomForm::ShowModal() {
  if (Visible() || FModal) throw EInvalidOperation("Cannot make a visible window modal");
  if (!Enabled()) throw EInvalidOperation("Cannot make a disabled window modal");
  ReleaseCapture();
  TCustomForm* previous = Screen()->ActiveForm();
  Application()->ModalStarted();
  HandleNeeded();
  std::vector<HWND> disabled = DisableTaskWindows(Handle());
  FModal = true;
  // Clears the result of an earlier run, which would otherwise end the loop after the first
  // message.
  FModalResult = mrNone;
  try {
    Show();
    while (true) {
      Application()->HandleMessage();
      if (Application()->Terminated()) FModalResult = mrCancel;
      if (FModalResult != mrNone) {
        // Closing a modal form asks as Close does.
        if (!CloseQuery()) {
          FModalResult = mrNone;
          continue;
        }
        TCloseAction action = TCloseAction::caHide;
        DoClose(action);
        // Only caNone is looked at: it withdraws the result and the loop goes on. With another
        // action the form is just hidden, so caFree does not release a modal form.
        if (action == TCloseAction::caNone) {
          FModalResult = mrNone;
          continue;
        }
        break;
      }
    }
  } catch (...) {
    FModal = false;
    EnableTaskWindows(disabled);
    Application()->ModalFinished();
    throw;
  }
  TModalResult result = FModalResult;
  FModal = false;
  // The other windows are enabled before this one hides, so that the activation can pass to one
  // able to take it.
  EnableTaskWindows(disabled);
  Hide();
  Application()->ModalFinished();
  if (previous && previous != this && previous->HandleAllocated() && previous->Visible())
    SetForegroundWindow(previous->Handle());
  return result;
}

bool TCustomForm::CloseQuery() {
  bool can = true;
  if (OnCloseQuery) OnCloseQuery(this, can);
  return can;
}

void TCustomForm::Close() {
  // A modal form only records the result here. ShowModal then asks CloseQuery and runs DoClose, so
  // calling them here as well would ask the user twice.
  if (FModal) {
    FModalResult = mrCancel;
    return;
  }
  if (!CloseQuery()) return;
  TCloseAction action = TCloseAction::caHide;
  DoClose(action);
  if (action == TCloseAction::caNone) return;
  // Closing the main form ends the program whatever the action, unless it was caNone, which has
  // returned above.
  if (Application()->MainForm() == this) {
    Application()->Terminate();
    Hide();
    return;
  }
  switch (action) {
    case TCloseAction::caHide: Hide(); break;
    case TCloseAction::caMinimize: SetWindowState(TWindowState::wsMinimized); break;
    case TCloseAction::caFree: Release(); break;
    default: break;
  }
}

// Frees the form later, so it can be called from the form's own handlers. With a window the
// request travels as CM_RELEASE behind the messages already queued; without one the form joins the
// list directly, and the wake makes the pump empty it even if no message comes.
void TCustomForm::Release() {
  if (HandleAllocated())
    platform::PostMessage(Handle(), CM_RELEASE, 0, 0);
  else if (std::find(gPendingFree.begin(), gPendingFree.end(), this) == gPendingFree.end())
    gPendingFree.push_back(this);
  if (gPump) gPump->Wake();
}

void TCustomForm::SetActiveControl(TWinControl* c) {
  if (c == FActiveControl) return;
  // The control must lie within this form; null is allowed and clears the choice. Unless the form
  // is active and showing, the control is only remembered until the form gets the focus.
  if (c && !ContainsControl(c)) throw EInvalidOperation("Invalid active control");
  if (c && FActive && Showing() && c->CanFocus())
    FocusControl(c);
  else
    FActiveControl = c;
}

bool TCustomForm::Showing() const { return FInOnShow || TWinControl::Showing(); }

void TCustomForm::FocusControl(TWinControl* c) {
  if (!c) return;
  if (!HandleAllocated() || !TWinControl::Showing()) {
    FActiveControl = c;
    return;
  }
  platform::gui::SetFocus(c->Handle());
}

bool TCustomForm::SetFocusedControl(TWinControl* c) {
  if (c == FActiveControl) return true;
  TWinControl* old = FActiveControl;
  // Changed before CM_EXIT is sent: if the exit handler moves the focus on, FActiveControl no
  // longer equals c and the CM_ENTER below is left out. The old control is told only while it
  // still belongs to the form.
  FActiveControl = c;
  if (old && ContainsControl(old)) old->Perform(CM_EXIT, 0, 0);
  if (c && FActiveControl == c) c->Perform(CM_ENTER, 0, 0);
  return true;
}

void TCustomForm::SelectNext(TWinControl* cur, bool goForward, bool checkTabStop) {
  TWinControl* next = FindNextControl(cur, goForward, checkTabStop, false);
  if (next) next->SetFocus();
}

void TCustomForm::SetBorderStyle(TBorderStyle s) {
  if (s == FBorderStyle) return;
  FBorderStyle = s;
  if (HandleAllocated() && !Parent()) {
    TWindowData* d = WindowData();
    Qt::WindowFlags f = d->widget->windowFlags();
    f.setFlag(Qt::FramelessWindowHint, s == TBorderStyle::bsNone);
    f.setFlag(Qt::Tool, s == TBorderStyle::bsToolWindow || s == TBorderStyle::bsSizeToolWin);
    // Qt hides a widget when its window flags change, so a visible form has to be shown again.
    bool vis = d->widget->isVisible();
    d->widget->setWindowFlags(f);
    if (vis) d->widget->show();
  }
}

void TCustomForm::SetFormStyle(TFormStyle s) {
  if (s == FFormStyle) return;
  FFormStyle = s;
  if (HandleAllocated() && !Parent()) {
    TWindowData* d = WindowData();
    bool vis = d->widget->isVisible();
    d->widget->setWindowFlag(Qt::WindowStaysOnTopHint, s == TFormStyle::fsStayOnTop);
    if (vis) d->widget->show();
  }
}

void TCustomForm::SetWindowState(TWindowState s) {
  if (s == FWindowState) return;
  // Saved only when leaving the normal state. Going from maximized to minimized keeps the earlier
  // rectangle, so a later return to normal restores the right size.
  if (FWindowState == TWindowState::wsNormal) FNormalBounds = BoundsRect();
  FWindowState = s;
  if (HandleAllocated() && Visible())
    ShowWindow(Handle(), s == TWindowState::wsMaximized   ? SW_MAXIMIZE
                         : s == TWindowState::wsMinimized ? SW_MINIMIZE
                                                          : SW_RESTORE);
  if (s == TWindowState::wsNormal && !FNormalBounds.IsEmpty()) SetBoundsRect(FNormalBounds);
}

void TCustomForm::SetBounds(int32_t left, int32_t top, int32_t width, int32_t height) {
  TWinControl::SetBounds(left, top, std::max(width, FMinWidth), std::max(height, FMinHeight));
}

// Sets the bounds for the normal state: at once when the form is in it, otherwise kept for
// SetWindowState to apply on return.
void TCustomForm::SetNormalBounds(const TRect& r) {
  if (FWindowState == TWindowState::wsNormal)
    SetBoundsRect(r);
  else
    FNormalBounds = r;
}

void TCustomForm::SetConstraints(int32_t minWidth, int32_t minHeight) {
  FMinWidth = minWidth;
  FMinHeight = minHeight;
  if (HandleAllocated() && !Parent()) WindowData()->widget->setMinimumSize(minWidth, minHeight);
  // A form already smaller than the new minimum grows: with a minimum of 400 by 300, one of 320 by
  // 240 becomes 400 by 300.
  if (Width() < minWidth || Height() < minHeight)
    SetBounds(Left(), Top(), std::max(Width(), minWidth), std::max(Height(), minHeight));
}

void TCustomForm::Dispatch(TMessage& m) {
  switch (m.Msg) {
    case platform::WM_CLOSE: Close(); return;
    case CM_RELEASE:
      // Release may have been called more than once, which posts several messages; the form still
      // goes on the list once. It is freed after dispatch, not here, where its own method is still
      // running.
      if (std::find(gPendingFree.begin(), gPendingFree.end(), this) == gPendingFree.end())
        gPendingFree.push_back(this);
      return;
    case CM_ACTIVATE: Activate(); return;
    case CM_DEACTIVATE: Deactivate(); return;
    case CM_VISIBLECHANGED: ShowTopLevel(Visible()); return;
    case CM_DIALOGKEY:
      if (m.WParam == VK_TAB) {
        // GetKeyState is negative while a key is down, so without Shift the focus moves forward
        // and with Shift backward. The result of 1 tells DialogKey that Tab is used up.
        SelectNext(FActiveControl, GetKeyState(VK_SHIFT) >= 0, true);
        m.Result = 1;
        return;
      }
      m.Result = 0;
      return;
    case WM_SETFOCUS:
      // The form's window hands the focus on to the remembered control. The test against this
      // keeps it from handing the focus to itself without end.
      if (FActiveControl && FActiveControl != this && FActiveControl->CanFocus() && FActiveControl->HandleAllocated()) {
        platform::gui::SetFocus(FActiveControl->Handle());
        return;
      }
      DefaultHandler(m);
      return;
    default: TWinControl::Dispatch(m); return;
  }
}

// ---- TApplication ------------------------------------------------------------------------

TApplication* Application() {
  // Created on first use and not deleted, so it is still there for forms destroyed late in the
  // program's exit.
  static TApplication* app = new TApplication();
  return app;
}

TApplication::TApplication() : TComponent(nullptr) {}
TApplication::~TApplication() = default;

bool TApplication::Initialized() const { return gPump != nullptr; }

void TApplication::Initialize(int argc, char** argv) {
  if (gPump) return;
  if (!QApplication::instance()) {
    // QApplication keeps references to argc and argv, so they must last as long as it does, hence
    // the statics. Only the program name is passed on, which keeps Qt from reading the program's
    // own options.
    static int sArgc = 1;
    static char sName[] = "kestrel";
    static char* sArgv[] = {sName, nullptr};
    if (argc > 0 && argv) {
      sArgc = 1;
      sArgv[0] = argv[0];
    }
    new QApplication(sArgc, sArgv);
  }
  QApplication::setQuitOnLastWindowClosed(false);
  gPump = new TPump();
  platform::EnsureMessageQueue();
  TPump* pump = gPump;
  platform::SetMessageQueueWakeCallback([pump]() { pump->Wake(); });
  detail::gSchedulePump = [pump]() { pump->Wake(); };
  detail::gHintMouseHook = [this](TControl* c, TPoint p) { HintMouseMessage(c, p); };
  // Decides whether an input message is used up before it reaches its control. The order is the
  // priority: OnMessage, the message hooks, shortcuts, then Tab, each asked only if none before it
  // handled the message. The hint code sees them all.
  detail::gInputHook = [this](MSG& m) {
    bool handled = false;
    CheckHintMessage(m);
    if (OnMessage) OnMessage(m, handled);
    if (!handled) handled = detail::RunMessageHooks(m);
    if (!handled) handled = detail::HandleShortCut(m);
    if (!handled) handled = DialogKey(m);
    return handled;
  };
}

void TApplication::PumpQueue() {
  if (!gPump) return;
  MSG msg;
  // Limits one round, so that handlers which keep posting messages cannot shut out Qt's own
  // events. When the budget runs out, the wake below continues in a later event.
  int budget = 10000;
  while (budget-- > 0 && platform::PeekMessage(&msg, 0, 0, 0, platform::PM_REMOVE)) {
    if (msg.message == platform::WM_QUIT) {
      gTerminated = true;
      break;
    }
    bool handled = false;
    if (OnMessage) OnMessage(msg, handled);
    if (!handled) handled = detail::RunMessageHooks(msg);
    if (!handled) {
      platform::TranslateMessage(&msg);
      platform::DispatchMessage(&msg);
    }
    // The message has been dispatched by now, so a form that asked for its release in the handler
    // is no longer needed by it.
    FreePending();
  }
  if (budget <= 0) gPump->Wake();
  detail::PaintPendingWindows();
  FreePending();
  // Comes last because handlers and painting may have started or stopped timers.
  gPump->ArmTimer();
}

void TApplication::ProcessMessages() {
  if (!gPump) return;
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  PumpQueue();
}

// Handles one queued message and returns, so that the calling loop can test its condition. With an
// empty queue it paints, runs the idle work and sleeps until Qt has an event.
void TApplication::HandleMessage() {
  if (!gPump) return;
  MSG msg;
  if (platform::PeekMessage(&msg, 0, 0, 0, platform::PM_REMOVE)) {
    if (msg.message == platform::WM_QUIT) {
      gTerminated = true;
      return;
    }
    bool handled = false;
    if (OnMessage) OnMessage(msg, handled);
    if (!handled) handled = detail::RunMessageHooks(msg);
    if (!handled) {
      platform::TranslateMessage(&msg);
      platform::DispatchMessage(&msg);
    }
    FreePending();
    return;
  }
  detail::PaintPendingWindows();
  FreePending();
  // Must be set before the wait below, or a window timer falling due would not end it.
  gPump->ArmTimer();
  Idle();
  QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

void TApplication::Idle() {
  bool done = true;
  detail::UpdateActionLists();
  if (OnIdle) OnIdle(this, done);
}

// Handles messages until pred holds, the application ends or the time is up. The result is a last
// call of pred, so a condition met just at the deadline still counts; pred must bear being called
// repeatedly.
bool TApplication::RunUntil(const std::function<bool()>& pred, uint32_t timeoutMs) {
  platform::TDeadline deadline(timeoutMs);
  QTimer wake;
  wake.setSingleShot(true);
  while (!pred() && !Terminated()) {
    if (deadline.Expired()) break;
    if (!deadline.Infinite()) {
      int64_t ns = deadline.RemainingRealNs();
      // This timer has no handler: its event alone ends the wait inside HandleMessage, so the
      // deadline is looked at in time. The rest is rounded up and at least 1 ms: 1,500,000 ns
      // gives 2.
      wake.start(static_cast<int>(std::max<int64_t>(1, (ns + 999999) / 1000000)));
    }
    HandleMessage();
  }
  return pred();
}

void TApplication::Run() {
  if (!gPump) Initialize();
  if (FMainForm) FMainForm->Show();
  while (!Terminated()) HandleMessage();
}

void TApplication::Terminate() {
  // The flag stops the loops at their next test, without waiting for WM_QUIT to be read.
  gTerminated = true;
  platform::PostQuitMessage(0);
}

bool TApplication::Terminated() const { return gTerminated; }


void TApplication::NotifySysColorChange() {
  for (int i = 0; i < Screen()->FormCount(); ++i) {
    // Walks each form's control tree with a stack of its own instead of recursion. Every control
    // gets the CM message, and those with a window get WM_SYSCOLORCHANGE too.
    std::vector<TControl*> stack{Screen()->Forms(i)};
    while (!stack.empty()) {
      TControl* c = stack.back();
      stack.pop_back();
      c->Perform(CM_SYSCOLORCHANGE, 0, 0);
      if (auto* w = dynamic_cast<TWinControl*>(c)) {
        if (w->HandleAllocated()) platform::SendMessage(w->Handle(), WM_SYSCOLORCHANGE, 0, 0);
        for (int k = 0; k < w->ControlCount(); ++k) stack.push_back(w->Controls(k));
      }
    }
  }
}

HWND TApplication::Handle() {
  // Made on first use; its procedure answers every message with 0.
  if (!FHandle) FHandle = platform::AllocateHWnd([](TMessage& m) { m.Result = 0; });
  return FHandle;
}

int32_t TApplication::MessageBox(const std::string& text, const std::string& caption, uint32_t flags) {
  // The box belongs to the active form, or else the main form; without a window there it has no
  // owner. An empty caption is replaced by the application's title.
  TCustomForm* owner = Screen()->ActiveForm() ? Screen()->ActiveForm() : FMainForm;
  HWND h = owner && owner->HandleAllocated() ? owner->Handle() : 0;
  return AppMessageBox(h, caption.empty() ? FTitle : caption, text, flags);
}

}  // namespace platform::gui
