// The KLX family's communicator: the installer log-on on the panel's own
// connection answer (the PC password in bytes 10 and 11), the panel's
// confirmation or refusal reported to the host, and record uploads and
// downloads, one record-transfer frame a record.
#pragma once

#include <cstdint>
#include <vector>

#include "quillon/core/kv_communicator.h"

namespace quillon {

class TKLXCommunicator : public TKvCustomCommunicator {
 public:
  TKLXCommunicator(TQuillon* owner, TKvManagerThread* comPort);

  void Initialize(const std::vector<uint8_t>& initAnswer, TKvManagerThread* comPort,
                  const TFoundAccountRecord* foundAccount, bool directPort, bool incomingCall,
                  TKvDateTimeRecord* dateTime) override;
  bool IsSupportedProduct(uint8_t product) override;
  bool ValidProductVersion() override { return true; }
  void ProcessPanelByte(uint8_t value) override;
  void SendCurrentCommand() override;
  void PrepareCommand(TKvCommand* command) override;
  void PrepareUploadRecord() override;
  void PrepareDownloadRecord() override;
  void Send_TerminateConnection() override;
  void InterruptEventUploading() override {}

  // The length of the panel's log-on confirmation for a product byte.
  static int32_t ConfirmationLengthFor(uint8_t product);
  // The error answer's code mapped to the host's refusal: the message and
  // its wParam.
  struct TRefusal {
    platform::UINT Message;
    platform::WPARAM WParam;
  };
  static TRefusal RefusalFor(uint8_t code);
  bool LoggedOn() const { return FLoggedOn; }

  static constexpr int32_t FrameSize = 37;
  static constexpr int32_t ErrorAnswerSize = 5;

 private:
  void SendLogOn();
  void LogOnAnswered();
  void Refused(uint8_t code);
  void NoConfirmation();
  // The panel's answer to a record upload or download frame, length bytes
  // long.
  void RecordAnswered(int32_t length);
  // Whether every download command of the command's task holds all of its
  // records' bytes.
  bool DownloadHasItsBytes(TKvTransferRecordCommand& command);
  // Fails the download's task at once: records of it have no bytes to send.
  void RefuseDownload(TKvTransferRecordCommand* command);
  // Fails the command's task at once: its commands leave the list, the host
  // hears of it, and the cycle goes on with the next request.
  void FailTask(TKvTransferRecordCommand* command);
  void ProcessTimeOut();
  void EndSession();

  // Ends the session once the byte or tick being dealt with is done.
  platform::TTimer FEndTimer;
  bool FLoggedOn = false;
  bool FEnded = false;
  int32_t FConfirmationLength = 5;
  int32_t FRecordIndex = 0;  // the record of the current command being asked for
};

// Registers the families this library holds with the instance's table.
void RegisterPanelFamilies();

}  // namespace quillon
