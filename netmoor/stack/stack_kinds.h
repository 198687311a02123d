// Kinds of root handler and child that the panel manager treats apart. A
// stack or handler marks itself by deriving from the interface; the manager
// asks with dynamic_cast, so it needs no header of the stack itself.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace platform {
class TMemoryStream;
}

namespace netmoor {

class TPIDXXXX_Protocol;
class TKvMemoryStream;
class TKvCustomMessage;

// The legacy panel stacks and the event-driven stacks: their Prepare applies
// a connection-parameters request (nothing is sent).
class IKvConnectionParamsStack {
 public:
  virtual ~IKvConnectionParamsStack() = default;
};

// The modem auto-detection stack: its Prepare starts the detection.
class IKvAutoDetectModemStack {
 public:
  virtual ~IKvAutoDetectModemStack() = default;
};

// A stack that reports to a central address (IPVANE): it takes the
// configure request's local address and port (raising on a bad one).
class IKvReportingStack {
 public:
  virtual ~IKvReportingStack() = default;
  virtual void ConfigureReporting(TKvCustomMessage& request) = 0;
};

// A stack whose packets answer a peer of its own choosing (IPVANE, central
// station control): in server mode the reply goes to its current destination.
class IKvReplyAddressStack {
 public:
  virtual ~IKvReplyAddressStack() = default;
  virtual void CurrentDestination(std::string& address, uint16_t& port) = 0;
};

// A stack that reads where a packet came from (the reporting stacks): the
// manager hands it each received packet as the channel made it (a server
// socket's or an SMS stream) before the packet goes to Process.
class IKvPacketOriginStack {
 public:
  virtual ~IKvPacketOriginStack() = default;
  virtual void SetPacketOrigin(const platform::TMemoryStream& packet) = 0;
};

// The SMS stack: the modem's prompt for the text and the report of a sent
// message each call for bytes the manager sends at once.
class IKvSMSStack {
 public:
  virtual ~IKvSMSStack() = default;
  virtual uint32_t PrepareSendSMS(TKvMemoryStream* stream) = 0;
  virtual uint32_t PrepareDeleteSMS(TKvMemoryStream* stream) = 0;
};

// A batch that works in steps (the file batches of PID 002D): before each
// turn it prepares its next step from the answer to the last (S_OK, or a
// failure code when the last step failed).
class IKvSteppedBatch {
 public:
  virtual ~IKvSteppedBatch() = default;
  virtual uint32_t ApplyOpenResult() = 0;
};

// The event-control handler (PID 0020) hands on the key of the live events.
class IKvLiveEventsKeySource {
 public:
  using TKeyEvent = std::function<void(TPIDXXXX_Protocol& sender, uint8_t encryptionType, const uint8_t* key,
                                       int32_t keyLength)>;
  virtual ~IKvLiveEventsKeySource() = default;
  TKeyEvent OnLiveEventsKey;
};

// A stack that numbers each request packet just before it is written and
// says how long the line must rest after a write (the event-driven stacks).
// The manager calls RenumberPacket before it writes a request (first send
// and retries; not the stack's own out-of-turn frames) and sends nothing when
// it fails; GetWaitBeforeNextPacket after every write.
class IKvPacketNumberingStack {
 public:
  virtual ~IKvPacketNumberingStack() = default;
  // 0: the stream holds the packet to write. E_FAIL: nothing rewritten, the
  // packet goes as prepared. Any other failure: the packet must not go out.
  virtual uint32_t RenumberPacket(bool flag, TKvMemoryStream* stream, TKvCustomMessage* message) = 0;
  // Milliseconds before the following packet (0 = none).
  virtual int32_t GetWaitBeforeNextPacket(TKvMemoryStream* stream, TKvCustomMessage* message) = 0;
  // The link kind: a modem, or a serial line or socket.
  virtual void SetOverModem(bool value) = 0;
  virtual void SetDirectLink(bool value) = 0;
};

// A legacy panel handler that speaks differently over a modem line (its
// frames, checksums and session); the manager tells it the link kind.
class IKvModemLinkHandler {
 public:
  virtual ~IKvModemLinkHandler() = default;
  virtual void SetModemLink(bool overModem) = 0;
};

// A child that keeps a task per batch (the multi-command handler): the
// acknowledge layer tells it when a batch it answered reports completed.
class IKvBatchTaskOwner {
 public:
  virtual ~IKvBatchTaskOwner() = default;
  virtual uint32_t TaskStatusChanged(TKvCustomMessage* message) = 0;
};

}  // namespace netmoor
