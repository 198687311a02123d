// The header's columns: settings with their clamping and parent values, the
// position map and left edges, look-ups by position and pixel, the auto-size
// column and the columns' block of the tree's binary stream.
#include "treeview/header.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "platform/clock.h"
#include "platform/gui/forms.h"
#include "platform/gui/winapi.h"
#include "treeview/dragimage.h"
#include "platform/text.h"
#include "platform/sysutils.h"
#include "treeview/basetree.h"

namespace treeview {

using namespace platform::gui;

namespace {

// Integers are stored as four raw bytes in memory order, with no marker or type, so reader and
// writer must agree on their sequence.
int32_t ReadInt(platform::TStream& s) {
  int32_t v = 0;
  s.ReadBuffer(&v, 4);
  return v;
}

void WriteInt(platform::TStream& s, int32_t v) { s.WriteBuffer(&v, 4); }

// A value out of range raises the same kind of error as a stream that ends too early, so a caller
// needs one handler for damaged data.
[[noreturn]] void Corrupt() { throw platform::EReadError("Stream read error"); }

// A length-prefixed UTF-16 text that must fit in what is left of the stream.
std::u16string ReadText(platform::TStream& s) {
  // The count is tested before the string is allocated, so a damaged length cannot ask for a huge
  // block. The product is formed in 64 bits: 1,500,000,000 units are 3,000,000,000 bytes, more
  // than an int32_t holds.
  int32_t n = ReadInt(s);
  if (n < 0 || static_cast<int64_t>(n) * 2 > s.Size() - s.Position()) Corrupt();
  std::u16string t(static_cast<size_t>(n), u'\0');
  if (n > 0) s.ReadBuffer(t.data(), n * 2);
  return t;
}

// The prefix counts UTF-16 units, not bytes: "abc" is written as the number 3 and then 6 bytes, 10
// bytes in all. Empty text is the number 0 alone.
void WriteText(platform::TStream& s, const std::u16string& t) {
  WriteInt(s, static_cast<int32_t>(t.size()));
  if (!t.empty()) s.WriteBuffer(t.data(), static_cast<int32_t>(t.size() * 2));
}

// The upper bound is inclusive: a max of 3 lets 0 to 3 pass. Callers cast the result to an
// enumeration, so the test has to come before the cast.
int32_t ReadOrdinal(platform::TStream& s, int32_t max) {
  int32_t v = ReadInt(s);
  if (v < 0 || v > max) Corrupt();
  return v;
}

}  // namespace

// ---- Column ---------------------------------------------------------------------------

TLatticeTreeColumn::TLatticeTreeColumn(TLatticeTreeColumns* owner) : FOwner(owner) {
  // The column is built before it joins the list, so the count is its place at the end: with three
  // columns already there it gets position 3.
  if (FOwner) FPosition = static_cast<TColumnPosition>(FOwner->Count());
  // Fields are written directly because SetBiDiMode and SetColor would clear the matching parent
  // option.
  if (TBaseLatticeTree* tree = Tree()) {
    FBiDiMode = tree->BiDiMode();
    FColor = tree->Color();
  }
}

TLatticeTreeColumn::~TLatticeTreeColumn() = default;

// Null when the column has no owner, the owner no header or the header no tree; the methods below
// test for it before touching the tree.
TBaseLatticeTree* TLatticeTreeColumn::Tree() const {
  return FOwner && FOwner->Header() ? FOwner->Header()->Treeview() : nullptr;
}

// The index is not stored but searched for in the owner's list on each call, so it stays right
// after columns are moved or deleted.
TColumnIndex TLatticeTreeColumn::Index() const { return FOwner ? FOwner->IndexOf(this) : InvalidColumn; }

// Only texts that hold something are written, each under the name that ReadExtraProperty looks
// for. A name changed here must be changed there too.
void TLatticeTreeColumn::WriteExtraProperties(platform::TWriter& w) const {
  for (auto [name, value] : {std::pair<const char*, const std::u16string*>{"WideText", &FText},
                             {"WideHint", &FHint}, {"WideSearchText", &FSearchText}}) {
    if (value->empty()) continue;
    w.WriteStr(name);
    w.WriteWideString(*value);
  }
}

// Returns false for an unknown name without reading its value, which leaves the value in the
// reader for the caller.
bool TLatticeTreeColumn::ReadExtraProperty(platform::TReader& r, const std::string& name) {
  if (name == "WideText")
    SetText(r.ReadWideString());
  else if (name == "WideHint")
    FHint = r.ReadWideString();
  else if (name == "WideSearchText")
    FSearchText = r.ReadWideString();
  else
    return false;
  return true;
}

// FLeft is counted from the start of the first column and knows nothing of scrolling: a left of
// 200 with an offset of -50 gives 150 in the client area.
int32_t TLatticeTreeColumn::LeftWithScroll() const {
  TBaseLatticeTree* tree = Tree();
  return FLeft + (tree ? tree->OffsetX() : 0);
}

// SetWidth stores the width it replaces, so restoring twice swaps back: after a change from 100 to
// 160, the first call gives 100 and the second 160 again.
void TLatticeTreeColumn::RestoreLastWidth() {
  if (FOwner) FOwner->AnimatedResize(Index(), FPreviousWidth);
}

// Moves the column in the index order but keeps its place on screen. This is the counterpart of
// SetPosition, which changes the place and keeps the index.
void TLatticeTreeColumn::SetIndex(TColumnIndex value) {
  if (!FOwner) return;
  TColumnIndex from = Index();
  value = std::clamp(value, 0, FOwner->Count() - 1);
  if (from == value) return;
  // The map must have an entry for each column before the entries are renumbered.
  FOwner->FitMap();
  // Entries are renumbered to match the new index order. Moving column 0 to index 2 among four
  // turns the map 0,1,2,3 into 2,0,1,3: the same columns stay in the same places under their new
  // numbers.
  for (TColumnIndex& e : FOwner->FPositionMap) {
    if (e == from)
      e = value;
    else if (from > value && e >= value && e < from)
      ++e;
    else if (from < value && e > from && e <= value)
      --e;
  }
  auto& items = FOwner->FItems;
  // Ownership is taken out first, so that erasing the slot does not destroy the column. After the
  // erase the remaining columns have closed up, and inserting at value gives exactly the wanted
  // index.
  std::unique_ptr<TLatticeTreeColumn> self = std::move(items[static_cast<size_t>(from)]);
  items.erase(items.begin() + from);
  items.insert(items.begin() + value, std::move(self));
  FOwner->ItemChanged(this);
}

void TLatticeTreeColumn::Changed() {
  if (FOwner) FOwner->ItemChanged(this);
}

// Takes the tree's value for each parent option in the set given. Fields are written directly,
// since the setters would clear the options that are being followed, and Changed runs once at most
// however many values differ.
void TLatticeTreeColumn::CopyParentValues(TLTColumnOptions added) {
  TBaseLatticeTree* tree = Tree();
  if (!tree) return;
  bool changed = false;
  auto copy = [&](auto& field, auto value) {
    if (field != value) {
      field = value;
      changed = true;
    }
  };
  if (added & coParentBidiMode) copy(FBiDiMode, tree->BiDiMode());
  if (added & coParentAlignment) copy(FAlignment, tree->Alignment());
  if (added & coParentColor) copy(FColor, tree->Color());
  if (added & coParentCursor) copy(FCursor, static_cast<int16_t>(tree->Cursor()));
  if (changed) Changed();
}

void TLatticeTreeColumn::SetOptions(TLTColumnOptions value) {
  if (value == FOptions) return;
  // Only options that go from clear to set fetch a value from the tree. Clearing a parent option
  // leaves the column with the value it last had.
  TLTColumnOptions added = value & ~FOptions;
  bool visibilityChanged = ((value ^ FOptions) & coVisible) != 0;
  FOptions = value;
  CopyParentValues(added & (coParentBidiMode | coParentAlignment | coParentColor | coParentCursor));
  // Runs after FOptions is stored, because the left edges depend on which columns are visible.
  Changed();
  TBaseLatticeTree* tree = Tree();
  if (tree && !tree->Loading() && (visibilityChanged || (added & coParentColor)) && FOwner && !FOwner->Updating())
    tree->Invalidate();
}

// An alignment set by hand cuts the link to the tree's alignment, even if the value is the same;
// that is why the option is cleared before the comparison. The setters for bidi mode, colour and
// cursor work alike.
void TLatticeTreeColumn::SetAlignment(TAlignment value) {
  FOptions &= ~coParentAlignment;
  if (value == FAlignment) return;
  FAlignment = value;
  Changed();
  if (TBaseLatticeTree* tree = Tree()) tree->Invalidate();
}

// Stores the value without clearing the parent option, and neither reports a change nor repaints.
void TLatticeTreeColumn::ParentAlignmentChanged(TAlignment value) {
  if (FOptions & coParentAlignment) FAlignment = value;
}

void TLatticeTreeColumn::SetBiDiMode(TBiDiMode value) {
  FOptions &= ~coParentBidiMode;
  if (value == FBiDiMode) return;
  FBiDiMode = value;
  Changed();
  if (TBaseLatticeTree* tree = Tree()) tree->Invalidate();
}

void TLatticeTreeColumn::SetColor(TColor value) {
  FOptions &= ~coParentColor;
  if (value == FColor) return;
  FColor = value;
  Changed();
  if (TBaseLatticeTree* tree = Tree()) tree->Invalidate();
}

void TLatticeTreeColumn::SetCursor(int16_t value) {
  FOptions &= ~coParentCursor;
  if (value == FCursor) return;
  FCursor = value;
  Changed();
}

void TLatticeTreeColumn::SetImageIndex(int32_t value) {
  if (value == FImageIndex) return;
  FImageIndex = value;
  Changed();
}

void TLatticeTreeColumn::SetLayout(TLTHeaderColumnLayout value) {
  if (value == FLayout) return;
  FLayout = value;
  Changed();
}

void TLatticeTreeColumn::SetSpacing(int32_t value) {
  if (value == FSpacing) return;
  FSpacing = value;
  Changed();
}

void TLatticeTreeColumn::SetStyle(TLatticeTreeColumnStyle value) {
  if (value == FStyle) return;
  FStyle = value;
  Changed();
}

void TLatticeTreeColumn::SetText(const std::u16string& value) {
  if (value == FText) return;
  FText = value;
  Changed();
}

void TLatticeTreeColumn::SetParentAlignment(bool value) {
  FParentAlignment = value;
  if (FOptions & coParentBidiMode) CopyParentValues(coParentBidiMode);
}

void TLatticeTreeColumn::SetMargin(int32_t value) {
  // A negative margin stands for the default of 4, so -1 and 4 give the same result.
  if (value < 0) value = 4;
  if (value == FMargin) return;
  FMargin = value;
  Changed();
}

void TLatticeTreeColumn::SetMinWidth(int32_t value) {
  // The minimum is held between 0 and the maximum, which keeps the range that SetWidth passes to
  // std::clamp in order.
  value = std::clamp(value, 0, std::max(FMaxWidth, 0));
  if (value == FMinWidth) return;
  FMinWidth = value;
  // Brings the present width into the new range: with a width of 50, raising the minimum to 80
  // widens the column to 80.
  SetWidth(FWidth);
}

void TLatticeTreeColumn::SetMaxWidth(int32_t value) {
  // A maximum below the minimum is raised to it, so the minimum wins and the pair stays in order.
  value = std::max(value, FMinWidth);
  if (value == FMaxWidth) return;
  FMaxWidth = value;
  SetWidth(FWidth);
}

// Clamps the width, remembers the old one for RestoreLastWidth, moves the columns behind this one
// and then lets the auto-size column take up the difference.
void TLatticeTreeColumn::SetWidth(int32_t value) {
  value = std::clamp(value, FMinWidth, FMaxWidth);
  if (value == FWidth) return;
  FPreviousWidth = FWidth;
  TLTHeader* header = FOwner ? FOwner->Header() : nullptr;
  // The auto-size column does not get the width asked for. Its width is what the other columns
  // leave over, as worked out by AdjustAutoSize below.
  bool autoSized = header && (header->Options() & hoAutoResize) && header->AutoSizeIndex() == Index();
  if (!autoSized) {
    FWidth = value;
    if (FOwner) FOwner->UpdatePositions();
  }
  TBaseLatticeTree* tree = Tree();
  // During an update or while the tree loads, the steps below are left out; they would run on a
  // column set that is still changing.
  if (!FOwner || FOwner->Updating() || (tree && tree->Loading())) return;
  // The auto-size column absorbs the change. In a client width of 500 with columns of 100 and 150
  // and an auto-size column of 250, widening the first to 140 leaves 210 for the last.
  if (header && (header->Options() & hoAutoResize)) FOwner->AdjustAutoSize(InvalidColumn);
  if (tree) tree->DoColumnResize(Index());
}

void TLatticeTreeColumn::SetPosition(TColumnPosition value) {
  TBaseLatticeTree* tree = Tree();
  // While loading, the other columns may not exist yet, so the position is only noted.
  // FixPositions later builds the map from these values.
  if ((tree && tree->Loading()) || !FOwner) {
    FPosition = value;
    return;
  }
  value = std::min<TColumnPosition>(value, static_cast<TColumnPosition>(FOwner->Count() - 1));
  if (value == FPosition) return;
  FOwner->FitMap();
  // No move is made inside an update. The collection's Assign counts on this: it sets each
  // column's position here in passing and then copies the whole position map.
  if (FOwner->Updating()) return;
  std::vector<TColumnIndex>& map = FOwner->FPositionMap;
  TColumnIndex self = Index();
  // FPosition must match the map at this point, since it picks the entry to remove. With the entry
  // taken out first, value is the final place: moving column 0 to position 2 turns 0,1,2,3 into
  // 1,2,0,3.
  map.erase(map.begin() + FPosition);
  map.insert(map.begin() + value, self);
  FOwner->UpdatePositions(true);
  if (tree) tree->Invalidate();
  Changed();
}

// A text with a character code of 256 or more is replaced by a name made from the index, such as
// "Column 2". Other texts, the empty one included, are returned as they are.
std::u16string TLatticeTreeColumn::DisplayName() const {
  bool ansi = std::all_of(FText.begin(), FText.end(), [](char16_t c) { return c < 256; });
  if (ansi) return FText;
  std::string name = platform::Format("Column %d", Index());
  return std::u16string(name.begin(), name.end());
}

void TLatticeTreeColumn::Assign(const TLatticeTreeColumn& s) {
  if (&s == this) return;
  TLTColumnOptions options = FOptions;
  // Options are emptied while the values are copied, because several of the setters clear parent
  // options as they go.
  FOptions = 0;
  SetBiDiMode(s.FBiDiMode);
  SetImageIndex(s.FImageIndex);
  SetLayout(s.FLayout);
  SetMargin(s.FMargin);
  SetMaxWidth(s.FMaxWidth);
  SetMinWidth(s.FMinWidth);
  SetPosition(s.FPosition);
  SetSpacing(s.FSpacing);
  SetStyle(s.FStyle);
  SetText(s.FText);
  SetHint(s.FHint);
  SetWidth(s.FWidth);
  SetAlignment(s.FAlignment);
  SetColor(s.FColor);
  SetTag(s.FTag);
  // The former options come back first, so that SetOptions compares the source with what this
  // column really had. A parent option that is new here then replaces the copied value with this
  // tree's own; one that was already set leaves the copied value alone.
  FOptions = options;
  SetOptions(s.FOptions);
  Changed();
}

// Position, width limits and options count as well as the visible settings. Working values such as
// the left edge, the previous width and the spring rest are left out.
bool TLatticeTreeColumn::Equals(const TLatticeTreeColumn& o) const {
  return FBiDiMode == o.FBiDiMode && FImageIndex == o.FImageIndex && FLayout == o.FLayout && FMargin == o.FMargin &&
         FMaxWidth == o.FMaxWidth && FMinWidth == o.FMinWidth && FPosition == o.FPosition && FSpacing == o.FSpacing &&
         FStyle == o.FStyle && FText == o.FText && FHint == o.FHint && FWidth == o.FWidth &&
         FAlignment == o.FAlignment && FColor == o.FColor && FTag == o.FTag && FOptions == o.FOptions;
}

// Reads the fields in exactly the order SaveToStream writes them. Ranges are tested before the
// casts, and older versions have fewer fields at the end.
void TLatticeTreeColumn::LoadFromStream(platform::TStream& s, int32_t version) {
  SetText(ReadText(s));
  SetHint(ReadText(s));
  int32_t width = ReadInt(s);
  int32_t minWidth = ReadInt(s);
  int32_t maxWidth = ReadInt(s);
  // The old limits are dropped before the stored ones are set. An old minimum of 100 would
  // otherwise lift a stored maximum of 60 to 100.
  FMinWidth = 0;
  FMaxWidth = std::max(maxWidth, 0);
  SetMinWidth(minWidth);
  SetMaxWidth(maxWidth);
  // Set after both limits, so it is clamped to the stored range and not to the former one.
  SetWidth(width);
  SetStyle(static_cast<TLatticeTreeColumnStyle>(ReadOrdinal(s, 1)));
  SetImageIndex(ReadInt(s));
  SetLayout(static_cast<TLTHeaderColumnLayout>(ReadOrdinal(s, 3)));
  SetMargin(ReadInt(s));
  SetSpacing(ReadInt(s));
  TBiDiMode bidi = static_cast<TBiDiMode>(ReadOrdinal(s, 3));
  uint32_t raw = static_cast<uint32_t>(ReadInt(s));
  // The option bits changed their layout between versions. Version 3 has 17 bits and version 2 the
  // lower 8. Before that, bits 4 to 6 lay one place lower: a raw 0x7F becomes 0x0F plus 0xE0, that
  // is 0xEF, with bit 4 left clear.
  TLTColumnOptions options;
  if (version >= 3)
    options = raw & 0x1FFFF;
  else if (version == 2)
    options = raw & 0xFF;
  else
    options = (raw & 0x0F) | ((raw & 0x70) << 1);
  // Streams older than version 1 hold no tag or alignment, and those before version 2 no colour;
  // the column then keeps the values it has.
  if (version >= 1) {
    SetTag(ReadInt(s));
    FAlignment = static_cast<TAlignment>(ReadOrdinal(s, 2));
  }
  if (version >= 2) FColor = static_cast<TColor>(ReadInt(s));
  // Alignment, colour, bidi mode and options are stored directly. The setters would clear the
  // parent options, and SetOptions would replace the values just read with those of the tree.
  FBiDiMode = bidi;
  FOptions = options;
  Changed();
}

// The layout is that of version 3, the number TLTHeader::SaveToStream writes. Fields carry no
// names, so a change in their order or number needs a new version and a matching branch in
// LoadFromStream.
void TLatticeTreeColumn::SaveToStream(platform::TStream& s) const {
  WriteText(s, FText);
  WriteText(s, FHint);
  WriteInt(s, FWidth);
  WriteInt(s, FMinWidth);
  WriteInt(s, FMaxWidth);
  WriteInt(s, static_cast<int32_t>(FStyle));
  WriteInt(s, FImageIndex);
  WriteInt(s, static_cast<int32_t>(FLayout));
  WriteInt(s, FMargin);
  WriteInt(s, FSpacing);
  WriteInt(s, static_cast<int32_t>(FBiDiMode));
  WriteInt(s, static_cast<int32_t>(FOptions));
  WriteInt(s, FTag);
  WriteInt(s, static_cast<int32_t>(FAlignment));
  WriteInt(s, static_cast<int32_t>(FColor));
}

// ---- Collection --------------------------------------------------------------------------

TLatticeTreeColumns::~TLatticeTreeColumns() {
  FClearing = true;
  FItems.clear();
}

// An index outside the list raises an error instead of returning null, so callers that may hold
// NoColumn test with IsValidColumn first.
TLatticeTreeColumn* TLatticeTreeColumns::Items(TColumnIndex index) const {
  if (!IsValidColumn(index))
    throw ELatticeTreeError(platform::Format("Column index out of range (%d)", index), 0);
  return FItems[static_cast<size_t>(index)].get();
}

TLatticeTreeColumn* TLatticeTreeColumns::Add() {
  FItems.push_back(std::make_unique<TLatticeTreeColumn>(this));
  // Runs once the column is in the list, so that the map gains its entry at the end. Inside an
  // update this waits for EndUpdate.
  ItemChanged(nullptr);
  return FItems.back().get();
}

void TLatticeTreeColumns::Delete(TColumnIndex index) {
  if (!IsValidColumn(index)) return;
  // Remembered indices have to follow their columns when the list closes up. After deleting column
  // 2, a stored 5 becomes 4, a stored 1 stays, and a stored 2 becomes NoColumn.
  auto follow = [index](TColumnIndex& c) {
    if (c == index)
      c = NoColumn;
    else if (c > index)
      --c;
  };
  for (TColumnIndex* c : {&HotColumn, &PressedColumn, &SizingColumn, &ClickedColumn}) follow(*c);
  if (FHeader) {
    follow(FHeader->FAutoSizeIndex);
    follow(FHeader->FSortColumn);
    TColumnIndex main = FHeader->RawMainColumn();
    // The main column passes to column 0 when others remain. The deleted column is still in the
    // list here, so a count above 1 means at least one is left.
    if (main == index)
      main = Count() > 1 ? 0 : NoColumn;
    else if (main > index)
      --main;
    FHeader->FMainColumn = main;
  }
  // The entry goes before the rest is renumbered: deleting column 0 from the map 2,0,1 leaves 2,1
  // and then 1,0. This must be done before ItemChanged, since FitMap shortens a map that is too
  // long at its end, whichever column was deleted.
  FPositionMap.erase(std::remove(FPositionMap.begin(), FPositionMap.end(), index), FPositionMap.end());
  for (TColumnIndex& e : FPositionMap)
    if (e > index) --e;
  FItems.erase(FItems.begin() + index);
  ItemChanged(nullptr);
}

// Forgets the remembered indices before the columns go. Positions are not updated here;
// LoadFromStream and Assign, which refill the list, do that themselves when they are done.
void TLatticeTreeColumns::Clear() {
  FClearing = true;
  HotColumn = PressedColumn = SizingColumn = ClickedColumn = NoColumn;
  if (FHeader) {
    FHeader->FAutoSizeIndex = NoColumn;
    FHeader->FMainColumn = NoColumn;
    FHeader->FSortColumn = NoColumn;
  }
  FItems.clear();
  FPositionMap.clear();
  FClearing = false;
}

TColumnIndex TLatticeTreeColumns::IndexOf(const TLatticeTreeColumn* column) const {
  for (size_t i = 0; i < FItems.size(); ++i)
    if (FItems[i].get() == column) return static_cast<TColumnIndex>(i);
  return InvalidColumn;
}

void TLatticeTreeColumns::EndUpdate() {
  // Only the outermost EndUpdate triggers the recalculation, and a call without a matching
  // BeginUpdate does nothing.
  if (FUpdateCount > 0 && --FUpdateCount == 0) ItemChanged(nullptr);
}

void TLatticeTreeColumns::FitMap() {
  size_t n = FItems.size();
  if (FPositionMap.size() < n) {
    // New columns are appended, so they appear behind the existing ones: a map with two entries
    // for four columns gains 2 and 3 at its end.
    for (size_t i = FPositionMap.size(); i < n; ++i) FPositionMap.push_back(static_cast<TColumnIndex>(i));
  } else if (FPositionMap.size() > n) {
    FPositionMap.resize(n);
    bool again = true;
    while (again) {
      again = false;
      for (TColumnIndex& e : FPositionMap)
        if (e >= static_cast<TColumnIndex>(n)) {
          --e;
          again = true;
        }
    }
  }
}

// Derives each column's position and left edge from the map, which is the source for both. Callers
// change the map or a width first and then come here.
void TLatticeTreeColumns::UpdatePositions(bool force) {
  // Force overrides an open update but not a pending repair: until FixPositions has built the map
  // from the loaded positions, this method would overwrite them.
  if (FNeedPositionsFix || (Updating() && !force)) return;
  FitMap();
  int32_t left = 0;
  for (size_t i = 0; i < FPositionMap.size(); ++i) {
    TLatticeTreeColumn* c = FItems[static_cast<size_t>(FPositionMap[i])].get();
    c->FPosition = static_cast<TColumnPosition>(i);
    c->FLeft = left;
    // A hidden column keeps its place in the map but takes no room. Widths of 100, 50 hidden and
    // 80 give the left edges 0, 100 and 100.
    if (c->Visible()) left += c->FWidth;
  }
}

// Works the other way round from UpdatePositions: the map is built from the positions stored in
// the columns. Columns 0, 1 and 2 at positions 2, 0 and 1 give the map 1,2,0.
void TLatticeTreeColumns::FixPositions() {
  FPositionMap.assign(FItems.size(), 0);
  std::vector<bool> used(FItems.size(), false);
  for (size_t i = 0; i < FItems.size(); ++i) {
    TColumnPosition p = FItems[i]->FPosition;
    if (p >= FItems.size() || used[p]) {  // a bad position set: keep the index order
      std::iota(FPositionMap.begin(), FPositionMap.end(), 0);
      break;
    }
    used[p] = true;
    FPositionMap[p] = static_cast<TColumnIndex>(i);
  }
  // Must be cleared before the call, since UpdatePositions returns at once while the mark is set.
  FNeedPositionsFix = false;
  UpdatePositions(true);
}

// The column passed in is not looked at: any change brings the map, the positions and the
// auto-size column up to date as a whole.
void TLatticeTreeColumns::ItemChanged(TLatticeTreeColumn*) {
  if (Updating()) return;
  FitMap();
  TBaseLatticeTree* tree = FHeader ? FHeader->Treeview() : nullptr;
  // Columns come in one by one while the tree loads, and their positions make sense only as a
  // complete set, so the map is left for FixPositions.
  if (tree && tree->Loading())
    FNeedPositionsFix = true;
  else
    UpdatePositions();
  // A header with columns but no main column gets column 0, so the first column added becomes the
  // main one.
  if (FHeader && Count() > 0 && FHeader->FMainColumn < 0) FHeader->FMainColumn = 0;
  if (tree && !tree->Loading() && FHeader && (FHeader->Options() & hoAutoResize)) AdjustAutoSize(InvalidColumn);
}

// Gives one column the client width that the other shown columns leave. Force applies the result
// and raises the resize event even when the width stays the same.
void TLatticeTreeColumns::AdjustAutoSize(TColumnIndex current, bool force) {
  if (FItems.empty() || !FHeader) return;
  TColumnIndex target = FHeader->AutoSizeIndex();
  // Without a valid auto-size index the column with the highest index takes the space, wherever it
  // stands on screen.
  if (!IsValidColumn(target)) target = Count() - 1;
  // When the column in hand stands at or behind the target, the next shown column after it takes
  // the space instead. If none follows, nothing is adjusted.
  if (current >= 0 && IsValidColumn(current) && Items(current)->FPosition >= Items(target)->FPosition) {
    target = ShownColumnAfter(current);
    if (target < 0) return;
  }
  TBaseLatticeTree* tree = FHeader->Treeview();
  // Before the window exists there is no client area to measure, so the control's set width is
  // used.
  int32_t space = tree ? (tree->HandleAllocated() ? tree->ClientWidth() : tree->Width()) : 0;
  for (size_t i = 0; i < FItems.size(); ++i)
    if (static_cast<TColumnIndex>(i) != target && FItems[i]->Visible()) space -= FItems[i]->FWidth;
  TLatticeTreeColumn* c = Items(target);
  // The minimum is applied last and wins: with 400 pixels, 330 of them taken, and a minimum of 90,
  // the column gets 90 rather than 70 and the row is wider than the window.
  int32_t width = std::max(std::min(space, c->FMaxWidth), c->FMinWidth);
  if (force || width != c->FWidth) {
    // The width is written directly. SetWidth would refuse it for the auto-size column and would
    // call this method again.
    c->FPreviousWidth = c->FWidth;
    c->FWidth = width;
    UpdatePositions(true);
    if (tree) tree->DoColumnResize(target);
  }
}

// A position past the end of the map gives NoColumn, not an error.
TColumnIndex TLatticeTreeColumns::ColumnAtPosition(TColumnPosition position) const {
  return position < FPositionMap.size() ? FPositionMap[position] : NoColumn;
}

TColumnIndex TLatticeTreeColumns::ColumnAtXWithEdges(TPoint p, bool relative, int32_t& left, int32_t& right) const {
  left = right = 0;
  TBaseLatticeTree* tree = FHeader ? FHeader->Treeview() : nullptr;
  // Points left of or above the area, or below the tree's height, belong to no column; both edges
  // are then 0.
  if (p.X < 0 || p.Y < 0 || (tree && p.Y > tree->Height())) return InvalidColumn;
  // With relative set, the first column starts at the scroll offset, so p is taken as a client
  // point; otherwise as a distance from the start of the row.
  int32_t x = relative && tree ? tree->OffsetX() : 0;
  for (TColumnIndex index : FPositionMap) {
    const TLatticeTreeColumn* c = FItems[static_cast<size_t>(index)].get();
    if (!c->Visible()) continue;
    left = x;
    x += c->FWidth;
    right = x;
    // The comparison is strict, so a column's right edge belongs to the next one: with widths of
    // 100 and 80, x = 99 hits the first column and x = 100 the second.
    if (x > p.X) return index;
  }
  return InvalidColumn;
}

TColumnIndex TLatticeTreeColumns::ColumnAtX(TPoint p, bool relative) const {
  int32_t l = 0, r = 0;
  return ColumnAtXWithEdges(p, relative, l, r);
}

void TLatticeTreeColumns::ColumnEdges(TColumnIndex column, int32_t& left, int32_t& right) const {
  TBaseLatticeTree* tree = FHeader ? FHeader->Treeview() : nullptr;
  // NoColumn and invalid indices stand for the whole client width, which suits a tree without
  // columns.
  if (column == NoColumn || !IsValidColumn(column)) {
    left = 0;
    right = tree ? tree->ClientWidth() : 0;
    return;
  }
  const TLatticeTreeColumn* c = Items(column);
  left = c->FLeft + (tree ? tree->OffsetX() : 0);
  right = left + c->FWidth;
}

TColumnIndex TLatticeTreeColumns::FirstShownColumn() const {
  for (TColumnIndex index : FPositionMap)
    if (FItems[static_cast<size_t>(index)]->Visible()) return index;
  return InvalidColumn;
}

TColumnIndex TLatticeTreeColumns::LastShownColumn() const {
  for (auto it = FPositionMap.rbegin(); it != FPositionMap.rend(); ++it)
    if (FItems[static_cast<size_t>(*it)]->Visible()) return *it;
  return InvalidColumn;
}

// Follows the order on screen, not the index order, and includes hidden columns. ShownColumnAfter
// builds on it to skip those.
TColumnIndex TLatticeTreeColumns::ColumnAfter(TColumnIndex column) const {
  if (!IsValidColumn(column)) return InvalidColumn;
  TColumnPosition p = FItems[static_cast<size_t>(column)]->FPosition;
  return p + 1 < FPositionMap.size() ? FPositionMap[p + 1] : InvalidColumn;
}

TColumnIndex TLatticeTreeColumns::ColumnBefore(TColumnIndex column) const {
  if (!IsValidColumn(column)) return InvalidColumn;
  TColumnPosition p = FItems[static_cast<size_t>(column)]->FPosition;
  return p > 0 && p - 1 < FPositionMap.size() ? FPositionMap[p - 1] : InvalidColumn;
}

TColumnIndex TLatticeTreeColumns::ShownColumnAfter(TColumnIndex column) const {
  // The step comes before the test, so the starting column itself is not returned. Behind the last
  // column the result is negative, which ends the loop before the list is indexed.
  do column = ColumnAfter(column);
  while (column >= 0 && !FItems[static_cast<size_t>(column)]->Visible());
  return column;
}

TColumnIndex TLatticeTreeColumns::ShownColumnBefore(TColumnIndex column) const {
  do column = ColumnBefore(column);
  while (column >= 0 && !FItems[static_cast<size_t>(column)]->Visible());
  return column;
}

std::vector<TLatticeTreeColumn*> TLatticeTreeColumns::ColumnsByPosition() const {
  std::vector<TLatticeTreeColumn*> result;
  for (TColumnIndex index : FPositionMap)
    if (IsValidColumn(index)) result.push_back(FItems[static_cast<size_t>(index)].get());
  return result;
}

std::vector<TLatticeTreeColumn*> TLatticeTreeColumns::ShownColumnsByPosition() const {
  std::vector<TLatticeTreeColumn*> result;
  for (TLatticeTreeColumn* c : ColumnsByPosition())
    if (c->Visible()) result.push_back(c);
  return result;
}

namespace {
// Moves the pixels of area by dx (the part moved out of area is dropped).
void ShiftArea(TCanvas& dc, TRect& area, int32_t dx) {
  // Source and target overlap for small steps, so the pixels go through a bitmap of their own.
  if (area.Width() <= 0 || area.Height() <= 0 || dx == 0) return;
  TBitmap copy(area.Width(), area.Height());
  copy.Canvas().CopyRect(TRect(0, 0, area.Width(), area.Height()), dc, area);
  dc.CopyRect(TRect(area.Left + dx, area.Top, area.Right + dx, area.Bottom), copy.Canvas(),
              TRect(0, 0, area.Width(), area.Height()));
  // Only the left edge follows the move and the right edge stays where it is, so the next step
  // picks up the picture where this one put it.
  area.Left += dx;
}
}  // namespace

// Plays the change on the screen's pixels and sets the real width only at the end. The new width
// is clamped first, so the picture does not run past what SetWidth will accept.
void TLatticeTreeColumns::AnimatedResize(TColumnIndex column, int32_t newWidth) {
  if (!IsValidColumn(column)) return;
  TLatticeTreeColumn* c = Items(column);
  newWidth = std::max(std::min(newWidth, c->FMaxWidth), c->FMinWidth);
  if (newWidth == c->FWidth) return;
  TBaseLatticeTree* tree = FHeader ? FHeader->Treeview() : nullptr;
  // Whole-number division: a difference of 100 gives steps of 3, so 96 pixels are animated and
  // SetWidth brings the last 4. A difference below 32 gives 0 and skips the animation.
  int32_t step = (newWidth - c->FWidth) / 32;
  if (step != 0 && tree && tree->HandleAllocated()) {
    int32_t left = 0, right = 0;
    ColumnEdges(column, left, right);
    TRect header = tree->HeaderRect();
    // Everything right of the column moves. This rectangle is in client coordinates, while the
    // header part is in window coordinates, so each gets its own device context.
    TRect client(right, 0, tree->ClientWidth(), tree->ClientHeight());
    TRect headerPart(header.Left + right, header.Top, header.Right, header.Bottom);
    TCanvas* dc = platform::gui::GetDC(tree->Handle());
    TCanvas* wdc = header.Height() > 0 ? platform::gui::GetWindowDC(tree->Handle()) : nullptr;
    // Used both at the normal end and on an exception, since device contexts taken from a window
    // have to be given back.
    auto release = [&] {
      if (wdc) platform::gui::ReleaseDC(tree->Handle(), wdc);
      if (dc) platform::gui::ReleaseDC(tree->Handle(), dc);
    };
    try {
      if (dc) {
        // When the column grows, one step-wide strip at its edge is blanked. Each shift leaves
        // that strip behind and carries a copy along, so the widening gap is filled with the
        // tree's colour.
        if (step > 0) {
          dc->Brush().SetColor(tree->Color());
          dc->FillRect(TRect(client.Left, client.Top, client.Left + step, client.Bottom));
        } else {
          client.Left += step;
          headerPart.Left += step;
        }
        for (int i = 0; i < 32; ++i) {
          if (wdc) ShiftArea(*wdc, headerPart, step);
          ShiftArea(*dc, client, step);
          // The 32 pauses hold up the calling thread, so the method returns after roughly 32
          // milliseconds or more.
          platform::Sleep(1);
        }
      }
    } catch (...) {
      release();
      throw;
    }
    release();
  }
  // Runs with or without animation. It alone changes the column's state, moves the columns behind
  // it and raises the resize event.
  c->SetWidth(newWidth);
}

int32_t TLatticeTreeColumns::ShownColumnCount() const {
  return static_cast<int32_t>(std::count_if(FItems.begin(), FItems.end(), [](const auto& c) { return c->Visible(); }));
}

// The right edge of the last shown column. It relies on the left edges being current, whereas
// TotalWidth adds up the widths afresh.
int32_t TLatticeTreeColumns::RowWidth() const {
  TColumnIndex last = LastShownColumn();
  if (last < 0) return 0;
  const TLatticeTreeColumn* c = Items(last);
  return c->FLeft + c->FWidth;
}

int32_t TLatticeTreeColumns::ShownWidthMinusOne() const { return TotalWidth() - 1; }

bool TLatticeTreeColumns::SameColumns(const TLatticeTreeColumns& other) const {
  if (Count() != other.Count()) return false;
  // The order on screen counts too: two sets with equal columns in different places are not the
  // same.
  if (FPositionMap != other.FPositionMap) return false;
  for (int32_t i = 0; i < Count(); ++i)
    if (!Items(i)->Equals(*other.Items(i))) return false;
  return true;
}

// The edges are those within the row, without the scroll offset. Hidden and invalid columns give
// false and two zeros.
bool TLatticeTreeColumns::GetColumnBounds(TColumnIndex column, int32_t& left, int32_t& right) const {
  left = right = 0;
  if (!IsValidColumn(column) || !FItems[static_cast<size_t>(column)]->Visible()) return false;
  const TLatticeTreeColumn* c = Items(column);
  left = c->FLeft;
  right = c->FLeft + c->FWidth;
  return true;
}

// Takes an x counted from the start of the row, without scrolling, and looks at no y. Edges are
// filled in on a hit and are 0 otherwise.
TColumnIndex TLatticeTreeColumns::ColumnFromX(int32_t x, int32_t& left, int32_t& right) const {
  if (x < 0) {
    left = right = 0;
    return InvalidColumn;
  }
  int32_t l = 0;
  for (TColumnIndex index : FPositionMap) {
    const TLatticeTreeColumn* c = FItems[static_cast<size_t>(index)].get();
    if (!c->Visible()) continue;
    int32_t r = l + c->FWidth;
    if (x < r) {
      left = l;
      right = r;
      return index;
    }
    l = r;
  }
  left = right = 0;
  return InvalidColumn;
}

TColumnIndex TLatticeTreeColumns::GetFirstVisibleColumn() const { return FirstShownColumn(); }

// A negative column starts the walk at the first shown one, so a loop can begin without a special
// first call.
TColumnIndex TLatticeTreeColumns::GetNextVisibleColumn(TColumnIndex column) const {
  return column < 0 ? FirstShownColumn() : ShownColumnAfter(column);
}

TColumnIndex TLatticeTreeColumns::GetLastVisibleColumn() const { return LastShownColumn(); }

int32_t TLatticeTreeColumns::TotalWidth() const {
  int32_t w = 0;
  for (const auto& c : FItems)
    if (c->Visible()) w += c->FWidth;
  return w;
}

void TLatticeTreeColumns::LoadFromStream(platform::TStream& s, int32_t version) {
  // The old columns are given up before anything is read, so a failed load leaves an empty list
  // and not the former one.
  Clear();
  int32_t count = ReadInt(s);
  if (count <= 0) {
    if (count < 0) Corrupt();
    return;
  }
  // Every record takes at least 12 integers and its map entry 1 more.
  if (static_cast<int64_t>(count) * 13 * 4 > s.Size() - s.Position()) Corrupt();
  // Each setter in the column's loader reports a change. The open update keeps those reports from
  // fitting the map or auto-sizing on a half-read set.
  BeginUpdate();
  try {
    for (int32_t i = 0; i < count; ++i) {
      // The column joins the list before it is read, so that its index can be found by the setters
      // it calls.
      FItems.push_back(std::make_unique<TLatticeTreeColumn>(this));
      FItems.back()->LoadFromStream(s, version);
    }
    std::vector<TColumnIndex> map(static_cast<size_t>(count));
    std::vector<bool> used(static_cast<size_t>(count), false);
    // The map must name each column exactly once. A repeated or out-of-range entry would leave
    // some column without a place, so it counts as damage.
    for (TColumnIndex& e : map) {
      e = ReadInt(s);
      if (e < 0 || e >= count || used[static_cast<size_t>(e)]) Corrupt();
      used[static_cast<size_t>(e)] = true;
    }
    FPositionMap = map;
  } catch (...) {
    // A failure part-way leaves no half-read columns behind, and the update is closed before the
    // error goes on.
    FItems.clear();
    FPositionMap.clear();
    --FUpdateCount;
    throw;
  }
  // The count is lowered directly, because EndUpdate would start ItemChanged with its auto-sizing;
  // the map is already complete here and needs no repair.
  --FUpdateCount;
  FNeedPositionsFix = false;
  UpdatePositions(true);
  if (FHeader && FHeader->FMainColumn < 0) FHeader->FMainColumn = 0;
}

// Writes the count, the columns in index order and then one map entry per column. An empty list is
// just the number 0, which is where LoadFromStream stops as well.
void TLatticeTreeColumns::SaveToStream(platform::TStream& s) const {
  WriteInt(s, Count());
  if (Count() <= 0) return;
  for (const auto& c : FItems) c->SaveToStream(s);
  for (TColumnIndex e : FPositionMap) WriteInt(s, e);
}

void TLatticeTreeColumns::Assign(const TLatticeTreeColumns& source) {
  if (&source == this) return;
  Clear();
  // With an update open, SetPosition in each column's Assign makes no move, and the source's map
  // can be taken over whole afterwards.
  BeginUpdate();
  for (const auto& sc : source.FItems) {
    FItems.push_back(std::make_unique<TLatticeTreeColumn>(this));
    TLatticeTreeColumn* c = FItems.back().get();
    // Copied here because the column's own Assign does not carry it.
    c->FSortingDigitCount = sc->FSortingDigitCount;
    c->Assign(*sc);
  }
  FPositionMap = source.FPositionMap;
  --FUpdateCount;
  // Brings positions and left edges in line with the copied map; the update was closed directly,
  // so EndUpdate has not done it.
  UpdatePositions(true);
}

// ---- Header ------------------------------------------------------------------------------

TLTHeader::TLTHeader(TBaseLatticeTree* owner)
    : FOwner(owner),
      FColumns(std::make_unique<TLatticeTreeColumns>(this)),
      FDragImage(std::make_unique<TLTDragImage>(owner)),
      FFont(std::make_unique<TFont>()) {
  // Any change to the font object repaints the header, including one made straight on the object
  // and not through SetFont.
  FFont->OnChange = [this](TObject*) { Invalidate(); };
  FDragImage->SetTransparency(140);
  FDragImage->SetPreBlendBias(-50);
  FDragImage->SetPostBlendBias(0);
  FDragImage->SetFade(false);
}

TLTHeader::~TLTHeader() {
  // Taken off first, so that the font cannot call back into a header that is being destroyed.
  FFont->OnChange = nullptr;
  // Clear writes to fields of this header, so it is run while they still exist.
  FColumns->Clear();
}

namespace {
bool TreeLoading(const TBaseLatticeTree* tree) { return tree && tree->Loading(); }
}  // namespace

void TLTHeader::SetMainColumn(TColumnIndex value) {
  bool loading = TreeLoading(FOwner) || (FStates & hsLoading);
  // During loading the columns may still be missing and the value cannot be checked, so it is
  // stored as it is. FixMainColumn can bring it into range afterwards.
  if (loading) {
    FMainColumn = value;
    return;
  }
  if (FColumns->Count() > 0) value = std::clamp(value, 0, FColumns->Count() - 1);
  if (value == FMainColumn) return;
  FMainColumn = value;
  if (!FOwner) return;
  FOwner->MainColumnChanged();
  // Without extended focus the focused column follows the main column.
  if (!(FOwner->TreeOptions().SelectionOptions() & toExtendedFocus)) FOwner->SetFocusedColumn(MainColumn());
  FOwner->Invalidate();
}

void TLTHeader::SetOptions(TLTHeaderOptions value) {
  if (value == FOptions) return;
  TLTHeaderOptions old = FOptions;
  FOptions = value;
  TLTHeaderOptions added = value & ~old;
  // The cursor is copied once, when the option is switched on; the mouse handling asks the tree
  // again each time it is needed.
  if ((added & hoParentCursor) && FOwner) FCursor = FOwner->Cursor();
  bool live = FOwner && FOwner->HandleAllocated();
  // Comes before the test for a window, because auto-sizing can also work from the control's set
  // width.
  if (((old ^ value) & hoAutoResize) && FColumns->Count() > 0) {
    FColumns->AdjustAutoSize(InvalidColumn);
    if (live && (added & hoAutoResize)) FOwner->Invalidate();
  }
  if (TreeLoading(FOwner) || !live) return;
  // Showing or hiding the header changes how much of the window is client area, so the frame has
  // to be worked out anew before the repaint.
  if ((old ^ value) & hoVisible) RecalculateHeader();
  Invalidate();
  FOwner->Invalidate();
}

void TLTHeader::SetHeight(uint32_t value) {
  FHeight = value;
  if (!TreeLoading(FOwner)) RecalculateHeader();
}

void TLTHeader::SetSortColumn(TColumnIndex value) {
  if (TreeLoading(FOwner) || (FStates & hsLoading)) {
    FSortColumn = value;
    return;
  }
  // NoColumn is a permitted value and means unsorted; anything above the last index is lowered to
  // it.
  value = std::clamp(value, NoColumn, FColumns->Count() - 1);
  if (value == FSortColumn) return;
  // Both the old and the new sort column are repainted, since each looks different after the
  // change.
  if (FColumns->IsValidColumn(FSortColumn)) Invalidate(FColumns->Items(FSortColumn));
  FSortColumn = value;
  if (FColumns->IsValidColumn(FSortColumn)) Invalidate(FColumns->Items(FSortColumn));
  // The tree is sorted at once only with auto-sort on and no update open.
  if (FOwner && (FOwner->TreeOptions().AutoOptions() & toAutoSort) && FOwner->UpdateCount() == 0)
    FOwner->SortTree(FSortColumn, FSortDirection, true);
}

void TLTHeader::SetSortDirection(TSortDirection value) {
  if (value == FSortDirection) return;
  FSortDirection = value;
  Invalidate();
  if (FOwner && !TreeLoading(FOwner) && (FOwner->TreeOptions().AutoOptions() & toAutoSort) &&
      FOwner->UpdateCount() == 0)
    FOwner->SortTree(FSortColumn, FSortDirection, true);
}

void TLTHeader::SetAutoSizeIndex(TColumnIndex value) {
  // The index is stored unchecked; AdjustAutoSize falls back to the last column when it is not
  // valid.
  FAutoSizeIndex = value;
  if (FOptions & hoAutoResize) FColumns->AdjustAutoSize(InvalidColumn);
}

void TLTHeader::SetBackground(TColor value) {
  if (value == FBackground) return;
  FBackground = value;
  Invalidate();
}

void TLTHeader::SetStyle(TLTHeaderStyle value) {
  if (value == FStyle) return;
  FStyle = value;
  if (!TreeLoading(FOwner)) Invalidate();
}

void TLTHeader::SetFont(const TFont& value) {
  FFont->Assign(value);
  // A font of its own ends the link to the tree's font; otherwise the next CM_PARENTFONTCHANGED
  // would overwrite it.
  FParentFont = false;
}

void TLTHeader::SetParentFont(bool value) {
  if (value == FParentFont) return;
  FParentFont = value;
  // Switching the link on takes the tree's font immediately. Switching it off keeps the font as it
  // is.
  if (FParentFont && FOwner) FFont->Assign(FOwner->Font());
}

void TLTHeader::SetImages(TImageList* value) {
  if (value == FImages) return;
  FImages = value;
  if (!TreeLoading(FOwner)) Invalidate();
}

void TLTHeader::SetCursor(int16_t value) {
  FCursor = value;
  // A cursor set by hand replaces the tree's. The option is cleared directly, without going
  // through SetOptions.
  FOptions &= ~hoParentCursor;
  if (FOwner) FOwner->Invalidate();
}

void TLTHeader::Assign(const TLTHeader& source) {
  if (&source == this) return;
  SetAutoSizeIndex(source.FAutoSizeIndex);
  SetBackground(source.FBackground);
  // The columns come before the main and sort columns, whose setters clamp to the number of
  // columns present.
  FColumns->Assign(*source.FColumns);
  FFont->Assign(*source.FFont);
  SetHeight(source.FHeight);
  SetImages(source.FImages);
  SetMainColumn(source.FMainColumn);
  SetOptions(source.FOptions);
  // Set directly, and the font was assigned without SetFont, so the source's flag arrives
  // unchanged together with the source's font.
  FParentFont = source.FParentFont;
  FPopupMenu = source.FPopupMenu;
  SetSortColumn(source.FSortColumn);
  SetSortDirection(source.FSortDirection);
  SetStyle(source.FStyle);
}

// Repaints the whole header, or one column's cell when one is given. Without a visible header and
// a window there is nothing to do.
void TLTHeader::Invalidate(const TLatticeTreeColumn* column, bool extendToBorder) {
  if (!(FOptions & hoVisible) || !FOwner || !FOwner->HandleAllocated()) return;
  TRect h = FOwner->HeaderRect();
  if (h.IsEmpty()) return;
  TRect r = h;
  if (column) {
    // The column's rectangle knows nothing of scrolling, so the offset is added to both sides;
    // extendToBorder then stretches it over all that lies to the right.
    r = column->GetRect();
    r.Left += FOwner->OffsetX();
    r.Right += FOwner->OffsetX();
    if (extendToBorder) r.Right = h.Right;
  }
  // Window coordinates to client coordinates: the header lies above row 0.
  r.Left -= h.Left;
  // A header from 2 to 22 in the window gets a top of -20 and a bottom of 0, just above the client
  // area's first row.
  r.Right -= h.Left;
  r.Top -= h.Bottom;
  r.Bottom -= h.Bottom;
  RedrawWindow(FOwner->Handle(), &r, nullptr,
               RDW_INVALIDATE | RDW_VALIDATE | RDW_NOINTERNALPAINT | RDW_NOERASE | RDW_NOCHILDREN | RDW_FRAME);
}

void TLTHeader::SetPopupMenu(platform::gui::TPopupMenu* value) {
  FPopupMenu = value;
  // Asks the menu to tell the tree when it is destroyed, since the header only keeps a plain
  // pointer to it.
  if (value && FOwner) value->FreeNotification(FOwner);
}

void TLTHeader::RecalculateHeader() {
  if (!FOwner || !FOwner->HandleAllocated()) return;
  // Nothing is moved or resized. SWP_FRAMECHANGED makes Windows send WM_NCCALCSIZE, in which the
  // client area is worked out again.
  SetWindowPos(FOwner->Handle(), 0, 0, 0, 0, 0,
               SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

// Expects a client point. The header lies above the client area, so its rows have negative y: a
// height of 20 covers -20 to -1.
bool TLTHeader::InHeader(TPoint p) const {
  return p.Y < 0 && p.Y >= -static_cast<int32_t>(FHeight) && p.X >= 0 && FOwner &&
         p.X < std::max(FOwner->ClientWidth(), 0);
}

// More than a test: it also sets the sizing column and the anchor, or resets the sizing column
// when no edge is hit. Mouse handling and the cursor choice both rely on it.
bool TLTHeader::DetermineSplitterIndex(TPoint p) {
  FColumns->SizingColumn = NoColumn;
  if (FColumns->Count() == 0) return false;
  // Starts at the right end of the shown columns and goes left, so that of two edges close
  // together the right one is found first. A column pulled down to no width can thus be opened
  // again.
  int32_t edge = (FOwner ? FOwner->OffsetX() : 0) + FColumns->TotalWidth();
  const auto& map = FColumns->PositionMap();
  for (auto it = map.rbegin(); it != map.rend(); ++it) {
    TLatticeTreeColumn* c = FColumns->Items(*it);
    if (!c->Visible()) continue;
    // The zone is not symmetrical: for an edge at 250 it runs from 248 to 254.
    if (p.X > edge - 3 && p.X < edge + 5) {
      // A column that may not be sized ends the search; the edge is not passed on to a neighbour.
      if (!(c->Options() & coResizable)) return false;
      FColumns->SizingColumn = *it;
      // The anchor is the column's left edge in client coordinates, so a later mouse x minus the
      // anchor is the new width: edge 250 and width 100 give 150, and a mouse at 180 gives 30.
      FSizingAnchor = edge - c->Width();
      return true;
    }
    edge -= c->Width();
  }
  return false;
}

// Looks only at x, so callers that need the pointer to be in the header row test InHeader as well.
TColumnIndex TLTHeader::GetColumnAtPoint(TPoint p) {
  const auto& map = FColumns->PositionMap();
  for (auto it = map.rbegin(); it != map.rend(); ++it) {
    int32_t left = 0, right = 0;
    if (!FColumns->Items(*it)->Visible()) continue;
    FColumns->ColumnEdges(*it, left, right);
    if (p.X >= left && p.X < right) return *it;
  }
  return NoColumn;
}

void TLTHeader::AutoFitColumns(bool animated) {
  if (!FOwner) return;
  // Works on a list taken beforehand, so the width changes do not disturb the walk. Hidden columns
  // and those that may not be sized are passed over.
  for (TLatticeTreeColumn* c : FColumns->ColumnsByPosition()) {
    if (!(c->Options() & coVisible) || !(c->Options() & coResizable)) continue;
    int32_t width = FOwner->GetMaxColumnWidth(c->Index());
    if (animated)
      FColumns->AnimatedResize(c->Index(), width);
    else
      c->SetWidth(width);
  }
}

void TLTHeader::RestoreColumns() {
  auto columns = FColumns->ColumnsByPosition();
  for (auto it = columns.rbegin(); it != columns.rend(); ++it)
    if (((*it)->Options() & coVisible) && ((*it)->Options() & coResizable)) (*it)->RestoreLastWidth();
}

void TLTHeader::SpringColumns() {
  if (!FOwner) return;
  TRect h = FOwner->HeaderRect();
  int32_t width = h.IsEmpty() ? FOwner->ClientWidth() : h.Width();
  // The first call finds no earlier width and only records the present one.
  if ((FOptions & hoAutoSpring) && FLastWidth != 0) {
    float difference = static_cast<float>(width - FLastWidth);
    float sign = difference >= 0 ? 1.0f : -1.0f;
    std::vector<TLatticeTreeColumn*> springs;
    for (int32_t i = 0; i < FColumns->Count(); ++i)
      if (FColumns->Items(i)->Options() & coAutoSpring) springs.push_back(FColumns->Items(i));
    if (difference != 0 && !springs.empty()) {
      float remaining = std::abs(difference);
      // The change in width is shared equally. Growing from 500 to 510 with three spring columns
      // gives each 3.33 pixels.
      float share = remaining / static_cast<float>(springs.size());
      for (TLatticeTreeColumn* c : springs) {
        // Widths are whole pixels, so the fraction is kept in the column for the next time. With a
        // share of 3.33 the column grows by 3 and keeps 0.33; after the same growth again it has
        // 3.67, grows by 3 and keeps 0.67.
        float rest = c->FSpringRest + share;
        if (rest >= 1) c->SetWidth(c->Width() + static_cast<int32_t>(sign * std::trunc(rest)));
        c->FSpringRest = rest - std::trunc(rest);
        remaining -= share;
        if (remaining < 0) break;
      }
    }
  }
  // Recorded on each call, with or without spring columns, so the next difference is counted from
  // this width.
  FLastWidth = width;
}

void TLTHeader::ChangeScale(int32_t m, int32_t d) {
  // The product is formed in 64 bits before dividing: size 10 scaled by 144 over 96 gives 15. A
  // divisor of 0 leaves the font alone.
  if (d != 0) FFont->SetSize(static_cast<int32_t>(static_cast<int64_t>(FFont->Size()) * m / d));
}

// Brings a main column that was stored unchecked during loading into the range of the columns that
// now exist.
void TLTHeader::FixMainColumn() {
  if (FColumns->Count() > 0) FMainColumn = std::clamp(FMainColumn, 0, FColumns->Count() - 1);
}

TShiftState TLTHeader::GetShiftState() const {
  TShiftState s = 0;
  // GetKeyState sets the highest bit while a key is down, which makes the result negative.
  if (GetKeyState(VK_SHIFT) < 0) s |= ssShift;
  if (GetKeyState(VK_MENU) < 0) s |= ssAlt;
  if (GetKeyState(VK_CONTROL) < 0) s |= ssCtrl;
  return s;
}

void TLTHeader::HandleClick(TPoint p, TMouseButton button, bool force, bool isDoubleClick) {
  TColumnIndex column = GetColumnAtPoint(p);
  // A left click needs the release over the column that was pressed. Force drops this condition
  // for double clicks and for the right and middle buttons.
  if (column >= 0 && (FColumns->Items(column)->Options() & coAllowClick) &&
      (force || column == FColumns->PressedColumn)) {
    FColumns->ClickedColumn = column;
    TShiftState shift = GetShiftState();
    if (isDoubleClick) shift |= ssDouble;
    // Events get y counted from the top of the header: with a height of 20, a client y of -12
    // becomes 8. The same sum appears at the other header events.
    if (FOwner) FOwner->DoHeaderClick(column, button, shift, p.X, p.Y + static_cast<int32_t>(FHeight));
    Invalidate(FColumns->Items(column));
  } else {
    // Reset on a miss, because the double-click case reads ClickedColumn afterwards to decide
    // whether to raise its event.
    FColumns->ClickedColumn = NoColumn;
  }
}

void TLTHeader::CancelInteraction() {
  // Ends a drag without moving the column, or a sizing where it is.
  ReleaseCapture();
  if (FStates & hsDragging) FDragImage->EndDrag();
  // A drag that is still pending has no image to end, but its target is reset like that of a
  // running one.
  if (FStates & (hsDragging | hsDragPending)) {
    FColumns->DropTarget = NoColumn;
    Invalidate();
  }
  FStates &= ~(hsDragging | hsDragPending | hsResizing | hsResizePending);
}

void TLTHeader::EndInteraction() {
  // The cells are repainted while their indices are still known; after the reset below they could
  // no longer be found.
  if (FColumns->IsValidColumn(FColumns->SizingColumn)) Invalidate(FColumns->Items(FColumns->SizingColumn));
  if (FColumns->IsValidColumn(FColumns->PressedColumn)) Invalidate(FColumns->Items(FColumns->PressedColumn));
  FColumns->SizingColumn = NoColumn;
  FColumns->PressedColumn = NoColumn;
  FStates &= ~(hsDragging | hsDragPending | hsResizing | hsResizePending);
}

LRESULT TLTHeader::CursorRoutine(TPoint screen, bool& handled) {
  if (!FOwner || !FOwner->HandleAllocated()) return -1;
  TPoint p = screen;
  ScreenToClient(FOwner->Handle(), p);
  if (InHeader(p)) {
    TColumnIndex column = GetColumnAtPoint(p);
    TRect b = column >= 0 ? FColumns->Items(column)->SearchButtonRect() : TRect();
    TRect h = FOwner->HeaderRect();
    // Turns the client point into a window point to match the button's rectangle: with a header
    // from 2 to 22, a client y of -12 becomes 10.
    TPoint bp{p.X + h.Left, p.Y + h.Bottom};
    if (!b.IsEmpty() && bp.X >= b.Left && bp.X < b.Right && bp.Y >= b.Top && bp.Y < b.Bottom) {
      Screen()->ApplyCursor(FOwner->Handle(), crHandPoint);
      handled = false;
    } else if (column >= 0) {
      handled = true;
    } else if (!handled) {
      Screen()->ApplyCursor(FOwner->Handle(), crDefault);
    }
  } else if (FStates & (hsDragging | hsDragPending)) {
    Screen()->ApplyCursor(FOwner->Handle(), crDrag);
  }
  return -1;
}

void TLTHeader::StartColumnDragImage(TColumnIndex column, TPoint dragStart) {
  if (!FOwner || !FOwner->HandleAllocated() || !FColumns->IsValidColumn(column)) return;
  const TLatticeTreeColumn* c = FColumns->Items(column);
  TRect h = FOwner->HeaderRect();
  auto height = static_cast<int32_t>(FHeight);
  // The header row painted shifted so that the column lands at the origin.
  TBitmap picture(c->Width() + h.Left, height);
  picture.SetPixelFormat(TPixelFormat::pf32bit);
  picture.Canvas().Brush().SetColor(clBtnFace);
  picture.Canvas().FillRect(TRect(0, 0, picture.Width(), height));
  // The whole header row is painted once into a bitmap of its own, and the dragged column's slice
  // is then copied from it, so the image looks just like the cell.
  TBitmap row(std::max(1, FColumns->TotalWidth() + h.Left), height);
  FColumns->PaintHeader(row.Canvas(), TRect(0, 0, row.Width(), height), 0);
  picture.Canvas().CopyRect(TRect(0, 0, c->Width(), height), row.Canvas(),
                            TRect(h.Left + c->Left(), 0, h.Left + c->Left() + c->Width(), height));
  // The picture starts where the cell is on screen: at the scrolled left edge and one header
  // height above the client area.
  TPoint position{c->Left() + FOwner->OffsetX(), -height};
  ClientToScreen(FOwner->Handle(), position);
  FDragImage->SetMoveRestriction((FOptions & hoRestrictDrag) ? TLTDragMoveRestriction::dmrHorizontalOnly
                                                             : TLTDragMoveRestriction::dmrNone);
  FDragImage->PrepareDrag(picture, position, dragStart, nullptr);
  FDragImage->ShowDragImage();
}

void TLTHeader::DragTo(TPoint screen) {
  if (!FOwner || !FOwner->HandleAllocated()) return;
  if (FDragImage->WillMove(screen)) FDragImage->DragTo(screen, false);
  TPoint p = screen;
  ScreenToClient(FOwner->Handle(), p);
  TColumnIndex target = GetColumnAtPoint(p);
  // Off the columns the last target stays in force, so a drop there still uses it. Only x matters,
  // since GetColumnAtPoint ignores y.
  if (target < 0) return;
  int32_t left = 0, right = 0;
  FColumns->ColumnEdges(target, left, right);
  // The middle of the target column decides whether the drop goes in front of it or behind it.
  bool before = p.X < (left + right) / 2;
  // Repaints only when the target or the side changes, and not for each mouse move.
  if (target != FColumns->DropTarget || before != FColumns->DropBefore) {
    if (FColumns->IsValidColumn(FColumns->DropTarget)) Invalidate(FColumns->Items(FColumns->DropTarget));
    FColumns->DropBefore = before;
    FColumns->DropTarget = target;
    Invalidate(FColumns->Items(target));
  }
}

void TLTHeader::DropColumn() {
  TLatticeTreeColumn* dragged = FColumns->Items(FColumns->DragIndex);
  int32_t old = static_cast<int32_t>(dragged->Position());
  int32_t target = static_cast<int32_t>(FColumns->Items(FColumns->DropTarget)->Position());
  // SetPosition takes the dragged column out first, which moves the columns behind it one place
  // left. From position 1 to a target at 3, "before" gives 2 and "behind" gives 3; from 3 to a
  // target at 1, "before" gives 1 and "behind" gives 2.
  int32_t position = FColumns->DropBefore ? (old < target ? std::max(target - 1, 0) : target)
                                          : (old < target ? target : target + 1);
  dragged->SetPosition(static_cast<TColumnPosition>(position));
  if (FOwner && FOwner->OnHeaderDragged) FOwner->OnHeaderDragged(this, FColumns->DragIndex, old);
}

bool TLTHeader::HandleHeaderMouseMove(TMessage& m) {
  if (!FOwner) return false;
  TPoint p = SmallPointToPoint(m.LParam);
  TPoint screen = p;
  if (FOwner->HandleAllocated()) ClientToScreen(FOwner->Handle(), screen);
  // The mouse is captured during a drag, so the cursor is brought up to date from here when the
  // option asks for it.
  if ((FOwner->TreeOptions().MiscOptions() & toShowCursorWhenDragging) && (FStates & (hsDragging | hsDragPending))) {
    bool handled = false;
    CursorRoutine(screen, handled);
  }
  // The first move turns a pending sizing into a real one; unlike a drag, it has no minimum
  // distance.
  if (FStates & hsResizePending) {
    FOwner->StopHeaderTimer();
    FStates = (FStates & ~hsResizePending) | hsResizing;
  }
  // The width is the distance from the column's left edge. SetWidth brings it into range, so a
  // pointer left of that edge gives the minimum.
  if (FStates & hsResizing) {
    if (FColumns->IsValidColumn(FColumns->SizingColumn))
      FColumns->Items(FColumns->SizingColumn)->SetWidth(p.X - FSizingAnchor);
    m.Result = 0;
    return true;
  }
  if (FStates & hsDragPending) {
    if (!(FOptions & hoDrag)) return false;
    TPoint start = FDragStart;
    TColumnIndex column = NoColumn;
    // The column is found again from the point where the button went down, not from where the
    // pointer is now.
    if (FOwner->HandleAllocated()) {
      TPoint c = start;
      ScreenToClient(FOwner->Handle(), c);
      column = GetColumnAtPoint(c);
    }
    bool allowed = true;
    // The handler is asked before the distance test, so it can be called on several moves before
    // the drag begins. A refusal leaves the drag pending.
    if (FOwner->OnHeaderDragging) FOwner->OnHeaderDragging(this, column, allowed);
    if (!allowed) return false;
    // A movement within the system's drag distance in both directions still counts as a click.
    if (std::abs(screen.X - start.X) <= GetSystemMetrics(SM_CXDRAG) &&
        std::abs(screen.Y - start.Y) <= GetSystemMetrics(SM_CYDRAG))
      return false;
    FOwner->StopHeaderTimer();
    if (FColumns->IsValidColumn(FColumns->PressedColumn)) Invalidate(FColumns->Items(FColumns->PressedColumn));
    // With no pressed column left, releasing the button after a drag does not raise a click.
    FColumns->PressedColumn = NoColumn;
    FColumns->HotColumn = NoColumn;
    FColumns->DropTarget = NoColumn;
    FColumns->DragIndex = column;
    FStates = (FStates & ~hsDragPending) | hsDragging;
    StartColumnDragImage(column, start);
  }
  // Also reached on the very move that starts the drag, so a target is found straight away.
  if (FStates & hsDragging) {
    DragTo(screen);
    m.Result = 0;
    return true;
  }
  return false;
}

// True means the header has dealt with the message and set its result; false leaves it to the
// caller, also in cases where the header has done something with it.
bool TLTHeader::HandleMessage(TMessage& m) {
  if (!FOwner) return false;
  // Non-client mouse messages carry screen coordinates, WM_MOUSEMOVE and WM_LBUTTONUP client ones.
  // This returns the screen point and fills in the client point for the non-client kind.
  auto headerPoint = [&](TPoint& client) {
    TPoint p = SmallPointToPoint(m.LParam);
    client = p;
    if (FOwner->HandleAllocated()) ScreenToClient(FOwner->Handle(), client);
    return p;
  };
  int32_t height = static_cast<int32_t>(FHeight);
  switch (m.Msg) {
    case WM_SIZE:
      // The client width is not settled while the window is being created, so auto-sizing is left
      // out then.
      if ((FOptions & hoAutoResize) && !FOwner->HasState(tsWindowCreating)) {
        FColumns->AdjustAutoSize(InvalidColumn);
        Invalidate();
      }
      return false;
    case WM_KEYDOWN:
      // Escape shares the code for losing the focus: it is used up only when there is a drag or
      // sizing to cancel, and otherwise goes on to the tree.
      if (m.WParam != VK_ESCAPE) return false;
      [[fallthrough]];
    case WM_KILLFOCUS:
      if (FStates & (hsDragging | hsDragPending | hsResizing | hsResizePending)) {
        CancelInteraction();
        m.Result = 0;
        return true;
      }
      return false;
    case WM_SETCURSOR: {
      if (FStates & (hsDragging | hsDragPending | hsResizing | hsResizePending)) {
        // A result of 1 tells Windows that the cursor has been chosen, which keeps the drag or
        // sizing cursor from being replaced.
        m.Result = 1;
        return true;
      }
      if (!FOwner->HandleAllocated()) return false;
      TPoint p;
      GetCursorPos(p);
      ScreenToClient(FOwner->Handle(), p);
      if (!InHeader(p) || !(FOptions & hoColumnResize)) return false;
      TCursor cursor = FCursor;
      TPoint hp{p.X, p.Y + height};
      if (DetermineSplitterIndex(hp))
        cursor = crHeaderSplit;
      else if (FOptions & hoParentCursor)
        cursor = FOwner->Cursor();
      // The handler sees the cursor chosen so far and can change it. If crDefault comes out, the
      // choice is left to the normal handling.
      if (FOwner->OnGetHeaderCursor) FOwner->OnGetHeaderCursor(this, cursor);
      if (cursor == crDefault) return false;
      Screen()->ApplyCursor(FOwner->Handle(), cursor);
      m.Result = 1;
      return true;
    }
    case WM_NCMOUSEMOVE: {
      TPoint client;
      TPoint screen = headerPoint(client);
      bool handled = false;
      m.Result = CursorRoutine(screen, handled);
      if (FOwner->OnHeaderMouseMove) FOwner->OnHeaderMouseMove(this, GetShiftState(), client.X, client.Y + height);
      if (InHeader(client)) {
        TColumnIndex hot = GetColumnAtPoint(client);
        // Old and new hot cells are repainted only when the pointer changes columns.
        if (hot != FColumns->HotColumn) {
          if (FColumns->IsValidColumn(FColumns->HotColumn)) Invalidate(FColumns->Items(FColumns->HotColumn));
          FColumns->HotColumn = hot;
          if (FColumns->IsValidColumn(hot)) Invalidate(FColumns->Items(hot));
        } else if (FColumns->PressedColumn < 0 || FColumns->HotColumn == FColumns->PressedColumn) {
          return false;
        }
        // Once the pointer leaves the header no more of these messages arrive, so a timer has to
        // notice it and reset the hot cell.
        FOwner->StartHeaderTimer();
      }
      return false;
    }
    case platform::WM_TIMER:
      if (m.WParam != HeaderTimer) return false;
      {
        TPoint p;
        GetCursorPos(p);
        if (FOwner->HandleAllocated()) ScreenToClient(FOwner->Handle(), p);
        // Resets the cells when the pointer has left the header, or when a pressed column is no
        // longer the hot one.
        if (!InHeader(p) || (FColumns->PressedColumn >= 0 && FColumns->HotColumn != FColumns->PressedColumn)) {
          FOwner->StopHeaderTimer();
          FColumns->HotColumn = FColumns->PressedColumn = FColumns->ClickedColumn = NoColumn;
          Invalidate();
        }
      }
      m.Result = 0;
      return true;
    case WM_NCLBUTTONDOWN: {
      TPoint client;
      TPoint screen = headerPoint(client);
      FOwner->StopHeaderTimers();
      // Kept in screen coordinates; a drag later measures its distance from here and finds its
      // column again from this point.
      FDragStart = screen;
      if (!InHeader(client)) return false;
      if (FOwner->OnHeaderMouseDown)
        FOwner->OnHeaderMouseDown(this, TMouseButton::mbLeft, GetShiftState(), client.X, client.Y + height);
      TPoint hp{client.X, client.Y + height};
      // Edges are tested before columns, so a press within the sizing zone starts a sizing and
      // does not press the cell beneath.
      if ((FOptions & hoColumnResize) && DetermineSplitterIndex(hp)) {
        FColumns->HotColumn = NoColumn;
        FSizeStart = hp;
        FStates |= hsResizePending;
      } else {
        TColumnIndex column = GetColumnAtPoint(client);
        if (column < 0) return false;
        TLatticeTreeColumn* c = FColumns->Items(column);
        // A column that takes no clicks or is disabled is not pressed, and so cannot be dragged
        // either, whatever its drag option says.
        if (!(c->Options() & coAllowClick) || !(c->Options() & coEnabled)) return false;
        if (FColumns->IsValidColumn(FColumns->PressedColumn)) Invalidate(FColumns->Items(FColumns->PressedColumn));
        FColumns->PressedColumn = column;
        Invalidate(c);
        if ((FOptions & hoDrag) && (c->Options() & coDraggable)) FStates |= hsDragPending;
      }
      // The header is outside the client area. With the mouse captured, moves and the release
      // arrive as client messages even when the pointer leaves the window.
      if (FOwner->HandleAllocated()) SetCapture(FOwner->Handle());
      m.Result = 0;
      return true;
    }
    case WM_MOUSEMOVE:
      if (!(FStates & (hsDragging | hsDragPending | hsResizing | hsResizePending))) return false;
      return HandleHeaderMouseMove(m);
    case WM_NCLBUTTONUP:
    case WM_LBUTTONUP: {
      bool nonClient = m.Msg == WM_NCLBUTTONUP;
      TPoint client, screen;
      // The release can come in either form: non-client with screen coordinates, or, after a
      // capture, as a client message. Both points are worked out for the code below.
      if (nonClient) {
        screen = headerPoint(client);
      } else {
        client = SmallPointToPoint(m.LParam);
        screen = client;
        if (FOwner->HandleAllocated()) ClientToScreen(FOwner->Handle(), screen);
      }
      bool interacting = (FStates & (hsDragging | hsDragPending | hsResizing | hsResizePending)) != 0;
      if (interacting) {
        ReleaseCapture();
        if (FStates & hsDragging) {
          TRect window;
          bool inside = false;
          if (FOwner->HandleAllocated()) {
            GetWindowRect(FOwner->Handle(), window);
            inside = screen.X >= window.Left && screen.X < window.Right && screen.Y >= window.Top &&
                     screen.Y < window.Bottom;
          }
          // Three outcomes: with no target the column counts as dragged out; with another column
          // as target and the pointer inside the window it is moved; with such a target but the
          // pointer outside it again counts as dragged out. Dropping on itself does nothing.
          if (FColumns->DropTarget < 0) {
            if (FOwner->OnHeaderDraggedOut) FOwner->OnHeaderDraggedOut(this, FColumns->DragIndex, screen);
          } else if (FColumns->DropTarget != FColumns->DragIndex && inside) {
            DropColumn();
          } else if (FColumns->DropTarget != FColumns->DragIndex) {
            if (FOwner->OnHeaderDraggedOut) FOwner->OnHeaderDraggedOut(this, FColumns->DragIndex, screen);
          }
          FColumns->DropTarget = NoColumn;
          FDragImage->EndDrag();
          Invalidate();
          // A finished drag returns here, before the code for clicks.
          EndInteraction();
          m.Result = 0;
          return true;
        }
      }
      bool dragOrSizeWasPending = interacting;
      if (FColumns->PressedColumn >= 0) {
        // Released on the pressed column's search button: its search box opens.
        TLatticeTreeColumn* pressed = FColumns->Items(FColumns->PressedColumn);
        if (nonClient && (pressed->Options() & coShowSearchBtn)) {
          TRect b = pressed->SearchButtonRect();
          TRect h = FOwner->HeaderRect();
          TPoint bp{client.X + h.Left, client.Y + height + h.Top};
          if (!b.IsEmpty() && bp.X >= b.Left && bp.X < b.Right && bp.Y >= b.Top && bp.Y < b.Bottom)
            FOwner->ShowSearchBox(FColumns->PressedColumn);
        }
        // A pressed cell clicks when the mouse is released over it.
        HandleClick(client, TMouseButton::mbLeft, false, false);
        if (nonClient || dragOrSizeWasPending) {
          if (FOwner->OnHeaderMouseUp)
            FOwner->OnHeaderMouseUp(this, TMouseButton::mbLeft, GetShiftState(), client.X,
                                    nonClient ? client.Y + height : client.Y);
        }
      }
      // Comes after the click handling, which still needs to know the pressed column.
      EndInteraction();
      if (interacting) {
        m.Result = 0;
        return true;
      }
      return false;
    }
    case WM_NCLBUTTONDBLCLK:
    case WM_NCRBUTTONDBLCLK:
    case WM_NCMBUTTONDBLCLK: {
      TPoint client;
      headerPoint(client);
      if (!InHeader(client)) return false;
      TMouseButton button = m.Msg == WM_NCLBUTTONDBLCLK   ? TMouseButton::mbLeft
                            : m.Msg == WM_NCRBUTTONDBLCLK ? TMouseButton::mbRight
                                                          : TMouseButton::mbMiddle;
      TPoint hp{client.X, client.Y + height};
      // A double click on a column's edge fits it to its content, but not below its minimum width;
      // elsewhere it counts as a click with the double flag.
      if ((FOptions & hoDblClickResize) && DetermineSplitterIndex(hp)) {
        TLatticeTreeColumn* c = FColumns->Items(FColumns->SizingColumn);
        FColumns->AnimatedResize(FColumns->SizingColumn,
                                 std::max(c->MinWidth(), FOwner->GetMaxColumnWidth(FColumns->SizingColumn)));
      } else {
        HandleClick(client, button, true, true);
      }
      if (FColumns->ClickedColumn >= 0 && FOwner->OnHeaderDblClick)
        FOwner->OnHeaderDblClick(this, FColumns->ClickedColumn, button, GetShiftState() | ssDouble, client.X,
                                 client.Y + height);
      return false;
    }
    case WM_NCRBUTTONDOWN:
    case WM_NCMBUTTONDOWN: {
      TPoint client;
      headerPoint(client);
      if (InHeader(client) && FOwner->OnHeaderMouseDown)
        FOwner->OnHeaderMouseDown(this, m.Msg == WM_NCRBUTTONDOWN ? TMouseButton::mbRight : TMouseButton::mbMiddle,
                                  GetShiftState(), client.X, client.Y + height);
      return false;
    }
    case WM_NCRBUTTONUP:
    case WM_NCMBUTTONUP: {
      if (FOwner->Designing()) return false;
      TPoint client;
      headerPoint(client);
      TMouseButton button = m.Msg == WM_NCRBUTTONUP ? TMouseButton::mbRight : TMouseButton::mbMiddle;
      if (InHeader(client)) {
        // These buttons do not press a cell when they go down, so the click is forced and needs no
        // matching press.
        HandleClick(client, button, true, false);
        if (FOwner->OnHeaderMouseUp) FOwner->OnHeaderMouseUp(this, button, GetShiftState(), client.X, client.Y + height);
        FColumns->PressedColumn = NoColumn;
      }
      FColumns->SizingColumn = NoColumn;
      if (m.Msg == WM_NCRBUTTONUP && FPopupMenu) {
        // The timers are stopped and the hot column forgotten before the menu opens, since the
        // pointer then moves over the menu and not over the header.
        FOwner->StopHeaderTimer();
        FOwner->StopHeaderTimers();
        FColumns->HotColumn = NoColumn;
        FPopupMenu->SetPopupComponent(FOwner);
        // The message already carries screen coordinates, which is what Popup is given.
        TPoint screen = SmallPointToPoint(m.LParam);
        FPopupMenu->Popup(screen.X, screen.Y);
        m.Result = 1;
        return true;
      }
      return false;
    }
    case CM_PARENTFONTCHANGED:
      if (FParentFont) FFont->Assign(FOwner->Font());
      return false;
    case CM_BIDIMODECHANGED:
      for (int32_t i = 0; i < FColumns->Count(); ++i)
        if (FColumns->Items(i)->Options() & coParentBidiMode) FColumns->Items(i)->SetOptions(FColumns->Items(i)->Options());
      return false;
    default: return false;
  }
}

// ---- The header block of the tree stream -------------------------------------------------

void TLTHeader::LoadFromStream(platform::TStream& s) {
  // While this mark is set, the main and sort column setters store their value without checks or
  // effects.
  FStates |= hsLoading;
  TLTHeaderOptions saved = FOptions;
  // With auto-resize off, each column takes its stored width. Otherwise SetWidth would refuse it
  // for the auto-size column, and the others would be fitted to a set that is still incomplete.
  FOptions = 0;
  try {
    // Newer streams begin with a negative marker and then the version. The oldest begin directly
    // with the column count, which is not negative, so that number is put back and read again as
    // the count.
    int32_t version = ReadInt(s);
    if (version >= 0) {
      // No marker: the oldest layout.
      s.Seek(-4, platform::TSeekOrigin::soCurrent);
      version = -1;
    } else {
      version = ReadInt(s);
      if (version < 0 || version > 3) Corrupt();
    }
    FColumns->LoadFromStream(s, version);
    int32_t autoSize = ReadInt(s);
    TColor background = static_cast<TColor>(ReadInt(s));
    int32_t height = ReadInt(s);
    if (height < 0 || height > 10000) Corrupt();
    int32_t options = ReadInt(s);
    if (options < 0 || options > 0xFFFF) Corrupt();
    int32_t style = ReadOrdinal(s, static_cast<int32_t>(TLTHeaderStyle::hsXPStyle));
    TColor fontColor = static_cast<TColor>(ReadInt(s));
    int32_t fontHeight = ReadInt(s);
    int32_t nameLength = ReadInt(s);
    if (nameLength < 0 || nameLength > 255 || nameLength > s.Size() - s.Position()) Corrupt();
    std::string name(static_cast<size_t>(nameLength), '\0');
    if (nameLength > 0) s.ReadBuffer(name.data(), nameLength);
    int32_t pitch = ReadInt(s) & 0x7F;
    if (pitch > static_cast<int32_t>(TFontPitch::fpFixed)) Corrupt();
    int32_t fontStyle = ReadInt(s) & 0xFF;
    // Streams without these three fields leave the present values in place.
    TColumnIndex main = FMainColumn, sort = FSortColumn;
    TSortDirection direction = FSortDirection;
    if (version > 0) {
      main = ReadInt(s);
      sort = ReadInt(s);
      direction = static_cast<TSortDirection>(ReadOrdinal(s, static_cast<int32_t>(TSortDirection::sdDescending)));
    }
    // The header's own settings are applied only after everything has been read, so an error
    // further on in the block does not leave them half changed. The columns have already been
    // replaced by then.
    SetAutoSizeIndex(autoSize);
    SetBackground(background);
    FHeight = static_cast<uint32_t>(height);
    // The former options come back first, so that SetOptions sees the real difference and does
    // what a change of auto-sizing or visibility needs.
    FOptions = saved;
    SetOptions(static_cast<TLTHeaderOptions>(options));
    FStyle = static_cast<TLTHeaderStyle>(style);
    FFont->SetColor(fontColor);
    FFont->SetHeight(fontHeight);
    FFont->SetName(platform::Cp1252ToUtf8(name));
    FFont->SetPitch(static_cast<TFontPitch>(pitch));
    FFont->SetStyle(static_cast<TFontStyles>(fontStyle));
    if (version > 0) {
      // Clamped to the columns just loaded, so a stored index beyond the last column does not
      // remain.
      FMainColumn = FColumns->Count() > 0 ? std::clamp(main, 0, FColumns->Count() - 1) : main;
      FSortColumn = std::clamp(sort, NoColumn, FColumns->Count() - 1);
      FSortDirection = direction;
    }
  } catch (...) {
    // Options still at 0 mean the error came before they were restored above.
    if (FOptions == 0) FOptions = saved;
    FStates &= ~hsLoading;
    throw;
  }
  FStates &= ~hsLoading;
  // The height was stored without its setter, so the frame is worked out once here, at the end.
  RecalculateHeader();
}

void TLTHeader::SaveToStream(platform::TStream& s) const {
  // The marker -1 cannot be a column count, which is how LoadFromStream tells this layout from the
  // oldest one. The version after it selects the fields that are read.
  WriteInt(s, -1);
  WriteInt(s, 3);
  FColumns->SaveToStream(s);
  WriteInt(s, FAutoSizeIndex);
  WriteInt(s, static_cast<int32_t>(FBackground));
  WriteInt(s, static_cast<int32_t>(FHeight));
  WriteInt(s, FOptions);
  WriteInt(s, static_cast<int32_t>(FStyle));
  WriteInt(s, static_cast<int32_t>(FFont->Color()));
  WriteInt(s, FFont->Height());
  // The name is stored in Windows-1252 and its length counts bytes; LoadFromStream accepts up to
  // 255.
  std::string name = platform::Utf8ToCp1252(FFont->Name());
  WriteInt(s, static_cast<int32_t>(name.size()));
  if (!name.empty()) s.WriteBuffer(name.data(), static_cast<int32_t>(name.size()));
  WriteInt(s, static_cast<int32_t>(FFont->Pitch()) & 0x7F);
  WriteInt(s, FFont->Style());
  WriteInt(s, FMainColumn);
  WriteInt(s, FSortColumn);
  WriteInt(s, static_cast<int32_t>(FSortDirection));
}

}  // namespace treeview
