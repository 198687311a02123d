// The file-transfer and boot-loader handlers in conversation with the device
// end of PID 002D and PID 00A5 (sim::TFileDevice), payload by payload: what
// the handler writes is what the device reads, and each answer the device
// gives goes back through the handler's Process.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "family_helpers.h"
#include "netmoor/pids/pid002d.h"
#include "netmoor/pids/pid00a5.h"
#include "sim/file_device.h"

namespace netmoor {
namespace {

using familytest::Bytes;

struct TSession {
  TPIDXXXX_Protocol_Config config;
  std::unique_ptr<TPIDXXXX_Protocol> files;
  std::unique_ptr<TPIDXXXX_Protocol> boot;
  sim::TFileDevice device;
  int acknowledged = 0;
  TSession() {
    RegisterMessageFamilies();
    files = CreatePIDProtocol(0x002D, &config);
    boot = CreatePIDProtocol(0x00A5, &config);
  }
  // One request; the last result of its answers (S_OK-like "sent" when the
  // device only acknowledged it).
  uint32_t Run(TPIDXXXX_Protocol& handler, TKvCustomMessage& m, bool bootLoader = false) {
    TKvMemoryStream request;
    const uint32_t prepared = handler.Prepare(&request, &m);
    if (CodeFailed(prepared)) return prepared;
    const Bytes payload = familytest::Get(request);
    const sim::TFileDevice::TReply reply = bootLoader ? device.BootRequest(payload) : device.FileRequest(payload);
    if (reply.Acknowledge) ++acknowledged;
    uint32_t result = prepared;
    for (const Bytes& answer : reply.Answers) {
      TKvMemoryStream in;
      // The boot loader's answer comes without its start byte.
      familytest::Put(in, bootLoader ? Bytes(answer.begin() + 1, answer.end()) : answer);
      result = handler.Process(&in, &m);
      if (CodeFailed(result)) break;
    }
    return result;
  }
  uint16_t Open(const std::string& name, uint8_t mode) {
    TKvPID002D_FileOpenMessage open;
    open.SetFileName(name);
    open.SetFileModeMask(mode);
    EXPECT_EQ(Run(*files, open), S_PID002D_OK);
    return open.FileHandle();
  }
};

Bytes Image(size_t n) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 7 + 3);
  return b;
}

TEST(FileSession, ListOpenWriteStreamCloseThenReadBack) {
  TSession s;
  s.device.PutFile("old.cfg", {1, 2, 3});
  s.device.SetListPage(1);
  TKvPID002D_GetFileListMessage list;
  EXPECT_EQ(s.Run(*s.files, list), S_PID002D_OK);  // two pages, the last completes
  EXPECT_EQ(list.TotalNumberOfFiles(), 1);

  const uint16_t handle = s.Open("fw.bin", 3);
  ASSERT_NE(handle, 0);
  const Bytes image = Image(1300);
  constexpr size_t kPacket = 512;
  uint32_t last = 0;
  for (size_t at = 0; at < image.size(); at += kPacket) {
    const size_t n = std::min(kPacket, image.size() - at);
    TKvPID002D_FileWriteStreamMessage w;
    w.SetFileHandle(handle);
    w.SetFileWriteStartAddress(static_cast<uint32_t>(at));
    w.SetFileWriteLength(static_cast<uint16_t>(n));
    w.SetFileWriteStreamTotalLengthSent(static_cast<uint32_t>(at + n));
    w.SetFileWriteStreamTotalLength(static_cast<uint32_t>(image.size()));
    w.SetFileTotalSize(static_cast<uint32_t>(image.size()));
    w.Data().WriteBuffer(image.data() + at, static_cast<int32_t>(n));
    last = s.Run(*s.files, w);
  }
  EXPECT_EQ(last, S_PID002D_OK);
  EXPECT_EQ(s.acknowledged, 2);  // the packets before the last
  TKvPID002D_FileCloseMessage close;
  close.SetFileHandle(handle);
  EXPECT_EQ(s.Run(*s.files, close), S_PID002D_OK);
  EXPECT_EQ(s.device.OpenHandles(), 0);
  EXPECT_EQ(s.device.FileData("fw.bin"), image);

  TKvPID002D_GetFileDetailsMessage details;
  details.SetFileName("fw.bin");
  EXPECT_EQ(s.Run(*s.files, details), S_PID002D_OK);
  EXPECT_EQ(details.FileSize(), 1300u);
  EXPECT_EQ(details.SubBlockCounters().Size(), 6);

  TKvPID002D_FileOpenReadCloseStreamMessage back;
  back.SetFileName("fw.bin");
  back.SetFileReadStreamTotalLength(1300);
  EXPECT_EQ(s.Run(*s.files, back), S_PID002D_OK);
  EXPECT_EQ(Bytes(back.Data().Memory(), back.Data().Memory() + back.Data().Size()), image);
}

TEST(FileSession, SingleWritesAndARefusedWrite) {
  TSession s;
  const uint16_t handle = s.Open("a.dat", 3);
  TKvPID002D_FileWriteMessage w;
  w.SetFileHandle(handle);
  w.SetFileWriteLength(4);
  w.Data().WriteBuffer("\x0A\x0B\x0C\x0D", 4);
  EXPECT_EQ(s.Run(*s.files, w), S_PID002D_OK);
  EXPECT_EQ(w.FileMaxSize(), 0x10000u);

  s.device.RefuseWrites(csPID002D_ResultCode_ErrorWriting);
  TKvPID002D_FileWriteMessage refused;
  refused.SetFileHandle(handle);
  refused.SetFileWriteStartAddress(4);
  refused.SetFileWriteLength(1);
  refused.Data().WriteByte(0xEE);
  EXPECT_EQ(s.Run(*s.files, refused), E_PID002D_GENERAL_FAILURE);
  EXPECT_EQ(refused.CommandResultCode(), csPID002D_ResultCode_ErrorWriting);
  TKvPID002D_FileWriteStreamMessage stream;
  stream.SetFileHandle(handle);
  stream.SetFileWriteStreamTotalLengthSent(1);
  stream.SetFileWriteStreamTotalLength(1);
  stream.SetFileWriteLength(1);
  stream.Data().WriteByte(0xEE);
  EXPECT_EQ(s.Run(*s.files, stream), E_CN_PACK_FAIL);
  EXPECT_EQ(stream.CommandResultCode(), csPID002D_ResultCode_ErrorWriting);
  EXPECT_EQ(s.device.FileData("a.dat"), (Bytes{0x0A, 0x0B, 0x0C, 0x0D}));

  // A busy device: the packet is to be sent again later.
  s.device.RefuseWrites(0);
  s.device.AnswerBusy(1);
  EXPECT_EQ(s.Run(*s.files, stream), S_CN_STACK_BUSY_RECEIVED);
  EXPECT_EQ(s.Run(*s.files, stream), S_PID002D_OK);
}

TEST(FileSession, MissingFileAndDeleteAndCopy) {
  TSession s;
  TKvPID002D_FileOpenMessage open;
  open.SetFileName("none");
  open.SetFileModeMask(1);
  EXPECT_EQ(s.Run(*s.files, open), E_CN_PACK_FAIL);
  EXPECT_EQ(open.CommandResultCode(), csPID002D_ResultCode_UnknownFile);
  s.device.PutFile("x", {5});
  TKvPID002D_CopyFileMessage copy;
  copy.SetFileName("x");
  copy.SetFileNameCopy("y");
  copy.SetDestinationCount(1);
  EXPECT_EQ(s.Run(*s.files, copy), S_PID002D_OK);
  EXPECT_TRUE(s.device.HasFile("y"));
  TKvPID002D_FileDeleteMessage del;
  del.SetFileName("x");
  EXPECT_EQ(s.Run(*s.files, del), S_PID002D_OK);
  EXPECT_FALSE(s.device.HasFile("x"));
  EXPECT_EQ(s.Run(*s.files, del), E_PID002D_GENERAL_FAILURE);
  EXPECT_EQ(del.CommandResultCode(), csPID002D_ResultCode_UnknownFile);
}

TEST(FileSession, BootUpdateAfterTheFiles) {
  TSession s;
  const uint16_t handle = s.Open("boot.bin", 3);
  TKvPID002D_FileWriteMessage w;
  w.SetFileHandle(handle);
  w.SetFileWriteLength(2);
  w.Data().WriteBuffer("\x55\xAA", 2);
  ASSERT_EQ(s.Run(*s.files, w), S_PID002D_OK);

  TKvPID00A5_RequestBootUpdateMessage request;
  request.SetSerialNumber("0A1B2C3D");
  request.SetFamilyID(0x21);
  request.SetProductID(0x07);
  request.SetFileName("boot.bin");
  request.SetRequestBootUpdateWithFileName(true);
  EXPECT_EQ(s.Run(*s.boot, request, true), platform::S_OK);
  EXPECT_EQ(static_cast<uint32_t>(request.ResultCode()), S_PID00A5_OK);
  EXPECT_EQ(request.AnswerResult(), 0);
  EXPECT_EQ(request.FamilyID(), 0x21);
  EXPECT_EQ(request.BufferSize(), 1024);
  EXPECT_EQ(request.BootLoaderBaudRateConnection(), 0x04);
  const auto seen = s.device.BootUpdates();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(Bytes(seen[0].begin() + 4, seen[0].begin() + 8), (Bytes{0x0A, 0x1B, 0x2C, 0x3D}));

  TKvPID00A5_RequestBootUpdateMessage missing;
  missing.SetFileName("nope.bin");
  EXPECT_EQ(s.Run(*s.boot, missing, true), platform::S_OK);
  EXPECT_EQ(missing.AnswerResult(), 0x01);

  TKvPID00A5_EnterProgrammingMessage enter;
  enter.SetSerialNumber("1");
  EXPECT_EQ(s.Run(*s.boot, enter, true), platform::S_OK);
  EXPECT_EQ(enter.BootloaderVersion(), 2);
}

}  // namespace
}  // namespace netmoor
