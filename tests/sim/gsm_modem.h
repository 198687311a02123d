// A GSM modem on any link (a pty in the tests) that answers the text-message
// dialogue: AT commands ended by CR, verbose results, the SIM PIN state
// ("+CPIN: READY" or "+CPIN: SIM PIN" until the right PIN is given), text
// mode, and AT+CMGS="number" answered by the "> " prompt, after which the text
// runs to Ctrl-Z (sent: "+CMGS: n" and OK) or ESC (cancelled). AT&F turns
// echo on as a factory reset does; ATE0 turns it off.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sim/link.h"

namespace sim {

class TGsmModem {
 public:
  explicit TGsmModem(TLink& link);
  ~TGsmModem();
  TGsmModem(const TGsmModem&) = delete;
  TGsmModem& operator=(const TGsmModem&) = delete;

  // The SIM asks for this PIN until it is given ("" = no PIN asked).
  void NeedPin(const std::string& pin);
  // The network refuses the message ("+CMS ERROR: 500").
  void FailSend(bool fail);
  // Commands that contain this text are answered "+CME ERROR: 100".
  void Refuse(const std::string& text);
  // A mute modem answers nothing.
  void SetMute(bool mute);

  struct TMessage {
    std::string Number;
    std::string Text;
  };
  // Every command line received, without its CR.
  std::vector<std::string> Commands();
  // Messages the modem took (ended by Ctrl-Z).
  std::vector<TMessage> Messages();
  // The raw bytes of the last text, up to and with its Ctrl-Z or ESC.
  std::string LastTextBytes();
  int PinAttempts();

 private:
  void Run();
  void Send(const std::string& text);
  void Command(const std::string& line);

  TLink& FLink;
  std::atomic<bool> FStop{false};
  std::atomic<bool> FMute{false};
  std::mutex FLock;
  std::string FPin;
  bool FPinGiven = false;
  bool FFailSend = false;
  bool FEcho = false;
  bool FTextMode = false;
  int FPinAttempts = 0;
  int FReference = 40;
  std::vector<std::string> FRefused;
  std::vector<std::string> FCommands;
  std::vector<TMessage> FMessages;
  std::string FLine;
  bool FInText = false;
  std::string FTextNumber;
  std::string FText;
  std::string FLastTextBytes;
  std::thread FThread;
};

}  // namespace sim
