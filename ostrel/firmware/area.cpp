#include "ostrel/firmware/area.h"

#include <exception>
#include <limits>
#include <new>

#include "ostrel/firmware/storedform.h"
#include "platform/exception.h"
#include "platform/sysutils.h"

namespace ostrel {

namespace {

constexpr const char* kFirmwareError = "TAreaFirmware/TAreaFPGA access error";
constexpr const char* kAudioError = "TAreaAudio access error";
constexpr const char* kCSKError = "TAreaCSK access error";

uint8_t ImageByte(TByteStream& image, int64_t index, const char* error) {
  if (index < 0 || index >= image.Size()) throw platform::Exception(error);
  return image.Memory()[index];
}

void SetImageByte(TByteStream& image, int64_t index, uint8_t value, const char* error) {
  if (index < 0 || index >= image.Size()) throw platform::Exception(error);
  image.Memory()[index] = value;
}

int64_t Offset(uint32_t address, uint32_t start) {
  return static_cast<int64_t>(address) - static_cast<int64_t>(start);
}

// An image of size bytes, every byte 0xFF.
void FillImage(TByteStream& image, int64_t size) {
  try {
    image.SetSize(size);
  } catch (const std::bad_alloc&) {
    throw platform::EOutOfMemory(platform::Format("Out of memory while allocating %d bytes", size));
  }
  image.Fill(0xFF);
}

template <class T>
const T& SameKind(const TArea& other) {
  const T* p = dynamic_cast<const T*>(&other);
  if (!p) throw platform::Exception("Invalid class typecast");
  return *p;
}

// Image-area load: the image of Size bytes unless the area is empty.
bool LoadImage(TArea& area, TFileBase* file, TByteStream& image) {
  if (area.Empty) {
    image.Clear();
    return true;
  }
  return stored::ReadBlock(file, image, area.Size);
}

// Image-area save: notes the block in entry 0, then writes Size image bytes.
bool SaveImage(TArea& area, TFileBase* file, TByteStream& image) {
  if (area.Empty) return true;
  if (area.BlockInfo.empty()) area.BlockInfo.resize(1);
  area.BlockInfo[0] = {static_cast<int32_t>(file->GetPosition()), area.Size};
  return stored::WriteBlock(file, image, area.Size);
}

}  // namespace

// ---- TArea ------------------------------------------------------------------

TArea::TArea() : BlockInfo(1) {}

void TArea::SetSize(int32_t) { throw platform::Exception("Abstract Error"); }

bool TArea::LoadHeader(TFileBase* file) {
  return file && file->ReadShortString(Name) && file->ReadLongWord(StartAddress) && file->ReadLongWord(EndAddress) &&
         file->ReadByte(Empty) && file->ReadInteger(Size) && file->ReadInteger(Count);
}

bool TArea::SaveHeader(TFileBase* file) {
  if (!file || Name.str().find_first_of("\r\n") != std::string::npos) return false;
  return file->WriteByte(Kind) && file->WriteShortString(Name) && file->WriteLongWord(StartAddress) &&
         file->WriteLongWord(EndAddress) && file->WriteByte(Empty) && file->WriteInteger(Size) &&
         file->WriteInteger(Count);
}

void TArea::AssignHeader(const TArea& other) {
  Kind = other.Kind;
  Name = other.Name;
  StartAddress = other.StartAddress;
  EndAddress = other.EndAddress;
  Size = other.Size;
  Empty = other.Empty;
  Count = other.Count;
}

int64_t TArea::RangeSize() const {
  if (StartAddress == EndAddress || EndAddress == 0 || StartAddress > EndAddress) return 0;
  return static_cast<int64_t>(EndAddress) - static_cast<int64_t>(StartAddress) + 1;
}

bool TArea::CalcSize() {
  const int64_t size = RangeSize();
  if (size <= 0 || size > std::numeric_limits<int32_t>::max()) return false;
  Size = static_cast<int32_t>(size);
  return true;
}

bool TArea::CheckedCalcSize() {
  const int64_t size = RangeSize();
  if (size > kMaxAreaAllocation)
    throw platform::EOutOfMemory(platform::Format(
        "Area \"%s\" 0x%.8X-0x%.8X spans %d bytes, more than the %d bytes an area can hold", Name.str(),
        StartAddress, EndAddress, size, kMaxAreaAllocation));
  return CalcSize();
}

TSDHeaderInfo TArea::GetSDHeaderInfo(int32_t index) const {
  platform::detail::CheckIndex(index, BlockInfo.size());
  return BlockInfo[static_cast<size_t>(index)];
}

// ---- TAreaFirmware ----------------------------------------------------------

TAreaFirmware::TAreaFirmware() { Kind = akFirmware; }

uint8_t TAreaFirmware::GetData(uint32_t address) { return ImageByte(Image, Offset(address, StartAddress), kFirmwareError); }

void TAreaFirmware::SetData(uint32_t address, uint8_t value) {
  SetImageByte(Image, Offset(address, StartAddress), value, kFirmwareError);
  Empty = 0;
}

uint8_t TAreaFirmware::GetMemory(int32_t index) { return ImageByte(Image, index, kFirmwareError); }

void TAreaFirmware::SetMemory(int32_t index, uint8_t value) {
  SetImageByte(Image, index, value, kFirmwareError);
  Empty = 0;
}

bool TAreaFirmware::Load(TFileBase* file) {
  try {
    return LoadHeader(file) && LoadImage(*this, file, Image);
  } catch (const std::exception&) {
    return false;
  }
}

bool TAreaFirmware::Save(TFileBase* file) {
  try {
    return SaveHeader(file) && SaveImage(*this, file, Image);
  } catch (const std::exception&) {
    return false;
  }
}

void TAreaFirmware::Assign(const TArea& other) {
  const auto& o = SameKind<TAreaFirmware>(other);
  AssignHeader(o);
  stored::CopyBytes(Image, o.Image);
}

void TAreaFirmware::Allocate() {
  if (!CheckedCalcSize()) return;
  FillImage(Image, Size);
  Empty = 1;
}

void TAreaFirmware::SetSize(int32_t size) {
  if (size < 0) throw platform::Exception(platform::Format("TAreaFirmware.SetSize: invalid size %d", size));
  if (size > kMaxAreaAllocation)
    throw platform::EOutOfMemory(platform::Format("TAreaFirmware.SetSize: %d bytes are more than the %d an area can hold",
                                                  size, kMaxAreaAllocation));
  FillImage(Image, size);
  Size = size;
  Empty = 1;
}

void TAreaFirmware::Clear() {
  Image.Clear();
  Empty = 1;
}

// ---- TAreaLanguage ----------------------------------------------------------

TAreaLanguage::TAreaLanguage() { Kind = akLanguage; }

TLanguage* TAreaLanguage::GetItem(int32_t index) const { return Languages.Languages.Items(index); }

uint8_t TAreaLanguage::GetData(uint32_t address) {
  GetItem(static_cast<int32_t>(address));
  return 0;
}

void TAreaLanguage::SetData(uint32_t, uint8_t) {}
uint8_t TAreaLanguage::GetMemory(int32_t) { return 0; }
void TAreaLanguage::SetMemory(int32_t, uint8_t) {}

bool TAreaLanguage::Load(TFileBase* file) {
  try {
    if (!LoadHeader(file) || !Languages.Load(file)) return false;
    Count = Languages.Count;
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool TAreaLanguage::Save(TFileBase* file) {
  try {
    Empty = 0;
    Count = Languages.Count;
    return SaveHeader(file) && Languages.Save(file);
  } catch (const std::exception&) {
    return false;
  }
}

void TAreaLanguage::Assign(const TArea& other) {
  const auto& o = SameKind<TAreaLanguage>(other);
  AssignHeader(o);
  Languages.Assign(o.Languages);
}

void TAreaLanguage::Allocate() {}
void TAreaLanguage::Clear() { Languages.Clear(); }

// ---- TAreaDefault -----------------------------------------------------------

TAreaDefault::TAreaDefault() { Kind = akDefault; }

TDefaultVersion* TAreaDefault::GetItem(int32_t index) const { return Defaults.Items(index); }

uint8_t TAreaDefault::GetData(uint32_t address) {
  GetItem(static_cast<int32_t>(address));
  return 0;
}

void TAreaDefault::SetData(uint32_t, uint8_t) {}
uint8_t TAreaDefault::GetMemory(int32_t) { return 0; }
void TAreaDefault::SetMemory(int32_t, uint8_t) {}

bool TAreaDefault::Load(TFileBase* file) {
  try {
    if (!LoadHeader(file) || !Defaults.Load(file)) return false;
    Count = Defaults.Count();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool TAreaDefault::Save(TFileBase* file) {
  try {
    Empty = 0;
    Count = Defaults.Count();
    return SaveHeader(file) && Defaults.Save(file);
  } catch (const std::exception&) {
    return false;
  }
}

void TAreaDefault::Assign(const TArea& other) {
  const auto& o = SameKind<TAreaDefault>(other);
  AssignHeader(o);
  Defaults.Assign(o.Defaults);
}

void TAreaDefault::Allocate() {}
void TAreaDefault::Clear() { Defaults.Clear(); }

// ---- TAreaAudio -------------------------------------------------------------

TAreaAudio::TAreaAudio() { Kind = akAudio; }

uint8_t TAreaAudio::GetData(uint32_t address) {
  if (!Image) throw platform::Exception(kAudioError);
  return ImageByte(*Image, Offset(address, StartAddress), kAudioError);
}

void TAreaAudio::SetData(uint32_t address, uint8_t value) {
  if (!Image) throw platform::Exception(kAudioError);
  SetImageByte(*Image, Offset(address, StartAddress), value, kAudioError);
  Empty = 0;
}

uint8_t TAreaAudio::GetMemory(int32_t index) {
  if (!Image) throw platform::Exception(kAudioError);
  return ImageByte(*Image, index, kAudioError);
}

void TAreaAudio::SetMemory(int32_t index, uint8_t value) {
  if (!Image) throw platform::Exception(kAudioError);
  SetImageByte(*Image, index, value, kAudioError);
  Empty = 0;
}

bool TAreaAudio::Load(TFileBase*) { return true; }
bool TAreaAudio::Save(TFileBase*) { return true; }

void TAreaAudio::Assign(const TArea& other) {
  const auto& o = SameKind<TAreaAudio>(other);
  AssignHeader(o);
  Image = o.Image;
}

void TAreaAudio::Allocate() {}
void TAreaAudio::Clear() { Empty = 1; }

// ---- TAreaLanguageSet -------------------------------------------------------

TAreaLanguageSet::TAreaLanguageSet() { Kind = akLanguageSet; }

TLanguageGlyphon* TAreaLanguageSet::GetItem(int32_t index) const { return LanguageSet.Items(index); }

uint8_t TAreaLanguageSet::GetData(uint32_t address) {
  GetItem(static_cast<int32_t>(address));
  return 0;
}

void TAreaLanguageSet::SetData(uint32_t, uint8_t) {}
uint8_t TAreaLanguageSet::GetMemory(int32_t) { return 0; }
void TAreaLanguageSet::SetMemory(int32_t, uint8_t) {}

bool TAreaLanguageSet::Load(TFileBase* file) {
  try {
    if (!LoadHeader(file) || !LanguageSet.Load(file)) return false;
    Count = 1;
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool TAreaLanguageSet::Save(TFileBase* file) {
  try {
    Empty = 0;
    Count = LanguageSet.Count();
    return SaveHeader(file) && LanguageSet.Save(file);
  } catch (const std::exception&) {
    return false;
  }
}

void TAreaLanguageSet::Assign(const TArea& other) {
  const auto& o = SameKind<TAreaLanguageSet>(other);
  AssignHeader(o);
  LanguageSet.Assign(o.LanguageSet);
}

void TAreaLanguageSet::Allocate() {}

void TAreaLanguageSet::Clear() {
  LanguageSet.Clear();
  LanguageSet.FInfo.Clear();
}

// ---- TAreaFPGA --------------------------------------------------------------

TAreaFPGA::TAreaFPGA() {
  Kind = akFPGA;
  BlockInfo.resize(3);
  Empty = 0;
}

uint8_t TAreaFPGA::GetData(uint32_t) { return 0; }
void TAreaFPGA::SetData(uint32_t, uint8_t) {}
uint8_t TAreaFPGA::GetMemory(int32_t) { return 0; }
void TAreaFPGA::SetMemory(int32_t, uint8_t) {}

bool TAreaFPGA::Load(TFileBase* file) {
  try {
    return LoadHeader(file) && Program.Load(file);
  } catch (const std::exception&) {
    return false;
  }
}

bool TAreaFPGA::Save(TFileBase* file) {
  try {
    if (!SaveHeader(file) || !Program.Save(file)) return false;
    BlockInfo.resize(3);
    for (int32_t i = 0; i < 3; ++i) BlockInfo[static_cast<size_t>(i)] = Program.GetBlockInfo(i);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

void TAreaFPGA::Assign(const TArea& other) {
  const auto& o = SameKind<TAreaFPGA>(other);
  AssignHeader(o);
  Program.Assign(o.Program);
  Empty = 0;
}

void TAreaFPGA::Allocate() {}
void TAreaFPGA::Clear() {}

// ---- TAreaAudioConsole ------------------------------------------------------

TAreaAudioConsole::TAreaAudioConsole() { Kind = akAudioConsole; }

uint8_t TAreaAudioConsole::GetData(uint32_t address) {
  return ImageByte(Layout.FImage, Offset(address, StartAddress), "TAreaAudioConsole.GetData error");
}

void TAreaAudioConsole::SetData(uint32_t address, uint8_t value) {
  SetImageByte(Layout.FImage, Offset(address, StartAddress), value, "TAreaAusioConsole.SetData error");
  Empty = 0;
}

uint8_t TAreaAudioConsole::GetMemory(int32_t index) {
  return ImageByte(Layout.FImage, index, "TAreaAusioConsole.GetMemory error");
}

void TAreaAudioConsole::SetMemory(int32_t index, uint8_t value) {
  SetImageByte(Layout.FImage, index, value, "TAreaAudioConsole.SetMemory error");
  Empty = 0;
}

bool TAreaAudioConsole::Load(TFileBase* file) {
  try {
    return LoadHeader(file) && (Empty || Layout.Load(file));
  } catch (const std::exception&) {
    return false;
  }
}

bool TAreaAudioConsole::Save(TFileBase* file) {
  try {
    return SaveHeader(file) && (Empty || Layout.Save(file));
  } catch (const std::exception&) {
    return false;
  }
}

void TAreaAudioConsole::Assign(const TArea& other) {
  const auto& o = SameKind<TAreaAudioConsole>(other);
  AssignHeader(o);  // keeps the empty flag: an empty area stays unprogrammed
  Layout.Assign(o.Layout);
  Size = stored::StoredSize(Layout.FImage);
}

void TAreaAudioConsole::Allocate() {}
void TAreaAudioConsole::Clear() { Empty = 1; }

// ---- TAreaCSK ---------------------------------------------------------------

TAreaCSK::TAreaCSK() { Kind = akCSK; }

uint8_t TAreaCSK::GetData(uint32_t address) { return ImageByte(Image, Offset(address, StartAddress), kCSKError); }

void TAreaCSK::SetData(uint32_t address, uint8_t value) {
  SetImageByte(Image, Offset(address, StartAddress), value, kCSKError);
  Empty = 0;
}

uint8_t TAreaCSK::GetMemory(int32_t index) { return ImageByte(Image, index, kCSKError); }

void TAreaCSK::SetMemory(int32_t index, uint8_t value) {
  SetImageByte(Image, index, value, kCSKError);
  Empty = 0;
}

bool TAreaCSK::Load(TFileBase* file) {
  try {
    if (!LoadHeader(file)) return false;
    if (!Empty) BlockInfo[0] = {static_cast<int32_t>(file->GetPosition()), Size};
    return LoadImage(*this, file, Image);
  } catch (const std::exception&) {
    return false;
  }
}

bool TAreaCSK::Save(TFileBase* file) {
  try {
    return SaveHeader(file) && SaveImage(*this, file, Image);
  } catch (const std::exception&) {
    return false;
  }
}

void TAreaCSK::Assign(const TArea& other) {
  const auto& o = SameKind<TAreaCSK>(other);
  AssignHeader(o);
  stored::CopyBytes(Image, o.Image);
}

void TAreaCSK::Allocate() {
  if (!CheckedCalcSize()) return;
  FillImage(Image, Size);
  Empty = 1;
}

void TAreaCSK::Clear() {
  Image.Clear();
  Empty = 1;
}

// ---- TAreaRFS ---------------------------------------------------------------

TAreaRFS::TAreaRFS() { Kind = akRFS; }

uint8_t TAreaRFS::GetData(uint32_t address) {
  return ImageByte(Layout.FImage, Offset(address, StartAddress), "TAreaRFS.GetData error");
}

void TAreaRFS::SetData(uint32_t address, uint8_t value) {
  SetImageByte(Layout.FImage, Offset(address, StartAddress), value, "TAreaRFS access error");
  Empty = 0;
}

uint8_t TAreaRFS::GetMemory(int32_t index) { return ImageByte(Layout.FImage, index, "TAreaRFS.GetMemory error"); }

void TAreaRFS::SetMemory(int32_t index, uint8_t value) {
  SetImageByte(Layout.FImage, index, value, "TAreaRFS access error");
  Empty = 0;
}

bool TAreaRFS::Load(TFileBase* file) {
  try {
    return LoadHeader(file) && (Empty || Layout.Load(file));
  } catch (const std::exception&) {
    return false;
  }
}

bool TAreaRFS::Save(TFileBase* file) {
  try {
    return SaveHeader(file) && (Empty || Layout.Save(file));
  } catch (const std::exception&) {
    return false;
  }
}

void TAreaRFS::Assign(const TArea& other) {
  const auto& o = SameKind<TAreaRFS>(other);
  AssignHeader(o);  // keeps the empty flag: an empty area stays unprogrammed
  Layout.Assign(o.Layout);
  Size = stored::StoredSize(Layout.FImage);
}

void TAreaRFS::Allocate() {
  if (!CheckedCalcSize()) return;
  FillImage(Layout.FImage, Size);
  Empty = 1;
}

void TAreaRFS::Clear() {
  Layout.FImage.Clear();
  Empty = 1;
}

// ---- CreateArea -------------------------------------------------------------

std::unique_ptr<TArea> CreateArea(uint8_t kind) {
  try {
    switch (kind) {
      case akFirmware: return std::make_unique<TAreaFirmware>();
      case akLanguage: return std::make_unique<TAreaLanguage>();
      case akDefault: return std::make_unique<TAreaDefault>();
      case akAudio: return std::make_unique<TAreaAudio>();
      case akLanguageSet: return std::make_unique<TAreaLanguageSet>();
      case akFPGA: return std::make_unique<TAreaFPGA>();
      case akAudioConsole: return std::make_unique<TAreaAudioConsole>();
      case akCSK: return std::make_unique<TAreaCSK>();
      case akRFS: return std::make_unique<TAreaRFS>();
      default: return nullptr;
    }
  } catch (const std::exception&) {
    return nullptr;
  }
}

// ---- TAreaList --------------------------------------------------------------

TArea* TAreaList::GetArea(int32_t index) const {
  if (index < 0 || index >= Count())
    throw platform::Exception(platform::Format("TAreaList.GetArea: Index - %d, Count %d", index, Count()));
  return Items(index);
}

int32_t TAreaList::Add(std::unique_ptr<TArea> area) {
  if (!area) throw platform::Exception("TAreaList addition error");
  try {
    return TObjectList::Add(std::move(area));
  } catch (const std::exception&) {
    throw platform::Exception("TAreaList addition error");
  }
}

bool TAreaList::Load(TFileBase* file) {
  Clear();
  try {
    int32_t count = 0;
    if (!stored::ReadCount(file, 1, count)) return false;
    for (int32_t i = 0; i < count; ++i) {
      uint8_t kind = 0;
      if (!file->ReadByte(kind)) break;
      std::unique_ptr<TArea> area = CreateArea(kind);
      if (!area || !area->Load(file)) break;
      TObjectList::Add(std::move(area));
    }
    if (Count() == count) return true;
  } catch (const std::exception&) {
  }
  Clear();
  return false;
}

bool TAreaList::Save(TFileBase* file) {
  int32_t stored = 0;
  for (const TArea* area : *this)
    if (area->Stored()) ++stored;
  if (!file || !file->WriteInteger(stored)) return false;
  for (TArea* area : *this)
    if (!area->Save(file)) return false;
  return true;
}

void TAreaList::Assign(const TAreaList& other) {
  if (&other == this) return;
  try {
    Clear();
    for (const TArea* area : other) {
      std::unique_ptr<TArea> copy = CreateArea(area->Kind);
      if (!copy) throw platform::Exception("TAreaList assignment error");
      copy->Assign(*area);
      TObjectList::Add(std::move(copy));
    }
  } catch (const std::exception&) {
    throw platform::Exception("TAreaList assignment error");
  }
}

}  // namespace ostrel
