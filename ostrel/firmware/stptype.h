// The FPGA programming data picked out of a STAPL file: the data of the FPGA
// area (kind 6). The STAPL file reader fills it.
#pragma once

#include <cstdint>

#include "ostrel/firmware/blockinfo.h"
#include "ostrel/firmware/bytestream.h"
#include "ostrel/firmware/filebase.h"

namespace ostrel {

// Stored: IDCODE (4), then the boundary-scan pattern, the data stream and the
// lock array, each as its size (4, signed) and, when above 0, its bytes.
class TSTPType {
 public:
  TSTPType();

  // Empties the three streams (FIdCode stays).
  void Clear();
  // FIdCode and copies of the three streams; FBlocks is not copied.
  void Assign(const TSTPType& other);
  // A failed load leaves the streams empty.
  bool Load(TFileBase* file);
  // Notes in FBlocks: entry 0 the position before the IDCODE and the pattern's
  // size, entry 1 the position before the data stream's size and its size,
  // entry 2 the same for the lock array.
  bool Save(TFileBase* file);
  // Entry index of FBlocks; raises the platform's list index error outside 0..2.
  TSDHeaderInfo GetBlockInfo(int32_t index) const;

  TSDHeaderInfoArray FBlocks;
  uint32_t FIdCode = 0;
  TByteStream FBsrPattern;  // size in bits (16, low byte first), then the bytes
  TByteStream FDataStream;
  TByteStream FRLock;
};

}  // namespace ostrel
