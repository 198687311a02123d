#include "ostrel/firmware/cuf.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <limits>
#include <new>

#include "ostrel/firmware/storedform.h"
#include "platform/exception.h"
#include "platform/files.h"
#include "platform/filestream.h"
#include "platform/sysutils.h"

namespace ostrel {

namespace {

// The serial-number scrambler's constants. Every key byte has bit 7 set and
// no permutation takes output bits 0 to 3 from input bit 7, so a character
// below 0x80 never scrambles to a byte below 0x10 (CR and LF included).
constexpr std::array<uint8_t, 9> kSerialKey = {0xA7, 0x93, 0xC5, 0xE1, 0x8B, 0xD4, 0xB9, 0xF2, 0x9E};
// Output bit j is input bit p[j].
constexpr std::array<std::array<uint8_t, 8>, 4> kSerialPermutations = {{
    {3, 6, 0, 5, 7, 1, 4, 2},
    {5, 2, 6, 1, 0, 7, 3, 4},
    {1, 4, 2, 6, 3, 5, 7, 0},
    {6, 0, 3, 4, 7, 2, 1, 5},
}};

constexpr int32_t kSectionCount = 3;
constexpr int32_t kPartEntryHeader = 5;  // four fields and the area count

uint8_t Permute(uint8_t value, const std::array<uint8_t, 8>& p) {
  uint8_t out = 0;
  for (int j = 0; j < 8; ++j)
    if ((value >> p[static_cast<size_t>(j)]) & 1) out = static_cast<uint8_t>(out | 1u << j);
  return out;
}

uint8_t Unpermute(uint8_t value, const std::array<uint8_t, 8>& p) {
  uint8_t out = 0;
  for (int j = 0; j < 8; ++j)
    if ((value >> j) & 1) out = static_cast<uint8_t>(out | 1u << p[static_cast<size_t>(j)]);
  return out;
}

// Stream size, 0 when closed.
int64_t StreamSize(TFileBase& file) {
  platform::TStream* s = file.Stream();
  if (!s) return 0;
  try {
    return s->Size();
  } catch (const std::exception&) {
    return 0;
  }
}

bool ReadDate(TFileBase* file, double& value) {
  uint8_t b[8];
  if (!file->ReadBuffer(b, 8)) return false;
  uint64_t bits = 0;
  for (int i = 7; i >= 0; --i) bits = bits << 8 | b[i];
  std::memcpy(&value, &bits, sizeof bits);
  return true;
}

bool WriteDate(TFileBase* file, double value) {
  uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  uint8_t b[8];
  for (int i = 0; i < 8; ++i) b[i] = static_cast<uint8_t>(bits >> (8 * i));
  return file->WriteBuffer(b, 8);
}

void AddSection(TSubHeaderInfoList& sections) { sections.Add(std::make_unique<TSubHeaderInfo>()); }

std::vector<uint32_t> SectionPositions(const TSubHeaderInfoList& sections) {
  std::vector<uint32_t> v;
  for (const TSubHeaderInfo* s : sections) v.push_back(s->Position);
  return v;
}

// A typed stream over a memory stream of its own.
class TMemoryFile : public TFileBase {
 public:
  TMemoryFile() { OpenStream(std::make_unique<platform::TMemoryStream>()); }
  std::vector<uint8_t> Bytes() const {
    auto* mem = static_cast<platform::TMemoryStream*>(Stream());
    return std::vector<uint8_t>(mem->Memory(), mem->Memory() + mem->Size());
  }
};

}  // namespace

// ---- TSubHeaderInfoList ---------------------------------------------------------

TSubHeaderInfo* TSubHeaderInfoList::GetInfo(int32_t index) const {
  if (index < 0 || index >= Count()) throw platform::Exception("TSubHeaderInfoList index out of bounds");
  return Items(index);
}

int32_t TSubHeaderInfoList::Add(std::unique_ptr<TSubHeaderInfo> info) {
  if (!info) throw platform::Exception("TSDHeaderInfoList.Add error");
  try {
    return TObjectList<TSubHeaderInfo>::Add(std::move(info));
  } catch (const std::bad_alloc&) {
    throw platform::Exception("TSDHeaderInfoList.Add error");
  }
}

bool TSubHeaderInfoList::Load(TFileBase* file) {
  Clear();
  int32_t count = 0;
  if (!stored::ReadCount(file, 4, count)) return false;
  for (int32_t i = 0; i < count; ++i) {
    uint32_t position = 0;
    if (!file->ReadLongWord(position)) {
      Clear();
      return false;
    }
    std::unique_ptr<TSubHeaderInfo> info;
    try {
      info = std::make_unique<TSubHeaderInfo>();
      info->Position = position;
      TObjectList<TSubHeaderInfo>::Add(std::move(info));
    } catch (const std::bad_alloc&) {
      throw platform::Exception("TSubHeaderInfo.Load error");
    }
  }
  return true;
}

bool TSubHeaderInfoList::Save(TFileBase* file) const {
  if (!file || !file->WriteInteger(Count())) return false;
  for (const TSubHeaderInfo* info : *this)
    if (!file->WriteLongWord(info->Position)) return false;
  return true;
}

// ---- TSDHeaderArea, TSDHeaderAreaList -------------------------------------------

bool TSDHeaderArea::Load(TFileBase* file) {
  if (file && file->ReadByte(AreaNumber) && file->ReadByte(AreaKind) && Version.Load(file) &&
      file->ReadLongWord(DataPosition) && file->ReadLongWord(DataSize) && file->ReadLongWord(StartAddress) &&
      file->ReadLongWord(EndAddress))
    return true;
  *this = TSDHeaderArea();
  return false;
}

bool TSDHeaderArea::Save(TFileBase* file) const {
  return file && file->WriteByte(AreaNumber) && file->WriteByte(AreaKind) && Version.Save(file) &&
         file->WriteLongWord(DataPosition) && file->WriteLongWord(DataSize) && file->WriteLongWord(StartAddress) &&
         file->WriteLongWord(EndAddress);
}

void TSDHeaderArea::Assign(const TSDHeaderArea& other) { *this = other; }

TSDHeaderArea* TSDHeaderAreaList::GetHeaderArea(int32_t index) const {
  if (index < 0 || index >= Count()) throw platform::Exception("TSDHeaderAreaList index out of bounds");
  return Items(index);
}

int32_t TSDHeaderAreaList::Add(std::unique_ptr<TSDHeaderArea> area) {
  if (!area) throw platform::Exception("TSDHeaderAreaList.Add error");
  try {
    return TObjectList<TSDHeaderArea>::Add(std::move(area));
  } catch (const std::bad_alloc&) {
    throw platform::Exception("TSDHeaderAreaList.Add error");
  }
}

bool TSDHeaderAreaList::Load(TFileBase* file) {
  Clear();
  uint8_t count = 0;
  if (!file || !file->ReadByte(count)) return false;
  if (static_cast<int64_t>(count) * TSDHeaderArea::kStoredSize > file->Remaining()) return false;
  for (int32_t i = 0; i < count; ++i) {
    std::unique_ptr<TSDHeaderArea> area;
    try {
      area = std::make_unique<TSDHeaderArea>();
    } catch (const std::bad_alloc&) {
      throw platform::Exception("TSDHeaderAreaList.Load error");
    }
    if (!area->Load(file)) {
      Clear();
      return false;
    }
    try {
      TObjectList<TSDHeaderArea>::Add(std::move(area));
    } catch (const std::bad_alloc&) {
      throw platform::Exception("TSDHeaderAreaList.Load error");
    }
  }
  return true;
}

bool TSDHeaderAreaList::Save(TFileBase* file) const {
  if (!file || Count() > 255 || !file->WriteByte(static_cast<uint8_t>(Count()))) return false;
  for (const TSDHeaderArea* area : *this)
    if (!area->Save(file)) return false;
  return true;
}

// ---- TSDHeaderPart, TSDHeaderPartList -------------------------------------------

bool TSDHeaderPart::Load(TFileBase* file) {
  if (file && file->ReadByte(PartNumber) && file->ReadByte(EntrySize) && file->ReadByte(PartKind) &&
      file->ReadByte(PartType) && TSDHeaderAreaList::Load(file))
    return true;
  PartNumber = 0;
  EntrySize = kPartEntryHeader;
  PartKind = 0;
  PartType = 0;
  Clear();
  return false;
}

bool TSDHeaderPart::Save(TFileBase* file) {
  EntrySize = static_cast<uint8_t>(kPartEntryHeader + TSDHeaderArea::kStoredSize * Count());
  return file && file->WriteByte(PartNumber) && file->WriteByte(EntrySize) && file->WriteByte(PartKind) &&
         file->WriteByte(PartType) && TSDHeaderAreaList::Save(file);
}

TSDHeaderPart* TSDHeaderPartList::GetHeaderPart(int32_t index) const {
  if (index < 0 || index >= Count()) throw platform::Exception("TSDHeaderPartList index out of bounds");
  return Items(index);
}

int32_t TSDHeaderPartList::Add(std::unique_ptr<TSDHeaderPart> part) {
  if (!part) throw platform::Exception("TSDHeaderPartList.Add error");
  try {
    return TObjectList<TSDHeaderPart>::Add(std::move(part));
  } catch (const std::bad_alloc&) {
    throw platform::Exception("TSDHeaderPartList.Add error");
  }
}

bool TSDHeaderPartList::Load(TFileBase* file) {
  Clear();
  uint8_t count = 0;
  if (!file || !file->ReadByte(count)) return false;
  if (static_cast<int64_t>(count) * kPartEntryHeader > file->Remaining()) return false;
  for (int32_t i = 0; i < count; ++i) {
    std::unique_ptr<TSDHeaderPart> part;
    try {
      part = std::make_unique<TSDHeaderPart>();
    } catch (const std::bad_alloc&) {
      throw platform::Exception("TSDHeaderPartList.Load error");
    }
    if (!part->Load(file)) {
      Clear();
      return false;
    }
    try {
      TObjectList<TSDHeaderPart>::Add(std::move(part));
    } catch (const std::bad_alloc&) {
      throw platform::Exception("TSDHeaderPartList.Load error");
    }
  }
  return true;
}

bool TSDHeaderPartList::Save(TFileBase* file) {
  if (!file || Count() > 255 || !file->WriteByte(static_cast<uint8_t>(Count()))) return false;
  for (TSDHeaderPart* part : *this)
    if (!part->Save(file)) return false;
  return true;
}

void TSDHeaderPartList::Assign(const TSDHeaderPartList& other) {
  if (&other == this) return;
  Clear();
  for (const TSDHeaderPart* part : other) {
    auto copy = std::make_unique<TSDHeaderPart>();
    copy->PartNumber = part->PartNumber;
    copy->EntrySize = part->EntrySize;
    copy->PartKind = part->PartKind;
    copy->PartType = part->PartType;
    for (const TSDHeaderArea* area : *part) {
      auto a = std::make_unique<TSDHeaderArea>();
      a->Assign(*area);
      copy->Add(std::move(a));
    }
    Add(std::move(copy));
  }
}

int64_t TSDHeaderPartList::StoredSize() const {
  int64_t size = 1;
  for (const TSDHeaderPart* part : *this) size += kPartEntryHeader + int64_t{TSDHeaderArea::kStoredSize} * part->Count();
  return size;
}

bool TSDHeaderPartList::SameAs(const TSDHeaderPartList& other) const {
  TMemoryFile a;
  TMemoryFile b;
  TSDHeaderPartList copyA;
  TSDHeaderPartList copyB;
  copyA.Assign(*this);
  copyB.Assign(other);
  return copyA.Save(&a) && copyB.Save(&b) && a.Bytes() == b.Bytes();
}

// ---- TSerialNumberList ------------------------------------------------------------

std::string TSerialNumberList::Scramble(std::string_view plain) {
  std::string out(plain);
  for (char& c : out) {
    const uint8_t x = static_cast<uint8_t>(static_cast<uint8_t>(c) ^ kSerialKey[static_cast<size_t>(KeyIndex)]);
    KeyIndex = (KeyIndex + 1) % static_cast<int32_t>(kSerialKey.size());
    c = static_cast<char>(Permute(x, kSerialPermutations[static_cast<size_t>(PermutationIndex)]));
    PermutationIndex = (PermutationIndex + 1) % static_cast<int32_t>(kSerialPermutations.size());
  }
  return out;
}

std::string TSerialNumberList::Unscramble(std::string_view scrambled) {
  std::string out(scrambled);
  for (char& c : out) {
    const uint8_t x = Unpermute(static_cast<uint8_t>(c), kSerialPermutations[static_cast<size_t>(PermutationIndex)]);
    PermutationIndex = (PermutationIndex + 1) % static_cast<int32_t>(kSerialPermutations.size());
    c = static_cast<char>(x ^ kSerialKey[static_cast<size_t>(KeyIndex)]);
    KeyIndex = (KeyIndex + 1) % static_cast<int32_t>(kSerialKey.size());
  }
  return out;
}

int32_t TSerialNumberList::UnstorableIndex() const {
  TSerialNumberList probe;
  for (int32_t i = 0; i < Count(); ++i) {
    const std::string& plain = Strings(i);
    if (plain.size() > kMaxLength) return i;
    const std::string s = probe.Scramble(plain);
    if (s.find_first_of("\r\n") != std::string::npos) return i;
  }
  return -1;
}

bool TSerialNumberList::Load(TFileBase* file) {
  Clear();
  KeyIndex = 0;
  PermutationIndex = 0;
  int32_t count = 0;
  // Each line holds at least its LF.
  if (!stored::ReadCount(file, 1, count)) return false;
  for (int32_t i = 0; i < count; ++i) {
    std::string line;
    if (!file->ReadLine(line) || line.size() > kMaxLength) {
      Clear();
      KeyIndex = 0;
      PermutationIndex = 0;
      return false;
    }
    Add(Unscramble(line));
  }
  return true;
}

bool TSerialNumberList::Save(TFileBase* file) {
  FErrorText.clear();
  KeyIndex = 0;
  PermutationIndex = 0;
  const int32_t bad = UnstorableIndex();
  if (bad >= 0) {
    const std::string& plain = Strings(bad);
    FErrorText = plain.size() > kMaxLength
                     ? platform::Format("Serial number %d is longer than %d characters", bad + 1,
                                        static_cast<int32_t>(kMaxLength))
                     : platform::Format(
                           "Serial number \"%s\" (entry %d) cannot be stored: its scrambled form holds a line break",
                           plain, bad + 1);
    return false;
  }
  if (!file || !file->WriteInteger(Count())) return false;
  for (int32_t i = 0; i < Count(); ++i)
    if (!file->WriteLine(Scramble(Strings(i)))) return false;
  return true;
}

void TSerialNumberList::Assign(const TSerialNumberList& other) {
  if (&other == this) return;
  Clear();
  AddStrings(other);
}

// ---- The container chain ------------------------------------------------------------

TFileCUFBase::TFileCUFBase() = default;

TFileCUF_1_00_000::TFileCUF_1_00_000() {
  Title = kCUFTitle;
  Version.SetValue(1, 0, 0);
  SetFormatVersion(1);
}

bool TFileCUF_1_00_000::LoadV1() {
  if (FileVersion.IsLessValue(1, 0, 0)) return true;
  return ReadDate(this, ProductDate) && ReadByte(Reserved) && ReadByte(VariantMajor) && ReadByte(VariantMinor) &&
         ReadByte(ProductCode) && ReadByte(FamilyCode) && ReadByte(Category) && FirmwareVersion.Load(this) &&
         MinVersion.Load(this) && MaxVersion.Load(this) && RecordVersion.Load(this);
}

bool TFileCUF_1_00_000::SaveV1() {
  return WriteDate(this, ProductDate) && WriteByte(0) && WriteByte(VariantMajor) && WriteByte(VariantMinor) &&
         WriteByte(ProductCode) && WriteByte(FamilyCode) && WriteByte(Category) && FirmwareVersion.Save(this) &&
         MinVersion.Save(this) && MaxVersion.Save(this) && RecordVersion.Save(this);
}

TFileCUF_2_00_000::TFileCUF_2_00_000() {
  AddSection(Sections);
  Version.SetValue(2, 0, 0);
  SetFormatVersion(2);
}

bool TFileCUF_2_00_000::LoadV2() {
  if (FileVersion.IsLessOrEqualValue(2, 0, 0) && !LoadV1()) return false;
  if (FileVersion.IsGreaterOrEqualValue(2, 0, 0))
    return ReadByte(ProtocolId) && ProductIds.Load(this) && SerialNumbers.Load(this);
  ProductIds.Clear();
  ProductIds.Add(std::make_unique<TProductID>(ProductCode, FamilyCode, TVersion(VariantMajor, VariantMinor, 0)));
  return true;
}

bool TFileCUF_2_00_000::SaveV2() {
  if (Sections.Count() > 0) Sections.GetInfo(0)->Position = static_cast<uint32_t>(GetPosition());
  return WriteByte(ProtocolId) && ProductIds.Save(this) && SerialNumbers.Save(this);
}

TFileCUF_3_00_000::TFileCUF_3_00_000() {
  AddSection(Sections);
  Version.SetValue(3, 0, 0);
  SetFormatVersion(3);
}

bool TFileCUF_3_00_000::LoadV3() {
  if (!Directory.Load(this)) return false;
  const auto size = static_cast<uint64_t>(StreamSize(*this));
  for (const TSDHeaderPart* part : Directory)
    for (const TSDHeaderArea* area : *part)
      if (static_cast<uint64_t>(area->DataPosition) + area->DataSize > size) {
        Directory.Clear();
        return false;
      }
  return true;
}

bool TFileCUF_3_00_000::SaveV3() {
  if (Sections.Count() > 1) Sections.GetInfo(1)->Position = static_cast<uint32_t>(GetPosition());
  return Directory.Save(this);
}

TFileCUF_4_00_000::TFileCUF_4_00_000() {
  Title = kCUFTitle;
  AddSection(Sections);
  Version.SetValue(4, 0, 0);
  SetFormatVersion(4);
}

bool TFileCUF_4_00_000::LoadV4() {
  ExtraData.Clear();
  if (!ReadInteger(ExtraSize)) return false;
  if (!stored::ReadBlock(this, ExtraData, ExtraSize)) {
    ExtraSize = 0;
    ExtraData.Clear();
    return false;
  }
  return true;
}

bool TFileCUF_4_00_000::SaveV4() {
  if (Sections.Count() > 2) Sections.GetInfo(2)->Position = static_cast<uint32_t>(GetPosition());
  const int64_t size = ExtraData.Size();
  if (size > std::numeric_limits<int32_t>::max()) return false;
  ExtraSize = static_cast<int32_t>(size);
  return WriteInteger(ExtraSize) && stored::WriteBlock(this, ExtraData, ExtraSize);
}

TFileCUF_5_00_000::TFileCUF_5_00_000() {
  Version.SetValue(5, 0, 0);
  SetFormatVersion(5);
}

// ---- TFileCUF ---------------------------------------------------------------------

TFileCUF::TFileCUF() = default;

void TFileCUF::ClearContent() {
  Sections.Clear();
  for (int32_t i = 0; i < kSectionCount; ++i) AddSection(Sections);
  FileTitle = "";
  FileVersion.Clear();
  FileDate = 0;
  ProductDate = 0;
  Reserved = 0;
  VariantMajor = 0;
  VariantMinor = 0;
  ProductCode = 0;
  FamilyCode = 0;
  Category = 0;
  FirmwareVersion.Clear();
  MinVersion.Clear();
  MaxVersion.Clear();
  RecordVersion.Clear();
  ProtocolId = 0;
  ProductIds.Clear();
  ProductIds.MatchIndex = -1;
  SerialNumbers.Clear();
  SerialNumbers.KeyIndex = 0;
  SerialNumbers.PermutationIndex = 0;
  Directory.Clear();
  ExtraSize = 0;
  ExtraData.Clear();
  SetFormatVersion(Version.Major());
}

bool TFileCUF::Failed() {
  const int32_t status = Status;
  Close();
  ClearContent();
  Status = status;
  return false;
}

void TFileCUF::SetWriteFormat(uint8_t major) {
  Version.SetValue(major, 0, 0);
  SetFormatVersion(major);
}

bool TFileCUF::LoadContent() {
  ClearContent();
  if (!LoadHeader()) return false;
  // The text-line rule of the file's own format, whatever the file's name.
  SetFormatVersion(std::min<uint32_t>(FileVersion.Major(), 5));
  if (FileVersion.IsLessValue(3, 0, 0)) return LoadV2();
  if (!LoadV1() || !Sections.Load(this) || !LoadV2() || !LoadV3()) return false;
  if (FileVersion.IsGreaterOrEqualValue(4, 0, 0)) {
    SetFormatVersion(FileVersion.IsGreaterOrEqualValue(5, 0, 0) ? 5 : 4);
    if (!LoadV4()) return false;
  }
  return true;
}

bool TFileCUF::LoadFromStream(std::unique_ptr<platform::TStream> stream, const std::string& fileName) {
  Status = fhsReadError;
  if (!OpenStream(std::move(stream), fileName)) return Failed();
  try {
    if (LoadContent()) return true;
  } catch (const std::exception&) {
  }
  return Failed();
}

bool TFileCUF::LoadFromFile(const std::string& fileName) {
  Status = fhsReadError;
  if (!Open(fileName, platform::fmOpenRead | platform::fmShareDenyWrite)) return Failed();
  try {
    if (LoadContent()) return true;
  } catch (const std::exception&) {
  }
  return Failed();
}

bool TFileCUF::LoadFromBytes(std::span<const uint8_t> bytes) {
  std::unique_ptr<platform::TMemoryStream> mem;
  try {
    mem = std::make_unique<platform::TMemoryStream>();
    mem->SetSize(static_cast<int64_t>(bytes.size()));
    if (!bytes.empty()) std::memcpy(mem->Memory(), bytes.data(), bytes.size());
  } catch (const std::exception&) {
    Status = fhsReadError;
    return Failed();
  }
  return LoadFromStream(std::move(mem));
}

bool TFileCUF::LoadAndClose(const std::string& fileName) {
  const bool ok = LoadFromFile(fileName);
  Close();
  return ok;
}

bool TFileCUF::LoadAndCloseBytes(std::span<const uint8_t> bytes) {
  const bool ok = LoadFromBytes(bytes);
  Close();
  return ok;
}

bool TFileCUF::SaveContent() {
  FErrorText.clear();
  // The text-line rule always follows the header version written.
  SetFormatVersion(std::min<uint32_t>(Version.Major(), 5));
  while (Sections.Count() < kSectionCount) AddSection(Sections);
  if (!SaveHeader()) return false;
  bool ok = false;
  if (Version.IsLessValue(3, 0, 0)) {
    ok = (Version.IsGreaterValue(2, 0, 0) || SaveV1()) &&
         (Version.IsLessValue(2, 0, 0) ||
          (WriteByte(ProtocolId) && ProductIds.Save(this) && SerialNumbers.Save(this)));
  } else {
    if (Version.IsLessValue(4, 0, 0)) Sections.GetInfo(2)->Position = 0;
    ok = SaveV1() && Sections.Save(this) && SaveV2() && SaveV3() &&
         (Version.IsLessValue(4, 0, 0) || SaveV4());
  }
  if (!ok && !SerialNumbers.ErrorText().empty()) FErrorText = SerialNumbers.ErrorText();
  return ok;
}

bool TFileCUF::SaveToStream(std::unique_ptr<platform::TStream> stream, const std::string& fileName) {
  if (!OpenStream(std::move(stream), fileName)) return false;
  try {
    if (SaveContent()) return true;
  } catch (const std::exception&) {
  }
  Close();
  return false;
}

bool TFileCUF::SaveToFile(const std::string& fileName) {
  if (!Open(fileName, platform::fmCreate)) return false;
  try {
    if (SaveContent()) return true;
  } catch (const std::exception&) {
  }
  Close();
  return false;
}

void TFileCUF::FillDirectory(const TPartList& parts) {
  Directory.Clear();
  int32_t partIndex = 0;
  for (const TPart* part : parts) {
    auto entry = std::make_unique<TSDHeaderPart>();
    entry->PartNumber = static_cast<uint8_t>(partIndex++);
    entry->PartKind = part->FPartKind;
    entry->PartType = part->FPartType;
    int32_t areaIndex = 0;
    for (const TArea* area : *part) {
      // An FPGA area stores its data blocks whatever its empty flag says.
      const bool hasData = (!area->Empty || area->Kind == akFPGA) && area->Stored();
      for (size_t block = 0; block < area->BlockInfo.size(); ++block) {
        auto a = std::make_unique<TSDHeaderArea>();
        a->AreaNumber = static_cast<uint8_t>(areaIndex + static_cast<int32_t>(block));
        a->AreaKind = area->Kind;
        a->Version.Assign(part->FStructure.FVersion);
        if (hasData) {
          a->DataPosition = static_cast<uint32_t>(area->BlockInfo[block].Position);
          a->DataSize = static_cast<uint32_t>(area->BlockInfo[block].Size);
        }
        a->StartAddress = area->StartAddress;
        a->EndAddress = area->EndAddress;
        entry->Add(std::move(a));
      }
      ++areaIndex;
    }
    Directory.Add(std::move(entry));
  }
}

bool TFileCUF::WriteToBytes(TCUFProductBlock& block, std::vector<uint8_t>& bytes) {
  bytes.clear();
  constexpr int kMaxPasses = 4;
  const bool hasDirectory = Version.IsGreaterOrEqualValue(3, 0, 0);
  try {
    for (int pass = 1; pass <= kMaxPasses; ++pass) {
      const std::vector<uint32_t> sectionsWritten = SectionPositions(Sections);
      TSDHeaderPartList directoryWritten;
      directoryWritten.Assign(Directory);
      if (!SaveToStream(std::make_unique<platform::TMemoryStream>()) || !block.SaveBlock(*this)) {
        Close();
        return false;
      }
      auto* mem = static_cast<platform::TMemoryStream*>(Stream());
      std::vector<uint8_t> written(mem->Memory(), mem->Memory() + mem->Size());
      Close();
      if (const TPartList* parts = block.DirectoryParts()) FillDirectory(*parts);
      const bool settled =
          !hasDirectory || (SectionPositions(Sections) == sectionsWritten && Directory.SameAs(directoryWritten));
      if (pass > 1 && settled) {
        bytes = std::move(written);
        return true;
      }
      if (pass == 1 && hasDirectory) {
        // The data blocks and the version-4 section follow the directory:
        // move them by the directory's change of size.
        const int64_t delta = Directory.StoredSize() - directoryWritten.StoredSize();
        for (TSDHeaderPart* part : Directory)
          for (TSDHeaderArea* area : *part)
            if (area->DataSize > 0) area->DataPosition = static_cast<uint32_t>(area->DataPosition + delta);
        if (Sections.Count() > 2 && Version.IsGreaterOrEqualValue(4, 0, 0))
          Sections.GetInfo(2)->Position = static_cast<uint32_t>(Sections.GetInfo(2)->Position + delta);
      }
    }
  } catch (const std::exception&) {
    Close();
    return false;
  }
  FErrorText = "The section positions of the update file did not settle";
  return false;
}

bool TFileCUF::WriteFile(const std::string& fileName, TCUFProductBlock& block) {
  std::vector<uint8_t> bytes;
  if (!WriteToBytes(block, bytes) || bytes.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
    return false;
  // A fresh file renamed over an older one: a failed write leaves it whole.
  return platform::ReplaceFileContents(
             fileName, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())) == 0;
}

bool TFileCUF::ReadFile(const std::string& fileName, TCUFProductBlock& block) {
  if (!LoadFromFile(fileName)) return false;
  bool ok = false;
  try {
    ok = block.LoadBlock(*this);
  } catch (const std::exception&) {
    ok = false;
  }
  if (!ok) return Failed();
  Close();
  return true;
}

bool TFileCUF::ReadBytes(std::span<const uint8_t> bytes, TCUFProductBlock& block) {
  if (!LoadFromBytes(bytes)) return false;
  bool ok = false;
  try {
    ok = block.LoadBlock(*this);
  } catch (const std::exception&) {
    ok = false;
  }
  if (!ok) return Failed();
  Close();
  return true;
}

}  // namespace ostrel
