#include "kestrel/panelmodels/panelmodel.h"

#include <algorithm>

#include "kestrel/panelmodels/panelutils.h"
#include "kestrel/panelmodels/secure.h"
#include "platform/debug.h"
#include "platform/sysutils.h"
#include "platform/text.h"

namespace kestrel {

using TGuard = std::lock_guard<platform::TCriticalSection>;

THalvardPanel_Ts::THalvardPanel_Ts() { InitializeItems(); }

THalvardPanel_Ts::~THalvardPanel_Ts() {
  TGuard guard(FLock);
  FZones.clear();
  FKeyswitches.clear();
  FPGMs.clear();
  FDoors.clear();
  FUsers.clear();  // each user wipes its code and card numbers
  FPartitions.clear();
  FSystemOptions.reset();
  // The buffers held raw code and card bytes; the reporting texts hold the
  // PC password, the panel identifier and the installer code lock.
  SecureWipe(FReadBuffer.data(), sizeof(FReadBuffer));
  SecureWipe(FWriteBuffer.data(), sizeof(FWriteBuffer));
  for (std::string& text : FReportingTexts) SecureWipe(text);
}

uint8_t THalvardPanel_Ts::PanelType() const {
  TGuard guard(FLock);
  return FPanelType;
}

// ---- Binding -------------------------------------------------------------------

TPK_Eeprom* THalvardPanel_Ts::Eeprom() const {
  TGuard guard(FLock);
  return FEeprom;
}

void THalvardPanel_Ts::SetEeprom(TPK_Eeprom* holder) {
  TGuard guard(FLock);
  if (holder == nullptr) return;
  FEeprom = holder;
  if (holder->FileImage() != nullptr) FImage = holder->Image(FEepromFile);
}

TEEpromFileType THalvardPanel_Ts::EepromFile() const {
  TGuard guard(FLock);
  return FEepromFile;
}

void THalvardPanel_Ts::SetEepromFile(TEEpromFileType which) {
  TGuard guard(FLock);
  if (FEeprom != nullptr && FImage == nullptr) SetEeprom(FEeprom);
  if (which != FEepromFile && FEeprom != nullptr) {
    FEepromFile = which;
    SetEeprom(FEeprom);
  }
}

uint8_t* THalvardPanel_Ts::Image() const {
  TGuard guard(FLock);
  return FImage;
}

// ---- Items through descriptors -----------------------------------------------

void THalvardPanel_Ts::SetDescriptorMessage(TDescriptorMessage handler) {
  TGuard guard(FLock);
  FDescriptorMessage = std::move(handler);
}

void THalvardPanel_Ts::Message(std::string_view text, int32_t first, int32_t last, std::string_view reason) {
  std::string message = std::string(text) + ": " + platform::IntToStr(first) + ", " + platform::IntToStr(last);
  if (!reason.empty()) message += std::string(" (") + std::string(reason) + ")";
  if (FDescriptorMessage)
    FDescriptorMessage(message);
  else
    platform::OutputDebugString(message);
}

bool THalvardPanel_Ts::Usable(std::string_view text, int32_t first, int32_t last, TMapDescriptor& descriptor) {
  const platform::ShortString shortText(text);
  const TParsedDescriptor parsed = ParseDescriptor(shortText.str());
  if (!parsed.Ok()) {
    Message(shortText.str(), first, last, "");
    return false;
  }
  descriptor = parsed.Value;
  if (last >= first && !ItemsInImage(descriptor, first, last)) {
    Message(shortText.str(), first, last, "items outside the image");
    return false;
  }
  return true;
}

int32_t THalvardPanel_Ts::ReadMapItems(std::string_view descriptor, int32_t first, int32_t last) {
  TGuard guard(FLock);
  if (FImage == nullptr) return 0;
  TMapDescriptor d;
  if (!Usable(descriptor, first, last, d)) return 0;
  for (int32_t p = 0; p < d.Pairs; ++p) {
    FReadAddress[size_t(p)] = d.Address[size_t(p)];
    FReadMask[size_t(p)] = d.Mask[size_t(p)];
  }
  for (int32_t i = first; i <= last; ++i)
    for (int32_t p = 0; p < d.Pairs; ++p)
      FReadBuffer[size_t(i)][size_t(p)] = uint8_t(FImage[d.AddressOf(i, p)] & d.Mask[size_t(p)]);
  return d.Pairs;
}

bool THalvardPanel_Ts::WriteMapItems(std::string_view descriptor, int32_t first, int32_t last) {
  TGuard guard(FLock);
  if (FImage == nullptr) return false;
  TMapDescriptor d;
  if (!Usable(descriptor, first, last, d)) return false;
  if (last < first) return false;
  if (MemoryMap().WriteRefused(d, first, last)) {
    Message(platform::ShortString(descriptor).str(), first, last, "the bytes belong to another setting");
    return false;
  }
  for (int32_t p = 0; p < d.Pairs; ++p) {
    FWriteAddress[size_t(p)] = d.Address[size_t(p)];
    FWriteMask[size_t(p)] = d.Mask[size_t(p)];
  }
  for (int32_t i = first; i <= last; ++i)
    for (int32_t p = 0; p < d.Pairs; ++p)
      StoreImageByte(FImage, uint32_t(d.AddressOf(i, p)), FWriteBuffer[size_t(i)][size_t(p)], d.Mask[size_t(p)]);
  return true;
}

void THalvardPanel_Ts::StoreImageByte(uint8_t* image, uint32_t offset, uint8_t value, uint8_t mask) {
  TGuard guard(FLock);
  if (image == nullptr || offset >= EepromImageSize) return;
  image[offset] = uint8_t((image[offset] & ~mask) | (value & mask));
}

namespace {

bool CellInRange(int32_t item, int32_t pair) {
  return item >= 1 && item <= MapMaxItems && pair >= 0 && pair < MapMaxPairs;
}

}  // namespace

uint8_t THalvardPanel_Ts::ReadCell(int32_t item, int32_t pair) const {
  TGuard guard(FLock);
  return CellInRange(item, pair) ? FReadBuffer[size_t(item)][size_t(pair)] : 0;
}

uint8_t THalvardPanel_Ts::WriteCell(int32_t item, int32_t pair) const {
  TGuard guard(FLock);
  return CellInRange(item, pair) ? FWriteBuffer[size_t(item)][size_t(pair)] : 0;
}

void THalvardPanel_Ts::StageCell(int32_t item, int32_t pair, uint8_t value) {
  TGuard guard(FLock);
  if (CellInRange(item, pair)) FWriteBuffer[size_t(item)][size_t(pair)] = value;
}

uint32_t THalvardPanel_Ts::ReadAddress(int32_t pair) const {
  TGuard guard(FLock);
  return pair >= 0 && pair < MapMaxPairs ? FReadAddress[size_t(pair)] : 0;
}

uint8_t THalvardPanel_Ts::ReadMask(int32_t pair) const {
  TGuard guard(FLock);
  return pair >= 0 && pair < MapMaxPairs ? FReadMask[size_t(pair)] : 0;
}

uint32_t THalvardPanel_Ts::WriteAddress(int32_t pair) const {
  TGuard guard(FLock);
  return pair >= 0 && pair < MapMaxPairs ? FWriteAddress[size_t(pair)] : 0;
}

uint8_t THalvardPanel_Ts::WriteMask(int32_t pair) const {
  TGuard guard(FLock);
  return pair >= 0 && pair < MapMaxPairs ? FWriteMask[size_t(pair)] : 0;
}

THalvardPanel_Ts::TPlace THalvardPanel_Ts::Place(std::string_view name, int32_t n) const {
  TPlace place{std::string(MapName(name)), n};
  std::string second;
  int32_t split = 0;
  if (SplitField(place.Name, second, split) && split > 0 && n > split) place = {second, n - split};
  return place;
}

THalvardPanel_Ts::TFieldBlocks THalvardPanel_Ts::FieldBlocks(std::string_view name) const {
  const std::string mapName(MapName(name));
  TFieldBlocks blocks;
  blocks.First = MemoryMap().Lookup(mapName);
  std::string second;
  int32_t split = 0;
  if (SplitField(mapName, second, split) && split > 0) {
    blocks.Second = MemoryMap().Lookup(second);
    blocks.Split = split;
  }
  return blocks;
}

bool THalvardPanel_Ts::WriteThrough(std::string_view mapName, int32_t item, std::span<const uint8_t> bytes) {
  TGuard guard(FLock);
  const TPlace place = Place(mapName, item);
  const int32_t n = place.Item;
  if (!InRange(n, MapMaxItems)) return false;
  const std::string descriptor = MemoryMap().Lookup(place.Name);
  const size_t count = std::min(bytes.size(), size_t(MapMaxPairs));
  for (size_t p = 0; p < count; ++p) FWriteBuffer[size_t(n)][p] = bytes[p];
  return WriteMapItems(descriptor, n, n);
}

bool THalvardPanel_Ts::ReadMergeWrite(std::string_view mapName, int32_t item,
                                      const std::function<void(std::span<uint8_t>)>& change) {
  TGuard guard(FLock);
  const TPlace place = Place(mapName, item);
  const int32_t n = place.Item;
  if (!InRange(n, MapMaxItems)) return false;
  const std::string descriptor = MemoryMap().Lookup(place.Name);
  const int32_t pairs = ReadMapItems(descriptor, n, n);
  if (pairs == 0) return false;
  std::array<uint8_t, MapMaxPairs> bytes{};
  std::copy_n(FReadBuffer[size_t(n)].begin(), pairs, bytes.begin());
  change(std::span<uint8_t>(bytes.data(), size_t(pairs)));
  std::copy_n(bytes.begin(), pairs, FWriteBuffer[size_t(n)].begin());
  SecureWipe(bytes.data(), bytes.size());
  return WriteMapItems(descriptor, n, n);
}

bool THalvardPanel_Ts::Refused(std::string_view mapName, int32_t item) {
  TGuard guard(FLock);
  const TPlace place = Place(mapName, item);
  const int32_t n = place.Item;
  const TMapEntry* entry = MemoryMap().Find(place.Name);
  if (entry == nullptr || !MemoryMap().WriteRefused(entry->Parsed, n, n)) return false;
  Message(entry->Descriptor, n, n, "the bytes belong to another setting");
  return true;
}

// ---- Item sets -------------------------------------------------------------------

int32_t THalvardPanel_Ts::ZoneCount() const {
  TGuard guard(FLock);
  return int32_t(FZones.size());
}
int32_t THalvardPanel_Ts::KeyswitchCount() const {
  TGuard guard(FLock);
  return int32_t(FKeyswitches.size());
}
int32_t THalvardPanel_Ts::PGMCount() const {
  TGuard guard(FLock);
  return int32_t(FPGMs.size());
}
int32_t THalvardPanel_Ts::DoorCount() const {
  TGuard guard(FLock);
  return int32_t(FDoors.size());
}
int32_t THalvardPanel_Ts::UserCount() const {
  TGuard guard(FLock);
  return int32_t(FUsers.size());
}
int32_t THalvardPanel_Ts::PartitionCount() const {
  TGuard guard(FLock);
  return int32_t(FPartitions.size());
}
int32_t THalvardPanel_Ts::SpecialReportCodeCount() const {
  TGuard guard(FLock);
  return int32_t(FSpecialReportCodes.size());
}

std::unique_lock<platform::TCriticalSection> THalvardPanel_Ts::Hold() const {
  return std::unique_lock<platform::TCriticalSection>(FLock);
}

namespace {

template <typename T>
T* ItemAt(const std::vector<std::unique_ptr<T>>& set, int32_t n) {
  return n >= 1 && size_t(n) <= set.size() ? set[size_t(n - 1)].get() : nullptr;
}

// Frees the set's items and creates items 1 to its length afresh.
template <typename T, typename Defaults>
void Recreate(std::vector<std::unique_ptr<T>>& set, Defaults defaults) {
  if (set.empty()) return;
  for (auto& item : set) item.reset();
  for (size_t i = 0; i < set.size(); ++i) {
    set[i] = std::make_unique<T>();
    defaults(*set[i], int32_t(i + 1));
  }
}

}  // namespace

THalvardZonesTs* THalvardPanel_Ts::Zone(int32_t n) const {
  TGuard guard(FLock);
  return ItemAt(FZones, n);
}
THalvardKeyswitchesTs* THalvardPanel_Ts::Keyswitch(int32_t n) const {
  TGuard guard(FLock);
  return ItemAt(FKeyswitches, n);
}
THalvardPGMTs* THalvardPanel_Ts::PGM(int32_t n) const {
  TGuard guard(FLock);
  return ItemAt(FPGMs, n);
}
THalvardDoorsTs* THalvardPanel_Ts::Door(int32_t n) const {
  TGuard guard(FLock);
  return ItemAt(FDoors, n);
}
THalvardUsersTs* THalvardPanel_Ts::User(int32_t n) const {
  TGuard guard(FLock);
  return ItemAt(FUsers, n);
}
THalvardPartitionsTs* THalvardPanel_Ts::Partition(int32_t n) const {
  TGuard guard(FLock);
  return ItemAt(FPartitions, n);
}
THalvardSystemOptionsTs* THalvardPanel_Ts::SystemOptions() const {
  TGuard guard(FLock);
  return FSystemOptions.get();
}

int32_t THalvardPanel_Ts::GetModelNumber() const {
  TGuard guard(FLock);
  return FModelNumber;
}

void THalvardPanel_Ts::SetModelNumber(int32_t value) {
  TGuard guard(FLock);
  if (value != FModelNumber) FModelNumber = value;
}

void THalvardPanel_Ts::InitializeItems() {
  TGuard guard(FLock);
  SetCapacities();
  CreateZones();
  CreateKeyswitches();
  CreatePGMs();
  CreateDoors();
  CreateUsers();
  CreatePartitions();
  CreateSystemOptions();
}

void THalvardPanel_Ts::SetCapacities() {
  TGuard guard(FLock);
  FZones.resize(ZoneCapacity);
  FKeyswitches.resize(KeyswitchCapacity);
  FPGMs.resize(PGMCapacity);
  FDoors.resize(DoorCapacity);
  FUsers.resize(UserCapacity);
  FPartitions.resize(PartitionCapacity);
  FSpecialReportCodes.resize(SpecialReportCodeCapacity);
}

void THalvardPanel_Ts::CreateZones() {
  TGuard guard(FLock);
  Recreate(FZones, [](THalvardZonesTs& z, int32_t n) {
    z.SetZoneNo(n);
    z.SetZoneSerialNoSection(IntToStrZero(n, 3));
    z.SetZoneSerialNo("00000000");
    z.SetZoneParametersSection(IntToStrZero(n + 100, 3));
    z.SetZoneDefinition(znDisabled);
    z.SetZonePartitionNo(1);
    z.SetZoneOptions({znBypass});
    z.SetZoneAlarmType(znSteadyAlarm);
  });
}

void THalvardPanel_Ts::CreateKeyswitches() {
  TGuard guard(FLock);
  Recreate(FKeyswitches, [](THalvardKeyswitchesTs& k, int32_t n) {
    k.SetKeyswitchNo(n);
    k.SetKeyswitchSerialNoSection(IntToStrZero(n + 96, 3));
    k.SetKeyswitchSerialNo("00000000");
    k.SetKeyswitchParametersSection(IntToStrZero(n + 196, 3));
    k.SetKeyswitchDefinition(ksDisabled);
    k.SetKeyswitchPartitionNo(1);
    k.SetKeyswitchArmingOptions(ksRegular);
  });
}

void THalvardPanel_Ts::CreatePGMs() {
  TGuard guard(FLock);
  Recreate(FPGMs, [](THalvardPGMTs& p, int32_t n) { p.SetPGMNo(uint32_t(n)); });
}

void THalvardPanel_Ts::CreateDoors() {
  TGuard guard(FLock);
  Recreate(FDoors, [](THalvardDoorsTs& d, int32_t n) {
    d.SetAccessDoorNo(n);
    d.SetAccessDoorSection(platform::IntToStr(n + 2200));
    d.SetAccessKeypadSerialNo("00000000");
  });
}

void THalvardPanel_Ts::CreateUsers() {
  TGuard guard(FLock);
  Recreate(FUsers, [](THalvardUsersTs& u, int32_t n) {
    u.SetUserNo(n);
    u.SetUserSection(platform::IntToStr(n + 1000));
    u.SetUserAccessArmingOption(uaCardArmDisabled);
  });
}

void THalvardPanel_Ts::CreatePartitions() {
  TGuard guard(FLock);
  Recreate(FPartitions, [](THalvardPartitionsTs& p, int32_t n) {
    p.SetPartitionNo(n);
    p.SetPartitionSection(platform::IntToStr(n * 100 + 3000));
  });
}

void THalvardPanel_Ts::CreateSystemOptions() {
  TGuard guard(FLock);
  FSystemOptions = std::make_unique<THalvardSystemOptionsTs>();
}

// ---- What the Ts panel does not have ----------------------------------------

void THalvardPanel_Ts::LoadNoMovementSchedules() {}
void THalvardPanel_Ts::SetPartitionNoMovementSchedulesStartTimeA(int32_t, TTime) {}
TTime THalvardPanel_Ts::GetPartitionNoMovementSchedulesStartTimeA(int32_t) const { return 0; }
void THalvardPanel_Ts::SetPartitionNoMovementSchedulesEndTimeA(int32_t, TTime) {}
TTime THalvardPanel_Ts::GetPartitionNoMovementSchedulesEndTimeA(int32_t) const { return 0; }
void THalvardPanel_Ts::SetPartitionNoMovementSchedulesStartTimeB(int32_t, TTime) {}
TTime THalvardPanel_Ts::GetPartitionNoMovementSchedulesStartTimeB(int32_t) const { return 0; }
void THalvardPanel_Ts::SetPartitionNoMovementSchedulesEndTimeB(int32_t, TTime) {}
TTime THalvardPanel_Ts::GetPartitionNoMovementSchedulesEndTimeB(int32_t) const { return 0; }
void THalvardPanel_Ts::SetPartitionNoMovementSchedulesDaysA(int32_t, TPDays) {}
TPDays THalvardPanel_Ts::GetPartitionNoMovementSchedulesDaysA(int32_t) const { return {}; }
void THalvardPanel_Ts::SetPartitionNoMovementSchedulesDaysB(int32_t, TPDays) {}
TPDays THalvardPanel_Ts::GetPartitionNoMovementSchedulesDaysB(int32_t) const { return {}; }
void THalvardPanel_Ts::SetPartitionAutoArmExitDelay(int32_t, uint32_t) {}
uint32_t THalvardPanel_Ts::GetPartitionAutoArmExitDelay(int32_t) const { return 0; }

}  // namespace kestrel
