#include "netmoor/stack/cms_stack.h"

#include <exception>

#include "netmoor/core/channel_filters.h"
#include "netmoor/core/channels.h"
#include "netmoor/core/crc16.h"
#include "netmoor/core/debug_log.h"
#include "netmoor/core/result_codes.h"
#include "platform/hresult.h"

namespace netmoor {

TPIDXXX_Stack_CMSControl::TPIDXXX_Stack_CMSControl(TPIDXXXX_Protocol_Config* config)
    : TPIDXXXX_Protocol_Stack(config) {
  SetHandler(CreatePIDProtocol(kCMSFramePID, config));
}

TPIDXXX_Stack_CMSControl::~TPIDXXX_Stack_CMSControl() = default;

void TPIDXXX_Stack_CMSControl::SetHandler(std::unique_ptr<TPIDXXXX_Protocol> handler) {
  FHandler = std::move(handler);
  if (FHandler) ConnectChildEvents(*FHandler);
}

void TPIDXXX_Stack_CMSControl::Initialize() { FChannelFilter = std::make_unique<TKvPID002AChannelFilter>(); }

TPIDXXXX_Protocol* TPIDXXX_Stack_CMSControl::FindHandler(TKvCustomMessage*) { return FHandler.get(); }

uint32_t TPIDXXX_Stack_CMSControl::Cancel(TKvCustomMessage* message, int32_t value, bool flag) {
  return FHandler ? FHandler->Cancel(message, value, flag) : platform::E_FAIL;
}

void TPIDXXX_Stack_CMSControl::DoChildMessageAcknowledge(TPIDXXXX_Protocol&, TKvCustomMessage* message,
                                                         TKvMemoryStream* stream) {
  // Passed on as the handler made it: no frame around it.
  if (stream && OnMessageAcknowledge) OnMessageAcknowledge(*this, message, stream);
}

uint32_t TPIDXXX_Stack_CMSControl::Prepare(TKvMemoryStream* stream, TKvCustomMessage* message) {
  if (!stream || !message) return E_CN_PACK_FAIL;
  return PrepareStack(stream, message);
}

uint32_t TPIDXXX_Stack_CMSControl::PrepareStack(TKvMemoryStream* stream, TKvCustomMessage* message) {
  TPIDXXXX_Protocol* handler = FindHandler(message);
  if (!handler) return E_CN_PACK_FAIL;
  CurrentPID = handler->GetPID();
  FWorkStream->Clear();
  stream->Clear();
  const uint32_t r = handler->Prepare(stream, message);
  if (r & 0x80000000u) return r;
  // The handler's payload: in the stream it was given, else in its work stream.
  TKvMemoryStream& payload = stream->Size() > 0 ? *stream : handler->WorkStream();
  const int64_t length = payload.Size() + kCMSFrameOverhead;
  if (length > 0xFFFF) return E_CN_PACK_FAIL;
  TKvMemoryStream& w = *FWorkStream;
  w.WriteByte(kCMSFrameSOF);
  w.WriteWord(CurrentPID);
  w.WriteWord(static_cast<uint16_t>(length));
  w.WriteByte(0);
  w.WriteByte(0);
  if (payload.Size() > 0) w.WriteBuffer(payload.Memory(), static_cast<int32_t>(payload.Size()));
  w.WriteWord(CalcCRC16(w.Memory(), 0, static_cast<int32_t>(w.Size()), 0xFFFF));
  w.SetPosition(0);
  stream->AssignBytes(w);
  return platform::S_OK;
}

void TPIDXXX_Stack_CMSControl::CutRead(platform::TMemoryStream& read,
                                       std::vector<std::unique_ptr<platform::TMemoryStream>>& packets) {
  if (read.Size() > 0) FRead.insert(FRead.end(), read.Memory(), read.Memory() + read.Size());
  size_t at = 0;
  for (;;) {
    while (at < FRead.size() && FRead[at] != kCMSFrameSOF) ++at;
    if (FRead.size() - at < 5) break;
    const size_t length = FRead[at + 3] | (FRead[at + 4] << 8);
    if (length < static_cast<size_t>(kCMSFrameOverhead)) {
      // No frame can start here.
      ++at;
      continue;
    }
    if (FRead.size() - at < length) break;
    auto packet = std::make_unique<platform::TMemoryStream>();
    packet->WriteBuffer(FRead.data() + at, static_cast<int32_t>(length));
    packet->SetPosition(0);
    packets.push_back(std::move(packet));
    at += length;
  }
  // What is kept is at most one frame's start (LEN is 16 bits).
  FRead.erase(FRead.begin(), FRead.begin() + static_cast<std::ptrdiff_t>(at));
}

uint32_t TPIDXXX_Stack_CMSControl::Process(TKvMemoryStream* stream, TKvCustomMessage* message) {
  uint32_t r = ProcessStack(stream, message);
  if (auto* server = dynamic_cast<TKvChannelServerStream*>(stream)) {
    SourceAddress = server->Address;
    SourcePort = server->Port;
  }
  if (r == E_CN_STACK_UNEXPECTED_COMMAND) {
    DebugLog(kStackEvent,
             "TPIDXXX_Stack_CSMControl.Process: E_CN_STACK_UNEXPECTED_COMMAND, Setting to S_CN_FORCE_WAIT_RETRY");
    r = S_CN_STACK_FORCE_WAIT_RETRY;
  }
  return r;
}

uint32_t TPIDXXX_Stack_CMSControl::ProcessStack(TKvMemoryStream* stream, TKvCustomMessage* message) {
  try {
    if (!stream) return E_CN_STACK_INVALID_FRAME;
    const uint8_t* b = stream->Memory();
    const int64_t size = stream->Size();
    if (size < 1 || b[0] != kCMSFrameSOF) {
      DebugLog(kStackEvent, "TPIDXXX_Stack_CSMControl.Process: Invalid SOF");
      return E_CN_STACK_INVALID_FRAME;
    }
    const int64_t length = size >= 5 ? static_cast<int64_t>(b[3] | (b[4] << 8)) : -1;
    // A frame shorter than its header and CRC cannot be one, whatever LEN says.
    if (length != size || length < kCMSFrameOverhead) {
      DebugLog(kStackEvent, "TPIDXXX_Stack_CSMControl.Process: Invalid LEN");
      return E_CN_STACK_INVALID_LENGTH;
    }
    const uint16_t crc = static_cast<uint16_t>(b[length - 2] | (b[length - 1] << 8));
    if (CalcCRC16(b, 0, static_cast<int32_t>(length - 2), 0xFFFF) != crc) {
      DebugLog(kStackEvent, "TPIDXXX_Stack_CSMControl.Process: Invalid CRC");
      return E_CN_STACK_INVALID_CRC;
    }
    CurrentPID = static_cast<uint16_t>(b[1] | (b[2] << 8));
    if (CurrentPID != kCMSFramePID || !FHandler) return E_CN_STACK_INVALID_FRAME;
    TKvMemoryStream& w = *FWorkStream;
    w.Clear();
    if (length > kCMSFrameOverhead)
      w.WriteBuffer(b + kCMSFrameHeader, static_cast<int32_t>(length - kCMSFrameOverhead));
    w.SetPosition(0);
    return FHandler->Process(&w, message);
  } catch (const std::exception& e) {
    DebugLogException(e, "TPIDXXX_Stack_CSMControl.Process");
    return E_CN_STACK_INVALID_FRAME;
  }
}

}  // namespace netmoor
