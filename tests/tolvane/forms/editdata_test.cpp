// The converter's numeric field and version entry, on a parent window as the
// version dialog holds them, typed into as a user does.
#include "tolvane/forms/editdata.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/gui/forms.h"
#include "platform/gui/winapi.h"

namespace {

using namespace platform::gui;
using tolvane::TEditData;
using tolvane::TEditRadix;
using tolvane::TEditVersion;

// Tests declare the host before their fields, so the fields are destroyed first, while their
// parent still exists.
struct Host {
  std::unique_ptr<TCustomControl> parent = std::make_unique<TCustomControl>(nullptr);
  Host() {
    parent->SetBounds(0, 0, 300, 100);
    parent->HandleNeeded();
  }
};

void Type(TWinControl& c, const std::string& s) {
  // The message goes straight to the control, so no focus is needed; the cast keeps a char above
  // 0x7F from being sign-extended.
  for (char ch : s) c.Perform(WM_CHAR, static_cast<uint8_t>(ch), 0);
}

TEST(EditData, TypedKeysAreFilteredByRadixAndLength) {
  Host host;
  TEditData hex(nullptr);
  hex.SetParent(host.parent.get());
  hex.SetRadix(TEditRadix::erHexadecimal);
  hex.SetMaxLength(2);
  hex.SetMaximum(255);
  Type(hex, "g1a-7");
  EXPECT_EQ(hex.Text(), "1A") << "g and - dropped, a upper-cased, 7 over the length";
  // The field is full at two characters, yet backspace must still get through.
  Type(hex, "\b\b");
  EXPECT_EQ(hex.Text(), "");

  // No radix is set here; the dropped "a" shows that a new field starts as decimal.
  TEditData dec(nullptr);
  dec.SetParent(host.parent.get());
  dec.SetMaxLength(3);
  dec.SetMaximum(255);
  Type(dec, "1a2 3");
  EXPECT_EQ(dec.Text(), "123");
}

TEST(EditData, ValidateRewritesTheTextPaddedOrGivesZero) {
  Host host;
  TEditData build(nullptr);
  build.SetParent(host.parent.get());
  build.SetMaxLength(3);
  build.SetMaximum(255);
  Type(build, "7");
  EXPECT_TRUE(build.Validate());
  EXPECT_EQ(build.Text(), "007");
  EXPECT_EQ(build.Value(), 7u);

  // Setting the text goes round the key filter and the length check on typing, so Validate has to
  // catch the range: 256 is one above the maximum.
  build.SetText("256");
  EXPECT_FALSE(build.Validate());
  EXPECT_EQ(build.Value(), 0u);
  EXPECT_FALSE(build.Valid());
  build.SetText("");
  EXPECT_FALSE(build.Validate()) << "an empty field is invalid";

  TEditData minor(nullptr);
  minor.SetParent(host.parent.get());
  minor.SetRadix(TEditRadix::erHexadecimal);
  minor.SetMaxLength(2);
  minor.SetMaximum(255);
  Type(minor, "A");
  EXPECT_TRUE(minor.Validate());
  EXPECT_EQ(minor.Text(), "0A");

  // A value over the maximum is not clamped to 255: the field turns invalid, holds 0 and shows it
  // padded to two digits.
  minor.SetValue(300);
  EXPECT_FALSE(minor.Valid());
  EXPECT_EQ(minor.Value(), 0u);
  EXPECT_EQ(minor.Text(), "00");
  // Changing the radix makes the field valid again without a call to Validate, since "00" also
  // reads as 0 in decimal.
  minor.SetRadix(TEditRadix::erDecimal);
  EXPECT_TRUE(minor.Valid());
  EXPECT_EQ(minor.Text(), "00") << "a new radix does not rewrite the text";
}

TEST(EditData, LosingTheFocusValidates) {
  std::unique_ptr<TForm> form(CreateForm<TForm>(nullptr));
  form->SetBounds(0, 0, 300, 100);
  // Both fields are created with the form as owner, and the test does not delete them itself.
  auto* a = new TEditData(form.get());
  auto* b = new TEditData(form.get());
  for (TEditData* e : {a, b}) {
    e->SetParent(form.get());
    e->SetMaxLength(3);
    e->SetMaximum(255);
  }
  b->SetLeft(100);
  form->Show();
  // The first field must be active before the switch, otherwise it would have no focus to lose and
  // "42" would stay unpadded.
  form->SetActiveControl(a);
  Type(*a, "42");
  form->SetActiveControl(b);
  EXPECT_EQ(a->Text(), "042");
}

// The fields start 38 apart (1, 39, 77); the last ends at 77 + 45 = 122, and one more pixel of
// margin gives the width of 123.
TEST(EditVersion, LayoutOfTheThreeFields) {
  Host host;
  TEditVersion v(nullptr);
  v.SetParent(host.parent.get());
  EXPECT_EQ(v.MajorField().Left(), 1);
  EXPECT_EQ(v.MinorField().Left(), 39);
  EXPECT_EQ(v.BuildField().Left(), 77);
  EXPECT_EQ(v.BuildField().Width(), 45);
  EXPECT_EQ(v.Width(), 123);
  EXPECT_EQ(v.Height(), v.MajorField().Height() + 4);
  EXPECT_EQ(v.MajorField().Radix(), TEditRadix::erHexadecimal);
  EXPECT_EQ(v.MinorField().Radix(), TEditRadix::erHexadecimal);
  EXPECT_EQ(v.BuildField().Radix(), TEditRadix::erDecimal);
}

TEST(EditVersion, MajorTakesOneHexDigitAndIsValidStopsAtTheFirstBadField) {
  Host host;
  TEditVersion v(nullptr);
  v.SetParent(host.parent.get());
  Type(v.MajorField(), "1F");
  EXPECT_EQ(v.MajorField().Text(), "1") << "one digit: the largest major is F";
  Type(v.MinorField(), "a");
  // Typing checks only characters and length, so "300" is accepted here and refused when IsValid
  // runs.
  Type(v.BuildField(), "300");
  EXPECT_FALSE(v.IsValid());
  EXPECT_EQ(v.MajorField().Text(), "1");
  EXPECT_EQ(v.MinorField().Text(), "0A") << "checked before the build";
  EXPECT_EQ(v.BuildField().Value(), 0u);

  // The "zz" can only get in through SetText, as the key filter would drop it. The build is left
  // as an unpadded "5" because validating it would rewrite it to "005" and so reveal that it was
  // reached.
  v.MinorField().SetText("zz");
  v.BuildField().SetText("5");
  EXPECT_FALSE(v.IsValid());
  EXPECT_EQ(v.BuildField().Text(), "5") << "the build is not reached after the minor fails";

  // The setters replace the bad minor text, so the entry recovers without being typed into again.
  v.SetVersion(2);
  v.SetRevision(0x10);
  v.SetBuild(6);
  EXPECT_TRUE(v.IsValid());
  EXPECT_EQ(v.Version(), 2);
  EXPECT_EQ(v.Revision(), 0x10);
  EXPECT_EQ(v.Build(), 6);
  EXPECT_EQ(v.BuildField().Text(), "006");

  // Disabling the entry must also disable the fields inside it, here checked on the minor one.
  v.SetEditEnabled(false);
  EXPECT_FALSE(v.Enabled());
  EXPECT_FALSE(v.MinorField().Enabled());
}

}  // namespace
