// Whether a shown window is laid out: every visible control of a container
// (a form, panel, page, group) stands inside the container's client area (a
// group's inside its frame) and over no visible sibling, every visible
// button lies inside the window, and the captions of labels, buttons, check
// boxes and radio buttons fit their controls; and which texts of a list view
// its columns cut. Shared by the windows' tests of both programs.
#pragma once

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "platform/gui/comctrls.h"
#include "platform/gui/controls.h"
#include "platform/gui/extctrls.h"
#include "platform/gui/stdctrls.h"

namespace layouttest {

using namespace platform::gui;

inline std::string ControlName(const TControl* c) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> type(abi::__cxa_demangle(typeid(*c).name(), nullptr, nullptr, &status),
                                              std::free);
  std::string name = status == 0 ? type.get() : typeid(*c).name();
  if (!c->Name().empty()) name += " " + c->Name();
  if (!c->Caption().empty()) name += " \"" + c->Caption() + "\"";
  const TRect r = c->BoundsRect();
  return name + " (" + std::to_string(r.Left) + "," + std::to_string(r.Top) + " " + std::to_string(r.Width()) + "x" +
         std::to_string(r.Height()) + ")";
}

inline int32_t TextWidthIn(const TControl* c, const std::string& text) {
  TBitmap scratch(1, 1);
  scratch.Canvas().Font().Assign(const_cast<TControl*>(c)->Font());
  return scratch.Canvas().TextWidth(text);
}

// Where a container's children may stand, in its client coordinates.
inline TRect UsableArea(TWinControl* container) {
  TRect r = container->ClientRect();
  if (dynamic_cast<TGroupBox*>(container)) {
    TBitmap scratch(1, 1);
    scratch.Canvas().Font().Assign(container->Font());
    r.Top += scratch.Canvas().TextHeight("0");
    InflateRect(r, -2, -2);
  }
  return r;
}

inline bool Contains(const TRect& outer, const TRect& inner) {
  return inner.Left >= outer.Left && inner.Top >= outer.Top && inner.Right <= outer.Right &&
         inner.Bottom <= outer.Bottom;
}

inline bool Overlap(const TRect& a, const TRect& b) {
  return a.Left < b.Right && b.Left < a.Right && a.Top < b.Bottom && b.Top < a.Bottom;
}

inline void CollectLayoutProblems(TWinControl* window, TWinControl* container, std::vector<std::string>& problems) {
  const TRect area = UsableArea(container);
  std::vector<TControl*> shown;
  for (int32_t i = 0; i < container->ControlCount(); ++i)
    if (TControl* c = container->Controls(i); c->Visible()) shown.push_back(c);
  for (size_t i = 0; i < shown.size(); ++i) {
    TControl* c = shown[i];
    if (!Contains(area, c->BoundsRect()))
      problems.push_back(ControlName(c) + " leaves " + ControlName(container));
    for (size_t j = i + 1; j < shown.size(); ++j)
      if (Overlap(c->BoundsRect(), shown[j]->BoundsRect()))
        problems.push_back(ControlName(c) + " overlaps " + ControlName(shown[j]));
    // Captions that fit.
    if (auto* label = dynamic_cast<TLabel*>(c); label && !label->WordWrap() && !label->Caption().empty()) {
      if (TextWidthIn(c, c->Caption()) > c->Width()) problems.push_back(ControlName(c) + ": caption cut");
    } else if (dynamic_cast<TCheckBox*>(c) || dynamic_cast<TRadioButton*>(c)) {
      if (17 + TextWidthIn(c, c->Caption()) > c->Width()) problems.push_back(ControlName(c) + ": caption cut");
    } else if (dynamic_cast<TButton*>(c)) {
      if (TextWidthIn(c, c->Caption()) + 8 > c->Width()) problems.push_back(ControlName(c) + ": caption cut");
    }
    if (auto* button = dynamic_cast<TButton*>(c)) {
      TPoint at = button->ClientToScreen(TPoint(0, 0));
      TPoint origin = window->ClientToScreen(TPoint(0, 0));
      TRect inWindow = Bounds(at.X - origin.X, at.Y - origin.Y, button->Width(), button->Height());
      if (!Contains(window->ClientRect(), inWindow))
        problems.push_back(ControlName(c) + " is not wholly inside the window");
    }
    if (auto* w = dynamic_cast<TWinControl*>(c); w && (w->ControlStyle() & csAcceptsControls))
      CollectLayoutProblems(window, w, problems);
  }
}

// The texts a list view shows cut: its column titles and its rows' texts
// wider than the room their cells give them. A title and a sub-item keep 6
// pixels on either side in their cell; a row's caption starts after the
// check box's 20 pixels (2 without check boxes) and keeps 2 on either side.
inline std::vector<std::string> CutListTexts(TListView& list) {
  std::vector<std::string> cut;
  auto check = [&](int32_t column, const std::string& text, int32_t room, const std::string& where) {
    if (TextWidthIn(&list, text) > room)
      cut.push_back(where + " \"" + text + "\" in column " + std::to_string(column) + " (" +
                    std::to_string(list.Column(column).Width) + " px)");
  };
  for (int32_t column = 0; column < list.ColumnCount(); ++column)
    check(column, list.Column(column).Caption, list.Column(column).Width - 12, "title");
  const int32_t indent = list.Checkboxes() ? 20 : 2;
  for (int32_t row = 0; row < list.Items().Count(); ++row) {
    const TListItem* item = list.Items()[row];
    if (list.ColumnCount() > 0)
      check(0, item->Caption(), list.Column(0).Width - indent - 4, "row " + std::to_string(row));
    for (size_t sub = 0; sub < item->SubItems().size() && int32_t(sub) + 1 < list.ColumnCount(); ++sub)
      check(int32_t(sub) + 1, item->SubItems()[sub], list.Column(int32_t(sub) + 1).Width - 12,
            "row " + std::to_string(row));
  }
  return cut;
}

inline std::vector<std::string> LayoutProblems(TWinControl& window) {
  std::vector<std::string> problems;
  CollectLayoutProblems(&window, &window, problems);
  return problems;
}

}  // namespace layouttest
