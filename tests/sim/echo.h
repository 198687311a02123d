// An echo peer on any link: every byte read is written back at once, and
// counted. Runs on its own thread until destroyed or the link closes.
#pragma once

#include <atomic>
#include <mutex>
#include <thread>

#include "sim/link.h"

namespace sim {

class TEchoPeer {
 public:
  explicit TEchoPeer(TLink& link);
  ~TEchoPeer();
  TEchoPeer(const TEchoPeer&) = delete;
  TEchoPeer& operator=(const TEchoPeer&) = delete;

  // Every byte received so far.
  Bytes Received();

 private:
  TLink& FLink;
  std::atomic<bool> FStop{false};
  std::mutex FLock;
  Bytes FReceived;
  std::thread FThread;
};

}  // namespace sim
