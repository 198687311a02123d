// The caret and selection of a text being edited (CP1252 bytes), and what the
// editing keys do to them: the one piece the edit controls share.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/gui/winapi.h"

namespace platform::gui {

struct TEditSelection {
  int32_t Start = 0;
  int32_t Length = 0;

  static int32_t Size(const std::string& text) { return static_cast<int32_t>(text.size()); }
  int32_t End() const { return Start + Length; }
  // The caret at v (kept inside the text), nothing selected.
  void SetStart(int32_t v, const std::string& text) {
    Start = std::clamp(v, 0, Size(text));
    Length = 0;
  }
  void SetLength(int32_t v, const std::string& text) { Length = std::clamp(v, 0, Size(text) - Start); }
  void All(const std::string& text) {
    Start = 0;
    Length = Size(text);
  }
  std::string Selected(const std::string& text) const {
    return text.substr(static_cast<size_t>(Start), static_cast<size_t>(Length));
  }
  // What a mouse selects: from where the button went down to where it is
  // now, whichever way it moved.
  void Span(int32_t anchor, int32_t at) {
    Start = std::min(anchor, at);
    Length = std::abs(at - anchor);
  }
  // The word at pos (a double click): the characters up to the blanks or
  // line ends either side.
  void Word(const std::string& text, int32_t pos) {
    auto inWord = [&](int32_t i) {
      const char c = text[static_cast<size_t>(i)];
      return c != ' ' && c != '\r' && c != '\n';
    };
    int32_t start = std::clamp(pos, 0, Size(text)), end = start;
    while (start > 0 && inWord(start - 1)) --start;
    while (end < Size(text) && inWord(end)) ++end;
    Start = start;
    Length = end - start;
  }
  // Replaces the selection by s; the caret goes after it.
  void Replace(std::string& text, std::string_view s) {
    text.replace(static_cast<size_t>(Start), static_cast<size_t>(Length), s);
    Start += static_cast<int32_t>(s.size());
    Length = 0;
  }
  // Left, Right, Home and End (to lineStart and lineEnd); with extend the
  // selection grows from its start. False for other keys.
  bool Move(uint16_t key, bool extend, int32_t lineStart, int32_t lineEnd, const std::string& text) {
    int32_t anchor = Start, caret = End(), to;
    switch (key) {
      case VK_LEFT: to = Length && !extend ? Start : caret - 1; break;
      case VK_RIGHT: to = Length && !extend ? caret : caret + 1; break;
      case VK_HOME: to = lineStart; break;
      case VK_END: to = lineEnd; break;
      default: return false;
    }
    to = std::clamp(to, 0, Size(text));
    if (extend) {
      Start = std::min(anchor, to);
      Length = std::abs(to - anchor);
    } else {
      Start = to;
      Length = 0;
    }
    return true;
  }
  // With nothing selected, selects what Delete (forward) or Backspace
  // removes (a CR LF as one); false when there is nothing to remove.
  bool SelectForDelete(const std::string& text, bool forward) {
    if (Length == 0) {
      if (forward && Start < Size(text)) {
        Length = text.compare(static_cast<size_t>(Start), 2, "\r\n") == 0 ? 2 : 1;
      } else if (!forward && Start > 0) {
        bool pair = Start >= 2 && text.compare(static_cast<size_t>(Start - 2), 2, "\r\n") == 0;
        Length = pair ? 2 : 1;
        Start -= Length;
      }
    }
    return Length > 0;
  }
};

// What the left mouse button does to an edit's selection: a press puts the
// caret at a position (a double click selects the word there); moving with
// the button down selects from the press to the mouse.
struct TMouseSelection {
  bool Dragging = false;
  int32_t Anchor = 0;
  int32_t At = 0;  // the moving end

  void Press(TEditSelection& sel, const std::string& text, int32_t at, bool doubleClick) {
    if (doubleClick) {
      sel.Word(text, at);
      return;
    }
    Anchor = At = at;
    Dragging = true;
    sel.SetStart(at, text);
  }
  // True when the selection changed.
  bool Drag(TEditSelection& sel, int32_t at) {
    if (!Dragging || at == At) return false;
    At = at;
    sel.Span(Anchor, at);
    return true;
  }
  void Release() { Dragging = false; }
  // The caret to keep in view: the moving end of a drag, else the selection's end.
  int32_t Caret(const TEditSelection& sel) const { return Dragging ? At : sel.End(); }
};

}  // namespace platform::gui
