// libFuzzer target: any reply text given to the configuration task's reply
// check (reading and writing) gives an answer, never a crash.
#include <cstddef>
#include <cstdint>
#include <string>

#include "netmoor/stack/local_tasks.h"

using namespace netmoor;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 0x10000) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  for (bool configure : {false, true}) {
    TKvIPConfigMessage m;
    m.SetConfigure(configure);
    m.SetModMacAddress(size % 2 ? "" : "00-11");
    m.SetModAddress("10.0.0.5");
    TKvIPConfigThread::CheckReply(m, text);
    TKvIPConfigThread::CheckReply(m, "corvaneip!" + text);
    TKvIPConfigThread::CheckReply(m, "corvaneip*mac=00-11&" + text);
  }
  return 0;
}
