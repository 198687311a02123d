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

#include "cn_standin.h"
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

using namespace ostrel::test;

class EventDrivenPreparation : public TScriptedNetworkRig {
 protected:
  void SetUp() override {
    TScriptedNetworkRig::SetUp();
    // The device identifies itself (its serial number in hexadecimal digits).
    Rule("TKvPID0000_IdentifyMessage", [](TKvCustomMessage& m) {
      auto& id = static_cast<TKvPID0000_IdentifyMessage&>(m);
      id.Descriptor().SetSerialNo("0000000012345678");
      id.Descriptor().SetProductID(123);
      id.SetResultCode(0);
      return true;
    });
    Rule("TKvPID0006_RequestAddressAssignmentMessage", [](TKvCustomMessage& m) {
      auto& a = static_cast<TKvPID0006_RequestAddressAssignmentMessage&>(m);
      a.SetModuleAddressAssignedByHost(0x10);
      a.SetMaxPacketSize(1188);
      return true;
    });
  }
  TConnectionCN& Make() {
    TConnectionCN& cn = TScriptedNetworkRig::Make(mdIP1);
    cn.FParameters.Password = "5150";
    cn.FUnifiedMode = 1;
    return cn;
  }
};

TEST_F(EventDrivenPreparation, OverIPTheModuleIsJoinedAsInstallerBeforeIdentifyAndAddress) {
  TConnectionCN& cn = Make();
  EXPECT_EQ(cn.PrepareEventDrivenConnection("", "", mdIP1, 0), 2);
  const std::vector<std::string> expected = {
      "TKvConfigPanelMessage",          "TKvConfigSelectStack_V2_Message",
      "TKvChannel_ConnectSocketMessage", "TKvNK730_ConnectMessage",
      "TKvNK730_KeepAliveMessage",       "TKvPID0000_IdentifyMessage",
      "TKvPID0006_RequestAddressAssignmentMessage"};
  EXPECT_EQ(Pushed(), expected);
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
  std::lock_guard g(FScript.Lock);
  EXPECT_EQ(FScript.Seen.back()->MsgGUID(), address->MsgGUID());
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
    Rule("TKvNK730_ConnectMessage", Code(code));
    TConnectionCN& cn = Make();
    EXPECT_EQ(cn.Login("", "", 0), byte);
    EXPECT_FALSE(cn.FConnected.load());
    EXPECT_EQ(First<TKvPID0000_IdentifyMessage>(), nullptr);
    EXPECT_EQ(First<TKvPID002D_GetFileListMessage>(), nullptr);
    FConnection->Stop();
    FConnection.reset();
    ClearPushed();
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
  Rule("TKvPID00A5_RequestBootUpdateMessage", Code(E_PID00A5_GENERAL_FAILURE));
  EXPECT_EQ(cn.PreparePID00A5_RequestBootUpdateMessage(3), 3);
  Rule("TKvPID00A5_RequestBootUpdateMessage", [](TKvCustomMessage& m) {
    static_cast<TKvPID00A5_RequestBootUpdateMessage&>(m).SetAnswerResult(0x01);
    return true;
  });
  EXPECT_EQ(cn.PreparePID00A5_RequestBootUpdateMessage(3), 3);
}

}  // namespace
}  // namespace ostrel
