// The background search over a column's texts: the result information of a
// listed text, the search thread, and the per-column state of the search box
// and result list that the string tree keeps.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/thread.h"
#include "treeview/types.h"
#include "uikit/popups.h"

namespace treeview {

// One listed text: occurrence counts the earlier entries of the searched list
// with exactly the same text (0 for the first). Shared by the source list,
// the match list and the result list's items.
class TSearchResultInfo : public TObject {
 public:
  std::u16string Text;
  int32_t Occurrence = -1;
};
using PSearchResultInfo = std::shared_ptr<TSearchResultInfo>;

struct TSearchEntry {
  std::u16string Text;
  PSearchResultInfo Info;
};
using TSearchList = std::vector<TSearchEntry>;

class TSearchThread;
using TBeginSearchNotifyEvent =
    std::function<void(TSearchThread* Sender, const std::u16string& TextToFind, int32_t ListToSearchCount)>;
using TSearchingNotifyEvent = std::function<void(TSearchThread* Sender, const std::u16string& CurrentText,
                                                 int32_t ListIndex, const std::u16string& LastMatch,
                                                 int32_t MatchCount)>;
using TEndSearchNotifyEvent = std::function<void(TSearchThread* Sender, const std::u16string& SearchName,
                                                 int32_t SearchID, const TSearchList& MatchList)>;

// Searches its own copy of the texts; reports through synchronised calls on
// the main thread, which the owner may refuse (Accepts) once a newer search
// started or the owner goes away. Terminate stops it at the next entry.
class TSearchThread : public platform::TThread {
 public:
  TSearchThread(std::u16string searchText, TSearchList source, TColumnIndex column, int32_t maximum,
                uint64_t generation);
  ~TSearchThread() override;

  // The upper-case search text occurs in the upper-case entry (ASCII
  // letters); an empty search text matches nothing.
  static bool Matches(const std::u16string& entry, const std::u16string& searchText);

  TColumnIndex Column() const { return FColumn; }
  uint64_t Generation() const { return FGeneration; }
  const std::u16string& SearchText() const { return FSearchText; }
  const std::u16string& SearchName() const { return FSearchName; }

  TBeginSearchNotifyEvent OnBegin;
  TSearchingNotifyEvent OnSearching;
  TEndSearchNotifyEvent OnEnd;
  // Asked on the main thread before every report; false drops the report.
  std::function<bool(TSearchThread*)> Accepts;

 protected:
  void Execute() override;

 private:
  void Report(const std::function<void()>& report);
  std::u16string FSearchText;
  TSearchList FSource;
  TSearchList FMatches;
  TColumnIndex FColumn;
  int32_t FMaximum;
  uint64_t FGeneration;
  std::u16string FSearchName;
};

// What the tree keeps per column for its search.
struct TColumnSearchState {
  std::unique_ptr<uikit::TltPopupWindow> Box;
  std::unique_ptr<uikit::TltListBox> List;
  PLatticeNode SavedFocus = nullptr;
  bool ClosingBox = false;
  bool ClosingList = false;
};

// Private messages of the column search, posted to the tree's own window.
inline constexpr platform::UINT WM_CLOSESEARCHBOX = 0x81F4;     // WParam window, LParam column
inline constexpr platform::UINT WM_FREESEARCHRESULTS = 0x81FA;  // WParam list, LParam column

}  // namespace treeview
