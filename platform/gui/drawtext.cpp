// DrawText and the other text calls against a canvas.
#include <QFontMetrics>
#include <QPainter>
#include <QTextOption>

#include <algorithm>
#include <vector>

#include "platform/gui/graphics.h"
#include "platform/gui/qtglue.h"
#include "platform/text.h"

namespace platform::gui {

namespace {

// Three characters long; the underline test in Lines counts on that length.
const QString kEllipsis = QStringLiteral("...");

// One line as it will be painted. The width is in pixels and has to be measured again whenever the
// text changes.
struct TextLine {
  QString text;
  int underline = -1;  // index of the prefixed character, -1 none
  int width = 0;
};

// Splits text into measured lines without needing a painter, so calculating a rectangle and
// drawing share the same result. Ampersands are removed first, then lines are broken, then
// ellipses are applied.
class Layout {
 public:
  Layout(const QFont& font, uint32_t fmt) : fm(font), format(fmt) {
    tabWidth = 8 * std::max(1, fm.averageCharWidth());
    // Bits 8 to 15 hold the tab distance in average characters: 4 with an average of 7 pixels
    // gives 28. A distance of 0 falls back to eight characters, because Width and DrawLine divide
    // by tabWidth.
    if (fmt & DT_TABSTOP) tabWidth = static_cast<int>((fmt >> 8) & 0xFF) * std::max(1, fm.averageCharWidth());
    if (tabWidth <= 0) tabWidth = 8 * std::max(1, fm.averageCharWidth());
  }

  // A tab moves to the next multiple of tabWidth, even from a position exactly on one: with stops
  // of 56 pixels, both 56 and 60 lead to 112. DrawLine repeats this arithmetic, so the two must
  // change together.
  int Width(const QString& s) const {
    if (!(format & DT_EXPANDTABS) || !s.contains('\t')) return fm.horizontalAdvance(s);
    int x = 0;
    for (const QString& seg : Segments(s)) {
      if (seg == "\t")
        x = (x / tabWidth + 1) * tabWidth;
      else
        x += fm.horizontalAdvance(seg);
    }
    return x;
  }

  // Text pieces and single tab characters.
  static std::vector<QString> Segments(const QString& s) {
    // Neighbouring tabs give no empty piece between them: "a\t\tb" becomes "a", "\t", "\t", "b".
    std::vector<QString> out;
    QString cur;
    for (QChar ch : s) {
      if (ch == '\t') {
        if (!cur.isEmpty()) out.push_back(cur);
        cur.clear();
        out.emplace_back("\t");
      } else {
        cur += ch;
      }
    }
    if (!cur.isEmpty()) out.push_back(cur);
    return out;
  }

  // Removes the ampersands and reports which character they mark, as an index into the result:
  // "Save &As" gives "Save As" and 5. A doubled one becomes a literal ampersand, one at the very
  // end disappears, and of several marks the last counts.
  QString Prefix(const QString& in, int& underline) const {
    underline = -1;
    if (format & DT_NOPREFIX) return in;
    QString out;
    for (qsizetype i = 0; i < in.size(); ++i) {
      if (in[i] == '&') {
        if (i + 1 < in.size()) {
          if (in[i + 1] == '&') {
            out += '&';
            ++i;
          } else {
            // The marked character has not been copied yet, so the present length is the index it
            // will get.
            underline = static_cast<int>(out.size());
          }
        }
        continue;
      }
      out += in[i];
    }
    // The ampersands are still removed; only the mark is suppressed.
    if (format & DT_HIDEPREFIX) underline = -1;
    return out;
  }

  // Binary search for the longest beginning that fits together with the dots. With 7-pixel
  // characters, 12-pixel dots and 50 pixels, five characters stay (35 + 12 = 47). If nothing fits,
  // the dots are returned alone, even when they are wider than maxW.
  QString EndEllipsis(const QString& s, int maxW) const {
    int ew = fm.horizontalAdvance(kEllipsis);
    qsizetype lo = 0, hi = s.size();
    while (lo < hi) {
      // Rounded up, because lo = mid would otherwise never advance once hi is lo + 1.
      qsizetype mid = (lo + hi + 1) / 2;
      if (Width(s.left(mid)) + ew <= maxW)
        lo = mid;
      else
        hi = mid - 1;
    }
    return s.left(lo) + kEllipsis;
  }

  // Keeps the last separator and what follows it, and shortens the part before:
  // "C:\docs\report.txt" may become "C:\d...\report.txt". The tail is never cut, so a long file
  // name can still exceed maxW.
  QString PathEllipsis(const QString& s, int maxW) const {
    qsizetype slash = std::max(s.lastIndexOf('\\'), s.lastIndexOf('/'));
    // With no separator, or only one at the very start, there is nothing in front to shorten.
    if (slash <= 0) return EndEllipsis(s, maxW);
    QString tail = s.mid(slash);
    QString head = s.left(slash);
    qsizetype lo = 0, hi = head.size();
    while (lo < hi) {
      qsizetype mid = (lo + hi + 1) / 2;
      if (Width(head.left(mid) + kEllipsis + tail) <= maxW)
        lo = mid;
      else
        hi = mid - 1;
    }
    return head.left(lo) + kEllipsis + tail;
  }

  void AddLine(std::vector<TextLine>& out, const QString& para, qsizetype start, qsizetype len, int underline) const {
    TextLine l;
    l.text = para.mid(start, len);
    while (!l.text.isEmpty() && l.text.back() == ' ' && (format & DT_WORDBREAK)) l.text.chop(1);
    // The index is relative to the paragraph and becomes relative to the line: 9 in a line
    // starting at 6 gives 3. A mark on a blank trimmed above is lost.
    if (underline >= start && underline < start + l.text.size()) l.underline = static_cast<int>(underline - start);
    l.width = Width(l.text);
    out.push_back(l);
  }

  // Breaks one paragraph into lines of at most maxW pixels.
  void Wrap(std::vector<TextLine>& out, const QString& para, int underline, int maxW) const {
    // An empty paragraph still produces a line, so blank lines keep their height.
    if (!(format & DT_WORDBREAK) || (format & DT_SINGLELINE) || para.isEmpty()) {
      AddLine(out, para, 0, para.size(), underline);
      return;
    }
    qsizetype n = para.size();
    // Text from lineStart to pos is known to fit but has not been added yet. With 10-pixel
    // characters and maxW 70, "aaa bbb cc" takes "aaa bbb" (70), finds 100 with "cc", adds the
    // first line and starts the next at "cc".
    qsizetype lineStart = 0;
    qsizetype pos = 0;
    while (pos < n) {
      // Next token: a word and the blanks after it.
      qsizetype end = pos;
      while (end < n && para[end] != ' ') ++end;
      qsizetype wordEnd = end;
      while (end < n && para[end] == ' ') ++end;
      // Measured without the blanks after the word, so they never cause a break themselves.
      int w = Width(para.mid(lineStart, wordEnd - lineStart));
      if (w <= maxW) {
        pos = end;
        continue;
      }
      if (pos > lineStart) {
        // The word goes to the next line.
        AddLine(out, para, lineStart, pos - lineStart, underline);
        // pos stays put, so the same word is tried again at the start of a line. There it fits or
        // reaches the cases below, which do advance.
        lineStart = pos;
        continue;
      }
      // A single word wider than the line.
      if (format & DT_EDITCONTROL) {
        // At least one character is taken even if it is wider than maxW; otherwise the loop would
        // not end.
        qsizetype cut = lineStart + 1;
        while (cut < wordEnd && Width(para.mid(lineStart, cut + 1 - lineStart)) <= maxW) ++cut;
        AddLine(out, para, lineStart, cut - lineStart, underline);
        lineStart = pos = cut;
        continue;
      }
      // Without DT_EDITCONTROL the long word is kept whole and sticks out past maxW.
      AddLine(out, para, lineStart, end - lineStart, underline);
      lineStart = pos = end;
    }
    if (lineStart < n || out.empty()) AddLine(out, para, lineStart, n - lineStart, underline);
  }

  std::vector<TextLine> Lines(const QString& text, int maxW) const {
    std::vector<TextLine> lines;
    std::vector<QString> paras;
    if (format & DT_SINGLELINE) {
      QString s = text;
      // Breaks are deleted, not replaced by a blank: "a\r\nb" becomes "ab".
      s.remove('\r');
      s.remove('\n');
      paras.push_back(s);
    } else {
      QString cur;
      for (qsizetype i = 0; i < text.size(); ++i) {
        QChar c = text[i];
        if (c == '\r' || c == '\n') {
          paras.push_back(cur);
          cur.clear();
          // A CR LF pair counts as one break. Text ending in a break gets an empty last line, and
          // empty text gives one empty line.
          if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
          cur += c;
        }
      }
      paras.push_back(cur);
    }
    for (const QString& p : paras) {
      int underline;
      QString clean = Prefix(p, underline);
      Wrap(lines, clean, underline, maxW);
    }
    if (format & (DT_END_ELLIPSIS | DT_WORD_ELLIPSIS | DT_PATH_ELLIPSIS)) {
      for (TextLine& l : lines) {
        if (l.width <= maxW) continue;
        // The path form wins when several ellipsis flags are set.
        l.text = (format & DT_PATH_ELLIPSIS) ? PathEllipsis(l.text, maxW) : EndEllipsis(l.text, maxW);
        // After an end ellipsis the last three characters are the dots, and a mark there or beyond
        // no longer has its character.
        if (l.underline >= l.text.size() - 3) l.underline = -1;
        l.width = Width(l.text);
      }
    }
    return lines;
  }

  QFontMetrics fm;
  uint32_t format;
  int tabWidth;
};

int LineHeight(const QFontMetrics& fm, uint32_t fmt) {
  return fm.height() + ((fmt & DT_EXTERNALLEADING) ? std::max(0, fm.leading()) : 0);
}

// The caller has already worked out x from the alignment, so text is laid out from the left here;
// AlignAbsolute keeps Qt from mirroring that for right-to-left text. The underline takes its
// colour from the pen, which must be set beforehand.
void DrawLine(QPainter& p, const Layout& lay, const TextLine& l, int x, int y, bool rtl, bool textToo) {
  QTextOption opt(Qt::AlignLeft | Qt::AlignAbsolute | Qt::AlignTop);
  opt.setWrapMode(QTextOption::NoWrap);
  opt.setTextDirection(rtl ? Qt::RightToLeft : Qt::LeftToRight);
  int h = lay.fm.height();
  if (textToo) {
    if ((lay.format & DT_EXPANDTABS) && l.text.contains('\t')) {
      int cx = 0;
      for (const QString& seg : Layout::Segments(l.text)) {
        if (seg == "\t") {
          cx = (cx / lay.tabWidth + 1) * lay.tabWidth;
          continue;
        }
        int w = lay.fm.horizontalAdvance(seg);
        p.drawText(QRectF(x + cx, y, w + 1, h), seg, opt);
        cx += w;
      }
    } else {
      p.drawText(QRectF(x, y, l.width + 1, h), l.text, opt);
    }
  }
  if (l.underline >= 0 && l.underline < l.text.size()) {
    // Width rather than a plain advance, so that expanded tabs before the marked character are
    // counted.
    int ux = x + lay.Width(l.text.left(l.underline));
    int uw = lay.fm.horizontalAdvance(l.text.mid(l.underline, 1));
    int uy = y + lay.fm.ascent() + 1;
    p.fillRect(QRect(ux, uy, std::max(1, uw), 1), p.pen().color());
  }
}

int DrawTextImpl(TCanvas& canvas, const QString& text, TRect& rect, uint32_t fmt, QString* laidOut) {
  QFont font = qt::ToQFont(canvas.Font());
  Layout lay(font, fmt);
  int maxW = rect.Width();
  std::vector<TextLine> lines = lay.Lines(text, maxW);
  int lh = LineHeight(lay.fm, fmt);
  int total = lh * static_cast<int>(lines.size());
  int widest = 0;
  for (const TextLine& l : lines) widest = std::max(widest, l.width);
  if (laidOut) {
    QStringList parts;
    for (const TextLine& l : lines) parts << l.text;
    *laidOut = parts.join('\n');
  }
  // Only the right and bottom edges change, and nothing is painted. The old width has already
  // served as the wrapping limit.
  if (fmt & DT_CALCRECT) {
    rect.Right = rect.Left + widest;
    rect.Bottom = rect.Top + total;
    return total;
  }
  int y = rect.Top;
  if (fmt & DT_SINGLELINE) {
    if (fmt & DT_VCENTER)
      y = rect.Top + (rect.Height() - lh) / 2;
    else if (fmt & DT_BOTTOM)
      y = rect.Bottom - lh;
  }
  // Distance from the top of the rectangle to the bottom of the text: a 16-pixel line centred in
  // 40 pixels starts at 12 and gives 28. It counts all lines, including those not painted below.
  int result = (y - rect.Top) + total;
  CanvasPainter cp(canvas);
  if (!cp.Active()) return result;
  QPainter& p = cp.P();
  if (!(fmt & DT_NOCLIP)) p.setClipRect(qt::ToQRect(rect), Qt::IntersectClip);
  p.setFont(font);
  p.setPen(qt::ToQColor(canvas.TextColor()));
  bool rtl = (fmt & DT_RTLREADING) != 0;
  for (const TextLine& l : lines) {
    // An edit control leaves out a last line that would be cut off. With 16-pixel lines in 40
    // pixels it paints two, while other text paints a third, clipped one.
    if ((fmt & DT_EDITCONTROL) && !(fmt & DT_SINGLELINE) && y + lh > rect.Bottom) break;
    if (!(fmt & DT_NOCLIP) && y >= rect.Bottom) break;
    int x = rect.Left;
    if (fmt & DT_CENTER)
      x = rect.Left + (rect.Width() - l.width) / 2;
    else if (fmt & DT_RIGHT)
      x = rect.Right - l.width;
    if (canvas.BkMode() == OPAQUE && !(fmt & DT_PREFIXONLY)) p.fillRect(QRect(x, y, l.width, lh), qt::ToQColor(canvas.BkColor()));
    DrawLine(p, lay, l, x, y, rtl, !(fmt & DT_PREFIXONLY));
    y += lh;
  }
  return result;
}

}  // namespace

int32_t DrawText(TCanvas& canvas, std::string_view text, TRect& rect, uint32_t format) {
  return DrawTextImpl(canvas, qt::ToQString(text), rect, format, nullptr);
}

int32_t DrawText(TCanvas& canvas, std::u16string_view text, TRect& rect, uint32_t format) {
  return DrawTextImpl(canvas, qt::ToQString(text), rect, format, nullptr);
}

// With DT_MODIFYSTRING the text comes back as laid out: prefixes removed unless DT_NOPREFIX is
// set, ellipses included, and wrapped lines joined by '\n'.
int32_t DrawTextModify(TCanvas& canvas, std::u16string& text, TRect& rect, uint32_t format) {
  QString laid;
  int32_t r = DrawTextImpl(canvas, qt::ToQString(text), rect, format, &laid);
  if (format & DT_MODIFYSTRING) text = qt::ToU16(laid);
  return r;
}

bool ExtTextOut(TCanvas& canvas, int32_t x, int32_t y, uint32_t options, const TRect* rect, std::u16string_view text) {
  CanvasPainter cp(canvas);
  if (!cp.Active()) return canvas.Target() != nullptr;
  QPainter& p = cp.P();
  QFont f = qt::ToQFont(canvas.Font());
  QFontMetrics fm(f);
  QString s = qt::ToQString(text);
  int w = fm.horizontalAdvance(s);
  uint32_t align = canvas.TextAlign();
  // The canvas pen position replaces the x and y passed in.
  if (align & TA_UPDATECP) {
    x = canvas.PenPos().X;
    y = canvas.PenPos().Y;
  }
  int left = x;
  // In Win32, TA_CENTER contains the TA_RIGHT bit and TA_BASELINE the TA_BOTTOM bit. Hence the
  // comparison with the full value, and the wider one tested first.
  if ((align & TA_CENTER) == TA_CENTER)
    left = x - w / 2;
  else if ((align & TA_RIGHT) == TA_RIGHT)
    left = x - w;
  int top = y;
  if ((align & TA_BASELINE) == TA_BASELINE)
    top = y - fm.ascent();
  else if ((align & TA_BOTTOM) == TA_BOTTOM)
    top = y - fm.height();
  if (rect && (options & ETO_OPAQUE)) p.fillRect(qt::ToQRect(*rect), qt::ToQColor(canvas.BkColor()));
  if (rect && (options & ETO_CLIPPED)) p.setClipRect(qt::ToQRect(*rect), Qt::IntersectClip);
  // Skipped when the rectangle was already filled with the same colour.
  if (canvas.BkMode() == OPAQUE && !(rect && (options & ETO_OPAQUE)))
    p.fillRect(QRect(left, top, w, fm.height()), qt::ToQColor(canvas.BkColor()));
  p.setFont(f);
  p.setPen(qt::ToQColor(canvas.TextColor()));
  QTextOption opt(Qt::AlignLeft | Qt::AlignAbsolute | Qt::AlignTop);
  opt.setWrapMode(QTextOption::NoWrap);
  bool rtl = (options & ETO_RTLREADING) || (align & TA_RTLREADING);
  opt.setTextDirection(rtl ? Qt::RightToLeft : Qt::LeftToRight);
  p.drawText(QRectF(left, top, w + 1, fm.height()), s, opt);
  // The pen moves to the right end of the text and keeps its height, so the next call continues
  // there.
  if (align & TA_UPDATECP) canvas.SetPenPos({left + w, canvas.PenPos().Y});
  return true;
}

bool GetTextExtentPoint32(TCanvas& canvas, std::u16string_view text, TSize& size) {
  size = canvas.TextExtent(text);
  return true;
}

bool GetTextMetrics(TCanvas& canvas, TTextMetric& tm) {
  tm = canvas.TextMetrics();
  return true;
}

std::u16string ShortenWithEllipsis(TCanvas& canvas, std::u16string_view text, int32_t width, bool rightToLeft) {
  QFontMetrics fm(qt::ToQFont(canvas.Font()));
  QString s = qt::ToQString(text);
  int ew = fm.horizontalAdvance(kEllipsis);
  // Tested before the fit, so even a short text gives an empty result when the width is no larger
  // than the dots.
  if (s.isEmpty() || width <= 0 || width <= ew) return {};
  if (fm.horizontalAdvance(s) <= width) return std::u16string(text);
  qsizetype n = s.size();
  if (!rightToLeft) {
    // The whole text is known not to fit, so at most n - 1 characters are tried.
    qsizetype lo = 0, hi = n - 1;
    while (lo < hi) {
      qsizetype mid = (lo + hi + 1) / 2;
      if (fm.horizontalAdvance(s.left(mid)) + ew > width)
        hi = mid - 1;
      else
        lo = mid;
    }
    return qt::ToU16(s.left(lo) + kEllipsis);
  }
  // Cuts from the front and looks for the earliest start whose tail fits. Ten 10-pixel characters,
  // 12-pixel dots and a width of 60 give start 6: the dots and the last four characters. mid
  // rounds down here because hi = mid would otherwise not shrink.
  qsizetype lo = 0, hi = n - 1;
  while (lo < hi) {
    qsizetype mid = (lo + hi) / 2;
    if (fm.horizontalAdvance(s.mid(mid)) + ew > width)
      lo = mid + 1;
    else
      hi = mid;
  }
  return qt::ToU16(kEllipsis + s.mid(lo));
}

}  // namespace platform::gui
