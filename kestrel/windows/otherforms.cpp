#include "kestrel/windows/otherforms.h"

#include "kestrel/windows/place.h"

#include <array>
#include <string>
#include <vector>

#include "platform/gui/graphics.h"
#include "platform/gui/winapi.h"

namespace kestrel {

using namespace platform::gui;

namespace {

TButton* Button(TForm* form, const std::string& caption, int32_t left, int32_t top, TModalResult result) {
  auto* button = Place<TButton>(form, form, left, top, 75, 25);
  button->SetCaption(caption);
  button->SetModalResult(result);
  // Enter presses OK, Escape Cancel.
  button->SetDefault(result == mrOk);
  button->SetCancel(result == mrCancel);
  return button;
}

// A group "Information" of labelled edit boxes, one a row.
void InformationGroup(TForm* form, TWinControl* parent, int32_t left, int32_t top, int32_t width,
                      const std::vector<std::string>& labels, int32_t maxLength) {
  auto* group = Place<TGroupBox>(form, parent, left, top, width, 28 + 28 * int32_t(labels.size()));
  group->SetCaption("Information");
  int32_t y = 22;
  for (const std::string& text : labels) {
    auto* label = Place<TLabel>(form, group, 10, y + 3, 90, 15);
    label->SetCaption(text);
    auto* edit = Place<TEdit>(form, group, 104, y, width - 116, 21);
    edit->SetMaxLength(maxLength);
    y += 28;
  }
}

// The warning sign: a yellow triangle with an exclamation mark.
class TWarningSign : public TGraphicControl {
 public:
  using TGraphicControl::TGraphicControl;

 protected:
  void Paint() override {
    TCanvas& canvas = Canvas();
    canvas.Pen().SetColor(clBlack);
    canvas.Brush().SetColor(clYellow);
    const std::array<TPoint, 3> triangle{TPoint(16, 1), TPoint(31, 29), TPoint(1, 29)};
    canvas.Polygon(triangle);
    canvas.Brush().SetColor(clBlack);
    canvas.FillRect(TRect(15, 10, 18, 21));
    canvas.FillRect(TRect(15, 23, 18, 26));
  }
};

}  // namespace

TWarningForm::TWarningForm(TComponent* owner) : TForm(owner) {
  SetCaption("Warning");
  SetBorderStyle(TBorderStyle::bsDialog);
  SetPosition(TPosition::poScreenCenter);
  SetBounds(0, 0, 320, 120);
  Place<TWarningSign>(this, this, 12, 14, 32, 31);
  FMessage = Place<TLabel>(this, this, 56, 14, 252, 48);
  FMessage->SetAutoSize(false);
  FMessage->SetWordWrap(true);
  // Its only button: Enter and Escape both press it.
  Button(this, "OK", 122, 84, mrOk)->SetCancel(true);
}

TForm5::TForm5(TComponent* owner) : TForm(owner) {
  SetCaption("Product Info");
  SetBounds(0, 0, 280, 200);
  InformationGroup(this, this, 8, 8, 264, {"Panel ID :", "PC Password :", "IP User Name :", "IP Password :"}, 0);
  Button(this, "Cancel", 110, 160, mrCancel);
  Button(this, "Login", 194, 160, mrOk);
}

TLoginNK730Form::TLoginNK730Form(TComponent* owner) : TForm(owner) {
  SetCaption("Product Info");
  SetBounds(0, 0, 280, 172);
  InformationGroup(this, this, 8, 8, 264, {"Panel ID :", "PC Password :", "IP Password :"}, 0);
  Button(this, "Login", 110, 132, mrOk);
  Button(this, "Cancel", 194, 132, mrCancel);
}

TLoginWebForm::TLoginWebForm(TComponent* owner) : TForm(owner) {
  SetCaption("Web Login");
  SetBorderStyle(TBorderStyle::bsDialog);
  SetBounds(0, 0, 280, 136);
  InformationGroup(this, this, 8, 8, 264, {"User :", "Password :"}, 0);
  Button(this, "Login", 110, 100, mrOk);
  Button(this, "Cancel", 194, 100, mrCancel);
}

TAuthorizedDowngradeForm::TAuthorizedDowngradeForm(TComponent* owner) : TForm(owner) {
  SetCaption("Authorized Downgrade Wizard");
  SetBorderStyle(TBorderStyle::bsDialog);
  SetPosition(TPosition::poMainFormCenter);
  SetBounds(0, 0, 400, 260);
  auto* pages = Place<TPageControl>(this, this, 8, 8, 384, 208);
  const char* names[] = {"Login", "Select Firmware", "Enter Serial Number", "Generate CUF"};
  for (const char* name : names) {
    auto* page = new TTabSheet(this);
    page->SetCaption(name);
    page->SetPageControl(pages);
    if (std::string(name) == "Login") {
      auto* group = Place<TGroupBox>(this, page, 8, 8, 360, 120);
      group->SetCaption("Log in to the maker's web site");
      auto* user = Place<TLabel>(this, group, 10, 27, 90, 15);
      user->SetCaption("User Name :");
      Place<TEdit>(this, group, 104, 24, 200, 21);
      auto* password = Place<TLabel>(this, group, 10, 55, 90, 15);
      password->SetCaption("Password :");
      Place<TEdit>(this, group, 104, 52, 200, 21)->SetPasswordChar('*');
      auto* login = Place<TButton>(this, group, 229, 84, 75, 25);
      login->SetCaption("Login");
    }
  }
  Button(this, "< Back", 150, 226, mrNone);
  Button(this, "Next >", 232, 226, mrNone);
  Button(this, "Cancel", 314, 226, mrCancel);
}

}  // namespace kestrel
