// libFuzzer target: any bytes given to the frame reader, and through the
// frame stack to the PID 0000 handler (with and without a waiting request),
// give a result code, never a crash; an accepted frame is exactly its LEN.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>

#include "netmoor/core/crc16.h"
#include "netmoor/core/kv_memory_stream.h"
#include "netmoor/stack/frame.h"
#include "netmoor/stack/pid0000.h"
#include "platform/hresult.h"

using namespace netmoor;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 0x20000) return 0;
  TPIDXXXX_Protocol_Config config;
  TPIDXXXX_Frame frame(&config);
  TKvMemoryStream s;
  if (size > 0) s.WriteBuffer(data, static_cast<int32_t>(size));
  if (frame.Process(&s, nullptr) == platform::S_OK) {
    const uint16_t len = static_cast<uint16_t>(data[3] | (data[4] << 8));
    if (len != size || frame.WorkStream().Size() > static_cast<int64_t>(size)) std::abort();
  }
  // The same bytes as the payload of a valid PID 0000 frame, so the reply
  // parser sees them too.
  TKvMemoryStream payload;
  if (size > 0) payload.WriteBuffer(data, static_cast<int32_t>(std::min<size_t>(size, 0xFFF0)));
  frame.CurrentPID = 0x0000;
  if (frame.Prepare(&payload, nullptr) != platform::S_OK) return 0;
  TPIDXXXX_Frame_Stack stack(&config);
  TKvMemoryStream wrapped;
  wrapped.AssignBytes(frame.WorkStream());
  stack.Process(&wrapped, nullptr);
  TKvPID0000_IdentifyMessage identify;
  wrapped.AssignBytes(frame.WorkStream());
  stack.Process(&wrapped, &identify);
  TKvPID0000_PIDListMessage list;
  wrapped.AssignBytes(frame.WorkStream());
  stack.Process(&wrapped, &list);
  // The version-2 reply layout.
  stack.Child(0x0000)->ProtocolVersionMajor = 2;
  wrapped.AssignBytes(frame.WorkStream());
  stack.Process(&wrapped, &identify);
  return 0;
}
