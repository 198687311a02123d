// An NK730 IP module on 127.0.0.1 for the network library's module layer:
// packets with the 16-byte header (0xAA, payload length, destination, flags,
// command, sub-function, time-out, reserved, encryption type, counter,
// 0xEE x3, checksum = byte sum with the checksum field as 0, XORed with the
// packet length), payloads enciphered under the password key before a log-on
// and under the session key after one (the row-wise AES-256 of ip_module.h).
// It answers the module commands and hands command-0 payloads to a panel
// behind it. Every packet heard is recorded; faults shape the next replies.
//
//   sim::TNK730ModuleSim module;
//   module.Password = "1234";
//   module.Panel = sim::TNK730ModuleSim::NetworkPanel(panel);
//   module.Start();   // then connect to 127.0.0.1:module.Port(), TCP or UDP
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "sim/netserver.h"

namespace sim {

class TNetworkPanel;
class TEventDrivenDevice;

struct TNK730Packet {
  Bytes Wire;     // as it came
  Bytes Payload;  // deciphered and cut to the declared length
  bool ChecksumOk = false;
  uint8_t Destination() const { return Wire[3]; }
  uint8_t Flags() const { return Wire[4]; }
  uint8_t Command() const { return Wire[5]; }
  uint8_t SubFunction() const { return Wire[6]; }
  uint8_t TimeOut() const { return Wire[7]; }
  uint8_t EncryptionType() const { return Wire[9]; }
  uint8_t Counter() const { return Wire[10]; }
  uint16_t Checksum() const { return static_cast<uint16_t>(Wire[14] | (Wire[15] << 8)); }
};

enum class TNK730Fault {
  Garbage,           // bytes without a start byte in front of the reply
  Split,             // the reply in two writes, 50 ms apart
  NoChecksum,        // 0xEEEE in the checksum field instead of the sum
  BadDestination,    // the reply's destination byte 0xFD
  Unsupported,       // a 0xFD packet instead of the reply
  Drop,              // no reply
  ClearData,         // a data reply sent in clear on an enciphered session
};

class TNK730ModuleSim {
 public:
  TNK730ModuleSim();
  ~TNK730ModuleSim();
  TNK730ModuleSim(const TNK730ModuleSim&) = delete;
  TNK730ModuleSim& operator=(const TNK730ModuleSim&) = delete;

  void Start(uint16_t port = 0);
  void Stop();
  uint16_t Port() const;

  // Settings (before Start).
  std::string UserName;  // a log-on with a user name must name this one
  std::string Password = "1234";
  std::array<uint8_t, 16> SessionKey{0x5A, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                     0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xE0, 0xF1};
  uint8_t AcquireAnswer = 1;
  std::string HolderLabel = "OTHER PC";
  // The next this many log-ons, in either header form, are refused with the
  // plain answer 255 (the module is held for the network library's
  // connection): the older module connection hears it and goes over.
  std::atomic<int> RefuseLogOns{0};
  // The next this many log-ons after those refused are answered with the
  // module's "unsupported request" packet (command 0xFD, no payload): the
  // module wants the newer log-in, which comes straight on the socket.
  std::atomic<int> UnsupportedLogOns{0};
  // The panel behind the module answers the 37-byte identification request
  // (0x72 ... 0x72) in a command-0 payload with this frame (empty: the
  // payload goes to Panel).
  Bytes IdentifyFrame;
  // Replaces IdentifyFrame while the module serves (a later scan's answer).
  void SetIdentifyFrame(Bytes frame);
  uint32_t SessionTimeOut = 90;
  // Bytes that do not start a packet are the panel's own frames, sent
  // straight without the module layer: the bytes heard so far go to Raw,
  // which takes the whole requests off the front and gives the reply bytes
  // (unset: such bytes are dropped).
  std::function<Bytes(Bytes& buffer)> Raw;
  // The panel behind the module: reply payloads for one command-0 payload.
  std::function<std::vector<Bytes>(const Bytes& payload)> Panel;
  // A panel that answers CorvaneNetwork frames as TNetworkPanel does.
  static std::function<std::vector<Bytes>(const Bytes& payload)> NetworkPanel(TNetworkPanel& panel);
  // The boot-update request (command 0xF5): the reply payload for the
  // request's payload (unset: the command is unsupported, 0xFE).
  std::function<Bytes(const Bytes& payload)> BootUpdate;
  // A newer device behind the module: data payloads are its families' bytes
  // behind 0xDD and the PID's low byte (0xDD 0x04 and a status byte for the
  // legacy commands), answered in the same form, one payload per answer; the
  // boot-update request carries its boot loader's packet bare.
  static std::function<std::vector<Bytes>(const Bytes& payload)> EventDrivenPanel(TEventDrivenDevice& device);
  static std::function<Bytes(const Bytes& payload)> EventDrivenBootUpdate(TEventDrivenDevice& device);
  // Closes every TCP connection at once (the module goes off the line).
  void CloseConnections();

  void QueueFault(TNK730Fault fault);
  std::vector<TNK730Packet> Packets() const;
  bool WaitPackets(size_t count, int timeoutMs) const;
  int BadChecksums() const { return FBadChecksums.load(); }

  // A packet as the module sends it (enciphered under key when enc).
  static Bytes MakePacket(uint8_t command, const Bytes& payload, bool enc, const std::array<uint8_t, 16>& key,
                          uint8_t destination = 0x03, uint8_t counter = 0x01);
  static uint16_t Checksum(const Bytes& packet);

 private:
  struct TSession;
  struct TUdpPeer;
  void Serve(TSocketLink& link);
  // Answers every whole packet at the front of buffer.
  void Take(TLink& link, TSession& session, Bytes& buffer);
  std::optional<Bytes> Datagram(const Bytes& datagram, const std::string& ip, uint16_t port);
  void Answer(TLink& link, TSession& session, const TNK730Packet& packet);
  void Send(TLink& link, Bytes reply, bool data);

  mutable std::mutex FLock;
  mutable std::condition_variable FHeard;
  std::vector<TNK730Packet> FPackets;
  std::deque<TNK730Fault> FFaults;
  std::atomic<int> FBadChecksums{0};
  std::unique_ptr<TTcpServer> FServer;
  std::unique_ptr<TUdpServer> FUdp;
  std::map<std::string, std::unique_ptr<TUdpPeer>> FUdpPeers;  // the UDP thread's own
  std::vector<TSocketLink*> FLinks;                            // TCP connections being served (FLock)
  std::optional<Bytes> FIdentifyFrame;                         // set while serving (FLock)
};

}  // namespace sim
