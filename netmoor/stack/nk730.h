// The NK730 module layer: the outer protocol of the IP modules (NK730) and
// GPRS communicators (VRG). Every packet starts with a 16-byte header
// (0xAA, payload length, destination, flags, command, sub-function, time-out,
// reserved, encryption type, exchange counter, 0xEE x3, checksum); commands
// other than 0x00 are for the module itself, command 0x00 carries the inner
// stack's bytes for the panel behind it.
//
// Received bytes collect in a bounded buffer: a packet is taken only when its
// header checks and its checksum matches; anything else in front of it is
// dropped one byte at a time, so the link resynchronises on the next start
// byte. Checksums are always computed and checked: a peer cannot switch them
// off. With Encrypted, data packets from the module must come enciphered.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "netmoor/stack/frame.h"
#include "netmoor/stack/nk730_messages.h"
#include "netmoor/stack/pid_protocol.h"
#include "netmoor/stack/stack_kinds.h"

namespace netmoor {

inline constexpr uint8_t kNK730StartByte = 0xAA;
inline constexpr int32_t kNK730HeaderSize = 16;
inline constexpr uint8_t kNK730Filler = 0xEE;
inline constexpr uint8_t kNK730FlagEnciphered = 0x01;
inline constexpr uint8_t kNK730FlagInstaller = 0x08;
inline constexpr uint8_t kNK730ModuleDestination = 0x03;
// The log-on block's fields.
inline constexpr int32_t kNK730KeySize = 16;
inline constexpr int32_t kNK730NameField = 32;
// The longest payload a received header may declare; the receive buffer holds
// at most two such packets.
inline constexpr int32_t kNK730MaxPayload = 4096;

// Module commands.
enum : uint8_t {
  nkData = 0x00,
  nkIPDump = 0xD0,
  nkConnect = 0xF0,
  nkUserLabel = 0xF1,
  nkKeepAlive = 0xF2,
  nkAcquire = 0xF3,
  nkRelease = 0xF4,
  nkBootUpdate = 0xF5,
  nkWebPageConnect = 0xF6,
  nkWebPageDisconnect = 0xF7,
  nkPanelKeepAlive = 0xF8,
  nkReset = 0xF9,
  nkBaudRate = 0xFA,
  nkUnsupported = 0xFD,
  nkNoOperation = 0xFE,
  nkDisconnect = 0xFF,
};

struct TNK730Header {
  uint8_t StartByte = 0;
  uint16_t PayloadLength = 0;
  uint8_t Destination = 0;
  uint8_t Flags = 0;
  uint8_t Command = 0;
  uint8_t SubFunction = 0;
  uint8_t TimeOut = 0;
  uint8_t EncryptionType = 0;
  uint8_t Counter = 0;
  uint16_t Checksum = 0;
  bool Enciphered() const { return (Flags & kNK730FlagEnciphered) != 0; }
  // 16 + the payload length, rounded up to whole blocks when enciphered.
  int32_t WholeLength() const;
};

// The header's time-out byte: ms / 100 * 5, low 8 bits.
uint8_t NK730TimeOutByte(uint32_t ms);
// 16-bit sum of the packet's bytes with the checksum field as 0, XORed with
// the length (taken to 16 bits). count >= 16.
uint16_t NK730Checksum(const uint8_t* packet, int32_t count);
// Reads the 16 header bytes (count >= 16).
TNK730Header ReadNK730Header(const uint8_t* bytes);
// 0, or E_NK730_PACKET_STARTBYTE / E_NK730_PACKET_DESTINATION /
// E_NK730_PACKET_LENGTH (a declared payload above kNK730MaxPayload).
uint32_t CheckNK730Header(const TNK730Header& header);

class TPIDXXXX_NK730 : public TPIDXXXX_Protocol {
 public:
  explicit TPIDXXXX_NK730(TPIDXXXX_Protocol_Config* config);
  ~TPIDXXXX_NK730() override;

  void Initialize() override;
  void ResetIdentity() override;
  uint32_t Prepare(TKvMemoryStream* stream, TKvCustomMessage* message) override;
  // Appends the bytes to the receive buffer and handles every whole packet in
  // it: S_CN_STACK_MORE_DATA while a packet is incomplete (or nothing was for
  // the waiting message), the header's or checksum's failure for bytes that
  // were dropped, else the result of the last packet handled.
  uint32_t Process(TKvMemoryStream* stream, TKvCustomMessage* message) override;

  virtual uint32_t PrepareUserLabel(TKvMemoryStream* stream, TKvCustomMessage* message);
  virtual uint32_t ProcessUserLabel(TKvMemoryStream* stream, TKvCustomMessage* message);
  virtual uint32_t PrepareKeepAlive(TKvMemoryStream* stream, TKvCustomMessage* message);
  virtual uint32_t ProcessKeepAlive(TKvMemoryStream* stream, TKvCustomMessage* message);
  virtual uint32_t PrepareAcquire(TKvMemoryStream* stream, TKvCustomMessage* message);
  virtual uint32_t ProcessAcquire(TKvMemoryStream* stream, TKvCustomMessage* message);
  virtual uint32_t PrepareRelease(TKvMemoryStream* stream, TKvCustomMessage* message);
  virtual uint32_t ProcessRelease(TKvMemoryStream* stream, TKvCustomMessage* message);
  virtual uint32_t PrepareWebPageConnect(TKvMemoryStream* stream, TKvCustomMessage* message);
  virtual uint32_t ProcessWebPageConnect(TKvMemoryStream* stream, TKvCustomMessage* message);
  virtual uint32_t PrepareWebPageDisconnect(TKvMemoryStream* stream, TKvCustomMessage* message);
  virtual uint32_t ProcessWebPageDisconnect(TKvMemoryStream* stream, TKvCustomMessage* message);
  virtual uint32_t PreparePanelKeepAlive(TKvMemoryStream* stream, TKvCustomMessage* message);
  virtual uint32_t ProcessPanelKeepAlive(TKvMemoryStream* stream, TKvCustomMessage* message);
  virtual uint32_t PrepareConnect(TKvMemoryStream* stream, TKvCustomMessage* message);
  virtual uint32_t ProcessConnect(TKvMemoryStream* stream, TKvCustomMessage* message);
  virtual uint32_t PrepareDisconnect(TKvMemoryStream* stream, TKvCustomMessage* message);
  virtual uint32_t ProcessDisconnect(TKvMemoryStream* stream, TKvCustomMessage* message);
  virtual uint32_t PrepareData(TKvMemoryStream* stream, TKvCustomMessage* message);
  virtual uint32_t ProcessData(TKvMemoryStream* stream, TKvCustomMessage* message);
  virtual uint32_t ProcessBootUpdate(TKvMemoryStream* stream, TKvCustomMessage* message);
  virtual uint32_t PrepareReset(TKvMemoryStream* stream, TKvCustomMessage* message);
  virtual uint32_t PrepareBaudRate(TKvMemoryStream* stream, TKvCustomMessage* message);
  virtual uint32_t ProcessBaudRate(TKvMemoryStream* stream, TKvCustomMessage* message);
  virtual uint32_t PrepareIPDump(TKvMemoryStream* stream, TKvCustomMessage* message);
  virtual uint32_t ProcessIPDump(TKvMemoryStream* stream, TKvCustomMessage* message);

  // Header and payload into WorkStream (enciphered as the layer's state says).
  uint32_t WritePacket(TKvMemoryStream* payload, uint8_t command, uint8_t destination, uint32_t timeOutMs,
                       uint8_t subFunction);
  void IncCounter();
  void DecCounter();
  // EncryptionType := type, with a new adapter for it.
  void SetEncryptionType(uint8_t type);

  bool Connected = false;
  bool Acquired = false;
  bool Encrypted = false;
  bool InstallerMode = false;
  bool PanelKeepAliveOn = false;
  std::string HolderLabel;
  uint32_t LastMessageNumber = 0;
  uint8_t ExchangeCounter = 0xEE;
  uint8_t ReceivedCounter = 0;
  std::array<uint8_t, 25> ConnectRecord{};
  // Stays True: sent packets always carry a checksum and received ones are
  // always checked.
  bool ChecksumOn = true;
  uint8_t EncryptionType() const { return FEncryptionType; }
  TKvCryptoAdapter* CryptoAdapter() const { return FCryptoAdapter.get(); }
  // Bytes 1-16 of the connect record: the password (0xEE filled) before a
  // log-on, the module's session key after one.
  std::array<uint8_t, kNK730KeySize> KeyBuffer() const;
  int64_t PendingBytes() { return FReceiveBuffer->Size(); }

 protected:
  // The packet after the header check; the payload deciphered and cut.
  uint32_t HandlePacket(const TNK730Header& header, TKvMemoryStream& payload, TKvCustomMessage* message);
  // A module reply for the waiting message: result stored, completed, payload emptied.
  static uint32_t Finish(TKvMemoryStream* stream, TKvCustomMessage* message, uint32_t result);
  void SetKeyBuffer(const uint8_t* key);

  std::unique_ptr<TKvMemoryStream> FReceiveBuffer;
  std::unique_ptr<TKvCryptoAdapter> FCryptoAdapter;
  uint8_t FEncryptionType = 1;
};

// The CorvaneNetwork frame stack behind an NK730 module.
class TPIDXXXX_NK730_CorvaneNetwork_Stack : public TPIDXXXX_NK730 {
 public:
  explicit TPIDXXXX_NK730_CorvaneNetwork_Stack(TPIDXXXX_Protocol_Config* config);
  ~TPIDXXXX_NK730_CorvaneNetwork_Stack() override;

  void Initialize() override;
  uint32_t Cancel(TKvCustomMessage* message, int32_t value, bool flag) override;
  uint32_t PrepareData(TKvMemoryStream* stream, TKvCustomMessage* message) override;
  uint32_t ProcessData(TKvMemoryStream* stream, TKvCustomMessage* message) override;
  // The frame stack's acknowledgements go out as NK730 data packets.
  void DoChildMessageAcknowledge(TPIDXXXX_Protocol& child, TKvCustomMessage* message,
                                 TKvMemoryStream* stream) override;
  TPIDXXXX_Frame_Stack* FrameStack() const { return FFrameStack.get(); }

 private:
  void PassSettings();
  std::unique_ptr<TPIDXXXX_Frame_Stack> FFrameStack;
};

// A stack behind the module layer whose inner handler is made elsewhere (the
// legacy panel handlers, stack detection): data goes through the inner
// handler's Prepare and Process; raw messages bypass it.
class TPIDXXXX_NK730_Inner_Stack : public TPIDXXXX_NK730 {
 public:
  TPIDXXXX_NK730_Inner_Stack(TPIDXXXX_Protocol_Config* config, std::unique_ptr<TPIDXXXX_Protocol> inner);
  ~TPIDXXXX_NK730_Inner_Stack() override;
  void Initialize() override;
  uint32_t Cancel(TKvCustomMessage* message, int32_t value, bool flag) override;
  uint32_t PrepareData(TKvMemoryStream* stream, TKvCustomMessage* message) override;
  uint32_t ProcessData(TKvMemoryStream* stream, TKvCustomMessage* message) override;
  TPIDXXXX_Protocol* Inner() const { return FInner.get(); }

 protected:
  void PassSettings();
  // The payload after the layer's ProcessData, before the inner handler sees it.
  virtual uint32_t ProcessInner(TKvMemoryStream& payload, TKvCustomMessage* message);
  std::unique_ptr<TPIDXXXX_Protocol> FInner;
};

// The legacy panel stacks: the module is taken as logged on already. Their
// Prepare applies a connection-parameters request through the legacy handler.
class TPIDXXXX_NK730_Pravik_37_Stack : public TPIDXXXX_NK730_Inner_Stack, public IKvConnectionParamsStack {
 public:
  TPIDXXXX_NK730_Pravik_37_Stack(TPIDXXXX_Protocol_Config* config, std::unique_ptr<TPIDXXXX_Protocol> inner);
};
class TPIDXXXX_NK730_Pravik_Variable_Stack : public TPIDXXXX_NK730_Inner_Stack, public IKvConnectionParamsStack {
 public:
  TPIDXXXX_NK730_Pravik_Variable_Stack(TPIDXXXX_Protocol_Config* config, std::unique_ptr<TPIDXXXX_Protocol> inner);
};

// Stack detection behind the module: a payload that starts 0xDD 0x06 goes to
// the addressing handler (PID 0006, when registered) first; 0xDD 0x72 loses
// its two prefix bytes; the rest goes to the detection stack.
class TPIDXXXX_NK730_AutoDetect_Stack : public TPIDXXXX_NK730_Inner_Stack {
 public:
  TPIDXXXX_NK730_AutoDetect_Stack(TPIDXXXX_Protocol_Config* config, std::unique_ptr<TPIDXXXX_Protocol> inner);
  ~TPIDXXXX_NK730_AutoDetect_Stack() override;
  TPIDXXXX_Protocol* Addressing() const { return FAddressing.get(); }

 protected:
  uint32_t ProcessInner(TKvMemoryStream& payload, TKvCustomMessage* message) override;

 private:
  std::unique_ptr<TPIDXXXX_Protocol> FAddressing;
};

// True for the stack types that have a form behind the module layer
// (detection, CorvaneNetwork, the two legacy stacks and the unified stack).
bool HasNK730Form(uint32_t stackType);

// The inner handler of a stack type (csConfigSelectStack_Detect, _Pravik_37,
// _Pravik_Variable) as its family registers it; an empty function removes it.
using TNK730InnerCreate = std::function<std::unique_ptr<TPIDXXXX_Protocol>(TPIDXXXX_Protocol_Config* config)>;
void RegisterNK730InnerHandler(uint8_t stackType, TNK730InnerCreate create);
// A root stack behind the module layer made whole by its family (the
// unified stack); an empty function removes it.
using TNK730StackCreate = std::function<std::unique_ptr<TPIDXXXX_NK730>(TPIDXXXX_Protocol_Config* config)>;
void RegisterNK730Stack(uint8_t stackType, TNK730StackCreate create);
// The NK730 root stack of a stack type; nil when the type has none yet
// (its inner handler is not registered, or the type has no NK730 form here).
std::unique_ptr<TPIDXXXX_NK730> CreateNK730Stack(uint8_t stackType, TPIDXXXX_Protocol_Config* config);

}  // namespace netmoor
