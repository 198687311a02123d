// A Hayes-style modem on any link (a pty in the tests): AT commands ended by
// CR, verbose result codes ("\r\nOK\r\n"), dialling with a scripted outcome
// per number, the online data mode and the "+++" escape framed by a guard
// time of silence on each side. Echo is off (ATE0).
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

  bool Online() const { return FOnline.load(); }
  bool DataMode() const { return FDataMode.load(); }
  // Every command line received, without its CR.
  std::vector<std::string> Commands();
  // How many times each result text was sent ("OK", "CONNECT", "BUSY", …).
  int ResultCount(const std::string& result);
  // Data bytes received online.
  Bytes Data();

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
