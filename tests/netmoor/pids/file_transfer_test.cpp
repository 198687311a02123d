// PID 002D file transfer: every request byte for byte, the answers of each
// command, refusals that fail and keep the device's byte, answers cut short,
// the combined read, the batches' open step, and the messages' own forms.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "family_helpers.h"
#include "netmoor/pids/pid002d.h"

namespace netmoor {
namespace {

using familytest::Bytes;
using familytest::Cat;
using familytest::D;
using familytest::W;

Bytes Name(const std::string& s) {
  Bytes b{static_cast<uint8_t>(s.size())};
  b.insert(b.end(), s.begin(), s.end());
  return b;
}
Bytes BytesOf(TKvMemoryStream& s) { return Bytes(s.Memory(), s.Memory() + s.Size()); }

struct TFileTransfer {
  TPIDXXXX_Protocol_Config config;
  std::unique_ptr<TPIDXXXX_Protocol> handler;
  std::vector<std::unique_ptr<TKvPersistent>> queued;
  TKvMemoryStream left;  // what Process leaves in the stream
  TFileTransfer() {
    RegisterMessageFamilies();
    handler = CreatePIDProtocol(0x002D, &config);
    handler->OnQueueResult = [this](TPIDXXXX_Protocol&, std::unique_ptr<TKvPersistent>& o) {
      queued.push_back(std::move(o));
    };
  }
  // The request as written into the stream given.
  uint32_t Prepare(TKvCustomMessage& m, Bytes& out) {
    TKvMemoryStream s;
    s.WriteByte(0xEE);  // cleared first
    const uint32_t r = handler->Prepare(&s, &m);
    out = BytesOf(s);
    return r;
  }
  uint32_t Process(const Bytes& answer, TKvCustomMessage* m) {
    familytest::Put(left, answer);
    return handler->Process(&left, m);
  }
  template <class T>
  std::vector<T*> Queued() {
    std::vector<T*> out;
    for (auto& o : queued)
      if (auto* t = dynamic_cast<T*>(o.get())) out.push_back(t);
    return out;
  }
};

// ---- Requests ---------------------------------------------------------------------------------

TEST(FileTransfer, RequestsByteForByte) {
  TFileTransfer h;
  struct TCase {
    const char* what;
    std::function<std::unique_ptr<TKvPID002D_Message>()> make;
    Bytes expected;
    uint32_t result;
  };
  const TCase cases[] = {
      {"list",
       [] {
         auto m = std::make_unique<TKvPID002D_GetFileListMessage>();
         m->SetTransactionId(7);
         return m;
       },
       {0x00, 0x07}, S_PID002D_OK},
      {"open",
       [] {
         auto m = std::make_unique<TKvPID002D_FileOpenMessage>();
         m->SetTransactionId(1);
         m->SetFileModeMask(3);
         m->SetFileName("cfg.bin");
         return m;
       },
       Cat({{0x01, 0x01, 0x03}, Name("cfg.bin")}), S_PID002D_OK},
      {"close",
       [] {
         auto m = std::make_unique<TKvPID002D_FileCloseMessage>();
         m->SetTransactionId(2);
         m->SetFileHandle(0x1234);
         return m;
       },
       {0x02, 0x02, 0x34, 0x12}, S_PID002D_OK},
      {"read",
       [] {
         auto m = std::make_unique<TKvPID002D_FileReadMessage>();
         m->SetTransactionId(3);
         m->SetFileHandle(5);
         m->SetFileReadStartAddress(0x01020304);
         m->SetFileReadLength(0x0200);
         return m;
       },
       Cat({{0x03, 0x03}, W(5), D(0x01020304), W(0x0200)}), S_PID002D_OK},
      {"range",
       [] {
         auto m = std::make_unique<TKvPID002D_FileOpenReadCloseRangeMessage>();
         m->SetFileReadStartAddress(16);
         m->SetFileReadStreamTotalLength(64);
         m->SetFileName("log");
         return m;
       },
       Cat({{0x03, 0x00}, D(16), D(64), Name("log")}), S_PID002D_OK},
      {"write",
       [] {
         auto m = std::make_unique<TKvPID002D_FileWriteMessage>();
         m->SetTransactionId(4);
         m->SetFileHandle(9);
         m->SetFileWriteStartAddress(0x100);
         m->SetFileWriteLength(3);
         m->SetFileTotalSize(0x1000);
         m->SetFileHeaderSize(0x20);
         m->Data().WriteBuffer("\xAA\xBB\xCC", 3);
         return m;
       },
       Cat({{0x04, 0x04}, W(9), D(0x100), W(3), D(0x1000), D(0x20), {0xAA, 0xBB, 0xCC}}), S_PID002D_OK},
      {"delete",
       [] {
         auto m = std::make_unique<TKvPID002D_FileDeleteMessage>();
         m->SetFileName("old");
         return m;
       },
       Cat({{0x05, 0x00}, Name("old")}), S_PID002D_OK},
      {"details",
       [] {
         auto m = std::make_unique<TKvPID002D_GetFileDetailsMessage>();
         m->SetTransactionId(6);
         m->SetFileName("a");
         return m;
       },
       Cat({{0x06, 0x06}, Name("a")}), S_PID002D_OK},
      {"copy",
       [] {
         auto m = std::make_unique<TKvPID002D_CopyFileMessage>();
         m->SetDestinationCount(2);
         m->SetFileName("src");
         m->SetFileNameCopy("dst");
         return m;
       },
       Cat({{0x07, 0x00, 0x02}, Name("src"), Name("dst")}), S_PID002D_OK},
      {"read stream",
       [] {
         auto m = std::make_unique<TKvPID002D_FileReadStreamMessage>();
         m->SetFileHandle(0x0102);
         m->SetFileReadStartAddress(8);
         m->SetFileReadStreamTotalLength(4096);
         return m;
       },
       Cat({{0x08, 0x00}, W(0x0102), D(8), D(4096)}), S_PID002D_OK},
      {"write stream, last packet",
       [] {
         auto m = std::make_unique<TKvPID002D_FileWriteStreamMessage>();
         m->SetTransactionId(1);
         m->SetFileWriteStreamTotalLengthSent(2048);
         m->SetFileWriteStreamTotalLength(2048);
         m->SetFileHandle(3);
         m->SetFileWriteStartAddress(1536);
         m->SetFileWriteLength(2);
         m->SetFileTotalSize(2048);
         m->SetFileHeaderSize(0);
         m->Data().WriteBuffer("\x01\x02", 2);
         return m;
       },
       Cat({{0x09, 0x01}, D(2048), D(2048), W(3), D(1536), W(2), D(2048), D(0), {0x01, 0x02}}), S_PID002D_OK},
      {"open-read-close stream",
       [] {
         auto m = std::make_unique<TKvPID002D_FileOpenReadCloseStreamMessage>();
         m->SetTransactionId(9);
         m->SetFileReadStartAddress(0);
         m->SetFileReadStreamTotalLength(300);
         m->SetFileName("events.dat");
         return m;
       },
       Cat({{0x0A, 0x09}, D(0), D(300), Name("events.dat")}), S_PID002D_OK},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    auto m = c.make();
    Bytes out;
    EXPECT_EQ(h.Prepare(*m, out), c.result);
    EXPECT_EQ(out, c.expected);
  }
}

// Only the last write-stream packet is answered; one that claims more than
// the whole stream, or lacks a handle or a count, is refused unsent.
TEST(FileTransfer, WriteStreamPacketsAndTheirLimits) {
  TFileTransfer h;
  struct TCase {
    uint16_t handle;
    uint32_t sent, total;
    uint32_t result;
  } const cases[] = {
      {3, 512, 2048, S_CN_STACK_EXPECT_NO_ANSWER},
      {3, 2048, 2048, S_PID002D_OK},
      {3, 4096, 2048, E_CN_PACK_FAIL},
      {3, 0, 2048, E_CN_PACK_FAIL},
      {3, 512, 0, E_CN_PACK_FAIL},
      {0, 512, 2048, E_CN_PACK_FAIL},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.handle << " " << c.sent << "/" << c.total);
    TKvPID002D_FileWriteStreamMessage m;
    m.SetFileHandle(c.handle);
    m.SetFileWriteStreamTotalLengthSent(c.sent);
    m.SetFileWriteStreamTotalLength(c.total);
    Bytes out;
    EXPECT_EQ(h.Prepare(m, out), c.result);
    EXPECT_EQ(out.empty(), CodeFailed(c.result));
  }
}

TEST(FileTransfer, RequestsWithoutAHandleOrOfAnotherKindAreRefused) {
  TFileTransfer h;
  Bytes out;
  TKvPID002D_FileReadMessage read;
  EXPECT_EQ(h.Prepare(read, out), E_CN_PACK_FAIL);
  EXPECT_TRUE(out.empty());
  TKvPID002D_FileReadStreamMessage stream;
  EXPECT_EQ(h.Prepare(stream, out), E_CN_PACK_FAIL);
  EXPECT_TRUE(out.empty());
  TKvPID002D_FileWriteMessage write;
  write.Data().WriteByte(1);
  EXPECT_EQ(h.Prepare(write, out), E_CN_PACK_FAIL);
  EXPECT_TRUE(out.empty());
  TKvStreamMessage other;
  EXPECT_EQ(h.Prepare(other, out), E_CN_STACK_INVALID_COMMAND);
  TKvPID002D_NotifyMessage notice;
  EXPECT_EQ(h.Prepare(notice, out), E_CN_STACK_INVALID_COMMAND);
  TKvMemoryStream s;
  EXPECT_EQ(h.handler->Prepare(nullptr, &read), E_CN_PACK_FAIL);
  EXPECT_EQ(h.handler->Prepare(&s, nullptr), E_CN_PACK_FAIL);
  EXPECT_EQ(h.handler->Process(nullptr, &read), E_CN_UNPACK_FAIL);
  EXPECT_EQ(h.handler->Process(&s, nullptr), E_CN_UNPACK_FAIL);
  EXPECT_EQ(h.Process({}, &read), E_CN_UNPACK_FAIL);
}

// A name is a ShortString: a longer text is cut to 255 characters on
// assignment, so the request always carries the whole name.
TEST(FileTransfer, NamesAreShortStrings) {
  TFileTransfer h;
  TKvPID002D_FileOpenMessage open;
  open.SetFileName(std::string(300, 'n'));
  EXPECT_EQ(open.FileName().size(), 255u);
  Bytes out;
  ASSERT_EQ(h.Prepare(open, out), S_PID002D_OK);
  ASSERT_EQ(out.size(), 3u + 1 + 255);
  EXPECT_EQ(out[3], 255);
}

// ---- Answers ----------------------------------------------------------------------------------

TEST(FileTransfer, FileListPagesAndEntries) {
  TFileTransfer h;
  TKvPID002D_GetFileListMessage m;
  EXPECT_EQ(h.Process(Cat({{0x80, 0x00, 0x00}, W(45), W(0), W(20), {'a', 'b'}}), &m), S_PID002D_STREAMING);
  EXPECT_EQ(m.TotalNumberOfFiles(), 45);
  EXPECT_EQ(m.FileNumberCount(), 20);
  EXPECT_EQ(h.Process(Cat({{0x80, 0x00, 0x00}, W(45), W(20), W(25), {'c'}}), &m), S_PID002D_OK);
  EXPECT_EQ(BytesOf(m.Data()), (Bytes{'a', 'b', 'c'}));  // entries appended
  EXPECT_EQ(h.left.Size(), 0);
}

TEST(FileTransfer, OpenStoresTheHandleWhenTheNameMatches) {
  TFileTransfer h;
  TKvPID002D_FileOpenMessage m;
  m.SetFileName("cfg.bin");
  EXPECT_EQ(h.Process(Cat({{0x81, 0x00, 0x00}, W(0x0A0B), Name("cfg.bin")}), &m), S_PID002D_OK);
  EXPECT_EQ(m.FileHandle(), 0x0A0B);
  auto copies = h.Queued<TKvPID002D_FileOpenMessage>();
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(copies[0]->FileHandle(), 0x0A0B);
  EXPECT_EQ(copies[0]->MsgNumber(), m.MsgNumber());

  TKvPID002D_FileOpenMessage other;
  other.SetFileName("cfg.bin");
  EXPECT_EQ(h.Process(Cat({{0x81, 0x00, 0x00}, W(1), Name("cfg.bak")}), &other), E_CN_PACK_FAIL);
  EXPECT_EQ(h.Process(Cat({{0x81, 0x00, 0x00}, W(1), {5, 'c'}}), &other), E_CN_PACK_FAIL);  // name cut short
}

TEST(FileTransfer, ReadTakesOnlyTheAnswerThatEchoesItsRequest) {
  TFileTransfer h;
  TKvPID002D_FileReadMessage m;
  m.SetFileHandle(4);
  m.SetFileReadStartAddress(0x40);
  m.SetFileReadLength(3);
  // Another length: the answer of another request.
  EXPECT_EQ(h.Process(Cat({{0x83, 0x00, 0x00}, W(4), D(0x40), W(2), {1, 2}}), &m), S_CN_STACK_MORE_DATA);
  EXPECT_EQ(m.Data().Size(), 0);
  EXPECT_EQ(h.Process(Cat({{0x83, 0x00, 0x00}, W(4), D(0x44), W(3), {1, 2, 3}}), &m), S_CN_STACK_MORE_DATA);
  EXPECT_EQ(h.Process(Cat({{0x83, 0x00, 0x00}, W(4), D(0x40), W(3), {7, 8, 9}}), &m), S_PID002D_OK);
  EXPECT_EQ(BytesOf(m.Data()), (Bytes{7, 8, 9}));
  // Fewer data bytes than the answer names: a failure, the data kept as it was.
  EXPECT_EQ(h.Process(Cat({{0x83, 0x00, 0x00}, W(4), D(0x40), W(3), {1}}), &m), E_PID002D_INVALID_LENGTH);
  EXPECT_EQ(BytesOf(m.Data()), (Bytes{7, 8, 9}));
}

TEST(FileTransfer, WriteEchoAndItsFields) {
  TFileTransfer h;
  TKvPID002D_FileWriteMessage m;
  m.SetFileHandle(2);
  m.SetFileWriteStartAddress(0x200);
  m.SetFileWriteLength(0x80);
  EXPECT_EQ(h.Process(Cat({{0x84, 0x00, 0x00}, W(2), D(0x280), W(0x80), D(0x8000), D(0x5F00AA00)}), &m),
            S_CN_STACK_MORE_DATA);
  EXPECT_EQ(m.FileMaxSize(), 0u);
  EXPECT_EQ(h.Process(Cat({{0x84, 0x00, 0x00}, W(2), D(0x200), W(0x80), D(0x8000), D(0x5F00AA00)}), &m),
            S_PID002D_OK);
  EXPECT_EQ(m.FileMaxSize(), 0x8000u);
  EXPECT_EQ(m.FileTimeStamp(), 0x5F00AA00u);
}

TEST(FileTransfer, DeleteCopyAndDetails) {
  TFileTransfer h;
  TKvPID002D_FileDeleteMessage del;
  EXPECT_EQ(h.Process(Cat({{0x85, 0x00, 0x00}, Name("gone")}), &del), S_PID002D_OK);
  EXPECT_EQ(del.FileName(), "gone");
  EXPECT_EQ(h.Process({0x85, 0x00, 0x00, 0x09, 'g'}, &del), E_CN_PACK_FAIL);

  TKvPID002D_CopyFileMessage copy;
  EXPECT_EQ(h.Process(Cat({{0x87, 0x00, 0x00, 0x02}, Name("b"), {0xDE, 0xAD}}), &copy), S_PID002D_OK);
  EXPECT_EQ(copy.DestinationCount(), 2);
  EXPECT_EQ(copy.FileName(), "b");
  EXPECT_EQ(BytesOf(copy.Data()), (Bytes{0xDE, 0xAD}));

  TKvPID002D_GetFileDetailsMessage details;
  const Bytes fields = Cat({D(100), D(16), D(4096), D(0x12345678), {0x05}, W(64), {0x03}});
  EXPECT_EQ(h.Process(Cat({{0x86, 0x00, 0x00}, fields, Name("f.bin"), {9, 8, 7}}), &details), S_PID002D_OK);
  EXPECT_EQ(details.FileSize(), 100u);
  EXPECT_EQ(details.FileHeaderSize(), 16u);
  EXPECT_EQ(details.FileMaxSize(), 4096u);
  EXPECT_EQ(details.FileTimeStamp(), 0x12345678u);
  EXPECT_EQ(details.FileOptions(), 5);
  EXPECT_EQ(details.FileSubBlockCounterRange(), 64);
  EXPECT_EQ(details.NumberOfSubBlockCounter(), 3);
  EXPECT_EQ(details.FileName(), "f.bin");
  EXPECT_EQ(BytesOf(details.SubBlockCounters()), (Bytes{9, 8, 7}));
  // Counters announced but missing: a failure, not a half-filled answer.
  TKvPID002D_GetFileDetailsMessage cut;
  EXPECT_EQ(h.Process(Cat({{0x86, 0x00, 0x00}, fields, Name("f.bin"), {9}}), &cut), E_PID002D_INVALID_LENGTH);
  EXPECT_EQ(cut.FileName(), "");
}

TEST(FileTransfer, ReadStreamPagesAreAppended) {
  TFileTransfer h;
  TKvPID002D_FileReadStreamMessage m;
  m.SetFileHandle(6);
  EXPECT_EQ(h.Process(Cat({{0x88, 0x00, 0x00}, D(2), D(4), W(6), D(0), W(2), {1, 2}}), &m), S_PID002D_STREAMING);
  EXPECT_EQ(h.Process(Cat({{0x88, 0x00, 0x00}, D(4), D(4), W(6), D(2), W(2), {3, 4}}), &m), S_PID002D_OK);
  EXPECT_EQ(BytesOf(m.Data()), (Bytes{1, 2, 3, 4}));
  EXPECT_EQ(m.FileReadStreamTotalLengthReceived(), 4u);
  EXPECT_EQ(m.FileReadStartAddress(), 2u);
}

TEST(FileTransfer, WriteStreamAnswers) {
  TFileTransfer h;
  TKvPID002D_FileWriteStreamMessage m;
  const auto answer = [](uint32_t sent, uint32_t total) {
    return Cat({{0x89, 0x00, 0x00}, D(sent), D(total), W(3), D(0), W(512), D(0x10000), D(77)});
  };
  EXPECT_EQ(h.Process(answer(512, 2048), &m), S_PID002D_STREAMING);
  EXPECT_EQ(h.Process(answer(2048, 2048), &m), S_PID002D_OK);
  EXPECT_EQ(m.FileMaxSize(), 0x10000u);
  EXPECT_EQ(m.FileTimeStamp(), 77u);
  EXPECT_EQ(h.Process(answer(0, 2048), &m), E_CN_PACK_FAIL);
  // Busy: the next packet waits longer; no notice.
  EXPECT_EQ(h.Process({0x89, 0x00, 0x89}, &m), S_CN_STACK_BUSY_RECEIVED);
  EXPECT_TRUE(h.Queued<TKvPID002D_NotifyMessage>().empty());
}

// A request, named "x" when it has a name.
template <class T>
std::unique_ptr<TKvPID002D_Message> Make() {
  auto m = std::make_unique<T>();
  if constexpr (requires { m->SetFileName(std::string()); }) m->SetFileName("x");
  return m;
}

// Refusals: the request fails, the device's byte stays in CommandResultCode,
// and the commands that notify hand a notice to the client.
TEST(FileTransfer, RefusalsFailAndKeepTheDevicesResult) {
  struct TCase {
    const char* what;
    std::function<std::unique_ptr<TKvPID002D_Message>()> make;
    uint8_t answer;
    uint32_t result;
    bool notice;
  };
  const TCase cases[] = {
      {"list", &Make<TKvPID002D_GetFileListMessage>, 0x80, E_PID002D_GENERAL_FAILURE, true},
      {"open", &Make<TKvPID002D_FileOpenMessage>, 0x81, E_CN_PACK_FAIL, false},
      {"close", &Make<TKvPID002D_FileCloseMessage>, 0x82, E_PID002D_GENERAL_FAILURE, false},
      {"read", &Make<TKvPID002D_FileReadMessage>, 0x83, E_PID002D_GENERAL_FAILURE, true},
      {"write", &Make<TKvPID002D_FileWriteMessage>, 0x84, E_PID002D_GENERAL_FAILURE, true},
      {"delete", &Make<TKvPID002D_FileDeleteMessage>, 0x85, E_PID002D_GENERAL_FAILURE, false},
      {"details", &Make<TKvPID002D_GetFileDetailsMessage>, 0x86, E_PID002D_GENERAL_FAILURE, false},
      {"copy", &Make<TKvPID002D_CopyFileMessage>, 0x87, E_PID002D_GENERAL_FAILURE, false},
      {"read stream", &Make<TKvPID002D_FileReadStreamMessage>, 0x88, E_CN_PACK_FAIL, true},
      {"write stream", &Make<TKvPID002D_FileWriteStreamMessage>, 0x89, E_CN_PACK_FAIL, true},
      {"combined open", &Make<TKvPID002D_FileOpenReadCloseStreamMessage>, 0x81, E_PID002D_GENERAL_FAILURE, false},
      {"combined data", &Make<TKvPID002D_FileOpenReadCloseStreamMessage>, 0x88, E_PID002D_GENERAL_FAILURE, true},
      {"combined close", &Make<TKvPID002D_FileOpenReadCloseStreamMessage>, 0x82, E_PID002D_GENERAL_FAILURE, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    TFileTransfer h;
    auto m = c.make();
    EXPECT_EQ(h.Process({c.answer, 0x00, csPID002D_ResultCode_FileOverflow}, m.get()), c.result);
    EXPECT_EQ(m->CommandResultCode(), csPID002D_ResultCode_FileOverflow);
    EXPECT_EQ(h.left.Size(), 0);
    const auto notices = h.Queued<TKvPID002D_NotifyMessage>();
    ASSERT_EQ(notices.size(), c.notice ? 1u : 0u);
    if (c.notice) {
      EXPECT_EQ(notices[0]->Command(), m->Command());
      EXPECT_EQ(notices[0]->CommandResultCode(), csPID002D_ResultCode_FileOverflow);
    }
  }
}

TEST(FileTransfer, AnswersCutShortFail) {
  struct TCase {
    const char* what;
    std::function<std::unique_ptr<TKvPID002D_Message>()> make;
    Bytes answer;
  };
  const TCase cases[] = {
      {"list", [] { return std::make_unique<TKvPID002D_GetFileListMessage>(); }, {0x80, 0x00, 0x00, 0x01}},
      {"close", [] { return std::make_unique<TKvPID002D_FileCloseMessage>(); }, {0x82, 0x00, 0x00, 0x01}},
      {"read", [] { return std::make_unique<TKvPID002D_FileReadMessage>(); }, {0x83, 0x00, 0x00, 0x01, 0x00}},
      {"write", [] { return std::make_unique<TKvPID002D_FileWriteMessage>(); }, Cat({{0x84, 0x00, 0x00}, W(1), D(0)})},
      {"details", [] { return std::make_unique<TKvPID002D_GetFileDetailsMessage>(); }, {0x86, 0x00, 0x00, 0x01}},
      {"copy", [] { return std::make_unique<TKvPID002D_CopyFileMessage>(); }, {0x87, 0x00, 0x00, 0x01, 0x04}},
      {"read stream", [] { return std::make_unique<TKvPID002D_FileReadStreamMessage>(); },
       Cat({{0x88, 0x00, 0x00}, D(2), D(4), W(6), D(0), W(2), {1}})},
      {"write stream", [] { return std::make_unique<TKvPID002D_FileWriteStreamMessage>(); }, {0x89, 0x00, 0x00, 0x01}},
      {"no result byte", [] { return std::make_unique<TKvPID002D_FileCloseMessage>(); }, {0x82, 0x00}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    TFileTransfer h;
    auto m = c.make();
    EXPECT_EQ(h.Process(c.answer, m.get()), E_PID002D_INVALID_LENGTH);
    EXPECT_EQ(m->Data().Size(), 0);
    EXPECT_EQ(h.left.Size(), 0);
  }
}

TEST(FileTransfer, AnAnswerOfAnotherCommandIsRefused) {
  TFileTransfer h;
  TKvPID002D_FileCloseMessage close;
  EXPECT_EQ(h.Process({0x84, 0x00, 0x00}, &close), E_CN_STACK_INVALID_COMMAND);
  EXPECT_EQ(h.Process({0x42}, &close), E_CN_STACK_INVALID_COMMAND);
  // The range read has no answer layout of its own.
  TKvPID002D_FileOpenReadCloseRangeMessage range;
  EXPECT_EQ(h.Process({0x83, 0x00, 0x00}, &range), E_CN_STACK_INVALID_COMMAND);
  EXPECT_EQ(h.Process({0x88, 0x00, 0x00}, &range), E_CN_STACK_INVALID_COMMAND);
}

// Details the device sends by itself reach the client; the pending request
// of another kind goes on waiting.
TEST(FileTransfer, UnsolicitedDetailsLeaveThePendingRequestWaiting) {
  TFileTransfer h;
  TKvPID002D_FileWriteStreamMessage pending;
  const Bytes answer = Cat({{0x86, 0x00, 0x00}, D(10), D(0), D(20), D(30), {0x01}, Name("new.bin")});
  EXPECT_EQ(h.Process(answer, &pending), S_CN_STACK_MORE_DATA);
  auto details = h.Queued<TKvPID002D_GetFileDetailsMessage>();
  ASSERT_EQ(details.size(), 1u);
  EXPECT_EQ(details[0]->FileName(), "new.bin");
  EXPECT_EQ(details[0]->FileMaxSize(), 20u);
  EXPECT_EQ(static_cast<uint32_t>(details[0]->ResultCode()), S_PID002D_OK);
  EXPECT_EQ(pending.CommandResultCode(), 0);
  // A refusal notice of the same kind: the notice goes to the client too.
  EXPECT_EQ(h.Process({0x86, 0x00, 0x81}, &pending), S_CN_STACK_MORE_DATA);
  EXPECT_EQ(h.Queued<TKvPID002D_NotifyMessage>().size(), 1u);
}

TEST(FileTransfer, CloseHandsTheClosedHandleToTheClient) {
  TFileTransfer h;
  TKvPID002D_FileCloseMessage m;
  m.SetFileHandle(5);
  EXPECT_EQ(h.Process(Cat({{0x82, 0x00, 0x00}, W(5)}), &m), S_PID002D_OK);
  auto closed = h.Queued<TKvPID002D_FileCloseMessage>();
  ASSERT_EQ(closed.size(), 1u);
  EXPECT_EQ(closed[0]->FileHandle(), 5);
}

// The combined read: open, data pages, close; a data page that follows the
// open answer in the same payload is read with it.
TEST(FileTransfer, OpenReadCloseStream) {
  TFileTransfer h;
  TKvPID002D_FileOpenReadCloseStreamMessage m;
  m.SetFileName("log");
  EXPECT_EQ(h.Process(Cat({{0x81, 0x00, 0x00}, W(0x11), Name("log")}), &m), S_PID002D_STREAMING);
  EXPECT_EQ(m.FileHandle(), 0x11);
  ASSERT_EQ(h.Queued<TKvPID002D_FileOpenMessage>().size(), 1u);
  EXPECT_EQ(h.Process(Cat({{0x88, 0x00, 0x00}, D(2), D(3), W(0x11), D(0), W(2), {'a', 'b'}}), &m),
            S_PID002D_STREAMING);
  EXPECT_EQ(h.Process(Cat({{0x88, 0x00, 0x00}, D(3), D(3), W(0x11), D(2), W(1), {'c'}}), &m), S_PID002D_OK);
  EXPECT_EQ(BytesOf(m.Data()), (Bytes{'a', 'b', 'c'}));
  EXPECT_EQ(h.Process(Cat({{0x82, 0x00, 0x00}, W(0x11)}), &m), S_PID002D_OK);
  EXPECT_EQ(h.Queued<TKvPID002D_FileCloseMessage>().size(), 1u);

  TFileTransfer joined;
  TKvPID002D_FileOpenReadCloseStreamMessage n;
  const Bytes both = Cat({{0x81, 0x00, 0x00}, W(0x12), Name("log"), {0x2D, 0x88, 0x00, 0x00}, D(1), D(2), W(0x12),
                          D(0), W(1), {'z'}});
  EXPECT_EQ(joined.Process(both, &n), S_PID002D_STREAMING);
  EXPECT_EQ(BytesOf(n.Data()), (Bytes{'z'}));
  EXPECT_EQ(n.FileReadStreamTotalLength(), 2u);
  EXPECT_EQ(joined.left.Size(), 0);
}

// ---- Batches ----------------------------------------------------------------------------------

template <class TBatch>
TKvPID002D_FileOpenMessage* CompleteOpen(TBatch& batch, uint16_t handle, int32_t result) {
  auto* open = static_cast<TKvPID002D_FileOpenMessage*>(batch.InList().Messages(0));
  open->SetFileHandle(handle);
  open->SetResultCode(result);
  batch.ItemCompleted(open);
  return open;
}

TEST(FileTransfer, WriteBatchHandsTheOpenedHandleOnOnce) {
  RegisterMessageFamilies();
  TKvPID002D_FileOpenWriteCloseStreamMessage batch;
  EXPECT_EQ(batch.Command(), 0x09);
  EXPECT_EQ(batch.FileModeMask(), 3);
  batch.InList().Add(std::make_unique<TKvPID002D_FileOpenMessage>());
  batch.InList().Add(std::make_unique<TKvPID002D_FileWriteStreamMessage>());
  batch.InList().Add(std::make_unique<TKvPID002D_FileWriteStreamMessage>());
  batch.InList().Add(std::make_unique<TKvPID002D_FileCloseMessage>());
  // Nothing completed yet: nothing to hand on.
  EXPECT_EQ(batch.ApplyOpenResult(), platform::S_OK);
  EXPECT_FALSE(batch.Updated());
  TKvPID002D_FileOpenMessage* open = CompleteOpen(batch, 0x0C, static_cast<int32_t>(S_PID002D_OK));
  EXPECT_EQ(batch.ApplyOpenResult(), platform::S_OK);
  EXPECT_TRUE(batch.Updated());
  EXPECT_EQ(batch.FileHandle(), 0x0C);
  EXPECT_EQ(static_cast<TKvPID002D_FileWriteStreamMessage*>(batch.InList().Messages(1))->FileHandle(), 0x0C);
  EXPECT_EQ(static_cast<TKvPID002D_FileCloseMessage*>(batch.InList().Messages(2))->FileHandle(), 0x0C);
  // Once updated, a changed open item changes nothing.
  open->SetFileHandle(0x0D);
  EXPECT_EQ(batch.ApplyOpenResult(), platform::S_OK);
  EXPECT_EQ(static_cast<TKvPID002D_FileCloseMessage*>(batch.InList().Messages(2))->FileHandle(), 0x0C);
}

TEST(FileTransfer, AFailedOpenLeavesThePendingItemsAlone) {
  TKvPID002D_FileOpenWriteCloseMessage batch;
  EXPECT_EQ(batch.Command(), 0x04);
  EXPECT_EQ(batch.RetryCountMax(), 3u);
  EXPECT_EQ(batch.WaitPushTimeout(), 10000u);
  batch.InList().Add(std::make_unique<TKvPID002D_FileOpenMessage>());
  batch.InList().Add(std::make_unique<TKvPID002D_FileWriteMessage>());
  CompleteOpen(batch, 0x0C, static_cast<int32_t>(E_CN_PACK_FAIL));
  EXPECT_EQ(batch.ApplyOpenResult(), static_cast<uint32_t>(platform::E_FAIL));
  EXPECT_FALSE(batch.Updated());
  EXPECT_EQ(static_cast<TKvPID002D_FileWriteMessage*>(batch.InList().Messages(0))->FileHandle(), 0);
}

TEST(FileTransfer, ReadBatchHandsTheHandleToReadsAndClose) {
  TKvPID002D_FileReadDataMessage batch;
  EXPECT_EQ(batch.Command(), 0x03);
  EXPECT_EQ(batch.FileModeMask(), 1);
  EXPECT_EQ(batch.HeaderData(), nullptr);
  batch.InList().Add(std::make_unique<TKvPID002D_FileOpenMessage>());
  batch.InList().Add(std::make_unique<TKvPID002D_FileReadMessage>());
  batch.InList().Add(std::make_unique<TKvPID002D_FileReadStreamMessage>());
  batch.InList().Add(std::make_unique<TKvPID002D_FileCloseMessage>());
  CompleteOpen(batch, 0x21, 0);
  EXPECT_EQ(batch.ApplyOpenResult(), platform::S_OK);
  EXPECT_EQ(static_cast<TKvPID002D_FileReadMessage*>(batch.InList().Messages(0))->FileHandle(), 0x21);
  EXPECT_EQ(static_cast<TKvPID002D_FileReadStreamMessage*>(batch.InList().Messages(1))->FileHandle(), 0x21);
  EXPECT_EQ(static_cast<TKvPID002D_FileCloseMessage*>(batch.InList().Messages(2))->FileHandle(), 0x21);
}

// ---- Messages ---------------------------------------------------------------------------------

TEST(FileTransfer, MessagesAndTexts) {
  RegisterMessageFamilies();
  TKvPID002D_FileWriteStreamMessage stream;
  EXPECT_EQ(stream.Command(), 0x09);
  EXPECT_TRUE(stream.IsExpectAck());
  EXPECT_EQ(stream.WaitTimeBeforeSendingNextPacket(), 65);
  EXPECT_EQ(TKvPID002D_FileOpenReadCloseRangeMessage().Command(), 0x03);
  EXPECT_EQ(TKvPID002D_FileOpenReadCloseStreamMessage().Command(), 0x0A);
  EXPECT_EQ(stream.GetDescription(), "");
  EXPECT_EQ(GetCommandResultCodeText(0x88), "NOT LOG IN");
  EXPECT_EQ(GetCommandResultCodeText(0x82), "FILE ALREADY IM USE");
  EXPECT_EQ(GetCommandResultCodeText(0x80), "UNKNOWN RESULT CODE");
  EXPECT_EQ(stream.GetResultCodeText(static_cast<int32_t>(E_PID002D_INVALID_FILENAME)), "E_PID002D_INVALID_FILENAME");
  EXPECT_EQ(ResultCodeToStr(E_PID002D_GENERAL_FAILURE), "E_PID002D_GENERAL_FAILURE");
  // The family takes the notice and the batches too.
  TKvPID002D_NotifyMessage notice;
  TKvPID002D_FileReadDataMessage batch;
  EXPECT_TRUE(IsMessageOfPIDFamily(&stream, 0x002D));
  EXPECT_TRUE(IsMessageOfPIDFamily(&notice, 0x002D));
  EXPECT_TRUE(IsMessageOfPIDFamily(&batch, 0x002D));
  TKvStreamMessage other;
  EXPECT_FALSE(IsMessageOfPIDFamily(&other, 0x002D));
  for (const char* name :
       {"TKvPID002D_Message", "TKvPID002D_NotifyMessage", "TKvPID002D_GetFileListMessage",
        "TKvPID002D_FileOpenMessage", "TKvPID002D_FileCloseMessage", "TKvPID002D_FileReadMessage",
        "TKvPID002D_FileWriteMessage", "TKvPID002D_FileDeleteMessage", "TKvPID002D_GetFileDetailsMessage",
        "TKvPID002D_CopyFileMessage", "TKvPID002D_FileReadStreamMessage", "TKvPID002D_FileWriteStreamMessage",
        "TKvPID002D_FileOpenReadCloseStreamMessage", "TKvPID002D_FileOpenReadCloseRangeMessage",
        "TKvPID002D_FileOpenWriteCloseStreamMessage", "TKvPID002D_FileOpenWriteCloseMessage",
        "TKvPID002D_FileReadDataMessage"})
    EXPECT_NE(CreateRegisteredObject(name), nullptr) << name;
}

TEST(FileTransfer, DetailsStreamTheirCountersAfterTheDataForm) {
  RegisterMessageFamilies();
  TKvPID002D_GetFileDetailsMessage m;
  m.SetFileName("d");
  m.Data().WriteBuffer("xy", 2);
  m.SubBlockCounters().WriteBuffer("\x01\x02\x03", 3);
  platform::TMemoryStream s;
  ASSERT_EQ(MessageToStream(&m, &s), platform::S_OK);
  EXPECT_EQ(m.NumberOfSubBlockCounter(), 3);
  // The stream ends with the counters as they are.
  const uint8_t* end = s.Memory() + s.Size() - 3;
  EXPECT_EQ(Bytes(end, end + 3), (Bytes{1, 2, 3}));
  std::unique_ptr<TKvCustomMessage> back;
  ASSERT_EQ(MessageFromStream(back, &s), platform::S_OK);
  auto* d = dynamic_cast<TKvPID002D_GetFileDetailsMessage*>(back.get());
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->FileName(), "d");
  EXPECT_EQ(BytesOf(d->Data()), (Bytes{'x', 'y'}));
  EXPECT_EQ(BytesOf(d->SubBlockCounters()), (Bytes{1, 2, 3}));
  // Assign appends the source's counters.
  d->Assign(m);
  EXPECT_EQ(d->SubBlockCounters().Size(), 6);
  // More than one byte can count: only 255 are streamed.
  TKvPID002D_GetFileDetailsMessage big;
  for (int i = 0; i < 300; ++i) big.SubBlockCounters().WriteByte(static_cast<uint8_t>(i));
  platform::TMemoryStream b;
  ASSERT_EQ(MessageToStream(&big, &b), platform::S_OK);
  std::unique_ptr<TKvCustomMessage> bigBack;
  ASSERT_EQ(MessageFromStream(bigBack, &b), platform::S_OK);
  EXPECT_EQ(dynamic_cast<TKvPID002D_GetFileDetailsMessage*>(bigBack.get())->SubBlockCounters().Size(), 255);
}

TEST(FileTransfer, CopiesKeepTheirOwnProperties) {
  TKvPID002D_FileOpenReadCloseStreamMessage m;
  m.SetFileName("abc");
  m.SetFileReadStreamTotalLength(99);
  m.SetIPPacketDestination(7);
  TKvPID002D_FileOpenReadCloseStreamMessage c;
  c.Assign(m);
  EXPECT_EQ(c.FileName(), "abc");
  EXPECT_EQ(c.FileReadStreamTotalLength(), 99u);
  EXPECT_EQ(c.IPPacketDestination(), 7);
  TKvPID002D_FileOpenWriteCloseMessage w;
  w.SetFileName("w");
  w.SetRetryTimeout(5000);
  w.SetPacketMaxWritableLength(512);
  TKvPID002D_FileOpenWriteCloseMessage wc;
  wc.Assign(w);
  EXPECT_EQ(wc.FileName(), "w");
  EXPECT_EQ(wc.RetryTimeout(), 5000u);
  EXPECT_EQ(wc.PacketMaxWritableLength(), 512);
}

}  // namespace
}  // namespace netmoor
