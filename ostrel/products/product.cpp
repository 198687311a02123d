#include "ostrel/products/product.h"

#include <algorithm>
#include <exception>
#include <mutex>
#include <utility>

#include "ostrel/firmware/connection.h"
#include "ostrel/firmware/debuglog.h"
#include "ostrel/firmware/producttext.h"
#include "platform/datetime.h"
#include "platform/exception.h"
#include "platform/files.h"
#include "platform/filestream.h"
#include "platform/streams.h"
#include "platform/sysutils.h"

namespace ostrel {

namespace {

std::mutex gFolderLock;
std::string gProgramFolder;

}  // namespace

TProductContext& DefaultProductContext() {
  static TProductContext context;
  return context;
}

// ---- Construction ----------------------------------------------------------

TProduct::TProduct()
    : FCUFFile(std::make_unique<TFileCUF>()),
      FCEFFile(std::make_unique<TFileCEF>()),
      AudioFileParser(std::make_unique<TAudioFileParser>()),
      FDetect(std::make_unique<TDetect>()) {
  FState.FBootWaitTime = 10;
  FState.FBootTagDisabled = 1;
  FState.FPartNumberFromPart = true;
  FState.FModuleBlocksReady = false;
  FState.FBusy = false;
  FDetect->FStopFlag = &FStopping;
}

TProduct::~TProduct() {
  FProgramming.reset();
  auto destroyed = std::move(OnDestroyed);
  OnDestroyed = nullptr;
  if (destroyed) destroyed();
}

void TProduct::Abstract(const char*) const { throw platform::Exception("Abstract Error"); }

void TProduct::Assign(const TProduct& other) {
  FRecordVersion.Assign(other.FRecordVersion);
  FProductCode = other.FProductCode;
  FName = other.FName;
  FDescription = other.FDescription;
  FFamilyCode = other.FFamilyCode;
  FFamilyName = other.FFamilyName;
  FFirmwareVersion.Assign(other.FFirmwareVersion);
  FCategory = other.FCategory;
  FCategoryName = other.FCategoryName;
  FProtocolId = other.FProtocolId;
  FProtocolVersion.Assign(other.FProtocolVersion);
  FParts.Assign(other.FParts);
  FHostLogin = other.FHostLogin;
  FInfoFlag = other.FInfoFlag;
  FSerialFormat = other.FSerialFormat;
  FProductIds.Assign(other.FProductIds);
  FSerialNumbers.Assign(other.FSerialNumbers);
}

void TProduct::MirrorIdentity() {
  FState.FFamilyCode = FFamilyCode;
  FState.FProductCode = FProductCode;
  FState.FProtocolId = FProtocolId;
}

// ---- Default steps ---------------------------------------------------------

int32_t TProduct::GetBaudRate(const TVersion&, uint8_t, int32_t) { return -1; }
uint8_t TProduct::FillProductInfo(TCommand72&, TProductInfo&) { Abstract("FillProductInfo"); }
uint8_t TProduct::FillProductInfoEx(TCommand72&, TProductInfo&, platform::TStream*) { return 25; }
uint8_t TProduct::Connect() { Abstract("Connect"); }
uint8_t TProduct::PrepareUpdate() { Abstract("PrepareUpdate"); }
uint8_t TProduct::StartUpdate() { Abstract("StartUpdate"); }
void TProduct::GetStageText(int32_t, int32_t, std::string& text) { text.clear(); }
uint8_t TProduct::EnterProgramming(int32_t, int32_t, int32_t) { Abstract("EnterProgramming"); }
uint8_t TProduct::ValidateEnterProgramming(int32_t, int32_t, int32_t) { Abstract("ValidateEnterProgramming"); }
uint8_t TProduct::Format(int32_t, int32_t, int32_t) { Abstract("Format"); }
uint8_t TProduct::ValidateFormat(int32_t, int32_t, int32_t) { Abstract("ValidateFormat"); }
uint8_t TProduct::Initialize(int32_t, int32_t, int32_t) { Abstract("Initialize"); }
uint8_t TProduct::Programming(int32_t, int32_t, int32_t) { Abstract("Programming"); }
uint8_t TProduct::ValidateProgramming(int32_t, int32_t, int32_t) { Abstract("ValidateProgramming"); }
uint8_t TProduct::ExitProgramming(int32_t, int32_t, int32_t) { Abstract("ExitProgramming"); }
uint8_t TProduct::FinishUpdate() { Abstract("FinishUpdate"); }
uint8_t TProduct::Disconnect() { Abstract("Disconnect"); }
uint8_t TProduct::CreatePartList() { Abstract("CreatePartList"); }
uint8_t TProduct::CustomAction(int32_t, const std::vector<int32_t>&) { return 2; }

// ---- Host bookkeeping ------------------------------------------------------

void TProduct::SetSelectedResults(uint8_t value) {
  for (int32_t i = 0; i < FProductInfos.Count(); ++i) {
    TProductInfo* info = FProductInfos.Items(i);
    if (info->Selected) info->Result = value;
  }
}

void TProduct::SetModuleAccess(bool active) {
  if (FProductInfos.Count() == 0 || FProductInfos.Items(0)->Source != 1) return;
  TModuleAccess& access = FContext->ModuleAccess;
  if (active) {
    access.Active = 1;
    access.Counter = 0;
  } else {
    access.Active = 0;
    if (OnModuleAccess) OnModuleAccess(access);
  }
}

void TProduct::FillPanelVersions() {
  if (FProductInfos.Count() == 0) return;
  TProductInfo* info = FProductInfos.Items(0);
  info->ModuleByte = FProtocolId;
  if (info->Processors.Count() == 0) return;
  TProcessorInfo* cpu = info->Processors.Items(0);
  cpu->Version2Major = FBootVersion.Major();
  cpu->Version2Minor = FBootVersion.Minor();
  cpu->Version2Build = FBootVersion.Build();
  cpu->VersionMajor = FAppVersion.Major();
  cpu->VersionMinor = FAppVersion.Minor();
  cpu->VersionBuild = FAppVersion.Build();
}

void TProduct::FillPartVersions() {
  if (FProductInfos.Count() == 0 || FParts.Count() < 2) return;
  TProductInfo* info = FProductInfos.Items(0);
  if (info->Processors.Count() == 1) info->Processors.Add(std::make_unique<TProcessorInfo>());
  if (info->Processors.Count() < 2) return;
  TProcessorInfo* cpu = info->Processors.Items(1);
  const TVersion& v0 = FParts.GetPart(0)->FStructure.FVersion;
  const TVersion& v1 = FParts.GetPart(1)->FStructure.FVersion;
  cpu->Version2Major = v0.Major();
  cpu->Version2Minor = v0.Minor();
  cpu->Version2Build = v0.Build();
  cpu->VersionMajor = v1.Major();
  cpu->VersionMinor = v1.Minor();
  cpu->VersionBuild = v1.Build();
}

// ---- The product block -----------------------------------------------------

bool TProduct::LoadFromFile(TFileCUF& reader) {
  try {
    reader.ResetCRC();
    bool ok = FRecordVersion.Load(&reader) && reader.ReadByte(FProductCode) &&
              reader.ReadShortString(FName) && reader.ReadShortString(FDescription) &&
              reader.ReadByte(FFamilyCode) && reader.ReadShortString(FFamilyName) &&
              FFirmwareVersion.Load(&reader) && reader.ReadByte(FCategory) &&
              reader.ReadShortString(FCategoryName) && reader.ReadByte(FProtocolId) &&
              FProtocolVersion.Load(&reader);
    int32_t count = 0;
    ok = ok && reader.ReadInteger(count);
    if (!ok || count < 0) return false;
    CreatePartList();
    for (int32_t i = 0; i < count && ok; ++i) {
      if (i >= FParts.Count()) return false;
      ok = FParts.GetPart(i)->Load(&reader);
    }
    if (!ok) return false;
    uint32_t crc = reader.GetCRC();
    if (!reader.ReadLongWord(FChecksum)) return false;
    return FChecksum == crc;
  } catch (const std::exception&) {
    return false;
  }
}

bool TProduct::SaveToFile(TFileCUF& writer) {
  try {
    writer.ResetCRC();
    writer.ProductCode = FProductCode;
    writer.ProductDate = platform::Date();
    writer.FamilyCode = FFamilyCode;
    writer.Category = FCategory;
    writer.RecordVersion.Assign(FRecordVersion);
    bool ok = FRecordVersion.Save(&writer) && writer.WriteByte(FProductCode) &&
              writer.WriteShortString(FName) && writer.WriteShortString(FDescription) &&
              writer.WriteByte(FFamilyCode) && writer.WriteShortString(FFamilyName) &&
              FFirmwareVersion.Save(&writer) && writer.WriteByte(FCategory) &&
              writer.WriteShortString(FCategoryName) && writer.WriteByte(FProtocolId) &&
              FProtocolVersion.Save(&writer) && writer.WriteInteger(FParts.Count());
    for (int32_t i = 0; i < FParts.Count() && ok; ++i) ok = FParts.GetPart(i)->Save(&writer);
    if (!ok) return false;
    FChecksum = writer.GetCRC();
    return writer.WriteLongWord(FChecksum);
  } catch (const std::exception&) {
    return false;
  }
}

bool TProduct::LoadFromCEF(TFileCEF& reader) {
  try {
    if (reader.Sections.Count() == 0) return false;
    TSectionCEF* first = reader.Sections.GetSection(0);
    FRecordVersion.Clear();
    FProductCode = first->ProductCode;
    FFamilyCode = first->FamilyCode;
    FName = "";
    FDescription = "";
    FFamilyName = "";
    FCategoryName = "";
    FFirmwareVersion.Assign(first->Version);
    FCategory = 0;
    FProtocolId = 0;
    FProtocolVersion.Clear();
    for (int32_t i = 0; i < reader.Sections.Count(); ++i) {
      TSectionCEF* section = reader.Sections.GetSection(i);
      TPart* part = FParts.GetPart(i);
      TArea* area = part->GetArea(0);
      area->StartAddress = section->Firmware.StartAddress;
      area->EndAddress = section->Firmware.EndAddress;
      area->Allocate();
      area->Empty = 0;
      part->FSelected = true;
      part->FEncryptionID = section->EncryptionId;
      part->FStructure.FStartAddress = section->Firmware.StartAddress;
      part->FStructure.FEndAddress = section->Firmware.EndAddress;
      for (int32_t k = 0; k < section->Firmware.Size && k < area->Size; ++k)
        area->SetMemory(k, section->Firmware.GetMemory(k));
    }
    return true;
  } catch (const std::exception&) {
    return false;
  }
}


bool TProduct::LoadAudioData(const std::string& path) {
  AudioFileParser->SetFileName(path);
  const bool ok = AudioFileParser->ParseWAV() && AudioFileParser->FindDataChunk() != nullptr;
  if (ok && FFileKind == 2 && FParts.Count() > 1)
    for (int32_t i = 0; i < FParts.Count(); ++i) {
      TPart* part = FParts.GetPart(i);
      part->FSelected = true;
      for (int32_t a = 0; a < part->Count(); ++a) part->GetArea(a)->Empty = 0;
    }
  return ok;
}

bool TProduct::LoadAudioBinData(const std::string& path) {
  AudioFileParser->SetFileName(path);
  const bool ok = AudioFileParser->ParseBIN() && AudioFileParser->FindBinDataChunk() != nullptr;
  if (ok && FFileKind == 3 && FParts.Count() > 1)
    for (int32_t i = 0; i < FParts.Count(); ++i) {
      TPart* part = FParts.GetPart(i);
      part->FSelected = true;
      for (int32_t a = 0; a < part->Count(); ++a) part->GetArea(a)->Empty = 0;
    }
  return ok;
}

// ---- Device services -------------------------------------------------------

TConnectionRef TProduct::Connection() { return GCon ? GCon->Current() : TConnectionRef(); }

void TProduct::HandNetTarget(TConnection* connection, bool noReply) {
  if (auto* cn = dynamic_cast<TConnectionCNBase*>(connection)) {
    cn->FTarget = FNetTarget;
    if (noReply) cn->FExpectReply = 0;
  }
}

void TProduct::SetStage(int32_t partIndex, int32_t stage) {
  std::string text;
  GetStageText(partIndex, stage, text);
  FStageText = text;
  SendProcessDescription(text);
}

uint8_t TProduct::SendTimeoutCommand(uint16_t value) {
  const TConnectionRef connection = Connection();
  auto* cn = dynamic_cast<TConnectionCNBase*>(connection.get());
  if (!cn) return 3;
  FBufferOut.Reset(7, 0);
  uint8_t* o = FBufferOut.Memory();
  o[0] = 0xEC;
  o[1] = 0x07;
  o[2] = 0x00;
  o[3] = 0x05;
  o[4] = uint8_t(value);
  o[5] = uint8_t(value >> 8);
  o[6] = Sum8(o, 6);
  cn->FExpectReply = 0;
  cn->FTarget = FNetTarget;
  const uint8_t result = cn->TxRx(&FBufferOut, nullptr, 0, 0, 2, 0);
  if (result != 2) return result;
  return WaitWithProgress(1000, false);
}

TCommand72* TProduct::ReadIdentification() {
  const TConnectionRef connection = Connection();
  if (!connection) return nullptr;
  FBufferOut.Reset(TCommand72::Size, 0);
  FBufferOut.Memory()[0] = FIdentifyCommand;
  FBufferOut.Memory()[TCommand72::Size - 1] = FIdentifyCommand;
  FBufferIn.Reset(TCommand72::Size, 0);
  if (connection->TxRx(&FBufferOut, &FBufferIn, 1, 1000, 4, FIdentifyCommand) != 2) return nullptr;
  connection->FCommand.LoadFromBuffer(&FBufferIn);
  return &connection->FCommand;
}

uint8_t TProduct::ReadBootInfo(TCommand72& record) {
  const TConnectionRef connection = Connection();
  if (!connection) return 3;
  if (record[8] != 0) {
    static const uint8_t request[] = {0x74, 0x07, 0x00, 0x00, 0x00, 0x00, 0x7B};
    FBufferOut.Reset(sizeof request, 0);
    for (size_t i = 0; i < sizeof request; ++i) FBufferOut.Memory()[i] = request[i];
    FBufferIn.Reset(0, 0);
    uint8_t result = connection->TxRx(&FBufferOut, &FBufferIn, 2, 1000, 6, 0x74);
    if (result != 2) return result;
    if (FBufferIn.Size() < 21) return 3;
    const uint8_t* r = FBufferIn.Memory();
    record[18] = r[4];
    record[19] = r[5];
    record[20] = r[0];
    for (int i = 0; i < 4; ++i) record[21 + i] = r[6 + i];
    for (int i = 0; i < 3; ++i) record[9 + i] = r[10 + i];
    for (int i = 0; i < 4; ++i) record[12 + i] = r[17 + i];
    return 2;
  }
  FHostLogin = 0;
  static const uint8_t request[] = {0xA5, 0xFF, 0xFF, 0x0A, 0x00, 0x00, 0x00, 0x12, 0x89, 0x40};
  FBufferOut.Reset(sizeof request, 0);
  for (size_t i = 0; i < sizeof request; ++i) FBufferOut.Memory()[i] = request[i];
  FBufferIn.Reset(33, 0);
  uint8_t result = connection->TxRx(&FBufferOut, &FBufferIn, 2, 1000, 4, 0xA5);
  if (result != 2) return result;
  if (FBufferIn.Size() < 33) return 3;
  const uint8_t* r = FBufferIn.Memory();
  if (Crc16(r, 33) != 0) return 3;
  for (int i = 0; i < 7; ++i) record[18 + i] = r[9 + i];
  for (int i = 0; i < 4; ++i) record[12 + i] = r[27 + i];
  return 2;
}

// ---- Files beside the program ----------------------------------------------

void TProduct::SetProgramFolder(const std::string& folder) {
  std::lock_guard<std::mutex> guard(gFolderLock);
  gProgramFolder = folder;
}

std::string TProduct::ProgramFolder() {
  std::lock_guard<std::mutex> guard(gFolderLock);
  return gProgramFolder.empty() ? platform::ProgramFolder() : gProgramFolder;
}

std::string TProduct::BinFilesFolder() {
  return platform::IncludeTrailingPathDelimiter(platform::JoinPath(ProgramFolder(), "CUF/BinFiles"));
}

namespace {
std::mutex gExtractedLock;
std::vector<std::string>& Extracted() {
  static auto* names = new std::vector<std::string>();
  return *names;
}
// A file of the update written into the folder: one the road may send.
void RememberExtracted(const std::string& name) {
  std::lock_guard<std::mutex> g(gExtractedLock);
  if (std::find(Extracted().begin(), Extracted().end(), name) == Extracted().end()) Extracted().push_back(name);
}
}  // namespace

std::vector<std::string> TProduct::ExtractedBinFiles() {
  std::lock_guard<std::mutex> g(gExtractedLock);
  return Extracted();
}

bool TProduct::IsExtractedBinFile(const std::string& name) {
  std::lock_guard<std::mutex> g(gExtractedLock);
  for (const std::string& n : Extracted())
    if (n == name) return true;
  return false;
}

void TProduct::ClearBinFiles() {
  {
    std::lock_guard<std::mutex> g(gExtractedLock);
    Extracted().clear();
  }
  try {
    const std::string folder = BinFilesFolder();
    for (const platform::TSearchRec& rec : platform::FindFiles(folder, "*"))
      if (!rec.Directory) platform::DeleteFile(platform::JoinPath(folder, rec.Name));
  } catch (...) {
  }
}

bool TProduct::SaveFirmwareFile(const std::string& folder, const std::string& fileName,
                                const TVersion& version) {
  ClearBinFiles();
  try {
    if (!platform::ForceDirectories(folder)) return false;
    TArea* area = FParts.GetPart(0)->GetArea(0);
    const int32_t size = area->Size < 0 ? 0 : area->Size;
    std::vector<uint8_t> bytes(26 + size_t(size), 0);
    auto put16 = [&](size_t at, uint16_t v) {
      bytes[at] = uint8_t(v);
      bytes[at + 1] = uint8_t(v >> 8);
    };
    auto put32 = [&](size_t at, uint32_t v) {
      for (int i = 0; i < 4; ++i) bytes[at + size_t(i)] = uint8_t(v >> (8 * i));
    };
    put16(4, 2);
    put16(6, 1);
    bytes[8] = version.Major();
    bytes[9] = version.Minor();
    bytes[10] = version.Build();
    put16(12, 0x0094);
    put16(14, 1);
    put32(18, uint32_t(size));
    put32(22, 26);
    for (int32_t i = 0; i < size; ++i) bytes[26 + size_t(i)] = area->GetMemory(i);
    uint32_t sum = 0;
    for (uint8_t b : bytes) sum += b;
    put32(0, sum ^ uint32_t(bytes.size()));
    if (platform::ReplaceFileContents(platform::JoinPath(folder, fileName),
                                      std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())) != 0)
      return false;
    // The firmware is a file of the update as much as the bin files are.
    RememberExtracted(fileName);
    return true;
  } catch (...) {
    return false;
  }
}

bool TProduct::IsSafeFileName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (unsigned char c : name)
    if (c < 0x20 || c == 0x7F || c == '/' || c == '\\' || c == ':') return false;
  return true;
}

bool TProduct::ExtractBinFiles(const std::string& folder) {
  try {
    if (!platform::ForceDirectories(folder)) return false;
    for (int32_t p = 0; p < FParts.Count(); ++p) {
      TPart* part = FParts.GetPart(p);
      if (part->FPartType != 0xF0 || part->Count() == 0) continue;
      TArea* area = part->GetArea(0);
      if (area->Size <= 0) continue;
      const int32_t n = area->GetMemory(0);
      if (n == 0) continue;
      if (n + 1 > area->Size) return false;
      std::string name;
      for (int32_t i = 1; i <= n; ++i) name.push_back(char(area->GetMemory(i)));
      // The name comes from the update file: only a plain name inside the folder.
      if (!IsSafeFileName(name)) return false;
      std::vector<uint8_t> content;
      for (int32_t i = n + 1; i < area->Size; ++i) content.push_back(area->GetMemory(i));
      if (platform::ReplaceFileContents(platform::JoinPath(folder, name),
                                        std::string_view(reinterpret_cast<const char*>(content.data()),
                                                         content.size())) != 0)
        return false;
      RememberExtracted(name);
    }
    return true;
  } catch (...) {
    return false;
  }
}

// ---- Thread and task -------------------------------------------------------

// ---- TProductOwner ---------------------------------------------------------

TProductOwner::TProductOwner()
    : FDestroyedEvent(FShared->DestroyedEvent), FTerminatedEvent(FShared->TerminatedEvent) {}

TProductOwner::~TProductOwner() = default;

void TProductOwner::SetProduct(TProduct* product) {
  {
    std::lock_guard<std::mutex> g(FShared->Lock);
    FShared->Product = product;
    FShared->Terminated = false;
  }
  if (!product) return;
  // Set before the product runs: its thread reads these fields.
  product->OnDestroyed = [shared = FShared] {
    std::lock_guard<std::mutex> g(shared->Lock);
    shared->Product = nullptr;
    shared->DestroyedEvent.Set();
  };
  product->OnTerminated = [shared = FShared] {
    std::lock_guard<std::mutex> g(shared->Lock);
    shared->Terminated = true;
    shared->TerminatedEvent.Set();
  };
}

TProduct* TProductOwner::Product() const {
  std::lock_guard<std::mutex> g(FShared->Lock);
  return FShared->Product;
}

void TProductOwner::TerminateProduct() {
  {
    // The product cannot be destroyed while the lock is held (its
    // destruction takes it first), and one whose thread has ended is left alone.
    std::lock_guard<std::mutex> g(FShared->Lock);
    if (!FShared->Product || FShared->Terminated) return;
    FShared->Product->SignalTerminate();
  }
  platform::TWaitable* events[] = {&FShared->DestroyedEvent, &FShared->TerminatedEvent};
  platform::WaitForMultipleObjects(2, events, true, 10000);
  std::lock_guard<std::mutex> g(FShared->Lock);
  FShared->Product = nullptr;
}

}  // namespace ostrel
