#include "ostrel/products/catalogue.h"

#include "ostrel/programming/createboot.h"

namespace ostrel {

void SetModuleIdentity(TProduct& p, const TProductIdentity& id) {
  p.FFamilyCode = id.Family;
  p.FFamilyName = id.FamilyName;
  p.FCategory = id.Category;
  p.FCategoryName = id.CategoryName;
  p.FProtocolId = 0;
  p.FProtocolVersion.SetValue(1, 0, 0);
  p.FRecordVersion.SetValue(1, 0, 0);
  p.FHostLogin = 0;
  p.FInfoFlag = 0;
  p.FSerialFormat = 1;
  p.FState.FFamilyCode = id.Family;
  SetLeafIdentity(p, id.Code, id.Name, id.Description);
}

void SetLeafIdentity(TProduct& p, uint8_t code, const char* name, const char* description) {
  p.FProductCode = code;
  p.FName = name;
  p.FDescription = description;
  p.FState.FProductCode = code;
}

uint8_t ConnectWithBootRange(TProduct& p, const TVersion& low, const TVersion& high) {
  uint8_t result = resFailure;
  const TConnectionRef c = p.Connection();
  result = c ? c->Connect() : uint8_t(16);
  if (result == resSuccess) result = p.FDetect->Detect();
  if (result == resSuccess) {
    p.FProgramming.reset();
    TCommand72& id = p.FDetect->FCommand;
    TVersion boot(id[18], id[19], id[20]);
    if (boot.IsInRange(low, high)) {
      boot.SetValue(2, 5, 0);
      id[18] = 2;
      id[19] = 5;
      id[20] = 0;
    }
    p.FProgramming = CreateBootProg(p, boot.Major(), boot.Minor(), boot.Build());
    p.FBootVersion.Assign(boot);
    result = p.FProgramming ? uint8_t(resSuccess) : uint8_t(resFailure);
  }
  if (p.FProductInfos.Count() > 0) p.FProductInfos.Items(0)->Result = result;
  return result;
}

}  // namespace ostrel
