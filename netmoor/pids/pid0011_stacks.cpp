#include "netmoor/pids/pid0011_stacks.h"

#include <cctype>
#include <mutex>

#include "netmoor/core/channel_filters.h"
#include "netmoor/core/channels.h"
#include "netmoor/core/class_registry.h"
#include "netmoor/core/config_messages.h"
#include "netmoor/pids/family_handler.h"
#include "netmoor/stack/local_adapters.h"
#include "netmoor/stack/stack_types.h"

namespace netmoor {

KV_IMPLEMENT_PROPS(TKvPID0011_ConfigureSendersMessage, TKvPID0011_Message, KvStrProp<&M::FSenders>("Senders", ""))

namespace {

constexpr uint32_t kTrace = FamilyTrace(kPID0011);

void SetBytes(TKvMemoryStream& w, const uint8_t* data, int64_t size) {
  w.Clear();
  if (size > 0) w.WriteBuffer(data, static_cast<int32_t>(size));
  w.SetPosition(0);
}

void SetText(TKvMemoryStream& w, const std::string& text) {
  SetBytes(w, reinterpret_cast<const uint8_t*>(text.data()), static_cast<int64_t>(text.size()));
}

}  // namespace

std::string IPv4Text(const uint8_t* bytes) {
  std::string text;
  for (int i = 0; i < 4; ++i) {
    if (i) text += '.';
    text += std::to_string(bytes[i]);
  }
  return text;
}

bool ParseIPv4(const std::string& text, uint8_t bytes[4]) {
  int part = 0;
  int digits = 0;
  int value = 0;
  for (char c : text + '.') {
    if (c == '.') {
      if (digits == 0 || part == 4) return false;
      bytes[part++] = static_cast<uint8_t>(value);
      digits = value = 0;
    } else if (c >= '0' && c <= '9' && digits < 3) {
      value = value * 10 + (c - '0');
      if (value > 255) return false;
      ++digits;
    } else {
      return false;
    }
  }
  return part == 4;
}

bool IsDialNumber(const std::string& number) {
  if (number.empty()) return false;
  for (size_t i = 0; i < number.size(); ++i) {
    const char c = number[i];
    if ((c >= '0' && c <= '9') || c == '*' || c == '#') continue;
    if (c == '+' && i == 0) continue;
    return false;
  }
  return true;
}

std::string SMSPrintableText(const uint8_t* text, int64_t size) {
  std::string out;
  out.reserve(static_cast<size_t>(size));
  for (int64_t i = 0; i < size; ++i) {
    const uint8_t c = text[i];
    if ((c < 0x20 && c != '\r' && c != '\n') || c == 0x7F) continue;
    out += static_cast<char>(c);
  }
  return out;
}

// ---- IPVANE ----------------------------------------------------------------------------------------

TPID0011_IPVANE_Frame_Stack::TPID0011_IPVANE_Frame_Stack(TPIDXXXX_Protocol_Config* config)
    : TPIDXXXX_Protocol(config),
      fLocalMac(std::make_unique<TKvMemoryStream>()),
      fLocalIP(std::make_unique<TKvMemoryStream>()) {
  PID = kPID0011;
  CurrentPID = kPID0011;
}

TPID0011_IPVANE_Frame_Stack::~TPID0011_IPVANE_Frame_Stack() = default;

void TPID0011_IPVANE_Frame_Stack::Initialize() { FChannelFilter = std::make_unique<TKvChannelFilter>(); }

void TPID0011_IPVANE_Frame_Stack::GetLocalMacAddress(TByteArray& mac) {
  mac.assign(fLocalMac->Memory(), fLocalMac->Memory() + fLocalMac->Size());
}

bool TPID0011_IPVANE_Frame_Stack::SetAllowedSenders(const std::string& list) {
  std::set<std::string> senders;
  std::string entry;
  const auto take = [&]() {
    if (entry.empty()) return true;
    uint8_t b[4];
    if (!ParseIPv4(entry, b)) return false;
    senders.insert(IPv4Text(b));
    entry.clear();
    return true;
  };
  for (char c : list) {
    if (c == ',' || c == ';' || std::isspace(static_cast<unsigned char>(c))) {
      if (!take()) return false;
    } else {
      entry += c;
    }
  }
  if (!take()) return false;
  fAllowedSenders = std::move(senders);
  return true;
}

bool TPID0011_IPVANE_Frame_Stack::IsSenderAllowed(const std::string& address) const {
  if (fAllowedSenders.empty()) return true;
  uint8_t b[4];
  return ParseIPv4(address, b) && fAllowedSenders.count(IPv4Text(b)) > 0;
}

void TPID0011_IPVANE_Frame_Stack::ResolveLocalMac(TKvMemoryStream& address) {
  // A failed configure leaves the address as it was.
  if (address.Size() != 4) throw platform::Exception("Invalid IP address");
  fLocalIP->AssignBytes(address);
  fLocalMac->Clear();
  TByteArray mac;
  GetMacAddressForIP(IPv4Text(address.Memory()), mac);
  if (!mac.empty()) fLocalMac->WriteBuffer(mac.data(), static_cast<int32_t>(mac.size()));
  fLocalMac->SetPosition(0);
}

void TPID0011_IPVANE_Frame_Stack::ConfigureReporting(TKvCustomMessage& request) {
  auto* configure = dynamic_cast<TKvPID0011_ConfigureProtocol*>(&request);
  if (!configure) throw platform::Exception("Invalid IP address");
  ResolveLocalMac(configure->IPAddress());
  fLocalPort = configure->IPPort();
  DebugLogFmt(kTrace, "TPID0011_IPVANE_Frame_Stack.ConfigureReporting: %s:%d, %d MAC bytes",
              IPv4Text(fLocalIP->Memory()), fLocalPort, static_cast<int32_t>(fLocalMac->Size()));
}

void TPID0011_IPVANE_Frame_Stack::CurrentDestination(std::string& address, uint16_t& port) {
  address = fDestinationIP;
  port = fDestinationPort;
}

void TPID0011_IPVANE_Frame_Stack::SetPacketOrigin(const platform::TMemoryStream& packet) {
  const auto* server = dynamic_cast<const TKvChannelServerStream*>(&packet);
  fOriginKnown = server != nullptr;
  fOriginAddress = server ? server->Address : std::string();
  fOriginPort = server ? server->Port : 0;
}

uint32_t TPID0011_IPVANE_Frame_Stack::Prepare(TKvMemoryStream*, TKvCustomMessage* message) {
  fDestinationIP.clear();
  fDestinationPort = 0;
  if (!message) return E_CN_PACK_FAIL;
  if (auto* senders = dynamic_cast<TKvPID0011_ConfigureSendersMessage*>(message)) {
    // Nothing goes out: the request ends here.
    if (!SetAllowedSenders(senders->Senders())) return platform::E_INVALIDARG;
    DebugLogFmt(kTrace, "TPID0011_IPVANE_Frame_Stack.Prepare: %d allowed senders",
                static_cast<int32_t>(fAllowedSenders.size()));
    message->SetResultCode(0);
    message->SetCompleted();
    DoMessageCompleted(message);
    return platform::S_OK;
  }
  auto* report = dynamic_cast<TKvPID0011_Message*>(message);
  if (!report) return E_CN_STACK_INVALID_COMMAND;
  TKvMemoryStream& ip = report->SenderIPAddress();
  if (ip.Size() > 0 && ip.Size() < 4) return E_CN_PACK_FAIL;
  if (ip.Size() >= 4) {
    fDestinationIP = IPv4Text(ip.Memory());
    fDestinationPort = report->SenderPort();
  }
  // With a list, an answer names its peer: the channel's last peer may be one the list refused.
  if (!fAllowedSenders.empty() && (fDestinationIP.empty() || !IsSenderAllowed(fDestinationIP))) {
    DebugLogFmt(kTrace, "TPID0011_IPVANE_Frame_Stack.Prepare: %s is not an allowed sender", fDestinationIP);
    fDestinationIP.clear();
    fDestinationPort = 0;
    return E_CN_ACCESS_DENIED;
  }
  FWorkStream->AssignBytes(report->Data());
  FWorkStream->SetPosition(0);
  DebugLogFmt(kTrace, "TPID0011_IPVANE_Frame_Stack.Prepare: %d bytes to %s:%d", static_cast<int32_t>(FWorkStream->Size()),
              fDestinationIP, fDestinationPort);
  return platform::S_OK;
}

uint32_t TPID0011_IPVANE_Frame_Stack::Process(TKvMemoryStream* stream, TKvCustomMessage*) {
  if (!stream) return E_CN_UNPACK_FAIL;
  auto report = std::make_unique<TKvPID0011_Message>();
  report->Data().AssignBytes(*stream);
  report->Data().SetPosition(0);
  if (fOriginKnown) {
    uint8_t b[4];
    if (!ParseIPv4(fOriginAddress, b)) {
      DebugLogFmt(kTrace, "TPID0011_IPVANE_Frame_Stack.Process: Invalid IP address \"%s\"", fOriginAddress);
      return E_CN_UNPACK_FAIL;
    }
    if (!IsSenderAllowed(fOriginAddress)) {
      DebugLogFmt(kTrace, "TPID0011_IPVANE_Frame_Stack.Process: report from %s dropped (not an allowed sender)",
                  fOriginAddress);
      return E_CN_ACCESS_DENIED;
    }
    report->SenderIPAddress().WriteBuffer(b, 4);
    report->SenderIPAddress().SetPosition(0);
    report->SetSenderPort(fOriginPort);
  }
  DebugLogFmt(kTrace, "TPID0011_IPVANE_Frame_Stack.Process: %d bytes from %s:%d", static_cast<int32_t>(stream->Size()),
              fOriginAddress, fOriginPort);
  report->SetResultCode(static_cast<int32_t>(S_PID0011_RECEIVED));
  DoQueueResult(std::move(report));
  return S_PID0011_RECEIVED;
}

// ---- SMS -------------------------------------------------------------------------------------------

TPID0011_SMS_Frame_Stack::TPID0011_SMS_Frame_Stack(TPIDXXXX_Protocol_Config* config)
    : TPIDXXXX_Protocol(config), fPendingSMS(std::make_unique<TKvMemoryStream>()) {}

TPID0011_SMS_Frame_Stack::~TPID0011_SMS_Frame_Stack() = default;

void TPID0011_SMS_Frame_Stack::Initialize() { FChannelFilter = std::make_unique<TKvSMSChannelFilter>(); }

uint32_t TPID0011_SMS_Frame_Stack::Prepare(TKvMemoryStream* stream, TKvCustomMessage* message) {
  if (!stream || !message) return E_CN_PACK_FAIL;
  auto* sms = dynamic_cast<TKvPID0011_SMSMessage*>(message);
  if (!sms) return E_CN_STACK_INVALID_COMMAND;
  const std::string number = sms->RemotePhoneNumber();
  if (!IsDialNumber(number)) {
    // The number goes inside an AT command: nothing but dial characters.
    DebugLogFmt(kTrace, "TPID0011_SMS_Frame_Stack.Prepare: refused number of %d characters",
                static_cast<int32_t>(number.size()));
    return E_CN_PACK_FAIL;
  }
  // The modem takes the text from the byte after the command's CR: a line
  // feed there would open every message.
  SetText(*FWorkStream, "AT+CMGS=\"" + number + "\"\r");
  SetText(*fPendingSMS, SMSPrintableText(sms->Data().Memory(), sms->Data().Size()));
  DebugLogFmt(kTrace, "TPID0011_SMS_Frame_Stack.Prepare: %d characters to %s wait for the prompt",
              static_cast<int32_t>(fPendingSMS->Size()), number);
  return platform::S_OK;
}

uint32_t TPID0011_SMS_Frame_Stack::PrepareSendSMS(TKvMemoryStream* stream) {
  if (!stream || fPendingSMS->Size() == 0) return static_cast<uint32_t>(platform::E_FAIL);
  stream->AssignBytes(*fPendingSMS);
  stream->SetPosition(stream->Size());
  static const uint8_t kEnd[] = {0x1A, 0x0D, 0x0A};
  stream->WriteBuffer(kEnd, sizeof kEnd);
  stream->SetPosition(0);
  fPendingSMS->Clear();
  return platform::S_OK;
}

uint32_t TPID0011_SMS_Frame_Stack::PrepareDeleteSMS(TKvMemoryStream* stream) {
  if (!stream) return static_cast<uint32_t>(platform::E_FAIL);
  SetText(*stream, "AT+CMGD = 1\r\n");
  return platform::S_OK;
}

void TPID0011_SMS_Frame_Stack::SetPacketOrigin(const platform::TMemoryStream& packet) {
  const auto* sms = dynamic_cast<const TKvChannelSMSStream*>(&packet);
  fOriginNumber = sms ? sms->From : std::string();
}

uint32_t TPID0011_SMS_Frame_Stack::Process(TKvMemoryStream* stream, TKvCustomMessage*) {
  if (!stream) return E_CN_UNPACK_FAIL;
  auto sms = std::make_unique<TKvPID0011_SMSMessage>();
  sms->Data().AssignBytes(*stream);
  sms->Data().SetPosition(0);
  sms->SetRemotePhoneNumber(fOriginNumber);
  sms->SetResultCode(static_cast<int32_t>(S_PID0011_RECEIVED));
  DebugLogFmt(kTrace, "TPID0011_SMS_Frame_Stack.Process: %d bytes from %s", static_cast<int32_t>(stream->Size()),
              fOriginNumber);
  DoQueueResult(std::move(sms));
  return S_PID0011_RECEIVED;
}

// ---- AutSoft ---------------------------------------------------------------------------------------

TPID0011_AutSoft_Frame_Stack::TPID0011_AutSoft_Frame_Stack(TPIDXXXX_Protocol_Config* config)
    : TPIDXXXX_Protocol(config) {}

TPID0011_AutSoft_Frame_Stack::~TPID0011_AutSoft_Frame_Stack() = default;

void TPID0011_AutSoft_Frame_Stack::Initialize() { FChannelFilter = std::make_unique<TKvAutSoftChannelFilter>(); }

uint32_t TPID0011_AutSoft_Frame_Stack::Prepare(TKvMemoryStream* stream, TKvCustomMessage* message) {
  if (!stream || !message) return E_CN_PACK_FAIL;
  auto* raw = dynamic_cast<TKvPID0011_RawMessage*>(message);
  if (!raw) return E_CN_STACK_INVALID_COMMAND;
  FWorkStream->AssignBytes(raw->Data());
  FWorkStream->SetPosition(0);
  return platform::S_OK;
}

uint32_t TPID0011_AutSoft_Frame_Stack::Process(TKvMemoryStream* stream, TKvCustomMessage*) {
  if (!stream || stream->Size() == 0) return E_CN_UNPACK_FAIL;
  auto raw = std::make_unique<TKvPID0011_RawMessage>();
  raw->Data().AssignBytes(*stream);
  raw->Data().SetPosition(0);
  raw->SetResultCode(static_cast<int32_t>(S_PID0011_RECEIVED));
  DoQueueResult(std::move(raw));
  return S_PID0011_RECEIVED;
}

// ---- Registration ----------------------------------------------------------------------------------

void RegisterPID0011Stacks() {
  static std::once_flag once;
  std::call_once(once, [] {
    RegisterPID0011Family();
    const TKvClassInfo* classes[] = {&TKvPID0011_ConfigureSendersMessage::StaticClass()};
    RegisterClasses(classes);
    const auto add = [](uint32_t type, auto make) {
      RegisterStackType(type, false, [make](TPIDXXXX_Protocol_Config* config, const TKvStackSelection&) {
        TKvStackChoice choice;
        choice.Stack = make(config);
        return choice;
      });
    };
    add(csConfigSelectStack_IPVANE,
        [](TPIDXXXX_Protocol_Config* c) { return std::make_unique<TPID0011_IPVANE_Frame_Stack>(c); });
    add(csConfigSelectStack_SMS, [](TPIDXXXX_Protocol_Config* c) { return std::make_unique<TPID0011_SMS_Frame_Stack>(c); });
    add(csConfigSelectStack_AutSoft,
        [](TPIDXXXX_Protocol_Config* c) { return std::make_unique<TPID0011_AutSoft_Frame_Stack>(c); });
  });
}

}  // namespace netmoor
