// The common controls: page control with tab sheets, report list view,
// progress bar, status bar with panels and a frame-strip animation, painted
// through their canvases in the classic look.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/gui/controls.h"

namespace platform::gui {

class TPageControl;

// A page of a page control: a container shown while it is the active page.
// OnShow and OnHide follow the page becoming active and inactive.
class TTabSheet : public TCustomControl {
 public:
  explicit TTabSheet(TComponent* owner);
  ~TTabSheet() override;
  TPageControl* PageControl() const { return FPageControl; }
  // Moves the page into a page control (null takes it out).
  void SetPageControl(TPageControl* p);
  int32_t PageIndex() const;
  bool TabVisible() const { return FTabVisible; }
  void SetTabVisible(bool v);
  void SetText(const std::string& text) override;

  TNotifyEvent OnShow;
  TNotifyEvent OnHide;

 protected:
  friend class TPageControl;
  void Paint() override;

 private:
  TPageControl* FPageControl = nullptr;
  bool FTabVisible = true;
};

using TTabChangingEvent = std::function<void(TObject* Sender, bool& AllowChange)>;

// Pages behind a row of tabs. A click on a tab asks OnChanging, hides the old
// page (its OnHide), shows the new one (its OnShow), then runs OnChange.
// Setting ActivePage from code does the same without OnChanging and OnChange.
class TPageControl : public TCustomControl {
 public:
  explicit TPageControl(TComponent* owner);
  ~TPageControl() override;
  int32_t PageCount() const { return static_cast<int32_t>(FPages.size()); }
  TTabSheet* Pages(int32_t i) const { return FPages.at(static_cast<size_t>(i)); }
  TTabSheet* ActivePage() const { return FActivePage; }
  void SetActivePage(TTabSheet* page);
  int32_t ActivePageIndex() const;
  void SetActivePageIndex(int32_t i);
  // The page area (the pages' bounds) in client coordinates.
  TRect DisplayRect();
  // The tab of a page (visible tabs only), or an empty rectangle.
  TRect TabRect(int32_t pageIndex);
  // The page index of the tab under a client point, or -1.
  int32_t IndexOfTabAt(int32_t x, int32_t y);
  // Selects the next or previous visible page as a tab click would.
  void SelectNextPage(bool goForward);

  TTabChangingEvent OnChanging;
  TNotifyEvent OnChange;
  void Dispatch(TMessage& message) override;

 protected:
  friend class TTabSheet;
  void InsertPage(TTabSheet* page);
  void RemovePage(TTabSheet* page);
  void Paint() override;
  void MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) override;
  void KeyDown(uint16_t& key, TShiftState shift) override;
  void AlignControls(TControl* control, TRect& rect) override;
  // OnChanging, then the page change, then OnChange; false when refused.
  bool ChangeByUser(TTabSheet* page);

 private:
  void ShowPage(TTabSheet* page);
  void LayoutTabs();
  std::vector<TTabSheet*> FPages;
  std::vector<TRect> FTabs;  // per page; empty when the tab is hidden
  TTabSheet* FActivePage = nullptr;
  int32_t FTabHeight = 0;
};

class TListView;
class TListItems;

// A row of a list view: caption, sub-item texts, check state, selection and
// the caller's data (never freed by the list).
class TListItem {
 public:
  const std::string& Caption() const { return FCaption; }
  void SetCaption(const std::string& c);
  std::vector<std::string>& SubItems() { return FSubItems; }
  const std::vector<std::string>& SubItems() const { return FSubItems; }
  void AddSubItem(const std::string& s);
  bool Checked() const { return FChecked; }
  void SetChecked(bool c);
  bool Selected() const { return FSelected; }
  void SetSelected(bool s);
  void* Data() const { return FData; }
  void SetData(void* d) { FData = d; }
  int32_t Index() const;
  TListView* ListView() const { return FOwner; }
  // The row's rectangle in the list's client coordinates.
  TRect DisplayRect() const;

 private:
  friend class TListView;
  friend class TListItems;
  explicit TListItem(TListView* owner) : FOwner(owner) {}
  TListView* FOwner;
  std::string FCaption;
  std::vector<std::string> FSubItems;
  bool FChecked = false;
  bool FSelected = false;
  void* FData = nullptr;
};

class TListItems {
 public:
  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  TListItem* Item(int32_t i) const { return FItems.at(static_cast<size_t>(i)).get(); }
  TListItem* operator[](int32_t i) const { return Item(i); }
  TListItem* Add();
  void Delete(int32_t i);
  void Clear();
  int32_t IndexOf(const TListItem* item) const;

 private:
  friend class TListView;
  explicit TListItems(TListView* owner) : FOwner(owner) {}
  TListView* FOwner;
  std::vector<std::unique_ptr<TListItem>> FItems;
};

struct TListColumn {
  std::string Caption;
  int32_t Width = 50;
  TAlignment Alignment = TAlignment::taLeftJustify;
};

// Where a point lies in a list view (a set of these bits).
using THitTests = uint16_t;
inline constexpr THitTests htAbove = 0x1, htBelow = 0x2, htNowhere = 0x4, htOnItem = 0x8, htOnButton = 0x10,
                           htOnIcon = 0x20, htOnIndent = 0x40, htOnLabel = 0x80, htOnRight = 0x100,
                           htOnStateIcon = 0x200, htToLeft = 0x400, htToRight = 0x800;

using TLVColumnClickEvent = std::function<void(TObject* Sender, TListColumn& Column, int32_t ColumnIndex)>;
using TLVCompareEvent =
    std::function<void(TObject* Sender, TListItem* Item1, TListItem* Item2, intptr_t Data, int32_t& Compare)>;
using TLVCheckedEvent = std::function<void(TObject* Sender, TListItem* Item)>;
using TLVSelectItemEvent = std::function<void(TObject* Sender, TListItem* Item, bool Selected)>;
using TLVColumnResizeEvent = std::function<void(TObject* Sender, int32_t ColumnIndex)>;

// A list view in report style: a header of columns, one row per item, check
// boxes in front of the captions, whole-row selection, grid lines. A click on
// a row's check box turns its check (OnItemChecked) as the button goes down;
// OnClick follows when it comes up. A click on a column header runs
// OnColumnClick. Dragging a divider of the header (a few pixels either side
// of a column's right edge) sizes that column live: every width change runs
// OnColumnResize. Sorting is stable, through OnCompare or a compare function.
// Columns wider than the list scroll sideways, header and rows together: by
// the horizontal bar, by Left and Right, and by the wheel with Shift (or a
// sideways wheel).
class TListView : public TCustomControl {
 public:
  explicit TListView(TComponent* owner);
  ~TListView() override;
  TListItems& Items() { return FItems; }
  int32_t ColumnCount() const { return static_cast<int32_t>(FColumns.size()); }
  TListColumn& Column(int32_t i) { return FColumns.at(static_cast<size_t>(i)); }
  TListColumn& AddColumn(const std::string& caption, int32_t width);
  // Sets a column's width (never below kMinColumnWidth) and runs OnColumnResize when it changed.
  void SetColumnWidth(int32_t i, int32_t width);
  static constexpr int32_t kMinColumnWidth = 8;
  // The column whose divider the header is being dragged by (-1: none).
  int32_t SizingColumn() const { return FSizingColumn; }
  // The column whose header divider lies under a client point (-1: none).
  int32_t DividerAt(int32_t x, int32_t y);
  bool Checkboxes() const { return FCheckboxes; }
  void SetCheckboxes(bool v);
  bool RowSelect() const { return FRowSelect; }
  void SetRowSelect(bool v);
  bool GridLines() const { return FGridLines; }
  void SetGridLines(bool v);
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool v) { FReadOnly = v; }
  bool ShowColumnHeaders() const { return FShowHeaders; }
  void SetShowColumnHeaders(bool v);
  TListItem* Selected() const;
  void SetSelected(TListItem* item);
  int32_t ItemIndex() const;
  void SetItemIndex(int32_t i);
  int32_t TopIndex() const { return FTopIndex; }
  void SetTopIndex(int32_t i);
  // How many pixels the columns are scrolled to the left (0: the first column's left edge shows).
  int32_t HorzPos() const { return FHorzPos; }
  void SetHorzPos(int32_t x);
  // The width of all columns together.
  int32_t ColumnsWidth() const;
  // The least width at which a column shows its title and the text of every
  // row whole: the widest of them with the margins a cell keeps (in the first
  // column the check box's room too).
  virtual int32_t FitWidth(int32_t column);
  // The room a title's or a sub-item's text keeps on either side in its
  // cell, and the pixel a text's last glyph may ink past its advance.
  static constexpr int32_t kCellMargin = 6;
  static constexpr int32_t kInkOverhang = 1;
  // The sideways step of an arrow key or a scroll-bar arrow, in pixels.
  static constexpr int32_t kHorzLine = 20;
  // Rows that fit in the client area below the header.
  int32_t VisibleRowCount();
  int32_t RowHeight();
  int32_t HeaderHeight();
  // The row under a client point, or null.
  TListItem* GetItemAt(int32_t x, int32_t y);
  THitTests GetHitTestInfoAt(int32_t x, int32_t y);
  // Sorts by OnCompare (the captions by CompareText without one).
  void AlphaSort();
  // Sorts by a compare function (<0, 0, >0).
  void CustomSort(const std::function<int32_t(TListItem*, TListItem*)>& compare);
  // Freezes painting while rows are added.
  void BeginUpdate() { ++FUpdating; }
  void EndUpdate();

  TLVColumnClickEvent OnColumnClick;
  TLVCompareEvent OnCompare;
  TLVCheckedEvent OnItemChecked;
  TLVSelectItemEvent OnSelectItem;
  TLVColumnResizeEvent OnColumnResize;
  void Dispatch(TMessage& message) override;

 protected:
  friend class TListItem;
  friend class TListItems;
  void Paint() override;
  void MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) override;
  void MouseMove(TShiftState shift, int32_t x, int32_t y) override;
  void MouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y) override;
  void KeyDown(uint16_t& key, TShiftState shift) override;
  void ItemsChanged();
  void ItemChecked(TListItem* item);
  void ItemSelected(TListItem* item, bool selected);
  TRect StateIconRect(int32_t row);

 private:
  void UpdateScrollBar();
  void ScrollSideways(int32_t code, int32_t thumb);
  TListItems FItems;
  std::vector<TListColumn> FColumns;
  bool FCheckboxes = false;
  bool FRowSelect = false;
  bool FGridLines = false;
  bool FReadOnly = false;
  bool FShowHeaders = true;
  int32_t FTopIndex = 0;
  int32_t FHorzPos = 0;
  bool FUpdatingBars = false;
  int32_t FBarsColumnsWidth = -1;  // the columns' width the bars were last set for
  int32_t FUpdating = 0;
  int32_t FPressedColumn = -1;
  int32_t FSizingColumn = -1;
  int32_t FSizingLeft = 0;
  TCursor FCursorBeforeSizing = crDefault;
  bool FDividerCursor = false;
};

// A progress bar: Min, Max, Position, Step; the classic look of blocks.
class TProgressBar : public TCustomControl {
 public:
  explicit TProgressBar(TComponent* owner);
  int32_t Min() const { return FMin; }
  int32_t Max() const { return FMax; }
  void SetRange(int32_t min, int32_t max);
  int32_t Position() const { return FPosition; }
  void SetPosition(int32_t p);
  int32_t Step() const { return FStep; }
  void SetStep(int32_t s) { FStep = s; }
  // Moves by Step; past Max it starts again from Min.
  void StepIt();
  bool Smooth() const { return FSmooth; }
  void SetSmooth(bool v);

 protected:
  void Paint() override;

 private:
  int32_t FMin = 0, FMax = 100, FPosition = 0, FStep = 10;
  bool FSmooth = false;
};

class TStatusBar;

struct TStatusPanel {
  std::string Text;
  int32_t Width = 50;
  TAlignment Alignment = TAlignment::taLeftJustify;
};

using TDrawPanelEvent = std::function<void(TStatusBar* StatusBar, int32_t Panel, const TRect& Rect)>;

// A status bar at the bottom of its form: panels (the last one takes the
// rest), or one simple text; a size grip on sizeable forms. Owner-drawn
// panels (OwnerDraw) are painted by OnDrawPanel; child controls may sit on it.
class TStatusBar : public TCustomControl {
 public:
  explicit TStatusBar(TComponent* owner);
  int32_t PanelCount() const { return static_cast<int32_t>(FPanels.size()); }
  TStatusPanel& Panel(int32_t i) { return FPanels.at(static_cast<size_t>(i)); }
  TStatusPanel& AddPanel(const std::string& text, int32_t width);
  void SetPanelText(int32_t i, const std::string& text);
  // The rectangle of a panel in client coordinates.
  TRect PanelRect(int32_t i);
  bool SimplePanel() const { return FSimplePanel; }
  void SetSimplePanel(bool v);
  const std::string& SimpleText() const { return FSimpleText; }
  void SetSimpleText(const std::string& t);
  bool SizeGrip() const { return FSizeGrip; }
  void SetSizeGrip(bool v);
  bool OwnerDraw() const { return FOwnerDraw; }
  void SetOwnerDraw(bool v);
  TCanvas& Canvas() { return TCustomControl::Canvas(); }

  TDrawPanelEvent OnDrawPanel;

 protected:
  void Paint() override;

 private:
  std::vector<TStatusPanel> FPanels;
  bool FSimplePanel = false;
  std::string FSimpleText;
  bool FSizeGrip = true;
  bool FOwnerDraw = false;
};

// A frame-strip animation: the strip's frames side by side, FrameCount of
// them; NextFrame moves one on and from the last back to the first; Active
// plays it on a window timer at Interval.
class TAnimate : public TCustomControl {
 public:
  explicit TAnimate(TComponent* owner);
  ~TAnimate() override;
  // Takes a copy of the strip.
  void SetFrames(TBitmap& strip, int32_t frameCount);
  int32_t FrameCount() const { return FFrameCount; }
  int32_t CurrentFrame() const { return FFrame; }
  void Seek(int32_t frame);
  void NextFrame();
  bool Active() const { return FActive; }
  void SetActive(bool v);
  uint32_t Interval() const { return FInterval; }
  void SetInterval(uint32_t ms);
  bool Transparent() const { return FTransparent; }
  void SetTransparent(bool v);
  void Dispatch(TMessage& message) override;

 protected:
  void Paint() override;
  void DestroyWnd() override;

 private:
  void UpdateTimer();
  TBitmap FStrip;
  int32_t FFrameCount = 0;
  int32_t FFrame = 0;
  bool FActive = false;
  bool FTimerOn = false;
  uint32_t FInterval = 100;
  bool FTransparent = true;
};

}  // namespace platform::gui
