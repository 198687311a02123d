#include "ostrel/firmware/librarywrapper.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "ostrel/firmware/test_util.h"
#include "platform/debug.h"
#include "platform/dynlib.h"
#include "platform/streams.h"

namespace ostrel {
namespace {

constexpr const char* kWhole = "CnTestLib.dll";
constexpr const char* kPartial = "CnTestLibPartial.dll";

class TDebugCapture {
 public:
  TDebugCapture() {
    FOld = platform::SetDebugSink([this](std::string_view l) {
      std::lock_guard<std::mutex> g(FLock);
      Lines.emplace_back(l);
    });
  }
  ~TDebugCapture() { platform::SetDebugSink(FOld); }
  std::vector<std::string> Lines;

 private:
  platform::TDebugSink FOld;
  std::mutex FLock;
};

bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

TEST(LibraryWrapper, MissingFileRaisesItsText) {
  TDebugCapture capture;
  EXPECT_EQ(test::MessageOf([] { TLibraryWrapper w("NoSuchLibrary.dll"); }),
            "Missing library: \"NoSuchLibrary.dll\" not found");
  // The create line is written before the check, with the handle 0.
  ASSERT_FALSE(capture.Lines.empty());
  EXPECT_TRUE(EndsWith(capture.Lines[0], ": TLibraryWrapper.Create = 0x00000000")) << capture.Lines[0];
}

TEST(LibraryWrapper, LoadsLooksUpAndUnloads) {
  TDebugCapture capture;
  {
    TLibraryWrapper w(kWhole);
    EXPECT_NE(w.GetHandle(), nullptr);
    EXPECT_EQ(w.FileName(), kWhole);
    EXPECT_EQ(w.GetFileName(), u"CnTestLib.dll");
    EXPECT_NE(w.GetProc("cn_manager_create", true), nullptr);
    EXPECT_EQ(w.GetProc("cn_manager_create", true), platform::GetProcAddress(w.GetHandle(), "cn_manager_create"));
    EXPECT_EQ(w.GetProc("no_such_function", false), nullptr);
    EXPECT_EQ(test::MessageOf([&] { w.GetProc("no_such_function", true); }),
              "Library error: missing \"no_such_function\" function from library \"CnTestLib.dll\"");
    w.Unload();
    EXPECT_EQ(w.GetHandle(), nullptr);
    // Nothing loaded: nil, even for a required function.
    EXPECT_EQ(w.GetProc("cn_manager_create", true), nullptr);
  }
  ASSERT_EQ(capture.Lines.size(), 3u);
  EXPECT_NE(capture.Lines[0].find(": TLibraryWrapper.Create = 0x"), std::string::npos);
  EXPECT_EQ(capture.Lines[0].find("0x00000000"), std::string::npos);
  EXPECT_TRUE(EndsWith(capture.Lines[1], ": TLibraryWrapper.Destroy.Enter = 0x00000000"));
  EXPECT_TRUE(EndsWith(capture.Lines[2], ": TLibraryWrapper.Destroy.Leave = 0x00000000"));
}

TEST(NetworkLibraryBinding, EmptyNameLoadsTheNetworkLibrary) {
  // No network library beside the tests: the error names the default file.
  EXPECT_EQ(test::MessageOf([] { TCorvaneNetworkWraper w(""); }), "Missing library: \"Netmoor.dll\" not found");
  EXPECT_EQ(test::MessageOf([] { TCorvaneNetworkWraper w; }), "Missing library: \"Netmoor.dll\" not found");
}

TEST(NetworkLibraryBinding, ForwardsEveryFunction) {
  TDebugCapture capture;
  TCorvaneNetworkWraper w(kWhole);
  uint32_t id = 0;
  EXPECT_EQ(w.ManagerCreate(41, &id), 0);
  EXPECT_EQ(id, 42u);
  EXPECT_EQ(w.ManagerDelete(42), 42);
  platform::TMemoryStream message;
  const uint8_t bytes[5] = {1, 2, 3, 4, 5};
  message.Write(bytes, 5);
  EXPECT_EQ(w.ManagerPush(3, &message), 3005);
  EXPECT_EQ(w.ManagerPush(3, nullptr), platform::E_FAIL);
  platform::TMemoryStream reply;
  EXPECT_EQ(w.ManagerPop(9, 17, &reply), 0);
  EXPECT_EQ(test::BytesOf(reply), (std::vector<uint8_t>{9, 17}));
  platform::TMemoryStream event;
  EXPECT_EQ(w.ManagerEvent(9, 18, &event), 0);
  EXPECT_EQ(test::BytesOf(event), (std::vector<uint8_t>{9, 18, 0xEE}));
  ASSERT_NE(w.ManagerDebugFunction(), nullptr);
  EXPECT_EQ(w.ManagerDebugFunction()(5, "abc", 3), 8);
  ASSERT_FALSE(capture.Lines.empty());
  EXPECT_NE(capture.Lines[0].find(": TCorvaneNetworkWraper.Create = 0x"), std::string::npos);
}

TEST(NetworkLibraryBinding, MissingFunctionRaisesAndLeavesNoObject) {
  TDebugCapture capture;
  EXPECT_EQ(test::MessageOf([] { TCorvaneNetworkWraper w(kPartial); }),
            "Library error: missing \"cn_manager_event\" function from library \"CnTestLibPartial.dll\"");
  // The failed constructor unloaded the library again.
  ASSERT_GE(capture.Lines.size(), 3u);
  EXPECT_NE(capture.Lines[capture.Lines.size() - 2].find("TCorvaneNetworkWraper.Destroy.Enter = 0x"),
            std::string::npos);
  EXPECT_TRUE(EndsWith(capture.Lines.back(), "TCorvaneNetworkWraper.Destroy.Leave = 0x00000000"));
}

}  // namespace
}  // namespace ostrel
