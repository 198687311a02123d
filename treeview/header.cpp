#include "treeview/header.h"

#include <algorithm>

#include "platform/sysutils.h"

namespace treeview {

TLatticeTreeColumn::TLatticeTreeColumn(TLatticeTreeColumns* owner) : FOwner(owner) {}

TColumnIndex TLatticeTreeColumn::Index() const { return FOwner ? FOwner->IndexOf(this) : InvalidColumn; }

void TLatticeTreeColumn::SetAlignment(platform::gui::TAlignment value) {
  FAlignment = value;
  FOptions &= ~coParentAlignment;
}

void TLatticeTreeColumn::ParentAlignmentChanged(platform::gui::TAlignment value) {
  if (FOptions & coParentAlignment) FAlignment = value;
}

TLatticeTreeColumn* TLatticeTreeColumns::Items(TColumnIndex index) const {
  if (!IsValidColumn(index))
    throw ELatticeTreeError(platform::Format("Column index out of range (%d)", index), 0);
  return FItems[static_cast<size_t>(index)].get();
}

TLatticeTreeColumn* TLatticeTreeColumns::Add() {
  FItems.push_back(std::make_unique<TLatticeTreeColumn>(this));
  return FItems.back().get();
}

void TLatticeTreeColumns::Clear() { FItems.clear(); }

TColumnIndex TLatticeTreeColumns::IndexOf(const TLatticeTreeColumn* column) const {
  for (size_t i = 0; i < FItems.size(); ++i)
    if (FItems[i].get() == column) return static_cast<TColumnIndex>(i);
  return InvalidColumn;
}

bool TLatticeTreeColumns::GetColumnBounds(TColumnIndex column, int32_t& left, int32_t& right) const {
  left = right = 0;
  if (!IsValidColumn(column) || !FItems[static_cast<size_t>(column)]->Visible()) return false;
  int32_t x = 0;
  for (TColumnIndex i = 0; i < column; ++i)
    if (FItems[static_cast<size_t>(i)]->Visible()) x += FItems[static_cast<size_t>(i)]->Width();
  left = x;
  right = x + FItems[static_cast<size_t>(column)]->Width();
  return true;
}

TColumnIndex TLatticeTreeColumns::ColumnFromX(int32_t x, int32_t& left, int32_t& right) const {
  int32_t l = 0;
  for (size_t i = 0; i < FItems.size(); ++i) {
    if (!FItems[i]->Visible()) continue;
    int32_t r = l + FItems[i]->Width();
    if (x >= l && x < r) {
      left = l;
      right = r;
      return static_cast<TColumnIndex>(i);
    }
    l = r;
  }
  left = right = 0;
  return InvalidColumn;
}

TColumnIndex TLatticeTreeColumns::GetFirstVisibleColumn() const { return GetNextVisibleColumn(-1); }

TColumnIndex TLatticeTreeColumns::GetNextVisibleColumn(TColumnIndex column) const {
  for (TColumnIndex i = std::max(column + 1, 0); i < Count(); ++i)
    if (FItems[static_cast<size_t>(i)]->Visible()) return i;
  return InvalidColumn;
}

TColumnIndex TLatticeTreeColumns::GetLastVisibleColumn() const {
  for (TColumnIndex i = Count() - 1; i >= 0; --i)
    if (FItems[static_cast<size_t>(i)]->Visible()) return i;
  return InvalidColumn;
}

int32_t TLatticeTreeColumns::TotalWidth() const {
  int32_t w = 0;
  for (const auto& c : FItems)
    if (c->Visible()) w += c->Width();
  return w;
}

TLTHeader::TLTHeader(TBaseLatticeTree* owner) : FOwner(owner), FColumns(std::make_unique<TLatticeTreeColumns>(this)) {}

TLTHeader::~TLTHeader() = default;

void TLTHeader::Assign(const TLTHeader& source) {
  if (&source == this) return;
  FOptions = source.FOptions;
  FHeight = source.FHeight;
  FMainColumn = source.FMainColumn;
  FSortColumn = source.FSortColumn;
  FSortDirection = source.FSortDirection;
  FAutoSizeIndex = source.FAutoSizeIndex;
  FColumns->Clear();
  for (int32_t i = 0; i < source.FColumns->Count(); ++i) {
    const TLatticeTreeColumn* s = source.FColumns->Items(i);
    TLatticeTreeColumn* c = FColumns->Add();
    c->SetSortingDigitCount(s->SortingDigitCount());
    c->SetWidth(s->Width());
    c->SetText(s->Text());
    c->SetAlignment(s->Alignment());
    c->SetColor(s->Color());
    c->SetOptions(s->Options());  // after the alignment, which clears coParentAlignment
  }
}

}  // namespace treeview
