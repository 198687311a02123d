// The monitoring receiver and the GPRS communicators: descendants of the
// Internet module that change its identity, parts, accepted bootloader
// versions, waits and format step. A communicator reached over GPRS formats
// in two passes around the host's call-back: the wrapped pass makes the
// module restart, the host waits for the module to call back, then the raw
// pass formats the bootloader.
#pragma once

#include <cstdint>
#include <string>

#include "ostrel/products/ipmodules.h"

namespace ostrel {

class TNKR394 : public TNK730 {
 public:
  TNKR394();
  const char* ClassName() const override { return "TNKR394"; }
  const char* ParentClassName() const override { return "TNK730"; }

  uint8_t StartUpdate() override { return resSuccess; }
  uint8_t Format(int32_t part, int32_t area, int32_t pass) override;

  void BuildFormatFrame(int32_t part, bool rawPass) override;

 protected:
  uint8_t ChooseProgramming(bool rawSerial) override;
  int32_t FinishWaitMs() const override { return 20000; }
  // The receiver format: the medium is closed after the wrapped pass, the
  // erase wait is 2000 ms longer, and the link is made again before the raw pass.
  virtual bool ReceiverRestarts() const { return true; }
  virtual int32_t ReceiverExtraWaitMs() const { return 2000; }
  // Replaces the parts the parent built.
  void SetParts(std::unique_ptr<TPart> processor, uint32_t structureAddress, std::unique_ptr<TPart> eeprom);
  void SetCommunicatorIdentity(uint8_t productCode, const char* name, const char* description);
};

class TVRG730 : public TNKR394 {
 public:
  TVRG730();
  const char* ClassName() const override { return "TVRG730"; }
  const char* ParentClassName() const override { return "TNKR394"; }

 protected:
  int32_t FinishWaitMs() const override { return 10000; }
  bool ReceiverRestarts() const override { return false; }
  int32_t ReceiverExtraWaitMs() const override { return 0; }
  bool ReconnectBeforeValidateFormat() const override { return false; }
};

// The steps the five GPRS communicators share (and TVRG572 off the IP media).
class TGPRSCommunicator : public TVRG730 {
 public:
  enum class TKind { VRG461, VRG617, VRG791 };
  explicit TGPRSCommunicator(TKind kind);
  const char* ClassName() const override { return "TGPRSCommunicator"; }
  const char* ParentClassName() const override { return "TVRG730"; }

  uint8_t Connect() override;
  void GetStageText(int32_t partIndex, int32_t stage, std::string& text) override;
  uint8_t Format(int32_t part, int32_t area, int32_t pass) override;
  uint8_t Disconnect() override;

  // The rate of a baud index for the fast serial format of TVRG791/TVRG834.
  static int32_t FastFormatRate(int32_t baudIndex);

 protected:
  uint8_t ChooseProgramming(bool rawSerial) override;
  void BeforeConnect(TConnection& connection) override;
  void BeforeIdentify(TConnection& connection, bool wrapped) override;
  virtual uint8_t StageProductCode() const { return FProductCode; }
  uint8_t CallBackFormat(int32_t part);
  uint8_t SerialFormat(int32_t part, int32_t area, int32_t pass);
  void FormatDebug(const std::string& tail);

  TKind FKind;
};

class TVRG461 : public TGPRSCommunicator {
 public:
  TVRG461();
  const char* ClassName() const override { return "TVRG461"; }
  const char* ParentClassName() const override { return "TVRG730"; }
};

class TVRG617 : public TGPRSCommunicator {
 public:
  TVRG617();
  const char* ClassName() const override { return "TVRG617"; }
  const char* ParentClassName() const override { return "TVRG730"; }
};

class TVRG617G : public TGPRSCommunicator {
 public:
  TVRG617G();
  const char* ClassName() const override { return "TVRG617G"; }
  const char* ParentClassName() const override { return "TVRG730"; }
};

// TVRG791 and TVRG834: eight embedded-file parts after the processor and the
// EEPROM; updated over the network log-in route except on the serial medium.
class TVRG791 : public TGPRSCommunicator {
 public:
  TVRG791();
  const char* ClassName() const override { return "TVRG791"; }
  const char* ParentClassName() const override { return "TVRG730"; }

  // The names of the embedded-file areas of parts 2 to 9.
  static const char* const kEmbeddedFiles[8];

 protected:
  void AddEmbeddedFileParts();
};

class TVRG834 : public TVRG791 {
 public:
  TVRG834();
  const char* ClassName() const override { return "TVRG834"; }
  const char* ParentClassName() const override { return "TVRG730"; }
};

class TVRG572 : public TVRG461 {
 public:
  TVRG572();
  const char* ClassName() const override { return "TVRG572"; }
  const char* ParentClassName() const override { return "TVRG461"; }

  uint8_t Format(int32_t part, int32_t area, int32_t pass) override;

 protected:
  uint8_t StageProductCode() const override { return 72; }
};

}  // namespace ostrel
