#include "tolvane/variants.h"

#include "ostrel/firmware/area.h"
#include "ostrel/products/catalogue.h"
#include "ostrel/products/factories.h"
#include "platform/files.h"
#include "platform/filestream.h"

namespace tolvane {

using namespace ostrel;

// ---- Parts ------------------------------------------------------------------

TSDCardCSKDual::TSDCardCSKDual() {
  FPartType = 2;
  auto mini = CreateArea(akCSK);
  mini->Name = "CSK Mini";
  mini->StartAddress = 0;
  mini->EndAddress = 0;
  Add(std::move(mini));
}

bool TSDCardCSKDual::LoadFromFile(const std::string& fileName) {
  try {
    if (!TSDCardCSK::LoadFromFile(fileName)) return false;
    auto* second = Count() > 1 ? dynamic_cast<TAreaCSK*>(GetArea(1)) : nullptr;
    if (!second) return false;
    second->Image.Clear();
    if (!FFileName2.empty() && platform::FileExists(FFileName2)) second->Image.LoadFromFile(FFileName2);
    second->Image.SetPosition(0);
    second->EndAddress = static_cast<uint32_t>(second->Image.Size() - 1);
    second->Size = static_cast<int32_t>(second->EndAddress - second->StartAddress + 1);
    second->Empty = 0;
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool TSDCardCSKDual::HasSecondImage() const {
  const auto* second = Count() > 1 ? dynamic_cast<const TAreaCSK*>(GetArea(1)) : nullptr;
  return second && second->Size > 0 && second->EndAddress != 0xFFFFFFFFu;
}

TSTM32L031x6_32K::TSTM32L031x6_32K() { FNumber = "STM32L031x6_32K"; }

// ---- Products ---------------------------------------------------------------

namespace {

// Protocol id, then the part list that id builds.
void Rebuild(TProduct& p, uint8_t protocolId) {
  p.FProtocolId = protocolId;
  p.CreatePartList();
  p.MirrorIdentity();
}

void Structure1C10(TProduct& p, std::initializer_list<int32_t> parts) {
  for (int32_t i : parts) p.FParts.GetPart(i)->FStructureAddress = 0x1C10;
}

void EncryptedDual(TProduct& p, uint8_t plainCode) {
  Rebuild(p, 3);
  Structure1C10(p, {1, 2});
  p.FProductIds.Add(std::make_unique<TProductID>(plainCode, 0xA4, TVersion()));
}

void BootDowngrade(TProduct& p) {
  Rebuild(p, 2);
  Structure1C10(p, {0});
}

void KLXBootUpdate(TProduct& p, const char* chip) {
  Rebuild(p, 1);
  p.FParts.GetPart(0)->FDescription = std::string(chip) + " (BootUpdate)";
  p.FParts.GetPart(1)->FDescription = std::string(chip) + " (Application)";
}

// The two CSK parts (1 and 2) become one dual part at 1.
void DualCSK(TProduct& p) {
  p.FParts.Delete(2);
  p.FParts.Delete(1);
  p.FParts.Insert(1, std::make_unique<TSDCardCSKDual>());
}

}  // namespace

TTQ7310BootUpdate::TTQ7310BootUpdate() { Rebuild(*this, 1); }
TTQ7310Encrypt1C10::TTQ7310Encrypt1C10() {
  Rebuild(*this, 255);
  Structure1C10(*this, {1, 2});
}
TTQ7362BootUpdate::TTQ7362BootUpdate() { Rebuild(*this, 1); }
TTQ7362Encrypt1C10::TTQ7362Encrypt1C10() {
  Rebuild(*this, 255);
  Structure1C10(*this, {1, 2});
}
TTQ7362BBootUpdate::TTQ7362BBootUpdate() { Rebuild(*this, 1); }
TTQ7362BEncrypt1C10::TTQ7362BEncrypt1C10() {
  Rebuild(*this, 255);
  Structure1C10(*this, {1, 2});
}
TKLX72BootUpdate::TKLX72BootUpdate() { KLXBootUpdate(*this, "Renesas M16C/62P 128K 100 pins"); }
TKLX538BootUpdate::TKLX538BootUpdate() { KLXBootUpdate(*this, "Renesas M16C/62P 256K 100 pins"); }
TLW9142BootUpdate::TLW9142BootUpdate() { Rebuild(*this, 1); }
TLW3817BootUpdate::TLW3817BootUpdate() { Rebuild(*this, 1); }
TLW5239BootUpdate::TLW5239BootUpdate() { Rebuild(*this, 1); }
TLW9142EncryptedDual::TLW9142EncryptedDual() { EncryptedDual(*this, 30); }
TLW3817EncryptedDual::TLW3817EncryptedDual() { EncryptedDual(*this, 31); }
TLW5239EncryptedDual::TLW5239EncryptedDual() { EncryptedDual(*this, 32); }
TLW9142BootDowngrade::TLW9142BootDowngrade() { BootDowngrade(*this); }
TLW3817BootDowngrade::TLW3817BootDowngrade() { BootDowngrade(*this); }
TLW5239BootDowngrade::TLW5239BootDowngrade() { BootDowngrade(*this); }
TQD9BootUpdate::TQD9BootUpdate() { Rebuild(*this, 1); }
TQD86BootUpdate::TQD86BootUpdate() { Rebuild(*this, 1); }
TQD31BootUpdate::TQD31BootUpdate() { Rebuild(*this, 1); }
TQD43BootUpdate::TQD43BootUpdate() { Rebuild(*this, 1); }
TQD9DualCSK::TQD9DualCSK() { DualCSK(*this); }
TQD86DualCSK::TQD86DualCSK() { DualCSK(*this); }
TQD31DualCSK::TQD31DualCSK() { DualCSK(*this); }
TQD43DualCSK::TQD43DualCSK() { DualCSK(*this); }

TNK374_V3_02_UP::TNK374_V3_02_UP() {
  SetModuleIdentity(*this, {0xA9, "TCP/IP", 9, "TCP/IP Modules", 108, "NK374", "Internet Module"});
  FParts.Clear();
  auto chip = std::make_unique<TSTM32F417>();
  chip->FStructureAddress = 0x0807FFD0;
  FParts.Insert(0, std::move(chip));
  MirrorIdentity();
}

TW74LX_NEWLCD::TW74LX_NEWLCD() {
  SetModuleIdentity(*this, {0xA5, "TARRANT", 2, "Keypads", 116, "W74LX NewLCD",
                            "32-Character Hardwired LCD Keypad Module with built-in RF transceiver"});
  FParts.Clear();
  FParts.Insert(0, std::make_unique<TR5F36506>());
  FParts.Insert(1, std::make_unique<T24LC256>());
  MirrorIdentity();
}

TNF53_Hlv::TNF53_Hlv() {
  SetModuleIdentity(*this, {0xAA, "DETECTOR", 11, "Accessory Modules", 124, "NF53", "PIR Camera 2"});
  FParts.Clear();
  auto chip = std::make_unique<TSTM32F030C8>();
  chip->FStructureAddress = 0x0800FBE0;
  TArea* firmware = chip->GetArea(0);
  firmware->StartAddress = 0x08002400;
  firmware->EndAddress = 0x0800FBFF;
  FParts.Insert(0, std::move(chip));
  MirrorIdentity();
}

TZE246MR_ST::TZE246MR_ST() {
  SetModuleIdentity(*this, {0xA5, "TARRANT", 11, "Accessory Modules", 240, "ZE246MR(ST)", "ZE246MR(ST) Detector"});
  FSerialFormat = 1;
  FParts.Clear();
  FParts.Insert(0, std::make_unique<TSTM32L031x6_32K>());
  MirrorIdentity();
}

// ---- Look-up ----------------------------------------------------------------

namespace {

template <class T>
TProduct* Make() {
  return new T();
}

#define TOLVANE_CLASS(Name) {#Name, &Make<Name>}
const TProductClass kVariants[] = {
    TOLVANE_CLASS(TTQ7310BootUpdate),    TOLVANE_CLASS(TTQ7310Encrypt1C10),   TOLVANE_CLASS(TTQ7362BootUpdate),
    TOLVANE_CLASS(TTQ7362Encrypt1C10),   TOLVANE_CLASS(TTQ7362BBootUpdate),   TOLVANE_CLASS(TTQ7362BEncrypt1C10),
    TOLVANE_CLASS(TKLX72BootUpdate),     TOLVANE_CLASS(TKLX538BootUpdate),    TOLVANE_CLASS(TLW9142BootUpdate),
    TOLVANE_CLASS(TLW3817BootUpdate),    TOLVANE_CLASS(TLW5239BootUpdate),    TOLVANE_CLASS(TLW9142EncryptedDual),
    TOLVANE_CLASS(TLW3817EncryptedDual), TOLVANE_CLASS(TLW5239EncryptedDual), TOLVANE_CLASS(TLW9142BootDowngrade),
    TOLVANE_CLASS(TLW3817BootDowngrade), TOLVANE_CLASS(TLW5239BootDowngrade), TOLVANE_CLASS(TQD9BootUpdate),
    TOLVANE_CLASS(TQD86BootUpdate),      TOLVANE_CLASS(TQD31BootUpdate),      TOLVANE_CLASS(TQD43BootUpdate),
    TOLVANE_CLASS(TQD9DualCSK),          TOLVANE_CLASS(TQD86DualCSK),         TOLVANE_CLASS(TQD31DualCSK),
    TOLVANE_CLASS(TQD43DualCSK),         TOLVANE_CLASS(TNK374_V3_02_UP),      TOLVANE_CLASS(TW74LX_NEWLCD),
    TOLVANE_CLASS(TNF53_Hlv),            TOLVANE_CLASS(TZE246MR_ST),
};

// Catalogue classes the update library never creates by its codes (no row of
// their own), which the converter's list offers.
const TProductClass kUnlisted[] = {
    TOLVANE_CLASS(TLW9142Encrypt1C10),
    TOLVANE_CLASS(TLW3817Encrypt1C10),
    TOLVANE_CLASS(TLW5239Encrypt1C10),
};
#undef TOLVANE_CLASS

}  // namespace

std::span<const TProductClass> VariantClasses() { return kVariants; }

std::unique_ptr<TProduct> CreateProductClass(std::string_view className) {
  for (const TProductClass& c : kVariants)
    if (className == c.ClassName) return std::unique_ptr<TProduct>(c.Create());
  for (const TProductClass& c : kUnlisted)
    if (className == c.ClassName) return std::unique_ptr<TProduct>(c.Create());
  for (const TProductRow& row : ProductRows())
    if (className == row.ClassName) return std::unique_ptr<TProduct>(row.Create());
  return nullptr;
}

std::string FamilyName(uint8_t familyCode, uint8_t productCode) {
  switch (familyCode) {
    case 0x00: return "UNKNOWN";
    case 0xA0: return "CONDOMINIUM";
    case 0xA1: return "HALVARD";
    case 0xA2: return "JOV3";
    case 0xA3: return "ACCESSORIES";
    case 0xA4: return "LUMORA";
    case 0xA5: return "TARRANT";
    case 0xA6: return "ONWARD";
    case 0xA7: return "HLV3";
    case 0xA8: return "JOV4";
    case 0xA9: return "TCP/IP";
    case 0xAA: return "DETECTOR";
    case 0xAB: return "BREVAN";
    case 0xAC: return "AUDIO";
    case 0xAD: return "SOVRA";
    case 0xAE: return productCode == 83 || productCode == 84 ? "LUMORA" : "BREVAN";
    case 0xAF: return "SOVRA Module";
    case 0xB0: return "DEMO";
    case 0xB1: return "CONSOLE";
    default: return "Unknown Familly";
  }
}

std::string CheckPartsForConversion(const TProduct& product) {
  for (int32_t i = 0; i < product.FParts.Count(); ++i) {
    const auto* dual = dynamic_cast<const TSDCardCSKDual*>(product.FParts.GetPart(i));
    if (dual && !dual->HasSecondImage())
      return "Part " + std::to_string(i + 1) + " (" + dual->FDescription.str() +
             ") needs its second CSK file, which is missing or empty.";
  }
  return {};
}

}  // namespace tolvane
