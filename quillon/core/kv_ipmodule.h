// The IP-module connector: logs on to the module that forwards panel frames
// (connect with the IP password, the session key, keep-alive, acquire, panel
// detection, the module's keep-alive towards the panel), wraps every panel
// frame into the module frame and unwraps the frames that come back, and
// serves the module's own requests (web page, reset, baud rate, boot loader).
//
// Module frame, both directions: 16-byte header (0xAA, payload length low and
// high, destination, flags, command, sub-command, time-out / 100 ms, eight
// 0xEE) and the payload padded with 0xEE to whole 16-byte blocks; with flag
// bit 0 each payload block is enciphered on its own under the current key.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/streams.h"
#include "platform/wintimer.h"
#include "quillon/core/kv_connector.h"
#include "quillon/core/kv_stream.h"

namespace quillon {

class TKvManagerThread;
class TKvPacketQueue;

enum class TIPModuleResults : uint8_t {
  ipOK = 0,
  ipBadResult = 1,
  ipWebPageInUse = 2,
  ipBadPassword = 3,
  ipTessaryUsing = 4,
  ipTimeOut = 5,
  ipPanelDetect = 6,
  ipModuleInBoot = 7,
};

// Module commands.
enum : uint8_t {
  IPC_PassThrough = 0x00,
  IPC_Connect = 0xF0,
  IPC_UserLabel = 0xF1,
  IPC_KeepAlive = 0xF2,
  IPC_Acquire = 0xF3,
  IPC_Release = 0xF4,
  IPC_BootLoader = 0xF5,
  IPC_WebPageConnect = 0xF6,
  IPC_WebPageDisconnect = 0xF7,
  IPC_EnableKeepAlive = 0xF8,
  IPC_Reset = 0xF9,
  IPC_SetBaudRate = 0xFA,
  IPC_InBootMode = 0xFE,
  IPC_Disconnect = 0xFF,
};

inline constexpr int32_t IPFrameHeaderSize = 16;
inline constexpr uint8_t IPFrameStart = 0xAA;
inline constexpr uint8_t IPFrameFill = 0xEE;
using TIPModuleKey = std::array<uint8_t, 16>;

// Bytes of a frame whose header starts at header (at least 16 bytes): 16 + L,
// or 16 + L rounded up to whole blocks when flag bit 0 is set.
int32_t IPFrameLength(const uint8_t* header);
// The header test of received frames (start, size, destination, command);
// continuation: bytes are being collected, so a missing start byte is no error.
// Writes the error line when refused (unless quiet).
bool IPFrameHeaderValid(const uint8_t* bytes, int64_t size, bool continuation, bool quiet = false);
// key := 16 x 0xEE with the first 16 password bytes copied over its start.
TIPModuleKey IPPasswordKey(const std::string& password);
// Enciphers or deciphers every whole 16-byte block from firstBlock on.
void IPCryptBlocks(uint8_t* bytes, int64_t size, int32_t firstBlock, const TIPModuleKey& key, bool encipher);

// The 24-byte information record: 16 key bytes (zero), hardware and firmware
// versions, serial number.
struct TIPModuleInfo {
  uint16_t HardwareVersion = 0;
  uint16_t FirmwareVersion = 0;
  std::array<uint8_t, 4> SerialNo{};
};

class TIPModuleConnector : public TKvIPModuleConnectorBase {
 public:
  // Installs the manager's output and peek hooks.
  TIPModuleConnector(TKvConnectorOwner* owner, TKvManagerThread* comPort);
  ~TIPModuleConnector() override;

  // The manager's output and peek hooks (again, after another connector of
  // the same manager took them down).
  void InstallHooks();
  bool Connect() override;
  bool Disconnect() override;
  void ResetState() override;
  // A wrapped keep-alive request (0xF2) copied into stream.
  virtual void PrepareStayAliveCommand(platform::TStream& stream);

  void SetIPPassword(const std::string& password) override;
  void SetCommandTimeout(int32_t ms) override { CommandTimeOut = ms; }
  void SetKeepAliveDelay(int32_t ms) override { KeepAliveDelay = ms; }
  void SendSetBaudRate(uint8_t code) override { RequestSetBaudRate(code); }
  bool SendEnableKeep(bool enable, uint8_t seconds, platform::TStream& command) override;
  bool SendReset(const std::string& text) override;
  bool SendBootLoader(platform::TStream& stream) override;
  void SendDisconnect() override { RequestDisconnect(); }
  void SetMonitorWebPage(bool on) override;
  void SendWebConnect(int32_t answer) override { RequestWebConnect(uint8_t(answer)); }
  void FillIPModuleInfo(uint8_t* record24) override;
  int32_t ModuleAnswering() const override { return FModuleAnswering; }

  // ---- requests (results as TIPModuleResults) ----
  TIPModuleResults SendConnect();
  TIPModuleResults SendKeepAlive();
  TIPModuleResults SendUserLabel();
  TIPModuleResults SendAcquire();
  TIPModuleResults SendRelease();
  TIPModuleResults SendDetectPanel();
  TIPModuleResults RequestWebConnect(uint8_t answer);
  TIPModuleResults SendWebDisconnect();
  TIPModuleResults RequestEnableKeep(bool enable, uint8_t seconds, platform::TStream* command);
  TIPModuleResults RequestSetBaudRate(uint8_t code);
  TIPModuleResults RequestReset(const std::string& text);
  TIPModuleResults RequestBootLoader(platform::TStream* stream);
  TIPModuleResults RequestDisconnect();

  // ---- frame work (public for the tests) ----
  std::unique_ptr<TKvPacket> NewRequest(int32_t command, int32_t subCommand, int32_t size);
  void DoWrap(TKvPacket* packet);
  void OnTriggerOutput(TKvPacket* packet);
  void OnTriggerPeekData(TKvPacket* packet, TKvPacketQueue& queue);
  // The panel's keep-alive command for the identification answer; false when
  // the panel needs none (or the answer is too short).
  static bool DoPrepareKeepAliveBuffer(const uint8_t* answer, int32_t size, platform::TStream& command);
  bool IsSocketReady();
  bool IsEncrypted();
  bool IsTechnicianVersion();

  bool Locked() const { return FLocked; }
  bool ShortLogOn() const { return FShortLogOn; }
  bool DetectPending() const { return FDetectPending; }
  const TIPModuleInfo& Info() const { return FInfo; }
  const TKvStream& DetectReply() const { return FDetectReply; }
  int64_t ReassemblyBytes() { return FReassembly.Size(); }
  int64_t IncomingTotal = 0;
  int64_t OutgoingTotal = 0;
  int32_t CommandTimeOut = 10000;
  int32_t KeepAliveDelay = 10000;

 private:
  bool Wait(int32_t ms, int32_t command);
  void DoSetResponseTimer(int32_t ms, int32_t command);
  TIPModuleResults Send(std::unique_ptr<TKvPacket> packet, bool wait, int32_t waitCommand);
  void SetResult(const std::string& text, TIPModuleResults result);
  void DoAcknowledge(int32_t command);
  void DoWebConnect(int32_t code);
  void Dump();
  void PeekSerial(TKvPacket& block);
  bool LiveEventStart(const uint8_t* bytes, int64_t count);
  void SplitFollowingFrames(TKvPacket& block, TKvPacketQueue& queue);
  void Dispatch(TKvPacket& block, uint8_t command, uint8_t subCommand);
  void RecvConnect(const uint8_t* p, int64_t n);
  void RecvAcquire(const uint8_t* p, int64_t n);
  void RecvDetectPanel(TKvPacket& block);
  void RecvModuleInBootMode(TKvPacket& block);
  void RecvDisconnect(uint8_t b0);
  void OnResponseTimer();
  void OnMonitorWebPageTimer();
  // Frames that carry the password or the key go enciphered unless clear
  // text is allowed.
  bool SecretFrameEnciphered();
  uint8_t* Bytes(TKvPacket& p) { return static_cast<uint8_t*>(p.Memory()); }

  std::string FPassword;
  TIPModuleKey FKey;
  bool FLocked = false;
  TIPModuleInfo FInfo;
  int32_t FExpectedCommand = 0xFFFF;
  TKvPacket FReassembly;
  bool FDetectPending = false;
  TKvStream FDetectReply;
  int32_t FModuleAnswering = 1;
  bool FShortLogOn = false;
  TKvPacket FEventFragment;
  platform::TTimer FResponseTimer;
  platform::TTimer FWatchDogTimer;
  platform::TTimer FMonitorWebPageTimer;
  bool FWebPageWait = false;
};

}  // namespace quillon
