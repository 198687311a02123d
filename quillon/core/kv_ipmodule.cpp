#include "quillon/core/kv_ipmodule.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <utility>
#include <vector>

#include "ostrel/firmware/rijndael.h"
#include "platform/clock.h"
#include "platform/datetime.h"
#include "platform/debug.h"
#include "platform/messages.h"
#include "platform/sysutils.h"
#include "quillon/core/comm_steps.h"
#include "quillon/core/kv_debug.h"
#include "quillon/core/kv_manager.h"
#include "quillon/core/kv_settings.h"

namespace quillon {

namespace {

using R = TIPModuleResults;

std::string Stamped(const std::string& text) {
  return "[" + platform::FormatDateTime("yyyy/mm/dd hh:nn:ss:zzz", platform::Now()) + text;
}

void LogException(const std::string& where) {
  try {
    throw;
  } catch (const std::exception& e) {
    DebugWrite(where + ": ** EXCEPTION: " + e.what());
  } catch (...) {
    DebugWrite(where + ": ** EXCEPTION");
  }
}

void Assign(TKvStream& p, const uint8_t* bytes, int64_t n) {
  p.Clear();
  if (n > 0) p.WriteBuffer(bytes, n);
  p.SetPosition(0);
}

int32_t RoundUp16(int32_t n) { return (n + 15) / 16 * 16; }

void ErrorBox(const std::string& line) {
  const char* rule = "*************************************";
  DebugError(rule, 0);
  DebugError("*", 0);
  DebugError(line, 0);
  DebugError("*", 0);
  DebugError(rule, 0);
}

}  // namespace

int32_t IPFrameLength(const uint8_t* header) {
  const int32_t length = header[1] | (header[2] << 8);
  return IPFrameHeaderSize + ((header[4] & 0x01) ? RoundUp16(length) : length);
}

bool IPFrameHeaderValid(const uint8_t* bytes, int64_t size, bool continuation, bool quiet) {
  const auto refuse = [&](const char* text) {
    if (!quiet) DebugError(text, 0);
    return false;
  };
  if (size < 1 || bytes[0] != IPFrameStart) return continuation ? true : refuse("Invalid packet start byte");
  if (size < IPFrameHeaderSize) return refuse("Invalid packet size");
  if (bytes[3] == 0xFD || bytes[3] == 0xFE) return refuse("Invalid packet destination");
  const uint8_t c = bytes[5];
  if (c == 0x00 || (c >= 0xF0 && c <= 0xF8) || c == 0xFA || c == 0xFE || c == 0xFF) return true;
  return refuse("Invalid ip module command");
}

TIPModuleKey IPPasswordKey(const std::string& password) {
  TIPModuleKey key;
  key.fill(IPFrameFill);
  std::copy_n(password.begin(), std::min<size_t>(16, password.size()), key.begin());
  return key;
}

void IPCryptBlocks(uint8_t* bytes, int64_t size, int32_t firstBlock, const TIPModuleKey& key, bool encipher) {
  if (size < 16) {
    DebugWrite("TIPModuleConnector.DoCryptStream: Stream is too small... Aborting");
    return;
  }
  for (int64_t at = int64_t(firstBlock) * 16; at + 16 <= size; at += 16) {
    std::span<uint8_t, 16> block(bytes + at, 16);
    if (encipher)
      ostrel::RijndaelEncryptBlock(key, block, 16);
    else
      ostrel::RijndaelDecryptBlock(key, block, 16);
  }
}

// ---- life ----

TIPModuleConnector::TIPModuleConnector(TKvConnectorOwner* owner, TKvManagerThread* comPort)
    : TKvIPModuleConnectorBase(owner, comPort) {
  FKey.fill(IPFrameFill);
  FResponseTimer.SetEnabled(false);
  FWatchDogTimer.SetEnabled(false);
  FMonitorWebPageTimer.SetEnabled(false);
  FMonitorWebPageTimer.SetInterval(10000);
  FResponseTimer.OnTimer = [this](platform::TTimer*) { OnResponseTimer(); };
  FWatchDogTimer.OnTimer = [this](platform::TTimer*) { FWatchDogTimer.SetEnabled(false); };
  FMonitorWebPageTimer.OnTimer = [this](platform::TTimer*) { OnMonitorWebPageTimer(); };
  InstallHooks();
  TIPModuleConnector::ResetState();
}

void TIPModuleConnector::InstallHooks() {
  if (TKvManagerThread* port = ComPort()) {
    port->OnTriggerOutput = [this](TKvManagerThread&, TKvPacket* p) { OnTriggerOutput(p); };
    port->OnTriggerPeekData = [this](TKvManagerThread&, TKvPacket* p, TKvPacketQueue& q) { OnTriggerPeekData(p, q); };
  }
}

TIPModuleConnector::~TIPModuleConnector() {
  // The owner is going away: nothing is reported to it any more.
  OnConnected = OnDisconnected = OnModuleBusy = nullptr;
  OnError = nullptr;
  OnAcknowledge = nullptr;
  OnWebConnect = nullptr;
  try {
    if (Connected() && ComPort() && ComPort()->Active()) {
      if (FLocked) {
        // The release first; once the module has acknowledged it, the
        // log-off. The owner that would answer the acknowledgement is going,
        // so the connector waits for it here (bounded by the command time-out).
        ConnectorState = TKvConnectorState::conDisconnecting;
        if (IsSocketReady() && Send(NewRequest(IPC_Release, 0, 0), true, IPC_Release) == R::ipOK && !FLocked)
          RequestDisconnect();
      } else {
        Disconnect();
      }
    }
  } catch (...) {
    LogException("TIPModuleConnector.Destroy");
  }
  FResponseTimer.SetEnabled(false);
  FWatchDogTimer.SetEnabled(false);
  FMonitorWebPageTimer.SetEnabled(false);
  if (TKvManagerThread* port = ComPort()) {
    port->OnTriggerOutput = nullptr;
    port->OnTriggerPeekData = nullptr;
  }
}

void TIPModuleConnector::ResetState() {
  TKvCustomConnector::ResetState();
  FWatchDogTimer.SetEnabled(false);
  FMonitorWebPageTimer.SetInterval(10000);
  FMonitorWebPageTimer.SetEnabled(false);
  FLocked = false;
  BusyLabel.clear();
  WebAccessCode.clear();
  FExpectedCommand = 0xFFFF;
  FShortLogOn = false;
}

void TIPModuleConnector::SetIPPassword(const std::string& password) {
  // The key holds 16 bytes: a longer password is cut, as the module does.
  FPassword = password.substr(0, 16);
  RegisterLogSecret(FPassword);
}

// ---- state ----

bool TIPModuleConnector::IsSocketReady() {
  TKvManagerThread* port = ComPort();
  return port != nullptr && port->IsSocket();
}

bool TIPModuleConnector::IsEncrypted() { return ComPort() == nullptr || ComPort()->Parameters().IPEncrypted; }

bool TIPModuleConnector::IsTechnicianVersion() {
  return ComPort() != nullptr && !ComPort()->Parameters().EndUserVersion;
}

bool TIPModuleConnector::SecretFrameEnciphered() { return IsEncrypted() || !KvSettings().AllowClearIPPassword; }

void TIPModuleConnector::SetResult(const std::string& text, TIPModuleResults result) {
  DebugWrite(text);
  LastResult = int32_t(result);
}

void TIPModuleConnector::DoAcknowledge(int32_t command) {
  if (OnAcknowledge) OnAcknowledge(*this, command, LastResult);
}

void TIPModuleConnector::DoWebConnect(int32_t code) {
  if (!OnWebConnect) return;
  FWatchDogTimer.SetEnabled(false);
  FWatchDogTimer.SetInterval(15000);
  FWatchDogTimer.SetEnabled(true);
  OnWebConnect(*this, code);
}

void TIPModuleConnector::Dump() {
  // The session key is never written.
  DebugWrite("TIPModuleConnector.Dump:");
  DebugWriteFmt(" * HardWare Version = %d.%d", FInfo.HardwareVersion >> 8, FInfo.HardwareVersion & 0xFF);
  DebugWriteFmt(" * FirmWare Version = %d.%d", FInfo.FirmwareVersion >> 8, FInfo.FirmwareVersion & 0xFF);
  DebugWriteFmt(" * Serial# = %s", FourBytesToHex(FInfo.SerialNo.data()));
}

void TIPModuleConnector::FillIPModuleInfo(uint8_t* record24) {
  if (!record24) return;
  std::memset(record24, 0, 16);
  record24[16] = uint8_t(FInfo.HardwareVersion);
  record24[17] = uint8_t(FInfo.HardwareVersion >> 8);
  record24[18] = uint8_t(FInfo.FirmwareVersion);
  record24[19] = uint8_t(FInfo.FirmwareVersion >> 8);
  std::copy(FInfo.SerialNo.begin(), FInfo.SerialNo.end(), record24 + 20);
}

void TIPModuleConnector::SetMonitorWebPage(bool on) {
  if (FMonitorWebPageTimer.Enabled() != on) FMonitorWebPageTimer.SetEnabled(on);
}

// ---- frames ----

std::unique_ptr<TKvPacket> TIPModuleConnector::NewRequest(int32_t command, int32_t subCommand, int32_t size) {
  auto p = std::make_unique<TKvPacket>();
  p->Command = command;
  p->SubCommand = subCommand;
  p->Wrapped = false;
  p->SetSize(std::max(0, size));
  p->Fill(IPFrameFill);
  p->SetPosition(0);
  return p;
}

namespace {

// The header and padding around the packet's bytes; enciphered when asked.
void WrapPacket(TKvPacket& packet, bool encipher, bool technician) {
  const int32_t n = int32_t(packet.Size());
  const int32_t padded = RoundUp16(n);
  std::vector<uint8_t> copy(static_cast<const uint8_t*>(packet.Memory()),
                            static_cast<const uint8_t*>(packet.Memory()) + n);
  packet.SetSize(IPFrameHeaderSize + padded);
  packet.Fill(IPFrameFill);
  packet.Wrapped = true;
  uint8_t* b = static_cast<uint8_t*>(packet.Memory());
  b[0] = IPFrameStart;
  b[1] = uint8_t(n);
  b[2] = uint8_t(n >> 8);
  b[3] = packet.Command != 0 ? 3 : 4;
  b[4] = uint8_t((encipher ? 0x01 : 0) | (technician ? 0x08 : 0));
  DebugWriteFmt("NK730 FLAGS = %x", int(b[4]));
  b[5] = uint8_t(packet.Command);
  b[6] = uint8_t(packet.SubCommand);
  b[7] = uint8_t(std::clamp(packet.TimeOut / 100, 0, 255));
  if (n > 0) std::memcpy(b + IPFrameHeaderSize, copy.data(), size_t(n));
  if (packet.Command != 0 && packet.DelayAfter <= 0) packet.DelayAfter = 100;
  packet.SetPosition(0);
}

}  // namespace

void TIPModuleConnector::DoWrap(TKvPacket* packet) {
  if (!IsSocketReady() || packet == nullptr || packet->Wrapped) return;
  try {
    // Frames that carry the password or the key are enciphered unless clear
    // text is allowed; their payload is never dumped.
    const bool secret = packet->Command == IPC_Connect || packet->Command == IPC_Disconnect;
    const bool encipher = secret ? SecretFrameEnciphered() : IsEncrypted();
    WrapPacket(*packet, encipher, IsTechnicianVersion());
    if (encipher) {
      const std::pair<int32_t, int32_t> hidden[] = {{IPFrameHeaderSize, int32_t(packet->Size())}};
      DebugDumpBytes("ENCRYPTING", Bytes(*packet), int32_t(packet->Size()),
                     secret ? std::span<const std::pair<int32_t, int32_t>>(hidden) :
                              std::span<const std::pair<int32_t, int32_t>>());
      IPCryptBlocks(Bytes(*packet), packet->Size(), 1, FKey, true);
    }
    OutgoingTotal += packet->Size();
  } catch (...) {
    LogException("TIPModuleConnector.DoWrap");
  }
}

void TIPModuleConnector::OnTriggerOutput(TKvPacket* packet) {
  if (!packet || !IsSocketReady() || !Connected() || packet->Wrapped) return;
  packet->Command = IPC_PassThrough;
  DoWrap(packet);
}

void TIPModuleConnector::PrepareStayAliveCommand(platform::TStream& stream) {
  std::unique_ptr<TKvPacket> p = NewRequest(IPC_KeepAlive, 0, 0);
  DoWrap(p.get());
  stream.SetSize(0);
  if (p->Size() > 0) stream.WriteBuffer(p->Memory(), p->Size());
  stream.SetPosition(0);
}

void TIPModuleConnector::SplitFollowingFrames(TKvPacket& block, TKvPacketQueue& queue) {
  const int64_t size = block.Size();
  if (size < IPFrameHeaderSize || !IPFrameHeaderValid(Bytes(block), size, false, true)) return;
  const int32_t f = IPFrameLength(Bytes(block));
  if (size <= f) return;
  // A plain frame padded to whole blocks: the fill is no frame of its own.
  int64_t skip = 0;
  while (f + skip < size && (f + skip) % 16 != 0 && Bytes(block)[f + skip] == IPFrameFill) ++skip;
  if (f + skip < size && (f + skip) % 16 != 0) skip = 0;  // not fill up to the boundary
  if (f + skip < size) {
    auto rest = std::make_unique<TKvPacket>();
    rest->WriteBuffer(Bytes(block) + f + skip, size - f - skip);
    rest->SetPosition(0);
    rest->ReceivedTime = block.ReceivedTime;
    queue.PushFront(std::move(rest));
  }
  block.SetSize(f);
  block.SetPosition(0);
}

// A live-event frame begins with 0xE_ and 0xFF and ends, at 37 bytes, in the
// 8-bit sum of the rest; a block the instance waits for as an answer is none.
bool TIPModuleConnector::LiveEventStart(const uint8_t* p, int64_t n) {
  if (n <= 0 || (p[0] >> 4) != 0xE) return false;
  if (n >= 2 && p[1] != 0xFF) return false;
  if (n >= 37) {
    uint8_t sum = 0;
    for (int i = 0; i < 36; ++i) sum = uint8_t(sum + p[i]);
    if (sum != p[36]) return false;
  }
  return !(Owner() && Owner()->AnswerAwaited(p[0]));
}

void TIPModuleConnector::PeekSerial(TKvPacket& block) {
  constexpr int64_t EventSize = 37;
  int64_t n = -1;
  const bool hadFragment = FEventFragment.Size() > 0;
  if (hadFragment) {
    const int64_t room = EventSize - FEventFragment.Size();
    const int64_t take = std::clamp<int64_t>(block.Size(), 0, std::max<int64_t>(room, 0));
    FEventFragment.SetPosition(FEventFragment.Size());
    if (take > 0) FEventFragment.WriteBuffer(block.Memory(), take);
    block.LiveEvent = true;
    n = FEventFragment.Size();
  } else if (block.Size() > 0 && LiveEventStart(Bytes(block), block.Size())) {
    n = block.Size();
  }
  if (n >= EventSize + 1) {
    FEventFragment.Clear();
    LastResult = 0;
  } else if (n == EventSize) {
    FEventFragment.Clear();
    LastResult = 0;
    block.LiveEvent = true;
    block.Handled = true;
  } else if (n >= 0 && !hadFragment) {
    Assign(FEventFragment, Bytes(block), block.Size());
    block.LiveEvent = true;
  }
  block.SetPosition(0);
}

void TIPModuleConnector::OnTriggerPeekData(TKvPacket* packet, TKvPacketQueue& queue) {
  if (!packet) return;
  try {
    if (!IsSocketReady()) {
      PeekSerial(*packet);
      return;
    }
    TKvPacket& block = *packet;
    IncomingTotal += block.Size();
    // Bytes kept from earlier reads come first: the frame goes on where the
    // last piece ended.
    bool joined = false;
    if (FReassembly.Size() > 0) {
      std::vector<uint8_t> all(Bytes(FReassembly), Bytes(FReassembly) + FReassembly.Size());
      all.insert(all.end(), Bytes(block), Bytes(block) + block.Size());
      Assign(block, all.data(), int64_t(all.size()));
      FReassembly.Clear();
      joined = true;
    }
    // A header cut short is collected too.
    if (block.Size() > 0 && block.Size() < IPFrameHeaderSize && Bytes(block)[0] == IPFrameStart) {
      DebugError("Incomplete packet received", 0);
      Assign(FReassembly, Bytes(block), block.Size());
      block.SetSize(0);
      block.Handled = true;
      return;
    }
    SplitFollowingFrames(block, queue);
    if (!IPFrameHeaderValid(Bytes(block), block.Size(), false)) return;
    const int32_t f = IPFrameLength(Bytes(block));
    if (block.Size() < f) {
      DebugError("Incomplete packet received", 0);
      Assign(FReassembly, Bytes(block), block.Size());
      DebugWriteFmt("INCOMPLETE: %d of %d bytes", int32_t(FReassembly.Size()), f);
      block.SetSize(0);
      block.Handled = true;
      return;
    }
    if (joined) DebugWriteFmt("RECONSTITUTED: %d bytes", f);
    uint8_t* b = Bytes(block);
    const uint8_t flags = b[4];
    const uint8_t command = b[5];
    const uint8_t subCommand = b[6];
    const int32_t length = b[1] | (b[2] << 8);
    if (IgnoreIPHeader) {
      DebugWrite("OnTriggerPeekData: IgnoreIPHeader and pass packet to caller");
      if (flags & 0x01) {
        std::vector<uint8_t> copy(b, b + block.Size());
        IPCryptBlocks(copy.data(), int64_t(copy.size()), 1, FKey, false);
        DebugDumpBytes("DECRYPTING", copy.data(), int32_t(copy.size()));
        if (length > 0 && (copy[IPFrameHeaderSize] >> 4) == 0xE) block.LiveEvent = true;
      } else if (length > 0 && (b[IPFrameHeaderSize] >> 4) == 0xE) {
        block.LiveEvent = true;
      }
      block.Handled = false;
      if (command == IPC_InBootMode) RecvModuleInBootMode(block);
      block.SetPosition(0);
      return;
    }
    FModuleAnswering = 1;
    if (flags & 0x02) {
      DebugWrite("Receiving upload download");
      FLocked = true;
    }
    if (flags & 0x01) {
      IPCryptBlocks(b, block.Size(), 1, FKey, false);
      // The connect answer carries the new key: its payload is not shown.
      const std::pair<int32_t, int32_t> hidden[] = {{IPFrameHeaderSize, int32_t(block.Size())}};
      DebugDumpBytes("DECRYPTING", b, int32_t(block.Size()),
                     command == IPC_Connect ? std::span<const std::pair<int32_t, int32_t>>(hidden) :
                                              std::span<const std::pair<int32_t, int32_t>>());
    }
    DeleteBlock(block, 0, IPFrameHeaderSize);
    block.SetSize(std::min<int64_t>(length, block.Size()));
    block.SetPosition(0);
    block.Handled = false;
    Dispatch(block, command, subCommand);
    block.SetPosition(0);
  } catch (...) {
    LogException("TIPModuleConnector.OnTriggerPeekData");
  }
}

void TIPModuleConnector::Dispatch(TKvPacket& block, uint8_t command, uint8_t subCommand) {
  const uint8_t* p = Bytes(block);
  const int64_t n = block.Size();
  const int b0 = n > 0 ? p[0] : -1;
  const auto done = [&] {
    block.Handled = true;
    DoAcknowledge(command);
  };
  switch (command) {
    case IPC_PassThrough:
      if (FDetectPending) {
        DebugWrite("OnTriggerPeekData: IPC_PassThrough: PANEL DETECTION!");
        RecvDetectPanel(block);
      } else if (n > 0 && (p[0] >> 4) == 0xE) {
        LastResult = 0;
        block.LiveEvent = true;
        block.Handled = true;
      } else {
        DoSetResponseTimer(0, 0);
        DebugWrite("OnTriggerPeekData: IPC_PassThrough");
      }
      return;
    case IPC_Connect:
      DoSetResponseTimer(0, command);
      RecvConnect(p, n);
      done();
      return;
    case IPC_UserLabel:
      DoSetResponseTimer(0, command);
      if (b0 == 1) {
        SetResult("RecvUserLabel: ipOK", R::ipOK);
      } else {
        SetResult("RecvUserLabel: ipBadResult", R::ipBadResult);
        DoError(18);
      }
      done();
      return;
    case IPC_KeepAlive:
      DoSetResponseTimer(0, command);
      if (b0 == 0)
        SetResult("IPC_KeepAlive: ipOK", R::ipOK);
      else if (b0 == 1)
        SetResult("IPC_KeepAlive: ipWebPageInUse", R::ipWebPageInUse);
      else if (b0 == 2)
        SetResult("IPC_KeepAlive: ipTessaryUsing", R::ipTessaryUsing);
      else
        SetResult("IPC_KeepAlive: ipBadResult", R::ipBadResult);
      done();
      return;
    case IPC_Acquire:
      DoSetResponseTimer(0, command);
      RecvAcquire(p, n);
      done();
      return;
    case IPC_Release:
      DoSetResponseTimer(0, command);
      if (b0 == 1) {
        SetResult("RecvRelease: ipOK", R::ipOK);
        FLocked = false;
      } else {
        SetResult("RecvRelease: ipBadResult", R::ipBadResult);
        DoError(18);
      }
      done();
      return;
    case IPC_BootLoader:
      DoSetResponseTimer(0, command);
      BootLoaderResult = b0 < 0 ? 0 : b0;
      // The answer also reaches the instance.
      DoAcknowledge(command);
      return;
    case IPC_WebPageConnect:
      DoSetResponseTimer(0, command);
      WebAccessCode = n >= 3 ? platform::Format("%0.2X%0.2X%0.2X", int(p[0]), int(p[1]), int(p[2])) : std::string();
      DoWebConnect(1);
      done();
      return;
    case IPC_WebPageDisconnect:
      DoSetResponseTimer(0, command);
      if (b0 == 1) {
        SetResult("RecvWebDisconnect: ipOK", R::ipOK);
      } else {
        SetResult("RecvWebDisconnect: ipBadResult", R::ipBadResult);
        DoError(18);
      }
      done();
      return;
    case IPC_EnableKeepAlive:
      DoSetResponseTimer(0, command);
      // A refusal is the request's result (no acknowledgement either way).
      if (subCommand == 0 && b0 == 0) {
        DebugWarning("Could not start keep-alive on NK730", 0);
        LastResult = int32_t(R::ipBadResult);
      } else {
        LastResult = int32_t(R::ipOK);
      }
      block.Handled = true;
      return;
    case IPC_SetBaudRate:
      DoSetResponseTimer(0, command);
      if (b0 == 0)
        SetResult("IPC_SetBaudRate: ipOK", R::ipOK);
      else
        SetResult("IPC_SetBaudRate: ipBadResult", R::ipBadResult);
      done();
      return;
    case IPC_InBootMode:
      DoSetResponseTimer(0, command);
      RecvModuleInBootMode(block);
      return;
    case IPC_Disconnect:
      DoSetResponseTimer(0, command);
      RecvDisconnect(b0 < 0 ? 0 : uint8_t(b0));
      done();
      return;
    default: return;
  }
}

void TIPModuleConnector::RecvConnect(const uint8_t* p, int64_t n) {
  const int b0 = n > 0 ? p[0] : -1;
  if (b0 == 0 && n >= 25) {
    SetResult("IPC_Connect: ipOK", R::ipOK);
    SetConnected(true);
    ConnectorState = TKvConnectorState::conConnected;
    std::copy(p + 1, p + 17, FKey.begin());
    FInfo.HardwareVersion = uint16_t(p[17] << 8 | p[18]);
    FInfo.FirmwareVersion = uint16_t(p[19] << 8 | p[20]);
    std::copy(p + 21, p + 25, FInfo.SerialNo.begin());
    FShortLogOn = p[21] == 0x7A;
    Dump();
    return;
  }
  if (b0 == 1) {
    SetResult("IPC_Connect: ipBadPassword", R::ipBadPassword);
    SetConnected(false);
    DoError(16);
  } else if (b0 == 2) {
    SetResult("IPC_Connect: ipTessaryUsing", R::ipTessaryUsing);
    SetConnected(false);
    DoError(17);
  } else if (b0 == 3) {
    SetResult("IPC_Connect: ipWebPageInUse", R::ipWebPageInUse);
    SetConnected(false);
    DoError(17);
  } else {
    // Also a good status without the key and versions behind it.
    SetResult("IPC_Connect: ipBadResult", R::ipBadResult);
    SetConnected(false);
    DoError(18);
  }
}

void TIPModuleConnector::RecvAcquire(const uint8_t* p, int64_t n) {
  const int b0 = n > 0 ? p[0] : -1;
  if (b0 == 1) {
    SetResult("RecvAcquire: ipOK", R::ipOK);
    FLocked = true;
  } else if (b0 == 0) {
    SetResult("RecvAcquire: ipTessaryUsing", R::ipTessaryUsing);
    std::string label;
    for (int64_t i = 1; i < n && i <= 16; ++i) {
      const uint8_t c = p[i];
      label.push_back(c == IPFrameFill || c < 0x20 || c == 0x7F ? ' ' : char(c));
    }
    BusyLabel = platform::Trim(label);
    FLocked = false;
    if (OnModuleBusy) OnModuleBusy(*this);
  } else {
    SetResult("RecvAcquire: ipBadResult", R::ipBadResult);
    DoError(18);
  }
}

void TIPModuleConnector::RecvDetectPanel(TKvPacket& block) {
  LastResult = 0;
  const uint8_t* p = Bytes(block);
  const int64_t n = block.Size();
  bool good = n >= 2 && p[0] == 0 && p[1] == 0x10;
  if (!good && n >= 37 && p[0] == 0x72) {
    uint8_t sum = 0;
    for (int i = 0; i < 36; ++i) sum = uint8_t(sum + p[i]);
    good = p[36] == sum;
  }
  if (good) {
    Assign(FDetectReply, p, n);
    DoSetResponseTimer(0, 0);
    FDetectPending = false;
    SetResult("RecvDetectPanel: ipOK", R::ipOK);
  } else {
    SetResult("RecvDetectPanel: ipBadResult", R::ipBadResult);
  }
  block.Handled = true;
  DoAcknowledge(0);
}

void TIPModuleConnector::RecvModuleInBootMode(TKvPacket& block) {
  FModuleAnswering = 0;
  LastResult = int32_t(R::ipModuleInBoot);
  DoError(22);
  block.Handled = false;
  if (OnAcknowledge) OnAcknowledge(*this, 254, 7);
  FResponseTimer.SetEnabled(false);
}

void TIPModuleConnector::RecvDisconnect(uint8_t b0) {
  LastResult = b0;
  if (b0 == 1) {
    DebugWrite("RecvDisconnect: ipOK");
  } else {
    DebugWrite("RecvDisconnect: ipBadResult");
    DoError(18);
  }
  FResponseTimer.SetEnabled(false);
  SetConnected(false);
  DoDisconnected();
  ConnectorState = TKvConnectorState::conDisconnected;
  DebugWriteFmt("Total incoming traffic = %d bytes", int64_t(IncomingTotal));
  DebugWriteFmt("Total outgoing traffic = %d bytes", int64_t(OutgoingTotal));
}

// ---- waits ----

void TIPModuleConnector::DoSetResponseTimer(int32_t ms, int32_t command) {
  DebugWrite(Stamped(platform::Format("] TIPModuleConnector.DoSetResponseTimer(%d ms, Command = %d)", ms, command)));
  if (!FResponseTimer.Enabled() || ms != 0 || command == FExpectedCommand) {
    FResponseTimer.SetEnabled(false);
    FResponseTimer.SetInterval(uint32_t(std::max(ms, 0)));
    FExpectedCommand = command;
    if (ms != 0) FResponseTimer.SetEnabled(true);
  } else {
    DebugWrite(Stamped("] DoSetResponseTimer: Unexpected response, keep waiting"));
  }
}

bool TIPModuleConnector::Wait(int32_t ms, int32_t command) {
  const uint32_t start = platform::GetTickCount();
  DoSetResponseTimer(ms, command);
  bool lost = false;
  while (FResponseTimer.Enabled()) {
    TKvManagerThread* port = ComPort();
    if (port == nullptr || !port->Active() || port->ConnectionLost.load()) {
      // Nothing can answer any more: the wait ends as timed out.
      FResponseTimer.SetEnabled(false);
      lost = true;
      break;
    }
    platform::MsgWaitForMultipleObjects(0, nullptr, false, 100, platform::QS_ALLINPUT);
    platform::ProcessMessages();
  }
  const uint32_t took = platform::TickDiff(platform::GetTickCount(), start);
  const bool timedOut = lost || TicksElapsed(start, platform::GetTickCount(), uint32_t(std::max(ms, 0)));
  if (timedOut) {
    DebugWarning(Stamped("] DoWaitForResponse: TIMED OUT"), 0);
    LastResult = int32_t(R::ipTimeOut);
  }
  const bool result = !timedOut && (command == 0xFFFF || FExpectedCommand == command);
  DebugWriteFmt("DoWaitForResponse: Took %d ms, returning %s", int64_t(took), platform::BoolToStr(result, true));
  return result;
}

void TIPModuleConnector::OnResponseTimer() {
  DebugWrite(Stamped("] TIPModuleConnector.OnResponseTimer"));
  DebugWrite(Stamped(platform::Format("] TIMEOUT: %d ms ", int64_t(FResponseTimer.Interval()))));
  FResponseTimer.SetEnabled(false);
  if (FExpectedCommand == 255) {
    ConnectorState = TKvConnectorState::conDisconnected;
    DoDisconnected();
  }
}

void TIPModuleConnector::OnMonitorWebPageTimer() {
  FMonitorWebPageTimer.SetEnabled(false);
  try {
    const R r = SendKeepAlive();
    if (r == R::ipOK || r == R::ipTessaryUsing) {
      WaitWithMessages(2000);
      DoWebConnect(0);
    }
  } catch (...) {
    LogException("TIPModuleConnector.OnMonitorWebPageTimer");
  }
  FMonitorWebPageTimer.SetEnabled(true);
}

// ---- requests ----

TIPModuleResults TIPModuleConnector::Send(std::unique_ptr<TKvPacket> packet, bool wait, int32_t waitCommand) {
  DoWrap(packet.get());
  ComPort()->SendCommand(std::move(packet));
  if (!wait) return R::ipOK;
  return Wait(CommandTimeOut, waitCommand) ? TIPModuleResults(LastResult) : R::ipTimeOut;
}

namespace {

// Runs a request with the entry and exit lines; an exception gives ipBadResult.
template <class F>
TIPModuleResults Request(const char* name, F&& body) {
  DebugWrite(std::string("TIPModuleConnector.") + name + ": Enter");
  TIPModuleResults r = TIPModuleResults::ipBadResult;
  try {
    r = body();
  } catch (...) {
    LogException(std::string("TIPModuleConnector.") + name);
    r = TIPModuleResults::ipBadResult;
  }
  DebugWrite(std::string("TIPModuleConnector.") + name + ": Leave");
  return r;
}

void WriteText(TKvPacket& p, const std::string& text) {
  if (!text.empty()) p.WriteBuffer(text.data(), int64_t(text.size()));
}

}  // namespace

TIPModuleResults TIPModuleConnector::SendConnect() {
  return Request("SendConnect", [&] {
    if (!IsSocketReady() || Connected()) {
      DebugWrite("TIPModuleConnector.SendConnect: Already Connected Or Socket Not Ready");
      return R::ipBadResult;
    }
    auto p = NewRequest(IPC_Connect, ComPort()->Parameters().PollPanel, 0);
    WriteText(*p, FPassword);
    FKey = IPPasswordKey(FPassword);
    return Send(std::move(p), true, IPC_Connect);
  });
}

TIPModuleResults TIPModuleConnector::SendKeepAlive() {
  return Request("SendKeepAlive", [&] {
    if (!IsSocketReady() || !Connected()) return R::ipBadResult;
    const R r = Send(NewRequest(IPC_KeepAlive, 0, 0), true, IPC_KeepAlive);
    DebugWriteFmt("SendKeepAlive: Result = %d", int(r));
    return r;
  });
}

TIPModuleResults TIPModuleConnector::SendUserLabel() {
  return Request("SendUserLabel", [&] {
    if (!IsSocketReady() || !Connected()) return R::ipBadResult;
    auto p = NewRequest(IPC_UserLabel, 0, 0);
    WriteText(*p, ComPort()->Parameters().CurrentUserLabel);
    return Send(std::move(p), true, IPC_UserLabel);
  });
}

TIPModuleResults TIPModuleConnector::SendAcquire() {
  return Request("SendAcquire", [&] {
    if (!IsSocketReady() || !Connected() || FLocked) return R::ipBadResult;
    return Send(NewRequest(IPC_Acquire, 0, 0), true, IPC_Acquire);
  });
}

TIPModuleResults TIPModuleConnector::SendRelease() {
  return Request("SendRelease", [&] {
    if (!IsSocketReady() || !Connected() || !FLocked) {
      DebugWarning("TIPModuleConnector.SendRelease: Not Locked", 0);
      return R::ipBadResult;
    }
    return Send(NewRequest(IPC_Release, 0, 0), false, 0);
  });
}

TIPModuleResults TIPModuleConnector::SendDetectPanel() {
  return Request("SendDetectPanel", [&] {
    if (!IsSocketReady() || !Connected()) return R::ipBadResult;
    auto p = NewRequest(IPC_PassThrough, 0, 37);
    uint8_t frame[37] = {};
    frame[0] = frame[36] = 0x72;
    p->WriteBuffer(frame, 37);
    p->SetPosition(0);
    FDetectReply.Clear();
    FDetectPending = true;
    R r = R::ipBadResult;
    try {
      r = Send(std::move(p), true, 0);
    } catch (...) {
      FDetectPending = false;
      throw;
    }
    FDetectPending = false;
    return r;
  });
}

TIPModuleResults TIPModuleConnector::RequestWebConnect(uint8_t answer) {
  return Request("SendWebConnect", [&] {
    if (!IsSocketReady()) return R::ipBadResult;
    auto p = NewRequest(IPC_WebPageConnect, 0, 0);
    p->WriteBuffer(&answer, 1);
    WriteText(*p, ComPort()->Parameters().CurrentUserLabel);
    p->DelayAfter = 100;
    Send(std::move(p), false, 0);
    return R::ipOK;
  });
}

TIPModuleResults TIPModuleConnector::SendWebDisconnect() {
  return Request("SendWebDisconnect", [&] {
    if (!IsSocketReady()) return R::ipBadResult;
    auto p = NewRequest(IPC_WebPageDisconnect, 0, 0);
    p->DelayAfter = 100;
    return Send(std::move(p), true, IPC_WebPageDisconnect);
  });
}

TIPModuleResults TIPModuleConnector::RequestEnableKeep(bool enable, uint8_t seconds, platform::TStream* command) {
  return Request("SendEnableKeep", [&] {
    if (!IsSocketReady() || !Connected()) return R::ipBadResult;
    auto p = NewRequest(IPC_EnableKeepAlive, enable ? 0 : 1, 0);
    if (enable) {
      if (command == nullptr) {
        DebugError("Stream Is NIL", 0);
        return R::ipBadResult;
      }
      const uint8_t period = seconds == 0 ? 5 : seconds;
      p->WriteBuffer(&period, 1);
      command->SetPosition(0);
      if (command->Size() > 0) p->CopyFrom(*command, 0);
      p->SetPosition(0);
    }
    return Send(std::move(p), true, IPC_EnableKeepAlive);
  });
}

bool TIPModuleConnector::SendEnableKeep(bool enable, uint8_t seconds, platform::TStream& command) {
  return RequestEnableKeep(enable, seconds, &command) == R::ipOK;
}

TIPModuleResults TIPModuleConnector::RequestSetBaudRate(uint8_t code) {
  return Request("SendSetBaudRate", [&] {
    if (!IsSocketReady() || !Connected()) return R::ipBadResult;
    auto p = NewRequest(IPC_SetBaudRate, 0, 0);
    p->WriteBuffer(&code, 1);
    return Send(std::move(p), true, IPC_SetBaudRate);
  });
}

TIPModuleResults TIPModuleConnector::RequestReset(const std::string& text) {
  return Request("SendReset", [&] {
    if (!IsSocketReady() || !Connected()) return R::ipBadResult;
    auto p = NewRequest(IPC_Reset, 0, 0);
    WriteText(*p, text);
    return Send(std::move(p), false, 0);
  });
}

bool TIPModuleConnector::SendReset(const std::string& text) { return RequestReset(text) == R::ipOK; }

TIPModuleResults TIPModuleConnector::RequestBootLoader(platform::TStream* stream) {
  return Request("SendBootLoader", [&] {
    if (!IsSocketReady() || !Connected()) return R::ipBadResult;
    if (stream == nullptr) {
      DebugError("Stream Is NIL", 0);
      return R::ipBadResult;
    }
    auto p = NewRequest(IPC_BootLoader, 0, 0);
    stream->SetPosition(0);
    if (stream->Size() > 0) p->CopyFrom(*stream, 0);
    p->SetPosition(0);
    return Send(std::move(p), true, IPC_BootLoader);
  });
}

bool TIPModuleConnector::SendBootLoader(platform::TStream& stream) { return RequestBootLoader(&stream) == R::ipOK; }

TIPModuleResults TIPModuleConnector::RequestDisconnect() {
  return Request("SendDisconnect", [&] {
    if (!IsSocketReady() || !Connected()) {
      DebugWrite("TIPModuleConnector.SendDisconnect: Socket not ready OR not connected");
      return R::ipBadResult;
    }
    auto p = NewRequest(IPC_Disconnect, 0, 0);
    p->WriteBuffer(FKey.data(), 16);
    p->SetPosition(0);
    Send(std::move(p), false, 0);
    // No answer within the command time-out ends the connection all the same.
    DoSetResponseTimer(CommandTimeOut, IPC_Disconnect);
    return R::ipOK;
  });
}

// ---- log-on and log-off ----

bool TIPModuleConnector::DoPrepareKeepAliveBuffer(const uint8_t* answer, int32_t size, platform::TStream& command) {
  DebugWrite("TIPModuleConnector.DoPrepareKeepAliveBuffer");
  command.SetSize(0);
  command.SetPosition(0);
  if (answer == nullptr || size < 37) return false;
  const std::string prefix = "TIPModuleConnector.DoPrepareKeepAliveBuffer: ";
  uint8_t read37[37] = {};
  read37[0] = 0x50;
  read37[2] = 0x80;
  read37[36] = 0xD0;
  const auto write37 = [&](const char* text) {
    DebugWrite(prefix + text);
    command.WriteBuffer(read37, 37);
    command.SetPosition(0);
    return true;
  };
  switch (answer[6]) {
    case 0xA1:
      if (answer[8] & 1) {
        DebugWrite(prefix + "KLX Detected, App Mode");
        const uint8_t klx[8] = {0x50, 0x08, 0x00, 0x00, 0x01, 0x00, 0x00, 0x59};
        command.WriteBuffer(klx, 8);
        command.SetPosition(0);
        return true;
      }
      DebugWrite(prefix + "KLX Detected, boot mode");
      return false;
    case 0xA4: return write37("LWxxxx Detected");
    case 0xA5: return write37("TQ7K Detected");
    case 0xAB:
    case 0xAE: return write37("Ferrum Detected");
    default:
      if (answer[0] == 0 && (answer[1] == 0x10 || answer[1] == 0x13))
        return write37("TQ/LW/Ferrum on GSM module - no answer to 72");
      return false;
  }
}

bool TIPModuleConnector::Connect() {
  bool ok = false;
  bool fired = false;
  const auto result = [&] {
    const bool r = Connected() && ok;
    if (r && !fired && OnConnected) OnConnected(*this);
    return r;
  };
  try {
    DebugWrite("TIPModuleConnector.Connect");
    ResetState();
    IncomingTotal = OutgoingTotal = 0;
    FReassembly.Clear();
    if (!IsSocketReady() || !ComPort()->Active()) {
      DebugWrite("TIPModuleConnector.Connect: Port not ready, aborting...");
      return result();
    }
    ConnectorState = TKvConnectorState::conConnecting;
    if (SendConnect() != R::ipOK) {
      if (LastResult == int32_t(R::ipTimeOut) && FModuleAnswering == 1) DoError(19);
      return result();
    }
    WaitWithMessages(100);
    if (FShortLogOn) {
      ok = Connected();
      return result();
    }
    if (SendKeepAlive() == R::ipTimeOut) {
      DebugError("Connect: SendKeepAlive Timeout", 0);
      return result();
    }
    WaitWithMessages(100);
    const bool webPageWasInUse = LastResult == int32_t(R::ipWebPageInUse);
    const R acquired = SendAcquire();
    if (acquired == R::ipTessaryUsing) {
      SetConnected(false);
      return result();
    }
    if (acquired == R::ipTimeOut) {
      DebugError("Connect: SendAcquire Timeout", 0);
      return result();
    }
    if (acquired == R::ipModuleInBoot) {
      // The module answered from its bootloader (error 22 reported): it
      // cannot carry a panel session.
      DebugError("Connect: SendAcquire answered in boot mode", 0);
      SetConnected(false);
      return result();
    }
    WaitWithMessages(100);
    FDetectPending = false;
    WaitWithMessages(1000);
    const R detected = SendDetectPanel();
    if (detected == R::ipTimeOut || FDetectReply.Size() < 37) {
      platform::OutputDebugString("TIPModuleConnector.Connect, SendDetectPanel = ipTimeOut or data < 37 " +
                                  platform::FormatDateTime("hh:nn:ss:zzz", platform::Now()));
      ErrorBox("* IP Connect: SendDetectPanel FAILED");
      if (ComPort()->Parameters().PollPanel == 2) {
        fired = true;
        if (OnConnected) OnConnected(*this);
        return false;
      }
      DoError(0);
      return result();
    }
    WaitWithMessages(100);
    TKvStream keep;
    if (DoPrepareKeepAliveBuffer(static_cast<const uint8_t*>(FDetectReply.Memory()), int32_t(FDetectReply.Size()),
                                 keep)) {
      if (RequestEnableKeep(true, uint8_t(std::clamp(KeepAliveDelay / 1000, 0, 255)), &keep) == R::ipTimeOut) {
        ErrorBox("* IP Connect: SendEnableKeep FAILED");
        DoError(0);
        return result();
      }
      WaitWithMessages(100);
    } else {
      DebugError("Connect: DoPrepareKeepAliveBuffer, could not complete keepalive command", 0);
    }
    if (!ComPort()->Parameters().CurrentUserLabel.empty()) {
      if (SendUserLabel() != R::ipOK) return result();
      WaitWithMessages(100);
    }
    if (webPageWasInUse) {
      if (SendWebDisconnect() == R::ipTimeOut) return result();
      WaitWithMessages(4000);
    }
    ok = Connected();
  } catch (...) {
    LogException("TIPModuleConnector.Connect");
  }
  return result();
}

bool TIPModuleConnector::Disconnect() {
  ConnectorState = TKvConnectorState::conDisconnecting;
  TKvManagerThread* port = ComPort();
  if (port == nullptr || !port->Active() || port->ConnectionLost.load() || !Connected()) {
    // Nothing to tell the module: the connector only marks itself down.
    DebugWarning("TIPModuleConnector.Disconnect: Connection lost, leaving", 0);
    SetConnected(false);
    DoDisconnected();
    ConnectorState = TKvConnectorState::conDisconnected;
  } else if (FLocked) {
    WaitWithMessages(150);
    SendRelease();
  } else {
    RequestDisconnect();
  }
  return true;
}

}  // namespace quillon
