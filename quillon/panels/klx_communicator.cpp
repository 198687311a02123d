#include "quillon/panels/klx_communicator.h"

#include <algorithm>
#include <exception>
#include <string>

#include "quillon/core/kv_debug.h"
#include "quillon/core/kv_messages.h"
#include "quillon/core/kv_utils.h"
#include "quillon/core/quillon_instance.h"

namespace quillon {

namespace {
// The verdict and refusals are posted without pumping: the host's answer
// (a records request, a hang-up) comes after this byte has been dealt with.
constexpr int kPostPlain = 0;
// The panel's error answer: 72 00 code 00 sum.
constexpr uint8_t kErrorAnswer = 0x72;
// Error codes of that answer that name a refusal of the log-on.
constexpr uint8_t kBadUserCode = 1;
constexpr uint8_t kAlreadyConnected = 17;
constexpr uint8_t kBadPCPassword = 18;
// WM_Quillon_Msg's codes for the log-on's refusals.
constexpr platform::WPARAM kMsgBadPCPassword = 104;
constexpr platform::WPARAM kMsgNoConfirmation = 118;
constexpr platform::WPARAM kMsgAlreadyConnected = 121;
// Record transfer: the frame's command byte, the upload and download
// actions, and where an answer's (or a download's) record bytes start. Every
// answer gives its own length in bytes 1 and 2 (the 37-byte block c0 00 25
// as well as a download's 11-byte c0 00 0b); the shortest is the echo of the
// request (bytes 3-9) and its checksum.
constexpr uint8_t kRecordTransfer = 0xC8;
constexpr uint8_t kRecordUpload = 3;
constexpr uint8_t kRecordDownload = 4;
constexpr int32_t kRecordDataAt = 10;
constexpr int32_t kRecordLengthKnown = 3;
constexpr int32_t kRecordAnswerMin = kRecordDataAt + 1;

uint8_t HighNibbleOf(uint8_t b) { return uint8_t(b >> 4); }

// Bytes of one record as the panel sends it, by record type (the module
// table's records are 17 bytes on the line, as the host reads them).
int32_t LineRecordSize(uint8_t type) {
  switch (type) {
    case 1: return 8;
    case 2: case 11: return 14;
    case 3: case 12: return 2;
    case 4: return 11;
    case 5: return 30;
    case 6: return 26;
    case 7: case 13: return 21;
    case 8: case 9: return 17;
    case 10: return 5;
    default: return 0;
  }
}

void LogException(const char* where, const std::exception& e) {
  DebugWrite(std::string(where) + ": ** EXCEPTION: " + e.what());
}
}  // namespace

TKLXCommunicator::TKLXCommunicator(TQuillon* owner, TKvManagerThread* comPort) : TKvCustomCommunicator(owner, comPort) {
  ConfirmationTimer.OnTimer = [this](platform::TTimer*) {
    ConfirmationTimer.SetEnabled(false);
    if (!FLoggedOn) NoConfirmation();
  };
  TimeOutTimer.OnTimer = [this](platform::TTimer*) { ProcessTimeOut(); };
  FEndTimer.SetEnabled(false);
  FEndTimer.SetInterval(1);
  FEndTimer.OnTimer = [this](platform::TTimer*) {
    FEndTimer.SetEnabled(false);
    // The instance's hang-up: the host hears it, the line is ended, and
    // this communicator goes with the session.
    if (Owner()) Owner()->HangUp();
  };
}

bool TKLXCommunicator::IsSupportedProduct(uint8_t product) {
  switch (product) {
    case 3: case 4: case 5: case 7: case 41: case 42: return true;
    default: return false;
  }
}

int32_t TKLXCommunicator::ConfirmationLengthFor(uint8_t product) {
  switch (product) {
    case 0: case 1: case 2: case 3: case 4: case 5: case 7: case 8: case 29: case 42: return 6;
    default: return 5;
  }
}

TKLXCommunicator::TRefusal TKLXCommunicator::RefusalFor(uint8_t code) {
  switch (code) {
    case kBadUserCode: return {WM_InvalidUserCode, 1};
    case kBadPCPassword: return {WM_Quillon_Msg, kMsgBadPCPassword};
    case kAlreadyConnected: return {WM_Quillon_Msg, kMsgAlreadyConnected};
    // Any other refusal: the panel did not confirm the log-on.
    default: return {WM_Quillon_Msg, kMsgNoConfirmation};
  }
}

void TKLXCommunicator::Initialize(const std::vector<uint8_t>& initAnswer, TKvManagerThread* comPort,
                                  const TFoundAccountRecord* foundAccount, bool directPort, bool incomingCall,
                                  TKvDateTimeRecord* dateTime) {
  TKvCustomCommunicator::Initialize(initAnswer, comPort, foundAccount, directPort, incomingCall, dateTime);
  try {
    FLoggedOn = false;
    FEnded = false;
    FRecordIndex = 0;
    // The connection answer identifies the panel: its product at byte 4 and
    // its panel ID at bytes 8 and 9.
    std::copy_n(InitAnswer.begin(), std::min(InitAnswer.size(), IdentificationAnswer.size()),
                IdentificationAnswer.begin());
    ModulePanelID = uint16_t(InitAnswer[8] << 8 | InitAnswer[9]);
    FConfirmationLength = ConfirmationLengthFor(InitAnswer[4]);
    if (!ValidPanelInfo()) {
      // The validation told the host why (wrong panel ID, product not
      // supported); the session ends without sending the password.
      EndSession();
      return;
    }
    SendLogOn();
  } catch (const std::exception& e) {
    LogException("TKLXCommunicator.Initialize", e);
  }
}

void TKLXCommunicator::SendLogOn() {
  std::vector<uint8_t> frame(InitAnswer.begin(), InitAnswer.begin() + FrameSize);
  const uint16_t password = FoundAccount().PCPassword();
  frame[10] = uint8_t(password >> 8);
  frame[11] = uint8_t(password);
  if (!IsDirectPortCommunication()) frame[33] = 4;
  frame[FrameSize - 1] = CalcCheckSum(frame.data(), FrameSize);
  DebugWrite("TKLXCommunicator.SendLogOn");
  // The password, and the checksum that would give it away, stay out of the log.
  HideInNextFrame(10, FrameSize - 10);
  // The command nibble 0 sets WaitingForPanelConfirmation_1 and starts the
  // confirmation timer.
  SendStringToPanel(frame.data(), FrameSize);
}

void TKLXCommunicator::ProcessPanelByte(uint8_t value) {
  TKvCustomCommunicator::ProcessPanelByte(value);
  try {
    if (FEnded) return;
    if (FLocalNbBytesReceived >= int32_t(InputBuffer.size())) ResetInputBuffer();
    InputBuffer[size_t(FLocalNbBytesReceived++)] = value;
    const uint8_t first = InputBuffer[0];
    const int32_t n = FLocalNbBytesReceived;
    if (first == kErrorAnswer) {
      if (n < ErrorAnswerSize) return;
      if (CalcCheckSum(InputBuffer.data(), ErrorAnswerSize) != InputBuffer[ErrorAnswerSize - 1]) {
        ++FCheckSumErrorsCounter;
        ResetInputBuffer();
        return;
      }
      const uint8_t code = InputBuffer[2];
      ResetInputBuffer();
      if (!FLoggedOn) {
        Refused(code);
        return;
      }
      DebugWrite("TKLXCommunicator: the panel refused the command, code " + std::to_string(code));
      if (TKvCommand* c = CurrentCommand()) ProcessPanelNotResponding(c);
      return;
    }
    if (!FLoggedOn) {
      if (HighNibbleOf(first) != 1) {
        ResetInputBuffer();
        return;
      }
      if (n < FConfirmationLength) return;
      if (CalcCheckSum(InputBuffer.data(), FConfirmationLength) != InputBuffer[size_t(FConfirmationLength - 1)]) {
        ++FCheckSumErrorsCounter;
        ResetInputBuffer();
        return;
      }
      ResetInputBuffer();
      LogOnAnswered();
      return;
    }
    if (HighNibbleOf(first) != HighNibbleOf(kRecordTransfer)) {
      ResetInputBuffer();
      return;
    }
    if (n < kRecordLengthKnown) return;
    const int32_t length = InputBuffer[1] << 8 | InputBuffer[2];
    if (length < kRecordAnswerMin || length > int32_t(InputBuffer.size())) {
      DebugWriteFmt("TKLXCommunicator: a record-transfer answer of %d bytes, dropped", length);
      ResetInputBuffer();
      return;
    }
    if (n < length) return;
    RecordAnswered(length);
  } catch (const std::exception& e) {
    LogException("TKLXCommunicator.ProcessPanelByte", e);
  }
}

void TKLXCommunicator::LogOnAnswered() {
  ConfirmationTimer.SetEnabled(false);
  TimeOutTimer.SetEnabled(false);
  FLoggedOn = true;
  DebugWrite("TKLXCommunicator: PC password accepted");
  if (Owner()) {
    Owner()->WaitingForPanelBytes = true;
    Owner()->SetCommunicationStep(TCommunicationSteps::Idle_1);
  }
  SetPravikIsConnected(true);
  // The panel's product code selects the host's panel model; the installer
  // log-on names no user.
  Post(WM_ValidPCPOrUserCode, platform::WPARAM(ProductCode), 0, kPostPlain);
  if (OnConnectedToPanel) OnConnectedToPanel(*this);
  CommandListTimer.SetEnabled(true);
}

void TKLXCommunicator::Refused(uint8_t code) {
  ConfirmationTimer.SetEnabled(false);
  TimeOutTimer.SetEnabled(false);
  DebugWrite("TKLXCommunicator: log-on refused, code " + std::to_string(code));
  const TRefusal r = RefusalFor(code);
  Post(r.Message, r.WParam, 0, kPostPlain);
  EndSession();
}

void TKLXCommunicator::NoConfirmation() {
  DebugWrite("TKLXCommunicator: no confirmation of the log-on");
  TimeOutTimer.SetEnabled(false);
  Post(WM_Quillon_Msg, kMsgNoConfirmation, 0, kPostPlain);
  EndSession();
}

void TKLXCommunicator::EndSession() {
  if (FEnded) return;
  FEnded = true;
  ConfirmationTimer.SetEnabled(false);
  TimeOutTimer.SetEnabled(false);
  CommandListTimer.SetEnabled(false);
  FEndTimer.SetEnabled(true);
}

void TKLXCommunicator::ProcessTimeOut() {
  if (!TimeOutTimer.Enabled()) return;
  TimeOutTimer.SetEnabled(false);
  // Before the log-on the confirmation timer decides; afterwards the
  // current command is sent again on the next cycle.
  if (FLoggedOn && !FEnded) CommandListTimer.SetEnabled(true);
}

void TKLXCommunicator::SendCurrentCommand() {
  if (!FLoggedOn || FEnded) return;
  TKvCommandList* list = CommandList();
  if (!list) return;
  if (CancelRequested()) CancelOperationsInternal();
  TKvCommand* c = CurrentCommand();
  if (!c) c = list->First();
  if (!c) {
    // Idle: the cycle keeps looking for the host's next request.
    CommandListTimer.SetEnabled(true);
    return;
  }
  SetCurrentCommand(c);
  ++c->NbAttempts;
  if (list->CanAttempt(c)) {
    PrepareCommand(c);
    return;
  }
  DebugWrite("CurrentCommand.NbAttempts (" + std::to_string(c->NbAttempts) + ") >= CommandList.MaxAttempts: (" +
             std::to_string(list->MaxAttempts()) + ")");
  if (PanelSilenceExpired()) FFlagToHangUpAutomatically = true;
  FRecordIndex = 0;
  ProcessPanelNotResponding(c);
}

void TKLXCommunicator::PrepareCommand(TKvCommand* command) {
  TKvCommandList* list = CommandList();
  if (command == nullptr || list == nullptr || !list->CanAttempt(command)) return;
  switch (command->Command) {
    case cmdTransferRecord: PrepareTransferRecord(); break;
    case cmdTerminateConnection: Send_TerminateConnection(); break;
    default: TKvCustomCommunicator::PrepareCommand(command); break;
  }
}

void TKLXCommunicator::Send_TerminateConnection() {
  std::vector<uint8_t> frame(size_t(FrameSize), 0);
  frame[0] = 0x70;
  frame[2] = 0x05;
  frame[FrameSize - 1] = CalcCheckSum(frame.data(), FrameSize);
  SendStringToPanel(frame.data(), FrameSize);
}

void TKLXCommunicator::PrepareUploadRecord() {
  auto* c = dynamic_cast<TKvTransferRecordCommand*>(CurrentCommand());
  if (!c) return;
  // A new upload task starts with no records stored: the host gets the
  // records of this task alone, not what an earlier one left (handed over
  // or not).
  if (FRecordIndex == 0 && c->StepNo <= 1) ReceivedRecords->Clear();
  std::vector<uint8_t> frame(size_t(FrameSize), 0);
  const int32_t record = c->RecordNumber + FRecordIndex;
  frame[0] = kRecordTransfer;
  frame[1] = 0;
  frame[2] = uint8_t(FrameSize);
  frame[3] = kRecordUpload;
  frame[4] = 0;
  frame[5] = uint8_t(c->RecordType);
  frame[6] = uint8_t(record >> 8);
  frame[7] = uint8_t(record);
  frame[8] = 0;
  frame[9] = 1;
  frame[FrameSize - 1] = CalcCheckSum(frame.data(), FrameSize);
  SendStringToPanel(frame.data(), FrameSize);
  if (Owner()) Owner()->SetCommunicationStep(TCommunicationSteps::TransferRecordsUploading_1);
}

void TKLXCommunicator::PrepareDownloadRecord() {
  auto* c = dynamic_cast<TKvTransferRecordCommand*>(CurrentCommand());
  if (!c) return;
  // Before the task's first frame: every record of it has its bytes, or
  // none of it goes.
  if (FRecordIndex == 0 && !DownloadHasItsBytes(*c)) {
    RefuseDownload(c);
    return;
  }
  // One record a frame, as the upload asks for them: its bytes from byte 10
  // on, the block longer than 37 bytes when they pass byte 35, its length in
  // bytes 1 and 2 and the checksum last.
  const int32_t size = c->RecordSize();
  const int64_t at = int64_t(FRecordIndex) * size;
  const int32_t length = std::max(FrameSize, kRecordDataAt + size + 1);
  std::vector<uint8_t> frame(size_t(length), 0);
  const int32_t record = c->RecordNumber + FRecordIndex;
  frame[0] = kRecordTransfer;
  frame[1] = uint8_t(length >> 8);
  frame[2] = uint8_t(length);
  frame[3] = kRecordDownload;
  frame[4] = 0;
  frame[5] = uint8_t(c->RecordType);
  frame[6] = uint8_t(record >> 8);
  frame[7] = uint8_t(record);
  frame[8] = 0;
  frame[9] = 1;
  std::copy_n(static_cast<const uint8_t*>(c->RecordStream->Memory()) + at, size, frame.begin() + kRecordDataAt);
  frame[size_t(length - 1)] = CalcCheckSum(frame.data(), length);
  SendStringToPanel(frame.data(), length);
  if (Owner()) Owner()->SetCommunicationStep(TCommunicationSteps::TransferRecordsDownloading_1);
}

bool TKLXCommunicator::DownloadHasItsBytes(TKvTransferRecordCommand& c) {
  auto whole = [](const TKvTransferRecordCommand& d) {
    return d.RecordSize() > 0 && d.RecordCount > 0 && d.RecordStream && d.RecordStream->Size() >= d.BlockSize();
  };
  if (!whole(c)) return false;
  TKvCommandList* list = CommandList();
  if (!list || c.ClientTaskID == 0) return true;
  list->Lock();
  bool all = true;
  for (int32_t i = 0; all && i < list->Count(); ++i) {
    auto* d = dynamic_cast<TKvTransferRecordCommand*>(list->GetItem(i));
    if (d && d->ClientTaskID == c.ClientTaskID && d->Operation == TKvTransferRecordOperations::rcdRecordDownload)
      all = whole(*d);
  }
  list->Unlock();
  return all;
}

void TKLXCommunicator::RefuseDownload(TKvTransferRecordCommand* c) {
  // The records to send are not all there: nothing goes to the panel, and
  // the host hears at once that its download failed.
  DebugWriteFmt("TKLXCommunicator.PrepareDownloadRecord: the download of task %d lacks record bytes, refused",
                c->ClientTaskID);
  FailTask(c);
}

void TKLXCommunicator::FailTask(TKvTransferRecordCommand* c) {
  const int32_t task = c->ClientTaskID;
  TimeOutTimer.SetEnabled(false);
  FRecordIndex = 0;
  if (TKvCommandList* list = CommandList()) {
    // Not the current command any more: its removal completes nothing.
    list->SetCurrent(nullptr);
    list->Remove(c);
    for (int32_t i = list->Count() - 1; task != 0 && i >= 0; --i)
      if (TKvCommand* other = list->GetItem(i); other && other->ClientTaskID == task) list->Delete(i);
  }
  Post(WM_TransferRecordsCompleted, platform::WPARAM(task), 1, kPostPlain);
  Post(WM_EndUserOperationFailed, platform::WPARAM(task), ProductCode, kPostPlain, true);
  if (Owner()) Owner()->SetCommunicationStep(TCommunicationSteps::Idle_1);
  CommandListTimer.SetEnabled(true);
}

void TKLXCommunicator::RecordAnswered(int32_t length) {
  const bool good = CalcCheckSum(InputBuffer.data(), length) == InputBuffer[size_t(length - 1)];
  auto* c = dynamic_cast<TKvTransferRecordCommand*>(CurrentCommand());
  const int32_t record = c ? c->RecordNumber + FRecordIndex : -1;
  const bool download = c && c->Operation == TKvTransferRecordOperations::rcdRecordDownload;
  const uint8_t action = download ? kRecordDownload : kRecordUpload;
  const bool echoed = c && InputBuffer[3] == action && InputBuffer[5] == uint8_t(c->RecordType) &&
                      (InputBuffer[6] << 8 | InputBuffer[7]) == record;
  if (!good) ++FCheckSumErrorsCounter;
  if (!good || !echoed) {
    // Not the answer awaited: the time-out sends the frame again.
    ResetInputBuffer();
    return;
  }
  TimeOutTimer.SetEnabled(false);
  if (!download) {
    // The record whole, as long as the panel keeps records of its type, from
    // an answer that holds all of it; an answer with fewer record bytes
    // fails the upload (it would be the same the next time).
    const int32_t size = LineRecordSize(uint8_t(c->RecordType));
    const int32_t carried = length - 1 - kRecordDataAt;
    if (carried < size) {
      DebugWriteFmt("TKLXCommunicator.RecordAnswered: the answer for record %d of task %d carries %d record bytes, "
                    "a record of type %d has %d: the upload failed",
                    record, c->ClientTaskID, carried, int(c->RecordType), size);
      ResetInputBuffer();
      FailTask(c);
      return;
    }
    ReceivedRecords->WriteBuffer(InputBuffer.data() + kRecordDataAt, size);
  }
  ResetInputBuffer();
  c->NbAttempts = 0;
  if (++FRecordIndex < c->RecordCount) {
    CommandListTimer.SetEnabled(true);
    return;
  }
  FRecordIndex = 0;
  if (TKvCommandList* list = CommandList()) list->Remove(c);
  if (Owner()) Owner()->SetCommunicationStep(TCommunicationSteps::Idle_1);
  CommandListTimer.SetEnabled(true);
}

void RegisterPanelFamilies() {
  RegisterCommunicatorFamily(TCommunicatorFamily::KLX, [](TQuillon* owner, TKvManagerThread* port) {
    return std::make_unique<TKLXCommunicator>(owner, port);
  });
}

}  // namespace quillon
