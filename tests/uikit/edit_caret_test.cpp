// Every edit of the kit and of the platform on a form, seen as the user sees
// it (the pictures read back from the screen): the caret shows where the
// field was clicked and only while the field has the focus; a drag and a
// double click select, and the selection is drawn; Tab takes the one caret
// on; a text wider than the field scrolls so that the caret and what was
// typed at its end stay in view, and a click lands where it is seen.
#include <gtest/gtest.h>

#include <QImage>
#include <QTest>
#include <QWidget>

#include <functional>
#include <ostream>
#include <set>
#include <string>

#include "platform/gui/stdctrls.h"
#include "tests/platform/gui/caret_pixels.h"
#include "tests/platform/gui/form_fixture.h"
#include "tests/uikit/edit_fixture.h"
#include "uikit/edits.h"
#include "uikit/ipedit.h"
#include "uikit/rzcombobox.h"
#include "uikit/rzedits.h"
#include "uikit/spinedits.h"

namespace {

using namespace platform::gui;
using edittest::PrefixWidth;
using guitest::FormTest;
using guitest::Rgb;
using guitest::Shot;

// An edit under test, of the kit or of the platform.
struct Field {
  TWinControl* control = nullptr;
  std::function<std::string()> text, selText;
  std::function<int32_t()> selStart;
  std::function<void(const std::string&)> setText;
  // Where the text stands (client coordinates), and the x of the boundary
  // after n characters while the text fits.
  std::function<TRect()> textRect;
  std::function<int32_t(int32_t)> boundary;
};

// What every edit answers alike.
template <class T>
Field Common(T* e) {
  Field f;
  f.control = e;
  f.text = [e] { return e->Text(); };
  f.selText = [e] { return e->SelText(); };
  f.selStart = [e] { return e->SelStart(); };
  f.setText = [e](const std::string& s) { e->SetText(s); };
  return f;
}

template <class T>
Field KitField(T* e, bool rightAligned) {
  Field f = Common(e);
  f.textRect = [e] { return e->EditRect(); };
  f.boundary = [e, rightAligned](int32_t n) { return edittest::BoundaryX(*e, e->Text(), n, rightAligned); };
  return f;
}

// The platform's edit: its text stands one pixel inside its client edge.
template <class T>
Field PlatformField(T* e) {
  Field f = Common(e);
  f.textRect = [e] { return TRect(2, 1, e->ClientWidth() - 1, e->ClientHeight() - 1); };
  f.boundary = [e](int32_t n) { return 2 + PrefixWidth(e->Font(), e->Text(), n); };
  return f;
}

struct CaretCase {
  const char* name;
  std::function<Field(TForm*)> make;
  std::string text;      // fits the field
  int32_t wordAt;        // a double click after this many characters ...
  std::string word;      // ... selects this word
  std::string longText;  // wider than the narrow field
  std::string typed;     // typed at its end
  // A memo takes Tab for itself and breaks no line sideways: the focus goes
  // on by a click, and the narrow-field part is left out.
  bool oneLine = true;
};

void PrintTo(const CaretCase& c, std::ostream* os) { *os << c.name; }

template <class T>
std::function<Field(TForm*)> Kit(bool rightAligned = false, std::function<void(T*)> setUp = {}) {
  return [=](TForm* form) {
    auto* e = new T(form);
    if (setUp) setUp(e);
    return KitField(e, rightAligned);
  };
}

template <class T>
std::function<Field(TForm*)> Platform() {
  return [](TForm* form) { return PlatformField(new T(form)); };
}

class EditCaret : public FormTest, public ::testing::WithParamInterface<CaretCase> {
 protected:
  // The client x of an image column.
  static int32_t ClientX(TWinControl* c, int32_t x) { return x - WidgetPoint(c, TPoint(0, 0)).x(); }
  static int32_t LineHeight(TWinControl* c) { return guitest::LineHeight(c->Font()); }
  // The after picture differs from the before one by a caret at client x: one
  // column of the text colour, as tall as a line of text.
  static ::testing::AssertionResult CaretAt(TWinControl* c, const QImage& before, const QImage& after, int32_t x) {
    std::set<int32_t> columns;
    int32_t pixels = 0, other = 0;
    for (int py = 0; py < after.height(); ++py)
      for (int px = 0; px < after.width(); ++px)
        if (before.pixel(px, py) != after.pixel(px, py)) {
          columns.insert(ClientX(c, px));
          ++pixels;
          if (after.pixel(px, py) != Rgb(clWindowText)) ++other;
        }
    if (columns != std::set<int32_t>{x}) {
      auto failure = ::testing::AssertionFailure() << "the picture changed in client columns";
      for (int32_t col : columns) failure << " " << col;
      return failure << ", not only in column " << x;
    }
    if (pixels < LineHeight(c) || other != 0)
      return ::testing::AssertionFailure() << pixels << " pixels changed, " << other << " not in the text colour";
    return ::testing::AssertionSuccess();
  }
  // The client columns that show a caret.
  static std::set<int32_t> CaretColumns(TWinControl* c, const QImage& image) {
    std::set<int32_t> found;
    for (int32_t x : guitest::CaretColumns(c, image)) found.insert(ClientX(c, x));
    return found;
  }
  // Pixels of the highlight colour between the client x from and to, and elsewhere.
  static std::pair<int32_t, int32_t> Highlight(TWinControl* c, const QImage& image, int32_t from, int32_t to) {
    int32_t inside = 0, outside = 0;
    for (int py = 0; py < image.height(); ++py)
      for (int px = 0; px < image.width(); ++px)
        if (image.pixel(px, py) == Rgb(clHighlight)) {
          const int32_t x = ClientX(c, px);
          (x >= from && x < to ? inside : outside)++;
        }
    return {inside, outside};
  }
  void Drag(TWinControl* c, int32_t fromX, int32_t toX) {
    const int32_t y = c->ClientHeight() / 2;
    QTest::mousePress(Widget(c), Qt::LeftButton, Qt::NoModifier, WidgetPoint(c, TPoint(fromX, y)));
    QTest::mouseMove(Widget(c), WidgetPoint(c, TPoint(toX, y)));
    QTest::mouseRelease(Widget(c), Qt::LeftButton, Qt::NoModifier, WidgetPoint(c, TPoint(toX, y)));
    Application()->ProcessMessages();
  }
};

TEST_P(EditCaret, TheCaretAndTheSelectionShowWhereTheUserWorksAndOnlyThere) {
  const CaretCase& c = GetParam();
  auto* other = new TButton(form);
  other->SetParent(form);
  other->SetBounds(10, 120, 75, 25);
  other->SetCaption("Other");
  Field f = c.make(form), g = c.make(form);
  f.control->SetParent(form);
  f.control->SetBounds(10, 10, 180, 21);
  g.control->SetParent(form);
  g.control->SetBounds(10, 50, 180, 21);
  f.setText(c.text);
  g.setText(c.text);
  ShowForm();
  other->SetFocus();
  Application()->ProcessMessages();
  ASSERT_FALSE(f.control->Focused());
  const QImage idleF = Shot(f.control), idleG = Shot(g.control);
  const int32_t y = f.control->ClientHeight() / 2;

  // A click: the caret where it landed, and nothing else changed.
  Click(f.control, TPoint(f.boundary(2), y));
  ASSERT_TRUE(f.control->Focused());
  EXPECT_EQ(f.selStart(), 2);
  EXPECT_TRUE(CaretAt(f.control, idleF, Shot(f.control), f.boundary(2)));

  // Tab: the caret leaves the field with the focus and shows in the next one.
  if (c.oneLine)
    Key(Qt::Key_Tab);
  else
    Click(g.control, TPoint(g.boundary(0), y));
  ASSERT_TRUE(g.control->Focused());
  EXPECT_TRUE(Shot(f.control) == idleF) << "no caret is left behind";
  EXPECT_TRUE(CaretAt(g.control, idleG, Shot(g.control), g.boundary(g.selStart())));

  // A drag selects, and the selection is drawn where the mouse went.
  Drag(f.control, f.boundary(4), f.boundary(1));
  ASSERT_TRUE(f.control->Focused());
  EXPECT_EQ(f.selText(), c.text.substr(1, 3));
  auto [inside, outside] = Highlight(f.control, Shot(f.control), f.boundary(1), f.boundary(4));
  EXPECT_GE(inside, (f.boundary(4) - f.boundary(1)) * LineHeight(f.control) / 2) << "the selection is highlighted";
  EXPECT_EQ(outside, 0);
  EXPECT_TRUE(Shot(g.control) == idleG) << "the field that lost the focus shows no caret";

  // A drag that starts on the frame selects from the first character.
  Drag(f.control, 1, f.boundary(3));
  EXPECT_EQ(f.selText(), c.text.substr(0, 3));

  // A double click takes the word.
  QTest::mouseDClick(Widget(f.control), Qt::LeftButton, Qt::NoModifier,
                     WidgetPoint(f.control, TPoint(f.boundary(c.wordAt), y)));
  Application()->ProcessMessages();
  EXPECT_EQ(f.selText(), c.word);
  const int32_t start = f.selStart(), end = start + static_cast<int32_t>(c.word.size());
  std::tie(inside, outside) = Highlight(f.control, Shot(f.control), f.boundary(start), f.boundary(end));
  EXPECT_GT(inside, 0);
  EXPECT_EQ(outside, 0);

  // Without the focus the selection is not shown.
  other->SetFocus();
  Application()->ProcessMessages();
  EXPECT_TRUE(Shot(f.control) == idleF);

  // In a narrow field a long text scrolls: End and typing keep the caret and
  // what was typed in view.
  if (!c.oneLine) return;
  f.control->SetWidth(70);
  f.setText(c.longText);
  Application()->ProcessMessages();
  Click(f.control, TPoint(f.textRect().Left + 2, y));
  Key(Qt::Key_End);
  Type(c.typed);
  ASSERT_EQ(f.text(), c.longText + c.typed);
  const QImage scrolled = Shot(f.control);
  const std::set<int32_t> carets = CaretColumns(f.control, scrolled);
  ASSERT_EQ(carets.size(), 1u);
  const int32_t caret = *carets.begin();
  const TRect r = f.textRect();
  EXPECT_GE(caret, r.Left);
  EXPECT_LT(caret, r.Right) << "the caret is in view";
  const int32_t typedWidth = PrefixWidth(f.control->Font(), c.typed, static_cast<int32_t>(c.typed.size()));
  const int32_t caretInImage = WidgetPoint(f.control, TPoint(caret, 0)).x();
  EXPECT_GT(guitest::InkBetween(scrolled, caretInImage - typedWidth, caretInImage, f.control->Color()), 10)
      << "what was typed is in view, left of the caret";
  // A click just right of where the last character starts puts the caret before it.
  const std::string whole = f.text();
  const int32_t last = PrefixWidth(f.control->Font(), whole, static_cast<int32_t>(whole.size())) -
                       PrefixWidth(f.control->Font(), whole, static_cast<int32_t>(whole.size()) - 1);
  Click(f.control, TPoint(caret - last + 1, y));
  EXPECT_EQ(f.selStart(), static_cast<int32_t>(whole.size()) - 1) << "the click maps through the scroll";
}

const CaretCase kCases[] = {
    {"TltEdit", Kit<uikit::TltEdit>(), "alpha beta", 8, "beta", "/home/installer/firmware/panel", "XYZ"},
    {"TLTComboList", Kit<uikit::TLTComboList>(false, [](auto* e) { e->Items() = {"Alpha"}; }), "alpha beta", 7,
     "beta", "/home/installer/firmware/panel", "XYZ"},
    {"TLTCustomComboBox", Kit<uikit::TLTCustomComboBox>(false, [](auto* e) { e->Items() = {"Alpha"}; }),
     "alpha beta", 2, "alpha", "/home/installer/firmware/panel", "XYZ"},
    {"TRzEdit", Kit<uikit::TRzEdit>(), "alpha beta", 8, "beta", "/home/installer/firmware/panel", "XYZ"},
    {"TRzMaskEdit", Kit<uikit::TRzMaskEdit>(), "alpha beta", 8, "beta", "/home/installer/firmware/panel", "XYZ"},
    {"TRzButtonEdit", Kit<uikit::TRzButtonEdit>(), "alpha beta", 8, "beta", "/home/installer/firmware/panel",
     "XYZ"},
    {"TEditBtn", Kit<uikit::TEditBtn>(), "alpha beta", 8, "beta", "/home/installer/firmware/panel", "XYZ"},
    {"TRzNumericEdit", Kit<uikit::TRzNumericEdit>(true), "123456", 3, "123456", "123456789012345", "789"},
    {"TRzDateTimeEdit", Kit<uikit::TRzDateTimeEdit>(), "1/2/2026 x", 3, "1/2/2026",
     "1/2/2026 1/2/2026 1/2/2026", "XYZ"},
    {"TRzSpinEdit", Kit<uikit::TRzSpinEdit>(), "123456", 3, "123456", "12345678901234567890", "789"},
    {"TumIPEdit", Kit<uikit::TumIPEdit>(), "10.0.0.1 x", 3, "10.0.0.1", "192.168.100.200.10", "XYZ"},
    {"TRzComboBox", Kit<uikit::TRzComboBox>(false, [](auto* e) { e->Items() = {"Alpha"}; }), "alpha beta", 8,
     "beta", "/home/installer/firmware/panel", "XYZ"},
    {"TEdit", Platform<TEdit>(), "alpha beta", 8, "beta", "/home/installer/firmware/panel", "XYZ"},
    {"TMemo", Platform<TMemo>(), "alpha beta", 8, "beta", "", "", false},
};

INSTANTIATE_TEST_SUITE_P(EveryEdit, EditCaret, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<CaretCase>& info) { return std::string(info.param.name); });

}  // namespace
