#include "ostrel/firmware/stptype.h"

#include <exception>

#include "ostrel/firmware/storedform.h"
#include "platform/lists.h"

namespace ostrel {

namespace {

bool LoadOptionalBlock(TFileBase* file, TByteStream& data) {
  int32_t size = 0;
  if (!file->ReadInteger(size)) return false;
  if (size <= 0) {
    data.Clear();
    return true;
  }
  return stored::ReadBlock(file, data, size);
}

bool SaveOptionalBlock(TFileBase* file, TByteStream& data, TSDHeaderInfo* block) {
  const int32_t size = stored::StoredSize(data);
  if (block) *block = {static_cast<int32_t>(file->GetPosition()), size};
  return file->WriteInteger(size) && stored::WriteBlock(file, data, size);
}

}  // namespace

TSTPType::TSTPType() : FBlocks(3) {}

void TSTPType::Clear() {
  FBsrPattern.Clear();
  FDataStream.Clear();
  FRLock.Clear();
}

void TSTPType::Assign(const TSTPType& other) {
  if (&other == this) return;
  FIdCode = other.FIdCode;
  stored::CopyBytes(FBsrPattern, other.FBsrPattern);
  stored::CopyBytes(FDataStream, other.FDataStream);
  stored::CopyBytes(FRLock, other.FRLock);
}

bool TSTPType::Load(TFileBase* file) {
  try {
    if (file && file->ReadLongWord(FIdCode) && LoadOptionalBlock(file, FBsrPattern) &&
        LoadOptionalBlock(file, FDataStream) && LoadOptionalBlock(file, FRLock))
      return true;
  } catch (const std::exception&) {
  }
  Clear();
  return false;
}

bool TSTPType::Save(TFileBase* file) {
  if (!file) return false;
  try {
    FBlocks.resize(3);
    FBlocks[0] = {static_cast<int32_t>(file->GetPosition()), stored::StoredSize(FBsrPattern)};
    return file->WriteLongWord(FIdCode) && SaveOptionalBlock(file, FBsrPattern, nullptr) &&
           SaveOptionalBlock(file, FDataStream, &FBlocks[1]) && SaveOptionalBlock(file, FRLock, &FBlocks[2]);
  } catch (const std::exception&) {
    return false;
  }
}

TSDHeaderInfo TSTPType::GetBlockInfo(int32_t index) const {
  platform::detail::CheckIndex(index, FBlocks.size());
  return FBlocks[static_cast<size_t>(index)];
}

}  // namespace ostrel
