// PID 0009, raw data: reads and writes of memory of the panel or of a device
// on its bus, one chunk a message; PID 0019 is the same enciphered.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "netmoor/core/message_props.h"
#include "netmoor/core/messages.h"
#include "netmoor/pids/family_handler.h"

namespace netmoor {

inline constexpr int32_t kPID0009Header = 13;

class TKvPID0009_Message : public TKvStreamMessage {
  KV_DECLARE_CLASS(TKvPID0009_Message)
  KV_MSG_CTOR_ASSIGN(TKvPID0009_Message)
  KV_MSG_PROPERTY(uint16_t, BusAdd, 0)
  KV_MSG_PROPERTY(uint32_t, StartAdd, 0)
  KV_MSG_PROPERTY(uint16_t, DataLength, 0)
  KV_MSG_PROPERTY(uint32_t, FileSize, 0)
 public:
  ~TKvPID0009_Message() override;
  TKvMemoryStream& ResultSuccess() { return *FResultSuccess; }
  TKvMemoryStream& ResultFailure() { return *FResultFailure; }
  // The reply command that answers this class; -1 for none.
  virtual int32_t Command() const { return -1; }
  std::string GetResultCodeText(int32_t code) const override;
  void ReadData(TKvReader& reader) override;
  void WriteData(TKvWriter& writer) override;

 private:
  std::unique_ptr<TKvMemoryStream> FResultSuccess;
  std::unique_ptr<TKvMemoryStream> FResultFailure;
};

class TKvPID0009_ReadMessage : public TKvPID0009_Message {
  KV_DECLARE_CLASS(TKvPID0009_ReadMessage)
 public:
  int32_t Command() const override { return 0; }
};
class TKvPID0009_ReadDebugMessage : public TKvPID0009_ReadMessage {
  KV_DECLARE_CLASS(TKvPID0009_ReadDebugMessage)
};
class TKvPID0009_WriteMessage : public TKvPID0009_Message {
  KV_DECLARE_CLASS(TKvPID0009_WriteMessage)
 public:
  int32_t Command() const override { return 1; }
};
class TKvPID0009_BroadcastMessage : public TKvPID0009_Message {
  KV_DECLARE_CLASS(TKvPID0009_BroadcastMessage)
 public:
  int32_t Command() const override { return 2; }
};

std::string PID0009ResultCodeToStr(uint32_t code);

class TPID0009_RawData : public TPIDXXXX_Protocol_Crypt {
 public:
  explicit TPID0009_RawData(TPIDXXXX_Protocol_Config* config);
  uint32_t Prepare(TKvMemoryStream* stream, TKvCustomMessage* message) override;
  uint32_t Process(TKvMemoryStream* stream, TKvCustomMessage* message) override;

 protected:
  bool FDumpPlain = true;
};

class TPID0019_RawData_Crypted : public TPIDCryptedHandler<TPID0009_RawData> {
 public:
  explicit TPID0019_RawData_Crypted(TPIDXXXX_Protocol_Config* config)
      : TPIDCryptedHandler(config, 0x0019, "TPID0019_RawData_Crypted") {}
};

// Registers the classes, the family, its code names and the handlers of
// PIDs 0009 and 0019 (once).
void RegisterPID0009Family();

}  // namespace netmoor
