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
    c->SetOptions(s->Options());  // after the alignment, which clears coParentAlignment
  }
}

}  // namespace treeview
