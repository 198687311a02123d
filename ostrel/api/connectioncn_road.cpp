// The event-driven road of the network-library connection: the unified
// stack, the channel, the installer connection to the module, identification
// and address assignment, then the device's file list, the headers of its
// files and of ours, the writes of the files the update file carried for the
// device, and the boot-update request.
#include <algorithm>
#include <cstring>

#include "netmoor/core/channel_messages.h"
#include "netmoor/core/class_registry.h"
#include "netmoor/core/config_messages.h"
#include "netmoor/core/result_codes.h"
#include "netmoor/pids/pid0004.h"
#include "netmoor/pids/pid0006.h"
#include "netmoor/pids/pid002d.h"
#include "netmoor/pids/pid00a5.h"
#include "netmoor/stack/nk730_messages.h"
#include "ostrel/api/connectioncn.h"
#include "ostrel/api/notifications.h"
#include "ostrel/products/product.h"
#include "platform/clock.h"
#include "platform/debug.h"
#include "platform/filestream.h"
#include "platform/files.h"
#include "platform/sysutils.h"

namespace ostrel {

using namespace netmoor;

namespace {

void Debug(const std::string& line) { platform::OutputDebugString(line); }

// Reads four bytes, lowest first, so 0C 00 00 00 gives 12. The caller must have checked that four
// bytes are there; neither this nor Le16 knows the length of the buffer.
uint32_t Le32(const uint8_t* b) { return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24; }
uint16_t Le16(const uint8_t* b) { return static_cast<uint16_t>(b[0] | b[1] << 8); }

// The form in which FindByName compares names: " firmware.bin" and "FIRMWARE.BIN" give the same
// key.
std::string Key(const std::string& name) { return platform::UpperCase(platform::Trim(name)); }

template <class M>
void Retries(M& m, uint32_t timeout, uint32_t count, uint32_t waitPush) {
  m.SetRetryTimeout(timeout);
  m.SetRetryCountMax(count);
  m.SetRetryIncremental(false);
  m.SetWaitPushTimeout(waitPush);
}

// A null result stands for a command without a text. OnEventDrivenNotice logs its line only when
// both the command and the result have one.
const char* CommandText(uint8_t command) {
  switch (command) {
    case 0: return "Get File List";
    case 3: return "File Read";
    case 4: return "File Write";
    case 6: return "Get File Details";
    case 8: return "File Read Stream";
    case 9: return "File Write Stream";
    case 10: return "File Open Read Close Stream";
    default: return nullptr;
  }
}

// Codes 0x00 and 0x88 give null, so a notice bearing them is not logged; an unlisted code such as
// 0x90 still gets the general text. The missing text silences the log only: 0x88 still ends the
// waiting transfer in OnEventDrivenNotice.
const char* ResultText(uint8_t code) {
  switch (code) {
    case 0x00: return nullptr;
    case 0x81: return "Unknown File";
    case 0x82: return "File Already In Use";
    case 0x83: return "File Overflow";
    case 0x84: return "Error Reading";
    case 0x85: return "Error Writing";
    case 0x86: return "Insufficient Rights";
    case 0x87: return "Bad File CRC";
    case 0x88: return nullptr;
    case 0x89: return "Code Busy";
    default: return "Unknown Error";
  }
}

}  // namespace

// ---- the file list ----------------------------------------------------------------------

TFileTransferInfo& TFileTransferInfoList::Add(std::unique_ptr<TFileTransferInfo> info) {
  // The list takes ownership. The returned reference points at the heap object and not into the
  // vector, so it stays good when later entries make the vector grow or MoveToFront reorders it.
  FItems.push_back(std::move(info));
  return *FItems.back();
}

// The first match wins. Loops of the form FindByName(Items(i).FileName) therefore reach the first
// entry when two names differ just in case or outer blanks, and not entry i itself.
TFileTransferInfo* TFileTransferInfoList::FindByName(const std::string& name) {
  const std::string key = Key(name);
  for (auto& item : FItems)
    if (Key(item->FileName) == key) return item.get();
  return nullptr;
}

// The other entries keep their order: with A B C D and i = 2 the result is C A B D. Index 0 and an
// index outside the list change nothing.
void TFileTransferInfoList::MoveToFront(int32_t i) {
  if (i <= 0 || i >= Count()) return;
  auto item = std::move(FItems[static_cast<size_t>(i)]);
  FItems.erase(FItems.begin() + i);
  FItems.insert(FItems.begin(), std::move(item));
}

// Walks records of 21 fixed bytes, then the name, then the counters. The last fixed byte is the
// length of the name and the one before it the number of counters: an entry "firmware.bin" without
// counters takes 21 + 12 = 33 bytes. A record whose fixed part or name runs past the end gives
// false, and the entries parsed before it stay in the list, so the caller must look at the result
// before it uses them. A total of 0 succeeds with nothing added.
bool ParseFileList(const uint8_t* data, size_t size, uint32_t total, TFileTransferInfoList& files) {
  size_t pos = 0;
  for (uint32_t n = 0; n < total; ++n) {
    if (pos + 21 > size) return false;
    const uint8_t* h = data + pos;
    auto e = std::make_unique<TFileTransferInfo>();
    e->FileSize = Le32(h);
    e->FileHeaderSize = Le32(h + 4);
    e->FileMaxSize = Le32(h + 8);
    e->FileTimeStamp = Le32(h + 12);
    e->FileOptions = h[16];
    e->FileSubBlockCounterRange = Le16(h + 17);
    e->NumberOfSubBlockCounter = h[19];
    const size_t length = h[20];
    pos += 21;
    if (pos + length > size) return false;
    e->FileName.assign(reinterpret_cast<const char*>(data + pos), length);
    pos += length;
    const size_t counters = e->NumberOfSubBlockCounter;
    // Counters that would run past the end are not copied, and the entry is kept with
    // SubBlockCounters empty. Such an entry at the end of the data does not make the list fail.
    if (counters != 0 && pos + counters <= size) {
      e->SubBlockCounters.assign(data + pos, data + pos + counters);
      pos += counters;
    }
    files.Add(std::move(e));
  }
  return true;
}

void RegisterEventDrivenClasses() {
  for (const TKvClassInfo* c :
       {&TKvPID0006_RequestAddressAssignmentMessage::StaticClass(), &TKvPID0004_InitiateConnectionMessage::StaticClass(),
        &TKvPID002D_NotifyMessage::StaticClass(), &TKvPID002D_GetFileListMessage::StaticClass(),
        &TKvPID002D_GetFileDetailsMessage::StaticClass(), &TKvPID002D_FileOpenMessage::StaticClass(),
        &TKvPID002D_FileCloseMessage::StaticClass(), &TKvPID002D_FileReadMessage::StaticClass(),
        &TKvPID002D_FileWriteMessage::StaticClass(), &TKvPID002D_FileOpenReadCloseStreamMessage::StaticClass(),
        &TKvPID002D_FileOpenReadCloseRangeMessage::StaticClass(),
        &TKvPID002D_FileOpenWriteCloseMessage::StaticClass(),
        &TKvPID002D_FileOpenWriteCloseStreamMessage::StaticClass(),
        &TKvPID00A5_RequestBootUpdateMessage::StaticClass(), &TKvNK730_KeepAliveMessage::StaticClass()})
    RegisterClass(*c);
}

// ---- waiting with a limit of the road's own ------------------------------------------------

uint8_t TConnectionCN::RequestWithin(std::unique_ptr<TKvCustomMessage> message, uint32_t limitMs) {
  // A request made after a stop is not pushed at all; the caller gets resStopped at once.
  if (FStopping.load() || FStopEvent.IsSet()) return resStopped;
  const auto completion = NewCompletion();
  Push(std::move(message), completion);
  {
    std::lock_guard<std::mutex> g(completion->Lock);
    // The deadline is an absolute tick count taken after the push, so time spent pushing does not
    // count against the limit: at tick 1000000 a limit of 32000 ends at 1032000. The completion is
    // already known to other threads by now, hence its lock.
    completion->Deadline = platform::GetTickCount64() + limitMs;
  }
  return Wait(completion, true);
}

// ---- the road ---------------------------------------------------------------------------------

uint8_t TConnectionCN::LoginEventDriven(const std::string& userName, const std::string& password, uint8_t flag) {
  // Unified mode must be on before the first request: HandleEventDriven takes the completion of
  // the NK730 connect message only while it is set. From here each step runs only if the one
  // before it gave resSuccess, and the first other result is what the caller gets.
  FUnifiedMode = 1;
  if (GCon) {
    std::lock_guard<platform::TCriticalSection> g(GCon->Lock());
    if (TConnection* current = GCon->GetConnection()) current->FLogoutOnAbort = 0;
  }
  FTransferCancelled = false;
  uint8_t r = PrepareEventDrivenConnection(userName, password, FParameters.Medium, flag);
  if (r == resSuccess) {
    // FConnected tells that the preparation went through. It stays true when the file list, the
    // header reads or the writes fail afterwards.
    FConnected = true;
    r = GetFileList(3);
    if (r == resSuccess) r = ReadPanelFileVersions();
    if (r == resSuccess) r = SendSelectedBinFiles();
  } else {
    FConnected = false;
  }
  return r;
}

// Brings the connection up to the point where files can be listed. On an IP medium the order is
// stack, socket, NK730 connect, keep-alive, identification, address assignment; on the serial line
// it is stack, port, address assignment, identification. The address assignment also brings the
// packet size that WriteFileBatch splits by, so it has to come before a write.
uint8_t TConnectionCN::PrepareEventDrivenConnection(const std::string&, const std::string&, uint8_t medium,
                                                    uint8_t flag) {
  Debug("TConnectionCN.PrepareEventDrivenConnection enter " + platform::FormatDateTime("yyyy-mm-dd hh:nn:ss", platform::Now()));
  FUnifiedMode = 1;
  bool overNK730 = true;
  if (medium == mdSerial) {
    overNK730 = false;
    // RequestAddressAssignment picks its retry times and its limit by this flag, so the serial
    // line must have it cleared before that request goes out.
    FUseNK730 = false;
  }
  // Cleared first, so that a preparation that fails early does not leave the mark of an earlier
  // identification; the boot-update request refuses to run without it.
  FIdentified = false;
  uint8_t r = SelectStackV2(csConfigSelectStack_Unified_LW, overNK730, false);
  if (r == resSuccess && medium != mdSerial) {
    platform::Sleep(500);
    // Medium 4 waits for the module to open the socket; the other media that are not serial open
    // it from here.
    r = medium == 4 ? Prepare_ListenOnSocket() : ConnectIPSocket();
    if (r == resSuccess) {
      platform::Sleep(500);
      r = PrepareIPConnection();
    }
    if (r == resSuccess) r = KeepAlive();
  }
  if (r == resSuccess && medium == mdSerial) {
    r = OpenSerialChannel();
    if (r == resSuccess) r = RequestAddressAssignment();
  }
  if (r == resSuccess) {
    r = Identify(3);
    FIdentified = r == resSuccess;
  }
  if (r == resSuccess && medium != mdSerial) r = RequestAddressAssignment();
  if (r == resSuccess && flag) {
    // The product byte is copied out under FLock, and the lock is released before
    // InitiateConnection waits for its answer. Product 0x77 goes on without that request, as does
    // a call with flag 0.
    uint8_t product = 0;
    {
      std::lock_guard<platform::TCriticalSection> g(FLock);
      product = FCommand[7];
    }
    if (product != 0x77) r = InitiateConnection();
  }
  return r;
}

uint8_t TConnectionCN::Prepare_ListenOnSocket() {
  Debug("TConnectionCN.Prepare_ListenOnSocket enter " + platform::FormatDateTime("yyyy-mm-dd hh:nn:ss", platform::Now()));
  auto listen = std::make_unique<TKvChannel_ListenSocketMessage>();
  listen->SetPort(static_cast<int32_t>(FParameters.SocketPort));
  listen->SetUDP(false);
  const uint8_t r = Request(std::move(listen));
  Debug("TConnectionCN.Prepare_ListenOnSocket exit " + platform::FormatDateTime("yyyy-mm-dd hh:nn:ss", platform::Now()));
  return r;
}

// A TURN address that is not empty decides the way: the relay's address, port and polling interval
// are set then, and the module's own address, port and the UDP choice are left out. Without one
// the module is reached directly.
uint8_t TConnectionCN::ConnectIPSocket() {
  auto s = std::make_unique<TKvChannel_ConnectSocketMessage>();
  const std::string turn = FParameters.TurnXorAddress.str();
  if (!turn.empty()) {
    s->SetUseTurnServer(true);
    s->SetTurnXorAddr(turn);
    s->SetTurnServerAddr(FParameters.TurnServer.str());
    s->SetTurnServerPort(FParameters.TurnPort);
    s->SetTurnPollingInterval(FParameters.TurnPollingInterval);
  } else {
    s->SetAddress(FParameters.ModuleAddress.Text.str());
    s->SetPort(FParameters.Port);
    s->SetUDP(FUseUDP);
  }
  // A socket that does not open ends the road with its own failure (85).
  return Request(std::move(s));
}

// HandleEventDriven turns the outcome of this request into the byte returned here, with separate
// results for a bad password, for an unsupported request and for a device that was not reached.
uint8_t TConnectionCN::PrepareIPConnection() {
  auto connect = std::make_unique<TKvNK730_ConnectMessage>();
  connect->SetUserName("");
  connect->SetPassword(FParameters.Password.str());
  connect->SetInstallerMode(true);
  connect->SetEncrypted(true);
  connect->SetEncryptionType(1);
  // Just the unified stack gets these longer retry times; on another stack type the message keeps
  // the values it was made with.
  if (FStackType == csConfigSelectStack_Unified_LW) {
    connect->SetRetryTimeout(15000);
    connect->SetRetryCountMax(5);
    connect->SetRetryCustom(true);
    connect->SetWaitPushTimeout(60000);
  }
  return Request(std::move(connect));
}

uint8_t TConnectionCN::KeepAlive() {
  auto keep = std::make_unique<TKvNK730_KeepAliveMessage>();
  if (FStackType == csConfigSelectStack_Unified_LW) Retries(*keep, 15000, 4, 60000);
  const uint8_t r = Request(std::move(keep));
  // A keep-alive that fails does not end the road: a stop is passed on, and any other result
  // becomes success. A request failing with resFailure therefore still lets the identification
  // follow.
  return r == resStopped ? r : uint8_t(resSuccess);
}

uint8_t TConnectionCN::OpenSerialChannel() {
  auto serial = std::make_unique<TKvChannel_ConnectSerialMessage>();
  serial->SetSerialPort(FParameters.Port);
  serial->SetBaudRate(FParameters.BaudRate);
  // A port that does not open ends the road with its own failure (16).
  return Request(std::move(serial));
}

uint8_t TConnectionCN::InitiateConnection() {
  auto initiate = std::make_unique<TKvPID0004_InitiateConnectionMessage>();
  if (FStackType == csConfigSelectStack_Unified_LW) Retries(*initiate, 15000, 4, 60000);
  const uint8_t r = Request(std::move(initiate));
  // As with the keep-alive, a device that does not answer this request is not a failure; a stop
  // alone is passed on.
  return r == resStopped ? r : uint8_t(resSuccess);
}

// Asks for the address and the largest packet size. HandleEventDriven stores both, in
// FAssignedAddress and FMaxPacketSize, when the answer arrives, so the caller needs no more than
// the result byte.
uint8_t TConnectionCN::RequestAddressAssignment() {
  auto request = std::make_unique<TKvPID0006_RequestAddressAssignmentMessage>();
  if (FUseNK730) {
    Retries(*request, 15000, 2, 30000);
    request->SetDirectConnectionToModule(true);
  } else {
    Retries(*request, 3000, 2, 6000);
  }
  request->SetIPPacketDestination(3);
  // Every request of one connection carries the same identity.
  if (!FHostGUIDSet) {
    // The first request keeps the GUID it was made with and lends it to the later ones: if the
    // first has GUID X, the second drops its own and goes out with X.
    FHostGUID = request->MsgGUID();
    FHostGUIDSet = true;
  } else {
    request->SetGUID(FHostGUID);
  }
  // This limit ends the wait even if the library is still busy with its retries: 32000 ms over
  // NK730 and 16000 ms without it.
  return RequestWithin(std::move(request), FUseNK730 ? 32000 : 16000);
}

// The answer does not come back through the result: HandleEventDriven clears FFiles and fills it
// from the answer before this request is finished with resSuccess.
uint8_t TConnectionCN::GetFileList(uint8_t destination) {
  auto list = std::make_unique<TKvPID002D_GetFileListMessage>();
  list->SetIPPacketDestination(destination);
  Retries(*list, 15000, 4, 60000);
  return Request(std::move(list));
}

// The names come from the device and are joined to a folder path here, so a name must pass each of
// the checks first: "../x.bin" is refused for its "..", and a plain name that the update did not
// extract is refused as well. An empty result means refused. A path that is returned may still
// name a missing file, so the callers test for that themselves.
std::string TConnectionCN::LocalBinFile(const std::string& fileName) {
  if (!TProduct::IsSafeFileName(fileName) || fileName.find("..") != std::string::npos ||
      !TProduct::IsExtractedBinFile(fileName)) {
    FSkippedFileName = fileName;
    Debug("TConnectionCN: file skipped (not a file of the update): \"" + fileName + "\"");
    return {};
  }
  return TProduct::BinFilesFolder() + fileName;
}

// Both outputs are cleared before the file is opened, so a file that cannot be opened leaves a
// version of zeros. The header holds a word at 0, its format at 4 and the version at 8 to 10, the
// latter read for format 2 and up. With 02 00 at 4 and 05 0C 03 at 8 the version becomes 5, 12, 3.
// A lower format succeeds with the version cleared.
uint8_t TConnectionCN::ReadLocalFileVersion(const std::string& path, TVersion& version, uint32_t& headerWord) {
  version.Clear();
  headerWord = 0;
  try {
    platform::TFileStream file(path, platform::fmOpenRead | platform::fmShareDenyWrite);
    uint8_t head[11] = {};
    if (file.Read(head, 6) != 6) return resFailure;
    headerWord = Le32(head);
    if (Le16(head + 4) >= 2) {
      // The first read stopped at offset 6, so the two bytes before the version have to be stepped
      // over.
      file.SetPosition(8);
      if (file.Read(head + 8, 3) != 3) return resFailure;
      version.SetValue(head[8], head[9], head[10]);
    }
    return resSuccess;
  } catch (...) {
    return resFailure;
  }
}

// Fills the local and the panel version of the files that exist on both sides. The panel's half is
// written by HandleEventDriven while ReadFileStream waits, so the entry can be looked at as soon
// as that call returns.
uint8_t TConnectionCN::ReadPanelFileVersions() {
  FPendingHeaderReads = 0;
  uint8_t result = resSuccess;
  try {
    // A name the update file did not carry has no local file: nothing of it
    // is read.
    for (int32_t i = 0; i < FFiles.Count(); ++i) {
      TFileTransferInfo* e = FFiles.FindByName(FFiles.Items(i).FileName);
      if (!e) continue;
      const std::string path = LocalBinFile(e->FileName);
      if (path.empty() || !platform::FileExists(path)) continue;
      // The result is passed over on purpose of the flow: a local file that cannot be read keeps
      // its cleared version, and the panel's header is still asked for.
      ReadLocalFileVersion(path, e->LocalVersion, e->LocalHeaderWord);
      ++FPendingHeaderReads;
      uint8_t r = resSuccess;
      // A file shorter than the 12 bytes asked for has no full header, so it is not read and its
      // panel version is cleared.
      if (e->FileSize >= 12) {
        r = ReadFileStream(*e, 3, 12);
        // A read that fails while no version is known is forgiven, and the loop goes on to the
        // next file; a stop is not. For example resFailure with the version at 0, 0, 0 becomes
        // resSuccess, whereas resStopped is returned two lines further on.
        if (e->PanelVersion.CompareValue(0, 0, 0) == 0 && r != resStopped) r = resSuccess;
      } else {
        e->PanelVersion.Clear();
      }
      if (r != resSuccess) return r;
    }
  } catch (...) {
    result = resFailure;
  }
  return result;
}

// A length of 0 asks for the whole file by its listed size. A length of 12 has a meaning of its
// own: HandleEventDriven takes a 12-byte read from address 0 as a header and updates the panel
// version from it.
uint8_t TConnectionCN::ReadFileStream(TFileTransferInfo& entry, uint8_t destination, uint32_t length) {
  auto read = std::make_unique<TKvPID002D_FileOpenReadCloseStreamMessage>();
  read->SetIPPacketDestination(destination);
  read->SetFileReadStartAddress(0);
  read->SetFileReadStreamTotalLength(length ? length : entry.FileSize);
  read->SetFileName(entry.FileName);
  read->SetRetryTimeout(60000);
  return Request(std::move(read));
}

// Sends the files one after the other and asks for the boot update at the end. In r, 0 stands for
// a skipped file and resSuccess for a written one; either lets the loop go on, while another
// result ends it and keeps the boot request from being sent.
uint8_t TConnectionCN::SendSelectedBinFiles() {
  FTransferCancelled = false;
  Debug("TConnectionCN.SendSelectedBinFiles");
  uint8_t r = resSuccess;
  int32_t written = 0;  // files the device took whole
  try {
    // Puts firmware.bin first and leaves the order of the others alone: a.bin, firmware.bin, b.bin
    // becomes firmware.bin, a.bin, b.bin. The loop must end after the move, because the indexes
    // have shifted.
    for (int32_t i = 0; i < FFiles.Count(); ++i)
      if (FFiles.Items(i).FileName == "firmware.bin" && FFiles.FindByName("firmware.bin")) {
        FFiles.MoveToFront(i);
        break;
      }
    for (int32_t i = 0; i < FFiles.Count(); ++i)
      if (TFileTransferInfo* e = FFiles.FindByName(FFiles.Items(i).FileName)) e->Selected = true;
    for (int32_t i = 0; i < FFiles.Count(); ++i) {
      TFileTransferInfo* e = FFiles.FindByName(FFiles.Items(i).FileName);
      // Selected is cleared once an entry has been dealt with. When two listed names share a key,
      // FindByName gives the same entry for both, and on the second pass this test keeps the file
      // from being sent twice.
      if (!e || !e->Selected) continue;
      const std::string path = LocalBinFile(e->FileName);
      if (path.empty()) {
        // A file the update did not carry is not the device's to get: skipped
        // as a missing one is, and never sent.
        r = 0;
        e->Selected = false;
        Debug("TConnectionCN.SendSelectedBinFiles, not a file of the update, Skip: " + e->FileName);
        continue;
      }
      if (platform::FileExists(path)) {
        Debug("TConnectionCN.SendSelectedBinFiles, " + path);
        std::unique_ptr<platform::TFileStream> file;
        try {
          file = std::make_unique<platform::TFileStream>(path, platform::fmOpenRead | platform::fmShareDenyWrite);
        } catch (...) {
          r = resFailure;
          // A file that exists but cannot be opened ends the transfer; the flag keeps the boot
          // request back even if earlier files were written.
          FTransferCancelled = true;
          break;
        }
        // The progress counters start again for each file. While the total is 0, OnMessageProgress
        // posts nothing; WriteFileBatch sets it once the split is known.
        FPacketTotal = 0;
        FPacketCount = 0;
        platform::Sleep(500);
        r = WriteFile(e->FileName, file.get(), 3);
        // The first file that fails ends the loop, and the files after it are not tried.
        if (r != resSuccess) break;
        platform::Sleep(500);
        e->Selected = false;
        e->Sent = true;
        ++written;
        Debug("TConnectionCN.SendSelectedBinFiles, success: " + path);
      } else {
        r = 0;
        e->Selected = false;
        Debug("TConnectionCN.SendSelectedBinFiles, missing file in cuf, Skip: " + path);
      }
    }
    const bool cancelled = FTransferCancelled.load();
    Debug(std::string("TConnectionCN.SendSelectedBinFiles, fTransferCancelled ") + (cancelled ? "True" : "False"));
    if (!cancelled && r != resStopped && (r == resSuccess || r == 0) && written == 0) {
      // Every file the device listed was skipped: nothing of the update
      // reached it, and it is not asked to boot into what it already has.
      Debug("TConnectionCN.SendSelectedBinFiles, no file of the update sent, no RequestBootUpdate");
      r = resFailure;
    } else if (!cancelled && r != resStopped && (r == resSuccess || r == 0)) {
      // At least one file was written and the loop ran to its end. Skipped files do not matter
      // here: two files written and then a missing one give r = 0 and written = 2, and the request
      // is sent.
      Debug("TConnectionCN.SendSelectedBinFiles, Before RequestBootUpdate");
      platform::Sleep(1000);
      r = PreparePID00A5_RequestBootUpdateMessage(3);
      Debug("TConnectionCN.SendSelectedBinFiles, After RequestBootUpdate");
    }
  } catch (...) {
    r = resFailure;
  }
  return r;
}

// Writes one file and, on the serial line, reads its header back; a read-back that fails makes the
// whole write count as failed. The stream stays the caller's and must live until this returns.
uint8_t TConnectionCN::WriteFile(const std::string& name, platform::TStream* stream, uint8_t destination) {
  TFileTransferInfo* e = FFiles.FindByName(name);
  if (!e || !stream) return resFailure;
  uint8_t r = WriteFileBatch(*e, stream, 5000, destination);
  if (r == resSuccess && !FTransferCancelled.load()) {
    if (FParameters.Medium == mdSerial) r = ReadFileStream(*e, destination, e->FileHeaderSize);
    platform::Sleep(500);
  }
  // A failed write keeps its own result (a stop gives 6 by itself).
  return r;
}

// Splits the stream into packets no longer than FMaxPacketSize, which the address assignment has
// set, and sends them as one request. Any result but success also sets FTransferCancelled, which
// SendSelectedBinFiles checks before it asks for the boot update.
uint8_t TConnectionCN::WriteFileBatch(TFileTransferInfo& entry, platform::TStream* stream, int32_t closeTime,
                                      uint8_t destination) {
  auto batch = std::make_unique<TKvPID002D_FileOpenWriteCloseMessage>();
  batch->SetPacketMaxWritableLength(FMaxPacketSize);
  batch->SetFileMaxSize(entry.FileMaxSize);
  batch->SetFileName(entry.FileName);
  batch->SetIPPacketDestination(destination);
  Retries(*batch, 15000, 4, 60000);
  // A file the split refuses is not written: nothing is pushed.
  if (batch->SplitStream(stream, 0, closeTime) != S_PID002D_OK) {
    Debug("TConnectionCN.WriteFileBatch, the file cannot be split: " + entry.FileName);
    FTransferCancelled = true;
    return resFailure;
  }
  // The split fills the packet list, so the count exists only now, and it must be taken before the
  // batch is moved into Request. The host gets it as the range of its progress display before the
  // first packet counts.
  FPacketTotal = batch->InList().Count();
  PostHost(WM_PROG_INITIALIZE, static_cast<platform::WPARAM>(FPacketTotal.load()));
  const uint8_t r = Request(std::move(batch));
  if (r != resSuccess) FTransferCancelled = true;
  // Stopped between packets: the library sends no more of the file.
  if (r == resStopped) Request(std::make_unique<TKvCancelAllMessage>(), false);
  return r;
}

void TConnectionCN::OnMessageProgress() {
  // Progress beyond the announced total is counted but not posted: with a total of 3 the host sees
  // 1, 2 and 3, and a fourth call posts nothing.
  const int32_t count = ++FPacketCount;
  if (count <= FPacketTotal.load()) PostHost(WM_PROG_PROGRAMMING, static_cast<platform::WPARAM>(count));
}

// The request is built from the identification record, so it is refused unless Identify succeeded
// on this connection. The answer gets at most 60000 ms.
uint8_t TConnectionCN::PreparePID00A5_RequestBootUpdateMessage(uint8_t destination) {
  if (!FIdentified) return resFailure;
  try {
    auto boot = std::make_unique<TKvPID00A5_RequestBootUpdateMessage>();
    {
      // The lock covers just the copying of the record's fields; it is released before the request
      // waits for its answer.
      std::lock_guard<platform::TCriticalSection> g(FLock);
      const TCommand72& c = FCommand;
      // The four serial bytes become eight hex digits: 01 2A 03 FF gives "012A03FF".
      boot->SetSerialNumber(platform::Format("%.2X%.2X%.2X%.2X", c[12], c[13], c[14], c[15]));
      boot->SetFamilyID(c[6]);
      boot->SetProductID(c[7]);
      boot->SetProcessorID(c[25]);
      boot->SetChecksumID(c[26]);
      boot->SetEncryptionType(c[27]);
    }
    boot->SetBinType(0xB9);
    boot->SetTimeoutBeforeCpuReset(10);
    const uint8_t product = boot->ProductID();
    boot->SetFileName(product == 123 || product == 130 ? "firmware.bin" : "");
    boot->SetRequestBootUpdateWithFileName(true);
    boot->SetIPPacketDestination(destination);
    Retries(*boot, 15000, 4, 60000);
    Debug("========== PushCommand PreparePID00A5_RequestBootUpdateMessage");
    return RequestWithin(std::move(boot), 60000);
  } catch (...) {
    return resFailure;
  }
}

void TConnectionCN::ReadModuleTableFile(const uint8_t* data, size_t size) { ReadModuleTable(data, size, FModuleList); }

// Reads 16 records of 16 bytes that start 369 bytes after a 21-byte head, so fewer than 21 + 369 +
// 256 = 646 bytes add nothing. Record 2 starts at 21 + 369 + 32 = 422. The size is tested before
// the pointer is touched, which lets HandleEventDriven pass the empty data of a failed read.
void ReadModuleTable(const uint8_t* data, size_t size, TCNModuleList& modules) {
  if (size < 21) return;
  const uint8_t* content = data + 21;
  const size_t length = size - 21;
  if (length < 369 + 256) return;
  for (int i = 0; i < 16; ++i) {
    const uint8_t* rec = content + 369 + 16 * i;
    const uint8_t* id = rec + 6;
    // A record whose first four identifier bytes are zero is an unused slot and is skipped; the
    // slots after it are still read.
    if (id[0] == 0 && id[1] == 0 && id[2] == 0 && id[3] == 0) continue;
    auto info = std::make_unique<TCNModuleInfo>();
    info->Identity.fill(0);
    std::copy(id, id + 6, info->ModuleIdentifier.begin());
    // The identity takes just the first four identifier bytes, at positions 4 to 7, where a
    // command record holds other fields; the rest of it stays zero.
    std::copy(id, id + 4, info->Identity.begin() + 4);
    info->ModuleData[2] = rec[12];
    info->ModuleData[3] = rec[13];
    info->ModuleData[4] = rec[14];
    info->Flags2 = 1;
    modules.Add(std::move(info));
  }
}

// ---- completions and notices ---------------------------------------------------------------

bool TConnectionCN::HandleEventDriven(TKvCustomMessage& m, uint8_t& result) {
  // Translates a completed message into the result byte for whoever waits on it, and stores what
  // the answer carried. A negative result code means failure. False means that the message is none
  // of this road's kinds and result was not set.
  const bool failed = m.ResultCode() < 0;
  const uint32_t code = static_cast<uint32_t>(m.ResultCode());
  auto label = [&](const char* text) {
    Debug(std::string("****************************************** ") + (failed ? "Failed " : "Succeeded ") + text +
          (failed ? platform::Format(" (0x%.8X)", code) : std::string()));
  };
  if (auto* a = dynamic_cast<TKvPID0006_RequestAddressAssignmentMessage*>(&m)) {
    label(a->TerminateSession() ? "Terminate Session" : "Request Address Assignment");
    if (failed) {
      result = code == E_CN_MSG_CANCELLED ? uint8_t(cnrCancelled) : uint8_t(153);
      return true;
    }
    FAssignedAddress = a->ModuleAddressAssignedByHost();
    // WriteFileBatch splits files by this size.
    FMaxPacketSize = a->MaxPacketSize();
    result = resSuccess;
    return true;
  }
  if (dynamic_cast<TKvNK730_ConnectMessage*>(&m) && FUnifiedMode) {
    label("ProcessIPConnection");
    if (!failed) {
      result = resSuccess;
    } else if (code == E_CN_MSG_TOO_MANY_RETRIES) {
      Debug("ProcessIPConnection - TOO MANY RETRIES");
      result = cnrNK730Connect;
    } else if (code == E_CN_NK730_UNSUPPORTED_REQUEST) {
      Debug("ProcessIPConnection - UNSUPPORTED REQUEST");
      result = cnrLoginV2Wanted;
    } else if (code == E_NK730_BAD_PASSWORD) {
      Debug("ProcessIPConnection - BAD PASSWORD");
      result = cnrBadPassword;
    } else {
      // Any other failure: the device is not reached either.
      Debug("ProcessIPConnection - INVALID MESSAGE");
      result = cnrNK730Connect;
    }
    return true;
  }
  if (dynamic_cast<TKvNK730_KeepAliveMessage*>(&m) || dynamic_cast<TKvPID0004_InitiateConnectionMessage*>(&m)) {
    label("Keep Alive / Initiate Connection");
    result = failed ? uint8_t(resFailure) : uint8_t(resSuccess);
    return true;
  }
  if (auto* list = dynamic_cast<TKvPID002D_GetFileListMessage*>(&m)) {
    label("Get File List");
    if (failed) {
      result = resFailure;
      return true;
    }
    // The old entries go first, so the list holds this answer alone. If the parse fails the
    // entries read so far remain, but the failure returned below stops the road before they are
    // used.
    FFiles.Clear();
    TKvMemoryStream& d = list->Data();
    // A list cut short of its announced count is a failed answer: the road
    // writes nothing and sends no boot-update request.
    if (!ParseFileList(d.Memory(), static_cast<size_t>(d.Size()), list->TotalNumberOfFiles(), FFiles)) {
      Debug(platform::Format("TConnectionCN: the file list ends before its %d entries",
                             static_cast<int32_t>(list->TotalNumberOfFiles())));
      result = resFailure;
      return true;
    }
    result = resSuccess;
    return true;
  }
  if (auto* details = dynamic_cast<TKvPID002D_GetFileDetailsMessage*>(&m)) {
    label("Get File Details");
    if (failed) {
      result = resFailure;
      return true;
    }
    TFileTransferInfo* e = nullptr;
    // Here the names are compared trimmed but with their case, unlike FindByName, and the last
    // match wins. A file that is not listed yet gets an entry of its own.
    for (int32_t i = 0; i < FFiles.Count(); ++i)
      if (platform::Trim(FFiles.Items(i).FileName) == platform::Trim(details->FileName())) e = &FFiles.Items(i);
    if (!e) {
      e = &FFiles.Add(std::make_unique<TFileTransferInfo>());
      e->FileName = details->FileName();
    }
    e->FileSize = details->FileSize();
    e->FileHeaderSize = details->FileHeaderSize();
    e->FileMaxSize = details->FileMaxSize();
    e->FileTimeStamp = details->FileTimeStamp();
    e->FileOptions = details->FileOptions();
    result = resSuccess;
    return true;
  }
  if (auto* read = dynamic_cast<TKvPID002D_FileOpenReadCloseStreamMessage*>(&m)) {
    label("File Open Read Close Stream");
    std::vector<uint8_t> data;
    // The data is taken only if the message went through and the device's own code is 0. The
    // result byte follows the message alone, so a read the device refused shows up as empty data.
    if (!failed && read->CommandResultCode() == 0) {
      TKvMemoryStream& d = read->Data();
      data.assign(d.Memory(), d.Memory() + d.Size());
    }
    result = failed ? uint8_t(resFailure) : uint8_t(resSuccess);
    if (read->FileName() == "prog_ro.bin") ReadModuleTableFile(data.data(), data.size());
    // Recognises the header reads of ReadPanelFileVersions by their start address and their length
    // of 12; reads of other lengths leave the versions alone.
    if (read->FileReadStartAddress() == 0 && read->FileReadStreamTotalLength() == 12 && data.size() >= 12) {
      if (TFileTransferInfo* e = FFiles.FindByName(read->FileName())) {
        e->PanelHeaderWord = Le32(data.data());
        const uint16_t version = Le16(data.data() + 4);
        // Formats 2 to 4 carry a version at bytes 8 to 10. With 04 00 at offset 4 the version is
        // taken; with 05 00 it is cleared.
        if (version >= 2 && version <= 4)
          e->PanelVersion.SetValue(data[8], data[9], data[10]);
        else
          e->PanelVersion.Clear();
        --FPendingHeaderReads;
      }
    }
    // The data is handed over last, because the move empties the local copy that the steps above
    // still read.
    std::lock_guard<std::mutex> g(FFileDataLock);
    FFileData = std::move(data);
    return true;
  }
  if (dynamic_cast<TKvPID002D_FileOpenWriteCloseMessage*>(&m)) {
    label("File Open Write Close");
    result = failed ? uint8_t(cnrNK730Raw) : uint8_t(resSuccess);
    // A write that reports success after the socket has closed is counted as failed, and the flag
    // stops the files that would follow.
    if (!failed && FSocketClosed.load()) {
      FTransferCancelled = true;
      result = resFailure;
    }
    return true;
  }
  if (dynamic_cast<TKvPID002D_FileOpenWriteCloseStreamMessage*>(&m)) {
    label("File Open Write Close Stream");
    result = failed ? uint8_t(resFailure) : uint8_t(resSuccess);
    if (!failed && FSocketClosed.load()) {
      FTransferCancelled = true;
      result = resFailure;
    }
    return true;
  }
  if (auto* boot = dynamic_cast<TKvPID00A5_RequestBootUpdateMessage*>(&m)) {
    label("Request Boot Update");
    // A refused or failed boot-update request is a failure of the road.
    result = failed || boot->AnswerResult() != 0 ? uint8_t(resFailure) : uint8_t(resSuccess);
    return true;
  }
  // Takes the file messages that none of the tests above caught, so a test for a more specific
  // class has to stand before this one.
  if (auto* single = dynamic_cast<TKvPID002D_Message*>(&m)) {
    label("File Transfer");
    if (failed) {
      result = dynamic_cast<TKvPID002D_FileReadMessage*>(&m) ? uint8_t(resSuccess) : uint8_t(resFailure);
      return true;
    }
    if (single->CommandResultCode() == 0) {
      TKvMemoryStream& d = single->Data();
      std::lock_guard<std::mutex> g(FFileDataLock);
      FFileData.assign(d.Memory(), d.Memory() + d.Size());
    }
    result = resSuccess;
    return true;
  }
  return false;
}

void TConnectionCN::OnEventDrivenNotice(TKvCustomMessage& event) {
  // The device is gone: no further file and no boot-update request.
  if (dynamic_cast<TKvChannel_SocketClosedMessage*>(&event)) FTransferCancelled = true;
  auto* notice = dynamic_cast<TKvPID002D_NotifyMessage*>(&event);
  if (!notice) return;
  const uint8_t command = notice->Command();
  const uint8_t code = notice->CommandResultCode();
  const char* ct = CommandText(command);
  const char* rt = ResultText(code);
  if (ct && rt)
    Debug(platform::Format("ERROR: PID002D Command %s 0x%.2X - Result Code : %s 0x%.2X", ct, command, rt, code));
  if (code == 0) return;
  // A failing notice ends the waiting transfer of its kind with its failure.
  const TKvClassInfo* kind = nullptr;
  uint8_t failure = resFailure;
  // Matches the command of the notice to the class of the request that waits for it. For example
  // command 4 with code 0x85 is logged as "File Write" and "Error Writing", and then ends the
  // pending batch write with cnrNK730Raw, the byte a failed batch write also gets in
  // HandleEventDriven. Commands without a kind are logged at most.
  if (command == 4) {
    kind = &TKvPID002D_FileOpenWriteCloseMessage::StaticClass();
    failure = cnrNK730Raw;
  } else if (command == 8 || command == 10) {
    kind = &TKvPID002D_FileOpenReadCloseStreamMessage::StaticClass();
  } else if (command == 9) {
    kind = &TKvPID002D_FileOpenWriteCloseStreamMessage::StaticClass();
  }
  if (!kind) return;
  // The map is held still while it is searched. The class must be exactly the one chosen above, as
  // the addresses of the class records are compared, and each pending request of that class is
  // finished.
  std::lock_guard<std::mutex> g(FPendingLock);
  for (auto& [n, p] : FPendingMap)
    if (p.Completion && p.Message && &p.Message->ClassType() == kind) p.Completion->Finish(failure);
}

}  // namespace ostrel
