// File transfer and the boot-update request through the panel manager and the
// event-driven stack, against the newer-device simulator over loopback TCP:
// the device's file store (sim::TFileDevice) answers PID 002D and PID 00A5.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "netmoor/core/channel_messages.h"
#include "netmoor/core/config_messages.h"
#include "netmoor/core/result_codes.h"
#include "netmoor/pids/families.h"
#include "netmoor/pids/pid0006.h"
#include "netmoor/pids/pid002d.h"
#include "netmoor/pids/pid00a5.h"
#include "netmoor/pids/pid0011_eventdriven.h"
#include "netmoor/stack/panel_manager.h"
#include "netmoor/stack/pid0000.h"
#include "netmoor/stack/pid0001.h"
#include "netmoor/stack/pid0002.h"
#include "netmoor/stack/pid0016.h"
#include "platform/clock.h"
#include "platform/thread.h"
#include "sim/eventdriven_device.h"
#include "sim/file_device.h"
#include "sim/netserver.h"
#include "manager_rig.h"

namespace netmoor {
namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint32_t kWait = 10000;

class FileTransferSession : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterSessionProtocols();
    RegisterMessageFamilies();
    // The device's file store behind its two PIDs; a write-stream packet
    // that gets no answer of its own is acknowledged.
    device.SetFamily(0x2D, [this](sim::TEventDrivenDevice&, const sim::TEventDrivenDevice::TFrame& f) {
      const sim::TFileDevice::TReply r = files.FileRequest(f.Payload);
      sim::TEventDrivenDevice::TAnswer a;
      a.Payloads = r.Answers;
      a.Split = true;
      a.Acknowledge = r.Acknowledge;
      return a;
    });
    device.SetFamily(0xA5, [this](sim::TEventDrivenDevice&, const sim::TEventDrivenDevice::TFrame& f) {
      sim::TEventDrivenDevice::TAnswer a;
      a.Payloads = files.BootRequest(f.Payload).Answers;
      return a;
    });
    pm = std::make_unique<TKvPanelManager>();
  }
  void TearDown() override { managertest::EndSession(pm, device, kWait); }
  std::unique_ptr<TKvCustomMessage> Request(TKvCustomMessage* m) {
    return managertest::PushAndAwait(*pm, m, kWait);
  }
  template <class T>
  std::unique_ptr<T> Ask(T* m) {
    std::unique_ptr<TKvCustomMessage> r = Request(m);
    auto* t = dynamic_cast<T*>(r.get());
    if (!t) ADD_FAILURE() << "no " << T::StaticClass().Name;
    r.release();
    return std::unique_ptr<T>(t);
  }
  static uint32_t Code(const TKvCustomMessage* m) { return managertest::ReplyCode(m); }
  // Connect, select the stack, take an address.
  void Open(bool encryption) {
    ASSERT_EQ(Code(Request(managertest::LoopbackConnect(server.Port())).get()), 0u);
    ASSERT_EQ(Code(Request(managertest::SelectUnified(encryption)).get()), 0u);
    auto* a = new TKvPID0006_RequestAddressAssignmentMessage();
    a->SetFlowOptions(FlowOpt(moExpectAck) | FlowOpt(moExpectPush));
    a->SetRetryTimeout(2000);
    ASSERT_EQ(Code(Request(a).get()), 0u);
  }
  template <class T>
  static T* Expecting(T* m) {
    m->SetFlowOptions(static_cast<TKvMessageFlowOptions>(m->FlowOptions() | FlowOpt(moExpectPush)));
    m->SetRetryTimeout(2000);
    return m;
  }
  uint16_t OpenFile(const std::string& name) {
    auto* open = Expecting(new TKvPID002D_FileOpenMessage());
    open->SetFileName(name);
    open->SetFileModeMask(3);
    auto back = Ask(open);
    EXPECT_EQ(Code(back.get()), 0u);
    return back ? back->FileHandle() : 0;
  }
  // The file in write-stream packets; the last answer's code.
  uint32_t WriteStream(uint16_t handle, const Bytes& image, size_t packet) {
    uint32_t last = 0;
    for (size_t at = 0; at < image.size(); at += packet) {
      const size_t n = std::min(packet, image.size() - at);
      auto* w = new TKvPID002D_FileWriteStreamMessage();
      w->SetRetryTimeout(2000);
      w->SetFileHandle(handle);
      w->SetFileWriteStartAddress(static_cast<uint32_t>(at));
      w->SetFileWriteLength(static_cast<uint16_t>(n));
      w->SetFileWriteStreamTotalLengthSent(static_cast<uint32_t>(at + n));
      w->SetFileWriteStreamTotalLength(static_cast<uint32_t>(image.size()));
      w->SetFileTotalSize(static_cast<uint32_t>(image.size()));
      w->Data().WriteBuffer(image.data() + at, static_cast<int32_t>(n));
      if (at + n == image.size()) w->SetFlowOptions(static_cast<TKvMessageFlowOptions>(w->FlowOptions() | FlowOpt(moExpectPush)));
      last = Code(Request(w).get());
      if (CodeFailed(last)) break;
    }
    return last;
  }

  sim::TFileDevice files;
  sim::TEventDrivenDevice device;
  sim::TTcpServer server{[this](sim::TSocketLink& link) { device.Serve(link); }};
  std::unique_ptr<TKvPanelManager> pm;
};

Bytes Image(size_t n) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 13 + 1);
  return b;
}

TEST_F(FileTransferSession, ListOpenWriteSeveralCloseThenBootUpdate) {
  const platform::TTimeScaleGuard fast(10);
  Open(true);
  files.PutFile("old.cfg", {1, 2, 3});
  auto list = Ask(Expecting(new TKvPID002D_GetFileListMessage()));
  EXPECT_EQ(Code(list.get()), 0u);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->TotalNumberOfFiles(), 1);
  EXPECT_EQ(list->Data().Size(), 21 + 7);  // one entry: its 21-byte head (the name length last), the name

  const uint16_t handle = OpenFile("boot.bin");
  ASSERT_NE(handle, 0);
  const Bytes image = Image(1000);
  EXPECT_EQ(WriteStream(handle, image, 256), 0u);
  auto* close = Expecting(new TKvPID002D_FileCloseMessage());
  close->SetFileHandle(handle);
  EXPECT_EQ(Code(Request(close).get()), 0u);
  EXPECT_EQ(files.FileData("boot.bin"), image);
  EXPECT_EQ(files.OpenHandles(), 0);

  auto* boot = Expecting(new TKvPID00A5_RequestBootUpdateMessage());
  boot->SetSerialNumber("0A1B2C3D");
  boot->SetFamilyID(0x21);
  boot->SetFileName("boot.bin");
  boot->SetRequestBootUpdateWithFileName(true);
  auto answered = Ask(boot);
  ASSERT_NE(answered, nullptr);
  EXPECT_EQ(Code(answered.get()), S_PID00A5_OK);
  EXPECT_EQ(answered->AnswerResult(), 0);
  EXPECT_EQ(answered->BufferSize(), 1024);
  EXPECT_EQ(answered->BootLoaderBaudRateConnection(), files.BaudConnection);
  const auto seen = files.BootUpdates();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].size(), 19u + 8);
  std::lock_guard g(device.Lock);
  EXPECT_EQ(device.BadFrames, 0);
}

TEST_F(FileTransferSession, AWriteTheDeviceWasTooBusyForIsNotDone) {
  Open(true);
  const uint16_t handle = OpenFile("busy.bin");
  ASSERT_NE(handle, 0);
  const Bytes image = Image(100);
  // One packet with the last part: the device answers busy once, the packet
  // goes again after the wait and is written then.
  files.AnswerBusy(1);
  EXPECT_EQ(WriteStream(handle, image, 100), 0u);
  EXPECT_EQ(files.FileData("busy.bin"), image);
  // A device that stays busy: the request ends failed when its attempts are used up.
  const uint16_t second = OpenFile("stuck.bin");
  files.AnswerBusy(100);
  EXPECT_EQ(WriteStream(second, image, 100), E_CN_MSG_TOO_MANY_RETRIES);
  EXPECT_TRUE(files.FileData("stuck.bin").empty());
}

TEST_F(FileTransferSession, ARefusedWriteFailsWithTheDevicesResult) {
  const platform::TTimeScaleGuard fast(10);
  Open(false);
  const uint16_t handle = OpenFile("a.dat");
  ASSERT_NE(handle, 0);
  files.RefuseWrites(0x85);
  auto* w = Expecting(new TKvPID002D_FileWriteMessage());
  w->SetFileHandle(handle);
  w->SetFileWriteLength(2);
  w->Data().WriteBuffer("\x01\x02", 2);
  auto refused = Ask(w);
  ASSERT_NE(refused, nullptr);
  EXPECT_EQ(Code(refused.get()), E_PID002D_GENERAL_FAILURE);
  EXPECT_EQ(refused->CommandResultCode(), 0x85);
  // The link goes on: the file can still be closed.
  auto* close = Expecting(new TKvPID002D_FileCloseMessage());
  close->SetFileHandle(handle);
  EXPECT_EQ(Code(Request(close).get()), 0u);
  EXPECT_TRUE(files.FileData("a.dat").empty());
}

TEST_F(FileTransferSession, AFailedOpenEndsTheBatchBeforeItsReadAndClose) {
  Open(true);
  // Failed items are allowed, but nothing can follow an open that failed:
  // the read and the close would name no file.
  auto* batch = new TKvPID002D_FileReadDataMessage();
  batch->SetAllowFailedItems(true);
  batch->SetRetryTimeout(2000);
  auto open = std::make_unique<TKvPID002D_FileOpenMessage>();
  open->SetFileName("missing.bin");
  open->SetFileModeMask(1);
  batch->InList().Add(std::unique_ptr<TKvCustomMessage>(Expecting(open.release())));
  auto read = std::make_unique<TKvPID002D_FileReadMessage>();
  read->SetFileReadLength(16);
  batch->InList().Add(std::unique_ptr<TKvCustomMessage>(Expecting(read.release())));
  batch->InList().Add(std::unique_ptr<TKvCustomMessage>(Expecting(new TKvPID002D_FileCloseMessage())));
  auto back = Request(batch);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(Code(back.get()), static_cast<uint32_t>(platform::E_FAIL));
  int fileRequests = 0;
  for (const auto& f : device.Received)
    if (f.HasPid && f.Pid == 0x2D) {
      ++fileRequests;
      EXPECT_EQ(f.Payload.at(0), 0x01) << "only the open goes";
    }
  EXPECT_EQ(fileRequests, 1);
}

TEST_F(FileTransferSession, AFileReadBackInOneRequest) {
  const platform::TTimeScaleGuard fast(10);
  Open(true);
  const Bytes image = Image(700);
  files.PutFile("log.dat", image);
  auto* read = Expecting(new TKvPID002D_FileOpenReadCloseStreamMessage());
  read->SetFileName("log.dat");
  read->SetFileReadStreamTotalLength(700);
  auto back = Ask(read);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(Code(back.get()), 0u);
  EXPECT_EQ(Bytes(back->Data().Memory(), back->Data().Memory() + back->Data().Size()), image);
}

// A boot-loader answer whose own sum is off is dropped; the retry is answered.
TEST_F(FileTransferSession, ABootAnswerWithABadSumIsLeftToTheRetry) {
  const platform::TTimeScaleGuard fast(10);
  Open(false);
  files.PutFile("boot.bin", {1});
  files.CorruptNextBootSum();
  auto* boot = Expecting(new TKvPID00A5_RequestBootUpdateMessage());
  boot->SetFileName("boot.bin");
  auto answered = Ask(boot);
  ASSERT_NE(answered, nullptr);
  EXPECT_EQ(Code(answered.get()), S_PID00A5_OK);
  EXPECT_EQ(files.BootUpdates().size(), 2u);
}

}  // namespace
}  // namespace netmoor
