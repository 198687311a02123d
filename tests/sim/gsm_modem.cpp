/*
 * Answers the AT text-message dialogue from a thread of its own. The thread gathers link bytes
 * into a line up to CR and hands it to the command parser; once AT+CMGS opens a text, bytes go to
 * the message until Ctrl-Z or ESC. One mutex guards the settings and records shared with the
 * tests, and the thread holds it while it works through a block of bytes.
 */
#include "sim/gsm_modem.h"

#include <cctype>

namespace sim {

namespace {
std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}
}  // namespace

TGsmModem::TGsmModem(TLink& link) : FLink(link) { FThread = std::thread([this] { Run(); }); }

TGsmModem::~TGsmModem() {
  FStop = true;
  FThread.join();
}

void TGsmModem::NeedPin(const std::string& pin) {
  std::lock_guard g(FLock);
  FPin = pin;
  FPinGiven = false;
}

void TGsmModem::FailSend(bool fail) {
  std::lock_guard g(FLock);
  FFailSend = fail;
}

void TGsmModem::Refuse(const std::string& text) {
  std::lock_guard g(FLock);
  FRefused.push_back(Upper(text));
}

void TGsmModem::SetMute(bool mute) { FMute = mute; }

std::vector<std::string> TGsmModem::Commands() {
  std::lock_guard g(FLock);
  return FCommands;
}

std::vector<TGsmModem::TMessage> TGsmModem::Messages() {
  std::lock_guard g(FLock);
  return FMessages;
}

std::string TGsmModem::LastTextBytes() {
  std::lock_guard g(FLock);
  return FLastTextBytes;
}

int TGsmModem::PinAttempts() {
  std::lock_guard g(FLock);
  return FPinAttempts;
}

void TGsmModem::Send(const std::string& text) {
  if (FMute) return;
  FLink.Write(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// Called with FLock held.
void TGsmModem::Command(const std::string& line) {
  FCommands.push_back(line);
  // The echo follows the setting from before this command, so ATE0 is itself still echoed.
  if (FEcho) Send(line + "\r");
  const std::string up = Upper(line);
  const auto ok = [&] { Send("\r\nOK\r\n"); };
  const auto cme = [&](int code) { Send("\r\n+CME ERROR: " + std::to_string(code) + "\r\n"); };
  // Refusals are tested first, so they win over the PIN check too.
  for (const std::string& r : FRefused)
    if (up.find(r) != std::string::npos) return cme(100);
  if (up.rfind("AT", 0) != 0) return Send("\r\nERROR\r\n");
  const bool locked = !FPin.empty() && !FPinGiven;
  if (up == "AT&F") {
    FEcho = true;
    FTextMode = false;
    return ok();
  }
  if (up == "ATE0") {
    FEcho = false;
    return ok();
  }
  if (up == "AT+CMEE=1" || up == "AT") return ok();
  if (up == "AT+CPIN?") {
    Send(locked ? "\r\n+CPIN: SIM PIN\r\n" : "\r\n+CPIN: READY\r\n");
    return ok();
  }
  if (up.rfind("AT+CPIN=", 0) == 0) {
    ++FPinAttempts;
    if (!locked) return cme(3);  // operation not allowed
    const std::string given = line.substr(8);
    // The quotes are part of the match: the 8-character prefix is cut off and "1234" is compared
    // with its quotes on.
    if (given == "\"" + FPin + "\"") {
      FPinGiven = true;
      return ok();
    }
    return cme(16);  // incorrect password
  }
  // Commands handled above work on a locked SIM; those that need the PIN belong below.
  if (locked) return cme(11);  // SIM PIN required
  if (up == "AT+CMGF=1") {
    FTextMode = true;
    return ok();
  }
  // The prefix has 9 characters and the closing quote is one more, so a size over 10 demands a
  // number. AT+CMGS="123" has size 13, and substr(9, 3) takes 123.
  if (up.rfind("AT+CMGS=\"", 0) == 0 && up.size() > 10 && up.back() == '"') {
    if (!FTextMode) return Send("\r\n+CMS ERROR: 302\r\n");
    FTextNumber = line.substr(9, line.size() - 10);
    FText.clear();
    FLastTextBytes.clear();
    FInText = true;
    return Send("\r\n> ");
  }
  Send("\r\nERROR\r\n");
}

void TGsmModem::Run() {
  uint8_t buffer[512];
  while (!FStop) {
    const int n = FLink.Read(buffer, sizeof buffer, 20);
    if (n < 0) break;
    if (n == 0) continue;
    // Command and the text branch rely on this lock. The mutex is not recursive, so nothing called
    // from here may take it again.
    std::lock_guard g(FLock);
    for (int i = 0; i < n; ++i) {
      const char c = static_cast<char>(buffer[i]);
      if (FInText) {
        // The raw copy keeps each CR and the terminator, while FText gets a newline for a CR and
        // no terminator.
        FLastTextBytes += c;
        if (c == 0x1A) {
          FInText = false;
          if (FEcho) Send(FText);
          if (FFailSend) {
            Send("\r\n+CMS ERROR: 500\r\n");
          } else {
            FMessages.push_back({FTextNumber, FText});
            // The first message taken gets reference 41; a failed send uses up no number.
            Send("\r\n+CMGS: " + std::to_string(++FReference) + "\r\n\r\nOK\r\n");
          }
        } else if (c == 0x1B) {
          FInText = false;
          Send("\r\nOK\r\n");
        } else if (c == '\r') {
          FText += '\n';
          Send("\r\n> ");
        } else {
          FText += c;
        }
        continue;
      }
      if (c == '\r') {
        if (!FLine.empty()) Command(FLine);
        FLine.clear();
      } else if (c != '\n') {
        FLine += c;
      }
    }
  }
}

}  // namespace sim
