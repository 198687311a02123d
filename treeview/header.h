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
#include "platform/filer.h"
#include "platform/streams.h"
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

enum class TLTHeaderColumnLayout : uint8_t { blGlyphLeft, blGlyphRight, blGlyphTop, blGlyphBottom };
enum class TLatticeTreeColumnStyle : uint8_t { vsText, vsOwnerDraw };
using TColumnPosition = uint32_t;

class TLatticeTreeColumn : public TObject {
 public:
  explicit TLatticeTreeColumn(TLatticeTreeColumns* owner);
  ~TLatticeTreeColumn() override;
  TLatticeTreeColumns* Owner() const { return FOwner; }
  // The column's place in the collection.
  TColumnIndex Index() const;

  TLTColumnOptions Options() const { return FOptions; }
  // Parent options added copy the tree's value at once.
  void SetOptions(TLTColumnOptions value);
  int32_t SortingDigitCount() const { return FSortingDigitCount; }
  void SetSortingDigitCount(int32_t value) { FSortingDigitCount = value; }
  platform::gui::TAlignment Alignment() const { return FAlignment; }
  // Stores; a direct write switches coParentAlignment off.
  void SetAlignment(platform::gui::TAlignment value);
  // The tree's alignment reaching a column that follows it.
  void ParentAlignmentChanged(platform::gui::TAlignment value);
  platform::gui::TBiDiMode BiDiMode() const { return FBiDiMode; }
  void SetBiDiMode(platform::gui::TBiDiMode value);
  // A direct write switches coParentColor off.
  platform::gui::TColor Color() const { return FColor; }
  void SetColor(platform::gui::TColor value);
  int16_t Cursor() const { return FCursor; }
  void SetCursor(int16_t value);
  const std::u16string& Hint() const { return FHint; }
  void SetHint(const std::u16string& value) { FHint = value; }
  int32_t ImageIndex() const { return FImageIndex; }
  void SetImageIndex(int32_t value);
  TLTHeaderColumnLayout Layout() const { return FLayout; }
  void SetLayout(TLTHeaderColumnLayout value);
  int32_t Margin() const { return FMargin; }
  // A negative margin becomes 4.
  void SetMargin(int32_t value);
  int32_t MaxWidth() const { return FMaxWidth; }
  void SetMaxWidth(int32_t value);
  int32_t MinWidth() const { return FMinWidth; }
  void SetMinWidth(int32_t value);
  TColumnPosition Position() const { return FPosition; }
  void SetPosition(TColumnPosition value);
  int32_t Spacing() const { return FSpacing; }
  void SetSpacing(int32_t value);
  TLatticeTreeColumnStyle Style() const { return FStyle; }
  void SetStyle(TLatticeTreeColumnStyle value);
  int32_t Tag() const { return FTag; }
  void SetTag(int32_t value) { FTag = value; }
  bool ParentAlignment() const { return FParentAlignment; }
  void SetParentAlignment(bool value);
  const std::u16string& SearchText() const { return FSearchText; }
  void SetSearchText(const std::u16string& value) { FSearchText = value; }
  double SearchDateTime() const { return FSearchDateTime; }
  void SetSearchDateTime(double value) { FSearchDateTime = value; }
  const std::u16string& Text() const { return FText; }
  void SetText(const std::u16string& value);
  int32_t Width() const { return FWidth; }
  // Clamped to MinWidth..MaxWidth.
  void SetWidth(int32_t value);
  int32_t PreviousWidth() const { return FPreviousWidth; }
  // Pixels from the start of the header row (without scrolling).
  int32_t Left() const { return FLeft; }
  bool Visible() const { return (FOptions & coVisible) != 0; }
  // The caption when every character is below 256, else "Column <index>".
  std::u16string DisplayName() const;
  // The left edge with the tree's horizontal scroll offset.
  int32_t LeftWithScroll() const;
  // Resizes to the previous width with the animation.
  void RestoreLastWidth();
  // Moves the column to another index; the position map follows, so the
  // column keeps its place on screen.
  void SetIndex(TColumnIndex value);
  // Copies the streamed settings (not SortingDigitCount, Cursor, search values).
  void Assign(const TLatticeTreeColumn& source);
  bool Equals(const TLatticeTreeColumn& other) const;
  void LoadFromStream(platform::TStream& stream, int32_t version);
  void SaveToStream(platform::TStream& stream) const;
  // Form properties "WideText", "WideHint" and "WideSearchText": written as
  // wide strings when not empty; an ANSI value is read too. Reading answers
  // whether the name was one of them.
  void WriteExtraProperties(platform::TWriter& writer) const;
  bool ReadExtraProperty(platform::TReader& reader, const std::string& name);

 private:
  friend class TLatticeTreeColumns;
  void Changed();
  void CopyParentValues(TLTColumnOptions added);
  TBaseLatticeTree* Tree() const;
  TLatticeTreeColumns* FOwner;
  TLTColumnOptions FOptions = DefaultColumnOptions;
  int32_t FSortingDigitCount = 5;
  platform::gui::TAlignment FAlignment = platform::gui::TAlignment::taLeftJustify;
  platform::gui::TBiDiMode FBiDiMode = platform::gui::TBiDiMode::bdLeftToRight;
  platform::gui::TColor FColor = platform::gui::clWindow;
  int16_t FCursor = 0;
  std::u16string FHint;
  int32_t FImageIndex = -1;
  TLTHeaderColumnLayout FLayout = TLTHeaderColumnLayout::blGlyphLeft;
  int32_t FMargin = 4;
  int32_t FMaxWidth = 10000;
  int32_t FMinWidth = 10;
  TColumnPosition FPosition = 0;
  int32_t FSpacing = 4;
  TLatticeTreeColumnStyle FStyle = TLatticeTreeColumnStyle::vsText;
  int32_t FTag = 0;
  bool FParentAlignment = false;
  std::u16string FSearchText;
  double FSearchDateTime = 0;
  std::u16string FText;
  int32_t FWidth = 50;
  int32_t FPreviousWidth = 50;
  int32_t FLeft = 0;
};

class TLatticeTreeColumns : public TObject {
 public:
  explicit TLatticeTreeColumns(TLTHeader* header) : FHeader(header) {}
  ~TLatticeTreeColumns() override;
  TLTHeader* Header() const { return FHeader; }
  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  // Raises ELatticeTreeError for an index out of range.
  TLatticeTreeColumn* Items(TColumnIndex index) const;
  TLatticeTreeColumn* operator[](TColumnIndex index) const { return Items(index); }
  bool IsValidColumn(TColumnIndex index) const { return index >= 0 && index < Count(); }
  bool ColumnIndexInRange(TColumnIndex index) const { return IsValidColumn(index); }
  TLatticeTreeColumn* Add();
  // Removes one column (the main, sort and auto-size columns follow).
  void Delete(TColumnIndex index);
  void Clear();
  TColumnIndex IndexOf(const TLatticeTreeColumn* column) const;
  void BeginUpdate() { ++FUpdateCount; }
  void EndUpdate();
  bool Updating() const { return FUpdateCount > 0; }

  // Positions: the map holds, per position, the index of the column shown there.
  TColumnIndex ColumnAtPosition(TColumnPosition position) const;
  // -2 left of 0, below the tree or right of the last visible column.
  TColumnIndex ColumnAtX(platform::gui::TPoint p, bool relative = true) const;
  TColumnIndex ColumnAtXWithEdges(platform::gui::TPoint p, bool relative, int32_t& left, int32_t& right) const;
  // -1: 0 and the client width; else the left edge with the scroll offset and Left + Width.
  void ColumnEdges(TColumnIndex column, int32_t& left, int32_t& right) const;
  TColumnIndex FirstShownColumn() const;
  TColumnIndex LastShownColumn() const;
  TColumnIndex ColumnAfter(TColumnIndex column) const;
  TColumnIndex ColumnBefore(TColumnIndex column) const;
  TColumnIndex ShownColumnAfter(TColumnIndex column) const;
  TColumnIndex ShownColumnBefore(TColumnIndex column) const;
  int32_t ShownColumnCount() const;
  int32_t RowWidth() const;
  int32_t ShownWidthMinusOne() const;
  bool SameColumns(const TLatticeTreeColumns& other) const;
  // The columns by position: all, or the visible ones.
  std::vector<TLatticeTreeColumn*> ColumnsByPosition() const;
  std::vector<TLatticeTreeColumn*> ShownColumnsByPosition() const;
  // Sizes a column (clamped to its limits) in 32 steps that scroll what lies
  // right of it, 1 ms apart on the test clock, then sets its Width.
  void AnimatedResize(TColumnIndex column, int32_t newWidth);
  const std::vector<TColumnIndex>& PositionMap() const { return FPositionMap; }
  // Rebuilds the map from the columns' Position values (the end of loading).
  void FixPositions();
  // Fits the auto-size column into the client width.
  void AdjustAutoSize(TColumnIndex currentIndex, bool force = false);
  void UpdatePositions(bool force = false);

  // Geometry in content coordinates (no scroll offset), by position.
  bool GetColumnBounds(TColumnIndex column, int32_t& left, int32_t& right) const;
  TColumnIndex ColumnFromX(int32_t x, int32_t& left, int32_t& right) const;
  TColumnIndex GetFirstVisibleColumn() const;
  TColumnIndex GetNextVisibleColumn(TColumnIndex column) const;
  TColumnIndex GetLastVisibleColumn() const;
  int32_t TotalWidth() const;
  bool HasVisibleColumns() const { return GetFirstVisibleColumn() != InvalidColumn; }

  // The columns' block of the header stream: count, records, position map.
  // A truncated or inconsistent block raises EReadError.
  void LoadFromStream(platform::TStream& stream, int32_t version);
  void SaveToStream(platform::TStream& stream) const;
  void Assign(const TLatticeTreeColumns& source);

  TColumnIndex HotColumn = NoColumn, PressedColumn = NoColumn, SizingColumn = NoColumn, ClickedColumn = NoColumn;

 private:
  friend class TLatticeTreeColumn;
  void ItemChanged(TLatticeTreeColumn* column);
  void FitMap();
  TLTHeader* FHeader;
  std::vector<std::unique_ptr<TLatticeTreeColumn>> FItems;
  std::vector<TColumnIndex> FPositionMap;
  int32_t FUpdateCount = 0;
  bool FNeedPositionsFix = false;
  bool FClearing = false;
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
  void SetOptions(TLTHeaderOptions value);
  uint32_t Height() const { return FHeight; }
  void SetHeight(uint32_t value) { FHeight = value; }
  // -1 while there are no columns.
  TColumnIndex MainColumn() const { return FColumns->Count() == 0 ? NoColumn : FMainColumn; }
  void SetMainColumn(TColumnIndex value);
  TColumnIndex SortColumn() const { return FSortColumn; }
  void SetSortColumn(TColumnIndex value) { FSortColumn = value; }
  TSortDirection SortDirection() const { return FSortDirection; }
  void SetSortDirection(TSortDirection value) { FSortDirection = value; }
  TColumnIndex AutoSizeIndex() const { return FAutoSizeIndex; }
  void SetAutoSizeIndex(TColumnIndex value) { FAutoSizeIndex = value; }

  TColumnIndex RawMainColumn() const { return FMainColumn; }
  // Copies the settings and the columns of another header.
  void Assign(const TLTHeader& source);

 private:
  friend class TLatticeTreeColumns;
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
