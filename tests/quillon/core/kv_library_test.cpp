#include "quillon/core/kv_library.h"

#include <gtest/gtest.h>

#include "platform/files.h"
#include "quillon/core/exception_log.h"
#include "quillon/core/kv_debug.h"
#include "quillon/core/kv_thread.h"
#include "temp_folder.h"

namespace quillon {
namespace {

TEST(KvLibrary, LoadSetsUpTheSharedServices) {
  quillon_test::TTempFolder tmp;
  KvLibraryLoad({tmp.Path(), "libQuillon.so"});
  EXPECT_EQ(KvHostFolder(), tmp.Path());
  EXPECT_TRUE(platform::DirectoryExists(tmp.Path() + "COM_LOG"));
  EXPECT_EQ(platform::FileSize(tmp.Path() + "Exception.log"), 0);
  ASSERT_NE(KvDebugManager(), nullptr);
  EXPECT_FALSE(KvDebugManager()->Enabled());
  EXPECT_TRUE(platform::FindFiles(tmp.Path() + "COM_LOG", "*").empty());
  EXPECT_TRUE(platform::IsWindow(SynchronizerWindow()));
  EXPECT_EQ(KvDebugManager()->MainThreadId(), platform::GetCurrentThreadId());
  KvLibraryUnload();
  EXPECT_EQ(KvDebugManager(), nullptr);
  EXPECT_EQ(SynchronizerWindow(), 0);
  DebugWrite("after unload");  // no log: nothing happens
}

}  // namespace
}  // namespace quillon
