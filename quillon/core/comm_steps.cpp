#include "quillon/core/comm_steps.h"

#include <algorithm>

#include "platform/clock.h"
#include "platform/messages.h"
#include "platform/sysutils.h"
#include "quillon/core/kv_utils.h"

namespace quillon {

namespace {
const char* const kStepTexts[] = {
    "Not Initialized",
    "OffLine",
    "Hanging-Up Level 1",
    "Hanging-Up Level 2",
    "Line Testing",
    "Modem Configuration",
    "Dialing...",
    "Waiting For Call...",
    "Waiting For Call-Back...",
    "Answering Machine Override",
    "Incoming Ring !",
    "Connected",
    "Waiting For Panel Confirmation...",
    "Modem Speed Optimization...",
    "Uploading Serial Numbers...",
    "Uploading Module Versions & Revisions...",
    "Idle",
    "Uploading General Programming",
    "Uploading Module Programming",
    "Downloading General Programming",
    "Downloading Module Programming",
    "Uploading Events",
    "Receive Panel Arm",
    "Capturing Event Transmission",
    "Step Before Event Transmission",
    "Receive Module Pre-Update Status",
    "Receive Module Update Status",
    "",
    "Transfer Records Uploading",
    "Transfer Records Downloading",
    "",
};
const char* const kStepNames[] = {
    "NotInitialized",
    "OffLine_1",
    "HangingUpLevel1_1",
    "HangingUpLevel2_1",
    "LineTesting_1",
    "ModemConfiguration_1",
    "Dialing_1",
    "WaitingForCall_1",
    "WaitingForCallBack_1",
    "AnsweringMachineOverride_1",
    "IncomingRinging_1",
    "Connected_1",
    "WaitingForPanelConfirmation_1",
    "ModemSpeedOptimization_1",
    "UploadingSerialNos_1",
    "UploadingModuleVersionsRevisions_1",
    "Idle_1",
    "UploadingGeneral_1",
    "UploadingModule_1",
    "DownloadingGeneral_1",
    "DownloadingModule_1",
    "UploadingEvents_1",
    "ReceivePanelArm_1",
    "CapturingEventTransmission_1",
    "StepBeforeEventTransmission_1",
    "ReceiveModulePreUpdateStatus_1",
    "ReceiveModuleUpdateStatus_1",
    "CommunicationPaused_1",
    "TransferRecordsUploading_1",
    "TransferRecordsDownloading_1",
    "WaitingForPanelIdentification_1",
};
}  // namespace

platform::ShortString CommunicationStepToText(uint8_t step) {
  if (step >= std::size(kStepTexts)) return {};
  return kStepTexts[step];
}

platform::ShortString CommunicationStepToText(TCommunicationSteps step) {
  return CommunicationStepToText(static_cast<uint8_t>(step));
}

std::string CommunicationStepName(TCommunicationSteps step) {
  const auto i = static_cast<uint8_t>(step);
  if (i >= std::size(kStepNames)) return std::to_string(i);
  return kStepNames[i];
}

void FillBytes(std::span<uint8_t> buffer, int32_t lastIndex, uint8_t value) {
  for (int64_t i = 0; i <= lastIndex && size_t(i) < buffer.size(); ++i) buffer[size_t(i)] = value;
}

void CopyByteRange(std::span<uint8_t> destination, int32_t lastIndex, std::span<const uint8_t> source) {
  for (int64_t i = 0; i <= lastIndex && i <= 255; ++i) {
    if (size_t(i) >= source.size() || size_t(i) >= destination.size()) break;
    destination[size_t(i)] = source[size_t(i)];
  }
}

uint8_t SumBytes(std::span<const uint8_t> buffer, int32_t lastIndex) {
  uint8_t sum = 0;
  for (int64_t i = 0; i <= lastIndex && size_t(i) < buffer.size(); ++i) sum = uint8_t(sum + buffer[size_t(i)]);
  return sum;
}

uint8_t Crc8Step(uint8_t crc, uint8_t data) { return Crc8Byte(crc, data); }

uint8_t TestBit(uint8_t value, int32_t bitNumber) {
  const auto bit = uint32_t(bitNumber) % 32;
  return bit < 8 ? uint8_t((value >> bit) & 1) : 0;
}

std::string FourBytesToHex(const uint8_t bytes[4]) {
  std::string s;
  for (int i = 0; i < 4; ++i) s += platform::IntToHex(uint32_t(bytes[i]), 2);
  return s;
}

}  // namespace quillon
