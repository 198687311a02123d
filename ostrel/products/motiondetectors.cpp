#include "ostrel/products/motiondetectors.h"

#include <exception>

#include "ostrel/firmware/chips.h"
#include "ostrel/firmware/connection.h"
#include "ostrel/firmware/producttext.h"
#include "ostrel/programming/createboot.h"

namespace ostrel {

TMotionDetector::TMotionDetector(uint8_t productCode, const char* name, const char* description,
                                 uint8_t familyCode, const char* familyName, std::unique_ptr<TPart> processor,
                                 TProcessorLayout layout, uint8_t serialFormat, bool variantA)
    : FVariantA(variantA) {
  FProductCode = productCode;
  FName = name;
  FDescription = description;
  FFamilyCode = familyCode;
  FFamilyName = familyName;
  FCategory = 11;
  FCategoryName = "Accessory Modules";
  FProtocolId = 0;
  FProtocolVersion.SetValue(1, 0, 0);
  FRecordVersion.SetValue(1, 0, 0);
  FHostLogin = 0;
  FInfoFlag = 0;
  FUpgradable = 1;
  FSerialFormat = serialFormat;
  FState.FBaudIndex = 1;
  FState.FFamilyCode = familyCode;
  FState.FProductCode = productCode;
  if (layout == TProcessorLayout::Wide) {
    processor->FStructureAddress = 0x0800FFE0;
    processor->GetArea(0)->StartAddress = 0x08000000;
    processor->GetArea(0)->EndAddress = 0x0800FFFF;
  }
  FParts.Insert(0, std::move(processor));
}

TVersion TMotionDetector::EffectiveBootVersion(const TVersion& reported) {
  return reported.IsInRangeValue(0, 0, 0, 5, 2, 0) ? TVersion(2, 5, 0) : reported;
}

uint8_t TMotionDetector::Connect() {
  const TConnectionRef connection = Connection();
  uint8_t result = connection ? connection->Connect() : uint8_t(resFailure);
  if (result == resSuccess) result = FDetect->Detect();
  if (result == resSuccess) {
    FProgramming.reset();
    TCommand72& answer = FDetect->FCommand;
    const TVersion boot = EffectiveBootVersion(TVersion(answer[18], answer[19], answer[20]));
    answer[18] = boot.Major();
    answer[19] = boot.Minor();
    answer[20] = boot.Build();
    FBootVersion.Assign(boot);
    FProgramming = CreateBootProgByVersion(*this, boot);
    result = FProgramming ? resSuccess : resFailure;
  }
  SetFirstResult(result);
  return result;
}

uint8_t TMotionDetector::Format(int32_t part, int32_t area, int32_t pass) {
  if (OnFormat) OnFormat(FProductInfos, 0);
  if (StopRequested()) return resStopped;
  Prog().FCheckByte = FDetect->FCommand[26];
  return Prog().Format(0, part, area, pass);
}

uint8_t TMotionDetector::ValidateFormat(int32_t part, int32_t area, int32_t pass) {
  try {
    const TConnectionRef connection = Connection();
    if (!connection) return resFailure;
    if (FVariantA) connection->FParameters.BaudRate = 9600;
    uint8_t result = connection->SetBaudRate();
    if (result == resSuccess) result = Prog().ValidateFormat(0, part, area, pass);
    return result;
  } catch (const std::exception& e) {
    // A step that raised has not validated anything.
    DebugOutput(platform::Format("%s.ValidateFormat: %s", ClassName(), e.what()));
    return resFailure;
  }
}

uint8_t TMotionDetector::Initialize(int32_t part, int32_t area, int32_t pass) {
  const uint8_t result = Prog().Initialize(0, part, area, pass);
  if (OnInitialize) OnInitialize(FState.FTotal);
  return result;
}

uint8_t TMotionDetector::ExitProgramming(int32_t part, int32_t area, int32_t pass) {
  const uint8_t result = Prog().ExitProgramming(0, part, area, pass);
  if (result != resSuccess) return result;
  return WaitWithProgress(2000, true);
}

uint8_t TMotionDetector::Disconnect() {
  if (const TConnectionRef connection = Connection()) connection->Disconnect();
  return resSuccess;
}

using L = TMotionDetector::TProcessorLayout;

TZE29MW_Std::TZE29MW_Std()
    : TMotionDetector(134, "ZE29MW", "Dual + PIR + Antimask + MW", 0xAA, "DETECTOR",
                      std::make_unique<TSTM32F030C8>(), L::Wide, 1, false) {}
TZE29M_Std::TZE29M_Std()
    : TMotionDetector(129, "ZE29M", "Quad PIR + Anti-mask", 0xAA, "DETECTOR", std::make_unique<TSTM32F030C8>(),
                      L::Wide, 1, true) {}
TZE97M_Std::TZE97M_Std()
    : TMotionDetector(125, "ZE97M", "Quad PIR + Anti-mask", 0xAA, "DETECTOR", std::make_unique<TSTM32F030C8>(),
                      L::Wide, 1, true) {}
TZEX29M_Halvard::TZEX29M_Halvard()
    : TMotionDetector(126, "ZE29MX", "2xDual-optics PIR + pet immunity + anti-mask (HLV)", 0xA1, "HALVARD",
                      std::make_unique<TSTM32F030C8>(), L::Wide, 1, true) {}
TZER29M_Tarrant::TZER29M_Tarrant()
    : TMotionDetector(127, "ZE29MR", "Wireless 2xDual-optics PIR + pet immunity + anti-mask", 0xA5, "TARRANT",
                      std::make_unique<TTiCC13xx_64K>(), L::Chip, 0, false) {}
TBRAX_Std::TBRAX_Std()
    : TMotionDetector(112, "ZE19M", "IN/OUT CURTAIN ANTI MASK PIR", 0xAA, "DETECTOR",
                      std::make_unique<TSTM32F030C8>(), L::Chip, 1, true) {}
TBRAX_Halvard::TBRAX_Halvard()
    : TMotionDetector(112, "ZE19MX", "IN/OUT CURTAIN ANTI MASK PIR KLX", 0xA1, "HALVARD",
                      std::make_unique<TSTM32F030C8>(), L::Chip, 1, true) {}
TBRAX_Tarrant::TBRAX_Tarrant()
    : TMotionDetector(112, "ZE19MR", "IN/OUT 433/868MHZ CURTAIN PET AM PIR", 0xA5, "TARRANT",
                      std::make_unique<TSTM32L100R8T6>(), L::Chip, 0, true) {}
TZE246M::TZE246M()
    : TMotionDetector(128, "ZE246MX", "Two beam detector MX", 0xA3, "ACCESSORIES", std::make_unique<TSTM32F030C8>(),
                      L::Wide, 1, true) {}

}  // namespace ostrel
