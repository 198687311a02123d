// The central-station control stack: the PID 002A handler on its own frame,
// which differs from the CorvaneNetwork frame by its start byte 0xDF and by
// taking the payload right after the 7-byte header (SOF, PID, LEN = payload
// + 9, SRL 0, DSL 0), then the CRC-16/MODBUS of everything before it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "netmoor/stack/pid_protocol.h"

namespace netmoor {

inline constexpr uint8_t kCMSFrameSOF = 0xDF;
inline constexpr uint16_t kCMSFramePID = 0x002A;
inline constexpr int32_t kCMSFrameOverhead = 9;
inline constexpr int32_t kCMSFrameHeader = 7;

class TPIDXXX_Stack_CMSControl : public TPIDXXXX_Protocol_Stack {
 public:
  // Takes the PID 002A handler from the handler registry (none when it is not registered).
  explicit TPIDXXX_Stack_CMSControl(TPIDXXXX_Protocol_Config* config);
  ~TPIDXXX_Stack_CMSControl() override;

  // Makes the TKvPID002AChannelFilter.
  void Initialize() override;
  void DoChildMessageAcknowledge(TPIDXXXX_Protocol& child, TKvCustomMessage* message,
                                 TKvMemoryStream* stream) override;
  uint32_t Cancel(TKvCustomMessage* message, int32_t value, bool flag) override;
  uint32_t Prepare(TKvMemoryStream* stream, TKvCustomMessage* message) override;
  uint32_t Process(TKvMemoryStream* stream, TKvCustomMessage* message) override;
  TPIDXXXX_Protocol* FindHandler(TKvCustomMessage* message) override;
  uint32_t PrepareStack(TKvMemoryStream* stream, TKvCustomMessage* message) override;
  uint32_t ProcessStack(TKvMemoryStream* stream, TKvCustomMessage* message) override;
  // Whole frames by their LEN out of socket reads; the start of a frame waits
  // for the next read, bytes in front of a start byte are dropped.
  void CutRead(platform::TMemoryStream& read, std::vector<std::unique_ptr<platform::TMemoryStream>>& packets) override;
  void ResetRead() override { FRead.clear(); }

  // Replaces the PID 002A handler (its events are connected to this stack).
  void SetHandler(std::unique_ptr<TPIDXXXX_Protocol> handler);
  TPIDXXXX_Protocol* Handler() const { return FHandler.get(); }
  // Where the last packet came from when it came through a server socket.
  std::string SourceAddress;
  uint16_t SourcePort = 0;

 private:
  std::unique_ptr<TPIDXXXX_Protocol> FHandler;
  std::vector<uint8_t> FRead;
};

}  // namespace netmoor
