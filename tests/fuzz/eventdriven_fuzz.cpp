// libFuzzer target: any bytes as event-driven frames, through the event-driven
// stack alone or the unified stack (the event-driven stack with the legacy
// handler behind it, as the panel manager builds it). The bytes go through the stack's socket cutter and, whole and with a corrected length and
// checksum, through its Process in each addressing state and with each kind
// of pending request; the addressing handler reads them as a host answer.
// Every path gives a result code, never a crash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "netmoor/core/kv_memory_stream.h"
#include "netmoor/pids/families.h"
#include "netmoor/pids/pid0006.h"
#include "netmoor/pids/pid0011.h"
#include "netmoor/pids/pid0004.h"
#include "netmoor/pids/pid0011_eventdriven.h"
#include "netmoor/pids/pid0011_unified.h"
#include "netmoor/pids/pid002d.h"
#include "netmoor/pids/pid00a5.h"
#include "netmoor/stack/pid0000.h"

using namespace netmoor;

namespace {

std::unique_ptr<TKvCustomMessage> Pending(uint8_t kind) {
  switch (kind % 12) {
    case 0: return std::make_unique<TKvPID0006_RequestAddressAssignmentMessage>();
    case 1: return std::make_unique<TKvPID0006_BroadcastAddressRequestMessage>();
    case 2: return std::make_unique<TKvPID0011_EventDrivenCancelTaskMessage>();
    case 3: return std::make_unique<TKvPID0000_IdentifyMessage>();
    case 4: {
      auto m = std::make_unique<TKvPID0006_RequestAddressAssignmentMessage>();
      m->SetTerminateSession(true);
      return m;
    }
    // The file-transfer and boot-loader children behind the stack.
    case 6: return std::make_unique<TKvPID002D_FileOpenReadCloseStreamMessage>();
    case 7: return std::make_unique<TKvPID002D_FileWriteStreamMessage>();
    case 8: return std::make_unique<TKvPID00A5_RequestBootUpdateMessage>();
    // Legacy panel commands behind the stack.
    case 5: return std::make_unique<TKvPID0004_InitiateConnectionMessage>();
    case 9: return std::make_unique<TKvPID0004_PanelIdentifyMessage>();
    case 10: return std::make_unique<TKvPID0004_TerminateConnectionMessage>();
    case 11: return std::make_unique<TKvPID0004_InstallerLoginMessage>();
    default: return nullptr;
  }
}

// The longest fixed part of a frame: SOF, the protocol's var-word (one byte for
// 0x11), length, checksum, flags, sequence, task and two var-word addresses of
// up to two bytes each.
constexpr size_t kLongestHeader = 1 + 1 + 2 + 2 + 3 + 2 + 2;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 0x10000) return 0;
  static bool registered = [] {
    RegisterMessageFamilies();
    return true;
  }();
  (void)registered;
  const uint8_t selector = size ? data[0] : 0;
  TPIDXXXX_Protocol_Config config;
  config.EncryptionEnabled = (selector & 0x40) != 0;
  // The last byte's low bit picks the stack.
  std::unique_ptr<TPID0011_EventDriven> owned;
  if (size > 0 && (data[size - 1] & 1))
    owned = std::make_unique<TPID0011_EventDriven>(&config);
  else
    owned = std::make_unique<TPID0011_UnifiedLW>(&config);
  TPID0011_EventDriven& stack = *owned;
  stack.Initialize();
  if (selector & 0x80)
    stack.SetOverModem(true);
  else
    stack.SetDirectLink(true);
  if (selector & 0x20) {
    stack.AddressingState = static_cast<uint8_t>(2 + (selector & 0x03) % 3);
    stack.AddressRequest().SetModuleAddressAssignedByHost(static_cast<uint16_t>(selector & 0x1F));
  }
  auto pending = Pending(selector >> 2);
  // A legacy command awaits its answer as the legacy handler built it.
  if (pending && IsMessageOfPIDFamily(pending.get(), 0x0004)) {
    TKvMemoryStream scratch;
    stack.Prepare(&scratch, pending.get());
  }

  // As a socket delivers them, in two reads.
  std::vector<std::unique_ptr<platform::TMemoryStream>> frames;
  for (size_t from : {size_t{0}, size / 2}) {
    platform::TMemoryStream read;
    const size_t to = from == 0 ? size / 2 : size;
    if (to > from) read.WriteBuffer(data + from, static_cast<int32_t>(to - from));
    stack.CutRead(read, frames);
  }
  for (auto& frame : frames) {
    TKvMemoryStream s;
    if (frame->Size() > 0) s.WriteBuffer(frame->Memory(), static_cast<int32_t>(frame->Size()));
    stack.Process(&s, pending.get());
  }

  // The bytes as one frame with the right length and checksum (whatever
  // address forms its bytes give, the header fits).
  if (size >= kLongestHeader && size <= 0xFFFF) {
    TKvMemoryStream s;
    s.WriteBuffer(data, static_cast<int32_t>(size));
    s.Memory()[0] = kEventDrivenSOF;
    s.Memory()[1] = 0x11;
    s.Memory()[2] = static_cast<uint8_t>(size);
    s.Memory()[3] = static_cast<uint8_t>(size >> 8);
    SetEventDrivenChecksum(s);
    if (!CheckEventDrivenFrame(s.Memory(), static_cast<size_t>(s.Size()))) std::abort();
    stack.Process(&s, pending.get());
    TKvMemoryStream again;
    again.AssignBytes(s);
    stack.RenumberPacket(true, &again, pending.get());
    stack.GetWaitBeforeNextPacket(&again, pending.get());
  }

  // The bytes as a host answer of PID 0006.
  TPID0006_Addressing addressing(&config);
  TKvMemoryStream answer;
  if (size > 0) answer.WriteBuffer(data, static_cast<int32_t>(size));
  addressing.Process(&answer, pending.get());
  return 0;
}
