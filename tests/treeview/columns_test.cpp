// Header columns: settings, clamping, parent values, the main column on
// deletion, positions, ColumnAtX and the columns' stream block.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/streams.h"
#include "tree_helpers.h"

namespace treetest {
namespace {

using namespace platform::gui;

class ColumnsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tree = std::make_unique<TLatticeStringTree>(nullptr);
    tree->SetBounds(0, 0, 300, 100);
  }
  TLatticeTreeColumns& Cols() { return tree->Header().Columns(); }
  TLatticeTreeColumn* AddCol(int width, const std::u16string& text = u"") {
    TLatticeTreeColumn* c = Cols().Add();
    c->SetWidth(width);
    c->SetText(text);
    return c;
  }
  std::unique_ptr<TLatticeStringTree> tree;
};

TEST_F(ColumnsTest, ConstructedValues) {
  tree->SetColor(clCream);
  TLatticeTreeColumn* c = Cols().Add();
  EXPECT_EQ(c->Width(), 50);
  EXPECT_EQ(c->MinWidth(), 10);
  EXPECT_EQ(c->MaxWidth(), 10000);
  EXPECT_EQ(c->ImageIndex(), -1);
  EXPECT_EQ(c->Margin(), 4);
  EXPECT_EQ(c->Spacing(), 4);
  EXPECT_EQ(c->SortingDigitCount(), 5);
  EXPECT_EQ(c->Options(), 0x0001F7F1u);
  EXPECT_EQ(c->Color(), clCream) << "taken from the tree";
  EXPECT_EQ(c->Layout(), TLTHeaderColumnLayout::blGlyphLeft);
  EXPECT_EQ(c->Style(), TLatticeTreeColumnStyle::vsText);
  EXPECT_EQ(c->Position(), 0u);
  EXPECT_EQ(Cols().Add()->Position(), 1u);
  EXPECT_EQ(tree->Header().MainColumn(), 0);
}

TEST_F(ColumnsTest, WidthClampingAndLimits) {
  TLatticeTreeColumn* c = AddCol(50);
  struct Case {
    int min, max, width, expected;
  } cases[] = {{10, 10000, 5, 10}, {10, 100, 500, 100}, {20, 80, 60, 60}};
  for (const Case& k : cases) {
    c->SetMaxWidth(10000);
    c->SetMinWidth(k.min);
    c->SetMaxWidth(k.max);
    c->SetWidth(k.width);
    EXPECT_EQ(c->Width(), k.expected);
  }
  c->SetMaxWidth(100);
  c->SetMinWidth(500);
  EXPECT_EQ(c->MinWidth(), 100) << "MinWidth above MaxWidth stores MaxWidth";
  c->SetMinWidth(10);
  c->SetMaxWidth(5);
  EXPECT_EQ(c->MaxWidth(), 10) << "MaxWidth below MinWidth is raised";
  c->SetMargin(-1);
  EXPECT_EQ(c->Margin(), 4);
  c->SetMargin(7);
  EXPECT_EQ(c->Margin(), 7);
}

TEST_F(ColumnsTest, AutoResizeColumnFillsTheClientWidth) {
  AddCol(50);
  AddCol(60);
  tree->Header().SetAutoSizeIndex(1);
  tree->Header().SetOptions(tree->Header().Options() | hoAutoResize);
  EXPECT_EQ(Cols()[1]->Width(), tree->Width() - 50);
  Cols()[1]->SetWidth(20);
  EXPECT_EQ(Cols()[1]->Width(), tree->Width() - 50) << "the auto-size column cannot be set";
  Cols()[0]->SetWidth(80);
  EXPECT_EQ(Cols()[1]->Width(), tree->Width() - 80);
}

TEST_F(ColumnsTest, ColorClearsParentColorAndParentColorCopiesAgain) {
  TLatticeTreeColumn* c = AddCol(50);
  ASSERT_TRUE(c->Options() & coParentColor);
  c->SetColor(clLime);
  EXPECT_FALSE(c->Options() & coParentColor);
  EXPECT_EQ(c->Color(), clLime);
  tree->SetColor(clYellow);
  c->SetOptions(c->Options() | coParentColor);
  EXPECT_EQ(c->Color(), clYellow);
}

TEST_F(ColumnsTest, DeletingColumnsKeepsTheMainColumnRules) {
  for (int i = 0; i < 3; ++i) AddCol(40);
  TLatticeTreeColumn* second = Cols()[1];
  tree->Header().SetMainColumn(0);
  Cols().Delete(0);
  EXPECT_EQ(tree->Header().MainColumn(), 0);
  EXPECT_EQ(Cols()[0], second);

  AddCol(40);  // columns: old 1, old 2, new
  TLatticeTreeColumn* third = Cols()[2];
  tree->Header().SetMainColumn(2);
  tree->Header().SetSortColumn(2);
  Cols().Delete(0);
  EXPECT_EQ(tree->Header().MainColumn(), 1);
  EXPECT_EQ(Cols()[1], third);
  EXPECT_EQ(tree->Header().SortColumn(), 1);
  Cols().Delete(1);
  EXPECT_EQ(tree->Header().SortColumn(), NoColumn);
  Cols().Delete(0);
  EXPECT_EQ(tree->Header().MainColumn(), NoColumn);
}

TEST_F(ColumnsTest, PositionsAndColumnAtX) {
  AddCol(50);
  AddCol(60);
  AddCol(70);
  Cols()[2]->SetPosition(0);  // order on screen: 2, 0, 1
  EXPECT_EQ(Cols().PositionMap(), (std::vector<TColumnIndex>{2, 0, 1}));
  EXPECT_EQ(Cols()[0]->Left(), 70);
  EXPECT_EQ(Cols()[1]->Left(), 120);
  EXPECT_EQ(Cols().ColumnAtX({10, 5}), 2);
  EXPECT_EQ(Cols().ColumnAtX({75, 5}), 0);
  EXPECT_EQ(Cols().ColumnAtX({179, 5}), 1);
  EXPECT_EQ(Cols().ColumnAtX({180, 5}), InvalidColumn) << "right of the last column";
  EXPECT_EQ(Cols().ColumnAtX({-1, 5}), InvalidColumn);
  EXPECT_EQ(Cols().FirstShownColumn(), 2);
  EXPECT_EQ(Cols().LastShownColumn(), 1);
  Cols()[1]->SetOptions(Cols()[1]->Options() & ~coVisible);
  EXPECT_EQ(Cols().LastShownColumn(), 0);
  EXPECT_EQ(Cols().RowWidth(), 120);
  EXPECT_EQ(Cols().ShownColumnCount(), 2);
  EXPECT_EQ(Cols().ShownColumnAfter(0), InvalidColumn);
  int32_t l = 0, r = 0;
  Cols().ColumnEdges(NoColumn, l, r);
  EXPECT_EQ(l, 0);
  EXPECT_EQ(r, tree->ClientWidth());
}

TEST_F(ColumnsTest, DisplayNameOfNonAnsiCaptions) {
  AddCol(40, u"First");
  AddCol(40, u"Zw\u00E4i");
  AddCol(40, u"\u0422\u0440\u0438");
  EXPECT_EQ(Cols()[0]->DisplayName(), u"First");
  EXPECT_EQ(Cols()[1]->DisplayName(), u"Zw\u00E4i");
  EXPECT_EQ(Cols()[2]->DisplayName(), u"Column 2");
  EXPECT_EQ(Cols()[2]->Text(), u"\u0422\u0440\u0438") << "the caption itself stays Unicode";
}

std::vector<uint8_t> Bytes(platform::TMemoryStream& s) {
  const uint8_t* p = static_cast<const uint8_t*>(s.Memory());
  return std::vector<uint8_t>(p, p + s.Size());
}

TEST_F(ColumnsTest, VersionThreeStreamRoundTripsByteForByte) {
  TLatticeTreeColumn* a = AddCol(70, u"Name \u0416");
  a->SetHint(u"hint");
  a->SetAlignment(TAlignment::taCenter);
  a->SetTag(42);
  a->SetColor(clSkyBlue);
  TLatticeTreeColumn* b = AddCol(30, u"Size");
  b->SetOptions((b->Options() & ~coVisible) | coAutoSortingAllowed | coSearchBtnWithDateTime);
  b->SetLayout(TLTHeaderColumnLayout::blGlyphBottom);
  b->SetMargin(9);
  AddCol(40, u"Date")->SetPosition(0);
  platform::TMemoryStream out;
  Cols().SaveToStream(out);

  TLatticeStringTree other(nullptr);
  out.SetPosition(0);
  other.Header().Columns().LoadFromStream(out, 3);
  EXPECT_TRUE(other.Header().Columns().SameColumns(Cols()));
  EXPECT_EQ(other.Header().Columns()[1]->Options(), b->Options());
  platform::TMemoryStream again;
  other.Header().Columns().SaveToStream(again);
  EXPECT_EQ(Bytes(again), Bytes(out));
}

// One column record with the given option word and the fields of a version.
void WriteRecord(platform::TMemoryStream& s, int32_t version, uint32_t options) {
  auto put = [&](int32_t v) { s.WriteBuffer(&v, 4); };
  put(1);
  char16_t ch = u'A';
  s.WriteBuffer(&ch, 2);
  put(0);                                       // hint
  put(80); put(10); put(10000); put(0); put(-1); put(0); put(4); put(4); put(0);  // width .. bidi
  put(static_cast<int32_t>(options));
  if (version >= 1) {
    put(7);  // tag
    put(1);  // right-justified
  }
  if (version >= 2) put(0x00FF00);
}

TEST_F(ColumnsTest, OlderStreamVersionsConvertTheOptions) {
  struct Case {
    int32_t version;
    uint32_t written, expected;
  } cases[] = {
      {3, 0x0001F7F1, 0x0001F7F1},
      {2, 0x0001F7F1, 0x000000F1},  // only the low 8 bits
      {1, 0x0000007F, 0x000000EF},  // bits 4-6 move up by one
      {-1, 0x00000035, 0x00000065},
  };
  for (const Case& k : cases) {
    platform::TMemoryStream s;
    int32_t count = 1;
    s.WriteBuffer(&count, 4);
    WriteRecord(s, k.version, k.written);
    int32_t map0 = 0;
    s.WriteBuffer(&map0, 4);
    s.SetPosition(0);
    Cols().LoadFromStream(s, k.version);
    ASSERT_EQ(Cols().Count(), 1);
    EXPECT_EQ(Cols()[0]->Options(), k.expected) << k.version;
    EXPECT_EQ(Cols()[0]->Tag(), k.version >= 1 ? 7 : 0);
    EXPECT_EQ(Cols()[0]->Alignment(), k.version >= 1 ? TAlignment::taRightJustify : TAlignment::taLeftJustify);
    EXPECT_EQ(s.Position(), s.Size()) << k.version;
  }
}

TEST_F(ColumnsTest, TruncatedOrLyingStreamsAreRefused) {
  AddCol(70, u"Name");
  AddCol(30, u"Size");
  platform::TMemoryStream good;
  Cols().SaveToStream(good);
  std::vector<uint8_t> bytes = Bytes(good);
  auto load = [&](const std::vector<uint8_t>& data) {
    platform::TMemoryStream s;
    if (!data.empty()) s.WriteBuffer(data.data(), static_cast<int32_t>(data.size()));
    s.SetPosition(0);
    TLatticeStringTree t(nullptr);
    t.Header().Columns().LoadFromStream(s, 3);
  };
  for (size_t cut = 1; cut < bytes.size(); cut += 3) {
    std::vector<uint8_t> part(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(cut));
    EXPECT_THROW(load(part), platform::EReadError) << "cut at " << cut;
  }
  auto patched = [&](size_t offset, int32_t value) {
    std::vector<uint8_t> b = bytes;
    std::memcpy(b.data() + offset, &value, 4);
    return b;
  };
  EXPECT_THROW(load(patched(0, 1000000)), platform::EReadError) << "count beyond the data";
  EXPECT_THROW(load(patched(0, -3)), platform::EReadError) << "negative count";
  EXPECT_THROW(load(patched(4, 0x40000000)), platform::EReadError) << "text length beyond the data";
  EXPECT_THROW(load(patched(bytes.size() - 4, 5)), platform::EReadError) << "map entry out of range";
  EXPECT_THROW(load(patched(bytes.size() - 4, 0)), platform::EReadError) << "map entry twice";
  EXPECT_NO_THROW(load(bytes));
}


TEST_F(ColumnsTest, ByPositionAndIndexChangeKeepTheScreenOrder) {
  TLatticeTreeColumn* a = AddCol(10, u"a");
  TLatticeTreeColumn* b = AddCol(20, u"b");
  TLatticeTreeColumn* c = AddCol(30, u"c");
  c->SetPosition(0);  // screen: c a b
  EXPECT_EQ(Cols().ColumnsByPosition(), (std::vector<TLatticeTreeColumn*>{c, a, b}));
  b->SetOptions(b->Options() & ~coVisible);
  EXPECT_EQ(Cols().ShownColumnsByPosition(), (std::vector<TLatticeTreeColumn*>{c, a}));
  b->SetOptions(b->Options() | coVisible);
  // Index changes (both directions) renumber the map: the screen order stays.
  struct Case {
    TLatticeTreeColumn* column;
    TColumnIndex to;
  } cases[] = {{c, 0}, {a, 2}, {b, 1}, {b, 0}};
  for (const Case& k : cases) {
    k.column->SetIndex(k.to);
    EXPECT_EQ(k.column->Index(), k.to);
    EXPECT_EQ(Cols().ColumnsByPosition(), (std::vector<TLatticeTreeColumn*>{c, a, b}));
    EXPECT_EQ(c->Left(), 0);
    EXPECT_EQ(a->Left(), 30);
    EXPECT_EQ(b->Left(), 40);
  }
  EXPECT_EQ(a->LeftWithScroll(), a->Left() + tree->OffsetX());
}

TEST_F(ColumnsTest, AnimatedResizeClampsAndEndsAtTheWidth) {
  TLatticeTreeColumn* a = AddCol(50);
  AddCol(60);
  a->SetMaxWidth(150);
  Cols().AnimatedResize(0, 500);  // no window: only the final width
  EXPECT_EQ(a->Width(), 150);
  EXPECT_EQ(a->PreviousWidth(), 50);
  a->RestoreLastWidth();
  EXPECT_EQ(a->Width(), 50);
  Cols().AnimatedResize(5, 80);  // out of range: nothing
  // With a window: 32 scroll steps, then the width; the following column moves.
  tree->HandleNeeded();
  ASSERT_TRUE(tree->HandleAllocated());
  for (int32_t target : {a->Width() + 64, a->Width() - 40, a->Width() + 10}) {
    Cols().AnimatedResize(0, target);
    EXPECT_EQ(a->Width(), target);
    EXPECT_EQ(Cols()[1]->Left(), target);
  }
}
}  // namespace
}  // namespace treetest
