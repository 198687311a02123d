#include "kestrel/core/quillonpanellink.h"

#include "kestrel/core/quillonreference.h"
#include "platform/debug.h"
#include "platform/streams.h"
#include "platform/sysutils.h"

namespace kestrel {

namespace {

using quillon::TKvModuleType;

void Debug(const std::string& text) { platform::OutputDebugString("TQuillonPanelLink." + text); }

}  // namespace

TQuillonPanelLink::TQuillonPanelLink(TQuillonReference& reference) : FRef(reference) {}

TQuillonPanelLink::~TQuillonPanelLink() {
  if (FListener) Unhook();
}

void TQuillonPanelLink::SetListener(IPanelLinkListener* listener) {
  FListener = listener;
  if (listener) Hook();
  else Unhook();
}

void TQuillonPanelLink::Hook() {
  FRef.OnValidUserCode = [this](TQuillonReference*, int32_t, uint8_t) {
    FLogOnPending = false;
    if (FListener) FListener->OnValidUserCode();
  };
  FRef.OnInvalidUserCode = [this](TQuillonReference*, TInvalidLogin type) {
    FLogOnPending = false;
    if (FListener) FListener->OnInvalidUserCode(int32_t(type));
  };
  FRef.OnTransferRecordsCompleted = [this](TQuillonReference*, int32_t task, bool failed) {
    if (FListener) FListener->OnTransferRecordsCompleted(task, failed);
  };
  FRef.OnLookupIPCallBackCompleted = [this](TQuillonReference*, platform::TMessage&) {
    if (FListener) FListener->OnLookupIPCallBackCompleted();
  };
  FRef.OnIPCDisconnect = [this](TQuillonReference*, platform::TMessage&) {
    if (FListener) FListener->OnIPCDisconnect();
  };
  FRef.OnPanelHangUpCompleted = [this](TQuillonReference*, platform::TMessage&) {
    // The session ended before the panel answered the codes.
    if (FLogOnPending) LogOnUnanswered("the session ended before the panel answered");
    if (FListener) FListener->OnPanelHangUpCompleted();
  };
}

void TQuillonPanelLink::Unhook() {
  FRef.OnValidUserCode = nullptr;
  FRef.OnInvalidUserCode = nullptr;
  FRef.OnTransferRecordsCompleted = nullptr;
  FRef.OnLookupIPCallBackCompleted = nullptr;
  FRef.OnIPCDisconnect = nullptr;
  FRef.OnPanelHangUpCompleted = nullptr;
  FLogOnPending = false;
}

void TQuillonPanelLink::LogOnUnanswered(const std::string& why) {
  Debug("LogOn: " + why);
  FLogOnPending = false;
  if (FListener) FListener->OnInvalidUserCode(kLogOnWithoutAnswer);
}

// ---- settings ----

TPanelConnectSettings TQuillonPanelLink::GetConnectSettings() const {
  const TKvConnectParams& p = FRef.KvConnectParams();
  TPanelConnectSettings s;
  s.SerialConnect = p.ConnectType == TKvConnectType::ctSerial;
  s.SerialPort = p.SerialPort;
  s.BaudRate = p.BaudRate;
  s.PanelFailedCmdDelay = p.PanelFailedCmdDelay;
  s.ModulesFailedCmdDelay = p.ModulesFailedCmdDelay;
  s.UseIPAddress = p.UseIPAddress;
  s.UseTurnServer = p.UseTurnServer;
  s.TurnServerAddr = p.TurnServerAddr.str();
  s.TurnServerPort = uint32_t(p.TurnServerPort);
  s.TurnServerPollingInterval = p.TurnServerPollingInterval;
  s.TurnXORAddress = p.TurnXORAddress.str();
  s.IPEncrypted = p.IPEncrypted;
  s.IPPassword = p.IPPassword;
  s.IPAddress = p.IPAddress;
  s.IPPort = p.IPPort;
  s.CellularModule = p.ModuleType == TKvModuleType::mtVRG730;
  s.DirectConnectNbTries = p.DirectConnectNbTries;
  s.UseDirectConnectNbTries = p.UseDirectConnectNbTries;
  s.ChangeBlockCounterDelay = p.ChangeBlockCounterDelay;
  s.PanelStatusDelay = p.PanelStatusDelay;
  s.KeepAliveDelay = p.KeepAliveDelay;
  s.PanelNbRetries = p.PanelNbRetries;
  s.ModulesNbRetries = p.ModulesNbRetries;
  s.EnableFastRefresh = p.EnableFastRefresh;
  s.EnableRecordCommands = p.EnableRecordCommands;
  return s;
}

void TQuillonPanelLink::SetConnectSettings(const TPanelConnectSettings& s) {
  TKvConnectParams& p = FRef.KvConnectParams();
  p.ConnectType = s.SerialConnect ? TKvConnectType::ctSerial : TKvConnectType::ctSocket;
  p.SerialPort = s.SerialPort;
  p.BaudRate = s.BaudRate;
  p.PanelFailedCmdDelay = s.PanelFailedCmdDelay;
  p.ModulesFailedCmdDelay = s.ModulesFailedCmdDelay;
  p.UseIPAddress = s.UseIPAddress;
  p.UseTurnServer = s.UseTurnServer;
  p.TurnServerAddr = s.TurnServerAddr;
  p.TurnServerPort = int32_t(s.TurnServerPort);
  p.TurnServerPollingInterval = s.TurnServerPollingInterval;
  p.TurnXORAddress = s.TurnXORAddress;
  p.IPEncrypted = s.IPEncrypted;
  p.IPPassword = s.IPPassword;
  p.IPAddress = s.IPAddress;
  p.IPPort = s.IPPort;
  // A module type the settings did not change stays as it was (also an invalid one).
  if (s.CellularModule != (p.ModuleType == TKvModuleType::mtVRG730))
    p.ModuleType = s.CellularModule ? TKvModuleType::mtVRG730 : TKvModuleType::mtNK730;
  p.DirectConnectNbTries = s.DirectConnectNbTries;
  p.UseDirectConnectNbTries = s.UseDirectConnectNbTries;
  p.ChangeBlockCounterDelay = s.ChangeBlockCounterDelay;
  p.PanelStatusDelay = s.PanelStatusDelay;
  p.KeepAliveDelay = s.KeepAliveDelay;
  p.PanelNbRetries = s.PanelNbRetries;
  p.ModulesNbRetries = s.ModulesNbRetries;
  p.EnableFastRefresh = s.EnableFastRefresh;
  p.EnableRecordCommands = s.EnableRecordCommands;
}

void TQuillonPanelLink::SetExpectedPanelSerial(const std::string& serial) { FRef.ExpectedSerialNo = serial; }

void TQuillonPanelLink::ApplyLogSetting() {
  try {
    FRef.EnableCommunicationLog();
  } catch (const std::exception& e) {
    Debug(std::string("ApplyLogSetting: ") + e.what());
  }
}

// ---- log-on and log-off ----

void TQuillonPanelLink::Dial(const std::string& id, const std::string& password) {
  FLogOnPending = true;
  bool started = false;
  std::string why = "the library did not start the dial";
  try {
    started = FRef.Dial(id, password);
  } catch (const std::exception& e) {
    why = e.what();
  }
  if (!started) LogOnUnanswered("Dial: " + why);
}

void TQuillonPanelLink::EXPanelLogon(const std::string& id, const std::string& password, int32_t a, int32_t b) {
  FLogOnPending = true;
  platform::HRESULT result = platform::E_FAIL;
  std::string why;
  try {
    result = FRef.EXPanelLogon(id, password, a != 0, b != 0);
  } catch (const std::exception& e) {
    why = e.what();
  }
  if (result < 0) {
    if (why.empty()) why = platform::Format("the library answered %0.8x", uint32_t(result));
    LogOnUnanswered("EXPanelLogon: " + why);
  }
}

void TQuillonPanelLink::EXPanelLogoff() {
  FLogOnPending = false;
  FRef.EXPanelLogoff();
}

void TQuillonPanelLink::EXInetLogoff() { FRef.EXInetLogoff(); }

void TQuillonPanelLink::Disconnect() {
  // The hang-up that follows is ours, not a log-on that failed.
  FLogOnPending = false;
  try {
    FRef.Disconnect();
  } catch (const std::exception& e) {
    Debug(std::string("Disconnect: ") + e.what());
  }
}

// ---- pass-through channel ----

void TQuillonPanelLink::ClosePassThrough() { FRef.EXChannelClose(); }

void TQuillonPanelLink::SendPassThrough(const std::vector<uint8_t>& bytes, uint8_t argument) {
  platform::TMemoryStream stream;
  if (!bytes.empty()) stream.WriteBuffer(bytes.data(), int64_t(bytes.size()));
  stream.SetPosition(0);
  // The library's own answer time-out; the argument marks a raw frame.
  FRef.EXChannelSend(&stream, 0, argument);
}

// ---- module data ----

std::vector<uint8_t> TQuillonPanelLink::SerialContainer() {
  std::vector<uint8_t> bytes(TQuillonReference::kSerialNoContainerSize);
  FRef.GetSerialNoContainer(bytes.data());
  return bytes;
}

std::vector<uint8_t> TQuillonPanelLink::TransferedRecords(int32_t kind) {
  platform::TMemoryStream stream;
  FRef.GetTransferedRecords(kind, &stream);
  std::vector<uint8_t> bytes(size_t(stream.Size()));
  stream.SetPosition(0);
  if (!bytes.empty()) stream.ReadBuffer(bytes.data(), int64_t(bytes.size()));
  return bytes;
}

void TQuillonPanelLink::TransferRecords(const TRecordTransferRequest& r) {
  quillon::TKvTransferRecordInfo info;
  info.TaskID = r.Request;
  info.Operation = quillon::TKvTransferRecordOperations(uint8_t(r.Kind));
  info.RecordType = quillon::TKvTransferRecordTypes(uint8_t(r.Size));
  info.FirstRecord = r.First;
  info.RecordCount = r.Step;
  info.ClientCmdSpecifier = r.Last;
  // 0: queued, its end is posted; anything else (or no function) posts nothing.
  const int32_t result = FRef.HasFunction("Quillon_TransferRecords") ? FRef.TransferRecords(info) : -1;
  if (result == 0) return;
  Debug(platform::Format("TransferRecords: not queued (%d)", result));
  if (FListener) FListener->OnTransferRecordsCompleted(r.Request, true);
}

void TQuillonPanelLink::GetRemoteIPAddress(std::string& address, int32_t& port) {
  address = FRef.GetRemoteIPAddress(int32_t(TQuillonReference::kSerialNoMaxLength), port);
}

}  // namespace kestrel
