// The bit-button cell editors in a real tree: the picture they copy, the
// caption that follows the cell text, Space and the pass flag, the click on
// entry while fresh, the one-pixel-shorter bounds and the commit rule.
#include "treeview/bitbuttoneditors.h"

#include <gtest/gtest.h>

#include "editor_fixture.h"

namespace treetest {
namespace {

class BitButtonEditorsTest : public CellEditorTest {
 protected:
  void SetUp() override {
    CellEditorTest::SetUp();
    glyph.SetSize(12, 10);
    glyph.Canvas().Brush().SetColor(clRed);
    glyph.Canvas().FillRect(TRect(0, 0, 12, 10));
  }
  TBitmap glyph;
};

TEST_F(BitButtonEditorsTest, EachKindCopiesThePictureItWasMadeWith) {
  for (K k : {K::Rz_BitButton, K::png_BitButton}) {
    for (bool withPicture : {true, false}) {
      TBitmap empty;
      picture = withPicture ? &glyph : &empty;
      auto* link = dynamic_cast<TBitButtonLink*>(Start({k}));
      ASSERT_NE(link, nullptr);
      EXPECT_EQ(link->EditorType(), k);
      ASSERT_EQ(link->Picture() != nullptr, true) << "a copy, also of an empty picture";
      EXPECT_NE(link->Picture(), picture);
      TBitmap* shown = nullptr;
      if (auto* rz = dynamic_cast<TLTRzBitButtonLink*>(link)) shown = rz->Control()->Glyph();
      if (auto* png = dynamic_cast<TLTPngBitButtonLink*>(link)) shown = png->Control()->PngImage();
      if (withPicture) {
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(shown->Width(), 12);
        EXPECT_EQ(ColorToRGB(shown->Canvas().Pixel(3, 3)), ColorToRGB(clRed));
      } else {
        EXPECT_EQ(shown, nullptr) << "no glyph from an empty picture";
      }
      ASSERT_TRUE(tree->CancelEditNode());
      EXPECT_EQ(link->Picture(), nullptr) << "freed with the link's resources";
      if (withPicture) EXPECT_NE(shown, nullptr);
    }
  }
  picture = nullptr;
  auto* link = dynamic_cast<TBitButtonLink*>(Start({K::Rz_BitButton}));
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(link->Picture(), nullptr) << "made without a picture";
}

TEST_F(BitButtonEditorsTest, TheCaptionFollowsTheCellTextAndOnlyAChangeIsWritten) {
  texts[a] = u"Update";
  auto* link = dynamic_cast<TLTRzBitButtonLink*>(Start({K::Rz_BitButton}));
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(link->Control()->Caption(), "Update");
  texts[a] = u"Again";
  Load();
  EXPECT_EQ(link->Control()->Caption(), "Again") << "every load";
  EXPECT_EQ(link->InitialText(), u"Update");
  ASSERT_TRUE(tree->EndEditNode());
  EXPECT_TRUE(newTexts.empty()) << "the cell already holds the caption";

  texts[a] = u"Update";
  link = dynamic_cast<TLTRzBitButtonLink*>(Start({K::Rz_BitButton}));
  ASSERT_NE(link, nullptr);
  ASSERT_TRUE(tree->EndEditNode());
  EXPECT_TRUE(newTexts.empty());

  auto* png = dynamic_cast<TLTPngBitButtonLink*>(Start({K::png_BitButton}));
  ASSERT_NE(png, nullptr);
  png->Control()->SetCaption("Done");
  ASSERT_TRUE(tree->EndEditNode());
  EXPECT_EQ(texts[a], u"Done");
  EXPECT_EQ(newTexts, std::vector<std::u16string>{u"Done"});
}

TEST_F(BitButtonEditorsTest, SpaceClicksWhetherThePassFlagSendsItToTheTreeOrNot) {
  for (K k : {K::Rz_BitButton, K::png_BitButton}) {
    auto* link = Start({k, k}, false);
    ASSERT_NE(link, nullptr);
    auto* button = link->EditControl();
    Record();
    std::vector<bool> arrived;
    bool clearPass = false;
    tree->OnExEditorKeyDown = [&](TBaseLatticeTree*, PLatticeNode, TColumnIndex, TObject*, int32_t, uint16_t&,
                                  TShiftState, bool& pass) {
      arrived.push_back(pass);
      if (clearPass) pass = false;
    };
    // Fresh: Space clicks without the button question.
    order.clear();
    Key(button, VK_SPACE);
    EXPECT_EQ(order, std::vector<std::string>{"click"});
    EXPECT_TRUE(link->KeyboardInUse());
    Age(link);
    order.clear();
    Key(button, VK_SPACE);
    button->Perform(WM_KEYUP, VK_SPACE, 0);
    EXPECT_EQ(order, (std::vector<std::string>{"button", "click"}));
    // The pass flag left true sends Tab to the editor navigation; cleared, to the button.
    tree->SetLastEditorNavigationKey(0);
    Key(button, VK_TAB);
    EXPECT_EQ(tree->LastEditorNavigationKey(), 8);
    EXPECT_TRUE(tree->EditLinks()[1]->EditorFocused());
    clearPass = true;
    tree->SetLastEditorNavigationKey(0);
    Key(button, VK_TAB);
    EXPECT_EQ(tree->LastEditorNavigationKey(), 0);
    order.clear();
    Key(button, VK_SPACE);
    button->Perform(WM_KEYUP, VK_SPACE, 0);
    EXPECT_EQ(order, (std::vector<std::string>{"button", "click"})) << "one click, not a second on the release";
    EXPECT_EQ(arrived, std::vector<bool>(5, true)) << "the last parameter arrives true";
    ASSERT_TRUE(tree->CancelEditNode());
  }
}

TEST_F(BitButtonEditorsTest, AMouseEntryWhileFreshAsksOnceThenClicks) {
  for (bool allow : {true, false}) {
    for (bool fresh : {true, false}) {
      auto* link = Start({K::png_BitButton}, false);
      ASSERT_NE(link, nullptr);
      Record();
      allowButton = allow;
      order.clear();
      TWinControl* button = link->EditControl();
      MoveOverTree(At(button, button->Width() / 2, button->Height() / 2));
      link->SetKeyboardInUse(false);
      if (!fresh) Age(link);
      button->Perform(CM_ENTER, 0, 0);
      std::vector<std::string> expected;
      if (fresh) expected = allow ? std::vector<std::string>{"button", "click"} : std::vector<std::string>{"button"};
      EXPECT_EQ(order, expected) << allow << fresh;
      ASSERT_TRUE(tree->CancelEditNode());
    }
  }
}

TEST_F(BitButtonEditorsTest, AMouseClickAsksTheButtonQuestionOnceTheLinkIsNoLongerFresh) {
  auto* link = Start({K::Rz_BitButton}, false);
  ASSERT_NE(link, nullptr);
  Record();
  TWinControl* button = link->EditControl();
  int downs = 0, ups = 0;
  tree->OnExEditorMouseDown = [&](auto&&...) { ++downs; };
  tree->OnExEditorMouseUp = [&](auto&&...) { ++ups; };
  Click(button, 5, 5);
  EXPECT_EQ(order, std::vector<std::string>{"click"});
  Age(link);
  order.clear();
  allowButton = false;
  Click(button, 5, 5);
  EXPECT_EQ(order, std::vector<std::string>{"button"}) << "refused: no click event";
  EXPECT_EQ(downs, 2);
  EXPECT_EQ(ups, 2);
}

TEST_F(BitButtonEditorsTest, TheButtonIsOnePixelShorterThanTheTextEditors) {
  auto* link = Start({K::Rz_BitButton});
  ASSERT_NE(link, nullptr);
  link->SetSizing(2, 1, 0, 0);
  link->SetEditorBounds(TRect(10, 20, 110, 40));
  EXPECT_EQ(link->EditControl()->BoundsRect(), TRect(12, 21, 110, 39));
  ASSERT_TRUE(tree->CancelEditNode());
  link->SetEditorBounds(TRect(0, 0, 50, 50));
  EXPECT_EQ(link->EditControl()->BoundsRect(), TRect(12, 21, 110, 39)) << "nothing once ended";
}

TEST_F(BitButtonEditorsTest, RefusedPaintTextHidesTheCaptionInTheButtonColour) {
  auto* link = dynamic_cast<TBitButtonLink*>(Start({K::Rz_BitButton}));
  ASSERT_NE(link, nullptr);
  TBitmap canvasOwner(4, 4);
  canvasOwner.Canvas().Brush().SetColor(clYellow);
  link->Painting(canvasOwner.Canvas());
  EXPECT_EQ(link->EditControl()->Color(), clYellow);
  tree->OnExEditorPaintText = [](TBaseLatticeTree*, PLatticeNode, TColumnIndex, TObject*, int32_t, TFont&,
                                 bool& allowed) { allowed = false; };
  TFont font;
  font.SetColor(clBlue);
  EXPECT_FALSE(link->PaintText(font));
  EXPECT_EQ(link->EditControl()->Font().Color(), clYellow);
}

}  // namespace
}  // namespace treetest
