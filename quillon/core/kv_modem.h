// The Hayes modem connector of a communication instance: configuration with AT
// strings, tone or pulse dialling, answering after rings, the answering-machine
// override, and the hang-up with the escape sequence. Everything runs on the
// thread that loaded the library; waits keep its message loop running.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "platform/wintimer.h"
#include "quillon/core/kv_connector.h"

namespace quillon {

class TQuillon;

// The host's modem set-up record (little-endian, short strings as a length
// byte and the characters), read and written by offset.
class TModemSetupRecord {
 public:
  static constexpr size_t Size = 644;
  static constexpr size_t NameOffset = 0;                  // short string, 50
  static constexpr size_t ConnectWithoutDiallingOffset = 51;
  static constexpr size_t ToneDiallingOffset = 52;
  static constexpr size_t SerialPortOffset = 54;           // word
  static constexpr size_t SpeakerModeOffset = 56;
  static constexpr size_t SpeakerVolumeOffset = 57;
  static constexpr size_t VerbalResultCodesOffset = 58;
  static constexpr size_t ConfirmationFlagOffset = 79;
  static constexpr size_t NumericCodeOffset = 152;         // + 28 k, 32 bits
  static constexpr size_t WorkingAnswerOffset = 352;       // + 21 k, short string, 20
  static constexpr size_t InitStringOffset = 520;          // + 21 j, short string, 20
  static constexpr size_t ReturnToCommandModeOffset = 625;
  static constexpr size_t CommandTimeoutOffset = 628;      // ms
  static constexpr size_t BaudRateOffset = 632;
  static constexpr size_t RingsBeforeAnsweringOffset = 636;
  static constexpr size_t CharacterDelayOffset = 640;      // ms
  static constexpr int AnswerCount = 8;
  static constexpr int InitStringCount = 5;
  static constexpr size_t AnswerMaxLength = 20;
  // The answers, in order.
  enum TAnswer { aOK, aConnect, aRing, aNoCarrier, aError, aNoDialTone, aBusy, aNoAnswer };

  explicit TModemSetupRecord(uint8_t* data) : FData(data) {}
  uint8_t* Data() const { return FData; }
  // The values the host program fills in.
  void FillDefaults();

  static size_t AnswerTextOffset(int k);  // 131, 156, 184, … 324

  std::string ModemName() const { return ShortString(NameOffset, 50); }
  bool ConnectWithoutDialling() const { return FData[ConnectWithoutDiallingOffset] != 0; }
  bool ToneDialling() const { return FData[ToneDiallingOffset] != 0; }
  uint8_t SpeakerMode() const { return FData[SpeakerModeOffset]; }
  uint8_t SpeakerVolume() const { return FData[SpeakerVolumeOffset]; }
  bool VerbalResultCodes() const { return FData[VerbalResultCodesOffset] != 0; }
  std::string AnswerText(int k) const { return ShortString(AnswerTextOffset(k), AnswerMaxLength); }
  int32_t NumericCode(int k) const { return Int(NumericCodeOffset + 28 * size_t(k)); }
  std::string WorkingAnswer(int k) const { return ShortString(WorkingAnswerOffset + 21 * size_t(k), AnswerMaxLength); }
  std::string InitString(int j) const { return ShortString(InitStringOffset + 21 * size_t(j), 20); }
  bool ReturnToCommandMode() const { return FData[ReturnToCommandModeOffset] != 0; }
  int32_t CommandTimeout() const { return Int(CommandTimeoutOffset); }
  int32_t RingsBeforeAnswering() const { return Int(RingsBeforeAnsweringOffset); }
  int32_t CharacterDelay() const { return Int(CharacterDelayOffset); }

  void SetModemName(const std::string& v) { SetShortString(NameOffset, 50, v); }
  void SetFlag(size_t offset, bool v) { FData[offset] = v ? 1 : 0; }
  void SetByte(size_t offset, uint8_t v) { FData[offset] = v; }
  void SetAnswerText(int k, const std::string& v) { SetShortString(AnswerTextOffset(k), AnswerMaxLength, v); }
  void SetNumericCode(int k, int32_t v) { SetInt(NumericCodeOffset + 28 * size_t(k), v); }
  void SetWorkingAnswer(int k, const std::string& v) {
    SetShortString(WorkingAnswerOffset + 21 * size_t(k), AnswerMaxLength, v);
  }
  void SetInitString(int j, const std::string& v) { SetShortString(InitStringOffset + 21 * size_t(j), 20, v); }
  void SetInt(size_t offset, int32_t v);
  int32_t Int(size_t offset) const;
  std::string ShortString(size_t offset, size_t maxLength) const;
  void SetShortString(size_t offset, size_t maxLength, const std::string& v);

 private:
  uint8_t* FData;
};

// First in, first out list of AT command texts of at most 35 characters.
class TModemCommandList {
 public:
  static constexpr size_t MaxLength = 35;
  // A copy cut to 35 characters; an empty text is ignored.
  void AddATCommand(std::string_view text);
  void DelATCommand();
  void ClearATCommandList();
  bool IsEmpty() const { return FList.empty(); }
  size_t Count() const { return FList.size(); }
  const std::string& First() const { return FList.front(); }

 private:
  std::deque<std::string> FList;
};

// Takes the first complete line (ended by CR or LF) out of buffer, trimmed of
// blanks; empty lines are skipped. False when no complete non-empty line is
// left (an unfinished tail stays in the buffer).
bool TakeModemResultLine(std::string& buffer, std::string& line);
// Whether a result line is the answer: the same text (any case), or for a
// verbal answer the text followed by a blank or '/' ("CONNECT 9600/ARQ").
// An empty answer matches nothing.
bool ModemResultMatches(std::string_view line, std::string_view answer, bool verbal);

class TModemConnector : public TKvModemConnectorBase {
 public:
  static constexpr const char* NotAnswering = "MODEM NOT ANSWERING AT COMMAND";
  static constexpr int32_t DialTimeoutMs = 100000;
  // Bit 11 of the answering-machine word: a dial is taken as answered at once.
  static constexpr uint32_t OverrideAnsweredAtOnce = 1u << 11;

  // setup: the host's record (not owned); null gives the connector a record
  // of its own with the host program's default values.
  TModemConnector(TQuillon* instance, TKvManagerThread* comPort, uint8_t* setup);
  ~TModemConnector() override;

  bool ConfigureModem(bool alreadyConfigured) override;
  void SetAccountRecord(const TAccountRecord* record) override { FAccount = record; }
  // Dials the account's number (only in OffLine_1).
  bool Connect() override;
  // Hangs up: the escape sequence, then ATH.
  bool Disconnect() override;
  void GetATCommandsResult(int32_t size) override;
  std::string GetCurrentATCommandString() override;
  void Initialize(int level);

  // ---- for the instance and tests ----
  TModemSetupRecord Setup() const { return TModemSetupRecord(FSetup); }
  TModemCommandList& CommandList() { return FCommands; }
  const std::string& LatestAnswer() const { return FLatestAnswer; }
  int32_t RingCount() const { return FRingCount; }
  bool OverrideActive() const { return FOverrideActive; }
  bool SlowSending() const { return FSlowSending; }
  bool AlreadyConfigured() const { return FAlreadyConfigured; }
  uint32_t CharacterDelay() const { return FCharacterDelay; }
  uint32_t CommandTimeout() const { return FTimeOutTimer.Interval(); }
  // The phone number as it may follow ATDT/ATDP: dial characters (digits
  // * # + , W P T, any case) are kept, the blanks, '-', '.', '(' and ')' of a
  // written number are dropped; any other character refuses the number (false).
  static bool DialableNumber(std::string_view number, std::string& dialable);

 private:
  bool ConfigureModemWithATCommands(bool alreadyConfigured);
  void BootModemWithMinimum();
  void FillATCommandList();
  void UpdateModemAnswers();
  bool DialPhoneNumber();
  bool SendATCommandsToModem();
  bool SendAndProcessOneATCommandString(const std::string& text, int number);
  // One complete result line while waiting for data.
  void EvaluateResultLine(const std::string& line);
  void AnswerOK();
  // A final answer: its text becomes the latest answer, the wait ends.
  void FinalAnswer(const std::string& latest, int code);
  bool ModemAnswersByItself() const;
  bool PortOpen() const;
  void SendChar(char c);
  // The line is up: the instance waits for the panel, step Connected_1.
  void TakeTheLine();
  void StartCommandTimeout();
  void StopCommandTimeout();
  void Post(uint32_t message, intptr_t wParam, intptr_t lParam);
  void OnAnsweringMachineTimer();
  uint32_t OverrideSeconds() const;
  // Pumps the loading thread's messages while running() holds.
  template <class F>
  void PumpWhile(F running);

  TQuillon* FInstance;
  std::array<uint8_t, TModemSetupRecord::Size> FOwnSetup{};
  uint8_t* FSetup;
  const TAccountRecord* FAccount = nullptr;
  TModemCommandList FCommands;
  std::string FLatestAnswer;
  std::array<std::string, TModemSetupRecord::AnswerCount> FAnswers;
  bool FVerbal = true;
  int32_t FRingCount = 0;
  bool FOverrideActive = false;
  bool FSlowSending = false;
  bool FAlreadyConfigured = false;
  uint32_t FCharacterDelay = 0;
  bool FTimeOutRunning = false;
  platform::TTimer FTimeOutTimer;    // command time-out
  platform::TTimer FSlowMoTimer;     // delay between characters
  platform::TTimer FDelayTimer;      // 20 ms after each command
  platform::TTimer FDelayTimer2;     // 2000 ms (500 ms before a hang-up)
  platform::TTimer FAnsweringMachineTimer;
  platform::TTimer FWaitTimer;       // 1000 ms (8000 ms in the override)
  platform::TTimer FRingResetTimer;  // 10000 ms: the ring count starts again
  bool FInOverride = false;
  // Counts the dials; a wait that sees it change was interrupted by the
  // answering-machine override, which dialled again.
  uint32_t FDials = 0;
};

}  // namespace quillon
