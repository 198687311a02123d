#include "kestrel/core/login.h"

#include <algorithm>

#include "kestrel/core/messages.h"

namespace kestrel {

namespace {

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
bool InRange(char16_t c, char16_t first, char16_t last) { return c >= first && c <= last; }

}  // namespace

std::string TLoginRules::IDLabel() const { return AsksUserName() ? "User name :" : "Panel ID :"; }

std::string TLoginRules::PasswordLabel() const { return AsksUserName() ? "Password :" : "PC Password :"; }

bool TLoginRules::HandlesKeys() const {
  if (FDialog == TLoginDialog::ProductSlot) return FType == logTQLW || FType == logHLV;
  return FType >= logTQLW && FType <= logEventDriven;
}

bool TLoginRules::StoresZeroAsA() const {
  return FType == logTQLW || (FDialog == TLoginDialog::Connection && FType == logEventDriven);
}

bool TLoginRules::KeyAccepted(char16_t key) const {
  if (!HandlesKeys()) return true;
  const bool lowerToo = FDialog == TLoginDialog::Connection;
  if (key == 8 || IsDigit(key)) return true;
  switch (FType) {
    case logTQLW:
    case logEventDriven:
      return key == u' ' || InRange(key, u'B', u'F') || (lowerToo && InRange(key, u'b', u'f'));
    case logHLV:
      return InRange(key, u'A', u'F') || (lowerToo && InRange(key, u'a', u'f'));
    case logCN:
      return InRange(key, u'a', u'z') || InRange(key, u'A', u'Z');
    default:
      return true;
  }
}

TLoginKeyAction TLoginRules::KeyAction(char16_t key) const {
  if (HandlesKeys()) {
    if (key == 13) return TLoginKeyAction::Accept;
    if (key == 27) return TLoginKeyAction::Cancel;
  }
  return KeyAccepted(key) ? TLoginKeyAction::Pass : TLoginKeyAction::Drop;
}

std::string TLoginRules::DisplayText(const std::string& stored) const {
  if (FType != logTQLW) return stored;
  std::string shown = stored;
  for (char& c : shown) {
    if (c == 'A')
      c = '0';
    else if (c == '0')
      c = ' ';
  }
  return shown;
}

TLoginVerdict TLoginRules::Check(const std::string& id, const std::string& password) const {
  TLoginVerdict v;
  // The connection dialog's user names may have any length; codes have four characters.
  const bool anyLength = AsksUserName();
  const auto incomplete = [&](const std::string& text) { return text.empty() || (!anyLength && text.size() != 4); };
  if (incomplete(id)) {
    v.Focus = TLoginField::ID;
    v.Message = anyLength ? "Invalid user name value.    " : "Invalid Panel ID value.    ";
    return v;
  }
  if (incomplete(password)) {
    v.Focus = TLoginField::Password;
    v.Message = anyLength ? "Invalid password value.    " : "Invalid PC Password value.    ";
    return v;
  }
  v.ID = id;
  v.Password = password;
  if (StoresZeroAsA()) {
    std::replace(v.ID.begin(), v.ID.end(), '0', 'A');
    std::replace(v.Password.begin(), v.Password.end(), '0', 'A');
  }
  if (FType == logTQLW) {
    // The field shows a stored "0" as a blank: a blank goes back as "0", so
    // that an entry taken over unchanged keeps its code.
    std::replace(v.ID.begin(), v.ID.end(), ' ', '0');
    std::replace(v.Password.begin(), v.Password.end(), ' ', '0');
  }
  v.Accepted = HandlesKeys();
  return v;
}

bool PostLoginStep(platform::HWND notify, int32_t slot, int32_t step) {
  if (notify == 0) return false;
  return platform::PostMessage(notify, WM_KESTREL_STEP, platform::WPARAM(slot), platform::LPARAM(step));
}

}  // namespace kestrel
