/*
 * Sends a text message through a modem on a serial port by a dialogue of AT commands. A worker
 * thread waits for port events and posts them to the port's window; the window procedure
 * dispatches them to handlers, then lets the thread wait again. The modem's handlers collect the
 * received characters into lines, and a step machine answers them with the next command. Success,
 * refusal or timeout is posted to the modem's own window, which calls OnSMSSent or OnError. The
 * settings are loaded at construction and saved at destruction.
 */
#include "quillon/core/kv_gprsmodem.h"

#include <cctype>
#include <vector>

#include "platform/debug.h"
#include "platform/inifiles.h"
#include "quillon/core/kv_debug.h"
#include "quillon/core/kv_scrambler.h"

namespace quillon {

namespace {

constexpr platform::UINT WM_ComEvents = platform::WM_USER + 1;
constexpr platform::UINT WM_SMSFinished = platform::WM_USER + 2;
constexpr const char* Section = "GPRSModem";

std::string Upper(std::string_view text) {
  std::string out(text);
  // The cast matters: toupper is undefined for negative values, which a plain char above 0x7F can
  // be.
  for (char& c : out) c = char(std::toupper(uint8_t(c)));
  return out;
}

// Cuts all characters up to the blank from both ends, so CR, LF and 0x1A go as well; a text of
// blanks gives an empty string.
std::string Trim(std::string_view text) {
  size_t b = 0, e = text.size();
  while (b < e && uint8_t(text[b]) <= ' ') ++b;
  while (e > b && uint8_t(text[e - 1]) <= ' ') --e;
  return std::string(text.substr(b, e - b));
}

// substr shortens the range when the text is shorter than the head, so a short text compares
// unequal and nothing is thrown.
bool StartsWith(std::string_view text, std::string_view head) { return text.substr(0, head.size()) == head; }

// A final answer that refuses the command.
bool IsErrorLine(const std::string& upper) {
  // Expects an upper-case line. The two longer forms are compared by their start because a code
  // follows them, as in "+CME ERROR: 10".
  return upper == "ERROR" || StartsWith(upper, "+CME ERROR") || StartsWith(upper, "+CMS ERROR");
}

bool ValidPin(const std::string& pin) {
  if (pin.size() < 4 || pin.size() > 8) return false;
  for (char c : pin)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

// ---- event thread ----

TComThread::TComThread(TComPort& port) : FPort(port) {}

TComThread::~TComThread() {
  Stop();
  // Execute works on the port through a reference, so a running thread has to end before the
  // object goes.
  if (Started() && !Finished()) WaitFor();
}

void TComThread::Execute() {
  platform::SetThreadName(platform::ThreadDebugName("TComThread", "TThread"));
  platform::TBlockSerial& serial = FPort.FSerial;
  // The wanted events are read once here; a change to Events takes effect with the next Open.
  const TEvents wanted = FPort.Events;
  // objects and bits run in parallel. The stop event takes index 0 with an empty mask, so the wait
  // result indexes both lists, whichever events are wanted.
  std::vector<platform::TWaitable*> objects{&FStopEvent};
  std::vector<TEvents> bits{0};
  if (wanted & EventBit(TComEvent::evRxChar)) {
    objects.push_back(&serial.RxCharEvent());
    bits.push_back(EventBit(TComEvent::evRxChar));
  }
  if (wanted & EventBit(TComEvent::evTxEmpty)) {
    objects.push_back(&serial.TxEmptyEvent());
    bits.push_back(EventBit(TComEvent::evTxEmpty));
  }
  const uint32_t generation = FPort.FGeneration.load();
  const platform::HWND window = FPort.FWindow;
  for (;;) {
    try {
      const uint32_t r = platform::WaitForMultipleObjects(uint32_t(objects.size()), objects.data(), false,
                                                          platform::INFINITE);
      // Index 0 is the stop request; a result past the list, such as a failed wait, ends the loop
      // too.
      if (r == platform::WAIT_OBJECT_0 || r >= platform::WAIT_OBJECT_0 + objects.size()) break;
      const size_t index = r - platform::WAIT_OBJECT_0;
      TEvents mask = bits[index];
      // Takes the other events that are already signalled, so one message carries them all: woken
      // by index 1 with index 2 also set, the mask holds both bits.
      for (size_t i = 1; i < objects.size(); ++i)
        if (i != index && objects[i]->TryAcquire()) mask |= bits[i];
      FMask = mask;
      // Must come before the post. Reset afterwards, it could wipe out the answer of a quick
      // window procedure, and the thread would wait on.
      FDispatched.Reset();
      platform::PostMessage(window, WM_ComEvents, platform::WPARAM(mask), platform::LPARAM(generation));
      // One message is under way at a time: unread input would otherwise wake the loop again and
      // fill the message queue. The stop event is in this wait too, so Close can end the thread
      // while a message is unanswered.
      platform::TWaitable* handOver[] = {&FStopEvent, &FDispatched};
      if (platform::WaitForMultipleObjects(2, handOver, false, platform::INFINITE) != platform::WAIT_OBJECT_0 + 1)
        break;
    } catch (const std::exception& e) {
      platform::OutputDebugString(std::string("TComThread.Execute trapped exception: ") + e.what());
    }
  }
  // The thread closes the connection itself on its way out; a failing purge must not keep it from
  // doing so.
  try {
    serial.Purge();
  } catch (const std::exception&) {
  }
  serial.CloseSocket();
  platform::OutputDebugString("TComThread.Execute: End");
}

// ---- port ----

TComPort::TComPort() {
  FWindow = platform::AllocateHWnd([this](platform::TMessage& m) {
    if (m.Msg != WM_ComEvents) return;
    const auto generation = uint32_t(m.LParam);
    Dispatch(TEvents(m.WParam), generation);
    // A handler may have closed or reopened the port during Dispatch. The generation is compared
    // again so that an old message does not release the thread of a newer connection.
    if (FThread && generation == FGeneration.load()) FThread->Dispatched();
  });
}

TComPort::~TComPort() {
  try {
    // The thread posts to FWindow, so it is ended before the window is freed.
    Close();
  } catch (const std::exception& e) {
    DebugWrite(std::string("TComPort.Destroy: ") + e.what());
  }
  if (FWindow) platform::DeallocateHWnd(FWindow);
}

std::string TComPort::PortName(int32_t port) {
  if (port >= 1 && port <= 9) return "COM" + std::to_string(port);
  // From 10 on Windows needs the device prefix: port 12 becomes "\\.\COM12", while port 9 stays
  // "COM9". Port 0 or 256 throws.
  if (port >= 10 && port <= 255) return "\\\\.\\COM" + std::to_string(port);
  throw EComHandle("Exceeded maximum available COM number");
}

// Values outside 5 to 8 are moved to the nearer limit: 4 becomes 5, 9 becomes 8.
void TComPort::SetDataBits(int value) { FDataBits = uint8_t(value < 5 ? 5 : value > 8 ? 8 : value); }

bool TComPort::StandardRate(int32_t baud) {
  switch (baud) {
    case 110: case 300: case 600: case 1200: case 2400: case 4800: case 9600: case 14400: case 19200:
    case 38400: case 56000: case 57600: case 115200: case 921600: return true;
    default: return false;
  }
}

bool TComPort::Connected() const { return FSerial.InstanceActive(); }

void TComPort::Setup() {
  if (!StandardRate(BaudRate))
    throw EComState("Unable to set com state: " + std::to_string(platform::ErrInvalidParameter));
  // Indexed by the value of Parity, so the letters have to keep the order of TParity.
  static const char parity[] = {'N', 'O', 'E', 'M', 'S'};
  FSerial.Config(BaudRate, FDataBits, parity[size_t(Parity)], int(StopBits), FlowControl == TFlowControl::fcXonXoff,
                 FlowControl == TFlowControl::fcRtsCts);
  if (FSerial.LastError() != 0) throw EComState("Unable to set com state: " + std::to_string(FSerial.LastError()));
  // A pseudo terminal has no DTR line; that is no failure.
  FSerial.SetDTR(EnableDTR);
}

void TComPort::Open() {
  Close();
  const std::string name = PortName(Port);
  // Failures are to show in LastError instead of as exceptions; the checks here, in Setup and in
  // WriteString rely on that.
  FSerial.RaiseExcept = false;
  FSerial.Connect(name);
  if (!FSerial.InstanceActive()) throw EComHandle("Unable to open com port: " + std::to_string(FSerial.LastError()));
  try {
    Setup();
    // Raised before the thread starts, because Execute copies the number once and stamps its
    // messages with it.
    ++FGeneration;
    FThread = std::make_unique<TComThread>(*this);
    FThread->Start();
  } catch (...) {
    // The thread goes first, since its destructor stops it and waits; then the connection is
    // closed and the caller gets the exception.
    FThread.reset();
    FSerial.CloseSocket();
    throw;
  }
  // Set once everything has succeeded, and before OnOpen, whose handler may already write to the
  // port.
  FConnected = true;
  if (OnOpen) OnOpen(*this);
}

void TComPort::Close() {
  // Nothing was fully opened: a leftover connection is closed, and OnClose is not called.
  if (!FConnected) {
    if (FSerial.InstanceActive()) FSerial.CloseSocket();
    return;
  }
  FConnected = false;
  // Messages still queued from the ended connection now carry an old number, and Dispatch drops
  // them.
  ++FGeneration;
  if (FThread) {
    FThread->Stop();
    FThread->WaitFor();
    FThread.reset();
  }
  if (FSerial.InstanceActive()) FSerial.CloseSocket();
  if (OnClose) OnClose(*this);
}

int32_t TComPort::InputCount() {
  if (!FSerial.InstanceActive()) throw EComStatus("Unable to read com status: " + std::to_string(platform::ErrInvalidHandle));
  return FSerial.WaitingData();
}

int32_t TComPort::WriteString(const std::string& text) {
  if (!FSerial.InstanceActive())
    throw platform::EWriteError("Unable to write to port: " + std::to_string(platform::ErrInvalidHandle));
  // The time allowed grows with the length: the 5 characters of "AT&F\r" give 300 * 5 + 1000 =
  // 2500.
  FSerial.DeadlockTimeout = int(300 * text.size() + 1000);
  const int n = FSerial.SendBuffer(text.data(), int(text.size()));
  // A partly sent text counts as a failure, just like an error result.
  if (n != int(text.size())) throw platform::EWriteError("Unable to write to port: " + std::to_string(FSerial.LastError()));
  return n;
}

int32_t TComPort::ReadString(std::string& text, int32_t count) {
  text.clear();
  if (!FSerial.InstanceActive())
    throw platform::EWriteError("Unable to read on port: " + std::to_string(platform::ErrInvalidHandle));
  if (count <= 0) return 0;
  text.resize(size_t(count));
  const int n = FSerial.RecvBuffer(text.data(), count);
  // Cut to what really arrived; an error result leaves an empty text and returns 0.
  text.resize(size_t(n > 0 ? n : 0));
  return int32_t(text.size());
}

void TComPort::PurgeInput() {
  if (!FSerial.InstanceActive()) throw EComPurge("Unable to purge com: " + std::to_string(platform::ErrInvalidHandle));
  std::string discard;
  // The loop also ends when a read delivers nothing, so it cannot spin on a count that never
  // falls.
  while (FSerial.WaitingData() > 0 && ReadString(discard, FSerial.WaitingData()) > 0) {
  }
}

void TComPort::PurgeOutput() {
  if (!FSerial.InstanceActive()) throw EComPurge("Unable to purge com: " + std::to_string(platform::ErrInvalidHandle));
  FSerial.Purge();
}

void TComPort::Dispatch(TEvents mask, uint32_t generation) {
  // Tested at the start and again after each handler, because a handler may close or reopen the
  // port; the remaining events then belong to a connection that is gone.
  const auto live = [&] { return FConnected && generation == FGeneration.load(); };
  if (!live()) return;
  if (mask & EventBit(TComEvent::evRxChar)) {
    if (OnRxChar) {
      OnRxChar(*this, InputCount());
    } else {
      PurgeInput();  // nobody reads: the input would wake the thread again at once
    }
    if (!live()) return;
  }
  const std::pair<TComEvent, TNotifyEvent*> others[] = {
      {TComEvent::evTxEmpty, &OnTxEmpty}, {TComEvent::evBreak, &OnBreak}, {TComEvent::evRing, &OnRing},
      {TComEvent::evCTS, &OnCTS},         {TComEvent::evDSR, &OnDSR},     {TComEvent::evRxFlag, &OnRxFlag},
      {TComEvent::evRLSD, &OnRLSD},       {TComEvent::evError, &OnError}};
  for (const auto& [event, handler] : others) {
    if (!(mask & EventBit(event)) || !*handler) continue;
    (*handler)(*this);
    if (!live()) return;
  }
}

// ---- modem ----

TGPRS_Modem::TGPRS_Modem(const std::string& settingsPath) : FPort(std::make_unique<TComPort>()) {
  FAnswerTimer.SetEnabled(false);
  FAnswerTimer.OnTimer = [this](platform::TTimer* t) {
    // Switched off first, so that one missing answer is reported once.
    t->SetEnabled(false);
    Fail("the modem did not answer");
  };
  FWindow = platform::AllocateHWnd([this](platform::TMessage& m) {
    if (m.Msg != WM_SMSFinished) return;
    // A copy: the handler may free this modem.
    const TNotifyEvent handler = m.WParam ? OnSMSSent : OnError;
    if (handler) handler(*this);
  });
  // Needs FPort, since most values are written straight into the port object.
  LoadSettings(settingsPath);
  FPort->OnOpen = [this](TComPort&) { PortOpened(); };
  FPort->OnTxEmpty = [this](TComPort&) { PortTxEmpty(); };
  FPort->OnRxChar = [this](TComPort&, int32_t count) { PortRxChar(count); };
}

TGPRS_Modem::~TGPRS_Modem() {
  // Stopped first, so no timeout is reported while the modem is being taken down.
  FAnswerTimer.SetEnabled(false);
  FAnswerTimer.OnTimer = nullptr;
  if (FPort) {
    try {
      // Done while FPort still exists, because the values are read from it.
      SaveSettings();
    } catch (const std::exception& e) {
      DebugWrite(std::string("TGPRS_Modem.Destroy: the settings were not saved: ") + e.what());
    }
    try {
      FPort->Close();
    } catch (const std::exception& e) {
      DebugWrite(std::string("TGPRS_Modem.Destroy: ") + e.what());
    }
    FPort.reset();
  }
  if (FWindow) platform::DeallocateHWnd(FWindow);
}

void TGPRS_Modem::SetSIMPin(const std::string& value) {
  if (value != FSIMPin) FSIMPin = value.substr(0, 255);
}

// The number is placed between quotes in a command, so a quote or line break must not pass. "+123"
// is accepted, "12 34" is refused for its blank.
bool TGPRS_Modem::ValidNumber(std::string_view number) {
  if (number.empty()) return false;
  for (char c : number) {
    const char u = char(std::toupper(uint8_t(c)));
    if (!((u >= '0' && u <= '9') || u == '*' || u == '#' || u == '+' || u == ',' || u == 'W' || u == 'P' || u == 'T'))
      return false;
  }
  return true;
}

// Control characters are dropped because 0x1A would end the message early and a line break would
// split it: "a\r\nb" becomes "ab". Bytes from 0x80 on stay.
std::string TGPRS_Modem::CleanText(std::string_view text) {
  std::string out;
  for (char c : text)
    if (uint8_t(c) >= 0x20 && uint8_t(c) != 0x7F) out += c;
  return out;
}

void TGPRS_Modem::LoadSettings(const std::string& path) {
  FSettingsPath = path;
  platform::TIniFile ini(path);
  TComPort& p = *FPort;
  FEnabled = ini.ReadBool(Section, "Enabled", false);
  FSIMPin = UnscrambleSIMPin(ini.ReadString(Section, "SIM", ""));
  p.Port = ini.ReadInteger(Section, "ComNumber", 1);
  p.BaudRate = ini.ReadInteger(Section, "Baud", 57600);
  p.EnableDTR = ini.ReadBool(Section, "DTR", true);
  // A number outside the enumeration falls back to the default: FlowControl 7 gives 1, the value
  // for a missing key.
  const auto enumValue = [&](const char* key, int def, int count) {
    const int v = ini.ReadInteger(Section, key, def);
    return v >= 0 && v < count ? v : def;
  };
  p.FlowControl = TFlowControl(enumValue("FlowControl", 1, 3));
  p.SetDataBits(ini.ReadInteger(Section, "DataBits", 8));
  p.Parity = TParity(enumValue("Parity", 0, 5));
  p.StopBits = TStopBits(enumValue("StopBits", 0, 3));
  p.ReadBufSize = ini.ReadInteger(Section, "InSize", 4096);
  p.WriteBufSize = ini.ReadInteger(Section, "OutSize", 4096);
  FLastRSSI = ini.ReadInteger(Section, "RSSI", 99);
  FLastChannelBER = ini.ReadInteger(Section, "CBER", 99);
}

void TGPRS_Modem::SaveSettings() {
  if (FSettingsPath.empty() || !FPort) return;
  platform::TMemIniFile ini(FSettingsPath);
  const TComPort& p = *FPort;
  ini.WriteBool(Section, "Enabled", FEnabled);
  // A value ends at its line: the line break that stands for an empty PIN
  // is not written into the file.
  std::string sim = ScrambleSIMPin(FSIMPin);
  if (sim == "\r\n") sim.clear();
  ini.WriteString(Section, "SIM", sim);
  ini.WriteInteger(Section, "ComNumber", p.Port);
  ini.WriteInteger(Section, "Baud", p.BaudRate);
  ini.WriteBool(Section, "DTR", p.EnableDTR);
  ini.WriteInteger(Section, "FlowControl", int(p.FlowControl));
  ini.WriteInteger(Section, "DataBits", p.DataBits());
  ini.WriteInteger(Section, "Parity", int(p.Parity));
  ini.WriteInteger(Section, "StopBits", int(p.StopBits));
  ini.WriteInteger(Section, "InSize", p.ReadBufSize);
  ini.WriteInteger(Section, "OutSize", p.WriteBufSize);
  ini.WriteInteger(Section, "RSSI", FLastRSSI);
  ini.WriteInteger(Section, "CBER", FLastChannelBER);
  // The writes above change the copy in memory; this call puts them into the file.
  ini.UpdateFile();
}

void TGPRS_Modem::SendSMS(const std::string& number, const std::string& text) {
  // Checked before any state changes, so a refused number does not disturb a message under way.
  if (!ValidNumber(number)) throw platform::Exception("The telephone number holds characters that are not dialled");
  FNumber = number;
  FText = CleanText(text);
  FStep = stReset;
  FLastResponse.clear();
  FPending.clear();
  FFailReason.clear();
  FSentSeen = false;
  FPinReady = false;
  FPinNeeded = false;
  FFinished = false;
  // Registered before the first command, so that a PIN repeated in an answer is masked when a
  // failure is logged.
  if (!FSIMPin.empty()) RegisterLogSecret(FSIMPin);
  // Comes last: Open calls PortOpened, which sends the first command within this call, so the
  // state must be ready. An exception from Open reaches the caller; later failures arrive through
  // OnError.
  FPort->Open();
}

void TGPRS_Modem::Write(const std::string& text, uint32_t timeoutMs) {
  // Off and on again restarts the full interval. The timer is armed before the write, and a failed
  // write ends in Fail, which switches it off.
  FAnswerTimer.SetEnabled(false);
  FAnswerTimer.SetInterval(timeoutMs);
  FAnswerTimer.SetEnabled(true);
  FPort->WriteString(text);
}

void TGPRS_Modem::PortOpened() {
  try {
    Write("AT&F\r", AnswerTimeoutMs);
  } catch (const std::exception& e) {
    // Caught here so that Open still completes; the failure is reported through OnError.
    Fail(e.what());
  }
}

void TGPRS_Modem::PortTxEmpty() {
  // The answer time counts from when the output has gone out.
  if (FFinished || !FAnswerTimer.Enabled()) return;
  FAnswerTimer.SetEnabled(false);
  FAnswerTimer.SetEnabled(true);
}

void TGPRS_Modem::PortRxChar(int32_t count) {
  std::string chunk;
  // Read even when the message is finished, because input left in the port would wake the thread
  // again.
  FPort->ReadString(chunk, count);
  if (FFinished) return;
  FLastResponse += chunk;
  if (FLastResponse.size() > 4096) FLastResponse.erase(0, FLastResponse.size() - 4096);
  // Keeps an unfinished line until its rest arrives: "O" followed by "K\r" is judged as "OK".
  FPending += chunk;
  Evaluate();
}

void TGPRS_Modem::Advance(TStep next) {
  // Set before the write, so that the answer is judged by the new step.
  FStep = next;
  FLastResponse.clear();
  switch (next) {
    case stErrors: Write("AT+CMEE=1\r", AnswerTimeoutMs); break;
    case stPinQuery: Write("AT+CPIN?\r", AnswerTimeoutMs); break;
    case stPin: Write("AT+CPIN=\"" + FSIMPin + "\"\r", AnswerTimeoutMs); break;
    case stTextMode: Write("AT+CMGF=1\r", AnswerTimeoutMs); break;
    case stDestination: Write("AT+CMGS=\"" + FNumber + "\"\r", AnswerTimeoutMs); break;
    // 0x1A (Ctrl+Z) tells the modem that the text is complete. This step has its own time limit,
    // as the answer comes after the sending.
    case stText: Write(FText + "\x1A", SendTimeoutMs); break;
    default: break;
  }
}

void TGPRS_Modem::Evaluate() {
  try {
    while (!FFinished) {
      // The prompt "> " comes without a line break, so it has to be looked for before the search
      // for a complete line.
      if (FStep == stDestination && Trim(FPending).rfind('>', 0) == 0) {
        FPending.clear();
        Advance(stText);
        continue;
      }
      const size_t end = FPending.find_first_of("\r\n");
      if (end == std::string::npos) break;
      const std::string line = Upper(Trim(std::string_view(FPending).substr(0, end)));
      // Removes one line break character: "\r\nOK\r" gives two empty lines, which are skipped, and
      // then "OK".
      FPending.erase(0, end + 1);
      if (line.empty() || StartsWith(line, "AT")) continue;  // blank or an echoed command
      // Has to precede the checks below: a message reading "OK" or "ERROR" would otherwise be
      // taken for the modem's answer when echoed.
      if (FStep == stText && line == Upper(Trim(FText))) continue;  // the echoed text
      if (IsErrorLine(line)) {
        Fail(line);
        return;
      }
      const bool ok = line == "OK";
      switch (FStep) {
        case stReset:
          if (ok) Advance(stErrors);
          break;
        case stErrors:
          if (ok) Advance(stPinQuery);
          break;
        case stPinQuery:
          if (StartsWith(line, "+CPIN:")) {
            // Skips the 6 characters of "+CPIN:", so "+CPIN: READY" leaves "READY". The state is
            // only noted here; the next command waits for the closing "OK".
            const std::string state = Trim(line.substr(6));
            if (state == "READY") {
              FPinReady = true;
            } else if (state == "SIM PIN") {
              FPinNeeded = true;
            } else {
              Fail("the SIM asks for " + state);
              return;
            }
          } else if (ok) {
            if (FPinNeeded) {
              // Only a PIN that can be one is sent: a wrong one repeated locks the SIM.
              if (!ValidPin(FSIMPin)) {
                Fail("the SIM asks for its PIN and no valid PIN is set");
                return;
              }
              Advance(stPin);
            } else if (FPinReady) {
              Advance(stTextMode);
            } else {
              Fail("the modem did not report the SIM state");
              return;
            }
          }
          break;
        case stPin:
          if (ok) Advance(stTextMode);
          break;
        case stTextMode:
          if (ok) Advance(stDestination);
          break;
        case stDestination:
          if (ok) {
            Fail("the modem gave no prompt for the text");
            return;
          }
          break;
        case stText:
          // The confirmation precedes the final "OK", and both are needed for success.
          if (StartsWith(line, "+CMGS:")) {
            FSentSeen = true;
          } else if (ok) {
            if (!FSentSeen) {
              Fail("the modem did not confirm the message");
              return;
            }
            FStep = stDone;
            Finish(true);
          }
          break;
        default: break;
      }
    }
  } catch (const std::exception& e) {
    Fail(e.what());
  }
}

void TGPRS_Modem::Fail(const std::string& reason) {
  // The first result counts: a timeout or error after the end changes nothing.
  if (FFinished) return;
  FFailReason = reason.empty() ? "ERROR" : reason;
  DebugWrite("TGPRS_Modem: the message was not sent: " + FFailReason);
  Finish(false);
}

void TGPRS_Modem::Finish(bool sent) {
  // Ends the loop in Evaluate and makes later input and timeouts count for nothing.
  FFinished = true;
  FAnswerTimer.SetEnabled(false);
  // Posted rather than called, because this can run deep inside a port handler. The user's handler
  // runs after that has returned, so it may free the modem or send again.
  platform::PostMessage(FWindow, WM_SMSFinished, sent ? 1 : 0, 0);
}

}  // namespace quillon
