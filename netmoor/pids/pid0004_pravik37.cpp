// The fixed-block commands of the 37-byte legacy handler and the reading of
// their answers.
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "netmoor/core/debug_log.h"
#include "netmoor/core/result_codes.h"
#include "netmoor/pids/family_handler.h"
#include "netmoor/pids/pid0004_blocks.h"
#include "netmoor/pids/pid0004_pravik.h"
#include "platform/hresult.h"

namespace netmoor {

namespace {

constexpr uint32_t kTrace = FamilyTrace(0x0004);
// The record transfer's answer: data from byte 10 to the checksum.
constexpr int32_t kRecordDataAt = 10;
// A read answer: 32 data bytes from byte 4.
constexpr int32_t kReadDataAt = 4;
constexpr int32_t kReadDataSize = 32;

using namespace pid0004;

void AppendData(std::vector<uint8_t>& c, TKvCustomMessage* m) {
  if (TKvMemoryStream* d = DataOf(m)) pid0004::Append(c, *d);
}

bool PreemptiveRead(TKvCustomMessage* m) {
  return As<TKvPID0004_WriteCPProgrammingMessage>(m) && (m->FlowOptions() & FlowOpt(moPreemptiveRead));
}

}  // namespace

// ---- Commands -----------------------------------------------------------------------------------

uint32_t TPID0004_Pravik37::PutBlock(const std::vector<uint8_t>& fields, int32_t length, int32_t expectedLength,
                                     int32_t expectedCommand) {
  // Fields that reach the checksum's byte get a longer block: none is lost.
  const size_t size = std::max<size_t>(static_cast<size_t>(length), fields.size() + 1);
  TKvMemoryStream& w = *FWorkStream;
  w.Clear();
  w.SetSize(static_cast<int64_t>(size));
  std::memset(w.Memory(), 0, size);
  if (!fields.empty()) std::memcpy(w.Memory(), fields.data(), fields.size());
  return FinishCommand(expectedLength, expectedCommand);
}

uint32_t TPID0004_Pravik37::Prepare_Command(TKvCustomMessage* message, bool& built) {
  built = true;
  TKvCustomMessage* m = message;
  if (As<TKvPID0004_SetPanelTimeMessage>(m)) return Prepare_SetPanelTime(m);
  if (As<TKvPID0004_TQLWAreaControlMessage>(m) || As<TKvPID0004_NKRControlMessage>(m) ||
      As<TKvPID0004_Control_OnePGMSingleModuleMessage>(m) || As<TKvPID0004_Control_OneZone_Message>(m) ||
      As<TKvPID0004_BusActionMessage>(m))
    return Prepare_Control(m);
  if (As<TKvPID0004_ReadCPProgrammingMessage>(m) || As<TKvPID0004_MonitoringMessage>(m))
    return Prepare_ReadCPProgramming(m);
  if (As<TKvPID0004_WriteCPProgrammingMessage>(m)) return Prepare_WriteCPProgramming(m);
  if (As<TKvPID0004_TerminateConnectionMessage>(m)) return Prepare_TerminateConnection(FWorkStream.get(), m);
  if (As<TKvPID0004_SaveEventPointerMessage>(m)) return Prepare_SaveEventPointer(m);
  if (As<TKvPID0004_RecordTransferMessage>(m)) return Prepare_RecordTransfer(m);
  if (As<TKvPID0004_BufferedEventsMessage>(m)) return Prepare_ReadCPProgramming(m);
  if (As<TKvPID0004_SpecialAction>(m)) return Prepare_SpecialAction(m);
  built = false;
  return E_CN_STACK_INVALID_COMMAND;
}

uint32_t TPID0004_Pravik37::Prepare_SetPanelTime(TKvCustomMessage* message) {
  auto* t = As<TKvPID0004_SetPanelTimeMessage>(message);
  if (!t) return E_CN_STACK_INVALID_COMMAND;
  const uint32_t r = PutBlock({0x30, 0, 0, 0, static_cast<uint8_t>(t->Year() / 100),
                               static_cast<uint8_t>(t->Year() % 100), t->Month(), t->Day(), t->Hour(), t->Minute()},
                              kPID0004CommandSize, ShortLength(), 0x30);
  return Ok(r) ? platform::S_OK : r;
}

uint32_t TPID0004_Pravik37::Prepare_Control(TKvCustomMessage* message) {
  std::vector<uint8_t> c;
  if (auto* a = As<TKvPID0004_TQLWAreaControlMessage>(message)) {
    c = {0x40, 0, a->Command(), a->Area()};
  } else if (auto* k = As<TKvPID0004_NKRControlMessage>(message)) {
    c = {0x40, 0, k->Command(), k->NKRNo()};
    if (!fOverModem) {
      // The session's source, low byte first.
      const uint32_t source = static_cast<uint32_t>(fCOMSession->SourceID());
      c.resize(36, 0);
      c[33] = static_cast<uint8_t>(source);
      c[34] = static_cast<uint8_t>(source >> 8);
      c[35] = static_cast<uint8_t>(source >> 16);
    }
  } else if (auto* g = As<TKvPID0004_Control_OnePGMSingleModuleMessage>(message)) {
    c = {0x40, 0, g->Status(), Lo(static_cast<uint32_t>(g->PGMNo()))};
  } else if (auto* z = As<TKvPID0004_Control_OneZone_Message>(message)) {
    c = {0x40, 0, z->Action(), z->ZoneNo()};
  } else if (auto* b = As<TKvPID0004_BusActionMessage>(message)) {
    c = {0x40, 0, b->BusAction()};
  } else {
    return E_CN_STACK_INVALID_COMMAND;
  }
  const uint32_t r = PutBlock(c, ShortLength(), ShortLength(), 0x40);
  return Ok(r) ? platform::S_OK : r;
}

uint32_t TPID0004_Pravik37::Prepare_ReadCPProgramming(TKvCustomMessage* message) {
  std::vector<uint8_t> c;
  if (auto* r = As<TKvPID0004_ReadCPProgrammingMessage>(message)) {
    // Two address bytes: a block beyond them would be read at another address.
    if (r->BlockStart() > 0xFFFF) return E_CN_PACK_FAIL;
    c = {0x50, 0, Hi(r->BlockStart()), Lo(r->BlockStart())};
  } else if (auto* w = As<TKvPID0004_WriteCPProgrammingMessage>(message)) {
    if (w->BlockStart() > 0xFFFF) return E_CN_PACK_FAIL;
    c = {0x50, 0, Hi(w->BlockStart()), Lo(w->BlockStart())};
  } else if (auto* mon = As<TKvPID0004_MonitoringMessage>(message)) {
    c = {0x50, 0, 0x80, Lo(mon->BlockNo())};
  } else if (auto* e = As<TKvPID0004_BufferedEventsMessage>(message)) {
    c = {0x50, 0, Hi(e->StartAt()), Lo(e->StartAt())};
  } else {
    return E_CN_STACK_INVALID_COMMAND;
  }
  const uint32_t r = PutBlock(c, ShortLength(), kPID0004CommandSize, 0x50);
  return Ok(r) ? platform::S_OK : r;
}

uint32_t TPID0004_Pravik37::Prepare_WriteCPProgramming(TKvCustomMessage* message) {
  auto* w = As<TKvPID0004_WriteCPProgrammingMessage>(message);
  if (!w) return E_CN_STACK_INVALID_COMMAND;
  if (w->BlockStart() < w->FirstWritableAddress()) return E_PID0004_ERROR_WRITEPROTECTED;
  const int64_t n = DataSize(w);
  if (n == 0) return E_CN_PACK_FAIL;
  if (n > kPID0004MaxWriteData) return E_PID0004_ERROR_WRITEEXCEEDEDBLOCKSIZE;
  // Two address bytes: a block beyond them would be written at another address.
  if (w->BlockStart() > 0xFFFF) return E_CN_PACK_FAIL;
  if (w->FlowOptions() & FlowOpt(moPreemptiveRead)) {
    if (w->PreemptiveStep() == 0) return Prepare_ReadCPProgramming(w);
    if (w->PreemptiveStep() != 1) return E_CN_PACK_FAIL;
  }
  std::vector<uint8_t> c = {0x60, 0, Hi(w->BlockStart()), Lo(w->BlockStart())};
  AppendData(c, w);
  const uint32_t r = PutBlock(c, static_cast<int32_t>(c.size() + 1), ShortLength(), 0x60);
  return Ok(r) ? platform::S_OK : r;
}

uint32_t TPID0004_Pravik37::Prepare_SaveEventPointer(TKvCustomMessage* message) {
  auto* e = As<TKvPID0004_SaveEventPointerMessage>(message);
  if (!e) return E_CN_STACK_INVALID_COMMAND;
  return PutBlock({0x80, 0x07, 0, 0, Hi(e->NextEventNo()), Lo(e->NextEventNo())}, ShortLength(), 7, 0x80);
}

uint32_t TPID0004_Pravik37::Prepare_RecordTransfer(TKvCustomMessage* message) {
  auto* rt = As<TKvPID0004_RecordTransferMessage>(message);
  if (!rt) return E_CN_STACK_INVALID_COMMAND;
  std::vector<uint8_t> c = {0xC8, 0, 0, rt->Action(), Hi(rt->RecordType()), Lo(rt->RecordType()),
                            Hi(rt->RecordNo()), Lo(rt->RecordNo()), Hi(rt->RecordCount()), Lo(rt->RecordCount())};
  if (rt->Action() == 4) AppendData(c, rt);
  // Bytes 1-2 give the block's length (37 unless the data needs more).
  const size_t size = std::max<size_t>(kPID0004CommandSize, c.size() + 1);
  if (size > 0xFFFF) return E_CN_PACK_FAIL;
  c[1] = Hi(static_cast<uint32_t>(size));
  c[2] = Lo(static_cast<uint32_t>(size));
  return PutBlock(c, kPID0004CommandSize, kPID0004CommandSize, 0xC0);
}

uint32_t TPID0004_Pravik37::Prepare_SpecialAction(TKvCustomMessage* message) {
  if (As<TKvPID0004_UpdateBusKeypadZoneMessage>(message))
    return PutBlock({0x90, 0, 0x02, 0, 0xFF, 0xFF}, kPID0004CommandSize, ShortLength(), 0x90);
  auto* a = As<TKvPID0004_SpecialAction>(message);
  if (!a) return E_CN_STACK_INVALID_COMMAND;
  // One bit per bus address in bytes 4 (0-7) and 5 (8-15); no bit names a higher one.
  if (a->BusAddress() > 15) return E_PID0004_ERROR_INVALIDBUSADDRESS;
  std::vector<uint8_t> c = {0x90, 0, a->Action(), 0, 0, 0};
  c[a->BusAddress() < 8 ? 4 : 5] = static_cast<uint8_t>(1u << (a->BusAddress() % 8));
  return PutBlock(c, kPID0004CommandSize, ShortLength(), 0x90);
}

// ---- Answers ------------------------------------------------------------------------------------

uint32_t TPID0004_Pravik37::CheckAnswer(TKvCustomMessage* message, const char* routine, int64_t length, bool echo,
                                        bool complete) {
  const uint32_t check = VerifyCheckSum(fPID004Packet.get(), length);
  message->SetResultCode(static_cast<int32_t>(check));
  if (!Ok(check)) {
    DebugLogFmt(kTrace, "TPID0004_Pravik37.%s CHECKSUM ERROR", routine);
    return E_CN_UNPACK_FAIL;
  }
  if (!echo) {
    DebugLogFmt(kTrace, "TPID0004_Pravik37.%s: Result does not match expected message", routine);
    return E_CN_STACK_UNEXPECTED_COMMAND;
  }
  if (complete) message->SetCompleted();
  fLastExpectedLength = 0;
  return platform::S_OK;
}

uint32_t TPID0004_Pravik37::Process_Answer(TKvMemoryStream* stream, TKvCustomMessage* message, bool& byBase) {
  byBase = false;
  TKvMemoryStream& p = *fPID004Packet;
  if (p.Size() < 2) return E_CN_STACK_INVALID_LENGTH;
  const uint8_t command = GetCommand(p.Memory()[0]);
  if (command == 0xE0) return Process_ReadLiveEvents();
  switch (command) {
    case 0x30: case 0x40: case 0x50: case 0x60: case 0x80: case 0x90: case 0xC0:
      break;
    default:
      byBase = true;
      return TPID0004_Pravik::Process(stream, message);
  }
  if (!message) return E_CN_STACK_UNEXPECTED_COMMAND;
  switch (command) {
    case 0x30: return Process_SetPanelTime(message);
    case 0x40: return Process_Control(message);
    case 0x50: return Process_Read(message);
    case 0x60: return Process_Write(message);
    case 0x80: return Process_SaveEventPointer(message);
    case 0x90: return Process_SpecialAction(message);
    default: return Process_RecordTransfer(message);
  }
}

uint32_t TPID0004_Pravik37::Process_SetPanelTime(TKvCustomMessage* message) {
  if (!As<TKvPID0004_SetPanelTimeMessage>(message)) return E_CN_STACK_UNEXPECTED_COMMAND;
  if (fPID004Packet->Size() < ShortLength()) return E_CN_STACK_INVALID_LENGTH;
  return CheckAnswer(message, "Process_SetPanelTime", ShortLength(), true);
}

uint32_t TPID0004_Pravik37::Process_Control(TKvCustomMessage* message) {
  TKvMemoryStream& p = *fPID004Packet;
  if (p.Size() < kPID0004ModemSize) return E_CN_STACK_INVALID_LENGTH;
  const uint8_t* b = p.Memory();
  const char* routine;
  bool echo;
  if (b[2] >= 1 && b[2] <= 9) {
    routine = "Process_AreaControl";
    auto* a = As<TKvPID0004_TQLWAreaControlMessage>(message);
    echo = a && b[2] == a->Command() && b[3] == a->Area();
  } else if (b[2] == 0x10) {
    routine = "Process_ZoneControl";
    auto* z = As<TKvPID0004_Control_OneZone_Message>(message);
    echo = z && b[2] == z->Action() && b[3] == z->ZoneNo();
  } else if (b[2] >= 0x30 && b[2] <= 0x33) {
    routine = "Process_PGMControl";
    auto* g = As<TKvPID0004_Control_OnePGMSingleModuleMessage>(message);
    echo = g && b[2] == g->Status() && b[3] == Lo(static_cast<uint32_t>(g->PGMNo()));
  } else if (b[2] == 0x80 || b[2] == 0x85) {
    routine = "Process_BusAction";
    auto* a = As<TKvPID0004_BusActionMessage>(message);
    echo = a && b[2] == a->BusAction();
  } else if (b[2] == 0xD4) {
    routine = "Process_RegisterNKR";
    auto* k = As<TKvPID0004_NKRControlMessage>(message);
    echo = k && b[2] == k->Command() && b[3] == k->NKRNo();
  } else {
    return E_CN_STACK_UNEXPECTED_COMMAND;
  }
  // The routine's result is the message's; the answer itself was taken.
  const uint32_t r = CheckAnswer(message, routine, ShortLength(), echo);
  message->SetResultCode(static_cast<int32_t>(r));
  return platform::S_OK;
}

uint32_t TPID0004_Pravik37::Process_Read(TKvCustomMessage* message) {
  TKvMemoryStream& p = *fPID004Packet;
  if (p.Size() < 4) return E_CN_STACK_INVALID_LENGTH;
  if (PreemptiveRead(message)) {
    if (message->PreemptiveStep() != 0) return E_CN_UNPACK_FAIL;
    return Process_WriteCPProgrammingWithPreemptiveRead_StepRead(message);
  }
  if (!As<TKvPID0004_ReadMessage>(message)) return E_CN_STACK_UNEXPECTED_COMMAND;
  const uint8_t* b = p.Memory();
  const uint32_t echoed = b[2] * 256u + b[3];
  uint32_t r;
  bool buffered = false;
  // Byte 2 = 0x80 is a monitoring block on the wire, whatever was asked.
  if (b[2] == 0x80) {
    auto* mon = As<TKvPID0004_MonitoringMessage>(message);
    r = CheckAnswer(message, "Process_Monitoring", kPID0004CommandSize, mon && b[3] == mon->BlockNo());
  } else if (auto* e = As<TKvPID0004_BufferedEventsMessage>(message)) {
    buffered = true;
    r = CheckAnswer(message, "Process_ReadBufferedEvents", kPID0004CommandSize, echoed == e->StartAt());
  } else {
    auto* rp = As<TKvPID0004_ReadCPProgrammingMessage>(message);
    r = CheckAnswer(message, "Process_ReadCPProgramming", kPID0004CommandSize, rp && echoed == rp->BlockStart());
  }
  if (!Ok(r)) return r;
  SetData(message, b + kReadDataAt, kReadDataSize);
  if (buffered) {
    auto copy = std::make_unique<TKvPID0004_BufferedEventsMessage>();
    copy->Assign(*message);
    DoQueueResult(std::move(copy));
  }
  return platform::S_OK;
}

uint32_t TPID0004_Pravik37::Process_WriteCPProgrammingWithPreemptiveRead_StepRead(TKvCustomMessage* message) {
  auto* w = As<TKvPID0004_WriteCPProgrammingMessage>(message);
  TKvMemoryStream& p = *fPID004Packet;
  const uint8_t* b = p.Memory();
  const uint32_t r = CheckAnswer(message, "Process_WriteCPProgrammingWithPreemptiveRead_StepRead", kPID0004CommandSize,
                                 b[2] * 256u + b[3] == (w->BlockStart() & 0xFFFF), false);
  if (!Ok(r)) return r;
  // The bytes the mask keeps take the panel's values; the write goes next.
  CopyMaskedBytes(w->Data(), w->DataMask(), b + kReadDataAt, kReadDataSize);
  w->Data().SetPosition(0);
  return platform::S_OK;
}

uint32_t TPID0004_Pravik37::Process_Write(TKvCustomMessage* message) {
  const bool preemptive = PreemptiveRead(message);
  if (preemptive && message->PreemptiveStep() != 1) return E_CN_UNPACK_FAIL;
  auto* w = As<TKvPID0004_WriteCPProgrammingMessage>(message);
  if (!w) return E_CN_STACK_UNEXPECTED_COMMAND;
  TKvMemoryStream& p = *fPID004Packet;
  if (p.Size() < kPID0004ModemSize) return E_CN_STACK_INVALID_LENGTH;
  const uint8_t* b = p.Memory();
  return CheckAnswer(message,
                     preemptive ? "Process_WriteCPProgrammingWithPreemptiveRead_StepWrite" : "Process_WriteCPProgramming",
                     ShortLength(), b[2] * 256u + b[3] == (w->BlockStart() & 0xFFFF));
}

uint32_t TPID0004_Pravik37::Process_SaveEventPointer(TKvCustomMessage* message) {
  auto* e = As<TKvPID0004_SaveEventPointerMessage>(message);
  if (!e) return E_CN_STACK_UNEXPECTED_COMMAND;
  TKvMemoryStream& p = *fPID004Packet;
  if (p.Size() < 7) return E_CN_STACK_INVALID_LENGTH;
  const uint8_t* b = p.Memory();
  // The answer gives its own length in byte 1.
  return CheckAnswer(message, "Process_SaveEventPointer", b[1], b[4] * 256u + b[5] == e->NextEventNo());
}

uint32_t TPID0004_Pravik37::Process_SpecialAction(TKvCustomMessage* message) {
  if (!As<TKvPID0004_SpecialAction>(message)) return E_CN_STACK_UNEXPECTED_COMMAND;
  if (fPID004Packet->Size() < kPID0004ModemSize) return E_CN_STACK_INVALID_LENGTH;
  return CheckAnswer(message, "Process_SpecialAction", ShortLength(), true);
}

uint32_t TPID0004_Pravik37::Process_RecordTransfer(TKvCustomMessage* message) {
  if (!As<TKvPID0004_RecordTransferMessage>(message)) return E_CN_STACK_UNEXPECTED_COMMAND;
  TKvMemoryStream& p = *fPID004Packet;
  if (p.Size() < 11) return E_CN_STACK_INVALID_LENGTH;
  const uint8_t* b = p.Memory();
  switch (b[3]) {
    case 3: {
      const uint32_t r = CheckAnswer(message, "Process_RecordUpload", kPID0004CommandSize, true);
      if (Ok(r)) SetData(message, b + kRecordDataAt, kPID0004CommandSize - 1 - kRecordDataAt);
      return r;
    }
    case 4:
      return CheckAnswer(message, "Process_RecordDownload", kPID0004CommandSize, true);
    default:
      return E_CN_UNPACK_FAIL;
  }
}

uint32_t TPID0004_Pravik37::Process_ReadLiveEvents() {
  TKvMemoryStream& p = *fPID004Packet;
  if (p.Size() < kPID0004CommandSize) return E_CN_UNPACK_FAIL;
  const uint8_t* b = p.Memory();
  auto event = std::make_unique<TKvPID0004_LiveEventsMessage>();
  event->SetMessageCenter(GetCommandLow(b[0]));
  const uint32_t check = VerifyCheckSum(&p, kPID0004CommandSize);
  event->SetResultCode(static_cast<int32_t>(check));
  if (!Ok(check)) {
    DebugLog(kTrace, "TPID0004_Pravik37.Process_ReadLiveEvents CHECKSUM ERROR");
    return E_CN_UNPACK_FAIL;
  }
  SetData(event.get(), b + 1, kPID0004CommandSize - 2);
  event->SetCompleted();
  DoQueueResult(std::move(event));
  p.Clear();
  return S_CN_STACK_LIVE_EVENT;
}

}  // namespace netmoor
