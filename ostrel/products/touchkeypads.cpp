#include "ostrel/products/touchkeypads.h"

#include <exception>

#include "ostrel/firmware/chips.h"
#include "ostrel/firmware/connection.h"
#include "ostrel/products/panels.h"
#include "platform/exception.h"

namespace ostrel {

namespace {

template <class T>
std::unique_ptr<TPart> MakeChip() {
  return std::make_unique<T>();
}

}  // namespace

TTouchKeypad::TTouchKeypad(uint8_t productCode, const char* name, TProcessorFactory processor,
                           uint32_t versionAddress, bool versionReadRaises)
    : FVersionAddress(versionAddress), FProcessor(processor), FVersionReadRaises(versionReadRaises) {
  FProductCode = productCode;
  FName = name;
  FDescription = "Multipurpose Touch Screen";
  FFamilyCode = 0xA3;
  FFamilyName = "TOUCH KEYPAD";
  FCategory = 2;
  FCategoryName = "Keypads";
  FProtocolId = 0;
  FProtocolVersion.SetValue(1, 0, 0);
  FRecordVersion.SetValue(1, 0, 0);
  FHostLogin = 0;
  FInfoFlag = 0;
  FSerialFormat = 1;
  FState.FFamilyCode = FFamilyCode;
  FState.FProductCode = FProductCode;
  FState.FBootTagDisabled = 0;
  FParts.Insert(0, processor());
  FParts.Insert(1, std::make_unique<TSDCardCSK>());
  auto mini = std::make_unique<TSDCardCSK>();
  mini->FDescription = mini->FDescription.str() + " Mini";
  FParts.Insert(2, std::move(mini));
}

uint8_t TTouchKeypad::Connect() {
  const uint8_t result = TModule::Connect();
  if (FBootVersion.IsInRangeValue(1, 0, 0, 1, 1, 0)) {
    if (FProductInfos.Count() > 0 && FProductInfos.Items(0)->Processors.Count() > 0) {
      TProcessorInfo* cpu = FProductInfos.Items(0)->Processors.Items(0);
      cpu->Version2Major = 2;
      cpu->Version2Minor = 5;
      cpu->Version2Build = 0;
    }
    FBootVersion.SetValue(2, 5, 0);
  }
  return result;
}

uint8_t TTouchKeypad::Format(int32_t part, int32_t area, int32_t pass) {
  // The image comes in two areas; a part that cannot be joined is refused.
  if (part == 0 && !JoinProcessorAreas(*FParts.GetPart(0))) return resFailure;
  return TModule::Format(part, area, pass);
}

uint32_t TTouchKeypad::CappedProgBaudRate(uint32_t requested, int32_t baudIndex) {
  if (requested > 38400 || (requested == 0 && baudIndex > 2)) return 38400;
  return requested;
}

uint8_t TTouchKeypad::Initialize(int32_t part, int32_t area, int32_t pass) {
  if (const TConnectionRef c = Connection())
    c->FParameters.ProgBaudRate = CappedProgBaudRate(c->FParameters.ProgBaudRate, FState.FBaudIndex);
  return TModule::Initialize(part, area, pass);
}

uint8_t TTouchKeypad::ExitProgramming(int32_t part, int32_t area, int32_t pass) {
  const uint8_t result = TModule::ExitProgramming(part, area, pass);
  if (result != resSuccess) return result;
  return WaitWithProgress(8000, true);
}

uint8_t TTouchKeypad::CreatePartList() {
  if (FProtocolId == 0) return resSuccess;
  FParts.Clear();
  std::unique_ptr<TPart> boot = FProcessor();
  boot->FDescription = boot->FDescription.str() + " (BootUpdate)";
  FParts.Insert(0, std::move(boot));
  std::unique_ptr<TPart> application = FProcessor();
  application->FDescription = application->FDescription.str() + " (Application)";
  FParts.Insert(1, std::move(application));
  FParts.GetPart(1)->FIndex = 0;
  return resSuccess;
}

uint8_t TTouchKeypad::CustomAction(int32_t action, const std::vector<int32_t>& values) {
  if (action == 1000) {
    // values[0] stands in the file slot (the update-file builder passes the
    // area's index there): only a call without one reads the version.
    if (!values.empty() && values.front() != 0) return resSuccess;
    return CustomAction(action, nullptr, values.size() > 1 ? uint8_t(values[1]) : 0);
  }
  const uint8_t flag = values.empty() ? 0 : uint8_t(values.front());
  return CustomAction(action, action == 1001 ? FCUFFile.get() : nullptr, flag);
}

uint8_t TTouchKeypad::CustomAction(int32_t action, TFileCUF* file, uint8_t flag) {
  if (action == 1000 && !file) {
    TArea* image = FParts.Count() > 0 && FParts.GetPart(0)->Count() > 0 ? FParts.GetPart(0)->GetArea(0) : nullptr;
    auto read = [&] {
      if (!image) throw platform::Exception("TAreaList.GetArea: Index - 0, Count 0");
      FImageVersion.SetValue(image->GetData(FVersionAddress), image->GetData(FVersionAddress + 1),
                             image->GetData(FVersionAddress + 2));
    };
    if (FVersionReadRaises) {
      read();
    } else {
      try {
        read();
      } catch (const std::exception&) {
        FImageVersion.SetValue(0, 0, 0);
      }
    }
  } else if (action == 1001 && file) {
    TByteStream& block = file->ExtraData;
    block.SetSize(6);
    file->ExtraSize = 6;
    if (flag != 1) {
      block.SetByte(0, FImageVersion.Major());
      block.SetByte(1, FImageVersion.Minor());
      block.SetByte(2, FImageVersion.Build());
    }
    uint8_t media[3] = {0, 0, 0};
    if (FParts.Count() >= 2 && FParts.GetPart(1)->Count() > 0 && FParts.GetPart(1)->GetArea(0)->Empty == 0)
      if (auto* card = dynamic_cast<TSDCardCSK*>(FParts.GetPart(1))) {
        media[0] = card->FVersion.Major();
        media[1] = card->FVersion.Minor();
        media[2] = card->FVersion.Build();
      }
    for (int i = 0; i < 3; ++i) block.SetByte(3 + i, media[i]);
  }
  return resSuccess;
}

TQD9::TQD9() : TTouchKeypad(86, "QD9", &MakeChip<TR5F64114>, 0xFFFF7BDC, true) {}
TQD86::TQD86() : TTouchKeypad(98, "QD86", &MakeChip<TLPC2478>, 0x0007DFDC, false) {}
TQD31::TQD31() : TTouchKeypad(105, "QD31", &MakeChip<TLPC1788>, 0x0007FFDC, false) {}
TQD43::TQD43() : TTouchKeypad(136, "QD43", &MakeChip<TLPC1857>, 0x1B07FFDC, false) {
  // The first area and the structure reach the end of the flash (a rebuilt
  // part keeps the chip's own range).
  TPart* processor = FParts.GetPart(0);
  processor->FStructureAddress = 0x1B07FFE0;
  processor->GetArea(0)->StartAddress = 0x1A008000;
  processor->GetArea(0)->EndAddress = 0x1B07FFFF;
}

}  // namespace ostrel
