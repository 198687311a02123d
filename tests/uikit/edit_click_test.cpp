// Every edit of the kit on a form, as a user meets it: a click into the field
// focuses it and puts the caret between the characters clicked, and typing
// then goes in there.
#include <gtest/gtest.h>

#include <QTest>

#include <functional>
#include <ostream>
#include <string>

#include "platform/gui/stdctrls.h"
#include "tests/platform/gui/form_fixture.h"
#include "tests/uikit/edit_fixture.h"
#include "uikit/checklistedit.h"
#include "uikit/datetimepicker.h"
#include "uikit/edits.h"
#include "uikit/ipedit.h"
#include "uikit/rzcombobox.h"
#include "uikit/rzedits.h"
#include "uikit/spinedits.h"

namespace {

using namespace platform::gui;
using edittest::BoundaryX;
using guitest::FormTest;

struct EditCase {
  const char* name;
  std::function<uikit::TltEdit*(TForm*)> make;
  std::string text;      // set before the form shows
  int32_t clickAfter;    // the click lands just after this many characters
  std::string typed;
  std::string expected;  // the text after typing
};

// A case reads as its control's name in the test's output.
void PrintTo(const EditCase& c, std::ostream* os) { *os << c.name; }

template <class T>
std::function<uikit::TltEdit*(TForm*)> Make(std::function<void(T*)> setUp = {}) {
  return [setUp](TForm* form) {
    auto* e = new T(form);
    if (setUp) setUp(e);
    return e;
  };
}

class EditClick : public FormTest, public ::testing::WithParamInterface<EditCase> {};

TEST_P(EditClick, AClickFocusesTheFieldAndTypingGoesInWhereItWasClicked) {
  const EditCase& c = GetParam();
  // Something else has the focus first.
  auto* other = new TButton(form);
  other->SetParent(form);
  other->SetBounds(10, 60, 75, 25);
  other->SetCaption("Other");
  uikit::TltEdit* edit = c.make(form);
  edit->SetParent(form);
  edit->SetBounds(10, 10, 180, 21);
  edit->SetText(c.text);
  ShowForm();
  other->SetFocus();
  Application()->ProcessMessages();
  ASSERT_FALSE(edit->Focused());

  const bool right = dynamic_cast<uikit::TRzNumericEdit*>(edit) != nullptr ||
                     (dynamic_cast<uikit::TRzSpinEdit*>(edit) &&
                      static_cast<uikit::TRzSpinEdit*>(edit)->Alignment() == TAlignment::taRightJustify);
  Click(edit, TPoint(BoundaryX(*edit, edit->Text(), c.clickAfter, right), edit->ClientHeight() / 2));
  EXPECT_TRUE(edit->Focused()) << c.name;
  EXPECT_EQ(edit->SelStart(), c.clickAfter) << c.name;
  EXPECT_EQ(edit->SelLength(), 0) << c.name;
  Type(c.typed);
  EXPECT_EQ(edit->Text(), c.expected) << c.name;
}

const EditCase kEdits[] = {
    {"TltEdit", Make<uikit::TltEdit>(), "abcd", 2, "XY", "abXYcd"},
    {"TLTComboList", Make<uikit::TLTComboList>([](auto* e) { e->Items() = {"Alpha", "Beta"}; }), "abcd", 1, "X",
     "aXbcd"},
    {"TLTCustomComboBox", Make<uikit::TLTCustomComboBox>([](auto* e) { e->Items() = {"Alpha", "Beta"}; }), "abcd",
     3, "X", "abcXd"},
    {"TRzEdit", Make<uikit::TRzEdit>(), "abcd", 0, "X", "Xabcd"},
    {"TRzMaskEdit", Make<uikit::TRzMaskEdit>([](auto* e) { e->SetEditMask("000000"); }), "1234", 2, "9", "12934"},
    {"TRzButtonEdit", Make<uikit::TRzButtonEdit>(), "abcd", 4, "X", "abcdX"},
    {"TEditBtn", Make<uikit::TEditBtn>(), "abcd", 2, "X", "abXcd"},
    {"TRzNumericEdit", Make<uikit::TRzNumericEdit>(), "1234", 2, "5", "12534"},
    {"TRzDateTimeEdit", Make<uikit::TRzDateTimeEdit>(), "1/2/2026", 1, "1", "11/2/2026"},
    {"TRzSpinEdit", Make<uikit::TRzSpinEdit>(), "12", 1, "5", "152"},
    {"TumIPEdit", Make<uikit::TumIPEdit>(), "10.0.0.1", 3, "2", "10.20.0.1"},
    {"TRzComboBox", Make<uikit::TRzComboBox>([](auto* e) { e->Items() = {"Alpha", "Beta"}; }), "abcd", 2, "X",
     "abXcd"},
};

INSTANTIATE_TEST_SUITE_P(EveryKitEdit, EditClick, ::testing::ValuesIn(kEdits),
                         [](const ::testing::TestParamInfo<EditCase>& info) { return std::string(info.param.name); });

// The check-list edit's text follows its checks and takes no typing, but a
// click focuses it all the same; so does one on the date-time picker, which
// also takes the field clicked.
TEST_F(FormTest, TheCheckListEditAndTheDateTimePickerTakeTheFocusOnAClick) {
  auto* other = new TButton(form);
  other->SetParent(form);
  other->SetBounds(10, 90, 75, 25);
  auto* checks = new uikit::TCheckListEdit(form);
  checks->SetParent(form);
  checks->SetBounds(10, 10, 180, 21);
  auto* picker = new uikit::TltDateTimePicker(form);
  picker->SetParent(form);
  picker->SetBounds(10, 40, 180, 21);
  ShowForm();
  other->SetFocus();
  Application()->ProcessMessages();
  Click(checks, TPoint(20, 10));
  EXPECT_TRUE(checks->Focused());
  Click(picker, TPoint(8, 10));
  EXPECT_TRUE(picker->Focused());
  EXPECT_FALSE(checks->Focused());
}

// Dragging across the text selects it from where the button went down; a
// double click selects the word under the mouse.
TEST_F(FormTest, DraggingSelectsAndADoubleClickTakesTheWord) {
  auto* edit = new uikit::TRzEdit(form);
  edit->SetParent(form);
  edit->SetBounds(10, 10, 180, 21);
  edit->SetText("alpha beta");
  ShowForm();
  const int32_t y = edit->ClientHeight() / 2;
  auto at = [&](int32_t n) { return WidgetPoint(edit, TPoint(BoundaryX(*edit, edit->Text(), n, false), y)); };
  QTest::mousePress(Widget(edit), Qt::LeftButton, Qt::NoModifier, at(4));
  QTest::mouseMove(Widget(edit), at(1));
  QTest::mouseRelease(Widget(edit), Qt::LeftButton, Qt::NoModifier, at(1));
  Application()->ProcessMessages();
  EXPECT_TRUE(edit->Focused());
  EXPECT_EQ(edit->SelStart(), 1);
  EXPECT_EQ(edit->SelText(), "lph");
  MoveMouse(edit, TPoint(BoundaryX(*edit, edit->Text(), 9, false), y));
  EXPECT_EQ(edit->SelText(), "lph") << "moving without the button selects nothing";
  QTest::mouseDClick(Widget(edit), Qt::LeftButton, Qt::NoModifier, at(8));
  Application()->ProcessMessages();
  EXPECT_EQ(edit->SelStart(), 6);
  EXPECT_EQ(edit->SelText(), "beta");
  Type("X");
  EXPECT_EQ(edit->Text(), "alpha X");
}

}  // namespace
