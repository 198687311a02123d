// A Hayes-style modem on any link (a pty in the tests): AT commands ended by
// CR (text before "AT" on the line is ignored), verbose result codes
// ("\r\nOK\r\n") or, after V0, numeric ones ("0\r"), dialling with a
// scripted outcome per number (with StayAfterSemicolon, a dial ended by ';'
// stays in command mode and answers OK; ATA then connects), the online data mode and the "+++" escape
// framed by a guard time of silence on each side. Echo is off (ATE0).
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sim/link.h"

namespace sim {

class THayesModem {
 public:
  enum class TOutcome { Connect, Busy, NoAnswer, NoCarrier, NoDialTone };
  // The remote side of the call: answers data received online.
  using TRemote = std::function<Bytes(const Bytes& data)>;
  // What the remote side sends by itself once the call is up (it speaks
  // first), after delayMs of carrier.
  using TGreeting = std::function<Bytes()>;

  explicit THayesModem(TLink& link, int guardMs = 1000);
  ~THayesModem();
  THayesModem(const THayesModem&) = delete;
  THayesModem& operator=(const THayesModem&) = delete;

  // The outcome of dialling a number (the digits after ATD and T/P).
  void Script(const std::string& number, TOutcome outcome);
  void SetRemote(TRemote remote);
  void SetGreeting(TGreeting greeting, int delayMs = 200);
  // Sends n unsolicited RINGs.
  void Ring(int n);
  // Commands that contain this text are answered ERROR.
  void Refuse(const std::string& text);
  // A command that contains commandText gets raw instead of its result.
  void Reply(const std::string& commandText, const std::string& raw);
  // A dial ended by ';' places the call and answers OK, as a modem does;
  // off (the default), it connects at once.
  void StayAfterSemicolon(bool on) { FStayAfterSemicolon = on; }
  // The first n ATA find no caller: they get no answer.
  void IgnoreAnswers(int n);
  // A mute modem takes commands but answers nothing.
  void SetMute(bool mute);
  // Writes raw bytes to the line, as the modem would.
  void Send(const std::string& text);
  bool Numeric() const { return FNumeric.load(); }

  bool Online() const { return FOnline.load(); }
  bool DataMode() const { return FDataMode.load(); }
  // Every command line received, without its CR.
  std::vector<std::string> Commands();
  // How many times each result text was sent ("OK", "CONNECT", "BUSY", …).
  int ResultCount(const std::string& result);
  // Data bytes received online.
  Bytes Data();
  // For each command line, the milliseconds from its first to its last byte
  // (the CR included).
  std::vector<int> CommandSpansMs();

 private:
  void Run();
  void Result(const std::string& text);
  void Command(const std::string& line);
  void DataBytes(const uint8_t* data, int n);
  void Connected();

  TLink& FLink;
  const int FGuardMs;
  std::atomic<bool> FStop{false};
  std::atomic<bool> FOnline{false};
  std::atomic<bool> FDataMode{false};
  std::atomic<bool> FNumeric{false};
  std::atomic<bool> FMute{false};
  std::atomic<bool> FStayAfterSemicolon{false};
  std::vector<std::string> FRefused;
  std::vector<std::pair<std::string, std::string>> FReplies;
  int FIgnoreAnswers = 0;
  std::vector<int> FSpans;
  std::chrono::steady_clock::time_point FLineStart{};
  int FPlusCount = 0;
  std::mutex FLock;
  std::map<std::string, TOutcome> FScript;
  TRemote FRemote;
  TGreeting FGreeting;
  int FGreetingDelayMs = 200;
  std::vector<std::string> FCommands;
  std::map<std::string, int> FResults;
  Bytes FData;
  std::string FLine;
  std::chrono::steady_clock::time_point FLastData{};
  std::thread FThread;
};

}  // namespace sim
