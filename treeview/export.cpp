// Content export of the string tree: separated text (also CSV), Unicode text,
// an HTML table with the clipboard wrapper and an RTF table. Texts stay
// Unicode: the 8-bit forms are UTF-8; separated texts are quoted as RFC 4180
// says; HTML texts and attribute values are escaped.
#include <cstdio>
#include <cstring>

#include "platform/gui/forms.h"
#include "platform/text.h"
#include "treeview/dragdrop.h"
#include "treeview/stringtree.h"

namespace treeview {

using platform::gui::TAlignment;
using platform::gui::TBiDiMode;
using platform::gui::TColor;
using platform::gui::TFont;

// ---- Growing text buffers --------------------------------------------------------------

template <class Char>
void TBasicBufferedString<Char>::Add(std::basic_string_view<Char> text) {
  while (FText.capacity() - FText.size() <= text.size()) FText.reserve(FText.capacity() + 4096);
  FText.append(text);
}

template <class Char>
void TBasicBufferedString<Char>::AddNewLine() {
  const size_t need = sizeof(Char) == 1 ? 2 : 4;
  if (FText.capacity() - FText.size() <= need) FText.reserve(FText.capacity() + 4096);
  FText.push_back(Char('\r'));
  FText.push_back(Char('\n'));
}

template class TBasicBufferedString<char>;
template class TBasicBufferedString<char16_t>;

namespace {

template <class Str, class Ch>
bool NeedsQuotes(const Str& text, Ch separator) {
  for (auto c : text)
    if (c == separator || c == Ch('"') || c == Ch('\r') || c == Ch('\n')) return true;
  return false;
}

// RFC 4180: a field with the separator, a quote or a line break is quoted,
// its quotes doubled.
template <class Str, class Ch>
Str QuoteField(const Str& text, Ch separator) {
  if (!NeedsQuotes(text, separator)) return text;
  Str out;
  out.push_back(Ch('"'));
  for (auto c : text) {
    out.push_back(c);
    if (c == Ch('"')) out.push_back(c);
  }
  out.push_back(Ch('"'));
  return out;
}

// UTF-8 of wide text; unpaired surrogates are dropped.
std::string ToUtf8(std::u16string_view s) {
  std::u16string clean;
  clean.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char16_t c = s[i];
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
        clean.push_back(c);
        clean.push_back(s[++i]);
      }
    } else if (c < 0xDC00 || c > 0xDFFF) {
      clean.push_back(c);
    }
  }
  return platform::Utf16ToUtf8(clean);
}

// Text for HTML element content and attribute values.
std::string HtmlEscape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

// A font name as a CSS string body: quotes, backslashes and angle brackets
// escaped, control characters dropped.
std::string CssString(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    if (c < 0x20 || c == 0x7F) continue;
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
    } else if (c == '<') {
      out += "\\3C ";
    } else if (c == '>') {
      out += "\\3E ";
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

std::string HtmlColor(TColor color) {
  TColor rgb = platform::gui::ColorToRGB(color);
  char b[8];
  std::snprintf(b, sizeof b, "#%02X%02X%02X", platform::gui::GetRValue(rgb), platform::gui::GetGValue(rgb),
                platform::gui::GetBValue(rgb));
  return b;
}

std::string FontBody(const TFont& font) {
  std::string s = "{font:";
  if (font.Style() & platform::gui::fsUnderline) s += " underline";
  if (font.Style() & platform::gui::fsItalic) s += " italic";
  if (font.Style() & platform::gui::fsBold) s += " bold";
  s += " " + std::to_string(font.Size()) + "pt \"" + CssString(font.Name()) + "\";";
  s += "color:" + HtmlColor(font.Color()) + ";}";
  return s;
}

bool SameFont(const TFont& a, const TFont& b) {
  return a.Name() == b.Name() && a.Size() == b.Size() && a.Style() == b.Style() && a.Color() == b.Color();
}

TAlignment Mirrored(TAlignment a, TBiDiMode bidi) {
  if (bidi == TBiDiMode::bdLeftToRight) return a;
  if (a == TAlignment::taLeftJustify) return TAlignment::taRightJustify;
  if (a == TAlignment::taRightJustify) return TAlignment::taLeftJustify;
  return a;
}

std::string HtmlAlign(TAlignment a, TBiDiMode bidi) {
  std::string s;
  a = Mirrored(a, bidi);
  if (bidi != TBiDiMode::bdLeftToRight) s += " dir=\"rtl\"";
  s += a == TAlignment::taRightJustify ? " align=right" : a == TAlignment::taCenter ? " align=center" : " align=left";
  return s;
}

std::string RtfAlign(TAlignment a, TBiDiMode bidi) {
  a = Mirrored(a, bidi);
  return a == TAlignment::taRightJustify ? "\\qr" : a == TAlignment::taCenter ? "\\qc" : "";
}

// An RTF font table entry: the characters that end or open groups are escaped.
std::string RtfFontName(const std::string& name) {
  std::string out;
  for (char c : name) {
    if (c == '\\' || c == '{' || c == '}') out.push_back('\\');
    if (c != ';') out.push_back(c);
  }
  return out;
}

}  // namespace

// ---- Node sets ---------------------------------------------------------------------------

TNodeArray TCustomLatticeStringTree::ExportNodes(TLTNodeSource source) {
  TNodeArray nodes;
  PLatticeNode n = nullptr;
  switch (source) {
    case TLTNodeSource::tstAll:
      for (n = GetFirst(); n; n = GetNext(n)) nodes.push_back(n);
      break;
    case TLTNodeSource::tstInitialized:
      for (n = GetFirstInitialized(); n; n = GetNextInitialized(n)) nodes.push_back(n);
      break;
    case TLTNodeSource::tstSelected:
      for (n = GetFirstSelected(); n; n = GetNextSelected(n)) nodes.push_back(n);
      break;
    case TLTNodeSource::tstCutCopySet:
      for (n = GetFirstCutCopy(); n; n = GetNextCutCopy(n)) nodes.push_back(n);
      break;
    case TLTNodeSource::tstVisible:
      for (n = GetFirstVisible(); n; n = GetNextVisible(n)) nodes.push_back(n);
      break;
  }
  return nodes;
}

// ---- Separated text --------------------------------------------------------------------------

template <class Str, class Ch, class Conv>
static Str ExportSeparated(TCustomLatticeStringTree& tree, const TNodeArray& nodes, Ch separator, Conv conv) {
  TBasicBufferedString<Ch> buffer;
  uint32_t maxLevel = 0;
  for (PLatticeNode n : nodes) maxLevel = std::max(maxLevel, tree.GetNodeLevel(n));
  const Str indentation(maxLevel, separator);
  const Str sep(1, separator);
  TLTHeader& header = tree.Header();
  std::vector<TLatticeTreeColumn*> columns = header.Columns().ShownColumnsByPosition();
  TColumnIndex mainColumn = header.MainColumn();
  if (header.UseColumns()) {
    for (size_t i = 0; i < columns.size(); ++i) {
      buffer.Add(QuoteField(conv(columns[i]->Text()), separator));
      if (i + 1 < columns.size()) {
        if (columns[i]->Index() == mainColumn) buffer.Add(indentation);
        buffer.Add(sep);
      }
    }
    buffer.AddNewLine();
  }
  for (PLatticeNode n : nodes) {
    uint32_t level = tree.GetNodeLevel(n);
    if (header.UseColumns()) {
      for (size_t i = 0; i < columns.size(); ++i) {
        Str text = QuoteField(conv(tree.Text(n, columns[i]->Index())), separator);
        if (columns[i]->Index() == mainColumn) {
          buffer.Add(Str(level, separator));
          buffer.Add(text);
          buffer.Add(Str(maxLevel - level, separator));
        } else {
          buffer.Add(text);
        }
        if (i + 1 < columns.size()) buffer.Add(sep);
      }
    } else {
      buffer.Add(Str(level, separator));
      buffer.Add(QuoteField(conv(tree.Text(n, NoColumn)), separator));
    }
    buffer.AddNewLine();
  }
  return buffer.AsString();
}

std::string TCustomLatticeStringTree::ExportAsText(TLTNodeSource source, char separator) {
  TNodeArray nodes = ExportNodes(source);
  return ExportSeparated<std::string>(*this, nodes, separator, [](const std::u16string& t) { return ToUtf8(t); });
}

std::u16string TCustomLatticeStringTree::ExportAsUnicode(TLTNodeSource source, char16_t separator) {
  TNodeArray nodes = ExportNodes(source);
  return ExportSeparated<std::u16string>(*this, nodes, separator, [](const std::u16string& t) { return t; });
}

// ---- HTML ----------------------------------------------------------------------------------

std::string TCustomLatticeStringTree::ExportAsHTML(TLTNodeSource source, const std::u16string& caption) {
  TNodeArray nodes = ExportNodes(source);
  uint32_t maxLevel = 0;
  for (PLatticeNode n : nodes) maxLevel = std::max(maxLevel, GetNodeLevel(n));
  TLTHeader& header = Header();
  std::vector<TLatticeTreeColumn*> columns = header.Columns().ShownColumnsByPosition();
  TColumnIndex mainColumn = header.MainColumn();
  platform::gui::TBitmap bitmap(1, 1);
  TCanvas& canvas = bitmap.Canvas();
  canvas.Font().Assign(Font());

  TBufferedString b;
  const std::string padding =
      "padding-left:" + std::to_string(Margin()) + "px;padding-right:" + std::to_string(Margin()) + "px;";
  std::string attributes = " ";
  if (!caption.empty()) attributes += "caption=\"" + HtmlEscape(ToUtf8(caption)) + "\" ";
  if (BorderStyle() == platform::gui::TBorderStyle::bsSingle)
    attributes += "border=\"" + std::to_string(BorderWidth() + 1) + "\" frame=box";

  b.Add("<style type=\"text/css\">");
  b.AddNewLine();
  b.Add(".default" + FontBody(Font()));
  b.AddNewLine();
  b.Add(".header" + FontBody(header.Font()));
  b.AddNewLine();
  const std::string word = LineStyle() == TLTLineStyle::lsSolid ? "solid;" : "dotted;";
  TLTPaintOptions paint = TreeOptions().PaintOptions();
  if (paint & toShowHorzGridLines)
    b.Add(".noborder{border-style:" + word + " border-bottom:1;border-left:0;border-right:0; border-top:0;");
  else
    b.Add(".noborder{border-style:none;");
  b.Add(padding + "}");
  b.AddNewLine();
  b.Add(".normalborder {border-top:none; border-left:none; ");
  b.Add((paint & toShowVertGridLines) ? "border-right:1 " + word : std::string("border-right:none;"));
  b.Add((paint & toShowHorzGridLines) ? "border-bottom:1 " + word : std::string("border-bottom:none;"));
  b.Add(padding + "}");
  b.Add("</style>");
  b.AddNewLine();
  b.Add("<table class=\"default\" bgcolor=" + HtmlColor(Color()) + attributes + " cellspacing=\"0\" cellpadding=" +
        std::to_string(Margin()) + ">");
  b.AddNewLine();

  if (header.UseColumns()) {
    b.Add("<tr class=\"header\" style=\"" + padding + "\">");
    b.AddNewLine();
    for (TLatticeTreeColumn* c : columns) {
      b.Add("<th height=\"" + std::to_string(header.Height()) + "px\"");
      b.Add(HtmlAlign(c->Alignment(), c->BiDiMode()));
      if (c->Index() == mainColumn && maxLevel > 0) b.Add(" colspan=\"" + std::to_string(maxLevel + 1) + "\"");
      b.Add(" bgcolor=" + HtmlColor(platform::gui::clBtnFace));
      b.Add(" width=\"" + std::to_string(c->Width()) + "px\">");
      b.Add(HtmlEscape(ToUtf8(c->Text())));
      b.Add("</th>");
    }
    b.Add("</tr>");
    b.AddNewLine();
  }

  std::vector<TColumnIndex> cells;
  if (header.UseColumns())
    for (TLatticeTreeColumn* c : columns) cells.push_back(c->Index());
  else
    cells.push_back(NoColumn);
  for (PLatticeNode n : nodes) {
    uint32_t level = GetNodeLevel(n);
    const std::string height = std::to_string(n->NodeHeight);
    b.Add(" <tr class=\"default\">");
    b.AddNewLine();
    for (TColumnIndex col : cells) {
      TLatticeTreeColumn* c = col >= 0 ? header.Columns()[col] : nullptr;
      canvas.Font().Assign(Font());
      DoPaintText(n, canvas, col, TLSTTextType::ttNormal);
      bool fontChanged = !SameFont(canvas.Font(), Font());
      bool parentColor = !c || (c->Options() & coParentColor);
      if (col == mainColumn && level > 0) {
        if (parentColor) {
          b.Add(" <td height=\"" + height + "px\">&nbsp;</td>");
          for (uint32_t i = 1; i < level; ++i) b.Add(" <td>&nbsp;</td>");
        } else {
          for (uint32_t i = 0; i < level; ++i)
            b.Add("<td class=\"noborder\" width=\"" + std::to_string(Indent()) + "\" height=\"" + height +
                  "px\" bgcolor=" + HtmlColor(c->Color()) + ">&nbsp;</td>");
        }
      }
      b.Add(" <td class=\"normalborder\" ");
      if (fontChanged) b.Add(" style=\"" + HtmlEscape(FontBody(canvas.Font())) + "\"");
      b.Add(" height=\"" + height + "px\"");
      b.Add(c ? HtmlAlign(c->Alignment(), c->BiDiMode()) : HtmlAlign(Alignment(), BiDiMode()));
      if (col == mainColumn && level < maxLevel)
        b.Add(" colspan=\"" + std::to_string(maxLevel - level + 1) + "\"");
      if (c && !parentColor) b.Add(" bgcolor=" + HtmlColor(c->Color()));
      b.Add(">");
      b.Add(HtmlEscape(ToUtf8(Text(n, col))));
      b.Add("</td>");
    }
    b.Add(" </tr>");
    b.AddNewLine();
  }
  b.Add("</table>");
  return b.AsString();
}

void TCustomLatticeStringTree::WrapClipboardHTML(std::string& text) {
  static const std::string docType = "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0 Transitional//EN\">";
  static const std::string head =
      "<html><head><META http-equiv=Content-Type content=\"text/html; charset=utf-8\"></head><body><!--StartFragment-->";
  static const std::string tail = "<!--EndFragment--></body></html>";
  auto line = [](const char* name, size_t value) {
    char b[64];
    std::snprintf(b, sizeof b, "%s%.8zu\r\n", name, value);
    return std::string(b);
  };
  const size_t startHtml = 97;
  const size_t startFragment = startHtml + docType.size() + head.size();
  const size_t endFragment = startFragment + text.size();
  const size_t endHtml = endFragment + tail.size();
  std::string header = "Version:1.0\r\n" + line("StartHTML:", startHtml) + line("EndHTML:", endHtml) +
                       line("StartFragment:", startFragment) + line("EndFragment:", endFragment);
  text = header + docType + head + text + tail;
}

// ---- RTF -------------------------------------------------------------------------------------

std::string TCustomLatticeStringTree::ExportAsRTF(TLTNodeSource source) {
  TNodeArray nodes = ExportNodes(source);
  TLTHeader& header = Header();
  std::vector<TLatticeTreeColumn*> columns = header.Columns().ShownColumnsByPosition();
  TColumnIndex mainColumn = header.MainColumn();
  platform::gui::TBitmap bitmap(1, 1);
  TCanvas& canvas = bitmap.Canvas();

  std::vector<std::string> fonts;
  std::vector<TColor> colors;
  int32_t fontIndex = -1, colorIndex = -1, size = -1;
  auto run = [&](TBufferedString& b, const std::u16string& text, const TFont& font) {
    if (text.empty()) return;
    std::string s;
    if (font.Style() & platform::gui::fsUnderline) s += "\\ul";
    if (font.Style() & platform::gui::fsItalic) s += "\\i";
    if (font.Style() & platform::gui::fsBold) s += "\\b";
    auto fi = std::find(fonts.begin(), fonts.end(), font.Name());
    int32_t f = static_cast<int32_t>(fi - fonts.begin());
    if (fi == fonts.end()) fonts.push_back(font.Name());
    if (f != fontIndex) {
      fontIndex = f;
      s += "\\f" + std::to_string(f);
    }
    TColor rgb = platform::gui::ColorToRGB(font.Color());
    auto ci = std::find(colors.begin(), colors.end(), rgb);
    int32_t c = static_cast<int32_t>(ci - colors.begin());
    if (ci == colors.end()) colors.push_back(rgb);
    if (c != colorIndex) {
      colorIndex = c;
      s += "\\cf" + std::to_string(c + 1);
    }
    if (font.Size() != size) {
      size = font.Size();
      s += "\\fs" + std::to_string(2 * size);
    }
    s += " ";
    for (char16_t ch : text) s += "\\u" + std::to_string(static_cast<int16_t>(ch)) + "\\'3f";
    if (font.Style() & platform::gui::fsUnderline) s += "\\ul0";
    if (font.Style() & platform::gui::fsItalic) s += "\\i0";
    if (font.Style() & platform::gui::fsBold) s += "\\b0";
    b.Add(s);
  };

  std::string rowDef = "\\uc1\\trowd\\trgaph70";
  const int32_t ppi = platform::gui::Screen()->PixelsPerInch();
  auto twips = [ppi](int64_t px) { return std::to_string((px * 1440 + ppi / 2) / ppi); };
  if (header.UseColumns()) {
    int64_t sum = 0;
    for (TLatticeTreeColumn* c : columns) {
      sum += c->Width();
      rowDef += "\\cellx" + twips(sum);
    }
  } else {
    rowDef += "\\cellx" + twips(ClientWidth());
  }

  TBufferedString body;
  if (header.UseColumns()) {
    body.Add(rowDef);
    body.Add("\\pard\\intbl");
    for (TLatticeTreeColumn* c : columns) {
      body.Add(RtfAlign(c->Alignment(), c->BiDiMode()));
      run(body, c->Text(), header.Font());
      body.Add("\\cell");
    }
    body.Add("\\row");
  }
  std::vector<TColumnIndex> cells;
  if (header.UseColumns())
    for (TLatticeTreeColumn* c : columns) cells.push_back(c->Index());
  else
    cells.push_back(NoColumn);
  for (PLatticeNode n : nodes) {
    uint32_t level = GetNodeLevel(n);
    body.Add(rowDef);
    for (TColumnIndex col : cells) {
      TLatticeTreeColumn* c = col >= 0 ? header.Columns()[col] : nullptr;
      body.Add("\\pard\\intbl");
      body.Add(c ? RtfAlign(c->Alignment(), c->BiDiMode()) : RtfAlign(Alignment(), BiDiMode()));
      canvas.Font().Assign(Font());
      DoPaintText(n, canvas, col, TLSTTextType::ttNormal);
      if (col == mainColumn && level > 0) {
        for (uint32_t i = 0; i < level; ++i) body.Add("\\tab");
        body.Add(" ");
      }
      run(body, Text(n, col), canvas.Font());
      body.Add("\\cell");
    }
    body.Add("\\row");
  }
  body.Add("\\pard\\par");

  std::string out = "{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang1043{\\fonttbl";
  for (size_t i = 0; i < fonts.size(); ++i) out += "{\\f" + std::to_string(i) + " " + RtfFontName(fonts[i]) + ";}";
  out += "}{\\colortbl;";
  for (TColor c : colors)
    out += "\\red" + std::to_string(platform::gui::GetRValue(c)) + "\\green" +
           std::to_string(platform::gui::GetGValue(c)) + "\\blue" + std::to_string(platform::gui::GetBValue(c)) + ";";
  out += "}" + body.AsString() + "}";
  return out;
}

// ---- Clipboard texts -------------------------------------------------------------------------

platform::HRESULT TCustomLatticeStringTree::RenderData(const platform::gui::FORMATETC& f,
                                                       platform::gui::STGMEDIUM& medium, bool forClipboard) {
  using namespace platform::gui;
  platform::HRESULT result = TBaseLatticeTree::RenderData(f, medium, forClipboard);
  if (result == platform::S_OK || f.cfFormat == CF_TREEDATA() || !(f.tymed & TYMED_HGLOBAL)) return result;
  TLTNodeSource source = forClipboard ? TLTNodeSource::tstCutCopySet : TLTNodeSource::tstSelected;
  std::string bytes;
  if (f.cfFormat == CF_TEXT) {
    bytes = ExportAsText(source, '\t');
  } else if (f.cfFormat == CF_UNICODETEXT) {
    std::u16string t = ExportAsUnicode(source, u'\t');
    bytes.assign(reinterpret_cast<const char*>(t.data()), 2 * t.size());
    bytes.append(2, '\0');
  } else if (f.cfFormat == CF_CSV()) {
    bytes = ExportAsText(source, ',');
  } else if (f.cfFormat == CF_HTML()) {
    bytes = ExportAsHTML(source);
    WrapClipboardHTML(bytes);
  } else if (f.cfFormat == CF_RTF() || f.cfFormat == CF_RTFNOOBJS()) {
    bytes = ExportAsRTF(source);
  } else {
    return result;
  }
  if (f.cfFormat == CF_TEXT || f.cfFormat == CF_CSV() || f.cfFormat == CF_HTML()) bytes.push_back('\0');
  medium = STGMEDIUM{};
  medium.tymed = TYMED_HGLOBAL;
  medium.hGlobal = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT | GMEM_DDESHARE, bytes.size());
  if (!bytes.empty()) std::memcpy(GlobalLock(medium.hGlobal), bytes.data(), bytes.size());
  GlobalUnlock(medium.hGlobal);
  return platform::S_OK;
}

}  // namespace treeview
