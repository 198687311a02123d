// The image of an RFS flash with the two versions in its header: the data of
// the RFS area (kind 9). The RFS BIN reader fills it.
#pragma once

#include "ostrel/firmware/bytestream.h"
#include "ostrel/firmware/filebase.h"
#include "ostrel/firmware/version.h"

namespace ostrel {

// Stored: version 1 (3), version 2 (3).
class TGenBINLayout {
 public:
  virtual ~TGenBINLayout() = default;
  virtual bool Load(TFileBase* file);
  virtual bool Save(TFileBase* file);
  void Assign(const TGenBINLayout& other);

  TVersion FVersion1;
  TVersion FVersion2;
};

// Stored: both versions, the image size (4) and the image bytes.
class TRFSLayout : public TGenBINLayout {
 public:
  // A failed load leaves the versions 0 and the image empty.
  bool Load(TFileBase* file) override;
  bool Save(TFileBase* file) override;
  // Both versions and a copy of the image.
  void Assign(const TRFSLayout& other);
  void Clear();

  TByteStream FImage;
};

}  // namespace ostrel
