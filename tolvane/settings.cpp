#include "tolvane/settings.h"

#include <cstdio>

#include "kestrel/common/settingsfolder.h"

namespace tolvane {

namespace {
constexpr const char* kRegistryKey = "\\Tolvane 2.0\\";
}

TSetup::TSetup() {
  const std::string folder = kestrel::GetSettingsFolder();
  if (!folder.empty()) FFileName = folder + "TolvaneSetup.config";
  try {
    FIni = std::make_unique<platform::TMemIniFile>(FFileName);
  } catch (const std::exception&) {
    // An unreadable file gives the defaults; it is not overwritten.
    FFileName.clear();
    FIni = std::make_unique<platform::TMemIniFile>(std::string());
  }
}

std::string TSetup::SectionName(std::string_view modelName, uint8_t familyCode, uint8_t productCode,
                                uint8_t protocolId) {
  char codes[32];
  std::snprintf(codes, sizeof codes, "_0x%.2X_0x%.2X_%.2X", familyCode, productCode, protocolId);
  return std::string(modelName) + codes;
}

std::string TSetup::LoadProduct(ostrel::TProduct& product, const std::string& currentOutput) {
  try {
    const std::string section =
        SectionName(product.FName.str(), product.FFamilyCode, product.FProductCode, product.FProtocolId);
    const int32_t n = FIni->ReadInteger(section, section + "_PartCount", 0);
    for (int32_t i = 0; i < n && i < product.FParts.Count(); ++i) {
      ostrel::TPart* part = product.FParts.GetPart(i);
      const std::string index = std::to_string(i + 1);
      part->FNeedEncryption = FIni->ReadBool(section, section + "_NeedEncryption" + index, false) ? 1 : 0;
      part->FEncryption = static_cast<uint8_t>(FIni->ReadInteger(section, section + "_Encryption" + index, 0));
      part->FFileName = FIni->ReadString(section, section + "_File" + index, "");
    }
    return FIni->ReadString(section, section + "_OutputFile", "");
  } catch (const std::exception&) {
    return currentOutput;
  }
}

void TSetup::SaveProduct(const ostrel::TProduct& product, const std::string& outputName) {
  try {
    const std::string section =
        SectionName(product.FName.str(), product.FFamilyCode, product.FProductCode, product.FProtocolId);
    FIni->WriteInteger(section, section + "_PartCount", product.FParts.Count());
    for (int32_t i = 0; i < product.FParts.Count(); ++i) {
      const ostrel::TPart* part = product.FParts.GetPart(i);
      const std::string index = std::to_string(i + 1);
      FIni->WriteBool(section, section + "_NeedEncryption" + index, part->FNeedEncryption != 0);
      FIni->WriteInteger(section, section + "_Encryption" + index, part->FEncryption);
      FIni->WriteString(section, section + "_File" + index, part->FFileName);
    }
    FIni->WriteString(section, section + "_OutputFile", outputName);
    if (!FFileName.empty()) FIni->UpdateFile();
  } catch (const std::exception&) {
  }
}

void TConfig::Load() {
  try {
    if (FRegistry.OpenKey(kRegistryKey, false)) {
      SourceDir = FRegistry.ReadString("SourceDir");
      OutputDir = FRegistry.ReadString("OutputDir");
      FRegistry.CloseKey();
    } else {
      Clear();
    }
  } catch (const std::exception&) {
  }
}

void TConfig::Save() {
  try {
    if (FRegistry.OpenKey(kRegistryKey, true)) {
      FRegistry.WriteString("SourceDir", SourceDir);
      FRegistry.WriteString("OutputDir", OutputDir);
      FRegistry.CloseKey();
    }
  } catch (const std::exception&) {
  }
}

void TConfig::Clear() {
  SourceDir.clear();
  OutputDir.clear();
}

}  // namespace tolvane
