// An update file for a network module's firmware: one part at 0x10000 whose
// first area holds the image, the other areas empty.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "ostrel/firmware/cuf.h"

namespace ostrel::test {

template <class T>
bool WriteModuleUpdateFile(const std::string& path, int32_t size, uint8_t (*byte)(int32_t)) {
  T product;
  TPart* part = product.FParts.GetPart(0);
  part->FSelected = true;
  part->FEncryptionID = 0xA6;
  part->FStructure.FStartAddress = 0x10000;
  part->FStructure.FEndAddress = 0x10000 + uint32_t(size) - 1;
  TArea* area = part->GetArea(0);
  area->SetSize(size);
  for (int32_t i = 0; i < size; ++i) area->SetMemory(i, byte(i));
  area->Empty = 0;
  for (int32_t a = 1; a < part->Count(); ++a) part->GetArea(a)->Empty = 1;
  TFileCUF writer;
  writer.FirmwareVersion.SetValue(4, 5, 6);
  writer.ProductIds.Add(std::make_unique<TProductID>(product.FProductCode, product.FFamilyCode, TVersion(0, 0, 0)));
  return writer.WriteFile(path, product);
}

}  // namespace ostrel::test
