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
#include "platform/gui/menus.h"
#include "platform/gui/imagelist.h"
#include "platform/messages.h"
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
// A new header starts with this set, and it is the default form streaming
// compares with ([hoColumnResize, hoDrag]), so a header loads as it was saved.
inline constexpr TLTHeaderOptions NewHeaderOptions = 0x0014;
inline constexpr TLTHeaderOptions DefaultHeaderOptions = NewHeaderOptions;

enum class TLTHeaderStyle : uint8_t { hsThickButtons, hsFlatButtons, hsPlates, hsXPStyle };
enum class TLTDropMarkMode : uint8_t { dmmNone, dmmLeft, dmmRight };
// The header's interaction states.
using THeaderStates = uint8_t;
inline constexpr THeaderStates hsDragging = 1u << 0, hsDragPending = 1u << 1, hsLoading = 1u << 2,
                               hsSearchResultList = 1u << 3, hsResizing = 1u << 4, hsResizePending = 1u << 5;
// Parts of a header cell an application paints itself.
using THeaderPaintElements = uint8_t;
inline constexpr THeaderPaintElements hpeBackground = 1u << 0, hpeDropMark = 1u << 1, hpeHeaderGlyph = 1u << 2,
                                      hpeSortGlyph = 1u << 3, hpeText = 1u << 4;

// The header split cursor.
inline constexpr int16_t crHeaderSplit = 100;

struct THeaderPaintInfo {
  platform::gui::TCanvas* TargetCanvas = nullptr;
  class TLatticeTreeColumn* Column = nullptr;
  platform::gui::TRect PaintRectangle;
  platform::gui::TRect TextRectangle;
  bool IsHoverIndex = false;
  bool IsDownIndex = false;
  bool IsEnabled = false;
  bool ShowHeaderGlyph = false;
  bool ShowSortGlyph = false;
  bool ShowSearchButton = false;
  bool ShowRightBorder = false;
  TLTDropMarkMode DropMark = TLTDropMarkMode::dmmNone;
  platform::gui::TPoint GlyphPos;
  platform::gui::TPoint SortGlyphPos;
  platform::gui::TPoint SearchButtonPos;
};

class TLTHeader;
class TLatticeTreeColumns;
class TLTDragImage;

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
  // The cell in the tree's header rectangle (no scroll offset).
  platform::gui::TRect GetRect() const;
  // Places glyph, sort glyph, search button and caption in a header cell
  // (client rectangle of the cell; positions relative to the canvas).
  virtual void ComputeHeaderLayout(platform::gui::TCanvas& canvas, const platform::gui::TRect& client,
                                   bool useHeaderGlyph, bool useSortGlyph, bool useSearchButton,
                                   platform::gui::TPoint& headerGlyphPos, platform::gui::TPoint& sortGlyphPos,
                                   platform::gui::TPoint& searchButtonPos, platform::gui::TRect& textBounds);
  // The search button for hit tests (header paint coordinates); empty when
  // the cell shows none. Non-zero dx/dy inflate the stored rectangle.
  platform::gui::TRect SearchButtonRect(int32_t dx = 0, int32_t dy = 0) const;
  const platform::gui::TRect& StoredSearchButtonRect() const { return FSearchButtonRect; }
  float SpringRest() const { return FSpringRest; }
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
  friend class TLTHeader;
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
  float FSpringRest = 0;
  platform::gui::TRect FSearchButtonRect;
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

  // Paints the part r of the header row; the first column starts at
  // r.Left + hOffset; vOffset places an open search box.
  virtual void PaintHeader(platform::gui::TCanvas& dc, const platform::gui::TRect& r, int32_t hOffset,
                           int32_t vOffset = 0);

  TColumnIndex HotColumn = NoColumn, PressedColumn = NoColumn, SizingColumn = NoColumn, ClickedColumn = NoColumn;
  // Column drag: the dragged column, the drop target (-1: none) and whether
  // the drop goes before it.
  TColumnIndex DragIndex = NoColumn, DropTarget = NoColumn;
  bool DropBefore = false;

 private:
  friend class TLatticeTreeColumn;
  friend class TLTHeader;
  void ItemChanged(TLatticeTreeColumn* column);
  void FitMap();
  std::unique_ptr<platform::gui::TBitmap> FHeaderBitmap;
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
  void SetColumns(const TLatticeTreeColumns& value) { FColumns->Assign(value); }
  bool UseColumns() const { return FColumns->Count() > 0; }

  TLTHeaderOptions Options() const { return FOptions; }
  void SetOptions(TLTHeaderOptions value);
  // Form streaming writes the options only when they differ from the default.
  bool OptionsStored() const { return FOptions != DefaultHeaderOptions; }
  uint32_t Height() const { return FHeight; }
  void SetHeight(uint32_t value);
  // -1 while there are no columns.
  TColumnIndex MainColumn() const { return FColumns->Count() == 0 ? NoColumn : FMainColumn; }
  void SetMainColumn(TColumnIndex value);
  TColumnIndex SortColumn() const { return FSortColumn; }
  // Clamped to -1..count - 1; with toAutoSort the tree sorts by it.
  void SetSortColumn(TColumnIndex value);
  TSortDirection SortDirection() const { return FSortDirection; }
  void SetSortDirection(TSortDirection value);
  TColumnIndex AutoSizeIndex() const { return FAutoSizeIndex; }
  void SetAutoSizeIndex(TColumnIndex value);
  platform::gui::TColor Background() const { return FBackground; }
  void SetBackground(platform::gui::TColor value);
  TLTHeaderStyle Style() const { return FStyle; }
  void SetStyle(TLTHeaderStyle value);
  platform::gui::TFont& Font() { return *FFont; }
  // Copies the font and switches ParentFont off.
  void SetFont(const platform::gui::TFont& value);
  bool ParentFont() const { return FParentFont; }
  void SetParentFont(bool value);
  platform::gui::TImageList* Images() const { return FImages; }
  void SetImages(platform::gui::TImageList* value);
  int16_t Cursor() const { return FCursor; }
  void SetCursor(int16_t value);
  // Shown on a right click in the header (the tree forgets it when it is freed).
  platform::gui::TPopupMenu* PopupMenu() const { return FPopupMenu; }
  // The drag image of a column being dragged.
  TLTDragImage& ColumnDragImage() { return *FDragImage; }
  void SetPopupMenu(platform::gui::TPopupMenu* value);
  THeaderStates States() const { return FStates; }
  // The a-result-list-is-showing state of the column search.
  void SetSearchResultListShowing(bool value) {
    FStates = value ? (FStates | hsSearchResultList) : (FStates & ~hsSearchResultList);
  }

  TColumnIndex RawMainColumn() const { return FMainColumn; }
  // Copies the settings and the columns of another header.
  void Assign(const TLTHeader& source);

  // Repaints one column's cell (extend: to the header's right end) or the whole header.
  void Invalidate(const TLatticeTreeColumn* column = nullptr, bool extendToBorder = false);
  // The tree lays out its frame again (the header height or visibility changed).
  void RecalculateHeader();
  // p in client coordinates (header points have negative Y).
  bool InHeader(platform::gui::TPoint p) const;
  // Whether p (header coordinates, Y from 0) is within a column's sizing
  // zone; sets SizingColumn and the sizing anchor.
  bool DetermineSplitterIndex(platform::gui::TPoint p);
  // The visible column under p (header coordinates, scroll included), or -1.
  TColumnIndex GetColumnAtPoint(platform::gui::TPoint p);
  // Fits every visible resizable column to its widest content.
  void AutoFitColumns(bool animated);
  // Resizes the visible resizable columns back to their previous widths.
  void RestoreColumns();
  // Spring resizing after the tree's width changed.
  void SpringColumns();
  void ChangeScale(int32_t m, int32_t d);
  void FixMainColumn();

  // Messages the tree hands to its header; true when handled.
  virtual bool HandleMessage(platform::TMessage& message);
  // WM_MOUSEMOVE while sizing or dragging.
  bool HandleHeaderMouseMove(platform::TMessage& message);

  // The header block of the tree stream (marker -1, version 3).
  void LoadFromStream(platform::TStream& stream);
  void SaveToStream(platform::TStream& stream) const;

 private:
  friend class TLatticeTreeColumns;
  void HandleClick(platform::gui::TPoint p, platform::gui::TMouseButton button, bool force, bool isDoubleClick);
  void EndInteraction();
  void CancelInteraction();
  // Builds and shows the drag image of the column (drag start in screen coordinates).
  void StartColumnDragImage(TColumnIndex column, platform::gui::TPoint dragStart);
  void DragTo(platform::gui::TPoint screenPoint);
  void DropColumn();
  platform::gui::TShiftState GetShiftState() const;
  platform::LRESULT CursorRoutine(platform::gui::TPoint screenPoint, bool& handled);
  TBaseLatticeTree* FOwner;
  std::unique_ptr<TLatticeTreeColumns> FColumns;
  // The translucent picture of a dragged column.
  std::unique_ptr<TLTDragImage> FDragImage;
  std::unique_ptr<platform::gui::TFont> FFont;
  TLTHeaderOptions FOptions = NewHeaderOptions;
  uint32_t FHeight = 22;
  TColumnIndex FMainColumn = 0;
  TColumnIndex FSortColumn = NoColumn;
  TSortDirection FSortDirection = TSortDirection::sdAscending;
  TColumnIndex FAutoSizeIndex = 0;
  platform::gui::TColor FBackground = platform::gui::clBtnFace;
  TLTHeaderStyle FStyle = TLTHeaderStyle::hsThickButtons;
  bool FParentFont = false;
  platform::gui::TImageList* FImages = nullptr;
  int16_t FCursor = 0;
  platform::gui::TPopupMenu* FPopupMenu = nullptr;
  THeaderStates FStates = 0;
  int32_t FSizingAnchor = 0;
  platform::gui::TPoint FSizeStart;
  platform::gui::TPoint FDragStart;
  int32_t FLastWidth = 0;
};

}  // namespace treeview
