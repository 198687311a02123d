// A drop-down shown in the control's parent is freed with that parent; the control that made it must not free
// it a second time when the same parent frees the control next.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "platform/gui/winapi.h"
#include "uikit/checklistedit.h"
#include "uikit/datetimepicker.h"
#include "uikit/edits.h"
#include "uikit/rzcombobox.h"
#include "uikit/rzedits.h"

namespace {

using namespace platform::gui;

struct DropCase {
  const char* name;
  // Makes the control as a child of the parent and opens its drop-down.
  std::function<void(TWinControl* parent)> open;
};

class DropDownLifetime : public ::testing::TestWithParam<DropCase> {};

TEST_P(DropDownLifetime, ParentFreesTheOpenDropDownAndTheControlOnce) {
  auto parent = std::make_unique<TCustomControl>(nullptr);
  parent->SetBounds(0, 0, 300, 200);
  parent->HandleNeeded();
  GetParam().open(parent.get());
  // The drop-down was parented after the control, so the parent frees it first.
  EXPECT_GE(parent->ControlCount(), 2);
  parent.reset();  // a double free shows here (under the sanitizers, or as a crash)
}

template <class T>
T* Child(TWinControl* parent) {
  auto* c = new T(nullptr);
  c->SetParent(parent);
  c->SetBounds(10, 10, 150, 21);
  return c;
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, DropDownLifetime,
    ::testing::Values(
        DropCase{"ComboList",
                 [](TWinControl* p) {
                   auto* c = Child<uikit::TLTComboList>(p);
                   c->Items() = {"Alpha", "Beta"};
                   c->ShowList();
                   ASSERT_TRUE(c->ListShowing());
                 }},
        DropCase{"ComboBox",
                 [](TWinControl* p) {
                   auto* c = Child<uikit::TLTCustomComboBox>(p);
                   c->Items() = {"Alpha", "Beta"};
                   c->SetDroppedDown(true);
                   ASSERT_TRUE(c->DroppedDown());
                 }},
        DropCase{"FramedComboBox",
                 [](TWinControl* p) {
                   auto* c = Child<uikit::TRzComboBox>(p);
                   c->Items() = {"Alpha", "Beta"};
                   c->SetDroppedDown(true);
                   ASSERT_TRUE(c->DroppedDown());
                 }},
        DropCase{"CheckListEdit",
                 [](TWinControl* p) {
                   auto* c = Child<uikit::TCheckListEdit>(p);
                   c->SetItems({u"Alpha", u"Beta"});
                   c->SetDroppedDown(true);
                   ASSERT_TRUE(c->DroppedDown());
                 }},
        DropCase{"DateEdit",
                 [](TWinControl* p) {
                   auto* c = Child<uikit::TRzDateTimeEdit>(p);
                   c->DropDown();
                   ASSERT_TRUE(c->DroppedDown());
                 }},
        DropCase{"DateTimePicker",
                 [](TWinControl* p) {
                   auto* c = Child<uikit::TltDateTimePicker>(p);
                   c->DropDown();
                   ASSERT_TRUE(c->DroppedDown());
                 }}),
    [](const ::testing::TestParamInfo<DropCase>& i) { return std::string(i.param.name); });

}  // namespace
