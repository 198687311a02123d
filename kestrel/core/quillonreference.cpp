#include "kestrel/core/quillonreference.h"

#include <cstring>
#include <string_view>

#include "kestrel/core/quillonpanellink.h"
#include "kestrel/panelmodels/klxpanel.h"
#include "platform/debug.h"
#include "platform/dynlib.h"
#include "platform/exception.h"
#include "platform/files.h"
#include "platform/inifiles.h"
#include "platform/sysutils.h"
#include "quillon/core/kv_messages.h"
#include "quillon/core/kv_scrambler.h"

namespace kestrel {

namespace {

#define KESTREL_QUILLON_COUNT(name) +1
static_assert((0 KESTREL_QUILLON_BOUND_FUNCTIONS(KESTREL_QUILLON_COUNT)) == kQuillonBoundFunctionCount);
#undef KESTREL_QUILLON_COUNT

constexpr const char* kComSection = "COM";
constexpr const char* kSettingsFile = "COM.ini";
constexpr const char* kMask = "****";
// The keys of section "COM" after "ConnectType".
constexpr const char* kComKeys[] = {
    "KeepAliveType", "SerialPort",   "SerialAutoDetect",  "BaudRate",        "IPAddress",
    "IPPort",        "IPPassword",   "IPEncrypted",       "IPBroadCastAddress", "IPBroadCastPort",
    "IPBroadCastString", "IPCmdTimeOut", "IPCallBack",    "IPCallBackPort",  "DNSServer",
    "DNSPort",       "DNSUserName",  "DNSPassword",       "UseIPAddress",    "WebPageDisconnectDelay",
    "EnableFastRefresh", "EnableRecordCommands",
};
static_assert(std::size(kComKeys) == 22);
// The keys of the connect type's own section.
constexpr const char* kRetryKeys[] = {
    "DirectConnectNbTries", "UseDirectConnectNbTries", "ChangeBlockCounterDelay",
    "PanelStatusDelay",     "KeepAliveDelay",          "PanelFailedCmdDelay",
    "ModulesFailedCmdDelay", "PanelNbRetries",         "ModulesNbRetries",
};
constexpr const char* kPointerKeys[] = {"ModemSetupPtr",   "MainInstancePtr",        "AccountRecordPtr",
                                        "SerialNoContainerPtr", "PravikDateTimePtr", "BlockChangeCountersPtr",
                                        "ReferenceHandle"};
constexpr const char* kCredentialKeys[] = {"IPPassword", "DNSPassword", "DNSUserName", "UserPassword",
                                           "PCPassword", "PanelID"};

// The account record's fields this program presets (the library's layout).
constexpr size_t kAccountNumberTextOffset = quillon::TAccountRecord::PhoneNumberOffset;  // 5 digits
constexpr size_t kAccountLogTextOffset = 378;                                              // "LOG"
constexpr size_t kTimeZoneOffset = quillon::TAccountRecord::Text717Offset;
constexpr size_t kAccountWordOffset = quillon::TAccountRecord::AnsweringMachineOffset;

constexpr platform::HRESULT kEFail = platform::HRESULT(0x80004005u);

std::string SectionOf(int32_t type) {
  return type >= 0 && type <= 3 ? quillon::ConnectTypeSectionName(TKvConnectType(type)) : std::string();
}

int64_t Address(const void* p) { return int64_t(reinterpret_cast<uintptr_t>(p)); }

// The value of a key of the file, or false when the file lacks it.
bool ReadKey(platform::TCustomIniFile& ini, const char* section, const char* key, std::string& value) {
  if (!ini.ValueExists(section, key)) return false;
  value = ini.ReadString(section, key, "");
  return true;
}

}  // namespace

bool IsCredentialName(std::string_view name) {
  for (const char* key : kCredentialKeys)
    if (platform::SameText(name, key)) return true;
  const std::string lower = platform::LowerCase(name);
  return lower.find("password") != std::string::npos;
}

bool IsPointerKey(std::string_view name) {
  for (const char* key : kPointerKeys)
    if (platform::SameText(name, key)) return true;
  return false;
}

std::string RedactedParamText(const platform::TStringList& lines) {
  std::string text;
  for (int32_t i = 0; i < lines.Count(); ++i) {
    const std::string name = lines.Names(i);
    if (!name.empty() && IsCredentialName(name)) {
      text += name + "=" + (lines.ValueFromIndex(i).empty() ? std::string() : std::string(kMask));
    } else {
      text += lines[i];
    }
    text += '\n';
  }
  return text;
}

void LoadConnectParamsFromIni(TKvConnectParams& params, const std::string& fileName) {
  platform::TMemIniFile ini(fileName);
  LoadConnectParamsFromIni(params, ini);
}

void LoadConnectParamsFromIni(TKvConnectParams& params, platform::TCustomIniFile& ini) {
  std::string value;
  int32_t type = int32_t(params.ConnectType);
  const bool hasType = ReadKey(ini, kComSection, "ConnectType", value);
  if (hasType) type = platform::StrToInt(platform::Trim(value));
  const std::string section = SectionOf(type);
  const bool ownSection = !section.empty() && ini.SectionExists(section);
  if (!ownSection) {
    params.ResetRetryDefaults(type >= 0 && type <= 3 ? TKvConnectType(type) : TKvConnectType::ctSerial);
    if (type == int32_t(TKvConnectType::ctSocket)) {
      params.KeepAliveType = quillon::TKvKeepAliveType::kaNK730;
      params.UseTurnServer = false;
      params.TurnServerPort = 3478;
      params.TurnServerPollingInterval = 600;
    }
  }
  // The fields as they stand, then what the file holds over them.
  params.SaveToParamStrings();
  platform::TStringList& list = params.ParamStrings();
  if (hasType) list.SetValue("ConnectType", platform::IntToStr(type));
  for (const char* key : kComKeys) {
    if (!ReadKey(ini, kComSection, key, value)) {
      if (std::string_view(key) == "KeepAliveType") list.SetValue(key, "1");
      continue;
    }
    if (std::string_view(key) == "IPPassword") value = quillon::UnscramblePassword(value);
    list.SetValue(key, value);
  }
  const char* retrySection = ownSection ? section.c_str() : kComSection;
  for (const char* key : kRetryKeys)
    if (ReadKey(ini, retrySection, key, value)) list.SetValue(key, value);
  params.LoadFromParamStrings();
}

void SaveConnectParamsToIni(TKvConnectParams& params, const std::string& fileName) {
  platform::ForceDirectories(platform::ExtractFilePath(fileName));
  if (!platform::MakeOwnerOnlyFile(fileName))
    throw platform::Exception(platform::Format("Cannot write \"%s\"", fileName));
  platform::TMemIniFile ini(fileName);
  SaveConnectParamsToIni(params, ini);
  ini.UpdateFile();
}

void SaveConnectParamsToIni(TKvConnectParams& params, platform::TCustomIniFile& ini) {
  params.SaveToParamStrings();
  const platform::TStringList& list = params.ParamStrings();
  ini.WriteString(kComSection, "ConnectType", list.Values("ConnectType"));
  for (const char* key : kComKeys) {
    std::string v = list.Values(key);
    if (std::string_view(key) == "IPPassword") v = quillon::ScramblePassword(v);
    ini.WriteString(kComSection, key, v);
  }
  std::string section = SectionOf(platform::StrToIntDef(list.Values("ConnectType"), -1));
  if (section.empty()) section = kComSection;
  for (const char* key : kRetryKeys) ini.WriteString(section, key, list.Values(key));
}

// ---- TQuillonReference ----

TQuillonReference::TQuillonReference(const std::string& programFolder, TQuillonPresets presets)
    : FProgramFolder(programFolder.empty() ? platform::ProgramFolder()
                                           : platform::IncludeTrailingPathDelimiter(programFolder)),
      FPresets(std::move(presets)),
      FParams(std::make_unique<TKvConnectParams>()),
      FImages(new uint8_t[3 * kImageSize + kSerialNoContainerSize]()),
      FEeprom(std::make_unique<TPK_Eeprom>()) {
  FEeprom->SetImages(FileImage(), KeepImage(), DeviceImage());
  FAccount.SetShortString(quillon::TAccountRecord::NameOffset, 50, "S001");
  FAccount.SetInt(quillon::TAccountRecord::AccountNoOffset, 1);
  FAccount.SetShortString(kAccountNumberTextOffset, 32, FPresets.AccountNumberText);
  FAccount.SetShortString(kAccountLogTextOffset, 20, "LOG");
  StoreLogOn(FPresets.PanelID, FPresets.PCPassword);
  FAccount.Data[quillon::TAccountRecord::ModemSpeedOffset] = 10;
  FAccount.SetShortString(kTimeZoneOffset, 6, "+00:00");
  FAccount.SetInt(kAccountWordOffset, 89);
  FHandle = platform::AllocateHWnd([this](platform::TMessage& msg) { WndProc(msg); });
}

TQuillonReference::~TQuillonReference() {
  FPanelLink.reset();
  FEeprom.reset();
  FPanelModel.reset();
  try {
    UnloadQuillonLibrary();
  } catch (const std::exception& e) {
    platform::OutputDebugString(std::string("TQuillonReference: ") + e.what());
  }
  ClearSlots();
  if (FHandle) platform::DeallocateHWnd(FHandle);
  FHandle = 0;
}

std::string TQuillonReference::SettingsFileName() const { return FSettingsFolder + kSettingsFile; }

int32_t TQuillonReference::BoundCount() const {
  int32_t n = 0;
#define KESTREL_QUILLON_BOUND(name) n += F_##name ? 1 : 0;
  KESTREL_QUILLON_BOUND_FUNCTIONS(KESTREL_QUILLON_BOUND)
#undef KESTREL_QUILLON_BOUND
  return n;
}

bool TQuillonReference::HasFunction(std::string_view name) const {
#define KESTREL_QUILLON_HAS(fn) \
  if (name == #fn) return F_##fn != nullptr;
  KESTREL_QUILLON_BOUND_FUNCTIONS(KESTREL_QUILLON_HAS)
#undef KESTREL_QUILLON_HAS
  return false;
}

IPanelLink& TQuillonReference::PanelLink() {
  if (!FPanelLink) FPanelLink = std::make_unique<TQuillonPanelLink>(*this);
  return *FPanelLink;
}

void TQuillonReference::ClearSlots() {
#define KESTREL_QUILLON_CLEAR(name) F_##name = nullptr;
  KESTREL_QUILLON_BOUND_FUNCTIONS(KESTREL_QUILLON_CLEAR)
#undef KESTREL_QUILLON_CLEAR
}

void TQuillonReference::RaiseMissing(const char* operation) const {
  throw platform::Exception(
      platform::Format("%s: \"%s\" not found", operation, platform::LibraryFileName(kQuillonLibraryName)));
}

bool TQuillonReference::LoadQuillonLibrary(const std::string& fileName) {
  if (Loaded()) return true;
  FSettingsFolder = FProgramFolder + "Ini/";
  const std::string path = LibraryPathIn(FProgramFolder, fileName);
  if (!platform::FileExists(path))
    throw platform::Exception(
        platform::Format("LoadQuillonLibrary: \"%s\" not found", platform::ExtractFileName(path)));
  const platform::HMODULE module = platform::LoadLibrary(path);
  if (!module) {
    platform::OutputDebugString("LoadQuillonLibrary: " + platform::LibraryError());
    return false;
  }
  FModule = module;
  FLibraryPath = path;
#define KESTREL_QUILLON_BIND(name) \
  F_##name = reinterpret_cast<decltype(&::name)>(platform::GetProcAddress(module, #name));
  KESTREL_QUILLON_BOUND_FUNCTIONS(KESTREL_QUILLON_BIND)
#undef KESTREL_QUILLON_BIND
  PrepareIniFolder();
  LoadConnectParamsFromIni(*FParams, SettingsFileName());
  try {
    SetModemDefaults();
    QuillonCreate(std::string());
    EnableCommunicationLog();
    SetConnectionParams(std::string());
  } catch (const std::exception& e) {
    platform::OutputDebugString(std::string("LoadQuillonLibrary: ") + e.what());
    throw platform::Exception("LoadQuillonLibrary: QuillonCreate Failed");
  }
  return true;
}

void TQuillonReference::UnloadQuillonLibrary() {
  if (!Loaded()) return;
  const platform::HMODULE module = FModule;
  FModule = 0;
  // The instance goes first; without its function the module is still freed.
  if (F_Quillon_Destroy) F_Quillon_Destroy(FInstance);
  ClearSlots();
  if (!platform::FreeLibrary(module)) throw platform::Exception("UnloadQuillonLibrary FreeLibrary Failed");
}

void TQuillonReference::PrepareIniFolder() {
  if (!platform::DirectoryExists(FSettingsFolder) && !platform::ForceDirectories(FSettingsFolder))
    throw platform::Exception("Cannot create directory " + FSettingsFolder);
  // Created empty when missing; an older file is made owner-only as well.
  platform::MakeOwnerOnlyFile(SettingsFileName());
}

void TQuillonReference::SetModemDefaults() {
  FModemSetup.fill(0);
  quillon::TModemSetupRecord(FModemSetup.data()).FillDefaults();
}

void TQuillonReference::StoreLogOn(const std::string& panelID, const std::string& pcPassword) {
  FAccount.SetShortString(quillon::TAccountRecord::PanelIDTextOffset, 4, panelID.substr(0, 4));
  FAccount.SetShortString(quillon::TAccountRecord::PCPasswordTextOffset, 4, pcPassword.substr(0, 4));
}

void TQuillonReference::SetStatus(TPanelStatus status) {
  FStatus = status;
  if (OnConnectStatus) OnConnectStatus(this, status, 0);
}

// ---- operations ----

void TQuillonReference::QuillonCreate(const std::string& name) {
  if (!F_Quillon_Create) RaiseMissing("QuillonCreate");
  const platform::ShortString text(name);
  if (!F_Quillon_Create(FInstance, nullptr, FModemSetup.data(), Application, 57600, &text))
    RaiseMissing("QuillonCreate");
}

void TQuillonReference::QuillonDestroy() {
  if (!F_Quillon_Destroy) RaiseMissing("QuillonDestroy");
  F_Quillon_Destroy(FInstance);
}

void TQuillonReference::FillParams(const std::string& userPassword) {
  TKvConnectParams& p = *FParams;
  p.ReferenceHandle = int64_t(FHandle);
  p.ModemSetupPtr = Address(FModemSetup.data());
  p.MainInstancePtr = Address(Application);
  p.AccountRecordPtr = Address(&FAccount);
  p.SerialNoContainerPtr = Address(SerialNoContainer());
  p.PravikDateTimePtr = Address(&FDateTime);
  p.EndUserVersion = EndUserVersion;
  p.UserPassword = userPassword;
  p.BlockChangeCountersPtr = Address(FCounters.data());
  p.ModemAlreadyConfigured = false;
  p.CurrentUserLabel = CurrentUserLabel;
  p.SaveToParamStrings();
}

void TQuillonReference::SetConnectionParams(const std::string& userPassword) {
  if (!F_Quillon_SetConnectionParams) {
    SetStatus(TPanelStatus::ps_Disconnected);
    RaiseMissing("SetConnectionParams");
  }
  FillParams(userPassword);
  const platform::TStringList& list = FParams->ParamStrings();
  platform::OutputDebugString("SetConnectionParams:\n" + RedactedParamText(list));
  F_Quillon_SetConnectionParams(FInstance, &list);
}

bool TQuillonReference::ConfigureModemAndDial(const std::string& panelID, const std::string& pcPassword,
                                              bool modemAlreadyConfigured, bool automaticMode) {
  StoreLogOn(panelID, pcPassword);
  if (!F_Quillon_ConfigureModemAndDial) RaiseMissing("ConfigureModemAndDial");
  const platform::ShortString userCode(FPresets.DialUserCode);
  return F_Quillon_ConfigureModemAndDial(FInstance, &FAccount, SerialNoContainer(), &FDateTime, 0, &userCode,
                                         FCounters.data(), automaticMode ? 1 : 0, modemAlreadyConfigured ? 1 : 0);
}

bool TQuillonReference::Dial(const std::string& panelID, const std::string& pcPassword) {
  SetConnectionParams(std::string());
  return ConfigureModemAndDial(panelID, pcPassword, false, false);
}

bool TQuillonReference::Hangup() {
  if (!F_Quillon_HangUp) RaiseMissing("Hangup");
  return F_Quillon_HangUp(FInstance);
}

std::string TQuillonReference::GetPanelSerialNo(int32_t maxLength) {
  if (!F_Quillon_GetPanelSerialNo) RaiseMissing("GetPanelSerialNo");
  platform::ShortString text;
  F_Quillon_GetPanelSerialNo(FInstance, &text, maxLength);
  std::string s = text.str();
  if (maxLength >= 0 && s.size() > size_t(maxLength)) s.resize(size_t(maxLength));
  return s;
}

void TQuillonReference::GetSerialNoContainer(uint8_t* destination) const {
  if (destination) std::memcpy(destination, FImages.get() + 3 * kImageSize, kSerialNoContainerSize);
}

int32_t TQuillonReference::GetTransferedRecords(int32_t selector, platform::TStream* stream) {
  return F_Quillon_GetTransferedRecords ? F_Quillon_GetTransferedRecords(FInstance, selector, stream) : 0;
}

int32_t TQuillonReference::TransferRecords(const quillon::TKvTransferRecordInfo& info) {
  return F_Quillon_TransferRecords ? F_Quillon_TransferRecords(FInstance, &info) : 0;
}

namespace {

// An address the library writes, cut to maxLength characters; empty without the function.
template <class F>
std::string AddressFrom(F f, uint8_t instance, int32_t maxLength, int32_t& port) {
  std::string address;
  if (!f) return address;
  f(instance, &address, &port);
  if (maxLength >= 0 && address.size() > size_t(maxLength)) address.resize(size_t(maxLength));
  return address;
}

}  // namespace

std::string TQuillonReference::GetPrivateIPAddress(int32_t maxLength, int32_t& port) {
  return AddressFrom(F_Quillon_GetPrivateIPAddress, FInstance, maxLength, port);
}

std::string TQuillonReference::GetRemoteIPAddress(int32_t maxLength, int32_t& port) {
  return AddressFrom(F_Quillon_GetRemoteIPAddress, FInstance, maxLength, port);
}

void TQuillonReference::LocatePrivateIPAddressFromDNS(const std::string& host, const std::string& page,
                                                      int32_t port) {
  if (F_Quillon_LocatePrivateIPAddressFromDNS)
    F_Quillon_LocatePrivateIPAddressFromDNS(FInstance, host.c_str(), page.c_str(), port);
}

bool TQuillonReference::PointerKeysMatch(const platform::TStringList& lines) const {
  const TKvConnectParams& p = *FParams;
  const std::pair<const char*, int64_t> handed[] = {
      {"ModemSetupPtr", p.ModemSetupPtr},         {"MainInstancePtr", p.MainInstancePtr},
      {"AccountRecordPtr", p.AccountRecordPtr},   {"SerialNoContainerPtr", p.SerialNoContainerPtr},
      {"PravikDateTimePtr", p.PravikDateTimePtr}, {"BlockChangeCountersPtr", p.BlockChangeCountersPtr},
      {"ReferenceHandle", p.ReferenceHandle},
  };
  for (const auto& [key, value] : handed) {
    const int32_t i = lines.IndexOfName(key);
    if (i < 0) continue;
    int64_t got = 0;
    if (!platform::TryStrToInt64(platform::Trim(lines.ValueFromIndex(i)), got) || got != value) return false;
  }
  return true;
}

void TQuillonReference::ReadParamsBack() {
  platform::TStringList lines;
  if (F_Quillon_GetConnectionParams) F_Quillon_GetConnectionParams(FInstance, &lines);
  if (lines.Count() == 0) return;
  if (!PointerKeysMatch(lines)) {
    platform::OutputDebugString("GetConnectionParams: refused, the addresses are not the ones handed over");
    return;
  }
  try {
    FParams->SetParamStrings(lines);
  } catch (const std::exception& e) {
    platform::OutputDebugString(std::string("GetConnectionParams: refused, ") + e.what());
    // Back to what this process handed over.
    FillParams(FParams->UserPassword);
    return;
  }
  platform::OutputDebugString("GetConnectionParams:\n" + RedactedParamText(FParams->ParamStrings()));
  if (platform::FileExists(SettingsFileName())) SaveConnectParamsToIni(*FParams, SettingsFileName());
}

void TQuillonReference::GetConnectionParams() { ReadParamsBack(); }

void TQuillonReference::EnableCommunicationLog() {
  if (!Loaded() || !F_Quillon_EnableCommunicationLog || !platform::FileExists(SettingsFileName())) return;
  platform::TMemIniFile ini(SettingsFileName());
  platform::TStringList lines;
  ini.ReadSectionValues("LOG", lines);
  const bool enabled = ini.ReadBool("LOG", "Enabled", false);
  F_Quillon_EnableCommunicationLog(FInstance, enabled ? 1 : 0, &lines);
}

void TQuillonReference::EnableIPCallBack() {
  const TKvConnectParams& p = *FParams;
  if (p.ConnectType != TKvConnectType::ctSocket && p.ConnectType != TKvConnectType::ctUDPSocket) return;
  if (!p.IPCallBack) return;
  if (F_Quillon_SetConnectionParams) F_Quillon_SetConnectionParams(FInstance, &FParams->ParamStrings());
  if (F_Quillon_EXEnableIPCallback) F_Quillon_EXEnableIPCallback(FInstance, 1);
}

int32_t TQuillonReference::EXChannelSetReadProc(TQuillonReadProc proc) {
  if (F_Quillon_EXChannelSetReadProc) F_Quillon_EXChannelSetReadProc(FInstance, proc);
  return 0;
}

int32_t TQuillonReference::EXChannelSend(platform::TStream* stream, int32_t value, uint8_t flag) {
  if (F_Quillon_EXChannelSend) F_Quillon_EXChannelSend(FInstance, stream, value, flag);
  return 0;
}

int32_t TQuillonReference::EXChannelClose() {
  if (F_Quillon_EXChannelClose) F_Quillon_EXChannelClose(FInstance);
  return 0;
}

int32_t TQuillonReference::EXInetLogoff() {
  if (F_Quillon_EXInetLogoff) F_Quillon_EXInetLogoff(FInstance);
  return 0;
}

int32_t TQuillonReference::EXPanelLogoff() {
  if (F_Quillon_EXPanelLogoff) F_Quillon_EXPanelLogoff(FInstance);
  return 0;
}

platform::HRESULT TQuillonReference::EXPanelLogon(const std::string& panelID, const std::string& pcPassword,
                                                  bool passParameters, bool openChannel) {
  StoreLogOn(panelID, pcPassword);
  if (passParameters) {
    SetConnectionParams(std::string());
    if (F_Quillon_SetConnectionParams) F_Quillon_SetConnectionParams(FInstance, &FParams->ParamStrings());
  }
  if (openChannel && F_Quillon_EXChannelOpen) F_Quillon_EXChannelOpen(FInstance);
  if (!F_Quillon_EXPanelLogon) return kEFail;
  const platform::ShortString id(panelID.substr(0, 4)), password(pcPassword.substr(0, 4));
  return F_Quillon_EXPanelLogon(FInstance, &id, &password);
}

void TQuillonReference::GetIPModuleInfo(uint8_t* info) {
  if (F_Quillon_GetIPModuleInfo) F_Quillon_GetIPModuleInfo(FInstance, info);
}

// ---- panel model ----

bool TQuillonReference::CreatePanelModel(uint8_t productCode) {
  FPanelModel.reset();
  std::memset(FImages.get(), 0, 3 * size_t(kImageSize));
  switch (productCode) {
    case 2:
      FPanelModel = std::make_unique<THalvardPanel_Ts>();
      break;
    case 3:
      FPanelModel = std::make_unique<THalvardPanel_KLX72>();
      break;
    case 5:
    case 7:
    case 41:
      FPanelModel = std::make_unique<THalvardPanel_KLX538>();
      break;
    default:
      FPanelModel = std::make_unique<THalvardPanel_KLX>();
      break;
  }
  FPanelType = productCode;
  FEeprom->SetImages(FileImage(), KeepImage(), DeviceImage());
  FPanelModel->SetEeprom(FEeprom.get());
  platform::OutputDebugString(platform::Format("FileEEprom%d", Address(FileImage())));
  platform::OutputDebugString(platform::Format("KeepEEprom%d", Address(KeepImage())));
  platform::OutputDebugString(platform::Format("DeviceEEprom%d", Address(DeviceImage())));
  return true;
}

// ---- messages ----

void TQuillonReference::WndProc(platform::TMessage& msg) {
  using namespace quillon;
  auto notify = [&](const TQuillonMessageNotify& event) {
    if (event) event(this, msg);
  };
  auto invalid = [&](TInvalidLogin type) {
    if (OnInvalidUserCode) OnInvalidUserCode(this, type);
  };
  switch (msg.Msg) {
    case WM_HalvardFinishedUploadSerialNo:
      if (FParamsChanged) {
        try {
          ReadParamsBack();
        } catch (const std::exception& e) {
          platform::OutputDebugString(std::string("GetConnectionParams: ") + e.what());
        }
      }
      FParamsChanged = false;
      notify(OnUpdateSerialNo);
      break;
    case WM_EventsUploadFinished: notify(OnEventsUploadFinished); break;
    case WM_PanelIncomingByteSignal: notify(OnIncomingByteSignal); break;
    case WM_PanelOutcomingByteSignal: notify(OnOutcomingByteSignal); break;
    case WM_UploadDownloadFinished: notify(OnUploadDownloadFinished); break;
    case WM_MonitoringString: notify(OnMonitoringString); break;
    case WM_InvalidUserCode: invalid(TInvalidLogin::il_InvalidUsercode); break;
    case WM_EndUserOperationCompleted: notify(OnEndUserOperationCompleted); break;
    case WM_ValidPCPOrUserCode:
      SetStatus(TPanelStatus::ps_Connecting);
      CreatePanelModel(uint8_t(msg.WParam & 0xFF));
      if (OnValidUserCode) OnValidUserCode(this, int32_t(msg.LParam), FPanelType);
      break;
    case WM_HangUp:
      if (FParams->SerialAutoDetect && FSerialProblemHeld) {
        FSerialProblemHeld = false;
        platform::TMessage held = FSerialProblem;
        if (OnSerialConnectorProblem) OnSerialConnectorProblem(this, held);
      } else {
        notify(OnPanelHangUpCompleted);
        SetStatus(TPanelStatus::ps_Disconnected);
      }
      break;
    case WM_BusEventReceived: notify(OnBusEventReceived); break;
    case WM_BlockChangeCounter: notify(OnBlockChangeCounter); break;
    case WM_SerialConnectorProblem:
      if (FParams->SerialAutoDetect) {
        FSerialProblem = msg;
        FSerialProblemHeld = true;
      } else {
        notify(OnSerialConnectorProblem);
      }
      break;
    case WM_NotRespondingTimeOut:
      SetStatus(TPanelStatus::ps_Disconnected);
      notify(OnNotRespondingTimeOut);
      break;
    case WM_EventsUploadForm: notify(OnEventsUploadForm); break;
    case WM_UpdateEventsUploadForm: notify(OnUpdateEventsUploadForm); break;
    case WM_EventsCloseForm: notify(OnEventsCloseForm); break;
    case WM_Quillon_Msg:
      switch (msg.WParam) {
        case 103: invalid(TInvalidLogin::il_VersionNotSupported); break;
        case 104: invalid(TInvalidLogin::il_InvalidPCPwd); break;
        case 105: invalid(TInvalidLogin::il_InvalidPanelID); break;
        case 118: invalid(TInvalidLogin::il_NotConfirmationReceived); break;
        case 121: invalid(TInvalidLogin::il_PCSoftAlreadyConnected); break;
        default: break;
      }
      break;
    case WM_EUGetOperationsStatus: notify(OnGetOperationsStatus); break;
    case WM_CanProgramModuleFlash: notify(OnCanProgramModuleFlash); break;
    case WM_ConnectionChangeCounter: notify(OnGetBlockCounters); break;
    case WM_PanelDetected: {
      // Without the library's function the serial number reads as empty.
      const std::string serial = F_Quillon_GetPanelSerialNo ? GetPanelSerialNo(kSerialNoMaxLength) : std::string();
      if (serial == ExpectedSerialNo) {
        CreatePanelModel(uint8_t(msg.LParam & 0xFF));
      } else if (OnWrongPanelSN) {
        OnWrongPanelSN(this, serial, uint8_t(msg.WParam & 0xFF));
      }
      break;
    }
    case WM_IPModuleLocateDNSCompleted: notify(OnIPModuleLocateDNSCompleted); break;
    case WM_IPModuleLocateCompleted: notify(OnIPModuleLocateCompleted); break;
    case WM_IPModuleWebPageRequest:
      if (OnIPModuleWebPageRequest) OnIPModuleWebPageRequest(this, int32_t(msg.WParam));
      break;
    case WM_IPModuleAlreadyConnected:
      if (OnIPModuleAlreadyConnected) {
        // The library keeps the text while its connector lives; the event gets a copy.
        const char* text = reinterpret_cast<const char*>(msg.WParam);
        OnIPModuleAlreadyConnected(this, text ? std::string(text, strnlen(text, 255)) : std::string());
      }
      break;
    case WM_MonitoringStringEx:
      if (OnMonitoringStringEx) OnMonitoringStringEx(this, int32_t(msg.WParam));
      break;
    case WM_ConnectionStatus:
      if (OnConnectionStatus) OnConnectionStatus(this, TConnectionStateValues(uint8_t(msg.WParam & 0xFF)));
      break;
    case WM_TransferRecordsCompleted:
      if (OnTransferRecordsCompleted)
        OnTransferRecordsCompleted(this, int32_t(msg.WParam), (msg.LParam & 0xFF) != 0);
      break;
    case WM_ConnectionParamsChanged: FParamsChanged = true; break;
    case WM_PrivateIPAddressLookupCompleted: notify(OnLookupIPAddressCompleted); break;
    case WM_IPCallBackWaiting: notify(OnLookupIPCallBackWaiting); break;
    case WM_IPCallBackAccepted: notify(OnLookupIPCallBackCompleted); break;
    case WM_IPModuleDisconnected: notify(OnIPCDisconnect); break;
    default:
      msg.Result = platform::DefWindowProc(FHandle, msg.Msg, msg.WParam, msg.LParam);
      break;
  }
}

}  // namespace kestrel
