// The string tree: cells show text that the application supplies through
// OnGetText (with DefaultText before it), with an optional static text after
// it; TLatticeStringTree is the class the programs' windows place.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/filer.h"
#include "platform/streams.h"
#include "treeview/basetree.h"
#include "treeview/columnsearch.h"
#include "treeview/scrollingpanel.h"
#include "treeview/editors.h"

namespace treeview {

class TCustomLatticeStringTree;

using TLSTGetTextEvent = std::function<void(TBaseLatticeTree* Sender, PLatticeNode Node, TColumnIndex Column,
                                            TLSTTextType TextType, std::u16string& CellText)>;
using TLSTPaintTextEvent = std::function<void(TBaseLatticeTree* Sender, TCanvas* TargetCanvas, PLatticeNode Node,
                                              TColumnIndex Column, TLSTTextType TextType, bool& Allowed)>;
using TLSTNewTextEvent = std::function<void(TBaseLatticeTree* Sender, PLatticeNode Node, TColumnIndex Column,
                                            const std::u16string& NewText)>;
using TLSTPaintTextFormatEvent =
    std::function<void(TBaseLatticeTree* Sender, TCanvas* TargetCanvas, PLatticeNode Node, TColumnIndex Column,
                       TLSTTextType TextType, uint32_t& DrawFormat, TRect& R)>;
using TLSTPaintTextWideCharEvent =
    std::function<void(TBaseLatticeTree* Sender, TCanvas* TargetCanvas, PLatticeNode Node, TColumnIndex Column,
                       TLSTTextType TextType, bool& UseWideChar)>;
using TLSTGetFontValuesEvent =
    std::function<void(TBaseLatticeTree* Sender, TCanvas* TargetCanvas, PLatticeNode Node, TColumnIndex Column,
                       TLSTTextType TextType, std::string& FontName, uint8_t& FontCharSet, int32_t& FontSize)>;
using TLSTPaintStaticTextEvent =
    std::function<void(TBaseLatticeTree* Sender, TCanvas* TargetCanvas, PLatticeNode Node, TColumnIndex Column,
                       const std::u16string& StaticText, TRect& TextRect, bool& Allowed)>;
using TLSTShortenStringEvent =
    std::function<void(TBaseLatticeTree* Sender, TCanvas* TargetCanvas, PLatticeNode Node, TColumnIndex Column,
                       const std::u16string& S, int32_t TextSpace, bool RightToLeft, std::u16string& Result,
                       bool& Done)>;
using TLTGetExEditorCountEvent =
    std::function<void(TBaseLatticeTree* Sender, PLatticeNode Node, TColumnIndex Column, uint32_t& EditorCount)>;
using TLTGetExEditorSetupEvent = std::function<void(TBaseLatticeTree* Sender, PLatticeNode Node, TColumnIndex Column,
                                                    TltEditorPaintSetup* PaintSetup)>;
using TLTGetExEditorEvent =
    std::function<void(TBaseLatticeTree* Sender, PLatticeNode Node, TColumnIndex Column, TltEditorType& EditorType,
                       int32_t RefIndex, TltEditorPaintSetup* PaintSetup, bool& Allowed)>;
using TLTExEditorGetTextEvent = std::function<void(TBaseLatticeTree* Sender, PLatticeNode Node, TColumnIndex Column,
                                                   TObject* Editor, int32_t RefIndex, std::u16string& TargetText)>;
using TLTExEditorPaintTextEvent =
    std::function<void(TBaseLatticeTree* Sender, PLatticeNode Node, TColumnIndex Column, TObject* Editor,
                       int32_t RefIndex, platform::gui::TFont& TargetFont, bool& Allowed)>;
using TLTExEditorGetHintEvent =
    std::function<void(TBaseLatticeTree* Sender, PLatticeNode Node, TColumnIndex Column, int32_t RefIndex,
                       TLSTTextType TextType, std::u16string& TargetText, bool& Allowed)>;

using TLTColumnSearchBoxKeyEvent =
    std::function<void(TBaseLatticeTree* Sender, TColumnIndex Column, const std::u16string& Text, double aDateTime,
                       uint16_t& Key, TShiftState Shift, bool& CloseWnd)>;
using TLTColumnSearchBoxChangeEvent =
    std::function<void(TBaseLatticeTree* Sender, TColumnIndex Column, const std::u16string& Text, double aDateTime)>;
using TLTColumnSearchMouseMoveEvent =
    std::function<void(TBaseLatticeTree* Sender, TColumnIndex Column, TShiftState Shift, int32_t X, int32_t Y)>;
using TLTColumnSearchMouseEvent = std::function<void(TBaseLatticeTree* Sender, TColumnIndex Column,
                                                     TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y)>;
using TLTColumnNotifyEvent = std::function<void(TBaseLatticeTree* Sender, TColumnIndex Column)>;
using TLTColumnResultsBoxShowingEvent =
    std::function<void(TBaseLatticeTree* Sender, TObject* SearchResultsBox, TColumnIndex Column)>;
using TLTColumnResultBoxSelectionEvent =
    std::function<void(TObject* Sender, const std::u16string& Text, int32_t LSTNodeIndex, TColumnIndex Column)>;
using TLTColumnResultsBoxKeyEvent = std::function<void(TObject* Sender, uint16_t& Key, TShiftState Shift)>;
using TLTSearchPrepareEvent =
    std::function<void(TObject* Sender, uint32_t NodeLevel, std::u16string& Text, bool& Allowed)>;

using TLTGetExEditorSizingEvent =
    std::function<void(TBaseLatticeTree* Sender, PLatticeNode Node, TColumnIndex Column, TltEditorType EditorType,
                       int32_t ColWidth, int32_t NodeHeight, int32_t RefIndex, int32_t& edMargin,
                       int32_t& edTopOffset, int32_t& edHeight, int32_t& edWidth)>;

// The horizontal extent (client coordinates) of one editor of a cell and
// whether the mouse is within it.
struct TLTExEditorZone {
  int32_t Left = 0;
  int32_t Right = 0;
  bool Inside = false;
};
using TLTExEditorSizingArray = std::vector<TLTExEditorZone>;

// One cell of the content snapshot.
struct TltCellInfo {
  std::u16string ColumnText;
  int32_t ColumnTag = 0;
  bool ColumnVisible = false;
  int32_t EditorCount = 0;
  std::vector<TltEditorType> EditorTypes;
  std::vector<int32_t> EditorValues;
  std::vector<std::u16string> EditorTexts;
  bool NodeVisible = false;
  uint32_t NodeReserved = 0;
  bool NodeSelected = false;
  std::u16string CellText;
};
using TDoubleArrayOfCellInfo = std::vector<std::vector<TltCellInfo>>;

// What TakeSnapshot fills: the column texts (UTF-8) and one row of cells per node.
class TltTreeSnapshot : public TObject {
 public:
  std::vector<std::string> ColumnTexts;
  TDoubleArrayOfCellInfo Cells;
};

// The editor places of the focused cell (a place may be empty). The places
// refer to links the tree owns.
using TEditLinkList = std::vector<TEditLink*>;

using TLTBeforeCreateExEditorEvent = std::function<void(TBaseLatticeTree* Sender, PLatticeNode Node,
                                                        TColumnIndex Column, TltEditorSetup* EditorSetup,
                                                        uint32_t& EditorCount)>;
using TLTCreateExEditorEvent =
    std::function<void(TBaseLatticeTree* Sender, PLatticeNode Node, TColumnIndex Column, TltEditorSetup* EditorSetup,
                       TltEditorType& EditorType, int32_t RefIndex)>;
using TLTBeforePaintExEditorEvent = std::function<void(TBaseLatticeTree* Sender, PLatticeNode Node,
                                                       TColumnIndex Column, TltEditorPaintSetup* PaintSetup,
                                                       uint32_t& EditorCount)>;
using TLTPaintExEditorEvent =
    std::function<void(TBaseLatticeTree* Sender, PLatticeNode Node, TColumnIndex Column, TCanvas* TargetCanvas,
                       TltEditorPaintSetup* PaintSetup, TltEditorType& EditorType, int32_t RefIndex,
                       std::u16string& Text, bool& Allowed)>;
using TLTExEditorKeyEvent =
    std::function<void(TBaseLatticeTree* Sender, PLatticeNode Node, TColumnIndex Column, TObject* Editor,
                       int32_t RefIndex, uint16_t& Key, TShiftState Shift, bool& CancelKey)>;
using TLTExEditorKeyPressEvent =
    std::function<void(TBaseLatticeTree* Sender, PLatticeNode Node, TColumnIndex Column, TObject* Editor,
                       int32_t RefIndex, char16_t& Key, bool& CancelKey)>;
using TLTExEditorNotifyEvent = std::function<void(TBaseLatticeTree* Sender, PLatticeNode Node, TColumnIndex Column,
                                                  TObject* Editor, int32_t RefIndex)>;
using TLTExEditorBtnClickEvent = std::function<void(TBaseLatticeTree* Sender, PLatticeNode Node, TColumnIndex Column,
                                                    TObject* Editor, int32_t RefIndex, bool& Allowed)>;
using TLTExEditorPrepareEvent = std::function<void(TBaseLatticeTree* Sender, PLatticeNode Node, TColumnIndex Column,
                                                   TObject* Editor, int32_t RefIndex, bool KeyboardInUse)>;
using TLTExEditorMouseMoveEvent =
    std::function<void(TBaseLatticeTree* Sender, PLatticeNode Node, TColumnIndex Column, TObject* Editor,
                       int32_t RefIndex, TShiftState Shift, int32_t X, int32_t Y)>;
using TLTExEditorMouseEvent =
    std::function<void(TBaseLatticeTree* Sender, PLatticeNode Node, TColumnIndex Column, TObject* Editor,
                       int32_t RefIndex, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y)>;
using TLTExEditorFocusChangedEvent =
    std::function<void(TBaseLatticeTree* Sender, PLatticeNode Node, TColumnIndex Column, bool NodeChanged,
                       bool ColumnChanged, TObject* Editor, int32_t RefIndex)>;
using TLTExEditorPaintingEvent =
    std::function<void(TBaseLatticeTree* Sender, PLatticeNode Node, TColumnIndex Column, TCanvas*& TargetCanvas,
                       TObject* Editor, int32_t RefIndex)>;
using TLTExEditorNewTextEvent =
    std::function<void(TBaseLatticeTree* Sender, PLatticeNode Node, TColumnIndex Column, TObject* Editor,
                       int32_t RefIndex, const std::u16string& NewText)>;

// The private message after which the tree frees the links that ended.
inline constexpr platform::UINT WM_FREEEDITLINKS = 0x81FB;

// The nodes an export covers, each walked in tree order.
enum class TLTNodeSource : uint8_t { tstAll, tstInitialized, tstSelected, tstCutCopySet, tstVisible };

// A text buffer that grows in steps of 4096 characters.
template <class Char>
class TBasicBufferedString {
 public:
  void Add(std::basic_string_view<Char> text);
  void Add(const std::basic_string<Char>& text) { Add(std::basic_string_view<Char>(text)); }
  void Add(const Char* text) { Add(std::basic_string_view<Char>(text)); }
  // CR LF.
  void AddNewLine();
  const std::basic_string<Char>& AsString() const { return FText; }

 private:
  std::basic_string<Char> FText;
};
using TBufferedString = TBasicBufferedString<char>;
using TWideBufferedString = TBasicBufferedString<char16_t>;

// The chunk type of a node caption in the tree stream.
inline constexpr int32_t CaptionChunk = 3;

class TCustomLatticeStringTree : public TBaseLatticeTree {
 public:
  explicit TCustomLatticeStringTree(TComponent* owner, const TOptionsFactory& optionsFactory = {});
  ~TCustomLatticeStringTree() override;

  TCustomStringTreeOptions& TreeOptions() {
    return static_cast<TCustomStringTreeOptions&>(TBaseLatticeTree::TreeOptions());
  }
  const std::u16string& DefaultText() const { return FDefaultText; }
  void SetDefaultText(const std::u16string& value);
  platform::gui::TTextLayout EditorsTextLayout() const { return FEditorsTextLayout; }
  void SetEditorsTextLayout(platform::gui::TTextLayout value) {
    FEditorsTextLayout = value;
    if (FPaintSetup) FPaintSetup->TextLayout = value;
  }
  // tmHeight of the tree font and the width of "..." in it.
  int32_t TextHeight() const { return FTextHeight; }
  int32_t EllipsisWidth() const { return FEllipsisWidth; }

  // The text of a cell: DefaultText (with toUseDefaultText), OnGetText, then
  // the editors' text event; the live editors of the focused cell are given it.
  void GetText(PLatticeNode node, TColumnIndex column, std::u16string& text);
  std::u16string Text(PLatticeNode node, TColumnIndex column) {
    std::u16string t;
    GetText(node, column, t);
    return t;
  }
  // OnNewText, then the node is repainted.
  void SetCellText(PLatticeNode node, TColumnIndex column, const std::u16string& text);
  // Offset of the string tree's per-node area (the cached text width).
  uint32_t InternalDataOffset() const { return FInternalDataOffset; }
  // The cached main-column width of a node (0 = not measured).
  uint32_t CachedTextWidth(PLatticeNode node) const;

  TLSTGetTextEvent OnGetText;
  TLSTGetTextEvent OnGetHint;
  TLSTNewTextEvent OnNewText;
  TLSTPaintTextEvent OnPaintText;
  TLSTPaintTextFormatEvent OnPaintTextFormat;
  TLSTPaintTextWideCharEvent OnPaintTextWideChar;
  TLSTGetFontValuesEvent OnGetFontValues;
  TLSTPaintStaticTextEvent OnPaintStaticText;
  TLSTShortenStringEvent OnShortenString;
  TLTGetExEditorCountEvent OnGetExEditorCount;
  TLTGetExEditorSetupEvent OnGetExEditorSetup;
  TLTGetExEditorEvent OnGetExEditor;
  TLTExEditorGetTextEvent OnExEditorGetText;
  TLTExEditorPaintTextEvent OnExEditorPaintText;
  TLTExEditorGetHintEvent OnExEditorGetHint;

  // 2 x TextMargin plus the pixel width of the text in the cell's font.
  virtual int32_t MeasureTextWidth(TCanvas& canvas, PLatticeNode node, TColumnIndex column,
                                   const std::u16string& text);
  int32_t DoGetNodeWidth(PLatticeNode node, TColumnIndex column, TCanvas* canvas = nullptr) override;
  // The height a multi-line node needs for its wrapped text in column; the
  // node's height for other nodes.
  virtual int32_t MeasureNodeHeight(TCanvas& canvas, PLatticeNode node, TColumnIndex column);
  // Text, font and rectangle for the default cell edit.
  virtual void GetTextInfo(PLatticeNode node, TColumnIndex column, platform::gui::TFont& font, TRect& r,
                           std::u16string& text);

  // ---- Typed editors ----------------------------------------------------------------
  // Number of typed editors of a cell (OnGetExEditorCount, else 1 when
  // OnGetExEditor allows one for place 0).
  uint32_t GetExEditorCount(PLatticeNode node, TColumnIndex column);
  virtual void GetExEditorTypes(PLatticeNode node, TColumnIndex column, std::vector<TltEditorType>& types);
  virtual void GetExEditorValues(PLatticeNode node, TColumnIndex column, std::vector<int32_t>& values);
  virtual void GetExEditorTexts(PLatticeNode node, TColumnIndex column, std::vector<std::u16string>& texts);
  TltEditorPaintSetup& PaintSetup() { return *FPaintSetup; }
  // The editor places of the focused cell; the editing flow fills them.
  const TEditLinkList& EditLinks() const { return FEditLinks; }
  // Puts a link the tree takes over into a place (the list grows to hold it);
  // a link the place held before is retired.
  TEditLink* SetEditLink(int32_t refIndex, std::unique_ptr<TEditLink> link);
  // Links kept until the tree's message loop frees them, and all the tree owns.
  size_t RetiredLinkCount() const { return FRetiredLinks.size(); }
  size_t OwnedLinkCount() const { return FLinkStore.size(); }
  // Frees the retired links (the tree does on WM_FREEEDITLINKS).
  void FreeRetiredLinks();
  // The editor that last took a click, a button click or the key navigation.
  int32_t CurrentEditorIndex() const { return FCurrentEditorIndex; }

  // Builds the editor list of a cell from the events (places 0 .. count-1).
  void BuildEditorList(PLatticeNode node, TColumnIndex column) override;
  bool HasEditors() const override;
  bool PrepareEditors(PLatticeNode node, TColumnIndex column) override;
  bool ShowEditors() override;
  void LoadEditorTexts(PLatticeNode node, TColumnIndex column) override;
  bool FinishEditors() override;
  bool CancelEditors() override;
  void ClearEditorList() override;
  void PlaceInternalEditors(const TRect& r) override;
  TRect GetEditorArea(PLatticeNode node, TColumnIndex column, const TRect& cell) override;
  int32_t EditorPlaceCount() const override { return static_cast<int32_t>(FEditLinks.size()); }
  bool ActivateEditor(int32_t index) override;
  void FocusEditorAtMouse() override;
  // Makes the link of a kind in a place (nothing for a kind without a class
  // or a place outside the list).
  virtual void CreateEditLink(TltEditorType kind, int32_t refIndex, platform::gui::TBitmap* picture);

  // Paints the editors of a cell that is not being edited; returns the
  // rectangle the focus rectangle may be fitted to. A count of 0 from the
  // count events paints one place, or nothing when `countFilters` is set
  // (the rows of the tree: a cell without editors shows no picture).
  TRect PaintCellEditors(TCanvas& canvas, PLatticeNode node, TColumnIndex column, const TRect& cellRect,
                         bool countFilters = false);
  // Draws one editor kind into its rectangle (nothing while destroying).
  virtual void DrawCellEditor(TCanvas& canvas, PLatticeNode node, TColumnIndex column, TltEditorType kind,
                              const std::u16string& text, const TRect& editorRect, const TRect& cellRect);
  // The button face (a FrameColor frame, the raised face, the glyph at
  // left + 7 and the caption placed by the layout code), check box and radio
  // button pictures of the button editors.
  virtual void DrawButtonFace(TCanvas& canvas, const TRect& r, const std::u16string& caption, TColor captionColor,
                              TBitmap* glyph, bool enabled, uint8_t layout = 8, int32_t topOffset = 0);
  virtual void DrawCheckPicture(TCanvas& canvas, const TRect& r, bool radio, PLatticeNode node,
                                const std::u16string& caption);
  // Whether the cell is the focused one.
  bool IsFocusedCell(PLatticeNode node, TColumnIndex column) const {
    return node == FocusedNode() && column == FocusedColumn();
  }

  // ---- Dispatchers of the editor controls ----------------------------------------------
  void DoExEditorKeyDown(TObject* editor, int32_t refIndex, bool& cancelKey, TShiftState shift, uint16_t& key);
  void DoExEditorKeyPress(TObject* editor, int32_t refIndex, char16_t& key, bool& cancelKey);
  void DoExEditorKeyUp(TObject* editor, int32_t refIndex, bool& doDefault, TShiftState shift, uint16_t& key);
  void DoExEditorClick(TObject* editor, int32_t refIndex);
  // An editor control repaints the row it edits.
  void RepaintEditedNode(PLatticeNode node) { InvalidateNode(node); }
  void DoExEditorBtnClick(TObject* editor, int32_t refIndex, bool& allowed);
  void DoExEditorChanged(TObject* editor, int32_t refIndex);
  void DoExEditorUpdating(TObject* editor);
  void DoExEditorEnter(TObject* editor, PLatticeNode node, int32_t refIndex, TColumnIndex column);
  void DoExEditorPrepare(TObject* editor, int32_t refIndex);
  // The point is the editor control's own; the tree gets it in its client
  // coordinates (the editor's position added).
  void DoExEditorMouseMove(TObject* editor, int32_t refIndex, TShiftState shift, int32_t x, int32_t y);
  void DoExEditorMouseDown(TObject* editor, int32_t refIndex, TMouseButton button, TShiftState shift, int32_t x,
                           int32_t y);
  void DoExEditorMouseUp(TObject* editor, int32_t refIndex, TMouseButton button, TShiftState shift, int32_t x,
                         int32_t y);
  void DoExEditorNewText(TObject* editor, int32_t refIndex, const std::u16string& text);
  void DoExEditorPainting(TObject* editor, int32_t refIndex, TCanvas*& canvas);
  TltEditorPaintSetup* DoGetExEditorPaintSetup(int32_t refIndex);
  void DoExEditorFocusChanged(PLatticeNode node, TColumnIndex column, bool nodeChanged, bool columnChanged);
  // Every link with a pending frame change applies it.
  void ApplyLinkFrameChanges();
  // The link in place refIndex that belongs to the cell, or nullptr.
  TEditLink* LiveLink(PLatticeNode node, TColumnIndex column, int32_t refIndex) const;
  // Each live link of the cell gets the text (after OnExEditorGetText for it).
  void FeedLiveLinks(PLatticeNode node, TColumnIndex column, const std::u16string& text);
  bool HasLiveEditors(PLatticeNode node, TColumnIndex column) const;
  void DoExEditorGetText(TObject* editor, int32_t refIndex, std::u16string& text);
  void DoExEditorPaintText(TObject* editor, int32_t refIndex, bool& allowed, platform::gui::TFont& font);

  // ---- Hints, spans and search ---------------------------------------------------------
  std::u16string DoGetNodeHint(PLatticeNode node, TColumnIndex column) override;
  std::u16string DoGetNodeToolTip(PLatticeNode node, TColumnIndex column) override;
  bool DoGetEditorHint(PLatticeNode node, TColumnIndex column, int32_t refIndex, TLSTTextType textType,
                       std::u16string& text) override;
  bool ColumnIsEmpty(PLatticeNode node, TColumnIndex column) override;
  int32_t DoIncrementalSearch(PLatticeNode node, const std::u16string& text) override;
  void MainColumnChanged() override;

  // ---- Content export ----------------------------------------------------------------
  // Separated text, UTF-8: a header line with columns, then one line per
  // node, the main column indented by separators; fields with the
  // separator, a quote or a line break are quoted (quotes doubled).
  std::string ExportAsText(TLTNodeSource source, char separator);
  std::u16string ExportAsUnicode(TLTNodeSource source, char16_t separator);
  // An HTML table (UTF-8) with a style block; texts are escaped.
  std::string ExportAsHTML(TLTNodeSource source, const std::u16string& caption = {});
  // An RTF table, every character as a Unicode escape.
  std::string ExportAsRTF(TLTNodeSource source);
  // The tree data, then OnRenderOLEData, then the texts: plain and Unicode
  // text (tab separated), CSV, HTML (clipboard wrapper) and RTF.
  platform::HRESULT RenderData(const platform::gui::FORMATETC& formatEtcIn, platform::gui::STGMEDIUM& medium,
                               bool forClipboard) override;
  // Wraps an HTML fragment into the clipboard's "HTML Format".
  static void WrapClipboardHTML(std::string& text);
  TNodeArray ExportNodes(TLTNodeSource source);

  // ---- Editor hint zones and the content snapshot ---------------------------------------
  // The column cursor, then (with toUseInternalObjects and ShowHint) the
  // editor zones of the cell under the mouse and their hint.
  void HandleMouseMoveExtras(platform::TMessage& message) override;
  // Rebuilds the zones of a cell; returns their count.
  int32_t BuildEditorZones(PLatticeNode node, TColumnIndex column);
  // Marks the zones the x lies in; true when one was entered (it becomes
  // the entered zone).
  bool ZoneHitTest(int32_t x);
  // The zone under the cursor (client point; the mouse's when omitted), -1 for none.
  int32_t EditorZoneAtCursor();
  int32_t EditorZoneAt(TPoint client);
  const TLTExEditorSizingArray& EditorZones() const { return FEditorZones; }
  int32_t EditorZoneIndex() const { return FEditorZoneIndex; }
  int32_t HintedZoneIndex() const { return FHintedZoneIndex; }
  bool SuppressEditorHint() const { return FSuppressEditorHint; }
  void SetSuppressEditorHint(bool value) { FSuppressEditorHint = value; }
  // Shows the editor hint at a screen point (counted; the hint window shows it).
  virtual void ShowEditorHint(TPoint screen);
  int32_t EditorHintsShown() const { return FEditorHintsShown; }
  // Fills the snapshot: every node in tree order, every column by position;
  // the arrays take exactly those counts.
  virtual void TakeSnapshot(TltTreeSnapshot* snapshot);
  TLTGetExEditorSizingEvent OnGetExEditorSizing;
  TLTGetExEditorSizingEvent OnSizingExEditor;
  TLTGetExEditorSizingEvent OnPaintSizingExEditor;
  TLTBeforeCreateExEditorEvent OnBeforeCreateExEditor;
  TLTCreateExEditorEvent OnCreateExEditor;
  TLTBeforePaintExEditorEvent OnBeforePaintExEditor;
  TLTPaintExEditorEvent OnPaintExEditor;
  TLTExEditorKeyEvent OnExEditorKeyDown;
  TLTExEditorKeyPressEvent OnExEditorKeyPress;
  // Not published: the key-up of an editor (CancelKey is DoDefault here).
  TLTExEditorKeyEvent OnExEditorKeyUp;
  TLTExEditorNotifyEvent OnExEditorClick;
  TLTExEditorBtnClickEvent OnExEditorBtnClick;
  TLTExEditorNotifyEvent OnExEditorChanged;
  TLTExEditorNotifyEvent OnExEditorUpdating;
  TLTExEditorNotifyEvent OnExEditorEnter;
  TLTExEditorPrepareEvent OnExEditorPrepare;
  TLTExEditorMouseMoveEvent OnExEditorMouseMove;
  TLTExEditorMouseEvent OnExEditorMouseDown;
  TLTExEditorMouseEvent OnExEditorMouseUp;
  TLTExEditorFocusChangedEvent OnExEditorFocusChanged;
  TLTExEditorPaintingEvent OnExEditorPainting;
  TLTExEditorNewTextEvent OnExEditorNewText;

  // ---- Scrolling panel ----------------------------------------------------------------
  TScrollingPanel& ScrollingPanel() { return *FScrollingPanel; }
  void SetScrollingPanel(const TScrollingPanel& value) { FScrollingPanel->Assign(value); }
  int32_t VisiblePanelHeight() const override;
  // The panel's height or visibility changed: ranges and position follow.
  void PanelChanged();
  void RecreateWindow() { RecreateWnd(); }
  // The caption's click, double click and buttons (Sender is the tree).
  TLTNotifyEvent OnPanelClick;
  TLTNotifyEvent OnPanelDblClick;
  std::function<void(TBaseLatticeTree* Sender, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y)>
      OnPanelMouseDown, OnPanelMouseUp;

  // ---- Column search -------------------------------------------------------------------
  // Opens the column's search box (the header does on a click released on
  // its search button).
  void ShowSearchBox(TColumnIndex column) override;
  void CloseSearchBox(TColumnIndex column);
  void CloseResultList(TColumnIndex column);
  // Every column's search box (a mouse press in the tree).
  void CloseAllSearchBoxes();
  uikit::TltPopupWindow* SearchBox(TColumnIndex column) const;
  uikit::TltListBox* ResultList(TColumnIndex column) const;
  // Starts a search thread over the column's texts; earlier searches of the
  // column are stopped and their reports dropped.
  void StartColumnSearch(TColumnIndex column, const std::u16string& text);
  // The column's non-empty texts in tree order that OnSearchPrepare allows
  // (asked afresh for every node), each with its occurrence.
  TSearchList CollectColumnTexts(TColumnIndex column);
  void ShowSearchResults(TColumnIndex column, const TSearchList& matches);
  void PlaceResultList(TColumnIndex column);
  void FitResultListWidth(uikit::TltListBox& list);
  // Focuses, selects and shows the node whose column text is the
  // occurrence-th one equal to text; false when there is none.
  bool FocusSearchResult(const std::u16string& text, TColumnIndex column, int32_t occurrence);
  // Search threads not yet finished.
  size_t RunningSearches() const;

  TLTColumnSearchBoxKeyEvent OnColumnSearchBoxKeyDown;
  TLTColumnSearchBoxKeyEvent OnColumnSearchBoxKeyUp;
  TLTColumnSearchBoxChangeEvent OnColumnSearchBoxChange;
  TLTColumnSearchMouseMoveEvent OnColumnSearchBoxMouseMove;
  TLTColumnSearchMouseEvent OnColumnSearchBoxMouseDown;
  TLTColumnSearchMouseEvent OnColumnSearchBoxMouseUp;
  TLTColumnNotifyEvent OnColumnSearchBoxOneIsShowing;
  TLTColumnNotifyEvent OnColumnSearchBoxAllClosed;
  TLTColumnResultsBoxShowingEvent OnColumnSearchResultsBoxOneIsShowing;
  TLTColumnNotifyEvent OnColumnSearcResultsBoxAllClosed;
  TLTColumnResultBoxSelectionEvent OnColumnResultBoxSelectionChange;
  TLTColumnSearchMouseMoveEvent OnColumnSearchResultsBoxMouseMove;
  TLTColumnSearchMouseEvent OnColumnSearchResultsBoxMouseDown;
  TLTColumnSearchMouseEvent OnColumnSearchResultsBoxMouseUp;
  TLTColumnResultsBoxKeyEvent OnColumnSearchResultsBoxKeyDown;
  TLTColumnResultsBoxKeyEvent OnColumnSearchResultsBoxKeyUp;
  TLTSearchPrepareEvent OnSearchPrepare;
  TBeginSearchNotifyEvent OnSearchBegin;
  TSearchingNotifyEvent OnSearching;
  TEndSearchNotifyEvent OnSearchEnd;

  // ---- Streaming ----------------------------------------------------------------------
  // With toSaveCaptions: the main-column text of an initialised node as a
  // caption chunk (nothing for an empty text).
  void WriteCaptionChunk(platform::TStream& stream, PLatticeNode node);
  // The base tree's node chunks, then the caption chunk.
  void WriteNode(platform::TStream& stream, PLatticeNode node) override;
  bool ReadChunk(platform::TStream& stream, int32_t version, PLatticeNode node, int32_t chunkType,
                 int32_t chunkSize) override;
  // The form property "WideDefaultText": stored only when it differs from
  // the default of the tree's kind.
  bool DefaultTextStored() const;
  // The old form property "StringOptions" (soSaveCaptions 0, soShowStaticText 1).
  void ReadOldStringOptions(const std::vector<int32_t>& oldValues);
  // Form properties beyond the published ones: "WideDefaultText" (written
  // when stored) and, read only, the old "StringOptions". Reading answers
  // whether the name was one of them.
  void WriteExtraProperties(platform::TWriter& writer) const;
  bool ReadExtraProperty(platform::TReader& reader, const std::string& name);

  void Dispatch(platform::TMessage& message) override;

 protected:
  void DoPaintNode(TLTPaintInfo& paintInfo) override;
  void AdjustPaintCellRect(TLTPaintInfo& paintInfo, TColumnIndex& next) override;
  void InvalidateNode(PLatticeNode node) override;
  void DoReinitNode(PLatticeNode node) override;
  // Grey for a disabled column; false with toHideText or when OnPaintText refuses.
  virtual bool DoPaintText(PLatticeNode node, TCanvas& canvas, TColumnIndex column, TLSTTextType textType);
  virtual void DoGetText(PLatticeNode node, TColumnIndex column, TLSTTextType textType, std::u16string& text);
  virtual void DoNewText(PLatticeNode node, TColumnIndex column, const std::u16string& text);
  virtual void DoPaintTextFormat(PLatticeNode node, TCanvas& canvas, TRect& r, uint32_t& drawFormat,
                                 TLSTTextType textType, TColumnIndex column);
  virtual void DoPaintTextWideChar(PLatticeNode node, TCanvas& canvas, bool& useWideChar, TLSTTextType textType,
                                   TColumnIndex column);
  virtual void DoGetFontValues(PLatticeNode node, TCanvas& canvas, int32_t& size, uint8_t& charSet,
                               std::string& name, TLSTTextType textType, TColumnIndex column);
  virtual std::u16string DoShortenString(TCanvas& canvas, PLatticeNode node, TColumnIndex column,
                                         const std::u16string& s, int32_t width, bool rightToLeft,
                                         int32_t ellipsisWidth);
  bool GetCellText(PLatticeNode node, TColumnIndex column, std::u16string& text) override;

  // The font of a cell's normal text (hot tracking, selection, hot fonts).
  void PrepareTextFont(TLTPaintInfo& paintInfo);

  void LayoutScrollingPanel() override;
  bool IsFixedChild(const TControl* control) const override;
  void PaintEditorsOfCell(TCanvas& canvas, PLatticeNode node, TColumnIndex column, const TRect& cellRect) override;
  void DoStructureChange(PLatticeNode node, TChangeReason reason) override;
  void DoChange(PLatticeNode node) override;

  // Dispatchers of the column search.
  virtual void DoColumnSearchBoxKeyDown(TColumnIndex column, uint16_t& key, TShiftState shift);
  virtual void DoColumnSearchBoxKeyUp(TColumnIndex column, uint16_t& key, TShiftState shift);
  virtual void DoColumnSearchBoxChange(TColumnIndex column);
  virtual void DoColumnSearchBoxMouseMove(TColumnIndex column, TShiftState shift, int32_t x, int32_t y);
  virtual void DoColumnSearchBoxMouseDown(TColumnIndex column, TMouseButton button, TShiftState shift, int32_t x,
                                          int32_t y);
  virtual void DoColumnSearchBoxMouseUp(TColumnIndex column, TMouseButton button, TShiftState shift, int32_t x,
                                        int32_t y);
  virtual void DoColumnResultBoxSelectionChange(uikit::TltListBox* list, const std::u16string& text, int32_t index,
                                                TColumnIndex column);
  // The search messages and mouse presses; true when handled.
  bool HandleSearchMessage(platform::TMessage& message);
  void DrawCellText(TLTPaintInfo& paintInfo, std::u16string text);
  void DrawStaticText(TLTPaintInfo& paintInfo);

 private:
  void ClearWidthCache();
  void UpdateFontMetrics();
  void ApplyDisabledColour(TLTPaintInfo& paintInfo);
  // OnGetFontValues: name, character set and size of the canvas font.
  void ApplyFontValues(TLTPaintInfo& paintInfo, TLSTTextType textType);
  // Draws (or, with DT_CALCRECT, measures) through the wide or 8-bit path.
  void PaintTextOut(TLTPaintInfo& paintInfo, TLSTTextType textType, const std::u16string& text, TRect& r,
                    uint32_t format);
  void LinksPaintText(platform::gui::TFont& font);
  PLatticeNode EditorsNode() const;
  TColumnIndex EditorsColumn() const;
  std::u16string TextNoInit(PLatticeNode node, TColumnIndex column);
  std::u16string FDefaultText;
  platform::gui::TTextLayout FEditorsTextLayout = platform::gui::TTextLayout::tlTop;
  uint32_t FInternalDataOffset = 0;
  int32_t FTextHeight = 0;
  int32_t FEllipsisWidth = 0;
  bool FTextAllowed = true;
  std::unique_ptr<TltEditorPaintSetup> FPaintSetup;
  std::unique_ptr<TScrollingPanel> FScrollingPanel;
  bool FSuppressEditorHint = true;
  int32_t FEditorZoneIndex = -1;
  int32_t FHintedZoneIndex = -1;
  TLTExEditorSizingArray FEditorZones;
  int32_t FEditorHintsShown = 0;
  // Column search.
  TColumnSearchState* SearchState(TColumnIndex column, bool create);
  void SearchBoxEscape(TColumnIndex column);
  void StopSearches();
  void PostSearchMessage(platform::UINT msg, platform::WPARAM wParam, TColumnIndex column);
  std::vector<std::pair<TColumnIndex, std::unique_ptr<TColumnSearchState>>> FSearchStates;
  std::vector<std::unique_ptr<TSearchThread>> FSearchThreads;
  uint64_t FSearchGeneration = 0;
  bool FSearchClosing = false;
  TEditLinkList FEditLinks;
  std::vector<std::unique_ptr<TEditLink>> FLinkStore;
  std::vector<TEditLink*> FRetiredLinks;
  bool FFreePosted = false;
  // Editor events running (links are not freed inside them, even when a
  // handler pumps messages) and a free that waits for them.
  int32_t FEditorEventDepth = 0;
  bool FFreeDeferred = false;
  friend struct TEditorEventScope;
  void PostFreeLinks();
  int32_t FCurrentEditorIndex = 0;
  // Empties a place; its link is freed later.
  void RetirePlace(size_t index);
  void FillEditorPlace(PLatticeNode node, TColumnIndex column, int32_t refIndex, TltEditorSetup& setup);
  // Painters of the editor pictures (editorpaint.cpp).
  void DrawEditorText(TCanvas& canvas, bool insideFocus, bool showFocus, int32_t xOffset, int32_t yOffset,
                      bool enabled, int32_t buttonWidth, const TRect& box, const TRect& editorRect,
                      TColumnIndex column, const std::u16string& text);
  TRect DrawEditBoxPicture(TCanvas& canvas, const TRect& r, bool hasButton, const std::u16string& text,
                           int32_t xOffset, int32_t yOffset, TColumnIndex column);
  // The rectangle side buttons are placed in, inside the frame.
  TRect SideButtonArea(const TRect& frame) const;
  void DrawSpinButtons(TCanvas& canvas, const TRect& frame);
  void DrawDropDownButton(TCanvas& canvas, const TRect& frame, TColumnIndex column);
  void DrawPercentBar(TCanvas& canvas, const TRect& r);
  void DrawMenuButtonFace(TCanvas& canvas, const TRect& r, const std::u16string& caption);
  // The hot buttons (vc_HotButton, vc_ComboBox) painted on the hot node: their
  // horizontal extents and whether each was painted hot. A mouse move that
  // takes the mouse off (or onto) one repaints the node.
  struct THotButtonMark {
    int32_t Left, Right;
    bool Hot;
  };
  void MarkHotButton(PLatticeNode node, int32_t left, int32_t right, bool hot);
  void UpdateHotButtonMarks();
  PLatticeNode FHotButtonNode = nullptr;
  std::vector<THotButtonMark> FHotButtonMarks;
  void PaintEditorPlace(TCanvas& canvas, PLatticeNode node, TColumnIndex column, const TRect& cellRect,
                        int32_t refIndex, const std::u16string& cellText, TRect& placeRect);
};

class TLatticeStringTree : public TCustomLatticeStringTree {
 public:
  explicit TLatticeStringTree(TComponent* owner);
  TStringTreeOptions& TreeOptions() { return static_cast<TStringTreeOptions&>(TBaseLatticeTree::TreeOptions()); }
  void SetTreeOptions(const TStringTreeOptions& value) { value.AssignTo(TreeOptions()); }
};

}  // namespace treeview
