#include "ostrel/firmware/chips.h"

#include <exception>
#include <typeinfo>

namespace ostrel {

namespace {

enum TChipId : size_t {
#define OSTREL_CHIP_ID(Name, Parent) ci##Name,
  OSTREL_CHIP_CLASSES(OSTREL_CHIP_ID)
#undef OSTREL_CHIP_ID
  ciTM29W160,
  ciTSDCardCSK,
  ciCount
};

constexpr TChipArea Fw(const char* name, uint32_t start, uint32_t end) { return {akFirmware, name, start, end}; }

constexpr TChipSpec Processor(std::string_view name, uint8_t type, const char* number, const char* description,
                              uint32_t structure, uint8_t littleEndian, TChipArea a0, TChipArea a1 = {}) {
  TChipSpec s;
  s.ClassName = name;
  s.ParentName = "TProcessor";
  s.PartKind = pkProcessor;
  s.PartType = type;
  s.Number = number;
  s.Description = description;
  s.StructureAddress = structure;
  s.LittleEndian = littleEndian;
  s.NeedEncryption = 1;
  s.Areas = {a0, a1};
  return s;
}

// A processor that is another chip class with other constants and its parent's areas.
constexpr TChipSpec Derived(TChipSpec parent, std::string_view name, uint8_t type, const char* number,
                            const char* description, uint32_t structure, uint8_t needEncryption, bool inFactory) {
  TChipSpec s = parent;
  s.ParentName = parent.ClassName;
  s.ClassName = name;
  s.PartType = type;
  s.Number = number;
  s.Description = description;
  s.StructureAddress = structure;
  s.NeedEncryption = needEncryption;
  s.Areas = {};
  s.InheritsAreas = true;
  s.InFactory = inFactory;
  return s;
}

constexpr TChipSpec Memory(std::string_view name, std::string_view parent, uint8_t kind, uint8_t type,
                           const char* number, const char* description, TChipArea a0, TChipArea a1 = {}) {
  TChipSpec s;
  s.ClassName = name;
  s.ParentName = parent;
  s.PartKind = kind;
  s.PartType = type;
  s.Number = number;
  s.Description = description;
  s.Areas = {a0, a1};
  return s;
}

constexpr TChipSpec kR5F21114 = Processor("TR5F21114", 98, "R5F21114", "Renesas R8C/11 16K", 0xDFE0, 1,
                                          Fw("Firmware", 0xC000, 0xFFFF));
constexpr TChipSpec kR5F211A4SP =
    Derived(kR5F21114, "TR5F211A4SP", 100, "R5F211A4SP", "Renesas R8C/1A 16K", 0xFD30, 1, true);
constexpr TChipSpec kAT91SAM7X512 = Processor("TAT91SAM7X512", 195, "AT91SAM7X512", "ARM 512K", 0x17FFE0, 1,
                                              Fw("Firmware", 0x100000, 0x17FFFF));

constexpr TChipSpec WithIdCode(TChipSpec s, uint32_t idCode) {
  s.IdCode = idCode;
  return s;
}

// The catalogue, in the order of TChipId.
constexpr std::array<TChipSpec, ciCount> kChips = {{
    Processor("TM30620FCPGP", 65, "M30620FCPGP", "Renesas M16C/62P 128K 100 pins", 0xFDFE0, 1,
              Fw("Firmware", 0xE0000, 0xFFFFF), Fw("Data", 0xF000, 0xFFFF)),
    Processor("TM3062LFGPGP", 66, "M3062LFGPGP", "Renesas M16C/62P 256K 100 pins", 0xFDFE0, 1,
              Fw("Firmware", 0xC0000, 0xFFFFF), Fw("Data", 0xF000, 0xFFFF)),
    Processor("TM30626FHPGP", 67, "M30626FHPGP", "Renesas M16C/62P 384K 100 pins", 0xFDFE0, 1,
              Fw("Firmware", 0xA0000, 0xFFFFF), Fw("Data", 0xF000, 0xFFFF)),
    Processor("TM30281FA", 82, "M30281FA", "Renesas M16C28 96K 64 pins", 0xFDFE0, 1,
              Fw("Firmware", 0xE8000, 0xFFFFF)),
    Processor("TM30281FC", 86, "M30281FC", "Renesas M16C28 128K 64 pins", 0xF7FE0, 1,
              Fw("Firmware", 0xE0000, 0xFFFFF)),
    Processor("THD64F36049", 113, "HD64F36049", "Renesas H8 96K 80 pins", 0x1800, 0, Fw("Firmware", 0x0, 0x17FFF)),
    Processor("THD64F36109", 114, "HD64F36109", "Renesas H8 128K 80 pins", 0x1880, 0,
              Fw("Firmware", 0x0, 0x17FFFF)),
    Processor("TR5F21142", 99, "R5F21142", "Renesas R8C/14 8K", 0xFD30, 1, Fw("Firmware", 0xE000, 0xFFFF)),
    kR5F21114,
    kR5F211A4SP,
    Derived(kR5F211A4SP, "TR5F211A4SP_RF", 100, "R5F211A4SP", "Renesas R8C/1A 16K RF", 0xFD30, 0, false),
    Processor("TR5F21248", 105, "R5F21248", "Renesas R8C/24 64K", 0x13FEE, 1, Fw("Firmware", 0x4000, 0x13FFF)),
    Processor("TR5F212AA", 106, "R5F212AA", "Renesas R8C/2A 96K", 0x1BFEE, 1, Fw("Firmware", 0x4000, 0x1BFFF)),
    Processor("TATmega16", 128, "ATmega16", "Atmel ATmega16 16K", 0x2FE0, 1, Fw("Firmware", 0x0, 0x3FFF),
              Fw("EEPROM", 0x0, 0x1FF)),
    Processor("TATmega32", 129, "ATmega32", "Atmel ATmega32 32K", 0x6FE0, 1, Fw("Firmware", 0x0, 0x7FFF),
              Fw("EEPROM", 0x0, 0x3FF)),
    Processor("TATmega328p", 131, "ATmega328p", "Atmel ATmega328p 32K", 0x6FE0, 1, Fw("Firmware", 0x0, 0x7FFF),
              Fw("EEPROM", 0x0, 0x3FF)),
    Processor("TMSP430F436", 145, "MSP430F436", "TI MSP430 24K ??? pins", 0xEDE0, 1, Fw("Firmware", 0xA000, 0xFFFF)),
    Processor("TR5F64116", 89, "R5F64116", "Renesas R32C/111 512KB", 0xFFFF7FE0, 1,
              Fw("Firmware", 0xFFF80000, 0xFFFF7FFF), Fw("Firmware2", 0x60000, 0x61FFF)),
    Processor("TR5F64114", 88, "R5F64114", "Renesas R32C/111 256KB", 0xFFFF7FE0, 1,
              Fw("Firmware", 0xFFFC0000, 0xFFFF7FFF), Fw("Firmware2", 0x60000, 0x61FFF)),
    Processor("TR5F36506", 48, "R5F36506NFB", "Renesas M16C/65 128K", 0xFFCE0, 1, Fw("Firmware", 0xE0000, 0xFFFFF),
              Fw("Firmware2", 0xE000, 0xFFFF)),
    Processor("TR5F3650E", 49, "R5F3650ENFB", "Renesas M16C/65 256K", 0xFFCE0, 1, Fw("Firmware", 0xC0000, 0xFFFFF),
              Fw("Firmware2", 0xE000, 0xFFFF)),
    Processor("TR5F3650K", 50, "R5F3650KNFB", "Renesas M16C/65 384K", 0xFFCE0, 1, Fw("Firmware", 0xA0000, 0xFFFFF),
              Fw("Firmware2", 0xE000, 0xFFFF)),
    Processor("TR5F3650N", 51, "R5F3650NNFB", "Renesas M16C/65 512K 47K RAM", 0xFFCE0, 1,
              Fw("Firmware", 0x80000, 0xFFFFF), Fw("Firmware2", 0xE000, 0xFFFF)),
    Processor("TR5F3650R", 52, "R5F3650RNFB", "Renesas M16C/65 640K", 0xFFCE0, 1, Fw("Firmware", 0x60000, 0xFFFFF),
              Fw("Firmware2", 0xE000, 0xFFFF)),
    Processor("TR5F3650T", 53, "R5F3650TNFB", "Renesas M16C/65 768K", 0xFFCE0, 1, Fw("Firmware", 0x40000, 0xFFFFF),
              Fw("Firmware2", 0xE000, 0xFFFF)),
    Processor("TSTR912FAX47", 161, "STR912FAX47", "STR912 2M", 0x1FFFE0, 1, Fw("Firmware", 0x0, 0x1FFFFF)),
    kAT91SAM7X512,
    Derived(kAT91SAM7X512, "TAT91SAM7SE512", 194, "AT91SAM7SE512", "ARM 512K", 0x17FFE0, 1, true),
    Processor("TPIC16F1936", 136, "PIC16F1936", "Microchip PIC16F1936", 0xE00, 1, Fw("Firmware", 0x0, 0x3FFF)),
    Processor("TPIC16LF1936", 137, "PIC16LF1936", "Microchip PIC16LF1936", 0xC00, 1, Fw("Firmware", 0x0, 0x3FFF)),
    Processor("TR5F100FCAFP", 17, "R5F100FCAFP", "Renesas RL78/G13 32K flash 2K", 0x7BE0, 1,
              Fw("Firmware", 0x1C00, 0x7BFF)),
    Processor("TR5F101MLAFB", 25, "R5F101MLAFB", "Renesas RL78/G13 512K flash 2K", 0x7FBE0, 1,
              Fw("Firmware", 0x3400, 0x7FBFF), Fw("Data", 0xF000, 0xFFFF)),
    Processor("TSTM32F205VE", 166, "STM32F205VE", "Cortex M3 STM32F205VE", 0x807FFE0, 1,
              Fw("Firmware", 0x8000000, 0x807FFFF)),
    Processor("TSTM32F207", 163, "STM32F207", "Cortex M3 STM32F207", 0x807FFE0, 1,
              Fw("Firmware", 0x8000000, 0x807FFFF)),
    Processor("TSTM32F417", 164, "STM32F417", "Cortex M4 64KB", 0x807FFE0, 1, Fw("Firmware", 0x8010000, 0x807FFFF)),
    Processor("TSTM32F100R8", 162, "STM32F100R8", "ST STM32F100xB 128KB", 0x801FFE0, 1,
              Fw("Firmware", 0x8000000, 0x801FFFF)),
    Processor("TSTM32F051", 165, "STM32F051", "Spansion Cortex M0 64KB", 0x8002000, 1,
              Fw("Firmware", 0x8000000, 0x800FFFF)),
    Processor("TSTM32F030C8", 167, "STM32F030C8", "ARM Cortex-M0 64KB", 0x800FFE0, 1,
              Fw("Firmware", 0x8002000, 0x800FFFF)),
    Processor("TSTM32F030x6_32K", 171, "STM32F030x6_32K", " ARM-based 32-bit MCU 32KB", 0x8007FE0, 1,
              Fw("Firmware", 0x8001C00, 0x8007FFF)),
    Processor("TSTM32L100R8T6", 168, "STM32L100R8T6", "ARM Cortex-M3 64KB Flash", 0x800FFE0, 1,
              Fw("Firmware", 0x8002000, 0x800FFFF)),
    Processor("TSTM32F302VC_256K", 170, "STM32F302VC", "Cortex M4 32-bits STM32F302VC_256K", 0x803FFE0, 1,
              Fw("Firmware", 0x8002000, 0x803FFFF)),
    Processor("TSTM32F302VD_384K", 175, "STM32F302VD", "Cortex M4 32-bits STM32F302VD_384K", 0x805FFE0, 1,
              Fw("Firmware", 0x8002000, 0x805FFFF)),
    Processor("TTiCC13xx_64K", 153, "TiCC13xx_64K", "TI CC13xx 64K", 0xEFE0, 1, Fw("Firmware", 0x0, 0xEFFF)),
    Processor("TTiCC13xx_128K", 154, "TiCC13xx_128K", "TI CC13xx 128K", 0x1EFE0, 1, Fw("Firmware", 0x0, 0x1EFFF)),
    Processor("TSTM32F401RE", 174, "STM32F401RE", "Cortex M4", 0x807FFE0, 1, Fw("Firmware", 0x8004000, 0x807FFFF)),
    Processor("TSTM32F401", 210, "STM32F401", "Cortex\xAE-M4 core, 84 MHz", 0x805FFE0, 1,
              Fw("Firmware", 0x8004000, 0x805FFFF)),
    Processor("TSTM32F411RE", 173, "STM32F411RE", "Cortex M4", 0x807FFE0, 1, Fw("Firmware", 0x8004000, 0x807FFFF)),
    Processor("TLPC2478", 32, "LPC2478", "ARM7TDMI-S 512kB Flash 98kB RAM 72MHz Main Clock", 0x7DFE0, 1,
              Fw("Firmware", 0x7000, 0x7FFFF)),
    Processor("TLPC1788", 33, "LPC1788", "ARM Cortex-M3 512kB Flash 96kB SRAM", 0x7FFE0, 1,
              Fw("Firmware", 0x7000, 0x7FFFF)),
    // The same number text as TLPC1788.
    Processor("TLPC1857", 34, "LPC1788", "ARM Cortex-M3 1MB Flash 136kB SRAM", 0x1B07FFE0, 1,
              Fw("Firmware", 0x1A008000, 0x1B07FFDB)),
    Memory("T24LC16", "TSerialE2", pkSerialE2, 1, "24LC16", "24LC16 2Kbyte 8 pins", {akLanguage, "", 0x0, 0x7FF}),
    Memory("T24LC32", "TSerialE2", pkSerialE2, 5, "24LC32", "24LC32 4Kbyte 8 pins", {akLanguage, "", 0x0, 0xFFF}),
    Memory("T24LC64", "TSerialE2", pkSerialE2, 4, "24LC64", "24LC64 8Kbyte 8 pins", {akLanguage, "", 0x0, 0x1FFF}),
    Memory("T24LC128", "TSerialE2", pkSerialE2, 6, "24LC128", "24LC128 16Kbyte 8 pins",
           {akLanguage, "", 0x0, 0x3FFF}),
    Memory("T24LC256", "TSerialE2", pkSerialE2, 2, "24LC256", "24LC256 32Kbyte 8 pins",
           {akLanguage, "", 0x0, 0x7FFF}),
    Memory("T24LC512", "TSerialE2", pkSerialE2, 3, "24LC512", "24LC512 64Kbyte 8 pins",
           {akLanguage, "", 0x0, 0xFFFF}),
    Memory("T24LC1024", "TSerialE2", pkSerialE2, 7, "24LC1024", "24LC1024 128Kbyte 8 pins",
           {akLanguage, "", 0x0, 0x1FFFF}),
    Memory("TNAND128A", "TFlashAudio", pkFlash, 6, "NAND128A", "16MB NAND Flash Memory", Fw("Data", 0x0, 0x107FFFF)),
    Memory("TNAND256", "TFlash", pkFlash, 1, "NAND256W", "32MB NAND Flash Memory", Fw("Data", 0x0, 0x20FFFFF)),
    Memory("TM29F080", "TFlash", pkFlash, 3, "M29F080", "1MB NOR Flash Memory", {akLanguageSet, "Data", 0x0, 0xFFFFF}),
    Memory("TM29W320EB", "TFlash", pkFlash, 4, "M29W320EB", "4MB NOR Flash Memory", Fw("Firmware", 0x0, 0x3FFFFF)),
    Memory("TAT45DB321", "TFlash", pkFlash, 5, "AT45DB321", "4MB NOR Flash Memory",
           {akLanguageSet, "Data", 0x0, 0x3FFFFF}),
    WithIdCode(Memory("TA3P060", "TFPGA", pkFPGA, 1, "A3P060", "ProASIC3 Flash FPGA", {akFPGA, "", 0x0, 0x0}),
               0x039121CF),
    Memory("TS25FL032K", "TFlashLanguageCSV", pkFlash, 138, "S25FL032K", "S25FL032K 8MB",
           {akLanguage, "Data", 0x0, 0x1FFFFF}),
    Memory("TFlashRFS1", "TFlashRFS", pkFlash, 240, "FLASHRFS1", "RFS Flash Memory",
           {akRFS, "RFSData", 0x0, 0xFFFFFFFF}),
    // The constructor keeps the one area of the kind it is given.
    Memory("TM29W160", "TFlash", pkFlash, 2, "M29W160", "2MB NOR Flash Memory", Fw("DATA", 0x0, 0x1FFFFF),
           {akAudio, "Audio", 0x0, 0x1FFFFF}),
    Memory("TSDCardCSK", "TSDCard", pkSDCard, 1, "SDCard", "SDCard for CSK", {akCSK, "CSK", 0x0, 0x0}),
}};

#define OSTREL_CHECK_CHIP(Name, Parent) \
  static_assert(kChips[ci##Name].ClassName == #Name && kChips[ci##Name].ParentName == #Parent);
OSTREL_CHIP_CLASSES(OSTREL_CHECK_CHIP)
OSTREL_CHECK_CHIP(TM29W160, TFlash)
OSTREL_CHECK_CHIP(TSDCardCSK, TSDCard)
#undef OSTREL_CHECK_CHIP

// Sets the chip's constants and, unless it keeps its parent's, builds its
// areas (only those of areaKind when it is not -1). An exception while the
// areas are built leaves the part without areas.
void ApplyChip(TPart& part, const TChipSpec& row, int areaKind = -1) {
  part.FPartType = row.PartType;
  if (row.PartKind == pkProcessor) {
    part.FStructureAddress = row.StructureAddress;
    part.FLittleEndian = row.LittleEndian;
  }
  part.FNumber = row.Number;
  part.FDescription = row.Description;
  part.FNeedEncryption = row.NeedEncryption;
  if (auto* fpga = dynamic_cast<TFPGA*>(&part)) fpga->FIdCode = row.IdCode;
  if (row.InheritsAreas) return;
  try {
    for (const TChipArea& a : row.Areas) {
      if (a.Kind == 0 || (areaKind >= 0 && a.Kind != areaKind)) continue;
      std::unique_ptr<TArea> area = CreateArea(a.Kind);
      if (!area) throw platform::Exception("TAreaList addition error");
      area->Name = a.Name;
      area->StartAddress = a.Start;
      area->EndAddress = a.End;
      part.Add(std::move(area));
    }
  } catch (const std::exception&) {
    part.Clear();
  }
}

template <class T>
std::unique_ptr<TPart> Make() {
  return std::make_unique<T>();
}

template <class T>
bool Is(const TPart& part) {
  return typeid(part) == typeid(T);
}

#define OSTREL_CHIP_ENTRY(Name, Parent) {&kChips[ci##Name], &Make<Name>, &Is<Name>},
const TChipEntry kCatalogue[] = {
    OSTREL_CHIP_CLASSES(OSTREL_CHIP_ENTRY)
    OSTREL_CHIP_ENTRY(TM29W160, TFlash)
    OSTREL_CHIP_ENTRY(TSDCardCSK, TSDCard)};
#undef OSTREL_CHIP_ENTRY

static_assert(std::size(kCatalogue) == ciCount);

}  // namespace

#define OSTREL_DEFINE_CHIP(Name, Parent) \
  Name::Name() { ApplyChip(*this, kChips[ci##Name]); }
OSTREL_CHIP_CLASSES(OSTREL_DEFINE_CHIP)
#undef OSTREL_DEFINE_CHIP

TM29W160::TM29W160(uint8_t areaKind) { ApplyChip(*this, kChips[ciTM29W160], areaKind); }

TSDCardCSK::TSDCardCSK() {
  FFileFilter = "(*.CSK)|*.CSK; |(*.CSK)|*.CSK|(*.*)|*.*";
  ApplyChip(*this, kChips[ciTSDCardCSK]);
}

std::span<const TChipEntry> ChipCatalogue() { return kCatalogue; }

const TChipEntry* FindFactoryChip(uint8_t partType, uint8_t partKind) {
  for (const TChipEntry& entry : kCatalogue)
    if (entry.Row->InFactory && entry.Row->PartType == partType && entry.Row->PartKind == partKind) return &entry;
  return nullptr;
}

std::unique_ptr<TPart> CreateNewPart(uint8_t partType, uint8_t partKind) {
  const TChipEntry* entry = FindFactoryChip(partType, partKind);
  if (!entry) return nullptr;
  try {
    return entry->Create();
  } catch (const std::exception&) {
    return nullptr;
  }
}

}  // namespace ostrel
