// Tarrant keypads, output module, repeater and wireless expansion module, and
// three modules of the HLV range (listen-in, voice dialer, access control):
// direct products whose steps mostly forward to the programming object, with
// per-class waits, check bytes and bootloader rules. The HLV modules read
// their versions with the bootloader request and erase with two fixed bus
// requests of their own. TTQGTK5 is a bus module with an RF processor.
#pragma once

#include <cstdint>

#include "ostrel/products/busmodules.h"
#include "ostrel/products/lcdkeypads.h"
#include "ostrel/products/module.h"

namespace ostrel {

// What sets one class's steps apart.
struct TTarrantSteps {
  enum TConnectKind : uint8_t { ckPlain, ckVersionRule, ckIdentity };
  enum TFormatKind : uint8_t { fkForward, fkWaitErase1000, fkWaitErase2000, fkStore, fkBusErase };
  TConnectKind Connect = ckPlain;
  bool BootInfo = false;           // FillProductInfo reads the boot info (HLV)
  bool SkipsEnter = false;         // StartUpdate and EnterProgramming give 2 (TTQDB2)
  bool ForwardsValidateEnter = false;
  TFormatKind Format = fkForward;
  int16_t CheckByte = -1;          // -1 none; 216 only above protocol 2.05.002
  bool InitializeReports = false;  // OnInitialize before Initialize
  bool InitializeWaits = true;     // the quiet 1000 ms wait
  bool ProgrammingReports = true;  // OnInitialize before Programming, and store
  bool ValidateReports = true;     // OnValidateProgramming before it
  int32_t ValidateWaitMs = 0;
  int32_t ExitWaitMs = 0;
};

class TTarrantDevice : public TDirectProduct {
 public:
  TTarrantDevice(const TTarrantSteps& steps, uint8_t productCode, const char* name, const char* description,
                 uint8_t familyCode, const char* familyName, uint8_t category, const char* categoryName,
                 uint8_t serialFormat);
  const char* ClassName() const override { return "TTarrantDevice"; }
  const char* ParentClassName() const override { return "TProduct"; }

  uint8_t FillProductInfo(TCommand72& record, TProductInfo& info) override;
  uint8_t Connect() override;
  uint8_t PrepareUpdate() override { return resSuccess; }
  uint8_t StartUpdate() override;
  uint8_t EnterProgramming(int32_t part, int32_t area, int32_t pass) override;
  uint8_t ValidateEnterProgramming(int32_t part, int32_t area, int32_t pass) override;
  uint8_t Format(int32_t part, int32_t area, int32_t pass) override;
  uint8_t ValidateFormat(int32_t part, int32_t area, int32_t pass) override {
    return Prog().ValidateFormat(0, part, area, pass);
  }
  uint8_t Initialize(int32_t part, int32_t area, int32_t pass) override;
  uint8_t Programming(int32_t part, int32_t area, int32_t pass) override;
  uint8_t ValidateProgramming(int32_t part, int32_t area, int32_t pass) override;
  uint8_t ExitProgramming(int32_t part, int32_t area, int32_t pass) override;
  uint8_t FinishUpdate() override { return Prog().Finish(); }
  uint8_t Disconnect() override;
  uint8_t CreatePartList() override { return resSuccess; }

  // The two bus requests of the HLV erase (CRC-16 last, low byte first).
  static const uint8_t kEraseOpen[13];
  static const uint8_t kEraseRun[10];
  static constexpr int32_t kEraseAttempts = 10;
  // The bus erase of part p: 2, or the last failure.
  uint8_t BusErase(int32_t part);

  const TTarrantSteps FSteps;
  // HLV modules: byte 8 of the identify answer, kept by the boot-info read.
  uint8_t FAppFlag = 0;

 protected:
  // The bootloader version to program with, from the identify answer (the
  // answer's bytes may be rewritten); 2 or 3.
  virtual uint8_t MakeProgramming(TCommand72& answer);
  // Byte 8 as the boot-info read keeps it: nil for THLVVEB83 (always set).
  virtual bool KeepsAppFlag() const { return true; }
  uint8_t ForwardWait(uint8_t result, int32_t ms, bool report);
};

#define OSTREL_TARRANT(Name)                                             \
  class Name : public TTarrantDevice {                                   \
   public:                                                               \
    Name();                                                              \
    const char* ClassName() const override { return #Name; }             \
    const char* ParentClassName() const override { return "TProduct"; }  \
  };
OSTREL_TARRANT(TTQ74LCD)
OSTREL_TARRANT(TTQ74I)
OSTREL_TARRANT(TTQ74IRF)
OSTREL_TARRANT(TTQ74LED)
OSTREL_TARRANT(TTQ74LRF)
OSTREL_TARRANT(TTQ74WK)
OSTREL_TARRANT(TTQDB2)
OSTREL_TARRANT(TTQVFS6)
OSTREL_TARRANT(THLV2MOQ9)
#undef OSTREL_TARRANT

// The voice dialer: always the 1.02.000 bootloader protocol.
class THLVXO365 : public TTarrantDevice {
 public:
  THLVXO365();
  const char* ClassName() const override { return "THLVXO365"; }
  const char* ParentClassName() const override { return "TProduct"; }

 protected:
  uint8_t MakeProgramming(TCommand72& answer) override;
};

// The access control module: clears identify byte 8 and keeps no flag.
class THLVVEB83 : public TTarrantDevice {
 public:
  THLVVEB83();
  const char* ClassName() const override { return "THLVVEB83"; }
  const char* ParentClassName() const override { return "TProduct"; }
  uint8_t Connect() override;

 protected:
  bool KeepsAppFlag() const override { return false; }
};

// The wireless expansion module: a main and an RF processor on the bus.
class TTQGTK5 : public TModule {
 public:
  TTQGTK5();
  const char* ClassName() const override { return "TTQGTK5"; }
  const char* ParentClassName() const override { return "TModule"; }

  uint8_t FillProductInfo(TCommand72& record, TProductInfo& info) override;
  uint8_t StartUpdate() override;
  uint8_t EnterProgramming(int32_t part, int32_t area, int32_t pass) override;
  uint8_t Format(int32_t part, int32_t area, int32_t pass) override;
  uint8_t Initialize(int32_t part, int32_t area, int32_t pass) override;
  uint8_t ExitProgramming(int32_t part, int32_t area, int32_t pass) override;
  uint8_t CreatePartList() override { return resSuccess; }

  // The RF processor's identify request: 72 01, 34 zero bytes, 73.
  static void BuildRFIdentify(TComBuffer& request);
};

// The proximity reader J673: the J684's constants and steps under its own
// code, name and description.
class THLVJ673_2_00 : public THLVJ684 {
 public:
  THLVJ673_2_00();
  const char* ClassName() const override { return "THLVJ673_2_00"; }
  const char* ParentClassName() const override { return "THLVJ684"; }
};

}  // namespace ostrel
