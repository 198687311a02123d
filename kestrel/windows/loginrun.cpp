#include "kestrel/windows/loginrun.h"

#include "kestrel/windows/logindialogs.h"

namespace kestrel {

bool RunLoginDialog(platform::gui::TComponent* owner, uint8_t loginType, std::string& id, std::string& password) {
  auto* dialog = new TLogin(owner);
  dialog->SetLoginType(loginType);
  dialog->SetID(id);
  dialog->SetPassword(password);
  const bool ok = dialog->ShowModal() == platform::gui::mrOk;
  if (ok) {
    id = dialog->GetID();
    password = dialog->GetPassword();
  }
  dialog->Free();
  return ok;
}

}  // namespace kestrel
