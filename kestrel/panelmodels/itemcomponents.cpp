#include "kestrel/panelmodels/itemcomponents.h"

#include "kestrel/panelmodels/secure.h"

namespace kestrel {

THalvardUsersTs::~THalvardUsersTs() {
  SecureWipe(FUserCode);
  SecureWipe(FUserCardAccessFamillyNo);
  SecureWipe(FUserCardAccessNo);
}

void THalvardUsersTs::SetUserCode(const std::string& value) {
  if (value != FUserCode) AssignSecret(FUserCode, value);
}

void THalvardUsersTs::SetUserCardAccessFamillyNo(const std::string& value) {
  if (value != FUserCardAccessFamillyNo) AssignSecret(FUserCardAccessFamillyNo, value);
}

void THalvardUsersTs::SetUserCardAccessNo(const std::string& value) {
  if (value != FUserCardAccessNo) AssignSecret(FUserCardAccessNo, value);
}

}  // namespace kestrel
