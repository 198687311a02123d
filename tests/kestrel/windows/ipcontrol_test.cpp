// The address entry control on a form: keys as Qt events, the recent list,
// the invalid-value callbacks and its picture.
#include "kestrel/windows/ipcontrol.h"

#include <gtest/gtest.h>

#include <QTest>

#include <string>
#include <vector>

#include "grab.h"
#include "platform/gui/window.h"

namespace {

using namespace platform::gui;
using kestrel::TIPControl;

struct IPControlFixture : ::testing::Test {
  TForm* Form = CreateForm<TForm>(nullptr);
  TIPControl* Control = nullptr;
  std::vector<std::string> Log;

  void Make(bool withList, bool withPort) {
    Form->SetBounds(100, 100, 260, 60);
    Control = new TIPControl(Form, withList, withPort);
    Control->SetLeft(8);
    Control->SetTop(8);
    Control->OnInvalidValue = [this](TObject*, TWinControl* edit, int32_t value) {
      Log.push_back("invalid " + std::to_string(static_cast<kestrel::TIPField*>(edit)->Index()) + " " +
                    std::to_string(value));
    };
    Control->OnInvalidValueReset = [this](TObject*, TWinControl* edit) {
      Log.push_back("reset " + std::to_string(static_cast<kestrel::TIPField*>(edit)->Index()));
    };
    Form->Show();
    Application()->ProcessMessages();
  }
  ~IPControlFixture() override {
    Form->Free();
    Application()->ProcessMessages();
  }
  QWidget* Widget(TWinControl* c) { return c->WindowData()->widget; }
  void Keys(const char* text) {
    QTest::keyClicks(Widget(Form->ActiveControl() ? Form->ActiveControl() : Form), text);
    Application()->ProcessMessages();
  }
  void Key(Qt::Key key) {
    QTest::keyClick(Widget(Form->ActiveControl()), key);
    Application()->ProcessMessages();
  }
  std::string Fields() {
    std::string out;
    for (int i = 0; i < (Control->WithPort() ? 5 : 4); ++i) out += (i ? "|" : "") + Control->Field(i)->Text();
    return out;
  }
};

TEST_F(IPControlFixture, TypingMovesOnAtTheDotAndTheArrowsMoveBetweenFields) {
  Make(true, true);
  Control->Field(0)->SetFocus();
  Keys("192.168.1x.20:");  // x is dropped; ":" is not a character of an octet
  EXPECT_EQ(Fields(), "192|168|1|20|");
  Key(Qt::Key_Right);
  EXPECT_EQ(Form->ActiveControl(), Control->Field(4));
  Keys("8080.");
  EXPECT_EQ(Control->Field(4)->Text(), "8080") << "a dot does not leave the port";
  Key(Qt::Key_Right);
  EXPECT_EQ(Form->ActiveControl(), Control->Field(4)) << "nothing after the port";
  Key(Qt::Key_Left);
  Key(Qt::Key_Left);
  EXPECT_EQ(Form->ActiveControl(), Control->Field(2));
  Key(Qt::Key_Delete);
  EXPECT_EQ(Fields(), "192|168||20|8080");
  kestrel::TIPEntry* entry = Control->CurrentEntry();
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->FullText(), "192.168.0.20:8080");
  Control->Field(0)->SetFocus();
  Key(Qt::Key_Left);
  EXPECT_EQ(Form->ActiveControl(), Control->Field(0));
}

TEST_F(IPControlFixture, ATooLargeValueIsReportedAndTheNextKeyEndsIt) {
  Make(false, true);
  Control->Field(1)->SetFocus();
  Keys("256");
  EXPECT_EQ(Log, std::vector<std::string>{"invalid 1 256"});
  EXPECT_TRUE(Control->InvalidValue());
  EXPECT_EQ(Control->CurrentEntry(), nullptr) << "the fields do not make an address";
  Key(Qt::Key_Backspace);
  EXPECT_EQ(Log, (std::vector<std::string>{"invalid 1 256", "reset 1"}));
  EXPECT_FALSE(Control->InvalidValue());
  Control->Field(4)->SetFocus();
  Keys("65536");
  EXPECT_EQ(Log.back(), "invalid 4 65536");
  Control->Field(0)->SetFocus();  // leaving the field ends it
  EXPECT_EQ(Log.back(), "reset 4");
}

TEST_F(IPControlFixture, AllEmptyFieldsAreTheEntryZero) {
  Make(false, false);
  ASSERT_NE(Control->CurrentEntry(), nullptr);
  EXPECT_EQ(Control->CurrentEntry()->FullText(), "0.0.0.0");
  EXPECT_EQ(Control->GetCount(), 1);
  EXPECT_TRUE(Control->AddAddress("10.1.2.3"));
  EXPECT_EQ(Fields(), "10|1|2|3");
  EXPECT_EQ(Control->GetEntry(7)->FullText(), "10.1.2.3") << "without list: the current entry whatever the index";
  EXPECT_EQ(Control->GetItemIndex(), -1);
  Control->DeleteCurrent();
  EXPECT_EQ(Fields(), "|||");
}

TEST_F(IPControlFixture, TheListKeepsTenAndAChoiceShowsItsEntry) {
  Make(true, true);
  int changes = 0;
  Control->OnChange = [&](TObject*) { ++changes; };
  for (int i = 1; i <= 11; ++i) EXPECT_TRUE(Control->AddAddress("10.0.0." + std::to_string(i) + ":80"));
  EXPECT_EQ(Control->GetCount(), 10);
  EXPECT_EQ(Control->GetEntry(9)->FullText(), "10.0.0.2:80");
  EXPECT_EQ(Fields(), "10|0|0|11|80");
  EXPECT_FALSE(Control->AddAddress("1.2.3.300"));
  EXPECT_EQ(Control->GetCount(), 10);
  Control->List()->SetFocus();
  QTest::keyClick(Widget(Control->List()), Qt::Key_Down);
  Application()->ProcessMessages();
  EXPECT_EQ(Control->GetItemIndex(), 1);
  EXPECT_EQ(Fields(), "10|0|0|10|80");
  EXPECT_EQ(changes, 1);
  Control->DeleteCurrent();
  EXPECT_EQ(Control->GetCount(), 9);
  EXPECT_EQ(Fields(), "10|0|0|9|80");
  Control->ClearAll();
  EXPECT_EQ(Control->GetCount(), 0);
  EXPECT_EQ(Fields(), "||||");
}

TEST_F(IPControlFixture, LooksAsItShould) {
  Make(true, true);
  Control->AddAddress("192.168.1.200:10000");
  kestreltest::ExpectLooksAsBefore(*Form, "ipcontrol");
  Control->SetEnabled(false);
  kestreltest::ExpectLooksAsBefore(*Form, "ipcontrol_disabled");
}

}  // namespace
