// Panel utility routines: frame checksums (8-bit sum, CRC-8 Dallas/Maxim),
// hexadecimal and number texts, nibbles, record clearing, the serial-number
// panel code and the conversion-file choice between panel models.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "quillon/core/product_table.h"

namespace quillon {

// One step of the CRC-8 of the Dallas/Maxim 1-Wire kind (reflected polynomial
// 0x8C, least significant bit first).
uint8_t Crc8Byte(uint8_t crc, uint8_t data);
// Over bytes 0..count-2: the 8-bit sum (useSum) or the CRC-8 from 0; when count
// is 1 the result is byte 0; 0 for count <= 0.
uint8_t ComputeCheckSum(const uint8_t* bytes, bool useSum, int32_t count);

// The decimal number after twenty zeros, cut to its last `width` characters.
std::string IntToStrZero(int32_t number, int32_t width);
// Sum of the digit values (non-hex characters count 0); for exactly two
// characters the first counts 16 times.
uint8_t HexToByte(std::string_view text);
// Digits 1..4 (1..8) weighted by powers of 16; a missing or non-hex digit counts 0.
uint16_t HexToWord(std::string_view text);
uint32_t HexToDWord(std::string_view text);
// base ** exponent (1 for exponent 0, 0 for a negative exponent).
int64_t IntPower(int64_t base, int32_t exponent);
inline uint8_t HighNibble(uint8_t b) { return uint8_t(b >> 4); }
inline uint8_t LowNibble(uint8_t b) { return uint8_t(b & 0x0F); }
// A 4-character panel ID or code as typed: '0' -> 0xA, blank -> 0; 0 for
// another length.
uint16_t HexCodeToWord(std::string_view text);

// Size of an end-user command record.
inline constexpr size_t EUCommandRecordSize = 40;
// Zeroes a 40-byte end-user command record except bytes 24..31.
void InitEUCommandRecord(uint8_t* record);
// Zeroes the product record part of a descriptor and sets parameter 1 to 19.
void ClearProductDescriptor(TProductDescriptor& descriptor);
void ClearProductDescriptor(TProductRecord& record);

// The 16-bit code that a panel and its bus modules carry, from the panel's
// 6-digit serial number (never 0).
uint16_t SerialNoToPanelCode(int32_t number);

// The conversion file between two panel models; one table serves both
// directions of a pair. "UNDEFINED_CONVERSION.CNV" for pairs without a file.
std::string ConversionFileName(int32_t fromCode, int32_t toCode);
inline constexpr const char* UndefinedConversionFile = "UNDEFINED_CONVERSION.CNV";

// Shown when a conversion file is missing (text "File does not exist: <path>").
// Default: the debug output. Returns the previous handler.
using TWarningBox = std::function<void(const std::string&)>;
TWarningBox SetConversionWarningBox(TWarningBox box);

// Whether a memory image may be converted from `fromCode` to `toCode`; sets
// reverse when the file runs backwards (left alone otherwise). With a base
// folder the file must exist in its "Data" folder.
bool SelectConversionFile(int32_t fromCode, int32_t toCode, const std::string& baseFolder, bool& reverse);

}  // namespace quillon
