// Content export: separated text and CSV quoting, Unicode text, HTML with its
// escaping and clipboard wrapper, RTF runs.
#include <cstdio>
#include <fstream>

#include "platform/text.h"

#include "tests/platform/tempfolder.h"
#include "tests/treeview/tree_helpers.h"

namespace treetest {
namespace {

// Adds a two-column set-up to TreeFixture. Tests that skip WithColumns export the tree without
// columns and get the "Item n" texts instead.
class ExportFixture : public TreeFixture {
 protected:
  // Two columns; node keys 1 (top), 2 (child of 1), 3 (top).
  void WithColumns() {
    auto& cols = tree->Header().Columns();
    cols.Add()->SetText(u"Name");
    cols.Add()->SetText(u"Value");
    tree->Header().SetMainColumn(0);
    // Looks the cell up on each call, so a test may fill or change cellTexts after WithColumns. A
    // cell without an entry gets a text made from its key and column: node 2 in column 1 reads
    // "n2c1". Both are added to '0' as one character, so keys and columns have to stay within 0 to
    // 9.
    tree->OnGetText = [this](TBaseLatticeTree*, PLatticeNode n, TColumnIndex c, TLSTTextType, std::u16string& t) {
      auto it = cellTexts.find({Key(n), c});
      t = it != cellTexts.end() ? it->second : u"n" + std::u16string(1, char16_t(u'0' + Key(n))) +
                                                   u"c" + std::u16string(1, char16_t(u'0' + c));
    };
  }
  // Texts that replace the generated ones, by node key and column: {1, 1} is the Value cell of
  // node 1.
  std::map<std::pair<int, TColumnIndex>, std::u16string> cellTexts;
};

// The level gives the number of separators before the text, so Item 3 at level 2 gets two. No node
// is expanded here, yet tstAll exports the children too.
TEST_F(ExportFixture, WithoutColumnsOneIndentedLinePerNode) {
  PLatticeNode a = Add(nullptr, 1);
  PLatticeNode b = Add(a, 2);
  Add(b, 3);
  EXPECT_EQ(tree->ExportAsText(TLTNodeSource::tstAll, '\t'), "Item 1\r\n\tItem 2\r\n\t\tItem 3\r\n");
  EXPECT_EQ(tree->ExportAsUnicode(TLTNodeSource::tstAll, u';'), u"Item 1\r\n;Item 2\r\n;;Item 3\r\n");
}

TEST_F(ExportFixture, ColumnsWithHeaderLineAndMainColumnIndentation) {
  WithColumns();
  PLatticeNode a = Add(nullptr, 1);
  Add(a, 2);
  // The deepest level is 1, so the main column takes two fields in each line. Node 1 has its text
  // first and the empty field after it, node 2 the other way round, and the header is padded like
  // node 1. That keeps Value in the third field throughout.
  EXPECT_EQ(tree->ExportAsText(TLTNodeSource::tstAll, ','),
            "Name,,Value\r\n"
            "n1c0,,n1c1\r\n"
            ",n2c0,n2c1\r\n");
}

TEST_F(ExportFixture, NodeSetsPickTheirNodes) {
  PLatticeNode a = Add(nullptr, 1);
  Add(a, 2);
  PLatticeNode c = Add(nullptr, 3);
  tree->SetSelected(c, true);
  EXPECT_EQ(tree->ExportAsText(TLTNodeSource::tstSelected, ','), "Item 3\r\n");
  // The child of a collapsed node is not visible.
  EXPECT_EQ(tree->ExportAsText(TLTNodeSource::tstVisible, ','), "Item 1\r\nItem 3\r\n");
}

TEST_F(ExportFixture, FieldsAreQuotedAsRfc4180Says) {
  WithColumns();
  Add(nullptr, 1);
  struct Case {
    std::u16string cell;
    std::string text;
  } cases[] = {
      {u"plain", "plain"},
      {u"a,b", "\"a,b\""},
      {u"say \"hi\"", "\"say \"\"hi\"\"\""},
      {u"two\r\nlines", "\"two\r\nlines\""},
      {u"caf\u00e9", "caf\xc3\xa9"},
  };
  for (const auto& c : cases) {
    // Each round overwrites the same cell. The only node is at level 0, so no padding field
    // appears and the line is just "n1c0," and the case's text.
    cellTexts[{1, 1}] = c.cell;
    EXPECT_EQ(tree->ExportAsText(TLTNodeSource::tstAll, ','), "Name,Value\r\nn1c0," + c.text + "\r\n");
    // The wide export is converted to UTF-8 so that one expected string serves both calls,
    // including the two bytes of the accented letter.
    std::u16string wide = tree->ExportAsUnicode(TLTNodeSource::tstAll, u',');
    EXPECT_EQ(platform::Utf16ToUtf8(wide), "Name,Value\r\nn1c0," + c.text + "\r\n");
  }
}

TEST_F(ExportFixture, CsvCellOpensAsOneCellInPython) {
  if (std::system("python3 -c pass > /dev/null 2>&1") != 0) GTEST_SKIP() << "python3 missing";
  WithColumns();
  Add(nullptr, 1);
  cellTexts[{1, 1}] = u"a, \"b\"\r\nc";
  // A folder of this test's own: another test or run writes its file elsewhere.
  TempFolder folder;
  const std::string path = folder / "export.csv";
  {
    // Binary mode keeps the exported line ends as they are, and the enclosing block closes the
    // file before Python reads it.
    std::ofstream f(path, std::ios::binary);
    f << tree->ExportAsText(TLTNodeSource::tstAll, ',');
  }
  // newline='' stops Python from translating the \r\n inside the quoted cell. The backslashes pass
  // through two readers: \\\" reaches the shell as \" and Python as a plain quote, while \\r
  // reaches Python as its own escape.
  std::string cmd =
      "python3 -c \"import csv,sys; r=list(csv.reader(open(sys.argv[1], newline=''))); "
      "sys.exit(0 if len(r)==2 and r[1]==['n1c0', 'a, \\\"b\\\"\\r\\nc'] else 1)\" " + path;
  EXPECT_EQ(std::system(cmd.c_str()), 0);
}

TEST_F(ExportFixture, HtmlShowsTextLiterally) {
  WithColumns();
  tree->Header().Columns()[0]->SetText(u"<th>");
  Add(nullptr, 1);
  cellTexts[{1, 1}] = u"<b>&\"";
  // The font name ends up inside a quoted CSS string, where HTML entities would not help. The
  // quote gets a backslash, and < and > become the hex escapes \3C and \3E, each closed by a space
  // so that following letters are not read as more digits.
  tree->Font().SetName("Evil\"</style><script>");
  std::string html = tree->ExportAsHTML(TLTNodeSource::tstAll, u"Cap\"tion");
  EXPECT_NE(html.find(">&lt;b&gt;&amp;&quot;</td>"), std::string::npos) << html;
  EXPECT_NE(html.find(">&lt;th&gt;</th>"), std::string::npos);
  EXPECT_NE(html.find("caption=\"Cap&quot;tion\""), std::string::npos);
  EXPECT_EQ(html.find("<b>"), std::string::npos);
  EXPECT_EQ(html.find("<script>"), std::string::npos);
  EXPECT_EQ(html.find("</style><"), std::string::npos);
  EXPECT_NE(html.find("\"Evil\\\"\\3C /style\\3E \\3C script\\3E \""), std::string::npos) << html;
}

TEST_F(ExportFixture, HtmlFontChangedByOnPaintTextIsAnEscapedAttribute) {
  WithColumns();
  Add(nullptr, 1);
  tree->OnPaintText = [](TBaseLatticeTree*, TCanvas* c, PLatticeNode, TColumnIndex col, TLSTTextType, bool&) {
    if (col == 1) c->Font().SetStyle(platform::gui::fsBold);
  };
  std::string html = tree->ExportAsHTML(TLTNodeSource::tstAll);
  size_t at = html.find("style=\"{font: bold ");
  // Has to stop the test on failure, because the next search starts at this position.
  ASSERT_NE(at, std::string::npos) << html;
  EXPECT_NE(html.find("&quot;" + tree->Font().Name() + "&quot;", at), std::string::npos);
}

TEST_F(ExportFixture, HtmlIndentationCellsAndColspan) {
  WithColumns();
  PLatticeNode a = Add(nullptr, 1);
  PLatticeNode b = Add(a, 2);
  PLatticeNode c = Add(b, 3);
  Add(c, 4);
  tree->FullExpand();
  tree->Header().Columns()[0]->SetOptions(tree->Header().Columns()[0]->Options() & ~coParentColor);
  std::string html = tree->ExportAsHTML(TLTNodeSource::tstAll);
  // The row of node 3 (level 2 of a deepest level 3).
  size_t row = html.find("n3c0");
  ASSERT_NE(row, std::string::npos);
  // Goes back from the node's text to the start of its row, so the piece cut out holds only the
  // indentation cells and the opening tag of the text cell.
  size_t start = html.rfind("<tr", row);
  std::string line = html.substr(start, row - start);
  size_t cells = 0;
  for (size_t p = line.find("class=\"noborder\""); p != std::string::npos; p = line.find("class=\"noborder\"", p + 1))
    ++cells;
  // Levels 0 to 3 make four table columns for the main column. Node 3 at level 2 has two empty
  // cells, and its text spans the remaining 4 - 2 = 2.
  EXPECT_EQ(cells, 2u);
  EXPECT_NE(line.find("colspan=\"2\""), std::string::npos) << line;
  EXPECT_NE(html.find("colspan=\"4\""), std::string::npos);  // the main column's header cell
}

TEST_F(ExportFixture, ClipboardWrapperOffsets) {
  std::string fragment(100, 'x');
  // Wraps the string in place. The offsets count bytes from the start of the result: the HTML
  // begins at 97, the fragment runs from 269 to 269 + 100 = 369, and 32 closing bytes bring the
  // total to 401.
  TCustomLatticeStringTree::WrapClipboardHTML(fragment);
  EXPECT_EQ(fragment.find("StartHTML:00000097\r\n"), 13u);
  EXPECT_NE(fragment.find("StartFragment:00000269\r\n"), std::string::npos);
  EXPECT_NE(fragment.find("EndFragment:00000369\r\n"), std::string::npos);
  EXPECT_NE(fragment.find("EndHTML:00000401\r\n"), std::string::npos);
  EXPECT_EQ(fragment.size(), 401u);
  EXPECT_EQ(fragment.substr(97, 9), "<!DOCTYPE");
  EXPECT_EQ(fragment.substr(269, 100), std::string(100, 'x'));
}

TEST_F(ExportFixture, RtfRunsAreUnicodeEscapes) {
  PLatticeNode a = Add(nullptr, 1);
  texts[a] = u"\u00e9\u8000A";
  PLatticeNode b = Add(a, 2);
  tree->SetExpanded(a, true);
  (void)b;
  std::string rtf = tree->ExportAsRTF(TLTNodeSource::tstAll);
  EXPECT_EQ(rtf.rfind("{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang1043{\\fonttbl{\\f0 ", 0), 0u) << rtf;
  EXPECT_NE(rtf.find("\\u233\\'3f\\u-32768\\'3f\\u65\\'3f"), std::string::npos) << rtf;
  EXPECT_NE(rtf.find("\\tab "), std::string::npos);
  EXPECT_NE(rtf.find("{\\colortbl;\\red0\\green0\\blue0;}"), std::string::npos) << rtf;
  EXPECT_NE(rtf.find("\\cellx"), std::string::npos);
  EXPECT_EQ(rtf.substr(rtf.size() - 10), "\\pard\\par}");
}

}  // namespace
}  // namespace treetest
