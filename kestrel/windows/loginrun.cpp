#include "kestrel/windows/loginrun.h"

#include "kestrel/windows/logindialogs.h"

namespace kestrel {

bool RunLoginDialog(platform::gui::TComponent* owner, uint8_t loginType, std::string& id, std::string& password,
                    const std::string& caller) {
  auto* dialog = new TLogin(owner);
  if (!caller.empty()) dialog->SetCaption(dialog->Caption() + " - " + caller);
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
