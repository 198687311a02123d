// What the library tests share: an LCD keypad with the 2.2 bootloader on a
// pseudo-terminal, an update file for it, and the host's message pump.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "ostrel/firmware/cuf.h"
#include "ostrel/firmware/productinfo.h"
#include "ostrel/firmware/records.h"
#include "ostrel/products/lcdkeypads.h"
#include "platform/messages.h"
#include "sim/boot_devices.h"
#include "sim/identify_device.h"
#include "sim/pty.h"
#include "sim/scripted.h"

namespace ostrel::test {

namespace fs = std::filesystem;

inline uint8_t ImageByte(int32_t i) { return uint8_t(i * 5 + 1); }

// The keypad (family 0xA1, product 113, bootloader 2.2) on COM `com`, with
// its serial number's four bytes.
class TKeypadRig {
 public:
  explicit TKeypadRig(int com, std::array<uint8_t, 4> serial = sim::TIdentity{}.Serial) : FPty(com) {
    sim::TIdentity identity;
    identity.Serial = serial;
    identity.Family = 0xA1;
    identity.Product = 113;
    identity.AppFlag = 0;
    identity.BootVersion = {2, 2, 0};
    FIdentify = sim::TIdentifyDevice::Answer(identity);
    FDevice.OnMatch([](const sim::Bytes& in) -> int {
      if (in.empty()) return 0;
      if (in[0] == 0x72) return in.size() >= 37 ? 37 : 0;
      if (in[0] != 0xA5) return -1;
      if (in.size() < 3) return 0;
      const size_t n = in[1] | (in[2] << 8);
      if (n < 5) return -1;
      return in.size() >= n ? int(n) : 0;
    }).Reply([this](const sim::Bytes& request) {
      HoldAtBlock(request);
      std::lock_guard<std::mutex> g(FLock);
      if (request[0] == 0x72) return FIdentify;
      FBoot.Line = FPty.LineBaud();
      return FBoot.Handle(request);
    });
    FDevice.Start(FPty);
  }
  ~TKeypadRig() {
    Resume();
    FDevice.Stop();
  }

  // The next `times` requests with this command get the fault (a corrupt
  // reply fails its check byte).
  void Fault(uint8_t command, sim::TBootFault kind, int times) {
    std::lock_guard<std::mutex> g(FLock);
    FBoot.Fail(command, kind, times);
  }
  // The device holds its reply to the block-write request of this block
  // number until Resume, as a slow flash would.
  void PauseAtBlock(int block) {
    std::lock_guard<std::mutex> g(FPauseLock);
    FPauseBlock = block;
    FPaused = false;
  }
  // True once the held request has come (false after timeoutMs).
  bool WaitPaused(int timeoutMs) {
    std::unique_lock<std::mutex> g(FPauseLock);
    return FPauseChanged.wait_for(g, std::chrono::milliseconds(timeoutMs), [this] { return FPaused; });
  }
  void Resume() {
    std::lock_guard<std::mutex> g(FPauseLock);
    FPauseBlock = -1;
    FPauseChanged.notify_all();
  }

  // The keypad's cable is pulled: the keypad stops and its port vanishes
  // (the pty's master end closes; its COM number stays mapped to it).
  void Unplug() {
    Resume();
    FDevice.Stop();
    FPty.Close();
  }

  size_t FlashSize() {
    std::lock_guard<std::mutex> g(FLock);
    return FBoot.Flash.size();
  }
  uint8_t FlashAt(uint32_t i) {
    std::lock_guard<std::mutex> g(FLock);
    return FBoot.Flash.at(i);
  }

 private:
  void HoldAtBlock(const sim::Bytes& request) {
    if (request.size() < 6 || request[0] != 0xA5 || (request[3] != 0x11 && request[3] != 0x31)) return;
    std::unique_lock<std::mutex> g(FPauseLock);
    if (FPauseBlock < 0 || (request[4] | (request[5] << 8)) != FPauseBlock) return;
    FPaused = true;
    FPauseChanged.notify_all();
    FPauseChanged.wait(g, [this] { return FPauseBlock < 0; });
  }

  std::mutex FPauseLock;
  std::condition_variable FPauseChanged;
  int FPauseBlock = -1;
  bool FPaused = false;
  std::mutex FLock;
  sim::TPtyPort FPty;
  sim::TScriptedDevice FDevice;
  sim::TBoot22Device FBoot;
  sim::Bytes FIdentify;
};

// The keypad as a scan finds it: application 3.1.4, serial 00123456, bootloader 2.2.
inline sim::TIdentity ScannedKeypad() {
  sim::TIdentity identity;
  identity.Family = 0xA1;
  identity.Product = 113;
  identity.AppFlag = 1;
  identity.AppVersion = {3, 1, 4};
  identity.Serial = {0x00, 0x12, 0x34, 0x56};
  identity.BootVersion = {2, 2, 0};
  return identity;
}

// A folder of its own, removed afterwards.
class TTempFolder {
 public:
  TTempFolder() {
    std::string pattern = (fs::temp_directory_path() / "ostrelapiXXXXXX").string();
    FPath = mkdtemp(pattern.data());
  }
  ~TTempFolder() {
    std::error_code ec;
    fs::remove_all(FPath, ec);
  }
  std::string File(const std::string& name) const { return (FPath / name).string(); }

 private:
  fs::path FPath;
};

// An update file for the keypad: firmware 4.5.6 (or the version given), a
// small image in both areas.
inline bool WriteKeypadFile(const std::string& path, const TVersion& version = TVersion(4, 5, 6)) {
  TW358_NEWLCD product;
  TPart* part = product.FParts.GetPart(0);
  part->FSelected = true;
  part->FEncryptionID = 0xA6;
  part->FStructure.FStartAddress = 0xE0000;
  for (int32_t a = 0; a < 2; ++a) {
    TArea* area = part->GetArea(a);
    area->SetSize(a == 0 ? 512 : 256);
    for (int32_t i = 0; i < area->Size; ++i) area->SetMemory(i, ImageByte(i + a * 512));
    area->Empty = 0;
  }
  TFileCUF writer;
  writer.FirmwareVersion.Assign(version);
  writer.ProductIds.Add(std::make_unique<TProductID>(113, 0xA1, TVersion(0, 0, 0)));
  return writer.WriteFile(path, product);
}

inline std::unique_ptr<TProductInfo> KeypadInfo(uint8_t family = 0xA1, uint8_t code = 113,
                                                const char* serial = "00123456") {
  auto info = std::make_unique<TProductInfo>();
  info->SerialNumber = serial;
  info->Selected = 1;
  info->FamilyCode = family;
  info->ProductCode = code;
  return info;
}

inline TComParameters SerialParameters(int com) {
  TComParameters p;
  p.Medium = mdSerial;
  p.Port = com;
  p.UseFoundPort = 0;
  p.BaudRate = 9600;
  p.DataBits = 8;
  p.Parity = 'N';
  p.StopBits = 0;
  return p;
}

// Handles the calling thread's messages until done() holds; false after
// limitMs of real time.
inline bool PumpUntil(const std::function<bool()>& done, int limitMs = 60000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    platform::MsgWaitForMultipleObjects(0, nullptr, false, 20, platform::QS_ALLINPUT);
    platform::ProcessMessages();
  }
  return true;
}

// Runs f on a thread of its own while this one handles its messages (the
// host window's notifications); f's result.
template <class F>
auto RunWhilePumping(F f) {
  decltype(f()) result{};
  std::atomic<bool> done{false};
  std::thread t([&] {
    result = f();
    done = true;
  });
  const bool ended = PumpUntil([&] { return done.load(); });
  t.join();
  EXPECT_TRUE(ended);
  return result;
}

}  // namespace ostrel::test
