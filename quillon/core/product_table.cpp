#include "quillon/core/product_table.h"

#include <stdexcept>
#include <vector>

#include "quillon/core/kv_utils.h"

namespace quillon {

namespace {

const char* const kNames[prd::ProductCount] = {
    "Input", "HLV-72 1.30", "Communication Bus", "HLV-358 1.0", "HLV-275", "HLV-453", "HLV-372", "HLV-81",
    "HLV-13", "HLV-43", "Input", "HLV-JF2", "HLV-JF9", "Detector", "Door Contact", "Keyswitch", "Input", "3640",
    "Lumora Keypad", "HLV-72 2.10", "HLV-72ACC 2.20", "HLV-JF6", "HLV-YLD6", "HLV-286", "HLV-358 1.30",
    "HLV-358ACC V1.0", "3640EX", "3691", "3691EX", "4083", "4083EX", "4169", "4169EX", "JOV-OBX6", "JOV-YLD9",
    "3691", "3691EX", "4052", "4052EX", "4107", "4107EX", "HLV-JY6", "Contact", "JOV-WUB7", "HLV-72 3.0",
    "W39 / HTS-W39", "UY58 / HLV2-UY58", "HLV2-VEB6/VEB6P", "HLV-TS57", "HLV2-358AC / R / RB", "HLV2-358 / BL",
    "4107", "4107EX", "3691", "3691EX", "4052", "4052EX", "JF2 / JOV3-JF2", "JOV3-YLD9", "JOV3-YLD6",
    "JOV3-OBX6", "JF9 / JOV3-JF9", "VXN-YBN5", "RA81 / HLV2-81", "RA31 / HLV2-31", "RA13 / HLV2-13",
    "RA43 / HLV2-43", "Communication Bus", "JY6 / HLV2-JY6", "JF6 / HLV2-JF6", "WUB7 / JOV3-WUB7", "HLV2-453",
    "W372 / HLV2-372", "OPH6 / HLV2-OPH", "TQ2971", "HLV2-TOMIR", "HW47 / HW-47", "HLV-519", "HLV2-SIQ2",
    "HLV2-152", "3691EX", "4107EX", "YBN5 / TQ-YBN5", "4107TQ", "HLV2-ZBEND2", "HLV2-EZ2", "MOQ9 / HLV-MOQ9",
    "OBX5 / JOV3-OBX5", "TQ2945", "HLV-KLX57", "TQ7310", "KLX72", "HLV-VEB83", "TQ4857", "TQ4829",
    "W358R / KLX358R", "W358 / KLX358", "HLV2-MQ7", "HLV2-TAV6", "HLV2-FAW6", "HLV2-FAW7", "HLV2-FAW9",
    "HW938 / Zenithor", "Communication Bus", "W74 / TQ74LED", "W74RF / TQ74RF", "KLX538", "TQ7K-RxT",
    "2WYLD / TQ-2WYLD", "VFS6 / TQ-VFS6", "HW823 / Shardwell", "W52 / TQ52LED", "TQ7362", "LW9142", "LW3817",
    "LW5239", "HW38 Antimask", "GTK5 / TQ-GTK5", "JF2 / JOV-JF2", "W74LCD / TQ74LCD", "VEB94 / HLV-VEB94",
    "HLV2-UY46", "BV28", "BV97", "JF2LW / LW-JF2", "W74I / TQ74I", "W718", "VEB63D", "R-Bus", "KELB5", "VRG730",
    "KPM_Door", "YLD9", "XLN9", "MQ2-PF9", "JF74D", "JF37D", "JF2D", "OW374", "VRG461", "W39C",
};

struct TDefaultFile {
  const char* Version;  // "MM.RR.TT"
  const char* File;
  uint8_t Byte;
};

struct TRowValues {
  const char* Version;  // "MM.RR.TT"
  const char* Tag;
  uint32_t Memory, P1, P2, P3;
  uint8_t P4;
  const char* Family;
  uint32_t P5, P6, P7;
  uint8_t P8, P9;
  uint32_t Zones, P10, P11, P12, Memory2;
  const char* DefaultFile;
  std::vector<TDefaultFile> Files;
};

TRowValues Blank() { return {"00.00.00", "XX", 0, 0, 0, 0, 0, "", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, "", {}}; }

// The rows whose values are fixed, and the family values the other panels of
// those families share.
TRowValues Row0() { return {"00.00.00", "XX", 0, 20, 0, 0, 0, "None", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, "", {}}; }
TRowValues Row1() {
  return {"01.30.00", "00", 2048, 0, 4, 4, 1, "HLVI", 1, 2304, 736, 8, 24, 48, 65, 8, 1, 1404, "H072V1R3.dft",
          {{"01.30.00", "H072V1R3.dft", 5}, {"02.10.00", "H072V2R3.dft", 5}, {"03.00.00", "H072V3R0ACC.dft", 5}}};
}
TRowValues Row17() {
  return {"01.23.00", "XX", 2048, 0, 16, 0, 0, "LWC", 1, 1024, 256, 4, 24, 16, 49, 0, 0, 960, "L3640V1.dft",
          {{"01.2x.00", "L3640V1.dft", 0}}};
}
TRowValues Row90() {
  TRowValues r{"01.00.00", "XX", 8192, 0, 2, 0, 1, "TQ7K", 1, 4352, 256, 10, 24, 32, 34, 0, 0, 8192, "TQ7K.DFT", {}};
  const char* versions[] = {"01.00.00", "01.20.00", "01.30.00", "01.40.00", "02.00.00", "02.10.00", "02.20.00", "02.30.00",
                            "03.00.00", "03.10.00", "03.20.00", "03.30.00", "04.00.00", "04.01.00", "04.10.00"};
  static const char* files[] = {"TQ7K.DFT",     "TQ7K_120.DFT", "TQ7K_130.DFT", "TQ7K_140.DFT", "TQ7K_200.DFT",
                                "TQ7K_210.DFT", "TQ7K_220.DFT", "TQ7K_230.DFT", "TQ7K_300.DFT", "TQ7K_310.DFT",
                                "TQ7K_320.DFT", "TQ7K_330.DFT", "TQ7K_400.DFT", "TQ7K_401.DFT", "TQ7K_410.DFT"};
  for (size_t i = 0; i < 15; ++i) r.Files.push_back({versions[i], files[i], 16});
  return r;
}
TRowValues Row106() {
  TRowValues r{"01.00.00", "05", 131072, 0, 8, 0, 1, "HLVII", 1, 40960, 2048, 12, 24, 192, 1000, 32, 3, 131072,
               "KLX_538_120_English.DFT", {}};
  const char* versions[] = {"01.00.00", "01.10.00", "01.20.00", "01.30.00", "01.40.00", "02.00.00", "02.10.00"};
  static const char* files[] = {"KLX_538_100_English.DFT", "KLX_538_110_English.DFT", "KLX_538_120_English.DFT",
                                "KLX_538_130_English.DFT", "KLX_538_140_English.DFT", "KLX_538_200_English.DFT",
                                "KLX_538_210_English.DFT"};
  for (size_t i = 0; i < 7; ++i) r.Files.push_back({versions[i], files[i], 3});
  return r;
}
TRowValues Row128() { return {"00.00.00", "R", 0, 23, 95, 0, 1, "R", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, "", {}}; }

// Panels of a family take the family's values without default files of their own.
TRowValues FamilyValues(const TRowValues& base) {
  TRowValues r = base;
  r.Version = "01.00.00";
  r.DefaultFile = "";
  r.Files.clear();
  return r;
}

TRowValues RowValues(int32_t code) {
  switch (code) {
    case 0: return Row0();
    case 1: return Row1();
    case 17: return Row17();
    case 90: return Row90();
    case 106: return Row106();
    case 128: return Row128();
    default: break;
  }
  switch (ProductCodeToFamily(code)) {
    case TProductType::Halvard_1:
    case TProductType::Halvard_Ts: return FamilyValues(Row1());
    case TProductType::Lumora_1: return FamilyValues(Row17());
    case TProductType::Tarrant_AllInOne:
    case TProductType::TQ_7362:
    case TProductType::LW_9142:
    case TProductType::LW_3817:
    case TProductType::LW_5239:
    case TProductType::BV28:
    case TProductType::BV97: return FamilyValues(Row90());
    case TProductType::Halvard_KLX_72:
    case TProductType::Halvard_KLX_57: return FamilyValues(Row106());
    default: return Blank();
  }
}

void SetVersion(TProductDescriptor& d, size_t majorOff, size_t revOff, size_t thirdOff, std::string_view v) {
  d.SetShort(majorOff, 3, v.substr(0, 2));
  d.SetShort(revOff, 3, v.substr(3, 2));
  d.SetShort(thirdOff, 3, v.substr(6, 2));
}

TProductDescriptor Build(int32_t code) {
  TProductDescriptor d;
  const TRowValues r = RowValues(code);
  d.SetU32(prd::ProductCode, uint32_t(code));
  d.SetShort(prd::Name, 51, kNames[code]);
  SetVersion(d, prd::MajorVersion, prd::Revision, prd::ThirdVersion, r.Version);
  d.SetShort(prd::Tag, 3, r.Tag);
  d.SetU32(prd::MemorySize, r.Memory);
  d.SetU32(prd::Param1, r.P1);
  d.SetU32(prd::Param2, r.P2);
  d.SetU32(prd::Param3, r.P3);
  d.SetU8(prd::Param4, r.P4);
  d.SetShort(prd::BusFamily, 31, r.Family);
  d.SetU32(prd::Param5, r.P5);
  d.SetU32(prd::Param6, r.P6);
  d.SetU32(prd::Param7, r.P7);
  d.SetU8(prd::Param8, r.P8);
  d.SetU8(prd::Param9, r.P9);
  d.SetU32(prd::Zones, r.Zones);
  d.SetU32(prd::Param10, r.P10);
  d.SetU32(prd::Param11, r.P11);
  d.SetU32(prd::Param12, r.P12);
  d.SetU32(prd::SecondMemorySize, r.Memory2);
  d.SetShort(prd::DefaultFile, 51, r.DefaultFile);
  const auto count = uint32_t(r.Files.size());
  d.SetU32(prd::DefaultFileCount, count);
  d.SetU32(prd::LastDefaultFileIndex, count == 0 ? 0 : count - 1);
  for (size_t i = 0; i < r.Files.size(); ++i) {
    SetVersion(d, prd::DefaultFileMajors + 3 * i, prd::DefaultFileRevisions + 3 * i, prd::DefaultFileThirds + 3 * i,
               r.Files[i].Version);
    d.SetShort(prd::DefaultFiles + 51 * i, 51, r.Files[i].File);
    d.SetU8(prd::DefaultFileBytes + i, r.Files[i].Byte);
  }
  return d;
}

const std::vector<TProductDescriptor>& Table() {
  static const std::vector<TProductDescriptor> table = [] {
    std::vector<TProductDescriptor> t;
    t.reserve(prd::ProductCount);
    for (int32_t i = 0; i < prd::ProductCount; ++i) t.push_back(Build(i));
    return t;
  }();
  return table;
}

}  // namespace

TDefaultFileEntry TProductDescriptor::DefaultFileEntry(int32_t i) const {
  if (i < 0 || i >= prd::MaxDefaultFiles) throw std::out_of_range("TProductDescriptor.DefaultFileEntry");
  const auto k = size_t(i);
  TDefaultFileEntry e;
  e.Major = GetShort(prd::DefaultFileMajors + 3 * k, 3);
  e.Revision = GetShort(prd::DefaultFileRevisions + 3 * k, 3);
  e.Third = GetShort(prd::DefaultFileThirds + 3 * k, 3);
  e.FileName = GetShort(prd::DefaultFiles + 51 * k, 51);
  e.Byte = GetU8(prd::DefaultFileBytes + k);
  return e;
}

TProductRecord TProductDescriptor::Record() const {
  TProductRecord r;
  for (size_t i = 0; i < prd::RecordSize; ++i) r.Bytes[i] = Bytes[i];
  return r;
}

void GetProductDescriptor(int32_t index, TProductDescriptor& descriptor) {
  if (index >= 0 && index < prd::ProductCount) {
    descriptor = Table()[size_t(index)];
    return;
  }
  descriptor = TProductDescriptor{};
  ClearProductDescriptor(descriptor);
}

void GetProductInfo(int32_t productCode, uint16_t version, TProductRecord& record) {
  TProductDescriptor d;
  GetProductDescriptor(productCode, d);
  record = d.Record();
  const bool tq = productCode == 90 || (productCode >= 112 && productCode <= 115);
  if (tq && version >= 0x0410) {
    record.SetU32(prd::Param6, 4288);
    record.SetU8(prd::Param8, 13);
  }
  if ((productCode == 91 || productCode == 106) && version >= 0x0220) record.SetU8(prd::Param8, 16);
}

TProductType ProductCodeToFamily(int32_t code) {
  switch (code) {
    case 1: case 19: case 20: case 44: case 77: return TProductType::Halvard_1;
    case 48: return TProductType::Halvard_Ts;
    case 17: case 80: case 81: case 83: return TProductType::Lumora_1;
    case 74: case 88: case 93: case 94: return TProductType::Tarrant_AllInOne;
    case 90: return TProductType::TQ_7310;
    case 91: return TProductType::Halvard_KLX_72;
    case 89: return TProductType::Halvard_KLX_57;
    case 106: return TProductType::Halvard_KLX_538;
    case 112: return TProductType::TQ_7362;
    case 113: return TProductType::LW_9142;
    case 114: return TProductType::LW_3817;
    case 115: return TProductType::LW_5239;
    case 122: return TProductType::BV28;
    case 123: return TProductType::BV97;
    default: break;
  }
  if ((code >= 26 && code <= 32) || (code >= 35 && code <= 40) || (code >= 51 && code <= 56))
    return TProductType::Lumora_1;
  return TProductType::Undefined_1;
}

}  // namespace quillon
