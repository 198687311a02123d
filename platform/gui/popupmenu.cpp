// The pop-up menu's windows: one window a level, painted in the classic
// menu look, and the menu's handling of the input it takes while shown.
#include <algorithm>

#include "platform/gui/forms.h"
#include "platform/gui/menus.h"
#include "platform/gui/window.h"
#include "platform/gui/winapi.h"
#include "platform/sysutils.h"

namespace platform::gui {

namespace {

constexpr int32_t kBorder = 3;       // the raised edge and a pixel of menu colour
constexpr int32_t kTextLeft = 20;    // room for a check mark
constexpr int32_t kTextRight = 24;   // room for a sub-menu's arrow
constexpr int32_t kSeparator = 9;

bool IsSeparator(const TMenuItem* item) { return item->Caption() == "-"; }

// The check mark of a checked item, the classic menu's 7 x 7 tick: each of
// its columns three pixels high.
constexpr int32_t kMarkWidth = 7, kMarkHeight = 7;
constexpr int32_t kMarkColumnTop[kMarkWidth] = {2, 3, 4, 3, 2, 1, 0};

void DrawCheckMark(TCanvas& c, int32_t x, int32_t y, TColor colour) {
  c.Brush().SetStyle(TBrushStyle::bsSolid);
  c.Brush().SetColor(colour);
  for (int32_t i = 0; i < kMarkWidth; ++i)
    c.FillRect(TRect(x + i, y + kMarkColumnTop[i], x + i + 1, y + kMarkColumnTop[i] + 3));
  c.Brush().SetStyle(TBrushStyle::bsClear);
}

bool HasVisibleItems(const TMenuItem* item) {
  for (int32_t i = 0; i < item->Count(); ++i)
    if (item->Items(i)->Visible()) return true;
  return false;
}

// The menu whose input hook is installed; the hook itself is a plain
// function, so that restoring the previous hook from inside it frees nothing
// that is still running.
TPopupMenu* gShownMenu = nullptr;

bool ShownMenuHook(MSG& m) { return gShownMenu ? gShownMenu->HandleInput(m) : false; }

// The rest of a click that closed a menu: the press is taken by the menu,
// and so are its release and the double click that Windows makes of the
// next press when it comes soon enough (with that one's release), so that
// none of them reaches the control under the mouse. Any other button message
// ends it. A plain function on the input hook, ahead of the hook that was
// there before.
struct TClosingClick {
  bool active = false;
  bool released = false;
  UINT up = 0;        // the release still to come
  UINT dblClick = 0;  // the double click that may follow it
  std::function<bool(MSG&)> previous;
};
TClosingClick gClosingClick;

bool ClosingClickHook(MSG& m);

bool ClosingClickHookOnTop() {
  auto* f = detail::gDragHook.target<bool (*)(MSG&)>();
  return f && *f == &ClosingClickHook;
}

// A button message as its client-area family member; 0 for other messages.
UINT ClientButtonMessage(UINT msg) {
  if (msg >= WM_NCLBUTTONDOWN && msg <= WM_NCMBUTTONDBLCLK) return msg - WM_NCMOUSEMOVE + WM_MOUSEMOVE;
  if (msg >= WM_LBUTTONDOWN && msg <= WM_MBUTTONDBLCLK) return msg;
  return 0;
}

bool ClosingClickHook(MSG& m) {
  TClosingClick& c = gClosingClick;
  if (const UINT button = c.active ? ClientButtonMessage(m.message) : 0) {
    if (!c.released && button == c.up) {
      c.released = true;
      return true;
    }
    if (c.released && button == c.dblClick) {
      // Its own release is taken too; nothing after it.
      c.released = false;
      c.dblClick = 0;
      return true;
    }
    c.active = false;
  }
  std::function<bool(MSG&)> previous = c.previous;
  if (!c.active && ClosingClickHookOnTop()) detail::gDragHook = previous;
  return previous ? previous(m) : false;
}

// Takes the rest of the click whose press (a client-family message) closed a menu.
void TakeClosingClick(UINT press) {
  const UINT family = (press - WM_LBUTTONDOWN) / 3 * 3;
  TClosingClick& c = gClosingClick;
  if (!ClosingClickHookOnTop()) {
    c.previous = detail::gDragHook;
    detail::gDragHook = &ClosingClickHook;
  }
  c.active = true;
  c.released = false;
  c.up = WM_LBUTTONUP + family;
  c.dblClick = WM_LBUTTONDBLCLK + family;
}

}  // namespace

// One level of a shown menu: the visible items of a parent item.
class TPopupMenuWindow : public TCustomControl {
 public:
  explicit TPopupMenuWindow(TMenuItem* items) : TCustomControl(nullptr), FItems(items) {
    SetColor(clMenu);
    SetVisible(false);
    Layout();
  }

  TMenuItem* Items() const { return FItems; }
  int32_t Selected() const { return FSelected; }
  void SetSelected(int32_t index) {
    if (index == FSelected) return;
    FSelected = index;
    Invalidate();
  }
  // Client rectangle of an item (empty for a hidden one).
  TRect ItemRect(int32_t index) const {
    if (index < 0 || index >= static_cast<int32_t>(FTops.size()) || FTops[size_t(index)] < 0) return TRect();
    const TMenuItem* item = FItems->Items(index);
    const int32_t h = IsSeparator(item) ? kSeparator : FItemHeight;
    return TRect(kBorder, FTops[size_t(index)], FWidth - kBorder, FTops[size_t(index)] + h);
  }
  // The item at a client point, -1 for none.
  int32_t ItemAt(TPoint p) const {
    for (int32_t i = 0; i < FItems->Count(); ++i)
      if (ItemRect(i).Contains(p)) return i;
    return -1;
  }
  TSize Extent() const { return TSize{FWidth, FHeight}; }

  void ShowAt(TPoint at) {
    TRect desk = GetDesktopRect();
    at.X = std::max(desk.Left, std::min(at.X, desk.Right - FWidth));
    at.Y = std::max(desk.Top, std::min(at.Y, desk.Bottom - FHeight));
    SetBounds(at.X, at.Y, FWidth, FHeight);
    HandleNeeded();
    SetWindowPos(Handle(), 0, at.X, at.Y, FWidth, FHeight, SWP_SHOWWINDOW | SWP_NOACTIVATE);
    SetVisible(true);
    Invalidate();
  }

 protected:
  void CreateParams(TCreateParams& params) override {
    TCustomControl::CreateParams(params);
    params.Style = WS_POPUP;
    params.ExStyle = WS_EX_TOOLWINDOW | WS_EX_TOPMOST | WS_EX_NOACTIVATE;
    params.WndParent = 0;
  }

  void Paint() override {
    TCanvas& c = Canvas();
    TRect r = ClientRect();
    c.Brush().SetColor(clMenu);
    c.FillRect(r);
    TRect edge = r;
    DrawEdge(c, edge, EDGE_RAISED, BF_RECT);
    for (int32_t i = 0; i < FItems->Count(); ++i) {
      const TMenuItem* item = FItems->Items(i);
      TRect ir = ItemRect(i);
      if (ir.IsEmpty()) continue;
      if (IsSeparator(item)) {
        TRect line(ir.Left + 1, ir.Top + kSeparator / 2 - 1, ir.Right - 1, ir.Top + kSeparator / 2 + 1);
        DrawEdge(c, line, EDGE_ETCHED, BF_TOP);
        continue;
      }
      const bool selected = i == FSelected;
      if (selected) {
        c.Brush().SetColor(clHighlight);
        c.FillRect(ir);
      }
      c.Brush().SetStyle(TBrushStyle::bsClear);
      TRect text(ir.Left + kTextLeft, ir.Top, ir.Right - kTextRight, ir.Bottom);
      const uint32_t format = DT_LEFT | DT_VCENTER | DT_SINGLELINE;
      if (!item->Enabled()) {
        if (!selected) {
          TRect lit = text;
          OffsetRect(lit, 1, 1);
          c.Font().SetColor(clBtnHighlight);
          DrawText(c, item->Caption(), lit, format);
        }
        c.Font().SetColor(selected ? clGrayText : clBtnShadow);
      } else {
        c.Font().SetColor(selected ? clHighlightText : clMenuText);
      }
      DrawText(c, item->Caption(), text, format);
      if (item->Checked()) {
        const TColor colour = !item->Enabled() ? (selected ? clGrayText : clBtnShadow)
                                               : selected ? clHighlightText : clMenuText;
        DrawCheckMark(c, ir.Left + 4 + (kTextLeft - 4 - kMarkWidth) / 2,
                      (ir.Top + ir.Bottom - kMarkHeight) / 2, colour);
      }
      if (HasVisibleItems(item)) {
        // The sub-menu's arrow: a small triangle pointing right.
        const int32_t cx = ir.Right - 10, cy = (ir.Top + ir.Bottom) / 2;
        const TPoint arrow[3] = {TPoint(cx - 2, cy - 4), TPoint(cx + 2, cy), TPoint(cx - 2, cy + 4)};
        const TColor colour = !item->Enabled() ? clGrayText : selected ? clHighlightText : clMenuText;
        c.Brush().SetStyle(TBrushStyle::bsSolid);
        c.Brush().SetColor(colour);
        c.Pen().SetColor(colour);
        c.Polygon(arrow);
      }
      c.Brush().SetStyle(TBrushStyle::bsSolid);
    }
  }

 private:
  void Layout() {
    TCanvas& c = Canvas();
    const int32_t textHeight = c.TextHeight(std::string_view("Wg"));
    FItemHeight = textHeight + 6;
    int32_t widest = 0;
    int32_t y = kBorder;
    FTops.assign(size_t(FItems->Count()), -1);
    for (int32_t i = 0; i < FItems->Count(); ++i) {
      const TMenuItem* item = FItems->Items(i);
      if (!item->Visible()) continue;
      FTops[size_t(i)] = y;
      if (IsSeparator(item)) {
        y += kSeparator;
        continue;
      }
      widest = std::max(widest, c.TextWidth(std::string_view(item->Caption())));
      y += FItemHeight;
    }
    FWidth = kBorder * 2 + kTextLeft + widest + kTextRight;
    FHeight = y + kBorder;
  }

  TMenuItem* FItems;
  std::vector<int32_t> FTops;  // client top of each item, -1 for a hidden one
  int32_t FItemHeight = 18;
  int32_t FWidth = 0, FHeight = 0;
  int32_t FSelected = -1;
};

TPopupMenu::TPopupMenu(TComponent* owner) : TComponent(owner) {}

TPopupMenu::~TPopupMenu() { Finish(); }

void TPopupMenu::Popup(int32_t x, int32_t y) {
  if (Showing()) return;
  FPopupPoint = TPoint{x, y};
  if (OnPopup) OnPopup(this);
  if (!HasVisibleItems(&FItems) || Showing()) return;
  Application()->CancelHint();
  OpenLevel(&FItems, FPopupPoint, false, TRect());
  if (gShownMenu && gShownMenu != this) gShownMenu->CloseMenu();
  FPreviousHook = detail::gDragHook;
  detail::gDragHook = &ShownMenuHook;
  gShownMenu = this;
}

void TPopupMenu::CloseMenu() {
  if (!Showing()) return;
  Finish();
  if (OnClose) OnClose(this);
}

void TPopupMenu::Finish() {
  if (gShownMenu == this) {
    gShownMenu = nullptr;
    detail::gDragHook = FPreviousHook;
    FPreviousHook = nullptr;
  }
  FLevels.clear();
}

TWinControl* TPopupMenu::LevelWindow(int32_t level) const {
  return level >= 0 && level < LevelCount() ? FLevels[size_t(level)].get() : nullptr;
}

TMenuItem* TPopupMenu::LevelItems(int32_t level) const {
  return level >= 0 && level < LevelCount() ? FLevels[size_t(level)]->Items() : nullptr;
}

int32_t TPopupMenu::SelectedIndex(int32_t level) const {
  return level >= 0 && level < LevelCount() ? FLevels[size_t(level)]->Selected() : -1;
}

TRect TPopupMenu::ItemRect(int32_t level, int32_t index) const {
  return level >= 0 && level < LevelCount() ? FLevels[size_t(level)]->ItemRect(index) : TRect();
}

void TPopupMenu::OpenLevel(TMenuItem* items, TPoint at, bool beside, const TRect& parentItem) {
  auto window = std::make_unique<TPopupMenuWindow>(items);
  if (beside) {
    // Right of the parent item, or left of its level when the desktop ends.
    const TSize size = window->Extent();
    at = TPoint(parentItem.Right - 1, parentItem.Top - kBorder);
    if (at.X + size.cx > GetDesktopRect().Right) at.X = parentItem.Left - size.cx + 1;
  }
  window->ShowAt(at);
  FLevels.push_back(std::move(window));
}

void TPopupMenu::CloseLevelsAbove(int32_t level) {
  while (LevelCount() > level + 1) FLevels.pop_back();
}

void TPopupMenu::Select(int32_t level, int32_t index) {
  if (level < 0 || level >= LevelCount()) return;
  FLevels[size_t(level)]->SetSelected(index);
}

bool TPopupMenu::OpenSubMenu(int32_t level, bool selectFirst) {
  TPopupMenuWindow& w = *FLevels[size_t(level)];
  const int32_t index = w.Selected();
  if (index < 0) return false;
  TMenuItem* item = w.Items()->Items(index);
  if (!item->Enabled() || !HasVisibleItems(item)) return false;
  if (LevelCount() > level + 1 && FLevels[size_t(level) + 1]->Items() == item) {
    if (selectFirst && FLevels[size_t(level) + 1]->Selected() < 0) Select(level + 1, 0);
    return true;
  }
  CloseLevelsAbove(level);
  TRect r = w.ItemRect(index);
  const TPoint topLeft = w.ClientToScreen(r.TopLeft()), bottomRight = w.ClientToScreen(r.BottomRight());
  TRect screen(w.ClientToScreen(TPoint(0, 0)).X, topLeft.Y, w.ClientToScreen(TPoint(w.Width(), 0)).X,
               bottomRight.Y);
  OpenLevel(item, TPoint(), true, screen);
  if (selectFirst) {
    TMenuItem* sub = item;
    for (int32_t i = 0; i < sub->Count(); ++i)
      if (sub->Items(i)->Visible() && !IsSeparator(sub->Items(i))) {
        Select(level + 1, i);
        break;
      }
  }
  return true;
}

void TPopupMenu::Choose(TMenuItem* item) {
  Finish();
  if (OnClose) OnClose(this);
  item->Click();
}

bool TPopupMenu::HitTest(TPoint screen, int32_t& level, int32_t& index) const {
  for (int32_t l = LevelCount() - 1; l >= 0; --l) {
    const TPopupMenuWindow& w = *FLevels[size_t(l)];
    const TPoint p = w.ScreenToClient(screen);
    if (w.ClientRect().Contains(p)) {
      level = l;
      index = w.ItemAt(p);
      return true;
    }
  }
  return false;
}

bool TPopupMenu::HandleInput(MSG& m) {
  if (!Showing()) return false;
  const UINT msg = m.message;
  if (msg == WM_MOUSEWHEEL || msg == WM_MOUSEHWHEEL) return true;
  const bool clientMouse = msg >= WM_MOUSEFIRST && msg <= WM_MOUSELAST;
  const bool frameMouse = msg >= WM_NCMOUSEMOVE && msg <= WM_NCMBUTTONDBLCLK;
  if (clientMouse || frameMouse) {
    TPoint screen = SmallPointToPoint(m.lParam);
    if (clientMouse) ClientToScreen(m.hwnd, screen);
    int32_t level = -1, index = -1;
    const bool inside = HitTest(screen, level, index);
    const UINT base = clientMouse ? msg : msg - WM_NCMOUSEMOVE + WM_MOUSEMOVE;
    switch (base) {
      case WM_MOUSEMOVE:
        if (!inside) return true;
        if (index >= 0 && IsSeparator(FLevels[size_t(level)]->Items()->Items(index))) index = -1;
        Select(level, index);
        if (index >= 0 && !OpenSubMenu(level, false)) CloseLevelsAbove(level);
        return true;
      case WM_LBUTTONDOWN:
      case WM_MBUTTONDOWN:
      case WM_LBUTTONDBLCLK:
      case WM_MBUTTONDBLCLK:
        // A click outside closes the menu and does nothing else.
        if (inside) return true;
        CloseMenu();
        TakeClosingClick(base);
        return true;
      case WM_RBUTTONDOWN:
      case WM_RBUTTONDBLCLK:
        // A right click outside closes the menu and then is a right click
        // like any other: the control under the mouse gets it (and may open
        // its own menu for what was clicked).
        if (inside) return true;
        CloseMenu();
        return false;
      case WM_LBUTTONUP:
      case WM_RBUTTONUP:
        if (inside && index >= 0) {
          TMenuItem* item = FLevels[size_t(level)]->Items()->Items(index);
          if (IsSeparator(item) || !item->Enabled()) return true;
          Select(level, index);
          if (HasVisibleItems(item)) {
            OpenSubMenu(level, false);
            return true;
          }
          Choose(item);
        }
        return true;
      default:
        return true;
    }
  }
  if (msg < WM_KEYFIRST || msg > WM_KEYLAST) return false;
  if (msg != WM_KEYDOWN && msg != WM_SYSKEYDOWN) return true;
  const int32_t level = LevelCount() - 1;
  TPopupMenuWindow& w = *FLevels[size_t(level)];
  TMenuItem* items = w.Items();
  const auto step = [&](int32_t from, int32_t delta) {
    const int32_t n = items->Count();
    for (int32_t k = 1; k <= n; ++k) {
      const int32_t i = ((from + delta * k) % n + n) % n;
      if (items->Items(i)->Visible() && !IsSeparator(items->Items(i))) return i;
    }
    return -1;
  };
  const uint16_t key = static_cast<uint16_t>(m.wParam);
  switch (key) {
    case VK_DOWN: Select(level, step(w.Selected() < 0 ? -1 : w.Selected(), 1)); return true;
    case VK_UP: Select(level, step(w.Selected() < 0 ? 0 : w.Selected(), -1)); return true;
    case VK_RIGHT: OpenSubMenu(level, true); return true;
    case VK_LEFT:
      if (level > 0) CloseLevelsAbove(level - 1);
      return true;
    case VK_ESCAPE:
      if (level > 0)
        CloseLevelsAbove(level - 1);
      else
        CloseMenu();
      return true;
    case VK_MENU:
    case VK_F10: CloseMenu(); return true;
    case VK_RETURN:
    case VK_SPACE: {
      const int32_t index = w.Selected();
      if (index < 0) return true;
      TMenuItem* item = items->Items(index);
      if (!item->Enabled()) return true;
      if (HasVisibleItems(item))
        OpenSubMenu(level, true);
      else
        Choose(item);
      return true;
    }
    default: break;
  }
  if ((key >= 'A' && key <= 'Z') || (key >= '0' && key <= '9')) {
    // The next item whose caption starts with the letter.
    const int32_t n = items->Count();
    for (int32_t k = 1; k <= n; ++k) {
      const int32_t i = ((w.Selected() < 0 ? -1 : w.Selected()) + k) % n;
      const TMenuItem* item = items->Items(i);
      const std::string& caption = item->Caption();
      if (!item->Visible() || IsSeparator(item) || caption.empty()) continue;
      if (UpperCase(caption.substr(0, 1)) == std::string(1, char(key))) {
        Select(level, i);
        break;
      }
    }
  }
  return true;
}

}  // namespace platform::gui
