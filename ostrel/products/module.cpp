#include "ostrel/products/module.h"

#include <cmath>
#include <vector>

#include "ostrel/firmware/com.h"
#include "ostrel/firmware/connection.h"
#include "ostrel/firmware/serialconnection.h"
#include "ostrel/programming/boot22.h"
#include "platform/exception.h"
#include "platform/sysutils.h"

namespace ostrel {

namespace {

bool IsUnset(const TVersion& v) { return v.IsEqualValue(0, 0, 0) || v.IsEqualValue(15, 255, 255); }

TVersion BootOf(const TProductInfo& info) {
  const TProcessorInfo* cpu = info.Processors.Count() > 0 ? info.Processors.GetProcessorInfo(0) : nullptr;
  return cpu ? TVersion(cpu->Version2Major, cpu->Version2Minor, cpu->Version2Build) : TVersion();
}

TVersion AppOf(const TProductInfo& info, int32_t index = 0) {
  const TProcessorInfo* cpu =
      index < info.Processors.Count() ? info.Processors.GetProcessorInfo(index) : nullptr;
  return cpu ? TVersion(cpu->VersionMajor, cpu->VersionMinor, cpu->VersionBuild) : TVersion();
}

}  // namespace

TModule::TModule() { FIsModule = 1; }

uint8_t TModule::Source() { return FProductInfos.Count() > 0 ? FProductInfos.Items(0)->Source : 0; }

bool TModule::OnNetwork(const TConnectionRef& connection) const {
  return connection && connection->FConnectionType == ctNetwork;
}

TProgramming* TModule::Prog() {
  if (!FProgramming) throw platform::Exception("No programming object");
  return FProgramming.get();
}

uint8_t TModule::SendWithoutReply(const TConnectionRef& connection, std::initializer_list<uint8_t> head) {
  if (!connection) return resNoConnection;
  FBufferOut.Reset(int64_t(head.size()) + 1, 0);
  int32_t i = 0;
  for (uint8_t b : head) FBufferOut.Memory()[i++] = b;
  FBufferOut.Memory()[i] = Sum8(FBufferOut.Memory(), i);
  if (OnNetwork(connection)) HandNetTarget(connection.get(), true);
  return connection->TxRx(&FBufferOut, nullptr, 0, 0, xtSend, 0);
}

uint8_t TModule::EnterRefusal(uint8_t code) {
  switch (code) {
    case 0: return resSuccess;
    case 128: return resPanelReporting;
    case 133: return 46;
    case 136: return 47;
    case 137: return 48;
    case 138: return 49;
    case 140: return 50;
    case 154: return 52;
    case 255: return 51;
    default: return resFailure;
  }
}

int32_t TModule::NetworkWriteTime(int32_t packetSize, int32_t baudIndex, int32_t writeTime) {
  const float rate = static_cast<float>(ostrel::GetBaudRate(baudIndex));
  if (rate <= 0 || writeTime <= 0) return std::max(writeTime, 100);
  const float packetTime = static_cast<float>(packetSize) * (1.0f / (rate / 10.0f)) * 1000.0f;
  const int32_t n = static_cast<int32_t>(std::ceil(packetTime / static_cast<float>(writeTime)));
  const int32_t time = static_cast<int32_t>(static_cast<float>(writeTime) * static_cast<float>(n + 1) / 2.0f);
  return std::max(time, 100);
}

uint8_t TModule::Connect() {
  if (FProductInfos.Count() == 0) return resFailure;
  TVersion boot = BootOf(*FProductInfos.Items(0));
  uint8_t result = resSuccess;
  const uint8_t source = Source();
  if (source == 0) {
    const TConnectionRef c = Connection();
    result = c ? c->Connect() : uint8_t(resNoConnection);
    if (result == resSuccess) result = FDetect->Detect();
    if (result == resSuccess) boot.SetValue(FDetect->FCommand[18], FDetect->FCommand[19], FDetect->FCommand[20]);
  } else if (source == 2) {
    TProductInfo* first = FProductInfos.Items(0);
    if (first->Kind == 1 && AppOf(*first).IsEqualValue(0, 0, 0)) boot.SetValue(1, 1, 8);
  } else if (source == 1) {
    int32_t from = 0;
    while (from < FProductInfos.Count() && !FProductInfos.Items(from)->Selected) ++from;
    if (from < FProductInfos.Count()) {
      boot = BootOf(*FProductInfos.Items(from));
      for (int32_t i = from; i < FProductInfos.Count(); ++i) {
        const TProductInfo* info = FProductInfos.Items(i);
        const TVersion v = BootOf(*info);
        if (info->Selected && !IsUnset(v) && !v.IsEqual(boot)) result = resMixedBootVersions;
      }
    }
  }
  if (result == resSuccess) FBootVersion.Assign(boot);
  return result;
}

uint8_t TModule::StartUpdate() {
  SetSelectedResults(resSuccess);
  uint8_t result = resSuccess;
  const uint8_t source = Source();
  if (source == 1 || source == 2) {
    const TConnectionRef c = Connection();
    if (!c) return resNoConnection;
    auto* cn = dynamic_cast<TConnectionCNBase*>(c.get());
    if (cn && OnNetwork(c)) {
      const uint8_t option = FProductInfos.Items(0)->ProductFlag3;
      cn->FLogonOption = option;
      result = c->Connect();
      if (result == resSuccess) {
        cn->FLogonV2 = option ^ 1;
        result = cn->Login(c->FParameters.LoginName.str(), c->FParameters.LoginPassword.str(), 1);
      }
    } else {
      result = c->Connect();
    }
    if (result == resSuccess) result = c->SetBaudRate();
    if (result == resSuccess) {
      if (cn && OnNetwork(c)) {
        static const uint8_t request[6] = {0xEC, 0x06, 0x00, 0x01, 0x1E, 0x11};
        FBufferOut.Reset(6, 0);
        for (int i = 0; i < 6; ++i) FBufferOut.Memory()[i] = request[i];
        cn->FModuleFrame = 1;
        cn->FTarget = FNetTarget;
      } else {
        const uint8_t kind = source == 2 ? 0x02 : 0x01;
        const uint8_t request[5] = {0xC0, 0x00, 0x05, kind, static_cast<uint8_t>(0xC5 + kind)};
        FBufferOut.Reset(5, 0);
        for (int i = 0; i < 5; ++i) FBufferOut.Memory()[i] = request[i];
      }
      FBufferIn.Reset(6, 0);
      result = c->TxRx(&FBufferOut, &FBufferIn, 2, 2000, xtFixed, 0xC0);
      if (result == resSuccess) {
        const uint8_t state = FBufferIn.Size() > 3 ? FBufferIn.Memory()[3] : 0;
        if (state == 1 || state == 2) {
          result = EnterRefusal(FBufferIn.Size() > 4 ? FBufferIn.Memory()[4] : 0);
          if (result == resSuccess && OnNetwork(c)) result = SendTimeoutCommand(0);
        }
      }
    }
  }
  if (result == resSuccess) result = WaitWithProgress(1000, false);
  return result;
}

uint8_t TModule::EnterProgramming(int32_t part, int32_t area, int32_t pass) {
  const TArea* a = FParts.GetPart(part)->GetArea(area);
  if (a->Kind < 1 || a->Kind > 6) return resFailure;
  const TConnectionRef c = Connection();
  if (!c) return resNoConnection;
  TProductInfo* first = FProductInfos.Items(0);
  uint8_t result = resSuccess;
  if (!OnNetwork(c)) {
    const TCommand72& id = FDetect->FCommand;
    const int32_t baud = GetBaudRate(TVersion(id[9], id[10], id[11]), first->BusKind, part);
    if (baud != -1) {
      c->FParameters.BaudRate = baud;
      result = c->SetBaudRate();
    }
    if (result == resSuccess && Source() != 2) result = SendWithoutReply(c, {0xA5, 0x06, 0x00, 0x40, 0x00});
    if (result == resSuccess) {
      result = WaitWithProgress(1000, false);
      if (result == resSuccess) {
        c->FParameters.BaudRate = ostrel::GetBaudRate(0);  // the index in the request just sent
        result = c->SetBaudRate();
        if (result == resSuccess && (FFileKind == 2 || FFileKind == 3))
          result = Prog()->EnterProgramming(first->ProductCode, part, area, pass);
      }
    }
    return result;
  }
  TVersion version = AppOf(*first);
  if (part > 0 && first->ProductFlag1) version = AppOf(*first, part - 1);
  const int32_t baud = GetBaudRate(version, first->BusKind, part);
  const int32_t index = baud == -1 ? 0 : std::max(0, GetBaudRateIndex(baud));
  result = SendWithoutReply(c, {0xEC, 0x06, 0x00, 0x02, static_cast<uint8_t>(index)});
  if (result == resSuccess) result = WaitWithProgress(1000, false);
  return result;
}

uint8_t TModule::ValidateEnterProgramming(int32_t part, int32_t area, int32_t pass) {
  if (OnFormat) OnFormat(FProductInfos, 0);
  uint8_t result = resSuccess;
  for (int32_t e = 0; e < FProductInfos.Count() && result != resStopped; ++e) {
    TProductInfo* info = FProductInfos.Items(e);
    result = info->Selected ? Prog()->ValidateEnterProgramming(e, part, area, pass) : 0;
    info->Result = result;
  }
  return result == resStopped ? uint8_t(resStopped) : GetTotalResult();
}

uint8_t TModule::Format(int32_t part, int32_t area, int32_t pass) {
  uint8_t result = resSuccess;
  TProductInfo* first = FProductInfos.Items(0);
  if (Source() == 2 && first->Kind == 1) {
    result = WaitWithProgress(1000, false);
    const TConnectionRef c = Connection();
    if (result == resSuccess && !c) result = resNoConnection;
    if (result == resSuccess) {
      TCommand72::BuildRequest(FBufferOut);
      FBufferIn.Reset(TCommand72::Size, 0);
      result = c->TxRx(&FBufferOut, &FBufferIn, 2, 1000, xtFixed, TCommand72::Command);
    }
    if (result != resSuccess) return result;
    const uint8_t* r = FBufferIn.Memory();
    first->SerialNumber = platform::Format("%.2X%.2X%.2X%.2X", r[12], r[13], r[14], r[15]);
  }
  TModuleAccess& access = FContext->ModuleAccess;
  access.Current = 0;
  access.Total = GetActiveCount();
  for (int32_t e = 0; e < FProductInfos.Count() && result != resStopped; ++e) {
    TProductInfo* info = FProductInfos.Items(e);
    if (info->Result != resSuccess || !info->Selected) continue;
    if (OnFormat) OnFormat(FProductInfos, e);
    ++access.Current;
    if (info->ReplyValid) {
      FState.FBootTagDisabled = 0;
      Prog()->FCheckByte = info->ReplyByte;
    }
    result = UnlessStopped(Prog()->Format(e, part, area, pass));
    info->Result = result;
  }
  if (result == resStopped) return resStopped;
  result = GetTotalResult();
  if (result == resSuccess && FNetTarget == 4) ++FState.FEraseTime;
  if (result == resSuccess && Source() == 1 && FState.FBaudIndex > 2) FState.FBaudIndex = 2;
  return result;
}

uint8_t TModule::ValidateFormat(int32_t part, int32_t area, int32_t pass) {
  TModuleAccess& access = FContext->ModuleAccess;
  access.Current = 0;
  access.Total = GetActiveCount();
  if (Source() != 0) WaitWithProgress(FState.FEraseTime * 1000, true);
  uint8_t result = resSuccess;
  const TConnectionRef c = Connection();
  for (int32_t e = 0; e < FProductInfos.Count() && result != resStopped; ++e) {
    TProductInfo* info = FProductInfos.Items(e);
    if (info->Result != resSuccess) continue;
    if (OnValidateFormat) OnValidateFormat(0, e);
    ++access.Current;
    if (auto* cn = OnNetwork(c) ? dynamic_cast<TConnectionCNBase*>(c.get()) : nullptr) cn->FTarget = FNetTarget;
    result = UnlessStopped(Prog()->ValidateFormat(e, part, area, pass));
    info->Result = result;
  }
  return GetTotalResult();
}

uint8_t TModule::Initialize(int32_t part, int32_t area, int32_t pass) {
  const TConnectionRef c = Connection();
  if (OnNetwork(c)) HandNetTarget(c.get(), true);
  uint8_t result = Prog()->Initialize(0, part, area, pass);
  if (result == resSuccess && OnNetwork(c)) {
    result = SendWithoutReply(c, {0xEC, 0x06, 0x00, 0x02, static_cast<uint8_t>(FState.FBaudIndex)});
    if (result == resSuccess) result = WaitWithProgress(1000, false);
  }
  return result;
}

uint8_t TModule::Programming(int32_t part, int32_t area, int32_t pass) {
  const TConnectionRef c = Connection();
  if (OnNetwork(c)) {
    if (Prog()->FKind != prkFPGA) SendTimeoutCommand(static_cast<uint16_t>(FState.FWriteTime));
    FState.FWriteTime = NetworkWriteTime(FState.FPacketSize, FState.FBaudIndex, FState.FWriteTime);
  }
  if (OnInitialize) OnInitialize(FState.FTotal);
  return Prog()->Programming(0, part, area, pass);
}

uint8_t TModule::ValidateProgramming(int32_t part, int32_t area, int32_t pass) {
  const TConnectionRef c = Connection();
  if (OnNetwork(c) && Prog()->FKind != prkFPGA) {
    if (SendWithoutReply(c, {0xA5, 0x06, 0x00, 0x40, 0x00}) == resSuccess) WaitWithProgress(1000, false);
    if (SendWithoutReply(c, {0xEC, 0x06, 0x00, 0x02, 0x00}) == resSuccess) WaitWithProgress(1000, false);
    SendTimeoutCommand(0);
  }
  TModuleAccess& access = FContext->ModuleAccess;
  access.Current = 0;
  access.Total = GetActiveCount();
  uint8_t result = resSuccess;
  for (int32_t e = 0; e < FProductInfos.Count() && result != resStopped; ++e) {
    TProductInfo* info = FProductInfos.Items(e);
    if (info->Result != resSuccess) continue;
    if (OnValidateProgramming) OnValidateProgramming(FProductInfos, e);
    ++access.Current;
    if (auto* cn = OnNetwork(c) ? dynamic_cast<TConnectionCNBase*>(c.get()) : nullptr) cn->FTarget = FNetTarget;
    result = UnlessStopped(Prog()->ValidateProgramming(e, part, area, pass));
    info->Result = result;
  }
  return result == resStopped ? uint8_t(resStopped) : GetTotalResult();
}

uint8_t TModule::ExitProgramming(int32_t part, int32_t area, int32_t pass) {
  const TConnectionRef c = Connection();
  if (OnNetwork(c)) HandNetTarget(c.get(), true);
  return Prog()->ExitProgramming(0, part, area, pass);
}

uint8_t TModule::FinishUpdate() {
  const uint8_t source = Source();
  if (source != 1 && source != 2) return resSuccess;
  const TConnectionRef c = Connection();
  if (OnNetwork(c)) return SendWithoutReply(c, {0xEC, 0x05, 0x00, 0x03});
  return SendWithoutReply(c, {0xA5, 0x05, 0x00, 0x35});
}

uint8_t TModule::Disconnect() {
  if (const TConnectionRef c = Connection()) c->Disconnect();
  return resSuccess;
}

}  // namespace ostrel
