// One communication instance: one session with one panel over one connection.
// It owns the manager thread, the modem and IP-module connectors and, once the
// panel is identified, the family communicator; it carries the session road
// from dialling to hang-up, routes every received block and posts every
// notification to the owner window.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/messages.h"
#include "platform/stringlist.h"
#include "platform/sync.h"
#include "platform/wintimer.h"
#include "quillon/core/comm_steps.h"
#include "quillon/core/kv_account.h"
#include "quillon/core/kv_communicator.h"
#include "quillon/core/kv_connector.h"
#include "quillon/core/kv_iplocate.h"
#include "quillon/core/kv_manager.h"
#include "quillon/core/product_table.h"

namespace quillon {

// The family communicator classes the identification chooses between.
enum class TCommunicatorFamily : uint8_t { Halvard, KLX, TQ7K, Lumora, Brevan, Glyphon };
using TCommunicatorFactory =
    std::function<std::unique_ptr<TKvCustomCommunicator>(TQuillon* owner, TKvManagerThread* comPort)>;
// A family registers its class once; an empty factory removes it. Without a
// registered class an identified panel of that family is hung up on.
void RegisterCommunicatorFamily(TCommunicatorFamily family, TCommunicatorFactory factory);
// The family that serves a product type; false for types no communicator serves.
bool CommunicatorFamilyOf(TProductType type, TCommunicatorFamily& family);

// Modem set-up record fields the instance reads and writes.
inline constexpr size_t ModemSetupRecordSize = 644;
inline constexpr size_t ModemSetupSerialPortOffset = 54;  // word
inline constexpr size_t ModemSetupBaudRateOffset = 632;   // 32 bits

class TGPRS_Modem;

class TQuillon : public TKvConnectorOwner {
 public:
  // The pass-through read procedure: (instance number, packet).
  using TReadProc = std::function<void(int32_t quillonNo, TKvPacket* packet)>;

  // modemSetup: the caller's record (ModemSetupRecordSize bytes, not owned),
  // may be null.
  explicit TQuillon(int32_t number = 0, uint8_t* modemSetup = nullptr);
  ~TQuillon() override;
  TQuillon(const TQuillon&) = delete;
  TQuillon& operator=(const TQuillon&) = delete;

  int32_t Number() const { return FNumber; }
  TKvManagerThread* QuillonPort() { return FQuillonPort.get(); }
  TKvConnectParams* Params() { return FQuillonPort ? &FQuillonPort->Parameters() : nullptr; }
  TKvCustomCommunicator* Communicator() { return FCommunicator.get(); }
  TKvModemConnectorBase* ModemConnector() { return FModemConnector.get(); }
  TKvIPModuleConnectorBase* IPModuleConnector() { return FIPModuleConnector.get(); }
  // Replace the connectors (the instance owns them and hooks their events).
  void SetModemConnector(std::unique_ptr<TKvModemConnectorBase> connector);
  void SetIPModuleConnector(std::unique_ptr<TKvIPModuleConnectorBase> connector);

  // ---- step (TKvConnectorOwner) ----
  TCommunicationSteps CommunicationStep() const { return FStep; }
  TCommunicationSteps GetCommunicationStep() override { return FStep; }
  void SetCommunicationStep(TCommunicationSteps step) override;
  void PutCommunicationStep(TCommunicationSteps step);
  void SetWaitingForPanelBytes(bool value) override { WaitingForPanelBytes = value; }
  bool AnswerAwaited(uint8_t firstByte) override;

  // ---- flags shared with the communicators and connectors ----
  bool WaitingForPanelBytes = false;
  bool ReadyToProcessInputBuffer = false;
  bool CanReadInputBuffer = false;
  bool PanelInfoValid = false;
  bool WaitForCallBack = false;
  bool IncomingCall = false;
  bool ProcessBusEvents = false;
  bool ReadyToProcessBusEvents = false;
  bool GlyphonDirectConnect = false;
  int32_t Detected_Prd_No_Int = 0;
  int32_t ReadCardsFromDoorNo = -1;
  TProductType ProductType = TProductType::Undefined_1;
  // The parameter EndUserVersion (false without parameters).
  bool EndUserVersion();
  void SetEndUserVersion(bool value);
  std::string UserPassword;
  bool IsDirectPortCommunication();
  bool HangupRequested() const { return FHangupRequested; }
  void Reset_FF_Flags() { FFirstFF = FFFStart = false; }
  // The third communication counter: panel frames with a bad checksum.
  int32_t ChecksumErrorCount = 0;

  // ---- owner window ----
  platform::HWND OwnerHandle = 0;
  void PostOwnerMessage(platform::UINT message, platform::WPARAM wParam, platform::LPARAM lParam);
  // Then handles one pending message.
  void PostOwnerMessageHandle(platform::UINT message, platform::WPARAM wParam, platform::LPARAM lParam);
  // Then processes all pending messages.
  void PostOwnerMessageProcess(platform::UINT message, platform::WPARAM wParam, platform::LPARAM lParam);

  // ---- parameters (the address lines are carried, never read as addresses) ----
  void SetConnectionParams(const platform::TStringList& lines);
  void GetConnectionParams(platform::TStringList& lines);

  // ---- the caller's records, by typed setters (kept, never owned) ----
  void SetAccountRecord(const TAccountRecord* record, uint8_t* serialNoContainer);
  const TAccountRecord* AccountRecord() const { return FAccountRecord; }
  void SetPravikDateTime(TKvDateTimeRecord* dateTime) { FDateTime = dateTime; }
  TKvDateTimeRecord* PravikDateTime() const { return FDateTime; }
  uint8_t* SerialNoContainer() const { return FSerialNoContainer; }
  void SetLocalChangeBlockCounters(uint8_t* counters);
  uint8_t* LocalChangeBlockCounters() const { return FBlockChangeCounters; }

  // ---- session road ----
  bool ConfigureModemAndDial(const TAccountRecord* accountRecord, uint8_t* serialNoContainer,
                             TKvDateTimeRecord* dateTime, bool endUserVersion, const std::string& userPassword,
                             uint8_t* blockChangeCounters, bool automaticMode, bool modemAlreadyConfigured);
  // The same with the records set before and the values of the parameters.
  bool Connect();
  void Disconnect();
  bool SetInWaitForCallMode(const TAccountList* accounts, TKvDateTimeRecord* dateTime,
                            const TAccountRecord* accountRecord, uint8_t* serialNoContainer,
                            uint8_t* blockChangeCounters);
  void WaitForPanelToCall();
  void ModemTest(const std::string& dialText);
  bool ConfigureModem(bool alreadyConfigured);
  bool PrepareAndOpenComPort(bool open);
  bool Dial();
  void Initialize();
  void InitializeFlags();
  // Wake-up (when asked), 1000 ms, init frame, Connected_1, direct-connect time-out.
  void EXPanelLogon(bool wakeUp = true);
  // S_OK or E_FAIL.
  int32_t EXChannelOpen();
  int32_t EXChannelClose();
  void EXChannelSetReadProc(TReadProc proc) { FReadProc = std::move(proc); }
  bool HangUp();
  void HangUpPhase3();
  // Lets a hang-up under way end (its terminate frame out, its last phase
  // run) before the port serves anything else; false when it did not end
  // within the watchdog's time.
  bool EndHangUpUnderWay();
  void ChangeDirectConnectSetings();
  void OnDirectConnectTimeout();
  void SetDirectConnectTimeoutTimer(bool enable);
  bool SerialCommunicationProblem(int32_t code, int32_t detail);
  void SetAutomaticMode(bool value);
  bool AutomaticMode();

  // ---- pass-through channel and IP-module services ----
  // EndUserVersion (byte 4), UserPassword (short string at 5), AutomaticMode
  // (byte 261); the record's address fields are not read (typed setters).
  int32_t EXConfigureQuillon(const uint8_t* record);
  int32_t EXChannelSend(platform::TStream* stream, int32_t timeOut, uint8_t rawFrame);
  int32_t EXEnableIPCallback(bool enable);
  int32_t EXPanelLogoff();
  int32_t EXInetLogon();
  int32_t EXInetLogoff();
  int32_t EXInetSetBaudrate(uint8_t code);
  int32_t EXInetSetKeepAlive(uint8_t enable, uint8_t seconds, platform::TStream* stream);
  int32_t EXInetReset(const std::string& text);
  int32_t EXInetBootLoader(platform::TStream* stream);
  void GetIPModuleInfo(uint8_t* record24);
  void GetIPModuleWebUserCode(std::string& code, int32_t maxLength);
  int32_t AnswerWebPageRequest(int32_t answer);
  void LocateModule(void* application, int32_t busAddress, const std::string& serialNo, bool activate);
  void DirectConnectOnGlyphon(int32_t serialPort, int32_t baudRate);
  // The call-back listener's accepted module: the socket becomes the
  // manager's, the module is logged on (WM_IPCallBackAccepted 1 or 0).
  void OnIPCallBackAccept(int socket, int32_t remotePort, const std::string& remoteAddress);
  TKvListenConnectThread* CallBackListener() { return FListener.get(); }
  // The broadcast location (WM_IPModuleLocateCompleted when it ends).
  void LocateIPModules();
  bool BroadcastRunning() const { return FBroadcastRunning; }
  bool PrivateLookupRunning() const { return FPrivateLookupRunning; }
  platform::TStringList* LocateIPModulesResults();
  bool LocateIPModuleFromDNS(platform::TStringList& lines);
  bool LocatePrivateIPAddressFromDNS(const std::string& server, const std::string& path, int32_t port);
  // Through the GPRS modem of the connection settings file; the outcome is
  // WM_SMSSendResult (0 sent, 1 failed). Only with a main application.
  int32_t SendSMS(const std::string& message, const std::string& phone);
  TGPRS_Modem* GPRSModem() { return FGPRSModem.get(); }
  uint8_t* ModemSetup() const { return FModemSetup; }
  void* MainApplication = nullptr;
  void* ModuleApplication = nullptr;
  std::string PrivateIPAddress;
  uint16_t PrivateIPPort = 0;
  std::string RemoteIPAddress;
  int32_t RemoteIPPort = 0;
  platform::TTimer GlyphonDirectConnectTimer;

  // ---- small operations of the exported functions ----
  bool SetCanReadBusEvents(bool value);
  void RegisterAccessCardsFromDoor(int32_t door) { ReadCardsFromDoorNo = door; }
  int32_t GetManualAnsweringMachineOverrideTime();
  // Three 32-bit words: two reserved (0) and the frames that failed their checksum.
  void GetCommunicationInfo(uint8_t* record12);
  void GetPanelSerialNo(std::string& serialNo, int32_t maxLength);
  bool UploadDownloadLock();
  bool UploadDownloadUnlock();
  void SetFailedCommandsParams(int32_t, int32_t, int32_t, int32_t);

  // Replaces the communicator (the instance owns it) and hooks its events.
  TKvCustomCommunicator* CreateCommunicator(std::unique_ptr<TKvCustomCommunicator> communicator);
  template <class T>
  T* CreateCommunicator() {
    return static_cast<T*>(CreateCommunicator(std::make_unique<T>(this, FQuillonPort.get())));
  }
  // Through the family registry; null when the family has no class.
  TKvCustomCommunicator* CreateCommunicator(TCommunicatorFamily family);

  // ---- input routing and identification ----
  void OnQuillonPortTriggerAvail(TKvPacket* packet);
  void OnQuillonPortTriggerExtractEvents(TKvPacket* stream, TKvPacketQueue& queue);
  void DispatchIncomingBytes(uint8_t* buffer, int32_t count);
  // Removes bus-event frames; count is lowered by 37 for each.
  static void FilterBusEventsOut(uint8_t* buffer, int32_t& count);
  void ProcessPanelIncomingBytes(const uint8_t* buffer, int32_t count);
  void ProcessPanelInitString(const uint8_t* buffer, int32_t count);
  void ProcessPanelInitByte(uint8_t b);
  bool ProcessPanelProductID(const uint8_t* init);
  bool FindAccountWithPanelID(uint16_t panelID, TFoundAccountRecord& found);
  const std::array<uint8_t, 69>& PanelInitString() const { return FPanelInitString; }
  int32_t NbBytesReceived() const { return FNbBytesReceived; }
  uint8_t ExpectedInitLength() const { return FExpectedLength; }

  static constexpr int32_t InitStringSize = 37;
  static constexpr uint32_t HangUpWatchdogMs = 10000;
  static constexpr int32_t InputBlockSize = 16384;

  platform::TTimer DirectConnectTimer;
  platform::TTimer ConnectDisconnectWatchDogTimer;
  int32_t DirectConnectNbTriesCounter() const { return FDirectConnectNbTriesCounter; }

 private:
  void OnTerminateConnection();
  void RestartHangUpWatchdog();
  void OnIPModuleConnected();
  void OnIPModuleDisconnected();
  void Post(platform::UINT message, platform::WPARAM wParam, platform::LPARAM lParam, int mode);
  void SetModemSetupBaudRate(int32_t baud);
  void HookIPModuleConnector();
  void OnIPModuleError(int32_t code);
  void OnIPModuleAcknowledge(int32_t command);
  void StopCallBackListener();
  void OnBroadcastThreadTerminate();
  void OnPrivateIPAddressLookupTerminate();
  // A look-up thread set up from the library's settings.
  std::unique_ptr<TKvDNSLookupThread> NewLookup(int32_t mode, const std::string& host, int32_t port);
  // The found account handed to the new communicator, or a hang-up.
  void StartCommunicator(TCommunicatorFamily family);
  // The communicator goes: at once, or, while a call still runs on it (a
  // hang-up whose last phases run inside it), once that call has returned.
  void DropCommunicator();
  void FreeRetiredCommunicators();
  bool FirstFFDetection(uint8_t b);

  int32_t FNumber;
  uint8_t* FModemSetup;
  platform::TCriticalSection FLock;
  std::unique_ptr<TKvManagerThread> FQuillonPort;
  std::unique_ptr<TKvCustomCommunicator> FCommunicator;
  std::unique_ptr<TKvModemConnectorBase> FModemConnector;
  std::unique_ptr<TKvIPModuleConnectorBase> FIPModuleConnector;
  TCommunicationSteps FStep = TCommunicationSteps::NotInitialized;
  TCommunicationSteps FSavedStep = TCommunicationSteps::NotInitialized;
  bool FKeepSafeWaitingForPanelBytes = false;
  bool FHangupRequested = false;
  bool FFirstFF = false, FFFStart = false;
  bool FInitParseStop = false;
  bool F7xAnswer = false;
  bool FRerouteToReadProc = false;
  // Unframed answers go to the read procedure until this much time passed
  // since the send.
  uint32_t FRerouteStart = 0;
  uint32_t FRerouteTimeout = 0;
  // On an unframed line the answer to a send is what comes until the line
  // has been quiet for PassThroughQuietMs (or the answer time-out ends),
  // handed to the read procedure as one packet. Bytes read before the send
  // are the tail of the exchange before and answer nothing.
  std::vector<uint8_t> FPassThroughAnswer;
  platform::TDateTime FRerouteSentAt = 0;
  platform::TTimer PassThroughAnswerTimer;
  // Ends the connection through its connector once the current block is done.
  platform::TTimer TerminateTimer;
  void DeliverPassThroughAnswer();
  void FailDirectConnect();

 public:
  // The modem connector's CONNECT: the panel's identification is awaited.
  void OnModemConnected();

 private:

 public:
  static constexpr uint32_t PassThroughQuietMs = 60;
  // How long destruction may take to write the log-off.
  static constexpr uint32_t DestroyFlushMs = 3000;

 private:
  std::unique_ptr<TKvListenConnectThread> FListener;
  // Listeners whose thread is ending (freed once it has ended).
  std::vector<std::unique_ptr<TKvListenConnectThread>> FRetiredListeners;
  // Communicators dropped while a call still ran on them (DropCommunicator).
  std::vector<std::unique_ptr<TKvCustomCommunicator>> FRetiredCommunicators;
  std::unique_ptr<TKvBroadcastThread> FBroadcast;
  bool FBroadcastRunning = false;
  std::unique_ptr<TKvDNSLookupThread> FPrivateLookup;
  bool FPrivateLookupRunning = false;
  // The module's address from the last site-name look-up.
  std::string FLookedUpAddress;
  int32_t FDirectConnectNbTriesCounter = 1;
  uint32_t FDialStartTick = 0;
  // The caller's records.
  const TAccountRecord* FAccountRecord = nullptr;
  const TAccountList* FAccountList = nullptr;
  TKvDateTimeRecord* FDateTime = nullptr;
  uint8_t* FSerialNoContainer = nullptr;
  uint8_t* FBlockChangeCounters = nullptr;
  // The modem test's record, owned until the next session replaces it.
  std::unique_ptr<TAccountRecord> FTestAccountRecord;
  TFoundAccountRecord FFoundAccount;
  // Identification.
  std::array<uint8_t, 69> FInitBuffer{};
  std::array<uint8_t, 69> FPanelInitString{};
  int32_t FNbBytesReceived = 0;
  uint8_t FExpectedLength = 37;
  TReadProc FReadProc;
  std::vector<uint8_t> FInputBlock;
  platform::TStringList FLocatedModules;
  // The modem of the last SMS, owned until the next one or the end.
  std::unique_ptr<TGPRS_Modem> FGPRSModem;
};

}  // namespace quillon
