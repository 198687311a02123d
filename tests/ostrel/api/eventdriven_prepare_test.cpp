// The event-driven road's preparation over IP against a scripted stand-in of
// the network library's manager functions: the requests in order with their
// settings, and the failure byte of the installer connection to the module.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "netmoor/core/messages.h"
#include "netmoor/core/result_codes.h"
#include "netmoor/pids/pid0006.h"
#include "netmoor/pids/pid002d.h"
#include "netmoor/pids/pid00a5.h"
#include "netmoor/stack/nk730_messages.h"
#include "netmoor/stack/pid0000.h"
#include "ostrel/api/connectioncn.h"
#include "ostrel/api/library.h"
#include "ostrel/api/ostrelapi.h"
#include "ostrel/api/update.h"
#include "platform/clock.h"
#include "platform/debug.h"
#include "platform/messages.h"

namespace ostrel {
namespace {

using namespace netmoor;

// Each pushed request is answered at once by the rule of its class (none:
// success), or never when the rule says so.
struct TStandIn {
  std::mutex Lock;
  uint32_t Owner = 0;
  std::vector<std::unique_ptr<TKvCustomMessage>> Seen;
  std::map<std::string, std::function<void(TKvCustomMessage&)>> Rules;
  std::map<uint32_t, std::unique_ptr<TKvCustomMessage>> Done;
};
TStandIn* GStandIn = nullptr;

uint32_t Create(uint32_t owner, uint32_t* id) {
  GStandIn->Owner = owner;
  *id = 3;
  return 0;
}
uint32_t Delete(uint32_t) { return 0; }
uint32_t Push(uint32_t id, platform::TStream* stream) {
  stream->SetPosition(0);
  std::unique_ptr<TKvCustomMessage> m, copy;
  if (MessageFromStream(m, stream) != 0 || !m) return platform::E_FAIL;
  stream->SetPosition(0);
  MessageFromStream(copy, stream);
  std::lock_guard g(GStandIn->Lock);
  const auto rule = GStandIn->Rules.find(m->GetClassName());
  if (rule != GStandIn->Rules.end()) rule->second(*m);
  GStandIn->Seen.push_back(std::move(copy));
  const uint32_t number = m->MsgNumber();
  GStandIn->Done[number] = std::move(m);
  platform::PostThreadMessage(GStandIn->Owner, WM_CN_MANAGER_MSG_COMPLETED, id, number);
  return 0;
}
uint32_t Pop(uint32_t, uint32_t number, platform::TStream* stream) {
  std::lock_guard g(GStandIn->Lock);
  auto it = GStandIn->Done.find(number);
  if (it == GStandIn->Done.end()) return platform::E_FAIL;
  stream->SetSize(0);
  const uint32_t r = MessageToStream(it->second.get(), stream);
  GStandIn->Done.erase(it);
  return r;
}
uint32_t Event(uint32_t, uint32_t, platform::TStream*) { return platform::E_FAIL; }
uint32_t DebugText(uint32_t, uint32_t, const char*, uint32_t) { return 0; }
uint32_t Level(uint32_t) { return 0; }
const TCNFunctions kStandIn{Create, Delete, Push, Pop, Event, DebugText, Level};

class EventDrivenPreparation : public ::testing::Test {
 protected:
  void SetUp() override {
    FOldSink = platform::SetDebugSink([](std::string_view) {});
    GStandIn = &FStandIn;
    TConnectionCN::SetFunctionsForTesting(&kStandIn);
    OstrelLibraryLoad();
    FHost = platform::AllocateHWnd([](platform::TMessage& m) { m.Result = 0; });
    UpdateInitialize(FHost);
    // The device identifies itself (its serial number in hexadecimal digits).
    FStandIn.Rules["TKvPID0000_IdentifyMessage"] = [](TKvCustomMessage& m) {
      auto& id = static_cast<TKvPID0000_IdentifyMessage&>(m);
      id.Descriptor().SetSerialNo("0000000012345678");
      id.Descriptor().SetProductID(123);
      id.SetResultCode(0);
    };
    FStandIn.Rules["TKvPID0006_RequestAddressAssignmentMessage"] = [](TKvCustomMessage& m) {
      auto& a = static_cast<TKvPID0006_RequestAddressAssignmentMessage&>(m);
      a.SetModuleAddressAssignedByHost(0x10);
      a.SetMaxPacketSize(1188);
    };
  }
  void TearDown() override {
    if (FConnection) {
      FConnection->Stop();
      FConnection.reset();
    }
    GCon->SetConnection(nullptr);
    OstrelLibraryUnload();
    platform::DeallocateHWnd(FHost);
    TConnectionCN::SetFunctionsForTesting(nullptr);
    GStandIn = nullptr;
    platform::SetDebugSink(FOldSink);
  }
  TConnectionCN& Make() {
    GCon->SwitchSlot();
    TConnection* c = GCon->CreateConnection(mdNetwork);
    GCon->SetConnection(c);
    FConnection = TConnectionRef(c);
    auto* cn = static_cast<TConnectionCN*>(c);
    cn->FParameters.Medium = mdIP1;
    cn->FParameters.ModuleAddress.Text = "127.0.0.1";
    cn->FParameters.Port = 10001;
    cn->FParameters.Password = "5150";
    cn->FUnifiedMode = 1;
    return *cn;
  }
  std::vector<std::string> Classes() {
    std::lock_guard g(FStandIn.Lock);
    std::vector<std::string> out;
    for (auto& m : FStandIn.Seen) out.push_back(m->GetClassName());
    return out;
  }
  template <class M>
  M* First() {
    std::lock_guard g(FStandIn.Lock);
    for (auto& m : FStandIn.Seen)
      if (auto* t = dynamic_cast<M*>(m.get())) return t;
    return nullptr;
  }

  platform::TTimeScaleGuard FScale{100};
  TStandIn FStandIn;
  TConnectionRef FConnection;
  platform::HWND FHost = 0;
  platform::TDebugSink FOldSink;
};

TEST_F(EventDrivenPreparation, OverIPTheModuleIsJoinedAsInstallerBeforeIdentifyAndAddress) {
  TConnectionCN& cn = Make();
  EXPECT_EQ(cn.PrepareEventDrivenConnection("", "", mdIP1, 0), 2);
  const std::vector<std::string> expected = {
      "TKvConfigPanelMessage",          "TKvConfigSelectStack_V2_Message",
      "TKvChannel_ConnectSocketMessage", "TKvNK730_ConnectMessage",
      "TKvNK730_KeepAliveMessage",       "TKvPID0000_IdentifyMessage",
      "TKvPID0006_RequestAddressAssignmentMessage"};
  EXPECT_EQ(Classes(), expected);
  auto* connect = First<TKvNK730_ConnectMessage>();
  ASSERT_NE(connect, nullptr);
  EXPECT_TRUE(connect->InstallerMode());
  EXPECT_TRUE(connect->UserName().empty());
  EXPECT_EQ(connect->EncryptionType(), 1);
  EXPECT_EQ(connect->RetryCountMax(), 5u);
  auto* address = First<TKvPID0006_RequestAddressAssignmentMessage>();
  ASSERT_NE(address, nullptr);
  EXPECT_TRUE(address->DirectConnectionToModule());
  EXPECT_EQ(address->IPPacketDestination(), 3);
  EXPECT_EQ(cn.FMaxPacketSize, 1188);
  EXPECT_EQ(cn.FAssignedAddress, 0x10);
  // A second address request of the connection carries the same identity.
  EXPECT_EQ(cn.RequestAddressAssignment(), 2);
  std::lock_guard g(FStandIn.Lock);
  EXPECT_EQ(FStandIn.Seen.back()->MsgGUID(), address->MsgGUID());
}

// Every failure of the installer connection stops the road with its byte:
// none is taken for a success.
TEST_F(EventDrivenPreparation, AFailedInstallerConnectionGivesItsFailureByte) {
  const std::pair<uint32_t, uint8_t> cases[] = {{E_CN_MSG_TOO_MANY_RETRIES, 86},
                                                {E_CN_NK730_UNSUPPORTED_REQUEST, 140},
                                                {E_NK730_BAD_PASSWORD, 99},
                                                {E_CN_INVALID_MESSAGE, 86}};
  for (const auto& [code, byte] : cases) {
    SCOPED_TRACE(code);
    FStandIn.Rules["TKvNK730_ConnectMessage"] = [code = code](TKvCustomMessage& m) {
      m.SetResultCode(static_cast<int32_t>(code));
    };
    TConnectionCN& cn = Make();
    EXPECT_EQ(cn.Login("", "", 0), byte);
    EXPECT_FALSE(cn.FConnected.load());
    EXPECT_EQ(First<TKvPID0000_IdentifyMessage>(), nullptr);
    EXPECT_EQ(First<TKvPID002D_GetFileListMessage>(), nullptr);
    FConnection->Stop();
    FConnection.reset();
    std::lock_guard g(FStandIn.Lock);
    FStandIn.Seen.clear();
  }
}

// A boot-update request the device refuses is the road's failure.
TEST_F(EventDrivenPreparation, ARefusedBootUpdateRequestIsAFailure) {
  TConnectionCN& cn = Make();
  ASSERT_EQ(cn.PrepareEventDrivenConnection("", "", mdIP1, 0), 2);
  EXPECT_EQ(cn.PreparePID00A5_RequestBootUpdateMessage(3), 2);
  auto* boot = First<TKvPID00A5_RequestBootUpdateMessage>();
  ASSERT_NE(boot, nullptr);
  EXPECT_EQ(boot->BinType(), 0xB9);
  EXPECT_EQ(boot->TimeoutBeforeCpuReset(), 10);
  EXPECT_EQ(boot->SerialNumber(), "12345678");
  EXPECT_EQ(boot->FileName(), "firmware.bin");
  EXPECT_TRUE(boot->RequestBootUpdateWithFileName());
  FStandIn.Rules["TKvPID00A5_RequestBootUpdateMessage"] = [](TKvCustomMessage& m) {
    m.SetResultCode(static_cast<int32_t>(E_PID00A5_GENERAL_FAILURE));
  };
  EXPECT_EQ(cn.PreparePID00A5_RequestBootUpdateMessage(3), 3);
  FStandIn.Rules["TKvPID00A5_RequestBootUpdateMessage"] = [](TKvCustomMessage& m) {
    static_cast<TKvPID00A5_RequestBootUpdateMessage&>(m).SetAnswerResult(0x01);
  };
  EXPECT_EQ(cn.PreparePID00A5_RequestBootUpdateMessage(3), 3);
}

}  // namespace
}  // namespace ostrel
