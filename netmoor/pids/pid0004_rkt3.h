// The RKT3 memory key: a short dialect of the legacy panel protocol. A
// 37-byte connect block (5F 20, zeros, sum) whose answer gives the largest
// write the key takes (bytes 8-9), length-prefixed read (0x51) and write
// (0x61) blocks with an 8-bit sum, and the 5-byte disconnect 70 00 05 05.
// The key's error answer is a 0x7X command with the error code in byte 3.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "netmoor/pids/pid0004_pravik.h"

namespace netmoor {

inline constexpr int32_t kRKT3ConnectSize = 37;
inline constexpr int32_t kRKT3DisconnectSize = 5;

class TPID0004_RKT3 : public TPID0004_Pravik {
 public:
  explicit TPID0004_RKT3(TPIDXXXX_Protocol_Config* config);

  // The key needs no packet filter: its stack has one.
  void Initialize() override;
  uint32_t Prepare(TKvMemoryStream* stream, TKvCustomMessage* message) override;
  uint32_t Process(TKvMemoryStream* stream, TKvCustomMessage* message) override;

  uint16_t MaxWriteSize() const { return fMaxWriteSize; }

 protected:
  uint32_t Process_Error(TKvMemoryStream* packet, TKvCustomMessage* message) override;
  uint32_t Process_TerminateConnection(TKvMemoryStream* packet, TKvCustomMessage* message) override;

  uint32_t Prepare_Connect(TKvCustomMessage* message);
  uint32_t Prepare_RKT3ReadProgramming(TKvCustomMessage* message);
  uint32_t Prepare_RKT3WriteProgramming(TKvCustomMessage* message);
  uint32_t Prepare_Disconnect(TKvCustomMessage* message);
  uint32_t Process_Connect(TKvCustomMessage* message);
  uint32_t Process_RKT3ReadProgramming(TKvCustomMessage* message);
  uint32_t Process_RKT3WriteProgramming(TKvCustomMessage* message);
  uint32_t Process_Disconnect(TKvCustomMessage* message);

 private:
  // Puts the block with its sum into the work stream; the answer awaited.
  uint32_t Send(std::vector<uint8_t> block, int32_t expectedLength, int32_t expectedCommand);

  uint16_t fMaxWriteSize = 0;
};

// The stack the panel manager installs for the memory key: it owns the one
// handler, gives it every message and a legacy packet filter of the stack's
// maximum packet size.
class TPIDXXX_Stack_RKT3 : public TPIDXXXX_Protocol_Stack {
 public:
  explicit TPIDXXX_Stack_RKT3(TPIDXXXX_Protocol_Config* config);
  ~TPIDXXX_Stack_RKT3() override;

  void Initialize() override;
  uint32_t Prepare(TKvMemoryStream* stream, TKvCustomMessage* message) override;
  uint32_t Process(TKvMemoryStream* stream, TKvCustomMessage* message) override;
  TPIDXXXX_Protocol* FindHandler(TKvCustomMessage* message) override;
  uint32_t PrepareStack(TKvMemoryStream* stream, TKvCustomMessage* message) override;
  uint32_t ProcessStack(TKvMemoryStream* stream, TKvCustomMessage* message) override;
  void DoChildMessageAcknowledge(TPIDXXXX_Protocol& child, TKvCustomMessage* message,
                                 TKvMemoryStream* stream) override;

  TPID0004_RKT3& Key() { return *fRKT3; }
  // The PID of the handler that prepared the last command (-1 before any).
  int32_t HandlerType() const { return fHandlerType; }

 private:
  std::unique_ptr<TPID0004_RKT3> fRKT3;
  int32_t fHandlerType = -1;
};

// Registers the memory key's stack type (once).
void RegisterPID0004RKT3Stack();

}  // namespace netmoor
