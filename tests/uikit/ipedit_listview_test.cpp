/*
 * Covers an IP address edit, whose number, text and four fields must agree, and a list view that
 * sorts itself on a header click. The edit is checked through its setters and getters alone. The
 * list is filled with rows, its header handler is called directly, and Column reads the resulting
 * order back.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/gui/forms.h"
#include "platform/gui/winapi.h"
#include "uikit/ipedit.h"
#include "uikit/listviews.h"

namespace {

using namespace platform::gui;

TEST(IPEditTest, IPLongFillsTheFieldsAndTheTextFirstOctetLowest) {
  uikit::TumIPEdit edit(nullptr);
  EXPECT_EQ(edit.Text(), "0.0.0.0");
  // 16820416 is 192 + 168 * 256 + 0 * 65536 + 1 * 16777216: the first octet is the lowest byte.
  edit.SetIPLong(16820416);
  EXPECT_EQ(edit.Text(), "192.168.0.1");
  EXPECT_EQ(edit.Field(0), 192);
  EXPECT_EQ(edit.Field(3), 1);
  edit.SetIPLong(0xC801A8C0u);
  EXPECT_EQ(edit.Text(), "192.168.1.200");
  EXPECT_EQ(edit.IPLong(), 0xC801A8C0u);
}

TEST(IPEditTest, ADottedTextSetsTheNumberAndABadOneChangesNothing) {
  uikit::TumIPEdit edit(nullptr);
  EXPECT_TRUE(edit.SetIPText("10.0.0.20"));
  EXPECT_EQ(edit.IPLong(), 10u | 20u << 24);
  // In turn: a field short, a field above 255, a field too many, letters, nothing, an empty field
  // and a trailing blank.
  for (const char* bad : {"10.0.0", "10.0.0.256", "1.2.3.4.5", "a.b.c.d", "", "1..2.3", "1.2.3.4 "}) {
    EXPECT_FALSE(edit.SetIPText(bad)) << bad;
    EXPECT_EQ(edit.Text(), "10.0.0.20") << bad;
  }
}

// Column 0 is the caption and column n is subitem n - 1, so the rows must have that many subitems.
std::vector<std::string> Column(uikit::TCorvaneListView& list, int32_t column) {
  std::vector<std::string> out;
  for (int32_t i = 0; i < list.Items().Count(); ++i)
    out.push_back(column == 0 ? list.Items()[i]->Caption() : list.Items()[i]->SubItems()[size_t(column - 1)]);
  return out;
}

TEST(CorvaneListViewTest, AHeaderClickSortsByThatColumnAndAgainTheOtherWay) {
  std::unique_ptr<TCustomControl> parent = std::make_unique<TCustomControl>(nullptr);
  parent->SetBounds(0, 0, 300, 200);
  uikit::TCorvaneListView list(nullptr);
  list.SetParent(parent.get());
  list.SetBounds(0, 0, 280, 150);
  list.AddColumn("Product", 120);
  list.AddColumn("Port", 60);
  const char* rows[][2] = {{"klx72", "10"}, {"FAW6D", "9"}, {"Bus module", "100"}};
  for (auto& row : rows) {
    TListItem* item = list.Items().Add();
    item->SetCaption(row[0]);
    item->AddSubItem(row[1]);
  }
  EXPECT_TRUE(list.Checkboxes());
  EXPECT_EQ(list.SortColumn(), -1);
  // The list has installed this handler itself; calling it stands for a header click. Compared as
  // text the ports would run 10, 100, 9.
  list.OnColumnClick(&list, list.Column(1), 1);
  EXPECT_EQ(Column(list, 1), (std::vector<std::string>{"9", "10", "100"})) << "numbers by value";
  list.OnColumnClick(&list, list.Column(1), 1);
  EXPECT_TRUE(list.SortDescending());
  EXPECT_EQ(Column(list, 1), (std::vector<std::string>{"100", "10", "9"}));
  // A different column starts ascending again instead of keeping the descending order.
  list.OnColumnClick(&list, list.Column(0), 0);
  EXPECT_FALSE(list.SortDescending());
  EXPECT_EQ(Column(list, 0), (std::vector<std::string>{"Bus module", "FAW6D", "klx72"})) << "without regard to case";
  list.SetHeaderColor(clNavy);
  EXPECT_EQ(list.HeaderColor(), clNavy);
}

}  // namespace
