#include "netmoor/pids/pid0008.h"

#include <mutex>

#include "netmoor/core/class_registry.h"

namespace netmoor {

// ---- Messages ------------------------------------------------------------------------------

KV_IMPLEMENT_CLASS(TKvPID0008_Message, TKvActionMessage)
TKvPID0008_Message::TKvPID0008_Message() : FErrors(std::make_unique<TKvMemoryStream>()) {
  ApplyDefaults(*this, OwnProperties());
}
TKvPID0008_Message::~TKvPID0008_Message() = default;
std::span<const TKvPropInfo> TKvPID0008_Message::OwnProperties() {
  using M = TKvPID0008_Message;
  static constexpr TKvPropInfo props[] = {
      KvProp<&M::FSubCommand>("SubCommand", 0),     KvProp<&M::FMaskChar>("MaskChar", '#'),
      KvStrProp<&M::FSerialNo>("SerialNo", ""),     KvProp<&M::FStartIndex>("StartIndex", 0),
      KvProp<&M::FAffectedItem>("AffectedItem", 0),
  };
  return props;
}
void TKvPID0008_Message::Assign(const TKvPersistent& source) {
  TKvActionMessage::Assign(source);
  const auto* s = dynamic_cast<const TKvPID0008_Message*>(&source);
  if (!s || s == this) return;
  CopyProperties(*this, *s, OwnProperties());
  FErrors->AssignBytes(*s->FErrors);
}

std::string PID0008ResultCodeToStr(uint32_t code) {
  switch (code) {
    case 0x02000801u: return "S_PID_0008_SUCCESS_INDEX_OVERFLOW";
    case 0x02000802u: return "S_PID_0008_NO_PROCESS_DONE";
    case 0x82000800u: return "E_PID0008_RESULT_FAILURE";
    case 0x82000801u: return "E_PID_0008_CONNECTION_TIMED_OUT";
    case 0x82000802u: return "E_PID_0008_INDEX_OVERFLOW";
    case 0x82000803u: return "E_PID_0008_INVALID_SERIAL";
    case 0x82000804u: return "E_PID_0008_INVALID_COMMAND";
    case 0x82000805u: return "E_PID_0008_ACCESS_DENIED";
    case 0x82000806u: return "E_PID_0008_INVALID_INDEXL";
    case 0x82000807u: return "E_PID_0008_COMMAND_NOT_SUPPORTED";
    case 0x82000808u: return "E_PID_0008_TOKEN_DENIED";
    case 0x82000809u: return "E_PID_0008_MODULE_COMM_ERROR";
    default: return {};
  }
}

std::string TKvPID0008_Message::GetResultCodeText(int32_t code) const {
  return FamilyCodeText(&PID0008ResultCodeToStr, code, *this);
}


KV_IMPLEMENT_PROPS(TKvPID0008_TimedMessage, TKvPID0008_Message, KvProp<&M::FDay>("Day", 0),
                   KvProp<&M::FHour>("Hour", 0), KvProp<&M::FMin>("Min", 0), KvProp<&M::FSec>("Sec", 0))
KV_IMPLEMENT_PROPS(TKvPID0008_PGMMessage, TKvPID0008_TimedMessage, KvProp<&M::FDimValue>("DimValue", 0),
                   KvProp<&M::FLinkCode>("LinkCode", 0))
KV_IMPLEMENT_PROPS(TKvPID0008_LCDMessage, TKvPID0008_Message, KvStrProp<&M::FLCDMessage>("LCDMessage", ""))
KV_IMPLEMENT_PROPS(TKvPID0008_TestDTMFHiLoMessage, TKvPID0008_Message, KvProp<&M::FLoFreqID>("LoFreqID", 0),
                   KvProp<&M::FHiFreqID>("HiFreqID", 0))
KV_IMPLEMENT_PROPS(TKvPID0008_TestDTMFUniqueMessage, TKvPID0008_Message,
                   KvProp<&M::FFrequencyID>("FrequencyID", 0))
KV_IMPLEMENT_PROPS(TKvPID0008_ScenarioMessage, TKvPID0008_TimedMessage, KvProp<&M::FDimValue>("DimValue", 0),
                   KvProp<&M::FLinkCode>("LinkCode", 0))
KV_IMPLEMENT_PROPS(TKvPID0008_RebootPanelMessage, TKvPID0008_Message,
                   KvProp<&M::FRestartDelay>("RestartDelay", 0))
KV_IMPLEMENT_PROPS(TKvPID0008_BroadcastLabelsMessage, TKvPID0008_Message,
                   KvProp<&M::FLabelType>("LabelType", 255))
KV_IMPLEMENT_PROPS(TKvPID0008_ForceReceiverRegisterMessage, TKvPID0008_Message,
                   KvProp<&M::FReceiverID>("ReceiverID", 0))

KV_IMPLEMENT_CLASS_NOPROPS(TKvPID0008_AreaMessage, TKvPID0008_Message)
KV_IMPLEMENT_CLASS_NOPROPS(TKvPID0008_ZoneMessage, TKvPID0008_Message)
KV_IMPLEMENT_CLASS_NOPROPS(TKvPID0008_DoorMessage, TKvPID0008_TimedMessage)
KV_IMPLEMENT_CLASS_NOPROPS(TKvPID0008_AuxMessage, TKvPID0008_TimedMessage)
KV_IMPLEMENT_CLASS_NOPROPS(TKvPID0008_LocateMessage, TKvPID0008_Message)
KV_IMPLEMENT_CLASS_NOPROPS(TKvPID0008_BeepMessage, TKvPID0008_Message)
KV_IMPLEMENT_CLASS_NOPROPS(TKvPID0008_ModuleMessage, TKvPID0008_Message)
KV_IMPLEMENT_CLASS_NOPROPS(TKvPID0008_TestReportCodeMessage, TKvPID0008_Message)
KV_IMPLEMENT_CLASS_NOPROPS(TKvPID0008_InstallerTestMessage, TKvPID0008_Message)
KV_IMPLEMENT_CLASS_NOPROPS(TKvPID0008_ForceHangupMessage, TKvPID0008_Message)
KV_IMPLEMENT_CLASS_NOPROPS(TKvPID0008_ForceAnswerMessage, TKvPID0008_Message)
KV_IMPLEMENT_CLASS_NOPROPS(TKvPID0008_ScanModulesMessage, TKvPID0008_Message)
KV_IMPLEMENT_CLASS_NOPROPS(TKvPID0008_SyncMemoryMessage, TKvPID0008_Message)

bool SerialToMaskedBytes(const std::string& serial, uint8_t bytes[8], uint16_t& mask) {
  const std::string tail = serial.size() > 16 ? serial.substr(serial.size() - 16) : serial;
  const std::string digits = std::string(16 - tail.size(), '0') + tail;
  mask = 0;
  for (int i = 0; i < 8; ++i) bytes[i] = 0;
  for (int k = 0; k < 16; ++k) {
    const char c = digits[static_cast<size_t>(k)];
    int v;
    if (c == '#') {
      continue;
    } else if (c >= '0' && c <= '9') {
      v = c - '0';
    } else if (c >= 'A' && c <= 'F') {
      v = c - 'A' + 10;
    } else if (c >= 'a' && c <= 'f') {
      v = c - 'a' + 10;
    } else {
      return false;
    }
    mask = static_cast<uint16_t>(mask | (1u << (15 - k)));
    bytes[k / 2] = static_cast<uint8_t>(bytes[k / 2] | (k % 2 ? v : v << 4));
  }
  return true;
}

// ---- Handler ---------------------------------------------------------------------------------------

namespace {
constexpr uint32_t kTrace = FamilyTrace(0x0008);

// Answers with an error list: area, zone, door, PGM, aux, LCD and beep.
bool HasErrorList(uint8_t command) { return command <= 5 || command == 7; }
}  // namespace

TPID0008_SystemControl::TPID0008_SystemControl(TPIDXXXX_Protocol_Config* config) : TPIDXXXX_Protocol_Crypt(config) {
  PID = 0x0008;
  CurrentPID = 0x0008;
}

uint32_t TPID0008_SystemControl::Prepare(TKvMemoryStream* stream, TKvCustomMessage* message) {
  if (!stream || !message) return E_CN_PACK_FAIL;
  auto* m = dynamic_cast<TKvPID0008_Message*>(message);
  const int32_t command = m ? m->Command() : -1;
  if (command < 0) return E_CN_STACK_INVALID_COMMAND;
  uint8_t serial[8];
  uint16_t mask = 0;
  // A serial number that is not hex digits and wildcards is refused, not sent.
  if (!SerialToMaskedBytes(m->SerialNo(), serial, mask)) {
    DebugLogFmt(kTrace, "TPID0008_SystemControl.Prepare: invalid serial number '%s'", m->SerialNo());
    FWorkStream->Clear();
    return E_CN_INVALID_PROPERTY;
  }
  TKvMemoryStream& w = *FWorkStream;
  w.Clear();
  w.WriteByte(static_cast<uint8_t>(command));
  w.WriteWord(mask);
  w.WriteBuffer(serial, 8);
  auto indexed = [&] {
    w.WriteByte(m->SubCommand());
    w.WriteWord(m->StartIndex());
    w.WriteDWord(m->AffectedItem());
  };
  auto timed = [&] {
    auto* t = static_cast<TKvPID0008_TimedMessage*>(m);
    w.WriteByte(t->Day());
    w.WriteByte(t->Hour());
    w.WriteByte(t->Min());
    w.WriteByte(t->Sec());
  };
  switch (command) {
    case 0:
    case 1:
    case 7:
      indexed();
      break;
    case 2:
    case 4:
      indexed();
      timed();
      break;
    case 3: {
      auto* p = static_cast<TKvPID0008_PGMMessage*>(m);
      indexed();
      timed();
      w.WriteByte(p->DimValue());
      w.WriteWord(p->LinkCode());
      break;
    }
    case 5: {
      indexed();
      uint8_t field[kPID0008LCDField] = {};
      const std::string& text = static_cast<TKvPID0008_LCDMessage*>(m)->LCDMessage();
      for (size_t i = 0; i < text.size() && i < sizeof field; ++i) field[i] = static_cast<uint8_t>(text[i]);
      w.WriteBuffer(field, kPID0008LCDField);
      break;
    }
    case 8:
      DebugLogFmt(kTrace, "TPID0008_SystemControl.PrepareModuleControl: Serial: %s", m->SerialNo());
      w.WriteByte(m->SubCommand());
      break;
    case 6:
    case 10:
      w.WriteByte(m->SubCommand());
      break;
    case 11: {
      auto* d = static_cast<TKvPID0008_TestDTMFHiLoMessage*>(m);
      w.WriteByte(d->LoFreqID());
      w.WriteByte(d->HiFreqID());
      break;
    }
    case 12:
      w.WriteByte(static_cast<TKvPID0008_TestDTMFUniqueMessage*>(m)->FrequencyID());
      break;
    case 15: {
      auto* s = static_cast<TKvPID0008_ScenarioMessage*>(m);
      w.WriteByte(s->SubCommand());
      timed();
      w.WriteByte(s->DimValue());
      w.WriteWord(s->LinkCode());
      break;
    }
    case 16:
      w.WriteWord(static_cast<TKvPID0008_RebootPanelMessage*>(m)->RestartDelay());
      break;
    case 19:
      w.WriteByte(static_cast<TKvPID0008_BroadcastLabelsMessage*>(m)->LabelType());
      break;
    case 20:
      w.WriteByte(static_cast<TKvPID0008_ForceReceiverRegisterMessage*>(m)->ReceiverID());
      break;
    default:  // 9, 13, 14, 17, 18: the header alone
      break;
  }
  w.SetPosition(0);
  return platform::S_OK;
}

uint32_t TPID0008_SystemControl::Process(TKvMemoryStream* stream, TKvCustomMessage* message) {
  if (!stream || !message) return E_CN_UNPACK_FAIL;
  stream->SetPosition(0);
  const int64_t size = stream->Size();
  if (size < kPID0008Header) return E_CN_STACK_INVALID_LENGTH;
  const uint8_t* b = stream->Memory();
  const uint8_t command = b[0];
  if (command > 20) return E_CN_STACK_INVALID_COMMAND;
  // The reply's command byte chooses its layout. It is not compared with the
  // message's: the acknowledge layer has matched the reply to this request
  // by its task already, so it cannot be another request's answer.
  auto* m = dynamic_cast<TKvPID0008_Message*>(message);
  if (!m) {
    DebugLogFmt(kTrace, "TPID0008_SystemControl.Process: reply command %d does not answer %s", command,
                message->ClassName());
    return E_CN_STACK_INVALID_COMMAND;
  }
  if (m->Command() != command)
    DebugLogFmt(kTrace, "TPID0008_SystemControl.Process: reply command %d to command %d, read by its own layout",
                command, m->Command());
  const int64_t need = HasErrorList(command) ? kPID0008Header + 2 : kPID0008Header + 1;
  if (size < need) return E_CN_STACK_INVALID_LENGTH;
  const uint8_t answer = b[kPID0008Header];
  m->SetResultCode(MakePIDResult(0x0008, answer));
  m->Errors().Clear();
  if (HasErrorList(command)) {
    const uint8_t count = b[kPID0008Header + 1];
    if (size - need < count) {
      // Fewer errors than announced: the list is not whole, the answer fails.
      m->Errors().SetPosition(0);
      m->SetResultCode(static_cast<int32_t>(E_CN_STACK_INVALID_LENGTH));
      return E_CN_STACK_INVALID_LENGTH;
    }
    if (count != 0) AppendRange(m->Errors(), *stream, need, count);
    m->Errors().SetPosition(0);
  }
  DebugLogFmt(kTrace, "TPID0008_SystemControl.Process: command %d, result %0.8x", command,
              static_cast<uint32_t>(m->ResultCode()));
  return platform::S_OK;
}

// ---- Registration --------------------------------------------------------------------------------------

void RegisterPID0008Family() {
  static std::once_flag once;
  std::call_once(once, [] {
    const TKvClassInfo* classes[] = {
        &TKvPID0008_Message::StaticClass(),
        &TKvPID0008_TimedMessage::StaticClass(),
        &TKvPID0008_AreaMessage::StaticClass(),
        &TKvPID0008_ZoneMessage::StaticClass(),
        &TKvPID0008_DoorMessage::StaticClass(),
        &TKvPID0008_PGMMessage::StaticClass(),
        &TKvPID0008_AuxMessage::StaticClass(),
        &TKvPID0008_LCDMessage::StaticClass(),
        &TKvPID0008_LocateMessage::StaticClass(),
        &TKvPID0008_BeepMessage::StaticClass(),
        &TKvPID0008_ModuleMessage::StaticClass(),
        &TKvPID0008_ScenarioMessage::StaticClass(),
        &TKvPID0008_TestReportCodeMessage::StaticClass(),
        &TKvPID0008_InstallerTestMessage::StaticClass(),
        &TKvPID0008_TestDTMFHiLoMessage::StaticClass(),
        &TKvPID0008_TestDTMFUniqueMessage::StaticClass(),
        &TKvPID0008_ForceHangupMessage::StaticClass(),
        &TKvPID0008_ForceAnswerMessage::StaticClass(),
        &TKvPID0008_RebootPanelMessage::StaticClass(),
        &TKvPID0008_ScanModulesMessage::StaticClass(),
        &TKvPID0008_SyncMemoryMessage::StaticClass(),
        &TKvPID0008_BroadcastLabelsMessage::StaticClass(),
        &TKvPID0008_ForceReceiverRegisterMessage::StaticClass(),
    };
    RegisterClasses(classes);
    RegisterPIDFamily(0x0008, &TKvPID0008_Message::StaticClass());
    RegisterPIDResultCodeNamer(0x0008, &PID0008ResultCodeToStr);
  });
  RegisterPIDProtocol(0x0008,
                      [](TPIDXXXX_Protocol_Config* c) { return std::make_unique<TPID0008_SystemControl>(c); });
  RegisterPIDProtocol(0x0018,
                      [](TPIDXXXX_Protocol_Config* c) { return std::make_unique<TPID0018_SystemControl_Crypted>(c); });
}

}  // namespace netmoor
