// What the main window needs around a GPRS module's call-back, without
// windows: the SMS text the module expects and its on-screen form, the
// call-back dialog's elapsed time, the communication binding's connector
// problems as failure codes, the connection kinds' names and the texts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kestrel {

inline constexpr const char* kWaitingForCallBackText =
    "Waiting for the module to call back. This may take several minutes\n\r(varies due to network speed and "
    "traffic).";
inline constexpr const char* kSendSMSText = "Please send this SMS (text message) to the GPRS module.";
inline constexpr const char* kCaseSensitiveText = "The message is case-sensitive.";
inline constexpr const char* kThenWaitText = "Then wait for module to send its SMS message.";
inline constexpr const char* kNoPublicAddressText = "Unable to retrieve address and port from DNS";
inline constexpr const char* kModuleBusyText =
    "The panel is busy and cannot provide accurate module information at this moment.\n\r\n\rDo you wish to read "
    "module list anyway ?";
inline constexpr const char* kSocketClosedText = "Transfer Interrupted, Socket Closed.    ";
inline constexpr const char* kRecorderFileName = "CorvaneSoundRecorder.exe";
inline constexpr const char* kRecorderStartFailedText = "Error starting CorvaneSoundRecorder.exe!";
inline constexpr const char* kRecorderWaitingText = "Waiting for the sound recorder to close...";
// The panel library takes a call-back only from the module it expects.
inline constexpr const char* kModuleAddressNeededText =
    "Enter the GPRS module's address in the address list first: only that module may call back.    ";
// The question that shows the PC's public address before a module is told
// to call it back.
inline constexpr const char* kConfirmPublicAddressText =
    "The module will be asked to call back this computer at the public address %s.\n\r\n\rIs this address "
    "correct?";

// The module's call-back SMS: "P", the password, ".A", the address, ".P" and
// the port in decimal.
std::string CallBackSMSText(const std::string& password, const std::string& address, int32_t port);

// The call-back dialog's elapsed time: minutes and seconds counted up a tick
// a second, wrapping after 59:59.
class TElapsedTime {
 public:
  void Reset() { FSeconds = FMinutes = 0; }
  void Tick();
  // "%.2d:%.2d", minutes and seconds.
  std::string Text() const;
  int32_t Minutes() const { return FMinutes; }
  int32_t Seconds() const { return FSeconds; }

 private:
  int32_t FSeconds = 0, FMinutes = 0;
};

// The update library's failure code of a connector problem the communication
// binding reports (0, 16-22, 32-34, 48 and 64); none for any other code.
std::optional<uint8_t> ConnectorProblemFailure(int32_t problem);

// The name of a connection kind ("Serial", "IP Adress", ...).
std::string ConnectionKindText(uint8_t kind);

}  // namespace kestrel
