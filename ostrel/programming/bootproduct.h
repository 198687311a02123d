// What the programming procedures use of the product being updated: its
// buffers, counters, callbacks, parts, module blocks, waits and the current
// connection. The product framework implements it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "ostrel/firmware/audioparser.h"
#include "ostrel/firmware/connection.h"
#include "ostrel/firmware/consolelayout.h"
#include "ostrel/firmware/part.h"
#include "ostrel/firmware/productinfo.h"
#include "ostrel/firmware/protocol.h"
#include "ostrel/firmware/records.h"

namespace ostrel {

// The counters and settings a product keeps for its programming objects.
struct TProgrammingState {
  uint8_t FFamilyCode = 0;
  uint8_t FProductCode = 0;
  uint8_t FProtocolId = 0;
  int32_t FPacketSize = 0;
  int32_t FBaudIndex = 0;
  int32_t FEraseTime = 0;
  int32_t FWriteTime = 0;
  int32_t FTotal = 0;
  int32_t FCurrent = 0;
  int32_t FPacketIndex = 0;
  uint8_t FBootWaitTime = 0;
  bool FPartNumberFromPart = false;
  bool FModuleBlocksReady = false;
  std::atomic<bool> FBusy{true};  // cleared by the stop request on another thread
  // Module-block form of the 2.2 erase request: 1 sends the block unchanged,
  // 0 replaces its CRC-8 with TProgramming::FCheckByte; the erase toggles it
  // after a failed first attempt. Kept per product, so that building another
  // product cannot change a running task's value.
  uint8_t FBootTagDisabled = 0;
  // First single-byte field of the update file's version-1 header.
  uint8_t FFileHeaderByte = 0;
  // Set when a default-value table has nothing to write: the later steps of
  // the area do nothing.
  uint8_t FSkipSteps = 0;
};

// What the host is shown and answers when a procedure asks it: the language
// sets of the language-set question, the layouts of the audio-version
// question, and the answer bytes (0 none yet, 1 cancelled, 2 go on). One
// per library instance; the host's answer replaces the sets or layouts
// before it sets the answer byte.
struct THostQuestions {
  TLanguageSet ProductLanguageSet;
  TLanguageSet FileLanguageSet;
  platform::TAnswerCell LanguageSetAnswer;
  TAudioLayoutList AudioLayouts;
  platform::TAnswerCell AudioVersionAnswer;
};

class TProgrammingProduct {
 public:
  virtual ~TProgrammingProduct() = default;

  virtual TProgrammingState& State() = 0;
  virtual TComBuffer& BufferOut() = 0;
  virtual TComBuffer& BufferIn() = 0;
  // A hold on the connection manager's current connection (empty when none).
  virtual TConnectionRef Connection() = 0;
  virtual TPartList& Parts() = 0;
  virtual TProductInfoList& ProductInfos() = 0;
  // The identify record of the detection.
  virtual TCommand72& Detect() = 0;
  // The CRC-16 register and the module-block table.
  virtual uint16_t& Crc16Register() = 0;
  virtual void BuildModuleBlocks() = 0;
  virtual const TModuleBlock& ModuleBlock(int32_t index) = 0;
  // Marks module access through a panel active or idle.
  virtual void SetModuleAccess(bool active) = 0;
  // 2, or 6 when the user stopped the task.
  virtual uint8_t WaitWithProgress(int32_t ms, bool report) = 0;
  // Hands the product's network target to a network-library connection;
  // noReply tells it that no answer comes.
  virtual void HandNetTarget(TConnection* connection, bool noReply) = 0;
  // True once the user asked the task to stop; block loops end with 6.
  virtual bool StopRequested() { return false; }
  // The uploader kind of default-value programming: 0 KLX panels, 1 TQ/LW
  // panels, 2 bus modules.
  virtual uint8_t ConnectKind() { return 2; }
  // Identifies the product on the current connection (2 found).
  virtual uint8_t DetectProduct() { return resFailure; }
  // Asks the host for the panel's codes and waits for the answer: 2 the host
  // has stored them in the connection's parameters, 6 cancelled or stopped.
  virtual uint8_t AskHostForLogin() { return resStopped; }

  // The product's identify answer on the current connection, or nil when
  // none came.
  virtual TCommand72* ReadIdentification() { return nullptr; }
  // The audio file the product has loaded (nil when it has none).
  virtual TAudioFileParser* AudioFile() { return nullptr; }
  // The 7-byte time-out frame on the network-library connection; 3 on any
  // other connection.
  virtual uint8_t SendTimeoutCommand(uint16_t) { return resFailure; }
  // The library's module-access record (nil when there is none).
  virtual TModuleAccess* ModuleAccessRecord() { return nullptr; }

  // Selected entries whose result is 2.
  int32_t GetActiveCount();
  // 2 when an entry succeeded, else 1.
  uint8_t GetTotalResult();

  // The host's questions of this product's library instance.
  virtual THostQuestions& HostQuestions() = 0;
  // Asks the host the language-set question with both sets of
  // HostQuestions(); false when no one listens.
  virtual bool AskLanguageSet() = 0;
  // Polls the answer byte every 1 ms until it is not 0; 0 when a stop
  // request ended the wait.
  virtual uint8_t WaitForHostAnswer(platform::TAnswerCell& answer) = 0;

  std::function<void(int32_t total)> OnInitialize;
  std::function<void(int32_t current)> OnProgramming;
  std::function<void(TProductInfoList& infos, int32_t index)> OnValidateProgramming;
  std::function<void(TProductInfoList& infos, int32_t value)> OnFormat;
  std::function<void(int32_t)> OnInitializeTotal;
  std::function<void(uint8_t)> OnShowProgress;
};

}  // namespace ostrel
