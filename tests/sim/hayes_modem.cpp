#include "sim/hayes_modem.h"

#include <cctype>

namespace sim {

namespace {
using Clock = std::chrono::steady_clock;

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}
}  // namespace

THayesModem::THayesModem(TLink& link, int guardMs) : FLink(link), FGuardMs(guardMs) {
  FLastData = Clock::now();
  FThread = std::thread([this] { Run(); });
}

THayesModem::~THayesModem() {
  FStop = true;
  FThread.join();
}

void THayesModem::Script(const std::string& number, TOutcome outcome) {
  std::lock_guard g(FLock);
  FScript[number] = outcome;
}

void THayesModem::SetRemote(TRemote remote) {
  std::lock_guard g(FLock);
  FRemote = std::move(remote);
}

void THayesModem::SetGreeting(TGreeting greeting, int delayMs) {
  std::lock_guard g(FLock);
  FGreeting = std::move(greeting);
  FGreetingDelayMs = delayMs;
}

void THayesModem::Connected() {
  TGreeting greeting;
  int delay = 0;
  {
    std::lock_guard g(FLock);
    greeting = FGreeting;
    delay = FGreetingDelayMs;
  }
  if (!greeting) return;
  // The far side's first bytes come a little after the carrier, not with CONNECT.
  if (delay > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
  const Bytes bytes = greeting();
  if (!bytes.empty()) FLink.Write(bytes);
}

void THayesModem::Ring(int n) {
  for (int i = 0; i < n; ++i) Result("RING");
}

std::vector<std::string> THayesModem::Commands() {
  std::lock_guard g(FLock);
  return FCommands;
}

int THayesModem::ResultCount(const std::string& result) {
  std::lock_guard g(FLock);
  auto it = FResults.find(result);
  return it == FResults.end() ? 0 : it->second;
}

Bytes THayesModem::Data() {
  std::lock_guard g(FLock);
  return FData;
}

void THayesModem::Result(const std::string& text) {
  {
    std::lock_guard g(FLock);
    ++FResults[text];
  }
  const std::string framed = "\r\n" + text + "\r\n";
  FLink.Write(reinterpret_cast<const uint8_t*>(framed.data()), framed.size());
}

void THayesModem::Command(const std::string& raw) {
  std::string line;
  for (char c : raw)
    if (c != '\n') line += c;
  if (line.empty()) return;
  {
    std::lock_guard g(FLock);
    FCommands.push_back(line);
  }
  const std::string up = Upper(line);
  if (up.rfind("AT", 0) != 0) {
    Result("ERROR");
    return;
  }
  if (up.rfind("ATD", 0) == 0) {
    std::string number = line.substr(3);
    if (!number.empty() && (std::toupper(number[0]) == 'T' || std::toupper(number[0]) == 'P')) number.erase(0, 1);
    // ';' (stay in command mode) and 'R' (reverse) end the number.
    while (!number.empty() && (number.back() == ';' || std::toupper(number.back()) == 'R')) number.pop_back();
    TOutcome outcome = TOutcome::Connect;
    {
      std::lock_guard g(FLock);
      auto it = FScript.find(number);
      if (it != FScript.end()) outcome = it->second;
    }
    switch (outcome) {
      case TOutcome::Connect:
        FOnline = true;
        FDataMode = true;
        FLastData = Clock::now();
        Result("CONNECT");
        Connected();
        break;
      case TOutcome::Busy: Result("BUSY"); break;
      case TOutcome::NoAnswer: Result("NO ANSWER"); break;
      case TOutcome::NoCarrier: Result("NO CARRIER"); break;
      case TOutcome::NoDialTone: Result("NO DIALTONE"); break;
    }
    return;
  }
  if (up.rfind("ATA", 0) == 0) {
    FOnline = true;
    FDataMode = true;
    FLastData = Clock::now();
    Result("CONNECT");
    Connected();
    return;
  }
  if (up.rfind("ATO", 0) == 0 && FOnline) {
    FDataMode = true;
    FLastData = Clock::now();
    Result("CONNECT");
    return;
  }
  if (up.rfind("ATH", 0) == 0) {
    FOnline = false;
    FDataMode = false;
    Result("OK");
    return;
  }
  Result("OK");
}

void THayesModem::DataBytes(const uint8_t* data, int n) {
  Bytes chunk(data, data + n);
  TRemote remote;
  {
    std::lock_guard g(FLock);
    FData.insert(FData.end(), chunk.begin(), chunk.end());
    remote = FRemote;
  }
  const Bytes answer = remote ? remote(chunk) : chunk;
  if (!answer.empty()) FLink.Write(answer);
}

void THayesModem::Run() {
  uint8_t buffer[512];
  while (!FStop) {
    const int n = FLink.Read(buffer, sizeof buffer, 20);
    if (n < 0) break;
    if (n == 0) continue;
    const auto now = Clock::now();
    if (FDataMode) {
      const auto silence = std::chrono::duration_cast<std::chrono::milliseconds>(now - FLastData).count();
      FLastData = now;
      if (n == 3 && buffer[0] == '+' && buffer[1] == '+' && buffer[2] == '+' && silence >= FGuardMs) {
        // An escape only when the guard time of silence follows as well.
        uint8_t more[64];
        const int m = FLink.Read(more, sizeof more, FGuardMs);
        if (m == 0) {
          FDataMode = false;
          Result("OK");
          continue;
        }
        DataBytes(buffer, n);
        if (m > 0) DataBytes(more, m);
        FLastData = Clock::now();
        continue;
      }
      DataBytes(buffer, n);
      continue;
    }
    for (int i = 0; i < n; ++i) {
      const char c = static_cast<char>(buffer[i]);
      if (c == '\r') {
        Command(FLine);
        FLine.clear();
      } else {
        FLine += c;
      }
    }
  }
}

}  // namespace sim
