// The log-in rules: keys per log-in type and dialog, the display of stored
// codes, the OK check and the step message of a product slot.
#include "kestrel/core/login.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kestrel/core/messages.h"
#include "platform/messages.h"

namespace {

using kestrel::TLoginDialog;
using kestrel::TLoginField;
using kestrel::TLoginKeyAction;
using kestrel::TLoginRules;

// The characters of `keys` a field keeps when they are typed one by one.
std::string Typed(const TLoginRules& rules, const std::u16string& keys) {
  std::string kept;
  for (char16_t k : keys)
    if (rules.KeyAction(k) == TLoginKeyAction::Pass) kept += char(k);
  return kept;
}

const std::u16string kProbe = u"0123456789AaBbCcFfGgZz -*";

TEST(LoginRules, EachTypeTakesItsOwnCharacters) {
  struct Case {
    TLoginDialog Dialog;
    uint8_t Type;
    std::string Kept;
  };
  const std::vector<Case> cases = {
      {TLoginDialog::Connection, 1, "0123456789BbCcFf "},
      {TLoginDialog::Connection, 4, "0123456789BbCcFf "},
      {TLoginDialog::Connection, 2, "0123456789AaBbCcFf"},
      {TLoginDialog::Connection, 3, "0123456789AaBbCcFfGgZz"},
      {TLoginDialog::Connection, 0, "0123456789AaBbCcFfGgZz -*"},
      {TLoginDialog::Connection, 9, "0123456789AaBbCcFfGgZz -*"},
      // A slot's dialog takes upper-case letters only (its fields are upper case).
      {TLoginDialog::ProductSlot, 1, "0123456789BCF "},
      {TLoginDialog::ProductSlot, 2, "0123456789ABCF"},
      {TLoginDialog::ProductSlot, 3, "0123456789AaBbCcFfGgZz -*"},
  };
  for (const Case& c : cases) {
    const TLoginRules rules(c.Dialog, c.Type);
    EXPECT_EQ(Typed(rules, kProbe), c.Kept) << "type " << int(c.Type);
    EXPECT_EQ(rules.KeyAction(8), TLoginKeyAction::Pass) << "Backspace, type " << int(c.Type);
  }
}

TEST(LoginRules, EnterAndEscapeBelongToTheDialogForKnownTypes) {
  for (uint8_t type : {1, 2, 3, 4}) {
    const TLoginRules rules(TLoginDialog::Connection, type);
    EXPECT_EQ(rules.KeyAction(13), TLoginKeyAction::Accept) << int(type);
    EXPECT_EQ(rules.KeyAction(27), TLoginKeyAction::Cancel) << int(type);
  }
  EXPECT_EQ(TLoginRules(TLoginDialog::ProductSlot, 2).KeyAction(13), TLoginKeyAction::Accept);
  EXPECT_EQ(TLoginRules(TLoginDialog::ProductSlot, 3).KeyAction(13), TLoginKeyAction::Pass);
  EXPECT_EQ(TLoginRules(TLoginDialog::Connection, 0).KeyAction(27), TLoginKeyAction::Pass);
}

TEST(LoginRules, TypeOneShowsAAsZeroAndZeroAsBlankAndStoresZeroAsA) {
  const TLoginRules rules(TLoginDialog::Connection, 1);
  EXPECT_EQ(rules.DisplayText("1A0B"), "10 B");
  const kestrel::TLoginVerdict v = rules.Check(Typed(rules, u"1050"), Typed(rules, u"0000"));
  ASSERT_TRUE(v.Accepted);
  EXPECT_EQ(v.ID, "1A5A");
  EXPECT_EQ(v.Password, "AAAA");
  EXPECT_EQ(Typed(rules, u"A"), "") << "A cannot be typed";
  // A code taken over unchanged keeps every character: the blank shown for a
  // stored 0 goes back as 0.
  const kestrel::TLoginVerdict kept = rules.Check(rules.DisplayText("1A0B"), rules.DisplayText("A0BC"));
  ASSERT_TRUE(kept.Accepted);
  EXPECT_EQ(kept.ID, "1A0B");
  EXPECT_EQ(kept.Password, "A0BC");
}

TEST(LoginRules, OnlyTypeOneChangesTheDisplayAndTypeFourStoresZeroAsAInTheConnectionDialog) {
  EXPECT_EQ(TLoginRules(TLoginDialog::Connection, 2).DisplayText("1A0B"), "1A0B");
  EXPECT_EQ(TLoginRules(TLoginDialog::Connection, 4).DisplayText("1A0B"), "1A0B");
  EXPECT_EQ(TLoginRules(TLoginDialog::Connection, 4).Check("1050", "2222").ID, "1A5A");
  EXPECT_EQ(TLoginRules(TLoginDialog::Connection, 2).Check("1050", "2222").ID, "1050") << "a typed 0 stays 0";
  EXPECT_EQ(TLoginRules(TLoginDialog::ProductSlot, 1).Check("1050", "2222").ID, "1A5A");
}

TEST(LoginRules, CodesMustHaveFourCharacters) {
  struct Case {
    TLoginDialog Dialog;
    uint8_t Type;
    std::string ID, Password;
    TLoginField Focus;
    std::string Message;
  };
  const std::vector<Case> cases = {
      {TLoginDialog::Connection, 2, "1234", "123", TLoginField::Password, "Invalid PC Password value.    "},
      {TLoginDialog::Connection, 2, "1234", "", TLoginField::Password, "Invalid PC Password value.    "},
      {TLoginDialog::Connection, 1, "123", "1234", TLoginField::ID, "Invalid Panel ID value.    "},
      {TLoginDialog::Connection, 1, "12345", "123", TLoginField::ID, "Invalid Panel ID value.    "},
      {TLoginDialog::Connection, 3, "", "x", TLoginField::ID, "Invalid user name value.    "},
      {TLoginDialog::Connection, 3, "x", "", TLoginField::Password, "Invalid password value.    "},
      {TLoginDialog::ProductSlot, 2, "1234", "123", TLoginField::Password, "Invalid PC Password value.    "},
      {TLoginDialog::ProductSlot, 1, "", "1234", TLoginField::ID, "Invalid Panel ID value.    "},
  };
  for (const Case& c : cases) {
    const kestrel::TLoginVerdict v = TLoginRules(c.Dialog, c.Type).Check(c.ID, c.Password);
    EXPECT_FALSE(v.Accepted) << c.ID << "/" << c.Password;
    EXPECT_EQ(v.Focus, c.Focus) << c.ID << "/" << c.Password;
    EXPECT_EQ(v.Message, c.Message) << c.ID << "/" << c.Password;
  }
}

TEST(LoginRules, UserNamesOfOneCharacterAreAccepted) {
  const TLoginRules rules(TLoginDialog::Connection, 3);
  const kestrel::TLoginVerdict v = rules.Check("u", "p");
  EXPECT_TRUE(v.Accepted);
  EXPECT_EQ(v.ID, "u");
  EXPECT_EQ(rules.MaxLength(), 0);
  EXPECT_FALSE(rules.UpperCase());
  EXPECT_EQ(rules.IDLabel(), "User name :");
  EXPECT_EQ(TLoginRules(TLoginDialog::Connection, 1).IDLabel(), "Panel ID :");
  EXPECT_EQ(TLoginRules(TLoginDialog::Connection, 1).MaxLength(), 4);
  EXPECT_EQ(TLoginRules(TLoginDialog::ProductSlot, 3).MaxLength(), 4);
}

TEST(LoginRules, UnknownTypesCloseNothing) {
  const kestrel::TLoginVerdict v = TLoginRules(TLoginDialog::Connection, 0).Check("1234", "1234");
  EXPECT_FALSE(v.Accepted);
  EXPECT_TRUE(v.Message.empty());
  EXPECT_FALSE(TLoginRules(TLoginDialog::ProductSlot, 3).Check("1234", "1234").Accepted);
}

TEST(LoginSteps, TheStepMessageCarriesSlotAndStep) {
  std::vector<platform::TMessage> got;
  const platform::HWND wnd = platform::AllocateHWnd([&](platform::TMessage& m) {
    if (m.Msg >= platform::WM_USER) got.push_back(m);
  });
  EXPECT_TRUE(kestrel::PostLoginStep(wnd, 3, 5));
  EXPECT_TRUE(kestrel::PostLoginStep(wnd, 2, int32_t(kestrel::kStepLoginCancelled)));
  EXPECT_FALSE(kestrel::PostLoginStep(0, 2, 5));
  platform::ProcessMessages();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].Msg, kestrel::WM_KESTREL_STEP);
  EXPECT_EQ(got[0].WParam, 3u);
  EXPECT_EQ(got[0].LParam, 5);
  EXPECT_EQ(got[1].WParam, 2u);
  EXPECT_EQ(got[1].LParam, 7);
  platform::DeallocateHWnd(wnd);
}

}  // namespace
