/*
 * Plays a dial-up modem on a thread of its own. In command mode it gathers bytes into lines and
 * answers each with a result code or a scripted reply; in data mode it passes them to the remote
 * callback and writes back what that returns. Dialling or ATA enters data mode, the guarded "+++"
 * leaves it with the call still up, and ATO goes back. FLock guards the scripts and records shared
 * with the tests, and is released before results are sent or callbacks run.
 */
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
  // Set before the thread starts, because Run measures silence from it.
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

// Runs on the modem thread after CONNECT has been sent, so the delay also holds up reading. The
// greeting is copied and called without FLock, which lets it use the modem's own locking methods.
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

std::vector<int> THayesModem::CommandSpansMs() {
  std::lock_guard g(FLock);
  return FSpans;
}

void THayesModem::Refuse(const std::string& text) {
  std::lock_guard g(FLock);
  FRefused.push_back(Upper(text));
}

void THayesModem::SetMute(bool mute) { FMute = mute; }

void THayesModem::Reply(const std::string& commandText, const std::string& raw) {
  std::lock_guard g(FLock);
  FReplies.emplace_back(Upper(commandText), raw);
}

void THayesModem::IgnoreAnswers(int n) {
  std::lock_guard g(FLock);
  FIgnoreAnswers = n;
}

void THayesModem::Send(const std::string& text) {
  FLink.Write(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

void THayesModem::Result(const std::string& text) {
  {
    std::lock_guard g(FLock);
    // Counted under the verbal text, so an OK sent as "0" after V0 still counts as "OK".
    ++FResults[text];
  }
  if (FMute) return;
  std::string framed;
  if (FNumeric) {
    static const std::map<std::string, int> codes = {{"OK", 0},    {"CONNECT", 1},     {"RING", 2},
                                                     {"NO CARRIER", 3}, {"ERROR", 4}, {"NO DIALTONE", 6},
                                                     {"BUSY", 7},  {"NO ANSWER", 8}};
    auto it = codes.find(text);
    // In numeric form BUSY goes out as "7\r"; a text without a code is sent as it stands, ended by
    // CR alone.
    framed = (it == codes.end() ? text : std::to_string(it->second)) + "\r";
  } else {
    framed = "\r\n" + text + "\r\n";
  }
  FLink.Write(reinterpret_cast<const uint8_t*>(framed.data()), framed.size());
}

void THayesModem::Command(const std::string& raw) {
  std::string line;
  for (char c : raw)
    if (c != '\n') line += c;
  // A bare CR, or one with just line feeds before it, is not recorded and gets no answer.
  if (line.empty()) return;
  {
    std::lock_guard g(FLock);
    FCommands.push_back(line);
  }
  // Whatever stands before "AT" on the line is no part of the command.
  const size_t at = Upper(line).find("AT");
  if (at == std::string::npos) {
    Result("ERROR");
    return;
  }
  // Upper-casing keeps the length, so the position found there also fits line: "xyATH" becomes
  // "ATH".
  line.erase(0, at);
  const std::string up = Upper(line);
  bool refused = false;
  std::string reply;
  bool replied = false, ignored = false;
  {
    // The matches are collected under the lock and acted on after it, since Result locks again. An
    // ignored ATA comes first, then a scripted reply, then a refusal; among matching replies the
    // one added first wins.
    std::lock_guard g(FLock);
    for (const std::string& r : FRefused)
      if (up.find(r) != std::string::npos) refused = true;
    for (const auto& [text, raw] : FReplies)
      if (!replied && up.find(text) != std::string::npos) {
        reply = raw;
        replied = true;
      }
    if (up.rfind("ATA", 0) == 0 && FIgnoreAnswers > 0) {
      --FIgnoreAnswers;
      ignored = true;
    }
  }
  if (ignored) return;
  if (replied) {
    Send(reply);
    return;
  }
  if (refused) {
    Result("ERROR");
    return;
  }
  if (up.rfind("ATD", 0) == 0) {
    std::string number = line.substr(3);
    if (!number.empty() && (std::toupper(number[0]) == 'T' || std::toupper(number[0]) == 'P')) number.erase(0, 1);
    // Must be read before the loop below strips the ';'. ATDT5551234; gives "T5551234;", then
    // "5551234;" without its dial letter, and in the end "5551234" as the key for the script.
    const bool stay = FStayAfterSemicolon && !number.empty() && number.back() == ';';
    // ';' (stay in command mode) and 'R' (reverse) end the number.
    while (!number.empty() && (number.back() == ';' || std::toupper(number.back()) == 'R')) number.pop_back();
    // A number with no scripted outcome connects.
    TOutcome outcome = TOutcome::Connect;
    {
      std::lock_guard g(FLock);
      auto it = FScript.find(number);
      if (it != FScript.end()) outcome = it->second;
    }
    switch (outcome) {
      case TOutcome::Connect:
        if (stay) {
          // The call is placed; ATA takes the line.
          Result("OK");
          break;
        }
        // The state changes before CONNECT is sent, so a test that sees the result also finds the
        // modem online. Resetting FLastData starts the guard time afresh, so an escape needs its
        // silence after the connection.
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
  // V0 / V1 choose numeric or verbal result codes.
  for (size_t i = 2; i + 1 < up.size(); ++i)
    if (up[i] == 'V' && up[i - 1] != '&' && (up[i + 1] == '0' || up[i + 1] == '1')) FNumeric = up[i + 1] == '0';
  if (up.rfind("ATA", 0) == 0) {
    FOnline = true;
    FDataMode = true;
    FLastData = Clock::now();
    Result("CONNECT");
    Connected();
    return;
  }
  // Returns to a call left by the escape, without a new greeting. With no call up, ATO falls
  // through to the plain OK.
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
  // Commands without a case of their own end here. The V scan has already run, so ATE0V0 is itself
  // answered "0\r".
  Result("OK");
}

void THayesModem::DataBytes(const uint8_t* data, int n) {
  Bytes chunk(data, data + n);
  TRemote remote;
  {
    std::lock_guard g(FLock);
    FData.insert(FData.end(), chunk.begin(), chunk.end());
    // Copied so that the callback runs without FLock and may call the modem's locking methods.
    remote = FRemote;
  }
  // With no remote set, the data is sent straight back.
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
      // The silence is measured between reads, not between single bytes.
      const auto silence = std::chrono::duration_cast<std::chrono::milliseconds>(now - FLastData).count();
      FLastData = now;
      // The escape: three '+', the first after the guard time of silence,
      // each within the guard time of the one before (reads may split them).
      Bytes data;
      for (int i = 0; i < n; ++i) {
        // The first '+' must open its read and follow the guard time; the ones after it are held
        // whatever the gap. FPlusCount is a member because the three may come in separate reads.
        if (buffer[i] == '+' && (FPlusCount > 0 || (i == 0 && silence >= FGuardMs))) {
          ++FPlusCount;
          continue;
        }
        // Another byte shows that the held pluses were ordinary data, so they go back in front of
        // it: "++a" is passed on whole. With none held this inserts nothing.
        data.insert(data.end(), size_t(FPlusCount), uint8_t('+'));
        FPlusCount = 0;
        data.push_back(buffer[i]);
      }
      if (!data.empty()) DataBytes(data.data(), int(data.size()));
      if (FPlusCount >= 3) {
        // An escape only when the guard time of silence follows as well.
        uint8_t more[64];
        // This read doubles as the guard timer: a return of 0 means that nothing came for FGuardMs
        // and the escape stands. FOnline is left alone, so the call stays up.
        const int m = FLink.Read(more, sizeof more, FGuardMs);
        const int pluses = FPlusCount;
        FPlusCount = 0;
        if (m == 0) {
          FDataMode = false;
          Result("OK");
          continue;
        }
        // The escape failed, so the held pluses and what followed them are delivered as data in
        // their first order. A read error adds no bytes here.
        Bytes late(size_t(pluses), uint8_t('+'));
        if (m > 0) late.insert(late.end(), more, more + m);
        DataBytes(late.data(), int(late.size()));
        FLastData = Clock::now();
      }
      continue;
    }
    for (int i = 0; i < n; ++i) {
      const char c = static_cast<char>(buffer[i]);
      // The time is that of the read which brought the byte, so a line that arrives in one read
      // has a span of 0.
      if (FLine.empty() && c != '\r') FLineStart = now;
      if (c == '\r') {
        {
          std::lock_guard g(FLock);
          FSpans.push_back(int(std::chrono::duration_cast<std::chrono::milliseconds>(now - FLineStart).count()));
        }
        Command(FLine);
        FLine.clear();
      } else {
        FLine += c;
      }
    }
  }
}

}  // namespace sim
