// The header's columns: settings with their clamping and parent values, the
// position map and left edges, look-ups by position and pixel, the auto-size
// column and the columns' block of the tree's binary stream.
#include "treeview/header.h"

#include <algorithm>
#include <numeric>

#include "platform/clock.h"
#include "platform/gui/winapi.h"
#include "platform/sysutils.h"
#include "treeview/basetree.h"

namespace treeview {

using namespace platform::gui;

namespace {

int32_t ReadInt(platform::TStream& s) {
  int32_t v = 0;
  s.ReadBuffer(&v, 4);
  return v;
}

void WriteInt(platform::TStream& s, int32_t v) { s.WriteBuffer(&v, 4); }

[[noreturn]] void Corrupt() { throw platform::EReadError("Stream read error"); }

// A length-prefixed UTF-16 text that must fit in what is left of the stream.
std::u16string ReadText(platform::TStream& s) {
  int32_t n = ReadInt(s);
  if (n < 0 || static_cast<int64_t>(n) * 2 > s.Size() - s.Position()) Corrupt();
  std::u16string t(static_cast<size_t>(n), u'\0');
  if (n > 0) s.ReadBuffer(t.data(), n * 2);
  return t;
}

void WriteText(platform::TStream& s, const std::u16string& t) {
  WriteInt(s, static_cast<int32_t>(t.size()));
  if (!t.empty()) s.WriteBuffer(t.data(), static_cast<int32_t>(t.size() * 2));
}

int32_t ReadOrdinal(platform::TStream& s, int32_t max) {
  int32_t v = ReadInt(s);
  if (v < 0 || v > max) Corrupt();
  return v;
}

}  // namespace

// ---- Column ---------------------------------------------------------------------------

TLatticeTreeColumn::TLatticeTreeColumn(TLatticeTreeColumns* owner) : FOwner(owner) {
  if (FOwner) FPosition = static_cast<TColumnPosition>(FOwner->Count());
  if (TBaseLatticeTree* tree = Tree()) {
    FBiDiMode = tree->BiDiMode();
    FColor = tree->Color();
  }
}

TLatticeTreeColumn::~TLatticeTreeColumn() = default;

TBaseLatticeTree* TLatticeTreeColumn::Tree() const {
  return FOwner && FOwner->Header() ? FOwner->Header()->Treeview() : nullptr;
}

TColumnIndex TLatticeTreeColumn::Index() const { return FOwner ? FOwner->IndexOf(this) : InvalidColumn; }

void TLatticeTreeColumn::WriteExtraProperties(platform::TWriter& w) const {
  for (auto [name, value] : {std::pair<const char*, const std::u16string*>{"WideText", &FText},
                             {"WideHint", &FHint}, {"WideSearchText", &FSearchText}}) {
    if (value->empty()) continue;
    w.WriteStr(name);
    w.WriteWideString(*value);
  }
}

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

int32_t TLatticeTreeColumn::LeftWithScroll() const {
  TBaseLatticeTree* tree = Tree();
  return FLeft + (tree ? tree->OffsetX() : 0);
}

void TLatticeTreeColumn::RestoreLastWidth() {
  if (FOwner) FOwner->AnimatedResize(Index(), FPreviousWidth);
}

void TLatticeTreeColumn::SetIndex(TColumnIndex value) {
  if (!FOwner) return;
  TColumnIndex from = Index();
  value = std::clamp(value, 0, FOwner->Count() - 1);
  if (from == value) return;
  FOwner->FitMap();
  for (TColumnIndex& e : FOwner->FPositionMap) {
    if (e == from)
      e = value;
    else if (from > value && e >= value && e < from)
      ++e;
    else if (from < value && e > from && e <= value)
      --e;
  }
  auto& items = FOwner->FItems;
  std::unique_ptr<TLatticeTreeColumn> self = std::move(items[static_cast<size_t>(from)]);
  items.erase(items.begin() + from);
  items.insert(items.begin() + value, std::move(self));
  FOwner->ItemChanged(this);
}

void TLatticeTreeColumn::Changed() {
  if (FOwner) FOwner->ItemChanged(this);
}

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
  TLTColumnOptions added = value & ~FOptions;
  bool visibilityChanged = ((value ^ FOptions) & coVisible) != 0;
  FOptions = value;
  CopyParentValues(added & (coParentBidiMode | coParentAlignment | coParentColor | coParentCursor));
  Changed();
  TBaseLatticeTree* tree = Tree();
  if (tree && !tree->Loading() && (visibilityChanged || (added & coParentColor)) && FOwner && !FOwner->Updating())
    tree->Invalidate();
}

void TLatticeTreeColumn::SetAlignment(TAlignment value) {
  FOptions &= ~coParentAlignment;
  if (value == FAlignment) return;
  FAlignment = value;
  Changed();
  if (TBaseLatticeTree* tree = Tree()) tree->Invalidate();
}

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
  if (value < 0) value = 4;
  if (value == FMargin) return;
  FMargin = value;
  Changed();
}

void TLatticeTreeColumn::SetMinWidth(int32_t value) {
  value = std::clamp(value, 0, std::max(FMaxWidth, 0));
  if (value == FMinWidth) return;
  FMinWidth = value;
  SetWidth(FWidth);
}

void TLatticeTreeColumn::SetMaxWidth(int32_t value) {
  value = std::max(value, FMinWidth);
  if (value == FMaxWidth) return;
  FMaxWidth = value;
  SetWidth(FWidth);
}

void TLatticeTreeColumn::SetWidth(int32_t value) {
  value = std::clamp(value, FMinWidth, FMaxWidth);
  if (value == FWidth) return;
  FPreviousWidth = FWidth;
  TLTHeader* header = FOwner ? FOwner->Header() : nullptr;
  bool autoSized = header && (header->Options() & hoAutoResize) && header->AutoSizeIndex() == Index();
  if (!autoSized) {
    FWidth = value;
    if (FOwner) FOwner->UpdatePositions();
  }
  TBaseLatticeTree* tree = Tree();
  if (FOwner && !FOwner->Updating() && !(tree && tree->Loading()) && header && (header->Options() & hoAutoResize))
    FOwner->AdjustAutoSize(InvalidColumn);
}

void TLatticeTreeColumn::SetPosition(TColumnPosition value) {
  TBaseLatticeTree* tree = Tree();
  if ((tree && tree->Loading()) || !FOwner) {
    FPosition = value;
    return;
  }
  value = std::min<TColumnPosition>(value, static_cast<TColumnPosition>(FOwner->Count() - 1));
  if (value == FPosition) return;
  FOwner->FitMap();
  if (FOwner->Updating()) return;
  std::vector<TColumnIndex>& map = FOwner->FPositionMap;
  TColumnIndex self = Index();
  map.erase(map.begin() + FPosition);
  map.insert(map.begin() + value, self);
  FOwner->UpdatePositions(true);
  if (tree) tree->Invalidate();
  Changed();
}

std::u16string TLatticeTreeColumn::DisplayName() const {
  bool ansi = std::all_of(FText.begin(), FText.end(), [](char16_t c) { return c < 256; });
  if (ansi) return FText;
  std::string name = platform::Format("Column %d", Index());
  return std::u16string(name.begin(), name.end());
}

void TLatticeTreeColumn::Assign(const TLatticeTreeColumn& s) {
  if (&s == this) return;
  TLTColumnOptions options = FOptions;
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
  FOptions = options;
  SetOptions(s.FOptions);
  Changed();
}

bool TLatticeTreeColumn::Equals(const TLatticeTreeColumn& o) const {
  return FBiDiMode == o.FBiDiMode && FImageIndex == o.FImageIndex && FLayout == o.FLayout && FMargin == o.FMargin &&
         FMaxWidth == o.FMaxWidth && FMinWidth == o.FMinWidth && FPosition == o.FPosition && FSpacing == o.FSpacing &&
         FStyle == o.FStyle && FText == o.FText && FHint == o.FHint && FWidth == o.FWidth &&
         FAlignment == o.FAlignment && FColor == o.FColor && FTag == o.FTag && FOptions == o.FOptions;
}

void TLatticeTreeColumn::LoadFromStream(platform::TStream& s, int32_t version) {
  SetText(ReadText(s));
  SetHint(ReadText(s));
  int32_t width = ReadInt(s);
  int32_t minWidth = ReadInt(s);
  int32_t maxWidth = ReadInt(s);
  FMinWidth = 0;
  FMaxWidth = std::max(maxWidth, 0);
  SetMinWidth(minWidth);
  SetMaxWidth(maxWidth);
  SetWidth(width);
  SetStyle(static_cast<TLatticeTreeColumnStyle>(ReadOrdinal(s, 1)));
  SetImageIndex(ReadInt(s));
  SetLayout(static_cast<TLTHeaderColumnLayout>(ReadOrdinal(s, 3)));
  SetMargin(ReadInt(s));
  SetSpacing(ReadInt(s));
  TBiDiMode bidi = static_cast<TBiDiMode>(ReadOrdinal(s, 3));
  uint32_t raw = static_cast<uint32_t>(ReadInt(s));
  TLTColumnOptions options;
  if (version >= 3)
    options = raw & 0x1FFFF;
  else if (version == 2)
    options = raw & 0xFF;
  else
    options = (raw & 0x0F) | ((raw & 0x70) << 1);
  if (version >= 1) {
    SetTag(ReadInt(s));
    FAlignment = static_cast<TAlignment>(ReadOrdinal(s, 2));
  }
  if (version >= 2) FColor = static_cast<TColor>(ReadInt(s));
  FBiDiMode = bidi;
  FOptions = options;
  Changed();
}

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

TLatticeTreeColumn* TLatticeTreeColumns::Items(TColumnIndex index) const {
  if (!IsValidColumn(index))
    throw ELatticeTreeError(platform::Format("Column index out of range (%d)", index), 0);
  return FItems[static_cast<size_t>(index)].get();
}

TLatticeTreeColumn* TLatticeTreeColumns::Add() {
  FItems.push_back(std::make_unique<TLatticeTreeColumn>(this));
  ItemChanged(nullptr);
  return FItems.back().get();
}

void TLatticeTreeColumns::Delete(TColumnIndex index) {
  if (!IsValidColumn(index)) return;
  auto follow = [index](TColumnIndex& c) {
    if (c == index)
      c = NoColumn;
    else if (c > index)
      --c;
  };
  for (TColumnIndex* c : {&HotColumn, &PressedColumn, &SizingColumn, &ClickedColumn}) follow(*c);
  if (FHeader) {
    TColumnIndex autoSize = FHeader->AutoSizeIndex(), sort = FHeader->SortColumn();
    follow(autoSize);
    follow(sort);
    FHeader->SetAutoSizeIndex(autoSize);
    FHeader->SetSortColumn(sort);
    TColumnIndex main = FHeader->RawMainColumn();
    if (main == index)
      main = Count() > 1 ? 0 : NoColumn;
    else if (main > index)
      --main;
    FHeader->FMainColumn = main;
  }
  FPositionMap.erase(std::remove(FPositionMap.begin(), FPositionMap.end(), index), FPositionMap.end());
  for (TColumnIndex& e : FPositionMap)
    if (e > index) --e;
  FItems.erase(FItems.begin() + index);
  ItemChanged(nullptr);
}

void TLatticeTreeColumns::Clear() {
  FClearing = true;
  HotColumn = PressedColumn = SizingColumn = ClickedColumn = NoColumn;
  if (FHeader) {
    FHeader->SetAutoSizeIndex(NoColumn);
    FHeader->FMainColumn = NoColumn;
    FHeader->SetSortColumn(NoColumn);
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
  if (FUpdateCount > 0 && --FUpdateCount == 0) ItemChanged(nullptr);
}

void TLatticeTreeColumns::FitMap() {
  size_t n = FItems.size();
  if (FPositionMap.size() < n) {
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

void TLatticeTreeColumns::UpdatePositions(bool force) {
  if (FNeedPositionsFix || (Updating() && !force)) return;
  FitMap();
  int32_t left = 0;
  for (size_t i = 0; i < FPositionMap.size(); ++i) {
    TLatticeTreeColumn* c = FItems[static_cast<size_t>(FPositionMap[i])].get();
    c->FPosition = static_cast<TColumnPosition>(i);
    c->FLeft = left;
    if (c->Visible()) left += c->FWidth;
  }
}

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
  FNeedPositionsFix = false;
  UpdatePositions(true);
}

void TLatticeTreeColumns::ItemChanged(TLatticeTreeColumn*) {
  if (Updating()) return;
  FitMap();
  TBaseLatticeTree* tree = FHeader ? FHeader->Treeview() : nullptr;
  if (tree && tree->Loading())
    FNeedPositionsFix = true;
  else
    UpdatePositions();
  if (FHeader && Count() > 0 && FHeader->FMainColumn < 0) FHeader->FMainColumn = 0;
  if (tree && !tree->Loading() && FHeader && (FHeader->Options() & hoAutoResize)) AdjustAutoSize(InvalidColumn);
}

void TLatticeTreeColumns::AdjustAutoSize(TColumnIndex current, bool force) {
  if (FItems.empty() || !FHeader) return;
  TColumnIndex target = FHeader->AutoSizeIndex();
  if (!IsValidColumn(target)) target = Count() - 1;
  if (current >= 0 && IsValidColumn(current) && Items(current)->FPosition >= Items(target)->FPosition) {
    target = ShownColumnAfter(current);
    if (target < 0) return;
  }
  TBaseLatticeTree* tree = FHeader->Treeview();
  int32_t space = tree ? (tree->HandleAllocated() ? tree->ClientWidth() : tree->Width()) : 0;
  for (size_t i = 0; i < FItems.size(); ++i)
    if (static_cast<TColumnIndex>(i) != target && FItems[i]->Visible()) space -= FItems[i]->FWidth;
  TLatticeTreeColumn* c = Items(target);
  int32_t width = std::max(std::min(space, c->FMaxWidth), c->FMinWidth);
  if (force || width != c->FWidth) {
    c->FPreviousWidth = c->FWidth;
    c->FWidth = width;
    UpdatePositions(true);
  }
}

TColumnIndex TLatticeTreeColumns::ColumnAtPosition(TColumnPosition position) const {
  return position < FPositionMap.size() ? FPositionMap[position] : NoColumn;
}

TColumnIndex TLatticeTreeColumns::ColumnAtXWithEdges(TPoint p, bool relative, int32_t& left, int32_t& right) const {
  left = right = 0;
  TBaseLatticeTree* tree = FHeader ? FHeader->Treeview() : nullptr;
  if (p.X < 0 || p.Y < 0 || (tree && p.Y > tree->Height())) return InvalidColumn;
  int32_t x = relative && tree ? tree->OffsetX() : 0;
  for (TColumnIndex index : FPositionMap) {
    const TLatticeTreeColumn* c = FItems[static_cast<size_t>(index)].get();
    if (!c->Visible()) continue;
    left = x;
    x += c->FWidth;
    right = x;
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
  if (area.Width() <= 0 || area.Height() <= 0 || dx == 0) return;
  TBitmap copy(area.Width(), area.Height());
  copy.Canvas().CopyRect(TRect(0, 0, area.Width(), area.Height()), dc, area);
  dc.CopyRect(TRect(area.Left + dx, area.Top, area.Right + dx, area.Bottom), copy.Canvas(),
              TRect(0, 0, area.Width(), area.Height()));
  area.Left += dx;
}
}  // namespace

void TLatticeTreeColumns::AnimatedResize(TColumnIndex column, int32_t newWidth) {
  if (!IsValidColumn(column)) return;
  TLatticeTreeColumn* c = Items(column);
  newWidth = std::max(std::min(newWidth, c->FMaxWidth), c->FMinWidth);
  if (newWidth == c->FWidth) return;
  TBaseLatticeTree* tree = FHeader ? FHeader->Treeview() : nullptr;
  int32_t step = (newWidth - c->FWidth) / 32;
  if (step != 0 && tree && tree->HandleAllocated()) {
    int32_t left = 0, right = 0;
    ColumnEdges(column, left, right);
    TRect header = tree->HeaderRect();
    TRect client(right, 0, tree->ClientWidth(), tree->ClientHeight());
    TRect headerPart(header.Left + right, header.Top, header.Right, header.Bottom);
    TCanvas* dc = platform::gui::GetDC(tree->Handle());
    TCanvas* wdc = header.Height() > 0 ? platform::gui::GetWindowDC(tree->Handle()) : nullptr;
    auto release = [&] {
      if (wdc) platform::gui::ReleaseDC(tree->Handle(), wdc);
      if (dc) platform::gui::ReleaseDC(tree->Handle(), dc);
    };
    try {
      if (dc) {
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
          platform::Sleep(1);
        }
      }
    } catch (...) {
      release();
      throw;
    }
    release();
  }
  c->SetWidth(newWidth);
}

int32_t TLatticeTreeColumns::ShownColumnCount() const {
  return static_cast<int32_t>(std::count_if(FItems.begin(), FItems.end(), [](const auto& c) { return c->Visible(); }));
}

int32_t TLatticeTreeColumns::RowWidth() const {
  TColumnIndex last = LastShownColumn();
  if (last < 0) return 0;
  const TLatticeTreeColumn* c = Items(last);
  return c->FLeft + c->FWidth;
}

int32_t TLatticeTreeColumns::ShownWidthMinusOne() const { return TotalWidth() - 1; }

bool TLatticeTreeColumns::SameColumns(const TLatticeTreeColumns& other) const {
  if (Count() != other.Count()) return false;
  if (FPositionMap != other.FPositionMap) return false;
  for (int32_t i = 0; i < Count(); ++i)
    if (!Items(i)->Equals(*other.Items(i))) return false;
  return true;
}

bool TLatticeTreeColumns::GetColumnBounds(TColumnIndex column, int32_t& left, int32_t& right) const {
  left = right = 0;
  if (!IsValidColumn(column) || !FItems[static_cast<size_t>(column)]->Visible()) return false;
  const TLatticeTreeColumn* c = Items(column);
  left = c->FLeft;
  right = c->FLeft + c->FWidth;
  return true;
}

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
  Clear();
  int32_t count = ReadInt(s);
  if (count <= 0) {
    if (count < 0) Corrupt();
    return;
  }
  // Every record takes at least 12 integers and its map entry 1 more.
  if (static_cast<int64_t>(count) * 13 * 4 > s.Size() - s.Position()) Corrupt();
  BeginUpdate();
  try {
    for (int32_t i = 0; i < count; ++i) {
      FItems.push_back(std::make_unique<TLatticeTreeColumn>(this));
      FItems.back()->LoadFromStream(s, version);
    }
    std::vector<TColumnIndex> map(static_cast<size_t>(count));
    std::vector<bool> used(static_cast<size_t>(count), false);
    for (TColumnIndex& e : map) {
      e = ReadInt(s);
      if (e < 0 || e >= count || used[static_cast<size_t>(e)]) Corrupt();
      used[static_cast<size_t>(e)] = true;
    }
    FPositionMap = map;
  } catch (...) {
    FItems.clear();
    FPositionMap.clear();
    --FUpdateCount;
    throw;
  }
  --FUpdateCount;
  FNeedPositionsFix = false;
  UpdatePositions(true);
  if (FHeader && FHeader->FMainColumn < 0) FHeader->FMainColumn = 0;
}

void TLatticeTreeColumns::SaveToStream(platform::TStream& s) const {
  WriteInt(s, Count());
  if (Count() <= 0) return;
  for (const auto& c : FItems) c->SaveToStream(s);
  for (TColumnIndex e : FPositionMap) WriteInt(s, e);
}

void TLatticeTreeColumns::Assign(const TLatticeTreeColumns& source) {
  if (&source == this) return;
  Clear();
  BeginUpdate();
  for (const auto& sc : source.FItems) {
    FItems.push_back(std::make_unique<TLatticeTreeColumn>(this));
    TLatticeTreeColumn* c = FItems.back().get();
    c->FSortingDigitCount = sc->FSortingDigitCount;
    c->Assign(*sc);
  }
  FPositionMap = source.FPositionMap;
  --FUpdateCount;
  UpdatePositions(true);
}

// ---- Header ------------------------------------------------------------------------------

TLTHeader::TLTHeader(TBaseLatticeTree* owner) : FOwner(owner), FColumns(std::make_unique<TLatticeTreeColumns>(this)) {}

TLTHeader::~TLTHeader() = default;

void TLTHeader::SetMainColumn(TColumnIndex value) {
  bool loading = FOwner && FOwner->Loading();
  if (loading) {
    FMainColumn = value;
    return;
  }
  if (FColumns->Count() > 0) value = std::clamp(value, 0, FColumns->Count() - 1);
  if (value == FMainColumn) return;
  FMainColumn = value;
  if (!FOwner) return;
  FOwner->MainColumnChanged();
  if (!(FOwner->TreeOptions().SelectionOptions() & toExtendedFocus)) FOwner->SetFocusedColumn(MainColumn());
  FOwner->Invalidate();
}

void TLTHeader::SetOptions(TLTHeaderOptions value) {
  if (value == FOptions) return;
  bool autoResizeOn = (value & hoAutoResize) && !(FOptions & hoAutoResize);
  FOptions = value;
  if (autoResizeOn) FColumns->AdjustAutoSize(InvalidColumn);
}

void TLTHeader::Assign(const TLTHeader& source) {
  if (&source == this) return;
  FOptions = source.FOptions;
  FHeight = source.FHeight;
  FSortColumn = source.FSortColumn;
  FSortDirection = source.FSortDirection;
  FAutoSizeIndex = source.FAutoSizeIndex;
  FColumns->Assign(*source.FColumns);
  FMainColumn = source.FMainColumn;
}

}  // namespace treeview
