#include "netmoor/stack/nk730.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <map>
#include <mutex>

#include "netmoor/core/config_messages.h"
#include "netmoor/core/crypto_utils.h"
#include "netmoor/core/debug_log.h"
#include "netmoor/core/result_codes.h"
#include "netmoor/stack/autodetect.h"
#include "platform/hresult.h"
#include "platform/sysutils.h"

namespace netmoor {

namespace {

constexpr uint32_t kTrace = 0x02030000;
constexpr uint32_t kEvent = 0x02010000;
constexpr uint32_t E_NK730_UNSUPPORTED_ENCRYPTION = 0x83000015u;
// Two of the longest packets a header may declare.
constexpr int64_t kMaxReceiveBuffer = 2 * (kNK730HeaderSize + kNK730MaxPayload + 16);

bool Failed(uint32_t r) { return (r & 0x80000000u) != 0; }

void PutBytes(TKvMemoryStream& s, const std::string& text) {
  if (!text.empty()) s.WriteBuffer(text.data(), static_cast<int32_t>(text.size()));
}

bool IsOfClassNamed(const TKvCustomMessage* message, std::string_view name) {
  for (const TKvClassInfo* c = message ? &message->ClassType() : nullptr; c; c = c->Parent)
    if (c->Name == name) return true;
  return false;
}

// The boot-update request of the PID 00A5 family (a stream message).
TKvStreamMessage* BootUpdateRequest(TKvCustomMessage* message) {
  return IsOfClassNamed(message, "TKvPID00A5_RequestBootUpdateMessage") ? dynamic_cast<TKvStreamMessage*>(message)
                                                                         : nullptr;
}

const uint8_t* Bytes(TKvMemoryStream* s) { return s->Memory(); }
int64_t Size(TKvMemoryStream* s) { return s ? s->Size() : 0; }

}  // namespace

// ---- Header helpers ---------------------------------------------------------------------------

int32_t TNK730Header::WholeLength() const {
  const int32_t length = Enciphered() ? (PayloadLength + 15) / 16 * 16 : PayloadLength;
  return kNK730HeaderSize + length;
}

uint8_t NK730TimeOutByte(uint32_t ms) { return static_cast<uint8_t>((ms / 100u * 5u) & 0xFFu); }

uint16_t NK730Checksum(const uint8_t* packet, int32_t count) {
  uint32_t sum = 0;
  for (int32_t i = 0; i < count; ++i)
    if (i != 14 && i != 15) sum += packet[i];
  return static_cast<uint16_t>((sum & 0xFFFFu) ^ (static_cast<uint32_t>(count) & 0xFFFFu));
}

TNK730Header ReadNK730Header(const uint8_t* b) {
  TNK730Header h;
  h.StartByte = b[0];
  h.PayloadLength = static_cast<uint16_t>(b[1] | (b[2] << 8));
  h.Destination = b[3];
  h.Flags = b[4];
  h.Command = b[5];
  h.SubFunction = b[6];
  h.TimeOut = b[7];
  h.EncryptionType = b[9];
  h.Counter = b[10];
  h.Checksum = static_cast<uint16_t>(b[14] | (b[15] << 8));
  return h;
}

uint32_t CheckNK730Header(const TNK730Header& h) {
  if (h.StartByte != kNK730StartByte) return E_NK730_PACKET_STARTBYTE;
  if (h.Destination == 0xFD || h.Destination == 0xFE) return E_NK730_PACKET_DESTINATION;
  if (h.PayloadLength > kNK730MaxPayload) return E_NK730_PACKET_LENGTH;
  return 0;
}

// ---- Layer ----------------------------------------------------------------------------------------

TPIDXXXX_NK730::TPIDXXXX_NK730(TPIDXXXX_Protocol_Config* config)
    : TPIDXXXX_Protocol(config), FReceiveBuffer(std::make_unique<TKvMemoryStream>()) {
  RegisterNK730Messages();
  TPIDXXXX_NK730::ResetIdentity();
  ExchangeCounter = 0xEE;
  ReceivedCounter = 0;
  LastMessageNumber = 0;
  ChecksumOn = true;
}

TPIDXXXX_NK730::~TPIDXXXX_NK730() = default;

void TPIDXXXX_NK730::Initialize() { FChannelFilter = std::make_unique<TKvChannelFilter>(); }

void TPIDXXXX_NK730::ResetIdentity() {
  TPIDXXXX_Protocol::ResetIdentity();
  Connected = false;
  Acquired = false;
  Encrypted = false;
  InstallerMode = false;
  PanelKeepAliveOn = false;
  HolderLabel.clear();
  SetEncryptionType(1);
  ConnectRecord.fill(0);
  std::fill(ConnectRecord.begin() + 1, ConnectRecord.begin() + 1 + kNK730KeySize, kNK730Filler);
  std::fill(ConnectRecord.end() - 4, ConnectRecord.end(), 0xFF);
}

void TPIDXXXX_NK730::SetEncryptionType(uint8_t type) {
  FEncryptionType = type;
  FCryptoAdapter = SelectCryptoAdapter(type);
}

std::array<uint8_t, kNK730KeySize> TPIDXXXX_NK730::KeyBuffer() const {
  std::array<uint8_t, kNK730KeySize> key;
  std::copy_n(ConnectRecord.begin() + 1, kNK730KeySize, key.begin());
  return key;
}

void TPIDXXXX_NK730::SetKeyBuffer(const uint8_t* key) {
  std::copy_n(key, kNK730KeySize, ConnectRecord.begin() + 1);
  if (FCryptoAdapter) FCryptoAdapter->SetKey(key, kNK730KeySize);
}

void TPIDXXXX_NK730::IncCounter() {
  ExchangeCounter = static_cast<uint8_t>(ExchangeCounter + 1);
  if (ExchangeCounter > 127 || ExchangeCounter == 0) ExchangeCounter = 1;
}

void TPIDXXXX_NK730::DecCounter() {
  if (ExchangeCounter <= 1 || ExchangeCounter > 127)
    ExchangeCounter = 127;
  else
    --ExchangeCounter;
}

uint32_t TPIDXXXX_NK730::WritePacket(TKvMemoryStream* payload, uint8_t command, uint8_t destination,
                                     uint32_t timeOutMs, uint8_t subFunction) {
  if (!payload) return E_CN_PACK_FAIL;
  const int64_t length = payload->Size();
  if (length > 0xFFFF) return E_CN_PACK_FAIL;
  TKvMemoryStream body;
  if (length > 0) body.WriteBuffer(payload->Memory(), static_cast<int32_t>(length));
  uint8_t flags = InstallerMode ? kNK730FlagInstaller : 0;
  if (Encrypted) {
    if (command == nkConnect && subFunction == 1) {
      DebugLog(kEvent, "TPIDXXXX_NK730.WritePacket: log-on with a user name, the block goes as it is");
    } else {
      if (!FCryptoAdapter) return E_CN_PACK_FAIL;
      flags |= kNK730FlagEnciphered;
      body.SetPosition(0);
      const uint32_t r = FCryptoAdapter->EncryptStream(&body);
      if (Failed(r)) return r;
      if (body.Size() % 16 != 0) return E_CN_PACK_FAIL;
    }
  }
  uint8_t header[kNK730HeaderSize] = {kNK730StartByte,
                                      static_cast<uint8_t>(length),
                                      static_cast<uint8_t>(length >> 8),
                                      command != nkData ? kNK730ModuleDestination : destination,
                                      flags,
                                      command,
                                      subFunction,
                                      NK730TimeOutByte(timeOutMs),
                                      0,
                                      FEncryptionType,
                                      ExchangeCounter,
                                      kNK730Filler,
                                      kNK730Filler,
                                      kNK730Filler,
                                      0,
                                      0};
  TKvMemoryStream& w = *FWorkStream;
  w.Clear();
  w.WriteBuffer(header, kNK730HeaderSize);
  if (body.Size() > 0) w.WriteBuffer(body.Memory(), static_cast<int32_t>(body.Size()));
  if (ChecksumOn) {
    const uint16_t sum = NK730Checksum(w.Memory(), static_cast<int32_t>(w.Size()));
    w.Memory()[14] = static_cast<uint8_t>(sum);
    w.Memory()[15] = static_cast<uint8_t>(sum >> 8);
  }
  w.SetPosition(0);
  // Log-on, log-off and reset packets carry a password or a key: only their size is written.
  if (DebugLogActive()) {
    if (command == nkConnect || command == nkDisconnect || command == nkReset)
      DebugLogFmt(kStackDump, "TPIDXXXX_NK730.WritePacket: command %0.2x, %d bytes", command,
                  static_cast<int32_t>(w.Size()));
    else
      DebugLogStream(kStackDump, &w, "TPIDXXXX_NK730.WritePacket");
  }
  return 0;
}

uint32_t TPIDXXXX_NK730::Prepare(TKvMemoryStream* stream, TKvCustomMessage* message) {
  if (!stream || !message) return E_CN_PACK_FAIL;
  try {
    stream->SetPosition(0);
    if (dynamic_cast<TKvNK730_ConnectMessage*>(message)) return PrepareConnect(stream, message);
    if (dynamic_cast<TKvNK730_DisconnectMessage*>(message)) return PrepareDisconnect(stream, message);
    if (dynamic_cast<TKvNK730_UserLabelMessage*>(message)) return PrepareUserLabel(stream, message);
    if (dynamic_cast<TKvNK730_KeepAliveMessage*>(message)) return PrepareKeepAlive(stream, message);
    if (dynamic_cast<TKvNK730_AcquireMessage*>(message)) return PrepareAcquire(stream, message);
    if (dynamic_cast<TKvNK730_ReleaseMessage*>(message)) return PrepareRelease(stream, message);
    if (dynamic_cast<TKvNK730_WebPageConnectMessage*>(message)) return PrepareWebPageConnect(stream, message);
    if (dynamic_cast<TKvNK730_WebPageDisconnectMessage*>(message)) return PrepareWebPageDisconnect(stream, message);
    if (dynamic_cast<TKvNK730_PanelKeepAliveMessage*>(message)) return PreparePanelKeepAlive(stream, message);
    if (dynamic_cast<TKvNK730_ResetMessage*>(message)) return PrepareReset(stream, message);
    if (dynamic_cast<TKvNK730_BaudRateMessage*>(message)) return PrepareBaudRate(stream, message);
    if (dynamic_cast<TKvNK730_IPDumpMessage*>(message)) return PrepareIPDump(stream, message);
    return PrepareData(stream, message);
  } catch (const std::exception& e) {
    DebugLogException(e, "TPIDXXXX_NK730.Prepare");
    return E_CN_PACK_FAIL;
  }
}

uint32_t TPIDXXXX_NK730::PrepareConnect(TKvMemoryStream*, TKvCustomMessage* message) {
  auto* m = static_cast<TKvNK730_ConnectMessage*>(message);
  try {
    const std::string user = m->UserName();
    const std::string password = m->Password();
    // The key buffer holds 16 bytes and the block's fields 32: longer ones cannot be sent.
    if (password.size() > static_cast<size_t>(kNK730KeySize) || user.size() > static_cast<size_t>(kNK730NameField)) {
      DebugLog(kEvent, "TPIDXXXX_NK730.PrepareConnect: user name or password too long, refused");
      return E_CN_NK730_CONNECT_FAILED;
    }
    Encrypted = m->Encrypted();
    InstallerMode = m->InstallerMode();
    SetEncryptionType(m->EncryptionType());
    if (Encrypted && !FCryptoAdapter) {
      DebugLogFmt(kEvent, "TPIDXXXX_NK730.PrepareConnect: no cipher for encryption type %d, refused",
                  m->EncryptionType());
      return E_CN_NK730_CONNECT_FAILED;
    }
    uint8_t key[kNK730KeySize];
    std::memset(key, kNK730Filler, sizeof key);
    std::memcpy(key, password.data(), password.size());
    SetKeyBuffer(key);
    uint8_t block[2 + 2 * kNK730NameField];
    std::memset(block, kNK730Filler, sizeof block);
    block[0] = static_cast<uint8_t>(user.size());
    block[1] = static_cast<uint8_t>(password.size());
    std::memcpy(block + 2, user.data(), user.size());
    std::memcpy(block + 2 + kNK730NameField, password.data(), password.size());
    if (FCryptoAdapter) {
      const uint32_t r = FCryptoAdapter->Encrypt(block + 2 + kNK730NameField, kNK730NameField);
      if (Failed(r)) return E_CN_NK730_CONNECT_FAILED;
    }
    TKvMemoryStream payload;
    uint8_t sub = 0;
    if (!user.empty()) {
      payload.WriteBuffer(block, sizeof block);
      sub = 1;
    } else {
      PutBytes(payload, password);
    }
    std::memset(block, 0, sizeof block);
    std::memset(key, 0, sizeof key);
    const uint32_t r = WritePacket(&payload, nkConnect, kNK730ModuleDestination, 0, sub);
    return Failed(r) ? E_CN_NK730_CONNECT_FAILED : r;
  } catch (const std::exception& e) {
    DebugLogException(e, "TPIDXXXX_NK730.PrepareConnect");
    return E_CN_NK730_CONNECT_FAILED;
  }
}

uint32_t TPIDXXXX_NK730::PrepareDisconnect(TKvMemoryStream*, TKvCustomMessage*) {
  TKvMemoryStream payload;
  const auto key = KeyBuffer();
  payload.WriteBuffer(key.data(), kNK730KeySize);
  return WritePacket(&payload, nkDisconnect, kNK730ModuleDestination, 0, 0);
}

uint32_t TPIDXXXX_NK730::PrepareUserLabel(TKvMemoryStream*, TKvCustomMessage* message) {
  TKvMemoryStream payload;
  PutBytes(payload, static_cast<TKvNK730_UserLabelMessage*>(message)->UserLabel());
  return WritePacket(&payload, nkUserLabel, kNK730ModuleDestination, 0, 0);
}

uint32_t TPIDXXXX_NK730::PrepareKeepAlive(TKvMemoryStream*, TKvCustomMessage* message) {
  TKvMemoryStream payload;
  payload.WriteDWord(static_cast<TKvNK730_KeepAliveMessage*>(message)->SessionTimeOut());
  return WritePacket(&payload, nkKeepAlive, kNK730ModuleDestination, 0, 0);
}

uint32_t TPIDXXXX_NK730::PrepareAcquire(TKvMemoryStream*, TKvCustomMessage*) {
  TKvMemoryStream payload;
  return WritePacket(&payload, nkAcquire, kNK730ModuleDestination, 0, 0);
}

uint32_t TPIDXXXX_NK730::PrepareRelease(TKvMemoryStream*, TKvCustomMessage*) {
  TKvMemoryStream payload;
  return WritePacket(&payload, nkRelease, kNK730ModuleDestination, 0, 0);
}

uint32_t TPIDXXXX_NK730::PrepareWebPageConnect(TKvMemoryStream*, TKvCustomMessage* message) {
  auto* m = static_cast<TKvNK730_WebPageConnectMessage*>(message);
  TKvMemoryStream payload;
  payload.WriteByte(m->ConnectionResponse());
  const uint32_t r = WritePacket(&payload, nkWebPageConnect, kNK730ModuleDestination, 1000, 0);
  // The module's answer comes as a message of its own.
  m->SetFlowOptions(0);
  return r;
}

uint32_t TPIDXXXX_NK730::PrepareWebPageDisconnect(TKvMemoryStream*, TKvCustomMessage*) {
  TKvMemoryStream payload;
  return WritePacket(&payload, nkWebPageDisconnect, kNK730ModuleDestination, 0, 0);
}

uint32_t TPIDXXXX_NK730::PreparePanelKeepAlive(TKvMemoryStream*, TKvCustomMessage* message) {
  auto* m = static_cast<TKvNK730_PanelKeepAliveMessage*>(message);
  TKvMemoryStream payload;
  if (m->Enable()) {
    if (m->Data().Size() == 0) return E_NK730_DATA_LENGTH;
    if (m->Delay() == 0) m->SetDelay(5);
    payload.WriteByte(m->Delay());
    payload.AppendBytes(m->Data());
    payload.AppendBytes(m->Data());
  }
  return WritePacket(&payload, nkPanelKeepAlive, kNK730ModuleDestination, 0, m->Enable() ? 0 : 1);
}

uint32_t TPIDXXXX_NK730::PrepareReset(TKvMemoryStream*, TKvCustomMessage* message) {
  TKvMemoryStream payload;
  PutBytes(payload, static_cast<TKvNK730_ResetMessage*>(message)->Password());
  return WritePacket(&payload, nkReset, kNK730ModuleDestination, 0, 0);
}

uint32_t TPIDXXXX_NK730::PrepareBaudRate(TKvMemoryStream*, TKvCustomMessage* message) {
  TKvMemoryStream payload;
  payload.WriteByte(static_cast<TKvNK730_BaudRateMessage*>(message)->BaudRateType());
  return WritePacket(&payload, nkBaudRate, kNK730ModuleDestination, 0, 0);
}

uint32_t TPIDXXXX_NK730::PrepareIPDump(TKvMemoryStream*, TKvCustomMessage* message) {
  auto* m = static_cast<TKvNK730_IPDumpMessage*>(message);
  TKvMemoryStream payload;
  payload.WriteWord(m->DumpType());
  return WritePacket(&payload, nkIPDump, kNK730ModuleDestination, 0, m->Enable() ? 1 : 0);
}

uint32_t TPIDXXXX_NK730::PrepareData(TKvMemoryStream* stream, TKvCustomMessage* message) {
  if (!stream || !message) return E_CN_PACK_FAIL;
  if (auto* raw = dynamic_cast<TKvNK730_RawCommandMessage*>(message)) {
    TKvMemoryStream payload;
    payload.AssignBytes(raw->Data());
    return WritePacket(&payload, nkData, raw->IPPacketDestination(), 0, 0);
  }
  const uint32_t timeOut = static_cast<uint32_t>(std::max<int32_t>(0, message->IPPacketTimeout()));
  const uint8_t command = BootUpdateRequest(message) ? nkBootUpdate : nkData;
  return WritePacket(stream, command, message->IPPacketDestination(), timeOut, 0);
}

// ---- Receiving -------------------------------------------------------------------------------------

uint32_t TPIDXXXX_NK730::Process(TKvMemoryStream* stream, TKvCustomMessage* message) {
  if (!stream) return E_CN_UNPACK_FAIL;
  uint32_t result = S_CN_STACK_MORE_DATA;
  bool handled = false;
  try {
    TKvMemoryStream& buffer = *FReceiveBuffer;
    if (stream->Size() > 0) {
      buffer.Seek(0, platform::TSeekOrigin::soEnd);
      buffer.WriteBuffer(stream->Memory(), static_cast<int32_t>(stream->Size()));
    }
    // Bytes before `at` are done with; they leave the buffer once, at the end.
    int64_t at = 0;
    struct TCompact {
      TKvMemoryStream& buffer;
      int64_t& at;
      ~TCompact() { DeleteBytes(buffer, 0, at); }
    } compact{buffer, at};
    for (;;) {
      const uint8_t* b = buffer.Memory() + at;
      const int64_t size = buffer.Size() - at;
      // Resynchronise on the next start byte.
      const uint8_t* start = size > 0 ? static_cast<const uint8_t*>(std::memchr(b, kNK730StartByte, size)) : nullptr;
      if (!start) {
        if (size > 0) DebugLogFmt(kEvent, "TPIDXXXX_NK730.Process: %d bytes without a packet dropped", static_cast<int32_t>(size));
        at = buffer.Size();
        break;
      }
      if (start != b) {
        DebugLogFmt(kEvent, "TPIDXXXX_NK730.Process: %d bytes in front of a packet dropped",
                    static_cast<int32_t>(start - b));
        at += start - b;
        continue;
      }
      if (size < kNK730HeaderSize) break;
      const TNK730Header header = ReadNK730Header(b);
      const uint32_t check = CheckNK730Header(header);
      if (check != 0) {
        DebugLogFmt(kEvent, "TPIDXXXX_NK730.Process: bad header ($%0.8x), one byte dropped", check);
        ++at;
        if (!handled) result = check;
        continue;
      }
      const int32_t whole = header.WholeLength();
      if (size < whole) break;
      if (NK730Checksum(b, whole) != header.Checksum) {
        DebugLog(kEvent, "TPIDXXXX_NK730.Process: checksum mismatch, one byte dropped");
        ++at;
        if (!handled) result = E_CN_STACK_INVALID_CRC;
        continue;
      }
      TKvMemoryStream payload;
      if (whole > kNK730HeaderSize) payload.WriteBuffer(b + kNK730HeaderSize, whole - kNK730HeaderSize);
      at += whole;
      ReceivedCounter = header.Counter;
      uint32_t r = 0;
      if (header.Enciphered()) {
        if (!FCryptoAdapter) {
          r = E_CN_UNPACK_FAIL;
        } else {
          payload.SetPosition(0);
          r = FCryptoAdapter->DecryptStream(&payload);
          if (!Failed(r)) {
            if (payload.Size() < header.PayloadLength)
              r = E_CN_UNPACK_FAIL;
            else
              payload.SetSize(header.PayloadLength);
          }
        }
      } else if (Encrypted && Connected && header.Command == nkData) {
        // The session is enciphered: clear data from the module is not taken.
        DebugLog(kEvent, "TPIDXXXX_NK730.Process: clear data on an enciphered session refused");
        r = E_CN_UNPACK_FAIL;
      }
      if (Failed(r)) {
        result = r;
        handled = true;
        continue;
      }
      payload.SetPosition(0);
      result = HandlePacket(header, payload, message);
      handled = true;
    }
  } catch (const std::exception& e) {
    DebugLogException(e, "TPIDXXXX_NK730.Process");
    FReceiveBuffer->Clear();
  }
  if (FReceiveBuffer->Size() > kMaxReceiveBuffer) FReceiveBuffer->Clear();
  return result;
}

uint32_t TPIDXXXX_NK730::HandlePacket(const TNK730Header& header, TKvMemoryStream& payload,
                                      TKvCustomMessage* message) {
  DebugLogFmt(kTrace, "TPIDXXXX_NK730.Process: command %0.2x, %d payload bytes", header.Command,
              static_cast<int32_t>(payload.Size()));
  switch (header.Command) {
    case nkConnect:
      if (dynamic_cast<TKvNK730_ConnectMessage*>(message)) return ProcessConnect(&payload, message);
      if (Connected) {
        if (payload.Size() < 1 + kNK730KeySize) return E_CN_STACK_UNEXPECTED_COMMAND;
        return std::memcmp(payload.Memory() + 1, ConnectRecord.data() + 1, kNK730KeySize) == 0
                   ? S_CN_STACK_MORE_DATA
                   : E_CN_STACK_UNEXPECTED_COMMAND;
      }
      return S_CN_STACK_MORE_DATA;
    case nkBootUpdate:
      return BootUpdateRequest(message) ? ProcessBootUpdate(&payload, message) : S_CN_STACK_MORE_DATA;
    case nkDisconnect:
      return dynamic_cast<TKvNK730_DisconnectMessage*>(message) ? ProcessDisconnect(&payload, message)
                                                                 : S_CN_STACK_MORE_DATA;
    case nkData:
      return ProcessData(&payload, message);
    case nkUserLabel:
      return dynamic_cast<TKvNK730_UserLabelMessage*>(message) ? ProcessUserLabel(&payload, message)
                                                                : S_CN_STACK_MORE_DATA;
    case nkKeepAlive:
      return dynamic_cast<TKvNK730_KeepAliveMessage*>(message) ? ProcessKeepAlive(&payload, message)
                                                                : S_CN_STACK_MORE_DATA;
    case nkAcquire:
      return dynamic_cast<TKvNK730_AcquireMessage*>(message) ? ProcessAcquire(&payload, message)
                                                              : S_CN_STACK_MORE_DATA;
    case nkRelease:
      return dynamic_cast<TKvNK730_ReleaseMessage*>(message) ? ProcessRelease(&payload, message)
                                                              : S_CN_STACK_MORE_DATA;
    case nkWebPageConnect:
      return dynamic_cast<TKvNK730_WebPageConnectMessage*>(message) ? ProcessWebPageConnect(&payload, message)
                                                                     : S_CN_STACK_MORE_DATA;
    case nkWebPageDisconnect:
      return dynamic_cast<TKvNK730_WebPageDisconnectMessage*>(message) ? ProcessWebPageDisconnect(&payload, message)
                                                                        : S_CN_STACK_MORE_DATA;
    case nkPanelKeepAlive:
      return dynamic_cast<TKvNK730_PanelKeepAliveMessage*>(message) ? ProcessPanelKeepAlive(&payload, message)
                                                                     : S_CN_STACK_MORE_DATA;
    case nkBaudRate:
      return dynamic_cast<TKvNK730_BaudRateMessage*>(message) ? ProcessBaudRate(&payload, message)
                                                               : S_CN_STACK_MORE_DATA;
    case nkIPDump:
      return dynamic_cast<TKvNK730_IPDumpMessage*>(message) ? ProcessIPDump(&payload, message) : S_CN_STACK_MORE_DATA;
    case nkNoOperation:
      // The module refused the request: the waiting message fails.
      if (message) message->SetResultCode(static_cast<int32_t>(E_NK730_BAD_RESULT));
      return 0;
    case nkUnsupported:
      if (message) message->SetResultCode(static_cast<int32_t>(E_CN_NK730_UNSUPPORTED_REQUEST));
      return 0;
    default:
      return S_CN_STACK_MORE_DATA;
  }
}

uint32_t TPIDXXXX_NK730::Finish(TKvMemoryStream* stream, TKvCustomMessage* message, uint32_t result) {
  message->SetResultCode(static_cast<int32_t>(result));
  message->SetCompleted();
  if (stream) stream->Clear();
  return 0;
}

uint32_t TPIDXXXX_NK730::ProcessConnect(TKvMemoryStream* stream, TKvCustomMessage* message) {
  const int64_t n = Size(stream);
  if (n < 1) return Finish(stream, message, E_NK730_BAD_RESULT);
  const uint8_t code = Bytes(stream)[0];
  uint32_t result;
  switch (code) {
    case 0: result = 0; break;
    case 1: result = E_NK730_BAD_PASSWORD; break;
    case 2: result = E_NK730_TESSARY_IN_USE; break;
    case 3: result = E_NK730_WEB_PAGE_IN_USE; break;
    case 4: result = E_NK730_UNSUPPORTED_ENCRYPTION; break;
    case 255: result = E_NK730_USE_CONNECT_EX; break;
    default: result = E_NK730_BAD_RESULT; break;
  }
  // A success carries the session key: without the whole record it is no success.
  if (result == 0 && n < static_cast<int64_t>(ConnectRecord.size())) result = E_NK730_BAD_RESULT;
  if (result == 0) {
    std::copy_n(Bytes(stream), ConnectRecord.size(), ConnectRecord.begin());
    SetKeyBuffer(ConnectRecord.data() + 1);
    Connected = true;
  } else {
    ConnectRecord[0] = code;
  }
  DebugLogFmt(kEvent, "TPIDXXXX_NK730.ProcessConnect: result byte %d", code);
  return Finish(stream, message, result);
}

uint32_t TPIDXXXX_NK730::ProcessDisconnect(TKvMemoryStream* stream, TKvCustomMessage* message) {
  const uint8_t b = Size(stream) > 0 ? Bytes(stream)[0] : 0xFF;
  Connected = false;
  return Finish(stream, message, b <= 1 ? 0 : E_NK730_BAD_RESULT);
}

uint32_t TPIDXXXX_NK730::ProcessUserLabel(TKvMemoryStream* stream, TKvCustomMessage* message) {
  const uint8_t b = Size(stream) > 0 ? Bytes(stream)[0] : 0xFF;
  return Finish(stream, message, b <= 1 ? 0 : E_NK730_BAD_RESULT);
}

uint32_t TPIDXXXX_NK730::ProcessKeepAlive(TKvMemoryStream* stream, TKvCustomMessage* message) {
  auto* m = static_cast<TKvNK730_KeepAliveMessage*>(message);
  const int64_t n = Size(stream);
  const uint8_t b = n > 0 ? Bytes(stream)[0] : 0xFF;
  if (n >= 5) {
    const uint8_t* p = Bytes(stream) + 1;
    m->SetSessionTimeOut(p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24));
  }
  uint32_t result = E_NK730_BAD_RESULT;
  if (b == 0) result = 0;
  if (b == 1) result = E_NK730_WEB_PAGE_IN_USE;
  if (b == 2) result = E_NK730_TESSARY_IN_USE;
  return Finish(stream, message, result);
}

uint32_t TPIDXXXX_NK730::ProcessAcquire(TKvMemoryStream* stream, TKvCustomMessage* message) {
  auto* m = static_cast<TKvNK730_AcquireMessage*>(message);
  const int64_t n = Size(stream);
  const uint8_t b = n > 0 ? Bytes(stream)[0] : 0xFF;
  uint32_t result = E_NK730_BAD_RESULT;
  if (b == 1) {
    Acquired = true;
    result = 0;
  } else if (b == 0) {
    const uint8_t* p = Bytes(stream) + 1;
    const uint8_t* end = Bytes(stream) + n;
    HolderLabel.assign(reinterpret_cast<const char*>(p),
                       reinterpret_cast<const char*>(std::find(p, end, kNK730Filler)));
    m->SetCurrentUserLabel(HolderLabel);
    result = E_NK730_ACQUIRE_REFUSED;
  }
  return Finish(stream, message, result);
}

uint32_t TPIDXXXX_NK730::ProcessRelease(TKvMemoryStream* stream, TKvCustomMessage* message) {
  const uint8_t b = Size(stream) > 0 ? Bytes(stream)[0] : 0xFF;
  if (b == 1) Acquired = false;
  return Finish(stream, message, b == 1 ? 0 : E_NK730_BAD_RESULT);
}

uint32_t TPIDXXXX_NK730::ProcessWebPageConnect(TKvMemoryStream* stream, TKvCustomMessage*) {
  auto answer = std::make_unique<TKvNK730_WebPageConnectMessage>();
  uint32_t result = E_NK730_BAD_RESULT;
  if (Size(stream) >= 3) {
    const uint8_t* p = Bytes(stream);
    answer->SetPanelUserCode(platform::Format("%0.2X%0.2X%0.2X", p[0], p[1], p[2]));
    result = 0;
  }
  answer->SetResultCode(static_cast<int32_t>(result));
  answer->SetCompleted();
  if (stream) stream->Clear();
  DoQueueResult(std::move(answer));
  // The request itself expected no answer.
  return S_CN_STACK_MORE_DATA;
}

uint32_t TPIDXXXX_NK730::ProcessWebPageDisconnect(TKvMemoryStream* stream, TKvCustomMessage* message) {
  const uint8_t b = Size(stream) > 0 ? Bytes(stream)[0] : 0xFF;
  return Finish(stream, message, b == 1 ? 0 : E_CN_UNPACK_FAIL);
}

uint32_t TPIDXXXX_NK730::ProcessPanelKeepAlive(TKvMemoryStream* stream, TKvCustomMessage* message) {
  const uint8_t b = Size(stream) > 0 ? Bytes(stream)[0] : 0xFF;
  if (b <= 1) PanelKeepAliveOn = b == 1;
  return Finish(stream, message, b <= 1 ? 0 : E_NK730_BAD_RESULT);
}

uint32_t TPIDXXXX_NK730::ProcessBaudRate(TKvMemoryStream* stream, TKvCustomMessage* message) {
  if (Size(stream) < 1) return Finish(stream, message, E_NK730_DATA_LENGTH);
  static_cast<TKvNK730_BaudRateMessage*>(message)->SetBaudRateType(Bytes(stream)[0]);
  return Finish(stream, message, 0);
}

uint32_t TPIDXXXX_NK730::ProcessIPDump(TKvMemoryStream* stream, TKvCustomMessage* message) {
  const uint8_t b = Size(stream) > 0 ? Bytes(stream)[0] : 0xFF;
  return Finish(stream, message, b <= 4 ? E_NK730_IPDUMP_ALREADY + b : E_NK730_BAD_RESULT);
}

uint32_t TPIDXXXX_NK730::ProcessBootUpdate(TKvMemoryStream* stream, TKvCustomMessage* message) {
  TKvStreamMessage* m = BootUpdateRequest(message);
  if (!m) return S_CN_STACK_MORE_DATA;
  m->Data().Clear();
  if (Size(stream) > 0) m->Data().AppendBytes(*stream);
  m->Data().SetPosition(0);
  return Finish(stream, message, 0);
}

uint32_t TPIDXXXX_NK730::ProcessData(TKvMemoryStream* stream, TKvCustomMessage* message) {
  if (!stream) return E_CN_UNPACK_FAIL;
  FWorkStream->AssignBytes(*stream);
  if (auto* raw = dynamic_cast<TKvNK730_RawCommandMessage*>(message)) {
    raw->Data().AssignBytes(*stream);
    raw->SetResultCode(0);
    raw->SetCompleted();
  }
  return 0;
}

// ---- CorvaneNetwork stack -------------------------------------------------------------------------

TPIDXXXX_NK730_CorvaneNetwork_Stack::TPIDXXXX_NK730_CorvaneNetwork_Stack(TPIDXXXX_Protocol_Config* config)
    : TPIDXXXX_NK730(config), FFrameStack(std::make_unique<TPIDXXXX_Frame_Stack>(config)) {
  ConnectChildEvents(*FFrameStack);
}

TPIDXXXX_NK730_CorvaneNetwork_Stack::~TPIDXXXX_NK730_CorvaneNetwork_Stack() = default;

void TPIDXXXX_NK730_CorvaneNetwork_Stack::Initialize() {
  TPIDXXXX_NK730::Initialize();
  FFrameStack->Initialize();
}

void TPIDXXXX_NK730_CorvaneNetwork_Stack::PassSettings() {
  FFrameStack->Manager = Manager;
  FFrameStack->OnDisconnect = OnDisconnect;
  FFrameStack->OnMessageCanAppend = OnMessageCanAppend;
}

uint32_t TPIDXXXX_NK730_CorvaneNetwork_Stack::Cancel(TKvCustomMessage* message, int32_t value, bool flag) {
  PassSettings();
  return FFrameStack->Cancel(message, value, flag);
}

uint32_t TPIDXXXX_NK730_CorvaneNetwork_Stack::PrepareData(TKvMemoryStream* stream, TKvCustomMessage* message) {
  if (dynamic_cast<TKvNK730_RawCommandMessage*>(message)) return TPIDXXXX_NK730::PrepareData(stream, message);
  PassSettings();
  // The frame stack's handlers may write into the stream they are given: a stream of our own.
  TKvMemoryStream inner;
  if (stream) inner.AssignBytes(*stream);
  const uint32_t r = FFrameStack->Prepare(&inner, message);
  if (Failed(r)) return r;
  TKvMemoryStream payload;
  payload.AssignBytes(FFrameStack->WorkStream());
  return TPIDXXXX_NK730::PrepareData(&payload, message);
}

uint32_t TPIDXXXX_NK730_CorvaneNetwork_Stack::ProcessData(TKvMemoryStream* stream, TKvCustomMessage* message) {
  const uint32_t r = TPIDXXXX_NK730::ProcessData(stream, message);
  if (Failed(r) || dynamic_cast<TKvNK730_RawCommandMessage*>(message)) return r;
  PassSettings();
  TKvMemoryStream frame;
  frame.AssignBytes(*FWorkStream);
  frame.SetPosition(0);
  return FFrameStack->Process(&frame, message);
}

void TPIDXXXX_NK730_CorvaneNetwork_Stack::DoChildMessageAcknowledge(TPIDXXXX_Protocol& child,
                                                                    TKvCustomMessage* message,
                                                                    TKvMemoryStream* stream) {
  if (!stream || !OnMessageAcknowledge) return;
  const uint8_t destination = message ? message->IPPacketDestination() : 4;
  TKvMemoryStream frame;
  frame.AssignBytes(*stream);
  if (WritePacket(&frame, nkData, destination, 0, 0) != 0) return;
  stream->AssignBytes(*FWorkStream);
  stream->SetPosition(0);
  OnMessageAcknowledge(child, message, stream);
}

// ---- Stacks with an inner handler ------------------------------------------------------------------

TPIDXXXX_NK730_Inner_Stack::TPIDXXXX_NK730_Inner_Stack(TPIDXXXX_Protocol_Config* config,
                                                       std::unique_ptr<TPIDXXXX_Protocol> inner)
    : TPIDXXXX_NK730(config), FInner(std::move(inner)) {
  if (FInner) ConnectChildEvents(*FInner);
}

TPIDXXXX_NK730_Inner_Stack::~TPIDXXXX_NK730_Inner_Stack() = default;

void TPIDXXXX_NK730_Inner_Stack::Initialize() {
  TPIDXXXX_NK730::Initialize();
  if (FInner) FInner->Initialize();
}

void TPIDXXXX_NK730_Inner_Stack::PassSettings() {
  if (!FInner) return;
  FInner->Manager = Manager;
  FInner->OnDisconnect = OnDisconnect;
}

uint32_t TPIDXXXX_NK730_Inner_Stack::Cancel(TKvCustomMessage* message, int32_t value, bool flag) {
  PassSettings();
  return FInner ? FInner->Cancel(message, value, flag) : platform::S_OK;
}

uint32_t TPIDXXXX_NK730_Inner_Stack::PrepareData(TKvMemoryStream* stream, TKvCustomMessage* message) {
  if (dynamic_cast<TKvNK730_RawCommandMessage*>(message)) return TPIDXXXX_NK730::PrepareData(stream, message);
  if (!FInner) return E_CN_INVALID_MESSAGE;
  PassSettings();
  TKvMemoryStream inner;
  if (stream) inner.AssignBytes(*stream);
  FInner->WorkStream().Clear();
  const uint32_t r = FInner->Prepare(&inner, message);
  if (Failed(r)) return r;
  // A handler leaves its bytes in its work stream, or in the stream it was given.
  TKvMemoryStream payload;
  payload.AssignBytes(FInner->WorkStream().Size() > 0 ? FInner->WorkStream() : inner);
  return TPIDXXXX_NK730::PrepareData(&payload, message);
}

uint32_t TPIDXXXX_NK730_Inner_Stack::ProcessData(TKvMemoryStream* stream, TKvCustomMessage* message) {
  const uint32_t r = TPIDXXXX_NK730::ProcessData(stream, message);
  if (Failed(r) || dynamic_cast<TKvNK730_RawCommandMessage*>(message)) return r;
  if (!FInner) return E_CN_UNPACK_FAIL;
  PassSettings();
  TKvMemoryStream payload;
  payload.AssignBytes(*FWorkStream);
  payload.SetPosition(0);
  return ProcessInner(payload, message);
}

uint32_t TPIDXXXX_NK730_Inner_Stack::ProcessInner(TKvMemoryStream& payload, TKvCustomMessage* message) {
  return FInner->Process(&payload, message);
}

TPIDXXXX_NK730_Pravik_37_Stack::TPIDXXXX_NK730_Pravik_37_Stack(TPIDXXXX_Protocol_Config* config,
                                                               std::unique_ptr<TPIDXXXX_Protocol> inner)
    : TPIDXXXX_NK730_Inner_Stack(config, std::move(inner)) {
  Connected = true;
}

TPIDXXXX_NK730_Pravik_Variable_Stack::TPIDXXXX_NK730_Pravik_Variable_Stack(TPIDXXXX_Protocol_Config* config,
                                                                           std::unique_ptr<TPIDXXXX_Protocol> inner)
    : TPIDXXXX_NK730_Inner_Stack(config, std::move(inner)) {
  Connected = true;
}

TPIDXXXX_NK730_AutoDetect_Stack::TPIDXXXX_NK730_AutoDetect_Stack(TPIDXXXX_Protocol_Config* config,
                                                                 std::unique_ptr<TPIDXXXX_Protocol> inner)
    : TPIDXXXX_NK730_Inner_Stack(config, std::move(inner)), FAddressing(CreatePIDProtocol(0x0006, config)) {}

TPIDXXXX_NK730_AutoDetect_Stack::~TPIDXXXX_NK730_AutoDetect_Stack() = default;

uint32_t TPIDXXXX_NK730_AutoDetect_Stack::ProcessInner(TKvMemoryStream& payload, TKvCustomMessage* message) {
  const uint8_t* b = payload.Memory();
  if (payload.Size() >= 2 && b[0] == 0xDD && b[1] == 0x06) {
    StreamRemoveHead(&payload, 2);
    if (FAddressing) {
      FAddressing->Manager = Manager;
      FAddressing->OnDisconnect = OnDisconnect;
      FAddressing->OnQueueResult = OnQueueResult;
      const uint32_t r = FAddressing->Process(&payload, message);
      if (Failed(r)) return r;
      // What the addressing handler read leaves the payload.
      StreamRemoveHead(&payload, payload.Position());
    }
  } else if (payload.Size() >= 2 && b[0] == 0xDD && b[1] == 0x72) {
    StreamRemoveHead(&payload, 2);
  }
  return FInner->Process(&payload, message);
}

namespace {

std::mutex gInnerLock;
std::map<uint8_t, TNK730InnerCreate>& InnerCreators() {
  static std::map<uint8_t, TNK730InnerCreate> creators;
  return creators;
}
std::map<uint8_t, TNK730StackCreate>& StackCreators() {
  static std::map<uint8_t, TNK730StackCreate> creators;
  return creators;
}

}  // namespace

void RegisterNK730InnerHandler(uint8_t stackType, TNK730InnerCreate create) {
  std::lock_guard g(gInnerLock);
  if (create)
    InnerCreators()[stackType] = std::move(create);
  else
    InnerCreators().erase(stackType);
}

void RegisterNK730Stack(uint8_t stackType, TNK730StackCreate create) {
  std::lock_guard g(gInnerLock);
  if (create)
    StackCreators()[stackType] = std::move(create);
  else
    StackCreators().erase(stackType);
}

bool HasNK730Form(uint32_t stackType) {
  switch (stackType) {
    case csConfigSelectStack_Detect:
    case csConfigSelectStack_CorvaneNetwork:
    case csConfigSelectStack_Pravik_37:
    case csConfigSelectStack_Pravik_Variable:
    case csConfigSelectStack_Unified_LW:
      return true;
    default:
      return false;
  }
}

std::unique_ptr<TPIDXXXX_NK730> CreateNK730Stack(uint8_t stackType, TPIDXXXX_Protocol_Config* config) {
  if (stackType == csConfigSelectStack_CorvaneNetwork)
    return std::make_unique<TPIDXXXX_NK730_CorvaneNetwork_Stack>(config);
  TNK730InnerCreate create;
  TNK730StackCreate whole;
  {
    std::lock_guard g(gInnerLock);
    const auto it = InnerCreators().find(stackType);
    if (it != InnerCreators().end()) create = it->second;
    const auto w = StackCreators().find(stackType);
    if (w != StackCreators().end()) whole = w->second;
  }
  if (whole) return whole(config);
  std::unique_ptr<TPIDXXXX_Protocol> inner;
  if (create)
    inner = create(config);
  else if (stackType == csConfigSelectStack_Detect)
    // Stack detection is this library's own.
    inner = std::make_unique<TPIDXXX_Stack_AutoDetect>(config);
  if (!inner) return nullptr;
  switch (stackType) {
    case csConfigSelectStack_Detect:
      return std::make_unique<TPIDXXXX_NK730_AutoDetect_Stack>(config, std::move(inner));
    case csConfigSelectStack_Pravik_37:
      return std::make_unique<TPIDXXXX_NK730_Pravik_37_Stack>(config, std::move(inner));
    case csConfigSelectStack_Pravik_Variable:
      return std::make_unique<TPIDXXXX_NK730_Pravik_Variable_Stack>(config, std::move(inner));
    default:
      return nullptr;
  }
}

}  // namespace netmoor
