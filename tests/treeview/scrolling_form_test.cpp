// Scrolling the tree on a shown form: the painted pixels move and only the
// band they uncover is painted again, child controls on the content move
// with it; wheel panning with its floating window; the scroll-bar styles.
#include <gtest/gtest.h>

#include <QImage>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>

#include <filesystem>
#include <set>
#include <string>

#include "platform/clock.h"
#include "platform/gui/stdctrls.h"
#include "platform/gui/forms.h"
#include "platform/gui/window.h"
#include "treeview/stringtree.h"

namespace treetest {
namespace {

using namespace treeview;
using namespace platform::gui;

// Compares a grabbed image with tests/treeview/golden/<name>.png (RGB).
void ExpectGoldenImage(const QImage& grabbed, const std::string& name) {
  QImage image = grabbed.convertToFormat(QImage::Format_RGB32);
  std::filesystem::create_directories(TREEVIEW_RENDER_DIR);
  image.save(QString::fromStdString(std::string(TREEVIEW_RENDER_DIR) + "/" + name + ".png"));
  image.scaled(image.size() * 4).save(QString::fromStdString(std::string(TREEVIEW_RENDER_DIR) + "/" + name + "_x4.png"));
  std::string golden = std::string(TREEVIEW_GOLDEN_DIR) + "/" + name + ".png";
  const char* update = std::getenv("KESTREL_UPDATE_GOLDEN");
  if (update && std::string(update) == "1") {
    image.save(QString::fromStdString(golden));
    return;
  }
  QImage ref(QString::fromStdString(golden));
  ASSERT_FALSE(ref.isNull()) << golden;
  ref = ref.convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(ref.size(), image.size()) << name;
  int differing = 0;
  for (int y = 0; y < ref.height(); ++y)
    for (int x = 0; x < ref.width(); ++x)
      if ((ref.pixel(x, y) ^ image.pixel(x, y)) & 0x00FFFFFF) ++differing;
  EXPECT_EQ(differing, 0) << name << ": pixels differ from the reference";
}

class ScrollFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    form = CreateForm<TForm>(nullptr);
    form->SetBounds(40, 40, 260, 150);
    tree = new TLatticeStringTree(form);
    tree->SetParent(form);
    tree->SetAlign(TAlign::alClient);
    tree->SetNodeDataSize(sizeof(int));
    for (int i = 0; i < 2; ++i) {
      TLatticeTreeColumn* c = tree->Header().Columns().Add();
      c->SetText(i == 0 ? u"Name" : u"Value");
      c->SetWidth(i == 0 ? 150 : 200);
      c->SetOptions(c->Options() & ~coShowSearchBtn);
    }
    tree->Header().SetOptions(tree->Header().Options() | hoVisible);
    tree->OnGetText = [](TBaseLatticeTree* t, PLatticeNode n, TColumnIndex c, TLSTTextType, std::u16string& s) {
      std::string name = (c == 0 ? "Row " : "Value ") + std::to_string(*t->GetNodeData<int>(n));
      s.assign(name.begin(), name.end());
    };
    for (int i = 0; i < 20; ++i) *tree->GetNodeData<int>(tree->AddChild(nullptr)) = i + 1;
  }
  void TearDown() override {
    form->Free();
    Application()->ProcessMessages();
  }
  void Show() {
    form->Show();
    Settle();
  }
  static void Settle() {
    for (int i = 0; i < 3; ++i) Application()->ProcessMessages();
  }
  QWidget* TreeWidget() { return FindWindowData(tree->Handle())->widget; }
  QScrollBar* Bar(int bar) { return FindWindowData(tree->Handle())->bars[bar].widget; }
  QImage GrabTree() {
    Settle();
    return TreeWidget()->grab().toImage();
  }
  QImage GrabForm() {
    Settle();
    return FindWindowData(form->Handle())->widget->grab().toImage();
  }
  QRect BarPart(int bar, QStyle::SubControl part) {
    QScrollBar* sb = Bar(bar);
    QStyleOptionSlider opt;
    opt.initFrom(sb);
    opt.subControls = QStyle::SC_All;
    opt.orientation = sb->orientation();
    opt.minimum = sb->minimum();
    opt.maximum = sb->maximum();
    opt.sliderPosition = sb->sliderPosition();
    opt.sliderValue = sb->value();
    opt.singleStep = sb->singleStep();
    opt.pageStep = sb->pageStep();
    if (sb->orientation() == Qt::Horizontal) opt.state |= QStyle::State_Horizontal;
    return sb->style()->subControlRect(QStyle::CC_ScrollBar, &opt, part, sb);
  }
  // The rows painted by the next paint, by node number.
  void RecordRows() {
    rows.clear();
    tree->OnAfterItemPaint = [this](TBaseLatticeTree* t, TCanvas*, PLatticeNode n, const TRect&) {
      rows.insert(*t->GetNodeData<int>(n));
    };
  }
  // A point of the client area in window coordinates of the tree.
  QPoint ClientPoint(int32_t x, int32_t y) {
    TRect h = tree->HeaderRect();
    return QPoint(h.Left + x, h.Bottom + y);
  }

  TForm* form = nullptr;
  TLatticeStringTree* tree = nullptr;
  std::set<int> rows;
};

TEST_F(ScrollFormTest, OneLineDownRepaintsOnlyTheUncoveredBandAndMovesChildControls) {
  auto* child = new TButton(form);
  child->SetParent(tree);
  child->SetBounds(170, 40, 40, 20);
  Show();
  const int32_t w = tree->ClientWidth(), h = tree->ClientHeight();
  const int32_t step = static_cast<int32_t>(tree->ScrollBarOptions().VerticalIncrement());
  ASSERT_GT(h, 2 * step);
  RecordRows();
  // The arrow of the vertical bar scrolls one line.
  QTest::mouseClick(Bar(SB_VERT), Qt::LeftButton, Qt::NoModifier, BarPart(SB_VERT, QStyle::SC_ScrollBarAddLine).center());
  ASSERT_EQ(tree->OffsetY(), -step);
  TRect invalid;
  ASSERT_TRUE(GetUpdateRect(tree->Handle(), &invalid, false));
  EXPECT_EQ(invalid, TRect(0, h - step, w, h)) << "only the band that came into view";
  Settle();
  // The rows painted are those crossing the band, the rest moved as pixels.
  const int32_t rowHeight = static_cast<int32_t>(tree->DefaultNodeHeight());
  std::set<int> expected;
  for (int32_t y = h - step; y < h; ++y) expected.insert((y + step) / rowHeight + 1);
  EXPECT_EQ(rows, expected);
  EXPECT_EQ(child->Top(), 40 - step) << "a child on the content moves with it";
  EXPECT_EQ(child->Left(), 170);
  // Moved pixels and a full paint look the same.
  QImage moved = GrabTree();
  tree->Invalidate();
  EXPECT_EQ(moved, GrabTree());
  // Up again: the band at the top.
  RecordRows();
  QTest::mouseClick(Bar(SB_VERT), Qt::LeftButton, Qt::NoModifier, BarPart(SB_VERT, QStyle::SC_ScrollBarSubLine).center());
  ASSERT_EQ(tree->OffsetY(), 0);
  ASSERT_TRUE(GetUpdateRect(tree->Handle(), &invalid, false));
  EXPECT_EQ(invalid, TRect(0, 0, w, step));
  Settle();
  expected.clear();
  for (int32_t y = 0; y < step; ++y) expected.insert(y / rowHeight + 1);
  EXPECT_EQ(rows, expected);
  EXPECT_EQ(child->Top(), 40);
}

TEST_F(ScrollFormTest, OnABackgroundPictureChildrenMoveAndEverythingIsPainted) {
  TBitmap picture(16, 16);
  picture.Canvas().Brush().SetColor(clSilver);
  picture.Canvas().FillRect(TRect(0, 0, 16, 16));
  tree->SetBackground(picture);
  auto& o = tree->TreeOptions();
  o.SetPaintOptions(o.PaintOptions() | toShowBackground);
  auto* child = new TButton(form);
  child->SetParent(tree);
  child->SetBounds(170, 40, 40, 20);
  Show();
  const int32_t step = static_cast<int32_t>(tree->ScrollBarOptions().VerticalIncrement());
  QTest::mouseClick(Bar(SB_VERT), Qt::LeftButton, Qt::NoModifier, BarPart(SB_VERT, QStyle::SC_ScrollBarAddLine).center());
  ASSERT_EQ(tree->OffsetY(), -step);
  TRect invalid;
  ASSERT_TRUE(GetUpdateRect(tree->Handle(), &invalid, false));
  EXPECT_EQ(invalid, tree->ClientRect());
  EXPECT_EQ(child->Top(), 40 - step);
}

}  // namespace
}  // namespace treetest
