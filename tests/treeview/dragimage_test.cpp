// The drag image: the faded alpha channel, the colour key, the move
// restriction and moves of the shown picture.
#include <gtest/gtest.h>

#include "platform/gui/forms.h"
#include "treeview/dragimage.h"
#include "treeview/stringtree.h"

namespace treetest {
namespace {

using namespace platform::gui;
using namespace treeview;

class DragImageTest : public ::testing::Test {
 protected:
  // Odd sides give the picture a true centre pixel, (20, 10), which the fade test relies on.
  void SetUp() override {
    picture = std::make_unique<TBitmap>(41, 21);
    picture->SetPixelFormat(TPixelFormat::pf32bit);
    picture->Canvas().Brush().SetColor(clBlue);
    picture->Canvas().FillRect(TRect(0, 0, 41, 21));
  }
  // Reads the top byte of the prepared copy, not of the source picture. It needs a preceding
  // PrepareDrag, and EndDrag makes the copy null again.
  uint32_t Alpha(int x, int y) { return image.DragImage()->ScanLine(y)[x] >> 24; }
  TLatticeStringTree tree{nullptr};
  // Declared after the tree it points to, so it is destroyed before it.
  TLTDragImage image{&tree};
  std::unique_ptr<TBitmap> picture;
};

TEST_F(DragImageTest, FadedAlphaChannel) {
  image.SetFade(true);
  image.PrepareDrag(*picture, TPoint(100, 100), TPoint(120, 110), nullptr);
  ASSERT_EQ(image.States(), disHidden | disInDrag | disPrepared);
  EXPECT_EQ(Alpha(20, 10), 255u) << "the centre";
  // Half the larger side (41 / 2 = 20) away: round(255 * e^-4) = 5.
  EXPECT_EQ(Alpha(0, 10), 5u);
  EXPECT_LT(Alpha(0, 0), Alpha(10, 5));
}

TEST_F(DragImageTest, ColourKeyPixelsAreNotDrawn) {
  picture->Canvas().Brush().SetColor(clWhite);
  // Right and bottom are exclusive: the white block covers x 18 to 22 and y 8 to 12, so (20, 10)
  // is inside and (16, 10) outside.
  picture->Canvas().FillRect(TRect(18, 8, 23, 13));
  image.SetColorKey(clWhite);
  image.PrepareDrag(*picture, TPoint(0, 0), TPoint(20, 10), nullptr);
  EXPECT_EQ(Alpha(20, 10), 0u);
  EXPECT_GT(Alpha(16, 10), 0u);
}

TEST_F(DragImageTest, RestrictedMovesAndWholeMoves) {
  image.PrepareDrag(*picture, TPoint(100, 100), TPoint(120, 110), nullptr);
  EXPECT_FALSE(image.Visible()) << "hidden until shown";
  image.ShowDragImage();
  ASSERT_TRUE(image.Visible());
  EXPECT_EQ(image.GetDragImageRect(), TRect(100, 100, 141, 121));
  image.SetMoveRestriction(TLTDragMoveRestriction::dmrHorizontalOnly);
  EXPECT_FALSE(image.WillMove(TPoint(120, 140)));
  EXPECT_FALSE(image.DragTo(TPoint(120, 140), false)) << "a vertical move is nothing to do";
  EXPECT_EQ(image.LastPosition(), TPoint(120, 110));
  // Only the 5 pixels to the right count: the image goes from x 100 to 105 and keeps y 100,
  // although the pointer is 30 lower.
  EXPECT_TRUE(image.DragTo(TPoint(125, 140), false));
  EXPECT_EQ(image.ImagePosition(), TPoint(105, 100));
  image.SetMoveRestriction(TLTDragMoveRestriction::dmrNone);
  // Further than the picture is wide: all of it is placed anew.
  EXPECT_TRUE(image.DragTo(TPoint(225, 150), false));
  // Moves are relative to the last pointer position, (125, 140): 100 right and 10 down take the
  // image from (105, 100) to (205, 110). The restricted move thus also took over the pointer's y.
  EXPECT_EQ(image.ImagePosition(), TPoint(205, 110));
  ASSERT_NE(image.Window(), nullptr);
  EXPECT_EQ(image.Window()->Left(), 205);
  image.HideDragImage();
  EXPECT_FALSE(image.Visible());
  EXPECT_TRUE(image.GetDragImageRect().IsEmpty());
  image.EndDrag();
  EXPECT_EQ(image.States() & (disInDrag | disPrepared), 0);
  EXPECT_EQ(image.DragImage(), nullptr);
}

}  // namespace
}  // namespace treetest
