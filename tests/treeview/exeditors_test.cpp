// The typed editors of the focused cell: the editor list built from the
// events, the link life cycle, placing, focus order, the dispatchers with the
// mouse forwarding, deferred freeing, and the queries that paint editors.
#include <gtest/gtest.h>

#include "platform/clock.h"
#include "platform/gui/dialogs.h"
#include "platform/sync.h"
#include "platform/gui/forms.h"
#include "platform/gui/winapi.h"
#include "golden.h"
#include "tree_helpers.h"

namespace treetest {
namespace {

using namespace platform::gui;

// Raised by every TestLink constructor and lowered by its destructor, so it counts the links that
// exist at this moment. TearDown expects 0, so a link made outside the tree has to be gone by the
// end of its test body.
int gLiveLinks = 0;

// Declared ahead because the control keeps a pointer to its link, while the link's constructor
// creates the control.
class TestLink;

// The control of the test editor: a text and its link.
class TestEditControl : public TCustomControl {
 public:
  explicit TestEditControl(TestLink* link) : TCustomControl(nullptr), link(link) {}
  std::u16string text;
  // Points back to the link that made the control. The deferred freeing tests follow it from link
  // to control and back to show that both are still whole inside an event.
  TestLink* link;
};

// A test editor kind: its control holds the text it was loaded with.
class TestLink : public TEditLink {
 public:
  TestLink(TBaseLatticeTree* tree, bool keyboard, int32_t ref, TltEditorType kind)
      : TEditLink(tree, keyboard, ref), kind(kind) {
    ++gLiveLinks;
    // Control() casts whatever is stored here to TestEditControl, so a control of another class
    // must not be set on a TestLink.
    SetEditControl(new TestEditControl(this));
  }
  ~TestLink() override { --gLiveLinks; }
  TltEditorType EditorType() const override { return kind; }
  TestEditControl* Control() const { return static_cast<TestEditControl*>(EditControl()); }
  void FocusEditor() override {
    // Counted before the base class acts, so the number holds the requests for focus, whether or
    // not the window really receives it.
    ++focused;
    TEditLink::FocusEditor();
  }
  TltEditorType kind;
  int focused = 0;

 protected:
  // LoadText and ControlText use the same string: the tree's text comes in through one, and the
  // text to commit is read back through the other. A test types by changing Control()->text
  // between the two.
  void LoadText(const std::u16string& text) override { Control()->text = text; }
  bool ControlText(std::u16string& text) const override {
    text = Control()->text;
    return true;
  }
};

// The kinds refused here leave their place in the editor list empty: the "no kind" and default
// markers, and the two kinds that are only painted. PlacedKinds then shows lt_None for such a
// place.
bool HasLinkClass(TltEditorType k) {
  using K = TltEditorType;
  return k != K::lt_None && k != K::lt_Default && k != K::lt_DefaultEdit && k != K::vc_HotButton &&
         k != K::vc_PercentBar;
}

// A string tree whose editor kinds all make test links.
class EditorTree : public TLatticeStringTree {
 public:
  EditorTree() : TLatticeStringTree(nullptr) {}
  // Overrides the tree's own way of making links, so the registered link classes play no part in
  // an EditorTree. The test of the registry therefore uses a plain TLatticeStringTree.
  void CreateEditLink(TltEditorType kind, int32_t ref, TBitmap* picture) override {
    // The size is cast to a signed number so that a negative ref is compared correctly. A refused
    // kind or index returns without touching the list.
    if (!HasLinkClass(kind) || ref < 0 || ref >= static_cast<int32_t>(EditLinks().size())) return;
    created.push_back({kind, ref, picture});
    SetEditLink(ref, std::make_unique<TestLink>(this, HasState(tsKeyboardInUse), ref, kind));
  }
  // Gives null both for an index past the end and for an empty place. The cast holds because the
  // links placed in this tree are TestLinks, from CreateEditLink or put there directly by a test.
  TestLink* Link(size_t i) const { return i < EditLinks().size() ? static_cast<TestLink*>(EditLinks()[i]) : nullptr; }
  struct Made {
    TltEditorType kind;
    int32_t ref;
    TBitmap* picture;
  };
  std::vector<Made> created;
};

class ExEditorsTest : public ::testing::Test {
 protected:
  // Builds a tree with columns of 150 and 200 pixels and two root nodes. Column 1 therefore covers
  // x from 150 to 350, the cell rectangle that the painting and placing tests pass in by hand.
  void SetUp() override {
    tree = std::make_unique<EditorTree>();
    tree->SetNodeDataSize(sizeof(int));
    tree->SetBounds(0, 0, 400, 200);
    tree->HandleNeeded();
    tree->Header().Columns().Add()->SetWidth(150);
    tree->Header().Columns().Add()->SetWidth(200);
    auto& o = tree->TreeOptions();
    // Both options are added to those already set. With toUseInternalObjects off, building the
    // list brings up a message for each place, and nothing is painted for the editors.
    o.SetMiscOptions(o.MiscOptions() | toEditable | toUseInternalObjects);
    // A cell without a stored text reads "cell", so a test can tell an untouched cell from a
    // committed one without filling the tree first.
    tree->OnGetText = [this](TBaseLatticeTree*, PLatticeNode n, TColumnIndex c, TLSTTextType, std::u16string& t) {
      auto it = texts.find({n, c});
      t = it != texts.end() ? it->second : u"cell";
    };
    // A commit is kept twice: in texts, so the cell shows it from then on, and in newTexts, so a
    // test can count the commits and see a repeated one.
    tree->OnNewText = [this](TBaseLatticeTree*, PLatticeNode n, TColumnIndex c, const std::u16string& t) {
      texts[{n, c}] = t;
      newTexts.push_back(t);
    };
    tree->OnEdited = [this](TBaseLatticeTree*, PLatticeNode, TColumnIndex) { ++edited; };
    a = tree->AddChild(nullptr);
    b = tree->AddChild(nullptr);
  }
  void TearDown() override {
    // The tree is destroyed here and not with the fixture's members, because its handlers use
    // texts, newTexts and edited. Those are declared after the tree and would be destroyed before
    // it. If a test has already reset the tree, this does nothing.
    tree.reset();
    EXPECT_EQ(gLiveLinks, 0) << "every link goes with the tree";
  }
  void Count(uint32_t n) {
    // The number is captured by value because the handler is called long after Count has returned.
    tree->OnGetExEditorCount = [n](TBaseLatticeTree*, PLatticeNode, TColumnIndex, uint32_t& c) { c = n; };
  }
  void Kinds(std::vector<TltEditorType> kinds) {
    tree->OnGetExEditor = [kinds](TBaseLatticeTree*, PLatticeNode, TColumnIndex, TltEditorType& k, int32_t ref,
                                  TltEditorPaintSetup*, bool&) {
      // A place beyond the given kinds keeps the value that k came in with, so a short list leaves
      // the later places at the tree's own choice.
      if (ref < static_cast<int32_t>(kinds.size())) k = kinds[static_cast<size_t>(ref)];
    };
  }
  std::vector<TltEditorType> PlacedKinds() {
    std::vector<TltEditorType> kinds;
    // An empty place is reported as lt_None, which keeps the result aligned with the place
    // numbers. Kinds PercentBar, ComboBox give lt_None, Rz_ComboBox.
    for (TEditLink* l : tree->EditLinks()) kinds.push_back(l ? l->EditorType() : TltEditorType::lt_None);
    return kinds;
  }
  // Links of an ended edit are freed, and the timer of the fresh flag is delivered, only when
  // messages are processed, so tests call this at the point where that should happen.
  void Pump() { Application()->ProcessMessages(); }
  // A click focuses the cell, then the edit starts there.
  bool Edit(PLatticeNode n, TColumnIndex c) {
    // The column is focused first, as a click would do, and the result of EditNode says whether
    // the edit has started.
    tree->SetFocusedColumn(c);
    return tree->EditNode(n, c);
  }

  std::unique_ptr<EditorTree> tree;
  // The nodes belong to the tree, so these pointers are of no use once the tree has been reset or
  // cleared.
  PLatticeNode a = nullptr, b = nullptr;
  std::map<std::pair<PLatticeNode, TColumnIndex>, std::u16string> texts;
  std::vector<std::u16string> newTexts;
  // Counts the OnEdited events, which come for a finished edit as a whole and not for each editor
  // in the cell.
  int edited = 0;
};

using K = TltEditorType;

TEST_F(ExEditorsTest, EditorListFromTheEvents) {
  struct Case {
    const char* name;
    int count;  // -1: no count event
    int beforeCount;  // -1: no before-create event
    std::vector<K> kinds;  // empty: no OnGetExEditor
    std::vector<K> expected;
  };
  // Both events may set the number of places, and the before-create event has the last word. In
  // the third case the count event says 3, the before-create event says 0, and the list still gets
  // one place because 0 counts as 1.
  const Case cases[] = {
      {"no handlers: the default edit", -1, -1, {}, {K::Rz_Edit}},
      {"a count of 0 counts as 1", 0, -1, {}, {K::Rz_Edit}},
      {"a before-create count of 0 too", 3, 0, {K::vc_CheckBox}, {K::vc_CheckBox}},
      {"lt_Default everywhere: one edit in place 0", 3, -1, {K::lt_Default, K::lt_Default, K::lt_Default},
       {K::Rz_Edit, K::lt_None, K::lt_None}},
      {"lt_None everywhere: the default edit in place 0", 2, -1, {K::lt_None, K::lt_None}, {K::Rz_Edit, K::lt_None}},
      {"painted-only kinds get no link", 4, -1, {K::vc_PercentBar, K::Rz_ComboBox, K::vc_HotButton, K::vc_Button},
       {K::lt_None, K::Rz_ComboBox, K::lt_None, K::vc_Button}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The three handlers are cleared for each case, since the tree is shared by all of them and a
    // handler from the case before would change the list.
    tree->OnGetExEditorCount = nullptr;
    tree->OnBeforeCreateExEditor = nullptr;
    tree->OnGetExEditor = nullptr;
    if (c.count >= 0) Count(static_cast<uint32_t>(c.count));
    if (c.beforeCount >= 0)
      tree->OnBeforeCreateExEditor = [&c](TBaseLatticeTree*, PLatticeNode, TColumnIndex, TltEditorSetup* setup,
                                          uint32_t& n) {
        // An ASSERT inside a handler leaves only the handler and not the test, so the count would
        // then stay as it was.
        ASSERT_NE(setup, nullptr);
        n = static_cast<uint32_t>(c.beforeCount);
      };
    if (!c.kinds.empty()) Kinds(c.kinds);
    ASSERT_TRUE(Edit(a, 1));
    EXPECT_EQ(PlacedKinds(), c.expected);
    // Each link must carry the number of the place it stands in, also when empty places come
    // before it. The combo box of the last case is in place 1 and has index 1, although place 0
    // has no link.
    for (size_t i = 0; i < tree->EditLinks().size(); ++i)
      if (tree->EditLinks()[i]) EXPECT_EQ(tree->EditLinks()[i]->RefIndex(), static_cast<int32_t>(i));
    ASSERT_TRUE(tree->CancelEditNode());
    // The list never shrinks to nothing here: after the edit it has one place, which is empty, as
    // HasEditors shows.
    EXPECT_EQ(tree->EditLinks().size(), 1u) << "cleared to one place";
    EXPECT_FALSE(tree->HasEditors());
  }
}

TEST_F(ExEditorsTest, PlaceZeroMustHoldALinkWhenTheBeforeCreateEventIsSet) {
  Count(2);
  Kinds({K::lt_None, K::Rz_SpinEdit});
  // The handler does nothing. That it is set is enough to make an empty place 0 an error; without
  // it the same kinds start an edit, as the end of the test shows.
  tree->OnBeforeCreateExEditor = [](TBaseLatticeTree*, PLatticeNode, TColumnIndex, TltEditorSetup*, uint32_t&) {};
  // The error is caught by hand because its code and its message are both compared, which
  // EXPECT_THROW alone can't do.
  try {
    tree->BuildEditorList(a, 0);
    FAIL() << "no error";
  } catch (const ELatticeTreeError& e) {
    EXPECT_EQ(e.Code(), 2000);
    EXPECT_STREQ(e.what(), "Edit link must not be nil.");
  }
  EXPECT_FALSE(tree->HasEditors()) << "nothing of the failed list is left";
  // The same error must come through EditNode too, and it must leave the tree out of the editing
  // state, or no later edit could start.
  EXPECT_THROW(Edit(a, 0), ELatticeTreeError);
  EXPECT_FALSE(tree->IsEditing());
  tree->OnBeforeCreateExEditor = nullptr;
  EXPECT_TRUE(Edit(a, 0)) << "a later edit starts";
  tree->CancelEditNode();
}

TEST_F(ExEditorsTest, WithoutInternalObjectsEveryPlaceWarnsAndTheDefaultEditIsStillMade) {
  TScriptedDialogs dialogs;
  // The scope routes message boxes to the scripted service for the length of the test. It is
  // declared after the service and is therefore destroyed before it.
  TDialogServiceScope scope(&dialogs);
  auto& o = tree->TreeOptions();
  o.SetMiscOptions(o.MiscOptions() & ~toUseInternalObjects);
  Count(2);
  tree->BuildEditorList(a, 0);
  // One box for each of the two places. The default edit still lands in place 0, because a list
  // without any link is given one.
  ASSERT_EQ(dialogs.Boxes.size(), 2u);
  EXPECT_EQ(dialogs.Boxes[0].Text,
            "To create an internal object, 'toUseInternalObects' must be set in '...TreeOptions.MiscOptions'");
  EXPECT_EQ(PlacedKinds(), (std::vector<K>{K::Rz_Edit, K::lt_None}));
  // No edit was started, so there is nothing to cancel and the list built by hand is cleared
  // directly.
  tree->ClearEditorList();
}

TEST_F(ExEditorsTest, TheRegisteredClassOfAKindIsUsed) {
  // A plain string tree is needed here, because EditorTree makes its links itself and would never
  // ask the registry.
  TLatticeStringTree plain(nullptr);
  plain.SetBounds(0, 0, 200, 100);
  plain.HandleNeeded();
  plain.Header().Columns().Add()->SetWidth(100);
  auto& o = plain.TreeOptions();
  o.SetMiscOptions(o.MiscOptions() | toUseInternalObjects);
  const K kinds[] = {K::Rz_Edit, K::png_BitButton, K::Rz_Button};
  // The registry is shared by the whole program, so the former factories are kept here and put
  // back at the end. The test's factories write to the local vector made and must not outlive it.
  std::vector<TEditLinkFactory> saved;
  std::vector<std::pair<K, TBitmap*>> made;
  for (K k : kinds) {
    saved.push_back(EditLinkClass(k));
    // The kind is captured by value, since k changes with every turn of the loop, while made is
    // captured by reference to collect the calls of all three factories.
    RegisterEditLinkClass(k, [&made, k](TBaseLatticeTree* t, bool kb, int32_t ref, TBitmap* picture) {
      made.push_back({k, picture});
      return std::make_unique<TestLink>(t, kb, ref, k);
    });
  }
  PLatticeNode n = plain.AddChild(nullptr);
  plain.BuildEditorList(n, 0);
  // With no events set there is one place and it gets the default edit, so only the Rz_Edit
  // factory has run, and it was given no picture.
  ASSERT_EQ(made.size(), 1u) << "the default edit";
  EXPECT_EQ(made[0], std::make_pair(K::Rz_Edit, static_cast<TBitmap*>(nullptr)));
  ASSERT_NE(plain.EditLinks()[0], nullptr);
  EXPECT_EQ(plain.EditLinks()[0]->EditorType(), K::Rz_Edit);
  plain.ClearEditorList();
  // Only the bit-button kinds are given the paint set-up's picture.
  TBitmap glyph;
  plain.PaintSetup().Picture = &glyph;
  plain.OnGetExEditorCount = [](TBaseLatticeTree*, PLatticeNode, TColumnIndex, uint32_t& c) { c = 2; };
  plain.OnGetExEditor = [](TBaseLatticeTree*, PLatticeNode, TColumnIndex, TltEditorType& k, int32_t ref,
                           TltEditorPaintSetup*, bool&) { k = ref == 0 ? K::png_BitButton : K::Rz_Button; };
  // Emptied so that the next comparison holds only the calls of the second list.
  made.clear();
  plain.BuildEditorList(n, 0);
  // Both places are built from the same paint set-up holding the glyph, yet only png_BitButton
  // receives it. The Rz_Button factory gets null.
  EXPECT_EQ(made, (std::vector<std::pair<K, TBitmap*>>{{K::png_BitButton, &glyph}, {K::Rz_Button, nullptr}}));
  plain.ClearEditorList();
  for (size_t i = 0; i < saved.size(); ++i) RegisterEditLinkClass(kinds[i], saved[i]);
}

TEST_F(ExEditorsTest, FinishCommitsAChangedTextOnceAndCancelNever) {
  std::vector<std::u16string> reported;
  // This event reports the text of a single editor, while OnNewText changes the cell. An ordinary
  // edit kind goes through both.
  tree->OnExEditorNewText = [&](TBaseLatticeTree*, PLatticeNode, TColumnIndex, TObject*, int32_t,
                                const std::u16string& t) { reported.push_back(t); };
  ASSERT_TRUE(Edit(a, 1));
  TestLink* link = tree->Link(0);
  ASSERT_NE(link, nullptr);
  tree->Text(a, 1);  // the link loads the cell text
  EXPECT_EQ(link->Control()->text, u"cell");
  EXPECT_TRUE(link->Control()->Visible());
  // Changing the control's text stands for typing. The commit depends on it being different from
  // the text loaded just before.
  link->Control()->text = u"typed";
  ASSERT_TRUE(tree->EndEditNode());
  EXPECT_EQ(newTexts, std::vector<std::u16string>{u"typed"});
  EXPECT_EQ(reported, std::vector<std::u16string>{u"typed"});
  // The link may still be used after the edit has ended, because no messages have been processed
  // yet and freeing waits for them.
  EXPECT_TRUE(link->Ended());
  EXPECT_FALSE(link->Control()->Visible());
  // An ended link refuses to finish, cancel or show again and returns false, so the text can't be
  // committed twice.
  EXPECT_FALSE(link->FinishEditing()) << "a second finish";
  EXPECT_FALSE(link->CancelEditing());
  EXPECT_FALSE(link->ShowEditor());
  EXPECT_EQ(newTexts.size(), 1u);
  // A cancelled edit commits nothing.
  ASSERT_TRUE(Edit(b, 1));
  // The text is loaded first, so that "dropped" is a real change and only the cancel keeps it from
  // being committed.
  tree->Text(b, 1);
  tree->Link(0)->Control()->text = u"dropped";
  ASSERT_TRUE(tree->CancelEditNode());
  EXPECT_EQ(newTexts.size(), 1u);
  // An unchanged text is not committed either.
  ASSERT_TRUE(Edit(b, 0));
  // The control now holds exactly the cell's text. Ending the edit succeeds, but with nothing
  // changed no event is sent and the count stays at 1.
  tree->Text(b, 0);
  ASSERT_TRUE(tree->EndEditNode());
  EXPECT_EQ(newTexts.size(), 1u);
}

TEST_F(ExEditorsTest, ACheckBoxCommitsThroughTheEventOnly) {
  Kinds({K::vc_CheckBox});
  std::vector<std::u16string> reported;
  tree->OnExEditorNewText = [&](TBaseLatticeTree*, PLatticeNode, TColumnIndex, TObject*, int32_t,
                                const std::u16string& t) { reported.push_back(t); };
  ASSERT_TRUE(Edit(a, 1));
  tree->Text(a, 1);
  // The text differs from the loaded "cell", so there is something to commit. For this kind it
  // goes to OnExEditorNewText, and OnNewText is not called.
  tree->Link(0)->Control()->text = u"on";
  ASSERT_TRUE(tree->EndEditNode());
  EXPECT_EQ(reported, std::vector<std::u16string>{u"on"});
  EXPECT_TRUE(newTexts.empty()) << "the cell text stays";
}

TEST_F(ExEditorsTest, DestroyingTheTreeNeverCommits) {
  ASSERT_TRUE(Edit(a, 1));
  tree->Text(a, 1);
  // An edit with a changed text is left open on purpose, so that a commit during destruction would
  // show up in newTexts, which outlives the tree.
  tree->Link(0)->Control()->text = u"typed";
  tree.reset();
  EXPECT_TRUE(newTexts.empty());
}

TEST_F(ExEditorsTest, RefusingALiveEditorWhilePaintingFinishesItAndTheEditCanStillEnd) {
  ASSERT_TRUE(Edit(a, 1));
  tree->Text(a, 1);
  TestLink* link = tree->Link(0);
  link->Control()->text = u"typed";
  // Clearing allowed refuses the editor. For a live link this finishes it in the middle of
  // painting, and its changed text is committed at that moment.
  tree->OnPaintExEditor = [](TBaseLatticeTree*, PLatticeNode, TColumnIndex, TCanvas*, TltEditorPaintSetup*,
                             TltEditorType&, int32_t, std::u16string&, bool& allowed) { allowed = false; };
  TBitmap bmp;
  bmp.SetSize(400, 20);
  // Painting is called directly with the rectangle of column 1, so no window has to be repainted
  // to reach the handler.
  tree->PaintCellEditors(bmp.Canvas(), a, 1, TRect(150, 0, 350, 18));
  EXPECT_TRUE(link->Ended());
  EXPECT_EQ(newTexts, std::vector<std::u16string>{u"typed"});
  // Only the link has ended. The tree stays in its edit until EndEditNode, which must accept a
  // link that has already finished, report one OnEdited and not commit the text again.
  EXPECT_TRUE(tree->IsEditing());
  EXPECT_TRUE(tree->EndEditNode()) << "the ended link counts as finished";
  EXPECT_FALSE(tree->IsEditing());
  EXPECT_EQ(edited, 1);
  EXPECT_EQ(newTexts.size(), 1u);
}

TEST_F(ExEditorsTest, AdjustRectBySizing) {
  struct Case {
    int margin, top, height, width;
    TRect expected;
  };
  // The margin moves the left edge and top moves the upper one. Width and height count only above
  // 0; otherwise the right and lower edges stay. In the last case left is 100 + 3 = 103, right 103
  // + 50 = 153, top 10 + 4 = 14 and bottom 14 + 10 = 24.
  const Case cases[] = {
      {5, 0, 0, 20, TRect(105, 10, 125, 30)},
      {5, 0, 0, 0, TRect(105, 10, 200, 30)},
      {0, 2, -4, -1, TRect(100, 12, 200, 30)},
      {3, 4, 10, 50, TRect(103, 14, 153, 24)},
  };
  // The link stands alone and never enters the tree's editor list, as only its arithmetic is
  // tested.
  TestLink link(tree.get(), false, 0, K::Rz_Edit);
  for (const Case& c : cases) {
    link.SetSizing(c.margin, c.top, c.height, c.width);
    EXPECT_EQ(link.AdjustRect(100, 10, 200, 30), c.expected) << c.margin << " " << c.width;
  }
}

TEST_F(ExEditorsTest, MouseMotionDirections) {
  struct Case {
    int x, y;
    uint8_t expected;
  };
  using M = TMouseMotion;
  TMouseMotion m;
  EXPECT_EQ(m.Direction, M::None);
  // A coordinate that stays the same counts as grown. Going from 5, 10 to 5, 3 the X is unchanged,
  // yet Right turns back into Left. A larger X means Left and a smaller one Right.
  const Case steps[] = {
      {10, 10, M::Left | M::Bottom},  // from 0, 0: both grow
      {10, 10, M::Left | M::Bottom},  // the same point twice
      {5, 10, M::Right | M::Bottom},  // a smaller X
      {5, 3, M::Left | M::Top},       // a smaller Y
      {2, 1, M::Right | M::Top},
  };
  for (const Case& s : steps) {
    // The steps build on one another, since each direction is worked out against the point of the
    // step before. Changing their order changes the expected values.
    m.Update(s.x, s.y);
    EXPECT_EQ(m.Direction, s.expected) << s.x << "," << s.y;
    EXPECT_EQ(m.LastX, s.x);
    EXPECT_EQ(m.LastY, s.y);
  }
}

TEST_F(ExEditorsTest, PlacingAsksBothSizingEventsPerLink) {
  Count(2);
  Kinds({K::Rz_Edit, K::Rz_Button});
  std::vector<std::string> calls;
  // The first event proposes a size and the second may correct it, both working on the same
  // values. For place 0 the margin is 0 + 1 = 1, for place 1 it is 100 + 1 = 101.
  tree->OnGetExEditorSizing = [&](TBaseLatticeTree*, PLatticeNode n, TColumnIndex c, TltEditorType k, int32_t colWidth,
                                  int32_t nodeHeight, int32_t ref, int32_t& m, int32_t&, int32_t&, int32_t& w) {
    EXPECT_EQ(n, a);
    EXPECT_EQ(c, 1);
    EXPECT_EQ(colWidth, 200);
    EXPECT_EQ(nodeHeight, 18);
    calls.push_back("get" + std::to_string(ref) + (k == K::Rz_Button ? "b" : "e"));
    m = ref == 0 ? 0 : 100;
    w = 90;
  };
  tree->OnSizingExEditor = [&](TBaseLatticeTree*, PLatticeNode, TColumnIndex, TltEditorType, int32_t, int32_t,
                               int32_t ref, int32_t& m, int32_t&, int32_t&, int32_t&) {
    calls.push_back("size" + std::to_string(ref));
    m += 1;
  };
  ASSERT_TRUE(Edit(a, 1));
  // Both events run for one link before the next link is asked, so a handler can't rely on knowing
  // all the proposed sizes when it corrects one.
  EXPECT_EQ(calls, (std::vector<std::string>{"get0e", "size0", "get1b", "size1"}));
  TRect area = tree->GetEditorArea(a, 1, TRect(150, 0, 350, 18));
  // With a width of 90 the first editor ends at 1 + 90 = 91 and the second at 101 + 90 = 191,
  // counted from the area's left edge. The height is not changed by the handlers, so top and
  // bottom are the area's.
  EXPECT_EQ(tree->Link(0)->GetEditorBounds(), TRect(area.Left + 1, area.Top, area.Left + 91, area.Bottom));
  EXPECT_EQ(tree->Link(1)->GetEditorBounds(), TRect(area.Left + 101, area.Top, area.Left + 191, area.Bottom));
  tree->CancelEditNode();
}

TEST_F(ExEditorsTest, FocusOrderAmongTheEditorsOfACellByKey) {
  struct Case {
    uint8_t key;        // editor key kind
    int32_t current;    // current editor index before the edit
    std::vector<K> kinds;
    int32_t expected;
  };
  // Keys that come from the side or start afresh choose an end of the row, while Up and Down keep
  // the current place so that focus stays in the same column of editors. Empty places are passed
  // over: Left with a link missing in place 2 gives 1.
  const Case cases[] = {
      {4, 0, {K::Rz_Edit, K::Rz_Button, K::Rz_SpinEdit}, 0},  // Right: the first
      {3, 0, {K::Rz_Edit, K::Rz_Button, K::Rz_SpinEdit}, 2},  // Left: the last
      {3, 0, {K::Rz_Edit, K::Rz_Button, K::lt_None}, 1},       // Left: the last link
      {7, 2, {K::Rz_Edit, K::Rz_Button, K::Rz_SpinEdit}, 0},  // Enter: the first
      {8, 2, {K::Rz_Edit, K::Rz_Button, K::Rz_SpinEdit}, 0},  // Tab: the first
      {5, 1, {K::Rz_Edit, K::Rz_Button, K::Rz_SpinEdit}, 1},  // Up: the current one
      {6, 2, {K::Rz_Edit, K::Rz_Button, K::Rz_SpinEdit}, 2},  // Down: the current one
      {6, 1, {K::lt_None, K::lt_None, K::Rz_SpinEdit}, 2},     // Down on an empty place: the first link
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "key " << int(c.key) << " current " << c.current);
    Count(3);
    Kinds(c.kinds);
    // Make the wanted place current through a click on a previous edit.
    ASSERT_TRUE(Edit(b, 1));
    // The current place may be one without a link, as in the last case. The click is then reported
    // with a null control, and the index alone makes the place current.
    if (tree->Link(static_cast<size_t>(c.current)))
      tree->DoExEditorClick(tree->Link(static_cast<size_t>(c.current))->EditControl(), c.current);
    else
      tree->DoExEditorClick(nullptr, c.current);
    ASSERT_TRUE(tree->CancelEditNode());
    // Set after the helper edit has ended, right before the edit under test, which uses it to
    // choose the editor that gets the focus.
    tree->SetLastEditorNavigationKey(c.key);
    ASSERT_TRUE(Edit(a, 1));
    EXPECT_EQ(tree->CurrentEditorIndex(), c.expected);
    // Each edit builds new links whose counters start at 0, so the sum over the three places
    // covers this edit alone.
    int focused = 0;
    for (size_t i = 0; i < 3; ++i)
      if (tree->Link(i)) focused += tree->Link(i)->focused;
    EXPECT_EQ(focused, 1) << "one editor takes the focus";
    ASSERT_NE(tree->Link(static_cast<size_t>(c.expected)), nullptr);
    EXPECT_EQ(tree->Link(static_cast<size_t>(c.expected))->focused, 1);
    ASSERT_TRUE(tree->CancelEditNode());
  }
}

TEST_F(ExEditorsTest, EditorKeysMoveBetweenTheEditorsOfTheCell) {
  Count(2);
  Kinds({K::Rz_Edit, K::Rz_Button});
  ASSERT_TRUE(Edit(a, 1));
  TestLink* second = tree->Link(1);
  platform::TMessage tab{WM_KEYDOWN, VK_TAB, 0, 0};
  // The second argument is the place the key comes from. Tab in place 0 finds another editor to
  // its right, so it stays inside the cell, and the key is remembered as kind 8.
  tree->EditorKeyDown(tab, 0);
  EXPECT_EQ(tree->CurrentEditorIndex(), 1);
  EXPECT_EQ(second->focused, 1);
  EXPECT_EQ(tree->LastEditorNavigationKey(), 8);
  EXPECT_TRUE(tree->HasState(tsKeyboardInUse));
  platform::TMessage left{WM_KEYDOWN, VK_LEFT, 0, 0};
  tree->EditorKeyDown(left, 1);
  EXPECT_EQ(tree->CurrentEditorIndex(), 0);
  EXPECT_EQ(tree->LastEditorNavigationKey(), 3);
  // Past the last editor the key goes to the tree: Tab ends the edit and moves on.
  tree->EditorKeyDown(tab, 1);
  // The current place was 0 again, but the key came from place 1, the last one, and that decides.
  // The edit was in column 1 of two, so moving on wraps round to column 0.
  EXPECT_EQ(tree->FocusedColumn(), 0);
  EXPECT_EQ(edited, 1);
}

TEST_F(ExEditorsTest, ForwardedMouseMovesArriveInTreeClientCoordinates) {
  ASSERT_TRUE(Edit(a, 1));
  TWinControl* control = tree->Link(0)->EditControl();
  ASSERT_EQ(control->Parent(), tree.get());
  // A fixed position makes the sums easy to follow: the control's left, 160, and top, 3, are added
  // to whatever point the editor reports.
  control->SetBounds(160, 3, 100, 14);
  // The tree's own record of the mouse, moving up and left.
  tree->Perform(WM_MOUSEMOVE, 0, MAKELPARAM(300, 100));
  tree->Perform(WM_MOUSEMOVE, 0, MAKELPARAM(200, 50));
  ASSERT_EQ(tree->LastMousePos(), TPoint(200, 50));
  std::vector<TPoint> moves, downs, ups;
  std::vector<TPoint> editorMoves;
  tree->OnMouseMove = [&](TObject*, TShiftState, int32_t x, int32_t y) { moves.push_back({x, y}); };
  tree->OnMouseDown = [&](TObject*, TMouseButton, TShiftState, int32_t x, int32_t y) { downs.push_back({x, y}); };
  tree->OnMouseUp = [&](TObject*, TMouseButton, TShiftState, int32_t x, int32_t y) { ups.push_back({x, y}); };
  tree->OnExEditorMouseMove = [&](TBaseLatticeTree*, PLatticeNode, TColumnIndex, TObject* e, int32_t, TShiftState,
                                  int32_t x, int32_t y) {
    EXPECT_EQ(e, control);
    editorMoves.push_back({x, y});
  };
  int hotChanges = 0;
  tree->OnHotChange = [&](TBaseLatticeTree*, PLatticeNode, PLatticeNode) { ++hotChanges; };
  auto& o = tree->TreeOptions();
  // Hot tracking is turned on so that a forwarded move would have the chance to change the hot
  // node; with the option off the count of 0 would prove nothing.
  o.SetPaintOptions(o.PaintOptions() | toHotTrack);
  tree->DoExEditorMouseMove(control, 0, 0, 5, 6);
  tree->DoExEditorMouseDown(control, 0, TMouseButton::mbLeft, 0, 7, 8);
  tree->DoExEditorMouseUp(control, 0, TMouseButton::mbLeft, 0, 9, 10);
  // The editor's own event keeps the editor's coordinates; the tree's events get shifted ones. The
  // move to 5, 6 arrives in the tree as 160 + 5 = 165 and 3 + 6 = 9.
  EXPECT_EQ(editorMoves, std::vector<TPoint>{TPoint(5, 6)});
  EXPECT_EQ(moves, std::vector<TPoint>{TPoint(165, 9)});
  EXPECT_EQ(downs, std::vector<TPoint>{TPoint(167, 11)});
  EXPECT_EQ(ups, std::vector<TPoint>{TPoint(169, 13)});
  // Still the point of the tree's own last move. Taking over 165, 9 would mix up the record from
  // which the mouse tests and the direction are worked out.
  EXPECT_EQ(tree->LastMousePos(), TPoint(200, 50)) << "an editor's move is not recorded";
  EXPECT_EQ(hotChanges, 0) << "hot tracking skips a forwarded move";
  EXPECT_TRUE(tree->IsEditing()) << "the forwarded press does not end the edit";
  // The tree's own next move is recorded again.
  tree->Perform(WM_MOUSEMOVE, 0, MAKELPARAM(210, 60));
  EXPECT_EQ(tree->LastMousePos(), TPoint(210, 60));
  // From 200, 50 to 210, 60 both values grow, which the motion record calls Left and Bottom.
  EXPECT_TRUE(tree->MouseMotion().Holds(TMouseMotion::Left | TMouseMotion::Bottom));
  tree->CancelEditNode();
}

TEST_F(ExEditorsTest, MouseTestsUseTheLastMousePosition) {
  ASSERT_TRUE(Edit(a, 1));
  TestLink* link = tree->Link(0);
  link->EditControl()->SetBounds(160, 3, 100, 14);
  struct Case {
    int x, y;
    bool over, rightPart;
  };
  // The control covers x from 160 to 260 and y from 3 to 17, and its edges don't count as inside:
  // 160, 260 and 17 are out, 259 and 16 are in. The right part of 22 pixels starts at 260 - 22 =
  // 238, so 250 is in it and 200 is not.
  const Case cases[] = {{200, 10, true, false}, {250, 10, true, true}, {160, 10, false, false},
                        {259, 16, true, true},  {260, 10, false, false}, {200, 17, false, false}};
  for (const Case& c : cases) {
    // Each test point is set through a real mouse message, because the link asks the tree for its
    // last position and takes no point of its own.
    tree->Perform(WM_MOUSEMOVE, 0, MAKELPARAM(c.x, c.y));
    EXPECT_EQ(link->MouseOverEditor(), c.over) << c.x << "," << c.y;
    EXPECT_EQ(link->MouseOverRightPart(22), c.rightPart) << c.x << "," << c.y;
  }
  tree->CancelEditNode();
}

TEST_F(ExEditorsTest, EndedLinksAreFreedLaterAndControlsDoNotPileUp) {
  Count(2);
  Kinds({K::Rz_Edit, K::vc_CheckBox});
  Pump();
  // Taken after pumping, so nothing still waiting from the set-up can change the number during the
  // rounds.
  int controlsBefore = tree->ControlCount();
  for (int i = 0; i < 100; ++i) {
    ASSERT_TRUE(Edit(a, 1));
    // Even rounds cancel and odd rounds finish, so both ways of ending an edit are checked for
    // links left behind.
    ASSERT_TRUE(i % 2 ? tree->EndEditNode() : tree->CancelEditNode());
    EXPECT_EQ(tree->RetiredLinkCount(), 2u) << "kept until the message loop runs";
    Pump();
    EXPECT_EQ(tree->RetiredLinkCount(), 0u);
  }
  // After a hundred rounds with two editors each, the tree must have as many child controls as at
  // the start. Links that were freed without their controls would show up here.
  EXPECT_EQ(tree->ControlCount(), controlsBefore);
  EXPECT_EQ(tree->OwnedLinkCount(), 0u);
  EXPECT_EQ(gLiveLinks, 0);
}

TEST_F(ExEditorsTest, ALinkMayEndItsEditInsideItsOwnEvent) {
  ASSERT_TRUE(Edit(a, 1));
  TestLink* link = tree->Link(0);
  tree->OnExEditorClick = [&](TBaseLatticeTree*, PLatticeNode, TColumnIndex, TObject*, int32_t) {
    // Ends the edit while the dispatcher that called this handler is still running for the same
    // link.
    ASSERT_TRUE(tree->EndEditNode());
    // Still whole here: freeing waits for the message loop.
    EXPECT_TRUE(link->Ended());
    EXPECT_EQ(link->Control()->link, link);
  };
  tree->DoExEditorClick(link->EditControl(), 0);
  // The dispatcher has returned, so the message loop may free the link now, and the count drops to
  // 0.
  Pump();
  EXPECT_EQ(gLiveLinks, 0);
}

TEST_F(ExEditorsTest, AHandlerThatPumpsMessagesKeepsItsLink) {
  ASSERT_TRUE(Edit(a, 1));
  TestLink* link = tree->Link(0);
  tree->OnExEditorClick = [&](TBaseLatticeTree*, PLatticeNode, TColumnIndex, TObject*, int32_t) {
    ASSERT_TRUE(tree->EndEditNode());
    // Processing messages would normally free the ended link. It must wait here, because the
    // link's own event is still running further up the call stack.
    Pump();  // a message box inside the handler
    EXPECT_EQ(gLiveLinks, 1);
    EXPECT_EQ(link->Control()->link, link);
  };
  tree->DoExEditorClick(link->EditControl(), 0);
  // Leaving the dispatcher doesn't free the link either; it takes another turn of the message
  // loop.
  EXPECT_EQ(gLiveLinks, 1);
  Pump();
  EXPECT_EQ(gLiveLinks, 0) << "freed once the event is over";
}

TEST_F(ExEditorsTest, GrowingTheListKeepsTheFormerLastLink) {
  // The tree takes over the link and gives back a plain pointer, which serves only to recognise
  // the same link later.
  auto* kept = tree->SetEditLink(0, std::make_unique<TestLink>(tree.get(), false, 0, K::Rz_SpinEdit));
  Count(3);
  Kinds({K::Rz_Edit, K::Rz_Button, K::vc_CheckBox});
  tree->BuildEditorList(a, 1);
  EXPECT_EQ(tree->EditLinks()[0], kept);
  // Place 0 was asked for Rz_Edit but already holds a link, so the spin edit stays and only the
  // two new places are filled.
  EXPECT_EQ(PlacedKinds(), (std::vector<K>{K::Rz_SpinEdit, K::Rz_Button, K::vc_CheckBox}));
  tree->ClearEditorList();
}

TEST_F(ExEditorsTest, ChangeNotificationsAndKeyDispatchers) {
  Count(3);
  Kinds({K::Rz_Edit, K::Rz_Button, K::vc_CheckBox});
  ASSERT_TRUE(Edit(a, 1));
  std::vector<int32_t> changed, updating;
  tree->OnExEditorChanged = [&](TBaseLatticeTree*, PLatticeNode n, TColumnIndex c, TObject*, int32_t ref) {
    EXPECT_EQ(n, a);
    EXPECT_EQ(c, 1);
    changed.push_back(ref);
  };
  tree->OnExEditorUpdating = [&](TBaseLatticeTree*, PLatticeNode, TColumnIndex, TObject*, int32_t ref) {
    updating.push_back(ref);
  };
  // Silent while the editors' focus is changing (left at the end of the next paint).
  ASSERT_TRUE(tree->HasState(tsEditorsFocusIsChanging));
  // The flag is still set from the start of the edit, so this change is swallowed and changed
  // stays empty.
  tree->DoExEditorChanged(tree->Link(1)->EditControl(), 1);
  EXPECT_TRUE(changed.empty());
  // The second argument names the states to leave. This clears the flag without having to paint
  // first.
  tree->DoStateChange(0, tsEditorsFocusIsChanging);
  tree->DoExEditorChanged(tree->Link(1)->EditControl(), 1);
  EXPECT_EQ(changed, std::vector<int32_t>{1});
  // A change in one editor is passed to the others so that they can refresh themselves. The editor
  // that changed, place 1, is left out.
  EXPECT_EQ(updating, (std::vector<int32_t>{0, 2})) << "the other editors";
  bool cancelKey = false;
  uint16_t key = VK_RETURN;
  tree->OnExEditorKeyDown = [&](TBaseLatticeTree*, PLatticeNode, TColumnIndex, TObject*, int32_t ref, uint16_t& k,
                                TShiftState, bool& cancel) {
    EXPECT_EQ(ref, 2);
    // The handler may replace the key and ask for it to be cancelled; the dispatcher has to hand
    // both values back to its caller.
    k = VK_TAB;
    cancel = true;
  };
  // A mouse move takes the tree out of the keyboard state, so that the key dispatcher can be seen
  // to set it again.
  tree->Perform(WM_MOUSEMOVE, 0, MAKELPARAM(1, 1));
  ASSERT_FALSE(tree->HasState(tsKeyboardInUse));
  tree->DoExEditorKeyDown(tree->Link(2)->EditControl(), 2, cancelKey, 0, key);
  EXPECT_TRUE(tree->HasState(tsKeyboardInUse));
  EXPECT_TRUE(cancelKey);
  EXPECT_EQ(key, VK_TAB);
  bool allowed = true;
  // In this handler a is the permission flag and hides the fixture's node of the same name.
  tree->OnExEditorBtnClick = [](TBaseLatticeTree*, PLatticeNode, TColumnIndex, TObject*, int32_t, bool& a) {
    a = false;
  };
  tree->DoExEditorBtnClick(tree->Link(2)->EditControl(), 2, allowed);
  EXPECT_FALSE(allowed);
  EXPECT_EQ(tree->CurrentEditorIndex(), 2);
  tree->CancelEditNode();
}

TEST_F(ExEditorsTest, PrepareNeedsAStringTree) {
  TBaseLatticeTree base(nullptr);
  // The link is given a string tree when it is made, but the refusal of the base tree still leaves
  // it without a tree and its control without a parent.
  TestLink link(tree.get(), false, 0, K::Rz_Edit);
  EXPECT_FALSE(link.PrepareEditing(&base, nullptr, 0));
  EXPECT_EQ(link.Tree(), nullptr);
  EXPECT_EQ(link.EditControl()->Parent(), nullptr);
  // The frame values are put in the tree's paint set-up before the link is prepared, since that is
  // where it picks them up.
  tree->PaintSetup().FrameColor = clRed;
  tree->PaintSetup().FrameVisible = false;
  EXPECT_TRUE(link.PrepareEditing(tree.get(), a, 1));
  EXPECT_EQ(link.EditControl()->Parent(), tree.get());
  EXPECT_EQ(link.FrameColor(), clRed);
  EXPECT_FALSE(link.FrameVisible());
  EXPECT_EQ(link.FrameStyle(), 1);
  // Frame changes wait for the next repaint of the row.
  link.SetFrameColor(clBlue);
  EXPECT_TRUE(link.RestylePending());
  // Applying returns true only when a change was waiting and clears it, so the second call returns
  // false.
  EXPECT_TRUE(link.ApplyFrameChanges());
  EXPECT_FALSE(link.ApplyFrameChanges());
  // The link lives on the stack while the tree goes on until TearDown, so the control is taken off
  // the tree before the link is destroyed.
  link.EditControl()->SetParent(nullptr);
}

TEST_F(ExEditorsTest, TheFreshFlagEndsWithTheTimer) {
  TestLink link(tree.get(), true, 0, K::Rz_Edit);
  EXPECT_TRUE(link.Fresh());
  EXPECT_TRUE(link.KeyboardInUse());
  // The time scale is changed for as long as this guard lives, so that the timer runs out within
  // the loop below.
  platform::TTimeScaleGuard fast(1000);
  // The number of turns is limited, so a timer that never fires makes the test fail and not hang.
  // Messages are pumped on each turn because the timer ends the flag through them.
  for (int i = 0; i < 2000 && link.Fresh(); ++i) {
    platform::Sleep(1);
    Pump();
  }
  EXPECT_FALSE(link.Fresh());
}

TEST_F(ExEditorsTest, EditorAreaInsideACell) {
  struct Case {
    const char* name;
    TLTMiscOptions miscOn;
    TLTPaintOptions paintOn, paintOff;
    TColumnIndex column;
    bool child;
    TRect expected;
  };
  // Cell 0..150 x 0..18; Margin 4, Indent 18; column 0 is the main column.
  const Case cases[] = {
      {"second column", 0, 0, toShowHorzGridLines | toShowVertGridLines, 1, false, TRect(155, 1, 298, 17)},
      {"main column with root and check box", toCheckSupport, toShowRoot, toShowHorzGridLines | toShowVertGridLines,
       0, false, TRect(1 + 4 + 18 + 18, 1, 148, 17)},
      {"a child one level in", 0, 0, toShowRoot | toShowHorzGridLines | toShowVertGridLines, 0, true,
       TRect(1 + 4 + 18, 1, 148, 17)},
      {"grid lines", 0, toShowHorzGridLines | toShowVertGridLines, 0, 1, false, TRect(155, 1, 299, 17)},
  };
  PLatticeNode child = tree->AddChild(a);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto& o = tree->TreeOptions();
    o.SetMiscOptions((o.MiscOptions() & ~toCheckSupport) | c.miscOn);
    // Paint options carry over from case to case, unlike check support, which is cleared each
    // time. The child case must turn toShowRoot off itself, since the case before turned it on.
    o.SetPaintOptions((o.PaintOptions() | c.paintOn) & ~c.paintOff);
    TRect cell = c.column == 0 ? TRect(0, 0, 150, 18) : TRect(150, 0, 300, 18);
    EXPECT_EQ(tree->GetEditorArea(c.child ? child : a, c.column, cell), c.expected);
  }
}

TEST_F(ExEditorsTest, PaintQueriesRunPerPlaceInOrder) {
  std::vector<std::string> calls;
  auto log = [&](std::string s) { calls.push_back(std::move(s)); };
  tree->OnGetExEditorCount = [&](TBaseLatticeTree*, PLatticeNode, TColumnIndex, uint32_t& n) {
    log("count");
    n = 0;
  };
  tree->OnBeforePaintExEditor = [&](TBaseLatticeTree*, PLatticeNode, TColumnIndex, TltEditorPaintSetup* s,
                                    uint32_t& n) {
    log("before");
    // The before-paint event works on a separate set-up whose values are taken over afterwards, as
    // the frame style of 2 shows at the end. The later events get the tree's own set-up.
    EXPECT_NE(s, &tree->PaintSetup()) << "a scratch set-up";
    s->EditFrameStyle = 2;
    n = 0;
  };
  tree->OnGetExEditor = [&](TBaseLatticeTree*, PLatticeNode, TColumnIndex, TltEditorType& k, int32_t ref,
                            TltEditorPaintSetup* s, bool&) {
    log("get" + std::to_string(ref));
    EXPECT_EQ(s, &tree->PaintSetup());
    // The frame values must be back at their defaults when a place is asked, or one cell's colours
    // would carry over into the next.
    EXPECT_TRUE(s->FrameVisible);
    EXPECT_EQ(s->FrameColor, clBtnFace);
    k = K::vc_PercentBar;
  };
  tree->OnGetExEditorSizing = [&](TBaseLatticeTree*, PLatticeNode, TColumnIndex, TltEditorType k, int32_t, int32_t,
                                  int32_t, int32_t& m, int32_t&, int32_t& h, int32_t& w) {
    log("sizing");
    EXPECT_EQ(k, K::vc_PercentBar);
    EXPECT_GT(h, 0);
    EXPECT_GT(w, 0);
    // With a margin of 10 and a width of 50 the place runs from the area's left + 10 to its left +
    // 60.
    m = 10;
    w = 50;
  };
  tree->OnGetExEditorSetup = [&](TBaseLatticeTree*, PLatticeNode, TColumnIndex, TltEditorPaintSetup*) {
    log("setup");
  };
  tree->OnExEditorGetText = [&](TBaseLatticeTree*, PLatticeNode, TColumnIndex, TObject* e, int32_t,
                                std::u16string& t) {
    // Without an editor object the text is asked for a painted picture. Calls for a live editor
    // are left out so that the log holds the painting order only.
    if (e) return;
    log("text");
    t += u"!";
  };
  tree->OnPaintExEditor = [&](TBaseLatticeTree*, PLatticeNode, TColumnIndex, TCanvas*, TltEditorPaintSetup* s,
                              TltEditorType&, int32_t, std::u16string& t, bool&) {
    log("paint");
    EXPECT_EQ(s->CellRect, TRect(150, 0, 350, 18));
    EXPECT_EQ(t, u"cell!") << "the cell text, then the text event";
  };
  tree->OnPaintSizingExEditor = [&](TBaseLatticeTree*, PLatticeNode, TColumnIndex, TltEditorType, int32_t, int32_t,
                                    int32_t, int32_t&, int32_t&, int32_t&, int32_t&) { log("paintsizing"); };
  TBitmap bmp;
  bmp.SetSize(400, 20);
  calls.clear();
  TRect r = tree->PaintCellEditors(bmp.Canvas(), a, 1, TRect(150, 0, 350, 18));
  EXPECT_EQ(calls, (std::vector<std::string>{"count", "before", "get0", "sizing", "setup", "text", "paint",
                                             "paintsizing"}))
      << "a count of 0 paints one place";
  TRect area = tree->GetEditorArea(a, 1, TRect(150, 0, 350, 18));
  // With a single place the result is the rectangle of that place, in the height of the editor
  // area.
  EXPECT_EQ(r, TRect(area.Left + 10, area.Top, area.Left + 60, area.Bottom)) << "one place: its rectangle";
  EXPECT_EQ(tree->PaintSetup().EditFrameStyle, 2) << "the scratch set-up's values";
  EXPECT_EQ(tree->PaintSetup().Text, u"cell!");
  // Replaces the logging count handler. Both places get the margin of 10, so the last one also
  // starts at the area's left + 10, and the other three edges now come from the cell.
  Count(2);
  tree->OnBeforePaintExEditor = nullptr;
  r = tree->PaintCellEditors(bmp.Canvas(), a, 1, TRect(150, 0, 350, 18));
  EXPECT_EQ(r, TRect(area.Left + 10, 0, 350, 18)) << "more places: the cell from the last place's left";
  auto& o = tree->TreeOptions();
  o.SetMiscOptions(o.MiscOptions() & ~toUseInternalObjects);
  // With internal objects off nothing is painted, and the result is an empty rectangle.
  EXPECT_EQ(tree->PaintCellEditors(bmp.Canvas(), a, 1, TRect(150, 0, 350, 18)), TRect());
}


// ---- Pictures ------------------------------------------------------------------------------

class EditorPaintTest : public ExEditorsTest {
 protected:
  struct Row {
    K kind;
    std::u16string text;
    // May be empty. It runs each time the editor kind is asked for and changes the tree's paint
    // set-up for that row.
    std::function<void(TltEditorPaintSetup&)> setup;
  };
  void SetUp() override {
    ExEditorsTest::SetUp();
    // 40 + 150 = 190, the width of the pictures rendered below, so column 1 fills x from 40 to
    // 190.
    tree->Header().Columns()[0]->SetWidth(40);
    tree->Header().Columns()[1]->SetWidth(150);
    tree->SetBounds(0, 0, 190, 300);
    // The application draws no cell text under its editors.
    tree->TreeOptions().SetPaintOptions(tree->TreeOptions().PaintOptions() | toHideText);
    tree->OnGetExEditor = [this](TBaseLatticeTree*, PLatticeNode n, TColumnIndex c, TltEditorType& k, int32_t,
                                 TltEditorPaintSetup* setup, bool&) {
      // Column 0 and calls without a set-up keep the default kind; only column 1 is described by
      // the rows.
      if (c != 1 || !setup) return;
      size_t i = n->Index;
      if (i >= rows.size()) return;
      k = rows[i].kind;
      if (rows[i].setup) rows[i].setup(*setup);
    };
    tree->OnGetText = [this](TBaseLatticeTree*, PLatticeNode n, TColumnIndex c, TLSTTextType, std::u16string& t) {
      t = c == 1 && n->Index < rows.size() ? rows[n->Index].text : u"";
    };
  }
  void Rows(std::vector<Row> r) {
    // The rows are stored before the nodes are made, because the handlers look up a row by the
    // node's index as soon as the tree asks. The nodes from the base set-up are gone afterwards,
    // so tests here start from GetFirst().
    rows = std::move(r);
    tree->Clear();
    for (size_t i = 0; i < rows.size(); ++i) tree->AddChild(nullptr);
  }
  std::unique_ptr<TBitmap> Render(int w, int h) {
    auto bm = std::make_unique<TBitmap>(w, h);
    // The bitmap is filled with a colour that no test expects, so places the tree did not paint
    // stand out.
    bm->Canvas().Brush().SetColor(clFuchsia);
    bm->Canvas().FillRect(TRect(0, 0, w, h));
    tree->PaintTree(bm->Canvas(), TRect(0, 0, w, h), TPoint{0, 0},
                    ipBackground | ipColumnColor | ipFocusRect | ipSelection | ipGridLines);
    return bm;
  }
  // Hides the Count of the base fixture, which sets the number of editors. The right and lower
  // edges of the rectangle are not included.
  int Count(const TBitmap& bm, const TRect& r, TColor color) {
    int n = 0;
    // System colours such as clBtnFace are only names for a colour and have to be turned into RGB
    // before they can equal a pixel.
    TColor rgb = ColorToRGB(color);
    for (int y = r.Top; y < r.Bottom; ++y)
      for (int x = r.Left; x < r.Right; ++x)
        if (const_cast<TBitmap&>(bm).Canvas().Pixel(x, y) == rgb) ++n;
    return n;
  }
  // Pixels darker than mid grey in every channel (anti-aliased black text).
  int CountDark(const TBitmap& bm, const TRect& r) {
    int n = 0;
    for (int y = r.Top; y < r.Bottom; ++y)
      for (int x = r.Left; x < r.Right; ++x) {
        // Canvas() can't be called on a const bitmap. The cast is used for reading pixels only.
        TColor c = const_cast<TBitmap&>(bm).Canvas().Pixel(x, y);
        if ((c & 0xFF) < 0x60 && ((c >> 8) & 0xFF) < 0x60 && ((c >> 16) & 0xFF) < 0x60) ++n;
      }
    return n;
  }
  // Read by the event handlers on every paint, so it is changed through Rows(), which rebuilds the
  // nodes to match.
  std::vector<Row> rows;
};

TEST_F(EditorPaintTest, PicturesByKind) {
  Rows({
      {K::Rz_Edit, u"Edit", nullptr},
      {K::lt_Default, u"Default", nullptr},
      {K::Rz_ComboBox, u"Combo", nullptr},
      {K::Rz_ComboBox, u"Combo 1", [](TltEditorPaintSetup& s) { s.EditFrameStyle = 1; }},
      {K::Rz_DateTimeEdit, u"12.01.2026", nullptr},
      {K::Rz_SpinEdit, u"42", nullptr},
      {K::Rz_TimeSpinEdit, u"10:30", nullptr},
      {K::Rz_ButtonEdit, u"Button edit", nullptr},
      {K::Tms_CheckListEdit, u"Check list", [](TltEditorPaintSetup& s) { s.EditFrameStyle = 1; }},
      {K::vc_PercentBar, u"", [](TltEditorPaintSetup& s) { s.Percent = 0; }},
      {K::vc_PercentBar, u"", [](TltEditorPaintSetup& s) { s.Percent = 40; s.PercentTextPosition = 2; }},
      {K::vc_PercentBar, u"", [](TltEditorPaintSetup& s) { s.Percent = 100; }},
      {K::vc_CheckBox, u"Check", [](TltEditorPaintSetup& s) { s.SetChecked(true); }},
      {K::vc_RadioButton, u"Radio", nullptr},
      {K::Rz_Button, u"Button", [](TltEditorPaintSetup& s) { s.Enabled = false; }},
      {K::Rz_MenuButton, u"ignored",
       [](TltEditorPaintSetup& s) {
         s.MenuButton.Caption = "Menu";
       }},
  });
  // Sixteen rows of 18 pixels each. A new row needs a taller bitmap here and a new stored picture.
  auto bm = Render(190, 16 * 18);
  ExpectGolden(*bm, "editors_by_kind");
}

TEST_F(EditorPaintTest, FrameStyleOneDropsTheComboAndDateButtonsButNotTheCheckList) {
  // Renders one row and counts the dark pixels in the last 20 columns of the editor area. The text
  // "x" stands at the other end and doesn't disturb the count.
  auto strip = [&](K kind, uint8_t style) {
    Rows({{kind, u"x", [style](TltEditorPaintSetup& s) { s.EditFrameStyle = style; }}});
    auto bm = Render(190, 18);
    TRect area = tree->GetEditorArea(tree->GetFirst(), 1, TRect(40, 0, 190, 18));
    // The arrow of the drop-down button.
    return CountDark(*bm, TRect(area.Right - 20, area.Top, area.Right, area.Bottom));
  };
  for (K kind : {K::Rz_ComboBox, K::Rz_DateTimeEdit, K::Rz_DateTimePicker}) {
    EXPECT_GT(strip(kind, 4), 5) << int(kind) << ": a button";
    EXPECT_EQ(strip(kind, 1), 0) << int(kind) << ": no button";
  }
  EXPECT_GT(strip(K::Tms_CheckListEdit, 1), 5);
}

TEST_F(EditorPaintTest, PercentBarEnds) {
  TRect bar(40, 0, 190, 18);
  Rows({{K::vc_PercentBar, u"", [](TltEditorPaintSetup& s) { s.Percent = 0; }}});
  auto empty = Render(190, 18);
  EXPECT_EQ(Count(*empty, bar, clBackground), 0) << "no bar at 0";
  EXPECT_GT(CountDark(*empty, bar), 10) << "the caption in black";
  Rows({{K::vc_PercentBar, u"", [](TltEditorPaintSetup& s) { s.Percent = 100; }}});
  auto full = Render(190, 18);
  // The bar area has 150 * 18 = 2700 pixels, so more than 1000 in the bar colour means it is
  // filled for the most part, with room for the caption and the edges.
  EXPECT_GT(Count(*full, bar, clBackground), 1000);
  // The bar's own pixels are counted as well, so this also relies on clBackground having at least
  // one channel of 0x60 or more.
  EXPECT_EQ(CountDark(*full, bar), 0) << "the whole caption is white on the bar";
}

TEST_F(EditorPaintTest, BackgroundOfPaintedEditors) {
  Rows({{K::Rz_Edit, u"a", nullptr}, {K::Rz_Edit, u"b", nullptr}});
  tree->Header().Columns()[1]->SetColor(clYellow);
  std::map<uint32_t, TColor> brush;
  tree->OnPaintExEditor = [&](TBaseLatticeTree*, PLatticeNode n, TColumnIndex c, TCanvas* canvas,
                              TltEditorPaintSetup*, TltEditorType&, int32_t, std::u16string&, bool&) {
    // The brush is read at the moment of the paint event, when the tree has already chosen the
    // background of the cell.
    if (c == 1) brush[n->Index] = canvas->Brush().Color();
  };
  PLatticeNode first = tree->GetFirst();
  tree->SetSelected(first, true);
  Render(190, 36);
  EXPECT_EQ(brush[1], clYellow) << "the column colour";
  EXPECT_NE(brush[0], clYellow) << "the selection colour";
  // Neither the column's nor the tree's colour is left, so the selection must have set the brush.
  // The exact colour is not fixed, as it depends on the system.
  EXPECT_NE(brush[0], tree->Color());
}

TEST_F(EditorPaintTest, WithoutInternalObjectsNothingIsPainted) {
  Rows({{K::Rz_ComboBox, u"Combo", nullptr}});
  auto with = Render(190, 18);
  auto& o = tree->TreeOptions();
  o.SetMiscOptions(o.MiscOptions() & ~toUseInternalObjects);
  auto without = Render(190, 18);
  // The counts are compared with each other and not with 0, since other parts of the row may use
  // the same colour.
  EXPECT_GT(Count(*with, TRect(40, 0, 190, 18), clBtnFace), Count(*without, TRect(40, 0, 190, 18), clBtnFace));
}

TEST_F(EditorPaintTest, TheEditedCellPaintsItsLiveEditorsNotAPicture) {
  Rows({{K::Rz_ComboBox, u"Combo", nullptr}});
  int painting = 0;
  tree->OnExEditorPainting = [&](TBaseLatticeTree*, PLatticeNode, TColumnIndex, TCanvas*& c, TObject*, int32_t) {
    ++painting;
    EXPECT_EQ(c->Brush().Color(), tree->PaintSetup().CellColor);
  };
  ASSERT_TRUE(Edit(tree->GetFirst(), 1));
  auto editing = Render(190, 18);
  // One row and one live editor, so the event comes exactly once for the picture.
  EXPECT_EQ(painting, 1);
  EXPECT_EQ(Count(*editing, TRect(40, 0, 190, 18), clBtnFace), 0) << "no picture under the live editor";
  tree->CancelEditNode();
}

TEST_F(EditorPaintTest, WhileEditingTheFocusRectangleHugsTheActiveEditor) {
  Rows({{K::Rz_Edit, u"a", nullptr}});
  auto& o = tree->TreeOptions();
  o.SetPaintOptions(o.PaintOptions() | toFocusRectFitToEditor);
  tree->SetFocus();
  ASSERT_TRUE(Edit(tree->GetFirst(), 1));
  tree->Link(0)->EditControl()->SetBounds(60, 2, 80, 14);
  auto with = Render(190, 18);
  EXPECT_EQ(tree->Link(0)->GetEditorBounds(), TRect(60, 2, 140, 16));
  // The second picture differs only in this option, so each pixel that changes belongs to the
  // focus rectangle.
  o.SetPaintOptions(o.PaintOptions() | toHideFocusRectIfEditing);
  auto without = Render(190, 18);
  int inside = 0, outside = 0;
  // The row is painted in content coordinates (the edit scrolled the cell into view).
  int left = 60 - tree->OffsetX(), right = 140 - tree->OffsetX();
  for (int y = 0; y < 18; ++y)
    for (int x = 0; x < 190; ++x) {
      if (with->Canvas().Pixel(x, y) == without->Canvas().Pixel(x, y)) continue;
      // The frame takes its left and right edges from the editor but its top and bottom from the
      // row, so the horizontal lines are at 0 and 17 and not at the editor's 2 and 15.
      bool onEdge = (x == left || x == right - 1) || ((y == 0 || y == 17) && x >= left && x < right);
      (onEdge ? inside : outside)++;
    }
  // The frame is dotted, so only part of its pixels differ. A minimum is checked and no exact
  // number.
  EXPECT_GT(inside, 10) << "the dotted frame round the editor's columns";
  EXPECT_EQ(outside, 0);
  tree->CancelEditNode();
}

}  // namespace
}  // namespace treetest

namespace treetest {
namespace {

// The bit-button face: a one-pixel frame in FrameColor round the editor, the
// glyph at its left + 7 and centred vertically, the caption on the face.
TEST_F(EditorPaintTest, ButtonFaceFramesInFrameColorAndPutsTheGlyphAtLeftPlusSeven) {
  // A single plain colour makes the glyph easy to find again in the rendered button.
  TBitmap glyph(8, 8);
  glyph.Canvas().Brush().SetColor(clBlue);
  glyph.Canvas().FillRect(TRect(0, 0, 8, 8));
  Rows({{K::Rz_BitButton, u"Go", [&](TltEditorPaintSetup& s) {
           s.Picture = &glyph;
           s.FrameColor = clRed;
           s.FrameVisible = true;
         }}});
  auto bm = Render(190, 18);
  // Both boxes start inside out, so the first pixel found sets all four edges. If no red pixel is
  // found the width stays negative and the check below fails.
  TRect frame{1000, 1000, -1, -1}, blue{1000, 1000, -1, -1};
  for (int y = 0; y < 18; ++y)
    for (int x = 0; x < 190; ++x) {
      TColor c = bm->Canvas().Pixel(x, y);
      TRect& box = c == clRed ? frame : blue;
      if (c != clRed && c != clBlue) continue;
      // Right and bottom are one past the last pixel, so the width of the blue box is 8 for an 8
      // pixel glyph.
      box = TRect(std::min(box.Left, x), std::min(box.Top, y), std::max(box.Right, x + 1), std::max(box.Bottom, y + 1));
    }
  ASSERT_GT(frame.Width(), 20) << "no frame in FrameColor";
  // The frame is a rectangle's outline: its corners are red, its middle is not.
  EXPECT_EQ(bm->Canvas().Pixel(frame.Left, frame.Bottom - 1), clRed);
  EXPECT_EQ(bm->Canvas().Pixel(frame.Right - 1, frame.Top), clRed);
  EXPECT_NE(bm->Canvas().Pixel((frame.Left + frame.Right) / 2, (frame.Top + frame.Bottom) / 2), clRed);
  EXPECT_EQ(blue.Left, frame.Left + 7);
  // For a frame 16 pixels high this gives (16 - 8) / 2 = 4 below its top. An odd remainder is
  // rounded down.
  EXPECT_EQ(blue.Top, frame.Top + (frame.Height() - 8) / 2);
  EXPECT_EQ(blue.Width(), 8);
  // The caption lies on the face inside the frame.
  EXPECT_GT(CountDark(*bm, TRect(blue.Right, frame.Top + 1, frame.Right - 1, frame.Bottom - 1)), 5) << "no caption";
}

}  // namespace
}  // namespace treetest
