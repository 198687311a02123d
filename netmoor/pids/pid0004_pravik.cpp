#include "netmoor/pids/pid0004_pravik.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "netmoor/core/config_messages.h"
#include "netmoor/core/debug_log.h"
#include "netmoor/core/message_holder.h"
#include "netmoor/stack/nk730.h"
#include "netmoor/core/result_codes.h"
#include "netmoor/pids/family_handler.h"
#include "netmoor/pids/pid0004_blocks.h"
#include "netmoor/pids/pid0004_autodetect.h"
#include "netmoor/stack/stack_types.h"
#include "platform/hresult.h"
#include "platform/sysutils.h"

namespace netmoor {

namespace {

constexpr uint32_t kTrace = FamilyTrace(0x0004);
constexpr uint32_t S_PID0004_GARBAGE = 0x02000402u;

using namespace pid0004;

// The panel's error code (byte 2 of its error answer) as the family's code.
uint32_t MapPanelError(uint8_t code) {
  switch (code) {
    case 0: return E_PID0004_ERROR_PROCESSCMD;
    case 1: return E_PID0004_ERROR_AUTHFAIL_USRID;
    case 2: return E_PID0004_ERROR_PARTITIONINLOCKOUT;
    case 5: return E_PID0004_ERROR_PANELWILLDISCONNECT;
    case 16: return E_PID0004_ERROR_PANELNOTCONNECTED;
    case 17: return E_PID0004_ERROR_PANELALREADYCONNECTED;
    case 18: return E_PID0004_ERROR_AUTHFAIL_PCPSWD;
    case 112: return E_PID0004_ERROR_CHECKSUM;
    default:
      // 19..30 follow one another from the software-over-modem code.
      if (code >= 19 && code <= 30) return E_PID0004_ERROR_SOFTWAREOVERMODEM + (code - 19);
      return static_cast<uint32_t>(platform::E_FAIL);
  }
}

}  // namespace

uint8_t PID0004Crc8(const uint8_t* data, int64_t count) {
  uint8_t crc = 0;
  for (int64_t i = 0; i < count; ++i) {
    uint8_t b = data[i];
    for (int bit = 0; bit < 8; ++bit) {
      if ((crc ^ b) & 1)
        crc = static_cast<uint8_t>(((crc ^ 0x18) >> 1) | 0x80);
      else
        crc = static_cast<uint8_t>(crc >> 1);
      b = static_cast<uint8_t>(b >> 1);
    }
  }
  return crc;
}

uint8_t PID0004Sum8(const uint8_t* data, int64_t count) {
  uint8_t sum = 0;
  for (int64_t i = 0; i < count; ++i) sum = static_cast<uint8_t>(sum + data[i]);
  return sum;
}

std::string PID0004HexByte(uint8_t b) { return platform::IntToHex(static_cast<int32_t>(b), 2); }

std::string ConvertPanelId(const std::string& text) {
  if (platform::Trim(text).empty()) return "0000";
  if (text.size() != 4) return {};
  std::string out;
  for (char c : text) {
    if (c == 'A' || c == 'a') break;
    out += c == '0' ? 'A' : c == ' ' ? '0' : c;
  }
  return out;
}

// ---- Base ------------------------------------------------------------------------------------

TPID0004_Pravik::TPID0004_Pravik(TPIDXXXX_Protocol_Config* config)
    : TPIDXXXX_Protocol(config),
      fCOMSession(std::make_unique<TKvPID0004_COMSessionDescriptor>()),
      fPID004Packet(std::make_unique<TKvMemoryStream>()),
      fPID004Buffer(std::make_unique<TKvMemoryStream>()) {
  PID = 0x0004;
}

TPID0004_Pravik::~TPID0004_Pravik() = default;

void TPID0004_Pravik::Initialize() {
  auto filter = std::make_unique<TKvPID0004ChannelFilter>();
  filter->ChannelType = fOverModem ? ctChannelModem : ctChannelSerial;
  filter->OnChannelFilterGetStartSequence = [this](TKvChannelFilter& f) { DoChannelFilterGetStartSequence(f); };
  filter->OnCalculateCheckSum = [this](TKvChannelFilter& f, TKvMemoryStream& s, bool& valid, bool isError) {
    DoCalculateCheckSum(f, s, valid, isError);
  };
  FChannelFilter = std::move(filter);
}

void TPID0004_Pravik::SetOverModem(bool value) {
  fOverModem = value;
  if (FChannelFilter) FChannelFilter->ChannelType = value ? ctChannelModem : ctChannelSerial;
}

uint32_t TPID0004_Pravik::Cancel(TKvCustomMessage* message, int32_t, bool) {
  if (!message) return platform::S_FALSE;
  DebugLogFmt(kTrace, "TPID0004_Pravik.Cancel/Completed(Msg #%d, GUID = %s)", message->MsgNumber(),
              message->GUIDStr());
  return platform::S_OK;
}

// ---- Checksums --------------------------------------------------------------------------------

uint32_t TPID0004_Pravik::SetCheckSum(TKvMemoryStream* stream) {
  return fOverModem ? SetCheckSumCRC8(stream) : SetCheckSumSum8(stream);
}

uint32_t TPID0004_Pravik::SetCheckSumCRC8(TKvMemoryStream* stream) {
  if (!stream || stream->Size() < 1) return E_PID0004_ERROR_CHECKSUM;
  const int64_t last = stream->Size() - 1;
  stream->Memory()[last] = PID0004Crc8(stream->Memory(), last);
  return S_PID0004_OK;
}

uint32_t TPID0004_Pravik::SetCheckSumSum8(TKvMemoryStream* stream) {
  if (!stream || stream->Size() < 1) return E_PID0004_ERROR_CHECKSUM;
  const int64_t last = stream->Size() - 1;
  stream->Memory()[last] = PID0004Sum8(stream->Memory(), last);
  return S_PID0004_OK;
}

uint32_t TPID0004_Pravik::VerifyCheckSum(TKvMemoryStream* stream, int64_t length) {
  return fOverModem ? VerifyCheckSumCRC8(stream, length) : VerifyCheckSumSum8(stream, length);
}

uint32_t TPID0004_Pravik::VerifyCheckSumCRC8(TKvMemoryStream* stream, int64_t length) {
  // Fewer bytes than the answer must have never pass.
  if (!stream || length < 1 || stream->Size() < length) return E_PID0004_ERROR_CHECKSUM;
  const uint8_t* b = stream->Memory();
  return PID0004Crc8(b, length - 1) == b[length - 1] ? S_PID0004_OK : E_PID0004_ERROR_CHECKSUM;
}

uint32_t TPID0004_Pravik::VerifyCheckSumSum8(TKvMemoryStream* stream, int64_t length) {
  if (!stream || length < 1 || stream->Size() < length) return E_PID0004_ERROR_CHECKSUM;
  const uint8_t* b = stream->Memory();
  return PID0004Sum8(b, length - 1) == b[length - 1] ? S_PID0004_OK : E_PID0004_ERROR_CHECKSUM;
}

void TPID0004_Pravik::DoCalculateCheckSum(TKvChannelFilter&, TKvMemoryStream& stream, bool& valid, bool isError) {
  valid = false;
  if (isError || stream.Size() >= fLastExpectedLength) {
    const int64_t n = std::min<int64_t>(stream.Size(), isError ? stream.Size() : int64_t{fLastExpectedLength.load()});
    TKvMemoryStream copy;
    SetBytes(copy, stream.Memory(), n);
    valid = Ok(VerifyCheckSum(&copy, n));
  }
  stream.SetPosition(0);
}

void TPID0004_Pravik::DoChannelFilterGetStartSequence(TKvChannelFilter& filter) {
  auto* f = dynamic_cast<TKvPID0004ChannelFilter*>(&filter);
  if (!f) return;
  DebugLog(kTrace, "TPID0004_Pravik.DoChannelFilterGetStartSequence");
  if (f->ExpectedCount != 0) return;
  f->ExpectedCount = fLastExpectedLength;
  f->ErrorExpectedCount = kPID0004ErrorSize;
  const uint8_t command = static_cast<uint8_t>(fLastExpectedCommand);
  switch (f->ChannelType) {
    case ctChannelModem: {
      const uint8_t valid[] = {0xFF, 0xFF, command};
      const uint8_t error[] = {0xFF, 0xFF, 0x72};
      SetBytes(f->ValidStartSequence(), valid, 3);
      SetBytes(f->ErrorSequence(), error, 3);
      break;
    }
    case ctChannelSerial: {
      const uint8_t error = 0x72;
      SetBytes(f->ValidStartSequence(), &command, 1);
      SetBytes(f->ErrorSequence(), &error, 1);
      break;
    }
    default:
      break;
  }
}

// ---- Commands ----------------------------------------------------------------------------------

void TPID0004_Pravik::StartCommand() {
  TKvMemoryStream& w = *FWorkStream;
  w.Clear();
  w.SetSize(kPID0004CommandSize);
  std::memset(w.Memory(), 0, kPID0004CommandSize);
}

uint32_t TPID0004_Pravik::FinishCommand(int32_t expectedLength, int32_t expectedCommand) {
  const uint32_t r = FWorkStream->Size() > 0 ? SetCheckSum(FWorkStream.get()) : S_PID0004_OK;
  FWorkStream->SetPosition(0);
  fPID004Packet->Clear();
  fLastExpectedLength = expectedLength;
  fLastExpectedCommand = expectedCommand;
  return r;
}

uint32_t TPID0004_Pravik::Prepare(TKvMemoryStream* stream, TKvCustomMessage* message) {
  if (!stream || !message) return E_CN_PACK_FAIL;
  uint32_t r;
  if (dynamic_cast<TKvPID0004_PanelIdentifyMessage*>(message))
    r = Prepare_PanelIdentify(stream, message);
  else if (dynamic_cast<TKvPID0004_InitiateConnectionMessage*>(message))
    r = Prepare_InitiateConnection(stream, message);
  else if (dynamic_cast<TKvPID0004_LoginMessage*>(message))
    r = Prepare_Login(stream, message);
  else
    return E_CN_STACK_INVALID_COMMAND;
  if (Ok(r)) FProcessList.Add(message->MsgNumber());
  return r;
}

uint32_t TPID0004_Pravik::Prepare_PanelIdentify(TKvMemoryStream*, TKvCustomMessage*) {
  StartCommand();
  FWorkStream->Memory()[0] = 0x72;
  return FinishCommand(kPID0004CommandSize, 0x72);
}

uint32_t TPID0004_Pravik::Prepare_ConfigureConnectionParams(TKvMemoryStream*, TKvCustomMessage*) {
  return E_CN_PACK_FAIL;
}

uint32_t TPID0004_Pravik::Prepare_InitiateConnection(TKvMemoryStream*, TKvCustomMessage*) {
  StartCommand();
  FWorkStream->Memory()[0] = 0x5F;
  FWorkStream->Memory()[1] = 0x20;
  return FinishCommand(kPID0004CommandSize, 0x5F);
}

uint32_t TPID0004_Pravik::Prepare_Login(TKvMemoryStream* stream, TKvCustomMessage* message) {
  if (!message) return E_CN_PACK_FAIL;
  if (dynamic_cast<TKvPID0004_InstallerLoginMessage*>(message)) return Prepare_LoginInstaller(stream, message);
  if (dynamic_cast<TKvPID0004_EndUserLoginMessage*>(message)) return Prepare_LoginEndUser(stream, message);
  return E_CN_STACK_INVALID_COMMAND;
}

namespace {

// The log-in command: the connection answer (37 bytes; zeros where the panel
// has not answered yet) with the modem bytes.
void LoginTemplate(TKvMemoryStream& w, TKvMemoryStream& answer, bool overModem, uint8_t modemResponse) {
  w.Clear();
  w.SetSize(kPID0004CommandSize);
  std::memset(w.Memory(), 0, kPID0004CommandSize);
  if (answer.Size() > 0)
    std::memcpy(w.Memory(), answer.Memory(), static_cast<size_t>(std::min<int64_t>(answer.Size(), kPID0004CommandSize)));
  if (overModem) {
    w.Memory()[12] = modemResponse;
    w.Memory()[33] = 4;
  }
}

}  // namespace

// The login answer's length: the session's, or the short form before the
// panel has told it.
static int32_t ConfirmationLength(TKvPID0004_COMSessionDescriptor& s) {
  return s.LoginConfirmationLength() > 0 ? s.LoginConfirmationLength() : kPID0004ErrorSize;
}

uint32_t TPID0004_Pravik::Prepare_LoginInstaller(TKvMemoryStream*, TKvCustomMessage* message) {
  auto* m = static_cast<TKvPID0004_LoginMessage*>(message);
  TKvMemoryStream& w = *FWorkStream;
  LoginTemplate(w, fCOMSession->LoginInfoEx(), fOverModem, m->ModemResponse());
  const std::string& password = fCOMSession->PanelDescriptor().PCPassword();
  w.Memory()[10] = HexTextToByte(password.substr(0, std::min<size_t>(2, password.size())));
  w.Memory()[11] = password.size() > 2 ? HexTextToByte(password.substr(2, 2)) : 0;
  return FinishCommand(ConfirmationLength(*fCOMSession), 0x10);
}

uint32_t TPID0004_Pravik::Prepare_LoginEndUser(TKvMemoryStream*, TKvCustomMessage* message) {
  auto* m = static_cast<TKvPID0004_EndUserLoginMessage*>(message);
  const std::string& code = m->PCUserCode();
  if (code.size() != 6) {
    m->SetResultCode(static_cast<int32_t>(E_PID0004_ERROR_USERCODE_LENGTH));
    FWorkStream->Clear();
    FinishCommand(ConfirmationLength(*fCOMSession), 0x10);
    return E_CN_PACK_FAIL;
  }
  TKvMemoryStream& w = *FWorkStream;
  LoginTemplate(w, fCOMSession->LoginInfoEx(), fOverModem, m->ModemResponse());
  w.Memory()[13] = 0x55;
  w.Memory()[14] = HexTextToByte(code.substr(0, 2));
  w.Memory()[15] = HexTextToByte(code.substr(2, 2));
  w.Memory()[16] = HexTextToByte(code.substr(4, 2));
  return FinishCommand(ConfirmationLength(*fCOMSession), 0x10);
}

// ---- Answers ------------------------------------------------------------------------------------

TKvCustomMessage* TPID0004_Pravik::FindAwaiting(TKvCustomMessage* message) {
  if (message && message->InheritsFrom(TKvPID0004_Message::StaticClass())) return message;
  TKvHolderQueue* q = FConfig ? FConfig->ProcessingQueue : nullptr;
  if (!q) return message;
  std::lock_guard g(*q);
  // Oldest first.
  for (int32_t i = q->Count() - 1; i >= 0; --i)
    if (TKvMessageHolder* h = q->GetItem(i))
      if (TKvCustomMessage* m = h->Message(); m && m->InheritsFrom(TKvPID0004_Message::StaticClass())) return m;
  return message;
}

void TPID0004_Pravik::RaiseProgress(TKvCustomMessage* message) {
  TKvBatchMessage* batch = dynamic_cast<TKvBatchMessage*>(message->ParentBatch());
  if (!batch) return;
  auto progress = std::make_unique<TKvPID0004_Progress>();
  progress->SetTag(batch->Tag());
  progress->SetItemMsgNumber(message->MsgNumber());
  const uint32_t completed = static_cast<uint32_t>(batch->OutList().Count());
  progress->SetItemNumber(completed);
  progress->SetItemCount(completed + static_cast<uint32_t>(batch->InList().Count() + batch->PackList().Count()));
  progress->SetResultCode(message->ResultCode());
  DoEvent(std::move(progress));
}

uint32_t TPID0004_Pravik::Process(TKvMemoryStream* stream, TKvCustomMessage* message) {
  if (!stream) return E_CN_UNPACK_FAIL;
  if (message) DebugLogFmt(kTrace, "TPID0004_Pravik.Process BEGIN: Msg.ClassName: %s", message->ClassName());
  TKvMemoryStream& p = *fPID004Packet;
  if (p.Size() < 2) return E_CN_STACK_INVALID_LENGTH;
  const uint8_t head[2] = {p.Memory()[0], p.Memory()[1]};
  if (!message) return Process_Unsolicited(&p, head);
  uint32_t r;
  const uint8_t command = GetCommand(head[0]);
  if (head[0] == 0x72 && head[1] == 0xFF) {
    r = Process_PanelIdentify(&p, message);
  } else if (command == 0x70) {
    if (fLastExpectedCommand == 0x10)
      r = Process_Login(&p, message);
    else if (fLastExpectedCommand == 0x70)
      r = Process_TerminateConnection(&p, message);
    else
      r = Process_Error(&p, message);
  } else if (command == 0x00) {
    r = Process_InitiateConnection(&p, dynamic_cast<TKvPID0004_InitiateConnectionMessage*>(message));
  } else if (command == 0x10) {
    r = Process_Login(&p, message);
  } else {
    r = E_CN_STACK_UNEXPECTED_COMMAND;
  }
  if (Ok(r)) FProcessList.Remove(message->MsgNumber());
  DoMessageReceived(message);
  return r;
}

uint32_t TPID0004_Pravik::Process_Unsolicited(TKvMemoryStream* packet, const uint8_t head[2]) {
  if (!packet) return E_CN_UNPACK_FAIL;
  if (GetCommand(head[0]) == 0x00) return Process_InitiateConnection(packet, nullptr);
  return E_CN_STACK_UNEXPECTED_COMMAND;
}

uint32_t TPID0004_Pravik::Process_PanelIdentify(TKvMemoryStream* packet, TKvCustomMessage* message) {
  auto* m = dynamic_cast<TKvPID0004_PanelIdentifyMessage*>(message);
  if (!m) return E_CN_STACK_UNEXPECTED_COMMAND;
  const uint8_t* b = packet->Memory();
  if (b[0] == 0x72) {
    const uint32_t check = VerifyCheckSum(packet, kPID0004CommandSize);
    m->SetResultCode(static_cast<int32_t>(check));
    if (!Ok(check)) {
      DebugLog(kTrace, "TPID0004_Pravik.Process_PanelIdentify CHECKSUM ERROR");
      return E_CN_UNPACK_FAIL;
    }
    TKvPID0004_PanelDescriptor& d = fCOMSession->PanelDescriptor();
    d.SetFamilyID(b[6]);
    switch (b[6]) {
      case 161:
        fCOMSession->SetLoginConfirmationLength(6);
        fCOMSession->SetLiveEventsSize(37);
        break;
      case 164: case 165: case 171: case 174: case 179:
        fCOMSession->SetLoginConfirmationLength(37);
        fCOMSession->SetLiveEventsSize(37);
        break;
      default:
        fCOMSession->SetLoginConfirmationLength(5);
        break;
    }
    d.SetProductID(b[7]);
    d.SetFirmVersion(b[9]);
    d.SetFirmRevision(b[10]);
    d.SetFirmBuild(b[11]);
    d.SetSerialNo(PID0004HexByte(b[12]) + PID0004HexByte(b[13]) + PID0004HexByte(b[14]) + PID0004HexByte(b[15]));
    d.SetHardwareVersion(b[16]);
    d.SetHardwareRevision(b[17]);
    d.SetBootVersion(b[18]);
    d.SetBootRevision(b[19]);
    d.SetBootBuild(b[20]);
    m->PanelDescriptor().Assign(d);
  }
  m->SetCompleted();
  packet->Clear();
  fLastExpectedLength = 0;
  return platform::S_OK;
}

uint32_t TPID0004_Pravik::Process_InitiateConnection(TKvMemoryStream* packet, TKvCustomMessage* message) {
  std::unique_ptr<TKvPID0004_InitiateConnectionMessage> own;
  auto* m = dynamic_cast<TKvPID0004_InitiateConnectionMessage*>(message);
  if (!m && !message && fOverModem) {
    // A connection the panel opened.
    own = std::make_unique<TKvPID0004_InitiateConnectionMessage>();
    m = own.get();
  }
  if (!m) return E_CN_STACK_UNEXPECTED_COMMAND;
  TKvMemoryStream& p = *packet;
  if (GetCommand(p.Memory()[0]) == 0x00) {
    const uint32_t check = VerifyCheckSum(&p, kPID0004CommandSize);
    m->SetResultCode(static_cast<int32_t>(check));
    if (!Ok(check)) {
      DebugLog(kTrace, "TPID0004_Pravik.Process_InitiateConnection CHECKSUM ERROR");
      return E_CN_UNPACK_FAIL;
    }
    // The checksum held over 37 bytes: the answer is whole.
    SetBytes(m->Data(), p.Memory(), kPID0004CommandSize);
    fCOMSession->LoginInfoEx().AssignBytes(m->Data());
    const uint8_t* b = m->Data().Memory();
    TKvPID0004_PanelDescriptor& d = fCOMSession->PanelDescriptor();
    if (d.PravikProductID() == 0) d.SetPravikProductID(b[4]);
    switch (d.PravikProductID()) {
      case 0: case 1: case 2: case 3: case 4: case 5: case 7: case 8: case 29: case 42:
        fCOMSession->SetLoginConfirmationLength(6);
        break;
      default:
        if (fOverModem) fCOMSession->SetLoginConfirmationLength(5);
        break;
    }
    DebugLogFmt(kTrace, "TPID0004_Pravik.Process_InitiateConnection: PravikProductID: %d, LoginConfirmationLength: %d",
                d.PravikProductID(), fCOMSession->LoginConfirmationLength());
    d.SetFirmVersion(b[5]);
    d.SetFirmRevision(b[6]);
    if (fCOMSession->LoginMode() == lmInstaller) {
      d.SetPnlPanelID(PID0004HexByte(b[8]) + PID0004HexByte(b[9]));
      if (d.PnlPanelID() != d.PanelId()) m->SetResultCode(static_cast<int32_t>(E_PID0004_ERROR_AUTHFAIL_PNLID));
    } else {
      d.SetLoggedUserCode({});
    }
  }
  p.Clear();
  fLastExpectedLength = 0;
  if (own) {
    DoQueueResult(std::move(own));
    return S_CN_STACK_LIVE_EVENT;
  }
  return platform::S_OK;
}

uint32_t TPID0004_Pravik::Process_Login(TKvMemoryStream* packet, TKvCustomMessage* message) {
  DebugLogFmt(kTrace, "TPID0004_Pravik.Process_Login %d", static_cast<int32_t>(fCOMSession->LoginMode()));
  if (!dynamic_cast<TKvPID0004_LoginMessage*>(message)) return E_CN_UNPACK_FAIL;
  if (fCOMSession->LoginMode() == lmInstaller) return Process_LoginInstaller(packet, message);
  return Process_LoginEndUser(packet, message);
}

uint32_t TPID0004_Pravik::Process_LoginInstaller(TKvMemoryStream* packet, TKvCustomMessage* message) {
  auto* m = dynamic_cast<TKvPID0004_InstallerLoginMessage*>(message);
  if (!m || !packet) return E_CN_UNPACK_FAIL;
  DebugLog(kTrace, "TPID0004_Pravik.Process_LoginInstaller BEGIN");
  TKvMemoryStream& p = *packet;
  const bool six = p.Size() == 6;
  if (p.Size() < (six ? 6 : 5)) return Process_Error(packet, message);
  const uint8_t* b = p.Memory();
  if (GetCommand(b[0]) == 0x10) {
    const uint32_t check = VerifyCheckSum(&p, fCOMSession->LoginConfirmationLength());
    m->SetResultCode(static_cast<int32_t>(check));
    if (!Ok(check)) {
      DebugLogFmt(kTrace, "TPID0004_Pravik.Process_LoginInstaller CHECKSUM ERROR - %d", six ? 1 : 2);
      return E_CN_UNPACK_FAIL;
    }
    DebugLogFmt(kTrace, "TPID0004_Pravik.Process_LoginInstaller SUCCEEDED - %d", six ? 1 : 2);
    const int at = six ? 3 : 2;
    if (fOverModem && b[at] == 0xFF && b[at + 1] == 0xFF)
      m->SetResultCode(static_cast<int32_t>(S_PID0004_LOGIN_MARKER));
  } else {
    m->SetResultCode(static_cast<int32_t>(E_PID0004_ERROR_AUTHFAIL_PCPSWD));
  }
  m->SetCompleted();
  p.Clear();
  fLastExpectedLength = 0;
  DebugLogFmt(kTrace, "TPID0004_Pravik.Process_LoginInstaller COMPLETED ResultCode: %d", m->ResultCode());
  return platform::S_OK;
}

uint32_t TPID0004_Pravik::Process_LoginEndUser(TKvMemoryStream* packet, TKvCustomMessage* message) {
  auto* m = dynamic_cast<TKvPID0004_EndUserLoginMessage*>(message);
  if (!m || !packet) return E_CN_UNPACK_FAIL;
  TKvMemoryStream& p = *packet;
  if (p.Size() < 2) return Process_Error(packet, message);
  const uint8_t* b = p.Memory();
  if (GetCommand(b[0]) == 0x10) {
    const int32_t length = fCOMSession->LoginConfirmationLength();
    const uint32_t check = VerifyCheckSum(&p, length);
    m->SetResultCode(static_cast<int32_t>(check));
    if (!Ok(check)) {
      DebugLog(kTrace, "TPID0004_Pravik.Process_LoginEndUser CHECKSUM ERROR");
      return E_CN_UNPACK_FAIL;
    }
    // The checksum held over `length` bytes: bytes 2-4 are there for 6 and 37.
    if (length == 6) {
      m->SetUserNumber(static_cast<uint16_t>(GetCommandLow(b[2]) * 256 + b[3]));
      m->SetUserOptions(b[4]);
    } else if (length == 37) {
      m->SetUserNumber(b[3]);
      m->SetUserOptions(b[4]);
    }
  } else {
    m->SetResultCode(static_cast<int32_t>(E_PID0004_ERROR_AUTHFAIL_USRID));
  }
  m->SetCompleted();
  p.Clear();
  fLastExpectedLength = 0;
  return platform::S_OK;
}

uint32_t TPID0004_Pravik::Process_Error(TKvMemoryStream* packet, TKvCustomMessage* message) {
  if (!packet || packet->Size() < 3) return E_CN_STACK_INVALID_LENGTH;
  TKvMemoryStream& p = *packet;
  const uint32_t check = VerifyCheckSum(&p, p.Size());
  if (!Ok(check)) {
    p.Clear();
    return check;
  }
  uint32_t result = check;
  if (message) {
    message->SetResultCode(static_cast<int32_t>(MapPanelError(p.Memory()[2])));
    message->SetCompleted();
    // The panel got a damaged command: it goes again while retries are left.
    if (static_cast<uint32_t>(message->ResultCode()) == E_PID0004_ERROR_CHECKSUM &&
        message->RetryCount() <= message->RetryCountMax())
      result = S_CN_STACK_RESET_RETRY_TIMEOUT;
    else
      fLastExpectedLength = 0;
  } else {
    fLastExpectedLength = 0;
  }
  p.Clear();
  return result;
}

// ---- The 37-byte handler -----------------------------------------------------------------------

TPID0004_Pravik37::TPID0004_Pravik37(TPIDXXXX_Protocol_Config* config) : TPID0004_Pravik(config) {}

uint32_t TPID0004_Pravik37::Prepare(TKvMemoryStream* stream, TKvCustomMessage* message) {
  if (!stream || !message) return E_CN_PACK_FAIL;
  message->SetContinuing();
  if (auto* m = dynamic_cast<TKvPID0004_Message*>(message)) m->SetMessageCenter(0);
  bool built = false;
  uint32_t r = Prepare_Command(message, built);
  if (!built) {
    if (dynamic_cast<TKvPID0004_ConfigureConnectionParams*>(message))
      r = Prepare_ConfigureConnectionParams(stream, message);
    else
      r = TPID0004_Pravik::Prepare(stream, message);
  }
  message->SetIPPacketTimeout(2000);
  return r;
}

uint32_t TPID0004_Pravik::ApplyConnectionParams(const TKvPID0004_ConfigureConnectionParams& m,
                                                const std::string& panelId, const std::string& password,
                                                int32_t confirmationLength) {
  TKvPID0004_PanelDescriptor& d = fCOMSession->PanelDescriptor();
  fCOMSession->SetLoginMode(m.LoginMode());
  fCOMSession->SetSourceID(m.SourceID());
  d.SetPanelId(panelId);
  d.SetPCPassword(password);
  fCOMSession->LoginInfoEx().AssignBytes(m.Data());
  TKvMemoryStream& info = fCOMSession->LoginInfoEx();
  if (info.Size() == kPID0004CommandSize && fOverModem) {
    const uint8_t* b = info.Memory();
    d.SetPravikProductID(b[4]);
    fCOMSession->SetLoginConfirmationLength(confirmationLength);
    d.SetFirmVersion(b[5]);
    d.SetFirmRevision(b[6]);
    if (fCOMSession->LoginMode() == lmInstaller)
      d.SetPnlPanelID(PID0004HexByte(b[8]) + PID0004HexByte(b[9]));
    else
      d.SetLoggedUserCode({});
  }
  FWorkStream->Clear();
  fPID004Packet->Clear();
  fLastExpectedLength = kPID0004CommandSize;
  fLastExpectedCommand = 0;
  return platform::S_OK;
}

uint32_t TPID0004_Pravik37::Prepare_ConfigureConnectionParams(TKvMemoryStream*, TKvCustomMessage* message) {
  auto* m = static_cast<TKvPID0004_ConfigureConnectionParams*>(message);
  return ApplyConnectionParams(*m, ConvertPanelId(m->PanelId()), ConvertPanelId(m->PCPassword()), 5);
}

uint32_t TPID0004_Pravik37::Prepare_TerminateConnection(TKvMemoryStream*, TKvCustomMessage*) {
  const int32_t size = fOverModem ? kPID0004ErrorSize : kPID0004CommandSize;
  TKvMemoryStream& w = *FWorkStream;
  w.Clear();
  w.SetSize(size);
  std::memset(w.Memory(), 0, static_cast<size_t>(size));
  w.Memory()[0] = 0x70;
  w.Memory()[2] = 0x05;
  if (!fOverModem) {
    const uint32_t source = static_cast<uint32_t>(fCOMSession->SourceID());
    w.Memory()[33] = static_cast<uint8_t>(source);
    w.Memory()[34] = static_cast<uint8_t>(source >> 8);
    w.Memory()[35] = static_cast<uint8_t>(source >> 16);
  }
  const uint32_t r = FinishCommand(size, 0x70);
  return Ok(r) ? platform::S_OK : r;
}

uint32_t TPID0004_Pravik37::Process_TerminateConnection(TKvMemoryStream* packet, TKvCustomMessage* message) {
  auto* m = dynamic_cast<TKvPID0004_TerminateConnectionMessage*>(message);
  if (!m) return E_CN_STACK_UNEXPECTED_COMMAND;
  if (!packet || packet->Size() < 4) return E_CN_STACK_INVALID_LENGTH;
  const int64_t length = fLastExpectedLength > 0 ? fLastExpectedLength.load() : kPID0004CommandSize;
  m->SetResultCode(static_cast<int32_t>(VerifyCheckSum(packet, length)));
  m->SetCompleted();
  packet->Clear();
  fLastExpectedLength = 0;
  return platform::S_OK;
}

void TPID0004_Pravik37::ReinitChannelFilterStartSequence(int32_t) {
  fLastExpectedLength = kPID0004CommandSize;
  fLastExpectedCommand = 0;
}

void TPID0004_Pravik37::DoChannelFilterGetStartSequence(TKvChannelFilter& filter) {
  DebugLogFmt(kTrace, "TPID0004_Pravik37.DoChannelFilterGetStartSequence: fLastExpectedLength = %d, "
                      "fLastExpectedCommand = %d", fLastExpectedLength.load(), fLastExpectedCommand.load());
  if (fLastExpectedCommand == -1) ReinitChannelFilterStartSequence(0);
  TPID0004_Pravik::DoChannelFilterGetStartSequence(filter);
}

uint32_t TPID0004_Pravik37::Process(TKvMemoryStream* stream, TKvCustomMessage* message) {
  if (!stream) return E_CN_UNPACK_FAIL;
  TKvCustomMessage* m = FindAwaiting(message);
  TKvMemoryStream& p = *fPID004Packet;
  stream->SetPosition(0);
  uint32_t result = platform::S_OK;
  int round = 0;
  bool reported = false;
  while (Ok(result) && stream->Size() > 0) {
    ++round;
    // After a whole answer only another answer or a live event may follow.
    if (round > 1 && p.Size() == 0) {
      const uint8_t c = GetCommand(stream->Memory()[0]);
      if (c != 0x70 && c != 0xE0) {
        DebugLog(kTrace, "TPID0004_Pravik37.Preprocess: GARBAGE DETECTED AND DISCARDED");
        stream->Clear();
        result = S_PID0004_GARBAGE;
        break;
      }
    }
    int32_t expected = fLastExpectedLength;
    if (expected == 0) expected = fCOMSession->LiveEventsSize();
    if (expected == 0) expected = kPID0004CommandSize;
    // Collect up to the awaited length; an error answer has its own five
    // bytes and a live event its 37.
    auto want = [&]() -> int64_t {
      if (p.Size() >= 1 && GetCommand(p.Memory()[0]) == 0xE0) return std::max(expected, kPID0004CommandSize);
      if (p.Size() >= 2 && GetCommand(p.Memory()[0]) == 0x70 && p.Memory()[1] != 0xFF && fLastExpectedCommand != 0x70)
        return kPID0004ErrorSize;
      return expected;
    };
    while (stream->Size() > 0 && p.Size() < want()) {
      const int64_t take = std::min<int64_t>(p.Size() < 2 ? 2 - p.Size() : want() - p.Size(), stream->Size());
      p.SetPosition(p.Size());
      p.WriteBuffer(stream->Memory(), static_cast<int32_t>(take));
      StreamRemoveHead(stream, take);
    }
    DebugLogFmt(kTrace, "TPID0004_Pravik37.Process: Loop #%d", round);
    DebugLogStream(kTrace, &p, "TPID0004_Pravik37.Process: fPID004Packet");
    if (p.Size() < want()) {
      result = S_CN_STACK_MORE_DATA;
      break;
    }
    NotifyManager();
    const uint8_t head = p.Memory()[0];
    bool byBase = false;
    result = Process_Answer(stream, m, byBase);
    reported = reported || (m && byBase);
    p.Clear();
    if (result == S_CN_STACK_LIVE_EVENT) {
      if (m) m->SetContinuing();
      result = platform::S_OK;
      continue;
    }
    if (result == S_CN_STACK_RESET_RETRY_TIMEOUT) break;
    if (!Ok(result)) {
      DebugLogFmt(kTrace, "TPID0004_Pravik37.Process: Buffer processing failed: $%0.8x (%s), dropping packet and leaving",
                  result, ResultCodeToStr(result));
      stream->Clear();
      break;
    }
    if (m && dynamic_cast<TKvBatchMessage*>(m->ParentBatch())) {
      // A write that read the panel's bytes first goes again for its write.
      if (dynamic_cast<TKvPID0004_WriteCPProgrammingMessage*>(m) && (m->FlowOptions() & FlowOpt(moPreemptiveRead)) &&
          m->PreemptiveStep() == 0)
        break;
      RaiseProgress(m);
    }
    if (fOverModem && GetCommandLow(head) > 3) {
      auto notice = std::make_unique<TKvNotifyErrorMessage>();
      notice->SetErrorCode(static_cast<int32_t>(kPID0004ModemErrorNotice));
      DoQueueResult(std::move(notice));
    }
  }
  if (m && !reported) DoMessageReceived(m);
  if (result == S_CN_STACK_MORE_DATA && m) m->SetContinuing();
  return result;
}

// ---- Stack registration ------------------------------------------------------------------------

TKvStackChoice LegacyStackChoice(std::unique_ptr<TPID0004_Pravik> stack, const TKvStackSelection& selection) {
  TKvStackChoice choice;
  if (selection.ChannelType == ctChannelModem) {
    stack->SetOverModem(true);
    choice.SessionTimeOut = 30000;
    choice.KeepSessionAlive = true;
  }
  choice.Stack = std::move(stack);
  return choice;
}

void RegisterPID0004Stacks() {
  static std::once_flag once;
  std::call_once(once, [] {
    RegisterStackType(csConfigSelectStack_Pravik_37, false,
                      [](TPIDXXXX_Protocol_Config* config, const TKvStackSelection& selection) {
                        return LegacyStackChoice(std::make_unique<TPID0004_Pravik37>(config), selection);
                      });
    RegisterNK730InnerHandler(csConfigSelectStack_Pravik_37, [](TPIDXXXX_Protocol_Config* config) {
      return std::make_unique<TPID0004_Pravik37>(config);
    });
    RegisterStackType(csConfigSelectStack_DetectModem, false,
                      [](TPIDXXXX_Protocol_Config* config, const TKvStackSelection&) {
                        TKvStackChoice choice;
                        choice.Stack = std::make_unique<TPIDXXX_Stack_AutoDetectModem>(config);
                        return choice;
                      });
  });
}

}  // namespace netmoor
