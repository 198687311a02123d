// The tree's header and its columns: the settings the node model and the
// options read (column options, digit count, sort column and direction, main
// column, header options and height). Layout, painting, mouse handling and
// streaming of the header build on these classes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/gui/types.h"
#include "platform/gui/graphics.h"
#include "treeview/types.h"

namespace treeview {

using TLTColumnOptions = uint32_t;
inline constexpr TLTColumnOptions coAllowClick = 1u << 0, coAutoSortingAllowed = 1u << 1,
                                  coAutoDigitSortFilter = 1u << 2, coAutoSpring = 1u << 3, coDraggable = 1u << 4,
                                  coEnabled = 1u << 5, coParentAlignment = 1u << 6, coParentBidiMode = 1u << 7,
                                  coParentColor = 1u << 8, coParentCursor = 1u << 9, coResizable = 1u << 10,
                                  coSearchBtnWithDateTime = 1u << 11, coShowDropMark = 1u << 12,
                                  coShowSearchBtn = 1u << 13, coUseAutoSearch = 1u << 14,
                                  coUseSearchResultList = 1u << 15, coVisible = 1u << 16;
inline constexpr TLTColumnOptions DefaultColumnOptions = 0x0001F7F1;

using TLTHeaderOptions = uint16_t;
inline constexpr TLTHeaderOptions hoAutoSpring = 1u << 0, hoAutoResize = 1u << 1, hoColumnResize = 1u << 2,
                                  hoDblClickResize = 1u << 3, hoDrag = 1u << 4, hoHotTrack = 1u << 5,
                                  hoOwnerDraw = 1u << 6, hoRestrictDrag = 1u << 7, hoShowHint = 1u << 8,
                                  hoShowImages = 1u << 9, hoShowSortGlyphs = 1u << 10, hoVisible = 1u << 11,
                                  hoParentCursor = 1u << 12;
// A new header starts with this set (the declared default is 0x0414).
inline constexpr TLTHeaderOptions NewHeaderOptions = 0x0014;

class TLTHeader;
class TLatticeTreeColumns;

class TLatticeTreeColumn : public TObject {
 public:
  explicit TLatticeTreeColumn(TLatticeTreeColumns* owner);
  TLatticeTreeColumns* Owner() const { return FOwner; }
  // The column's place in the collection.
  TColumnIndex Index() const;

  TLTColumnOptions Options() const { return FOptions; }
  void SetOptions(TLTColumnOptions value) { FOptions = value; }
  int32_t SortingDigitCount() const { return FSortingDigitCount; }
  void SetSortingDigitCount(int32_t value) { FSortingDigitCount = value; }
  platform::gui::TAlignment Alignment() const { return FAlignment; }
  // Stores; a direct write switches coParentAlignment off.
  void SetAlignment(platform::gui::TAlignment value);
  // The tree's alignment reaching a column that follows it.
  void ParentAlignmentChanged(platform::gui::TAlignment value);
  int32_t Width() const { return FWidth; }
  void SetWidth(int32_t value) { FWidth = value; }
  const std::u16string& Text() const { return FText; }
  void SetText(const std::u16string& value) { FText = value; }
  // A direct write switches coParentColor off.
  platform::gui::TColor Color() const { return FColor; }
  void SetColor(platform::gui::TColor value) {
    FColor = value;
    FOptions &= ~coParentColor;
  }
  bool Visible() const { return (FOptions & coVisible) != 0; }

 private:
  TLatticeTreeColumns* FOwner;
  TLTColumnOptions FOptions = DefaultColumnOptions;
  int32_t FSortingDigitCount = 5;
  platform::gui::TAlignment FAlignment = platform::gui::TAlignment::taLeftJustify;
  int32_t FWidth = 50;
  std::u16string FText;
  platform::gui::TColor FColor = platform::gui::clWindow;
};

class TLatticeTreeColumns : public TObject {
 public:
  explicit TLatticeTreeColumns(TLTHeader* header) : FHeader(header) {}
  TLTHeader* Header() const { return FHeader; }
  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  // Raises ELatticeTreeError for an index out of range.
  TLatticeTreeColumn* Items(TColumnIndex index) const;
  TLatticeTreeColumn* operator[](TColumnIndex index) const { return Items(index); }
  bool IsValidColumn(TColumnIndex index) const { return index >= 0 && index < Count(); }
  TLatticeTreeColumn* Add();
  void Clear();
  TColumnIndex IndexOf(const TLatticeTreeColumn* column) const;

  // Geometry: visible columns side by side in index order from x 0.
  // Left and right edge of a visible column (false for a hidden or invalid one).
  bool GetColumnBounds(TColumnIndex column, int32_t& left, int32_t& right) const;
  // The visible column under x with its edges; InvalidColumn when none.
  TColumnIndex ColumnFromX(int32_t x, int32_t& left, int32_t& right) const;
  TColumnIndex GetFirstVisibleColumn() const;
  TColumnIndex GetNextVisibleColumn(TColumnIndex column) const;
  TColumnIndex GetLastVisibleColumn() const;
  int32_t TotalWidth() const;
  bool HasVisibleColumns() const { return GetFirstVisibleColumn() != InvalidColumn; }

 private:
  TLTHeader* FHeader;
  std::vector<std::unique_ptr<TLatticeTreeColumn>> FItems;
};

class TLTHeader : public TObject {
 public:
  explicit TLTHeader(TBaseLatticeTree* owner);
  ~TLTHeader() override;
  TBaseLatticeTree* Treeview() const { return FOwner; }

  TLatticeTreeColumns& Columns() { return *FColumns; }
  const TLatticeTreeColumns& Columns() const { return *FColumns; }
  bool UseColumns() const { return FColumns->Count() > 0; }

  TLTHeaderOptions Options() const { return FOptions; }
  void SetOptions(TLTHeaderOptions value) { FOptions = value; }
  uint32_t Height() const { return FHeight; }
  void SetHeight(uint32_t value) { FHeight = value; }
  // -1 while there are no columns.
  TColumnIndex MainColumn() const { return FColumns->Count() == 0 ? NoColumn : FMainColumn; }
  void SetMainColumn(TColumnIndex value) { FMainColumn = value; }
  TColumnIndex SortColumn() const { return FSortColumn; }
  void SetSortColumn(TColumnIndex value) { FSortColumn = value; }
  TSortDirection SortDirection() const { return FSortDirection; }
  void SetSortDirection(TSortDirection value) { FSortDirection = value; }
  TColumnIndex AutoSizeIndex() const { return FAutoSizeIndex; }
  void SetAutoSizeIndex(TColumnIndex value) { FAutoSizeIndex = value; }

  // Copies the settings and the columns of another header.
  void Assign(const TLTHeader& source);

 private:
  TBaseLatticeTree* FOwner;
  std::unique_ptr<TLatticeTreeColumns> FColumns;
  TLTHeaderOptions FOptions = NewHeaderOptions;
  uint32_t FHeight = 22;
  TColumnIndex FMainColumn = 0;
  TColumnIndex FSortColumn = NoColumn;
  TSortDirection FSortDirection = TSortDirection::sdAscending;
  TColumnIndex FAutoSizeIndex = 0;
};

}  // namespace treeview
