#include "ostrel/firmware/version.h"

#include <new>

#include "ostrel/firmware/filebase.h"
#include "platform/exception.h"
#include "platform/sysutils.h"

namespace ostrel {

namespace {

int32_t CompareTriples(uint8_t a1, uint8_t a2, uint8_t a3, uint8_t b1, uint8_t b2, uint8_t b3) {
  if (a1 != b1) return a1 > b1 ? 1 : -1;
  if (a2 != b2) return a2 > b2 ? 1 : -1;
  if (a3 != b3) return a3 > b3 ? 1 : -1;
  return 0;
}

}  // namespace

TVersion::TVersion() { BuildTexts(); }

TVersion::TVersion(uint8_t major, uint8_t minor, uint8_t build) { SetValue(major, minor, build); }

void TVersion::Clear() { SetValue(0, 0, 0); }

void TVersion::SetValue(uint8_t major, uint8_t minor, uint8_t build) {
  FMajor = major;
  FMinor = minor;
  FBuild = build;
  BuildTexts();
}

void TVersion::Assign(const TVersion& other) { SetValue(other.FMajor, other.FMinor, other.FBuild); }

void TVersion::BuildTexts() {
  FHexText = platform::Format("%X.%.2X.%.3d", FMajor, FMinor, FBuild);
  FDecimalText = platform::Format("%d.%.2d.%.3d", FMajor, FMinor, FBuild);
}

int32_t TVersion::Compare(const TVersion& other) const {
  return CompareTriples(FMajor, FMinor, FBuild, other.FMajor, other.FMinor, other.FBuild);
}

int32_t TVersion::CompareValue(uint8_t major, uint8_t minor, uint8_t build) const {
  return CompareTriples(FMajor, FMinor, FBuild, major, minor, build);
}

bool TVersion::IsInRange(const TVersion& minimum, const TVersion& maximum) const {
  return IsGreaterOrEqual(minimum) && IsLessOrEqual(maximum);
}

bool TVersion::IsInRangeValue(uint8_t minMajor, uint8_t minMinor, uint8_t minBuild, uint8_t maxMajor,
                              uint8_t maxMinor, uint8_t maxBuild) const {
  return IsGreaterOrEqualValue(minMajor, minMinor, minBuild) && IsLessOrEqualValue(maxMajor, maxMinor, maxBuild);
}

bool TVersion::Load(TFileBase* file) {
  uint8_t major = 0, minor = 0, build = 0;
  if (file && file->ReadByte(major) && file->ReadByte(minor) && file->ReadByte(build)) {
    SetValue(major, minor, build);
    return true;
  }
  Clear();
  return false;
}

bool TVersion::Save(TFileBase* file) const {
  return file && file->WriteByte(FMajor) && file->WriteByte(FMinor) && file->WriteByte(FBuild);
}

int32_t TVersionList::GetCount() const { return FVersions.Count(); }

TVersion* TVersionList::GetVersion(int32_t index) const {
  if (index < 0 || index >= FVersions.Count()) throw platform::Exception("TVersionList.GetVersion error");
  return FVersions.Items(index);
}

int32_t TVersionList::Add(std::unique_ptr<TVersion> version) {
  if (!version) throw platform::Exception("TVersionList.Add error");
  try {
    return FVersions.Add(std::move(version));
  } catch (const std::bad_alloc&) {
    throw platform::Exception("TVersionList.Add error");
  }
}

void TVersionList::Clear() { FVersions.Clear(); }

}  // namespace ostrel
