// An IP module on 127.0.0.1: it reads the host's 16-byte-header frames
// (0xAA, payload length, kind, flags, command, argument, time-out, fill),
// deciphers enciphered payloads (AES-256 over the key and 16 fill bytes,
// blocks loaded row by row), answers the module commands (log-in 240,
// keep-alive 242-244, pass-through set-up 248, set-baud 250, log-out 255) and
// passes command 0 through to a simulated panel behind it. Every frame heard
// is recorded; faults can be queued for the following replies.
//
//   sim::TIPModuleSim module;
//   module.Password = "secret";
//   module.Panel = [&](const sim::Bytes& request, int baud) { return device.Handle(request); };
//   module.Start();   // then connect to 127.0.0.1:module.Port()
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sim/netserver.h"

namespace sim {

// The module's cipher (the key's upper half is the fill 0xEE).
void ModuleEncipherBlock(const std::array<uint8_t, 16>& key, uint8_t* block);
void ModuleDecipherBlock(const std::array<uint8_t, 16>& key, uint8_t* block);
std::array<uint8_t, 16> ModulePasswordKey(const std::string& password);

struct TModuleFrame {
  Bytes Wire;     // as it came over TCP
  Bytes Plain;    // deciphered (padding included)
  Bytes Payload;  // the declared length of payload bytes, deciphered
  uint8_t Command() const { return Plain.size() > 5 ? Plain[5] : 0; }
  uint8_t Flags() const { return Plain.size() > 4 ? Plain[4] : 0; }
};

enum class TModuleFault {
  Refuse,         // the refusal frame instead of the reply
  Drop,           // no reply at all
  Split,          // the reply one byte per write
  StatusFirst,    // a status report (payload 0xE1) and the reply in one write
  OverLong,       // a header declaring 2000 payload bytes instead of the reply
  CloseMidReply,  // half the reply, then the connection closes
};

class TIPModuleSim {
 public:
  TIPModuleSim();
  ~TIPModuleSim();
  TIPModuleSim(const TIPModuleSim&) = delete;
  TIPModuleSim& operator=(const TIPModuleSim&) = delete;

  // Listens on a free loopback port (or the one given).
  void Start(uint16_t port = 0);
  void Stop();
  uint16_t Port() const;

  // Module settings (set before Start or under no traffic).
  std::string Password = "1234";
  std::array<uint8_t, 16> SessionKey{0x10, 0x21, 0x32, 0x43, 0x54, 0x65, 0x76, 0x87,
                                     0x98, 0xA9, 0xBA, 0xCB, 0xDC, 0xED, 0xFE, 0x0F};
  std::array<uint8_t, 4> Serial{0x30, 0x01, 0x02, 0x03};
  std::array<uint8_t, 4> Versions{3, 4, 5, 6};  // major/minor of the two versions
  uint8_t LoginStatus = 0;
  uint8_t KeepAliveStatus = 0;
  std::atomic<int> PanelBaudIndex{0};
  // Sent right after a successful log-in reply (none when empty).
  Bytes AfterLogin;
  // The module's own identification frame, the answer to the interface
  // request (command 245); empty: the module answers it as unknown.
  Bytes Identify;
  // Never answers anything (the connection stays open).
  std::atomic<bool> Silent{false};
  // The panel behind the module: the reply to a request at the line rate
  // (empty = no answer). Without one, pass-through requests get no payload.
  std::function<Bytes(const Bytes& request, int baud)> Panel;

  // The module's own firmware, for its update. Wrapped takes the inner frame
  // of a command-0xF5 frame while the application runs and gives the inner
  // reply (sent wrapped; none when empty); when it sets restart the module
  // drops the connection after the reply and runs its bootloader, which
  // answers every log-in with the refusal frame. Raw takes frames that do not
  // begin with 0xAA (a 37-byte identify frame, or 0xA5 and a length) and gives
  // the reply sent as it is.
  std::function<Bytes(const Bytes& inner, bool& restart)> Wrapped;
  std::function<Bytes(const Bytes& frame)> Raw;
  std::atomic<bool> InBootloader{false};

  // Faults for the next replies, one per reply.
  void QueueFault(TModuleFault fault);

  std::vector<TModuleFrame> Frames() const;
  int Connections() const;
  // Waits until count frames have been heard.
  bool WaitFrames(size_t count, int timeoutMs) const;
  int PanelRequests() const { return FPanelRequests.load(); }

  // A reply frame as the module sends it (enciphered with key when enc).
  Bytes ReplyFrame(uint8_t command, const Bytes& payload, bool enc, const std::array<uint8_t, 16>& key) const;

 private:
  void Serve(TSocketLink& link);
  Bytes Answer(const TModuleFrame& frame, bool& enc, std::array<uint8_t, 16>& key, bool& loggedIn);
  void Send(TSocketLink& link, const Bytes& reply);
  // A raw frame that began with first; false when the link failed.
  bool ReadRaw(TSocketLink& link, uint8_t first, Bytes& frame);
  void Record(const TModuleFrame& frame);

  mutable std::mutex FLock;
  mutable std::condition_variable FHeard;
  std::vector<TModuleFrame> FFrames;
  std::deque<TModuleFault> FFaults;
  std::atomic<int> FPanelRequests{0};
  std::unique_ptr<TTcpServer> FServer;
};

}  // namespace sim
