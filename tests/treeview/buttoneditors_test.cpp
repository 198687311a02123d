#include "treeview/buttoneditors.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/gui/forms.h"
#include "platform/gui/winapi.h"
#include "treeview/stringtree.h"

namespace {

using namespace treeview;
using namespace platform::gui;
using K = TltEditorType;

class ButtonEditorsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tree = std::make_unique<TLatticeStringTree>(nullptr);
    tree->SetBounds(0, 0, 400, 200);
    tree->HandleNeeded();
    tree->Header().Columns().Add()->SetWidth(200);
    auto& o = tree->TreeOptions();
    o.SetMiscOptions(o.MiscOptions() | toEditable | toUseInternalObjects);
    tree->OnGetText = [this](TBaseLatticeTree*, PLatticeNode n, TColumnIndex, TLSTTextType, std::u16string& t) {
      auto it = texts.find(n);
      t = it != texts.end() ? it->second : u"cell";
    };
    tree->OnNewText = [this](TBaseLatticeTree*, PLatticeNode n, TColumnIndex, const std::u16string& t) {
      texts[n] = t;
    };
    tree->OnExEditorNewText = [this](TBaseLatticeTree*, PLatticeNode, TColumnIndex, TObject*, int32_t,
                                     const std::u16string& t) { newTexts.push_back(t); };
    a = tree->AddChild(nullptr);
  }
  void Kinds(std::vector<K> kinds) {
    tree->OnGetExEditorCount = [n = kinds.size()](TBaseLatticeTree*, PLatticeNode, TColumnIndex, uint32_t& c) {
      c = static_cast<uint32_t>(n);
    };
    tree->OnGetExEditor = [kinds](TBaseLatticeTree*, PLatticeNode, TColumnIndex, K& k, int32_t ref,
                                  TltEditorPaintSetup*, bool&) {
      if (ref < static_cast<int32_t>(kinds.size())) k = kinds[static_cast<size_t>(ref)];
    };
  }
  TEditLink* Start(std::vector<K> kinds) {
    Kinds(kinds);
    tree->SetFocusedNode(a);
    tree->SetFocusedColumn(0);
    EXPECT_TRUE(tree->EditNode(a, 0));
    (void)tree->Text(a, 0);  // asking the focused cell's text loads the editors
    tree->Repaint();  // the painted cell ends the editors' focus change
    Application()->ProcessMessages();
    EXPECT_FALSE(tree->EditLinks().empty());
    return tree->EditLinks().empty() ? nullptr : tree->EditLinks()[0];
  }
  void Log(const std::string& s) { order.push_back(s); }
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
  // Puts the tree's last mouse position inside the control.
  void MouseOver(TWinControl* c) {
    TPoint p(c->Left() + c->Width() / 2, c->Top() + c->Height() / 2);
    tree->Perform(WM_MOUSEMOVE, 0, MAKELPARAM(p.X, p.Y));
  }

  std::unique_ptr<TLatticeStringTree> tree;
  PLatticeNode a = nullptr;
  std::map<PLatticeNode, std::u16string> texts;
  std::vector<std::u16string> newTexts;
  std::vector<std::string> order;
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
