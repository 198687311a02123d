// Page control, list view, progress and status bars and the animation on a form.
#include <gtest/gtest.h>

#include <QImage>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

#include <string>
#include <vector>

#include "form_fixture.h"
#include "platform/clock.h"
#include "platform/gui/comctrls.h"
#include "platform/gui/stdctrls.h"
#include "platform/sysutils.h"
#include "tests/golden_image.h"

using namespace platform::gui;
using guitest::FormTest;

namespace {

using Log = std::vector<std::string>;

class PageTest : public FormTest {
 protected:
  void Build() {
    pages = new TPageControl(form);
    pages->SetParent(form);
    pages->SetBounds(10, 10, 380, 200);
    for (const char* caption : {"Serial", "Internet", "GPRS", "Multi-Serial"}) {
      auto* sheet = new TTabSheet(form);
      sheet->SetCaption(caption);
      sheet->SetPageControl(pages);
      std::string name = caption;
      sheet->OnShow = [this, name](TObject*) { log.push_back("show " + name); };
      sheet->OnHide = [this, name](TObject*) { log.push_back("hide " + name); };
    }
    pages->OnChanging = [this](TObject*, bool& allow) {
      log.push_back("changing");
      allow = allowChange;
    };
    pages->OnChange = [this](TObject*) { log.push_back("change"); };
  }
  TPoint TabCentre(int32_t i) {
    TRect r = pages->TabRect(i);
    return TPoint((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2);
  }
  TPageControl* pages = nullptr;
  bool allowChange = true;
};

TEST_F(PageTest, ClickingATabChangesThePageWithEventsInOrder) {
  Build();
  ASSERT_EQ(pages->ActivePageIndex(), 0) << "the first page shows";
  ShowForm();
  // Only the active page's window shows (the others were made hidden before the form showed).
  for (int32_t i = 0; i < pages->PageCount(); ++i)
    EXPECT_EQ(IsWindowVisible(pages->Pages(i)->Handle()), i == 0) << i;
  log.clear();
  Click(pages, TabCentre(2));
  EXPECT_EQ(log, (Log{"changing", "show GPRS", "hide Serial", "change"}));
  EXPECT_EQ(pages->ActivePage(), pages->Pages(2));
  for (int32_t i = 0; i < pages->PageCount(); ++i) {
    EXPECT_EQ(pages->Pages(i)->Visible(), i == 2) << i;
    EXPECT_EQ(pages->Pages(i)->Showing(), i == 2) << i;
  }
  EXPECT_TRUE(pages->Focused());
  // The arrow keys move to the neighbouring page the same way.
  log.clear();
  Key(Qt::Key_Right);
  EXPECT_EQ(log, (Log{"changing", "show Multi-Serial", "hide GPRS", "change"}));
  // A click on the shown tab changes nothing; a refused change keeps the page.
  log.clear();
  Click(pages, TabCentre(3));
  EXPECT_TRUE(log.empty());
  allowChange = false;
  Click(pages, TabCentre(0));
  EXPECT_EQ(log, (Log{"changing"}));
  EXPECT_EQ(pages->ActivePageIndex(), 3);
  // From code: the pages change without OnChanging and OnChange.
  log.clear();
  pages->SetActivePageIndex(1);
  EXPECT_EQ(log, (Log{"show Internet", "hide Multi-Serial"}));
}

TEST_F(PageTest, HiddenTabsAreSkippedAndPagesFillTheDisplayArea) {
  Build();
  pages->Pages(1)->SetTabVisible(false);
  ShowForm();
  EXPECT_TRUE(pages->TabRect(1).IsEmpty());
  EXPECT_EQ(pages->IndexOfTabAt(TabCentre(2).X, TabCentre(2).Y), 2);
  EXPECT_EQ(pages->Pages(0)->BoundsRect(), pages->DisplayRect());
  pages->SetBounds(10, 10, 300, 150);
  EXPECT_EQ(pages->ActivePage()->BoundsRect(), pages->DisplayRect());
  // Freeing the shown page shows another one.
  delete pages->Pages(0);
  EXPECT_EQ(pages->PageCount(), 3);
  EXPECT_EQ(pages->ActivePage(), pages->Pages(1)) << "the first with a visible tab";
}

class ListTest : public FormTest {
 protected:
  struct Unit {
    std::string name;
    bool selected = false;
  };
  void Build() {
    list = new TListView(form);
    list->SetParent(form);
    list->SetBounds(10, 10, 380, 200);
    list->SetCheckboxes(true);
    list->SetRowSelect(true);
    list->SetGridLines(true);
    list->SetReadOnly(true);
    list->AddColumn("Product", 120);
    list->AddColumn("Serial", 100);
    list->AddColumn("Version", 100);
    const char* rows[][3] = {{"ekl72", "0042", "4.10"}, {"Glyphon", "0007", "2.00"}, {"FAW6D", "0100", "1.05"}};
    for (auto& r : rows) {
      units.push_back(Unit{r[0]});
    }
    for (size_t i = 0; i < units.size(); ++i) {
      TListItem* item = list->Items().Add();
      item->SetCaption(rows[i][0]);
      item->AddSubItem(rows[i][1]);
      item->AddSubItem(rows[i][2]);
      item->SetData(&units[i]);
    }
  }
  // The centre of a row's check box, and a point on its label and beside it.
  TPoint CheckBoxOf(int32_t row) {
    TRect r = list->Items()[row]->DisplayRect();
    return TPoint(10, (r.Top + r.Bottom) / 2);
  }
  TPoint LabelOf(int32_t row) { return TPoint(30, CheckBoxOf(row).Y); }
  TListView* list = nullptr;
  std::vector<Unit> units;
  int sortColumn = 0;
  bool ascending = true;
};

// The product list's click: only a click on a check box changes the unit.
TEST_F(ListTest, TickingACheckBoxTurnsTheItemBeforeOnClick) {
  units.reserve(3);
  Build();
  list->OnItemChecked = [&](TObject*, TListItem* item) { log.push_back("checked " + item->Caption()); };
  list->OnClick = [&](TObject*) {
    TPoint p = list->ScreenToClient(Mouse()->CursorPos());
    THitTests h = list->GetHitTestInfoAt(p.X, p.Y);
    TListItem* item = list->GetItemAt(p.X, p.Y);
    log.push_back("click");
    if (item && (h & htOnStateIcon)) static_cast<Unit*>(item->Data())->selected = item->Checked();
  };
  ShowForm();
  Click(list, CheckBoxOf(1));
  EXPECT_EQ(log, (Log{"checked Glyphon", "click"}));
  EXPECT_TRUE(list->Items()[1]->Checked());
  EXPECT_TRUE(units[1].selected);
  EXPECT_EQ(list->Selected(), list->Items()[1]);
  log.clear();
  Click(list, LabelOf(2));
  EXPECT_EQ(log, (Log{"click"}));
  EXPECT_FALSE(list->Items()[2]->Checked());
  EXPECT_FALSE(units[2].selected);
  EXPECT_EQ(list->Selected(), list->Items()[2]);
  // Space turns the selected row's check.
  Key(Qt::Key_Space);
  EXPECT_TRUE(list->Items()[2]->Checked());
}

TEST_F(ListTest, HitTestTellsWhereAPointLies) {
  units.reserve(3);
  Build();
  ShowForm();
  struct Case {
    TPoint at;
    THitTests expected;
  } cases[] = {
      {CheckBoxOf(0), htOnStateIcon},
      {LabelOf(0), htOnItem | htOnLabel},
      {TPoint(300, CheckBoxOf(0).Y), htOnItem | htOnRight},  // whole-row selection: beside the label is the item
      {TPoint(30, 5), htAbove},                               // the header
      {TPoint(30, 190), htNowhere},                           // below the last row
  };
  for (const Case& c : cases) EXPECT_EQ(list->GetHitTestInfoAt(c.at.X, c.at.Y), c.expected) << c.at.X << "," << c.at.Y;
  EXPECT_EQ(list->GetItemAt(LabelOf(2).X, LabelOf(2).Y), list->Items()[2]);
  EXPECT_EQ(list->GetItemAt(30, 190), nullptr);
}

// The module list's sorting: the sorted column again reverses the
// direction, another column becomes the sort column; CompareText of the texts.
TEST_F(ListTest, ColumnClickSortsByCompareText) {
  units.reserve(3);
  Build();
  list->OnColumnClick = [&](TObject*, TListColumn&, int32_t column) {
    if (column == sortColumn)
      ascending = !ascending;
    else
      sortColumn = column;
    list->AlphaSort();
  };
  list->OnCompare = [&](TObject*, TListItem* a, TListItem* b, intptr_t, int32_t& r) {
    const std::string& x = sortColumn == 0 ? a->Caption() : a->SubItems()[static_cast<size_t>(sortColumn - 1)];
    const std::string& y = sortColumn == 0 ? b->Caption() : b->SubItems()[static_cast<size_t>(sortColumn - 1)];
    r = platform::CompareText(x, y);
    if (!ascending) r = -r;
  };
  ShowForm();
  auto captions = [&] {
    std::vector<std::string> out;
    for (int32_t i = 0; i < list->Items().Count(); ++i) out.push_back(list->Items()[i]->Caption());
    return out;
  };
  Click(list, TPoint(20, 5));  // "Product" again: descending
  EXPECT_EQ(captions(), (std::vector<std::string>{"Glyphon", "FAW6D", "ekl72"}));
  Click(list, TPoint(20, 5));  // ascending, case ignored
  EXPECT_EQ(captions(), (std::vector<std::string>{"ekl72", "FAW6D", "Glyphon"}));
  Click(list, TPoint(130, 5));  // "Serial", still ascending
  EXPECT_EQ(captions(), (std::vector<std::string>{"Glyphon", "ekl72", "FAW6D"}));
  // Each row keeps its own data through the sorting.
  for (int32_t i = 0; i < list->Items().Count(); ++i)
    EXPECT_EQ(static_cast<Unit*>(list->Items()[i]->Data())->name, list->Items()[i]->Caption());
}

// A column as wide as its fit width shows its title and every row's text
// whole: its cells' pixels are those of a far wider column. A narrower one
// cuts the widest of them. The first column's fit has the check box's room.
TEST_F(ListTest, AColumnAtItsFitWidthShowsItsTitleAndEveryTextWhole) {
  units.reserve(3);
  Build();
  list->AddColumn("Bootloader Ver", 60);  // a title wider than its texts
  list->Items()[1]->SetCaption("Glyphon keypad (LCD)");
  list->Items()[2]->SubItems()[0] = "1A2B3C41";
  for (int32_t row = 0; row < 3; ++row) list->Items()[row]->AddSubItem("2.2");
  ShowForm();
  // The header and the rows of the column, left of where its right edge
  // (the header's raised lines, the grid line) lies at the narrowest width shown.
  auto cells = [&](int32_t column, int32_t width, int32_t upTo) {
    list->SetColumnWidth(column, width);
    list->Repaint();
    Application()->ProcessMessages();
    TBitmap image(list->ClientWidth(), list->ClientHeight());
    guitest::GrabClient(list, list, image);
    int32_t left = 0;
    for (int32_t i = 0; i < column; ++i) left += list->Column(i).Width;
    std::vector<TColor> pixels;
    for (int32_t y = 0; y < list->HeaderHeight() + 3 * list->RowHeight(); ++y)
      for (int32_t x = left; x < left + upTo; ++x) pixels.push_back(image.Canvas().Pixel(x, y));
    return pixels;
  };
  for (int32_t column = 0; column < list->ColumnCount(); ++column) {
    SCOPED_TRACE(column);
    for (int32_t i = 0; i < list->ColumnCount(); ++i) list->SetColumnWidth(i, 60);
    const int32_t fit = list->FitWidth(column);
    ASSERT_LE(60 * column + fit, list->ClientWidth()) << "the column shows whole in the list";
    const std::vector<TColor> wide = cells(column, fit + 100, fit - 2);
    EXPECT_TRUE(cells(column, fit, fit - 2) == wide) << "at its fit width: whole";
    // Two pixels less: the widest text no longer fits its cell (one less may
    // only clip its last glyph's ink).
    const std::vector<TColor> wideLess = cells(column, fit + 100, fit - 4);
    EXPECT_FALSE(cells(column, fit - 2, fit - 4) == wideLess) << "a narrower column cuts a text";
  }
  TBitmap scratch(1, 1);
  scratch.Canvas().Font().Assign(list->Font());
  EXPECT_EQ(list->FitWidth(0), 20 + 2 + 2 + scratch.Canvas().TextWidth("Glyphon keypad (LCD)") + 1);
  EXPECT_EQ(list->FitWidth(3), 6 + scratch.Canvas().TextWidth("Bootloader Ver") + 1 + 6);
}

// A header divider dragged with the mouse sizes its column live; a click
// beside the dividers still clicks the column.
TEST_F(ListTest, DraggingAHeaderDividerSizesTheColumnLive) {
  units.reserve(3);
  Build();
  std::vector<std::pair<int32_t, int32_t>> resized;  // column, width
  list->OnColumnResize = [&](TObject*, int32_t column) { resized.push_back({column, list->Column(column).Width}); };
  int clicks = 0;
  list->OnColumnClick = [&](TObject*, TListColumn&, int32_t) { ++clicks; };
  ShowForm();
  const int32_t y = list->HeaderHeight() / 2;
  EXPECT_EQ(list->DividerAt(120, y), 0);
  EXPECT_EQ(list->DividerAt(60, y), -1);
  EXPECT_EQ(list->DividerAt(120, list->HeaderHeight() + 4), -1) << "only the header has dividers";
  MoveMouse(list, TPoint(121, y));
  EXPECT_EQ(list->Cursor(), crHSplit);
  QTest::mousePress(Widget(list), Qt::LeftButton, Qt::NoModifier, WidgetPoint(list, TPoint(121, y)));
  Application()->ProcessMessages();
  EXPECT_TRUE(resized.empty()) << "pressing alone sizes nothing";
  QTest::mouseMove(Widget(list), WidgetPoint(list, TPoint(151, y)));
  Application()->ProcessMessages();
  ASSERT_EQ(resized.size(), 1u);
  EXPECT_EQ(resized[0], std::make_pair(0, 150));
  EXPECT_EQ(list->SizingColumn(), 0);
  QTest::mouseMove(Widget(list), WidgetPoint(list, TPoint(-40, y)));
  QTest::mouseRelease(Widget(list), Qt::LeftButton, Qt::NoModifier, WidgetPoint(list, TPoint(-40, y)));
  Application()->ProcessMessages();
  EXPECT_EQ(list->Column(0).Width, TListView::kMinColumnWidth) << "never narrower than the minimum";
  EXPECT_EQ(list->SizingColumn(), -1);
  EXPECT_EQ(list->Column(1).Width, 100) << "the others keep their widths";
  EXPECT_EQ(clicks, 0) << "sizing is no column click";
  MoveMouse(list, TPoint(60, y));
  EXPECT_NE(list->Cursor(), crHSplit);
  Click(list, TPoint(60, y));
  EXPECT_EQ(clicks, 1);
  // Set by the program, the same event; an unchanged width raises none.
  const size_t before = resized.size();
  list->SetColumnWidth(2, 40);
  list->SetColumnWidth(2, 40);
  EXPECT_EQ(resized.size(), before + 1);
}

TEST_F(ListTest, ManyRowsScrollWithTheBarAndTheKeys) {
  units.reserve(3);
  Build();
  list->BeginUpdate();
  for (int i = 0; i < 40; ++i) list->Items().Add()->SetCaption("row " + std::to_string(i));
  list->EndUpdate();
  ShowForm();
  int32_t rows = list->VisibleRowCount();
  ASSERT_GT(rows, 3);
  ASSERT_LT(rows, 43);
  SCROLLINFO si{};
  si.fMask = SIF_ALL;
  ASSERT_TRUE(GetScrollInfo(list->Handle(), SB_VERT, si));
  EXPECT_EQ(si.nMax, 42);
  list->SetFocus();
  list->SetItemIndex(0);
  Key(Qt::Key_End);
  EXPECT_EQ(list->ItemIndex(), 42);
  EXPECT_EQ(list->TopIndex(), 43 - rows) << "the last row is in view";
  platform::SendMessage(list->Handle(), WM_VSCROLL, SB_TOP, 0);
  EXPECT_EQ(list->TopIndex(), 0);
}

// Columns wider than the list: a horizontal bar, and the header moves
// sideways with the rows, by the bar, the arrow keys and the wheel with Shift.
TEST_F(ListTest, WideColumnsScrollSidewaysByTheBarTheKeysAndShiftWheel) {
  units.reserve(3);
  Build();
  list->AddColumn("Status", 260);  // 120 + 100 + 100 + 260 columns in a 380 px list
  list->Items()[1]->AddSubItem("Unable to update (code: 3)");
  std::vector<int32_t> clicked;
  list->OnColumnClick = [&](TObject*, TListColumn&, int32_t column) { clicked.push_back(column); };
  ShowForm();
  const int32_t total = 580;
  ASSERT_EQ(list->ColumnsWidth(), total);
  QScrollBar* bar = FindWindowData(list->Handle())->bars[SB_HORZ].widget;
  ASSERT_TRUE(bar->isVisible()) << "columns wider than the list call for the horizontal bar";
  SCROLLINFO si{};
  si.fMask = SIF_ALL;
  ASSERT_TRUE(GetScrollInfo(list->Handle(), SB_HORZ, si));
  EXPECT_EQ(si.nMax, total - 1);
  EXPECT_EQ(si.nPage, static_cast<uint32_t>(list->ClientWidth()));
  const int32_t end = total - list->ClientWidth();
  ASSERT_GT(end, 0);
  EXPECT_EQ(list->HorzPos(), 0);

  // The bar's right arrow, then the groove beside the thumb.
  auto clickBar = [&](int32_t x) {
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, QPoint(x, bar->height() / 2));
    Application()->ProcessMessages();
  };
  clickBar(bar->width() - 4);
  EXPECT_EQ(list->HorzPos(), TListView::kHorzLine);
  EXPECT_EQ(bar->value(), TListView::kHorzLine) << "the thumb follows";
  clickBar(bar->width() - 24);  // the groove right of the thumb: a page on, here the end
  EXPECT_EQ(list->HorzPos(), end);
  clickBar(3);  // the left arrow
  EXPECT_EQ(list->HorzPos(), end - TListView::kHorzLine);

  // Left and Right on the focused list.
  Click(list, LabelOf(0));
  ASSERT_TRUE(list->Focused());
  Key(Qt::Key_Left);
  EXPECT_EQ(list->HorzPos(), end - 2 * TListView::kHorzLine);
  Key(Qt::Key_Right);
  Key(Qt::Key_Right);
  EXPECT_EQ(list->HorzPos(), end);
  Key(Qt::Key_Right);
  EXPECT_EQ(list->HorzPos(), end) << "not past the last column";

  // The wheel with Shift: three steps a notch; without Shift it does not scroll sideways.
  auto wheel = [&](int delta, Qt::KeyboardModifiers mods) {
    QPoint at = WidgetPoint(list, TPoint(100, 60));
    QWheelEvent e(QPointF(at), QPointF(Widget(list)->mapToGlobal(at)), QPoint(), QPoint(0, delta), Qt::NoButton,
                  mods, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(Widget(list), &e);
    Application()->ProcessMessages();
  };
  wheel(2 * 120, Qt::ShiftModifier);
  EXPECT_EQ(list->HorzPos(), end - 6 * TListView::kHorzLine);
  wheel(-120, Qt::NoModifier);
  EXPECT_EQ(list->HorzPos(), end - 6 * TListView::kHorzLine);
  wheel(-120, Qt::ShiftModifier);
  EXPECT_EQ(list->HorzPos(), end - 3 * TListView::kHorzLine);
  wheel(-120, Qt::ShiftModifier);
  EXPECT_EQ(list->HorzPos(), end);

  // The header moved with the rows: a click where "Serial" stood now hits "Status",
  // and its divider lies where the rows' grid line is.
  const int32_t statusLeft = 320 - end;
  Click(list, TPoint(statusLeft + 10, list->HeaderHeight() / 2));
  EXPECT_EQ(clicked, (std::vector<int32_t>{3}));
  EXPECT_EQ(list->DividerAt(statusLeft, list->HeaderHeight() / 2), 2);
  EXPECT_EQ(list->GetHitTestInfoAt(statusLeft + 10, LabelOf(1).Y), htOnItem | htOnRight);
  // A check box scrolled out of sight is not hit where it stood.
  EXPECT_EQ(list->GetHitTestInfoAt(CheckBoxOf(1).X, CheckBoxOf(1).Y), htOnItem | htOnRight);

  // The picture: the failed unit's text whole, under its header.
  list->Repaint();
  Application()->ProcessMessages();
  QImage shot = Widget(list)->grab().toImage().convertToFormat(QImage::Format_RGB32);
  TBitmap image(shot.width(), shot.height());
  for (int y = 0; y < shot.height(); ++y)
    for (int x = 0; x < shot.width(); ++x) image.ScanLine(y)[x] = shot.pixel(x, y);
  goldentest::ExpectGoldenIn(image, "listview_scrolled_sideways", GUI_GOLDEN_DIR, GUI_RENDER_DIR);

  // Room for every column: the bar goes and the columns stand at their left edge again.
  list->SetBounds(10, 10, 600, 200);
  Application()->ProcessMessages();
  EXPECT_FALSE(bar->isVisible());
  EXPECT_EQ(list->HorzPos(), 0);
  EXPECT_EQ(list->Column(3).Width, 260) << "the widths stay as they were given";
  // A width set straight on the column: the bar follows when the list repaints.
  list->Column(3).Width = 500;
  list->Invalidate();
  Application()->ProcessMessages();
  EXPECT_TRUE(bar->isVisible());
  ASSERT_TRUE(GetScrollInfo(list->Handle(), SB_HORZ, si));
  EXPECT_EQ(si.nMax, 819);
  // With more rows than fit as well, both bars: each takes its room from the other's page.
  list->BeginUpdate();
  for (int i = 0; i < 40; ++i) list->Items().Add()->SetCaption("row " + std::to_string(i));
  list->EndUpdate();
  Application()->ProcessMessages();
  QScrollBar* vbar = FindWindowData(list->Handle())->bars[SB_VERT].widget;
  EXPECT_TRUE(vbar->isVisible());
  EXPECT_TRUE(bar->isVisible());
  ASSERT_TRUE(GetScrollInfo(list->Handle(), SB_HORZ, si));
  EXPECT_EQ(si.nPage, static_cast<uint32_t>(list->ClientWidth()));
  EXPECT_EQ(list->ClientWidth(), 600 - vbar->width());
  ASSERT_TRUE(GetScrollInfo(list->Handle(), SB_VERT, si));
  EXPECT_EQ(si.nPage, static_cast<uint32_t>(list->VisibleRowCount()));
  EXPECT_EQ(list->ClientHeight(), 200 - bar->height());
}

// A sideways wheel (a tilt wheel, a touchpad swipe) moves the rows the way
// it moves the list's own bar, whichever of the two it turns over.
TEST_F(ListTest, ASidewaysWheelMovesTheRowsAsItMovesTheBar) {
  units.reserve(3);
  Build();
  list->AddColumn("Status", 260);
  ShowForm();
  QScrollBar* bar = FindWindowData(list->Handle())->bars[SB_HORZ].widget;
  ASSERT_TRUE(bar->isVisible());
  // From the middle, so that either way is open.
  Click(list, LabelOf(0));
  for (int i = 0; i < 4; ++i) Key(Qt::Key_Right);
  const int32_t middle = list->HorzPos();
  ASSERT_EQ(middle, 4 * TListView::kHorzLine);
  auto sideways = [&](QWidget* over, QPoint at) {
    QWheelEvent e(QPointF(at), QPointF(over->mapToGlobal(at)), QPoint(), QPoint(-120, 0), Qt::NoButton,
                  Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(over, &e);
    Application()->ProcessMessages();
  };
  sideways(Widget(list), WidgetPoint(list, TPoint(100, 60)));
  const int32_t byRows = list->HorzPos() - middle;
  EXPECT_EQ(bar->value(), list->HorzPos()) << "the thumb follows the rows";
  while (list->HorzPos() > middle) Key(Qt::Key_Left);
  while (list->HorzPos() < middle) Key(Qt::Key_Right);
  ASSERT_EQ(list->HorzPos(), middle);
  sideways(bar, QPoint(bar->width() / 2, bar->height() / 2));
  const int32_t byBar = list->HorzPos() - middle;
  ASSERT_NE(byBar, 0) << "the bar takes the wheel";
  EXPECT_NE(byRows, 0);
  EXPECT_EQ(byRows > 0, byBar > 0) << "over the rows " << byRows << ", over the bar " << byBar;
}

TEST_F(FormTest, ProgressBarGaugeAndStatusPanels) {
  auto* bar = new TProgressBar(form);
  bar->SetParent(form);
  bar->SetRange(0, 50);
  bar->SetPosition(70);
  EXPECT_EQ(bar->Position(), 50);
  bar->SetStep(20);
  bar->StepIt();
  EXPECT_EQ(bar->Position(), 20) << "past the end it starts again";
  auto* status = new TStatusBar(form);
  status->SetParent(form);
  status->AddPanel("/opt/tolvane", 200);
  status->AddPanel("", 50);
  ShowForm();
  EXPECT_EQ(status->Top() + status->Height(), form->ClientHeight()) << "at the bottom";
  EXPECT_EQ(status->Width(), form->ClientWidth());
  EXPECT_EQ(status->PanelRect(0).Left, 0);
  EXPECT_EQ(status->PanelRect(1).Left, 200);
  EXPECT_EQ(status->PanelRect(1).Right, status->ClientWidth()) << "the last panel takes the rest";
}

TEST_F(FormTest, AnimationLoopsItsFramesAndPlaysOnTheTestClock) {
  platform::TTimeScaleGuard fast(1000);
  TBitmap strip(4 * 16, 16);
  auto* anim = new TAnimate(form);
  anim->SetParent(form);
  anim->SetFrames(strip, 4);
  EXPECT_EQ(anim->Width(), 16);
  for (int32_t expected : {1, 2, 3, 0, 1}) {
    anim->NextFrame();
    EXPECT_EQ(anim->CurrentFrame(), expected);
  }
  anim->Seek(0);
  ShowForm();
  // A frame a minute of the test clock: three frames are 180 ms of real time
  // here, three minutes on a real clock. The wait allows two hours of the test
  // clock (7.2 s), room for a slow or loaded machine.
  anim->SetInterval(60000);
  anim->SetActive(true);
  EXPECT_TRUE(Application()->RunUntil([&] { return anim->CurrentFrame() == 3; }, 2 * 3600 * 1000));
  anim->SetActive(false);
}

}  // namespace
