#include "netmoor/pids/pid0004_variable.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "netmoor/core/config_messages.h"
#include "netmoor/core/debug_log.h"
#include "netmoor/core/result_codes.h"
#include "netmoor/pids/family_handler.h"
#include "netmoor/pids/pid0004_blocks.h"
#include "netmoor/stack/nk730.h"
#include "netmoor/stack/stack_types.h"
#include "platform/hresult.h"

namespace netmoor {

namespace {

constexpr uint32_t kTrace = FamilyTrace(0x0004);
constexpr int32_t kLiveEventSize = 37;
constexpr int32_t kMaxDataBlock = 64;

using namespace pid0004;

void MoveAll(TKvMemoryStream& from, TKvMemoryStream& to) {
  if (from.Size() > 0) {
    to.SetPosition(to.Size());
    to.WriteBuffer(from.Memory(), static_cast<int32_t>(from.Size()));
  }
  from.Clear();
}

// Moves count bytes from the head of `from` to the end of `to`.
void MoveHead(TKvMemoryStream& from, TKvMemoryStream& to, int64_t count) {
  count = std::min<int64_t>(count, from.Size());
  if (count <= 0) return;
  to.SetPosition(to.Size());
  to.WriteBuffer(from.Memory(), static_cast<int32_t>(count));
  TPIDXXXX_Protocol::StreamRemoveHead(&from, count);
}

std::string CommandName(uint8_t c) { return PID0004HexByte(c); }

}  // namespace

TPID0004_PravikVariable::TPID0004_PravikVariable(TPIDXXXX_Protocol_Config* config)
    : TPID0004_Pravik(config), fLeftover(std::make_unique<TKvMemoryStream>()) {}

TPID0004_PravikVariable::~TPID0004_PravikVariable() = default;

// ---- Commands -----------------------------------------------------------------------------------

uint32_t TPID0004_PravikVariable::Prepare(TKvMemoryStream* stream, TKvCustomMessage* message) {
  if (!stream || !message) return E_CN_PACK_FAIL;
  if (auto* m = As<TKvPID0004_Message>(message)) m->SetMessageCenter(0);
  bool built = false;
  uint32_t r = BuildCommand(message, built);
  if (!built) {
    if (As<TKvPID0004_ConfigureConnectionParams>(message))
      r = Prepare_ConfigureConnectionParams(stream, message);
    else
      r = TPID0004_Pravik::Prepare(stream, message);
  }
  message->SetIPPacketTimeout(2000);
  return r;
}

uint32_t TPID0004_PravikVariable::BuildCommand(TKvCustomMessage* message, bool& built) {
  built = true;
  std::vector<uint8_t> c;
  int32_t expected = 0;
  int32_t command = 0;
  bool longLength = false;     // bytes 1-2 hold the length (0xC8)
  bool plainResult = false;    // the builder's result is 0, not the checksum's
  const int64_t n = DataSize(message);
  TKvMemoryStream* data = DataOf(message);

  if (As<TKvPID0004_OptimizeModemSpeedMessage>(message)) {
    FWorkStream->Clear();
    return platform::S_OK;
  } else if (auto* t = As<TKvPID0004_SetPanelTimeMessage>(message)) {
    c = {0x30, 0, 0, 0, 0, 0, static_cast<uint8_t>(t->Year() / 100), static_cast<uint8_t>(t->Year() % 100),
         t->Month(), t->Day(), t->Hour(), t->Minute()};
    if (auto* u = As<TKvPID0004_SetPanelUnixTimeMessage>(message)) {
      const uint32_t x = u->UnixTime();
      c.insert(c.end(), {static_cast<uint8_t>(x >> 24), static_cast<uint8_t>(x >> 16), Hi(x), Lo(x)});
    }
    expected = 7;
    command = 0x30;
    plainResult = true;
  } else if (auto* a = As<TKvPID0004_HALVARDAreaControlMessage>(message)) {
    const int64_t m = n / 2;
    c = {0x40, 0, 0, 0, 0, 0};
    c.resize(static_cast<size_t>(6 + m), 0);
    // An odd last entry has no nibble byte: it is left out.
    for (int64_t j = 0; j < m * 2; ++j) {
      if (data->Memory()[j] == 0) continue;
      uint8_t& nibbles = c[static_cast<size_t>(6 + j / 2)];
      nibbles = static_cast<uint8_t>(nibbles + (j % 2 == 0 ? a->Command() * 16 : a->Command()));
    }
    expected = 7;
    command = 0x40;
  } else if (auto* d = As<TKvPID0004_HALVARDDoorControlMessage>(message)) {
    if (n == 0) return E_CN_PACK_FAIL;
    c = {0x40, 0, 2, 0, 0, 0};
    Append(c, *data, 4);
    c.resize(10, 0);
    c.insert(c.end(), {d->Command(), Lo(d->UnlockTime()), Hi(d->UnlockTime())});
    expected = 7;
    command = 0x40;
  } else if (auto* k = As<TKvPID0004_NKRControlMessage>(message)) {
    c = {0x40, 0, k->Command(), 0, 0, 0, k->NKRNo(), k->ModuleNo(), 0, 0, 0, 0, 0, 0};
    expected = 7;
    command = 0x40;
  } else if (As<TKvPID0004_RemoveMissingModuleControlMessage>(message) ||
             As<TKvPID0004_RestartPanelControlMessage>(message) ||
             As<TKvPID0004_CancelReportingControlMessage>(message)) {
    const uint8_t action = As<TKvPID0004_RemoveMissingModuleControlMessage>(message) ? 3
                           : As<TKvPID0004_RestartPanelControlMessage>(message)    ? 4
                                                                                    : 5;
    c = {0x40, 0, action, 0, 0, 0};
    c.resize(14, 0);
    expected = 7;
    command = 0x40;
  } else if (auto* r = As<TKvPID0004_ReadCPProgrammingMessage>(message)) {
    const uint32_t chunk = r->EEProm64KChunk();
    // The address inside the message's 64 KB chunk (the message keeps its own).
    const uint32_t start = r->BlockStart() - chunk * 0x10000u;
    auto* module = As<TKvPID0004_ReadModuleProgrammingMessage>(message);
    const bool moduleEvent = As<TKvPID0004_ReadModuleBufferedEventMessage>(message) != nullptr;
    if (module || moduleEvent) {
      const bool shift = module && module->AddressShiftValue() == 1;
      uint8_t page = static_cast<uint8_t>(chunk);
      if (start > 0xFFFF) page = static_cast<uint8_t>(page + ((start >> 16) & 3));
      const uint32_t address = shift ? (start & 0xFFFF) >> 4 : start & 0xFFFF;
      c = {static_cast<uint8_t>(shift ? 0x51 : 0x50), 0, page, r->BusAddress(), Hi(address), Lo(address),
           r->BlockSize()};
      expected = std::max<int32_t>(r->BlockSize(), 32) + 7;
    } else {
      const uint8_t size = r->IgnoreFixedResultLength() || r->BlockSize() >= 32 ? r->BlockSize() : 32;
      c = {0x50, 0, static_cast<uint8_t>(chunk), 0, Hi(start), Lo(start), size};
      expected = size + 7;
    }
    command = 0x50;
  } else if (auto* mon = As<TKvPID0004_MonitoringMessage>(message)) {
    c = {0x50, 0, 0x80, 0, 0, Lo(mon->BlockNo()), 0x40};
    expected = 71;
    command = 0x50;
  } else if (auto* w = As<TKvPID0004_WriteCPProgrammingMessage>(message)) {
    if (w->BlockStart() < w->FirstWritableAddress()) return E_PID0004_ERROR_WRITEPROTECTED;
    if (n > kMaxDataBlock) return E_PID0004_ERROR_WRITEEXCEEDEDBLOCKSIZE;
    c = {0x60, 0, w->EEProm64KChunk(), 0, Hi(w->BlockStart()), Lo(w->BlockStart())};
    Append(c, *data);
    expected = 7;
    command = 0x60;
  } else if (As<TKvPID0004_TerminateConnectionMessage>(message)) {
    c = {0x70, 0, 5, 0, 0, 0};
    expected = 4;
    command = 0x70;
  } else if (auto* e = As<TKvPID0004_SaveEventPointerMessage>(message)) {
    c = {0x80, 0, 0, 0, Hi(e->NextEventNo()), Lo(e->NextEventNo())};
    if (e->SaveAllEventPointers()) c.insert(c.end(), {Hi(e->NextAccessEventNo()), Lo(e->NextAccessEventNo())});
    expected = e->SaveAllEventPointers() ? 9 : 7;
    command = 0x80;
  } else if (auto* u = As<TKvPID0004_UserProgrammingMessage>(message)) {
    if (n > kMaxDataBlock) return E_CN_PACK_FAIL;
    c = {0x90, 0, 0, u->Count(), static_cast<uint8_t>(u->StartAt() / 256), Lo(static_cast<uint32_t>(u->StartAt()))};
    Append(c, *data);
    expected = static_cast<int32_t>(n + 7);
    command = 0x90;
  } else if (auto* ws = As<TKvPID0004_WriteSingleModuleProgrammingMessage>(message)) {
    if (ws->BlockStart() < 16) return E_PID0004_ERROR_WRITEPROTECTED;
    if (n > kMaxDataBlock) return E_PID0004_ERROR_WRITEEXCEEDEDBLOCKSIZE;
    const uint32_t start = ws->BlockStart();
    const uint8_t page = start > 0xFFFF ? static_cast<uint8_t>((start >> 16) & 3) : 0;
    const uint32_t address = ws->AddressShiftValue() == 1 ? (start & 0xFFFF) >> 4 : start & 0xFFFF;
    c = {0xA0, 0, page, ws->BusAddress(), Hi(address), Lo(address)};
    Append(c, *data);
    expected = 7;
    command = 0xA0;
  } else if (auto* wf = As<TKvPID0004_WriteModuleFamilyProgrammingMessage>(message)) {
    if (wf->BlockStart() < 16) return E_PID0004_ERROR_WRITEPROTECTED;
    if (n > kMaxDataBlock) return E_PID0004_ERROR_WRITEEXCEEDEDBLOCKSIZE;
    c = {0xA8, 0, 0, wf->Family(), Hi(wf->BlockStart()), Lo(wf->BlockStart())};
    Append(c, *data);
    expected = 7;
    command = 0xA0;
  } else if (auto* lcd = As<TKvPID0004_LCDDisplayMsgMessage>(message)) {
    auto* family = As<TKvPID0004_LCDFamilyDisplayMsgMessage>(message);
    if (!family && !As<TKvPID0004_SingleLCDDisplayMsgMessage>(message)) {
      built = false;
      return E_CN_STACK_INVALID_COMMAND;
    }
    if (n > kMaxDataBlock) return E_PID0004_ERROR_WRITEEXCEEDEDBLOCKSIZE;
    uint8_t kind = lcd->DisplayKind();
    if (kind < 1 || kind > 3) kind = 1;
    uint8_t mask = 0;
    for (int32_t i = 0; i < lcd->MaxAreas(); ++i) {
      const uint8_t area = lcd->Area(i);
      if (area < 8) mask = static_cast<uint8_t>(mask | (1u << area));
    }
    c = {static_cast<uint8_t>((family ? 0xA8 : 0xA0) + kind), 0, 0,
         family ? family->Family() : lcd->BusAddress(), mask, 0};
    Append(c, *data);
    expected = 6;
    command = 0xA0;
  } else if (As<TKvPID0004_Control_AllPGMsSingleModuleMessage>(message)) {
    c = {0xA4, 0, 0, As<TKvPID0004_Message>(message)->BusAddress(), 0, 0};
    Append(c, *data);
    expected = 7;
    command = 0xA0;
  } else if (As<TKvPID0004_Control_AllPGMsModuleFamilyMessage>(message)) {
    c = {0xAC, 0, 0, 0, 0, 0};
    Append(c, *data);
    expected = 7;
    command = 0xA0;
  } else if (auto* b = As<TKvPID0004_BusActionMessage>(message)) {
    c = {0xA5, 0, 0, b->Destination(), 0, 0, b->BusAction()};
    expected = 0;
    command = 0xA0;
  } else if (auto* g = As<TKvPID0004_GLCDLocateMessage>(message)) {
    c = {0xA6, 0, 0, g->Destination()};
    expected = 4;
    command = 0xA0;
  } else if (auto* bm = As<TKvPID0004_BitMapTransferMessage>(message)) {
    c = {0xA7, 0, 0, bm->Destination(), static_cast<uint8_t>(bm->StartAt() >> 4),
         static_cast<uint8_t>(bm->StartAt() >> 12), Lo(bm->Count()), Hi(bm->Count())};
    expected = 9;
    command = 0xA0;
  } else if (auto* l = As<TKvPID0004_BroadcastLabelsMessage>(message)) {
    c = {static_cast<uint8_t>(0xB0 + l->Area()), 0, 0, static_cast<uint8_t>((l->EEProm64KChunk() >> 4) + l->LabelType()),
         Hi(l->LabelId()), Lo(l->LabelId())};
    Append(c, *data);
    expected = 7;
    command = 0xB0;
  } else if (auto* rt = As<TKvPID0004_RecordTransferMessage>(message)) {
    const uint8_t action = rt->Action();
    // Only uploads (3, 7) and downloads (4) of at most 512 bytes have a defined length.
    if (action != 3 && action != 4 && action != 7) return E_CN_PACK_FAIL;
    if (action == 4 && n > kPID0004MaxRecordData) return E_CN_PACK_FAIL;
    c = {0xC8, 0, 0, action, Hi(rt->RecordType()), Lo(rt->RecordType()), Hi(rt->RecordNo()), Lo(rt->RecordNo()),
         Hi(rt->RecordCount()), Lo(rt->RecordCount())};
    if (action == 4) Append(c, *data);
    expected = action == 4 ? 11 : rt->RecordCount() * GetRecordTypeSize(rt->RecordType()) + 11;
    command = 0xC0;
    longLength = true;
  } else if (auto* fu = As<TKvPID0004_RequestToStartFirmwareUpgradeMessage>(message)) {
    if (fu->FirstMsgInBatch())
      fUpgradeStopped = false;
    else if (fUpgradeStopped)
      return E_CN_PACK_FAIL;
    const std::string url = fu->URL();
    c = {0xC8, 0, 0, 5, fu->Option(), fu->ProductID()};
    c.insert(c.end(), url.begin(), url.end());
    expected = 6;
    command = 0xC0;
    longLength = true;
  } else if (As<TKvPID0004_CancelFirmwareUpgradeMessage>(message)) {
    c = {0xC8, 0, 0, 6};
    expected = 5;
    command = 0xC0;
    longLength = true;
  } else if (auto* z = As<TKvPID0004_Control_MultipleZones_Message>(message)) {
    c = {0xD0, 0, z->Action(), static_cast<uint8_t>(z->ClearState() ? 0 : z->Action()), 0, 0};
    Append(c, *data);
    expected = 7;
    command = 0xD0;
  } else if (auto* be = As<TKvPID0004_BufferedEventsMessage>(message)) {
    c = {0xE0, 0, 0, be->EventQualifier(), Hi(be->StartAt()), Lo(be->StartAt()), be->Count()};
    switch (be->EventQualifier()) {
      case 0: case 2: expected = 12 * be->Count() + 7; break;
      case 1: expected = 16 * be->Count() + 7; break;
      default: expected = fLastExpectedLength; break;
    }
    command = 0xE0;
  } else {
    built = false;
    return E_CN_STACK_INVALID_COMMAND;
  }

  // The length, checksum included; a command whose length does not fit its
  // length field is refused rather than sent with a wrong length.
  c.push_back(0);
  const size_t total = c.size();
  if (longLength) {
    if (total > 0xFFFF) return E_CN_PACK_FAIL;
    c[1] = Hi(static_cast<uint32_t>(total));
    c[2] = Lo(static_cast<uint32_t>(total));
  } else {
    if (total > 0xFF) return E_CN_PACK_FAIL;
    c[1] = static_cast<uint8_t>(total);
  }
  TKvMemoryStream& w = *FWorkStream;
  w.Clear();
  w.WriteBuffer(c.data(), static_cast<int32_t>(total));
  const uint32_t r = FinishCommand(expected, command);
  FProcessList.Add(message->MsgNumber());
  if (plainResult && Ok(r)) return platform::S_OK;
  return r;
}

uint32_t TPID0004_PravikVariable::Prepare_ConfigureConnectionParams(TKvMemoryStream*, TKvCustomMessage* message) {
  auto* m = static_cast<TKvPID0004_ConfigureConnectionParams*>(message);
  return ApplyConnectionParams(*m, m->PanelId(), m->PCPassword(), 6);
}

void TPID0004_PravikVariable::ReinitChannelFilterStartSequence(int32_t) {
  fLastExpectedLength = kPID0004CommandSize;
  fLastExpectedCommand = 0;
  DebugLogFmt(kTrace, "TPID0004_PravikVariable.ReinitChannelFilterStartSequence: fLastExpectedLength: %d, "
                      "fLastExpectedCommand: %d", fLastExpectedLength.load(), fLastExpectedCommand.load());
}

void TPID0004_PravikVariable::DoChannelFilterGetStartSequence(TKvChannelFilter& filter) {
  DebugLogFmt(kTrace, "TPID0004_PravikVariable.DoChannelFilterGetStartSequence: fLastExpectedLength: %d, "
                      "fLastExpectedCommand: %d", fLastExpectedLength.load(), fLastExpectedCommand.load());
  if (fLastExpectedCommand == -1) ReinitChannelFilterStartSequence(0);
  TPID0004_Pravik::DoChannelFilterGetStartSequence(filter);
}

// ---- Answers ------------------------------------------------------------------------------------

uint32_t TPID0004_PravikVariable::Process(TKvMemoryStream* stream, TKvCustomMessage* message) {
  if (!stream) return E_CN_UNPACK_FAIL;
  TKvMemoryStream& input = *stream;
  TKvMemoryStream& p = *fPID004Packet;
  uint32_t result = platform::S_OK;
  while (input.Size() > 0) {
    if (!fOverModem && fLeftover->Size() > 0) {
      // What an earlier call left goes in front.
      TKvMemoryStream joined;
      MoveAll(*fLeftover, joined);
      MoveAll(input, joined);
      input.AssignBytes(joined);
    }
    input.SetPosition(0);
    const int64_t before = input.Size();
    TPreprocess pre;
    result = Preprocess(input, message, fLastExpectedLength, pre);
    if (pre.Disconnect) DoDisconnect(0);
    if (pre.Discarded) break;
    if (result == S_CN_STACK_MORE_DATA) break;
    if (result != platform::S_OK) {
      // A round that took nothing would take nothing again.
      if (input.Size() >= before) break;
      continue;
    }
    if (pre.LiveEvent) {
      result = ProcessReadliveEvents();
      p.Clear();
      if (result != S_CN_STACK_LIVE_EVENT) break;
      if (message) message->SetContinuing();
      continue;
    }
    NotifyManager();
    if (fOverModem && GetCommandLow(pre.Command) > 3) {
      auto notice = std::make_unique<TKvNotifyErrorMessage>();
      notice->SetErrorCode(static_cast<int32_t>(kPID0004ModemErrorNotice));
      DoQueueResult(std::move(notice));
    }
    result = message ? Dispatch(pre.Command, message) : TPID0004_Pravik::Process(&p, nullptr);
    p.Clear();
    if (!fOverModem) {
      MoveAll(input, *fLeftover);
      break;
    }
  }
  if (!fOverModem && fLeftover->Size() > 0)
    DebugLogFmt(kTrace, "TPID0004_PravikVariable.Process: %d bytes kept for the next call",
                static_cast<int32_t>(fLeftover->Size()));
  return result;
}

uint32_t TPID0004_PravikVariable::Preprocess(TKvMemoryStream& input, TKvCustomMessage* message, int32_t expected,
                                             TPreprocess& out) {
  TKvMemoryStream& p = *fPID004Packet;
  DebugLogFmt(kTrace, "TPID0004_PravikVariable.Preprocess BEGIN: ExpectedSize: %d, Unexpected: %d, Disregarded: %d",
              expected, 0, 0);
  if (p.Size() + input.Size() < 2) {
    MoveAll(input, p);
    return S_CN_STACK_MORE_DATA;
  }
  MoveHead(input, p, 2 - p.Size());
  const uint8_t command = p.Memory()[0];
  const uint8_t byte1 = p.Memory()[1];
  out.Command = command;
  int64_t size = byte1;
  switch (GetCommand(command)) {
    case 0x10: case 0x40: case 0x50: case 0x60: case 0x90:
      expected = byte1;
      break;
    case 0x70: {
      out.Error = byte1 != 0 && byte1 != 0xFF;
      if (p.Size() + input.Size() < 3) {
        MoveAll(input, p);
        return S_CN_STACK_MORE_DATA;
      }
      MoveHead(input, p, 3 - p.Size());
      const uint8_t code = p.Memory()[2];
      if (code == 5 || code == 16) {
        out.Disconnect = true;
        DebugLogFmt(kTrace, "TPID0004_PravikVariable.Preprocess Ignore bytes after terminate connection: Result:%d",
                    static_cast<int32_t>(code));
      }
      break;
    }
    case 0xC0:
      if (p.Size() + input.Size() < 3) {
        MoveAll(input, p);
        return S_CN_STACK_MORE_DATA;
      }
      MoveHead(input, p, 3 - p.Size());
      expected = byte1 * 256 + p.Memory()[2];
      fLastExpectedLength = expected;
      break;
    case 0xE0:
      if (byte1 == 0xFF) {
        out.LiveEvent = true;
        size = kLiveEventSize;
      }
      break;
    default:
      break;
  }
  if (!out.Error && !out.LiveEvent && expected != 0 && expected != size) {
    DebugLogFmt(kTrace, "TPID0004_PravikVariable.Preprocess Correct size for CrtCmd:%s size:%d Corrected:%d",
                CommandName(command), static_cast<int32_t>(size), expected);
    size = expected;
  }
  if (p.Size() + input.Size() < size) {
    DebugLogFmt(kTrace,
                "TPID0004_PravikVariable.Preprocess Need More_Data CrtCmd:%s Size:%d Actual:%d Expected:%d  "
                "Pid004:%d sSize:%d",
                CommandName(command), static_cast<int32_t>(size), static_cast<int32_t>(p.Size() + input.Size()),
                expected, static_cast<int32_t>(p.Size()), static_cast<int32_t>(input.Size()));
    MoveAll(input, p);
    return S_CN_STACK_MORE_DATA;
  }
  MoveHead(input, p, size - p.Size());
  if (input.Size() > 0)
    DebugLogFmt(kTrace, "TPID0004_PravikVariable.Preprocess Multiple command received, Stream Size left:%d ",
                static_cast<int32_t>(input.Size()));
  if (out.Error && p.Size() > 2 && p.Memory()[2] == 0 && As<TKvPID0004_ReadModuleBufferedEventMessage>(message)) {
    // The module has no event: taken as its read answer.
    out.Error = false;
    out.Command = 0x50;
    return platform::S_OK;
  }
  if (out.Error || out.LiveEvent) return platform::S_OK;
  if (fOverModem && GetCommand(command) == 0x00 && byte1 == 0) return platform::S_OK;
  if (message && !GetCommandFromMsg(message, expected, command, byte1)) {
    DebugLogFmt(kTrace, "TPID0004_PravikVariable.Preprocess Garbage packet size:%d ExpectedSize:%d CrtCmd:%s Msg:%s",
                static_cast<int32_t>(p.Size()), expected, CommandName(command), message->ClassName());
    p.Clear();
    input.Clear();
    out.Discarded = true;
    return S_CN_STACK_MORE_DATA;
  }
  return platform::S_OK;
}

bool TPID0004_PravikVariable::GetCommandFromMsg(TKvCustomMessage* m, int32_t expected, uint8_t command,
                                                uint8_t byte1) const {
  const bool length = expected == 0 || byte1 == expected;
  switch (GetCommand(command)) {
    case 0x00: return byte1 == 0 && As<TKvPID0004_InitiateConnectionMessage>(m);
    case 0x10: return length && As<TKvPID0004_LoginMessage>(m);
    case 0x20: return length && As<TKvPID0004_OptimizeModemSpeedMessage>(m);
    case 0x30: return length && As<TKvPID0004_SetPanelTimeMessage>(m);
    case 0x40:
      return length && (As<TKvPID0004_HALVARDAreaControlMessage>(m) || As<TKvPID0004_HALVARDDoorControlMessage>(m) ||
                        As<TKvPID0004_NKRControlMessage>(m) || As<TKvPID0004_RemoveMissingModuleControlMessage>(m) ||
                        As<TKvPID0004_RestartPanelControlMessage>(m) ||
                        As<TKvPID0004_CancelReportingControlMessage>(m));
    case 0x50:
      return length && (As<TKvPID0004_ReadMessage>(m) || As<TKvPID0004_TerminateConnectionMessage>(m));
    case 0x60: return length && As<TKvPID0004_WriteCPProgrammingMessage>(m);
    case 0x70: return byte1 == 4 || (byte1 == 0xFF && As<TKvPID0004_PanelIdentifyMessage>(m));
    case 0x80: return length && As<TKvPID0004_SaveEventPointerMessage>(m);
    case 0x90: return length && As<TKvPID0004_UserProgrammingMessage>(m);
    case 0xA0:
      return length && (As<TKvPID0004_WriteModuleProgrammingMessage>(m) || As<TKvPID0004_LCDDisplayMsgMessage>(m) ||
                        As<TKvPID0004_Control_PGM_Message>(m) || As<TKvPID0004_BusActionMessage>(m) ||
                        As<TKvPID0004_GLCDLocateMessage>(m) || As<TKvPID0004_BitMapTransferMessage>(m));
    case 0xB0: return length && As<TKvPID0004_BroadcastLabelsMessage>(m);
    case 0xC0:
      return As<TKvPID0004_RecordTransferMessage>(m) || As<TKvPID0004_RequestToStartFirmwareUpgradeMessage>(m) ||
             As<TKvPID0004_CancelFirmwareUpgradeMessage>(m);
    case 0xD0: return length && As<TKvPID0004_Control_MultipleZones_Message>(m);
    default: return length;
  }
}

uint32_t TPID0004_PravikVariable::AnswerLength() const {
  TKvMemoryStream& p = *fPID004Packet;
  if (p.Size() < 2) return 0;
  const uint8_t* b = p.Memory();
  if (GetCommand(b[0]) == 0xC0) return p.Size() >= 3 ? b[1] * 256u + b[2] : 0;
  return b[1];
}

uint32_t TPID0004_PravikVariable::CheckAnswer(TKvCustomMessage* message, const char* routine, int64_t length) {
  const uint32_t check = VerifyCheckSum(fPID004Packet.get(), length);
  message->SetResultCode(static_cast<int32_t>(check));
  if (!Ok(check)) {
    DebugLogFmt(kTrace, "TPID0004_PravikVariable.%s CHECKSUM ERROR", routine);
    return E_CN_UNPACK_FAIL;
  }
  fLastExpectedLength = 0;
  return platform::S_OK;
}

uint32_t TPID0004_PravikVariable::Dispatch(uint8_t command, TKvCustomMessage* message) {
  TKvMemoryStream& p = *fPID004Packet;
  if (p.Size() < 2) return E_CN_STACK_INVALID_LENGTH;
  if (!message) return E_CN_STACK_INVALID_COMMAND;
  const uint8_t* b = p.Memory();
  const int64_t length = AnswerLength();
  switch (GetCommand(command)) {
    case 0x20:
      if (p.Size() < 3) return E_CN_STACK_INVALID_LENGTH;
      message->SetResultCode(MakePIDResult(0x0004, b[2]));
      return platform::S_OK;
    case 0x30:
      return CheckAnswer(message, "ProcessSetPanelTime", length);
    case 0x40: {
      if (p.Size() < 7) return E_CN_STACK_INVALID_LENGTH;
      static const char* const kRoutines[] = {"ProcessAreaControl",         "ProcessRegisterNKR",
                                              "ProcessDoorControl",         "ProcessRemoveMissingModule",
                                              "ProcessRestartPanel",        "ProcessCancelReporting"};
      if (b[2] > 5) return E_CN_STACK_INVALID_COMMAND;
      const uint32_t r = CheckAnswer(message, kRoutines[b[2]], length);
      message->SetResultCode(static_cast<int32_t>(r));
      return platform::S_OK;
    }
    case 0x50:
      if (p.Size() < 8) return E_CN_STACK_INVALID_LENGTH;
      if (b[3] == 0) {
        if (b[2] < 2) return ProcessRead(message, "ProcessReadCPProgramming", false);
        if (b[2] == 0x80) return ProcessRead(message, "ProcessMonitoring", false);
        return E_CN_STACK_INVALID_COMMAND;
      }
      if (b[3] == 0xFF) return E_CN_STACK_INVALID_COMMAND;
      if (As<TKvPID0004_ReadModuleBufferedEventMessage>(message))
        return ProcessRead(message, "ProcessReadModuleBufferedEvent", true);
      return ProcessRead(message, "ProcessReadModuleProgramming", false);
    case 0x60:
      return CheckAnswer(message, "ProcessWriteCPProgramming", length);
    case 0x80:
      return CheckAnswer(message, "ProcessSaveEventPointer", length);
    case 0x90:
      return CheckAnswer(message, "ProcessSaveUserProgramming", length);
    case 0xA0:
      if (As<TKvPID0004_WriteModuleProgrammingMessage>(message))
        return CheckAnswer(message, "ProcessWriteModuleProgramming", length);
      if (As<TKvPID0004_LCDDisplayMsgMessage>(message)) return CheckAnswer(message, "ProcessLCDDisplayMsg", length);
      if (As<TKvPID0004_Control_PGM_Message>(message)) return CheckAnswer(message, "ProcessPGMControl", 7);
      if (As<TKvPID0004_BusActionMessage>(message)) return CheckAnswer(message, "ProcessbusAction", 8);
      if (As<TKvPID0004_GLCDLocateMessage>(message)) return CheckAnswer(message, "ProcessGLCDLocate", length);
      if (As<TKvPID0004_BitMapTransferMessage>(message)) return CheckAnswer(message, "ProcessBitMapTransfer", length);
      return E_CN_STACK_INVALID_COMMAND;
    case 0xB0:
      return CheckAnswer(message, "ProcessBroadcastLabels", length);
    case 0xC0:
      if (p.Size() < 4) return E_CN_STACK_INVALID_LENGTH;
      switch (b[3]) {
        case 5: return ProcessFirmwareUpgradeRequest(message);
        case 6: return CheckAnswer(message, "ProcessCancelFirmwareUpgrade", length);
        case 3: case 7: case 4: return ProcessRecordTransfer(message, b[3]);
        default: return E_CN_UNPACK_FAIL;
      }
    case 0xD0:
      return CheckAnswer(message, "ProcessZoneControl", length);
    case 0xE0:
      return ProcessReadBufferedEvents(message);
    default:
      return TPID0004_Pravik::Process(&p, message);
  }
}

uint32_t TPID0004_PravikVariable::ProcessRead(TKvCustomMessage* message, const char* routine, bool queueCopy) {
  const int64_t length = AnswerLength();
  const uint32_t r = CheckAnswer(message, routine, length);
  if (!Ok(r)) return r;
  TKvMemoryStream& p = *fPID004Packet;
  if (length >= 7 && p.Size() >= length) SetData(message, p.Memory() + 6, length - 7);
  if (queueCopy) {
    auto copy = std::make_unique<TKvPID0004_ReadModuleBufferedEventMessage>();
    copy->Assign(*message);
    DoQueueResult(std::move(copy));
  }
  return platform::S_OK;
}

uint32_t TPID0004_PravikVariable::ProcessRecordTransfer(TKvCustomMessage* message, uint8_t action) {
  const int64_t length = AnswerLength();
  const bool upload = action != 4;
  const uint32_t r = CheckAnswer(message, upload ? "ProcessRecordUpload" : "ProcessRecordDownload", length);
  if (!Ok(r) || !upload) return r;
  const int64_t from = action == 7 ? 11 : 10;
  TKvMemoryStream& p = *fPID004Packet;
  if (length > from && p.Size() >= length) SetData(message, p.Memory() + from, length - 1 - from);
  return platform::S_OK;
}

uint32_t TPID0004_PravikVariable::ProcessFirmwareUpgradeRequest(TKvCustomMessage* message) {
  auto* m = As<TKvPID0004_RequestToStartFirmwareUpgradeMessage>(message);
  if (!m) return E_CN_STACK_INVALID_COMMAND;
  TKvMemoryStream& p = *fPID004Packet;
  if (p.Size() < 6) return E_CN_STACK_INVALID_LENGTH;
  const int64_t length = AnswerLength();
  const uint32_t r = CheckAnswer(message, "ProcessRequestToStartFirmwareUpgrade", length);
  if (!Ok(r)) return r;
  if (p.Size() >= length) {
    m->SetRequestResult(p.Memory()[4]);
    if (m->RequestResult() >= 0x80) fUpgradeStopped = true;
  }
  return platform::S_OK;
}

uint32_t TPID0004_PravikVariable::ProcessReadBufferedEvents(TKvCustomMessage* message) {
  TKvMemoryStream& p = *fPID004Packet;
  if (p.Size() < 8) return E_CN_STACK_INVALID_LENGTH;
  const int64_t length = AnswerLength();
  const uint32_t r = CheckAnswer(message, "ProcessReadBufferedEvents", length);
  if (!Ok(r)) return r;
  if (length >= 7) SetData(message, p.Memory() + 6, length - 7);
  message->SetCompleted();
  auto copy = std::make_unique<TKvPID0004_BufferedEventsMessage>();
  copy->Assign(*message);
  DoQueueResult(std::move(copy));
  return platform::S_OK;
}

uint32_t TPID0004_PravikVariable::ProcessReadliveEvents() {
  TKvMemoryStream& p = *fPID004Packet;
  if (p.Size() < kLiveEventSize) return E_CN_STACK_INVALID_LENGTH;
  const uint8_t* b = p.Memory();
  if (GetCommand(b[0]) != 0xE0) return E_CN_STACK_INVALID_COMMAND;
  auto event = std::make_unique<TKvPID0004_LiveEventsMessage>();
  event->SetUniqueEventID(b[2] * 256 + b[3]);
  event->SetMessageCenter(GetCommandLow(b[0]));
  const uint32_t check = VerifyCheckSum(fPID004Packet.get(), kLiveEventSize);
  event->SetResultCode(static_cast<int32_t>(check));
  if (!Ok(check)) {
    DebugLog(kTrace, "TPID0004_PravikVariable.ProcessReadliveEvents CHECKSUM ERROR");
    return E_CN_UNPACK_FAIL;
  }
  SetData(event.get(), b + 4, 32);
  DoQueueResult(std::move(event));
  DebugLog(kTrace, "TPID0004_PravikVariable.ProcessReadliveEvents S_CN_STACK_LIVE_EVENT");
  return S_CN_STACK_LIVE_EVENT;
}

uint32_t TPID0004_PravikVariable::Process_TerminateConnection(TKvMemoryStream* packet, TKvCustomMessage* message) {
  if (!packet || packet->Size() < 4) return E_CN_STACK_INVALID_LENGTH;
  auto* m = As<TKvPID0004_TerminateConnectionMessage>(message);
  if (!m) return E_CN_STACK_UNEXPECTED_COMMAND;
  m->SetResultCode(static_cast<int32_t>(VerifyCheckSum(packet, packet->Memory()[1])));
  m->SetCompleted();
  packet->Clear();
  fLastExpectedLength = 0;
  return platform::S_OK;
}

// ---- Stack registration ------------------------------------------------------------------------

void RegisterPID0004VariableStacks() {
  static std::once_flag once;
  std::call_once(once, [] {
    RegisterStackType(csConfigSelectStack_Pravik_Variable, false,
                      [](TPIDXXXX_Protocol_Config* config, const TKvStackSelection& selection) {
                        return LegacyStackChoice(std::make_unique<TPID0004_PravikVariable>(config), selection);
                      });
    RegisterNK730InnerHandler(csConfigSelectStack_Pravik_Variable, [](TPIDXXXX_Protocol_Config* config) {
      return std::make_unique<TPID0004_PravikVariable>(config);
    });
  });
}

}  // namespace netmoor
