/*
 * Keeps actions in step with the controls linked to them and leads key-down messages through
 * hooks, action lists, menus and the default or cancel button. A setter that changes an action's
 * state tells the linked controls through Changed, while UpdateActionLists and Execute run
 * OnUpdate to refresh that state. All TApplicationEvents objects share one registry, which they
 * enter on construction and leave on destruction. Handlers may change these lists while they run,
 * so several loops walk a copy and look each pointer up again before using it.
 */
#include "platform/gui/actnlist.h"

#include <algorithm>

#include "platform/gui/menus.h"
#include "platform/gui/stdctrls.h"

namespace platform::gui {

namespace {

std::vector<TApplicationEvents*>& AppEvents() {
  // A function-local static is built at its first use, so the registry exists even for a
  // TApplicationEvents constructed during static initialisation.
  static std::vector<TApplicationEvents*> list;
  return list;
}

bool IsModifierKey(uint16_t key) {
  return key == VK_SHIFT || key == VK_CONTROL || key == VK_MENU || key == VK_LSHIFT || key == VK_RSHIFT ||
         key == VK_LCONTROL || key == VK_RCONTROL || key == VK_LMENU || key == VK_RMENU;
}

// The first visible, enabled push button of the form that answers pick.
TButton* FindButton(TWinControl* parent, bool (*pick)(const TButton&)) {
  // The search goes depth first in child order; a hidden or disabled container is passed over
  // together with everything inside it.
  for (int32_t i = 0; i < parent->ControlCount(); ++i) {
    TControl* c = parent->Controls(i);
    if (!c->Visible() || !c->Enabled()) continue;
    if (auto* b = dynamic_cast<TButton*>(c); b && pick(*b)) return b;
    if (auto* w = dynamic_cast<TWinControl*>(c))
      if (TButton* b = FindButton(w, pick)) return b;
  }
  return nullptr;
}

}  // namespace

TShortCut ShortCut(uint16_t key, TShiftState shift) {
  // The low byte holds the key and the high bits hold the modifiers: Ctrl+S is 0x53 | 0x4000 =
  // 0x4053.
  TShortCut s = key & 0xFF;
  if (shift & ssShift) s |= scShift;
  if (shift & ssCtrl) s |= scCtrl;
  if (shift & ssAlt) s |= scAlt;
  return s;
}

TShortCut ShortCutOfKey(uint16_t key) { return ShortCut(key, KeyboardStateToShiftState()); }

// ---- TAction --------------------------------------------------------------------------

TAction::TAction(TComponent* owner) : TComponent(owner) {
  if (auto* list = dynamic_cast<TActionList*>(owner)) list->AddAction(this);
}

TAction::~TAction() {
  // The list and the linked controls hear of it through their free notification.
  FClients.clear();
}

void TAction::SetCaption(const std::string& c) {
  if (c == FCaption) return;
  FCaption = c;
  Changed();
}

void TAction::SetEnabled(bool e) {
  if (e == FEnabled) return;
  FEnabled = e;
  Changed();
}

void TAction::SetVisible(bool v) {
  if (v == FVisible) return;
  FVisible = v;
  Changed();
}

void TAction::SetHint(const std::string& h) {
  if (h == FHint) return;
  FHint = h;
  Changed();
}

bool TAction::DoHint(std::string& hint) {
  bool canShow = true;
  if (OnHint) OnHint(hint, canShow);
  return canShow;
}

void TAction::Changed() {
  // ActionChanged may link or unlink controls, so a copy is walked and a control is called only
  // while it is still in FClients.
  std::vector<TButtonControl*> clients = FClients;
  for (TButtonControl* c : clients)
    if (std::find(FClients.begin(), FClients.end(), c) != FClients.end()) c->ActionChanged();
}

bool TAction::Update() {
  if (!OnUpdate) return false;
  OnUpdate(this);
  return true;
}

bool TAction::Execute() {
  // OnUpdate runs first, so that FEnabled is judged by the present state and not by that of the
  // last idle time.
  Update();
  if (!FEnabled || !OnExecute) return false;
  OnExecute(this);
  return true;
}

void TAction::LinkClient(TButtonControl* c) {
  if (std::find(FClients.begin(), FClients.end(), c) == FClients.end()) FClients.push_back(c);
  FreeNotification(c);
}

void TAction::UnlinkClient(TButtonControl* c) {
  FClients.erase(std::remove(FClients.begin(), FClients.end(), c), FClients.end());
  RemoveFreeNotification(c);
}

// ---- TActionList ----------------------------------------------------------------------

TActionList::TActionList(TComponent* owner) : TComponent(owner) {}

TActionList::~TActionList() {
  // Only the notifications are withdrawn here; the list refers to its actions and deletes none of
  // them itself.
  std::vector<TAction*> actions = FActions;
  FActions.clear();
  for (TAction* a : actions) RemoveFreeNotification(a);
}

void TActionList::AddAction(TAction* a) {
  if (!a || std::find(FActions.begin(), FActions.end(), a) != FActions.end()) return;
  FActions.push_back(a);
  FreeNotification(a);
}

void TActionList::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  // The component is only compared as a pointer, never cast to TAction: during its removal the
  // derived part may already be destroyed.
  if (operation == TOperation::opRemove)
    FActions.erase(std::remove(FActions.begin(), FActions.end(), component), FActions.end());
}

void TActionList::UpdateActions() {
  std::vector<TAction*> actions = FActions;
  for (TAction* a : actions)
    if (std::find(FActions.begin(), FActions.end(), a) != FActions.end()) a->Update();
}

bool TActionList::IsShortCut(TShortCut s) {
  for (TAction* a : FActions) {
    // The first action with the shortcut decides: when it is disabled, later ones with the same
    // shortcut are not tried. scNone is kept from matching, or a key of 0 would run an action that
    // has no shortcut.
    if (a->ShortCutKey() != s || s == scNone) continue;
    a->Update();
    if (!a->Enabled()) return false;
    return a->Execute();
  }
  return false;
}

// ---- TApplicationEvents ---------------------------------------------------------------

TApplicationEvents::TApplicationEvents(TComponent* owner) : TComponent(owner) { AppEvents().push_back(this); }

TApplicationEvents::~TApplicationEvents() {
  auto& l = AppEvents();
  l.erase(std::remove(l.begin(), l.end(), this), l.end());
}

// ---- THourglassCursor -----------------------------------------------------------------

THourglassCursor::THourglassCursor() : FSaved(Screen()->Cursor()) { Screen()->SetCursor(crHourGlass); }

void THourglassCursor::Restore() {
  // FActive lets the cursor be put back once; after an explicit Restore the destructor leaves a
  // cursor set since then alone.
  if (!FActive) return;
  FActive = false;
  Screen()->SetCursor(FSaved);
}

// ---- The message and shortcut road ----------------------------------------------------

namespace detail {

bool RunMessageHooks(MSG& msg) {
  // A hook may create or free TApplicationEvents objects. The copy keeps the loop steady, the
  // lookup skips freed ones, and one added now waits for the next message.
  std::vector<TApplicationEvents*> hooks = AppEvents();
  for (TApplicationEvents* e : hooks) {
    auto& live = AppEvents();
    if (std::find(live.begin(), live.end(), e) == live.end() || !e->OnMessage) continue;
    bool handled = false;
    e->OnMessage(msg, handled);
    if (handled) return true;
  }
  return false;
}

bool HandleShortCut(MSG& msg) {
  if (msg.message != WM_KEYDOWN && msg.message != WM_SYSKEYDOWN) return false;
  auto key = static_cast<uint16_t>(msg.wParam);
  // A modifier pressed alone is no shortcut; the key that follows it carries the modifier bits.
  if (IsModifierKey(key)) return false;
  std::vector<TApplicationEvents*> hooks = AppEvents();
  for (TApplicationEvents* e : hooks) {
    auto& live = AppEvents();
    if (std::find(live.begin(), live.end(), e) == live.end() || !e->OnShortCut) continue;
    bool handled = false;
    e->OnShortCut(msg, handled);
    if (handled) return true;
  }
  TWinControl* target = FindControl(msg.hwnd);
  TCustomForm* form = target ? (dynamic_cast<TCustomForm*>(target) ? dynamic_cast<TCustomForm*>(target)
                                                                     : target->ParentForm())
                             : Screen()->ActiveForm();
  if (!form) return false;
  TShortCut s = ShortCutOfKey(key);
  for (int32_t i = 0; i < form->ComponentCount(); ++i)
    if (auto* list = dynamic_cast<TActionList*>(form->Components(i)); list && list->IsShortCut(s)) return true;
  for (int32_t i = 0; i < form->ComponentCount(); ++i)
    if (auto* menu = dynamic_cast<TMainMenu*>(form->Components(i)); menu && menu->IsShortCut(s)) return true;
  // Shift+Return and Shift+Escape still count here, while Ctrl or Alt rules the button press out.
  if ((key == VK_RETURN || key == VK_ESCAPE) && (s & (scCtrl | scAlt)) == 0 && target) {
    // A control that claims all keys keeps Return and Escape for itself.
    if (target->Perform(WM_GETDLGCODE, key, 0) & DLGC_WANTALLKEYS) return false;
    TButton* b = nullptr;
    // Return on a focused button presses that button rather than the default one; Escape goes
    // straight to the search for a cancel button.
    if (key == VK_RETURN) b = dynamic_cast<TButton*>(target);
    if (!b)
      b = key == VK_RETURN ? FindButton(form, [](const TButton& x) { return x.Default(); })
                           : FindButton(form, [](const TButton& x) { return x.Cancel(); });
    if (b) {
      b->Perform(CM_CLICKBUTTON, 0, 0);
      return true;
    }
  }
  return false;
}

void UpdateActionLists() {
  // An OnUpdate may make or free forms: each form is looked up again before its turn.
  std::vector<TCustomForm*> forms;
  for (int32_t f = 0; f < Screen()->FormCount(); ++f) forms.push_back(Screen()->Forms(f));
  auto live = [](TCustomForm* form) {
    for (int32_t f = 0; f < Screen()->FormCount(); ++f)
      if (Screen()->Forms(f) == form) return true;
    return false;
  };
  for (TCustomForm* form : forms) {
    if (!live(form) || !form->Visible()) continue;
    std::vector<TActionList*> lists;
    for (int32_t i = 0; i < form->ComponentCount(); ++i)
      if (auto* list = dynamic_cast<TActionList*>(form->Components(i))) lists.push_back(list);
    for (TActionList* list : lists) {
      // A form freed by an OnUpdate takes its components along, so its remaining lists must not be
      // touched.
      if (!live(form)) break;
      list->UpdateActions();
    }
  }
}

}  // namespace detail

}  // namespace platform::gui
