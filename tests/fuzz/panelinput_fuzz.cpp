// libFuzzer target: blocks of panel bytes reach a communication instance that
// waits for the init string (on a modem line or a direct port) and then the
// communicator; routing and identification never fault and never run past
// their buffers. With bit 3 of the first byte set the bytes go to a KLX
// panel's communicator after its log-on was sent (and, with bit 4, after the
// panel confirmed it and a records upload was asked for, or with bit 5 as
// well a records download, whole or with its data cut short): its answer
// parsing never faults, never runs past its input buffer and keeps whole
// records, and a download keeps none.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "platform/debug.h"
#include "quillon/core/quillon_instance.h"
#include "quillon/panels/klx_communicator.h"

using namespace quillon;

namespace {

void FeedKlxCommunicator(const uint8_t* data, size_t size) {
  TQuillon q(1);
  q.Params()->ConnectType = TKvConnectType::ctSerial;
  q.Params()->EndUserVersion = false;
  auto* c = q.CreateCommunicator<TKLXCommunicator>();
  std::vector<uint8_t> init(TKLXCommunicator::FrameSize, 0);
  init[0] = 0x01;
  init[4] = 5;
  init[8] = 0x12;
  init[9] = 0x34;
  init[36] = c->CalcCheckSum(init.data(), 36);
  TFoundAccountRecord account;
  account.SetPanelID(0x1234);
  account.SetPCPassword(0x5678);
  c->Initialize(init, c->ComPort(), &account, true, false, nullptr);
  if (data[0] & 0x10) {
    // The panel's confirmation, then three module records asked for.
    std::vector<uint8_t> ok(6, 0);
    ok[0] = 0x10;
    ok[5] = c->CalcCheckSum(ok.data(), 5);
    for (uint8_t b : ok) c->ProcessPanelByte(b);
    if (!c->LoggedOn()) std::abort();
    if (data[0] & 0x20) {
      // Three door records sent; with bit 6 the data lacks the last byte.
      TKvDownloadRecordInfo info;
      info.TaskID = 1;
      info.Operation = TKvTransferRecordOperations::rcdRecordDownload;
      info.RecordType = TKvTransferRecordTypes::recDoorRecord;
      info.RecordCount = 3;
      const std::vector<uint8_t> records(3 * 21 - ((data[0] & 0x40) ? 1 : 0), 0x5A);
      info.Data->WriteBuffer(records.data(), int32_t(records.size()));
      c->TransferRecords(&info);
    } else {
      TKvTransferRecordInfo info;
      info.TaskID = 1;
      info.Operation = TKvTransferRecordOperations::rcdRecordUpload;
      info.RecordType = TKvTransferRecordTypes::recRBusModuleTable;
      info.RecordCount = 3;
      c->TransferRecords(&info);
    }
  }
  for (size_t i = 1; i < size; ++i) {
    if (c->CommandList() && !c->CurrentCommand()) c->SendCurrentCommand();
    c->ProcessPanelByte(data[i]);
    if (c->LocalNbBytesReceived() < 0 || c->LocalNbBytesReceived() > int32_t(c->InputBuffer.size())) std::abort();
    // Records are kept whole, 17 bytes each; a download keeps none.
    if (c->ReceivedRecords->Size() % 17 != 0) std::abort();
    if ((data[0] & 0x30) == 0x30 && c->ReceivedRecords->Size() != 0) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const auto quiet = platform::SetDebugSink([](std::string_view) {});
  (void)quiet;
  static const bool registered = [] {
    for (auto f : {TCommunicatorFamily::Halvard, TCommunicatorFamily::KLX, TCommunicatorFamily::TQ7K,
                   TCommunicatorFamily::Lumora, TCommunicatorFamily::Brevan, TCommunicatorFamily::Glyphon})
      RegisterCommunicatorFamily(f, [](TQuillon* owner, TKvManagerThread* port) {
        return std::make_unique<TKvCustomCommunicator>(owner, port);
      });
    return true;
  }();
  (void)registered;
  if (size < 2) return 0;
  if (data[0] & 8) {
    FeedKlxCommunicator(data, size);
    return 0;
  }
  TQuillon q(1);
  q.Params()->ConnectType = (data[0] & 1) ? TKvConnectType::ctModem : TKvConnectType::ctSerial;
  q.GlyphonDirectConnect = (data[0] & 6) == 6;
  q.SetCommunicationStep(TCommunicationSteps::Connected_1);
  // Blocks of 1 to 64 bytes, the length of each taken from its first byte.
  size_t pos = 1;
  while (pos < size) {
    const size_t n = std::min<size_t>(size - pos, size_t(data[pos] % 64) + 1);
    q.CanReadInputBuffer = q.ReadyToProcessInputBuffer = true;
    q.WaitingForPanelBytes = true;
    TKvPacket packet;
    packet.WriteBuffer(data + pos, int32_t(n));
    q.OnQuillonPortTriggerAvail(&packet);
    // The init window never holds more than the longest init string.
    if (q.CommunicationStep() == TCommunicationSteps::Connected_1 && q.NbBytesReceived() > 69) std::abort();
    pos += n;
  }
  return 0;
}
