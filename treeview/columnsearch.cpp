// Column search: the search box and result list of a column, the search
// thread over the column's texts, and focusing a chosen result.
//
// Each text change starts a thread with a generation number; a newer search
// of the column stops the older ones, and reports of a thread that is not the
// column's latest are dropped, so results always belong to the last text.
// The result information is shared by the lists that refer to it. The tree
// stops and waits for its threads (serving their synchronised calls) before
// anything of it goes away.
#include <algorithm>

#include "platform/gui/forms.h"
#include "platform/gui/winapi.h"
#include "platform/messages.h"
#include "treeview/stringtree.h"

namespace treeview {

using uikit::TltListBox;
using uikit::TltPopupWindow;
namespace gui = platform::gui;

// ---- Search thread -------------------------------------------------------------------------

TSearchThread::TSearchThread(std::u16string searchText, TSearchList source, TColumnIndex column, int32_t maximum,
                             uint64_t generation)
    : FSearchText(std::move(searchText)),
      FSource(std::move(source)),
      FColumn(column),
      FMaximum(maximum),
      FGeneration(generation) {}

// Execute uses the fields of this object, so a running thread is told to stop and waited for
// before they are destroyed.
TSearchThread::~TSearchThread() {
  Terminate();
  if (Started() && !Finished()) WaitFor();
}

bool TSearchThread::Matches(const std::u16string& entry, const std::u16string& searchText) {
  // An empty search text matches nothing, so clearing the box gives an empty result and not every
  // entry.
  if (searchText.empty() || searchText.size() > entry.size()) return false;
  // Only a to z are folded, by subtracting 32 ('a' 97 becomes 'A' 65). \"LAT\" is found in
  // \"flat\", but an accented letter matches only in the same case.
  auto upper = [](char16_t c) { return c >= u'a' && c <= u'z' ? char16_t(c - 32) : c; };
  auto it = std::search(entry.begin(), entry.end(), searchText.begin(), searchText.end(),
                        [&](char16_t a, char16_t b) { return upper(a) == upper(b); });
  return it != entry.end();
}

// Runs a report on the main thread and waits until it is done. That wait is what allows Execute to
// capture its local variables by reference.
void TSearchThread::Report(const std::function<void()>& report) {
  if (Terminated()) return;
  Synchronize([this, &report] {
    // Asked again here, because the main thread may have stopped this search while the call was
    // waiting. Accepts walks the tree's thread list and so is called only inside the synchronised
    // part.
    if (Terminated() || (Accepts && !Accepts(this))) return;
    report();
  });
}

void TSearchThread::Execute() {
  platform::SetThreadName(platform::ThreadDebugName("TSearchThread", "TThread"));
  FMatches.clear();
  // The thread works on its own list of texts and does not touch the tree, whose nodes may change
  // meanwhile.
  const int32_t count = static_cast<int32_t>(FSource.size());
  Report([&] {
    if (OnBegin) OnBegin(this, FSearchText, count);
  });
  // The match before the current entry. For \"ab\", \"x\", \"abc\" and the search \"ab\", the
  // reports carry (current, last, matches) = (\"ab\", \"\", 1), (\"\", \"ab\", 1), (\"abc\",
  // \"ab\", 2).
  std::u16string lastMatch;
  for (int32_t index = 0; index < count && !Terminated(); ++index) {
    const TSearchEntry& entry = FSource[static_cast<size_t>(index)];
    std::u16string current;
    if (Matches(entry.Text, FSearchText)) {
      current = entry.Text;
      FMatches.push_back(entry);
    }
    const int32_t matches = static_cast<int32_t>(FMatches.size());
    Report([&] {
      if (OnSearching) OnSearching(this, current, index, lastMatch, matches);
    });
    // Updated after the report; done earlier, the current match would be passed as the last one
    // too.
    if (!FMatches.empty()) lastMatch = FMatches.back().Text;
    // Zero or a negative maximum means no limit. The test follows the report, so the match that
    // reaches the limit is still announced.
    if (FMaximum > 0 && matches >= FMaximum) break;
  }
  Report([&] {
    if (OnEnd) OnEnd(this, FSearchName, FColumn, FMatches);
  });
}

// ---- Per-column state ---------------------------------------------------------------------

TColumnSearchState* TCustomLatticeStringTree::SearchState(TColumnIndex column, bool create) {
  // Returns the column's entry or, if create is set, adds one; otherwise the result can be nullptr
  // and callers must check it.
  for (auto& [c, state] : FSearchStates)
    if (c == column) return state.get();
  if (!create) return nullptr;
  // The state is allocated on its own, so pointers to it stay valid when the container grows.
  FSearchStates.emplace_back(column, std::make_unique<TColumnSearchState>());
  return FSearchStates.back().second.get();
}

// Casting const away is harmless here: with create = false the lookup adds nothing.
uikit::TltPopupWindow* TCustomLatticeStringTree::SearchBox(TColumnIndex column) const {
  auto* self = const_cast<TCustomLatticeStringTree*>(this);
  TColumnSearchState* s = self->SearchState(column, false);
  return s ? s->Box.get() : nullptr;
}

uikit::TltListBox* TCustomLatticeStringTree::ResultList(TColumnIndex column) const {
  auto* self = const_cast<TCustomLatticeStringTree*>(this);
  TColumnSearchState* s = self->SearchState(column, false);
  return s ? s->List.get() : nullptr;
}

// Counts stopped threads too, as long as they have not come to their end.
size_t TCustomLatticeStringTree::RunningSearches() const {
  return static_cast<size_t>(std::count_if(FSearchThreads.begin(), FSearchThreads.end(),
                                           [](const auto& t) { return !t->Finished(); }));
}

// Posted and not called directly, because the requests come from event handlers of the box or list
// that is to be destroyed. The window handle travels along so that the receiver can tell whether
// the message still concerns the current box.
void TCustomLatticeStringTree::PostSearchMessage(platform::UINT msg, platform::WPARAM wParam, TColumnIndex column) {
  platform::PostMessage(Handle(), msg, wParam, static_cast<platform::LPARAM>(column));
}

void TCustomLatticeStringTree::StopSearches() {
  // Set first: from here on Accepts refuses every report, and no new box or search can start while
  // the waiting below serves other calls.
  FSearchClosing = true;
  // All threads are told to stop before the first wait, so they wind down side by side and not one
  // after the other.
  for (auto& t : FSearchThreads) t->Terminate();
  // Waiting serves the threads' synchronised calls, which now report nothing.
  for (auto& t : FSearchThreads)
    if (t->Started() && !t->Finished()) t->WaitFor();
  FSearchThreads.clear();
  for (auto& [c, state] : FSearchStates) {
    state->List.reset();
    state->Box.reset();
  }
  FSearchStates.clear();
}

// ---- Search box ------------------------------------------------------------------------------

void TCustomLatticeStringTree::ShowSearchBox(TColumnIndex column) {
  TLatticeTreeColumns& columns = Header().Columns();
  if (!columns.IsValidColumn(column) || FSearchClosing) return;
  TColumnSearchState* state = SearchState(column, true);
  // Remembered so that Escape can return to the node that had the focus before the search.
  state->SavedFocus = FocusedNode();
  state->ClosingBox = state->ClosingList = false;
  if (TreeOptions().AutoOptions() & toAutoHideSearchBox) {
    // Closing empties a state's box and list but leaves its entry in place, so walking the
    // container here is possible.
    for (auto& [c, other] : FSearchStates) {
      if (c == column) continue;
      CloseSearchBox(c);
      CloseResultList(c);
    }
  }
  TLatticeTreeColumn* col = columns[column];
  // A box that is already open is kept with its text and handlers; only the steps for the result
  // list below run again.
  if (!state->Box) {
    uint8_t kind = (col->Options() & coSearchBtnWithDateTime) ? TltPopupWindow::pkDateTime : TltPopupWindow::pkEdit;
    state->Box = std::make_unique<TltPopupWindow>(nullptr, kind);
    TltPopupWindow* box = state->Box.get();
    platform::gui::TWinControl* form = Parent();
    while (form && !dynamic_cast<platform::gui::TCustomForm*>(form)) form = form->Parent();
    box->SetParentForm(form);
    box->Font().Assign(Header().Font());
    // The handlers capture the column number and look the state up on each call, so they keep no
    // pointer to a state.
    box->OnCloseClick = [this, column](TltPopupWindow* b) {
      PostSearchMessage(WM_CLOSESEARCHBOX, static_cast<platform::WPARAM>(b->Handle()), column);
    };
    box->OnEditKeyDown = [this, column](TltPopupWindow*, uint16_t& key, TShiftState shift) {
      DoColumnSearchBoxKeyDown(column, key, shift);
    };
    box->OnEditKeyUp = [this, column](TltPopupWindow*, uint16_t& key, TShiftState shift) {
      DoColumnSearchBoxKeyUp(column, key, shift);
    };
    box->OnEditChange = [this, column](TltPopupWindow*) { DoColumnSearchBoxChange(column); };
    box->OnEditMouseMove = [this, column](TltPopupWindow*, TShiftState s, int32_t x, int32_t y) {
      DoColumnSearchBoxMouseMove(column, s, x, y);
    };
    box->OnEditMouseDown = [this, column](TltPopupWindow*, TMouseButton b, TShiftState s, int32_t x, int32_t y) {
      DoColumnSearchBoxMouseDown(column, b, s, x, y);
    };
    box->OnEditMouseUp = [this, column](TltPopupWindow*, TMouseButton b, TShiftState s, int32_t x, int32_t y) {
      DoColumnSearchBoxMouseUp(column, b, s, x, y);
    };
    box->SetParent(this);
    box->ArrangeControls(16);
    // The box follows the column but is at least 60 wide: a column at 100 with OffsetX = -30 and a
    // width of 40 gives x = 70 and a width of 60.
    box->Popup(col->Left() + OffsetX(), 0, std::max(col->Width(), 60), box->Height());
  }
  if ((col->Options() & coUseSearchResultList) && !state->List) {
    state->List = std::make_unique<TltListBox>(nullptr);
    // Stays hidden until ShowSearchResults has something to show.
    state->List->SetVisible(false);
  }
  if (TltListBox* list = state->List.get()) {
    list->SetParent(this);
    list->SetTag(column);
    list->Font().Assign(Header().Font());
    list->OnMouseMove = [list](TObject*, TShiftState, int32_t, int32_t) {
      if (list->Cursor() != gui::crHandPoint) list->SetCursor(gui::crHandPoint);
    };
    list->OnKeyDown = [this, list](TObject*, uint16_t& key, TShiftState) {
      // The list's handlers read the column from its tag and check it, since the columns may have
      // changed since the list was made.
      TColumnIndex c = list->Tag();
      if (!Header().Columns().IsValidColumn(c)) return;
      TColumnSearchState* s = SearchState(c, false);
      if (key == gui::VK_RETURN) {
        // This passes the list's handle, which is not the box's. HandleSearchMessage therefore
        // leaves the box open and goes on to release the result lists.
        if (TreeOptions().AutoOptions() & toAutoHideSearchResultsBoxOnEnter)
          PostSearchMessage(WM_CLOSESEARCHBOX, static_cast<platform::WPARAM>(list->Handle()), c);
      } else if (key == gui::VK_ESCAPE) {
        SearchBoxEscape(c);
      } else if (key == gui::VK_UP && s && s->Box && s->Box->Visible() && list->ItemIndex() <= 0) {
        // Up on the first row, or with none chosen, leads back to the box with its text selected,
        // ready for typing.
        s->Box->SelectAllText();
      }
    };
    auto click = [this, list] {
      int32_t i = list->ItemIndex();
      if (i >= 0) DoColumnResultBoxSelectionChange(list, list->Items(i), i, list->Tag());
    };
    list->OnClick = [click](TObject*) { click(); };
    list->OnDblClick = [this, list, click](TObject*) {
      click();
      // Looked up after the click was handled, because its event may already have closed the box.
      TColumnSearchState* s = SearchState(list->Tag(), false);
      if (s && s->Box) PostSearchMessage(WM_CLOSESEARCHBOX, static_cast<platform::WPARAM>(s->Box->Handle()), list->Tag());
    };
    list->SetCursor(gui::crHandPoint);
    PlaceResultList(column);
  }
  int32_t showing = 0;
  for (auto& [c, s] : FSearchStates)
    if (s->Box) ++showing;
  // Counts open boxes of all columns, so the event comes when this one is the sole box, also if it
  // is shown a second time.
  if (showing == 1 && OnColumnSearchBoxOneIsShowing) {
    SetFocusedColumn(column);
    OnColumnSearchBoxOneIsShowing(this, column);
  }
}

// Destroys the column's box and clears the search text kept in the column. A call for a column
// without a box, or from within its own closing, does nothing.
void TCustomLatticeStringTree::CloseSearchBox(TColumnIndex column) {
  TColumnSearchState* state = SearchState(column, false);
  if (!state || state->ClosingBox || !state->Box) return;
  state->ClosingBox = true;
  if (state->List && state->List->Visible()) CloseResultList(column);
  // Taken out of the state before it is destroyed: whatever the destruction sets off finds no box
  // and returns early.
  std::unique_ptr<TltPopupWindow> box = std::move(state->Box);
  // The handlers capture the tree, so they are removed before the window goes and can no longer
  // call into it during its last messages.
  box->OnCloseClick = nullptr;
  box->OnEditKeyDown = box->OnEditKeyUp = nullptr;
  box->OnEditChange = nullptr;
  box->OnEditMouseMove = nullptr;
  box->OnEditMouseDown = box->OnEditMouseUp = nullptr;
  box.reset();
  state->ClosingBox = false;
  TLatticeTreeColumns& columns = Header().Columns();
  if (columns.IsValidColumn(column)) {
    columns[column]->SetSearchText(u"");
    columns[column]->SetSearchDateTime(0);
    Header().Invalidate(columns[column]);
  }
  Header().SetSearchResultListShowing(false);
}

// The counterpart for the result list, with the same guard and order. The tree takes the focus
// afterwards, as the list may have held it.
void TCustomLatticeStringTree::CloseResultList(TColumnIndex column) {
  TColumnSearchState* state = SearchState(column, false);
  if (!state || state->ClosingList || !state->List) return;
  state->ClosingList = true;
  std::unique_ptr<TltListBox> list = std::move(state->List);
  // Gives up the list's references to the shared result information while the list is still whole.
  list->Clear();
  list->OnMouseMove = nullptr;
  list->OnKeyDown = nullptr;
  list->OnClick = list->OnDblClick = nullptr;
  list.reset();
  state->ClosingList = false;
  if (HandleAllocated() && CanFocus()) SetFocus();
}

void TCustomLatticeStringTree::CloseAllSearchBoxes() {
  // The column numbers are copied first, so the loop does not depend on the container while
  // closing runs other code.
  std::vector<TColumnIndex> columns;
  for (auto& [c, s] : FSearchStates) columns.push_back(c);
  for (TColumnIndex c : columns) CloseSearchBox(c);
}

// Cancels a search: the node focused before it gets focus and selection back. If there was none or
// it is gone, the present focus and its selection are taken away.
void TCustomLatticeStringTree::SearchBoxEscape(TColumnIndex column) {
  TColumnSearchState* state = SearchState(column, false);
  PLatticeNode saved = state ? state->SavedFocus : nullptr;
  // The saved node may have gone since the box opened.
  if (saved && IsNodeOfTree(saved)) {
    ClearSelection();
    SetFocusedNode(saved);
    SetSelected(saved, true);
  } else if (PLatticeNode focused = FocusedNode()) {
    SetSelected(focused, false);
    SetFocusedNode(nullptr);
  }
  if (state && state->Box)
    PostSearchMessage(WM_CLOSESEARCHBOX, static_cast<platform::WPARAM>(state->Box->Handle()), column);
}

void TCustomLatticeStringTree::DoColumnSearchBoxKeyDown(TColumnIndex column, uint16_t& key, TShiftState shift) {
  TColumnSearchState* state = SearchState(column, false);
  if (!state || !state->Box) return;
  // Escape is dealt with before the event, so a handler does not see it and cannot hold it back.
  if (key == gui::VK_ESCAPE) {
    SearchBoxEscape(column);
    return;
  }
  bool closeWnd = false;
  if (OnColumnSearchBoxKeyDown)
    OnColumnSearchBoxKeyDown(this, column, state->Box->GetEditText(), state->Box->GetDateTime(), key, shift, closeWnd);
  // Fetched after the event, whose handler may have closed the list.
  TltListBox* list = state->List.get();
  // Enter only preselects the first result, and only in the main column; closing the box is left
  // to the key up handler.
  if (key == gui::VK_RETURN) {
    if ((TreeOptions().AutoOptions() & toAutoHideSearchBoxOnEnter) && column == Header().MainColumn() && list &&
        list->Count() > 0 && list->ItemIndex() < 0)
      list->SetItemIndex(0);
  } else if (key == gui::VK_DOWN && list && list->Count() > 0 && list->Visible() && list->Enabled()) {
    list->SetItemIndex(0);
    if (list->CanFocus()) list->SetFocus();
    // Setting the index from code is followed by an explicit call, so the choice is reported and
    // the node focused just as after a click.
    DoColumnResultBoxSelectionChange(list, list->Items(0), 0, column);
  }
}

void TCustomLatticeStringTree::DoColumnSearchBoxKeyUp(TColumnIndex column, uint16_t& key, TShiftState shift) {
  TColumnSearchState* state = SearchState(column, false);
  if (!state || !state->Box) return;
  bool autoHide = (TreeOptions().AutoOptions() & toAutoHideSearchBoxOnEnter) != 0;
  // The option supplies the default and the handler can veto it by setting closeWnd to false.
  // Without the option, setting it to true closes nothing.
  bool closeWnd = autoHide;
  TltPopupWindow* box = state->Box.get();
  if (OnColumnSearchBoxKeyUp) OnColumnSearchBoxKeyUp(this, column, box->GetEditText(), box->GetDateTime(), key, shift, closeWnd);
  if (autoHide && closeWnd && key == gui::VK_RETURN)
    PostSearchMessage(WM_CLOSESEARCHBOX, static_cast<platform::WPARAM>(box->Handle()), column);
  // Read again after the event, which may have changed the text in the box.
  TLatticeTreeColumns& columns = Header().Columns();
  if (columns.IsValidColumn(column)) {
    columns[column]->SetSearchText(box->GetEditText());
    columns[column]->SetSearchDateTime(box->GetDateTime());
  }
}

void TCustomLatticeStringTree::DoColumnSearchBoxChange(TColumnIndex column) {
  TColumnSearchState* state = SearchState(column, false);
  TLatticeTreeColumns& columns = Header().Columns();
  if (!state || !state->Box || !columns.IsValidColumn(column)) return;
  TltPopupWindow* box = state->Box.get();
  // The search starts before the event and before the column stores the text, so it takes its text
  // straight from the box.
  if (columns[column]->Options() & coUseAutoSearch) StartColumnSearch(column, box->GetEditText());
  if (OnColumnSearchBoxChange) OnColumnSearchBoxChange(this, column, box->GetEditText(), box->GetDateTime());
  columns[column]->SetSearchText(box->GetEditText());
  columns[column]->SetSearchDateTime(box->GetDateTime());
}

void TCustomLatticeStringTree::DoColumnSearchBoxMouseMove(TColumnIndex column, TShiftState shift, int32_t x,
                                                          int32_t y) {
  if (OnColumnSearchBoxMouseMove) OnColumnSearchBoxMouseMove(this, column, shift, x, y);
}

void TCustomLatticeStringTree::DoColumnSearchBoxMouseDown(TColumnIndex column, TMouseButton button,
                                                          TShiftState shift, int32_t x, int32_t y) {
  if (OnColumnSearchBoxMouseDown) OnColumnSearchBoxMouseDown(this, column, button, shift, x, y);
}

void TCustomLatticeStringTree::DoColumnSearchBoxMouseUp(TColumnIndex column, TMouseButton button, TShiftState shift,
                                                        int32_t x, int32_t y) {
  if (OnColumnSearchBoxMouseUp) OnColumnSearchBoxMouseUp(this, column, button, shift, x, y);
}

// ---- Searching -------------------------------------------------------------------------------

TSearchList TCustomLatticeStringTree::CollectColumnTexts(TColumnIndex column) {
  // Copies the texts in the tree's order for the thread to search. This runs on the caller's
  // thread, as it reads nodes and fires an event.
  TSearchList list;
  for (PLatticeNode n = GetFirst(); n; n = GetNext(n)) {
    std::u16string text = Text(n, column);
    bool allowed = true;  // asked afresh for every node
    // The handler may change the text or leave the node out; a text it empties is skipped as well.
    if (OnSearchPrepare) OnSearchPrepare(this, GetNodeLevel(n), text, allowed);
    if (!allowed || text.empty()) continue;
    auto info = std::make_shared<TSearchResultInfo>();
    info->Text = text;
    // Tells equal texts apart by the number of the same ones already in the list: \"A\", \"B\",
    // \"A\" get 0, 0, 1. FocusSearchResult uses it to find the right node again.
    info->Occurrence = static_cast<int32_t>(
        std::count_if(list.begin(), list.end(), [&](const TSearchEntry& e) { return e.Text == text; }));
    list.push_back({text, info});
  }
  return list;
}

void TCustomLatticeStringTree::StartColumnSearch(TColumnIndex column, const std::u16string& text) {
  // Starts a search and replaces the column's earlier one. Searches in other columns go on
  // undisturbed.
  if (FSearchClosing || column < 0 || column >= Header().Columns().Count()) return;
  // Finished threads go; running ones of this column are stopped.
  FSearchThreads.erase(std::remove_if(FSearchThreads.begin(), FSearchThreads.end(),
                                      [](const auto& t) { return t->Finished(); }),
                       FSearchThreads.end());
  // Only told to stop, not waited for, so typing is not held up. They stay in the list until a
  // later call finds them finished.
  for (auto& t : FSearchThreads)
    if (t->Column() == column) t->Terminate();
  // One counter serves all columns, so a later search has the higher number in any column.
  const uint64_t generation = ++FSearchGeneration;
  auto thread = std::make_unique<TSearchThread>(text, CollectColumnTexts(column), column, SearchMaxResults(),
                                                generation);
  thread->Accepts = [this, column, generation](TSearchThread*) {
    if (FSearchClosing) return false;
    // The highest generation of this column wins: with 5 and 7 in the list, 5 is refused although
    // its thread may still run. If the column has no thread there, latest is 0 and the report is
    // refused.
    uint64_t latest = 0;
    for (auto& t : FSearchThreads)
      if (t->Column() == column) latest = std::max(latest, t->Generation());
    return generation == latest;
  };
  thread->OnBegin = [this](TSearchThread* t, const std::u16string& find, int32_t count) {
    if (OnSearchBegin) OnSearchBegin(t, find, count);
  };
  thread->OnSearching = [this](TSearchThread* t, const std::u16string& current, int32_t index,
                               const std::u16string& last, int32_t count) {
    if (OnSearching) OnSearching(t, current, index, last, count);
  };
  thread->OnEnd = [this](TSearchThread* t, const std::u16string& name, int32_t id, const TSearchList& matches) {
    // The list is filled first, so a handler of OnSearchEnd finds the new results in it.
    ShowSearchResults(id, matches);
    if (OnSearchEnd) OnSearchEnd(t, name, id, matches);
  };
  TSearchThread* started = thread.get();
  // The thread joins the list before it starts, because Accepts looks for it there and would
  // refuse its first report otherwise. The raw pointer is taken earlier, as the move leaves thread
  // empty.
  FSearchThreads.push_back(std::move(thread));
  started->Start();
}

// Replaces the list's content by the new matches. Without a result list for the column nothing is
// shown, though the search events still come.
void TCustomLatticeStringTree::ShowSearchResults(TColumnIndex column, const TSearchList& matches) {
  TColumnSearchState* state = SearchState(column, false);
  if (!Header().Columns().IsValidColumn(column) || !state || !state->List) return;
  TltListBox* list = state->List.get();
  list->Clear();
  for (const TSearchEntry& m : matches) list->Add(m.Text, m.Info);
  FitResultListWidth(*list);
  // All lists are placed again, not just this one, so each follows its column's present position.
  for (auto& [c, s] : FSearchStates) PlaceResultList(c);
  if (list->Count() == 0) {
    list->SetVisible(false);
    return;
  }
  // The event and the move to the front belong to the change from hidden to visible; further
  // results while typing do not repeat them.
  if (!list->Visible()) {
    list->SetVisible(true);
    list->BringToFront();
    Header().SetSearchResultListShowing(true);
    if (OnColumnSearchResultsBoxOneIsShowing) OnColumnSearchResultsBoxOneIsShowing(this, list, column);
  }
  // A single result is taken as the choice at once, and the focus goes to the list if it can have
  // it.
  if (list->Count() == 1) {
    list->SetItemIndex(0);
    if (list->CanFocus()) list->SetFocus();
    DoColumnResultBoxSelectionChange(list, list->Items(0), 0, column);
  }
}

// Puts the list under its column's left edge and sizes it by its rows.
void TCustomLatticeStringTree::PlaceResultList(TColumnIndex column) {
  TColumnSearchState* state = SearchState(column, false);
  TLatticeTreeColumns& columns = Header().Columns();
  if (!state || !state->List || !columns.IsValidColumn(column)) return;
  TltListBox* list = state->List.get();
  TLatticeTreeColumn* col = columns[column];
  int32_t ih = list->ItemHeight();
  int32_t height;
  // With rows 16 high, an empty list gets 32 and three items get 4 * 16 = 64. Twenty items ask for
  // 336, against the limit of 11 * 16 = 176 set before the bounds.
  if (list->Count() == 0) {
    height = 2 * ih;
  } else {
    list->SetMaxHeight(11 * ih);
    height = (list->Count() + 1) * ih;
  }
  list->SetBounds(col->Left() + OffsetX(), 0, col->Width(), height);
  // Replaces the column's width by that of the content; the column's width matters only where it
  // is 0, since the list then stays at 0.
  FitResultListWidth(*list);
}

void TCustomLatticeStringTree::FitResultListWidth(uikit::TltListBox& list) {
  if (list.Width() <= 0) {
    list.SetWidth(0);
    return;
  }
  // Room for the longest text, the scroll bar and a margin: 120 for the text and 17 for each
  // metric give 154.
  list.SetWidth(list.WidestItem() + gui::GetSystemMetrics(gui::SM_CYVTHUMB) + gui::GetSystemMetrics(gui::SM_CXVSCROLL));
}

void TCustomLatticeStringTree::DoColumnResultBoxSelectionChange(uikit::TltListBox* list, const std::u16string& text,
                                                                int32_t index, TColumnIndex column) {
  if (OnColumnResultBoxSelectionChange) OnColumnResultBoxSelectionChange(list, text, index, column);
  // The list is tested after the event, whose handler may have changed its items.
  if (!FocusSearchResultSelection() || !list || index < 0 || index >= list->Count()) return;
  auto info = std::dynamic_pointer_cast<TSearchResultInfo>(list->Objects(index));
  // Items without result information fall back to the first node with that text.
  FocusSearchResult(text, column, info ? info->Occurrence : 0);
}

// Finds the node again by text and occurrence, since the results hold no node pointers that could
// go stale. Returns false if the column is not valid or no such node exists any more.
bool TCustomLatticeStringTree::FocusSearchResult(const std::u16string& text, TColumnIndex column,
                                                 int32_t occurrence) {
  BeginUpdate();
  PLatticeNode result = nullptr;
  if (Header().Columns().IsValidColumn(column) && TotalCount() > 0) {
    ClearSelection();
    int32_t passed = 0;
    for (PLatticeNode n = GetFirst(); n; n = GetNext(n)) {
      if (Text(n, column) != text) continue;
      // Counts the equal texts passed: for occurrence 1 in \"A\", \"B\", \"A\" the first \"A\"
      // compares 0 with 1, the second compares 1 with 1 and is taken.
      if (passed++ == occurrence) {
        result = n;
        break;
      }
    }
    if (result) {
      PLatticeNode parent = result->Parent;
      // The parent is opened before focusing and scrolling, so that the node has a row to scroll
      // to. The root is left alone.
      if (parent != RootNode() && !Expanded(parent)) SetExpanded(parent, true);
      SetFocusedNode(result);
      ScrollIntoView(result, false, true);
      // Cleared once more, so that whatever focusing selected is dropped and the result alone is
      // selected.
      ClearSelection();
      SetSelected(result, true);
    }
  }
  EndUpdate();
  return result != nullptr;
}

// ---- Messages --------------------------------------------------------------------------------

bool TCustomLatticeStringTree::HandleSearchMessage(platform::TMessage& m) {
  switch (m.Msg) {
    case WM_CLOSESEARCHBOX: {
      TColumnIndex column = static_cast<TColumnIndex>(m.LParam);
      TColumnSearchState* state = SearchState(column, false);
      // The message was posted, so its box may have been closed meanwhile or replaced by a new
      // one. Only a matching handle closes the box.
      if (state && state->Box && state->Box->HandleAllocated() &&
          static_cast<platform::WPARAM>(state->Box->Handle()) == m.WParam)
        CloseSearchBox(column);
      bool anyBox = false;
      for (auto& [c, s] : FSearchStates) anyBox = anyBox || s->Box != nullptr;
      if (!anyBox && OnColumnSearchBoxAllClosed) OnColumnSearchBoxAllClosed(this, column);
      // Looked up afresh after closing and the event. A list can still be there, as CloseSearchBox
      // takes only a visible one with it.
      state = SearchState(column, false);
      if (state && state->List)
        PostSearchMessage(WM_FREESEARCHRESULTS, static_cast<platform::WPARAM>(state->List->Handle()), column);
      m.Result = 0;
      return true;
    }
    case WM_FREESEARCHRESULTS: {
      // Releases the lists of all columns, not just the one named in the message.
      for (auto& [c, s] : FSearchStates) CloseResultList(c);
      if (OnColumnSearcResultsBoxAllClosed) OnColumnSearcResultsBoxAllClosed(this, static_cast<TColumnIndex>(m.LParam));
      m.Result = 0;
      return true;
    }
    case platform::gui::WM_LBUTTONDOWN:
    case platform::gui::WM_RBUTTONDOWN:
    case platform::gui::WM_MBUTTONDOWN:
      // A mouse press in the tree closes every search box.
      CloseAllSearchBoxes();
      // Returning false leaves the press to the normal handling, so it still selects or drags as
      // usual.
      return false;
    default:
      return false;
  }
}

}  // namespace treeview
