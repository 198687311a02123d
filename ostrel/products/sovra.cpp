#include "ostrel/products/sovra.h"

#include <memory>

#include "ostrel/firmware/chips.h"

namespace ostrel {

TSovra::TSovra() {
  SetIdentity(0x3B, "Y74", "Corvane Sovra Integrated System", 0xAD, "SOVRA", 1, "Control Panels");
  FProtocolId = 0;
  FProtocolVersion.SetValue(1, 0, 0);
  FRecordVersion.SetValue(1, 0, 0);
  FParts.Insert(0, std::make_unique<TSTR912FAX47>());
  FHostLogin = 1;
  FLoginKind = 3;
  FInfoFlag = 1;
  FSerialFormat = 1;
  FConnectKind = 0;
  FState.FBootTagDisabled = 0;
  MirrorIdentity();
}

}  // namespace ostrel
