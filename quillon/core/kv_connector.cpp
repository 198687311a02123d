#include "quillon/core/kv_connector.h"

#include "platform/messages.h"
#include "platform/sysutils.h"
#include "quillon/core/kv_debug.h"

namespace quillon {

TKvCustomConnector::TKvCustomConnector(TKvConnectorOwner* owner, TKvManagerThread* comPort)
    : FOwner(owner), FComPort(comPort) {
  // Not virtual here: a descendant's own reset runs in its own constructor.
  TKvCustomConnector::ResetState();
}

TKvCustomConnector::~TKvCustomConnector() { FComPort = nullptr; }

bool TKvCustomConnector::Connect() { return false; }
bool TKvCustomConnector::Disconnect() { return false; }

void TKvCustomConnector::ResetState() {
  ConnectorState = TKvConnectorState::conDisconnected;
  FConnected = false;
  LastResult = 0;
  WaitingForData = false;
}

void TKvCustomConnector::ProcessMessages() {
  if (FOwner != nullptr && FOwner->HasMainApplication()) platform::ProcessMessages();
}

void TKvCustomConnector::SetConnected(bool value) {
  const std::string line = "TKvCustomConnector.SetConnected(" + platform::BoolToStr(value, true) + ")";
  DebugWrite(line);
  if (FConnected != value) FConnected = value;
  DebugWrite(line);
}

void TKvCustomConnector::DoDisconnected() {
  SetConnected(false);
  if (OnDisconnected) OnDisconnected(*this);
}

void TKvCustomConnector::DoError(int32_t code) {
  if (OnError) OnError(*this, code);
}

void TKvCustomConnector::SetWaitingForPanelBytes(bool value) {
  if (FOwner != nullptr) FOwner->SetWaitingForPanelBytes(value);
}

TCommunicationSteps TKvCustomConnector::CommunicationStep() {
  return FOwner != nullptr ? FOwner->GetCommunicationStep() : TCommunicationSteps::NotInitialized;
}

void TKvCustomConnector::SetCommunicationStep(TCommunicationSteps step) {
  if (FOwner != nullptr) FOwner->SetCommunicationStep(step);
}

void TKvModemConnectorBase::AppendAnswer(const uint8_t* bytes, int32_t count) {
  for (int32_t i = 0; i < count && ModemAnswerString.size() < 255; ++i) ModemAnswerString.push_back(char(bytes[i]));
}

}  // namespace quillon
