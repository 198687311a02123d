#include "netmoor/core/channel_modem.h"

#include <algorithm>
#include <cctype>
#include <memory>

#include "netmoor/core/debug_log.h"
#include "netmoor/core/result_codes.h"
#include "platform/clock.h"
#include "platform/hresult.h"

namespace netmoor {

namespace {

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

std::string Shown(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '\r')
      out += "<cr>";
    else if (c == '\n')
      out += "<lf>";
    else
      out += c;
  }
  return out;
}

std::string TextOf(platform::TStream* stream) {
  auto* m = dynamic_cast<platform::TMemoryStream*>(stream);
  if (!m || m->Size() == 0) return {};
  return std::string(reinterpret_cast<const char*>(m->Memory()), static_cast<size_t>(m->Size()));
}

constexpr uint32_t kFail = static_cast<uint32_t>(platform::E_FAIL);

}  // namespace

uint32_t ClassifyGPRSAnswer(const std::string& text) {
  struct TRule {
    const char* a;
    const char* b;
    uint32_t code;
  };
  static const TRule kRules[] = {
      {"OK", "+CPIN: READY", 0x05000400u},          {"+CMS ERROR: 105", nullptr, 0x85000303u},
      {"+CMS ERROR: 300", nullptr, 0x85000304u},    {"+CMS ERROR: 301", nullptr, 0x85000305u},
      {"+CMS ERROR: 305", nullptr, 0x85000306u},    {"+CMS ERROR: 310", "+CME ERROR: 10", 0x85000307u},
      {"+CMS ERROR: 311", "+CME ERROR: 11", 0x05000304u}, {"+CMS ERROR: 312", "+CME ERROR: 5", 0x8500030Bu},
      {"+CMS ERROR: 313", "+CME ERROR: 13", 0x85000308u}, {"+CMS ERROR: 314", "+CME ERROR: 14", 0x85000309u},
      {"+CMS ERROR: 315", "+CME ERROR: 15", 0x8500030Au}, {"+CMS ERROR: 320", "+CME ERROR: 23", 0x8500030Cu},
      {"+CMS ERROR: 321", "+CME ERROR: 21", 0x8500030Du}, {"+CMS ERROR: 322", "+CME ERROR: 20", 0x8500030Eu},
      {"+CMS ERROR: 330", nullptr, 0x8500030Fu},    {"+CMS ERROR: 331", "+CME ERROR: 30", 0x85000310u},
      {"+CMS ERROR: 332", "+CME ERROR: 31", 0x85000311u}, {"+CMS ERROR: 500", nullptr, 0x85000312u},
      {"+CME ERROR: 16", nullptr, 0x85000314u},     {"+CSQ:", nullptr, 0x05000305u},
      {"+CPIN: SIM PIN", nullptr, 0x05000304u},
  };
  const std::string up = Upper(text);
  for (const auto& r : kRules)
    if (up.find(r.a) != std::string::npos || (r.b && up.find(r.b) != std::string::npos)) return r.code;
  return 0x85000316u;
}

TKvChannelModem::TKvChannelModem() : TKvChannelSerial("TKvChannelModem") {
  NoWriteChaining = true;
  ModemMode = true;
}

void TKvChannelModem::QueueText(const std::string& text) {
  auto s = std::make_unique<TKvChannelStream>();
  if (!text.empty()) s->WriteBuffer(text.data(), static_cast<int32_t>(text.size()));
  s->SetPosition(0);
  FQueueStreamTX.Push(std::move(s));
}

int32_t TKvChannelModem::Configure(const TKvChannel_ModemConfigureMessage* message) {
  DebugLog(kChannelTrace, "TKvChannelModem.Configure");
  if (!message) return static_cast<int32_t>(platform::E_INVALIDARG);
  const std::string text = message->ConfigurationString();
  if (!text.empty() && text[0] == '<') {
    DebugLogFmt(kChannelTrace, "TKvChannelModem.ConfigureModem: %s (Not Sent)", text);
    return static_cast<int32_t>(platform::E_FAIL);
  }
  DebugLogFmt(kChannelTrace, "TKvChannelModem.ConfigureModem QueueTX.Push: %s", text);
  QueueText(text + "\r");
  return 0;
}

int32_t TKvChannelModem::Dial(const TKvChannel_ModemDialMessage* message) {
  if (!message) return static_cast<int32_t>(platform::E_INVALIDARG);
  const std::string number = message->PanelPhoneNumber();
  DebugLogFmt(kChannelTrace, "TKvChannelModem.Dial(%s).Enter", number);
  std::string text;
  if (DialingCondition == 1) {
    text = number + "\r";
  } else if (number == "ATA") {
    text = "ATA\r";
  } else {
    text = "ATD";
    text += message->ModemDialingMethod() == 0 ? "T" : "P";
    text += number;
    if (message->ModemDialingStep() == 1)
      text += ";";
    else if (message->ModemReverseCommand() == 1)
      text += "R";
    else
      text += ";";
    text += "\r";
    RingCount = 0;
  }
  QueueText(text);
  DebugLogFmt(kChannelTrace, "TKvChannelModem.Dial(%s).Leave", number);
  return 0;
}

int32_t TKvChannelModem::WaitForCall(const TKvChannel_ModemWaitForCallMessage* message) {
  DebugLog(kChannelTrace, "TKvChannelModem.WaitForCall");
  if (!message) return static_cast<int32_t>(platform::E_INVALIDARG);
  NbRingsToAnswer = message->NbRingsToAnswer();
  ModemStatus = msWaitForCall;
  return 0;
}

int32_t TKvChannelModem::SetCommandMode(const TKvChannel_ModemSetCommandModeMessage* message) {
  if (!message) return static_cast<int32_t>(platform::E_INVALIDARG);
  const std::string text = message->ConfigurationString();
  DebugLogFmt(kChannelTrace, "TKvChannelModem.SetCommandMode, CMD: <%s>", text);
  if (text == "+++") {
    ModemStatus = msEscaping;
    FDropDTRTimer->Start(5000);
    DebugLog(kChannelTrace, "TKvChannelModem.SetCommandMode, DropDTRTimer Started");
  }
  QueueText(text);
  return 0;
}

int32_t TKvChannelModem::Hangup(const TKvChannel_ModemHangupMessage* message) {
  DebugLog(kChannelTrace, "TKvChannelModem.Hangup");
  if (!message) return static_cast<int32_t>(platform::E_INVALIDARG);
  const std::string text = message->ConfigurationString();
  DebugLogFmt(kChannelTrace, "TKvChannelModem.Hangup QueueTX.Push: CMD: <%s>", text);
  QueueText(text + "\r");
  return 0;
}

uint8_t TKvChannelModem::ClassifyCommand(const std::string& text) const {
  const std::string up = Upper(text);
  if (StartsWith(up, "ATD") || StartsWith(up, "ATA") || (StartsWith(up, "ATH1") && DialingCondition == 1))
    return msDialing;
  if (StartsWith(up, "ATH")) return msHangingUp;
  if (StartsWith(up, "AT")) return GPRSMode && ModemStatus == msConnected ? msConnected : msCommand;
  if (up.find("+++") != std::string::npos) return msHangingUp;
  return ModemStatus;
}

void TKvChannelModem::SetFilter(TKvChannelFilter* filter) { TKvChannelSerial::SetFilter(filter); }

bool TKvChannelModem::BeforeExecuteWrite(platform::TStream* stream) {
  TKvChannelSerial::BeforeExecuteWrite(stream);
  DebugLog(kChannelTrace, "TKvChannelModem.BeforeExecuteWrite.Enter");
  if (ModemStatus == msConnected && FFilter) FFilter->ResetFilter();
  fModemAnswerString.clear();
  const std::string text = TextOf(stream);
  ModemStatus = ClassifyCommand(text);
  if (ModemStatus != msConnected)
    DebugLogFmt(kChannelTrace, "TKvChannelModem.BeforeExecuteWrite: Stream.Size: %d, Data: \"%s\"",
                static_cast<int32_t>(text.size()), Shown(text));
  if (GPRSMode) DebugLogFmt(kChannelTrace, "TKvChannelModem.BeforeExecuteWrite %s", text);
  DebugLog(kChannelTrace, "TKvChannelModem.BeforeExecuteWrite.Leave");
  return true;
}

bool TKvChannelModem::ExecuteWrite(bool force) {
  if (FFilter) FFilter->ResetFilter();
  const uint8_t status = ModemStatus;
  bool r;
  if (status != msEscaping && status != msConnected && ATCharacterDelay > 0)
    r = ExecuteWriteUsingInterByteDelay();
  else if (status == msEscaping && IsConnected() && FQueueStreamTX.Count() > 0) {
    // The modem takes "+++" only with a second of silence on each side.
    FTerminateEvent.WaitFor(1000);
    r = TKvChannelSerial::ExecuteWrite(force);
    FTerminateEvent.WaitFor(1000);
  } else
    r = TKvChannelSerial::ExecuteWrite(force);
  // Escaping ends once the escape has gone out, not when nothing could be written.
  if (r && ModemStatus == msEscaping) ModemStatus = msHangingUp;
  return r;
}

bool TKvChannelModem::ExecuteWriteUsingInterByteDelay() {
  DebugLog(kChannelTrace, "TKvChannelModem.ExecuteWriteUsingInterByteDelay.Enter");
  if (!IsConnected() || Reading || FQueueStreamTX.Count() == 0) return false;
  FWriteDoneEvent.Reset();
  std::unique_ptr<platform::TMemoryStream> stream(FQueueStreamTX.Pop());
  bool all = false;
  if (stream) {
    const TKvRedactDumps redact(IsRedactedPacket(stream.get()));
    DebugLogStream(kChannelDump, stream.get(), "TKvChannelModem.ExecuteWriteUsingInterByteDelay, Packet");
    BeforeExecuteWrite(stream.get());
    const auto size = static_cast<int32_t>(stream->Size());
    const uint8_t* p = stream->Memory();
    int32_t written = 0;
    if ((size == 3 || size == 4) && std::equal(p, p + 3, "+++")) {
      // A second of silence on each side of the escape.
      FTerminateEvent.WaitFor(1000);
      written = FWrapper->Write(p, size, true, 1000);
      FTerminateEvent.WaitFor(1000);
    } else {
      for (int32_t i = 0; i < size && !IsTerminated(); ++i) {
        if (FWrapper->Write(p + i, 1, true, 250) != 1) break;
        ++written;
        platform::Sleep(ATCharacterDelay);
      }
    }
    AfterExecuteWrite(stream.get(), 0);
    if (OnTransmit) OnTransmit(*this, size);
    all = written == size;
  }
  FWriteDoneEvent.Set();
  DebugLog(kChannelTrace, "TKvChannelModem.ExecuteWriteUsingInterByteDelay");
  return all;
}

bool TKvChannelModem::ExecuteFilter(platform::TMemoryStream* stream) {
  DebugLog(kChannelTrace, "TKvChannelModem.ExecuteFilter.Enter");
  const bool r = ProcessReceivedBytes(stream);
  AfterExecuteRead(stream);
  DebugLog(kChannelTrace, "TKvChannelModem.ExecuteFilter.Leave");
  return r;
}

uint32_t TKvChannelModem::ProcessModemAnswer(platform::TMemoryStream* stream) {
  const std::string received = TextOf(stream);
  DebugLogFmt(kChannelTrace, "TKvChannelModem.ProcessModemAnswer, Current fModemAnswerString: %s",
              Shown(fModemAnswerString));
  fModemAnswerString += received;
  // Answers are short: of a text that matches nothing only the tail is kept,
  // where an answer cut between reads may still complete.
  if (fModemAnswerString.size() > kModemAnswerKept)
    fModemAnswerString.erase(0, fModemAnswerString.size() - kModemAnswerKept);
  const uint8_t status = ModemStatus;
  const std::string up = Upper(fModemAnswerString);
  auto has = [&](const char* s) { return up.find(s) != std::string::npos; };
  uint32_t r = S_CN_STACK_MORE_DATA;
  bool matched = true;
  if (has("OK\r\n")) {
    DebugLog(kChannelTrace, "TKvChannelModem.ProcessModemAnswer: <OK>");
    if (status == msCommand) {
      r = S_CN_RESULT_MODEM_CONFIG_OK;
    } else if (status == msDialing) {
      r = S_CN_RESULT_MODEM_DIAL_OK;
    } else if (status == msHangingUp) {
      FDropDTRTimer->Stop();
      r = S_CN_RESULT_MODEM_CONFIG_OK;
    } else {
      r = kFail;
    }
  } else if (has("ERROR\r\n")) {
    DebugLog(kChannelTrace, "TKvChannelModem.ProcessConfigAnswer: <ERROR>");
    r = status == msCommand                                 ? E_CN_RESULT_MODEM_CONFIG_ERROR
        : status == msDialing || status == msConnected ? E_CN_RESULT_MODEM_DIAL_ERROR
                                                        : kFail;
  } else if (has("NO DIAL\r\n") || has("NO DIALTONE\r\n")) {
    DebugLog(kChannelTrace, "TKvChannelModem.ProcessModemAnswer: <NO DIAL TONE>");
    r = E_CN_RESULT_MODEM_NODIALTONE;
  } else if (has("NO CARRIER\r\n")) {
    if (status == msHangingUp) {
      r = S_CN_RESULT_MODEM_CONFIG_OK;
      DebugLogFmt(kChannelTrace,
                  "TKvChannelModem.ProcessModemAnswer: <NO CARRIER> (While Hangup), result = %0.8x "
                  "(S_CN_RESULT_MODEM_CONFIG_OK)", r);
    } else {
      r = E_CN_RESULT_MODEM_CONFIG_NOCARRIER;
      DebugLogFmt(kChannelTrace,
                  "TKvChannelModem.ProcessModemAnswer: <NO CARRIER> (While Dialing), result = %0.8x "
                  "(E_CN_RESULT_MODEM_CONFIG_NOCARRIER)", r);
    }
  } else if (has("BUSY\r\n")) {
    r = E_CN_RESULT_MODEM_BUSY;
  } else if (has("NO ANSWER\r\n")) {
    // Reported once with its own code, like the other answers.
    DebugLog(kChannelTrace, "TKvChannelModem.ProcessModemAnswer: <NO ANSWER>");
    r = E_CN_RESULT_MODEM_NOANSWER;
  } else if (has("RING\r\n")) {
    if (status == msWaitForCall || status == msDialing || status == msHangingUp) {
      // Rings that came together in one read each count.
      uint32_t found = 0;
      for (size_t at = up.find("RING\r\n"); at != std::string::npos; at = up.find("RING\r\n", at + 6)) ++found;
      const uint32_t before = RingCount;
      const uint32_t rings = RingCount += found;
      DebugLogFmt(kChannelTrace, "TKvChannelModem.ProcessModemAnswer <RING #%d> received, ModemStatus: %d", rings,
                  status);
      r = kFail;
      if (before < NbRingsToAnswer && rings >= NbRingsToAnswer) {
        ModemStatus = msDialing;
        r = S_CN_RESULT_MODEM_RING_ANSWER;
        DebugLog(kChannelTrace,
                 "TKvChannelModem.ProcessModemAnswer, ModemStatus = msWaitForCall, Received: RING, set result to "
                 "S_CN_RESULT_MODEM_RING_ANSWER");
      }
    } else {
      r = kFail;
    }
  } else if (has("CONNECT\r\n")) {
    DebugLog(kChannelTrace, "TKvChannelModem.ProcessConfigAnswer: <CONNECT>");
    r = kFail;
    if (status == msDialing) {
      ModemStatus = msConnected;
      r = S_CN_RESULT_MODEM_DIAL_CONNECT;
      DebugLog(kChannelTrace,
               "TKvChannelModem.ProcessConfigAnswer, Set ModemStatus to msConnected, CONNECT Result = "
               "S_CN_RESULT_MODEM_DIAL_CONNECT");
    }
  } else {
    matched = false;
  }
  if (matched) fModemAnswerString.clear();
  DebugLogFmt(kChannelTrace, "TKvChannelModem.ProcessModemAnswer, Result = %0.8x", r);
  return r;
}

bool TKvChannelModem::ProcessReceivedBytes(platform::TMemoryStream* stream) {
  DebugLog(kChannelTrace, "TKvChannelModem.ProcessReceivedBytes.Enter");
  if (!stream || stream->Size() == 0) {
    DebugLog(kChannelTrace, "TKvChannelModem.ProcessReceivedBytes Nothing Received!");
    return false;
  }
  bool result = false;
  const uint8_t status = ModemStatus;
  switch (status) {
    case msCommand:
    case msWaitForCall:
    case msDialing:
    case msHangingUp: {
      const uint32_t r = GPRSMode ? ClassifyGPRSAnswer(TextOf(stream)) : ProcessModemAnswer(stream);
      DebugLogFmt(kChannelTrace, "TKvChannelModem.ProcessReceivedBytes: After ProcessModemAnswer: MsgResult: %0.8x",
                  r);
      if (r == S_CN_RESULT_MODEM_RING_ANSWER) {
        DebugLog(kChannelTrace, "TKvChannelModem.ProcessReceivedBytes: After ProcessModemAnswer [Call OnModemUnrequested]");
        if (OnModemUnrequested) OnModemUnrequested(*this, r, {});
      } else if (r == S_CN_STACK_MORE_DATA || !OnModemCommands) {
        result = true;
      } else if ((r & 0x80000000u) == 0 || r == E_CN_RESULT_MODEM_BUSY || r == E_CN_RESULT_MODEM_NODIALTONE ||
                 r == E_CN_RESULT_MODEM_CONFIG_NOCARRIER || r == E_CN_RESULT_MODEM_NOANSWER || GPRSMode) {
        DebugLog(kChannelTrace, "TKvChannelModem.ProcessReceivedBytes: After ProcessModemAnswer [Call OnModemCommands]");
        OnModemCommands(*this, r, {});
      }
      break;
    }
    case msIdle:
      break;
    case msConnected: {
      DebugLog(kChannelTrace, "TKvChannelModem.ProcessReceivedBytes: ModemStatus = msConnected");
      std::lock_guard filterGuard(FFilterLock);
      if (!FFilter) {
        // Without a filter every read is one packet (a copy).
        auto copy = std::make_unique<platform::TMemoryStream>();
        copy->WriteBuffer(stream->Memory(), static_cast<int32_t>(stream->Size()));
        copy->SetPosition(0);
        FQueueStreamRX.Push(std::move(copy));
        break;
      }
      bool done = false, cont = false;
      for (int pass = 0; !done && pass < 100000; ++pass) {
        const uint32_t r = FFilter->FilterChannel(stream, done, TKvChannelType::ctChannelModem, cont);
        if (r == S_CN_RESULT_CHANNEL_FILTER) {
          std::unique_ptr<platform::TMemoryStream> packet;
          if (GPRSMode) {
            auto sms = std::make_unique<TKvChannelSMSStream>();
            if (auto* f = dynamic_cast<TKvSMSChannelFilter*>(FFilter)) sms->From = f->From;
            packet = std::move(sms);
          } else {
            packet = std::make_unique<platform::TMemoryStream>();
          }
          TKvMemoryStream& valid = FFilter->ValidPacket();
          if (valid.Size() > 0) packet->WriteBuffer(valid.Memory(), static_cast<int32_t>(valid.Size()));
          packet->SetPosition(0);
          DebugLogStream(kChannelDump, packet.get(), "PACKET BEEING PUSHED TO RX QUEUE");
          FQueueStreamRX.Push(std::move(packet));
          if (!dynamic_cast<TKvPID0011EventDrivenChannelFilter*>(FFilter)) platform::Sleep(100);
        } else if (!GPRSMode) {
          DebugLogFmt(kChannelTrace, "TKvChannelModem.ProcessReceivedBytes, aResult returned %0.8x", r);
        } else if (OnModemCommands) {
          if (r == 0x05000305u)
            OnModemCommands(*this, r, TextOf(stream));
          else if (r == 0x05000301u) {
            if (OnModemReadyToSMS) OnModemReadyToSMS(*this, r, {});
          } else if (r == 0x05000302u) {
            if (OnSMSSent) OnSMSSent(*this, r, {});
          } else if (r != 0x05000401u) {
            OnModemCommands(*this, r, {});
          }
          break;
        }
      }
      break;
    }
    default: {
      // Escaping: what comes is data still; the receive queue gets its own copy.
      auto copy = std::make_unique<platform::TMemoryStream>();
      copy->WriteBuffer(stream->Memory(), static_cast<int32_t>(stream->Size()));
      copy->SetPosition(0);
      FQueueStreamRX.Push(std::move(copy));
      break;
    }
  }
  DebugLog(kChannelTrace, "TKvChannelModem.ProcessReceivedBytes.Leave");
  return result;
}

}  // namespace netmoor
