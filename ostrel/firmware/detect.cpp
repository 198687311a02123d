#include "ostrel/firmware/detect.h"

#include <exception>
#include <string>

#include "ostrel/firmware/com.h"
#include "ostrel/firmware/connection.h"
#include "ostrel/firmware/debuglog.h"
#include "platform/clock.h"
#include "platform/datetime.h"
#include "platform/debug.h"
#include "platform/sysutils.h"

namespace ostrel {

namespace {

std::string NowText() { return platform::FormatDateTime("m/d/yyyy hh:nn:ss.zzz", platform::Now()); }

bool SkippedRate(int32_t rate) { return rate == 230400 || rate == 460800; }

TConnectionRef Current() { return GCon ? GCon->Current() : TConnectionRef(); }

std::string Trimmed(const std::string& s) {
  const size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

// An identify answer is whole or it is none: its 37 bytes, the command
// first and the 8-bit sum of the first 36 in the last. A shorter or broken
// one would leave the record with the bytes of an earlier answer.
bool WholeIdentify(TComBuffer& answer, TComBufferCheckSum& sum) {
  return answer.Size() >= TCommand72::Size && answer.Memory() && answer.GetByte(0) == TCommand72::Command &&
         sum.Check(answer.Memory(), TCommand72::Size - 1);
}

}  // namespace

TDetect::TDetect() {
  TCommand72::BuildRequest(FRequest);
  FAnswer.Reset(TCommand72::Size, 0);
}

void TDetect::SetRunning(bool running) {
  if (running)
    FRunning.Set();
  else
    FRunning.Reset();
}

void TDetect::Progress(int32_t value3, int32_t value4) {
  if (!OnProgress) return;
  TConnectionRef c = Current();
  if (!c) return;
  const TComParameters& p = c->FParameters;
  if (!Trimmed(p.TurnXorAddress).empty())
    OnProgress(FProgressOwner, static_cast<int32_t>(p.TurnPort), 0, 1, value3, value4);
  else
    OnProgress(FProgressOwner, p.Port, p.BaudRate, 0, value3, value4);
}

uint8_t TDetect::Detect() {
  DebugLog(kDetectLogCategory, "TDetect.Detect.Begin");
  SetRunning(true);
  uint8_t result = resFailure;
  TConnectionRef c = Current();
  const int32_t medium = c ? c->FParameters.Medium : -1;
  switch (medium) {
    case mdSerial: result = DetectSerial(); break;
    case mdIP1:
    case mdIPModule:
    case mdGPRSModule: result = DetectIP(); break;
    case mdGPRSHost:
      platform::OutputDebugString("TDetect.Detect, (conGPRSCallBack) before DetectGPRS " + NowText());
      result = DetectGPRS();
      platform::OutputDebugString("TDetect.Detect, after DetectGPRS " + NowText());
      break;
    case mdNetwork: result = DetectCN(); break;
    default: result = resFailure; break;
  }
  const bool running = IsRunning();
  DebugLog(kDetectLogCategory, running ? "TDetect.Detect.End" : "TDetect.Detect.End - Cancelled");
  // A cancelled detection is a stopped one, whatever the last attempt gave.
  return running ? result : uint8_t(resStopped);
}

uint8_t TDetect::DetectSerial() {
  DebugLog(kDetectLogCategory, "TDetect.DetectSerial.Begin");
  TBaudList rates;
  int32_t start = FStartBaudIndex;
  BuildBaudList(rates, start);
  uint8_t result = resFailure;
  for (const int32_t rate : rates) {
    if (result == resSuccess || result == resStopped) break;
    TConnectionRef c = Current();
    if (!IsRunning() || !c) break;
    try {
      c->FParameters.BaudRate = rate;
      if (SkippedRate(rate)) continue;
      const uint8_t set = c->SetBaudRate();
      if (set != resSuccess) {
        result = set;
        continue;
      }
      const int32_t port = c->FParameters.Port;
      platform::OutputDebugString("TDetect.DetectSerial: Attempt 1 on COM " + std::to_string(port) + " at " +
                                  std::to_string(rate) + " bauds");
      DebugLog(kDetectLogCategory,
               platform::Format("TDetect.DetectSerial: [[ Attempt %d on COM%d at %d bauds ]]", 1, port, rate));
      Progress(-1, 0);
      if (!IsRunning()) break;  // cancelled before the attempt went out
      FAnswer.Reset(TCommand72::Size, 0);
      result = c->TxRx(&FRequest, &FAnswer, 1, kSerialIdentifyTimeoutMs, 4, TCommand72::Command);
      if (result == resSuccess &&
          (FAnswer.Size() < TCommand72::Size || !FSumCheck.Check(FAnswer.Memory(), TCommand72::Size - 1) ||
           FAnswer.GetByte(6) == 0))
        result = resFailure;
      if (result == resFailure) platform::Sleep(kSerialIdentifyPauseMs);
      if (result == resSuccess) {
        FCommand.LoadFromBuffer(&FAnswer);
        FStartBaudIndex = GetBaudRateIndex(rate);
      }
    } catch (const std::exception& e) {
      // Counted as a failed attempt at this rate.
      platform::OutputDebugString(std::string("TDetect.Execute trapped exception: ") + e.what());
      result = resFailure;
    }
  }
  DebugLog(kDetectLogCategory, "TDetect.DetectSerial.End");
  return result;
}

uint8_t TDetect::DetectIP() { return DetectNetworkRates(false); }

uint8_t TDetect::DetectGPRS() { return DetectNetworkRates(true); }

uint8_t TDetect::DetectNetworkRates(bool gprs) {
  const std::string name = gprs ? "TDetect.DetectGPRS" : "TDetect.DetectIP";
  DebugLog(kDetectLogCategory, name + ".Begin");
  uint8_t result = resFailure;
  TConnectionRef first = Current();
  if (!GCon || !first) {
    DebugLog(kDetectLogCategory, name + ".End");
    return result;
  }
  TBaudList rates;
  BuildBaudList(rates, GCon->FFoundBaudIndex);
  const int32_t savedTimeout = first->FParameters.Timeout;
  for (const int32_t rate : rates) {
    if (result == resSuccess || result == resStopped) break;
    if (gprs) platform::OutputDebugString("TDetect.DetectGPRS, While.." + NowText());
    TConnectionRef c = Current();
    if (!IsRunning() || !c) break;
    try {
      c->FParameters.BaudRate = rate;
      if (SkippedRate(rate)) continue;
      const uint8_t set = c->SetBaudRate();
      if (set != resSuccess) {
        result = set;
        continue;
      }
      int32_t timeout = c->FParameters.Timeout;
      if (!gprs) {
        const uint8_t medium = c->FParameters.Medium;
        timeout = medium == mdGPRSModule || medium == mdGPRSHost ? kIPAnswerTimeoutSlowMs : kIPAnswerTimeoutMs;
        c->FParameters.Timeout = timeout;
      }
      const int32_t attempts = gprs ? 1 : kIPAttempts;
      for (int32_t a = 0; a < attempts && result != resSuccess && result != resStopped; ++a) {
        if (gprs)
          Progress(18, -1);
        else
          Progress(timeout / 1000, a);
        FAnswer.Reset(TCommand72::Size, 0);
        result = c->TxRx(&FRequest, &FAnswer, 0, 0, 1, 0);
        if (result == resSuccess && !WholeIdentify(FAnswer, FSumCheck)) result = resFailure;
        if (result == resFailure) platform::Sleep(kSerialIdentifyPauseMs);
        if (!gprs) {
          timeout *= 2;
          c->FParameters.Timeout = timeout;
        }
      }
      if (result == resSuccess) {
        FCommand.LoadFromBuffer(&FAnswer);
        GCon->FFoundBaudIndex = GetBaudRateIndex(rate);
      }
    } catch (const std::exception& e) {
      platform::OutputDebugString(name + ".Execute trapped exception: " + e.what());
      result = resFailure;
    }
  }
  if (!gprs)
    if (TConnectionRef c = Current()) c->FParameters.Timeout = savedTimeout;
  DebugLog(kDetectLogCategory, name + ".End");
  return result;
}

uint8_t TDetect::DetectCN() {
  DebugLog(kDetectLogCategory, "TDetect.DetectCN.Begin");
  uint8_t result = resFailure;
  if (TConnectionRef c = Current()) {
    FAnswer.Reset(TCommand72::Size, 0);
    result = c->TxRxRaw(&FRequest, &FAnswer);
    if (result == resSuccess && !WholeIdentify(FAnswer, FSumCheck)) result = resFailure;
    if (result == resSuccess) FCommand.LoadFromBuffer(&FAnswer);
  }
  DebugLog(kDetectLogCategory, "TDetect.DetectCN.End");
  return result;
}

}  // namespace ostrel
