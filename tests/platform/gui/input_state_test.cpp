// Which window takes the user's input: a disabled control, or one inside a
// disabled parent, takes no mouse or keyboard input, whatever the control;
// a window the system reports active after it was hidden never becomes the
// active form; children anchored to their parent's edges follow its size.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include <functional>
#include <string>
#include <vector>

#include "form_fixture.h"
#include "platform/gui/comctrls.h"
#include "platform/gui/extctrls.h"
#include "platform/gui/stdctrls.h"

using namespace platform::gui;
using guitest::FormTest;

namespace {

// The owner frees the control, the parent gives it its place. SetParent comes before SetBounds, so
// the bounds count from the parent: the check box at (8, 20) in the group is still owned by the
// form.
template <class T>
T* Put(TComponent* owner, TWinControl* parent, int32_t l, int32_t t, int32_t w, int32_t h) {
  auto* c = new T(owner);
  c->SetParent(parent);
  c->SetBounds(l, t, w, h);
  return c;
}

// Every input a control may act on: the mouse events, the keys and the
// state a click or a key changes (checked, text, item, page).
struct TTrace {
  std::vector<std::string> Events;
  // Replaces the control's handlers with ones that log under name. They hold this and a copy of
  // name, so the trace must stay in place for as long as the control can fire events.
  void Watch(TControl* c, const std::string& name) {
    c->OnClick = [this, name](TObject*) { Events.push_back(name + " click"); };
    c->OnDblClick = [this, name](TObject*) { Events.push_back(name + " double click"); };
    c->OnMouseDown = [this, name](TObject*, TMouseButton, TShiftState, int32_t, int32_t) {
      Events.push_back(name + " mouse down");
    };
    c->OnMouseUp = [this, name](TObject*, TMouseButton, TShiftState, int32_t, int32_t) {
      Events.push_back(name + " mouse up");
    };
    if (auto* w = dynamic_cast<TWinControl*>(c)) {
      w->OnKeyDown = [this, name](TObject*, uint16_t&, TShiftState) { Events.push_back(name + " key down"); };
      w->OnKeyPress = [this, name](TObject*, char16_t&) { Events.push_back(name + " key press"); };
    }
  }
};

class DisabledInput : public FormTest {
 protected:
  void SetUp() override {
    FormTest::SetUp();
    // Larger than the base fixture's 420 x 300: the right column ends at 310 + 140 = 450 and the
    // neutral edit at 300 + 22 = 322.
    form->SetBounds(100, 100, 460, 360);
    button = Put<TButton>(form, form, 8, 8, 90, 25);
    button->SetCaption("Start");
    check = Put<TCheckBox>(form, form, 8, 40, 90, 18);
    check->SetCaption("Check");
    radio = Put<TRadioButton>(form, form, 8, 62, 90, 18);
    radio->SetCaption("Radio");
    edit = Put<TEdit>(form, form, 8, 86, 120, 22);
    combo = Put<TComboBox>(form, form, 8, 114, 120, 22);
    combo->SetStyle(TComboBoxStyle::csDropDownList);
    for (const char* s : {"COM1", "COM2", "COM3"}) combo->AddItem(s, nullptr);
    // Starts with an item chosen, so that a Down key that got through would show as a new index.
    combo->SetItemIndex(0);
    memo = Put<TMemo>(form, form, 8, 142, 120, 44);
    label = Put<TLabel>(form, form, 8, 194, 80, 16);
    label->SetCaption("About...");
    list = Put<TListView>(form, form, 140, 8, 160, 90);
    list->SetCheckboxes(true);
    list->AddColumn("Product", 150);
    list->Items().Add()->SetCaption("KLX72");
    pages = Put<TPageControl>(form, form, 140, 104, 160, 100);
    for (const char* caption : {"Serial", "Internet"}) {
      auto* sheet = new TTabSheet(form);
      sheet->SetCaption(caption);
      sheet->SetPageControl(pages);
    }
    pageButton = Put<TButton>(form, pages->Pages(0), 8, 8, 80, 25);
    pageButton->SetCaption("In page");
    group = Put<TGroupBox>(form, form, 310, 8, 140, 90);
    group->SetCaption("Group");
    groupCheck = Put<TCheckBox>(form, group, 8, 20, 100, 18);
    groupCheck->SetCaption("In group");
    groupEdit = Put<TEdit>(form, group, 8, 46, 100, 22);
    radios = Put<TRadioGroup>(form, form, 310, 104, 140, 70);
    radios->SetCaption("Speed");
    radios->SetItems({"9600", "115200"});
    radios->SetItemIndex(0);
    panel = Put<TPanel>(form, form, 310, 180, 140, 80);
    panelButton = Put<TButton>(form, panel, 8, 8, 100, 25);
    panelButton->SetCaption("In panel");
    panelLabel = Put<TLabel>(form, panel, 8, 44, 100, 16);
    panelLabel->SetCaption("Label in panel");
    neutral = Put<TEdit>(form, form, 8, 300, 80, 22);
    ShowForm();
    // Comes after SetItems, since Buttons(1) needs the items to exist. The neutral edit is neither
    // watched nor part of State(), so keys that land there leave no mark.
    for (auto [c, name] : std::vector<std::pair<TControl*, const char*>>{
             {button, "button"}, {check, "check"}, {radio, "radio"}, {edit, "edit"}, {combo, "combo"},
             {memo, "memo"}, {label, "label"}, {list, "list"}, {pages, "pages"}, {pageButton, "page button"},
             {group, "group"}, {groupCheck, "group check"}, {groupEdit, "group edit"}, {radios, "radios"},
             {radios->Buttons(1), "radio item"}, {panel, "panel"}, {panelButton, "panel button"},
             {panelLabel, "panel label"}})
      trace.Watch(c, name);
  }

  // What a control shows that input could change.
  std::string State() const {
    // Meant to be compared for equality. With nothing checked, empty texts, the list closed and
    // the first items and page chosen it reads "00||00||0|0|0|0".
    return std::to_string(check->Checked()) + std::to_string(radio->Checked()) + "|" + edit->Text() + "|" +
           std::to_string(combo->ItemIndex()) + std::to_string(combo->DroppedDown()) + "|" + memo->Text() + "|" +
           std::to_string(list->Items()[0]->Checked()) + "|" + std::to_string(pages->ActivePageIndex()) + "|" +
           std::to_string(groupCheck->Checked()) + groupEdit->Text() + "|" + std::to_string(radios->ItemIndex());
  }

  // The window a control's input arrives at and the point there (a graphic
  // control's input comes through its parent).
  static std::pair<TWinControl*, TPoint> Target(TControl* c, TPoint at) {
    // A window control gets the point unchanged. A label has no window, so its offset is added:
    // the one at (8, 194) with the point (4, 4) becomes (12, 198) on the form.
    if (auto* w = dynamic_cast<TWinControl*>(c)) return {w, at};
    return {c->Parent(), TPoint(c->Left() + at.X, c->Top() + at.Y)};
  }
  // Clicks, a double click, and keys typed while the control had the focus.
  void UseAsAUser(TControl* c, TPoint at) {
    auto [w, p] = Target(c, at);
    Click(w, p);
    QTest::mouseDClick(Widget(w), Qt::LeftButton, Qt::NoModifier, WidgetPoint(w, p));
    Application()->ProcessMessages();
    Click(w, p);
    for (Qt::Key key : {Qt::Key_Space, Qt::Key_Down, Qt::Key_Right, Qt::Key_A, Qt::Key_Return}) Key(key);
  }

  TTrace trace;
  TButton *button = nullptr, *pageButton = nullptr, *panelButton = nullptr;
  TCheckBox *check = nullptr, *groupCheck = nullptr;
  TRadioButton* radio = nullptr;
  TEdit *edit = nullptr, *groupEdit = nullptr;
  TComboBox* combo = nullptr;
  TMemo* memo = nullptr;
  TLabel *label = nullptr, *panelLabel = nullptr;
  TListView* list = nullptr;
  TPageControl* pages = nullptr;
  TGroupBox* group = nullptr;
  TRadioGroup* radios = nullptr;
  TPanel* panel = nullptr;
  TEdit* neutral = nullptr;  // holds the focus for a control that takes none
};

TEST_F(DisabledInput, ADisabledControlOrOneInADisabledParentTakesNoMouseOrKeyboardInput) {
  struct Case {
    const char* name;
    std::function<TControl*()> control;  // the control the user works on
    std::function<TControl*()> disabled;  // the control made disabled (it or a parent)
    // In the control's own client coordinates, on a spot where it reacts when enabled: (10, 28) is
    // the list's check box, (80, 10) a tab, and (60, 80) and (120, 70) are parts of the group and
    // the panel that no child covers.
    TPoint at;
  };
  const std::vector<Case> cases = {
      {"button", [&] { return button; }, [&] { return button; }, {20, 10}},
      {"check box", [&] { return check; }, [&] { return check; }, {6, 8}},
      {"radio button", [&] { return radio; }, [&] { return radio; }, {6, 8}},
      {"edit", [&] { return edit; }, [&] { return edit; }, {10, 10}},
      {"combo box", [&] { return combo; }, [&] { return combo; }, {10, 10}},
      {"memo", [&] { return memo; }, [&] { return memo; }, {10, 10}},
      {"label", [&] { return label; }, [&] { return label; }, {4, 4}},
      {"list view's check box", [&] { return list; }, [&] { return list; }, {10, 28}},
      {"page control's tab", [&] { return pages; }, [&] { return pages; }, {80, 10}},
      {"button of a disabled page control", [&] { return pageButton; }, [&] { return pages; }, {20, 10}},
      {"group box", [&] { return group; }, [&] { return group; }, {60, 80}},
      {"check box of a disabled group", [&] { return groupCheck; }, [&] { return group; }, {6, 8}},
      {"edit of a disabled group", [&] { return groupEdit; }, [&] { return group; }, {10, 10}},
      {"item of a disabled radio group", [&] { return radios->Buttons(1); }, [&] { return radios; }, {6, 8}},
      {"button of a disabled panel", [&] { return panelButton; }, [&] { return panel; }, {20, 10}},
      {"label of a disabled panel", [&] { return panelLabel; }, [&] { return panel; }, {4, 4}},
      {"panel", [&] { return panel; }, [&] { return panel; }, {120, 70}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The page control's own case ends with a click on a tab, which may leave another page in
    // front; the button of the next case sits on page 0.
    pages->SetActivePageIndex(0);
    TControl* control = c.control();
    // The focus was on the control (elsewhere, for one that takes none) before it went grey.
    if (auto* w = dynamic_cast<TWinControl*>(control); w && w->CanFocus() && w->TabStop())
      w->SetFocus();
    else
      neutral->SetFocus();
    Application()->ProcessMessages();
    c.disabled()->SetEnabled(false);
    Application()->ProcessMessages();
    // Taken after the disabling, so that a change caused by the control going grey is not blamed
    // on the input.
    const std::string before = State();
    trace.Events.clear();
    UseAsAUser(control, c.at);
    EXPECT_EQ(trace.Events, std::vector<std::string>{});
    EXPECT_EQ(State(), before);
    c.disabled()->SetEnabled(true);
    Application()->ProcessMessages();
    // Enabled again, the same click reaches it.
    trace.Events.clear();
    // Backs up the checks above: had the point missed the control, they would pass for the wrong
    // reason. One click at the same point must now log something.
    auto [w, p] = Target(control, c.at);
    Click(w, p);
    EXPECT_FALSE(trace.Events.empty()) << "the click reaches the control when it is enabled";
    // The click on the enabled combo box can drop its list, which would otherwise stay open into
    // the next case.
    if (combo->DroppedDown()) combo->SetDroppedDown(false);
    Application()->ProcessMessages();
  }
}

TEST_F(DisabledInput, TheFormStillGetsTheKeysOfAFocusedControlWhoseParentWentGrey) {
  std::vector<uint16_t> formKeys;
  // With the preview on, the form would see the key ahead of the control anyway and the test would
  // prove nothing.
  form->SetKeyPreview(false);
  form->OnKeyDown = [&](TObject*, uint16_t& key, TShiftState) { formKeys.push_back(key); };
  // The focus has to be set while the group is enabled, as a control in a disabled parent can't
  // take it.
  groupEdit->SetFocus();
  Application()->ProcessMessages();
  group->SetEnabled(false);
  trace.Events.clear();
  Key(Qt::Key_F5);
  EXPECT_EQ(trace.Events, std::vector<std::string>{});
  EXPECT_EQ(formKeys, std::vector<uint16_t>{uint16_t(VK_F1 + 4)});
}

// ---- activation -------------------------------------------------------------------------

TEST_F(FormTest, AWindowReportedActiveAfterItWasHiddenLeavesTheShownFormActive) {
  ShowForm();
  TForm* progress = CreateForm<TForm>(form);
  progress->SetBounds(150, 150, 200, 100);
  progress->Show();
  Application()->ProcessMessages();
  progress->Hide();
  Application()->ProcessMessages();
  ASSERT_EQ(Screen()->ActiveForm(), form);
  // The window system's activation of the progress window arrives late.
  QEvent activate(QEvent::WindowActivate);
  // sendEvent delivers at once, past the event queue, and leaves the event with the caller, so the
  // same stack object can be sent again below.
  QCoreApplication::sendEvent(Widget(progress), &activate);
  Application()->ProcessMessages();
  EXPECT_EQ(Screen()->ActiveForm(), form);
  EXPECT_TRUE(form->Active());
  EXPECT_FALSE(progress->Active());
  // A shown window's activation is taken as it comes.
  progress->Show();
  Application()->ProcessMessages();
  // Moves the activation back to the form, so that the event has something to change.
  form->SetFocus();
  QCoreApplication::sendEvent(Widget(progress), &activate);
  EXPECT_EQ(Screen()->ActiveForm(), progress);
  progress->Free();
  Application()->ProcessMessages();
}

// ---- anchors ----------------------------------------------------------------------------

TEST_F(FormTest, AnchoredChildrenKeepTheirDistancesToTheParentsEdges) {
  TPanel* panel = Put<TPanel>(form, form, 10, 10, 200, 100);
  // Both rectangles are relative to the panel, which grows from 200 x 100 to 300 x 160. An
  // anchored edge keeps its distance to that edge of the panel: anchored right, 150..190 becomes
  // 250..290; anchored left and right, 60..140 becomes 60..240. With neither of two opposite
  // anchors the control moves by half the growth: 80 + 100 / 2 = 130 and 40 + 60 / 2 = 70.
  struct Case {
    const char* name;
    TAnchors anchors;
    TRect placed;
    TRect grown;  // after the panel grew by 100 x 60
  } cases[] = {
      {"left and top (the default)", akLeft | akTop, TRect(10, 10, 50, 30), TRect(10, 10, 50, 30)},
      {"right", akTop | akRight, TRect(150, 10, 190, 30), TRect(250, 10, 290, 30)},
      {"left and right stretch", akLeft | akTop | akRight, TRect(10, 40, 190, 60), TRect(10, 40, 290, 60)},
      {"bottom", akLeft | akBottom, TRect(10, 70, 60, 90), TRect(10, 130, 60, 150)},
      {"all four", akLeft | akTop | akRight | akBottom, TRect(60, 10, 140, 90), TRect(60, 10, 240, 150)},
      {"none keeps the centre", 0, TRect(80, 40, 120, 60), TRect(130, 70, 170, 90)},
  };
  std::vector<TControl*> children;
  for (const Case& c : cases) {
    // A window control and a graphic one alike.
    TControl* child = children.size() % 2 ? static_cast<TControl*>(new TLabel(form)) : new TButton(form);
    // A label that sizes itself to its text would not keep the rectangle it is given.
    if (auto* l = dynamic_cast<TLabel*>(child)) l->SetAutoSize(false);
    child->SetParent(panel);
    // Set after SetParent, since the rectangle counts from the panel, and before SetAnchors, so
    // the anchors start from the final placement.
    child->SetBoundsRect(c.placed);
    child->SetAnchors(c.anchors);
    children.push_back(child);
  }
  auto expectAll = [&](bool grown, const char* when) {
    for (size_t i = 0; i < children.size(); ++i) {
      SCOPED_TRACE(std::string(cases[i].name) + ", " + when);
      EXPECT_EQ(children[i]->BoundsRect(), grown ? cases[i].grown : cases[i].placed);
    }
  };
  panel->SetBounds(10, 10, 300, 160);
  expectAll(true, "grown before the window exists");
  // The way back has to land exactly on the first rectangles. Half of 100 and half of 60 are whole
  // numbers, so the centred case needs no rounding.
  panel->SetBounds(10, 10, 200, 100);
  expectAll(false, "back to its size");
  ShowForm();
  panel->SetBounds(10, 10, 300, 160);
  Application()->ProcessMessages();
  expectAll(true, "grown while shown");
  // An aligned panel follows the form, and the anchored children follow the panel.
  panel->SetAlign(TAlign::alClient);
  // Takes the panel through a third size, 360 x 200, before it returns to 300 x 160; the children
  // must not drift on the way. The panel's move to (0, 0) does not matter, as their bounds are
  // relative to it.
  form->SetClientSize(300 + 60, 160 + 40);
  panel->SetAlign(TAlign::alNone);
  panel->SetBounds(0, 0, 300, 160);
  expectAll(true, "after aligned sizes");
}

TEST_F(FormTest, ThePagesOfAPageControlFollowItsSize) {
  auto* pages = Put<TPageControl>(form, form, 8, 8, 300, 120);
  auto* sheet = new TTabSheet(form);
  sheet->SetCaption("Multi-Serial");
  sheet->SetPageControl(pages);
  // Read after SetPageControl, so the sheet has its size from the page control. With the left edge
  // at 4, taking 8 off the width leaves 4 on the right; with the top at 40, taking 44 off the
  // height leaves 4 below.
  auto* list = Put<TListView>(form, sheet, 4, 40, sheet->ClientWidth() - 8, sheet->ClientHeight() - 44);
  list->SetAnchors(akLeft | akTop | akRight | akBottom);
  ShowForm();
  const TRect sheetBefore = sheet->BoundsRect();
  pages->SetBounds(8, 8, 360, 220);
  Application()->ProcessMessages();
  // The page control grew by 360 - 300 = 60 and 220 - 120 = 100. The growth is compared, not the
  // size itself, which depends on the room the tabs and the frame take.
  EXPECT_EQ(sheet->Width(), sheetBefore.Width() + 60);
  EXPECT_EQ(sheet->Height(), sheetBefore.Height() + 100);
  EXPECT_EQ(list->BoundsRect(), TRect(4, 40, sheet->ClientWidth() - 4, sheet->ClientHeight() - 4));
}

}  // namespace
