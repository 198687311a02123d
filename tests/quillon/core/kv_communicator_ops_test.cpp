// What the communicator base does where a family does not: the record
// transfer split, event extraction from received blocks, the live-event
// decision, the answer checks, status strings, the panel clock and the small
// look-ups.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "minimal_communicator.h"
#include "platform/clock.h"
#include "platform/messages.h"
#include "quillon/core/kv_thread.h"
#include "quillon/core/quillon_instance.h"

using namespace quillon;
using S = TCommunicationSteps;

namespace {

class Ops : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::EnsureMessageQueue();
    CreateSynchronizerWindow();
    Q = std::make_unique<TQuillon>(1);
    C = Q->CreateCommunicator<test::TMinimalCommunicator>();
    C->Initialize(std::vector<uint8_t>(37, 0), Q->QuillonPort(), nullptr, true, false, nullptr);
  }
  void TearDown() override {
    Q.reset();
    DestroySynchronizerWindow();
  }
  std::vector<TKvTransferRecordCommand*> Commands() {
    std::vector<TKvTransferRecordCommand*> v;
    TKvCommandList* l = C->CommandList();
    for (int32_t i = 0; i < l->Count(); ++i) v.push_back(dynamic_cast<TKvTransferRecordCommand*>(l->GetItem(i)));
    return v;
  }
  static std::vector<uint8_t> Event(uint8_t first) {
    std::vector<uint8_t> e(37, 0);
    e[0] = first;
    e[1] = 0xFF;
    e[7] = 0x31;
    for (size_t i = 0; i < 36; ++i) e[36] = uint8_t(e[36] + e[i]);
    return e;
  }
  std::unique_ptr<TQuillon> Q;
  test::TMinimalCommunicator* C = nullptr;
};

}  // namespace

TEST_F(Ops, ThirtyTwoUsersGiveTwoCommands) {
  TKvTransferRecordInfo info;
  info.TaskID = 17;
  info.Operation = TKvTransferRecordOperations::rcdRecordUpload;
  info.RecordType = TKvTransferRecordTypes::recUserRecord;
  info.FirstRecord = 100;
  info.RecordCount = 32;
  info.ClientCmdSpecifier = 4;
  ASSERT_EQ(C->TransferRecords(&info), 0);
  const auto c = Commands();
  ASSERT_EQ(c.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    ASSERT_NE(c[i], nullptr);
    EXPECT_EQ(c[i]->RecordCount, 16);
    EXPECT_EQ(c[i]->RecordNumber, 100 + int(i) * 16);
    EXPECT_EQ(c[i]->StepNo, int(i) + 1);
    EXPECT_EQ(c[i]->ClientListStepNo, int(i) + 1);
    EXPECT_EQ(c[i]->NbSteps, 2);
    EXPECT_EQ(c[i]->ClientListNbSteps, 2);
    EXPECT_EQ(c[i]->ClientTaskID, 17);
    EXPECT_EQ(c[i]->ClientCmdSpecifier, 4);
    EXPECT_EQ(c[i]->ClientNbBytesTotal, 960);
  }
  EXPECT_EQ(c[0]->ClientNbBytes, 480);
  EXPECT_EQ(c[1]->ClientNbBytes, 960);
}

TEST_F(Ops, TransferSplitsCoverEveryRecord) {
  struct Case {
    TKvTransferRecordTypes Type;
    int32_t Count;
    std::vector<int32_t> Expected;  // records per command
  };
  const Case cases[] = {
      {TKvTransferRecordTypes::recZoneRecord, 10, {10}},
      // 19 zones a command (501 / 26): the byte rule alone would give 2 commands
      // for 60 zones (1560 bytes) and drop 22 of them.
      {TKvTransferRecordTypes::recZoneRecord, 60, {19, 19, 19, 3}},
      {TKvTransferRecordTypes::recUserRecord, 16, {16}},
      {TKvTransferRecordTypes::recPartialModuleTable, 300, {250, 50}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.Count);
    C->CommandList()->Clear();
    TKvTransferRecordInfo info;
    info.RecordType = k.Type;
    info.RecordCount = k.Count;
    ASSERT_EQ(C->TransferRecords(&info), 0);
    const auto c = Commands();
    ASSERT_EQ(c.size(), k.Expected.size());
    int32_t total = 0;
    for (size_t i = 0; i < c.size(); ++i) {
      EXPECT_EQ(c[i]->RecordCount, k.Expected[i]);
      EXPECT_EQ(c[i]->RecordNumber, total);
      total += c[i]->RecordCount;
    }
    EXPECT_EQ(total, k.Count);
    EXPECT_EQ(c.back()->ClientNbBytes, k.Count * TransferRecordSize(k.Type));
  }
}

TEST_F(Ops, TransferRefusals) {
  TKvTransferRecordInfo info;
  info.RecordType = TKvTransferRecordTypes::recNothing;  // record size 0
  info.RecordCount = 5;
  EXPECT_EQ(C->TransferRecords(&info), 1);
  info.RecordType = TKvTransferRecordTypes(9);
  EXPECT_EQ(C->TransferRecords(&info), 3);
  info.RecordType = TKvTransferRecordTypes::recZoneRecord;
  info.RecordCount = 0;
  EXPECT_EQ(C->TransferRecords(&info), 1);
  info.RecordType = TKvTransferRecordTypes::recRBusModuleTable;
  info.RecordCount = 65024 / 16;  // 65024 bytes
  EXPECT_EQ(C->TransferRecords(&info), 1);
  info.RecordCount = 65024 / 16 - 32;  // 64512 bytes
  EXPECT_EQ(C->TransferRecords(&info), 0);
  EXPECT_EQ(C->TransferRecords(nullptr), 1);
  EXPECT_TRUE(Commands().size() > 100u);
}

TEST_F(Ops, DownloadRecordsCarryTheirBytes) {
  TKvDownloadRecordInfo info;
  info.Operation = TKvTransferRecordOperations::rcdRecordDownload;
  info.RecordType = TKvTransferRecordTypes::recDoorRecord;  // 21 bytes, 23 a command
  info.RecordCount = 30;
  std::vector<uint8_t> data(30 * 21);
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i);
  info.Data->WriteBuffer(data.data(), int64_t(data.size()));
  ASSERT_EQ(C->TransferRecords(&info), 0);
  const auto c = Commands();
  ASSERT_EQ(c.size(), 2u);
  ASSERT_TRUE(c[1]->RecordStream);
  EXPECT_EQ(c[1]->RecordStream->Size(), 7 * 21);
  EXPECT_EQ(static_cast<const uint8_t*>(c[1]->RecordStream->Memory())[0], uint8_t(23 * 21));
}

TEST_F(Ops, TwoEventBlocksBecomeTwoPackets) {
  TKvPacket block;
  const auto a = Event(0xE2), b = Event(0xE3);
  block.WriteBuffer(a.data(), 37);
  block.WriteBuffer(b.data(), 37);
  TKvPacketQueue queue;
  C->ExtractEventsFromPacket(block, queue);
  EXPECT_EQ(block.Size(), 0);
  ASSERT_EQ(queue.Count(), 2);
  auto first = queue.Pop();
  auto second = queue.Pop();
  EXPECT_TRUE(first->LiveEvent);
  EXPECT_FALSE(first->Handled);
  EXPECT_EQ(static_cast<const uint8_t*>(first->Memory())[0], 0xE2);
  EXPECT_EQ(static_cast<const uint8_t*>(second->Memory())[0], 0xE3);

  // An answer between them stays in its order; a wrong sum makes no event.
  TKvPacket mixed;
  auto bad = Event(0xE2);
  bad[36] ^= 1;
  const uint8_t answer[3] = {0x51, 0x52, 0x53};
  mixed.WriteBuffer(answer, 2);
  mixed.WriteBuffer(a.data(), 37);
  mixed.WriteBuffer(answer + 2, 1);
  mixed.WriteBuffer(bad.data(), 37);
  C->ExtractEventsFromPacket(mixed, queue);
  ASSERT_EQ(queue.Count(), 1);
  ASSERT_EQ(mixed.Size(), 3 + 37);
  const uint8_t* m = static_cast<const uint8_t*>(mixed.Memory());
  EXPECT_EQ(m[0], 0x51);
  EXPECT_EQ(m[1], 0x52);
  EXPECT_EQ(m[2], 0x53);
}

TEST_F(Ops, EventUploadAnswerIsLeftAlone) {
  auto cmd = std::make_unique<TKvCommand>();
  cmd->Command = cmdEventUpload;
  TKvCommand* raw = cmd.get();
  C->CommandList()->Add(std::move(cmd));
  C->SetCurrentCommand(raw);
  TKvPacket block;
  const auto e = Event(0xE1);
  block.WriteBuffer(e.data(), 37);  // its own overall sum holds
  TKvPacketQueue queue;
  C->ExtractEventsFromPacket(block, queue);
  EXPECT_EQ(queue.Count(), 0);
  EXPECT_EQ(block.Size(), 37);
}

TEST_F(Ops, BroadcastsAreTakenOut) {
  TKvPacket block;
  auto b = Event(0xB2);
  block.WriteBuffer(b.data(), 37);
  TKvPacketQueue queue;
  C->ExtractBroadcastsFromPacket(block, queue);
  EXPECT_EQ(queue.Count(), 1);
  EXPECT_EQ(block.Size(), 0);
}

TEST_F(Ops, LiveEventDecision) {
  Q->Params()->ConnectType = TKvConnectType::ctSerial;
  Q->ProductType = TProductType::Halvard_KLX_538;
  Q->SetCommunicationStep(S::Idle_1);
  const uint8_t one[1] = {0xE1};
  C->DispatchIncomingLiveEvents(one, 1);
  EXPECT_TRUE(C->PossibleLiveEventDetected);
  EXPECT_TRUE(Q->WaitingForPanelBytes);
  const uint8_t ff[2] = {0xFF, 0x00};
  C->DispatchIncomingLiveEvents(ff, 2);
  EXPECT_EQ(Q->CommunicationStep(), S::CapturingEventTransmission_1);

  Q->SetCommunicationStep(S::Idle_1);
  C->DispatchIncomingLiveEvents(one, 1);
  const uint8_t other[2] = {0x12, 0x00};
  C->DispatchIncomingLiveEvents(other, 2);
  EXPECT_EQ(Q->CommunicationStep(), S::Idle_1);

  // A broadcast announcing a live event: the KLX types look at index 2.
  const uint8_t broadcast[3] = {0xB2, 0x00, 0x4E};
  C->DispatchIncomingLiveEvents(broadcast, 3);
  EXPECT_TRUE(C->LiveEventFromBroadcast);
  EXPECT_EQ(Q->CommunicationStep(), S::CapturingEventTransmission_1);

  // Another family: nothing.
  Q->SetCommunicationStep(S::Idle_1);
  Q->ProductType = TProductType::Lumora_1;
  C->DispatchIncomingLiveEvents(ff, 2);
  C->DispatchIncomingLiveEvents(one, 1);
  EXPECT_FALSE(C->PossibleLiveEventDetected);
}

TEST_F(Ops, ProbableBusEvent) {
  Q->ReadyToProcessBusEvents = Q->ProcessBusEvents = true;
  Q->WaitingForPanelBytes = false;
  C->InputBuffer[0] = 1;
  C->ProcessPanelByte(0x33);  // one answer byte collected
  C->ProcessPanelByteL1(0xE0);
  EXPECT_FALSE(Q->WaitingForPanelBytes);
  C->ResetInputBuffer();
  C->ProcessPanelByteL1(0xE0);
  EXPECT_TRUE(Q->WaitingForPanelBytes);
}

TEST_F(Ops, AnswerChecks) {
  const uint8_t err[2] = {0x72, 0x04}, ok[2] = {0x72, 0x05};
  EXPECT_TRUE(C->IsCommandErrorFrame(err));
  EXPECT_FALSE(C->IsCommandErrorFrame(ok));
  EXPECT_EQ(C->GetCommandErrorText(3), "Unknown Error");
  Q->Params()->ConnectType = TKvConnectType::ctSerial;
  uint8_t glyphon[4] = {6, 1, 2, 9};
  Q->WaitingForPanelBytes = true;
  EXPECT_TRUE(C->ValidGlyphonResultString(glyphon, 4));
  EXPECT_FALSE(Q->WaitingForPanelBytes);
  glyphon[3] = 8;
  EXPECT_FALSE(C->ValidGlyphonResultString(glyphon, 4));
  EXPECT_EQ(C->CheckSumErrorsCounter(), 1);
  EXPECT_EQ(Q->ChecksumErrorCount, 1);
}

TEST_F(Ops, SmallLookups) {
  Q->Params()->EndUserVersion = false;
  EXPECT_EQ(C->GetConnectionTypeCode(TKvConnectType::ctModem), 4);
  EXPECT_EQ(C->GetConnectionTypeCode(TKvConnectType::ctSerial), 1);
  EXPECT_EQ(C->GetConnectionTypeCode(TKvConnectType::ctSocket), 2);
  EXPECT_EQ(C->GetConnectionTypeCode(TKvConnectType::ctUDPSocket), 0);
  Q->Params()->EndUserVersion = true;
  EXPECT_EQ(C->GetConnectionTypeCode(TKvConnectType::ctModem), 8);
  EXPECT_EQ(C->GetConnectionTypeCode(TKvConnectType::ctSocket), 6);
  EXPECT_TRUE(C->IsSpecialByte(0x50));
  EXPECT_TRUE(C->IsSpecialByte(0xBF));
  EXPECT_FALSE(C->IsSpecialByte(0x70));
  EXPECT_EQ(C->GetStatusString(0), nullptr);
  EXPECT_EQ(C->GetStatusString(9), nullptr);
  ASSERT_NE(C->GetStatusString(1), nullptr);
  // After SetAccountInfo the texts live in the host's record.
  TAccountRecord account;
  C->SetAccountInfo(&account, nullptr);
  EXPECT_EQ(C->GetStatusString(2), account.Data.data() + 847 + 32);
  TKvCustomCommunicator::TFrameRecord r{};
  r.Bytes[0] = 9;
  r.Value = 0x1234;
  C->SetFrameTableEntry(99, &r);
  TKvCustomCommunicator::TFrameRecord back{};
  C->GetFrameTableEntry(99, &back);
  EXPECT_EQ(back.Bytes[0], 9);
  EXPECT_EQ(back.Value, 0x1234);
  C->GetFrameTableEntry(100, &back);  // ignored
  EXPECT_THROW(C->InterruptEventUploading(), std::exception);
}

TEST_F(Ops, PanelClock) {
  TKvDateTimeRecord r{2024, 2, 29, 23, 59, 59};
  EXPECT_NE(C->PanelDateTimeToDateTime(&r), 0);
  TKvDateTimeRecord month{2024, 13, 1, 0, 0, 0};
  TKvDateTimeRecord second{2024, 1, 1, 0, 0, 60};
  TKvDateTimeRecord day{2023, 2, 29, 0, 0, 0};
  EXPECT_EQ(C->PanelDateTimeToDateTime(&month), 0);
  EXPECT_EQ(C->PanelDateTimeToDateTime(&second), 0);
  EXPECT_EQ(C->PanelDateTimeToDateTime(&day), 0);
  EXPECT_EQ(C->PanelDateTimeToDateTime(nullptr), 0);
  // A panel one day ahead.
  uint16_t y, m, d;
  platform::DecodeDate(platform::Now() + 1, y, m, d);
  TKvDateTimeRecord ahead{y, m, d, 12, 0, 0};
  C->AdjustPanelDateTime(&ahead);
  EXPECT_NEAR(C->EUGetDateTime() - C->PanelDateTime, platform::Now() - platform::Now(), 1.0 / 86400 * 5);
}

TEST_F(Ops, LocateModuleOnlyForHalvardAndKLX) {
  Q->ProductType = TProductType::Lumora_1;
  C->LocateModule(nullptr, 3, "0A1B2C3D", true);
  EXPECT_EQ(C->LocateString[0], 0);
  Q->ProductType = TProductType::Halvard_KLX_57;
  C->LocateModule(nullptr, 3, "0A1B2C3D", true);
  EXPECT_EQ(C->LocateString[0], 0x0A);
  EXPECT_EQ(C->LocateString[3], 0x3D);
}

TEST_F(Ops, LabelFlagCommands) {
  C->LabelBroadcastFlag = 0x85;
  C->ReadLabelBroadcastFlag();
  C->WriteLabelBroadcastFlag();
  TKvCommandList* l = C->CommandList();
  ASSERT_EQ(l->Count(), 2);
  EXPECT_EQ(l->GetItem(0)->Command, cmdUpload);
  EXPECT_EQ(l->GetItem(0)->StartAddress, 33009);
  EXPECT_EQ(l->GetItem(0)->NbBytes, 32);
  EXPECT_EQ(l->GetItem(1)->Command, cmdDownload);
  EXPECT_EQ(l->GetItem(1)->NbBytes, 1);
  EXPECT_EQ(C->LabelData[0], 0x05);
  EXPECT_TRUE(C->CommandListTimer.Enabled());
}

TEST_F(Ops, ModuleTypeAndStatusBlocks) {
  // Entry 3 of the container: bus address 12, serial "3A001234".
  uint8_t* e = C->LocalSerialNoContainer.data() + 3 * TKvCustomCommunicator::SerialNoEntrySize;
  e[0] = 12;
  e[1] = 8;
  std::memcpy(e + 2, "3A001234", 8);
  EXPECT_EQ(C->GetModuleTypeFromBusAddress(12), 0x3A);
  EXPECT_EQ(C->GetModuleTypeFromBusAddress(77), 0);
  // Status block 2 fills texts 3 and 4.
  C->PanelStatus.Initialize(1, 4, 64);
  uint8_t* block = static_cast<uint8_t*>(C->PanelStatus.StatusStream->Memory()) + 64;
  block[0] = 'A';
  block[32] = 'B';
  C->ProcessRAMUploadStatusBlock(2);
  EXPECT_EQ(C->GetStatusString(3)[0], 'A');
  EXPECT_EQ(C->GetStatusString(4)[0], 'B');
  platform::TMemoryStream out;
  EXPECT_EQ(C->GetStatusStringEx(2, &out), 64);
  EXPECT_EQ(static_cast<const uint8_t*>(out.Memory())[0], 'A');
  EXPECT_EQ(C->GetStatusStringEx(2, nullptr), 0);
}

TEST_F(Ops, ReceivedRecordsAreHandedOverOnce) {
  const uint8_t r[3] = {1, 2, 3};
  C->ReceivedRecords->WriteBuffer(r, 3);
  platform::TMemoryStream out;
  EXPECT_EQ(C->GetTransferedRecords(0, &out), 0);
  EXPECT_EQ(out.Size(), 3);
  EXPECT_EQ(C->ReceivedRecords->Size(), 3);
  EXPECT_EQ(static_cast<const uint8_t*>(C->ReceivedRecords->Memory())[2], 0);
  TEUQueryCommandStatus query;
  EXPECT_EQ(C->EUCommandQueue(&query), 0);
  TEUOperationStatus s{};
  s.Operation = 9;
  C->EUGetOperationsStatus(-1, s);
  EXPECT_EQ(s.Operation, 0);
}

// The periodic uploads by connection: on a socket each waits for its delay
// since the last upload; on a serial line the counters follow the force flag
// and the status is always due.
TEST_F(Ops, PeriodicUploadChecksFollowTheConnectionAndTheirDelays) {
  TKvConnectParams& p = Q->QuillonPort()->Parameters();
  p.ChangeBlockCounterDelay = 500;
  p.PanelStatusDelay = 700;
  const uint32_t now = platform::GetTickCount();
  struct TCase {
    TKvConnectType Type;
    bool Forced;
    uint32_t AgoMs;  // since both last uploads
    bool Counters, Status;
  };
  for (const TCase& c : {TCase{TKvConnectType::ctSerial, false, 0, false, true},
                         TCase{TKvConnectType::ctSerial, true, 0, true, true},
                         TCase{TKvConnectType::ctModem, true, 0, true, true},
                         TCase{TKvConnectType::ctSocket, true, 100, false, false},
                         TCase{TKvConnectType::ctSocket, true, 600, true, false},
                         TCase{TKvConnectType::ctSocket, false, 600, false, false},
                         TCase{TKvConnectType::ctUDPSocket, true, 800, true, true},
                         TCase{TKvConnectType::ctUDPSocket, false, 800, false, true}}) {
    SCOPED_TRACE(std::to_string(int(c.Type)) + " " + std::to_string(c.AgoMs));
    p.ConnectType = c.Type;
    C->ForceUploadChangedBlockCountersFlag = c.Forced;
    C->LastBlockCountersTick = C->LastPanelStatusTick = now - c.AgoMs;
    EXPECT_EQ(C->ShouldTriggerUploadChangeBlockCounters(), c.Counters);
    EXPECT_EQ(C->ShouldTriggerPanelStatus(), c.Status);
  }
  // Initialising the variables starts both delays afresh.
  p.ConnectType = TKvConnectType::ctSocket;
  C->ForceUploadChangedBlockCountersFlag = true;
  C->LastBlockCountersTick = C->LastPanelStatusTick = now - 10000;
  C->InitVariables();
  EXPECT_FALSE(C->ShouldTriggerPanelStatus());
}

TEST_F(Ops, LastStepOfATask) {
  EXPECT_FALSE(C->IsLastStepOfTask());  // no current command
  C->CommandList()->Add(std::make_unique<TKvCommand>());
  TKvCommand& c = *C->CommandList()->First();
  C->SetCurrentCommand(&c);
  struct TCase {
    int32_t Task, Step, Steps;
    bool Last;
  };
  for (const TCase& t : {TCase{0, 1, 1, false}, TCase{5, 1, 3, false}, TCase{5, 3, 3, true}, TCase{-2, 2, 2, true}}) {
    c.ClientTaskID = t.Task;
    c.StepNo = t.Step;
    c.NbSteps = t.Steps;
    EXPECT_EQ(C->IsLastStepOfTask(), t.Last) << t.Task << " " << t.Step << "/" << t.Steps;
  }
}
