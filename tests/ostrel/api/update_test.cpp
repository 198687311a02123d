// The update singleton and the exported functions in the test's own process:
// notifications to a host window, the records they carry, the answers and
// the refusals.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "keypad_rig.h"
#include "ostrel/firmware/formats_fixtures.h"
#include "ostrel/api/library.h"
#include "ostrel/api/ostrelapi.h"
#include "ostrel/api/update.h"
#include "platform/clock.h"
#include "platform/debug.h"

namespace ostrel {
namespace {

using namespace ostrel::test;

// Each test gets a freshly loaded library and a host window made on the test's thread. A test puts
// its handler in OnMessage, starts a worker that notifies through GUpdate, and pumps messages
// until the handler has run.
class UpdateSingleton : public ::testing::Test {
 protected:
  void SetUp() override {
    FOldSink = platform::SetDebugSink([](std::string_view) {});
    // The load creates GUpdate, which is null without it. The window comes next because
    // UpdateInitialize takes its handle.
    OstrelLibraryLoad();
    ASSERT_NE(GUpdate, nullptr);
    FHost = platform::AllocateHWnd([this](platform::TMessage& m) {
      m.Result = 0;
      // Messages below WM_PROG_RESULT are answered with 0 and go no further. OnMessage may be
      // empty, since the window exists before a test sets a handler and after TearDown removes it.
      if (OnMessage && m.Msg >= WM_PROG_RESULT) OnMessage(m);
    });
    UpdateInitialize(FHost);
  }
  void TearDown() override {
    // The handler captures locals of the finished test body by reference, so it goes first: a
    // message arriving during the unload would otherwise touch dead variables. The window outlives
    // the library that may still send to it.
    OnMessage = nullptr;
    OstrelLibraryUnload();
    platform::DeallocateHWnd(FHost);
    platform::SetDebugSink(FOldSink);
  }

  // Platform waits run ten times faster than real time, so a wait of 50000 ms lasts at most 5 s.
  platform::TTimeScaleGuard FScale{10};
  platform::HWND FHost = 0;
  std::function<void(platform::TMessage&)> OnMessage;
  platform::TDebugSink FOldSink;
};

// The handler refuses to finish until the sender is back, and the sender comes back only when
// Notify gives up waiting. Notify must therefore return false, while the handler still reads
// result 7, the record set before its message, and not the 9 written afterwards.
TEST_F(UpdateSingleton, ASlowHandlerDoesNotHoldTheSenderAndReadsItsOwnMessagesRecord) {
  platform::TEvent senderBack{true, false};
  std::atomic<bool> handlerSawSenderBack{false};
  TResultParameters seen;
  std::atomic<bool> handled{false};
  OnMessage = [&](platform::TMessage& m) {
    if (m.Msg != WM_PROG_RESULT) return;
    // A handler that takes up to 5 s of real time (a dialog, say).
    handlerSawSenderBack = senderBack.WaitFor(50000) == platform::WAIT_OBJECT_0;
    UpdateGetFailure(&seen);
    handled = true;
  };
  std::atomic<bool> notifyResult{true};
  std::thread worker([&] {
    TResultParameters first;
    first.Result = 7;
    GUpdate->SetFailure(first);
    notifyResult = GUpdate->Notify(WM_PROG_RESULT, 0, 0);
    // The record changes before the host reads it.
    TResultParameters later;
    later.Result = 9;
    GUpdate->SetFailure(later);
    senderBack.Set();
  });
  // The wait ends on the handler's last step, so seen is complete before it is read below.
  ASSERT_TRUE(PumpUntil([&] { return handled.load(); }));
  worker.join();
  EXPECT_TRUE(handlerSawSenderBack.load());
  EXPECT_FALSE(notifyResult.load());
  EXPECT_EQ(seen.Result, 7);
  // Outside a handler the getter gives the record as it is now.
  TResultParameters now;
  UpdateGetFailure(&now);
  EXPECT_EQ(now.Result, 9);
}

// Here the handler answers promptly, so Notify returns true and the worker writes record i + 1
// only after record i has been read. Each message adds two entries, its number and its progress
// value, so three messages give six.
TEST_F(UpdateSingleton, AHandledNotificationReportsTrueAndKeepsItsOrder) {
  std::vector<platform::UINT> seen;
  OnMessage = [&](platform::TMessage& m) {
    TScanProgress progress;
    UpdateGetScanProgress(&progress);
    seen.push_back(m.Msg);
    seen.push_back(platform::UINT(progress.Value1));
  };
  std::atomic<int> handledInTime{0};
  std::thread worker([&] {
    for (int i = 1; i <= 3; ++i) {
      TScanProgress progress;
      progress.Value1 = i;
      GUpdate->SetScanProgress(progress);
      if (GUpdate->Notify(WM_SCAN_PROGRESS, 0, 0)) ++handledInTime;
    }
  });
  // Pumping has to come before the join: the worker's notifications are handled only while this
  // thread pumps, and joining first would leave them to time out.
  ASSERT_TRUE(PumpUntil([&] { return seen.size() == 6; }));
  worker.join();
  const std::vector<platform::UINT> expected = {WM_SCAN_PROGRESS, 1, WM_SCAN_PROGRESS, 2, WM_SCAN_PROGRESS, 3};
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(handledInTime.load(), 3);
}

// A second UpdateInitialize replaces the window the fixture gave. With handle 0 Notify returns
// false at once instead of waiting for an answer.
TEST_F(UpdateSingleton, NothingIsSentWithoutAHostWindow) {
  UpdateInitialize(0);
  EXPECT_FALSE(GUpdate->Notify(WM_PROG_LOAD, 0, 0));
}

TEST_F(UpdateSingleton, TheNetworkCallBackMediumWithoutItsConnectionStartsNothing) {
  TTempFolder folder;
  const std::string file = folder.File("keypad.cuf");
  ASSERT_TRUE(WriteKeypadFile(file));
  for (uint8_t medium : {uint8_t(mdNetworkCallback)}) {
    // The parameters start as a working serial set, and the file and product are real ones, so the
    // medium is the only thing that can lead to answer 26.
    TComParameters parameters = SerialParameters(70);
    parameters.Medium = medium;
    TProductInfoList products;
    products.Add(KeypadInfo());
    EXPECT_EQ(UpdateProg(&parameters, file.c_str(), int32_t(file.size()), &products), 26) << int(medium);
  }
}

// LoginAnswer becomes 1 for a cancelled login and 2 for a given one. Only the second stores the
// texts, and TakeLogin yields them a single time: its next call returns false.
TEST_F(UpdateSingleton, TheLoginTextsAreHandedOutOnceAndWiped) {
  platform::ShortString user = "installer", password = "secret";
  std::string u, p;
  // Cancelled: only the answer cell.
  UpdateProgOnLoginResult(&user, &password, true);
  EXPECT_EQ(GUpdate->Context().LoginAnswer.load(), 1);
  EXPECT_FALSE(GUpdate->TakeLogin(u, p));
  // Given, with a current connection: its parameters and one hand-out.
  TConnection* connection = GCon->CreateConnection(mdSerial);
  ASSERT_NE(connection, nullptr);
  // The connection is made current before the answer is given, because the answer copies the name
  // and password into the parameters of the connection current at that moment.
  GCon->SetConnection(connection);
  UpdateProgOnLoginResult(&user, &password, false);
  EXPECT_EQ(GUpdate->Context().LoginAnswer.load(), 2);
  EXPECT_EQ(connection->FParameters.LoginName.str(), "installer");
  EXPECT_EQ(connection->FParameters.LoginPassword.str(), "secret");
  ASSERT_TRUE(GUpdate->TakeLogin(u, p));
  EXPECT_EQ(u, "installer");
  EXPECT_EQ(p, "secret");
  EXPECT_FALSE(GUpdate->TakeLogin(u, p));
}

// An answer cell holds 0 while its question is open. The stop sets all three cells to 1, the same
// value a cancelled login leaves, so code waiting on any of them is released.
TEST_F(UpdateSingleton, AStopAnswersEveryPendingQuestionWithCancel) {
  TProductContext& context = GUpdate->Context();
  context.VersionAnswer = 0;
  context.LoginAnswer = 0;
  context.AudioVersionAnswer = 0;
  UpdateStop();
  EXPECT_EQ(context.VersionAnswer.load(), 1);
  EXPECT_EQ(context.LoginAnswer.load(), 1);
  EXPECT_EQ(context.AudioVersionAnswer.load(), 1);
}

TEST_F(UpdateSingleton, UnknownProductsGiveTheUnknownRecord) {
  TProductInfo info;
  // No product is known under this serial number. The codes 5 and 6 and the category text are set
  // beforehand so that the zeros and the unknown names prove the record was overwritten.
  info.SerialNumber = "ZZ000001";
  info.FamilyCode = 5;
  info.ProductCode = 6;
  info.CategoryName = "something";
  UpdateGetProductInfo(&info, 0);
  EXPECT_EQ(info.FamilyCode, 0);
  EXPECT_EQ(info.ProductCode, 0);
  EXPECT_EQ(info.CategoryName.str(), "Unknown");
  EXPECT_EQ(info.FamilyName.str(), "UNKNOWN");
}

TEST_F(UpdateSingleton, ANewerFormatUpdateFileDoesNotMatch) {
  TTempFolder folder;
  const std::string file = folder.File("keypad.cuf");
  ASSERT_TRUE(WriteKeypadFile(file));
  std::vector<char> bytes;
  {
    std::ifstream in(file, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  // The format version follows the title line.
  size_t at = 0;
  while (at + 1 < bytes.size() && !(bytes[at] == '\r' && bytes[at + 1] == '\n')) ++at;
  // The loop stops on the carriage return, so the version byte is at + 2. If no line end exists,
  // at finishes at size - 1 and this check fails before the write could go out of bounds.
  ASSERT_LT(at + 2, bytes.size());
  bytes[at + 2] = 6;
  const std::string newer = folder.File("newer.cuf");
  {
    std::ofstream out(newer, std::ios::binary);
    out.write(bytes.data(), std::streamsize(bytes.size()));
  }
  {
    // The container itself reads it, as a newer one.
    TFileCUF check;
    ASSERT_TRUE(check.LoadAndClose(newer));
    ASSERT_EQ(check.Status, fhsNewer);
  }
  TVersion version;
  // The unpatched file matches with the same codes, which ties the refusal of the newer one to its
  // version byte. A null name is refused even with a length of 10, and a CUF file is refused by
  // the CEF match.
  EXPECT_TRUE(UpdateProductMatchCUF(&version, 0xA1, 113, file.c_str(), int32_t(file.size()), nullptr, 0, 0));
  EXPECT_FALSE(UpdateProductMatchCUF(&version, 0xA1, 113, newer.c_str(), int32_t(newer.size()), nullptr, 0, 0));
  EXPECT_FALSE(UpdateProductMatchCUF(&version, 0xA1, 113, nullptr, 10, nullptr, 0, 0));
  EXPECT_FALSE(UpdateProductMatchCEF(&version, 0xA1, 113, file.c_str(), int32_t(file.size())));
}

// The encrypted file's match takes the first section's family and product
// codes and its version, whatever follows; a file too short for a first
// record, or whose first record is no header, does not match.
TEST_F(UpdateSingleton, AnEncryptedFileMatchesOnItsFirstSectionsCodes) {
  using namespace ostrel::test::fixtures;
  CefHeaderFields keypad;
  keypad.family = 0xA1;
  keypad.product = 113;
  keypad.major = 4;
  keypad.minor = 5;
  keypad.build = 6;
  keypad.count = 6;
  CefHeaderFields second = keypad;
  second.family = 0x21;
  second.product = 0x42;
  second.count = 3;
  const std::string whole = CefSection(keypad, 0x1000, 0x103F, 7) + CefSection(second, 0, 15, 9);
  CefHeaderFields other = keypad;
  other.product = 114;
  std::string broken = CefSection(keypad, 0x1000, 0x103F, 7);
  broken[1] = 0x34;  // no header marker
  struct TCase {
    const char* Name;
    std::string Bytes;
    bool Matches;
  };
  // The broken cases differ from a good header in one respect each: length, marker or line end.
  // The last one ends in line feed and carriage return, so the order of those two bytes matters as
  // well.
  const TCase cases[] = {
      {"two sections, the keypad's first", whole, true},
      {"the other product first", CefSection(second, 0, 15, 9) + CefSection(keypad, 0x1000, 0x103F, 7), false},
      {"another product code", CefSection(other, 0x1000, 0x103F, 7), false},
      {"one header record alone", CefHeader(keypad), true},
      // Only the first record is read: what follows it plays no part.
      {"a header before bytes that are no records", CefHeader(keypad) + std::string(1000, '\0'), true},
      {"nineteen bytes of a header", CefHeader(keypad).substr(0, 19), false},
      {"empty", "", false},
      {"a first record without its header marker", broken, false},
      {"a header without its line end", CefHeader(keypad).substr(0, 18) + "\n\r", false},
  };
  TTempFolder folder;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string file = folder.File("firmware.cef");
    {
      // All cases share one file name, so truncation keeps a long case's tail out of a shorter
      // one. The inner scope closes the stream, which flushes it before the match reads the file.
      std::ofstream out(file, std::ios::binary | std::ios::trunc);
      out.write(c.Bytes.data(), std::streamsize(c.Bytes.size()));
    }
    // The version starts as 9.9.9 to show that a failed match leaves the caller's value alone,
    // while a match replaces it with 4.5.6.
    TVersion version(9, 9, 9);
    EXPECT_EQ(UpdateProductMatchCEF(&version, 0xA1, 113, file.c_str(), int32_t(file.size())), c.Matches);
    if (c.Matches)
      EXPECT_EQ(version.CompareValue(4, 5, 6), 0);
    else
      EXPECT_EQ(version.CompareValue(9, 9, 9), 0);
  }
  const std::string missing = folder.File("missing.cef");
  EXPECT_FALSE(UpdateProductMatchCEF(nullptr, 0xA1, 113, missing.c_str(), int32_t(missing.size())));
}

// This is a plain TEST without the fixture, so no library is loaded here. The exports must cope
// with a null GUpdate: they return 0, 3 or null, and UpdateStop simply returns.
TEST(UpdateLibrary, ExportsDoNothingBeforeLoadOrAfterUnload) {
  EXPECT_EQ(GUpdate, nullptr);
  EXPECT_EQ(UpdateGetBaudCount(), 0);
  EXPECT_EQ(UpdateProg(nullptr, nullptr, 0, nullptr), 3);
  EXPECT_EQ(UpdateProgGetResultRef(), nullptr);
  UpdateStop();
}

}  // namespace
}  // namespace ostrel
