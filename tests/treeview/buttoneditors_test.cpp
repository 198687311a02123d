#include "treeview/buttoneditors.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editor_fixture.h"

namespace treetest {
namespace {

class ButtonEditorsTest : public EditorFixture {
 protected:
  void Record() {
    tree->OnExEditorChanged = [this](TBaseLatticeTree*, PLatticeNode, TColumnIndex, TObject*, int32_t) {
      Log("editor changed");
    };
    tree->OnExEditorUpdating = [this](TBaseLatticeTree*, PLatticeNode, TColumnIndex, TObject*, int32_t) {
      Log("updating");
    };
    tree->OnExEditorClick = [this](TBaseLatticeTree*, PLatticeNode, TColumnIndex, TObject*, int32_t) {
      Log("editor click");
    };
    tree->OnClick = [this](TObject*) { Log("tree click"); };
  }
};

TEST_F(ButtonEditorsTest, KindsAreRegistered) {
  for (K k : {K::vc_CheckBox, K::vc_RadioButton, K::vc_Button}) {
    TEditLink* link = Start({k});
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->EditorType(), k);
    ASSERT_TRUE(tree->CancelEditNode());
  }
}

TEST_F(ButtonEditorsTest, CheckBoxClickEventOrder) {
  auto* link = dynamic_cast<TVCCheckBoxLink*>(Start({K::vc_CheckBox, K::vc_Button}));
  ASSERT_NE(link, nullptr);
  Record();
  TVCCheckBox* box = link->Control();
  box->OnChange = [this](TObject*) { Log("change"); };
  box->OnClick = [this](TObject*) { Log("click"); };
  box->Perform(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(3, 3));
  box->Perform(WM_LBUTTONUP, 0, MAKELPARAM(3, 3));
  EXPECT_TRUE(box->Checked());
  EXPECT_EQ(order, (std::vector<std::string>{"change", "editor changed", "updating", "click", "editor click",
                                             "tree click"}));
}

TEST_F(ButtonEditorsTest, CheckBoxExitReportsItsCaptionFinishOnlyAChange) {
  texts[a] = u"Armed";
  auto* link = dynamic_cast<TVCCheckBoxLink*>(Start({K::vc_CheckBox}));
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(link->Control()->TextCaption(), u"Armed");
  link->Control()->Perform(CM_EXIT, 0, 0);
  EXPECT_EQ(newTexts, std::vector<std::u16string>{u"Armed"}) << "every loss of focus";
  ASSERT_TRUE(tree->EndEditNode());
  EXPECT_EQ(newTexts.size(), 1u) << "unchanged caption: nothing more";
  EXPECT_EQ(texts[a], u"Armed");

  link = dynamic_cast<TVCCheckBoxLink*>(Start({K::vc_CheckBox}));
  ASSERT_NE(link, nullptr);
  link->Control()->SetTextCaption(u"Disarmed");
  ASSERT_TRUE(tree->EndEditNode());
  EXPECT_EQ(newTexts.back(), u"Disarmed");
  EXPECT_EQ(texts[a], u"Armed") << "a check box leaves the cell text";
}

TEST_F(ButtonEditorsTest, RadioCheckedOnMouseEntryOnlyWhileFreshAndWithoutKeyboard) {
  struct Case {
    bool keyboard;
    bool late;
    bool checked;
  };
  for (Case c : {Case{false, false, true}, Case{true, false, false}, Case{false, true, false}}) {
    auto* link = dynamic_cast<TVCRadioButtonLink*>(Start({K::vc_RadioButton}));
    ASSERT_NE(link, nullptr);
    MouseOver(link->Control());
    link->SetKeyboardInUse(c.keyboard);
    if (c.late) {
      platform::TTimeScaleGuard fast(1000);
      for (int i = 0; i < 2000 && link->Fresh(); ++i) {
        platform::Sleep(1);
        Application()->ProcessMessages();
      }
      ASSERT_FALSE(link->Fresh()) << "the 100 ms have passed";
    }
    link->Control()->Perform(CM_ENTER, 0, 0);
    EXPECT_EQ(link->Control()->Checked(), c.checked) << c.keyboard << c.late;
    ASSERT_TRUE(tree->CancelEditNode());
  }
}

TEST_F(ButtonEditorsTest, SpaceOnThePushButtonGoesToTheTreeNotAClick) {
  auto* link = dynamic_cast<TVCButtonLink*>(Start({K::vc_Button}));
  ASSERT_NE(link, nullptr);
  int clicks = 0, keys = 0;
  tree->OnExEditorClick = [&](TBaseLatticeTree*, PLatticeNode, TColumnIndex, TObject*, int32_t) { ++clicks; };
  tree->OnExEditorKeyDown = [&](auto&&...) { ++keys; };
  link->Control()->Perform(WM_KEYDOWN, VK_SPACE, 0);
  EXPECT_EQ(keys, 1);
  EXPECT_EQ(clicks, 0);
  EXPECT_TRUE(link->KeyboardInUse());
}

TEST_F(ButtonEditorsTest, PushButtonMouseEntryClicksUnlessRefused) {
  for (bool refuse : {false, true}) {
    auto* link = dynamic_cast<TVCButtonLink*>(Start({K::vc_Button}));
    ASSERT_NE(link, nullptr);
    int clicks = 0;
    tree->OnExEditorClick = [&](TBaseLatticeTree*, PLatticeNode, TColumnIndex, TObject*, int32_t) { ++clicks; };
    tree->OnExEditorBtnClick = [&](TBaseLatticeTree*, PLatticeNode, TColumnIndex, TObject*, int32_t, bool& allowed) {
      if (refuse) allowed = false;
    };
    MouseOver(link->Control());
    link->SetKeyboardInUse(false);
    link->Control()->Perform(CM_ENTER, 0, 0);
    EXPECT_EQ(clicks, refuse ? 0 : 1);
    ASSERT_TRUE(tree->CancelEditNode());
  }
}

TEST_F(ButtonEditorsTest, PushButtonFinishCommitsItsCaption) {
  auto* link = dynamic_cast<TVCButtonLink*>(Start({K::vc_Button}));
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(link->Control()->Caption(), "cell");
  link->Control()->SetButtonCaption("Go");
  ASSERT_TRUE(tree->EndEditNode());
  EXPECT_EQ(texts[a], u"Go");
  EXPECT_EQ(newTexts, std::vector<std::u16string>{u"Go"});
}

}  // namespace
}  // namespace treetest
