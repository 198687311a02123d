// Three-part firmware versions (major, minor, build) and an owning list of them.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/lists.h"
#include "platform/text.h"

namespace ostrel {

class TFileBase;

// Both texts always describe the three numbers: every change rebuilds them.
// Stored form: three bytes, major, minor, build.
class TVersion {
 public:
  // 0.0.0, both texts "0.00.000".
  TVersion();
  TVersion(uint8_t major, uint8_t minor, uint8_t build);

  uint8_t Major() const { return FMajor; }
  uint8_t Minor() const { return FMinor; }
  uint8_t Build() const { return FBuild; }
  // "%X.%.2X.%.3d": 2.10.5 is "2.0A.005".
  const platform::ShortString& HexText() const { return FHexText; }
  // "%d.%.2d.%.3d": 2.10.5 is "2.10.005".
  const platform::ShortString& DecimalText() const { return FDecimalText; }

  void Clear();
  void SetValue(uint8_t major, uint8_t minor, uint8_t build);
  void Assign(const TVersion& other);

  // 1 when this version is greater, -1 when less, 0 when equal.
  int32_t Compare(const TVersion& other) const;
  int32_t CompareValue(uint8_t major, uint8_t minor, uint8_t build) const;

  bool IsEqual(const TVersion& other) const { return Compare(other) == 0; }
  bool IsDifferent(const TVersion& other) const { return Compare(other) != 0; }
  bool IsLess(const TVersion& other) const { return Compare(other) < 0; }
  bool IsLessOrEqual(const TVersion& other) const { return Compare(other) <= 0; }
  bool IsGreater(const TVersion& other) const { return Compare(other) > 0; }
  bool IsGreaterOrEqual(const TVersion& other) const { return Compare(other) >= 0; }

  bool IsEqualValue(uint8_t major, uint8_t minor, uint8_t build) const {
    return CompareValue(major, minor, build) == 0;
  }
  bool IsDifferentValue(uint8_t major, uint8_t minor, uint8_t build) const {
    return CompareValue(major, minor, build) != 0;
  }
  bool IsLessValue(uint8_t major, uint8_t minor, uint8_t build) const {
    return CompareValue(major, minor, build) < 0;
  }
  bool IsLessOrEqualValue(uint8_t major, uint8_t minor, uint8_t build) const {
    return CompareValue(major, minor, build) <= 0;
  }
  bool IsGreaterValue(uint8_t major, uint8_t minor, uint8_t build) const {
    return CompareValue(major, minor, build) > 0;
  }
  bool IsGreaterOrEqualValue(uint8_t major, uint8_t minor, uint8_t build) const {
    return CompareValue(major, minor, build) >= 0;
  }

  // minimum <= this <= maximum, both ends inclusive.
  bool IsInRange(const TVersion& minimum, const TVersion& maximum) const;
  bool IsInRangeValue(uint8_t minMajor, uint8_t minMinor, uint8_t minBuild, uint8_t maxMajor,
                      uint8_t maxMinor, uint8_t maxBuild) const;

  // Reads the three bytes through the file (they enter its CRC); false when the
  // file is null or a byte is missing, and the version is then cleared.
  bool Load(TFileBase* file);
  // Writes the three bytes; false when the file is null or a write fails.
  bool Save(TFileBase* file) const;

 private:
  void BuildTexts();

  uint8_t FMajor = 0;
  uint8_t FMinor = 0;
  uint8_t FBuild = 0;
  platform::ShortString FHexText;
  platform::ShortString FDecimalText;
};

// An owning list of versions.
class TVersionList {
 public:
  TVersionList() = default;
  TVersionList(const TVersionList&) = delete;
  TVersionList& operator=(const TVersionList&) = delete;

  int32_t GetCount() const;
  // Raises platform::Exception "TVersionList.GetVersion error" outside 0..Count-1.
  TVersion* GetVersion(int32_t index) const;
  // Appends the version (the list owns it) and returns its index; a null
  // version raises "TVersionList.Add error".
  int32_t Add(std::unique_ptr<TVersion> version);
  void Clear();

 private:
  platform::TObjectList<TVersion> FVersions;
};

}  // namespace ostrel
