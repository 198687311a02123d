// The string tree's texts outside painting: editors' queries, hints, search,
// width caches and the caption chunk of the tree stream.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/streams.h"
#include "tree_helpers.h"

namespace treetest {
namespace {

using namespace platform::gui;

// A link with a control object that records what it was given.
class RecordingLink : public TEditLink {
 public:
  // Creates a bare TCustomControl without an owner and hands it to the link, so queries that look
  // for a live editor control find one without a real edit being built.
  RecordingLink(TBaseLatticeTree* tree, int32_t refIndex) : TEditLink(tree, false, refIndex) {
    SetEditControl(new TCustomControl(nullptr));
  }
  TltEditorType EditorType() const override { return TltEditorType::Rz_Edit; }
  std::vector<std::u16string> loaded;

 protected:
  // Records the text and passes nothing on to the control, so the size of loaded is the number of
  // loads the tree asked for.
  void LoadText(const std::u16string& text) override { loaded.push_back(text); }
};

// Adds nothing to TreeFixture. Each test starts with a fresh tree whose OnGetText answers "Item
// <key>" unless texts holds an entry for the node.
class StringTreeTest : public TreeFixture {};

TEST_F(StringTreeTest, DefaultTextWithAndWithoutTheOption) {
  // The fixture's handler would answer "Item 1". With it gone nothing supplies a text, so Text
  // falls back to the default text, and to an empty string once toUseDefaultText is off.
  tree->OnGetText = nullptr;
  PLatticeNode n = Add(nullptr, 1);
  EXPECT_EQ(tree->Text(n, NoColumn), u"Node Cell");
  tree->TreeOptions().SetStringOptions(tree->TreeOptions().StringOptions() & ~toUseDefaultText);
  EXPECT_EQ(tree->Text(n, NoColumn), u"");
  // Stored when it differs from the default of the tree's kind.
  EXPECT_TRUE(tree->DefaultTextStored());
  // "Node" is the default of a tree without internal objects, so it needs no storing. Turning on
  // toUseInternalObjects changes the default it is compared with, and the same text then has to be
  // stored.
  tree->SetDefaultText(u"Node");
  EXPECT_FALSE(tree->DefaultTextStored());
  tree->TreeOptions().SetMiscOptions(tree->TreeOptions().MiscOptions() | toUseInternalObjects);
  EXPECT_TRUE(tree->DefaultTextStored());
}

// The old form lists option numbers: 0 becomes toSaveCaptions and 1 becomes toShowStaticText. A
// call replaces the whole set, so the empty list leaves 0 and not the flags of the call before.
TEST_F(StringTreeTest, OldStringOptionsAreReadAsTheNewSet) {
  tree->ReadOldStringOptions({1});
  EXPECT_EQ(tree->TreeOptions().StringOptions(), toShowStaticText);
  tree->ReadOldStringOptions({0, 1});
  EXPECT_EQ(tree->TreeOptions().StringOptions(), toSaveCaptions | toShowStaticText);
  tree->ReadOldStringOptions({});
  EXPECT_EQ(tree->TreeOptions().StringOptions(), 0);
}

TEST_F(StringTreeTest, EditorTextEventAndLiveEditorsOfTheFocusedCell) {
  PLatticeNode n = Add(nullptr, 1);
  std::vector<std::pair<TObject*, int32_t>> calls;
  tree->OnExEditorGetText = [&](TBaseLatticeTree*, PLatticeNode, TColumnIndex, TObject* editor, int32_t ref,
                                std::u16string& text) {
    calls.push_back({editor, ref});
    // Appends only for the cell itself, where editor is null. Appending for the link's control as
    // well would make the loaded text "Item 1!!".
    if (!editor) text += u"!";
  };
  EXPECT_EQ(tree->Text(n, NoColumn), u"Item 1!");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].first, nullptr);
  // A live link in place 1 of the focused cell gets the text once.
  auto* link = static_cast<RecordingLink*>(tree->SetEditLink(1, std::make_unique<RecordingLink>(tree.get(), 1)));
  // The link is reached only when the cell asked for is the one it was prepared for and its node
  // has the focus. Both are set up here for n and NoColumn.
  link->PrepareEditing(tree.get(), n, NoColumn);
  tree->SetFocusedNode(n);
  // Drops any calls made by the set-up steps, so the count of three below belongs to a single Text
  // call.
  calls.clear();
  EXPECT_EQ(tree->Text(n, NoColumn), u"Item 1!");
  EXPECT_EQ(link->loaded, std::vector<std::u16string>{u"Item 1!"});
  EXPECT_EQ(link->InitialText(), u"Item 1!");
  // The event fires for the cell, for the link, and once more inside UpdateText.
  ASSERT_EQ(calls.size(), 3u);
  // calls[0] is the cell's own query. The link's query follows it and carries the link's control
  // and its place number, 1.
  EXPECT_EQ(calls[1], std::make_pair(static_cast<TObject*>(link->EditControl()), 1));
  tree->Text(n, NoColumn);
  EXPECT_EQ(link->loaded.size(), 1u) << "later fetches do not load again";
  // Showing the editor arms one more load, so the next fetch takes the count from 1 to 2.
  link->ShowEditor();
  tree->Text(n, NoColumn);
  EXPECT_EQ(link->loaded.size(), 2u);
  // Another cell does not reach the link.
  PLatticeNode other = Add(nullptr, 2);
  // This node neither has the focus nor belongs to the prepared link, so the count stays at 2.
  tree->Text(other, NoColumn);
  EXPECT_EQ(link->loaded.size(), 2u);
}

TEST_F(StringTreeTest, EditorCountTypesValuesAndTexts) {
  PLatticeNode n = Add(nullptr, 1);
  EXPECT_EQ(tree->GetExEditorCount(n, 0), 0u) << "no handlers";
  // Answers by place: 0 is an unchecked combo box, 1 a checked check box, 2 is refused. With no
  // count handler set, the tree reports one editor because place 0 is allowed. The types and
  // values read below come from these answers.
  tree->OnGetExEditor = [](TBaseLatticeTree*, PLatticeNode, TColumnIndex, TltEditorType& type, int32_t ref,
                           TltEditorPaintSetup* setup, bool& allowed) {
    // A failed ASSERT_NE returns from this lambda only. The test goes on, but the null set-up is
    // not dereferenced.
    ASSERT_NE(setup, nullptr);
    type = ref == 1 ? TltEditorType::vc_CheckBox : TltEditorType::Rz_ComboBox;
    allowed = ref != 2;
    setup->SetChecked(ref == 1);
  };
  EXPECT_EQ(tree->GetExEditorCount(n, 0), 1u) << "OnGetExEditor allows place 0";
  tree->OnGetExEditorCount = [](TBaseLatticeTree*, PLatticeNode, TColumnIndex, uint32_t& count) { count = 3; };
  EXPECT_EQ(tree->GetExEditorCount(n, 0), 3u);
  std::vector<TltEditorType> types;
  // The handler names Rz_ComboBox for place 2 too, but sets allowed to false, and a refused place
  // reads as lt_None.
  tree->GetExEditorTypes(n, 0, types);
  EXPECT_EQ(types, (std::vector<TltEditorType>{TltEditorType::Rz_ComboBox, TltEditorType::vc_CheckBox,
                                               TltEditorType::lt_None}));
  std::vector<int32_t> values;
  // The value of a place is its check state: SetChecked(true) gives 1 and SetChecked(false) gives
  // 0.
  tree->GetExEditorValues(n, 0, values);
  EXPECT_EQ(values, (std::vector<int32_t>{0, 1, 0}));
  int setups = 0;
  tree->OnGetExEditorSetup = [&](TBaseLatticeTree*, PLatticeNode, TColumnIndex, TltEditorPaintSetup* setup) {
    // Runs after OnGetExEditor and overwrites its check state. It fires once per place in
    // ascending order, the refused place 2 included: 7 + 0, 7 + 1, 7 + 2.
    setup->CheckState = 7 + setups++;
  };
  tree->GetExEditorValues(n, 0, values);
  EXPECT_EQ(values, (std::vector<int32_t>{7, 8, 9})) << "the set-up event has the last word";
  std::vector<std::u16string> texts;
  // OnGetText could answer "Item 1" here, yet each place stays empty until OnExEditorGetText is
  // set. The list still has one entry per place.
  tree->GetExEditorTexts(n, 0, texts);
  EXPECT_EQ(texts, (std::vector<std::u16string>{u"", u"", u""})) << "without the text event";
  tree->OnExEditorGetText = [](TBaseLatticeTree*, PLatticeNode, TColumnIndex, TObject*, int32_t ref,
                               std::u16string& text) {
    // Adds the place number as a digit. Each place starts again from the cell text, so place 2
    // gives "Item 12"; a text carried over from place 1 would give "Item 112".
    if (ref > 0) text += static_cast<char16_t>(u'0' + ref);
  };
  tree->GetExEditorTexts(n, 0, texts);
  EXPECT_EQ(texts, (std::vector<std::u16string>{u"Item 1", u"Item 11", u"Item 12"}));
}

TEST(EditorPaintSetupTest, ResetAssignAndTimeFormats) {
  TltEditorPaintSetup s;
  // -1 stands apart from the 0 and 1 that SetChecked produces, so a set-up without a value can be
  // told from an unchecked one.
  EXPECT_EQ(s.CheckState, -1);
  EXPECT_EQ(s.TimeFormat(), "hh:mm AMPM");
  s.SetShowSeconds(true);
  EXPECT_EQ(s.TimeFormat(), "hh:mm:ss AMPM");
  // Kind 1 keeps the seconds switched on above but drops the AM/PM part.
  s.SetTimeKind(1);
  EXPECT_EQ(s.TimeFormat(), "HH:mm:ss");
  s.SetAmPmMode(1);
  EXPECT_EQ(s.AmPmMode(), 2) << "a 24-hour kind refuses the AM/PM mode";
  // Kind 0 ignores the seconds flag, which is still on. The quoted h is a literal letter, so five
  // past nine reads 9h05.
  s.SetTimeKind(0);
  EXPECT_EQ(s.TimeFormat(), "H'h'mm");
  s.SetChecked(true);
  s.Text = u"caption";
  s.Percent = 10;
  TltEditorPaintSetup t;
  // A partial copy: Text and Checked are taken over, while CheckState and Percent keep what t had,
  // even though s holds a check state and a Percent of 10.
  t.Assign(s);
  EXPECT_EQ(t.Text, u"caption");
  EXPECT_TRUE(t.Checked);
  EXPECT_EQ(t.CheckState, -1) << "the value is not copied";
  EXPECT_EQ(t.Percent, 50);
  // Also undoes the seconds flag and the time kind, which is why the format is back to its first
  // value.
  s.Reset();
  EXPECT_EQ(s.CheckState, -1);
  EXPECT_EQ(s.TimeFormat(), "hh:mm AMPM");
}

// Kind 1 forces mode 2 and kind 2 sets mode 1. If the format were built before the mode changed,
// going from kind 1 to kind 2 would leave a string made for mode 2, without AMPM.
TEST(EditorPaintSetupTest, TimeKindSetsTheModeBeforeTheFormat) {
  TltEditorPaintSetup s;
  s.SetTimeKind(1);
  EXPECT_EQ(s.TimeFormat(), "HH:mm") << "no seconds";
  s.SetAmPmMode(0);
  EXPECT_EQ(s.AmPmMode(), 2) << "ignored for kind 1";
  s.SetTimeKind(2);
  EXPECT_EQ(s.AmPmMode(), 1);
  EXPECT_EQ(s.TimeFormat(), "hh:mm AMPM") << "the new mode is in the format at once";
  // Kind 2 accepts a mode from outside, unlike kind 1; mode 0 removes AMPM from the format.
  s.SetAmPmMode(0);
  EXPECT_EQ(s.TimeFormat(), "hh:mm");
}

TEST(EditorPaintSetupTest, MenuButtonLookAndPictureByAssign) {
  TltEditorPaintSetup s;
  EXPECT_EQ(s.MenuButton.DefaultColor, 0xEEEEEEu);
  EXPECT_EQ(s.MenuButton.Font.Name(), "Arial");
  EXPECT_EQ(s.MenuButton.Font.Size(), 9);
  EXPECT_EQ(s.MenuButton.ImageIndex, -1);
  EXPECT_TRUE(s.MenuButton.ShowArrow);
  s.MenuButton.Caption = "Menu";
  s.MenuButton.Spacing = 7;
  s.MenuButton.Font.SetSize(12);
  platform::gui::TBitmap glyph;
  // The set-up receives the address of a local bitmap, so it must never free the picture.
  s.Picture = &glyph;
  TltEditorPaintSetup t;
  // The nested button look is copied with its font, so the size 12 set on s arrives in t.
  t.Assign(s);
  EXPECT_EQ(t.MenuButton.Caption, "Menu");
  EXPECT_EQ(t.MenuButton.Spacing, 7);
  EXPECT_EQ(t.MenuButton.Font.Size(), 12);
  EXPECT_EQ(t.Picture, nullptr) << "the picture is not copied";
  // Reset reaches into the nested button look: the caption is emptied and the font size goes from
  // 12 back to 9.
  s.Reset();
  EXPECT_EQ(s.MenuButton.Caption, "");
  EXPECT_EQ(s.MenuButton.Font.Size(), 9);
  TltEditorSetup e;
  EXPECT_FALSE(e.HideFocusRect);
  EXPECT_TRUE(e.ShowEditors);
  EXPECT_TRUE(e.FocusRectFitToEditor);
}

TEST_F(StringTreeTest, EditorsTextLayoutReachesThePaintSetup) {
  EXPECT_EQ(tree->EditorsTextLayout(), TTextLayout::tlTop);
  EXPECT_EQ(tree->PaintSetup().TextLayout, TTextLayout::tlTop);
  // Nothing is painted between the setter and the check, so the setter itself has to pass the
  // layout on to the paint set-up.
  tree->SetEditorsTextLayout(TTextLayout::tlBottom);
  EXPECT_EQ(tree->PaintSetup().TextLayout, TTextLayout::tlBottom);
}

TEST_F(StringTreeTest, HintTexts) {
  PLatticeNode n = Add(nullptr, 1);
  tree->SetHint("tree hint");
  // A node hint starts from the tree's Hint and OnGetHint may then change it. A tooltip starts
  // from the cell text and leaves Hint aside.
  EXPECT_EQ(tree->DoGetNodeHint(n, NoColumn), u"tree hint");
  EXPECT_EQ(tree->DoGetNodeToolTip(n, NoColumn), u"Item 1") << "a tooltip shows the cell text";
  tree->OnGetHint = [](TBaseLatticeTree*, PLatticeNode, TColumnIndex, TLSTTextType type, std::u16string& text) {
    EXPECT_EQ(type, TLSTTextType::ttNormal);
    text = u"\u00C4 " + text;
  };
  EXPECT_EQ(tree->DoGetNodeHint(n, NoColumn), u"\u00C4 tree hint");
  // The editor hint: HintExEditor unless it is only blanks, then the event.
  std::u16string text = u"fallback";
  // A hint of spaces and tabs counts as none, so the caller's text stays as it was and the call
  // still returns true.
  tree->SetHintExEditor(u" \t ");
  EXPECT_TRUE(tree->DoGetEditorHint(n, 0, 0, TLSTTextType::ttNormal, text));
  EXPECT_EQ(text, u"fallback");
  // The blanks are looked at only for the test above; a hint with other characters is returned
  // untrimmed.
  tree->SetHintExEditor(u" edit ");
  EXPECT_TRUE(tree->DoGetEditorHint(n, 0, 0, TLSTTextType::ttNormal, text));
  EXPECT_EQ(text, u" edit ");
  tree->OnExEditorGetHint = [](TBaseLatticeTree*, PLatticeNode, TColumnIndex, int32_t ref, TLSTTextType,
                               std::u16string& text, bool& allowed) {
    // allowed becomes the result of DoGetEditorHint. The text the handler changed is handed back
    // even when the hint is refused, hence " edit ?" together with false.
    allowed = ref != 1;
    text += u"?";
  };
  EXPECT_FALSE(tree->DoGetEditorHint(n, 0, 1, TLSTTextType::ttNormal, text));
  EXPECT_EQ(text, u" edit ?");
}

// 0 means a match and 1 a mismatch. By default the search text must be a case-sensitive prefix of
// the cell text: "item" fails on case, "Item 10" is longer than the cell text, "tem" does not
// begin it, and an empty search matches.
TEST_F(StringTreeTest, IncrementalSearchCompare) {
  PLatticeNode n = Add(nullptr, 1);  // "Item 1"
  struct Case {
    std::u16string search;
    int32_t result;
  } cases[] = {{u"", 0}, {u"I", 0}, {u"Item 1", 0}, {u"item", 1}, {u"Item 10", 1}, {u"tem", 1}};
  for (const Case& c : cases) EXPECT_EQ(tree->DoIncrementalSearch(n, c.search), c.result);
  // The handler replaces the built-in comparison: "I" matched above and is now a mismatch, while
  // "x" matches.
  tree->OnIncrementalSearch = [](TBaseLatticeTree*, PLatticeNode, const std::u16string& s, int32_t& result) {
    result = s == u"x" ? 0 : 1;
  };
  EXPECT_EQ(tree->DoIncrementalSearch(n, u"x"), 0);
  EXPECT_EQ(tree->DoIncrementalSearch(n, u"I"), 1);
}

TEST_F(StringTreeTest, EmptyColumnTest) {
  PLatticeNode n = Add(nullptr, 1);
  texts[n] = u"";
  EXPECT_TRUE(tree->ColumnIsEmpty(n, 0));
  // The event is asked about a cell without text and can declare it not empty, for example when
  // something other than text is drawn there.
  tree->OnGetCellIsEmpty = [](TBaseLatticeTree*, PLatticeNode, TColumnIndex, bool& empty) { empty = false; };
  EXPECT_FALSE(tree->ColumnIsEmpty(n, 0));
  texts[n] = u"a";
  int asked = 0;
  tree->OnGetCellIsEmpty = [&](TBaseLatticeTree*, PLatticeNode, TColumnIndex, bool&) { ++asked; };
  EXPECT_FALSE(tree->ColumnIsEmpty(n, 0));
  EXPECT_EQ(asked, 0) << "a cell with text is not asked about";
}

TEST_F(StringTreeTest, WidthCacheClearedByNewTextReinitAndMainColumnChange) {
  auto& cols = tree->Header().Columns();
  // Two columns are needed: the cached width belongs to the main column 0, and column 1 is there
  // to become the main one later.
  cols.Add();
  cols.Add();
  PLatticeNode a = Add(nullptr, 1), b = Add(nullptr, 2);
  tree->DoGetNodeWidth(a, 0);
  tree->DoGetNodeWidth(b, 0);
  EXPECT_GT(tree->CachedTextWidth(a), 0u);
  tree->DoGetNodeWidth(a, 1);
  // New text makes only this node's width stale, so a drops to 0 while b keeps its value.
  tree->SetCellText(a, 0, u"new");
  EXPECT_EQ(tree->CachedTextWidth(a), 0u);
  EXPECT_GT(tree->CachedTextWidth(b), 0u);
  b->States |= vsHeightMeasured;
  tree->ReinitNode(b, false);
  EXPECT_EQ(tree->CachedTextWidth(b), 0u);
  // Both caches were emptied above. Without filling them again, the zeros expected after the
  // column change would prove nothing.
  tree->DoGetNodeWidth(a, 0);
  tree->DoGetNodeWidth(b, 0);
  // The cached widths were measured for the old main column, so the change has to clear them for
  // every node, not just the focused one.
  tree->Header().SetMainColumn(1);
  EXPECT_EQ(tree->CachedTextWidth(a), 0u);
  EXPECT_EQ(tree->CachedTextWidth(b), 0u);
  EXPECT_EQ(tree->FocusedColumn(), 1) << "without toExtendedFocus the focus follows the main column";
}

TEST_F(StringTreeTest, CaptionChunkWrittenAndRead) {
  PLatticeNode n = Add(nullptr, 1);
  // Three UTF-16 units, the last beyond Latin-1, so a text narrowed to single bytes would not
  // survive the round trip.
  texts[n] = u"K\u00F6\u4E2D";
  platform::TMemoryStream s;
  tree->WriteCaptionChunk(s, n);
  EXPECT_EQ(s.Size(), 0) << "only with toSaveCaptions";
  tree->TreeOptions().SetStringOptions(tree->TreeOptions().StringOptions() | toSaveCaptions);
  PLatticeNode fresh = Add(nullptr, 2);
  // With an ordinary text, "Item 2", and the option on, only the missing flag keeps this node from
  // being written.
  fresh->States &= ~vsInitialized;
  tree->WriteCaptionChunk(s, fresh);
  EXPECT_EQ(s.Size(), 0) << "an uninitialised node writes nothing";
  tree->WriteCaptionChunk(s, n);
  // The chunk is two 32-bit numbers, the type and the body length in bytes, followed by the UTF-16
  // units without a terminator: 3 units of 2 bytes make 6.
  ASSERT_EQ(s.Size(), 8 + 6);
  int32_t header[2];
  char16_t chars[3];
  s.SetPosition(0);
  s.ReadBuffer(header, 8);
  s.ReadBuffer(chars, 6);
  EXPECT_EQ(header[0], CaptionChunk);
  EXPECT_EQ(header[1], 6);
  EXPECT_EQ(std::u16string(chars, 3), texts[n]);
  texts[n] = u"";
  platform::TMemoryStream none;
  tree->WriteCaptionChunk(none, n);
  EXPECT_EQ(none.Size(), 0) << "an empty text writes nothing";
  // Reading hands the text to OnNewText for the main column.
  std::vector<std::u16string> got;
  tree->OnNewText = [&](TBaseLatticeTree*, PLatticeNode node, TColumnIndex column, const std::u16string& text) {
    EXPECT_EQ(node, n);
    EXPECT_EQ(column, tree->Header().MainColumn());
    got.push_back(text);
  };
  // ReadChunk gets the type and length as arguments and expects the stream at the body, so the 8
  // header bytes are skipped here.
  s.SetPosition(8);
  EXPECT_TRUE(tree->ReadChunk(s, 2, n, CaptionChunk, 6));
  platform::TMemoryStream zero;
  // A length of 0 needs no bytes from the stream, but OnNewText still fires, with an empty text.
  EXPECT_TRUE(tree->ReadChunk(zero, 2, n, CaptionChunk, 0));
  EXPECT_EQ(got, (std::vector<std::u16string>{u"K\u00F6\u4E2D", u""}));
  // A length beyond the stream is refused; other chunk types are skipped.
  s.SetPosition(8);
  try {
    // Only 6 bytes are left after position 8. The exception is caught by hand because its code is
    // checked as well as its type.
    tree->ReadChunk(s, 2, n, CaptionChunk, 100);
    ADD_FAILURE() << "a lying length was read";
  } catch (const ELatticeTreeError& e) {
    EXPECT_EQ(e.Code(), hcTFStreamTooSmall);
  }
  s.SetPosition(8);
  // false says the type is unknown, yet the body is stepped over (8 + 4 = 12), so the reader
  // stands at the next chunk.
  EXPECT_FALSE(tree->ReadChunk(s, 2, n, 77, 4));
  EXPECT_EQ(s.Position(), 12);
  // A negative length must be refused for unknown types too, since skipping by it would move the
  // stream backwards.
  EXPECT_THROW(tree->ReadChunk(s, 2, n, 77, -1), ELatticeTreeError);
}


TEST_F(StringTreeTest, FormPropertiesOfTheDefaultTextAndTheColumnTexts) {
  platform::TMemoryStream s;
  {
    // The inner scope ends the writer before a reader starts on the same stream.
    platform::TWriter w(s);
    tree->SetDefaultText(u"Node");  // the default of a tree without internal objects
    tree->WriteExtraProperties(w);
    EXPECT_EQ(s.Size(), 0) << "the default value is not stored";
    tree->SetDefaultText(u"\u0416 node");
    tree->WriteExtraProperties(w);
    TLatticeTreeColumn* c = tree->Header().Columns().Add();
    c->SetText(u"\u4E2D");
    c->SetSearchText(u"find");
    c->WriteExtraProperties(w);
    // An older form stores the default text as an ANSI string.
    w.WriteStr("WideDefaultText");
    // The single byte E9 has to come back as U+00E9, so the reader must convert the narrow string
    // to wide text.
    w.WriteString("Caf\xE9");
    w.WriteStr("StringOptions");
    w.WriteSet({"soShowStaticText"});
  }
  // A separate tree with its own column, so the values checked below can only have come from the
  // stream.
  TLatticeStringTree other(nullptr);
  TLatticeTreeColumn* c = other.Header().Columns().Add();
  s.SetPosition(0);
  platform::TReader r(s);
  std::vector<std::string> names;
  while (!r.AtEnd()) {
    std::string name = r.ReadStr();
    names.push_back(name);
    // The first default text has to be checked inside the loop, because the later entry of the
    // same name replaces it with the narrow one.
    if (name == "WideDefaultText" && names.size() == 1) {
      ASSERT_TRUE(other.ReadExtraProperty(r, name));
      EXPECT_EQ(other.DefaultText(), u"\u0416 node");
    } else if (!other.ReadExtraProperty(r, name)) {
      ASSERT_TRUE(c->ReadExtraProperty(r, name)) << name;
    }
  }
  EXPECT_EQ(names, (std::vector<std::string>{"WideDefaultText", "WideText", "WideSearchText", "WideDefaultText",
                                             "StringOptions"}));
  EXPECT_EQ(c->Text(), u"\u4E2D");
  EXPECT_EQ(c->SearchText(), u"find");
  EXPECT_EQ(other.DefaultText(), u"Caf\u00E9");
  EXPECT_EQ(other.TreeOptions().StringOptions(), toShowStaticText);
}
}  // namespace
}  // namespace treetest
