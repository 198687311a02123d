// The standard controls on a form, driven with the mouse and the keyboard.
#include <gtest/gtest.h>

#include <QKeyEvent>

#include <string>
#include <vector>

#include "caret_pixels.h"
#include "form_fixture.h"
#include "platform/gui/stdctrls.h"

using namespace platform::gui;
using guitest::FormTest;

namespace {

using Log = std::vector<std::string>;

TEST_F(FormTest, ButtonClickSetsTheFormResultBeforeOnClick) {
  auto* b = new TButton(form);
  b->SetParent(form);
  b->SetBounds(10, 10, 75, 25);
  b->SetModalResult(mrOk);
  b->OnClick = [&](TObject*) { log.push_back("click result " + std::to_string(form->ModalResult())); };
  ShowForm();
  Click(b, TPoint(20, 10));
  EXPECT_EQ(log, (Log{"click result 1"}));
  EXPECT_TRUE(b->Focused());
  // Space on the focused button clicks it when the key comes up.
  form->SetModalResult(mrNone);
  Key(Qt::Key_Space);
  EXPECT_EQ(log, (Log{"click result 1", "click result 1"}));
  // A click that ends outside the button is no click.
  QTest::mousePress(Widget(b), Qt::LeftButton, Qt::NoModifier, WidgetPoint(b, TPoint(5, 5)));
  QTest::mouseRelease(Widget(b), Qt::LeftButton, Qt::NoModifier, WidgetPoint(b, TPoint(200, 5)));
  Application()->ProcessMessages();
  EXPECT_EQ(log.size(), 2u);
}

TEST_F(FormTest, ReturnAndEscapePressTheDefaultAndCancelButtons) {
  auto* edit = new TEdit(form);
  edit->SetParent(form);
  auto* ok = new TButton(form);
  ok->SetParent(form);
  ok->SetBounds(10, 40, 75, 25);
  ok->SetDefault(true);
  ok->OnClick = [&](TObject*) { log.push_back("ok"); };
  auto* cancel = new TButton(form);
  cancel->SetParent(form);
  cancel->SetBounds(90, 40, 75, 25);
  cancel->SetCancel(true);
  cancel->SetModalResult(mrCancel);
  cancel->OnClick = [&](TObject*) { log.push_back("cancel"); };
  edit->OnKeyPress = [&](TObject*, char16_t& k) {
    if (k == 13 || k == 27) log.push_back("edit saw the key");
  };
  ShowForm();
  edit->SetFocus();
  Key(Qt::Key_Return);
  Key(Qt::Key_Escape);
  EXPECT_EQ(log, (Log{"ok", "cancel"}));
  EXPECT_EQ(form->ModalResult(), mrCancel);
  // Return on a focused push button clicks that button.
  cancel->SetFocus();
  log.clear();
  Key(Qt::Key_Return);
  EXPECT_EQ(log, (Log{"cancel"}));
}

TEST_F(FormTest, CheckBoxAndRadioButtonsTurnAsClicked) {
  auto* check = new TCheckBox(form);
  check->SetParent(form);
  check->SetBounds(10, 10, 120, 17);
  check->SetCaption("UDP");
  check->OnClick = [&](TObject*) { log.push_back(check->Checked() ? "checked" : "unchecked"); };
  auto* group = new TGroupBox(form);
  group->SetParent(form);
  group->SetBounds(10, 40, 200, 80);
  auto* a = new TRadioButton(form);
  a->SetParent(group);
  a->SetBounds(8, 20, 100, 17);
  auto* b = new TRadioButton(form);
  b->SetParent(group);
  b->SetBounds(8, 45, 100, 17);
  a->SetChecked(true);
  a->OnClick = [&](TObject*) { log.push_back("a"); };
  b->OnClick = [&](TObject*) { log.push_back("b"); };
  ShowForm();
  Click(check, TPoint(5, 8));
  Click(check, TPoint(40, 8));  // the caption counts too
  EXPECT_EQ(log, (Log{"checked", "unchecked"}));
  // Set from code, the check box tells its OnClick as well.
  check->SetChecked(true);
  EXPECT_EQ(log.back(), "checked");
  log.clear();
  Click(b, TPoint(5, 8));
  EXPECT_TRUE(b->Checked());
  EXPECT_FALSE(a->Checked());
  Click(b, TPoint(5, 8));  // already checked: nothing happens
  EXPECT_EQ(log, (Log{"b"}));
  // A radio button elsewhere is not in the group.
  auto* other = new TRadioButton(form);
  other->SetParent(form);
  other->SetBounds(220, 40, 100, 17);
  other->SetChecked(true);
  EXPECT_TRUE(b->Checked());
}

// A serial-number field: digits only, at most four, Delete refused.
TEST_F(FormTest, FilteredEditDropsKeysAndKeepsItsLimits) {
  auto* e = new TEdit(form);
  e->SetParent(form);
  e->SetBounds(10, 10, 120, 21);
  e->SetMaxLength(4);
  e->OnKeyDown = [&](TObject*, uint16_t& key, TShiftState) {
    log.push_back("down " + std::to_string(key));
    if (key == VK_DELETE) key = 0;
  };
  e->OnKeyPress = [&](TObject*, char16_t& key) {
    log.push_back(std::string("press ") + static_cast<char>(key));
    if (key != 8 && (key < '0' || key > '9')) key = 0;
  };
  e->OnChange = [&](TObject*) { log.push_back("change " + e->Text()); };
  ShowForm();
  Click(e, TPoint(5, 5));
  EXPECT_TRUE(e->Focused());
  Type("1");
  EXPECT_EQ(log, (Log{"down 49", "press 1", "change 1"}));
  log.clear();
  Type("2x345");
  EXPECT_EQ(e->Text(), "1234") << "letters dropped, the fifth digit refused";
  Key(Qt::Key_Home);
  Key(Qt::Key_Delete);
  EXPECT_EQ(e->Text(), "1234") << "Delete dropped in OnKeyDown";
  Key(Qt::Key_End);
  Key(Qt::Key_Backspace);
  EXPECT_EQ(e->Text(), "123");
  // Text set from code changes too and tells OnChange.
  log.clear();
  e->SetText("77");
  EXPECT_EQ(log, (Log{"change 77"}));
}

TEST_F(FormTest, UpperCaseEditAndPasswordCharacter) {
  auto* e = new TEdit(form);
  e->SetParent(form);
  e->SetCharCase(TEditCharCase::ecUpperCase);
  e->SetPasswordChar('*');
  e->SetMaxLength(4);
  ShowForm();
  e->SetFocus();
  Type("ab1");
  QKeyEvent eacute(QEvent::KeyPress, Qt::Key_Eacute, Qt::NoModifier, QString(QChar(0xE9)));
  QCoreApplication::sendEvent(Widget(form), &eacute);
  Type("c");
  EXPECT_EQ(e->Text(), "AB1\xc9") << "converted in the code page; the fifth refused";
  e->SetText("xy\xe9");
  EXPECT_EQ(e->Text(), "XY\xc9");
}

TEST_F(FormTest, MemoTakesLinesAndReturn) {
  auto* m = new TMemo(form);
  m->SetParent(form);
  m->SetBounds(10, 10, 200, 100);
  m->AddLine("first");
  ShowForm();
  m->SetFocus();
  m->SetSelStart(static_cast<int32_t>(m->Text().size()));
  Key(Qt::Key_Return);
  Type("second");
  ASSERT_EQ(m->Lines().Count(), 2);
  EXPECT_EQ(m->Lines()[1], "second");
  Key(Qt::Key_Home);
  Key(Qt::Key_Backspace);  // joins the lines again, the break goes as one
  EXPECT_EQ(m->Text(), "firstsecond");
}

struct Port {
  int number;
};

// An owner-drawn port list as the connection pages have: fixed item height,
// per-item objects, sorted texts.
TEST_F(FormTest, OwnerDrawnComboDropsDrawsAndChooses) {
  Port p3{3}, p1{1}, p2{2};
  auto* other = new TEdit(form);
  other->SetParent(form);
  other->SetBounds(200, 10, 100, 21);
  auto* box = new TComboBox(form);
  box->SetParent(form);
  box->SetBounds(10, 10, 150, 21);
  box->SetStyle(TComboBoxStyle::csOwnerDrawFixed);
  box->SetItemHeight(16);
  box->SetSorted(true);
  box->AddItem("COM3", &p3);
  box->AddItem("COM1", &p1);
  box->AddItem("COM2", &p2);
  std::vector<int32_t> drawn;
  box->OnDrawItem = [&](TWinControl*, int32_t index, TRect rect, TOwnerDrawState state) {
    if (!(state & odComboBoxEdit)) drawn.push_back(index);
    box->Canvas().FillRect(rect);
    if (index >= 0) box->Canvas().TextOut(rect.Left + 2, rect.Top, box->Items()[index]);
  };
  box->OnDropDown = [&](TObject*) { log.push_back("dropdown"); };
  box->OnClick = [&](TObject*) { log.push_back("click " + std::to_string(box->ItemIndex())); };
  box->OnChange = [&](TObject*) { log.push_back("change"); };
  box->OnCloseUp = [&](TObject*) { log.push_back("closeup"); };
  box->OnExit = [&](TObject*) { log.push_back("exit"); };
  ShowForm();
  EXPECT_EQ(box->Items()[0], "COM1");
  Click(box, TPoint(140, 10));
  ASSERT_TRUE(box->DroppedDown());
  EXPECT_TRUE(box->Focused());
  EXPECT_EQ(log, (Log{"dropdown"}));
  EXPECT_EQ(drawn, (std::vector<int32_t>{0, 1, 2}));
  // The list lies in the form below the box: the third item is 2 * 16 down.
  auto* list = dynamic_cast<TWinControl*>(form->Controls(form->ControlCount() - 1));
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->Top(), box->Top() + box->Height());
  Click(list, TPoint(20, 1 + 2 * 16 + 8));
  EXPECT_FALSE(box->DroppedDown());
  EXPECT_EQ(log, (Log{"dropdown", "click 2", "change", "closeup"}));
  ASSERT_EQ(box->ItemIndex(), 2);
  EXPECT_EQ(static_cast<Port*>(box->Items().Objects(box->ItemIndex()))->number, 3);
  EXPECT_EQ(box->Text(), "COM3");
  // The arrow keys choose as well; a change from code tells nothing.
  log.clear();
  Key(Qt::Key_Up);
  EXPECT_EQ(log, (Log{"click 1", "change"}));
  box->SetItemIndex(0);
  EXPECT_EQ(log.size(), 2u);
  // Leaving the box closes an open list and tells OnExit.
  Click(box, TPoint(140, 10));
  ASSERT_TRUE(box->DroppedDown());
  log.clear();
  Click(other, TPoint(5, 5));
  EXPECT_FALSE(box->DroppedDown());
  EXPECT_EQ(log, (Log{"closeup", "exit"}));
}

TEST_F(FormTest, VariableHeightComboMeasuresEachItem) {
  auto* box = new TComboBox(form);
  box->SetParent(form);
  box->SetBounds(10, 10, 150, 21);
  box->SetStyle(TComboBoxStyle::csOwnerDrawVariable);
  for (const char* s : {"Auto-Detect", "COM1", "COM2"}) box->AddItem(s, nullptr);
  std::vector<int32_t> measured;
  box->OnMeasureItem = [&](TWinControl*, int32_t index, int32_t& height) {
    measured.push_back(index);
    height = index == 0 ? 30 : 12;
  };
  box->OnDrawItem = [&](TWinControl*, int32_t, TRect rect, TOwnerDrawState) { box->Canvas().FillRect(rect); };
  ShowForm();
  box->SetFocus();
  Key(Qt::Key_Down, Qt::AltModifier);
  ASSERT_TRUE(box->DroppedDown());
  EXPECT_EQ(measured, (std::vector<int32_t>{0, 1, 2}));
  auto* list = dynamic_cast<TWinControl*>(form->Controls(form->ControlCount() - 1));
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->Height(), 30 + 12 + 12 + 2);
  // Row 1 starts at 1 + 30 px.
  Click(list, TPoint(20, 1 + 30 + 3));
  EXPECT_EQ(box->ItemIndex(), 1);
}

TEST_F(FormTest, AutoSizedLabelFollowsItsCaption) {
  auto* l = new TLabel(form);
  l->SetParent(form);
  l->SetLeft(10);
  l->SetCaption("Port :");
  int32_t w = l->Width();
  EXPECT_GT(w, 10);
  l->SetCaption("Transfer Maximum Speed :");
  EXPECT_GT(l->Width(), 2 * w);
  std::vector<std::string> seen;
  l->OnMouseEnter = [&](TObject*) { seen.push_back("enter"); };
  l->OnMouseLeave = [&](TObject*) { seen.push_back("leave"); };
  ShowForm();
  MoveMouse(form, TPoint(l->Left() + 3, l->Top() + 3));
  MoveMouse(form, TPoint(300, 250));
  EXPECT_EQ(seen, (std::vector<std::string>{"enter", "leave"}));
}

}  // namespace

namespace {

// The site-ID box: an editable combo box with the recent entries.
TEST_F(FormTest, EditableComboTakesTypedTextAndItsItems) {
  auto* box = new TComboBox(form);
  box->SetParent(form);
  box->SetBounds(10, 10, 150, 21);
  box->AddItem("HQ-01", nullptr);
  box->AddItem("Depot", nullptr);
  int changes = 0;
  box->OnChange = [&](TObject*) { ++changes; };
  ShowForm();
  Click(box, TPoint(5, 5));
  box->SetDroppedDown(false);
  Type("Site7");
  EXPECT_EQ(box->Text(), "Site7");
  EXPECT_EQ(box->ItemIndex(), -1);
  EXPECT_EQ(changes, 5);
  Key(Qt::Key_Left);
  Key(Qt::Key_Backspace);
  EXPECT_EQ(box->Text(), "Sit7");
  Key(Qt::Key_Down);  // the list's first item replaces the text
  EXPECT_EQ(box->ItemIndex(), 0);
  EXPECT_EQ(box->Text(), "HQ-01");
  Type("X");  // the chosen text is selected: typing replaces it
  EXPECT_EQ(box->Text(), "X");
  EXPECT_EQ(box->ItemIndex(), -1);
}

// The editable combo's edit part is an edit: a click puts the caret there
// (the button drops the list), a drag and a double click select; its text
// scrolls, End and typing past its right end keep the caret and the new text
// in view, and a click lands where it is seen; the caret goes with the focus.
TEST_F(FormTest, EditableComboKeepsTheCaretInViewAndShowsItOnlyWhileFocused) {
  auto* box = new TComboBox(form);
  box->SetParent(form);
  box->SetBounds(10, 10, 90, 21);
  box->SetText("/home/installer/firmware/panel");
  auto* other = new TEdit(form);
  other->SetParent(form);
  other->SetBounds(10, 50, 90, 21);
  ShowForm();
  Click(box, TPoint(box->ClientWidth() - 8, box->ClientHeight() / 2));
  EXPECT_TRUE(box->DroppedDown()) << "the button drops the list";
  Click(box, TPoint(5, 10));
  ASSERT_TRUE(box->Focused());
  EXPECT_FALSE(box->DroppedDown()) << "a click on the text closes the list";
  Key(Qt::Key_Home);  // the text from its start
  TBitmap probe(1, 1);
  probe.Canvas().Font().Assign(box->Font());
  const int32_t origin = 4;  // inside the edge and the item frame
  auto boundary = [&](size_t n) {
    return origin + probe.Canvas().TextWidth(std::string_view(box->Text()).substr(0, n));
  };
  Click(box, TPoint(boundary(3), 10));
  EXPECT_EQ(box->SelStart(), 3) << "a click on the text puts the caret there";
  QTest::mousePress(Widget(box), Qt::LeftButton, Qt::NoModifier, WidgetPoint(box, TPoint(boundary(1), 10)));
  QTest::mouseMove(Widget(box), WidgetPoint(box, TPoint(boundary(5), 10)));
  QTest::mouseRelease(Widget(box), Qt::LeftButton, Qt::NoModifier, WidgetPoint(box, TPoint(boundary(5), 10)));
  Application()->ProcessMessages();
  EXPECT_EQ(box->SelText(), "home");
  QTest::mouseDClick(Widget(box), Qt::LeftButton, Qt::NoModifier, WidgetPoint(box, TPoint(boundary(3), 10)));
  Application()->ProcessMessages();
  EXPECT_EQ(box->SelText(), "/home/installer/firmware/panel") << "the word runs to the blanks";
  EXPECT_FALSE(box->DroppedDown());
  Key(Qt::Key_End);
  Type("XYZ");
  ASSERT_EQ(box->Text(), "/home/installer/firmware/panelXYZ");
  const QImage shown = guitest::Shot(box);
  const std::set<int32_t> carets = guitest::CaretColumns(box, shown);
  ASSERT_EQ(carets.size(), 1u);
  const int32_t caret = *carets.begin();
  const int32_t button = WidgetPoint(box, TPoint(box->ClientWidth() - 2 - GetSystemMetrics(SM_CXVSCROLL), 0)).x();
  EXPECT_LT(caret, button) << "the caret is in view, left of the button";
  EXPECT_GT(guitest::InkBetween(shown, caret - probe.Canvas().TextWidth(std::string_view("XYZ")), caret, box->Color()), 10)
      << "what was typed is in view, left of the caret";
  const std::string whole = box->Text();
  const int32_t last = probe.Canvas().TextWidth(std::string_view("Z"));
  Click(box, TPoint(caret - WidgetPoint(box, TPoint(0, 0)).x() - last + 1, 10));
  EXPECT_EQ(box->SelStart(), static_cast<int32_t>(whole.size()) - 1) << "the click maps through the scroll";
  Key(Qt::Key_Tab);
  ASSERT_TRUE(other->Focused());
  EXPECT_TRUE(guitest::CaretColumns(box, guitest::Shot(box)).empty()) << "no caret is left behind";
  EXPECT_EQ(guitest::CaretColumns(other, guitest::Shot(other)).size(), 1u);
}

}  // namespace
