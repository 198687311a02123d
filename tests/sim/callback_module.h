// A GPRS module that calls the PC back, and the lookup service that tells
// the PC its public address, both on loopback.
//
// TCallBackModule plays the module's side of a call-back byte for byte:
// - CallBack connects to the PC's listening port (from a chosen local
//   address, so a test can play a peer at another address), trying again
//   while the PC is not listening, within a limit;
// - the PC's first bytes are the plain identify command (37 bytes: 0x72,
//   35 zero bytes, 0x72); the module answers with its 37-byte identify frame
//   in one write (0x72, family at 6, product at 7, serial number at 12-15,
//   the 8-bit sum of bytes 0-35 at 36);
// - from then on the link carries CorvaneNetwork frames, served by Panel
//   (TNetworkPanel: the acknowledge layer, log-in version 2, the boot-loader
//   commands of PID 0005 with destination 0 answered by the identify frame),
//   while the module itself answers the PID 0000 control frames: the PID
//   list (0x02, then its PIDs as 16-bit little-endian words); any other
//   control command gets the error reply "unsupported command" (0x00 0x84).
// Every byte the PC sends on the module's socket is recorded (Heard), the
// PIDs of its frames too (FramePIDs), and WaitClosed/Closed tell when the
// PC dropped the connection. HangUp ends a call-back from the module's side.
//
// TLookupResponder is the plain-HTTP lookup service: each request is
// recorded whole and answered "HTTP/1.1 200 OK", an empty line and the
// lines "CallerAddress:<address>" and "CallerPort:<port>", then the
// connection is closed. With Silent set it answers nothing and closes (the
// PC then finds no public address).
//
// The PC's call-back road finds them through its settings: the lookup
// server KESTREL_LOOKUP_SERVER=127.0.0.1:<TLookupResponder::Port()>, the
// listener's address KESTREL_CALLBACK_BIND_ADDRESS=127.0.0.1; the module
// then calls back to 127.0.0.1 and the listening port of the parameters.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sim/link.h"
#include "sim/netserver.h"
#include "sim/network_panel.h"

namespace sim {

class TCallBackModule {
 public:
  TCallBackModule();
  ~TCallBackModule();
  TCallBackModule(const TCallBackModule&) = delete;
  TCallBackModule& operator=(const TCallBackModule&) = delete;

  // Identity, set before CallBack.
  std::array<uint8_t, 4> Serial{0x0A, 0x0B, 0x0C, 0x0D};
  uint8_t Family = 0xA9;
  uint8_t Product = 27;
  std::vector<uint16_t> PIDs{0x0000, 0x0001, 0x0002, 0x0005, 0x0007, 0x0008, 0x0009, 0x000A, 0x000F};
  // The network side behind the identification (log-in user and password
  // are Panel.User and Panel.Password).
  TNetworkPanel Panel;
  // Bytes after the identification that do not start a CorvaneNetwork frame
  // (the PC's channel raw commands): the bytes heard so far go to Raw, which
  // takes the whole requests off the front and gives the reply bytes (unset:
  // such bytes are dropped). Called on the module's thread.
  std::function<Bytes(Bytes& buffer)> Raw;

  // The 37-byte identify frame of this module.
  Bytes IdentifyFrame() const;

  // Connects from `from` ("" any local address) to address:port, again
  // while refused, for at most withinMs; then serves the connection on a
  // thread of its own. False when no connect succeeded.
  bool CallBack(const std::string& address, uint16_t port, const std::string& from, int withinMs);

  // The module tells who it is unasked (a PID 0000 identify reply with
  // this descriptor, TNetworkPanel::MakeDescriptor), sent between the
  // answers of the call-back being served.
  void Announce(const Bytes& descriptor);

  // Every byte the PC sent, in order.
  Bytes Heard();
  // The PIDs of the frames the PC sent, in order.
  std::vector<uint16_t> FramePIDs();
  // The PC's identify commands answered.
  int Identifications();
  // Waits until the PC has closed the call-back (true) or ms passed.
  bool WaitClosed(int ms);
  bool Closed();
  // Ends the call-back (the module hangs up) and its thread.
  void HangUp();

 private:
  void Serve(std::unique_ptr<TSocketLink> link);
  void ServeFrames(TLink& link);
  Bytes AnswerPID0000(const Bytes& body);

  std::mutex FLock;
  std::condition_variable FChanged;
  Bytes FHeard;
  int FIdentifications = 0;
  std::vector<uint16_t> FFramePIDs;
  std::vector<Bytes> FOutbox;  // frames to send unasked
  bool FClosed = false;
  bool FStop = false;
  TSocketLink* FLink = nullptr;
  std::thread FThread;
};

class TLookupResponder {
 public:
  // Answers the PC's public address as address:port.
  TLookupResponder(std::string address, uint16_t port);
  uint16_t Port() const { return FServer.Port(); }
  // The requests as they came.
  std::vector<std::string> Requests();
  std::atomic<bool> Silent{false};

 private:
  void Answer(TSocketLink& link);
  std::string FAddress;
  uint16_t FCallerPort;
  std::mutex FLock;
  std::vector<std::string> FRequests;
  TTcpServer FServer;
};

// True when something holds the TCP port on some local address (a bind of
// every interface to it fails).
bool PortTaken(uint16_t port);

// The call-back request in the bytes a call-back server heard: the first
// whole CorvaneNetwork frame of PID 0000 whose payload is command 0x04, the
// four octets of the address to call in reverse order and the port (16 bits,
// low byte first). False when there is none.
bool FindCallBackRequest(const Bytes& heard, std::string& address, uint16_t& port);


}  // namespace sim
