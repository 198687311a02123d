// Actions and their lists, keyboard shortcuts, the application-wide message
// and shortcut hook, and the saved-and-restored busy cursor.
//
// A key-down message first goes to the message hooks (Application.OnMessage,
// then every TApplicationEvents' OnMessage, in creation order), then as a
// shortcut to every TApplicationEvents' OnShortCut, then to the shortcuts of
// the active form (its action lists, then its main menu), and last Return and
// Escape press the form's default and cancel buttons. Whatever handles it
// stops the road; an unhandled key goes to the focused control.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/gui/forms.h"

namespace platform::gui {

class TButtonControl;

// A key with its modifiers: the virtual-key code, scShift, scCtrl, scAlt.
using TShortCut = uint16_t;
inline constexpr TShortCut scShift = 0x2000, scCtrl = 0x4000, scAlt = 0x8000, scNone = 0;
TShortCut ShortCut(uint16_t key, TShiftState shift);
// The shortcut of a key-down message (its key and the keys held now).
TShortCut ShortCutOfKey(uint16_t key);

// An action: caption, enabled and visible state, hint, shortcut and category;
// OnExecute does the work, OnUpdate (at idle time, while the form that owns
// the list is showing) sets the state. Linked controls follow the state.
class TAction : public TComponent {
 public:
  explicit TAction(TComponent* owner);
  ~TAction() override;
  const std::string& Caption() const { return FCaption; }
  void SetCaption(const std::string& c);
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool e);
  bool Visible() const { return FVisible; }
  void SetVisible(bool v);
  TShortCut ShortCutKey() const { return FShortCut; }
  void SetShortCut(TShortCut s) { FShortCut = s; }
  const std::string& Category() const { return FCategory; }
  void SetCategory(const std::string& c) { FCategory = c; }
  // The hint the linked controls show; OnHint may change it (or refuse it)
  // each time one of them is about to show it.
  const std::string& Hint() const { return FHint; }
  void SetHint(const std::string& h);
  // Runs OnHint on the text about to be shown; false when it refused the hint.
  bool DoHint(std::string& hint);
  std::function<void(std::string& hint, bool& canShow)> OnHint;
  // Runs OnUpdate then, when enabled, OnExecute; true when it ran.
  bool Execute();
  // Runs OnUpdate; true when there is one.
  bool Update();

  TNotifyEvent OnExecute;
  TNotifyEvent OnUpdate;

  // Internal: the controls that show the action.
  void LinkClient(TButtonControl* c);
  void UnlinkClient(TButtonControl* c);

 private:
  void Changed();
  std::string FCaption;
  std::string FCategory;
  std::string FHint;
  bool FEnabled = true;
  bool FVisible = true;
  TShortCut FShortCut = scNone;
  std::vector<TButtonControl*> FClients;
};

// The actions of a form (the actions are components owned by the list or the form).
class TActionList : public TComponent {
 public:
  explicit TActionList(TComponent* owner);
  ~TActionList() override;
  int32_t ActionCount() const { return static_cast<int32_t>(FActions.size()); }
  TAction* Actions(int32_t i) const { return FActions.at(static_cast<size_t>(i)); }
  void AddAction(TAction* a);
  // Every action's OnUpdate.
  void UpdateActions();
  // Executes the enabled action of the shortcut; true when one ran.
  bool IsShortCut(TShortCut s);

 protected:
  void Notification(TComponent* component, TOperation operation) override;

 private:
  std::vector<TAction*> FActions;
};

using TShortCutEvent = std::function<void(MSG& Msg, bool& Handled)>;

// The application's events as a component: any number of them, each seeing
// every message before it is handled (OnMessage) and every key-down as a
// possible shortcut (OnShortCut).
class TApplicationEvents : public TComponent {
 public:
  explicit TApplicationEvents(TComponent* owner);
  ~TApplicationEvents() override;
  TMessageEvent OnMessage;
  TShortCutEvent OnShortCut;
};

// The screen cursor set to the hourglass for the keeper's life; the cursor
// before is put back at its end (or at Restore).
class THourglassCursor {
 public:
  THourglassCursor();
  ~THourglassCursor() { Restore(); }
  THourglassCursor(const THourglassCursor&) = delete;
  THourglassCursor& operator=(const THourglassCursor&) = delete;
  void Restore();

 private:
  TCursor FSaved;
  bool FActive = true;
};

namespace detail {
// The message hooks of the application events.
bool RunMessageHooks(MSG& msg);
// The shortcut road of a key-down message (after the message hooks).
bool HandleShortCut(MSG& msg);
// The idle-time update of the actions of showing forms.
void UpdateActionLists();
}  // namespace detail

}  // namespace platform::gui
