// The product: one device the library can update. Its identity, its parts,
// the product block inside update files, the host callbacks, the services
// the programming procedures use, and the owner that ends a product thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ostrel/firmware/audioparser.h"
#include "ostrel/firmware/cuf.h"
#include "ostrel/firmware/detect.h"
#include "ostrel/firmware/filebase.h"
#include "ostrel/firmware/filecef.h"
#include "ostrel/firmware/part.h"
#include "ostrel/firmware/productinfo.h"
#include "ostrel/firmware/programming.h"
#include "ostrel/firmware/protocol.h"
#include "ostrel/firmware/records.h"
#include "ostrel/firmware/version.h"
#include "ostrel/programming/bootproduct.h"
#include "platform/sync.h"
#include "platform/text.h"

namespace ostrel {

// TProduct::FTask values.
enum : int32_t { TASK_NONE = 0, TASK_PROG = 1, TASK_TERMINATE = 2 };

// The state one library instance shares with its products' tasks: the
// result parameters, the host's answer bytes, the module-access record and
// the reported versions, and (from THostQuestions) the language-set and
// audio-version questions. Tests and the library front hand in their own.
class TProductContext : public THostQuestions {
 public:
  TResultParameters Results;
  // 0 waiting, 1 cancel, 2 go on.
  platform::TAnswerCell VersionAnswer;
  platform::TAnswerCell LoginAnswer;
  TModuleAccess ModuleAccess;
  TVersionList ReportedVersions;
  // The front's unified log-in (user, password, flag) of the network log-in
  // route; without one the route fails with 3.
  std::function<uint8_t(const std::string& user, const std::string& password, uint8_t flag)> LoginUnified;
};

// The instance products use unless they are given another.
TProductContext& DefaultProductContext();

class TProduct : public TProtocol, public TProgrammingProduct, public TCUFProductBlock {
 public:
  // Not started: the creator calls Start once the leaf is complete (the
  // factories do); the started thread frees itself when it ends.
  TProduct();
  ~TProduct() override;

  const char* ClassName() const override { return "TProduct"; }
  const char* ParentClassName() const override { return "TProtocol"; }

  // Copies the identity, the parts and the lists of another product.
  void Assign(const TProduct& other);
  // Copies the codes the programming objects read (family, product,
  // protocol byte) into FState.
  void MirrorIdentity();

  // ---- Virtual steps (2 = success) ----
  virtual int32_t GetBaudRate(const TVersion& version, uint8_t bus, int32_t defaultValue);
  virtual uint8_t FillProductInfo(TCommand72& record, TProductInfo& info);
  virtual uint8_t FillProductInfoEx(TCommand72& record, TProductInfo& info, platform::TStream* extra);
  virtual uint8_t Connect();
  virtual uint8_t PrepareUpdate();
  virtual uint8_t StartUpdate();
  virtual void GetStageText(int32_t partIndex, int32_t stage, std::string& text);
  virtual uint8_t EnterProgramming(int32_t part, int32_t area, int32_t pass);
  virtual uint8_t ValidateEnterProgramming(int32_t part, int32_t area, int32_t pass);
  virtual uint8_t Format(int32_t part, int32_t area, int32_t pass);
  virtual uint8_t ValidateFormat(int32_t part, int32_t area, int32_t pass);
  virtual uint8_t Initialize(int32_t part, int32_t area, int32_t pass);
  virtual uint8_t Programming(int32_t part, int32_t area, int32_t pass);
  virtual uint8_t ValidateProgramming(int32_t part, int32_t area, int32_t pass);
  virtual uint8_t ExitProgramming(int32_t part, int32_t area, int32_t pass);
  virtual uint8_t FinishUpdate();
  virtual uint8_t Disconnect();
  virtual uint8_t CreatePartList();
  virtual uint8_t CustomAction(int32_t action, const std::vector<int32_t>& values);

  // ---- Host bookkeeping ----
  void SetSelectedResults(uint8_t value);
  void FillPanelVersions();
  void FillPartVersions();

  // ---- The product block ----
  // The block through the update file's stream; false on any failure.
  bool LoadFromFile(TFileCUF& reader);
  bool SaveToFile(TFileCUF& writer);
  bool SaveBlock(TFileCUF& file) override { return SaveToFile(file); }
  bool LoadBlock(TFileCUF& file) override { return LoadFromFile(file); }
  const TPartList* DirectoryParts() const override { return &FParts; }
  // The sections of an encrypted firmware file into the parts' first areas.
  bool LoadFromCEF(TFileCEF& reader);
  // True when the audio file parses into a "DATA" (WAV) or "BINDATA" (BIN)
  // chunk; for a product of several parts every area is then marked for use.
  bool LoadAudioData(const std::string& path);
  bool LoadAudioBinData(const std::string& path);

  // ---- Device services ----
  void SetStage(int32_t partIndex, int32_t stage);
  // The connection's identify record, or nil.
  TCommand72* ReadIdentification() override;
  uint8_t ReadBootInfo(TCommand72& record);
  // The 7-byte time-out frame on the network-protocol connection, then a
  // 1000 ms wait; 3 on any other connection.
  uint8_t SendTimeoutCommand(uint16_t value) override;

  // ---- Files beside the program ----
  // Where "CUF/BinFiles/" lies; the program's folder unless set (tests).
  static void SetProgramFolder(const std::string& folder);
  static std::string ProgramFolder();
  static std::string BinFilesFolder();
  bool SaveFirmwareFile(const std::string& folder, const std::string& fileName, const TVersion& version);
  // Writes the embedded bin files into the folder; only plain base names are
  // accepted and every file lands inside the folder.
  bool ExtractBinFiles(const std::string& folder);
  static void ClearBinFiles();
  // True for a name that may be a file inside a folder: not empty, not "."
  // or "..", no separator, drive colon or control character.
  static bool IsSafeFileName(const std::string& name);
  // The names SaveFirmwareFile and ExtractBinFiles wrote since the folder
  // was last cleared: the only files that may be sent from it (exact names).
  static std::vector<std::string> ExtractedBinFiles();
  static bool IsExtractedBinFile(const std::string& name);

  // ---- Task control ----
  // 3 for no list; else copies the entries, hands the task to the thread, 2.
  uint8_t StartProg(const std::string& fileName, const TProductInfoList* infos);
  // Asks the running task to stop (result 6); does not wait.
  void StopProg();
  void SignalTerminate();
  uint32_t WaitForAnswer(uint32_t ms);
  // Loads the update file into this product through a comparison product;
  // 2, or the failure code of the task.
  uint8_t LoadUpdateFile();
  // The programming object for the area kind and bootloader version, or nil.
  std::unique_ptr<TProgramming> CreateProgramming(uint8_t areaKind, uint8_t major, uint8_t minor,
                                                  uint8_t build);
  // Creates the comparison product of LoadUpdateFile (the factory by default).
  std::function<TProduct*(uint8_t family, uint8_t code, uint8_t major, uint8_t minor)> ComparisonFactory;

  // ---- TProgrammingProduct ----
  TProgrammingState& State() override { return FState; }
  TComBuffer& BufferOut() override { return FBufferOut; }
  TComBuffer& BufferIn() override { return FBufferIn; }
  TConnectionRef Connection() override;
  TPartList& Parts() override { return FParts; }
  TProductInfoList& ProductInfos() override { return FProductInfos; }
  TCommand72& Detect() override { return FDetect->FCommand; }
  uint16_t& Crc16Register() override { return FCrc16; }
  void BuildModuleBlocks() override { TProtocol::BuildModuleBlocks(FProductInfos); }
  const TModuleBlock& ModuleBlock(int32_t index) override { return FModuleBlocks.at(size_t(index)); }
  void SetModuleAccess(bool active) override;
  uint8_t WaitWithProgress(int32_t ms, bool report) override { return TProtocol::WaitWithProgress(ms, report); }
  void HandNetTarget(TConnection* connection, bool noReply) override;
  bool StopRequested() override { return FStopping.load() != 0; }
  uint8_t ConnectKind() override { return FConnectKind; }
  uint8_t DetectProduct() override { return FDetect->Detect(); }
  // LoginAnswer := 0, OnLogin, then the wait for the answer, which a stop ends.
  uint8_t AskHostForLogin() override;
  TAudioFileParser* AudioFile() override { return AudioFileParser.get(); }
  TModuleAccess* ModuleAccessRecord() override { return &FContext->ModuleAccess; }
  THostQuestions& HostQuestions() override { return *FContext; }
  // Raises OnLanguageSet with the context's two sets.
  bool AskLanguageSet() override;
  // Polls the host's answer every 1 ms; 0 when a stop request ended the wait.
  // Blocks until the host has answered (the answer) or a stop (0).
  uint8_t WaitForHostAnswer(platform::TAnswerCell& answer) override;

  // ---- Fields ----
  std::string FStageText;
  TVersion FRecordVersion;
  uint8_t FVariantMajor = 0;
  uint8_t FVariantMinor = 0;
  uint8_t FProductCode = 0;
  platform::ShortString FName;
  platform::ShortString FDescription;
  uint8_t FFamilyCode = 0;
  platform::ShortString FFamilyName;
  TVersion FFirmwareVersion;
  uint8_t FCategory = 0;
  platform::ShortString FCategoryName;
  uint8_t FProtocolId = 0;
  TVersion FProtocolVersion;
  TPartList FParts;
  uint32_t FChecksum = 0;
  TVersion FUpdateVersion;

  // The callbacks (OnInitialize, OnProgramming, OnValidateProgramming,
  // OnFormat, OnInitializeTotal and OnShowProgress are those of
  // TProgrammingProduct).
  std::function<void()> OnLoad;
  std::function<void(TProductInfoList& infos, const TVersion& version, TSerialNumberList& serials)> OnVersion;
  std::function<void()> OnConnect;
  std::function<void()> OnEnterProgramming;
  std::function<void(int32_t)> OnSelectPart;
  std::function<void(int32_t partCount, int32_t formatCount)> OnFormatPart;
  std::function<void(TModuleAccess& access)> OnModuleAccess;
  std::function<void()> OnWaitForCallBack;
  std::function<void(int32_t, int32_t)> OnValidateFormat;
  std::function<void()> OnExitProgramming;
  std::function<void()> OnDisconnect;
  std::function<void()> OnSuccess;
  std::function<void()> OnStopped;
  std::function<void(TResultParameters& results)> OnResult;
  std::function<void(const std::vector<uint8_t>&, const std::vector<uint8_t>&)> OnLanguage;
  std::function<void()> OnLogin;
  std::function<void(TLanguageSet& productSet, TLanguageSet& fileSet)> OnLanguageSet;
  std::function<void()> OnTerminated;
  std::function<void()> OnDestroyed;

  std::atomic<int32_t> FTask{TASK_NONE};
  platform::TEvent FTaskEvent{false, false};
  std::unique_ptr<TFileCUF> FCUFFile;
  std::unique_ptr<TFileCEF> FCEFFile;
  std::unique_ptr<TAudioFileParser> AudioFileParser;
  uint8_t FFileKind = 0;
  uint8_t FHostLogin = 0;
  uint8_t FInfoFlag = 0;
  uint8_t FLoginKind = 0;
  uint8_t FFrameStart = 0xA5;
  uint8_t FIdentifyCommand = 0x72;
  platform::TEvent FAnswerEvent{true, false};
  std::atomic<uint8_t> FBusy{0};
  std::string FFileName;
  std::unique_ptr<TDetect> FDetect;
  // Packet index, counters, erase and write time, packet size, baud index,
  // the busy flag as the procedures see it (FState.FBusy mirrors FBusy),
  // boot wait time and the module-block flags live in FState.
  TProgrammingState FState;
  std::unique_ptr<TProgramming> FProgramming;
  uint8_t FSerialFormat = 0;
  int16_t FNetTarget = 0;
  uint8_t FIsPanel = 0;
  uint8_t FIsPassThrough = 0;
  uint8_t FIsModule = 0;
  uint8_t FUpgradable = 1;
  uint8_t FInfoOption = 0;
  uint8_t FAskLogin = 0;
  uint8_t FLoginOption = 1;
  uint8_t FBootTag = 0;
  TProductInfoList FProductInfos;
  TVersion FBootVersion;
  TVersion FAppVersion;
  TVersion FExtraVersion;
  uint8_t FConnectKind = 2;
  uint8_t FHasDefaults = 0;
  int32_t FPartCount = 0;
  int32_t FFormatCount = 0;
  TProductIDList FProductIds;
  TSerialNumberList FSerialNumbers;
  uint8_t FSerialFilter = 0;

  // Kept per product rather than library-wide, so that building another
  // product cannot change a running task's bytes: the pass-through frame
  // bytes (and, in FState, the module-block form of the 2.2 bootloader).
  std::vector<uint8_t> FPassThroughBytes{0xA5, 0x05, 0x00, 0x00, 0xAA};

  // The library instance's shared state (never null).
  TProductContext* FContext = &DefaultProductContext();

 protected:
  void Execute() override;
  void Execute_TaskBegin();
  void Execute_TaskCleanUp();
  uint8_t& Result() { return FContext->Results.Result; }
  // 6 once a stop was asked for, else result.
  uint8_t UnlessStopped(uint8_t result) const;
  void PrepareVersionQuestion();
  // The network log-in route after the load; true when it was taken.
  bool RunNetworkLogin();
  void Debug(const char* what);
  [[noreturn]] void Abstract(const char* step) const;
};

// Lets the creator of a product end its thread and wait until it is gone.
// The product's callbacks reach only a shared record, never the owner, so a
// product that outlives its owner (after a time-out) touches nothing freed.
class TProductOwner {
 public:
  // What the product's callbacks signal; outlives the owner when needed.
  struct TShared {
    std::mutex Lock;  // held while the owner touches the product, and by its destruction
    TProduct* Product = nullptr;
    bool Terminated = false;
    platform::TEvent DestroyedEvent{true, false};
    platform::TEvent TerminatedEvent{true, false};
  };

 private:
  std::shared_ptr<TShared> FShared = std::make_shared<TShared>();

 public:
  TProductOwner();
  ~TProductOwner();
  TProductOwner(const TProductOwner&) = delete;
  TProductOwner& operator=(const TProductOwner&) = delete;

  void SetProduct(TProduct* product);
  // Nil once the product has been destroyed.
  TProduct* Product() const;
  // Asks the product's thread to end, then waits up to 10 s for both its
  // destruction and its thread's end. A time-out is not reported.
  void TerminateProduct();
  // Runs f on the product (nil once destroyed) while it cannot be destroyed.
  // f must not reach this owner again.
  template <class F>
  auto WithProduct(F&& f) {
    std::lock_guard<std::mutex> g(FShared->Lock);
    return f(FShared->Product);
  }

  platform::TEvent& FDestroyedEvent;
  platform::TEvent& FTerminatedEvent;
};

}  // namespace ostrel
