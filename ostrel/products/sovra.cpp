#include "ostrel/products/sovra.h"

#include <memory>

#include "ostrel/firmware/chips.h"
#include "ostrel/firmware/connection.h"
#include "ostrel/programming/createboot.h"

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

namespace {

TConnectionCNBase* Network(const TConnectionRef& connection) {
  return dynamic_cast<TConnectionCNBase*>(connection.get());
}

}  // namespace

uint8_t TSovra::BootVersionStep(uint8_t result, bool force250) {
  FProgramming.reset();
  const TCommand72& answer = FDetect->FCommand;
  FBootVersion.SetValue(answer[18], answer[19], answer[20]);
  if (force250 || FBootVersion.IsInRangeValue(2, 5, 100, 2, 5, 255)) FBootVersion.SetValue(2, 5, 0);
  FProgramming = CreateBootProgByVersion(*this, FBootVersion);
  if (answer[8] != 0)
    FAppVersion.SetValue(answer[9], answer[10], answer[11]);
  else
    FAppVersion.Clear();
  return FProgramming ? result : uint8_t(resFailure);
}

uint8_t TSovra::NetworkRoute(TConnectionRef connection, uint8_t result) {
  if (connection && connection->FConnectionType != ctSerial) {
    if (!Network(connection)) {
      // Onto a network-library connection with the same parameters.
      TComParameters kept;
      kept.Assign(connection->FParameters);
      connection->Stop();
      connection.reset();
      TConnection* created = nullptr;
      if (GCon) {
        GCon->SwitchSlot();
        created = GCon->CreateConnection(ctNetwork);
        GCon->SetConnection(created);
      }
      if (!created) return resFailure;
      connection = Connection();
      if (!connection) return resFailure;
      connection->FParameters.Assign(kept);
    }
    TConnectionCNBase* cn = Network(connection);
    if (GCon && GCon->FCallBackFound == 0) {
      if (cn) cn->FConnectOption = 0;
      result = connection->Reconnect();
      if (cn) cn->FRawRoute = 0;
    } else if (!FStopping.load()) {
      result = connection->Connect();
    }
  }
  if (result == resSuccess || result == 63) {
    result = FDetect->Detect();
    if (result == resSuccess || result == 63) result = BootVersionStep(result, true);
  }
  return result;
}

uint8_t TSovra::Connect() {
  FLoggedIn = 0;
  if (FStopping.load()) return resFailure;
  TConnectionRef connection = Connection();
  uint8_t result = connection ? connection->Connect() : uint8_t(resNoConnection);
  if (result == 140 && Network(connection)) {
    // The network service refused the connection request: log on instead.
    FLoggedIn = 1;
    const TComParameters& p = connection->FParameters;
    result = Network(connection)->Login(p.LoginName.str(), p.LoginPassword.str(), 1);
    if (result == resSuccess) {
      FDetect->FCommand.Assign(connection->FCommand);
      result = BootVersionStep(result, false);
    }
  } else {
    result = NetworkRoute(std::move(connection), result);
  }
  SetFirstResult(result);
  return result;
}

uint8_t TSovra::StartUpdate() {
  if (FDetect->FCommand[8] != 1) return resSuccess;
  const TConnectionRef connection = Connection();
  TConnectionCNBase* cn = Network(connection);
  if (!cn) return resFailure;
  return cn->Login(connection->FParameters.LoginName.str(), connection->FParameters.LoginPassword.str(), 1);
}

uint8_t TSovra::Format(int32_t part, int32_t area, int32_t pass) {
  if (FState.FSkipSteps) return resSuccess;
  Prog().FCheckByte = FDetect->FCommand[26];
  if (OnFormat) OnFormat(FProductInfos, 0);
  if (StopRequested()) return resStopped;
  // The application is erased first (in the module form), then, after the
  // abort and the reconnect, the bootloader.
  const int32_t first = FDetect->FCommand[8] == 1 ? 0 : 1;
  uint8_t result = resSuccess;
  for (int32_t phase = first; phase <= 1 && result == resSuccess; ++phase) {
    const TConnectionRef connection = Connection();
    if (!connection) return resNoConnection;
    TConnectionCNBase* cn = Network(connection);
    if (cn) cn->FModuleFrame = phase == 0 ? 1 : 0;
    result = Prog().Format(0, part, area, pass);
    if (result != resSuccess) break;
    if (phase == 0) {
      connection->Abort();
      result = WaitWithProgress(1000, false);
      if (cn) cn->FConnectOption = 0;
      // The abort left the connection refusing jobs; the reconnect goes on with it.
      connection->ClearAbort();
      connection->Reconnect();
    } else {
      result = WaitWithProgress(FState.FEraseTime * 1000, true);
      FState.FEraseTime = 0;
    }
  }
  return result;
}

uint8_t TSovra::ValidateFormat(int32_t part, int32_t area, int32_t pass) {
  return Prog().ValidateFormat(0, part, area, pass);
}

uint8_t TSovra::Initialize(int32_t, int32_t, int32_t) {
  if (OnInitialize) OnInitialize(FState.FTotal);
  return resSuccess;
}

uint8_t TSovra::Programming(int32_t part, int32_t area, int32_t pass) {
  return Prog().Programming(0, part, area, pass);
}

uint8_t TSovra::ValidateProgramming(int32_t part, int32_t area, int32_t pass) {
  return Prog().ValidateProgramming(0, part, area, pass);
}

uint8_t TSovra::ExitProgramming(int32_t part, int32_t area, int32_t pass) {
  const TConnectionRef connection = Connection();
  if (TConnectionCNBase* cn = Network(connection)) cn->FExpectReply = 0;
  const uint8_t result = Prog().ExitProgramming(0, part, area, pass);
  if (result != resSuccess) return result;
  return WaitWithProgress(20000, true);
}

uint8_t TSovra::Disconnect() {
  if (FStopping.load()) return resSuccess;
  const TConnectionRef connection = Connection();
  if (FLoggedIn)
    if (TConnectionCNBase* cn = Network(connection)) cn->Logout();
  if (connection) connection->Disconnect();
  return resSuccess;
}

}  // namespace ostrel
