// Variable-length legacy panel sessions and memory-key sessions through the
// panel manager over a pty on the serial channel: the panel simulator in its
// variable form (identify, connect, log-in, reads and writes of its memory, a
// record upload of 267 bytes, buffered events, disconnect) and the memory-key
// simulator (connect, write, a read answered in several pieces, an EEPROM
// error, disconnect).
#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "netmoor/core/channel_messages.h"
#include "netmoor/core/config_messages.h"
#include "netmoor/core/result_codes.h"
#include "netmoor/pids/families.h"
#include "netmoor/pids/pid0004.h"
#include "netmoor/pids/pid0004_rkt3.h"
#include "netmoor/pids/pid0004_variable.h"
#include "netmoor/stack/panel_manager.h"
#include "platform/hresult.h"
#include "platform/sync.h"
#include "sim/legacy_panel.h"
#include "sim/memory_key.h"
#include "sim/pty.h"
#include "manager_rig.h"

using namespace netmoor;
using Bytes = std::vector<uint8_t>;

namespace {

constexpr uint32_t kWait = 15000;

Bytes Get(TKvMemoryStream& s) { return Bytes(s.Memory(), s.Memory() + s.Size()); }

template <class M>
std::unique_ptr<M> Ask() {
  auto m = std::make_unique<M>();
  m->SetFlowOptions(FlowOpt(moExpectAck));
  m->SetRetryTimeout(3000);
  return m;
}

class VariableSession : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterMessageFamilies();
    pm = std::make_unique<TKvPanelManager>();
  }
  void TearDown() override {
    pm.reset();
    panel.Stop();
    key.Stop();
    if (server.joinable()) server.join();
    pty.reset();
  }
  template <class M>
  std::unique_ptr<M> Run(std::unique_ptr<M> m) {
    const uint32_t number = m->MsgNumber();
    EXPECT_EQ(pm->Push(m.release()), 0u);
    std::unique_ptr<TKvCustomMessage> r = managertest::AwaitReply(*pm, number, kWait);
    auto* typed = dynamic_cast<M*>(r.get());
    if (typed) r.release();
    return std::unique_ptr<M>(typed);
  }
  template <class M>
  static uint32_t Code(const std::unique_ptr<M>& m) {
    return m ? static_cast<uint32_t>(m->ResultCode()) : 0xFFFFFFFFu;
  }
  uint32_t Select(TKvConfigSelectStackTypes type) {
    auto s = std::make_unique<TKvConfigSelectStackMessage>();
    s->SetStackType(type);
    s->SetChannelType(ctChannelSerial);
    s->SetStackOverNK730(false);
    return Code(Run(std::move(s)));
  }
  uint32_t ConnectSerial(int com) {
    pty = std::make_unique<sim::TPtyPort>(com);
    auto c = std::make_unique<TKvChannel_ConnectSerialMessage>();
    c->SetSerialPort(com);
    c->SetBaudRate(9600);
    return Code(Run(std::move(c)));
  }

  std::unique_ptr<sim::TPtyPort> pty;
  std::unique_ptr<TKvPanelManager> pm;
  sim::TLegacyPanel panel;
  sim::TMemoryKey key;
  std::thread server;
};

}  // namespace

TEST_F(VariableSession, PanelOverAPty) {
  constexpr int kCom = 151;
  panel.Variable = true;
  panel.FamilyID = 161;
  panel.ConfirmationLength = 6;
  for (int i = 0; i < 64; ++i) panel.Memory[0x0300 + i] = static_cast<uint8_t>(0x40 + i);
  ASSERT_EQ(Select(csConfigSelectStack_Pravik_Variable), 0u);
  ASSERT_NE(dynamic_cast<TPID0004_PravikVariable*>(pm->Stack()), nullptr);
  ASSERT_EQ(ConnectSerial(kCom), 0u);
  server = std::thread([this] { panel.Serve(*pty); });
  auto configure = std::make_unique<TKvPID0004_ConfigureConnectionParams>();
  configure->SetPanelId("1234");
  configure->SetPCPassword("5678");
  ASSERT_EQ(Code(Run(std::move(configure))), 0u);

  auto identify = Run(Ask<TKvPID0004_PanelIdentifyMessage>());
  ASSERT_TRUE(identify);
  EXPECT_EQ(identify->PanelDescriptor().FamilyID(), 161);
  EXPECT_EQ(Code(Run(Ask<TKvPID0004_InitiateConnectionMessage>())), S_PID0004_OK);
  EXPECT_EQ(Code(Run(Ask<TKvPID0004_InstallerLoginMessage>())), S_PID0004_OK);

  auto read = Ask<TKvPID0004_ReadCPProgrammingMessage>();
  read->SetBlockStart(0x0300);
  read->SetBlockSize(64);
  read = Run(std::move(read));
  ASSERT_TRUE(read);
  EXPECT_EQ(Code(read), S_PID0004_OK);
  EXPECT_EQ(Get(read->Data()), Bytes(panel.Memory.begin() + 0x0300, panel.Memory.begin() + 0x0340));

  auto write = Ask<TKvPID0004_WriteCPProgrammingMessage>();
  write->SetBlockStart(0x0400);
  const Bytes data = {9, 8, 7, 6, 5};
  write->Data().WriteBuffer(data.data(), static_cast<int32_t>(data.size()));
  EXPECT_EQ(Code(Run(std::move(write))), S_PID0004_OK);
  {
    std::lock_guard g(panel.Lock);
    EXPECT_EQ(Bytes(panel.Memory.begin() + 0x0400, panel.Memory.begin() + 0x0405), data);
  }

  auto upload = Ask<TKvPID0004_RecordTransferMessage>();
  upload->SetAction(3);
  upload->SetRecordType(3);
  upload->SetRecordCount(128);
  upload = Run(std::move(upload));
  ASSERT_TRUE(upload);
  EXPECT_EQ(Code(upload), S_PID0004_OK);
  EXPECT_EQ(upload->Data().Size(), 256);

  auto events = Ask<TKvPID0004_BufferedEventsMessage>();
  events->SetEventQualifier(1);
  events->SetCount(4);
  events = Run(std::move(events));
  ASSERT_TRUE(events);
  EXPECT_EQ(Code(events), S_PID0004_OK);
  EXPECT_EQ(events->Data().Size(), 64);

  EXPECT_EQ(Code(Run(Ask<TKvPID0004_TerminateConnectionMessage>())), S_PID0004_OK);
  EXPECT_EQ(panel.Terminates.load(), 1);
  EXPECT_EQ(panel.BadChecksums.load(), 0);
}

TEST_F(VariableSession, MemoryKeyOverAPty) {
  constexpr int kCom = 152;
  key.MaxWrite = 32;
  key.AnswerPiece = 16;
  ASSERT_EQ(Select(csConfigSelectStack_RKT3), 0u);
  ASSERT_NE(dynamic_cast<TPIDXXX_Stack_RKT3*>(pm->Stack()), nullptr);
  ASSERT_EQ(ConnectSerial(kCom), 0u);
  server = std::thread([this] { key.Serve(*pty); });

  EXPECT_EQ(Code(Run(Ask<TKvPID0004_InitiateConnectionMessage>())), 0u);
  auto write = Ask<TKvPID0004_WriteCPProgrammingMessage>();
  write->SetBlockStart(0x0120);
  const Bytes data(32, 0xC3);
  write->Data().WriteBuffer(data.data(), 32);
  EXPECT_EQ(Code(Run(std::move(write))), S_PID0004_OK);

  // The answer of 71 bytes comes in pieces of 16.
  auto read = Ask<TKvPID0004_ReadRKT3CPProgrammingMessage>();
  read->SetBlockStart(0x0100);
  read->SetBlockSize(64);
  read = Run(std::move(read));
  ASSERT_TRUE(read);
  EXPECT_EQ(Code(read), S_PID0004_OK);
  const Bytes got = Get(read->Data());
  ASSERT_EQ(got.size(), 64u);
  EXPECT_EQ(Bytes(got.begin() + 0x20, got.end()), data);
  EXPECT_EQ(Bytes(got.begin(), got.begin() + 0x20), Bytes(0x20, 0));

  key.FailNext(4);
  auto failed = Ask<TKvPID0004_ReadRKT3CPProgrammingMessage>();
  failed->SetBlockSize(8);
  EXPECT_EQ(Code(Run(std::move(failed))), E_PID0004_RKT3_ERROR_READ_EEPROM);

  EXPECT_EQ(Code(Run(Ask<TKvPID0004_TerminateConnectionMessage>())), S_PID0004_OK);
  EXPECT_EQ(key.Connects.load(), 1);
  EXPECT_EQ(key.Writes.load(), 1);
  EXPECT_EQ(key.Disconnects.load(), 1);
  EXPECT_EQ(key.BadChecksums.load(), 0);
}
