// The communicator base's operations that the families replace, in what the
// base does for a family that does not: mostly a log line, and the record
// transfer, the end-user queue and status, module location, status strings,
// the panel clock, the frame table and the event input.
#include <algorithm>
#include <cstring>
#include <exception>

#include "platform/clock.h"
#include "platform/exception.h"
#include "platform/messages.h"
#include "platform/sysutils.h"
#include "quillon/core/kv_communicator.h"
#include "quillon/core/kv_debug.h"
#include "quillon/core/kv_messages.h"
#include "quillon/core/kv_utils.h"
#include "quillon/core/quillon_instance.h"

namespace quillon {

namespace {

void Logs(const char* operation) { DebugWrite(std::string("TKvCustomCommunicator.") + operation); }

void LogException(const char* where, const std::exception& e) {
  DebugWrite(std::string(where) + ": ** EXCEPTION: " + e.what());
}

uint8_t Sum(const uint8_t* b, int32_t n) {
  uint8_t s = 0;
  for (int32_t i = 0; i < n; ++i) s = uint8_t(s + b[i]);
  return s;
}

int32_t GetLE32(const uint8_t* p) {
  return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

void SetLE32(uint8_t* p, int32_t value) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(uint32_t(value) >> (8 * i));
}

// Moves every 37-byte block that starts where `isStart` holds and ends in the
// 8-bit sum of its first 36 bytes out of the packet into the queue.
void ExtractBlocks(TKvPacket& packet, TKvPacketQueue& queue, const std::function<bool(const uint8_t*)>& isStart) {
  std::vector<uint8_t> bytes(size_t(packet.Size()));
  if (bytes.empty()) return;
  std::memcpy(bytes.data(), packet.Memory(), bytes.size());
  bool changed = false;
  size_t i = 0;
  while (i + 37 <= bytes.size()) {
    const uint8_t* p = bytes.data() + i;
    if (isStart(p) && Sum(p, 36) == p[36]) {
      auto event = std::make_unique<TKvPacket>();
      event->WriteBuffer(p, 37);
      event->SetPosition(0);
      event->ReceivedTime = platform::Now();
      event->LiveEvent = true;
      event->Handled = false;
      queue.Push(std::move(event));
      bytes.erase(bytes.begin() + std::ptrdiff_t(i), bytes.begin() + std::ptrdiff_t(i + 37));
      changed = true;
      continue;
    }
    ++i;
  }
  if (!changed) return;
  packet.SetSize(0);
  if (!bytes.empty()) packet.WriteBuffer(bytes.data(), int32_t(bytes.size()));
  packet.SetPosition(0);
}

}  // namespace

// ---- input and live events ----

void TKvCustomCommunicator::ProcessLiveEventPacket(TKvPacket& packet) {
  Logs("ProcessLiveEventPacket");
  packet.Handled = true;
}

void TKvCustomCommunicator::ExtractEventsFromPacket(TKvPacket& packet, TKvPacketQueue& queue) {
  try {
    const int64_t n = packet.Size();
    const uint8_t* bytes = static_cast<const uint8_t*>(packet.Memory());
    TKvCommand* current = CurrentCommand();
    if (!current) {
      DebugWrite("ExtractEventsFromPacket: CurrentCommand is nil");
    } else if (n >= 2 && Sum(bytes, int32_t(n - 1)) == bytes[n - 1]) {
      uint8_t number = current->Command;
      if (HighNibble(number) != 0) number = HighNibble(number);
      if (number == cmdEventUpload) {
        DebugWrite("ExtractEventsFromPacket: Could be a bufered event upload result");
        return;
      }
      if (number == HighNibble(bytes[0])) {
        DebugWrite("ExtractEventsFromPacket: Single data block, not a live event.");
        return;
      }
    } else {
      DebugWrite("ExtractEventsFromPacket: Invalid checksum, could be a multi-part packet");
    }
    ExtractBlocks(packet, queue, [](const uint8_t* p) { return HighNibble(p[0]) == 14; });
  } catch (const std::exception& e) {
    LogException("TKvCustomCommunicator.ExtractEventsFromPacket", e);
  }
}

void TKvCustomCommunicator::ExtractBroadcastsFromPacket(TKvPacket& packet, TKvPacketQueue& queue) {
  try {
    ExtractBlocks(packet, queue, [](const uint8_t* p) { return HighNibble(p[0]) == 11 && p[1] == 0xFF; });
  } catch (const std::exception& e) {
    LogException("TKvCustomCommunicator.ExtractBroadcastsFromPacket", e);
  }
}

void TKvCustomCommunicator::ProcessPanelByteL1(uint8_t value) {
  if (!FOwner) return;
  const bool candidate = (value >= 0xB0 && value <= 0xB3) || (value >= 0xE0 && value <= 0xE3);
  if (candidate && FLocalNbBytesReceived == 0 && FOwner->ReadyToProcessBusEvents && FOwner->ProcessBusEvents &&
      !FOwner->WaitingForPanelBytes) {
    FOwner->WaitingForPanelBytes = true;
    DebugWriteFmt("Probable BUS event detected: %0.2x, CommunicationStep = %s", int(value),
                  std::string(CommunicationStepToText(FOwner->CommunicationStep()).str()));
  }
}

void TKvCustomCommunicator::DispatchIncomingLiveEvents(const uint8_t* buffer, int32_t count) {
  if (!FOwner || !IsDirectPortCommunication() || buffer == nullptr || count <= 0) return;
  const TProductType t = FOwner->ProductType;
  const bool klx = IsKLXProduct(t);
  if (!klx && t != TProductType::Halvard_Ts) return;
  if (FOwner->CommunicationStep() == TCommunicationSteps::CapturingEventTransmission_1) {
    DebugWrite("DispatchIncomingLiveEvents: already capturing an event transmission");
    return;
  }
  if (PossibleLiveEventDetected) {
    PossibleLiveEventDetected = false;
    BroadcastPending = false;
    if (buffer[0] == 0xFF) {
      FOwner->SetCommunicationStep(TCommunicationSteps::CapturingEventTransmission_1);
      FOwner->WaitingForPanelBytes = true;
    } else {
      DebugWrite("DispatchIncomingLiveEvents: buffered event");
    }
    return;
  }
  ProcessEventBytes(buffer, count, 0, 1, klx ? 2 : 1);
}

void TKvCustomCommunicator::ProcessEventBytes(const uint8_t* bytes, int32_t count, int32_t candidate,
                                              int32_t following, int32_t third) {
  if (FLocalNbBytesReceived > 0 || !FOwner || bytes == nullptr || candidate < 0 || candidate >= count) return;
  const uint8_t c = bytes[candidate];
  const bool broadcast = c >= 0xB0 && c <= 0xB3;
  const bool live = c >= 0xE0 && c <= 0xE3;
  if (!broadcast && !live) return;
  if (broadcast) BroadcastPending = true;
  PossibleLiveEventDetected = false;
  if (count < 2) {
    PossibleLiveEventDetected = true;
    FOwner->WaitingForPanelBytes = true;
    return;
  }
  const bool followingFF = following < count && bytes[following] == 0xFF;
  const bool thirdE = third < count && LowNibble(bytes[third]) == 14;
  if ((followingFF && !BroadcastPending) || (thirdE && BroadcastPending)) {
    if (BroadcastPending) {
      LiveEventFromBroadcast = true;
      BroadcastPending = false;
    }
    ResetInputBufferAndFFFlags();
    FOwner->SetCommunicationStep(TCommunicationSteps::CapturingEventTransmission_1);
    FOwner->WaitingForPanelBytes = true;
    return;
  }
  BroadcastPending = false;
}

bool TKvCustomCommunicator::IsCommandErrorFrame(const uint8_t* bytes) {
  return bytes != nullptr && HighNibble(bytes[0]) == 7 && bytes[1] == 4;
}

std::string TKvCustomCommunicator::GetCommandErrorText(int32_t) { return "Unknown Error"; }

bool TKvCustomCommunicator::ValidGlyphonResultString(const uint8_t* bytes, int32_t count) {
  if (bytes == nullptr || count < 1) return false;
  if (CalcCheckSum(bytes, count) == bytes[count - 1]) {
    DebugWrite("Valid Glyphon result string");
    if (FOwner) FOwner->WaitingForPanelBytes = false;
    return true;
  }
  ++FCheckSumErrorsCounter;
  if (FOwner) FOwner->ChecksumErrorCount = FCheckSumErrorsCounter;
  return false;
}

// ---- operations that only log in the base ----

void TKvCustomCommunicator::ProcessNotRespondingTimer() { Logs("ProcessNotRespondingTimer"); }
int32_t TKvCustomCommunicator::ProcessUploadRecordResult(const uint8_t*) {
  Logs("ProcessUploadRecordResult");
  return 0;
}
int32_t TKvCustomCommunicator::ProcessDownloadRecordResult(const uint8_t*) {
  Logs("ProcessDownloadRecordResult");
  return 0;
}
void TKvCustomCommunicator::NotifyMonitoringStringEx(int32_t index) {
  Post(WM_MonitoringStringEx, platform::WPARAM(index), 0, 0);
}
void TKvCustomCommunicator::PrepareBusActionCommand() { Logs("PrepareBusActionCommand"); }
bool TKvCustomCommunicator::PrepareUploadCommand(int32_t, int32_t) {
  Logs("PrepareUploadCommand");
  return false;
}
void TKvCustomCommunicator::PrepareUploadCommand() { Logs("PrepareUploadCommand"); }
bool TKvCustomCommunicator::PrepareDownloadCommand(int32_t, int32_t) {
  Logs("PrepareDownloadCommand");
  return false;
}
void TKvCustomCommunicator::PrepareDownloadCommand() { Logs("PrepareDownloadCommand"); }
void TKvCustomCommunicator::PrepareOptimizeCommand() { Logs("PrepareOptimizeCommand"); }
void TKvCustomCommunicator::PrepareUnlockCommand() { Logs("PrepareUnlockCommand"); }
void TKvCustomCommunicator::PrepareTransferRecord() {
  auto* c = dynamic_cast<TKvTransferRecordCommand*>(CurrentCommand());
  if (!c) return;
  if (c->Operation == TKvTransferRecordOperations::rcdRecordUpload) PrepareUploadRecord();
  if (c->Operation == TKvTransferRecordOperations::rcdRecordDownload) PrepareDownloadRecord();
}
void TKvCustomCommunicator::PrepareUploadRecord() { Logs("PrepareUploadRecord"); }
void TKvCustomCommunicator::PrepareDownloadRecord() { Logs("PrepareDownloadRecord"); }
void TKvCustomCommunicator::InitRemoteRegistration(int32_t) { Logs("InitRemoteRegistration"); }
void TKvCustomCommunicator::GetRemoteRegistrationDetails(int32_t) { Logs("GetRemoteRegistrationDetails"); }
void TKvCustomCommunicator::LocalUploadEventList() {
  DebugWrite("TKvCustomCommunicator.LocalUploadEventList: BASE CLASS CALL");
}
void TKvCustomCommunicator::ProcessExceptionStep() {
  DebugWrite("TKvCustomCommunicator.ProcessExceptionStep: CommunicationStep = " +
             std::string(FOwner ? CommunicationStepToText(FOwner->CommunicationStep()).str() : ""));
}
void TKvCustomCommunicator::Send_TerminateConnection() { Logs("Send_TerminateConnection"); }
void TKvCustomCommunicator::InterruptEventUploading() {
  throw platform::Exception("Abstract Error: TKvCustomCommunicator.InterruptEventUploading");
}
void TKvCustomCommunicator::GetPanelChangedBlockCounters(int32_t) { Logs("GetPanelChangedBlockCounters"); }
void TKvCustomCommunicator::GetPanelStatus(int32_t) { Logs("GetPanelStatus"); }
void TKvCustomCommunicator::GetModulesNames(int32_t) { Logs("GetModulesNames"); }
void TKvCustomCommunicator::GetModulesSerialNos(int32_t, int32_t) { Logs("GetModulesSerialNos"); }
void TKvCustomCommunicator::Dump() { DebugWrite("TKvCustomCommunicator.Dump"); }
void TKvCustomCommunicator::SetPanelTime(int32_t) { Logs("SetPanelTime"); }
void TKvCustomCommunicator::SetSamePanelTime() { Logs("SetSamePanelTime"); }
void TKvCustomCommunicator::ModemSpeedOptimization(int32_t, int32_t, int32_t) { Logs("ModemSpeedOptimization"); }
void TKvCustomCommunicator::MonitoringArming(const std::array<uint8_t, 8>& commands) {
  for (size_t i = 0; i < commands.size(); ++i)
    DebugWriteFmt("TKvCustomCommunicator.MonitoringArming(PartitionsCommands[%d]: %d", int(i), int(commands[i]));
}
void TKvCustomCommunicator::MonitoringBypass(int32_t) { Logs("MonitoringBypass"); }
void TKvCustomCommunicator::RegisterIPReceiver(int32_t) { Logs("RegisterIPReceiver"); }
void TKvCustomCommunicator::MonitoringPGM(int32_t, uint8_t, uint8_t, uint8_t, int32_t, uint8_t, int32_t) {
  Logs("MonitoringPGM");
}
void TKvCustomCommunicator::MonitoringScenario(uint8_t, uint8_t, uint16_t, int32_t, uint8_t) {
  Logs("MonitoringScenario");
}
void TKvCustomCommunicator::Multiple_PGM_Activation(const std::array<uint8_t, 8>&, uint16_t, uint8_t, uint8_t) {
  Logs("Multiple_PGM_Activation");
}
void TKvCustomCommunicator::Monitoring_GetPGM_Status_On_SIQ2(uint8_t, int32_t, uint8_t) {
  Logs("Monitoring_GetPGM_Status_On_SIQ2");
}
void TKvCustomCommunicator::GetScenarioBlockCounters(uint8_t, int32_t, uint16_t) { Logs("GetScenarioBlockCounters"); }
void TKvCustomCommunicator::UploadEventList(uint8_t* descriptor, uint8_t, int32_t) {
  if (!descriptor) {
    Logs("UploadEventList");
    return;
  }
  DebugWriteFmt("TKvCustomCommunicator.UploadEventList: PermEventNo = %d, TempEventNo = %d, NbBytesPerEvent = %d, "
                "NbBytesPerCompletedEvent = %d, EventsStartAddress = %d",
                GetLE32(descriptor), GetLE32(descriptor + 4), int(descriptor[28]), int(descriptor[29]),
                GetLE32(descriptor + 40));
}
void TKvCustomCommunicator::DownloadLCDMessage(uint8_t, int32_t, uint8_t, const std::string&, uint8_t, uint8_t,
                                               uint8_t) {
  Logs("DownloadLCDMessage");
}
void TKvCustomCommunicator::UnlockSystem(uint8_t, uint16_t) { Logs("UnlockSystem"); }
bool TKvCustomCommunicator::UploadDownload(int32_t, int32_t, TKvBlockList*) {
  Logs("UploadDownload");
  return false;
}
int32_t TKvCustomCommunicator::EUDynamicDataDownload(TEUDynamicDataDownloadCommand*) {
  Logs("EUDynamicDataDownload");
  return 0;
}
void TKvCustomCommunicator::EUCommand(platform::TList*, int32_t) { Logs("EUCommand"); }
void TKvCustomCommunicator::PrepareModuleToReceiveDataInFlash(int32_t, uint8_t, uint8_t, uint8_t, uint16_t, int32_t) {
  Logs("PrepareModuleToReceiveDataInFlash");
}
int32_t TKvCustomCommunicator::MaxModules() {
  DebugWrite("TKvCustomCommunicator.MaxModules = 128");
  return 128;
}
int32_t TKvCustomCommunicator::MonitoringBufferSize() {
  DebugWrite("TKvCustomCommunicator.MonitoringBufferSize = 32");
  return 32;
}
void TKvCustomCommunicator::UpdateModule() { Logs("UpdateModule"); }
bool TKvCustomCommunicator::PanelReset() {
  Logs("PanelReset");
  return false;
}
bool TKvCustomCommunicator::RemoveModules() {
  Logs("RemoveModules");
  return false;
}
bool TKvCustomCommunicator::ScanModules() {
  Logs("ScanModules");
  return false;
}
void TKvCustomCommunicator::GetModuleStatus() { Logs("GetModuleStatus"); }

// ---- small look-ups ----

bool TKvCustomCommunicator::IsHalvardFamilyProduct(TProductType t) {
  return t == TProductType::Halvard_1 || t == TProductType::Halvard_Ts || t == TProductType::Contact_1 ||
         t == TProductType::Glyphon_Module;
}

bool TKvCustomCommunicator::IsKLXProduct(TProductType t) {
  return t == TProductType::Halvard_KLX_72 || t == TProductType::Halvard_KLX_57 || t == TProductType::Halvard_KLX_538;
}

TProductType TKvCustomCommunicator::ProductType() const {
  return FOwner ? FOwner->ProductType : TProductType::Undefined_1;
}

void TKvCustomCommunicator::SetProductType(TProductType type) {
  if (FOwner) FOwner->ProductType = type;
}

uint8_t TKvCustomCommunicator::GetConnectionTypeCode(TKvConnectType type) {
  const bool endUser = EndUserVersion();
  switch (type) {
    case TKvConnectType::ctModem: return endUser ? 8 : 4;
    case TKvConnectType::ctSerial: return endUser ? 5 : 1;
    case TKvConnectType::ctSocket: return endUser ? 6 : 2;
    default: return 0;
  }
}

bool TKvCustomCommunicator::IsSpecialByte(uint8_t b) const { return (b >= 0x50 && b <= 0x6F) || (b >= 0xA0 && b <= 0xBF); }

uint16_t TKvCustomCommunicator::GetProductId() const { return uint16_t(ProductCode * 256 + ProductSubCode); }

bool TKvCustomCommunicator::BufferToStream(const uint8_t* bytes, int32_t count, platform::TStream* stream) {
  if (!stream) return false;
  stream->SetSize(0);
  const int32_t written = (bytes && count > 0) ? int32_t(stream->Write(bytes, count)) : 0;
  stream->SetPosition(0);
  return written == std::max(count, 0);
}

uint8_t TKvCustomCommunicator::GetModuleTypeFromBusAddress(int32_t busAddress) {
  try {
    const size_t entries = std::min<size_t>(size_t(std::max(MaxModules(), 0)),
                                            LocalSerialNoContainer.size() / SerialNoEntrySize);
    for (size_t i = 0; i < entries; ++i) {
      const uint8_t* e = LocalSerialNoContainer.data() + i * SerialNoEntrySize;
      if (e[0] != uint8_t(busAddress)) continue;
      const std::string serial(reinterpret_cast<const char*>(e + 2), std::min<size_t>(e[1], 8));
      const uint8_t family = HexToByte(serial.substr(0, 2));
      DebugWriteFmt("TKvCustomCommunicator.GetModuleTypeFromBusAddress: BusAddress: %d, Familly: %0.2x", busAddress,
                    int(family));
      return family;
    }
  } catch (const std::exception& e) {
    LogException("TKvCustomCommunicator.GetModuleTypeFromBusAddress", e);
  }
  return 0;
}

// ---- events ----

void TKvCustomCommunicator::StartEventUpload(uint16_t eventNumber) {
  DebugWriteFmt("TKvCustomCommunicator.StartEventUpload(%d)", int(eventNumber));
  if (eventNumber != 0) {
    if (EventListInfo) SetLE32(EventListInfo + 64, eventNumber);
    LocalUploadEventList();
  } else {
    Post(WM_EventsCloseForm, 0, 0, 1);
  }
}

void TKvCustomCommunicator::EventsUploadStart(int32_t eventNumber) {
  DebugWriteFmt("TKvCustomCommunicator.EventsUploadStart(%d)", eventNumber);
  StartEventUpload(uint16_t(eventNumber & 0xFFFF));
}

// ---- label broadcast flag ----

void TKvCustomCommunicator::ReadLabelBroadcastFlag() {
  TKvCommandList* list = CommandList();
  if (!list) return;
  auto c = std::make_unique<TKvCommand>();
  c->Command = cmdUpload;
  c->StartAddress = 33009;
  c->NbBytes = 32;
  c->NbSteps = 1;
  c->NbAttempts = 1;
  c->DeviceBuffer = std::span<uint8_t>(LabelBuffer);
  c->FileBuffer = std::span<const uint8_t>(LabelData);
  list->Add(std::move(c));
  CommandListTimer.SetEnabled(true);
}

void TKvCustomCommunicator::WriteLabelBroadcastFlag() {
  TKvCommandList* list = CommandList();
  if (!list) return;
  LabelData[0] = uint8_t(LabelBroadcastFlag & 0x7F);
  auto c = std::make_unique<TKvCommand>();
  c->Command = cmdDownload;
  c->StartAddress = 33009;
  c->NbBytes = 1;
  c->NbSteps = 1;
  c->NbAttempts = 1;
  c->DeviceBuffer = std::span<uint8_t>(LabelBuffer);
  c->FileBuffer = std::span<const uint8_t>(LabelData);
  list->Add(std::move(c));
  CommandListTimer.SetEnabled(true);
}

// ---- status strings ----

void TKvCustomCommunicator::ProcessRAMUploadStatusBlock(int32_t block) {
  try {
    if (block >= 1 && block <= 4) {
      TKvStatusStream* s = PanelStatus.StatusStream.get();
      if (s && s->Size() >= int64_t(block) * 64) {
        const uint8_t* b = static_cast<const uint8_t*>(s->Memory()) + (block - 1) * 64;
        if (uint8_t* t = GetStatusString(2 * block - 1)) std::memcpy(t, b, 32);
        if (uint8_t* t = GetStatusString(2 * block)) std::memcpy(t, b + 32, 32);
      }
    }
    if (block >= 1 && block <= 8) {
      Post(WM_MonitoringString, platform::WPARAM(2 * block - 1), 0, 0);
      Post(WM_MonitoringString, platform::WPARAM(2 * block), 0, 0);
    }
    NotifyMonitoringStringEx(block);
  } catch (const std::exception& e) {
    LogException("TKvCustomCommunicator.ProcessRAMUploadStatusBlock", e);
  }
}

uint8_t* TKvCustomCommunicator::GetStatusString(int32_t index) {
  if (index < 1 || index > 8) return nullptr;
  uint8_t* ref = FStatusTextRefs[size_t(index - 1)];
  return ref ? ref : FStatusTexts[size_t(index - 1)].data();
}

int32_t TKvCustomCommunicator::GetStatusStringEx(int32_t index, platform::TStream* stream) {
  if (!stream) return 0;
  try {
    TKvStatusStream* s = PanelStatus.StatusStream.get();
    const int32_t block = index <= 0 ? 0 : index - 1;
    if (!s || s->Size() < int64_t(block + 1) * 64) return 0;
    const uint8_t* b = static_cast<const uint8_t*>(s->Memory()) + block * 64;
    return int32_t(stream->Write(b, 64));
  } catch (const std::exception& e) {
    LogException("TKvCustomCommunicator.GetStatusStringEx", e);
    return 0;
  }
}

void TKvCustomCommunicator::SetAccountInfo(const TAccountRecord* accountRecord, uint8_t* serialNoContainer) {
  FSerialNoContainer = serialNoContainer;
  if (serialNoContainer && LocalSerialNoContainer.size() >= SerialNoEntrySize)
    std::memcpy(serialNoContainer, LocalSerialNoContainer.data(), SerialNoEntrySize);
  FAccountRecord = accountRecord;
  for (size_t i = 0; i < FStatusTextRefs.size(); ++i) {
    // The host's record is its own memory: the status texts are written there.
    FStatusTextRefs[i] =
        accountRecord ? const_cast<uint8_t*>(accountRecord->Data.data()) + 847 + 32 * i : nullptr;
  }
}

// ---- frame table and counters ----

void TKvCustomCommunicator::ClearFrameTable(uint8_t fill) {
  for (TFrameTableEntry& e : FrameTable) e.Bytes.fill(fill);
}

void TKvCustomCommunicator::GetFrameTableEntry(int32_t index, TFrameRecord* record) {
  if (!record || index < 0 || index >= int32_t(FrameTable.size())) return;
  std::memcpy(record->Bytes, FrameTable[size_t(index)].Bytes.data(), 36);
  record->Value = FrameTable[size_t(index)].Value;
}

void TKvCustomCommunicator::SetFrameTableEntry(int32_t index, const TFrameRecord* record) {
  if (!record || index < 0 || index >= int32_t(FrameTable.size())) return;
  std::memcpy(FrameTable[size_t(index)].Bytes.data(), record->Bytes, 36);
  FrameTable[size_t(index)].Value = record->Value;
}

void TKvCustomCommunicator::GetCounters(int32_t* record3) {
  if (record3) std::copy(Counters.begin(), Counters.end(), record3);
}

// ---- panel clock ----

platform::TDateTime TKvCustomCommunicator::PanelDateTimeToDateTime(const TKvDateTimeRecord* r) {
  if (!r) return 0;
  platform::TDateTime d = 0, t = 0;
  if (r->Year < 1 || r->Year > 9999 || r->Month < 1 || r->Month > 12 || r->Day < 1 || r->Day > 31 || r->Hour > 23 ||
      r->Minute > 59 || r->Second > 59)
    return 0;
  if (!platform::TryEncodeDate(r->Year, r->Month, r->Day, d)) return 0;
  if (!platform::TryEncodeTime(r->Hour, r->Minute, r->Second, 0, t)) return 0;
  return d + t;
}

void TKvCustomCommunicator::AdjustPanelDateTime(const TKvDateTimeRecord* record) {
  try {
    PanelDateTime = PanelDateTimeToDateTime(record);
    PanelTimeOffset = PanelDateTime - platform::Now();
  } catch (const std::exception& e) {
    LogException("TKvCustomCommunicator.AdjustPanelDateTime", e);
  }
}

platform::TDateTime TKvCustomCommunicator::EUGetDateTime() { return platform::Now() + PanelTimeOffset; }

// ---- record transfer and end-user queue ----

int32_t TKvCustomCommunicator::TransferRecords(const TKvTransferRecordInfo* info) {
  try {
    if (!info) return 1;
    if (uint8_t(info->RecordType) >= TransferRecordTypeCount) {
      DebugWrite("TKvCustomCommunicator.TransferRecords: Invalid Record Type");
      return 3;
    }
    const int32_t size = TransferRecordSize(info->RecordType);
    // A type without records, or no records at all, gives nothing to split.
    if (size <= 0 || info->RecordCount <= 0) {
      DebugWrite("TKvCustomCommunicator.TransferRecords: Invalid count");
      return 1;
    }
    const int32_t perCommand = std::max(501 / size, 1);
    const int64_t total = int64_t(size) * info->RecordCount;
    if (total > 512 && (total + 512) / 512 > 127) {
      DebugWrite("TKvCustomCommunicator.TransferRecords: Invalid count");
      return 1;
    }
    TKvCommandList* list = CommandList();
    if (!list) return 1;
    // Enough commands for every record of the range.
    const int32_t commands = (info->RecordCount + perCommand - 1) / perCommand;
    const auto* download = dynamic_cast<const TKvDownloadRecordInfo*>(info);
    int32_t bytesSoFar = 0;
    for (int32_t i = 0; i < commands; ++i) {
      auto c = std::make_unique<TKvTransferRecordCommand>();
      c->ClientTaskID = info->TaskID;
      c->StepNo = c->ClientListStepNo = i + 1;
      c->NbSteps = c->ClientListNbSteps = commands;
      c->ClientCmdSpecifier = info->ClientCmdSpecifier;
      c->Operation = info->Operation;
      c->RecordType = info->RecordType;
      c->RecordNumber = info->FirstRecord + i * perCommand;
      const int32_t rest = info->RecordCount % perCommand;
      c->RecordCount = (i == commands - 1) ? (rest == 0 ? perCommand : rest) : perCommand;
      bytesSoFar += c->RecordCount * size;
      c->ClientNbBytes = bytesSoFar;
      c->ClientNbBytesTotal = int32_t(total);
      c->ClientRecordCount = c->RecordCount;
      c->ClientRecordSize = size;
      if (download && download->Data) {
        const int64_t at = int64_t(i) * perCommand * size;
        if (at < download->Data->Size()) {
          download->Data->SetPosition(at);
          c->RecordStream = std::make_unique<platform::TMemoryStream>();
          // What the data holds of this command's records: a short stream
          // gives a short block, which the family refuses, not zeros.
          std::vector<uint8_t> block(size_t(c->BlockSize()), 0);
          const int32_t got = download->Data->Read(block.data(), int32_t(block.size()));
          if (got > 0) c->RecordStream->WriteBuffer(block.data(), got);
          c->RecordStream->SetPosition(0);
        }
      }
      DebugWriteFmt("Adding command for records from %d to %d, totalizing %d bytes", c->RecordNumber,
                    c->RecordNumber + c->RecordCount, c->RecordCount * size);
      list->Add(std::move(c));
    }
    return 0;
  } catch (const std::exception& e) {
    LogException("TKvCustomCommunicator.TransferRecords", e);
    return 1;
  }
}

int32_t TKvCustomCommunicator::GetTransferedRecords(int32_t, platform::TStream* stream) {
  try {
    if (stream && ReceivedRecords && ReceivedRecords->Size() > 0) {
      stream->WriteBuffer(ReceivedRecords->Memory(), ReceivedRecords->Size());
      std::memset(ReceivedRecords->Memory(), 0, size_t(ReceivedRecords->Size()));
      DebugDumpStream("TKvCustomCommunicator.GetTransferedRecords", stream);
    }
  } catch (const std::exception& e) {
    LogException("TKvCustomCommunicator.GetTransferedRecords", e);
  }
  return 0;
}

int32_t TKvCustomCommunicator::EUCommandQueue(TEUObject* command) {
  if (auto* d = dynamic_cast<TEUDynamicDataDownloadCommand*>(command)) return EUDynamicDataDownload(d);
  if (dynamic_cast<TEUQueryCommandStatus*>(command))
    DebugWrite("EUCommandQueue: TEUQueryCommandStatus");
  else
    DebugWrite("EUCommandQueue: Unsupported command");
  return 0;
}

void TKvCustomCommunicator::EUGetOperationsStatus(int32_t, TEUOperationStatus& status) {
  status = TEUOperationStatus{};
  TKvCommandList* list = CommandList();
  if (list && !list->IsEmpty()) list->GetOperationStatus(status);
}

void TKvCustomCommunicator::EUGetOperationsStatusEx(int32_t, TEUOperationStatusEx& status) {
  status = TEUOperationStatusEx{};
  TKvCommandList* list = CommandList();
  if (list && !list->IsEmpty()) list->GetOperationStatusEx(status);
}

// ---- module location ----

void TKvCustomCommunicator::LocateModule(void* application, int32_t busAddress, const std::string& serialNo,
                                         bool activate) {
  (void)application;  // the instance keeps it as its module application
  const TProductType t = ProductType();
  if (!IsHalvardFamilyProduct(t) && !IsKLXProduct(t)) {
    DebugWrite("This command is not supported for that panel");
    return;
  }
  DebugWriteFmt("* BusAddress   = %d", busAddress);
  DebugWrite(std::string("* Activate     = ") + (activate ? "True" : "False"));
  DebugWrite("* SerialNo     = " + serialNo);
  LocateString.fill(0);
  for (size_t i = 0; i < 4; ++i) {
    const size_t at = 2 * i;  // characters 1-2, 3-4, 5-6, 7-8
    LocateString[i] = at + 2 <= serialNo.size() ? HexToByte(serialNo.substr(at, 2)) : 0;
  }
  TEUCommandRecord r{};
  InitEUCommandRecord(r);
  r.Operation = 3;
  r.Kind = EUKindLocateModule;
  r.BusAddress = uint8_t(busAddress);
  r.Block = 16;
  r.StartAddress = activate ? 256 : 512;
  r.NbBytes = 16;
  if (FLocateStringRef == 0) FLocateStringRef = RegisterCallerBuffer(std::span<uint8_t>(LocateString));
  r.DataIn = r.DataOut = FLocateStringRef;
  r.Task = EUTaskLocateModule;
  platform::TList list;
  list.Add(&r);
  EUCommand(&list, 0);
}

void TKvCustomCommunicator::LocateGlyphonModule(void*, int32_t busAddress) {
  DebugWriteFmt("* BusAddress   = %d", busAddress);
  EUData.fill(0);
  TEUCommandRecord r{};
  InitEUCommandRecord(r);
  r.Operation = 3;
  r.Kind = EUKindLocateModule;
  r.BusAddress = uint8_t(busAddress);
  r.Block = 16;
  r.StartAddress = 0;
  r.NbBytes = 16;
  if (FEUDataRef == 0) FEUDataRef = RegisterCallerBuffer(std::span<uint8_t>(EUData));
  r.DataIn = r.DataOut = FEUDataRef;
  platform::TList list;
  list.Add(&r);
  EUCommand(&list, 0);
}

}  // namespace quillon
