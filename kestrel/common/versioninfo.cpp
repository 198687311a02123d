#include "kestrel/common/versioninfo.h"

#include <cstdio>
#include <vector>

#include "platform/files.h"
#include "platform/versioninfo.h"

namespace kestrel {

TVersionInfo::TVersionInfo() { LoadFromFile(platform::ProgramPath()); }

void TVersionInfo::Clear() { *this = TVersionInfo(nullptr); }

void TVersionInfo::LoadFromFile(const std::string& fileName) {
  Clear();
  std::vector<uint8_t> block;
  if (!platform::GetFileVersionInfo(fileName, block)) return;
  uint16_t language = 0, codePage = 0;
  if (platform::VerQueryTranslation(block, language, codePage)) {
    char prefix[40];
    std::snprintf(prefix, sizeof prefix, "\\StringFileInfo\\%.4X%.4X\\", language, codePage);
    struct Key {
      const char* Name;
      std::string TVersionInfo::*Field;
    };
    static constexpr Key kKeys[] = {
        {"CompanyName", &TVersionInfo::CompanyName},
        {"FileDescription", &TVersionInfo::FileDescription},
        {"FileVersion", &TVersionInfo::FileVersion},
        {"InternalName", &TVersionInfo::InternalName},
        {"LegalCopyright", &TVersionInfo::LegalCopyright},
        {"LegalTrademarks", &TVersionInfo::LegalTrademarks},
        {"OriginalFilename", &TVersionInfo::OrginalFilename},
        {"ProductName", &TVersionInfo::ProductName},
        {"ProductVersion", &TVersionInfo::ProductVersion},
        {"Comments", &TVersionInfo::Comments},
        {"PrivateBuild", &TVersionInfo::PrivateBuild},
        {"SpecialBuild", &TVersionInfo::SpecialBuild},
        {"InternalVersion", &TVersionInfo::InternalVersion},
        {"ServicePack", &TVersionInfo::ServicePack},
        {"Update", &TVersionInfo::Update},
        {"Translation", &TVersionInfo::Translation},
        {"Type", &TVersionInfo::TypeVersion},
    };
    for (const Key& key : kKeys) {
      std::string value;
      if (platform::VerQueryString(block, std::string(prefix) + key.Name, value)) this->*key.Field = value;
    }
  }
  platform::TFixedFileInfo fixed;
  if (platform::VerQueryFixed(block, fixed)) {
    Signature = fixed.Signature;
    StructureVersionMajor = uint16_t(fixed.StrucVersion >> 16);
    StructureVersionMinor = uint16_t(fixed.StrucVersion);
    FileVersionMajor = uint16_t(fixed.FileVersionMS >> 16);
    FileVersionMinor = uint16_t(fixed.FileVersionMS);
    FileVersionRelease = uint16_t(fixed.FileVersionLS >> 16);
    FileVersionBuild = uint16_t(fixed.FileVersionLS);
    ProductVersionMajor = uint16_t(fixed.ProductVersionMS >> 16);
    ProductVersionMinor = uint16_t(fixed.ProductVersionMS);
    ProductVersionRelease = uint16_t(fixed.ProductVersionLS >> 16);
    ProductVersionBuild = uint16_t(fixed.ProductVersionLS);
    if (fixed.FileType <= 5)
      FileType = static_cast<TFileType>(fixed.FileType);
    else if (fixed.FileType == 7)
      FileType = TFileType::ftStaticLinkLibrary;
  }
}

}  // namespace kestrel
