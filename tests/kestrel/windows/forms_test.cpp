// The About, language, audio-selection and warning windows on their forms,
// and the program's start order.
#include <gtest/gtest.h>

#include <QTest>

#include <memory>
#include <string>
#include <vector>

#include "formhelpers.h"
#include "grab.h"
#include "tests/kestrel/audiolayouts.h"
#include "kestrel/windows/aboutform.h"
#include "kestrel/windows/audioversionform.h"
#include "kestrel/windows/multiserialpage.h"
#include "kestrel/windows/otherforms.h"
#include "kestrel/windows/startup.h"
#include "platform/exception.h"
#include "platform/files.h"
#include "platform/gui/window.h"

namespace {

using namespace platform::gui;

std::string Stamped() { return platform::ProgramFolder() + "libversion_stamped.so"; }

using kestreltest::Owned;

void CtrlAlt(TWinControl* target, Qt::Key key) {
  QTest::keyClick(target->WindowData()->widget, key, Qt::ControlModifier | Qt::AltModifier);
  Application()->ProcessMessages();
}

TEST(AboutForm, ShowsTheVersionAndTheShortcutTogglesTheDetailLine) {
  kestrel::TfrmDataModel model({Stamped(), Stamped(), "/nonexistent"});
  Owned<kestrel::TAboutForm> about;
  about->SetDataModel(&model);
  about->Show();
  Application()->ProcessMessages();
  EXPECT_EQ(about->VersionLabel()->Caption(), "Version: 4.0.7");
  EXPECT_NE(about->YearLabel()->Caption().find("2016"), std::string::npos);
  CtrlAlt(about.Form, Qt::Key_D);
  EXPECT_EQ(about->VersionLabel()->Caption(), "Kestrel: 4.0.7  /  Engine: 224.4.0.007");
  CtrlAlt(about.Form, Qt::Key_D);
  EXPECT_EQ(about->VersionLabel()->Caption(), "Version: 4.0.7");
  CtrlAlt(about.Form, Qt::Key_D);
  about->Hide();
  about->Show();
  EXPECT_EQ(about->VersionLabel()->Caption(), "Version: 4.0.7") << "reopening starts with the short line";
}

TEST(AboutForm, WithoutADataModuleTheLabelsRaise) {
  Owned<kestrel::TAboutForm> about;
  EXPECT_THROW(about->UpdateLabels(), platform::Exception);
}

void Fill(ostrel::TLanguageSet& set, const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    auto entry = std::make_unique<ostrel::TLanguageSelection>();
    entry->Name = name;
    set.Add(std::move(entry));
  }
}

std::string Checks(TListView* list) {
  std::string out;
  for (int32_t i = 0; i < list->Items().Count(); ++i) out += list->Items()[i]->Checked() ? '1' : '0';
  return out;
}

TEST(LanguageForm, PreselectsEnglishAndAClickLeavesOneRowChecked) {
  Owned<kestrel::TLanguageForm> form;
  ostrel::TLanguageSet set;
  set.Code = 12;
  Fill(set, {"English (UK)", "Deutsch", "US ENGLISH"});
  form->SetLanguageSet(set);
  form->Show();
  Application()->ProcessMessages();
  EXPECT_EQ(form->List()->Column(0).Caption, "Language set ID: 12");
  EXPECT_EQ(Checks(form->List()), "101");
  TListView* list = form->List();
  const TRect second = list->Items()[1]->DisplayRect();
  QTest::mouseClick(list->WindowData()->widget, Qt::LeftButton, Qt::NoModifier,
                    QPoint(second.Left + 60, second.Top + 3));
  Application()->ProcessMessages();
  EXPECT_EQ(Checks(list), "010");
  EXPECT_EQ(form->GetLanguageSet().GetSelection(1)->Selected, 1);
  EXPECT_EQ(form->GetLanguageSet().GetSelection(0)->Selected, 0);
  QTest::mouseClick(list->WindowData()->widget, Qt::LeftButton, Qt::NoModifier, QPoint(60, list->Height() - 6));
  Application()->ProcessMessages();
  EXPECT_EQ(Checks(list), "010") << "a click below the rows changes nothing";

  ostrel::TLanguageSet other;
  Fill(other, {"Deutsch", "Francais"});
  form->SetLanguageSet(other);
  EXPECT_EQ(Checks(list), "10");
}

struct AudioFixture : ::testing::Test {
  Owned<kestrel::TAudioVersionForm> Form;
  ostrel::TAudioLayoutList Layouts;
  AudioFixture() {
    // The file has a section more than the module knows of.
    Layouts.Add(kestreltest::AudioLayout({{1, {1, 2, 0}}, {2, {1, 1, 0}}, {3, {2, 0, 0}}}, "Voice"));
    Layouts.Add(kestreltest::AudioLayout({{1, {1, 1, 0}}, {2, {1, 2, 0}}}, "Voice"));
    Form->SetAudioLayouts(&Layouts);
    Form->Show();
    Application()->ProcessMessages();
  }
  uint8_t Chosen(int32_t i) { return Layouts.GetAudioInfo(0)->FLanguages.GetLanguage(i)->FChosen; }
};

TEST_F(AudioFixture, PreselectsNewerAndMissingSectionsAndTransfersTheChecked) {
  TListView* tree = Form->Tree();
  ASSERT_EQ(tree->Items().Count(), 3);
  EXPECT_EQ(Checks(tree), "101") << "a lower file version is not preselected; a section the module lacks is";
  EXPECT_EQ(tree->Items()[0]->Caption(), "1");
  EXPECT_EQ(tree->Items()[0]->SubItems()[1], "1.01.000");
  EXPECT_EQ(tree->Items()[0]->SubItems()[3], "1.02.000");
  EXPECT_EQ(tree->Items()[2]->SubItems()[0], "");
  EXPECT_TRUE(Form->TransferButton()->Enabled());
  tree->Items()[0]->SetChecked(false);
  tree->Items()[2]->SetChecked(false);
  EXPECT_FALSE(Form->TransferButton()->Enabled());
  tree->Items()[1]->SetChecked(true);
  EXPECT_TRUE(Form->TransferButton()->Enabled());
  Form->TransferButton()->Perform(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
  Form->TransferButton()->Perform(WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
  EXPECT_EQ(Form->ModalResult(), mrOk);
  EXPECT_EQ(Chosen(0), 0);
  EXPECT_EQ(Chosen(1), 1);
  EXPECT_EQ(Chosen(2), 0);
  EXPECT_EQ(Layouts.FChoice, 0);
}

TEST_F(AudioFixture, TheShortcutRevealsReadFlash) {
  EXPECT_FALSE(Form->ReadFlashButton()->Visible());
  CtrlAlt(Form.Form, Qt::Key_R);
  ASSERT_TRUE(Form->ReadFlashButton()->Visible());
  Form->ReadFlashButton()->Perform(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
  Form->ReadFlashButton()->Perform(WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
  EXPECT_EQ(Layouts.FChoice, 1);
  EXPECT_EQ(Form->ModalResult(), mrOk);
  Form->Hide();
  Form->Show();
  EXPECT_FALSE(Form->ReadFlashButton()->Visible()) << "hidden again at each show";
  EXPECT_EQ(Layouts.FChoice, 0);
}

TEST_F(AudioFixture, TheGroupHeaderFollowsAColumnWhileTheUserSizesIt) {
  TListView* tree = Form->Tree();
  QWidget* widget = tree->WindowData()->widget;
  const QRect client = tree->WindowData()->ClientRectInWindow();
  auto at = [&](int32_t x, int32_t y) { return QPoint(x + client.x(), y + client.y()); };
  auto groupsFollow = [&] {
    const int32_t left = tree->Left() + tree->Column(0).Width;
    const int32_t current = tree->Column(1).Width + tree->Column(2).Width;
    EXPECT_EQ(Form->CurrentGroup()->Left(), left);
    EXPECT_EQ(Form->CurrentGroup()->Width(), current);
    EXPECT_EQ(Form->NewGroup()->Left(), left + current);
    EXPECT_EQ(Form->NewGroup()->Width(), tree->Column(3).Width + tree->Column(4).Width);
  };
  groupsFollow();
  // The divider after the module's "Audio section" column, dragged 40 pixels to the right.
  const int32_t divider = tree->Column(0).Width + tree->Column(1).Width;
  const int32_t before = tree->Column(1).Width;
  const int32_t y = tree->HeaderHeight() / 2;
  QTest::mousePress(widget, Qt::LeftButton, Qt::NoModifier, at(divider, y));
  QTest::mouseMove(widget, at(divider + 20, y));
  Application()->ProcessMessages();
  EXPECT_EQ(tree->Column(1).Width, before + 20) << "the column follows the mouse while the button is down";
  groupsFollow();
  QTest::mouseMove(widget, at(divider + 40, y));
  QTest::mouseRelease(widget, Qt::LeftButton, Qt::NoModifier, at(divider + 40, y));
  Application()->ProcessMessages();
  EXPECT_EQ(tree->Column(1).Width, before + 40);
  EXPECT_EQ(tree->SizingColumn(), -1);
  groupsFollow();
  // The file's group, sized down: it never goes below its columns' minimum.
  const int32_t last = divider + 40 + tree->Column(2).Width + tree->Column(3).Width;
  QTest::mousePress(widget, Qt::LeftButton, Qt::NoModifier, at(last, y));
  QTest::mouseMove(widget, at(last - 200, y));
  QTest::mouseRelease(widget, Qt::LeftButton, Qt::NoModifier, at(last - 200, y));
  Application()->ProcessMessages();
  EXPECT_EQ(tree->Column(3).Width, TListView::kMinColumnWidth);
  groupsFollow();
  // A plain click on a header still only clicks: no width changes.
  const int32_t widths = tree->Column(0).Width + tree->Column(1).Width + tree->Column(2).Width;
  QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, at(tree->Column(0).Width + 30, y));
  EXPECT_EQ(tree->Column(0).Width + tree->Column(1).Width + tree->Column(2).Width, widths);
}

TEST_F(AudioFixture, LooksAsItShould) { kestreltest::ExpectLooksAsBefore(*Form.Form, "audio_selection"); }

TEST(CreatingLibrariesForm, LooksAsItShould) {
  Owned<kestrel::TCreatingLibrariesForm> form;
  form->Show();
  EXPECT_EQ(form->Caption(), "Creating Libraries...");
  EXPECT_EQ(form->TextLabel()->Caption(), "Creating Libraries...");
  kestreltest::ExpectLooksAsBefore(*form.Form, "creating_libraries");
}

TEST(WarningForm, LooksAsItShould) {
  Owned<kestrel::TWarningForm> form;
  form->Show();
  EXPECT_EQ(form->Caption(), "Warning");
  kestreltest::ExpectLooksAsBefore(*form.Form, "warning");
}

TEST(ProgramStart, CreatesTheWindowsInTheirOrderWithTheMainWindowFirst) {
  auto* app = Application();
  TCustomForm* oldMain = app->MainForm();
  app->SetMainForm(nullptr);
  {
    kestrel::TProgramWindows windows(app, {Stamped(), Stamped(), "/nonexistent"});
    const std::vector<std::string> expected = {
        "TKestrelForm", "TFTPSelect", "TAboutForm", "TLanguageForm", "TLocalIPForm", "TForm5", "TLoginNK730Form",
        "TOpenComPortForm", "TWarningForm", "TLoginWebForm", "TAuthorizedDowngradeForm", "TDowngradeRequestForm",
        "TDowngradeAuthorizedForm", "TDowngradeProcessForm", "TDowngradeError1Form", "TDowngradeError2Form",
        "TDowngradeError3Form", "TDowngradeError4Form", "TAudioVersionForm", "TfrmLocateIPModules"};
    EXPECT_EQ(windows.CreationOrder(), expected);
    EXPECT_EQ(app->MainForm(), windows.Window("TKestrelForm"));
    EXPECT_EQ(app->MainForm()->Caption(), "Kestrel Corvane Upgrade Software");
    EXPECT_NE(dynamic_cast<kestrel::TAudioVersionForm*>(windows.Window("TAudioVersionForm")), nullptr);
    EXPECT_EQ(windows.Window("TDowngradeError4Form")->Caption(), "Transfer Failed");
    EXPECT_EQ(windows.DataModel()->CopyrightYear, 2016);
    auto* about = dynamic_cast<kestrel::TAboutForm*>(windows.Window("TAboutForm"));
    ASSERT_NE(about, nullptr);
    about->UpdateLabels();
    EXPECT_EQ(about->VersionLabel()->Caption(), "Version: 4.0.7") << "the About box reads the data module";
    for (const std::string& name : windows.CreationOrder())
      static_cast<TCustomForm*>(windows.Window(name))->Free();
  }
  app->SetMainForm(oldMain);
  EXPECT_FALSE(kestrel::RegisterFormFactory("TNoSuchForm", nullptr));
}

}  // namespace
