/*
 * Checks that libraries asked for by Windows-style names are found as Linux shared objects, and
 * that their functions and data can be reached. The tests load a small library that keeps a
 * counter and can report an address inside itself; the counter tells instances apart and the
 * address tells where an instance was loaded from. Failures are read back as error text straight
 * after the failing call.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/dynlib.h"
#include "platform/files.h"
#include "tempfolder.h"

using namespace platform;

namespace {

using IncrementFn = int (*)();
using AddressFn = const void* (*)();

// Built by extra.cmake beside the test program.
const char kLibrary[] = "PlatformTestLib.dll";

}  // namespace

TEST(DynLib, LibraryFileNames) {
  struct Case {
    const char* name;
    const char* file;
  };
  // The last path part gains "lib" and its .dll ending, in any case, becomes .so, while
  // backslashes turn into slashes. A name already in Linux form stays as it is.
  const Case cases[] = {
      {"Ostrel.dll", "libOstrel.so"},
      {"Netmoor.DLL", "libNetmoor.so"},
      {"/opt/k/Ostrel1.dll", "/opt/k/libOstrel1.so"},
      {"Sub\\Quillon2.dll", "Sub/libQuillon2.so"},
      {"Hearthlink", "libHearthlink.so"},
      {"/usr/lib/libz.so", "/usr/lib/libz.so"},
  };
  for (const auto& c : cases) EXPECT_EQ(LibraryFileName(c.name), c.file) << c.name;
  EXPECT_EQ(ProgramLibraryPath("Ostrel.dll"), ProgramFolder() + "libOstrel.so");
  EXPECT_EQ(ProgramLibraryPath("/opt/k/Ostrel1.dll"), "/opt/k/libOstrel1.so");
}

TEST(DynLib, LoadsFromTheProgramFolderAndFindsFunctions) {
  HMODULE h = LoadLibrary(kLibrary);
  ASSERT_NE(h, nullptr) << LibraryError();
  auto inc = GetProc<IncrementFn>(h, "testlib_increment");
  ASSERT_NE(inc, nullptr);
  // The counter belongs to the loaded library, so the test compares with its current value and
  // does not assume it starts at zero.
  const int before = inc();
  EXPECT_EQ(inc(), before + 1);
  auto where = GetProc<AddressFn>(h, "testlib_address");
  ASSERT_NE(where, nullptr);
  EXPECT_EQ(ModuleFolderOf(where()), ProgramFolder());
  EXPECT_EQ(ModulePathOf(where()), ProgramLibraryPath(kLibrary));

  EXPECT_EQ(GetProcAddress(h, "no_such_function"), nullptr);
  EXPECT_NE(LibraryError().find("no_such_function"), std::string::npos) << LibraryError();
  EXPECT_TRUE(FreeLibrary(h));
}

TEST(DynLib, MissingFileOrHandle) {
  EXPECT_EQ(LoadLibrary("NoSuchLibrary.dll"), nullptr);
  EXPECT_NE(LibraryError().find(ProgramFolder() + "libNoSuchLibrary.so"), std::string::npos) << LibraryError();
  EXPECT_EQ(LoadLibrary(""), nullptr);
  EXPECT_FALSE(LibraryError().empty());
  EXPECT_EQ(GetProcAddress(nullptr, "x"), nullptr);
  EXPECT_FALSE(FreeLibrary(nullptr));

  TempFolder dir;
  // This file exists under the mapped name, so the failure comes from its contents and not from
  // the search.
  const std::string junk = dir.Write("libJunk.so", "not an ELF file");
  EXPECT_EQ(LoadLibrary(dir / "Junk.dll"), nullptr);
  EXPECT_NE(LibraryError().find("libJunk.so"), std::string::npos) << LibraryError();
}

TEST(DynLib, FileCopiesLoadAsIndependentInstances) {
  TempFolder dir;
  const std::string original = ProgramLibraryPath(kLibrary);
  // Separate files are needed because the loader gives one instance per file: two copies get two
  // sets of globals, where loading one file twice would share them.
  ASSERT_TRUE(CopyFile(original, dir / "libPlatformTestLib1.so", false));
  ASSERT_TRUE(CopyFile(original, dir / "libPlatformTestLib2.so", false));

  HMODULE one = LoadLibrary(dir / "PlatformTestLib1.dll");
  HMODULE two = LoadLibrary(dir / "PlatformTestLib2.dll");
  ASSERT_NE(one, nullptr) << LibraryError();
  ASSERT_NE(two, nullptr) << LibraryError();
  EXPECT_NE(one, two);
  auto inc1 = GetProc<IncrementFn>(one, "testlib_increment");
  auto inc2 = GetProc<IncrementFn>(two, "testlib_increment");
  auto* counter1 = static_cast<int*>(GetProcAddress(one, "testlib_counter"));
  auto* counter2 = static_cast<int*>(GetProcAddress(two, "testlib_counter"));
  ASSERT_TRUE(inc1 && inc2 && counter1 && counter2);
  EXPECT_NE(counter1, counter2);
  EXPECT_EQ(inc1(), 1);
  EXPECT_EQ(inc1(), 2);
  EXPECT_EQ(inc2(), 1);  // its own global
  EXPECT_EQ(*counter1, 2);
  EXPECT_EQ(*counter2, 1);
  auto where = GetProc<AddressFn>(two, "testlib_address");
  EXPECT_EQ(ModuleFolderOf(where()), dir.Path());

  // The same file loaded again is the same instance.
  HMODULE again = LoadLibrary(dir / "PlatformTestLib1.dll");
  EXPECT_EQ(again, one);
  // The count goes on from 2 to 3, which shows that no fresh instance was made.
  EXPECT_EQ(GetProc<IncrementFn>(again, "testlib_increment")(), 3);
  // Each successful load is paired with its own release, so the first copy is freed twice.
  EXPECT_TRUE(FreeLibrary(again));
  EXPECT_TRUE(FreeLibrary(one));
  EXPECT_TRUE(FreeLibrary(two));
}
