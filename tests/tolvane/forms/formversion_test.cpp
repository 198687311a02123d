// The "Versions" dialog as the converter's window opens it: shown modally,
// typed into, OK and Cancel pressed, with the message-box seam scripted.
#include "tolvane/forms/formversion.h"

#include <gtest/gtest.h>

#include <QTest>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "platform/gui/dialogs.h"
#include "platform/gui/forms.h"
#include "platform/gui/window.h"
#include "platform/gui/winapi.h"
#include "platform/messages.h"
#include "tests/platform/gui/caret_pixels.h"

namespace {

using namespace platform::gui;
using tolvane::TFormVersion;

void Type(TWinControl& c, const std::string& s) {
  for (char ch : s) c.Perform(WM_CHAR, static_cast<uint8_t>(ch), 0);
}

struct Bytes9 {
  std::array<uint8_t, 9> b{0, 0, 0, 9, 0x99, 255, 1, 2, 3};
};

std::unique_ptr<TFormVersion> Make(Bytes9& v) {
  auto& b = v.b;
  return std::unique_ptr<TFormVersion>(
      CreateForm<TFormVersion>(nullptr, b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8]));
}

// The dialog shown on the screen for the mouse, and where things are on it.
std::unique_ptr<TFormVersion> Shown(Bytes9& v) {
  auto form = Make(v);
  form->SetBounds(100, 100, form->Width(), form->Height());
  form->Show();
  Application()->ProcessMessages();
  return form;
}
QWidget* Widget(TWinControl* c) { return FindWindowData(c->Handle())->widget; }
QPoint At(TWinControl* c, int32_t x, int32_t y) {
  QRect cr = FindWindowData(c->Handle())->ClientRectInWindow();
  return QPoint(x + cr.x(), y + cr.y());
}
// The x after the first n characters of a field's text.
int32_t Boundary(tolvane::TEditData& f, size_t n) {
  TBitmap probe(1, 1);
  probe.Canvas().Font().Assign(f.Font());
  return f.EditRect().Left + probe.Canvas().TextWidth(std::string_view(f.Text()).substr(0, n));
}

TEST(FormVersion, ShowPutsTheBytesIntoTheFieldsAndOkWritesThemBack) {
  Bytes9 v;
  auto form = Make(v);
  form->Show();
  EXPECT_EQ(form->Text(), "Versions");
  EXPECT_EQ(form->FVersionMaximum->MajorField().Text(), "9");
  EXPECT_EQ(form->FVersionMaximum->MinorField().Text(), "99");
  EXPECT_EQ(form->FVersionMaximum->BuildField().Text(), "255");
  EXPECT_EQ(form->FVersion->BuildField().Text(), "003");

  form->FVersionMinimum->MinorField().SetText("");
  Type(form->FVersionMinimum->MinorField(), "a");
  form->FVersionMinimum->BuildField().SetText("");
  Type(form->FVersionMinimum->BuildField(), "7");
  form->FButtonOK->Perform(CM_CLICKBUTTON, 0, 0);
  EXPECT_EQ(form->ModalResult(), mrOk);
  EXPECT_EQ(v.b[1], 0x0A);
  EXPECT_EQ(v.b[2], 7);
  EXPECT_EQ(v.b[3], 9);
  EXPECT_EQ(form->FVersionMinimum->BuildField().Text(), "007");
}

TEST(FormVersion, TheFirstInvalidFieldInTheCheckOrderIsReportedAndTheDialogStays) {
  struct Case {
    bool BadMin, BadMax, BadVersion;
    const char* Message;
  } cases[] = {
      {true, true, true, "Maximum version is invalid."},
      {true, false, true, "Version is invalid."},
      {true, false, false, "Minimum version is invalid."},
  };
  for (const Case& c : cases) {
    TScriptedDialogs dialogs;
    TDialogServiceScope scope(&dialogs);
    Bytes9 v;
    const Bytes9 before = v;
    auto form = Make(v);
    form->Show();
    if (c.BadMin) form->FVersionMinimum->BuildField().SetText("300");
    if (c.BadMax) form->FVersionMaximum->MinorField().SetText("");
    if (c.BadVersion) form->FVersion->MajorField().SetText("G");
    form->FButtonOK->Perform(CM_CLICKBUTTON, 0, 0);
    ASSERT_EQ(dialogs.Boxes.size(), 1u) << c.Message;
    EXPECT_EQ(dialogs.Boxes[0].Text, c.Message);
    EXPECT_EQ(dialogs.Boxes[0].Caption, "Error");
    EXPECT_EQ(dialogs.Boxes[0].Flags & MB_ICONMASK, MB_ICONERROR);
    EXPECT_EQ(form->ModalResult(), mrNone) << "the dialog stays open";
    EXPECT_EQ(v.b, before.b) << "nothing written back";
  }
}

TEST(FormVersion, CancelLeavesTheBytesAndModalRunsEndWithTheButtonsResult) {
  Bytes9 v;
  const Bytes9 before = v;
  auto form = Make(v);
  // The dialog runs modally; a posted click on Cancel ends it.
  platform::PostMessage(form->FButtonCancel->Handle(), CM_CLICKBUTTON, 0, 0);
  form->FVersionMinimum->BuildField().SetText("5");
  EXPECT_EQ(form->ShowModal(), mrCancel);
  EXPECT_EQ(v.b, before.b);

  Bytes9 w;
  auto ok = Make(w);
  platform::PostMessage(ok->FButtonOK->Handle(), CM_CLICKBUTTON, 0, 0);
  EXPECT_EQ(ok->ShowModal(), mrOk);
  EXPECT_EQ(w.b[6], 1);
}

// The dialog by mouse: a drag across "Maximum minor" selects its two digits
// and typing replaces them; a click into "Maximum build" puts the caret
// between the digits clicked; a click on OK writes the bytes back.
TEST(FormVersion, FieldsTakeTheFocusAndTheCaretWhereTheyAreClicked) {
  Bytes9 v;
  auto form = Shown(v);
  auto type = [&](const char* text) {
    QTest::keyClicks(Widget(form.get()), QString::fromLatin1(text));
    Application()->ProcessMessages();
  };
  tolvane::TEditData& minor = form->FVersionMaximum->MinorField();
  tolvane::TEditData& build = form->FVersionMaximum->BuildField();
  ASSERT_EQ(minor.Text(), "99");
  ASSERT_FALSE(minor.Focused());
  const int32_t y = minor.ClientHeight() / 2;
  QTest::mousePress(Widget(&minor), Qt::LeftButton, Qt::NoModifier, At(&minor, Boundary(minor, 0), y));
  Application()->ProcessMessages();
  QTest::mouseMove(Widget(&minor), At(&minor, Boundary(minor, 2), y));
  Application()->ProcessMessages();
  QTest::mouseRelease(Widget(&minor), Qt::LeftButton, Qt::NoModifier, At(&minor, Boundary(minor, 2), y));
  Application()->ProcessMessages();
  EXPECT_TRUE(minor.Focused());
  EXPECT_EQ(minor.SelText(), "99");
  type("45");
  EXPECT_EQ(minor.Text(), "45");

  ASSERT_EQ(build.Text(), "255");
  QTest::mouseClick(Widget(&build), Qt::LeftButton, Qt::NoModifier, At(&build, Boundary(build, 2), y));
  Application()->ProcessMessages();
  EXPECT_TRUE(build.Focused());
  EXPECT_EQ(build.SelStart(), 2);
  EXPECT_EQ(minor.Text(), "45") << "left valid, the field keeps its text";
  QTest::keyClick(Widget(form.get()), Qt::Key_Backspace);
  type("4");
  EXPECT_EQ(build.Text(), "245");

  TButton* ok = form->FButtonOK;
  QTest::mouseClick(Widget(ok), Qt::LeftButton, Qt::NoModifier, At(ok, ok->ClientWidth() / 2, ok->ClientHeight() / 2));
  Application()->ProcessMessages();
  EXPECT_EQ(form->ModalResult(), mrOk);
  EXPECT_EQ(v.b[4], 0x45);
  EXPECT_EQ(v.b[5], 245);
  EXPECT_EQ(v.b[3], 9) << "the untouched major stays";
}

// Clicked into one field after another and left by Tab, the dialog shows one
// caret, in the field that has the focus: a field repaints as it gains and
// as it loses the focus.
TEST(FormVersion, OneCaretShowsInTheFieldThatHasTheFocus) {
  Bytes9 v;
  auto form = Shown(v);
  std::vector<tolvane::TEditData*> fields;
  for (tolvane::TEditVersion* version : {form->FVersionMinimum, form->FVersionMaximum, form->FVersion})
    for (tolvane::TEditData* f : {&version->MajorField(), &version->MinorField(), &version->BuildField()})
      fields.push_back(f);
  auto carets = [](tolvane::TEditData* f) {
    return static_cast<int>(guitest::CaretColumns(f, guitest::Shot(f)).size());
  };
  auto onlyCaretIn = [&](tolvane::TEditData* focused) {
    ::testing::AssertionResult result = ::testing::AssertionSuccess();
    for (tolvane::TEditData* f : fields) {
      const int want = f == focused ? 1 : 0;
      if (carets(f) != want) {
        if (result) result = ::testing::AssertionFailure();
        result << " a field holding \"" << f->Text() << "\" shows " << carets(f) << " carets;";
      }
    }
    return result;
  };
  auto clickAfterText = [&](tolvane::TEditData* f) {
    QTest::mouseClick(Widget(f), Qt::LeftButton, Qt::NoModifier,
                      At(f, Boundary(*f, f->Text().size()) + 1, f->ClientHeight() / 2));
    Application()->ProcessMessages();
  };
  ASSERT_TRUE(onlyCaretIn(nullptr)) << "no field has the focus yet";
  for (tolvane::TEditData* f : {&form->FVersionMinimum->BuildField(), &form->FVersionMaximum->MinorField(),
                                &form->FVersion->MajorField()}) {
    clickAfterText(f);
    ASSERT_TRUE(f->Focused());
    EXPECT_TRUE(onlyCaretIn(f));
  }
  QTest::keyClick(Widget(form.get()), Qt::Key_Tab);
  Application()->ProcessMessages();
  tolvane::TEditData* next = &form->FVersion->MinorField();
  ASSERT_TRUE(next->Focused());
  EXPECT_TRUE(onlyCaretIn(next));
}

}  // namespace
