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
#include <thread>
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

  // The panel communication library's requests: the acquire answer (1 taken;
  // 0 held by the client named BusyLabel), the user label heard (0xF1), the
  // first byte of a boot-loader answer (0xF5) when neither Wrapped nor
  // Identify is set (0xFF: the module does not know the request).
  uint8_t AcquireStatus = 1;
  // The next request with this command is answered with the boot-mode frame
  // (0xFE, no payload) instead of its reply; -1: none.
  std::atomic<int> BootModeAnswerTo{-1};
  std::string BusyLabel;
  uint8_t BootLoaderAnswer = 0xFF;
  std::string UserLabel() const;
  // Sends a frame of the module's own (a web-page request, boot mode) on the
  // connection being served; false when there is none.
  bool Push(uint8_t command, const Bytes& payload, bool enc);
  // The module calls back: connects from fromAddress (a loopback address) to
  // 127.0.0.1:port and serves that connection like an accepted one. False
  // when the connect failed. The connection ends with the simulator.
  bool CallBack(uint16_t port, const std::string& fromAddress = "127.0.0.1");
  // The same to the given loopback address (dotted) and port.
  bool CallBack(const std::string& address, uint16_t port, const std::string& fromAddress);
  // Frames heard on the call-back connections only.
  int CallBackFrames() const { return FCallBackFrames.load(); }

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
  void Serve(TSocketLink& link, bool callBack = false);
  Bytes Answer(const TModuleFrame& frame, bool& enc, std::array<uint8_t, 16>& key, bool& loggedIn);
  void Send(TSocketLink& link, const Bytes& reply);
  // A raw frame that began with first; false when the link failed.
  bool ReadRaw(TSocketLink& link, uint8_t first, Bytes& frame);
  void Record(const TModuleFrame& frame);

  mutable std::mutex FLock;
  mutable std::condition_variable FHeard;
  TSocketLink* FLink = nullptr;
  bool FLinkEnc = false;
  std::array<uint8_t, 16> FLinkKey{};
  std::string FUserLabel;
  std::vector<std::unique_ptr<TSocketLink>> FCallBackLinks;
  std::vector<std::thread> FCallBackThreads;
  std::atomic<int> FCallBackFrames{0};
  std::mutex FWriteLock;
  std::vector<TModuleFrame> FFrames;
  std::deque<TModuleFault> FFaults;
  std::atomic<int> FPanelRequests{0};
  std::unique_ptr<TTcpServer> FServer;
};

// Modules on a local network that answer the location probe: one UDP socket
// per module, each bound to its own loopback address and the same port (with
// address reuse, so that a prober bound to 0.0.0.0 on that port can share
// it). The probe sent to the first address reaches every module, as a
// broadcast would; each answers its text to the prober's address and port.
class TBroadcastModules {
 public:
  struct TModule {
    std::string Address;  // 127.0.0.x
    std::string Answer;
    // The answer leaves in datagrams of at most this many bytes, the
    // modules' pieces interleaved (0: one datagram).
    size_t DatagramSize = 0;
  };
  TBroadcastModules(uint16_t port, std::string probe, std::vector<TModule> modules);
  ~TBroadcastModules();
  TBroadcastModules(const TBroadcastModules&) = delete;
  TBroadcastModules& operator=(const TBroadcastModules&) = delete;
  bool Running() const { return !FFds.empty(); }
  int Probes() const { return FProbes.load(); }

 private:
  std::string FProbe;
  std::vector<TModule> FModules;
  std::vector<int> FFds;
  int FStopFd = -1;
  std::atomic<int> FProbes{0};
  std::thread FThread;
};

}  // namespace sim
