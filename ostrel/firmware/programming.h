// The abstract base of every programming procedure: its step interface in
// the order the update task calls it, the kind of procedure and the
// protocol constants its descendants use.
#pragma once

#include <cstdint>
#include <memory>

#include "ostrel/firmware/version.h"

namespace ostrel {

// TProgramming::FKind values.
enum : uint8_t {
  prkBoot = 0,          // bootloader protocols, audio files, default values
  prkLanguage = 1,      // language texts
  prkLanguageSet = 2,   // language sets
  prkFPGA = 3,          // FPGA images
  prkAudioConsole = 4,  // audio-console layouts
};

class TProgramming {
 public:
  TProgramming();
  virtual ~TProgramming();
  TProgramming(const TProgramming&) = delete;
  TProgramming& operator=(const TProgramming&) = delete;

  virtual const char* ClassName() const { return "TProgramming"; }

  // The steps in slot order; each returns a result byte (2 = success).
  // Steps 1-8 take the product-information entry and the part, area and
  // pass arguments of the product's step.
  virtual uint8_t Prepare() = 0;
  virtual uint8_t EnterProgramming(int32_t info, int32_t part, int32_t area, int32_t pass) = 0;
  virtual uint8_t ValidateEnterProgramming(int32_t info, int32_t part, int32_t area, int32_t pass) = 0;
  virtual uint8_t Format(int32_t info, int32_t part, int32_t area, int32_t pass) = 0;
  virtual uint8_t ValidateFormat(int32_t info, int32_t part, int32_t area, int32_t pass) = 0;
  virtual uint8_t Initialize(int32_t info, int32_t part, int32_t area, int32_t pass) = 0;
  virtual uint8_t Programming(int32_t info, int32_t part, int32_t area, int32_t pass) = 0;
  virtual uint8_t ValidateProgramming(int32_t info, int32_t part, int32_t area, int32_t pass) = 0;
  virtual uint8_t ExitProgramming(int32_t info, int32_t part, int32_t area, int32_t pass) = 0;
  virtual uint8_t Finish() = 0;

  uint8_t FStartByte = 0xA5;
  uint8_t FCommandByte = 0xAB;
  uint8_t FIdentifyCommand = 0x72;
  std::unique_ptr<TVersion> FVersion;
  int32_t FBaudRate = 0;
  uint8_t FKind = prkBoot;
  uint8_t FCheckByte = 0xFF;
};

}  // namespace ostrel
