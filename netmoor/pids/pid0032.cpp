#include "netmoor/pids/pid0032.h"

#include <algorithm>
#include <memory>
#include <mutex>

#include "netmoor/core/class_registry.h"

namespace netmoor {

namespace {

constexpr uint32_t kTrace = FamilyTrace(0x0032);

const char* PrepareName(const TKvPID0032_Message& m) {
  switch (m.Command()) {
    case 0x00: return "Prepare_ArmingMessage";
    case 0x01: return "Prepare_PGMControlMessage";
    case 0x02: return "Prepare_ZoneControlMessage";
    case 0x03: return "Prepare_ZoneModuleAssignMessage";
    case 0x04: return "Prepare_SetTimeMessage";
    case 0x05: return "Prepare_ReceiverRegistrationMessage";
    case 0x06: return "Prepare_KeypadBeepMessage";
    case 0x07: return "Prepare_StatisticMessage";
    case 0x08: return "PrepareDoorControlMessage";
    default: return "Prepare_WalkTestMessage";
  }
}

const char* ProcessName(const TKvPID0032_Message& m) {
  switch (m.Command()) {
    case 0x00: return "Process_ArmingMessage";
    case 0x01: return "Process_PGMControlMessage";
    case 0x02: return "Process_ZoneControlMessage";
    case 0x03: return "Process_ZoneModuleAssignMessage";
    case 0x04: return "Process_SetTimeMessage";
    case 0x05: return "Process_ReceiverRegistrationMessage";
    case 0x06: return "Process_KeypadBeepMessage";
    case 0x07: return "Process_StatisticMessage";
    case 0x08: return "Process_DoorControlMessage";
    default: return "Process_WalkTestMessage";
  }
}

bool Refused(uint8_t r) { return r >= 0x81 && r <= 0x8D; }

void StoreResult(TKvPID0032_Message& m, uint8_t r) {
  m.SetDeviceResult(r);
  m.SetResultCode(PID0032DeviceResultCode(r));
}

}  // namespace

// ---- Messages -----------------------------------------------------------------------------------

KV_IMPLEMENT_PROPS(TKvPID0032_Message, TKvStreamMessage, KvProp<&M::FCommand>("Command", 0),
                   KvProp<&M::FSourceID>("SourceID", 0))

std::string PID0032ResultCodeToStr(uint32_t code) {
  switch (code) {
    case E_PID0032_GENERAL_FAILURE: return "E_PID0032_GENERAL_FAILURE";
    case E_PID0032_INVALID_COMMAND: return "E_PID0032_INVALID_COMMAND";
    case E_PID0032_INVALID_LENGTH: return "E_PID0032_INVALID_LENGTH";
    case E_PID0032_MISSING_DATA: return "E_PID0032_MISSING_DATA";
    default: return {};
  }
}

std::string TKvPID0032_Message::GetResultCodeText(int32_t code) const {
  return FamilyCodeText(&PID0032ResultCodeToStr, code, *this);
}

#define KV_PID0032_IMPLEMENT(Cls, CommandCode, ...)                  \
  KV_IMPLEMENT_OWN_PROPERTIES(Cls, TKvPID0032_Message, __VA_ARGS__) \
  Cls::Cls() {                                                      \
    ApplyDefaults(*this, OwnProperties());                          \
    FCommand = CommandCode;                                         \
  }
#define P(Name, Def) KvProp<&M::F##Name>(#Name, Def)

KV_PID0032_IMPLEMENT(TKvPID0032_ArmingMessage, 0x00, P(SUB, 0), P(AreaStart, 0), P(AreaMaskLength, 0))
KV_PID0032_IMPLEMENT(TKvPID0032_PGMControlMessage, 0x01, P(SUB, 0), P(DELAY, 0), P(PERC, 0), P(MOUT, 0), P(MIT, 0),
                     P(MLEN, 0), P(STATUS, 0))
KV_PID0032_IMPLEMENT(TKvPID0032_ZoneControlMessage, 0x02, P(SUB, 0), P(ZoneStart, 0), P(ZoneMaskLength, 0))
KV_PID0032_IMPLEMENT(TKvPID0032_ZoneModuleAssignMessage, 0x03, P(MINP, 0), P(ZN, 0), P(AreaStart, 0),
                     P(AreaMaskLength, 0), P(MIT, 0), P(MLEN, 0))
KV_PID0032_IMPLEMENT(TKvPID0032_SetTimeMessage, 0x04, P(SUB, 0), P(LEN, 0), P(HR, 0), P(MIN, 0), P(DAY, 0),
                     P(MTH, 0), P(SEC, 0), P(YR, 0), P(MS, 0), P(CENT, 0))
KV_PID0032_IMPLEMENT(TKvPID0032_ReceiverRegistrationMessage, 0x05, P(SUB, 2), P(RCV, 255), P(MED, 0), P(STAT, 0))
KV_PID0032_IMPLEMENT(TKvPID0032_KeypadBeepMessage, 0x06, P(SUB, 0))
KV_PID0032_IMPLEMENT(TKvPID0032_StatisticMessage, 0x07, P(SUB, 0), P(STATID, 0), P(STATLEN, 0), P(MIT, 0),
                     P(MLEN, 0))
KV_PID0032_IMPLEMENT(TKvPID0032_DoorControlMessage, 0x08, P(SUB, 0), P(MIT, 0), P(MLEN, 0))
KV_PID0032_IMPLEMENT(TKvPID0032_WalkTestMessage, 0x0E, P(SUB, 0))
#undef P

// ---- Handler ------------------------------------------------------------------------------------

TKvPID0032_SystemControlAction::TKvPID0032_SystemControlAction(TPIDXXXX_Protocol_Config* config)
    : TPIDXXXX_Protocol_Crypt(config) {
  RegisterPID0032Family();
  PID = 0x0032;
  CurrentPID = 0x0032;
}

uint32_t TKvPID0032_SystemControlAction::Prepare(TKvMemoryStream* stream, TKvCustomMessage* message) {
  if (!stream || !message) return E_CN_PACK_FAIL;
  auto* m = dynamic_cast<TKvPID0032_Message*>(message);
  if (!m) return E_CN_STACK_INVALID_COMMAND;
  stream->Clear();
  TKvMemoryStream& s = *stream;
  auto data = [&] { AppendRange(s, m->Data(), 0, m->Data().Size()); };
  uint32_t result = S_PID0032_OK;
  s.WriteByte(m->Command());
  s.WriteByte(m->SourceID());
  if (auto* a = dynamic_cast<TKvPID0032_ArmingMessage*>(m)) {
    s.WriteByte(a->SUB());
    s.WriteByte(a->AreaStart());
    s.WriteByte(a->AreaMaskLength());
    data();
  } else if (auto* p = dynamic_cast<TKvPID0032_PGMControlMessage*>(m)) {
    s.WriteByte(p->SUB());
    s.WriteWord(p->DELAY());
    s.WriteByte(p->PERC());
    s.WriteByte(p->MOUT());
    s.WriteByte(p->MIT());
    s.WriteByte(p->MLEN());
    if (p->MLEN() != 0) {
      if (p->Data().Size() == 0)
        result = E_PID0032_MISSING_DATA;
      else
        data();
    }
  } else if (auto* z = dynamic_cast<TKvPID0032_ZoneControlMessage*>(m)) {
    s.WriteByte(z->SUB());
    s.WriteByte(z->ZoneStart());
    s.WriteByte(z->ZoneMaskLength());
    data();
  } else if (auto* za = dynamic_cast<TKvPID0032_ZoneModuleAssignMessage*>(m)) {
    s.WriteByte(za->MINP());
    s.WriteWord(za->ZN());
    s.WriteByte(za->AreaStart());
    s.WriteByte(za->AreaMaskLength());
    s.WriteByte(za->MIT());
    s.WriteByte(za->MLEN());
  } else if (auto* t = dynamic_cast<TKvPID0032_SetTimeMessage*>(m)) {
    for (uint8_t v : {t->SUB(), t->LEN(), t->HR(), t->MIN(), t->DAY(), t->MTH(), t->SEC(), t->YR()}) s.WriteByte(v);
    s.WriteWord(t->MS());
    s.WriteByte(t->CENT());
  } else if (auto* r = dynamic_cast<TKvPID0032_ReceiverRegistrationMessage*>(m)) {
    for (uint8_t v : {r->SUB(), r->RCV(), r->MED(), r->STAT()}) s.WriteByte(v);
  } else if (auto* k = dynamic_cast<TKvPID0032_KeypadBeepMessage*>(m)) {
    s.WriteByte(k->SUB());
  } else if (auto* st = dynamic_cast<TKvPID0032_StatisticMessage*>(m)) {
    s.WriteByte(st->SUB());
    s.WriteWord(st->STATID());
    s.WriteWord(st->STATLEN());
    s.WriteByte(st->MIT());
    s.WriteByte(st->MLEN());
  } else if (auto* d = dynamic_cast<TKvPID0032_DoorControlMessage*>(m)) {
    s.WriteByte(d->SUB());
    s.WriteByte(d->MIT());
    s.WriteByte(d->MLEN());
  } else if (auto* w = dynamic_cast<TKvPID0032_WalkTestMessage*>(m)) {
    s.WriteByte(w->SUB());
    s.WriteByte(0x00);
  } else {
    stream->Clear();
    return E_CN_STACK_INVALID_COMMAND;
  }
  DebugLogFmt(kTrace, "TKvPID0032_SystemControlAction.%s (MsgNo: %d, Cmd: %0.2x)", PrepareName(*m), m->MsgNumber(),
              m->Command());
  stream->SetPosition(0);
  return result;
}

uint32_t TKvPID0032_SystemControlAction::Process(TKvMemoryStream* stream, TKvCustomMessage* message) {
  auto* m = dynamic_cast<TKvPID0032_Message*>(message);
  if (!stream || !message) return E_CN_UNPACK_FAIL;
  const uint8_t* b = stream->Memory();
  const int64_t size = stream->Size();
  const uint8_t answer = m ? static_cast<uint8_t>(0x80 | m->Command()) : 0;
  uint32_t result = E_CN_UNPACK_FAIL;
  int64_t at = 0;
  while (at < size && (!m || b[at] != answer)) {
    result = E_CN_STACK_INVALID_COMMAND;
    ++at;
  }
  if (m && at < size) {
    int64_t pos = at + 1;
    result = E_CN_PACK_FAIL;
    if (pos < size) {
      const uint8_t r = b[pos++];
      StoreResult(*m, r);
      if (auto* p = dynamic_cast<TKvPID0032_PGMControlMessage*>(m)) {
        if (r < 4) {
          if (size - pos >= 4 && b[pos] == p->SUB() && b[pos + 2] == p->MOUT() && b[pos + 3] == p->MIT()) {
            p->SetSTATUS(b[pos + 1]);
            pos += 4;
            if (pos < size) {
              const uint8_t mlen = b[pos++];
              if (mlen == 0) {
                result = S_PID0032_OK;
              } else {
                // The identifier echoed, as far as it came (an answer that
                // ends at its length byte compares nothing, and no byte
                // differs).
                const int64_t n = size - pos;
                const auto* sent = static_cast<const uint8_t*>(p->Data().Memory());
                result = n <= p->Data().Size() && (n == 0 || std::equal(b + pos, b + size, sent)) ? S_PID0032_OK
                                                                                                   : E_PID0032_MISSING_DATA;
              }
            }
          }
        } else if (Refused(r)) {
          result = S_PID0032_OK;
        }
      } else if (r < 4) {
        if (pos < size) {
          m->Data().Clear();
          AppendRange(m->Data(), *stream, pos, size - pos);
          m->Data().SetPosition(0);
          result = S_PID0032_OK;
        }
      } else if (Refused(r)) {
        result = S_PID0032_OK;
      }
    }
    DebugLogFmt(kTrace, "TKvPID0032_SystemControlAction.%s (MsgNo: %d, Cmd: %0.2x, ResultCode: %0.2x)",
                ProcessName(*m), m->MsgNumber(), m->Command(), m->DeviceResult());
  }
  stream->Clear();
  return result;
}

void RegisterPID0032Family() {
  static std::once_flag once;
  std::call_once(once, [] {
    const TKvClassInfo* classes[] = {&TKvPID0032_Message::StaticClass(),
                                     &TKvPID0032_ArmingMessage::StaticClass(),
                                     &TKvPID0032_PGMControlMessage::StaticClass(),
                                     &TKvPID0032_ZoneControlMessage::StaticClass(),
                                     &TKvPID0032_ZoneModuleAssignMessage::StaticClass(),
                                     &TKvPID0032_SetTimeMessage::StaticClass(),
                                     &TKvPID0032_ReceiverRegistrationMessage::StaticClass(),
                                     &TKvPID0032_KeypadBeepMessage::StaticClass(),
                                     &TKvPID0032_StatisticMessage::StaticClass(),
                                     &TKvPID0032_DoorControlMessage::StaticClass(),
                                     &TKvPID0032_WalkTestMessage::StaticClass()};
    RegisterClasses(classes);
    RegisterPIDFamily(0x0032, &TKvPID0032_Message::StaticClass());
    RegisterPIDResultCodeNamer(0x0032, &PID0032ResultCodeToStr);
    RegisterPIDProtocol(0x0032,
                        [](TPIDXXXX_Protocol_Config* c) { return std::make_unique<TKvPID0032_SystemControlAction>(c); });
  });
}

}  // namespace netmoor
