// The panel manager's part of the SMS dialogue: the modem's prompt for the
// text and its report of a sent message each call for bytes of the SMS
// stack, sent at once outside the request cycle.
#include <typeinfo>

#include "netmoor/core/debug_log.h"
#include "netmoor/stack/panel_manager.h"
#include "netmoor/stack/stack_kinds.h"

namespace netmoor {

void TKvPanelManager::OnModemSMSEvent(TKvChannel& channel, bool readyForText) {
  constexpr uint32_t kEvent = 0x0201000B;
  DebugLogFmt(kEvent,
              readyForText ? "TKvPanelManager.OnModemReadyToSMS called from %s - Send SMS"
                           : "TKvPanelManager.OnSMSSent called from %s - Delete Incoming from Storage",
              typeid(channel).name());
  if (&channel != FChannel.get()) return;
  auto* sms = dynamic_cast<IKvSMSStack*>(FStack.get());
  if (!sms) return;
  TKvMemoryStream bytes;
  const uint32_t r = readyForText ? sms->PrepareSendSMS(&bytes) : sms->PrepareDeleteSMS(&bytes);
  if (r & 0x80000000u) return;
  TKvMessageHolder temporary;
  HandleSendPacket(false, &temporary, bytes);
}

}  // namespace netmoor
