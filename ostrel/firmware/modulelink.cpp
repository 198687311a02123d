#include "ostrel/firmware/modulelink.h"

namespace ostrel {

bool ModuleLinkEncrypted(TConnection& link) {
  uint8_t on = link.FParameters.Encrypted;
  link.WithManager([&](TConnectionManager& m) {
    if (TConnection* current = m.GetConnection()) on = current->FParameters.Encrypted;
  });
  return on != 0;
}

uint8_t TModuleLink::RunTask(int32_t task) {
  TJobCall call(*this);
  if (!call.Entered()) return call.Status();
  FTask = task;
  return call.Run();
}

uint8_t TModuleLink::RunExchange(TComBuffer* send, uint8_t exchangeType) {
  TJobCall call(*this);
  if (!call.Entered()) return call.Status();
  FExchangeType2 = exchangeType == 2 ? 1 : 0;
  if (send && send != &FBufferOut) FBufferOut.CopyFromStream(*send);
  FStoredExchange = exchangeType;
  FJob = exchangeType;
  FTask = tkPassThrough;
  return call.Run();
}

uint8_t TModuleLink::RunSetup(const uint8_t* data, int64_t size, uint8_t address, bool useAddress,
                              uint8_t argument) {
  TJobCall call(*this);
  if (!call.Entered()) return call.Status();
  FSetupPayload.assign(1, useAddress ? address : 0);
  if (data && size > 0) FSetupPayload.insert(FSetupPayload.end(), data, data + size);
  FSetupArgument = argument;
  FSetupWanted = useAddress ? 1 : 0;
  FTask = tkPassThroughSetup;
  return call.Run();
}

uint8_t TModuleLink::PassThrough(TComBuffer* data, uint8_t address, bool useAddress) {
  return RunSetup(data ? data->Memory() : nullptr, data ? data->Size() : 0, address, useAddress, 0);
}

uint8_t TModuleLink::PassThroughFrame(bool useAddress, uint8_t address) {
  std::vector<uint8_t> bytes;
  bool scanning = false;
  WithManager([&](TConnectionManager& m) {
    scanning = m.FConnecting != 0;
    bytes = m.FPassThroughBytes;
  });
  if (scanning) return resSuccess;
  return RunSetup(bytes.data(), static_cast<int64_t>(bytes.size()), address, useAddress, useAddress ? 0 : 1);
}

}  // namespace ostrel
