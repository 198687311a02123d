// Accessory modules of the panel bus whose update is more than the bus
// module's: the hub and bus isolator (a processor and an FPGA) and the
// plug-in voice module (a processor and a 2 MB flash for firmware or audio).
#pragma once

#include <cstdint>

#include "ostrel/products/module.h"

namespace ostrel {

class TXLN9D : public TModule {
 public:
  TXLN9D();
  const char* ClassName() const override { return "TXLN9D"; }
  const char* ParentClassName() const override { return "TModule"; }

  // 9600 for every part.
  int32_t GetBaudRate(const TVersion&, uint8_t, int32_t) override { return 9600; }
  // The hub's identify exchange: the FPGA's version as a second processor entry.
  uint8_t FillProductInfo(TCommand72& record, TProductInfo& info) override;
  uint8_t StartUpdate() override;
  // The FPGA part on the network-protocol connection: every module's FPGA status.
  uint8_t ValidateFormat(int32_t part, int32_t area, int32_t pass) override;
  // A 6000 ms wait after the exit; a hub on its own link identifies itself
  // again after its processor part when it has an FPGA image.
  uint8_t ExitProgramming(int32_t part, int32_t area, int32_t pass) override;
  uint8_t CreatePartList() override { return resSuccess; }
};

class TKELB5 : public TModule {
 public:
  // The voice route: entry 0 reached through the voice module's own link.
  static constexpr uint8_t kVoiceRoute = 2;

  TKELB5();
  const char* ClassName() const override { return "TKELB5"; }
  const char* ParentClassName() const override { return "TModule"; }

  // The audio file parser holds a WAV or BIN file.
  bool HasAudioFile() const;
  // Switches the module and the line to 38400 (mode 1) or 9600 (mode 0) and
  // identifies the module at the new rate (3 when it does not answer).
  uint8_t SetBusSpeed(TConnection* connection, uint8_t mode);

  uint8_t FillProductInfo(TCommand72&, TProductInfo&) override { return resSuccess; }
  // Starts from bootloader 1.1.5.
  uint8_t Connect() override;
  // Part 1, the flash, for the loaded file: a firmware area for an update
  // file, an audio area for a WAV or BIN file.
  uint8_t PrepareUpdate() override;
  void GetStageText(int32_t partIndex, int32_t stage, std::string& text) override;
  uint8_t Format(int32_t part, int32_t area, int32_t pass) override;
  // The speed rule: the voice route switches with its own frame (nothing for
  // an audio file); other routes cap the host's speed at 38400.
  uint8_t Initialize(int32_t part, int32_t area, int32_t pass) override;
  uint8_t Programming(int32_t part, int32_t area, int32_t pass) override;
  uint8_t ValidateProgramming(int32_t part, int32_t area, int32_t pass) override;
  uint8_t ExitProgramming(int32_t part, int32_t area, int32_t pass) override;
  uint8_t FinishUpdate() override;
  uint8_t CreatePartList() override { return resSuccess; }

  int32_t FBusSpeedTimeout = 2000;
};

}  // namespace ostrel
