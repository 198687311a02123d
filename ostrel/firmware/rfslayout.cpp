#include "ostrel/firmware/rfslayout.h"

#include <exception>

#include "ostrel/firmware/storedform.h"

namespace ostrel {

bool TGenBINLayout::Load(TFileBase* file) {
  if (file && FVersion1.Load(file) && FVersion2.Load(file)) return true;
  FVersion1.Clear();
  FVersion2.Clear();
  return false;
}

bool TGenBINLayout::Save(TFileBase* file) { return file && FVersion1.Save(file) && FVersion2.Save(file); }

void TGenBINLayout::Assign(const TGenBINLayout& other) {
  FVersion1.Assign(other.FVersion1);
  FVersion2.Assign(other.FVersion2);
}

bool TRFSLayout::Load(TFileBase* file) {
  try {
    if (TGenBINLayout::Load(file) && stored::ReadSizedBlock(file, FImage)) return true;
  } catch (const std::exception&) {
  }
  Clear();
  return false;
}

bool TRFSLayout::Save(TFileBase* file) {
  try {
    return TGenBINLayout::Save(file) && stored::WriteSizedBlock(file, FImage);
  } catch (const std::exception&) {
    return false;
  }
}

void TRFSLayout::Assign(const TRFSLayout& other) {
  if (&other == this) return;
  TGenBINLayout::Assign(other);
  stored::CopyBytes(FImage, other.FImage);
}

void TRFSLayout::Clear() {
  FVersion1.Clear();
  FVersion2.Clear();
  FImage.Clear();
}

}  // namespace ostrel
