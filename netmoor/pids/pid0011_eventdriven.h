// The event-driven stack of the newer devices. Every request a client pushes
// is framed as a PID 0x11 packet (start byte 0xDD) around the payload of one
// family; every packet that arrives is checked, acknowledged when the link
// asks for it, unwrapped and handed to the child handler of its encapsulated
// PID. The stack runs the module-address handshake (PID 0006) itself,
// numbers packets with a sequence and a task number, enciphers the
// encapsulated part through its PID 0016 child once the address assignment
// keyed it, and tells the panel manager how long to wait before the next
// packet. The panel manager builds it through its descendant, the unified
// stack (pid0011_unified.h), which carries the legacy panel protocol too.
//
// Frame: SOF 0xDD, ProtocolID 0x11 (var-word), PacketLength (2, the whole
// frame), CheckSum (2), FlagMask (1), SequenceNumber (1), TaskNumber (1),
// destination and source addresses (var-words), over a modem the modem
// element (0x0F, state byte), the encapsulated PID (var-word; not in
// acknowledgements and cancel-task frames), the payload. Little-endian.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "netmoor/core/channel_filters.h"
#include "netmoor/core/kv_memory_stream.h"
#include "netmoor/core/messages.h"
#include "netmoor/pids/pid0006.h"
#include "netmoor/stack/pid_protocol.h"
#include "netmoor/stack/stack_kinds.h"

namespace netmoor {

class TKvPID0016_Encryption;

inline constexpr uint32_t S_PID0011_EVENT_DRIVEN_OK = 0x02011100u;
inline constexpr uint32_t S_PID0011_EVENT_DRIVEN_DATA_STREAMING_IN_PROGRESS = 0x02011101u;
inline constexpr uint32_t E_PID0011_EVENT_DRIVEN_RESULT_FAILURE = 0x82011100u;
inline constexpr uint32_t E_PID0011_EVENT_DRIVEN_ERROR_CHECKSUM = 0x82011101u;

inline constexpr uint8_t kEventDrivenSOF = 0xDD;
inline constexpr uint16_t kEventDrivenPID = 0x11;
inline constexpr uint8_t kEventDrivenModemMarker = 0x0F;
// FlagMask values.
inline constexpr uint8_t kEventDrivenRequest = 0x00;
inline constexpr uint8_t kEventDrivenAck = 0x80;
inline constexpr uint8_t kEventDrivenCancelTask = 0x02;
inline constexpr uint8_t kEventDrivenPush = 0x10;
// Task byte of a received answer: more packets of this answer follow.
inline constexpr uint8_t kEventDrivenMoreFollows = 0x80;

// The fixed part of a frame as read.
struct TEventDrivenHeader {
  uint16_t ProtocolID = 0;
  uint16_t PacketLength = 0;
  uint16_t CheckSum = 0;
  uint8_t FlagMask = 0;
  uint8_t SequenceNumber = 0;
  uint8_t TaskNumber = 0;
  uint16_t Destination = 0;
  uint16_t Source = 0;
  int32_t Size = 0;  // bytes up to and including the source address
};

// The frame's checksum: the 16-bit sum of its bytes with the checksum field
// taken as 0, XORed with the frame's length.
uint16_t EventDrivenChecksum(const uint8_t* frame, size_t size);
// Offset of the checksum field (after SOF, the ProtocolID var-word and the length).
int32_t EventDrivenChecksumOffset(const uint8_t* frame, size_t size);
// Writes the checksum into the frame: S_PID0011_EVENT_DRIVEN_OK, or
// E_PID0011_EVENT_DRIVEN_ERROR_CHECKSUM when the field lies beyond its end.
uint32_t SetEventDrivenChecksum(TKvMemoryStream& frame);
// True when the frame is whole (its length field says its size) and its checksum is right.
bool CheckEventDrivenFrame(const uint8_t* frame, size_t size);
// The header of a frame; false when the frame is shorter than its header.
bool ReadEventDrivenHeader(const uint8_t* frame, size_t size, TEventDrivenHeader& header);

class TPID0011_EventDriven : public TPIDXXXX_Protocol, public IKvPacketNumberingStack {
 public:
  explicit TPID0011_EventDriven(TPIDXXXX_Protocol_Config* config);
  ~TPID0011_EventDriven() override;

  // Makes the stack's channel filter (event-driven frames).
  void Initialize() override;
  // The completion notice: 0 for a cancel-all (logged), else 1.
  uint32_t Cancel(TKvCustomMessage* message, int32_t value, bool flag) override;
  // The frame of one request in the work stream (the stream argument is the
  // child's scratch).
  uint32_t Prepare(TKvMemoryStream* stream, TKvCustomMessage* message) override;
  // One received frame; on success the stream holds the payload after the
  // encapsulated PID.
  uint32_t Process(TKvMemoryStream* stream, TKvCustomMessage* message) override;
  // A socket read cut into whole frames (the rest kept for the next read).
  void CutRead(platform::TMemoryStream& read, std::vector<std::unique_ptr<platform::TMemoryStream>>& packets) override;
  void ResetRead() override;
  void DoCalculateCheckSum(TKvChannelFilter& filter, TKvMemoryStream& stream, bool& valid, bool isError) override;
  void DoValidPacketLength(TKvChannelFilter& filter, int32_t packetLength, int32_t& maxLength) override;
  void DoChannelInvalidData(TKvChannelFilter&) override {}
  // The children's acknowledge events are not passed on.
  void DoChildMessageAcknowledge(TPIDXXXX_Protocol&, TKvCustomMessage*, TKvMemoryStream*) override {}
  // Valid when the stream's checksum is right; a flag other than 0 or no stream: false.
  bool CheckFrame(TKvMemoryStream* stream, int32_t flag);

  // IKvPacketNumberingStack. A cipher failure fails the packet (it never goes in clear).
  uint32_t RenumberPacket(bool flag, TKvMemoryStream* stream, TKvCustomMessage* message) override;
  int32_t GetWaitBeforeNextPacket(TKvMemoryStream* stream, TKvCustomMessage* message) override;
  void SetOverModem(bool value) override;
  void SetDirectLink(bool value) override;

  // The child handler of a PID (nullptr when the stack has none for it).
  TPIDXXXX_Protocol* Child(uint16_t pid) const;
  TKvPID0016_Encryption* Encryption() const;
  TKvPID0006_RequestAddressAssignmentMessage& AddressRequest() { return *FAddressRequest; }

  // State (read by tests and descendants).
  uint8_t SequenceNumber = 0;
  uint8_t TaskNumber = 0;
  uint16_t ModuleMaxPacketSize = 0xFFFF;
  uint16_t PanelMaxPacketSize = 0;
  uint32_t ModuleType = 0x80008100u;
  bool OverModem = false;
  bool DirectLink = false;
  bool AwaitingConfirmationAck = false;
  uint8_t ModemLinkState = 0;
  uint8_t ModemElementByte = 0;
  uint8_t AddressingState = 1;
  int32_t PacketSpacingDelay = 0;
  bool BusyReceived = false;
  TEventDrivenHeader LastHeader;

 protected:
  // The legacy panel protocol (PID 0004 and its identify request 0x72) is
  // carried by a descendant: its request payload (without the status byte)
  // and the processing of its answers (the stream after the PID byte, for
  // 0x04 after the status byte too). The base carries none.
  virtual uint32_t PrepareLegacy(TKvMemoryStream& payload, TKvCustomMessage* message);
  virtual uint32_t ProcessLegacy(uint16_t pid, uint8_t status, TKvMemoryStream& payload, TKvCustomMessage* message);
  // Frames payload (encapsulated PID pid) into the work stream with the
  // stack's addresses and counters.
  uint32_t FramePayload(uint16_t pid, TKvMemoryStream* payload, uint8_t flagMask);
  // Sends the address confirmation at once (address or 0x7FFF) outside the request cycle.
  uint32_t SendConfirmation(bool release);
  // Acknowledges the last accepted frame (its numbers, addresses swapped) at once.
  void SendAcknowledge();

 private:
  uint32_t PrepareAddressing(TKvMemoryStream* stream, TKvCustomMessage* message);
  uint32_t BuildAddressRequest(const TKvPID0006_RequestAddressAssignmentMessage& request);
  uint32_t BuildConfirmation(TKvMemoryStream& out, bool release, TKvCustomMessage* confirmation);
  uint32_t BuildFrame(TKvMemoryStream& out, uint8_t flagMask, uint8_t sequence, uint8_t task, uint16_t destination,
                      uint16_t source, bool modemElement, int32_t pid, const uint8_t* payload, int64_t payloadSize);
  uint32_t ProcessAddressing(TKvCustomMessage* message, bool& skipTail);
  uint32_t ProcessTail(uint32_t result, TKvCustomMessage* message);
  // Keys the PID 0016 child from the identifiers of the assignment.
  void KeySession(const TKvPID0006_RequestAddressAssignmentMessage& assigned);
  bool EncryptionActive() const;
  void SpacingFor(int64_t frameLength);

  std::unique_ptr<TKvMemoryStream> FReceiveBuffer;
  std::unique_ptr<TKvPID0006_RequestAddressAssignmentMessage> FAddressRequest;
  std::vector<std::pair<uint16_t, std::unique_ptr<TPIDXXXX_Protocol>>> FChildren;
  std::unique_ptr<TKvPID0011EventDrivenChannelFilter> FReadFilter;
};

// Children of the event-driven stack that replace the handler the PID
// registry gives (or that it cannot give: the PID 002A child here is the
// user authentication of the newer devices, not the central-station handler).
void RegisterEventDrivenChild(uint16_t pid, TPIDProtocolCreate create);
std::unique_ptr<TPIDXXXX_Protocol> CreateEventDrivenChild(uint16_t pid, TPIDXXXX_Protocol_Config* config);

}  // namespace netmoor
