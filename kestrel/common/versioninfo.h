// The reader of a file's version block, shared by Kestrel and Tolvane: the
// seventeen text values and the fixed information's numbers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kestrel {

enum class TFileType {
  ftUnknown,
  ftApplication,
  ftDynamicLinkLibrary,
  ftDeviceDriver,
  ftFont,
  ftVirtualDeviceDriver,
  ftStaticLinkLibrary
};

class TVersionInfo {
 public:
  // Reads the running program's own block.
  TVersionInfo();
  // Empty, reading nothing.
  explicit TVersionInfo(std::nullptr_t) {}
  // Replaces every value by those of the file; a file without a block (or no
  // file) leaves every value empty or zero.
  void LoadFromFile(const std::string& fileName);
  void Clear();

  std::string CompanyName, FileDescription, FileVersion, InternalName, LegalCopyright, LegalTrademarks,
      OrginalFilename, ProductName, ProductVersion, Comments, PrivateBuild, SpecialBuild, InternalVersion,
      ServicePack, Update, Translation, TypeVersion;
  uint32_t Signature = 0;
  uint16_t StructureVersionMajor = 0, StructureVersionMinor = 0;
  uint16_t FileVersionMajor = 0, FileVersionMinor = 0, FileVersionRelease = 0, FileVersionBuild = 0;
  uint16_t ProductVersionMajor = 0, ProductVersionMinor = 0, ProductVersionRelease = 0, ProductVersionBuild = 0;
  TFileType FileType = TFileType::ftUnknown;
};

}  // namespace kestrel
