#include "netmoor/core/log_delegates.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <fstream>

#include "platform/debug.h"
#include "platform/files.h"
#include "platform/filestream.h"
#include "platform/sockets.h"
#include "platform/sysutils.h"
#include "platform/thread.h"

namespace netmoor {

using platform::HRESULT;
using platform::S_OK;
using platform::TDateTime;

// ---- Line layout -------------------------------------------------------------------

std::string TKvDebugFormat::FormatDate(TDateTime t) { return platform::FormatDateTime("yyyy/mm/dd", t); }
std::string TKvDebugFormat::FormatTime(TDateTime t) { return platform::FormatDateTime("hh:nn:ss:zzz", t); }
std::string TKvDebugFormat::FormatDateTime(TDateTime t) { return FormatDate(t) + " " + FormatTime(t); }
std::string TKvDebugFormat::SeparatorLine() { return std::string(80, '='); }

std::string TKvDebugFormat::ComputerName() {
  std::string name;
  std::ifstream in("/proc/sys/kernel/hostname");
  if (in) std::getline(in, name);
  if (name.size() > 255) name.resize(255);
  return name;
}

std::string TKvDebugFormat::FormatLine(uint8_t area, uint8_t kind, TDateTime time, uint32_t threadId,
                                       std::string_view text) {
  return platform::Format("%s, %0.4d (%0.2x:%0.2x) %s", FormatDateTime(time), threadId, area, kind, text);
}

// ---- Delegate base -------------------------------------------------------------------

HRESULT TKvDebugDelegate::BeginLog() {
  const uint32_t tid = platform::GetCurrentThreadId();
  WriteLog(kDebugLevelBanner, TKvDebugFormat::SeparatorLine());
  WriteLog(kDebugLevelBanner,
           platform::Format("LOG BEGIN DATE : %s (%d)", TKvDebugFormat::FormatDate(platform::Now()), tid));
  WriteLog(kDebugLevelBanner, platform::Format("LOG COMPUTER   : %s", TKvDebugFormat::ComputerName()));
  WriteLog(kDebugLevelBanner, TKvDebugFormat::SeparatorLine());
  return S_OK;
}

HRESULT TKvDebugDelegate::EndLog() {
  const uint32_t tid = platform::GetCurrentThreadId();
  WriteLog(kDebugLevelBanner, TKvDebugFormat::SeparatorLine());
  WriteLog(kDebugLevelBanner,
           platform::Format("LOG END DATE : %s (%d)", TKvDebugFormat::FormatDate(platform::Now()), tid));
  WriteLog(kDebugLevelBanner, TKvDebugFormat::SeparatorLine());
  return S_OK;
}

HRESULT TKvDebugDelegate::GetEnabled(int16_t& enabled) const {
  enabled = Enabled() ? int16_t(-1) : int16_t(0);
  return S_OK;
}

HRESULT TKvDebugDelegate::WriteLine(uint8_t, uint8_t, TDateTime, uint32_t, std::string_view) { return S_OK; }

HRESULT TKvDebugDelegate::WriteLog(uint32_t level, std::string_view text) {
  return WriteLine(DebugArea(level), DebugKind(level), platform::Now(), platform::GetCurrentThreadId(), text);
}

// ---- Debugger output ---------------------------------------------------------------------

TKvDebugDelegateODS::TKvDebugDelegateODS() { BeginLog(); }
TKvDebugDelegateODS::~TKvDebugDelegateODS() { EndLog(); }

HRESULT TKvDebugDelegateODS::WriteLine(uint8_t area, uint8_t kind, TDateTime time, uint32_t threadId,
                                       std::string_view text) {
  platform::OutputDebugString(TKvDebugFormat::FormatLine(area, kind, time, threadId, text));
  return S_OK;
}

// ---- Socket ----------------------------------------------------------------------------------

namespace {

// Strict dotted IPv4 text: four decimal parts 0..255.
bool ParseDottedIPv4(const std::string& text, uint8_t out[4]) {
  size_t pos = 0;
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (pos >= text.size() || text[pos] != '.') return false;
      ++pos;
    }
    size_t digits = 0;
    unsigned value = 0;
    while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos])) && digits < 4) {
      value = value * 10 + static_cast<unsigned>(text[pos] - '0');
      ++pos;
      ++digits;
    }
    if (digits == 0 || digits > 3 || value > 255) return false;
    out[part] = static_cast<uint8_t>(value);
  }
  return pos == text.size();
}

}  // namespace

TKvDebugDelegateSocket::TKvDebugDelegateSocket() = default;

TKvDebugDelegateSocket::~TKvDebugDelegateSocket() {
  if (IsOpen()) EndLog();
}

bool TKvDebugDelegateSocket::IsOpen() const { return FSocket && FSocket->Active(); }

HRESULT TKvDebugDelegateSocket::Open(bool udp, const std::string& address, uint16_t port) {
  uint8_t ip[4];
  if (!ParseDottedIPv4(address, ip)) return platform::E_INVALIDARG;
  if (ip[0] != 127) {
    DebugLogFmt(kDebugLevelTrapped, "TKvDebugDelegateSocket.Open: refused address %s (loopback only)", address);
    return platform::E_ACCESSDENIED;
  }
  if (IsOpen()) EndLog();
  auto socket = std::make_unique<platform::TBlockSocket>(udp ? platform::TBlockSocket::Kind::Udp
                                                             : platform::TBlockSocket::Kind::Tcp);
  if (!socket->CreateSocket()) return E_HANDLE;
  socket->ConnectTimeout = 2000;
  socket->SendTimeout = 1000;
  if (!socket->Connect(address, std::to_string(port))) {
    const int32_t err = socket->LastError();
    return static_cast<HRESULT>(static_cast<uint32_t>(err) | 0x80000000u);
  }
  FSocket = std::move(socket);
  BeginLog();
  return S_OK;
}

HRESULT TKvDebugDelegateSocket::EndLog() {
  TKvDebugDelegate::EndLog();
  if (FSocket) {
    if (FSocket->Active()) {
      FSocket->Shutdown(true, true);
      FSocket->CloseSocket();
    }
    FSocket.reset();
  }
  return S_OK;
}

HRESULT TKvDebugDelegateSocket::WriteLine(uint8_t area, uint8_t kind, TDateTime time, uint32_t threadId,
                                          std::string_view text) {
  if (!IsOpen()) return S_OK;
  const std::string line = TKvDebugFormat::FormatLine(area, kind, time, threadId, text) + "\n";
  FSocket->SendBuffer(line.data(), static_cast<int>(line.size()));
  return S_OK;
}

// ---- File collection ------------------------------------------------------------------------

std::string TKvDebugFileItem::FullName() const { return platform::IncludeTrailingPathDelimiter(Folder) + Name; }

void TKvDebugFileCollection::ScanLogFolder(const std::string& folder, std::string_view mask, bool sort,
                                           const std::string& skip) {
  FItems.clear();
  for (const platform::TSearchRec& r : platform::FindFiles(folder, mask, false)) {
    if (r.Directory) continue;
    auto item = std::make_unique<TKvDebugFileItem>();
    item->FileTime = r.Time;
    item->Size = r.Size;
    item->Name = r.Name;
    item->Folder = folder;
    if (!skip.empty() && item->FullName() == skip) continue;
    FItems.push_back(std::move(item));
  }
  if (sort) SortByAge();
}

void TKvDebugFileCollection::SortByAge() {
  const TDateTime now = platform::Now();
  for (auto& item : FItems) {
    TDateTime t;
    item->FileTime = platform::FileAge(item->FullName(), t) ? t : now;
  }
  std::stable_sort(FItems.begin(), FItems.end(),
                   [](const auto& a, const auto& b) { return a->FileTime < b->FileTime; });
}

uint64_t TKvDebugFileCollection::TotalSize() const {
  uint64_t total = 0;
  for (const auto& item : FItems) total += static_cast<uint64_t>(std::max<int64_t>(item->Size, 0));
  return total;
}

void TKvDebugFileCollection::CleanUpByDays(int32_t days, TDateTime now) {
  DebugLogFmt(kLogCleanUpLevel, "<LOGS> CleanUpByDays.Enter(Items = %d)", Count());
  std::vector<std::unique_ptr<TKvDebugFileItem>> kept;
  for (auto& item : FItems) {
    const std::string full = item->FullName();
    if (!platform::FileExists(full)) continue;
    const auto n = static_cast<int64_t>(std::trunc(std::fabs(now - item->FileTime) + 0.5 / platform::MSecsPerDay));
    DebugLogFmt(kLogCleanUpLevel, "<LOGS> CleanUpByDays: Processing (nDaysBetween: %d, MaxNbOfDays: %d) <%s, %s>", n,
                days, TKvDebugFormat::FormatDateTime(item->FileTime), item->Name);
    if (n > days) {
      DebugLogFmt(kLogCleanUpLevel, "<LOGS> CleanUpByDays: Removing File <%s>", item->Name);
      platform::DeleteFile(full);
      continue;
    }
    kept.push_back(std::move(item));
  }
  FItems = std::move(kept);
  DebugLogFmt(kLogCleanUpLevel, "<LOGS> CleanUpByDays.Leave(Items = %d)", Count());
}

void TKvDebugFileCollection::CleanUpBySize(uint64_t limit) {
  DebugLogFmt(kLogCleanUpLevel, "<LOGS> CleanUpBySize.Enter(Items = %d)", Count());
  SortByAge();
  uint64_t usage = TotalSize();
  std::vector<std::unique_ptr<TKvDebugFileItem>> kept;
  bool done = false;
  for (auto& item : FItems) {
    const std::string full = item->FullName();
    if (!done && !platform::FileExists(full)) continue;
    if (!done && limit >= usage) done = true;
    if (done) {
      kept.push_back(std::move(item));
      continue;
    }
    DebugLogFmt(kLogCleanUpLevel, "<LOGS> CleanUpBySize(Usage: %d, Max: %d): Removing File <%s>", usage, limit,
                item->Name);
    platform::DeleteFile(full);
    usage -= std::min<uint64_t>(usage, static_cast<uint64_t>(std::max<int64_t>(item->Size, 0)));
  }
  FItems = std::move(kept);
  DebugLogFmt(kLogCleanUpLevel, "<LOGS> CleanUpBySize.Leave(Items = %d)", Count());
}

// ---- File delegate -------------------------------------------------------------------------------

namespace {

bool ValidExtension(const std::string& ext) {
  if (ext.empty() || ext.size() > 16) return false;
  return std::all_of(ext.begin(), ext.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); });
}

bool ValidFileName(const std::string& name) {
  if (name.size() > 200 || name == "." || name == "..") return false;
  if (name.find("..") != std::string::npos) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u >= 0x20 && u != 0x7F && c != '/' && c != '\\' && c != ':' && c != '*' && c != '?';
  });
}

}  // namespace

TKvDebugDelegateFile::TKvDebugDelegateFile(std::string folder)
    : FFolder(platform::IncludeTrailingPathDelimiter(folder)), FLastCleanUp(platform::Now()) {}

TKvDebugDelegateFile::~TKvDebugDelegateFile() {
  if (FFile) EndLog();
}

std::string TKvDebugDelegateFile::MakeLogName(std::string_view base, TDateTime time) {
  return platform::Format("%s-%s", base, platform::FormatDateTime("yyyymmdd-hhnnss-zzz", time));
}

HRESULT TKvDebugDelegateFile::OpenInFolder() {
  return OpenFile(platform::Format("%s.%s", MakeLogName(kLogPrefix, platform::Now()), FExtension));
}

HRESULT TKvDebugDelegateFile::ApplyConfig(const TKvDebugFileMessage* message) {
  if (!message) return platform::E_INVALIDARG;
  std::string ext = message->FileExtension();
  if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
  const std::string name = message->FileName();
  if (!ValidExtension(ext) || !ValidFileName(name) || message->FileLifeTimeInDays() < 0 ||
      message->FileIntervalHourMinutes() < 0 || message->FileIntervalHourMinutes() >= 1440) {
    DebugLog(kDebugLevelTrapped, "TKvDebugDelegateFile.ApplyConfig: invalid configuration refused");
    return platform::E_INVALIDARG;
  }
  if (!message->Directory().empty() &&
      platform::IncludeTrailingPathDelimiter(platform::SlashPath(message->Directory())) != FFolder)
    DebugLogFmt(kDebugLevelTrapped, "TKvDebugDelegateFile.ApplyConfig: Directory <%s> ignored, logs stay in <%s>",
                message->Directory(), FFolder);
  FExtension = ext;
  FSizeLimit = static_cast<uint64_t>(message->MaxDiskSizeInMB()) * kBytesPerMegabyte;
  FAgeLimit = message->FileLifeTimeInDays();
  FCleanUpTime = message->FileIntervalHourMinutes();
  std::string base = name.empty() ? MakeLogName(kLogPrefix, platform::Now()) : name;
  if (base.rfind(std::string(kLogPrefix) + "-", 0) != 0) base = std::string(kLogPrefix) + "-" + base;
  return OpenFile(base + "." + FExtension);
}

HRESULT TKvDebugDelegateFile::OpenFile(const std::string& fileName) {
  try {
    const std::string dir = platform::ExcludeTrailingPathDelimiter(FFolder);
    if (!platform::DirectoryExists(dir)) platform::CreateDir(dir);
    if (FFile) EndLog();
    FFile = std::make_unique<platform::TFileStream>(FFolder + fileName, platform::fmCreate);
    FFileName = fileName;
    BeginLog();
  } catch (const std::exception&) {
    FFile.reset();
  }
  return S_OK;
}

HRESULT TKvDebugDelegateFile::EndLog() {
  if (FFile) {
    TKvDebugDelegate::EndLog();
    FFile.reset();
  }
  return S_OK;
}

HRESULT TKvDebugDelegateFile::WriteLine(uint8_t area, uint8_t kind, TDateTime time, uint32_t threadId,
                                        std::string_view text) {
  if (!FFile) return S_OK;
  const std::string line = TKvDebugFormat::FormatLine(area, kind, time, threadId, text) + "\n";
  try {
    FFile->WriteBuffer(line.data(), static_cast<int32_t>(line.size()));
  } catch (const std::exception&) {
    // A full disk must not break the writer of the line.
  }
  return S_OK;
}

std::string TKvDebugDelegateFile::CleanUpMask() const { return std::string(kLogPrefix) + "-*." + FExtension; }

void TKvDebugDelegateFile::CleanUp() { CleanUp(platform::Now()); }

void TKvDebugDelegateFile::CleanUp(TDateTime now) {
  DebugLog(kDebugLevelBanner, "TKvDebugDelegateFile.CleanUp.Enter");
  TKvDebugFileCollection files;
  files.ScanLogFolder(FFolder, CleanUpMask(), true, CurrentPath());
  files.CleanUpByDays(FAgeLimit, now);
  files.CleanUpBySize(FSizeLimit);
  FLastCleanUp = now;
  DebugLog(kDebugLevelBanner, "TKvDebugDelegateFile.CleanUp.Leave");
}

bool TKvDebugDelegateFile::IsCleanUpTime(TDateTime now) const {
  double due = std::floor(now) + static_cast<double>(FCleanUpTime) / 1440.0;
  if (due > now) due -= 1.0;
  return FLastCleanUp < due;
}

bool TKvDebugDelegateFile::NeedsCleanUp() {
  if (IsCleanUpTime(platform::Now())) return true;
  TKvDebugFileCollection files;
  files.ScanLogFolder(FFolder, CleanUpMask(), false, CurrentPath());
  return files.TotalSize() > FSizeLimit;
}

// ---- Manager ---------------------------------------------------------------------------------------

std::string DefaultLogFolder() {
  std::string folder = platform::ModuleFolderOf(reinterpret_cast<const void*>(&DefaultLogFolder));
  if (folder.empty()) folder = platform::ProgramFolder();
  return folder + "CNLOGS";
}

TKvDebugManager::TKvDebugManager(std::string logFolder) : FLogFolder(std::move(logFolder)) {
  for (auto& f : FFlags) f.store(0xFFFFFFFFu);
}

TKvDebugManager::~TKvDebugManager() {
  std::lock_guard g(FLock);
  FDelegates.clear();
  FFile.reset();
  FODS.reset();
  FSocket.reset();
}

std::shared_ptr<TKvDebugDelegateFile> TKvDebugManager::GetFileDebugDelegate() {
  std::lock_guard g(FLock);
  if (!FFile) {
    FFile = std::make_shared<TKvDebugDelegateFile>(FLogFolder);
    FDelegates.push_back(FFile);
    platform::ForceDirectories(FLogFolder);
    FFile->OpenInFolder();
    FFile->SetEnabled(true);
  }
  return FFile;
}

std::shared_ptr<TKvDebugDelegateODS> TKvDebugManager::GetODSDebugDelegate() {
  std::lock_guard g(FLock);
  if (!FODS) {
    FODS = std::make_shared<TKvDebugDelegateODS>();
    FDelegates.push_back(FODS);
  }
  return FODS;
}

std::shared_ptr<TKvDebugDelegateSocket> TKvDebugManager::GetSocketDebugDelegate() {
  std::lock_guard g(FLock);
  if (!FSocket) {
    FSocket = std::make_shared<TKvDebugDelegateSocket>();
    FDelegates.push_back(FSocket);
  }
  return FSocket;
}

void TKvDebugManager::AddDelegate(std::shared_ptr<TKvDebugDelegate> delegate) {
  if (!delegate) return;
  std::lock_guard g(FLock);
  FDelegates.push_back(std::move(delegate));
}

HRESULT TKvDebugManager::ApplyDebugFlags(const TKvDebugConfigMessage* message) {
  if (!message) return platform::E_INVALIDARG;
  FFlags[0] = message->FlagsGlobal();
  FFlags[1] = message->FlagsStack();
  FFlags[2] = message->FlagsChannel();
  FFlags[3] = message->FlagsPanel();
  FFlags[4] = message->FlagsProtocol();
  FFlags[5] = message->FlagsApp();
  return S_OK;
}

bool TKvDebugManager::Passes(uint32_t level) const {
  const uint8_t area = DebugArea(level);
  if (area == 0xFF) return true;
  static constexpr int kMaskOfArea[] = {0, 2, 3, 1, 4};  // Global, Channel, Panel, Stack, Protocol
  const uint32_t mask = FFlags[area < 5 ? kMaskOfArea[area] : 5].load();
  const uint8_t kind = DebugKind(level);
  if (kind == 0) return mask != 0;
  return kind < 32 && ((mask >> kind) & 1u);
}

void TKvDebugManager::WriteLines(uint32_t level, const std::vector<std::string>& lines) {
  std::lock_guard g(FLock);
  const std::vector<std::shared_ptr<TKvDebugDelegate>> delegates = FDelegates;
  for (const auto& d : delegates)
    if (d->Enabled())
      for (const std::string& l : lines) d->WriteLog(level, l);
}

void TKvDebugManager::WriteLine(uint32_t level, std::string_view text) {
  if (!Passes(level)) return;
  WriteLines(level, {std::string(text)});
}

void TKvDebugManager::WriteObject(uint32_t level, const TKvPersistent& object) {
  if (!Passes(level)) return;
  WriteLines(level, DescribeObject(object));
}

void TKvDebugManager::WriteStream(uint32_t level, std::string_view caption, platform::TStream& stream,
                                  int bytesPerLine) {
  if (!Passes(level)) return;
  WriteLines(level, DescribeStream(caption, stream, bytesPerLine));
}

bool TKvDebugManager::CleanUpLogsIfDue() {
  std::lock_guard g(FLock);
  if (!FFile || !FFile->NeedsCleanUp()) return false;
  FFile->CleanUp();
  return true;
}

HRESULT TKvDebugManager::SetLevel(uint32_t level) {
  for (auto& f : FFlags) f.store(level);
  return S_OK;
}

namespace {

std::mutex& ManagerLock() {
  static std::mutex m;
  return m;
}

struct TManagerSlot {
  std::shared_ptr<TKvDebugManager> Manager;
  bool Made = false;  // made or set once: an explicit nullptr stays
};

TManagerSlot& Slot() {
  static TManagerSlot slot;
  return slot;
}

}  // namespace

std::shared_ptr<TKvDebugManager> DebugManager() {
  std::lock_guard g(ManagerLock());
  TManagerSlot& s = Slot();
  if (!s.Made) {
    s.Made = true;
    s.Manager = std::make_shared<TKvDebugManager>();
    SetDebugSink(s.Manager);
  }
  return s.Manager;
}

std::shared_ptr<TKvDebugManager> SetDebugManager(std::shared_ptr<TKvDebugManager> manager) {
  std::lock_guard g(ManagerLock());
  TManagerSlot& s = Slot();
  s.Made = true;
  std::swap(s.Manager, manager);
  SetDebugSink(s.Manager);
  return manager;
}

HRESULT ApplyDebugMessage(TKvDebugManager* manager, const TKvCustomMessage* message) {
  if (!manager) return platform::E_FAIL;
  if (!message) return platform::E_INVALIDARG;
  const auto lock = manager->LockDelegates();
  if (const auto* m = dynamic_cast<const TKvDebugConfigMessage*>(message)) return manager->ApplyDebugFlags(m);
  if (const auto* m = dynamic_cast<const TKvDebugODSMessage*>(message)) {
    manager->GetODSDebugDelegate()->SetEnabled(m->Enable());
    return S_OK;
  }
  if (const auto* m = dynamic_cast<const TKvDebugFileMessage*>(message)) {
    auto file = manager->GetFileDebugDelegate();
    if (!m->Enable()) {
      file->SetEnabled(false);
      return S_OK;
    }
    const HRESULT r = file->ApplyConfig(m);
    if (r == S_OK) file->SetEnabled(true);
    return r;
  }
  if (const auto* m = dynamic_cast<const TKvDebugSocketMessage*>(message)) {
    auto socket = manager->GetSocketDebugDelegate();
    if (!m->Enable()) {
      socket->SetEnabled(false);
      return S_OK;
    }
    const HRESULT r = socket->Open(m->UDP(), m->Address(), m->Port());
    if (r == S_OK) socket->SetEnabled(true);
    return r;
  }
  return platform::E_INVALIDARG;
}

}  // namespace netmoor
