// PID 0002, the acknowledge and retry layer between the frame and the panel
// families: tasks with their sequences, acknowledges of pushes, panel
// retries, busy answers, unasked pushes and batch progress; the stack that
// routes to the family handlers, and PID 0024, the same with its header
// enciphered under the session adapter.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "netmoor/core/messages.h"
#include "netmoor/stack/pid_protocol.h"

namespace netmoor {

inline constexpr uint8_t flagACK = 0x80;
inline constexpr uint8_t flagPUSH = 0x40;
inline constexpr uint8_t flagBUSY = 0x20;
inline constexpr uint8_t flagREJECT = 0x08;
inline constexpr uint8_t flagNOACK = 0x04;

inline constexpr uint32_t S_PID0002_UNATTENDED_COMMAND = 0x02000200u;
inline constexpr uint32_t S_PID0002_TASK_IN_PROGRESS = 0x02000205u;
inline constexpr uint32_t E_PID0002_RESULT_FAILURE = 0x82000200u;
inline constexpr uint32_t E_PID0002_INVALID_SESSION = 0x82000201u;
inline constexpr uint32_t E_PID0002_INVALID_TASK_ID = 0x82000202u;
inline constexpr uint32_t E_PID0002_INVALID_SEQUENCE = 0x82000203u;
inline constexpr uint32_t E_PID0002_INVALID_PID = 0x82000204u;
// A busy answer for a message that may not be retried.
inline constexpr uint32_t E_PID0002_BUSY_NO_RETRY = 0x81000025u;

inline constexpr int32_t kPID0002HeaderSize = 9;
// Task ID at which the session is to be refreshed.
inline constexpr uint16_t kPID0002RefreshTaskID = 0xFFF0;

struct TPID0002_Header {
  uint16_t SessionID = 0xFFFF;
  uint16_t TaskID = 0;
  uint16_t Sequence = 0;
  uint8_t Flags = 0;
  uint16_t PID = 0xFFFF;
};

class TPID0002_Validate_Task {
 public:
  static constexpr uint8_t optMSB = 1u << 1;

  uint16_t TaskID = 0;
  uint16_t SessionID = 0xFFFF;
  TKvCustomMessage* Message = nullptr;  // not owned
  TKvCustomMessage* LastTransferItem = nullptr;
  TKvCustomMessage* LastProcessItem = nullptr;
  uint8_t State = 0;
  uint8_t Options = 1;
  uint16_t TxSequence = 0xFFFF;
  uint16_t RxSequence = 0xFFFF;
  uint16_t LastRxSequence = 0;
  uint8_t TxFlags = 0;
  uint8_t RxFlags = 0;
  uint16_t TxPID = 0xFFFF;
  uint16_t RxPID = 0xFFFF;
  uint32_t ResultCode = 0;

  bool IsMSB() const { return (Options & optMSB) != 0; }
  bool IsEndOfData(uint16_t sequence) const;
  uint16_t MarkEndOfData(uint16_t sequence) const;
  // A push whose sequence is not past the last accepted one.
  bool IsPanelRetry() const;
  // True once the message has nothing more to send.
  bool TxDone() const;
  bool RxDone() const { return (RxFlags & flagPUSH) && IsEndOfData(RxSequence); }
};

class TPID0002_Validate_TaskList {
 public:
  using TCreated = std::function<void(TPID0002_Validate_Task&)>;

  // Increments the counter, 0xFFFF wrapping to 1.
  uint16_t NextTaskID();
  void SetCounter(uint16_t value) { FCounter = value; }
  uint16_t Counter() const { return FCounter; }
  TPID0002_Validate_Task& Add(TKvCustomMessage* message, uint16_t sessionID);
  TPID0002_Validate_Task* FindByID(uint16_t taskID) const;
  TPID0002_Validate_Task* FindByMessage(uint32_t msgNumber) const;
  void Remove(TPID0002_Validate_Task* task);
  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  TPID0002_Validate_Task* Items(int32_t i) const { return FItems[static_cast<size_t>(i)].get(); }
  TCreated OnCreated;

 private:
  std::vector<std::unique_ptr<TPID0002_Validate_Task>> FItems;
  uint16_t FCounter = 0;
};

class TPID0002_Validate : public TPIDXXXX_Protocol_Crypt {
 public:
  using TTaskEvent = std::function<void(TPID0002_Validate& sender, uint16_t taskID, TKvCustomMessage* message)>;
  using THeaderEvent =
      std::function<void(TPID0002_Validate& sender, const TPID0002_Header& header, TKvCustomMessage* message)>;
  using TRefreshEvent = std::function<void(TPID0002_Validate& sender)>;

  explicit TPID0002_Validate(TPIDXXXX_Protocol_Config* config);
  ~TPID0002_Validate() override;

  uint32_t Cancel(TKvCustomMessage* message, int32_t value, bool flag) override;
  // Needs a child: the stack's override picks it.
  uint32_t Prepare(TKvMemoryStream* stream, TKvCustomMessage* message) override;
  uint32_t Process(TKvMemoryStream* stream, TKvCustomMessage* message) override;

  virtual uint32_t Prepare_Acknowledge(TKvMemoryStream* stream, TKvCustomMessage* message, uint32_t resultCode);
  virtual uint32_t Prepare_Validate(TKvMemoryStream* stream, TKvCustomMessage* message, TPIDXXXX_Protocol* child,
                                    uint16_t childPID);
  virtual void DoValidateEvents(const TPID0002_Header& header, TPID0002_Validate_Task* task);
  virtual uint32_t Process_Validate(TKvMemoryStream* payload, TPID0002_Validate_Task* task);
  virtual uint32_t Process_Child(TKvMemoryStream* payload, TKvCustomMessage* message, uint16_t pid);
  virtual uint32_t Process_ChildCompleted(TKvCustomMessage* message, uint16_t pid);
  virtual uint32_t Process_Unattended(TKvMemoryStream* payload, const TPID0002_Header& header);
  virtual uint32_t WriteHeader(TKvMemoryStream* stream, const TPID0002_Header& header);
  virtual uint32_t ReadHeader(TKvMemoryStream* stream, TPID0002_Header& header);

  uint16_t SessionID = 0xFFFF;
  const TPID0002_Header& LastHeader() const { return fLastHeader; }
  TPID0002_Validate_TaskList& Tasks() { return *FTasks; }
  TKvMemoryStream& AckStream() { return *FAckStream; }

  TTaskEvent OnValidateTaskStarted;
  TTaskEvent OnValidateTaskCompleted;
  THeaderEvent OnValidateTaskAck;
  THeaderEvent OnValidateTaskBusy;
  THeaderEvent OnValidateTaskPush;
  THeaderEvent OnValidateTaskPushEOF;
  THeaderEvent OnValidateTaskReset;
  TRefreshEvent OnValidateRefreshSession;
  THeaderEvent OnValidateTaskPushClear;

 protected:
  void TaskCreated(TPID0002_Validate_Task& task);
  TPID0002_Validate_Task* GetTask(TKvCustomMessage* message);
  void AdvanceSequence(TPID0002_Validate_Task& task);
  void UpdateTask(TPID0002_Validate_Task& task, const TPID0002_Header& header);
  void CheckDone(TPID0002_Validate_Task& task);
  void ReportProgress(TPID0002_Validate_Task& task, const TPID0002_Header& header);
  void TaskLog(const TPID0002_Validate_Task& task, const std::string& text);

  TPID0002_Header fLastHeader;
  std::unique_ptr<TPID0002_Validate_TaskList> FTasks;
  std::unique_ptr<TKvMemoryStream> FAckStream;
};

// The layer with the family handlers as children. A child is made through
// the handler registry (an unregistered one stays empty); the family of a
// message is found through the family registry.
class TPID0002_Validate_Stack : public TPID0002_Validate {
 public:
  explicit TPID0002_Validate_Stack(TPIDXXXX_Protocol_Config* config);
  ~TPID0002_Validate_Stack() override;

  uint32_t Prepare(TKvMemoryStream* stream, TKvCustomMessage* message) override;
  uint32_t Process(TKvMemoryStream* stream, TKvCustomMessage* message) override;
  uint32_t Process_Child(TKvMemoryStream* payload, TKvCustomMessage* message, uint16_t pid) override;
  uint32_t Process_ChildCompleted(TKvCustomMessage* message, uint16_t pid) override;
  void DoChildMessageReceived(TPIDXXXX_Protocol& child, TKvCustomMessage* message) override;

  // The child of a family slot (0003, 0005, 0007, 0008, 0009, 000A, 000D,
  // 0010, 0012, 0020, 0025, 0028); nil when empty.
  TPIDXXXX_Protocol* Child(uint16_t slot) const;

 private:
  struct TSlot {
    uint16_t Family;
    std::unique_ptr<TPIDXXXX_Protocol> Handler;
  };
  std::vector<TSlot> FChildren;
};

// PID 0024: SessionID in clear, then TaskID, Sequence, Flags, PID and
// SessionID enciphered as one block, then the child's bytes. Without a
// session adapter nothing is written or read.
class TPID0024_Validate_Stack_Crypted : public TPID0002_Validate_Stack {
 public:
  explicit TPID0024_Validate_Stack_Crypted(TPIDXXXX_Protocol_Config* config);
  uint32_t WriteHeader(TKvMemoryStream* stream, const TPID0002_Header& header) override;
  uint32_t ReadHeader(TKvMemoryStream* stream, TPID0002_Header& header) override;
};

// The family base of PID 0002 (names of its result codes).
class TKvPID0002_Message : public TKvCustomMessage {
  KV_DECLARE_CLASS(TKvPID0002_Message)
 public:
  std::string GetResultCodeText(int32_t code) const override;
};

std::string PID0002ResultCodeToStr(uint32_t code);

// Registers the handlers of PIDs 0001, 0002 and 0024 and the classes and code
// names of their families (once); the program calls it at start-up.
void RegisterSessionProtocols();

}  // namespace netmoor
