// Communication steps and their texts, small byte-buffer routines and the
// guarded free used by the library's destructors.
#pragma once

#include "ostrel/firmware/rijndael.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "platform/text.h"

namespace quillon {

// `TCommunicationSteps`: the session step of an instance (one byte).
enum class TCommunicationSteps : uint8_t {
  NotInitialized = 0,
  OffLine_1 = 1,
  HangingUpLevel1_1 = 2,
  HangingUpLevel2_1 = 3,
  LineTesting_1 = 4,
  ModemConfiguration_1 = 5,
  Dialing_1 = 6,
  WaitingForCall_1 = 7,
  WaitingForCallBack_1 = 8,
  AnsweringMachineOverride_1 = 9,
  IncomingRinging_1 = 10,
  Connected_1 = 11,
  WaitingForPanelConfirmation_1 = 12,
  ModemSpeedOptimization_1 = 13,
  UploadingSerialNos_1 = 14,
  UploadingModuleVersionsRevisions_1 = 15,
  Idle_1 = 16,
  UploadingGeneral_1 = 17,
  UploadingModule_1 = 18,
  DownloadingGeneral_1 = 19,
  DownloadingModule_1 = 20,
  UploadingEvents_1 = 21,
  ReceivePanelArm_1 = 22,
  CapturingEventTransmission_1 = 23,
  StepBeforeEventTransmission_1 = 24,
  ReceiveModulePreUpdateStatus_1 = 25,
  ReceiveModuleUpdateStatus_1 = 26,
  CommunicationPaused_1 = 27,
  TransferRecordsUploading_1 = 28,
  TransferRecordsDownloading_1 = 29,
  WaitingForPanelIdentification_1 = 30,
};

// Display text of a step; empty for 27, 30 and unknown values.
platform::ShortString CommunicationStepToText(TCommunicationSteps step);
platform::ShortString CommunicationStepToText(uint8_t step);
// The step's identifier ("Idle_1"); the number in decimal for unknown values.
std::string CommunicationStepName(TCommunicationSteps step);

// Sets bytes 0..lastIndex of the buffer (nothing when lastIndex < 0).
void FillBytes(std::span<uint8_t> buffer, int32_t lastIndex, uint8_t value);
// Copies source[i] to destination[i] for i = 0..lastIndex while i is within the
// source and not above 255.
void CopyByteRange(std::span<uint8_t> destination, int32_t lastIndex, std::span<const uint8_t> source);
// Sum of bytes 0..lastIndex modulo 256.
uint8_t SumBytes(std::span<const uint8_t> buffer, int32_t lastIndex);
// The CRC-8 step (same as Crc8Byte).
uint8_t Crc8Step(uint8_t crc, uint8_t data);
// Bit (bitNumber mod 32) of the byte: 0 or 1.
uint8_t TestBit(uint8_t value, int32_t bitNumber);
// Eight upper-case hex digits, the first byte first.
std::string FourBytesToHex(const uint8_t bytes[4]);

// The wait helpers are the update library's own.
using ostrel::TicksElapsed;
using ostrel::WaitWithMessages;

// Empties the reference, then frees the object; an exception from its
// destructor is swallowed.
template <class T>
void FreeAndNilEx(std::unique_ptr<T>& ref) noexcept {
  T* p = ref.release();
  if (p == nullptr) return;
  try {
    delete p;
  } catch (...) {
  }
}

}  // namespace quillon
