// The shared object's load and unload as a host repeats them in one process:
// what the library builds when it is loaded, it frees when it is unloaded.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "library_host.h"
#include "platform/debug.h"
#include "platform/messages.h"
#include "platform/thread.h"

namespace ostrel {
namespace {

using namespace ostrel::test;

// The descriptors this process holds now (the listing's own one included,
// the same at every count).
int OpenDescriptors() {
  int n = 0;
  std::error_code ec;
  for (std::filesystem::directory_iterator it("/proc/self/fd", ec), end; !ec && it != end; it.increment(ec)) ++n;
  return n;
}

TEST(LibraryUnload, TenLoadsAndUnloadsGiveBackEveryDescriptor) {
  const platform::TDebugSink old = platform::SetDebugSink([](std::string_view) {});
  const platform::HWND wnd = platform::AllocateHWnd([](platform::TMessage& m) { m.Result = 0; });
  // The platform library stays with the host: what it builds once a process
  // (the count of self-freeing threads that the unload waits on) is there
  // before the first load.
  platform::TThread::WaitForSelfDeletions(0);
  const int start = OpenDescriptors();
  for (int i = 1; i <= 10; ++i) {
    TOstrel lib;
    ASSERT_TRUE(lib.Load()) << platform::LibraryError();
    lib.UpdateInitialize(wnd);
    EXPECT_GT(lib.UpdateGetBaudCount(), 0);
    lib.UpdateTerminateUpdate();
    lib.Unload();
    EXPECT_EQ(OpenDescriptors(), start) << "after unload " << i;
  }
  platform::DeallocateHWnd(wnd);
  platform::SetDebugSink(old);
}

}  // namespace
}  // namespace ostrel
