// The chip catalogue: one class per chip, each a leaf that only sets the
// chip's constants and areas in its constructor, all taken from one table.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "ostrel/firmware/part.h"

namespace ostrel {

// One area a chip class creates.
struct TChipArea {
  uint8_t Kind = 0;  // 0: no area
  const char* Name = "";
  uint32_t Start = 0;
  uint32_t End = 0;  // inclusive
};

// The constants of a chip class. Texts are code page 1252 bytes.
struct TChipSpec {
  std::string_view ClassName;
  std::string_view ParentName;
  uint8_t PartKind = 0;
  uint8_t PartType = 0;
  const char* Number = "";
  const char* Description = "";
  uint32_t StructureAddress = 0;
  uint8_t LittleEndian = 1;
  uint8_t NeedEncryption = 0;
  std::array<TChipArea, 2> Areas{};
  bool InheritsAreas = false;  // the parent chip's areas stay
  bool InFactory = true;       // CreateNewPart creates it from its type and kind
  uint32_t IdCode = 0;         // FPGA only
};

// Chip classes with their parents, parents first. TM29W160 and TSDCardCSK
// (part.h) are declared apart.
#define OSTREL_CHIP_CLASSES(X)                    \
  X(TM30620FCPGP, TProcessor)                     \
  X(TM3062LFGPGP, TProcessor)                     \
  X(TM30626FHPGP, TProcessor)                     \
  X(TM30281FA, TProcessor)                        \
  X(TM30281FC, TProcessor)                        \
  X(THD64F36049, TProcessor)                      \
  X(THD64F36109, TProcessor)                      \
  X(TR5F21142, TProcessor)                        \
  X(TR5F21114, TProcessor)                        \
  X(TR5F211A4SP, TR5F21114)                       \
  X(TR5F211A4SP_RF, TR5F211A4SP)                  \
  X(TR5F21248, TProcessor)                        \
  X(TR5F212AA, TProcessor)                        \
  X(TATmega16, TProcessor)                        \
  X(TATmega32, TProcessor)                        \
  X(TATmega328p, TProcessor)                      \
  X(TMSP430F436, TProcessor)                      \
  X(TR5F64116, TProcessor)                        \
  X(TR5F64114, TProcessor)                        \
  X(TR5F36506, TProcessor)                        \
  X(TR5F3650E, TProcessor)                        \
  X(TR5F3650K, TProcessor)                        \
  X(TR5F3650N, TProcessor)                        \
  X(TR5F3650R, TProcessor)                        \
  X(TR5F3650T, TProcessor)                        \
  X(TSTR912FAX47, TProcessor)                     \
  X(TAT91SAM7X512, TProcessor)                    \
  X(TAT91SAM7SE512, TAT91SAM7X512)                \
  X(TPIC16F1936, TProcessor)                      \
  X(TPIC16LF1936, TProcessor)                     \
  X(TR5F100FCAFP, TProcessor)                     \
  X(TR5F101MLAFB, TProcessor)                     \
  X(TSTM32F205VE, TProcessor)                     \
  X(TSTM32F207, TProcessor)                       \
  X(TSTM32F417, TProcessor)                       \
  X(TSTM32F100R8, TProcessor)                     \
  X(TSTM32F051, TProcessor)                       \
  X(TSTM32F030C8, TProcessor)                     \
  X(TSTM32F030x6_32K, TProcessor)                 \
  X(TSTM32L100R8T6, TProcessor)                   \
  X(TSTM32F302VC_256K, TProcessor)                \
  X(TSTM32F302VD_384K, TProcessor)                \
  X(TTiCC13xx_64K, TProcessor)                    \
  X(TTiCC13xx_128K, TProcessor)                   \
  X(TSTM32F401RE, TProcessor)                     \
  X(TSTM32F401, TProcessor)                       \
  X(TSTM32F411RE, TProcessor)                     \
  X(TLPC2478, TProcessor)                         \
  X(TLPC1788, TProcessor)                         \
  X(TLPC1857, TProcessor)                         \
  X(T24LC16, TSerialE2)                           \
  X(T24LC32, TSerialE2)                           \
  X(T24LC64, TSerialE2)                           \
  X(T24LC128, TSerialE2)                          \
  X(T24LC256, TSerialE2)                          \
  X(T24LC512, TSerialE2)                          \
  X(T24LC1024, TSerialE2)                         \
  X(TNAND128A, TFlashAudio)                       \
  X(TNAND256, TFlash)                             \
  X(TM29F080, TFlash)                             \
  X(TM29W320EB, TFlash)                           \
  X(TAT45DB321, TFlash)                           \
  X(TA3P060, TFPGA)                               \
  X(TS25FL032K, TFlashLanguageCSV)                \
  X(TFlashRFS1, TFlashRFS)

#define OSTREL_DECLARE_CHIP(Name, Parent) \
  class Name : public Parent {            \
   public:                                \
    Name();                               \
  };
OSTREL_CHIP_CLASSES(OSTREL_DECLARE_CHIP)
#undef OSTREL_DECLARE_CHIP

// 2 MB NOR flash whose area depends on the constructor argument: 1 a firmware
// area "DATA", 4 an audio area "Audio", any other value none.
class TM29W160 : public TFlash {
 public:
  explicit TM29W160(uint8_t areaKind = akFirmware);
};

// One chip class of the catalogue.
struct TChipEntry {
  const TChipSpec* Row;
  // A new part of the class (TM29W160 with a firmware area).
  std::unique_ptr<TPart> (*Create)();
  // True when the part is of exactly this class.
  bool (*IsInstance)(const TPart& part);
};

// Every chip class, in the order of the table.
std::span<const TChipEntry> ChipCatalogue();

// The catalogue entry CreateNewPart uses for a part type and kind, or null.
const TChipEntry* FindFactoryChip(uint8_t partType, uint8_t partKind);

}  // namespace ostrel
