// A form holding every stock control: its picture, and freeing it with a
// control focused and a list dropped.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "form_fixture.h"
#include "platform/gui/comctrls.h"
#include "platform/gui/extctrls.h"
#include "platform/gui/stdctrls.h"
#include "tests/golden_image.h"

using namespace platform::gui;
using guitest::FormTest;

namespace {

// The controls a test needs to reach after building. The form owns them, so these pointers are
// valid only until the form is freed.
struct Built {
  TEdit* edit = nullptr;
  TComboBox* combo = nullptr;
  TButton* button = nullptr;
  TListView* list = nullptr;
  TPageControl* pages = nullptr;
};

// Creates a control with its owner and its parent given separately: the owner frees it, the parent
// holds it on screen. Here the form owns everything, while the parent may be a tab sheet or a
// group box, and the bounds are relative to that parent.
template <class T>
T* Put(TComponent* owner, TWinControl* parent, int32_t l, int32_t t, int32_t w, int32_t h) {
  auto* c = new T(owner);
  c->SetParent(parent);
  c->SetBounds(l, t, w, h);
  return c;
}

// Fills the form with fixed bounds, texts and states so that the picture can be compared. It
// expects a form without these controls, since it adds a full set on each call.
Built BuildEveryControl(TForm* form) {
  Built b;
  form->SetBounds(100, 100, 360, 300);
  form->SetCaption("Every control");
  b.pages = Put<TPageControl>(form, form, 4, 4, 200, 130);
  // Sheets are not made with Put: they join their page control through SetPageControl and are
  // given no bounds.
  auto* serial = new TTabSheet(form);
  serial->SetCaption("Serial");
  serial->SetPageControl(b.pages);
  auto* ip = new TTabSheet(form);
  ip->SetCaption("Internet");
  ip->SetPageControl(b.pages);
  auto* label = Put<TLabel>(form, serial, 6, 8, 40, 13);
  label->SetCaption("Port :");
  b.combo = Put<TComboBox>(form, serial, 50, 4, 130, 21);
  b.combo->SetStyle(TComboBoxStyle::csDropDownList);
  for (const char* s : {"COM1", "COM2", "COM3"}) b.combo->AddItem(s, nullptr);
  // Selected after the items are added, as index 0 needs an item to point at.
  b.combo->SetItemIndex(0);
  auto* group = Put<TGroupBox>(form, serial, 6, 30, 180, 62);
  group->SetCaption("Mode");
  auto* auto_ = Put<TRadioButton>(form, group, 8, 16, 90, 17);
  auto_->SetCaption("Auto");
  auto_->SetChecked(true);
  auto* manual = Put<TRadioButton>(form, group, 8, 36, 90, 17);
  manual->SetCaption("Manual");
  auto* check = Put<TCheckBox>(form, group, 100, 16, 70, 17);
  check->SetCaption("UDP");
  check->SetChecked(true);
  auto* pwd = Put<TEdit>(form, ip, 6, 6, 120, 21);
  pwd->SetPasswordChar('*');
  pwd->SetText("secret");
  b.list = Put<TListView>(form, form, 210, 4, 144, 90);
  b.list->SetCheckboxes(true);
  b.list->SetRowSelect(true);
  b.list->SetGridLines(true);
  b.list->AddColumn("Product", 70);
  b.list->AddColumn("S/N", 60);
  const char* rows[][2] = {{"KLX72", "0042"}, {"FAW6D", "0100"}};
  for (auto& r : rows) {
    TListItem* item = b.list->Items().Add();
    item->SetCaption(r[0]);
    item->AddSubItem(r[1]);
  }
  b.list->Items()[0]->SetChecked(true);
  auto* radios = Put<TRadioGroup>(form, form, 210, 98, 144, 52);
  radios->SetCaption("Speed");
  radios->SetColumns(2);
  radios->SetItems({"9600", "115200"});
  radios->SetItemIndex(1);
  b.edit = Put<TEdit>(form, form, 4, 140, 96, 21);
  b.edit->SetCharCase(TEditCharCase::ecUpperCase);
  b.edit->SetText("QX9");
  auto* memo = Put<TMemo>(form, form, 104, 140, 100, 44);
  memo->AddLine("Line one");
  memo->AddLine("Line two");
  b.button = Put<TButton>(form, form, 4, 166, 75, 25);
  b.button->SetCaption("OK");
  b.button->SetDefault(true);
  auto* bevel = Put<TBevel>(form, form, 210, 156, 144, 2);
  bevel->SetShape(TBevelShape::bsTopLine);
  auto* bar = Put<TProgressBar>(form, form, 210, 164, 144, 16);
  bar->SetPosition(60);
  auto* gauge = Put<TGauge>(form, form, 210, 184, 144, 18);
  gauge->SetForeColor(clNavy);
  gauge->SetProgress(40);
  auto* image = Put<TImage>(form, form, 4, 196, 32, 32);
  image->Picture().SetSize(32, 32);
  // Paints a checkerboard of 8-pixel squares: at (8, 0) the sum is 1, giving the coloured square,
  // and at (8, 8) it is 2, giving white.
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) image->Picture().ScanLine(y)[x] = ((x / 8 + y / 8) % 2) ? 0xFF008080u : 0xFFFFFFFFu;
  // The pixels were written straight into the scan lines, so the control is told of the change
  // explicitly.
  image->PictureChanged();
  TBitmap strip(3 * 16, 16);
  strip.Canvas().Brush().SetColor(clBtnFace);
  strip.Canvas().FillRect(TRect(0, 0, 48, 16));
  // Each 16-pixel frame holds a block 4 wide that sits 4 pixels further right than in the frame
  // before: it starts at 2, 6 and 10 within its frame. The picture thus tells which frame is
  // shown.
  for (int f = 0; f < 3; ++f) {
    strip.Canvas().Brush().SetColor(clMaroon);
    strip.Canvas().FillRect(TRect(f * 16 + 2 + 4 * f, 4, f * 16 + 6 + 4 * f, 12));
  }
  auto* anim = Put<TAnimate>(form, form, 44, 204, 16, 16);
  anim->SetFrames(strip, 3);
  anim->NextFrame();
  // The status bar gets a parent but no bounds, so it bypasses Put.
  auto* status = new TStatusBar(form);
  status->SetParent(form);
  status->AddPanel("/opt/tolvane", 180);
  status->AddPanel("Ready", 60);
  return b;
}

TEST_F(FormTest, EveryControlInTheClassicLook) {
  Built b = BuildEveryControl(form);
  ShowForm();
  b.button->SetFocus();
  // Handles the messages still waiting after the focus change before the client area is grabbed.
  Application()->ProcessMessages();
  TBitmap image(form->ClientWidth(), form->ClientHeight());
  guitest::GrabClient(form, form, image);
  goldentest::ExpectGoldenIn(image, "every_control", GUI_GOLDEN_DIR, GUI_RENDER_DIR);
}

// Freed with a control focused and the combo's list dropped, the form frees
// every child once and no control is left pointing at a freed one (ASan).
TEST_F(FormTest, FreeingAFormOfEveryControlWithOneFocused) {
  struct Case {
    const char* name;
    // Picks the control to focus, called once the form is built and shown. The combo case also
    // drops its list here, before the focus is set.
    std::function<TWinControl*(const Built&)> focus;
  } cases[] = {
      {"edit", [](const Built& b) { return b.edit; }},
      {"combo with its list dropped",
       [](const Built& b) {
         b.combo->SetDroppedDown(true);
         return b.combo;
       }},
      {"list view", [](const Built& b) { return b.list; }},
      {"page control", [](const Built& b) { return b.pages; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every round ends by freeing the form, so the later ones need a new one.
    if (!form) form = CreateForm<TForm>(nullptr);
    Built b = BuildEveryControl(form);
    ShowForm();
    TWinControl* focused = c.focus(b);
    focused->SetFocus();
    Application()->ProcessMessages();
    EXPECT_TRUE(focused->Focused());
    // Checked after focusing and message handling, because the case is only worth something if the
    // list is still open when the form is freed.
    if (c.name == std::string("combo with its list dropped")) {
      ASSERT_TRUE(b.combo->DroppedDown());
    }
    form->Free();
    // Cleared because the old form is gone; the check at the top of the loop relies on it.
    form = nullptr;
    // Runs whatever is still queued, so that a late message reaching a freed control would show up
    // within this round.
    Application()->ProcessMessages();
    EXPECT_EQ(GetFocus(), HWND(0));
  }
}

}  // namespace
