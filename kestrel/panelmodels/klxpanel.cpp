#include "kestrel/panelmodels/klxpanel.h"

#include <algorithm>
#include <unordered_map>

#include "kestrel/panelmodels/encodings.h"
#include "kestrel/panelmodels/loadrows.h"
#include "kestrel/panelmodels/panelutils.h"
#include "kestrel/panelmodels/secure.h"
#include "platform/sysutils.h"

namespace kestrel {

using TGuard = std::lock_guard<platform::TCriticalSection>;
using namespace loadrows;

namespace {

// Ts names of the fields the KLX map holds under other names.
const std::unordered_map<std::string, std::string>& KlxNames() {
  static const std::unordered_map<std::string, std::string> names = [] {
    std::unordered_map<std::string, std::string> m = {
        {"Map_Halvard_FullZone_Labels", "Map_Halvard_Zone_Labels"},
        {"Map_Halvard_FullUsersCodes_Labels", "Map_HLV_KLX_UsersCodes_Labels"},
        {"Map_Halvard_ReportingCodes_AlarmCodes", "Map_Halvard_ZoneCodes_AlarmCodes"},
        {"Map_Halvard_ReportingCodes_AlarmRestoreCodes", "Map_Halvard_ZoneCodes_AlarmRestoreCodes"},
        {"Map_Halvard_ReportingCodes_TamperTroubleCodes", "Map_Halvard_ZoneCodes_TamperTroubleCodes"},
        {"Map_Halvard_ReportingCodes_TamperTroubleRestoreCodes", "Map_Halvard_ZoneCodes_TamperTroubleRestoreCodes"},
        {"Map_Halvard_ReportingCodes_ArmingKeySw", "Map_Halvard_Arm_Keys_Report"},
        {"Map_Halvard_ReportingCodes_DisarmingKeySw", "Map_Halvard_Disarm_Keys_Report"},
        {"Map_Halvard_PGM1Activation_Event", "Map_Halvard_PGMActivation_Event"},
        {"Map_Halvard_PGM1Activation_Offset", "Map_Halvard_PGMActivation_Offset"},
        {"Map_Halvard_PGM1Activation_Start", "Map_Halvard_PGMActivation_Start"},
        {"Map_Halvard_PGM1Activation_End", "Map_Halvard_PGMActivation_End"},
        {"Map_Halvard_PGM1DeActivation_Event", "Map_Halvard_PGMDeActivation_Event"},
        {"Map_Halvard_PGM1DeActivation_Offset", "Map_Halvard_PGMDeActivation_Offset"},
        {"Map_Halvard_PGM1DeActivation_Start", "Map_Halvard_PGMDeActivation_Start"},
        {"Map_Halvard_PGM1DeActivation_End", "Map_Halvard_PGMDeActivation_End"},
        {"Map_Halvard_PGM1Activation_Delay", "Map_Halvard_PGMActivation_Delay"},
        {"Map_Halvard_PGM1_Options", "Map_Halvard_PGM_Options"},
        {"Map_Halvard_CompUsersCodes_UsersOptions", "Map_HLV_KLX_UsersCodes_UsersOptions"},
        {"Map_Halvard_CompUsersCodes_UsersAssignment", "Map_HLV_KLX_UsersCodes_UsersAssignment"},
        {"Map_Halvard_CompUsersCodes_CardsOptions", "Map_HLV_KLX_UsersCodes_CardsOptions"},
        {"Map_Halvard_CompAccessLevel", "Map_HLV_KLX_AccessLevel"},
        {"Map_Halvard_CompAccessSchedule", "Map_HLV_KLX_AccessSchedule"},
        {"Map_Halvard_CompCardSerialNo1", "Map_HLV_KLX_CardSerialNo1"},
        {"Map_Halvard_CompCardSerialNo2", "Map_HLV_KLX_CardSerialNo2"},
        {"Map_Halvard_ReportingCodes_ArmingCodes", "Map_Halvard_UsersCodes_ArmingCodes"},
        {"Map_Halvard_ReportingCodes_DisarmingCodes", "Map_Halvard_UsersCodes_DisarmingCodes"},
        {"Map_Halvard_Partition_NoMouvement", "Map_HLV_KLX_Partition_NoMovement"},
        {"Map_Halvard_Partitions_Options", "Map_HLV_KLX_Partitions_Options"},
        {"Map_Halvard_Partitions_ArmDisarmOptions", "Map_HLV_KLX_Partitions_ArmDisarmOptions"},
        {"Map_Halvard_Partitions_PanicAlarmOptions", "Map_HLV_KLX_Partitions_PanicOptions"},
        {"Map_Halvard_Partitions_BellSquawkOptions", "Map_HLV_KLX_Partitions_BellSquakOptions"},
        {"Map_Halvard_Partitions_OneTouchOptions", "Map_HLV_KLX_Partitions_DirectTouchOptions"},
        {"Map_Halvard_Partitions_DisarmEventCall", "Map_HLV_KLX_Partition_ArmDisarm_Report"},
        {"Map_Halvard_Partitions_AlarmRestore", "Map_HLV_KLX_Partition_Allarms_Report"},
        {"Map_Halvard_Partitions_TamperRestore", "Map_HLV_KLX_Partition_Tamper_Report"},
        {"Map_Halvard_System_Options1", "Map_HLV_KLX_System_Options1"},
        {"Map_Halvard_Option_Partition1", "Map_HLV_KLX_Partitions_Enabled"},
        {"Map_Halvard_Option_Partition2", "Map_HLV_KLX_Partitions_Bells"},
        {"Map_Halvard_System_Options2", "Map_HLV_KLX_System_Options2"},
        {"Map_Halvard_System_Options3", "Map_HLV_KLX_System_Options3"},
        {"Map_Halvard_Restrict_Options", "Map_HLV_KLX_Restrict_Options"},
        {"Map_Halvard_Dialer_Options1", "Map_HLV_KLX_Dialer_Options1"},
        {"Map_Halvard_Dialer_Options2", "Map_HLV_KLX_Dialer_Options2"},
        {"Map_Halvard_Access_Options", "Map_HLV_KLX_Access_Options"},
        {"Map_Halvard_Partitions_Enabled", "Map_HLV_KLX_Partitions_Enabled"},
    };
    // The partition timers: Map_Halvard_Partition_X is Map_HLV_KLX_Partition_X.
    for (const char* timer : {"ScheduleTolerance", "InvalidCodeBeforeLockout", "KeypadLockoutDuration", "ExitDelay",
                              "RecentClosingDelay", "SentraZoneDelay", "EntryDelay1", "EntryDelay2",
                              "BellCutOffTime", "AutoZoneShutdown", "MaxZoneBypassable", "RecycleDelay",
                              "NumberOfRecycle", "PoliceCodeDelay"})
      m.emplace(std::string("Map_Halvard_Partition_") + timer, std::string("Map_HLV_KLX_Partition_") + timer);
    std::unordered_map<std::string, std::string> lower;
    for (auto& [ts, klx] : m) lower.emplace(platform::LowerCase(ts), klx);
    return lower;
  }();
  return names;
}

template <typename T>
T* ItemAt(const std::vector<std::unique_ptr<T>>& set, int32_t n) {
  return n >= 1 && size_t(n) <= set.size() ? set[size_t(n - 1)].get() : nullptr;
}

template <typename T, typename Defaults>
void Recreate(std::vector<std::unique_ptr<T>>& set, Defaults defaults) {
  for (size_t i = 0; i < set.size(); ++i) {
    set[i] = std::make_unique<T>();
    defaults(*set[i], int32_t(i + 1));
  }
}

constexpr uint8_t PGMOptionBits = 0x07;

}  // namespace

THalvardPanel_KLX::THalvardPanel_KLX() {
  TGuard guard(FLock);
  InitializeKlxItems();
  FPanelType = 4;
}

void THalvardPanel_KLX::InitializeKlxItems() {
  TGuard guard(FLock);
  InitializeItems();
  CreateModules();
  CreateInputs();
  CreateRemoteButtons();
}

bool THalvardPanel_KLX::SplitField(std::string_view mapName, std::string& second, int32_t& split) const {
  if (platform::LowerCase(mapName) != "map_hlv_klx_userscodes_labels") return false;
  second = "Map_HLV_KLX_UsersCodes_Labels_Block2";
  split = 256;
  return true;
}

THalvardPanel_KLX::~THalvardPanel_KLX() {
  TGuard guard(FLock);
  FModules.clear();
  FHDInputs.clear();
  FRemoteButtons.clear();
  SecureWipe(FTessaryPassword);
}

std::string_view THalvardPanel_KLX::MapName(std::string_view name) const {
  const auto& names = KlxNames();
  const auto found = names.find(platform::LowerCase(name));
  return found == names.end() ? name : std::string_view(found->second);
}

int32_t THalvardPanel_KLX::GetModelNumber() const {
  TGuard guard(FLock);
  return FModelValue;
}

void THalvardPanel_KLX::SetModelNumber(int32_t value) {
  TGuard guard(FLock);
  if (value != FModelValue) FModelValue = value;
}

void THalvardPanel_KLX::SetCapacities() {
  TGuard guard(FLock);
  THalvardPanel_Ts::SetCapacities();
  FModules.resize(ModuleCapacity);
  FHDInputs.resize(HDInputCapacity);
  FRemoteButtons.resize(RemoteButtonCapacity);
}

void THalvardPanel_KLX::CreateModules() {
  TGuard guard(FLock);
  Recreate(FModules, [](THalvardModulesKLX& m, int32_t n) {
    m.SetModuleNo(n);
    m.SetModuleSN(IntToStrZero(n, 3));
  });
}

void THalvardPanel_KLX::CreateInputs() {
  TGuard guard(FLock);
  Recreate(FHDInputs, [](THalvardHDInputKLX& input, int32_t n) {
    input.SetInputNo(uint32_t(n));
    input.SetInputSpeed(300);
  });
}

void THalvardPanel_KLX::CreateRemoteButtons() {
  TGuard guard(FLock);
  Recreate(FRemoteButtons, [](THalvardRemoteButtonKLX& b, int32_t n) { b.SetIdNo(uint32_t(n)); });
}

int32_t THalvardPanel_KLX::ModuleCount() const {
  TGuard guard(FLock);
  return int32_t(FModules.size());
}
int32_t THalvardPanel_KLX::HDInputCount() const {
  TGuard guard(FLock);
  return int32_t(FHDInputs.size());
}
int32_t THalvardPanel_KLX::RemoteButtonCount() const {
  TGuard guard(FLock);
  return int32_t(FRemoteButtons.size());
}
THalvardModulesKLX* THalvardPanel_KLX::Module(int32_t n) const {
  TGuard guard(FLock);
  return ItemAt(FModules, n);
}
THalvardHDInputKLX* THalvardPanel_KLX::HDInput(int32_t n) const {
  TGuard guard(FLock);
  return ItemAt(FHDInputs, n);
}
THalvardRemoteButtonKLX* THalvardPanel_KLX::RemoteButton(int32_t n) const {
  TGuard guard(FLock);
  return ItemAt(FRemoteButtons, n);
}

uint32_t THalvardPanel_KLX::DialerSetting(TKlxDialerSetting setting) const {
  TGuard guard(FLock);
  const size_t index = size_t(setting);
  return index < FDialerSettings.size() ? FDialerSettings[index] : 0;
}
TTime THalvardPanel_KLX::AutoTestTime() const {
  TGuard guard(FLock);
  return FAutoTestTime;
}
std::string THalvardPanel_KLX::TessaryPassword() const {
  TGuard guard(FLock);
  return FTessaryPassword;
}

namespace {
template <size_t N>
std::string CodeAt(const std::array<std::string, N>& codes, int32_t n) {
  return n >= 1 && size_t(n) <= N ? codes[size_t(n - 1)] : std::string();
}
}  // namespace

std::string THalvardPanel_KLX::EventReportCode(int32_t n) const {
  TGuard guard(FLock);
  return CodeAt(FEventReportCodes, n);
}
std::string THalvardPanel_KLX::TroubleReportCode(int32_t n) const {
  TGuard guard(FLock);
  return CodeAt(FTroubleReportCodes, n);
}
std::string THalvardPanel_KLX::RestoreReportCode(int32_t n) const {
  TGuard guard(FLock);
  return CodeAt(FRestoreReportCodes, n);
}

// ---- PGM outputs ---------------------------------------------------------------------

bool THalvardPanel_KLX::SetPGMByte(int32_t n, const uint32_t& value, std::string_view mapName,
                                   void (THalvardPGMTs::*setter)(const uint32_t&)) {
  if (value > 255) return false;
  const uint8_t bytes[] = {uint8_t(value)};
  return ItemWriteThrough(FPGMs, n, setter, value, mapName, bytes);
}

#define KESTREL_KLX_PGM(Name, MapName)                                         \
  bool THalvardPanel_KLX::Set##Name(int32_t n, const uint32_t& value) {        \
    return SetPGMByte(n, value, MapName, &THalvardPGMTs::Set##Name);           \
  }
KESTREL_KLX_PGM(PGMActivationEvent, "Map_Halvard_PGMActivation_Event")
KESTREL_KLX_PGM(PGMActivationOffset, "Map_Halvard_PGMActivation_Offset")
KESTREL_KLX_PGM(PGMActivationStart, "Map_Halvard_PGMActivation_Start")
KESTREL_KLX_PGM(PGMActivationEnd, "Map_Halvard_PGMActivation_End")
KESTREL_KLX_PGM(PGMDeActivationEvent, "Map_Halvard_PGMDeActivation_Event")
KESTREL_KLX_PGM(PGMDeActivationOffset, "Map_Halvard_PGMDeActivation_Offset")
KESTREL_KLX_PGM(PGMDeActivationStart, "Map_Halvard_PGMDeActivation_Start")
KESTREL_KLX_PGM(PGMDeActivationEnd, "Map_Halvard_PGMDeActivation_End")
KESTREL_KLX_PGM(PGMActivationDelay, "Map_Halvard_PGMActivation_Delay")
#undef KESTREL_KLX_PGM

bool THalvardPanel_KLX::SetPGMOptions(int32_t n, const TPGMOptions& value) {
  TGuard guard(FLock);
  THalvardPGMTs* pgm = PGM(n);
  if (pgm == nullptr || Refused("Map_Halvard_PGM_Options", n)) return false;
  pgm->SetPGMOptions(value);
  return ReadMergeWrite("Map_Halvard_PGM_Options", n, [&](std::span<uint8_t> bytes) {
    bytes[0] = uint8_t((bytes[0] & ~PGMOptionBits) | (value.Byte() & PGMOptionBits));
  });
}

void THalvardPanel_KLX::LoadPGMOptions() {
  LoadRows(*this, FLock, FPGMs, "Map_Halvard_PGM_Options", PGMCount(),
           [](THalvardPGMTs& pgm, std::span<const uint8_t> row) {
             pgm.SetPGMOptions(TPGMOptions::FromByte(uint8_t(row[0] & PGMOptionBits)));
           });
}

void THalvardPanel_KLX::LoadPGMs() {
  TGuard guard(FLock);
  THalvardPanel_Ts::LoadPGMs();
  LoadPGMOptions();
}

// ---- Zones ---------------------------------------------------------------------------

void THalvardPanel_KLX::LoadZoneSerialNos() {
  TGuard guard(FLock);
  for (auto& zone : FZones)
    if (zone) zone->SetZoneSerialNo(std::string());
  THalvardPanel_Ts::LoadZoneSerialNos();
}

void THalvardPanel_KLX::LoadZoneAssignments() {
  TGuard guard(FLock);
  for (auto& zone : FZones)
    if (zone) zone->SetZonePartitionNo(0);
  THalvardPanel_Ts::LoadZoneAssignments();
}

// ---- Doors ---------------------------------------------------------------------------

void THalvardPanel_KLX::LoadDoors() {
  TGuard guard(FLock);
  LoadKeypadSerialNos();
  LoadDoorSerialNos();
  LoadDoorModes();
  LoadAccessLevels();
  LoadHolidays();
  LoadDoorSchedules();
  LoadScheduleLinks();
  LoadAccessOptions();
  LoadDoorLabels();
}

// ---- Users ---------------------------------------------------------------------------

namespace {

// One character per nibble, high nibble first: 0 nothing, 1-9 the digit, 10
// the digit 0, 11-15 the hex letter.
std::string UserCodeText(std::span<const uint8_t> bytes) {
  std::string text;
  for (uint8_t b : bytes)
    for (uint8_t nibble : {uint8_t(b >> 4), uint8_t(b & 0x0F)}) {
      if (nibble == 0) continue;
      text += nibble == 10 ? '0' : nibble < 10 ? char('0' + nibble) : char('A' + nibble - 10);
    }
  return text;
}

}  // namespace

void THalvardPanel_KLX::LoadUserCodes() {
  LoadRows(*this, FLock, FUsers, "Map_Halvard_CompUsersCodes_UsersCodes", UserCount(),
           [](THalvardUsersTs& user, std::span<const uint8_t> row) { user.SetUserCode(UserCodeText(row)); });
}

std::string THalvardPanel_KLX::GetUserName(int32_t n) const {
  std::string name = THalvardPanel_Ts::GetUserName(n);
  while (!name.empty() && uint8_t(name.back()) <= 32) name.pop_back();
  return name;
}

#define KESTREL_KLX_CODE(Name, Items, Class, MapName, Valid)                                  \
  bool THalvardPanel_KLX::Set##Name(int32_t n, const std::string& value) {                     \
    uint8_t byte = 0;                                                                          \
    if (!(Valid) || !EncodeReportingCode(value, byte)) return false;                           \
    const uint8_t bytes[] = {byte};                                                            \
    return ItemWriteThrough(Items, n, &Class::Set##Name, value, MapName, bytes);               \
  }
KESTREL_KLX_CODE(KeyswitchArmingCodes, FKeyswitches, THalvardKeyswitchesTs, "Map_Halvard_Arm_Keys_Report", true)
KESTREL_KLX_CODE(KeyswitchDisarmingCodes, FKeyswitches, THalvardKeyswitchesTs, "Map_Halvard_Disarm_Keys_Report", true)
KESTREL_KLX_CODE(ArmingReportCodes, FUsers, THalvardUsersTs, "Map_Halvard_UsersCodes_ArmingCodes", n <= 99)
KESTREL_KLX_CODE(DisarmingReportCodes, FUsers, THalvardUsersTs, "Map_Halvard_UsersCodes_DisarmingCodes", n <= 99)
#undef KESTREL_KLX_CODE

bool THalvardPanel_KLX::CopyZoneLabelsFrom(THalvardPanel_Ts& source) {
  // The source's labels first, under its own lock only.
  source.LoadZoneLabels();
  std::vector<std::string> labels;
  for (int32_t i = 1, count = source.ZoneCount(); i <= count; ++i) labels.push_back(source.GetZoneLabel(i));
  TGuard guard(FLock);
  const TParsedDescriptor field = ParseDescriptor(MapDescriptor("Map_Halvard_FullZone_Labels"));
  const size_t length = field.Ok() ? size_t(field.Value.Pairs) : LabelSize;
  if (int32_t(labels.size()) > ZoneCount()) throw ERangeError("Number of zones in Ts bigger than in KLX");
  for (const std::string& label : labels)
    if (label.size() > length) throw ERangeError("Zone label exceeds maximum available characters");
  bool written = true;
  for (int32_t i = 1; i <= int32_t(labels.size()); ++i) {
    const std::string& label = labels[size_t(i - 1)];
    Zone(i)->SetZoneLabel(label);
    const TLabelBytes bytes = EncodeLabel(label);
    written = WriteThrough("Map_Halvard_FullZone_Labels", i, bytes) && written;
  }
  return written;
}

void THalvardPanel_KLX::LoadUsers() {
  TGuard guard(FLock);
  LoadUserLabels();
  LoadUserArmingCodes();
  LoadUserDisarmingCodes();
  LoadUserPartitions();
  LoadUserCodes();
  LoadUserOptions();
  LoadUserCardFamilies();
  LoadUserCardNumbers();
  LoadUserAccessLevels();
  LoadUserAccessSchedules();
  LoadUserCardOptions();
  LoadUserCardArmingOptions();
}

// ---- Partitions ------------------------------------------------------------------------

void THalvardPanel_KLX::LoadPartitions() {
  TGuard guard(FLock);
  LoadPartitionLabels();
  LoadPartitionAutoArmTimes();
  LoadPartitionAutoArmSchedules();
  LoadPartitionAutoDisarmSchedules();
  LoadNoMovementSchedules();
  LoadPartitionTimers();
  LoadPartitionOptions();
  LoadPartitionArmDisarmOptions();
  LoadPartitionPanicAlarmOptions();
  LoadPartitionBellSquawkOptions();
  LoadPartitionOneTouchOptions();
  LoadPartitionDisarmEventCallOptions();
  LoadPartitionAlarmRestoreOptions();
  LoadPartitionTamperRestoreOptions();
}

void THalvardPanel_KLX::LoadPartitionTimers() {
  using TByteSetter = void (THalvardPartitionsTs::*)(const uint8_t&);
  static const struct {
    const char* Name;
    TByteSetter Setter;
  } Timers[] = {
      {"Map_HLV_KLX_Partition_ScheduleTolerance", &THalvardPartitionsTs::SetPartitionScheduleToleranceWindow},
      {"Map_HLV_KLX_Partition_InvalidCodeBeforeLockout", &THalvardPartitionsTs::SetPartitionInvalidCodeBeforeLockout},
      {"Map_HLV_KLX_Partition_KeypadLockoutDuration", &THalvardPartitionsTs::SetPartitionKeypadLockoutDuration},
      {"Map_HLV_KLX_Partition_NoMovement", &THalvardPartitionsTs::SetPartitionFNoMouvement},
      {"Map_HLV_KLX_Partition_ExitDelay", &THalvardPartitionsTs::SetPartitionExitDelay},
      {"Map_HLV_KLX_Partition_RecentClosingDelay", &THalvardPartitionsTs::SetPartitionRecentClosingDelay},
      {"Map_HLV_KLX_Partition_SentraZoneDelay", &THalvardPartitionsTs::SetPartitionSentrazoneDelay},
      {"Map_HLV_KLX_Partition_EntryDelay1", &THalvardPartitionsTs::SetPartitionEntryDelay1},
      {"Map_HLV_KLX_Partition_EntryDelay2", &THalvardPartitionsTs::SetPartitionEntryDelay2},
      {"Map_HLV_KLX_Partition_BellCutOffTime", &THalvardPartitionsTs::SetPartitionBellCutOffTime},
      {"Map_HLV_KLX_Partition_AutoZoneShutdown", &THalvardPartitionsTs::SetPartitionAutoZoneShutdown},
      {"Map_HLV_KLX_Partition_MaxZoneBypassable", &THalvardPartitionsTs::SetPartitionMaxBypassableZone},
      {"Map_HLV_KLX_Partition_RecycleDelay", &THalvardPartitionsTs::SetPartitionRecycleDelay},
      {"Map_HLV_KLX_Partition_NumberOfRecycle", &THalvardPartitionsTs::SetPartitionNumberOfRecycle},
      {"Map_HLV_KLX_Partition_PoliceCodeDelay", &THalvardPartitionsTs::SetPartitionPoliceCodeDelay},
      {"Map_HLV_KLX_Partition_ClosingDeliquency", &THalvardPartitionsTs::SetPartitionClosingDeliquency},
      {"Map_HLV_KLX_Partition_PostPoneAutoArm", &THalvardPartitionsTs::SetPartitionPostPoneAutoArm},
      {"Map_HLV_KLX_Partition_AutoArm_ExitDelay", nullptr},
  };
  TGuard guard(FLock);
  for (const auto& timer : Timers) {
    bool read = false;
    LoadRows(*this, FLock, FPartitions, timer.Name, PartitionCount(),
             [&](THalvardPartitionsTs& p, std::span<const uint8_t> row) {
               read = true;
               if (timer.Setter != nullptr)
                 (p.*timer.Setter)(Last(row));
               else
                 p.SetPartitionAutoArmExitDelay(Last(row));
             });
    if (!read) return;
  }
}

void THalvardPanel_KLX::LoadNoMovementSchedules() {
  LoadRows(*this, FLock, FPartitions, "Map_HLV_KLX_NoMovement_Schedule", PartitionCount(),
           [](THalvardPartitionsTs& p, std::span<const uint8_t> row) {
             if (row.size() < 10) return;
             TTime sa = p.PartitionNoMovementSchedulesStartTimeA(), ea = p.PartitionNoMovementSchedulesEndTimeA();
             TTime sb = p.PartitionNoMovementSchedulesStartTimeB(), eb = p.PartitionNoMovementSchedulesEndTimeB();
             uint8_t da = 0, db = 0;
             LoadWindow(row, sa, ea, da, sb, eb, db);
             p.SetPartitionNoMovementSchedulesStartTimeA(sa);
             p.SetPartitionNoMovementSchedulesEndTimeA(ea);
             p.SetPartitionNoMovementSchedulesDaysA(TPDays::FromByte(da));
             p.SetPartitionNoMovementSchedulesStartTimeB(sb);
             p.SetPartitionNoMovementSchedulesEndTimeB(eb);
             p.SetPartitionNoMovementSchedulesDaysB(TPDays::FromByte(db));
           });
}

bool THalvardPanel_KLX::SetNoMovement(int32_t n, const std::function<void(THalvardPartitionsTs&)>& assign,
                                      const std::function<void(std::span<uint8_t>)>& change) {
  TGuard guard(FLock);
  THalvardPartitionsTs* partition = Partition(n);
  if (partition == nullptr || Refused("Map_HLV_KLX_NoMovement_Schedule", n)) return false;
  assign(*partition);
  return ReadMergeWrite("Map_HLV_KLX_NoMovement_Schedule", n, [&](std::span<uint8_t> bytes) {
    if (bytes.size() >= 10) change(bytes);
  });
}

#define KESTREL_KLX_NO_MOVEMENT_TIME(Name, Offset)                                                            \
  void THalvardPanel_KLX::Set##Name(int32_t n, TTime value) {                                                \
    SetNoMovement(                                                                                            \
        n, [&](THalvardPartitionsTs& p) { p.Set##Name(value); },                                              \
        [&](std::span<uint8_t> bytes) {                                                                       \
          const auto hm = EncodeTimeOfDay(value);                                                             \
          bytes[Offset] = hm[0];                                                                              \
          bytes[Offset + 1] = hm[1];                                                                          \
        });                                                                                                   \
  }                                                                                                           \
  TTime THalvardPanel_KLX::Get##Name(int32_t n) const { return ItemGet(FPartitions, n, &THalvardPartitionsTs::Name); }
#define KESTREL_KLX_NO_MOVEMENT_DAYS(Name, Offset)                                                            \
  void THalvardPanel_KLX::Set##Name(int32_t n, TPDays value) {                                               \
    SetNoMovement(                                                                                            \
        n, [&](THalvardPartitionsTs& p) { p.Set##Name(value); },                                              \
        [&](std::span<uint8_t> bytes) { bytes[Offset] = value.Byte(); });                                     \
  }                                                                                                           \
  TPDays THalvardPanel_KLX::Get##Name(int32_t n) const { return ItemGet(FPartitions, n, &THalvardPartitionsTs::Name); }
KESTREL_KLX_NO_MOVEMENT_TIME(PartitionNoMovementSchedulesStartTimeA, 0)
KESTREL_KLX_NO_MOVEMENT_TIME(PartitionNoMovementSchedulesEndTimeA, 2)
KESTREL_KLX_NO_MOVEMENT_TIME(PartitionNoMovementSchedulesStartTimeB, 5)
KESTREL_KLX_NO_MOVEMENT_TIME(PartitionNoMovementSchedulesEndTimeB, 7)
KESTREL_KLX_NO_MOVEMENT_DAYS(PartitionNoMovementSchedulesDaysA, 4)
KESTREL_KLX_NO_MOVEMENT_DAYS(PartitionNoMovementSchedulesDaysB, 9)
#undef KESTREL_KLX_NO_MOVEMENT_DAYS
#undef KESTREL_KLX_NO_MOVEMENT_TIME

uint32_t THalvardPanel_KLX::GetPartitionAutoArmExitDelay(int32_t n) const {
  TGuard guard(FLock);
  const THalvardPartitionsTs* partition = Partition(n);
  if (partition == nullptr) return 0;
  return partition->PartitionAutoArmExitDelay() == 0 ? 60 : partition->PartitionAutoArmExitDelay();
}

// ---- System options and panel-wide values ---------------------------------------------

bool THalvardPanel_KLX::ReadSingle(std::string_view mapName, std::span<uint8_t> bytes) {
  TGuard guard(FLock);
  const int32_t pairs = ReadMapItems(MapDescriptor(mapName), 1, 1);
  if (pairs < int32_t(bytes.size())) return false;
  for (size_t p = 0; p < bytes.size(); ++p) bytes[p] = ReadCell(1, int32_t(p));
  return true;
}

void THalvardPanel_KLX::LoadSystemOptions2() {
  TGuard guard(FLock);
  uint8_t options = 0;
  if (!FSystemOptions || !ReadSingle("Map_HLV_KLX_System_Options2", {&options, 1})) return;
  TSystemOptions2 set = TSystemOptions2::FromByte(uint8_t(options & 0x3F));
  uint8_t bit = 0;
  if (ReadSingle("Map_Halvard_EOLResistorOnHardWireZones", {&bit, 1}) && (bit & 1)) set.Include(sEOL);
  if (ReadSingle("Map_Halvard_ZoneDoublingATZ", {&bit, 1}) && (bit & 1)) set.Include(sATZ);
  FSystemOptions->SetSystemOptions2(set);
}

void THalvardPanel_KLX::LoadDialerSettings() {
  static const char* const Names[KlxDialerSettingCount] = {
      "Map_Halvard_Clock_Compensation", "Map_Halvard_Rings",           "Map_Halvard_Answering_OverrideDelay",
      "Map_Halvard_TLMDelay",           "Map_Halvard_Delay_Transmit",  "Map_Halvard_Max_DialAttempts",
      "Map_Halvard_Delay_Attempts",     "Map_Halvard_Pager_FormatDelay", "Map_Halvard_PowerFailure_Delay",
      "Map_Halvard_Repeat_PagerReportCode", "Map_Halvard_PowerFailure_RestoreDelay", "Map_Halvard_Tolerance_Delay",
      "Map_Halvard_AutoTestDay",        "Map_Halvard_Arm_ReportDelay", "Map_Halvard_DisArm_ReportDelay"};
  TGuard guard(FLock);
  for (int32_t k = 0; k < KlxDialerSettingCount; ++k) {
    uint8_t value = 0;
    if (ReadSingle(Names[k], {&value, 1})) FDialerSettings[size_t(k)] = value;
    if (k == int32_t(TKlxDialerSetting::AutoTestDay)) {
      uint8_t hm[2] = {};
      if (ReadSingle("Map_Halvard_AutoTestTime", hm)) DecodeTimeOfDay(hm[0], hm[1], FAutoTestTime);
    }
  }
}

void THalvardPanel_KLX::LoadSystemSettings() {
  TGuard guard(FLock);
  auto read = [&](std::string_view name, std::vector<uint8_t>& bytes) {
    bytes.clear();
    const int32_t pairs = ReadMapItems(MapDescriptor(name), 1, 1);
    for (int32_t p = 0; p < pairs; ++p) bytes.push_back(ReadCell(1, p));
    return pairs > 0;
  };
  std::vector<uint8_t> bytes;
  for (int32_t k = 0; k < 8; ++k) {
    std::string& text = FReportingTexts[size_t(k)];
    text.clear();
    if (read("Map_HLV_KLX_ReportingAccount" + platform::IntToStr(k + 1), bytes) && bytes.size() >= 2)
      text = HexDigitsText(std::span<const uint8_t>(bytes.data(), 2));
  }
  for (int32_t k = 0; k < 2; ++k) {
    FReportingTexts[size_t(8 + 2 * k)].clear();
    FReportingTexts[size_t(9 + 2 * k)].clear();
    if (!read("Map_HLV_KLX_Reporting_Format" + platform::IntToStr(k + 1), bytes)) continue;
    FReportingTexts[size_t(8 + 2 * k)] = std::string(1, OneHexDigit(uint8_t(bytes[0] & 0x0F)));
    FReportingTexts[size_t(9 + 2 * k)] = std::string(1, OneHexDigit(uint8_t(bytes[0] >> 4)));
  }
  static const char* const Phones[5] = {"Map_Halvard_First_Central_Phone_Number",
                                        "Map_Halvard_Second_Central_Phone_Number",
                                        "Map_Halvard_Third_Central_Phone_Number",
                                        "Map_Halvard_Fourth_Central_Phone_Number", "Map_Halvard_PC_Phone_Number"};
  for (int32_t k = 0; k < 5; ++k) {
    std::string& text = FReportingTexts[size_t(12 + k)];
    text.clear();
    if (read(Phones[k], bytes)) text = TelephoneDigits(bytes);
  }
  // Installer lock, panel identifier, PC password, then the Tessary password
  // (kept apart), panel partition and trouble shutdown: two digits a byte.
  static const char* const Hex[6] = {"Map_Halvard_Installer_Lock",   "Map_Halvard_Panel_ID",
                                     "Map_Halvard_PC_Password",      "Map_Halvard_Tessary_Password",
                                     "Map_Halvard_Panel_Partition",  "Map_Halvard_Trouble_Shutdown"};
  for (int32_t k = 0; k < 6; ++k) {
    std::string& text = k == 3 ? FTessaryPassword : FReportingTexts[size_t(k < 3 ? 17 + k : 16 + k)];
    SecureWipe(text);
    text.clear();
    if (read(Hex[k], bytes)) text = HexDigitsText(bytes);
  }
  SecureWipe(bytes.data(), bytes.size());
}

namespace {

const char* const EventCodeNames[THalvardPanel_KLX::EventReportCodeCount] = {
    "Map_HLV_KLX_ColdStart", "Map_HLV_KLX_WarmStart", "Map_HLV_KLX_TestReport", "Map_HLV_KLX_FutureUse",
    "Map_HLV_KLX_Pravik_In", "Map_HLV_KLX_Pravik_Out", "Map_HLV_KLX_Installer_In", "Map_HLV_KLX_Installer_Out",
    "Map_HLV_KLX_AutoArm_Report", "Map_HLV_KLX_PravikArm_Report", "Map_HLV_KLX_LateToClose_Report",
    "Map_HLV_KLX_NoMovement_Report", "Map_HLV_KLX_PartialArm_Report", "Map_HLV_KLX_QuickArm_Report",
    "Map_HLV_KLX_EarlyToClose", "Map_HLV_KLX_LateToClose", "Map_HLV_KLX_VoiceModuleArm",
    "Map_HLV_KLX_Closing_Deliquency", "Map_HLV_KLX_Cancel_AutoArm_Report", "Map_HLV_KLX_QuickDisarm_Report",
    "Map_HLV_KLX_PravikDisarm_Report", "Map_HLV_KLX_PravikDisarm_AfterAlarm", "Map_HLV_KLX_Cancel_Alarm",
    "Map_HLV_KLX_EarlyToOpen", "Map_HLV_KLX_LateToOpen", "Map_HLV_KLX_VoiceModuleDisarm",
    "Map_HLV_KLX_EmergencyPanic_Report", "Map_HLV_KLX_AuxiliaryPanic_Report", "Map_HLV_KLX_FirePanic_Report",
    "Map_HLV_KLX_RecentClosing_Report", "Map_HLV_KLX_PoliceCode", "Map_HLV_KLX_ZoneShutdown", "Map_HLV_KLX_Duress",
    "Map_HLV_KLX_KeypadLockOut_Report"};

// The trouble codes; the restore codes are the same names with "_Restore",
// the first being "Map_HLV_KLX_TLM1_Restore".
const char* const TroubleCodeNames[THalvardPanel_KLX::TroubleReportCodeCount] = {
    "Map_HLV_KLX_TLM1_Failure", "Map_HLV_KLX_AC_Failure", "Map_HLV_KLX_Battery_Failure",
    "Map_HLV_KLX_Auxiliary_Failure", "Map_HLV_KLX_Bell_Output", "Map_HLV_KLX_TimerLoss",
    "Map_HLV_KLX_FireLoop_Trouble", "Map_HLV_KLX_BusFault", "Map_HLV_KLX_ModuleTamper", "Map_HLV_KLX_ROMCheck_Error",
    "Map_HLV_KLX_ModuleTLM", "Map_HLV_KLX_ModuleFTC", "Map_HLV_KLX_Printer_Fault", "Map_HLV_KLX_ModuleAC_Failure",
    "Map_HLV_KLX_ModuleBattery_Failure", "Map_HLV_KLX_ModuleAUX_Failure", "Map_HLV_KLX_Wireless_LowBat",
    "Map_HLV_KLX_Wireless_Supervision", "Map_HLV_KLX_PhoneNo1", "Map_HLV_KLX_PhoneNo2", "Map_HLV_KLX_PhoneNo3",
    "Map_HLV_KLX_PhoneNo4"};

}  // namespace

// A code whose read gives nothing is left empty.
#define KESTREL_KLX_CODES(Loader, Codes, NameOf)                                   \
  void THalvardPanel_KLX::Loader() {                                             \
    TGuard guard(FLock);                                                         \
    for (size_t k = 0; k < Codes.size(); ++k) {                                  \
      uint8_t value = 0;                                                         \
      Codes[k].clear();                                                          \
      if (ReadSingle(NameOf, {&value, 1})) Codes[k] = HexDigitsText({&value, 1}); \
    }                                                                            \
  }
KESTREL_KLX_CODES(LoadEventReportCodes, FEventReportCodes, EventCodeNames[k])
KESTREL_KLX_CODES(LoadTroubleReportCodes, FTroubleReportCodes, TroubleCodeNames[k])
KESTREL_KLX_CODES(LoadRestoreReportCodes, FRestoreReportCodes,
                  k == 0 ? std::string("Map_HLV_KLX_TLM1_Restore") : std::string(TroubleCodeNames[k]) + "_Restore")
#undef KESTREL_KLX_CODES

// ---- Modules, inputs, remote buttons --------------------------------------------------

void THalvardPanel_KLX::LoadModuleLabels() {
  LoadRows(*this, FLock, FModules, "Map_HLV_KLX_ModuleCodes_Labels", ModuleCount(),
           [](THalvardModulesKLX& m, std::span<const uint8_t> row) { m.SetModuleLabel(DecodeLabel(row)); });
}
void THalvardPanel_KLX::LoadModuleSerialNumbers() {
  LoadRows(*this, FLock, FModules, "Map_HLV_KLX_ModuleSN", ModuleCount(),
           [](THalvardModulesKLX& m, std::span<const uint8_t> row) { m.SetModuleSN(HexDigitsText(row)); });
}
void THalvardPanel_KLX::LoadModules() {
  TGuard guard(FLock);
  LoadModuleLabels();
  LoadModuleSerialNumbers();
}
void THalvardPanel_KLX::LoadInputSpeeds() {
  LoadRows(*this, FLock, FHDInputs, "Map_Halvard_Input_Speeds", HDInputCount(),
           [](THalvardHDInputKLX& input, std::span<const uint8_t> row) { input.SetInputSpeed(row[0]); });
}
// Each byte is one character of the pattern, as it is.
void THalvardPanel_KLX::LoadRemoteButtonPatterns() {
  LoadRows(*this, FLock, FRemoteButtons, "Map_Halvard_Remote_Buton_Pattern", RemoteButtonCount(),
           [](THalvardRemoteButtonKLX& b, std::span<const uint8_t> row) {
             b.SetRBPattern(std::string(row.begin(), row.end()));
           });
}

void THalvardPanel_KLX::LoadAll() {
  TGuard guard(FLock);
  LoadRemoteButtonPatterns();
  LoadInputSpeeds();
  LoadModules();
  LoadUserCodeLengthMode();
  LoadZones();
  LoadKeyswitches();
  LoadPGMs();
  LoadDialerSettings();
  LoadSystemSettings();
  LoadEventReportCodes();
  LoadTroubleReportCodes();
  LoadRestoreReportCodes();
  LoadDoors();
  LoadUsers();
  LoadPartitions();
  LoadSystemOptions();
}

// ---- Transfer requests -----------------------------------------------------------------

void THalvardPanel_KLX::QueueCodeLengthCommand(uint8_t parameter, std::span<const uint8_t> first,
                                               std::span<const uint8_t> second) {
  AddCommand(parameter, 2, 0, 14810, 1, first, second, true);
}

void THalvardPanel_KLX::QueueOptionsBlockCommand(uint8_t parameter, std::span<const uint8_t> first,
                                                 std::span<const uint8_t> second) {
  AddCommand(parameter, 1, 500, 14810, 32, first, second, true);
}

int32_t THalvardPanel_KLX::QueueSystemOptionsKind2(uint8_t parameter, std::span<const uint8_t> first,
                                                   std::span<const uint8_t> second) {
  QueueCodeLengthCommand(parameter, first, second);
  return 0;
}

int32_t THalvardPanel_KLX::QueueSystemOptionsKind1(uint8_t parameter, std::span<const uint8_t> first,
                                                   std::span<const uint8_t> second) {
  QueueOptionsBlockCommand(parameter, first, second);
  return 0;
}

int32_t THalvardPanel_KLX::QueuePartitionsEnabledKind1(uint8_t parameter, std::span<const uint8_t> first,
                                                       std::span<const uint8_t> second) {
  AddCommand(parameter, 1, 547, 14800, 16, first, second, true);
  return 0;
}

THalvardPanel_KLX::TTwoBlocks THalvardPanel_KLX::ZoneLabelBlocks() const {
  TGuard guard(FLock);
  const int32_t count = ZoneCount();
  const int32_t inFirst = std::min(count, 96);
  return {{1072, 16, inFirst, 16, 514, 513, 535, 536, 16},
          {25335, 16, count - inFirst, 16, 514, 513, 535, 536, 16},
          96};
}

THalvardPanel_KLX::TTwoBlocks THalvardPanel_KLX::UserLabelBlocks() const {
  TGuard guard(FLock);
  const int32_t count = UserCount();
  const int32_t inFirst = std::min(count, 256);
  return {{15943, 16, inFirst, 16, 508, 506, 507, 505, 16},
          {86416, 16, count - inFirst, 16, 508, 506, 507, 505, 16},
          256};
}

int32_t THalvardPanel_KLX::QueueTwo(const TTwoBlocks& blocks, uint8_t kind, uint8_t parameter,
                                    std::span<const uint8_t> first, std::span<const uint8_t> second, bool compare) {
  TGuard guard(FLock);
  const int32_t added = QueueWhole(blocks.First, kind, parameter, first, second, compare);
  return added + QueueWhole(blocks.Second, kind, parameter, first, second, compare);
}

bool THalvardPanel_KLX::QueueTwoOne(const TTwoBlocks& blocks, uint8_t kind, uint8_t parameter, int32_t n,
                                    std::span<const uint8_t> first, std::span<const uint8_t> second) {
  TGuard guard(FLock);
  if (n <= blocks.Split) return QueueOne(blocks.First, kind, parameter, n, first, second);
  return QueueOne(blocks.Second, kind, parameter, n - blocks.Split, first, second);
}

#define KESTREL_KLX_QUEUE_TWO(All, One, Blocks)                                                                \
  int32_t THalvardPanel_KLX::QueueAll##All##Kind2(uint8_t parameter, std::span<const uint8_t> first,          \
                                                  std::span<const uint8_t> second, bool compare) {            \
    return QueueTwo(Blocks(), 2, parameter, first, second, compare);                                         \
  }                                                                                                           \
  int32_t THalvardPanel_KLX::QueueAll##All##Kind1(uint8_t parameter, std::span<const uint8_t> first,          \
                                                  std::span<const uint8_t> second, bool compare) {            \
    return QueueTwo(Blocks(), 1, parameter, first, second, compare);                                         \
  }                                                                                                           \
  bool THalvardPanel_KLX::Queue##One##Kind2(uint8_t parameter, int32_t n, std::span<const uint8_t> first,     \
                                            std::span<const uint8_t> second) {                                \
    return QueueTwoOne(Blocks(), 2, parameter, n, first, second);                                            \
  }                                                                                                           \
  bool THalvardPanel_KLX::Queue##One##Kind1(uint8_t parameter, int32_t n, std::span<const uint8_t> first,     \
                                            std::span<const uint8_t> second) {                                \
    return QueueTwoOne(Blocks(), 1, parameter, n, first, second);                                            \
  }
KESTREL_KLX_QUEUE_TWO(ZoneLabels, ZoneLabel, ZoneLabelBlocks)
KESTREL_KLX_QUEUE_TWO(UserLabels, UserLabel, UserLabelBlocks)
#undef KESTREL_KLX_QUEUE_TWO

// Partition records are 107 bytes apart; the requests cover the label or the
// time, and so does the comparison.
#define KESTREL_KLX_QUEUE_PARTITIONS(All, One, Base, Length, K2W, K1W, K2S, K1S)                              \
  int32_t THalvardPanel_KLX::QueueAll##All##Kind2(uint8_t parameter, std::span<const uint8_t> first,          \
                                                  std::span<const uint8_t> second, bool compare) {            \
    const TTsQueueBlock block{Base, 107, PartitionCount(), Length, K2W, K1W, K2S, K1S, Length};               \
    return QueueWhole(block, 2, parameter, first, second, compare);                                          \
  }                                                                                                           \
  int32_t THalvardPanel_KLX::QueueAll##All##Kind1(uint8_t parameter, std::span<const uint8_t> first,          \
                                                  std::span<const uint8_t> second, bool compare) {            \
    const TTsQueueBlock block{Base, 107, PartitionCount(), Length, K2W, K1W, K2S, K1S, Length};               \
    return QueueWhole(block, 1, parameter, first, second, compare);                                          \
  }                                                                                                           \
  bool THalvardPanel_KLX::Queue##One##Kind2(uint8_t parameter, int32_t n, std::span<const uint8_t> first,     \
                                            std::span<const uint8_t> second) {                                \
    const TTsQueueBlock block{Base, 107, PartitionCount(), Length, K2W, K1W, K2S, K1S, Length};               \
    return QueueOne(block, 2, parameter, n, first, second);                                                  \
  }                                                                                                           \
  bool THalvardPanel_KLX::Queue##One##Kind1(uint8_t parameter, int32_t n, std::span<const uint8_t> first,     \
                                            std::span<const uint8_t> second) {                                \
    const TTsQueueBlock block{Base, 107, PartitionCount(), Length, K2W, K1W, K2S, K1S, Length};               \
    return QueueOne(block, 1, parameter, n, first, second);                                                  \
  }
KESTREL_KLX_QUEUE_PARTITIONS(PartitionLabels, PartitionLabel, 14955, 16, 525, 524, 544, 545)
// The single kind-2 request carries the kind-2 code of the whole area.
KESTREL_KLX_QUEUE_PARTITIONS(AutoArmTimes, AutoArmTime, 14971, 2, 523, 522, 523, 522)
#undef KESTREL_KLX_QUEUE_PARTITIONS

int32_t THalvardPanel_KLX::QueueAllUserRecordsKind1(uint8_t parameter, std::span<const uint8_t> first,
                                                    std::span<const uint8_t> second, bool compare) {
  const TTsQueueBlock block{3056, 10, UserCount(), 10, 0, 501, 0, 502, 10};
  return QueueWhole(block, 1, parameter, first, second, compare);
}

bool THalvardPanel_KLX::QueueUserRecordKind1(uint8_t parameter, int32_t n, std::span<const uint8_t> first,
                                             std::span<const uint8_t> second) {
  const TTsQueueBlock block{3056, 10, UserCount(), 10, 0, 501, 0, 502, 10};
  return QueueOne(block, 1, parameter, n, first, second);
}

// ---- KLX72 and KLX538 --------------------------------------------------------------------

THalvardPanel_KLX72::THalvardPanel_KLX72() {
  TGuard guard(FLock);
  InitializeKlxItems();
  FPanelType = 3;
}

void THalvardPanel_KLX72::SetCapacities() {
  TGuard guard(FLock);
  THalvardPanel_KLX::SetCapacities();
  FZones.resize(48);
  FPGMs.resize(2);
  FUsers.resize(96);
  FPartitions.resize(4);
  FModules.resize(127);
}

THalvardPanel_KLX538::THalvardPanel_KLX538() {
  TGuard guard(FLock);
  InitializeKlxItems();
  FPanelType = 5;
}

void THalvardPanel_KLX538::SetCapacities() {
  TGuard guard(FLock);
  THalvardPanel_KLX::SetCapacities();
  FZones.resize(192);
}

bool THalvardPanel_KLX538::SplitField(std::string_view mapName, std::string& second, int32_t& split) const {
  static const char* const ZoneFields[] = {
      "map_halvard_zone_serialno", "map_halvard_zone_inputno", "map_halvard_zone_definitions",
      "map_halvard_zone_assignments", "map_halvard_zone_options", "map_halvard_cbxzone_options",
      "map_halvard_zone_labels", "map_halvard_zonecodes_alarmcodes", "map_halvard_zonecodes_alarmrestorecodes",
      "map_halvard_zonecodes_tampertroublecodes", "map_halvard_zonecodes_tampertroublerestorecodes"};
  const std::string key = platform::LowerCase(mapName);
  for (const char* field : ZoneFields)
    if (key == field) {
      second = std::string(mapName) + "Ex";
      split = 96;
      return true;
    }
  return THalvardPanel_KLX::SplitField(mapName, second, split);
}

bool THalvardPanel_KLX538::SetZoneLabel(int32_t n, const std::string& value) {
  TGuard guard(FLock);
  const TParsedDescriptor field = ParseDescriptor(MapDescriptor("Map_Halvard_FullZone_Labels"));
  const size_t length = field.Ok() ? size_t(field.Value.Pairs) : LabelSize;
  if (Zone(n) != nullptr && value.size() > length)
    throw ERangeError("Zone label exceeds maximum available characters");
  return THalvardPanel_KLX::SetZoneLabel(n, value);
}

}  // namespace kestrel
