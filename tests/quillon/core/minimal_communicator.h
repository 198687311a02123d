// The least family communicator the session tests need: one 37-byte frame a
// command (8-bit sum on a direct port, CRC-8 otherwise), answers of 37 bytes,
// the families' time-out and retry rule.
#pragma once

#include <vector>

#include "quillon/core/kv_communicator.h"
#include "quillon/core/kv_debug.h"
#include "quillon/core/quillon_instance.h"

namespace quillon::test {

class TMinimalCommunicator : public TKvCustomCommunicator {
 public:
  TMinimalCommunicator(TQuillon* owner, TKvManagerThread* port) : TKvCustomCommunicator(owner, port) {
    TimeOutTimer.OnTimer = [this](platform::TTimer*) { ProcessTimeOutTimer(); };
  }

  int SendCurrentCommandCalls = 0;
  std::vector<std::vector<uint8_t>> Answers;

  using TKvCustomCommunicator::SendStringToPanel;
  void SendStringToPanel(const uint8_t* bytes, int32_t count) override {
    if (bytes == nullptr || count <= 0) return;
    std::vector<uint8_t> frame(bytes, bytes + count);
    frame.back() = CalcCheckSum(frame.data(), count);
    TKvCustomCommunicator::SendStringToPanel(frame.data(), count);
  }

  void SendCurrentCommand() override {
    ++SendCurrentCommandCalls;
    TKvCommandList* list = CommandList();
    if (!list) return;
    TKvCommand* c = CurrentCommand();
    if (!c) c = list->First();
    if (!c) return;
    SetCurrentCommand(c);
    ++c->NbAttempts;
    if (list->CanAttempt(c)) {
      PrepareCommand(c);
      return;
    }
    DebugWriteFmt("CurrentCommand.NbAttempts (%d) >= CommandList.MaxAttempts: (%d)", int(c->NbAttempts),
                  list->MaxAttempts());
    if (PanelSilenceExpired()) FFlagToHangUpAutomatically = true;
    if (c->ModuleNo() != 0)
      ProcessModuleNotResponding(c);
    else
      ProcessPanelNotResponding(c);
  }

  void PrepareCommand(TKvCommand* c) override {
    std::vector<uint8_t> frame(37, 0);
    switch (c->Command) {
      case cmdTerminateConnection: frame[0] = 0x70; break;
      case cmdPauseConnection: frame[0] = 0x7C; break;
      default: frame[0] = c->StartByte; break;
    }
    SendStringToPanel(frame.data(), 37);
  }

  void ProcessTimeOutTimer() {
    if (!TimeOutTimer.Enabled()) return;
    TimeOutTimer.SetEnabled(false);
    CommandListTimer.SetEnabled(true);
  }

  void ProcessPanelByte(uint8_t value) override {
    TKvCustomCommunicator::ProcessPanelByte(value);
    if (FLocalNbBytesReceived < int32_t(InputBuffer.size())) InputBuffer[size_t(FLocalNbBytesReceived++)] = value;
    if (FLocalNbBytesReceived < 37) return;
    std::vector<uint8_t> answer(InputBuffer.begin(), InputBuffer.begin() + 37);
    ResetInputBuffer();
    if (answer[36] != CalcCheckSum(answer.data(), 37)) {
      ++FCheckSumErrorsCounter;
      if (Owner()) Owner()->ChecksumErrorCount = FCheckSumErrorsCounter;
      return;
    }
    Answers.push_back(answer);
    TimeOutTimer.SetEnabled(false);
    if (Owner()) Owner()->WaitingForPanelBytes = false;
    if (TKvCommandList* list = CommandList(); list && CurrentCommand()) list->Delete(list->IndexOf(CurrentCommand()));
    CommandListTimer.SetEnabled(true);
  }
};

}  // namespace quillon::test
