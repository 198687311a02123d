#include "ostrel/firmware/part.h"

#include <exception>
#include <limits>
#include <utility>
#include <vector>

#include "platform/exception.h"
#include "platform/files.h"

namespace ostrel {

namespace {

constexpr const char* kProcessorFilter =
    "(*.HEX *.MRG *.A43)|*.HEX; *.MRG; *.A43|(*.HEX)|*.HEX|(*.MRG)|*.MRG|(*.A43)|*.A43|(*.*)|*.*";
constexpr const char* kCSVFilter = "(*.CSV)|*.CSV|(*.*)|*.*";
constexpr const char* kMPRFilter = "(*.MPR)|*.MPR|(*.*)|*.*";
constexpr const char* kBINFilter = "(*.BIN)|*.BIN|(*.*)|*.*";
constexpr const char* kSTPFilter = "(*.STP)|*.STP|(*.*)|*.*";

void SetKind(TPart& part, uint8_t kind, const char* family, const char* filter, uint8_t needEncryption) {
  part.FPartKind = kind;
  part.FFamily = family;
  part.FFileFilter = filter;
  part.FNeedEncryption = needEncryption;
}

// Area 0 of the part as the area class T, or null.
template <class T>
T* FirstAreaAs(TPart& part) {
  return part.Count() > 0 ? dynamic_cast<T*>(part.Items(0)) : nullptr;
}

// The CSV load of TSerialE2 and TFlashLanguageCSV.
bool LoadCSVPart(TPart& part, const std::string& fileName) {
  std::vector<std::pair<uint32_t, uint32_t>> ranges;
  for (const TArea* area : part) ranges.emplace_back(area->StartAddress, area->EndAddress);
  part.Clear();
  try {
    TFileCSV reader;
    if (!reader.LoadFromFile(fileName)) return false;
    bool result = false;
    if (reader.Id == csvLanguage) {
      auto area = std::make_unique<TAreaLanguage>();
      area->Languages.Assign(reader.Languages);
      area->Name = "Language";
      part.Add(std::move(area));
      result = true;
    } else if (reader.Id == csvDefault) {
      auto area = std::make_unique<TAreaDefault>();
      area->Defaults.Assign(reader.Defaults);
      area->Name = "Defaults";
      part.Add(std::move(area));
      result = true;
    }
    for (size_t i = 0; i < ranges.size() && i < static_cast<size_t>(part.Count()); ++i) {
      TArea* area = part.Items(static_cast<int32_t>(i));
      area->StartAddress = ranges[i].first;
      area->EndAddress = ranges[i].second;
    }
    return result;
  } catch (const std::exception&) {
    part.Clear();
    return false;
  }
}

}  // namespace

// ---- Source-file loaders ------------------------------------------------------

TProcessor::TLoader TProcessor::HexLoader;
TFlash::TReader TFlash::MPRReader;
TFlashRFS::TReader TFlashRFS::RFSReader;
TFlashAudio::TReader TFlashAudio::BINReader;
TFPGA::TReader TFPGA::STPReader;
TSDCardCSK::TLoader TSDCardCSK::CSKLoader;

// ---- TStructure -------------------------------------------------------------

bool TStructure::Load(TFileBase* file) {
  return file && file->ReadByte(FProcessorID) && file->ReadByte(FAttribute1) && file->ReadByte(FAttribute2) &&
         FVersion.Load(file) && file->ReadLongWord(FStartAddress) && file->ReadLongWord(FEndAddress) &&
         file->ReadWord(FTrailerWord);
}

bool TStructure::Save(TFileBase* file) const {
  return file && file->WriteByte(FProcessorID) && file->WriteByte(FAttribute1) && file->WriteByte(FAttribute2) &&
         FVersion.Save(file) && file->WriteLongWord(FStartAddress) && file->WriteLongWord(FEndAddress) &&
         file->WriteWord(FTrailerWord);
}

void TStructure::Assign(const TStructure& other) {
  FProcessorID = other.FProcessorID;
  FAttribute1 = other.FAttribute1;
  FAttribute2 = other.FAttribute2;
  FVersion.Assign(other.FVersion);
  FStartAddress = other.FStartAddress;
  FEndAddress = other.FEndAddress;
  FTrailerWord = other.FTrailerWord;
}

// ---- TPart ------------------------------------------------------------------

TPart::TPart() = default;

bool TPart::Load(TFileBase* file) {
  if (!file) return false;
  char selected = 0;
  if (!file->ReadByte(FPartType) || !file->ReadByte(FPartKind) || !file->ReadByte(FEncryptionID) ||
      !file->ReadChar(selected))
    return false;
  FSelected = selected != 0;
  return FStructure.Load(file) && TAreaList::Load(file);
}

bool TPart::Save(TFileBase* file) {
  return file && file->WriteByte(FPartType) && file->WriteByte(FPartKind) && file->WriteByte(FEncryptionID) &&
         file->WriteChar(FSelected ? 1 : 0) && FStructure.Save(file) && TAreaList::Save(file);
}

bool TPart::LoadFromFile(const std::string&) { throw platform::Exception("Abstract Error"); }

void TPart::Assign(const TPart& other) {
  if (&other == this) return;
  FPartType = other.FPartType;
  FPartKind = other.FPartKind;
  FFamily = other.FFamily;
  FNumber = other.FNumber;
  FDescription = other.FDescription;
  FLittleEndian = other.FLittleEndian;
  FSerialNumber.Assign(other.FSerialNumber);
  FSelected = other.FSelected;
  FReserved = other.FReserved;
  FEncryptionID = other.FEncryptionID;
  FNeedEncryption = other.FNeedEncryption;
  FVersion1.Assign(other.FVersion1);
  FVersion2.Assign(other.FVersion2);
  FStructureAddress = other.FStructureAddress;
  FStructure.Assign(other.FStructure);
  FFileFilter = other.FFileFilter;
  FFileName = other.FFileName;
  FExtra = other.FExtra;
  TAreaList::Assign(other);
}

// ---- Part kinds -------------------------------------------------------------

TProcessor::TProcessor() { SetKind(*this, pkProcessor, "Processor", kProcessorFilter, 1); }

bool TProcessor::LoadFromFile(const std::string& fileName) {
  return HexLoader ? HexLoader(*this, fileName) : false;
}

TSerialE2::TSerialE2() { SetKind(*this, pkSerialE2, "Serial EEPROM", kCSVFilter, 0); }

bool TSerialE2::LoadFromFile(const std::string& fileName) { return LoadCSVPart(*this, fileName); }

TFlash::TFlash() { SetKind(*this, pkFlash, "Flash Memory", kMPRFilter, 0); }

bool TFlash::LoadFromFile(const std::string& fileName) {
  Clear();
  if (!MPRReader) return false;
  try {
    TLanguageGlyphonSet set;
    if (!MPRReader(fileName, set)) return false;
    auto area = std::make_unique<TAreaLanguageSet>();
    area->LanguageSet.Assign(set);
    area->Name = "Language Set";
    Add(std::move(area));
    return true;
  } catch (const std::exception&) {
    Clear();
    return false;
  }
}

TFlashRFS::TFlashRFS() { FFileFilter = kBINFilter; }

bool TFlashRFS::LoadFromFile(const std::string& fileName) {
  TAreaRFS* area = FirstAreaAs<TAreaRFS>(*this);
  if (!RFSReader || !area) return false;
  try {
    TRFSLayout layout;
    if (!RFSReader(fileName, layout)) return false;
    const std::string name = platform::ExtractFileName(fileName);
    if (name.size() > 0xFF) return false;  // the length byte could not say it
    const int64_t imageSize = layout.FImage.Size();
    if (imageSize + 1 + static_cast<int64_t>(name.size()) > std::numeric_limits<int32_t>::max()) return false;
    // The area's image: length byte, name, then the file's bytes.
    area->Layout.TGenBINLayout::Assign(layout);
    TByteStream& image = area->Layout.FImage;
    image.SetSize(0);
    const uint8_t length = static_cast<uint8_t>(name.size());
    image.WriteBuffer(&length, 1);
    if (!name.empty()) image.WriteBuffer(name.data(), static_cast<int32_t>(name.size()));
    if (imageSize > 0) image.WriteBuffer(layout.FImage.Memory(), static_cast<int32_t>(imageSize));
    image.SetPosition(0);
    area->Size = static_cast<int32_t>(image.Size());
    area->Empty = 0;
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

TFlashAudio::TFlashAudio() { FFileFilter = kBINFilter; }

bool TFlashAudio::LoadFromFile(const std::string& fileName) {
  TAreaAudioConsole* area = FirstAreaAs<TAreaAudioConsole>(*this);
  if (!BINReader || !area) return false;
  try {
    TConsoleLayout layout;
    if (!BINReader(fileName, layout)) return false;
    area->Layout.Assign(layout);
    area->Size = static_cast<int32_t>(area->Layout.FImage.Size());
    area->Empty = 0;
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

TFlashLanguageCSV::TFlashLanguageCSV() { FFileFilter = kCSVFilter; }

bool TFlashLanguageCSV::LoadFromFile(const std::string& fileName) { return LoadCSVPart(*this, fileName); }

TFPGA::TFPGA() { SetKind(*this, pkFPGA, "FPGA", kSTPFilter, 0); }

bool TFPGA::LoadFromFile(const std::string& fileName) {
  TAreaFPGA* area = FirstAreaAs<TAreaFPGA>(*this);
  if (!STPReader || !area) return false;
  try {
    TSTPType program;
    if (!STPReader(fileName, program)) return false;
    area->Program.Assign(program);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

TSDCard::TSDCard() { SetKind(*this, pkSDCard, "SD Card", "", 0); }

bool TSDCardCSK::LoadFromFile(const std::string& fileName) {
  try {
    return CSKLoader ? CSKLoader(*this, fileName, 0) : false;
  } catch (const std::exception&) {
    return false;
  }
}

bool TSDCardCSK::LoadSecondFile(const std::string& fileName) {
  try {
    return CSKLoader ? CSKLoader(*this, fileName, 1) : false;
  } catch (const std::exception&) {
    return false;
  }
}

// ---- TPartList --------------------------------------------------------------

TPart* TPartList::GetPart(int32_t index) const {
  if (index < 0 || index >= Count()) throw platform::Exception("TPartList access error");
  return Items(index);
}

int32_t TPartList::Add(std::unique_ptr<TPart> part) {
  if (!part) throw platform::Exception("TPartList part addition error");
  try {
    return TObjectList::Add(std::move(part));
  } catch (const std::exception&) {
    throw platform::Exception("TPartList part addition error");
  }
}

void TPartList::Insert(int32_t index, std::unique_ptr<TPart> part) {
  if (!part || index < 0 || index > Count()) throw platform::Exception("TPartList part insertion error");
  try {
    part->FIndex = index;
    TObjectList::Insert(index, std::move(part));
  } catch (const std::exception&) {
    throw platform::Exception("TPartList part insertion error");
  }
}

void TPartList::Assign(const TPartList& other) {
  if (&other == this) return;
  try {
    Clear();
    for (const TPart* source : other) {
      std::unique_ptr<TPart> part = CreateNewPart(source->FPartType, source->FPartKind);
      if (!part) throw platform::Exception("TPartList assignment error");
      TPart* p = part.get();
      TObjectList::Add(std::move(part));
      p->Assign(*source);
    }
  } catch (const std::exception&) {
    throw platform::Exception("TPartList assignment error");
  }
}

}  // namespace ostrel
