// A host of the update library: loads libOstrel.so by its path, binds every
// exported function by name and drives updates through them alone, with its
// own window receiving the notifications.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <set>
#include <string>
#include <vector>

#include "keypad_rig.h"
#include "library_host.h"
#include "ostrel/api/notifications.h"
#include "ostrel/api/ostrelapi.h"
#include "platform/clock.h"
#include "platform/debug.h"
#include "platform/dynlib.h"

namespace ostrel {
namespace {

using namespace ostrel::test;

constexpr int kCom = 61;

// The host window: records what arrives and answers the questions.
struct THost : THostWindow {
  TOstrel* Lib = nullptr;
  std::vector<platform::UINT> Messages;
  bool Cancel = false;
  bool AnswerVersion = true;
  bool VersionAsked = false;
  bool Ended = false;
  platform::UINT EndMessage = 0;
  TVersion AskedVersion;
  int32_t AskedProducts = -1;
  uint8_t EntryResult = 0;
  TResultParameters Failure;
  int32_t ProgrammingMessages = 0;
  int32_t PortMessages = 0;
  int32_t TimeMessages = 0;


  void Handle(platform::TMessage& m) override {
    m.Result = 0;
    if (m.Msg < WM_PROG_RESULT || m.Msg > WM_PUBLIC_IP_ADDRESS_RETRIEVED) return;
    if (m.Msg == WM_PROG_PROGRAMMING) ++ProgrammingMessages;
    if (m.Msg == WM_OPEN_SERIAL_PORT) ++PortMessages;
    if (m.Msg >= WM_TIME_START && m.Msg <= WM_TIME_STOP) ++TimeMessages;
    // The stages, each run of one stage once.
    const bool stage = m.Msg != WM_OPEN_SERIAL_PORT && (m.Msg < WM_TIME_START || m.Msg > WM_TIME_STOP);
    if (stage && (Messages.empty() || Messages.back() != m.Msg)) Messages.push_back(m.Msg);
    switch (m.Msg) {
      case WM_PROG_VERSION: {
        VersionAsked = true;
        TProductInfoList products;
        TVersion version;
        platform::TStringList serials;
        Lib->UpdateGetProgVersion(&products, &version, &serials);
        AskedVersion.Assign(version);
        AskedProducts = products.Count();
        if (!AnswerVersion) return;
        if (!Cancel) {
          // The user picks the firmware part.
          if (products.Count() > 0 && products.Items(0)->Processors.Count() > 0)
            products.Items(0)->Processors.Items(0)->Update() = 1;
          Lib->UpdateProgOnVersionReturn(&products);
        }
        Lib->UpdateProgOnVersionResult(Cancel);
        break;
      }
      case WM_PROG_RESULT:
        Lib->UpdateGetFailure(&Failure);
        [[fallthrough]];
      case WM_PROG_SUCCESS:
      case WM_PROG_STOPPED: {
        // A copy of the library's list, taken at once.
        TProductInfoList copy;
        if (TProductInfoList* list = Lib->UpdateProgGetResultRef()) copy.Assign(*list);
        EntryResult = copy.Count() > 0 ? copy.Items(0)->Result : 0;
        Ended = true;
        EndMessage = m.Msg;
        break;
      }
      default:
        break;
    }
  }
};

class Harness : public ::testing::Test {
 protected:
  void SetUp() override {
    FOldSink = platform::SetDebugSink([](std::string_view) {});
    ASSERT_TRUE(FLib.Load()) << platform::LibraryError() << " missing " << FLib.Missing.size();
    FHost.Lib = &FLib;
    FHost.Create();
    FLib.UpdateInitialize(FHost.Wnd);
    ASSERT_TRUE(WriteKeypadFile(FFile));
  }
  void TearDown() override {
    if (FLib.Module) {
      FLib.UpdateStop();
      FLib.UpdateTerminateUpdate();
      FLib.Unload();
    }
    FHost.Destroy();
    platform::SetDebugSink(FOldSink);
  }

  uint8_t Prog(TProductInfoList& products) {
    TComParameters parameters = SerialParameters(kCom);
    return FLib.UpdateProg(&parameters, FFile.c_str(), int32_t(FFile.size()), &products);
  }

  platform::TTimeScaleGuard FScale{10};
  TTempFolder FFolder;
  std::string FFile = FFolder.File("keypad.cuf");
  TOstrel FLib;
  THost FHost;
  platform::TDebugSink FOldSink;
};

TEST_F(Harness, TheLibraryExportsExactlyItsFunctions) {
  std::set<std::string> expected;
#define OSTREL_NAME(name) expected.insert(#name);
  OSTREL_EXPORTED_FUNCTIONS(OSTREL_NAME)
#undef OSTREL_NAME
  EXPECT_EQ(expected.size(), 59u);
  FILE* nm = popen("nm -D --defined-only " OSTREL_LIBRARY_PATH, "r");
  ASSERT_NE(nm, nullptr);
  std::set<std::string> exported;
  char line[512];
  while (fgets(line, sizeof line, nm)) {
    std::string text(line);
    const size_t space = text.find_last_of(' ');
    std::string name = text.substr(space + 1);
    while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.pop_back();
    if (!name.empty()) exported.insert(name);
  }
  ASSERT_EQ(pclose(nm), 0);
  EXPECT_EQ(exported, expected);
}

TEST_F(Harness, DrivesAWholeUpdateThroughTheExports) {
  TKeypadRig rig(kCom);
  TProductInfoList products;
  products.Add(KeypadInfo());
  ASSERT_EQ(Prog(products), 2);
  ASSERT_TRUE(PumpUntil([&] { return FHost.Ended; }));
  EXPECT_EQ(FHost.EndMessage, WM_PROG_SUCCESS);
  const std::vector<platform::UINT> expected = {WM_PROG_LOAD,       WM_PROG_VERSION,
                                                WM_PROG_FORMAT,     WM_PROG_INITIALIZE,
                                                WM_PROG_PROGRAMMING, WM_PROG_VALIDATE_PROGRAMMING,
                                                WM_PROG_SUCCESS};
  EXPECT_EQ(FHost.Messages, expected);
  EXPECT_GT(FHost.ProgrammingMessages, 1);
  EXPECT_GT(FHost.PortMessages, 0);  // posted by the serial connection while it opens the port
  EXPECT_GT(FHost.TimeMessages, 0);  // the timed waits of erasing and writing
  EXPECT_TRUE(FHost.AskedVersion.IsEqualValue(4, 5, 6));
  EXPECT_EQ(FHost.AskedProducts, 1);
  EXPECT_EQ(FHost.EntryResult, 2);
  ASSERT_EQ(rig.FlashSize(), 768u);
  for (uint32_t i = 0; i < 768; ++i) ASSERT_EQ(rig.FlashAt(i), ImageByte(int32_t(i))) << i;
}

TEST_F(Harness, ACancelledVersionQuestionEndsTheTaskAsStopped) {
  TKeypadRig rig(kCom);
  FHost.Cancel = true;
  TProductInfoList products;
  products.Add(KeypadInfo());
  ASSERT_EQ(Prog(products), 2);
  ASSERT_TRUE(PumpUntil([&] { return FHost.Ended; }));
  EXPECT_TRUE(FHost.VersionAsked);
  EXPECT_EQ(FHost.EndMessage, WM_PROG_STOPPED);
  EXPECT_EQ(FHost.EntryResult, 6);
  EXPECT_EQ(rig.FlashSize(), 0u);
}

TEST_F(Harness, AStopDuringAPendingQuestionEndsTheTaskWithinASecond) {
  platform::TTimeScaleGuard slower{4};
  TKeypadRig rig(kCom);
  FHost.AnswerVersion = false;
  TProductInfoList products;
  products.Add(KeypadInfo());
  ASSERT_EQ(Prog(products), 2);
  ASSERT_TRUE(PumpUntil([&] { return FHost.VersionAsked; }));
  const uint64_t start = platform::GetTickCount64();
  FLib.UpdateStop();
  ASSERT_TRUE(PumpUntil([&] { return FHost.Ended; }));
  EXPECT_LT(platform::GetTickCount64() - start, 1000u);
  EXPECT_EQ(FHost.EndMessage, WM_PROG_STOPPED);
}

TEST_F(Harness, UnloadingDuringAPendingQuestionEndsTheTask) {
  TKeypadRig rig(kCom);
  FHost.AnswerVersion = false;
  TProductInfoList products;
  products.Add(KeypadInfo());
  ASSERT_EQ(Prog(products), 2);
  ASSERT_TRUE(PumpUntil([&] { return FHost.VersionAsked; }));
  // No stop, no terminate: the unload itself ends and joins the task.
  FLib.Unload();
  SUCCEED();
}

TEST_F(Harness, RefusedProductListsStartNothing) {
  struct Case {
    std::vector<std::pair<uint8_t, uint8_t>> Products;
    uint8_t Result;
  };
  const Case cases[] = {
      {{{0xA1, 113}, {0xA2, 113}}, 30},  // two families
      {{{0xA1, 113}, {0xA1, 114}}, 30},  // two product codes
      {{{0xEE, 0xEE}}, 25},              // no class for it
  };
  for (const Case& c : cases) {
    TProductInfoList products;
    int n = 0;
    for (auto [family, code] : c.Products)
      products.Add(KeypadInfo(family, code, ("0012345" + std::to_string(n++)).c_str()));
    EXPECT_EQ(Prog(products), c.Result);
  }
  // Nothing was started, so nothing is posted.
  platform::Sleep(200);
  platform::ProcessMessages();
  EXPECT_TRUE(FHost.Messages.empty());
}

TEST_F(Harness, BaudAndPortTables) {
  const int32_t rates[] = {9600, 19200, 38400, 57600, 115200, 230400, 460800, 921600};
  EXPECT_EQ(FLib.UpdateGetBaudCount(), 8);
  for (int32_t i = 0; i < 8; ++i) {
    EXPECT_EQ(FLib.UpdateGetBaud(i), rates[i]);
    EXPECT_EQ(FLib.UpdateGetBaudIndex(rates[i]), i);
  }
  EXPECT_EQ(FLib.UpdateGetBaud(8), -1);
  EXPECT_EQ(FLib.UpdateGetBaud(-1), -1);
  EXPECT_EQ(FLib.UpdateGetBaudIndex(4800), -1);
  EXPECT_EQ(FLib.UpdateGetPort(-1), -1);
  EXPECT_EQ(FLib.UpdateGetPort(FLib.UpdateGetPortCount()), -1);
}

TEST_F(Harness, MatchesAnUpdateFileWrittenByTheProject) {
  TVersion version;
  EXPECT_TRUE(FLib.UpdateProductMatchCUF(&version, 0xA1, 113, FFile.c_str(), int32_t(FFile.size()), nullptr, 0, 0));
  EXPECT_TRUE(version.IsEqualValue(4, 5, 6));
  TVersion other;
  EXPECT_FALSE(FLib.UpdateProductMatchCUF(&other, 0xA1, 114, FFile.c_str(), int32_t(FFile.size()), nullptr, 0, 0));
  // Only the given number of characters make the path.
  const std::string longer = FFile + "trailing";
  EXPECT_TRUE(FLib.UpdateProductMatchCUF(&other, 0xA1, 113, longer.c_str(), int32_t(FFile.size()), nullptr, 0, 0));
  EXPECT_FALSE(FLib.UpdateProductMatchCUF(&other, 0xA1, 113, longer.c_str(), int32_t(longer.size()), nullptr, 0, 0));
}

// The match reads the host's file without the library's lock, and a file
// whose bytes might never come (a pipe nobody writes) is refused before it
// is opened: the match ends at once with no update file, the pipe never gets
// a reader, and the host's other calls go on meanwhile.
TEST_F(Harness, AFileBeingMatchedHoldsUpNoOtherCall) {
  const std::string pipe = FFolder.File("slow.cuf");
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  std::mutex lock;
  std::condition_variable changed;
  bool matchEnded = false;
  bool matched = true;
  std::thread reader([&] {
    const bool result =
        FLib.UpdateProductMatchCUF(nullptr, 0xA1, 113, pipe.c_str(), int32_t(pipe.size()), nullptr, 0, 0);
    std::lock_guard g(lock);
    matched = result;
    matchEnded = true;
    changed.notify_all();
  });
  const int32_t rates = FLib.UpdateGetBaudCount();
  bool ended = false;
  {
    std::unique_lock lk(lock);
    // The bound only keeps a failing run from hanging.
    ended = changed.wait_for(lk, std::chrono::seconds(30), [&] { return matchEnded; });
  }
  // A writer's end opens only while somebody holds the reading end: the match
  // never did, and does not now.
  const int writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  const int openError = errno;
  if (writer >= 0) ::close(writer);  // frees a match that did open the pipe
  reader.join();
  EXPECT_TRUE(ended) << "the match waited on the pipe";
  EXPECT_LT(writer, 0) << "the match holds the pipe open";
  EXPECT_EQ(openError, ENXIO);
  EXPECT_FALSE(matched);
  EXPECT_GT(rates, 0);
}

TEST_F(Harness, WithoutAConnectionTheConnectionFunctionsFail) {
  TComParameters parameters;
  EXPECT_EQ(FLib.UpdateGetConnectionParams(&parameters), platform::E_FAIL);
  EXPECT_EQ(FLib.UpdateGPRSModuleCallBackRequest(), platform::E_FAIL);
  EXPECT_EQ(FLib.InitAutomaticGPRSCallback(&parameters), platform::E_FAIL);
  EXPECT_FALSE(FLib.UpdateLogout());
  std::u16string text = u"old";
  FLib.UpdateGetLocateIPModuleString(&text);
  EXPECT_TRUE(text.empty());
}

}  // namespace
}  // namespace ostrel
