// The pass-through panels of the HALVARD family (and the unified KLX panel
// and the YE572 access-control product): programmed through their
// bootloader, with the pass-through frames, waits and baud switches a panel
// reached through an IP or GPRS module needs.
#pragma once

#include <cstdint>
#include <vector>

#include "ostrel/products/panels.h"

namespace ostrel {

namespace panelframes {
const std::vector<uint8_t>& PartEnter();       // 50 08 00 00 01 00 00 59
const std::vector<uint8_t>& BootloaderEnter();  // A5 05 00 00 AA
}  // namespace panelframes

// The steps of TKLX538 (the reference of the family), with the points where
// TKLX72 and TQP572 differ.
class TKLXPanel : public TPanelPassThrough {
 public:
  const char* ClassName() const override { return "TKLXPanel"; }
  const char* ParentClassName() const override { return "TPanelPassThrough"; }

  uint8_t FillProductInfo(TCommand72& record, TProductInfo& info) override;
  uint8_t Connect() override;
  uint8_t PrepareUpdate() override { return resSuccess; }
  uint8_t StartUpdate() override;
  uint8_t EnterProgramming(int32_t part, int32_t area, int32_t pass) override;
  uint8_t ValidateEnterProgramming(int32_t part, int32_t area, int32_t pass) override;
  uint8_t Format(int32_t part, int32_t area, int32_t pass) override;
  uint8_t ValidateFormat(int32_t part, int32_t area, int32_t pass) override;
  uint8_t Initialize(int32_t part, int32_t area, int32_t pass) override;
  uint8_t Programming(int32_t part, int32_t area, int32_t pass) override;
  uint8_t ValidateProgramming(int32_t part, int32_t area, int32_t pass) override;
  uint8_t ExitProgramming(int32_t part, int32_t area, int32_t pass) override;
  uint8_t FinishUpdate() override;
  uint8_t Disconnect() override;

  // Detection, the boot information of old bootloaders, the bootloader object.
  virtual uint8_t IdentifyPanel();

 protected:
  TKLXPanel() = default;
  // Connect of the descendants that skip the boot-information read: the
  // versions in [1.0.0, upTo] are served as 2.5.0.
  uint8_t ConnectMappingBoot(uint8_t upToMajor, uint8_t upToMinor, uint8_t upToBuild);
  // Joins part 0's two areas (for part 0) and runs this class's Format.
  uint8_t JoinThenFormat(int32_t part, int32_t area, int32_t pass);
  // The erase wait after a successful erase.
  virtual uint8_t EraseWait(int32_t part, int32_t area);
  virtual uint8_t ValidateFormatRate(int32_t part, int32_t area);
  virtual int32_t ExitWaitMs();
  void SetPassThroughIdentity(uint8_t code, const char* name, const char* description);
  void SetBootVersionAndAppVersion(const TVersion& boot);
  bool OldBoot() const { return FBootVersion.IsLessOrEqualValue(1, 3, 0); }
};

class TKLX538 : public TKLXPanel {
 public:
  TKLX538();
  const char* ClassName() const override { return "TKLX538"; }
  const char* ParentClassName() const override { return "TPanelPassThrough"; }
  uint8_t CreatePartList() override;
};

class TKLX538M16C65 : public TKLX538 {
 public:
  TKLX538M16C65();
  const char* ClassName() const override { return "TKLX538M16C65"; }
  const char* ParentClassName() const override { return "TKLX538"; }
  uint8_t FillProductInfo(TCommand72&, TProductInfo&) override { return resSuccess; }
  uint8_t Connect() override { return ConnectMappingBoot(1, 1, 0); }
  uint8_t Format(int32_t part, int32_t area, int32_t pass) override { return JoinThenFormat(part, area, pass); }
  uint8_t CreatePartList() override { return resSuccess; }
};

class TKLX538M16C65_256K : public TKLX538M16C65 {
 public:
  TKLX538M16C65_256K();
  const char* ClassName() const override { return "TKLX538M16C65_256K"; }
  const char* ParentClassName() const override { return "TKLX538M16C65"; }
};

class TKLX538_STM32 : public TKLX538 {
 public:
  TKLX538_STM32();
  const char* ClassName() const override { return "TKLX538_STM32"; }
  const char* ParentClassName() const override { return "TKLX538"; }
  uint8_t FillProductInfo(TCommand72&, TProductInfo&) override { return resSuccess; }
  uint8_t Connect() override { return ConnectMappingBoot(1, 16, 0); }
  uint8_t CreatePartList() override { return resSuccess; }
};

class TUP_KLX : public TKLX538 {
 public:
  TUP_KLX();
  const char* ClassName() const override { return "TUP_KLX"; }
  const char* ParentClassName() const override { return "TKLX538"; }
  uint8_t FillProductInfo(TCommand72&, TProductInfo&) override { return resSuccess; }
  uint8_t Connect() override { return ConnectMappingBoot(1, 16, 0); }
  uint8_t CreatePartList() override { return resSuccess; }
};

class TKLX72 : public TKLXPanel {
 public:
  TKLX72();
  const char* ClassName() const override { return "TKLX72"; }
  const char* ParentClassName() const override { return "TPanelPassThrough"; }
  uint8_t CreatePartList() override;

 protected:
  uint8_t EraseWait(int32_t part, int32_t area) override;
  uint8_t ValidateFormatRate(int32_t part, int32_t area) override;
  int32_t ExitWaitMs() override { return 10000; }
};

class TKLX72M16C65 : public TKLX72 {
 public:
  TKLX72M16C65();
  const char* ClassName() const override { return "TKLX72M16C65"; }
  const char* ParentClassName() const override { return "TKLX72"; }
  uint8_t FillProductInfo(TCommand72&, TProductInfo&) override { return resSuccess; }
  uint8_t Connect() override { return ConnectMappingBoot(1, 1, 0); }
  uint8_t Format(int32_t part, int32_t area, int32_t pass) override { return JoinThenFormat(part, area, pass); }
  uint8_t CreatePartList() override { return resSuccess; }
};

class TQP572 : public TKLXPanel {
 public:
  TQP572();
  const char* ClassName() const override { return "TQP572"; }
  const char* ParentClassName() const override { return "TPanelPassThrough"; }
  uint8_t FillProductInfo(TCommand72&, TProductInfo&) override { return resSuccess; }
  uint8_t Format(int32_t part, int32_t area, int32_t pass) override;
  uint8_t CreatePartList() override;
  // The 2.2.0 protocol for bootloaders 1.0.0 to 2.6.3, none for others.
  uint8_t IdentifyPanel() override;
};

// TKLX57, TKLX72LC and TKLX538Tova: older steps in one table.
enum class TKLXLegacyKind { KLX57, KLX72LC, Tova };

template <class Base>
class TKLXLegacyPanel : public Base {
 public:
  uint8_t FillProductInfo(TCommand72& record, TProductInfo& info) override;
  uint8_t Connect() override;
  uint8_t PrepareUpdate() override { return resSuccess; }
  uint8_t StartUpdate() override;
  uint8_t EnterProgramming(int32_t part, int32_t area, int32_t pass) override;
  uint8_t ValidateEnterProgramming(int32_t, int32_t, int32_t) override { return resSuccess; }
  uint8_t Format(int32_t part, int32_t area, int32_t pass) override;
  uint8_t ValidateFormat(int32_t part, int32_t area, int32_t pass) override;
  uint8_t Initialize(int32_t part, int32_t area, int32_t pass) override;
  uint8_t Programming(int32_t part, int32_t area, int32_t pass) override;
  uint8_t ValidateProgramming(int32_t part, int32_t area, int32_t pass) override;
  uint8_t ExitProgramming(int32_t part, int32_t area, int32_t pass) override;
  uint8_t FinishUpdate() override;
  uint8_t Disconnect() override;
  uint8_t CreatePartList() override { return resSuccess; }

  // The 11-byte erase request to the application, the wait, 9600 baud, the
  // bootloader's Format (its result not looked at) and the closing wait.
  uint8_t EraseRoute(int32_t part, int32_t area, int32_t pass);

 protected:
  explicit TKLXLegacyPanel(TKLXLegacyKind kind) : FKind(kind) {}
  uint8_t Stored(uint8_t result);
  TProgramming& Boot();
  TKLXLegacyKind FKind;
};

class TKLX57 : public TKLXLegacyPanel<TPanel> {
 public:
  TKLX57();
  const char* ClassName() const override { return "TKLX57"; }
  const char* ParentClassName() const override { return "TPanel"; }
};

class TKLX72LC : public TKLXLegacyPanel<TPanelPassThrough> {
 public:
  TKLX72LC();
  const char* ClassName() const override { return "TKLX72LC"; }
  const char* ParentClassName() const override { return "TPanelPassThrough"; }
};

class TKLX538Tova : public TKLXLegacyPanel<TPanelPassThrough> {
 public:
  TKLX538Tova();
  const char* ClassName() const override { return "TKLX538Tova"; }
  const char* ParentClassName() const override { return "TPanelPassThrough"; }
};

}  // namespace ostrel
