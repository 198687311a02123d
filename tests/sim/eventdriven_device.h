// A newer device on the event-driven link, the device side: frames (0xDD, PID
// 0x11, length, checksum = byte sum with the field 0 XOR length, flags,
// sequence, task, destination and source as var-words, the modem element
// over a modem, the encapsulated PID, the payload), the address assignment
// of PID 0006 (the device is the host that assigns the module its address),
// the acknowledgement of the confirmation, PID 0016 enciphered packets once
// the session is keyed, and the answers of the families behind it.
//
// Families are plugged in by PID (SetFamily): a handler gets the request's
// payload (after the encapsulated PID, deciphered) and returns the answer
// payloads, each sent as one frame with the request's task number (every one
// but the last with the "more follows" bit when split), after an
// acknowledgement when it asks for one. A family's handler
// runs under Lock and may read and change the device state.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "sim/link.h"
#include "sim/pid0016_device.h"

namespace sim {

class TEventDrivenDevice {
 public:
  struct TFrame {
    uint8_t FlagMask = 0;
    uint8_t Sequence = 0;
    uint8_t Task = 0;
    uint16_t Destination = 0;
    uint16_t Source = 0;
    bool HasModemElement = false;
    uint8_t ModemState = 0;
    bool HasPid = false;
    uint16_t Pid = 0;
    Bytes Payload;
  };
  // What a request gets back: answer payloads (empty: no answer), sent in
  // order; Split sends every answer but the last with the task's bit 7 set.
  struct TAnswer {
    std::vector<Bytes> Payloads;
    bool Split = false;
    // The request is acknowledged first (a write-stream packet that gets no
    // answer of its own).
    bool Acknowledge = false;
    // The PID the answers carry (< 0: the request's).
    int32_t Pid = -1;
  };
  using TFamilyHandler = std::function<TAnswer(TEventDrivenDevice& device, const TFrame& request)>;

  TEventDrivenDevice();

  // Serves one connection until it closes (or StopServing).
  void Serve(TLink& link);
  // The frames to send back for bytes as they come (buffer keeps a frame cut short).
  std::vector<Bytes> Feed(Bytes& buffer, const Bytes& data);
  std::atomic<int> Serving{0};
  std::atomic<bool> StopServing{false};

  // The family that answers requests of an encapsulated PID.
  void SetFamily(uint16_t pid, TFamilyHandler handler);

  // A request without its frame, as an IP module hands on the families'
  // bytes behind its own header (the module's layer enciphers, so no PID
  // 0016 and no task numbers): the answers, each with the PID it carries.
  // The address request is answered as to a module connected straight to
  // its host (with the host's part); no confirmation is awaited.
  struct TPart {
    uint16_t Pid = 0;
    Bytes Payload;
  };
  std::vector<TPart> Unframed(uint16_t pid, const Bytes& payload);

  // Frame building and reading (the device's own, from the wire format).
  static uint16_t Checksum(const Bytes& frame);
  static void PutVarWord(Bytes& out, uint16_t value);
  // pid < 0: no encapsulated PID (acknowledgement, cancel task).
  static Bytes MakeFrame(uint8_t flagMask, uint8_t sequence, uint8_t task, uint16_t destination, uint16_t source,
                         int32_t pid, const Bytes& payload, bool modemElement = false, uint8_t modemState = 0);
  // False for a frame that is not whole or whose checksum is wrong. The
  // modem element is read when overModem.
  static bool ParseFrame(const Bytes& frame, TFrame& out, bool overModem);

  // Device state (guarded by Lock).
  std::mutex Lock;
  bool OverModem = false;
  uint16_t HostAddress = 0x0001;
  uint16_t AddressToAssign = 0x0010;
  uint16_t MaxPacketSize = 1248;
  uint32_t SupervisionTimeout = 30000;
  uint8_t HostIdentifierType = 2;
  Bytes HostIdentifier;                 // 16 bytes at creation
  Bytes ModuleIdentifier;               // what the module sent in its request
  uint8_t ModuleIdentifierType = 0;
  bool Addressed = false;               // an address was assigned
  bool Confirmed = false;               // the module confirmed it
  uint16_t ConfirmedAddress = 0;        // the address in the last confirmation (0x7FFF: released)
  // Faults: refuse the assignment (0x7FFF); over a modem first answer 0x7FFE.
  bool RefuseAddress = false;
  bool SendUnassignedFirst = false;
  // The next answer frame goes out with its checksum off by one.
  bool CorruptNextChecksum = false;
  // The next answer frame is addressed to another module (destination + 1).
  bool MisaddressNextAnswer = false;
  // Enciphered answers once the session is keyed (when the request was enciphered).
  TPid0016Device Cipher;
  bool Keyed = false;
  // Counters.
  int Requests = 0;
  int Acknowledges = 0;                 // acknowledgements received from the module
  int BadFrames = 0;
  int EncipheredRequests = 0;
  std::vector<TFrame> Received;         // every frame as it came (deciphered)
  std::vector<uint8_t> TaskNumbers;     // task byte of each request

 private:
  std::vector<Bytes> HandleFrame(const TFrame& frame);
  std::vector<Bytes> HandleAddressing(const TFrame& frame);
  // The host's answer payloads to a PID 0006 request (0x80, 0x02); a
  // confirmation (0x81) has none. taken: the request was whole and known.
  std::vector<Bytes> AddressingAnswers(const Bytes& request, bool& taken);
  Bytes AnswerFrame(uint8_t flagMask, uint8_t sequence, uint8_t task, uint16_t pid, const Bytes& payload,
                    bool encipher);
  uint8_t FSequence = 0;
  std::map<uint16_t, TFamilyHandler> FFamilies;
};

}  // namespace sim
