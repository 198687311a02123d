// The touch-screen keypads of the bus family "TOUCH KEYPAD": bus modules with
// a processor and two SD-card parts. Their processor image comes as two areas
// joined before programming; a boot update rebuilds the parts as bootloader
// and application; custom actions read the application version from the
// image into the update container's version block.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "ostrel/products/module.h"

namespace ostrel {

class TTouchKeypad : public TModule {
 public:
  using TProcessorFactory = std::unique_ptr<TPart> (*)();
  TTouchKeypad(uint8_t productCode, const char* name, TProcessorFactory processor, uint32_t versionAddress,
               bool versionReadRaises);
  const char* ClassName() const override { return "TTouchKeypad"; }
  const char* ParentClassName() const override { return "TModule"; }

  uint8_t Connect() override;
  uint8_t Format(int32_t part, int32_t area, int32_t pass) override;
  uint8_t Initialize(int32_t part, int32_t area, int32_t pass) override;
  uint8_t ExitProgramming(int32_t part, int32_t area, int32_t pass) override;
  uint8_t CreatePartList() override;
  // Code 1000 reads the image version unless values[0] (the file slot) is
  // not 0; code 1001 fills the version block of the product's update file
  // (flag in values[0]).
  uint8_t CustomAction(int32_t action, const std::vector<int32_t>& values) override;
  // The same on a given container (nil: none). Result always 2.
  uint8_t CustomAction(int32_t action, TFileCUF* file, uint8_t flag);

  // The programming rate the host asked for, capped at 38400 (0 = automatic
  // stays 0 unless the product's baud index is faster than 38400).
  static uint32_t CappedProgBaudRate(uint32_t requested, int32_t baudIndex);

  uint32_t FVersionAddress;
  TVersion FImageVersion;

 private:
  TProcessorFactory FProcessor;
  bool FVersionReadRaises;
};

#define OSTREL_TOUCH_KEYPAD(Name)                                       \
  class Name : public TTouchKeypad {                                    \
   public:                                                              \
    Name();                                                             \
    const char* ClassName() const override { return #Name; }            \
    const char* ParentClassName() const override { return "TModule"; }  \
  };
OSTREL_TOUCH_KEYPAD(TQD9)
OSTREL_TOUCH_KEYPAD(TQD86)
OSTREL_TOUCH_KEYPAD(TQD31)
OSTREL_TOUCH_KEYPAD(TQD43)
#undef OSTREL_TOUCH_KEYPAD

}  // namespace ostrel
