// The window-side Windows calls of the graphical layer: message numbers and
// parameter helpers, window styles, painting (BeginPaint, InvalidateRect,
// ScrollWindow...), scroll bars, capture, focus and keyboard state. The
// message plumbing itself (handles, queues, Send/Post) is platform/messages.h.
#pragma once

#include <cstdint>

#include "platform/gui/graphics.h"
#include "platform/messages.h"

namespace platform::gui {

using platform::HWND;
using platform::LPARAM;
using platform::LRESULT;
using platform::TMessage;
using platform::UINT;
using platform::WPARAM;

// ---- Message numbers (besides those of platform/messages.h) ----------------
inline constexpr UINT WM_MOVE = 0x0003, WM_SIZE = 0x0005, WM_ACTIVATE = 0x0006, WM_SETFOCUS = 0x0007,
                      WM_KILLFOCUS = 0x0008, WM_ENABLE = 0x000A, WM_SETREDRAW = 0x000B, WM_SETTEXT = 0x000C,
                      WM_GETTEXT = 0x000D, WM_GETTEXTLENGTH = 0x000E, WM_PAINT = 0x000F,
                      WM_ERASEBKGND = 0x0014, WM_SYSCOLORCHANGE = 0x0015, WM_SHOWWINDOW = 0x0018,
                      WM_ACTIVATEAPP = 0x001C, WM_CANCELMODE = 0x001F, WM_SETCURSOR = 0x0020,
                      WM_MOUSEACTIVATE = 0x0021, WM_GETMINMAXINFO = 0x0024, WM_SETFONT = 0x0030,
                      WM_GETFONT = 0x0031, WM_WINDOWPOSCHANGING = 0x0046, WM_WINDOWPOSCHANGED = 0x0047,
                      WM_NOTIFY = 0x004E, WM_CONTEXTMENU = 0x007B, WM_STYLECHANGED = 0x007D,
                      WM_NCCREATE = 0x0081, WM_NCCALCSIZE = 0x0083, WM_NCHITTEST = 0x0084,
                      WM_NCPAINT = 0x0085, WM_NCACTIVATE = 0x0086, WM_GETDLGCODE = 0x0087,
                      WM_NCMOUSEMOVE = 0x00A0, WM_NCLBUTTONDOWN = 0x00A1, WM_NCLBUTTONUP = 0x00A2,
                      WM_NCLBUTTONDBLCLK = 0x00A3, WM_NCRBUTTONDOWN = 0x00A4, WM_NCRBUTTONUP = 0x00A5,
                      WM_NCRBUTTONDBLCLK = 0x00A6, WM_NCMBUTTONDOWN = 0x00A7, WM_NCMBUTTONUP = 0x00A8,
                      WM_NCMBUTTONDBLCLK = 0x00A9, WM_KEYDOWN = 0x0100, WM_KEYUP = 0x0101, WM_CHAR = 0x0102,
                      WM_DEADCHAR = 0x0103, WM_SYSKEYDOWN = 0x0104, WM_SYSKEYUP = 0x0105, WM_SYSCHAR = 0x0106,
                      WM_COMMAND = 0x0111, WM_SYSCOMMAND = 0x0112, WM_HSCROLL = 0x0114, WM_VSCROLL = 0x0115,
                      WM_MOUSEMOVE = 0x0200, WM_LBUTTONDOWN = 0x0201, WM_LBUTTONUP = 0x0202,
                      WM_LBUTTONDBLCLK = 0x0203, WM_RBUTTONDOWN = 0x0204, WM_RBUTTONUP = 0x0205,
                      WM_RBUTTONDBLCLK = 0x0206, WM_MBUTTONDOWN = 0x0207, WM_MBUTTONUP = 0x0208,
                      WM_MBUTTONDBLCLK = 0x0209, WM_MOUSEWHEEL = 0x020A, WM_MOUSEHWHEEL = 0x020E,
                      WM_CAPTURECHANGED = 0x0215, WM_MOUSEHOVER = 0x02A1, WM_MOUSELEAVE = 0x02A3,
                      WM_CUT = 0x0300, WM_COPY = 0x0301, WM_PASTE = 0x0302, WM_CLEAR = 0x0303,
                      WM_UNDO = 0x0304, WM_PRINT = 0x0317, WM_PRINTCLIENT = 0x0318,
                      WM_THEMECHANGED = 0x031A;
inline constexpr UINT WM_MOUSEFIRST = WM_MOUSEMOVE, WM_MOUSELAST = WM_MBUTTONDBLCLK;
inline constexpr UINT WM_KEYFIRST = WM_KEYDOWN, WM_KEYLAST = 0x0108;

// Component messages of the control classes.
inline constexpr UINT CM_BASE = 0xB000;
inline constexpr UINT CM_ACTIVATE = CM_BASE + 0, CM_DEACTIVATE = CM_BASE + 1, CM_DIALOGKEY = CM_BASE + 5,
                      CM_DIALOGCHAR = CM_BASE + 6, CM_FOCUSCHANGED = CM_BASE + 7,
                      CM_PARENTFONTCHANGED = CM_BASE + 8, CM_PARENTCOLORCHANGED = CM_BASE + 9,
                      CM_HITTEST = CM_BASE + 10, CM_VISIBLECHANGED = CM_BASE + 11,
                      CM_ENABLEDCHANGED = CM_BASE + 12, CM_COLORCHANGED = CM_BASE + 13,
                      CM_FONTCHANGED = CM_BASE + 14, CM_CURSORCHANGED = CM_BASE + 15,
                      CM_CTL3DCHANGED = CM_BASE + 16, CM_TEXTCHANGED = CM_BASE + 18,
                      CM_MOUSEENTER = CM_BASE + 19, CM_MOUSELEAVE = CM_BASE + 20,
                      CM_SHOWINGCHANGED = CM_BASE + 25, CM_ENTER = CM_BASE + 26, CM_EXIT = CM_BASE + 27,
                      CM_WANTSPECIALKEY = CM_BASE + 30, CM_RELEASE = CM_BASE + 33,
                      CM_SHOWHINTCHANGED = CM_BASE + 34, CM_SYSCOLORCHANGE = CM_BASE + 36,
                      CM_CHILDKEY = CM_BASE + 46, CM_HINTSHOW = CM_BASE + 48, CM_RECREATEWND = CM_BASE + 51,
                      CM_INVALIDATE = CM_BASE + 52, CM_BORDERCHANGED = CM_BASE + 59,
                      CM_BIDIMODECHANGED = CM_BASE + 60, CM_HINTSHOWPAUSE = CM_BASE + 65,
                      CM_MOUSEWHEEL = CM_BASE + 67;

// ---- Parameter helpers -------------------------------------------------------
constexpr uint16_t LOWORD(uintptr_t v) { return static_cast<uint16_t>(v & 0xFFFF); }
constexpr uint16_t HIWORD(uintptr_t v) { return static_cast<uint16_t>((v >> 16) & 0xFFFF); }
constexpr LPARAM MAKELPARAM(int32_t lo, int32_t hi) {
  return static_cast<LPARAM>(static_cast<uint32_t>((lo & 0xFFFF) | ((hi & 0xFFFF) << 16)));
}
constexpr WPARAM MAKEWPARAM(int32_t lo, int32_t hi) {
  return static_cast<WPARAM>(static_cast<uint32_t>((lo & 0xFFFF) | ((hi & 0xFFFF) << 16)));
}
constexpr LRESULT MAKELRESULT(int32_t lo, int32_t hi) { return MAKELPARAM(lo, hi); }
constexpr int32_t GET_X_LPARAM(LPARAM l) { return static_cast<int16_t>(LOWORD(static_cast<uintptr_t>(l))); }
constexpr int32_t GET_Y_LPARAM(LPARAM l) { return static_cast<int16_t>(HIWORD(static_cast<uintptr_t>(l))); }
constexpr TPoint SmallPointToPoint(LPARAM l) { return {GET_X_LPARAM(l), GET_Y_LPARAM(l)}; }
constexpr LPARAM PointToLParam(TPoint p) { return MAKELPARAM(p.X, p.Y); }
constexpr int32_t GET_WHEEL_DELTA_WPARAM(WPARAM w) { return static_cast<int16_t>(HIWORD(w)); }
constexpr uint16_t GET_KEYSTATE_WPARAM(WPARAM w) { return LOWORD(w); }

// Mouse key states in wParam.
inline constexpr uint16_t MK_LBUTTON = 0x1, MK_RBUTTON = 0x2, MK_SHIFT = 0x4, MK_CONTROL = 0x8, MK_MBUTTON = 0x10;

// Hit-test codes.
inline constexpr int32_t HTERROR = -2, HTTRANSPARENT = -1, HTNOWHERE = 0, HTCLIENT = 1, HTCAPTION = 2,
                         HTHSCROLL = 6, HTVSCROLL = 7, HTBORDER = 18;

// Scroll bars.
inline constexpr int32_t SB_HORZ = 0, SB_VERT = 1, SB_CTL = 2, SB_BOTH = 3;
inline constexpr uint16_t SB_LINEUP = 0, SB_LINELEFT = 0, SB_LINEDOWN = 1, SB_LINERIGHT = 1, SB_PAGEUP = 2,
                          SB_PAGELEFT = 2, SB_PAGEDOWN = 3, SB_PAGERIGHT = 3, SB_THUMBPOSITION = 4,
                          SB_THUMBTRACK = 5, SB_TOP = 6, SB_LEFT = 6, SB_BOTTOM = 7, SB_RIGHT = 7,
                          SB_ENDSCROLL = 8;
inline constexpr uint32_t SIF_RANGE = 0x1, SIF_PAGE = 0x2, SIF_POS = 0x4, SIF_DISABLENOSCROLL = 0x8,
                          SIF_TRACKPOS = 0x10, SIF_ALL = 0x17;
inline constexpr uint32_t ESB_ENABLE_BOTH = 0, ESB_DISABLE_BOTH = 3;
struct SCROLLINFO {
  uint32_t cbSize = sizeof(SCROLLINFO);
  uint32_t fMask = 0;
  int32_t nMin = 0;
  int32_t nMax = 0;
  uint32_t nPage = 0;
  int32_t nPos = 0;
  int32_t nTrackPos = 0;
};

// Window styles.
inline constexpr uint32_t WS_POPUP = 0x80000000u, WS_CHILD = 0x40000000u, WS_VISIBLE = 0x10000000u,
                          WS_DISABLED = 0x08000000u, WS_CLIPSIBLINGS = 0x04000000u,
                          WS_CLIPCHILDREN = 0x02000000u, WS_CAPTION = 0x00C00000u, WS_BORDER = 0x00800000u,
                          WS_DLGFRAME = 0x00400000u, WS_VSCROLL = 0x00200000u, WS_HSCROLL = 0x00100000u,
                          WS_SYSMENU = 0x00080000u, WS_THICKFRAME = 0x00040000u, WS_MINIMIZEBOX = 0x00020000u,
                          WS_MAXIMIZEBOX = 0x00010000u, WS_TABSTOP = 0x00010000u;
// WS_EX_TRANSPARENT: a top-level window the mouse goes through (WindowFromPoint
// answers the window under it).
inline constexpr uint32_t WS_EX_TOPMOST = 0x8, WS_EX_TRANSPARENT = 0x20, WS_EX_TOOLWINDOW = 0x80, WS_EX_CLIENTEDGE = 0x200,
                          WS_EX_RIGHT = 0x1000, WS_EX_RTLREADING = 0x2000, WS_EX_LEFTSCROLLBAR = 0x4000,
                          WS_EX_NOACTIVATE = 0x08000000u;
inline constexpr uint32_t CS_VREDRAW = 0x1, CS_HREDRAW = 0x2, CS_DBLCLKS = 0x8;
inline constexpr int32_t GWL_STYLE = -16, GWL_EXSTYLE = -20;

// Dialog codes (WM_GETDLGCODE).
inline constexpr LRESULT DLGC_WANTARROWS = 0x1, DLGC_WANTTAB = 0x2, DLGC_WANTALLKEYS = 0x4,
                         DLGC_HASSETSEL = 0x8, DLGC_WANTCHARS = 0x80;

// Painting.
inline constexpr uint32_t RDW_INVALIDATE = 0x1, RDW_INTERNALPAINT = 0x2, RDW_ERASE = 0x4, RDW_VALIDATE = 0x8,
                          RDW_NOINTERNALPAINT = 0x10, RDW_NOERASE = 0x20, RDW_NOCHILDREN = 0x40,
                          RDW_ALLCHILDREN = 0x80, RDW_UPDATENOW = 0x100, RDW_ERASENOW = 0x200,
                          RDW_FRAME = 0x400, RDW_NOFRAME = 0x800;
inline constexpr uint32_t SW_SCROLLCHILDREN = 0x1, SW_INVALIDATE = 0x2, SW_ERASE = 0x4;
inline constexpr uint32_t PRF_CHECKVISIBLE = 0x1, PRF_NONCLIENT = 0x2, PRF_CLIENT = 0x4, PRF_ERASEBKGND = 0x8,
                          PRF_CHILDREN = 0x10;
struct PAINTSTRUCT {
  TCanvas* hdc = nullptr;
  bool fErase = false;
  TRect rcPaint;
};
// WM_NCCALCSIZE: lParam points to it; rgrc[0] is the window rectangle (in the
// parent's client coordinates) on entry and the client rectangle on return.
struct NCCALCSIZE_PARAMS {
  TRect rgrc[3];
  void* lppos = nullptr;
};

// ShowWindow / SetWindowPos.
inline constexpr int32_t SW_HIDE = 0, SW_SHOWNORMAL = 1, SW_SHOWMINIMIZED = 2, SW_MAXIMIZE = 3,
                         SW_SHOWNOACTIVATE = 4, SW_SHOW = 5, SW_MINIMIZE = 6, SW_SHOWNA = 8, SW_RESTORE = 9;
inline constexpr uint32_t SWP_NOSIZE = 0x1, SWP_NOMOVE = 0x2, SWP_NOZORDER = 0x4, SWP_NOREDRAW = 0x8,
                          SWP_NOACTIVATE = 0x10, SWP_FRAMECHANGED = 0x20, SWP_SHOWWINDOW = 0x40,
                          SWP_HIDEWINDOW = 0x80;
inline constexpr WPARAM SIZE_RESTORED = 0, SIZE_MINIMIZED = 1, SIZE_MAXIMIZED = 2;
inline constexpr WPARAM WA_INACTIVE = 0, WA_ACTIVE = 1, WA_CLICKACTIVE = 2;

// Virtual-key codes ('0'..'9' and 'A'..'Z' are their characters).
inline constexpr uint16_t VK_LBUTTON = 0x01, VK_RBUTTON = 0x02, VK_CANCEL = 0x03, VK_MBUTTON = 0x04,
                          VK_BACK = 0x08, VK_TAB = 0x09, VK_CLEAR = 0x0C, VK_RETURN = 0x0D, VK_SHIFT = 0x10,
                          VK_CONTROL = 0x11, VK_MENU = 0x12, VK_PAUSE = 0x13, VK_CAPITAL = 0x14,
                          VK_ESCAPE = 0x1B, VK_SPACE = 0x20, VK_PRIOR = 0x21, VK_NEXT = 0x22, VK_END = 0x23,
                          VK_HOME = 0x24, VK_LEFT = 0x25, VK_UP = 0x26, VK_RIGHT = 0x27, VK_DOWN = 0x28,
                          VK_SELECT = 0x29, VK_PRINT = 0x2A, VK_SNAPSHOT = 0x2C, VK_INSERT = 0x2D,
                          VK_DELETE = 0x2E, VK_HELP = 0x2F, VK_LWIN = 0x5B, VK_RWIN = 0x5C, VK_APPS = 0x5D,
                          VK_NUMPAD0 = 0x60, VK_MULTIPLY = 0x6A, VK_ADD = 0x6B, VK_SEPARATOR = 0x6C,
                          VK_SUBTRACT = 0x6D, VK_DECIMAL = 0x6E, VK_DIVIDE = 0x6F, VK_F1 = 0x70, VK_F10 = 0x79,
                          VK_F24 = 0x87, VK_NUMLOCK = 0x90, VK_SCROLL = 0x91, VK_LSHIFT = 0xA0,
                          VK_RSHIFT = 0xA1, VK_LCONTROL = 0xA2, VK_RCONTROL = 0xA3, VK_LMENU = 0xA4,
                          VK_RMENU = 0xA5, VK_OEM_1 = 0xBA, VK_OEM_PLUS = 0xBB, VK_OEM_COMMA = 0xBC,
                          VK_OEM_MINUS = 0xBD, VK_OEM_PERIOD = 0xBE, VK_OEM_2 = 0xBF, VK_OEM_3 = 0xC0,
                          VK_OEM_4 = 0xDB, VK_OEM_5 = 0xDC, VK_OEM_6 = 0xDD, VK_OEM_7 = 0xDE;

// ---- Window functions (GUI thread; hwnd must be a control's window) --------
bool InvalidateRect(HWND wnd, const TRect* rect, bool erase);
bool InvalidateRgn(HWND wnd, const TRegion* region, bool erase);
bool ValidateRect(HWND wnd, const TRect* rect);
// The bounding box of the update region (client coordinates); false when empty.
bool GetUpdateRect(HWND wnd, TRect* rect, bool erase);
int32_t GetUpdateRgn(HWND wnd, TRegion& region, bool erase);
// Paints now (WM_PAINT) when the window has an update region.
bool UpdateWindow(HWND wnd);
bool RedrawWindow(HWND wnd, const TRect* rect, const TRegion* region, uint32_t flags);
// Flat scroll bars: the bars of a window drawn flat (FSB_FLAT_MODE) or with
// flat buttons that have a thin 3-D edge (FSB_ENCARTA_MODE), per bar.
inline constexpr uint32_t WSB_PROP_VSTYLE = 0x100, WSB_PROP_HSTYLE = 0x200;
inline constexpr int32_t FSB_REGULAR_MODE = 0, FSB_ENCARTA_MODE = 1, FSB_FLAT_MODE = 2;
bool InitializeFlatSB(HWND wnd);
bool UninitializeFlatSB(HWND wnd);
bool FlatSB_SetScrollProp(HWND wnd, uint32_t index, int32_t value, bool redraw);
// The mode of a bar (WSB_PROP_VSTYLE or WSB_PROP_HSTYLE); false when the
// window has no flat scroll bars.
bool FlatSB_GetScrollProp(HWND wnd, uint32_t index, int32_t* value);
// The shape of a window (window coordinates; null: the whole window), and
// reading it back (NULLREGION when the window has no shape of its own).
bool SetWindowRgn(HWND wnd, const TRegion* region, bool redraw);
int32_t GetWindowRgn(HWND wnd, TRegion& region);
// Scrolls the client pixels inside rect (null: the client area) clipped by
// clip; the uncovered part becomes invalid. With a null rect child windows move too.
bool ScrollWindow(HWND wnd, int32_t dx, int32_t dy, const TRect* rect, const TRect* clip);
int32_t ScrollWindowEx(HWND wnd, int32_t dx, int32_t dy, const TRect* rect, const TRect* clip, TRegion* update,
                       TRect* updateRect, uint32_t flags);
// Sends WM_NCPAINT (when the frame is invalid) and WM_ERASEBKGND (when an
// erase is pending); the returned canvas is clipped to the update region,
// which becomes valid.
TCanvas* BeginPaint(HWND wnd, PAINTSTRUCT& ps);
bool EndPaint(HWND wnd, const PAINTSTRUCT& ps);
// Client-area and whole-window canvases; give them back with ReleaseDC.
TCanvas* GetDC(HWND wnd);
TCanvas* GetWindowDC(HWND wnd);
int32_t ReleaseDC(HWND wnd, TCanvas* dc);

bool GetClientRect(HWND wnd, TRect& rect);
bool GetWindowRect(HWND wnd, TRect& rect);  // screen coordinates
bool ClientToScreen(HWND wnd, TPoint& p);
bool ScreenToClient(HWND wnd, TPoint& p);
int32_t MapWindowPoints(HWND from, HWND to, TPoint* points, uint32_t count);
HWND WindowFromPoint(TPoint screen);
HWND GetParent(HWND wnd);
bool IsWindowVisible(HWND wnd);
bool IsWindowEnabled(HWND wnd);
bool EnableWindow(HWND wnd, bool enable);
bool ShowWindow(HWND wnd, int32_t cmd);
bool SetWindowPos(HWND wnd, HWND insertAfter, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t flags);
int32_t GetWindowLong(HWND wnd, int32_t index);
int32_t SetWindowLong(HWND wnd, int32_t index, int32_t value);
HWND GetActiveWindow();
HWND GetForegroundWindow();
bool SetForegroundWindow(HWND wnd);

HWND SetCapture(HWND wnd);
bool ReleaseCapture();
HWND GetCapture();
HWND SetFocus(HWND wnd);
HWND GetFocus();
// High bit (negative) while down; low bit toggled (Caps Lock style). Shift,
// Ctrl, Alt and the mouse buttons follow the input the layer has delivered.
int16_t GetKeyState(int32_t vk);
int16_t GetAsyncKeyState(int32_t vk);
bool GetCursorPos(TPoint& p);
// Copies what the program's windows show in screenRect onto target at (x, y),
// as they are painted now (windows the mouse goes through left out; what no
// window covers is left as it was); false when no window lies there.
bool CopyFromScreen(TCanvas& target, int32_t x, int32_t y, const TRect& screenRect);
bool SetCursorPos(int32_t x, int32_t y);
bool MessageBeep(uint32_t type);

// Scroll bars of a window (SB_HORZ, SB_VERT).
int32_t SetScrollInfo(HWND wnd, int32_t bar, const SCROLLINFO& si, bool redraw);
bool GetScrollInfo(HWND wnd, int32_t bar, SCROLLINFO& si);
bool ShowScrollBar(HWND wnd, int32_t bar, bool show);
bool EnableScrollBar(HWND wnd, int32_t bar, uint32_t arrows);
int32_t GetScrollPos(HWND wnd, int32_t bar);
int32_t SetScrollPos(HWND wnd, int32_t bar, int32_t pos, bool redraw);
bool SetScrollRange(HWND wnd, int32_t bar, int32_t minPos, int32_t maxPos, bool redraw);

// The character a key gives with or without Shift (the keyboard layout's
// translation, without Ctrl); 0 when it gives none.
char16_t VirtualKeyToChar(uint16_t vk, bool shift);

// Message loop state for the translated input: the shift state now.
TShiftState KeyboardStateToShiftState();
TShiftState KeysToShiftState(uint16_t mkKeys);
TShiftState KeyDataToShiftState(LPARAM keyData);

}  // namespace platform::gui
