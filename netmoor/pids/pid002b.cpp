#include "netmoor/pids/pid002b.h"

#include <memory>
#include <mutex>

#include "netmoor/core/class_registry.h"

namespace netmoor {

namespace {

constexpr uint32_t kTrace = FamilyTrace(0x002B);

// Bits 16..23 first, then bits 0..15 little-endian.
void WriteUniqueID(TKvMemoryStream& out, uint32_t id) {
  out.WriteByte(static_cast<uint8_t>(id >> 16));
  out.WriteWord(static_cast<uint16_t>(id));
}

// The bytes of the stream from pos to its end replace the block; false when there are none.
bool TakeRest(TKvMemoryStream& block, TKvMemoryStream& stream, int64_t pos) {
  block.Clear();
  if (pos >= stream.Size()) return false;
  AppendRange(block, stream, pos, stream.Size() - pos);
  block.SetPosition(0);
  return true;
}

}  // namespace

KV_IMPLEMENT_PROPS(TKvPID002B_Message, TKvStreamMessage, KvProp<&M::FCommand>("Command", 0),
                   KvProp<&M::FCommandResultCode>("CommandResultCode", 0))

std::string PID002BResultCodeToStr(uint32_t code) {
  switch (code) {
    case E_PID002B_GENERAL_FAILURE: return "E_PID002B_GENERAL_FAILURE";
    case E_PID002B_INVALID_COMMAND: return "E_PID002B_INVALID_COMMAND";
    case E_PID002B_INVALID_LENGTH: return "E_PID002B_INVALID_LENGTH";
    default: return {};
  }
}

std::string TKvPID002B_Message::GetResultCodeText(int32_t code) const {
  return FamilyCodeText(&PID002BResultCodeToStr, code, *this);
}

KV_IMPLEMENT_OWN_PROPERTIES(TKvPID002B_EventQueryMessage, TKvPID002B_Message, KvProp<&M::FAppend>("Append", 0),
                            KvProp<&M::FBank>("Bank", 255), KvProp<&M::FUniqueIDStart>("UniqueIDStart", 0),
                            KvProp<&M::FUniqueIDEnd>("UniqueIDEnd", 0),
                            KvProp<&M::FNumberOfEventReceived>("NumberOfEventReceived", 0))
TKvPID002B_EventQueryMessage::TKvPID002B_EventQueryMessage() {
  ApplyDefaults(*this, OwnProperties());
  FCommand = 0x00;
}

KV_IMPLEMENT_OWN_PROPERTIES(TKvPID002B_EventStatusMessage, TKvPID002B_Message,
                            KvProp<&M::FNumberOfEvent>("NumberOfEvent", 0))
TKvPID002B_EventStatusMessage::TKvPID002B_EventStatusMessage() {
  ApplyDefaults(*this, OwnProperties());
  FCommand = 0x01;
}

// ---- Handler ------------------------------------------------------------------------------------

TKvPID002B_EventNotification::TKvPID002B_EventNotification(TPIDXXXX_Protocol_Config* config)
    : TPIDXXXX_Protocol_Crypt(config) {
  RegisterPID002BFamily();
  PID = 0x002B;
  CurrentPID = 0x002B;
}

uint32_t TKvPID002B_EventNotification::Prepare(TKvMemoryStream* stream, TKvCustomMessage* message) {
  if (!stream || !message) return E_CN_PACK_FAIL;
  stream->Clear();
  if (auto* q = dynamic_cast<TKvPID002B_EventQueryMessage*>(message)) {
    if (q->UniqueIDStart() > kPID002BMaxUniqueID || q->UniqueIDEnd() > kPID002BMaxUniqueID) {
      DebugLogFmt(kTrace, "TKvPID002B_EventNotification.Prepare_EventQueryMessage (MsgNo: %d): unique ID above 24 bits",
                  q->MsgNumber());
      return E_CN_PACK_FAIL;
    }
    stream->WriteByte(q->Command());
    stream->WriteByte(q->Append());
    stream->WriteByte(q->Bank());
    WriteUniqueID(*stream, q->UniqueIDStart());
    WriteUniqueID(*stream, q->UniqueIDEnd());
    DebugLogFmt(kTrace, "TKvPID002B_EventNotification.Prepare_EventQueryMessage (MsgNo: %d, Cmd: %0.2x)",
                q->MsgNumber(), q->Command());
  } else if (auto* s = dynamic_cast<TKvPID002B_EventStatusMessage*>(message)) {
    stream->WriteByte(s->Command());
    stream->WriteByte(s->NumberOfEvent());
    const int64_t before = stream->Size();
    AppendRange(*stream, s->Data(), 0, s->Data().Size());
    DebugLogFmt(kTrace, "TKvPID002B_EventNotification.Prepare_EventStatusMessage (MsgNo: %d, Cmd: %0.2x)",
                s->MsgNumber(), s->Command());
    if (stream->Size() - before < s->Data().Size()) return E_CN_PACK_FAIL;
  } else {
    return E_CN_STACK_INVALID_COMMAND;
  }
  stream->SetPosition(0);
  return S_PID002B_OK;
}

uint32_t TKvPID002B_EventNotification::Process(TKvMemoryStream* stream, TKvCustomMessage* message) {
  if (!stream || stream->Size() == 0) return E_CN_UNPACK_FAIL;
  const uint8_t command = stream->Memory()[0];
  uint32_t result = E_CN_STACK_INVALID_COMMAND;
  if (command == 0x80) {
    result = ProcessEventQuery(*stream, message);
  } else if (auto* s = dynamic_cast<TKvPID002B_EventStatusMessage*>(message); s && command == 0x81) {
    result = ProcessEventStatus(*stream, *s);
  } else {
    return result;
  }
  stream->Clear();
  return result;
}

uint32_t TKvPID002B_EventNotification::ProcessEventQuery(TKvMemoryStream& stream, TKvCustomMessage* message) {
  auto* pending = dynamic_cast<TKvPID002B_EventQueryMessage*>(message);
  std::unique_ptr<TKvPID002B_EventQueryMessage> fresh;
  if (!pending) {
    fresh = std::make_unique<TKvPID002B_EventQueryMessage>();
    fresh->SetBank(1);
  }
  TKvPID002B_EventQueryMessage& target = pending ? *pending : *fresh;
  const uint8_t* b = stream.Memory();
  const int64_t size = stream.Size();
  uint32_t result = E_CN_PACK_FAIL;
  if (size >= 2) {
    const uint8_t r = b[1];
    target.SetCommandResultCode(r);
    if (r == 0) {
      if (size >= 3) {
        target.SetNumberOfEventReceived(b[2]);
        if (TakeRest(target.Data(), stream, 3)) result = S_PID002B_OK;
      }
    } else if ((r >= 1 && r <= 3) || (r >= 0x82 && r <= 0x85)) {
      result = S_PID002B_OK;
    }
  }
  DebugLogFmt(kTrace,
              "TKvPID002B_EventNotification.Process_EventQueryMessage (MsgNo: %d, Cmd: %0.2x, ResultCode: %0.2x, "
              "NumberOfEvent: %d)",
              target.MsgNumber(), target.Command(), target.CommandResultCode(), target.NumberOfEventReceived());
  if (fresh) {
    fresh->SetResultCode(static_cast<int32_t>(result));
    fresh->SetCompleted();
    DoQueueResult(std::move(fresh));
  } else {
    auto copy = std::make_unique<TKvPID002B_EventQueryMessage>();
    copy->Assign(target);
    copy->SetResultCode(static_cast<int32_t>(result));
    DoQueueResult(std::move(copy));
  }
  return result;
}

uint32_t TKvPID002B_EventNotification::ProcessEventStatus(TKvMemoryStream& stream,
                                                          TKvPID002B_EventStatusMessage& message) {
  const uint8_t* b = stream.Memory();
  const int64_t size = stream.Size();
  uint32_t result = E_CN_PACK_FAIL;
  int count = 0;
  if (size >= 2) {
    const uint8_t r = b[1];
    message.SetCommandResultCode(r);
    if (r == 0) {
      if (size >= 3) {
        count = b[2];
        if (TakeRest(message.Data(), stream, 3)) result = S_PID002B_OK;
      }
    } else if ((r >= 1 && r <= 2) || (r >= 0x83 && r <= 0x85)) {
      result = S_PID002B_OK;
    }
  }
  DebugLogFmt(kTrace,
              "TKvPID002B_EventNotification.Process_EventStatusMessage (MsgNo: %d, Cmd: %0.2x, ResultCode: %0.2x, "
              "NumberOfEvent: %d)",
              message.MsgNumber(), message.Command(), message.CommandResultCode(), count);
  return result;
}

void RegisterPID002BFamily() {
  static std::once_flag once;
  std::call_once(once, [] {
    const TKvClassInfo* classes[] = {&TKvPID002B_Message::StaticClass(), &TKvPID002B_EventQueryMessage::StaticClass(),
                                     &TKvPID002B_EventStatusMessage::StaticClass()};
    RegisterClasses(classes);
    RegisterPIDFamily(0x002B, &TKvPID002B_Message::StaticClass());
    RegisterPIDResultCodeNamer(0x002B, &PID002BResultCodeToStr);
    RegisterPIDProtocol(0x002B,
                        [](TPIDXXXX_Protocol_Config* c) { return std::make_unique<TKvPID002B_EventNotification>(c); });
  });
}

}  // namespace netmoor
