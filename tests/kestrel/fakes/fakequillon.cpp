// A stand-in for the panel communication library: the functions the program
// binds record their call and return scripted values; scripted messages are
// posted from a worker thread to the window the last connection parameters
// named, as the real library posts its messages. Built several times with
// version scripts that leave out chosen names.
#include "tests/kestrel/fakes/fakequillon.h"

#include "platform/sysutils.h"
#include "quillon/core/exports/quillonapi.h"
#include "quillon/core/kv_modem.h"
#include "tests/kestrel/fakes/fakelibrary.h"

namespace {

using namespace fakelib;
using quillon::TAccountRecord;

TFake gFake;
std::mutex gParamsLock;
std::string gLastParams;

std::string Text(const QuillonShortString* s) { return s ? s->str() : std::string("null"); }

void Called(const char* name, const std::string& args = std::string()) {
  gFake.Record(std::string(name) + "(" + args + ")");
  gFake.Trigger(name);
}

// The bytes of a text of hexadecimal digits (blanks ignored).
std::vector<uint8_t> HexBytes(const std::string& hex) {
  std::vector<uint8_t> bytes;
  std::string digits;
  for (char c : hex)
    if (c != ' ') digits += c;
  for (size_t i = 0; i + 1 < digits.size(); i += 2)
    bytes.push_back(uint8_t(std::stoul(digits.substr(i, 2), nullptr, 16)));
  return bytes;
}

std::string Lines(const platform::TStringList* lines) {
  if (!lines) return "null";
  std::string s;
  for (int32_t i = 0; i < lines->Count(); ++i) s += (i ? ";" : "") + (*lines)[i];
  return s;
}

}  // namespace

bool Quillon_Create(uint8_t no, void* owner, uint8_t* modemSetup, void* application, int32_t speed,
                    const QuillonShortString* name) {
  std::string modem = "null";
  if (modemSetup) modem = quillon::TModemSetupRecord(modemSetup).ModemName();
  Called("Quillon_Create", Join({Num(no), Object(owner), modem, Object(application), Num(speed), Text(name)}));
  return gFake.Result("Quillon_Create", 1) != 0;
}
bool Quillon_Destroy(uint8_t no) { return Called("Quillon_Destroy", Num(no)), gFake.Result("Quillon_Destroy", 1) != 0; }

void Quillon_SetConnectionParams(uint8_t no, const platform::TStringList* lines) {
  if (lines) {
    std::lock_guard<std::mutex> g(gParamsLock);
    gLastParams = lines->Text();
    gFake.SetHost(platform::HWND(platform::StrToInt64Def(lines->Values("ReferenceHandle"), 0)));
  }
  Called("Quillon_SetConnectionParams", Num(no));
}
void Quillon_GetConnectionParams(uint8_t no, platform::TStringList* lines) {
  Called("Quillon_GetConnectionParams", Num(no));
  const std::string readBack = gFake.GetText("ReadBack");
  if (!lines || readBack.empty()) return;
  if (readBack == "-") {
    lines->Clear();
    return;
  }
  {
    std::lock_guard<std::mutex> g(gParamsLock);
    lines->SetText(gLastParams);
  }
  platform::TStringList over;
  over.SetText(readBack);
  for (int32_t i = 0; i < over.Count(); ++i) lines->SetValue(over.Names(i), over.ValueFromIndex(i));
}
bool Quillon_EnableCommunicationLog(uint8_t no, uint8_t enable, const platform::TStringList* settings) {
  Called("Quillon_EnableCommunicationLog", Join({Num(no), Num(enable), Lines(settings)}));
  return true;
}
bool Quillon_ConfigureModemAndDial(uint8_t no, const TAccountRecord* record, uint8_t* container,
                                   quillon::TKvDateTimeRecord* dateTime, uint8_t endUserVersion,
                                   const QuillonShortString* userPassword, uint8_t* counters, uint8_t automaticMode,
                                   uint8_t modemAlreadyConfigured) {
  std::string account = "null";
  if (record) account = record->Name() + "/" + record->PanelIDText() + "/" + record->PCPasswordText();
  // The panel's and its modules' serial numbers, as the library fills them in.
  if (container) {
    const std::vector<uint8_t> bytes = HexBytes(gFake.GetText("Container"));
    std::copy(bytes.begin(), bytes.begin() + std::min<size_t>(bytes.size(), 17340), container);
  }
  Called("Quillon_ConfigureModemAndDial",
         Join({Num(no), account, Object(container), Object(dateTime), Num(endUserVersion), Text(userPassword),
               Object(counters), Num(automaticMode), Num(modemAlreadyConfigured)}));
  return gFake.Result("Quillon_ConfigureModemAndDial", 1) != 0;
}
bool Quillon_SetInWaitForCallMode(uint8_t no, const quillon::TAccountList*, quillon::TKvDateTimeRecord*,
                                  const TAccountRecord*, uint8_t*, uint8_t*) {
  return Called("Quillon_SetInWaitForCallMode", Num(no)), false;
}
bool Quillon_HangUp(uint8_t no) { return Called("Quillon_HangUp", Num(no)), gFake.Result("Quillon_HangUp", 1) != 0; }
void Quillon_SetPanelTime(uint8_t no, int32_t value) { Called("Quillon_SetPanelTime", Join({Num(no), Num(value)})); }
void Quillon_EUCommand(uint8_t no, platform::TList*) { Called("Quillon_EUCommand", Num(no)); }
int32_t Quillon_EUCommandTask(uint8_t no, platform::TList*, int32_t taskId) {
  return Called("Quillon_EUCommandTask", Join({Num(no), Num(taskId)})), 0;
}
quillon::TEUOperationStatus Quillon_EUCommandTaskStatus(uint8_t no, int32_t taskId) {
  return Called("Quillon_EUCommandTaskStatus", Join({Num(no), Num(taskId)})), quillon::TEUOperationStatus{};
}
quillon::TEUOperationStatus Quillon_EUGetOperationsStatus(uint8_t no) {
  return Called("Quillon_EUGetOperationsStatus", Num(no)), quillon::TEUOperationStatus{};
}
void Quillon_CancelOperations(uint8_t no, uint8_t kind) { Called("Quillon_CancelOperations", Join({Num(no), Num(kind)})); }
uint8_t Quillon_GetCommunicationStep(uint8_t no) { return Called("Quillon_GetCommunicationStep", Num(no)), 0; }
bool Quillon_SetCanReadBusEvents(uint8_t no, uint8_t) { return Called("Quillon_SetCanReadBusEvents", Num(no)), false; }
void Quillon_RegisterAccessCardsFromDoor(uint8_t no, int32_t) { Called("Quillon_RegisterAccessCardsFromDoor", Num(no)); }
void Quillon_GetBusEventArray(uint8_t no, int32_t, uint8_t*) { Called("Quillon_GetBusEventArray", Num(no)); }
void Quillon_UploadEventList(uint8_t no, uint8_t*, uint8_t, int32_t) { Called("Quillon_UploadEventList", Num(no)); }
void Quillon_GetHlvTs_SystemOptions(uint8_t no, int32_t*) { Called("Quillon_GetHlvTs_SystemOptions", Num(no)); }
void Quillon_EventsUploadStart(uint8_t no, int32_t) { Called("Quillon_EventsUploadStart", Num(no)); }
void Quillon_GetPanelSerialNo(uint8_t no, QuillonShortString* serialNo, int32_t maxLength) {
  Called("Quillon_GetPanelSerialNo", Join({Num(no), Num(maxLength)}));
  if (serialNo) *serialNo = gFake.GetText("SerialNo");
}
void Quillon_DbgTxt(uint8_t no, const QuillonShortString*) { Called("Quillon_DbgTxt", Num(no)); }
void Quillon_MonitoringArming(uint8_t no, TQuillonBytes8) { Called("Quillon_MonitoringArming", Num(no)); }
bool Quillon_Connect(uint8_t no) { return Called("Quillon_Connect", Num(no)), false; }
int32_t Quillon_GetStatusStringEx(uint8_t no, int32_t, platform::TStream*) {
  return Called("Quillon_GetStatusStringEx", Num(no)), 0;
}
int32_t Quillon_AnswerWebPageRequest(uint8_t no, int32_t) { return Called("Quillon_AnswerWebPageRequest", Num(no)), 0; }
void Quillon_HLV_GetModuleStatus(uint8_t no) { Called("Quillon_HLV_GetModuleStatus", Num(no)); }
void Quillon_LocateIPModules(uint8_t no) { Called("Quillon_LocateIPModules", Num(no)); }
platform::TStringList* Quillon_LocateIPModulesResults(uint8_t no) {
  return Called("Quillon_LocateIPModulesResults", Num(no)), nullptr;
}
int32_t Quillon_GetTransferedRecords(uint8_t no, int32_t selector, platform::TStream* stream) {
  Called("Quillon_GetTransferedRecords", Join({Num(no), Num(selector), Object(stream)}));
  const std::vector<uint8_t> bytes = HexBytes(gFake.GetText("Records"));
  if (stream && !bytes.empty()) stream->WriteBuffer(bytes.data(), int64_t(bytes.size()));
  return gFake.Result("Quillon_GetTransferedRecords", 0);
}
int32_t Quillon_TransferRecords(uint8_t no, const quillon::TKvTransferRecordInfo* info) {
  Called("Quillon_TransferRecords",
         info ? Join({Num(no), Num(info->TaskID), Num(int32_t(info->Operation)), Num(int32_t(info->RecordType)),
                      Num(info->FirstRecord), Num(info->RecordCount), Num(info->ClientCmdSpecifier)})
              : Join({Num(no), "null"}));
  return gFake.Result("Quillon_TransferRecords", 0);
}
void Quillon_LocatePrivateIPAddressFromDNS(uint8_t no, const char* server, const char* path, int32_t port) {
  Called("Quillon_LocatePrivateIPAddressFromDNS",
         Join({Num(no), server ? server : "null", path ? path : "null", Num(port)}));
}
void Quillon_GetPrivateIPAddress(uint8_t no, std::string* address, int32_t* port) {
  Called("Quillon_GetPrivateIPAddress", Num(no));
  if (address) *address = gFake.GetText("PrivateIPAddress");
  if (port) *port = gFake.Result("Quillon_GetPrivateIPAddress", 0);
}
void Quillon_GetRemoteIPAddress(uint8_t no, std::string* address, int32_t* port) {
  Called("Quillon_GetRemoteIPAddress", Num(no));
  if (address) *address = gFake.GetText("RemoteIPAddress");
  if (port) *port = gFake.Result("Quillon_GetRemoteIPAddress", 0);
}
void Quillon_RegisterIPReceiver(uint8_t no, int32_t) { Called("Quillon_RegisterIPReceiver", Num(no)); }
platform::HRESULT Quillon_EXChannelOpen(uint8_t no) { return Called("Quillon_EXChannelOpen", Num(no)), 0; }
platform::HRESULT Quillon_EXChannelClose(uint8_t no) { return Called("Quillon_EXChannelClose", Num(no)), 0; }
platform::HRESULT Quillon_EXInetLogon(uint8_t no, const char*, uint8_t) { return Called("Quillon_EXInetLogon", Num(no)), 0; }
platform::HRESULT Quillon_EXInetLogoff(uint8_t no) { return Called("Quillon_EXInetLogoff", Num(no)), 0; }
platform::HRESULT Quillon_EXInetBootLoader(uint8_t no, platform::TStream*) {
  return Called("Quillon_EXInetBootLoader", Num(no)), 0;
}
platform::HRESULT Quillon_EXChannelSetReadProc(uint8_t no, TQuillonReadProc proc) {
  return Called("Quillon_EXChannelSetReadProc", Join({Num(no), Object(reinterpret_cast<void*>(proc))})), 0;
}
platform::HRESULT Quillon_EXEnableIPCallback(uint8_t no, uint8_t enable) {
  return Called("Quillon_EXEnableIPCallback", Join({Num(no), Num(enable)})), 0;
}
platform::HRESULT Quillon_EXChannelSend(uint8_t no, platform::TStream* stream, int32_t timeOut, uint8_t rawFrame) {
  return Called("Quillon_EXChannelSend", Join({Num(no), Object(stream), Num(timeOut), Num(rawFrame)})), 0;
}
platform::HRESULT Quillon_EXPanelLogon(uint8_t no, const QuillonShortString* a, const QuillonShortString* b) {
  Called("Quillon_EXPanelLogon", Join({Num(no), Text(a), Text(b)}));
  return platform::HRESULT(gFake.Result("Quillon_EXPanelLogon", 0));
}
platform::HRESULT Quillon_EXPanelLogoff(uint8_t no) { return Called("Quillon_EXPanelLogoff", Num(no)), 0; }
int32_t Quillon_SendSMS(uint8_t no, const QuillonShortString*, const QuillonShortString*) {
  return Called("Quillon_SendSMS", Num(no)), 0;
}
void Quillon_GetIPModuleInfo(uint8_t no, uint8_t* record24) {
  Called("Quillon_GetIPModuleInfo", Join({Num(no), Object(record24)}));
}

// ---- the test controls ----

FAKE_LIBRARY_CONTROLS(Quillon, gFake)

FAKE_EXPORT void FakeQuillonPost(const TFakeNotification* items, int32_t count) {
  std::vector<TFakeNotification> list;
  for (int32_t i = 0; items && i < count; ++i) list.push_back(items[i]);
  gFake.Post(std::move(list));
}
FAKE_EXPORT void FakeQuillonSetText(const char* name, const char* text) {
  gFake.SetText(name ? name : "", text ? text : "");
}
FAKE_EXPORT int32_t FakeQuillonLastParams(char* buffer, int32_t size) {
  std::string text;
  {
    std::lock_guard<std::mutex> g(gParamsLock);
    text = gLastParams;
  }
  if (buffer && size > 0) text.copy(buffer, std::min<size_t>(text.size(), size_t(size)));
  return int32_t(text.size());
}
