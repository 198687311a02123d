#include "quillon/core/kv_modem.h"

#include <algorithm>
#include <cctype>

#include "platform/messages.h"
#include "platform/sysutils.h"
#include "quillon/core/comm_steps.h"
#include "quillon/core/kv_debug.h"
#include "quillon/core/kv_messages.h"
#include "quillon/core/quillon_instance.h"

namespace quillon {

namespace {

using S = TCommunicationSteps;

std::string Upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = char(std::toupper(uint8_t(c)));
  return out;
}

bool StartsWith(std::string_view text, std::string_view head) { return text.substr(0, head.size()) == head; }

std::string Trim(std::string_view text) {
  size_t b = 0, e = text.size();
  while (b < e && uint8_t(text[b]) <= ' ') ++b;
  while (e > b && uint8_t(text[e - 1]) <= ' ') --e;
  return std::string(text.substr(b, e - b));
}

constexpr size_t AnswerTextOffsets[TModemSetupRecord::AnswerCount] = {131, 156, 184, 212, 240, 268, 296, 324};

}  // namespace

// ---- set-up record ----

size_t TModemSetupRecord::AnswerTextOffset(int k) { return AnswerTextOffsets[size_t(k)]; }

int32_t TModemSetupRecord::Int(size_t offset) const {
  uint32_t v = 0;
  for (size_t i = 0; i < 4; ++i) v |= uint32_t(FData[offset + i]) << (8 * i);
  return int32_t(v);
}

void TModemSetupRecord::SetInt(size_t offset, int32_t value) {
  for (size_t i = 0; i < 4; ++i) FData[offset + i] = uint8_t(uint32_t(value) >> (8 * i));
}

std::string TModemSetupRecord::ShortString(size_t offset, size_t maxLength) const {
  const size_t n = std::min<size_t>(FData[offset], maxLength);
  return std::string(reinterpret_cast<const char*>(FData + offset + 1), n);
}

void TModemSetupRecord::SetShortString(size_t offset, size_t maxLength, const std::string& text) {
  const size_t n = std::min(text.size(), maxLength);
  FData[offset] = uint8_t(n);
  std::copy_n(text.data(), n, FData + offset + 1);
}

void TModemSetupRecord::FillDefaults() {
  std::fill_n(FData, Size, uint8_t(0));
  SetModemName("Modem");
  SetFlag(ToneDiallingOffset, true);
  SetByte(SpeakerModeOffset, 1);
  SetByte(SpeakerVolumeOffset, 1);
  SetFlag(VerbalResultCodesOffset, true);
  static const char* const answers[AnswerCount] = {"OK",    "CONNECT",      "RING", "NO CARRIER",
                                                   "ERROR", "NO DIAL TONE", "BUSY", "NO ANSWER"};
  for (int k = 0; k < AnswerCount; ++k) {
    SetAnswerText(k, answers[k]);
    SetWorkingAnswer(k, answers[k]);
  }
  static const char* const init[InitStringCount] = {"&F0 &H0 &I0 &K0 &N1", "E0 Q0 X0", "S7=120 S9=1 S12=2",
                                                    "S10=255", "&C0 &D2"};
  for (int j = 0; j < InitStringCount; ++j) SetInitString(j, init[j]);
  SetFlag(ReturnToCommandModeOffset, true);
  SetInt(CommandTimeoutOffset, 6000);
  SetInt(BaudRateOffset, 57600);
}

// ---- command list ----

void TModemCommandList::AddATCommand(std::string_view text) {
  if (text.empty()) return;
  FList.emplace_back(text.substr(0, MaxLength));
}

void TModemCommandList::DelATCommand() {
  try {
    if (!FList.empty()) FList.pop_front();
  } catch (const std::exception& e) {
    DebugWrite(std::string("TModemCommandList.DelATCommand: ") + e.what());
  }
}

void TModemCommandList::ClearATCommandList() {
  try {
    FList.clear();
  } catch (const std::exception& e) {
    DebugWrite(std::string("TModemCommandList.ClearATCommandList: ") + e.what());
  }
}

// ---- result lines ----

bool TakeModemResultLine(std::string& buffer, std::string& line) {
  for (;;) {
    const size_t end = buffer.find_first_of("\r\n");
    if (end == std::string::npos) return false;
    line = Trim(std::string_view(buffer).substr(0, end));
    buffer.erase(0, end + 1);
    if (!line.empty()) return true;
  }
}

bool ModemResultMatches(std::string_view line, std::string_view answer, bool verbal) {
  const std::string a = Upper(Trim(answer));
  if (a.empty()) return false;
  const std::string l = Upper(line);
  if (l == a) return true;
  return verbal && l.size() > a.size() && StartsWith(l, a) && (l[a.size()] == ' ' || l[a.size()] == '/');
}

// ---- connector ----

TModemConnector::TModemConnector(TQuillon* instance, TKvManagerThread* comPort, uint8_t* setup)
    : TKvModemConnectorBase(instance, comPort), FInstance(instance), FSetup(setup) {
  if (FSetup == nullptr) {
    FSetup = FOwnSetup.data();
    Setup().FillDefaults();
  }
  for (platform::TTimer* t : {&FTimeOutTimer, &FSlowMoTimer, &FDelayTimer, &FDelayTimer2, &FAnsweringMachineTimer,
                              &FWaitTimer, &FRingResetTimer})
    t->SetEnabled(false);
  FAlreadyConfigured = false;
  FOverrideActive = false;
  Initialize(0);
  FSlowSending = false;
}

TModemConnector::~TModemConnector() {
  try {
    for (platform::TTimer* t : {&FTimeOutTimer, &FSlowMoTimer, &FDelayTimer, &FDelayTimer2,
                                &FAnsweringMachineTimer, &FWaitTimer, &FRingResetTimer}) {
      t->SetEnabled(false);
      t->OnTimer = nullptr;
    }
  } catch (const std::exception&) {
    DebugWrite("TModemConnector.Destroy: Error Freeing Timers");
  }
  FCommands.ClearATCommandList();
}

template <class F>
void TModemConnector::PumpWhile(F running) {
  while (running()) {
    platform::ProcessMessages();
    if (!running()) break;
    platform::MsgWaitForMultipleObjects(0, nullptr, false, 20, platform::QS_ALLINPUT);
  }
}

void TModemConnector::Initialize(int level) {
  const int32_t timeout = Setup().CommandTimeout();
  FTimeOutTimer.SetInterval(uint32_t(std::max<int32_t>(timeout, 1)));
  if (level == 0) {
    FTimeOutTimer.SetEnabled(false);
    FTimeOutRunning = false;
    FSlowMoTimer.SetEnabled(false);
    FTimeOutTimer.OnTimer = [this](platform::TTimer*) {
      StopCommandTimeout();
      FAlreadyConfigured = false;
    };
    FSlowMoTimer.OnTimer = [this](platform::TTimer* t) { t->SetEnabled(false); };
    FLatestAnswer.clear();
  } else {
    FSlowSending = false;
  }
  const auto stopSelf = [](platform::TTimer* t) { t->SetEnabled(false); };
  FDelayTimer.SetEnabled(false);
  FDelayTimer.SetInterval(20);
  FDelayTimer.OnTimer = stopSelf;
  FDelayTimer2.SetEnabled(false);
  FDelayTimer2.SetInterval(2000);
  FDelayTimer2.OnTimer = stopSelf;
  FAnsweringMachineTimer.SetEnabled(false);
  FAnsweringMachineTimer.SetInterval(1);
  FAnsweringMachineTimer.OnTimer = [this](platform::TTimer*) { OnAnsweringMachineTimer(); };
  FWaitTimer.SetEnabled(false);
  FWaitTimer.SetInterval(1000);
  FWaitTimer.OnTimer = stopSelf;
  FRingResetTimer.SetEnabled(false);
  FRingResetTimer.SetInterval(10000);
  FRingResetTimer.OnTimer = [this](platform::TTimer* t) {
    t->SetEnabled(false);
    FRingCount = 0;
  };
  ModemAnswerString.clear();
  WaitingForData = false;
  SetCommunicationStep(S::OffLine_1);
  FCommands.ClearATCommandList();
  FRingCount = 0;
}

bool TModemConnector::PortOpen() const { return ComPort() != nullptr && ComPort()->Active(); }

void TModemConnector::SendChar(char c) {
  const auto b = uint8_t(c);
  ComPort()->SendBytes(&b, 1, 2000);
}

void TModemConnector::StartCommandTimeout() {
  FTimeOutTimer.SetEnabled(false);
  FTimeOutTimer.SetEnabled(true);
  FTimeOutRunning = true;
}

void TModemConnector::StopCommandTimeout() {
  FTimeOutTimer.SetEnabled(false);
  FTimeOutRunning = false;
}

void TModemConnector::Post(uint32_t message, intptr_t wParam, intptr_t lParam) {
  if (FInstance) FInstance->PostOwnerMessage(platform::UINT(message), platform::WPARAM(wParam), platform::LPARAM(lParam));
}

uint32_t TModemConnector::OverrideSeconds() const { return FAccount ? FAccount->AnsweringMachineWord() & 0x3FF : 0; }

bool TModemConnector::DialableNumber(std::string_view number, std::string& dialable) {
  dialable.clear();
  for (char c : number) {
    const char u = char(std::toupper(uint8_t(c)));
    if ((u >= '0' && u <= '9') || u == '*' || u == '#' || u == '+' || u == ',' || u == 'W' || u == 'P' || u == 'T') {
      dialable += c;
    } else if (c != ' ' && c != '-' && c != '.' && c != '(' && c != ')') {
      dialable.clear();
      return false;
    }
  }
  return true;
}

bool TModemConnector::ConfigureModem(bool alreadyConfigured) {
  if (CommunicationStep() != S::OffLine_1) return false;
  bool result = false;
  try {
    Initialize(0);
    result = ConfigureModemWithATCommands(alreadyConfigured);
  } catch (const std::exception& e) {
    DebugException(std::string("TModemConnector.ConfigureModem: ") + e.what(), FInstance ? FInstance->Number() : 0);
    result = false;
  }
  SetCommunicationStep(S::OffLine_1);
  return result;
}

bool TModemConnector::ConfigureModemWithATCommands(bool alreadyConfigured) {
  const TModemSetupRecord setup = Setup();
  FCharacterDelay = uint32_t(std::max<int32_t>(setup.CharacterDelay(), 0));
  if (Upper(setup.ModemName()).substr(0, 3) == "DSC") {
    FCharacterDelay = 100;
    FSlowSending = true;
  } else {
    FSlowSending = FCharacterDelay != 0;
  }
  FSlowMoTimer.SetInterval(FCharacterDelay != 0 ? FCharacterDelay : 100);
  FCommands.ClearATCommandList();
  UpdateModemAnswers();
  SetCommunicationStep(S::ModemConfiguration_1);
  if (alreadyConfigured) {
    FAlreadyConfigured = true;
    return true;
  }
  WaitWithMessages(432);
  BootModemWithMinimum();
  WaitWithMessages(432);
  FillATCommandList();
  const bool ok = SendATCommandsToModem();
  if (ok) FAlreadyConfigured = true;
  return ok;
}

void TModemConnector::BootModemWithMinimum() {
  if (!PortOpen()) return;
  for (char c : std::string("ATE0Q0V1\r")) {
    SendChar(c);
    if (FSlowSending && FCharacterDelay != 0) {
      FSlowMoTimer.SetEnabled(true);
      PumpWhile([&] { return FSlowMoTimer.Enabled(); });
    }
  }
}

void TModemConnector::FillATCommandList() {
  const TModemSetupRecord setup = Setup();
  for (int j = 0; j < TModemSetupRecord::InitStringCount; ++j) FCommands.AddATCommand(setup.InitString(j));
  if (setup.SpeakerVolume() <= 3) FCommands.AddATCommand("L" + std::to_string(setup.SpeakerVolume()));
  if (setup.SpeakerMode() <= 3) FCommands.AddATCommand("M" + std::to_string(setup.SpeakerMode()));
}

void TModemConnector::UpdateModemAnswers() {
  TModemSetupRecord setup = Setup();
  FVerbal = setup.VerbalResultCodes();
  for (int k = 0; k < TModemSetupRecord::AnswerCount; ++k) {
    const std::string text = FVerbal ? setup.AnswerText(k).substr(0, 20) : std::to_string(setup.NumericCode(k));
    setup.SetWorkingAnswer(k, text);
    FAnswers[size_t(k)] = Upper(Trim(text));
  }
}

bool TModemConnector::Connect() {
  if (CommunicationStep() != S::OffLine_1) return false;
  ++FDials;
  try {
    Initialize(0);
    UpdateModemAnswers();
    return DialPhoneNumber();
  } catch (const std::exception& e) {
    DebugException(std::string("TModemConnector.Connect: ") + e.what(), FInstance ? FInstance->Number() : 0);
    return false;
  }
}

bool TModemConnector::DialPhoneNumber() {
  const TModemSetupRecord setup = Setup();
  FCommands.ClearATCommandList();
  const std::string suffix = setup.ReturnToCommandMode() ? ";" : "R";
  if (setup.ConnectWithoutDialling()) {
    FCommands.AddATCommand("H1");
  } else {
    std::string number;
    if (!DialableNumber(FAccount ? FAccount->PhoneNumber() : std::string(), number) || number.empty()) {
      DebugWrite("TModemConnector.DialPhoneNumber: the telephone number holds characters that are not dialled");
      Post(WM_Quillon_Msg, 112, 0);
      return false;
    }
    FCommands.AddATCommand(std::string(setup.ToneDialling() ? "DT" : "DP") + number.substr(0, 34) + suffix);
  }
  if (setup.ReturnToCommandMode() || setup.ConnectWithoutDialling()) FCommands.AddATCommand("A");
  FTimeOutTimer.SetInterval(DialTimeoutMs);
  SetCommunicationStep(S::Dialing_1);
  return SendATCommandsToModem();
}

bool TModemConnector::SendATCommandsToModem() {
  if (!PortOpen()) return false;
  bool ok = true;
  int number = 0;
  while (ok && !FCommands.IsEmpty()) {
    const std::string command = FCommands.First();
    if (!command.empty() && std::toupper(uint8_t(command[0])) == 'D') number = 10;
    if (!command.empty() && std::toupper(uint8_t(command[0])) == 'A') number = 11;
    const std::string text = command == "+++" ? command : ("AT" + command + "\r").substr(0, 38);
    ok = SendAndProcessOneATCommandString(text, number);
    ++number;
    FCommands.DelATCommand();
  }
  FCommands.ClearATCommandList();
  return ok;
}

void TModemConnector::TakeTheLine() {
  SetWaitingForPanelBytes(true);
  SetCommunicationStep(S::Connected_1);
  SetConnected(true);
  if (FInstance) FInstance->OnModemConnected();
}

bool TModemConnector::SendAndProcessOneATCommandString(const std::string& text, int number) {
  const uint32_t dials = FDials;
  WaitingForData = true;
  const bool escape = text == "+++";
  const std::string up = Upper(text);
  if (escape) {
    FSlowSending = true;
    WaitWithMessages(216);
    SetCommunicationStep(S::HangingUpLevel2_1);
  } else if (StartsWith(up, "ATH") || StartsWith(up, "ATA") || StartsWith(up, "ATD")) {
    FSlowSending = true;
  }
  bool heldCR = false;
  for (char c : text) {
    if (c == '\r') {
      heldCR = true;
      continue;
    }
    if (FSlowSending && FCharacterDelay != 0) {
      FSlowMoTimer.SetEnabled(true);
      PumpWhile([&] { return FSlowMoTimer.Enabled() && CommunicationStep() != S::HangingUpLevel1_1; });
    }
    if (PortOpen()) SendChar(c);
  }
  if (!escape && !StartsWith(up, "ATH")) Post(WM_Quillon_ModemInitMsg, number, 0);
  if (escape && FInstance) FInstance->CanReadInputBuffer = true;
  FLatestAnswer = NotAnswering;
  ModemAnswerString.clear();
  if (CommunicationStep() != S::HangingUpLevel1_1) StartCommandTimeout();

  const bool dial = StartsWith(up, "ATD");
  const auto sendCR = [&] {
    if (heldCR && PortOpen()) SendChar('\r');
    heldCR = false;
  };
  const auto waiting = [&] {
    const S step = CommunicationStep();
    return FTimeOutRunning && step != S::WaitingForCall_1 && step != S::WaitingForCallBack_1;
  };
  while (waiting()) {
    sendCR();
    if (dial && !Setup().ReturnToCommandMode() && FAccount &&
        (FAccount->AnsweringMachineWord() & OverrideAnsweredAtOnce) && OverrideSeconds() != 0 && !FOverrideActive) {
      FLatestAnswer = "OK";
      break;
    }
    platform::ProcessMessages();
    if (!waiting()) break;
    platform::MsgWaitForMultipleObjects(0, nullptr, false, 20, platform::QS_ALLINPUT);
  }
  sendCR();
  StopCommandTimeout();

  bool result = false;
  const int32_t no = FInstance ? FInstance->Number() : 0;
  switch (CommunicationStep()) {
    case S::HangingUpLevel2_1: result = FLatestAnswer == "OK"; break;
    case S::ModemConfiguration_1:
      result = FLatestAnswer == "OK";
      if (FLatestAnswer == "ERROR") {
        DebugWriteNo("TModemConnector: the modem refused " + text.substr(0, text.size() - 1), no);
        Post(WM_Quillon_Msg, 108, 0);
      } else if (!result) {
        Post(WM_Quillon_Msg, 109, 0);
      }
      break;
    case S::Dialing_1:
      if (dial || StartsWith(up, "ATH1")) {
        if (FLatestAnswer == "OK") {
          result = true;
          if (OverrideSeconds() != 0 && !FOverrideActive) {
            FOverrideActive = true;
            FAnsweringMachineTimer.SetEnabled(false);
            FAnsweringMachineTimer.SetInterval(OverrideSeconds() * 1000);
            FAnsweringMachineTimer.SetEnabled(true);
          }
        } else if (FLatestAnswer == "CONNECT") {
          TakeTheLine();
          result = true;
        } else {
          const int code = FLatestAnswer == "NO DIAL TONE" ? 110 : FLatestAnswer == "BUSY" ? 111 : 112;
          Disconnect();
          Post(WM_Quillon_Msg, code, 0);
        }
      } else if (FLatestAnswer == "CONNECT") {
        TakeTheLine();
        result = true;
      } else {
        Disconnect();
        Post(WM_Quillon_Msg, 112, 0);
      }
      break;
    case S::WaitingForCall_1:
    case S::WaitingForCallBack_1:
      if (FLatestAnswer == "CONNECT") {
        TakeTheLine();
        result = true;
      }
      break;
    default: break;
  }
  FDelayTimer.SetEnabled(true);
  PumpWhile([&] { return FDelayTimer.Enabled(); });
  if (CommunicationStep() == S::HangingUpLevel1_1) result = false;
  if (escape) result = true;
  // The override hung up and dialled again meanwhile: the session is what
  // that dial made of it.
  if (dials != FDials) {
    result = Connected() && CommunicationStep() == S::Connected_1;
    DebugWriteNo(std::string("TModemConnector: the answering-machine override dialled again, ") +
                     (result ? "connected" : "not connected"),
                 FInstance ? FInstance->Number() : 0);
  }
  return result;
}

bool TModemConnector::ModemAnswersByItself() const {
  const TModemSetupRecord setup = Setup();
  for (int j = 0; j < TModemSetupRecord::InitStringCount; ++j) {
    const std::string init = Upper(setup.InitString(j));
    const size_t at = init.find("S0=");
    if (at == std::string::npos) continue;
    return at + 3 < init.size() && init[at + 3] >= '1' && init[at + 3] <= '9';
  }
  return false;
}

void TModemConnector::AnswerOK() {
  FLatestAnswer = "OK";
  StopCommandTimeout();
  WaitingForData = false;
  Post(WM_Quillon_ModemInitMsg, 100, 0);
}

void TModemConnector::FinalAnswer(const std::string& latest, int code) {
  FLatestAnswer = latest;
  Post(WM_Quillon_ModemInitMsg, 100, code);
  StopCommandTimeout();
  WaitingForData = false;
}

void TModemConnector::GetATCommandsResult(int32_t) {
  std::string line;
  // Whole result lines only: a partial line waits for the rest, and a line
  // once judged is gone from the buffer.
  while (WaitingForData && TakeModemResultLine(ModemAnswerString, line)) EvaluateResultLine(line);
  // A full buffer without a line end is no answer: it would keep the next one out.
  if (WaitingForData && ModemAnswerString.size() >= 255) ModemAnswerString.clear();
}

void TModemConnector::EvaluateResultLine(const std::string& line) {
  using R = TModemSetupRecord;
  const auto is = [&](int k) { return ModemResultMatches(line, FAnswers[size_t(k)], FVerbal); };
  const S step = CommunicationStep();
  if (is(R::aOK)) {
    AnswerOK();
  } else if (is(R::aError)) {
    FOverrideActive = false;
    FinalAnswer("ERROR", 4);
  } else if (is(R::aConnect)) {
    if (Setup().ReturnToCommandMode()) FOverrideActive = false;
    FinalAnswer("CONNECT", 1);
    if (step == S::WaitingForCall_1 || step == S::WaitingForCallBack_1) TakeTheLine();
  } else if (is(R::aRing)) {
    if (ModemAnswersByItself()) {
      FRingCount = 0;
      FLatestAnswer = "RING";
      return;
    }
    ++FRingCount;
    FRingResetTimer.SetEnabled(false);
    FRingResetTimer.SetEnabled(true);
    Post(WM_Quillon_ModemInitMsg, 100, 2);
    if (step == S::WaitingForCallBack_1) FRingCount = 8;
    if (step == S::WaitingForCall_1) Post(WM_Quillon_Msg, 116, 0);
    if (FRingCount >= Setup().RingsBeforeAnswering()) {
      FRingCount = 0;
      ModemAnswerString.clear();
      FLatestAnswer = "RING";
      WaitingForData = false;
      FSlowSending = true;
      FCommands.AddATCommand("A");
      FTimeOutTimer.SetInterval(DialTimeoutMs);
      if (FInstance) {
        FInstance->IncomingCall = true;
        // Answered from inside the input handler: the modem's next answer
        // must not be dropped while it runs.
        FInstance->CanReadInputBuffer = true;
      }
      SendATCommandsToModem();
    }
  } else if (is(R::aNoCarrier)) {
    // The end of the first call of an answering-machine override is expected.
    if (FOverrideActive) {
      AnswerOK();
    } else {
      FinalAnswer("NO CARRIER", 3);
    }
  } else if (is(R::aNoDialTone)) {
    FOverrideActive = false;
    FinalAnswer("NO DIAL TONE", 5);
  } else if (is(R::aBusy)) {
    FOverrideActive = false;
    FinalAnswer("BUSY", 6);
  } else if (is(R::aNoAnswer)) {
    FOverrideActive = false;
    FinalAnswer("NO ANSWER", 7);
  }
}

std::string TModemConnector::GetCurrentATCommandString() {
  if (uint8_t(CommunicationStep()) <= uint8_t(S::Dialing_1) && !FCommands.IsEmpty()) return FCommands.First();
  return {};
}

bool TModemConnector::Disconnect() {
  if (!FInstance || !FInstance->Params() || FInstance->Params()->ConnectType != TKvConnectType::ctModem ||
      !PortOpen())
    return true;
  try {
    SetCommunicationStep(S::HangingUpLevel1_1);
    FLatestAnswer = "CANCELLED";
    StopCommandTimeout();
    FSlowMoTimer.SetEnabled(false);
    FDelayTimer2.SetInterval(500);
    FDelayTimer2.SetEnabled(true);
    PumpWhile([&] { return FDelayTimer2.Enabled(); });
    FDelayTimer2.SetInterval(2000);
    FCommands.ClearATCommandList();
    FCommands.AddATCommand("+++");
    FCommands.AddATCommand("H");
    FTimeOutTimer.SetInterval(uint32_t(std::max<int32_t>(Setup().CommandTimeout(), 1)));
    FSlowSending = false;
    SendATCommandsToModem();
    SetConnected(false);
    SetCommunicationStep(S::OffLine_1);
    Initialize(1);
  } catch (const std::exception& e) {
    DebugException(std::string("TModemConnector.Disconnect: ") + e.what(), FInstance->Number());
    FInstance->EXChannelClose();
  }
  return true;
}

void TModemConnector::OnAnsweringMachineTimer() {
  FAnsweringMachineTimer.SetEnabled(false);
  FAnsweringMachineTimer.SetInterval(2);
  if (FInOverride) return;
  FInOverride = true;
  try {
    Disconnect();
    FWaitTimer.SetInterval(8000);
    FWaitTimer.SetEnabled(true);
    PumpWhile([&] { return FWaitTimer.Enabled(); });
    FWaitTimer.SetInterval(1000);
    if (FOverrideActive && FInstance && FInstance->ConfigureModem(FAlreadyConfigured)) Connect();
  } catch (const std::exception& e) {
    DebugException(std::string("TModemConnector.AnsweringMachineTimer: ") + e.what(),
                   FInstance ? FInstance->Number() : 0);
  }
  FInOverride = false;
}

}  // namespace quillon
