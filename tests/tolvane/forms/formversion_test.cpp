// The "Versions" dialog as the converter's window opens it: shown modally,
// typed into, OK and Cancel pressed, with the message-box seam scripted.
#include "tolvane/forms/formversion.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>

#include "platform/gui/dialogs.h"
#include "platform/gui/winapi.h"
#include "platform/messages.h"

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

}  // namespace
