// What the converter's window shows of a product: the texts of the structure
// tree's cells and hints, and the labels of the focused part.
#pragma once

#include <cstdint>
#include <string>

#include "ostrel/products/product.h"

namespace tolvane {

// Columns of the structure tree.
enum TStructureColumn : int32_t { scEncryption, scDevice, scSourceName, scFilePath, scUsedFor, scColumnCount };

const char* StructureColumnTitle(int32_t column);
// The cell text of a part in a column.
std::string StructureCellText(const ostrel::TPart& part, int32_t column);
// The hint of a cell: the tree's own hint, else "Double click to add a file!",
// or in the source-name column over its icon strip "Click the Icon to add a file!".
std::string StructureHint(const std::string& treeHint, int32_t column, bool overIconStrip);
// True when x lies inside the 18-pixel icon strip at the left of the source-name
// column, whose left edge is columnLeft (the first two columns' widths) minus
// the horizontal scroll offset.
bool OverIconStrip(int32_t x, int32_t columnLeft);

// The labels of one part.
struct TPartLabels {
  std::string Version;           // "%X.%.2X.%.3d" of the structure's firmware version
  std::string FileProcessorID;   // "0x%.2X" of the structure's file device id
  std::string AppStartAddress;   // "0x%.8X"
  std::string AppEndAddress;     // "0x%.8X"
  std::string DLLVersion;        // the product's version
  std::string ProcessorID;       // "0x%.2X" of the part type code
  std::string StructureAddress;  // "0x%.8X"
};
TPartLabels PartLabels(const ostrel::TProduct& product, const ostrel::TPart& part);

// "Product - <family name> (<description>)".
std::string ProductGroupCaption(const ostrel::TProduct& product);
std::string HexByte(uint8_t value);  // "0x%.2X"

}  // namespace tolvane
