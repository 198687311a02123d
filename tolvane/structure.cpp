#include "tolvane/structure.h"

#include <cstdio>

#include "platform/files.h"
#include "tolvane/variants.h"

namespace tolvane {

namespace {

std::string Hex32(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%.8X", value);
  return text;
}

std::string VersionText(const ostrel::TVersion& v) {
  char text[32];
  std::snprintf(text, sizeof text, "%X.%.2X.%.3d", v.Major(), v.Minor(), v.Build());
  return text;
}

}  // namespace

std::string HexByte(uint8_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%.2X", value);
  return text;
}

const char* StructureColumnTitle(int32_t column) {
  switch (column) {
    case scEncryption: return "Encryption";
    case scDevice: return "Device";
    case scSourceName: return "Source file name";
    case scFilePath: return "File path";
    case scUsedFor: return "Part used for";
    default: return "";
  }
}

std::string StructureCellText(const ostrel::TPart& part, int32_t column) {
  switch (column) {
    case scEncryption:
      return part.FEncryption == 1 ? "Original" : part.FEncryption == 2 ? "Extended" : "None";
    case scDevice: return part.FDescription.str();
    case scSourceName: return part.FFileName.empty() ? std::string() : platform::ExtractFileName(part.FFileName);
    case scFilePath: return part.FFileName.empty() ? std::string() : platform::ExtractFilePath(part.FFileName);
    case scUsedFor: return part.Count() > 0 ? part.GetArea(0)->Name.str() : std::string();
    default: return {};
  }
}

std::string StructureHint(const std::string& treeHint, int32_t column, bool overIconStrip) {
  if (!treeHint.empty()) return treeHint;
  if (column == scSourceName && overIconStrip) return "Click the Icon to add a file!";
  return "Double click to add a file!";
}

bool OverIconStrip(int32_t x, int32_t columnLeft) { return columnLeft < x && x < columnLeft + 18; }

TPartLabels PartLabels(const ostrel::TProduct& product, const ostrel::TPart& part) {
  TPartLabels l;
  l.Version = VersionText(part.FStructure.FVersion);
  l.FileProcessorID = HexByte(part.FStructure.FProcessorID);
  l.AppStartAddress = Hex32(part.FStructure.FStartAddress);
  l.AppEndAddress = Hex32(part.FStructure.FEndAddress);
  l.DLLVersion = VersionText(product.FRecordVersion);
  l.ProcessorID = HexByte(part.FPartType);
  l.StructureAddress = Hex32(part.FStructureAddress);
  return l;
}

std::string ProductGroupCaption(const ostrel::TProduct& product) {
  return "Product - " + FamilyName(product.FFamilyCode, product.FProductCode) + " (" + product.FDescription.str() +
         ")";
}

}  // namespace tolvane
