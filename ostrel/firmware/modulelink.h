// What the network-module links (IP and GPRS) share: the pass-through set-up
// job, run on the link's worker like its other jobs.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "ostrel/firmware/connection.h"

namespace ostrel {

// The encryption flag of the module links: that of the manager's current
// connection (normally the link itself), else the link's own.
bool ModuleLinkEncrypted(TConnection& link);

class TModuleLink : public TConnection {
 public:
  // Job codes of FTask that every module link has; each link adds its own.
  enum : int32_t { tkNone = 0, tkPassThrough = 6, tkPassThroughSetup = 8 };

  // Stores the set-up (address byte, then the data) and runs it.
  uint8_t PassThrough(TComBuffer* data, uint8_t address, bool useAddress) override;
  // The same with the manager's pass-through bytes; nothing while it scans.
  uint8_t PassThroughFrame(bool useAddress, uint8_t address) override;

  std::atomic<int32_t> FTask{tkNone};
  uint8_t FExchangeType2 = 0;
  uint8_t FStoredExchange = 0;
  // Payload of the following tkPassThroughSetup and the reply byte it wants.
  std::vector<uint8_t> FSetupPayload;
  uint8_t FSetupArgument = 0;
  uint8_t FSetupWanted = 0;

 protected:
  // Runs the job on the worker: its result, or the job slot's status.
  uint8_t RunTask(int32_t task);
  // Stores the exchange (send into FBufferOut) and runs it as tkPassThrough.
  uint8_t RunExchange(TComBuffer* send, uint8_t exchangeType);

 private:
  uint8_t RunSetup(const uint8_t* data, int64_t size, uint8_t address, bool useAddress, uint8_t argument);
};

}  // namespace ostrel
