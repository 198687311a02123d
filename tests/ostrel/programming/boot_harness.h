// A connection double that hands each request to a bootloader simulator
// with the serial connection's exchange rules, and a minimal product. It
// records what the real connection cannot show (exchange types, retries and
// time-outs asked for, baud switches, refused rate changes); the exchanges
// and retry rules themselves run over the real serial connection in
// boot_serial_test.cpp.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "ostrel/firmware/area.h"
#include "ostrel/firmware/connection.h"
#include "ostrel/firmware/part.h"
#include "ostrel/firmware/serialconnection.h"
#include "ostrel/programming/bootproduct.h"
#include "ostrel/firmware/programming.h"
#include "platform/clock.h"
#include "sim/boot_devices.h"

namespace ostrel::test {

class TSimConnection : public TConnection {
 public:
  explicit TSimConnection(sim::TBootDeviceBase& device) : FDevice(device) {
    FParameters.BaudRate = 9600;
    AttachManager(nullptr);
  }

  uint8_t Connect() override { return resSuccess; }
  uint8_t Reconnect() override { return resSuccess; }
  uint8_t Login() override { return resSuccess; }
  uint8_t SetBaudRate() override {
    ++SetBaudCalls;
    if (SetBaudResult != resSuccess) return SetBaudResult;
    FDevice.Line = FParameters.BaudRate;
    return resSuccess;
  }
  uint8_t TxRx(TComBuffer* send, TComBuffer* receive, int32_t retries, int32_t timeoutMs, uint8_t type,
               uint8_t command) override {
    Calls.push_back({type, command, retries, timeoutMs});
    TComBuffer& out = send ? *send : FBufferOut;
    TComBuffer& in = receive ? *receive : FBufferIn;
    const sim::Bytes request(out.Memory(), out.Memory() + out.Size());
    if (type == xtSend) {
      Transfer(request, FDevice.Handle(request));
      return resSuccess;
    }
    int32_t timeouts = 0;
    int32_t countdown = retries * 5;
    uint8_t result = resFailure;
    do {
      const sim::Bytes reply = Transfer(request, FDevice.Handle(request));
      result = Accept(reply, in, type, command);
      if (result == resSuccess) break;
      if (result == resTimeout)
        ++timeouts;
      else
        --countdown;
    } while (timeouts < retries && countdown > 0);
    return result;
  }
  uint8_t TxRxSwitchBaud(TComBuffer* send, TComBuffer* receive, int32_t retries, int32_t timeoutMs, int32_t sendBaud,
                         int32_t receiveBaud, uint8_t type, uint8_t command) override {
    Switches.push_back({sendBaud, receiveBaud});
    FDevice.Line = sendBaud;
    return TxRx(send, receive, retries, timeoutMs, type, command);
  }
  uint8_t TxRxRaw(TComBuffer*, TComBuffer*) override { return resSuccess; }
  uint8_t SendRaw(TComBuffer*) override { return resSuccess; }
  uint8_t PassThrough(TComBuffer*, uint8_t, bool) override { return resSuccess; }
  uint8_t SendKeepAliveRequest() override { return resSuccess; }
  uint8_t Abort() override { return resSuccess; }
  uint8_t Disconnect() override { return resSuccess; }
  uint8_t CloseMedium() override { return resSuccess; }
  uint8_t PassThroughFrame(bool, uint8_t) override { return resSuccess; }

  struct TCall {
    uint8_t Type, Command;
    int32_t Retries, TimeoutMs;
  };
  std::vector<TCall> Calls;
  std::vector<std::pair<int32_t, int32_t>> Switches;  // send and receive rates of TxRxSwitchBaud
  std::vector<sim::Bytes> Wire;  // every request and reply in order
  uint8_t SetBaudResult = resSuccess;
  int32_t SetBaudCalls = 0;
  // When set, each transfer takes the wire time of its bytes at the line rate.
  bool Pace = false;
  int64_t WireBytes = 0;

 protected:
  uint8_t RunJob() override { return resSuccess; }

 private:
  sim::Bytes Transfer(const sim::Bytes& request, sim::Bytes reply) {
    Wire.push_back(request);
    if (!reply.empty()) Wire.push_back(reply);
    WireBytes += static_cast<int64_t>(request.size() + reply.size());
    if (Pace && FDevice.Line > 0)
      std::this_thread::sleep_for(std::chrono::microseconds((request.size() + reply.size()) * 10 * 1000000 /
                                                            static_cast<size_t>(FDevice.Line)));
    return reply;
  }
  static uint8_t Accept(const sim::Bytes& reply, TComBuffer& in, uint8_t type, uint8_t command) {
    if (reply.empty()) return resTimeout;
    if (type == xtFixed) {
      if (static_cast<int64_t>(reply.size()) < in.Size()) return resTimeout;
      std::copy(reply.begin(), reply.begin() + in.Size(), in.Memory());
      return reply[0] == command ? resSuccess : resFailure;
    }
    // xtA5Variable1 / xtC9Variable1: whole frame, start, length, reply code and sum checked.
    if (reply.size() < 5 || reply[0] != (type == xtC9Variable1 ? 0xC9 : 0xA5)) return resFailure;
    if (static_cast<size_t>(reply[1] | (reply[2] << 8)) != reply.size()) return resFailure;
    if (!VerifySum8(reply.data(), static_cast<int32_t>(reply.size() - 1)) || reply[3] != command) return resFailure;
    in.Reset(static_cast<int64_t>(reply.size()), 0);
    std::copy(reply.begin(), reply.end(), in.Memory());
    return resSuccess;
  }

  sim::TBootDeviceBase& FDevice;
};

// Holds the module blocks and the CRC register of the product.
class TProtocolHolder : public TProtocol {
 protected:
  void Execute() override {}
};

class TTestProduct : public TProgrammingProduct {
 public:
  TTestProduct() {
    auto info = std::make_unique<TProductInfo>();
    info->SerialNumber = "001002";
    info->FamilyCode = 0xA1;
    info->ProductCode = 0x30;
    FInfos.Add(std::move(info));
  }

  // A part whose structure spans [start, start + size) with one firmware
  // area of that size filled from fill(i).
  TPart& AddPart(uint32_t start, int32_t size, const std::function<uint8_t(int32_t)>& fill,
                 uint8_t encryption = 0xA6, uint8_t type = 0x21) {
    auto part = std::make_unique<TProcessor>();
    part->FStructure.FStartAddress = start;
    part->FStructure.FEndAddress = start + static_cast<uint32_t>(size) - 1;
    part->FEncryptionID = encryption;
    part->FPartType = type;
    auto area = std::make_unique<TAreaFirmware>();
    area->StartAddress = start;
    area->EndAddress = start + static_cast<uint32_t>(size) - 1;
    area->SetSize(size);
    for (int32_t i = 0; i < size; ++i) area->SetMemory(i, fill(i));
    part->Add(std::move(area));
    TPart& ref = *part;
    FParts.Add(std::move(part));
    return ref;
  }

  TProgrammingState& State() override { return FState; }
  TComBuffer& BufferOut() override { return FHolder.FBufferOut; }
  TComBuffer& BufferIn() override { return FHolder.FBufferIn; }
  TConnectionRef Connection() override { return TConnectionRef(FConnection); }
  TPartList& Parts() override { return FParts; }
  TProductInfoList& ProductInfos() override { return FInfos; }
  TCommand72& Detect() override { return FDetect; }
  uint16_t& Crc16Register() override { return FHolder.FCrc16; }
  void BuildModuleBlocks() override {
    ++ModuleBlockBuilds;
    FHolder.BuildModuleBlocks(FInfos);
  }
  const TModuleBlock& ModuleBlock(int32_t index) override { return FHolder.FModuleBlocks.at(index); }
  void SetModuleAccess(bool active) override { ModuleAccess.push_back(active); }
  uint8_t WaitWithProgress(int32_t ms, bool report) override {
    Waits.push_back({ms, report});
    return StopWaits ? resStopped : resSuccess;
  }
  void HandNetTarget(TConnection*, bool noReply) override { NetHandOvers.push_back(noReply); }
  // The user's stop, once StopAtBlock blocks are written (never when negative).
  bool StopRequested() override { return StopAtBlock >= 0 && FState.FCurrent >= StopAtBlock; }
  uint8_t ConnectKind() override { return FConnectKind; }
  uint8_t DetectProduct() override {
    ++Detections;
    return DetectResult;
  }
  // The host's answer: its codes go into the connection's parameters.
  uint8_t AskHostForLogin() override {
    ++HostLoginQuestions;
    return HostAnswer ? HostAnswer() : uint8_t(resStopped);
  }
  THostQuestions& HostQuestions() override { return Questions; }
  bool AskLanguageSet() override {
    if (!OnLanguageSet) return false;
    Questions.LanguageSetAnswer = 0;
    OnLanguageSet(Questions.ProductLanguageSet, Questions.FileLanguageSet);
    return true;
  }
  uint8_t WaitForHostAnswer(platform::TAnswerCell& answer) override {
    platform::TWaitable* ends[] = {&Stopping.Event(), &answer.Event()};
    for (;;) {
      if (Stopping.load()) return 0;
      if (const uint8_t value = answer.load()) return value;
      platform::WaitForMultipleObjects(2, ends, false, platform::INFINITE);
    }
  }

  TProgrammingState FState;
  TConnection* FConnection = nullptr;
  TPartList FParts;
  TProductInfoList FInfos;
  TCommand72 FDetect;
  TProtocolHolder FHolder;
  struct TWait {
    int32_t Ms;
    bool Report;
  };
  std::vector<TWait> Waits;
  std::vector<bool> ModuleAccess;
  std::vector<bool> NetHandOvers;
  int32_t ModuleBlockBuilds = 0;
  bool StopWaits = false;
  int32_t StopAtBlock = -1;
  uint8_t FConnectKind = 2;
  uint8_t DetectResult = resSuccess;
  int32_t Detections = 0;
  int32_t HostLoginQuestions = 0;
  std::function<uint8_t()> HostAnswer;
  THostQuestions Questions;
  std::function<void(TLanguageSet&, TLanguageSet&)> OnLanguageSet;
  platform::TStopFlag Stopping;
};

// A test product whose waits take their (test-clock) time: a frame without
// a reply reaches the device before the next exchange clears the line, and
// a device can switch its rate during the wait.
class TWaitingProduct : public TTestProduct {
 public:
  uint8_t WaitWithProgress(int32_t ms, bool report) override {
    platform::Sleep(static_cast<uint32_t>(ms < 0 ? 0 : ms));
    return TTestProduct::WaitWithProgress(ms, report);
  }
};

// Steps 1-8 in slot order, as the update task calls them, with these
// arguments; stops at the first that does not return 2 (with untilErase,
// after the erase, Format).
inline uint8_t RunProgrammingSteps(TProgramming& p, int32_t info, int32_t part, int32_t area, int32_t pass,
                                   bool untilErase = false) {
  using Step = uint8_t (TProgramming::*)(int32_t, int32_t, int32_t, int32_t);
  const Step steps[] = {&TProgramming::EnterProgramming, &TProgramming::ValidateEnterProgramming,
                        &TProgramming::Format,           &TProgramming::ValidateFormat,
                        &TProgramming::Initialize,       &TProgramming::Programming,
                        &TProgramming::ValidateProgramming, &TProgramming::ExitProgramming};
  for (Step s : steps) {
    const uint8_t r = (p.*s)(info, part, area, pass);
    if (r != resSuccess || (untilErase && s == &TProgramming::Format)) return r;
  }
  return resSuccess;
}

}  // namespace ostrel::test
