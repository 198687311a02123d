// Where the program keeps the product attributes it reads and writes in a
// product-information record. The record's layout is the update library's;
// these accessors name the bytes the program uses, so every reader and writer
// agrees on one place for each attribute.
#pragma once

#include <cstdint>
#include <string>

#include "ostrel/firmware/productinfo.h"

namespace kestrel {

// Bus types and their names.
inline constexpr uint8_t kNoBus = 0;
inline constexpr uint8_t kBusHalvard = 1;
inline constexpr uint8_t kBusAccess = 2;
const char* BusName(uint8_t busType);

// Kind: 1 a module built from its serial number and version, 2 built from its product record.
inline uint8_t& Kind(ostrel::TProductInfo& p) { return p.Kind; }
// The two identification bytes (the file match's version-select bytes).
inline uint8_t& IdentByte1(ostrel::TProductInfo& p) { return p.VariantMajor; }
inline uint8_t& IdentByte2(ostrel::TProductInfo& p) { return p.VariantMinor; }
// Flags filled by the scan or by the library's product information.
inline uint8_t& NeedsPanelLogOn(ostrel::TProductInfo& p) { return p.HostLogin; }
inline uint8_t& LoginType(ostrel::TProductInfo& p) { return p.LoginKind; }
inline uint8_t& NeedsNetworkLogIn(ostrel::TProductInfo& p) { return p.ProductFlag2; }
inline uint8_t& HasInterface(ostrel::TProductInfo& p) { return p.IsPassThrough; }
inline uint8_t& KeepSecondProcessor(ostrel::TProductInfo& p) { return p.ProductFlag1; }
inline uint8_t& OnAccessBus(ostrel::TProductInfo& p) { return p.StatusBits2; }
// The first byte of a bus module record.
inline uint8_t& BusRecordByte(ostrel::TProductInfo& p) { return p.ReplyByte; }
// Module bytes 1 to 5: the record byte, listed by the panel, not registered,
// module status and state bits.
uint8_t& ModuleByte(ostrel::TProductInfo& p, int n);
inline uint8_t& ExtraByte1(ostrel::TProductInfo& p) { return p.Reserved[0]; }
inline uint8_t& ExtraByte2(ostrel::TProductInfo& p) { return p.Reserved[1]; }

// The first processor entry (made when the list is empty).
ostrel::TProcessorInfo& FirstProcessor(ostrel::TProductInfo& p);

// The first processor's firmware version compared as bytes: <0, 0, >0.
int CompareVersion(const ostrel::TProductInfo& p, uint8_t major, uint8_t minor, uint8_t build);

}  // namespace kestrel
