// Column search: the match rule, the search thread and its reports, the
// result list, focusing a result, Escape, quick successive searches and a
// tree destroyed while its search runs.
#include "platform/gui/winapi.h"
#include "platform/messages.h"
#include "platform/sync.h"
#include "tests/treeview/tree_helpers.h"

namespace treetest {
namespace {

using namespace platform::gui;

class SearchTest : public TreeFixture {
 protected:
  void SetUp() override {
    TreeFixture::SetUp();
    tree->SetBounds(0, 0, 300, 200);
    tree->HandleNeeded();
    auto& cols = tree->Header().Columns();
    for (int i = 0; i < 2; ++i) {
      TLatticeTreeColumn* c = cols.Add();
      c->SetWidth(140);
      c->SetOptions(c->Options() | coShowSearchBtn | coUseAutoSearch | coUseSearchResultList);
    }
    tree->OnSearchEnd = [this](TSearchThread* t, const std::u16string&, int32_t id, const TSearchList& m) {
      ends.push_back({t->SearchText(), id, m.size()});
    };
  }

  PLatticeNode AddText(const std::u16string& text) {
    PLatticeNode n = Add(nullptr, static_cast<int>(texts.size()));
    texts[n] = text;
    return n;
  }

  // Serves the GUI thread until the searches are over and posted messages handled.
  void Settle() {
    platform::TEvent never(true, false);
    for (int i = 0; i < 1000; ++i) {
      platform::detail::WaitServingSends(&never, 5);
      platform::ProcessMessages();
      if (tree->RunningSearches() == 0) break;
    }
    platform::ProcessMessages();
    ASSERT_EQ(tree->RunningSearches(), 0u);
  }

  std::vector<std::u16string> ListItems(TColumnIndex column = 0) {
    std::vector<std::u16string> items;
    if (auto* list = tree->ResultList(column))
      for (int32_t i = 0; i < list->Count(); ++i) items.push_back(list->Items(i));
    return items;
  }

  void Search(const std::u16string& text, TColumnIndex column = 0) {
    if (!tree->SearchBox(column)) tree->ShowSearchBox(column);
    tree->SearchBox(column)->SetEditText(text);
  }

  struct End {
    std::u16string text;
    int32_t column;
    size_t matches;
  };
  std::vector<End> ends;
};

TEST(SearchMatch, CaseInsensitiveSubstring) {
  struct Case {
    std::u16string entry, search;
    bool match;
  } cases[] = {{u"Cab", u"ab", true},  {u"ABC", u"ab", true},   {u"a-b", u"ab", false},
               {u"x", u"", false},     {u"ab", u"abc", false},  {u"caf\u00e9", u"F\u00e9", true}};
  for (const auto& c : cases) EXPECT_EQ(TSearchThread::Matches(c.entry, c.search), c.match) << int(&c - cases);
}

TEST_F(SearchTest, ListsTheMatchesOfTheColumn) {
  AddText(u"Cab");
  AddText(u"ABC");
  AddText(u"a-b");
  int begins = 0, steps = 0;
  tree->OnSearchBegin = [&](TSearchThread*, const std::u16string& find, int32_t count) {
    ++begins;
    EXPECT_EQ(find, u"ab");
    EXPECT_EQ(count, 3);
  };
  tree->OnSearching = [&](TSearchThread*, const std::u16string&, int32_t, const std::u16string&, int32_t) { ++steps; };
  Search(u"ab");
  Settle();
  EXPECT_EQ(ListItems(), (std::vector<std::u16string>{u"Cab", u"ABC"}));
  EXPECT_EQ(begins, 1);
  EXPECT_EQ(steps, 3);
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_EQ(ends[0].matches, 2u);
  EXPECT_TRUE(tree->ResultList(0)->Visible());
  EXPECT_EQ(tree->Header().Columns()[0]->SearchText(), u"ab");
}

TEST_F(SearchTest, MaximumResults) {
  for (int i = 0; i < 10; ++i) AddText(u"item");
  for (int32_t maximum : {3, 0}) {
    tree->SetSearchMaxResults(maximum);
    Search(maximum == 3 ? u"it" : u"ite");
    Settle();
    EXPECT_EQ(ListItems().size(), maximum == 3 ? 3u : 10u);
  }
}

TEST_F(SearchTest, SingleMatchIsFocusedAtOnce) {
  AddText(u"alpha");
  PLatticeNode unique = AddText(u"unique");
  AddText(u"beta");
  Search(u"NIQ");
  Settle();
  EXPECT_EQ(tree->FocusedNode(), unique);
  EXPECT_TRUE(tree->Selected(unique));
  EXPECT_EQ(tree->ResultList(0)->ItemIndex(), 0);
}

TEST_F(SearchTest, OccurrencePicksTheSameTextFurtherDown) {
  AddText(u"X");
  AddText(u"Y");
  AddText(u"X");
  AddText(u"Z");
  PLatticeNode third = AddText(u"X");
  TSearchList list = tree->CollectColumnTexts(0);
  ASSERT_EQ(list.size(), 5u);
  EXPECT_EQ(list[4].Info->Occurrence, 2);
  EXPECT_EQ(list[2].Info->Occurrence, 1);
  EXPECT_EQ(list[1].Info->Occurrence, 0);
  EXPECT_TRUE(tree->FocusSearchResult(u"X", 0, 2));
  EXPECT_EQ(tree->FocusedNode(), third);
  EXPECT_EQ(tree->SelectedCount(), 1u);
  EXPECT_FALSE(tree->FocusSearchResult(u"X", 0, 3));
}

TEST_F(SearchTest, PrepareRefusesOnlyTheNodeItAnswersFor) {
  AddText(u"one");
  AddText(u"two");
  AddText(u"three");
  tree->OnSearchPrepare = [](TObject*, uint32_t, std::u16string& text, bool& allowed) {
    if (text == u"two") allowed = false;
  };
  TSearchList list = tree->CollectColumnTexts(0);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[1].Text, u"three");
}

TEST_F(SearchTest, EscapeRestoresTheFocus) {
  PLatticeNode before = AddText(u"before");
  AddText(u"target");
  tree->SetFocusedNode(before);
  tree->ShowSearchBox(0);
  Search(u"targ");
  Settle();
  ASSERT_NE(tree->FocusedNode(), before);
  tree->SearchBox(0)->Perform(WM_KEYDOWN, VK_ESCAPE, 0);
  EXPECT_EQ(tree->FocusedNode(), before);
  EXPECT_TRUE(tree->Selected(before));
  EXPECT_EQ(tree->SelectedCount(), 1u);
  Settle();
  EXPECT_EQ(tree->SearchBox(0), nullptr);
  EXPECT_EQ(tree->ResultList(0), nullptr);
}

TEST_F(SearchTest, NoMatchHidesTheListButKeepsTheBox) {
  AddText(u"abc");
  AddText(u"abd");
  Search(u"ab");
  Settle();
  EXPECT_TRUE(tree->ResultList(0)->Visible());
  Search(u"zz");
  Settle();
  EXPECT_FALSE(tree->ResultList(0)->Visible());
  EXPECT_NE(tree->SearchBox(0), nullptr);
  Search(u"");
  Settle();
  EXPECT_FALSE(tree->ResultList(0)->Visible());
}

TEST_F(SearchTest, TwoQuickSearchesShowTheLaterTextsResults) {
  // Enough nodes that the first search is still running when the second starts.
  for (int i = 0; i < 3000; ++i) AddText(i % 2 ? u"ab" : u"abc");
  Search(u"a");
  Search(u"abc");
  Settle();
  EXPECT_EQ(ListItems().size(), 1500u);
  ASSERT_FALSE(ends.empty());
  EXPECT_EQ(ends.back().text, u"abc");
  for (const auto& e : ends) EXPECT_EQ(e.text, u"abc") << "a stopped search reported its end";
}

TEST_F(SearchTest, AutoHideClosesTheOtherColumnsBox) {
  tree->TreeOptions().SetAutoOptions(tree->TreeOptions().AutoOptions() | toAutoHideSearchBox);
  AddText(u"abc");
  Search(u"ab", 0);
  Settle();
  ASSERT_NE(tree->ResultList(0), nullptr);
  tree->ShowSearchBox(1);
  EXPECT_EQ(tree->SearchBox(0), nullptr);
  EXPECT_EQ(tree->ResultList(0), nullptr);
  EXPECT_NE(tree->SearchBox(1), nullptr);
}

TEST_F(SearchTest, MousePressInTheTreeClosesSearchBoxes) {
  tree->ShowSearchBox(0);
  ASSERT_NE(tree->SearchBox(0), nullptr);
  tree->Perform(WM_LBUTTONDOWN, 0, 0);
  tree->Perform(WM_LBUTTONUP, 0, 0);
  EXPECT_EQ(tree->SearchBox(0), nullptr);
}

TEST_F(SearchTest, ReleaseOnTheHeadersSearchButtonOpensTheBox) {
  tree->Header().SetOptions(tree->Header().Options() | hoVisible);
  TRect h = tree->HeaderRect();
  TBitmap bm(h.Right + 1, h.Bottom + 1);
  tree->Header().Columns().PaintHeader(bm.Canvas(), h, 0);
  TRect b = tree->Header().Columns()[1]->SearchButtonRect();
  ASSERT_FALSE(b.IsEmpty());
  TPoint screen{(b.Left + b.Right) / 2 - h.Left, (b.Top + b.Bottom) / 2 - h.Top - static_cast<int32_t>(tree->Header().Height())};
  ClientToScreen(tree->Handle(), screen);
  tree->Perform(WM_NCLBUTTONDOWN, HTBORDER, PointToLParam(screen));
  tree->Perform(WM_NCLBUTTONUP, HTBORDER, PointToLParam(screen));
  EXPECT_NE(tree->SearchBox(1), nullptr);
  EXPECT_EQ(tree->SearchBox(0), nullptr);
}

TEST_F(SearchTest, DownArrowEntersTheListAndEnterThereFreesIt) {
  tree->TreeOptions().SetAutoOptions(tree->TreeOptions().AutoOptions() | toAutoHideSearchResultsBoxOnEnter);
  PLatticeNode first = AddText(u"abc");
  AddText(u"abd");
  Search(u"ab");
  Settle();
  ASSERT_EQ(ListItems().size(), 2u);
  tree->SearchBox(0)->Perform(WM_KEYDOWN, VK_DOWN, 0);
  EXPECT_EQ(tree->ResultList(0)->ItemIndex(), 0);
  EXPECT_EQ(tree->FocusedNode(), first);
  int closedLists = 0;
  tree->OnColumnSearcResultsBoxAllClosed = [&](TBaseLatticeTree*, TColumnIndex c) {
    ++closedLists;
    EXPECT_EQ(c, 0);
  };
  tree->ResultList(0)->Perform(WM_KEYDOWN, VK_RETURN, 0);
  Settle();
  EXPECT_EQ(tree->ResultList(0), nullptr);
  EXPECT_NE(tree->SearchBox(0), nullptr) << "the box stays";
  EXPECT_EQ(closedLists, 1);
}

TEST_F(SearchTest, CloseButtonClosesThroughTheMessage) {
  int allClosed = 0;
  tree->OnColumnSearchBoxAllClosed = [&](TBaseLatticeTree*, TColumnIndex) { ++allClosed; };
  tree->ShowSearchBox(0);
  tree->SearchBox(0)->CloseClick();
  EXPECT_NE(tree->SearchBox(0), nullptr) << "freed from the message, not inside its own handler";
  Settle();
  EXPECT_EQ(tree->SearchBox(0), nullptr);
  EXPECT_EQ(allClosed, 1);
}

TEST_F(SearchTest, DestroyingTheTreeWhileSearchingIsClean) {
  for (int i = 0; i < 5000; ++i) AddText(u"needle");
  for (int round = 0; round < 3; ++round) {
    Search(round % 2 ? u"need" : u"eed");
    EXPECT_GE(tree->RunningSearches(), 1u);
    platform::ProcessMessages();
  }
  tree.reset();  // stops and waits for the searches
  SUCCEED();
}

}  // namespace
}  // namespace treetest
