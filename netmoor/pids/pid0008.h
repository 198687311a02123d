// PID 0008, system control: one-shot commands to the panel or a device on
// its bus, each naming its target by a serial number with wildcard digits;
// PID 0018 is the same enciphered.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "netmoor/core/message_props.h"
#include "netmoor/core/messages.h"
#include "netmoor/pids/family_handler.h"

namespace netmoor {

inline constexpr int32_t kPID0008Header = 11;
inline constexpr int32_t kPID0008LCDField = 32;

class TKvPID0008_Message : public TKvActionMessage {
  KV_DECLARE_CLASS(TKvPID0008_Message)
  KV_MSG_CTOR_ASSIGN(TKvPID0008_Message)
  KV_MSG_PROPERTY(uint8_t, SubCommand, 0)
  KV_MSG_PROPERTY(uint8_t, MaskChar, '#')
  KV_MSG_PROPERTY(std::string, SerialNo, {})
  KV_MSG_PROPERTY(uint16_t, StartIndex, 0)
  KV_MSG_PROPERTY(uint32_t, AffectedItem, 0)
 public:
  ~TKvPID0008_Message() override;
  TKvMemoryStream& Errors() { return *FErrors; }
  const TKvMemoryStream& Errors() const { return *FErrors; }
  // The command number of the class; -1 for the bases.
  virtual int32_t Command() const { return -1; }
  std::string GetResultCodeText(int32_t code) const override;

 private:
  std::unique_ptr<TKvMemoryStream> FErrors;
};

class TKvPID0008_TimedMessage : public TKvPID0008_Message {
  KV_DECLARE_CLASS(TKvPID0008_TimedMessage)
  KV_MSG_CTOR_ASSIGN(TKvPID0008_TimedMessage)
  KV_MSG_PROPERTY(uint8_t, Day, 0)
  KV_MSG_PROPERTY(uint8_t, Hour, 0)
  KV_MSG_PROPERTY(uint8_t, Min, 0)
  KV_MSG_PROPERTY(uint8_t, Sec, 0)
};

#define KV_PID0008_COMMAND(Cls, Parent, Number)                  \
  class Cls : public Parent {                                    \
    KV_DECLARE_CLASS(Cls)                                        \
   public:                                                       \
    int32_t Command() const override { return Number; }          \
  };
KV_PID0008_COMMAND(TKvPID0008_AreaMessage, TKvPID0008_Message, 0)
KV_PID0008_COMMAND(TKvPID0008_ZoneMessage, TKvPID0008_Message, 1)
KV_PID0008_COMMAND(TKvPID0008_DoorMessage, TKvPID0008_TimedMessage, 2)
KV_PID0008_COMMAND(TKvPID0008_AuxMessage, TKvPID0008_TimedMessage, 4)
KV_PID0008_COMMAND(TKvPID0008_LocateMessage, TKvPID0008_Message, 6)
KV_PID0008_COMMAND(TKvPID0008_BeepMessage, TKvPID0008_Message, 7)
KV_PID0008_COMMAND(TKvPID0008_ModuleMessage, TKvPID0008_Message, 8)
KV_PID0008_COMMAND(TKvPID0008_TestReportCodeMessage, TKvPID0008_Message, 9)
KV_PID0008_COMMAND(TKvPID0008_InstallerTestMessage, TKvPID0008_Message, 10)
KV_PID0008_COMMAND(TKvPID0008_ForceHangupMessage, TKvPID0008_Message, 13)
KV_PID0008_COMMAND(TKvPID0008_ForceAnswerMessage, TKvPID0008_Message, 14)
KV_PID0008_COMMAND(TKvPID0008_ScanModulesMessage, TKvPID0008_Message, 17)
KV_PID0008_COMMAND(TKvPID0008_SyncMemoryMessage, TKvPID0008_Message, 18)
#undef KV_PID0008_COMMAND

class TKvPID0008_PGMMessage : public TKvPID0008_TimedMessage {
  KV_DECLARE_CLASS(TKvPID0008_PGMMessage)
  KV_MSG_CTOR_ASSIGN(TKvPID0008_PGMMessage)
  KV_MSG_PROPERTY(uint8_t, DimValue, 0)
  KV_MSG_PROPERTY(uint16_t, LinkCode, 0)
 public:
  int32_t Command() const override { return 3; }
};

class TKvPID0008_LCDMessage : public TKvPID0008_Message {
  KV_DECLARE_CLASS(TKvPID0008_LCDMessage)
  KV_MSG_CTOR_ASSIGN(TKvPID0008_LCDMessage)
  KV_MSG_PROPERTY(std::string, LCDMessage, {})
 public:
  int32_t Command() const override { return 5; }
};

class TKvPID0008_TestDTMFHiLoMessage : public TKvPID0008_Message {
  KV_DECLARE_CLASS(TKvPID0008_TestDTMFHiLoMessage)
  KV_MSG_CTOR_ASSIGN(TKvPID0008_TestDTMFHiLoMessage)
  KV_MSG_PROPERTY(uint8_t, LoFreqID, 0)
  KV_MSG_PROPERTY(uint8_t, HiFreqID, 0)
 public:
  int32_t Command() const override { return 11; }
};

class TKvPID0008_TestDTMFUniqueMessage : public TKvPID0008_Message {
  KV_DECLARE_CLASS(TKvPID0008_TestDTMFUniqueMessage)
  KV_MSG_CTOR_ASSIGN(TKvPID0008_TestDTMFUniqueMessage)
  KV_MSG_PROPERTY(uint8_t, FrequencyID, 0)
 public:
  int32_t Command() const override { return 12; }
};

class TKvPID0008_ScenarioMessage : public TKvPID0008_TimedMessage {
  KV_DECLARE_CLASS(TKvPID0008_ScenarioMessage)
  KV_MSG_CTOR_ASSIGN(TKvPID0008_ScenarioMessage)
  KV_MSG_PROPERTY(uint8_t, DimValue, 0)
  KV_MSG_PROPERTY(uint16_t, LinkCode, 0)
 public:
  int32_t Command() const override { return 15; }
};

class TKvPID0008_RebootPanelMessage : public TKvPID0008_Message {
  KV_DECLARE_CLASS(TKvPID0008_RebootPanelMessage)
  KV_MSG_CTOR_ASSIGN(TKvPID0008_RebootPanelMessage)
  KV_MSG_PROPERTY(uint16_t, RestartDelay, 0)
 public:
  int32_t Command() const override { return 16; }
};

class TKvPID0008_BroadcastLabelsMessage : public TKvPID0008_Message {
  KV_DECLARE_CLASS(TKvPID0008_BroadcastLabelsMessage)
  KV_MSG_CTOR_ASSIGN(TKvPID0008_BroadcastLabelsMessage)
  KV_MSG_PROPERTY(uint8_t, LabelType, 255)
 public:
  int32_t Command() const override { return 19; }
};

class TKvPID0008_ForceReceiverRegisterMessage : public TKvPID0008_Message {
  KV_DECLARE_CLASS(TKvPID0008_ForceReceiverRegisterMessage)
  KV_MSG_CTOR_ASSIGN(TKvPID0008_ForceReceiverRegisterMessage)
  KV_MSG_PROPERTY(uint8_t, ReceiverID, 0)
 public:
  int32_t Command() const override { return 20; }
};

std::string PID0008ResultCodeToStr(uint32_t code);

// A serial number of up to 16 hex digits ('#' any digit), right-aligned in 16
// digits filled with '0': 8 bytes (wildcards as 0) and the mask (bit 15 the
// first digit, clear for a wildcard). False for any other character.
bool SerialToMaskedBytes(const std::string& serial, uint8_t bytes[8], uint16_t& mask);

class TPID0008_SystemControl : public TPIDXXXX_Protocol_Crypt {
 public:
  explicit TPID0008_SystemControl(TPIDXXXX_Protocol_Config* config);
  uint32_t Prepare(TKvMemoryStream* stream, TKvCustomMessage* message) override;
  uint32_t Process(TKvMemoryStream* stream, TKvCustomMessage* message) override;

 protected:
  bool FDumpPlain = true;
};

class TPID0018_SystemControl_Crypted : public TPIDCryptedHandler<TPID0008_SystemControl> {
 public:
  explicit TPID0018_SystemControl_Crypted(TPIDXXXX_Protocol_Config* config)
      : TPIDCryptedHandler(config, 0x0018, "TPID0018_SystemControl_Crypted") {}
};

// Registers the classes, the family, its code names and the handlers of
// PIDs 0008 and 0018 (once).
void RegisterPID0008Family();

}  // namespace netmoor
