// The rules of the log-in dialogs: which keys each log-in type takes, how a
// stored code is shown and stored again, and when an entry is complete. The
// dialogs (kestrel/windows/logindialogs.h) are thin windows over this.
#pragma once

#include <cstdint>
#include <string>

#include "kestrel/core/logintype.h"
#include "platform/messages.h"

namespace kestrel {


// The single connection's modal dialog, or the dialog of one product slot of a
// multi-serial update (which knows only types 1 and 2).
enum class TLoginDialog { Connection, ProductSlot };

enum class TLoginKeyAction {
  Pass,    // the character goes into the field
  Drop,    // refused
  Accept,  // Enter: run the OK check (the key is dropped)
  Cancel,  // Escape: the dialog's result becomes cancel (the key is dropped)
};

enum class TLoginField { None, ID, Password };

// The outcome of OK: a refusal names the field to focus and the message to
// show; an accepted entry carries the codes as they are to be stored.
struct TLoginVerdict {
  bool Accepted = false;  // complete; the dialog closes (and a slot's dialog posts its step)
  TLoginField Focus = TLoginField::None;
  std::string Message;
  std::string ID;
  std::string Password;
};

class TLoginRules {
 public:
  TLoginRules(TLoginDialog dialog, uint8_t loginType) : FDialog(dialog), FType(loginType) {}

  TLoginDialog Dialog() const { return FDialog; }
  uint8_t LoginType() const { return FType; }

  // Asks for a user name and password instead of a panel ID and PC password.
  bool AsksUserName() const { return FDialog == TLoginDialog::Connection && FType == logCN; }
  // Fields hold at most this many characters, in upper case; 0 = no limit.
  int32_t MaxLength() const { return AsksUserName() ? 0 : 4; }
  bool UpperCase() const { return !AsksUserName(); }
  std::string IDLabel() const;
  std::string PasswordLabel() const;

  // What one typed character does in either field.
  TLoginKeyAction KeyAction(char16_t key) const;
  // A stored code as its field shows it: for type 1 each "A" is the digit 0
  // and each "0" a blank.
  std::string DisplayText(const std::string& stored) const;
  // The OK check of the two field texts.
  TLoginVerdict Check(const std::string& id, const std::string& password) const;

 private:
  bool HandlesKeys() const;
  bool KeyAccepted(char16_t key) const;
  bool StoresZeroAsA() const;
  TLoginDialog FDialog;
  uint8_t FType;
};

// Posts the connect-sequence step message for a product slot to the window
// that follows it (nothing when the window is 0). False when it could not be posted.
bool PostLoginStep(platform::HWND notify, int32_t slot, int32_t step);

}  // namespace kestrel
