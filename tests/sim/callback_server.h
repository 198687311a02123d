// The call-back server of the automatic GPRS call-back on loopback: the PC
// connects and, on the CorvaneNetwork link, sends the PID 0000 call-back
// request (a frame of PID 0000 whose payload is 0x04, the four octets of the
// address the module is to call in reverse order, the port as 16 bits low
// byte first). The server records each request (address as dotted text,
// port) and answers 0x04, result byte 0x00 and six bytes 0x00; any other
// frame gets no answer. The PC then closes; Closed counts those closes.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "sim/netserver.h"

namespace sim {

class TCallBackServer {
 public:
  TCallBackServer();
  uint16_t Port() const { return FServer.Port(); }
  // The requests heard, in order.
  std::vector<std::pair<std::string, uint16_t>> Requests();
  // Waits until count requests were heard and as many connections closed
  // by the PC (true) or ms passed.
  bool WaitAnswered(size_t count, int ms);

 private:
  void Serve(TSocketLink& link);

  std::mutex FLock;
  std::condition_variable FChanged;
  std::vector<std::pair<std::string, uint16_t>> FRequests;
  size_t FClosed = 0;
  TTcpServer FServer;
};

}  // namespace sim
