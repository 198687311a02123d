#include "netmoor/pids/pid0004_rkt3.h"

#include <mutex>
#include <vector>

#include "netmoor/core/config_messages.h"
#include "netmoor/core/debug_log.h"
#include "netmoor/core/result_codes.h"
#include "netmoor/pids/family_handler.h"
#include "netmoor/pids/pid0004_blocks.h"
#include "netmoor/stack/stack_types.h"
#include "platform/hresult.h"

namespace netmoor {

namespace {

constexpr uint32_t kTrace = FamilyTrace(0x0004);

using namespace pid0004;

}  // namespace

TPID0004_RKT3::TPID0004_RKT3(TPIDXXXX_Protocol_Config* config) : TPID0004_Pravik(config) {}

void TPID0004_RKT3::Initialize() {}

// ---- Blocks -------------------------------------------------------------------------------------

uint32_t TPID0004_RKT3::Send(std::vector<uint8_t> block, int32_t expectedLength, int32_t expectedCommand) {
  block.push_back(0);
  TKvMemoryStream& w = *FWorkStream;
  w.Clear();
  w.WriteBuffer(block.data(), static_cast<int32_t>(block.size()));
  // The key's blocks always end in the 8-bit sum.
  SetCheckSumSum8(&w);
  w.SetPosition(0);
  fPID004Packet->Clear();
  fLastExpectedLength = expectedLength;
  fLastExpectedCommand = expectedCommand;
  return platform::S_OK;
}

uint32_t TPID0004_RKT3::Prepare(TKvMemoryStream* stream, TKvCustomMessage* message) {
  if (!stream || !message) return E_CN_PACK_FAIL;
  uint32_t r;
  if (dynamic_cast<TKvPID0004_InitiateConnectionMessage*>(message))
    r = Prepare_Connect(message);
  else if (dynamic_cast<TKvPID0004_ReadRKT3CPProgrammingMessage*>(message))
    r = Prepare_RKT3ReadProgramming(message);
  else if (dynamic_cast<TKvPID0004_WriteCPProgrammingMessage*>(message))
    r = Prepare_RKT3WriteProgramming(message);
  else if (dynamic_cast<TKvPID0004_TerminateConnectionMessage*>(message))
    r = Prepare_Disconnect(message);
  else
    return E_CN_PACK_FAIL;
  if (Ok(r)) FProcessList.Add(message->MsgNumber());
  return r;
}

uint32_t TPID0004_RKT3::Prepare_Connect(TKvCustomMessage* message) {
  if (!dynamic_cast<TKvPID0004_InitiateConnectionMessage*>(message)) return E_CN_STACK_INVALID_COMMAND;
  std::vector<uint8_t> block(kRKT3ConnectSize - 1, 0);
  block[0] = 0x5F;
  block[1] = 0x20;
  return Send(std::move(block), kRKT3ConnectSize, 0x5F);
}

uint32_t TPID0004_RKT3::Prepare_RKT3ReadProgramming(TKvCustomMessage* message) {
  auto* m = dynamic_cast<TKvPID0004_ReadRKT3CPProgrammingMessage*>(message);
  if (!m) return E_CN_STACK_INVALID_COMMAND;
  const uint16_t start = m->BlockStart();
  const uint16_t size = m->BlockSize();
  DebugLogFmt(kTrace, "TPID0004_RKT3.Prepare_RKT3ReadProgramming (MsgNo: %d, Cmd: %0.2x, BlockStartHi: %0.2x, "
                      "BlockStartLo: %0.2x)", m->MsgNumber(), 0x51, Hi(start), Lo(start));
  return Send({0x51, 0x00, 0x09, 0x00, Hi(start), Lo(start), Hi(size), Lo(size)}, size + 7, 0x51);
}

uint32_t TPID0004_RKT3::Prepare_RKT3WriteProgramming(TKvCustomMessage* message) {
  auto* m = dynamic_cast<TKvPID0004_WriteCPProgrammingMessage*>(message);
  if (!m) return E_CN_STACK_INVALID_COMMAND;
  const int64_t n = m->Data().Size();
  if (n == 0) return E_PID0004_ERROR_WRITEPROTECTED;
  if (n > fMaxWriteSize) return E_PID0004_ERROR_WRITEEXCEEDEDBLOCKSIZE;
  const uint32_t length = static_cast<uint32_t>(n + 7);
  const uint32_t start = m->BlockStart();
  std::vector<uint8_t> block = {0x61, Hi(length), Lo(length), 0x00, Hi(start), Lo(start)};
  block.insert(block.end(), m->Data().Memory(), m->Data().Memory() + n);
  return Send(std::move(block), 7, 0x61);
}

uint32_t TPID0004_RKT3::Prepare_Disconnect(TKvCustomMessage* message) {
  if (!dynamic_cast<TKvPID0004_TerminateConnectionMessage*>(message)) return E_CN_STACK_INVALID_COMMAND;
  return Send({0x70, 0x00, 0x05, 0x05}, kRKT3DisconnectSize, 0x70);
}

// ---- Answers ------------------------------------------------------------------------------------

uint32_t TPID0004_RKT3::Process(TKvMemoryStream* stream, TKvCustomMessage* message) {
  if (!stream) return E_CN_UNPACK_FAIL;
  TKvMemoryStream& p = *fPID004Packet;
  if (stream->Size() > 0) {
    p.SetPosition(p.Size());
    p.WriteBuffer(stream->Memory(), static_cast<int32_t>(stream->Size()));
  }
  if (p.Size() < 1) return E_CN_STACK_INVALID_LENGTH;
  if (!message) {
    // Nothing waits for these bytes: they are not kept.
    p.Clear();
    return E_CN_UNPACK_FAIL;
  }
  const uint8_t* b = p.Memory();
  if (GetCommand(b[0]) == 0x70) {
    // The disconnect is answered with its own echo (byte 3 = 5); any other
    // 0x7X answer is the key's error answer, taken once its 5 bytes are in.
    const bool disconnect = dynamic_cast<TKvPID0004_TerminateConnectionMessage*>(message) && p.Size() >= 4 && b[3] == 5;
    if (!disconnect) {
      if (p.Size() < kRKT3DisconnectSize) return S_CN_STACK_MORE_DATA;
      return Process_Error(&p, message);
    }
  }
  if (p.Size() < fLastExpectedLength) return S_CN_STACK_MORE_DATA;
  if (dynamic_cast<TKvPID0004_InitiateConnectionMessage*>(message)) return Process_Connect(message);
  if (dynamic_cast<TKvPID0004_ReadRKT3CPProgrammingMessage*>(message)) return Process_RKT3ReadProgramming(message);
  if (dynamic_cast<TKvPID0004_WriteCPProgrammingMessage*>(message)) return Process_RKT3WriteProgramming(message);
  if (dynamic_cast<TKvPID0004_TerminateConnectionMessage*>(message)) return Process_Disconnect(message);
  return E_CN_UNPACK_FAIL;
}

uint32_t TPID0004_RKT3::Process_Connect(TKvCustomMessage* message) {
  auto* m = dynamic_cast<TKvPID0004_InitiateConnectionMessage*>(message);
  if (!m) return E_CN_STACK_UNEXPECTED_COMMAND;
  TKvMemoryStream& p = *fPID004Packet;
  SetBytes(m->Data(), p.Memory(), p.Size());
  if (p.Size() == kRKT3ConnectSize) fMaxWriteSize = static_cast<uint16_t>(p.Memory()[8] * 256 + p.Memory()[9]);
  m->SetResultCode(0);
  m->SetCompleted();
  return platform::S_OK;
}

uint32_t TPID0004_RKT3::Process_RKT3ReadProgramming(TKvCustomMessage* message) {
  auto* m = dynamic_cast<TKvPID0004_ReadRKT3CPProgrammingMessage*>(message);
  if (!m) return E_CN_STACK_UNEXPECTED_COMMAND;
  TKvMemoryStream& p = *fPID004Packet;
  if (p.Size() < 6) return E_CN_STACK_INVALID_LENGTH;
  const uint8_t* b = p.Memory();
  DebugLogFmt(kTrace, "TPID0004_RKT3.Process_RKT3ReadProgramming (MsgNo: %d, Cmd: %0.2x, BlockStartHi: %0.2x, "
                      "BlockStartLo: %0.2x)", m->MsgNumber(), b[0], b[4], b[5]);
  const uint32_t check = VerifyCheckSumSum8(&p, p.Size());
  m->SetResultCode(static_cast<int32_t>(check));
  if (b[4] != Hi(m->BlockStart()) || b[5] != Lo(m->BlockStart())) {
    DebugLog(kTrace, "TPID0004_RKT3.Process_RKT3ReadProgramming: Result does not match expected message");
    return E_CN_STACK_UNEXPECTED_COMMAND;
  }
  RaiseProgress(m);
  if (Ok(check) && p.Size() >= 7) SetBytes(m->Data(), b + 6, p.Size() - 7);
  m->SetCompleted();
  p.Clear();
  fLastExpectedLength = 0;
  return platform::S_OK;
}

uint32_t TPID0004_RKT3::Process_RKT3WriteProgramming(TKvCustomMessage* message) {
  auto* m = dynamic_cast<TKvPID0004_WriteCPProgrammingMessage*>(message);
  if (!m) return E_CN_STACK_UNEXPECTED_COMMAND;
  TKvMemoryStream& p = *fPID004Packet;
  if (p.Size() < 7) return E_CN_STACK_INVALID_LENGTH;
  const uint8_t* b = p.Memory();
  m->SetResultCode(static_cast<int32_t>(VerifyCheckSumSum8(&p, p.Size())));
  if (b[4] != Hi(m->BlockStart()) || b[5] != Lo(m->BlockStart())) {
    DebugLog(kTrace, "TPID0004_RKT3.Process_RKT3WriteProgramming: Result does not match expected message");
    return E_CN_STACK_UNEXPECTED_COMMAND;
  }
  RaiseProgress(m);
  m->SetCompleted();
  p.Clear();
  fLastExpectedLength = 0;
  return platform::S_OK;
}

uint32_t TPID0004_RKT3::Process_Disconnect(TKvCustomMessage* message) {
  auto* m = dynamic_cast<TKvPID0004_TerminateConnectionMessage*>(message);
  if (!m) return E_CN_STACK_UNEXPECTED_COMMAND;
  TKvMemoryStream& p = *fPID004Packet;
  SetBytes(m->Data(), p.Memory(), p.Size());
  m->SetResultCode(static_cast<int32_t>(VerifyCheckSum(&p, p.Size())));
  m->SetCompleted();
  p.Clear();
  fLastExpectedLength = 0;
  return platform::S_OK;
}

uint32_t TPID0004_RKT3::Process_TerminateConnection(TKvMemoryStream*, TKvCustomMessage* message) {
  return Process_Disconnect(message);
}

uint32_t TPID0004_RKT3::Process_Error(TKvMemoryStream* packet, TKvCustomMessage* message) {
  if (!packet || packet->Size() < kRKT3DisconnectSize) return E_CN_STACK_INVALID_LENGTH;
  if (message) {
    switch (packet->Memory()[3]) {
      case 0: message->SetResultCode(static_cast<int32_t>(E_PID0004_RKT3_ERROR_PROCESSCMD)); break;
      case 3: message->SetResultCode(static_cast<int32_t>(E_PID0004_RKT3_ERROR_WRITE_EEPROM)); break;
      case 4: message->SetResultCode(static_cast<int32_t>(E_PID0004_RKT3_ERROR_READ_EEPROM)); break;
      default: message->SetResultCode(static_cast<int32_t>(platform::E_FAIL)); break;
    }
    message->SetCompleted();
  }
  packet->Clear();
  fLastExpectedLength = 0;
  return S_PID0004_OK;
}

// ---- Stack --------------------------------------------------------------------------------------

TPIDXXX_Stack_RKT3::TPIDXXX_Stack_RKT3(TPIDXXXX_Protocol_Config* config)
    : TPIDXXXX_Protocol_Stack(config), fRKT3(std::make_unique<TPID0004_RKT3>(config)) {
  ConnectChildEvents(*fRKT3);
}

TPIDXXX_Stack_RKT3::~TPIDXXX_Stack_RKT3() = default;

void TPIDXXX_Stack_RKT3::Initialize() {
  auto filter = std::make_unique<TKvPID0004ChannelFilter>();
  filter->FrameMaxSize = MaxPacketSize;
  FChannelFilter = std::move(filter);
}

TPIDXXXX_Protocol* TPIDXXX_Stack_RKT3::FindHandler(TKvCustomMessage*) { return fRKT3.get(); }

uint32_t TPIDXXX_Stack_RKT3::Prepare(TKvMemoryStream* stream, TKvCustomMessage* message) {
  if (!stream || !message) return E_CN_PACK_FAIL;
  return PrepareStack(stream, message);
}

uint32_t TPIDXXX_Stack_RKT3::PrepareStack(TKvMemoryStream* stream, TKvCustomMessage* message) {
  TPIDXXXX_Protocol* handler = FindHandler(message);
  fHandlerType = handler->GetPID();
  handler->Manager = Manager;
  const uint32_t r = handler->Prepare(stream, message);
  if (Ok(r)) FWorkStream->AssignBytes(handler->WorkStream());
  return r;
}

uint32_t TPIDXXX_Stack_RKT3::Process(TKvMemoryStream* stream, TKvCustomMessage* message) {
  uint32_t r = ProcessStack(stream, message);
  if (r == E_CN_STACK_UNEXPECTED_COMMAND) {
    DebugLog(kStackEvent, "TPIDXXX_Stack_RKT3.Process: E_CN_STACK_UNEXPECTED_COMMAND, Setting to S_CN_FORCE_WAIT_RETRY");
    r = S_CN_STACK_FORCE_WAIT_RETRY;
  }
  return r;
}

uint32_t TPIDXXX_Stack_RKT3::ProcessStack(TKvMemoryStream* stream, TKvCustomMessage* message) {
  if (fHandlerType != 0x0004) return E_CN_UNKNOWN_PID;
  fRKT3->Manager = Manager;
  return fRKT3->Process(stream, message);
}

void TPIDXXX_Stack_RKT3::DoChildMessageAcknowledge(TPIDXXXX_Protocol& child, TKvCustomMessage* message,
                                                   TKvMemoryStream* stream) {
  if (stream && OnMessageAcknowledge) OnMessageAcknowledge(child, message, stream);
}

void RegisterPID0004RKT3Stack() {
  static std::once_flag once;
  std::call_once(once, [] {
    RegisterStackType(csConfigSelectStack_RKT3, false, [](TPIDXXXX_Protocol_Config* config, const TKvStackSelection&) {
      TKvStackChoice choice;
      choice.Stack = std::make_unique<TPIDXXX_Stack_RKT3>(config);
      return choice;
    });
  });
}

}  // namespace netmoor
