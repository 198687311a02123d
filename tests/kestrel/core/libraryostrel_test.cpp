// The update library binding against the fake library's variants and the
// real library: what binds, what is named when names are missing, numbered
// copies with their own globals, forwarding of arguments and notifications
// sent from the library's worker thread.
#include "kestrel/core/libraryostrel.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "kestrel/core/libraryfiles.h"
#include "platform/debug.h"
#include "platform/exception.h"
#include "platform/files.h"
#include "platform/thread.h"
#include "tests/kestrel/core/binding_helpers.h"
#include "tests/kestrel/fakes/fakeostrel.h"

namespace {

namespace fs = std::filesystem;
using kestrel::TLibraryOstrel;

std::string Fake(const std::string& variant) { return std::string(FAKE_OSTREL_DIR) + "/lib" + variant + ".so"; }

// The text of the exception binding `path` raises, empty when it binds.
std::string BindError(const std::string& path) {
  try {
    TLibraryOstrel library(path);
    return std::string();
  } catch (const platform::Exception& e) {
    return e.what();
  }
}

std::string Missing(const std::string& name, const std::string& path) {
  return "Library error: missing \"" + name + "\" function from library \"" + path + "\"";
}

// A library's test control, looked up on the binding's handle.
template <class F>
F Control(const TLibraryOstrel& library, const char* name) {
  F f = platform::GetProc<F>(library.GetHandle(), name);
  EXPECT_NE(f, nullptr) << name;
  return f;
}

std::string CallLog(const TLibraryOstrel& library) {
  auto log = Control<TFakeOstrelCallLog>(library, "FakeOstrelCallLog");
  std::string text(size_t(log(nullptr, 0)), '\0');
  log(text.data(), int32_t(text.size()));
  return text;
}

using kestrel_test::TempFolder;

TEST(OstrelBinding, TheFakeVariantsBindOrNameTheirMissingFunction) {
  struct Case {
    const char* Variant;
    const char* Missing;  // nullptr: binds
  };
  const std::vector<Case> cases = {
      {"FakeOstrel", nullptr},
      {"FakeOstrelNoLocate", "UpdateLocateIPModules"},
      // The merge functions and the language-list answer are not bound.
      {"FakeOstrelNoMerge", nullptr},
      // Looked up after UpdateGetFailure, before UpdateGetScanProgress.
      {"FakeOstrelNoProgress", "UpdateGPRSModuleCallBackRequest"},
      // Looked up before UpdateEnableKeepAlive.
      {"FakeOstrelNoKeepAlive", "UpdateQuillonPassingDataReceived"},
  };
  for (const Case& c : cases) {
    const std::string path = Fake(c.Variant);
    ASSERT_TRUE(platform::FileExists(path)) << path;
    EXPECT_EQ(BindError(path), c.Missing ? Missing(c.Missing, path) : std::string()) << c.Variant;
  }
}

TEST(OstrelBinding, AFailedBindingUnloadsTheLibraryAgain) {
  TempFolder folder;
  const std::string path = folder.Str() + "libOstrel.so";
  ASSERT_TRUE(platform::CopyFile(Fake("FakeOstrelNoLocate"), path, false));
  EXPECT_EQ(BindError(path), Missing("UpdateLocateIPModules", path));
  // Loaded again, the library starts from fresh globals: the first instance is gone.
  void* again = platform::LoadLibrary(path);
  ASSERT_NE(again, nullptr);
  auto counter = platform::GetProc<TFakeOstrelCounter>(again, "FakeOstrelCounter");
  ASSERT_NE(counter, nullptr);
  EXPECT_EQ(counter(), 1);
  EXPECT_EQ(counter(), 2);
  platform::FreeLibrary(again);
  void* third = platform::LoadLibrary(path);
  EXPECT_EQ(platform::GetProc<TFakeOstrelCounter>(third, "FakeOstrelCounter")(), 1);
  platform::FreeLibrary(third);
}

TEST(OstrelBinding, AMissingFileIsNamedByItsPath) {
  TempFolder folder;
  const std::string path = folder.Str() + "libOstrel.so";
  EXPECT_EQ(BindError(path), "Missing library: \"" + path + "\" not found");
  EXPECT_FALSE(platform::FileExists(path));
  // A library name names its file in the program's folder.
  EXPECT_EQ(BindError("Ostrel9.dll"), "Missing library: \"" + platform::ProgramFolder() + "libOstrel9.so\" not found");
}

TEST(OstrelBinding, TheRealLibraryBindsEveryName) {
  std::unique_ptr<TLibraryOstrel> library;
  ASSERT_NO_THROW(library = std::make_unique<TLibraryOstrel>(OSTREL_LIBRARY_PATH));
  EXPECT_NE(library->GetHandle(), nullptr);
  EXPECT_EQ(library->GetLibraryName(), platform::Cp1252ToUtf16(OSTREL_LIBRARY_PATH));
  EXPECT_EQ(library->UpdateGetCurrentProtocolID(), 0) << "no product yet";
  library.reset();
}

TEST(OstrelBinding, ReleasingTheLastReferenceUnloadsTheLibrary) {
  TempFolder folder;
  const std::string path = folder.Str() + "libOstrel.so";
  ASSERT_TRUE(platform::CopyFile(Fake("FakeOstrel"), path, false));
  std::vector<std::string> lines;
  platform::TDebugSink old = platform::SetDebugSink([&](std::string_view line) { lines.emplace_back(line); });
  std::shared_ptr<kestrel::ILibraryOstrel> library = kestrel::BindOstrel(path);
  auto counter = platform::GetProc<TFakeOstrelCounter>(library->GetHandle(), "FakeOstrelCounter");
  EXPECT_EQ(counter(), 1);
  EXPECT_EQ(counter(), 2);
  library.reset();
  library = kestrel::BindOstrel(path);
  counter = platform::GetProc<TFakeOstrelCounter>(library->GetHandle(), "FakeOstrelCounter");
  EXPECT_EQ(counter(), 1) << "bound again, the library starts afresh";
  library.reset();
  platform::SetDebugSink(old);
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_NE(lines[0].find(": TLibraryOstrel.Create = 0x"), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find(": TLibraryOstrel.Destroy.Enter = 0x"), std::string::npos) << lines[1];
  EXPECT_NE(lines[2].find(": TLibraryOstrel.Destroy.Leave = 0x"), std::string::npos) << lines[2];
}

TEST(OstrelLibraryFiles, NamesMapToTheirFilesInOneFolder) {
  EXPECT_EQ(kestrel::NumberedLibraryName("Ostrel.dll", 3), "Ostrel3.dll");
  EXPECT_EQ(kestrel::NumberedLibraryName("Quillon.dll", 0), "Quillon.dll");
  EXPECT_EQ(kestrel::LibraryPathIn("/opt/k/", "Ostrel.dll"), "/opt/k/libOstrel.so");
  EXPECT_EQ(kestrel::LibraryPathIn("/opt/k", "Ostrel2.dll"), "/opt/k/libOstrel2.so");
  EXPECT_EQ(kestrel::LibraryPathIn("", "Ostrel.dll"), platform::ProgramFolder() + "libOstrel.so")
      << "the program's folder, never the current one";
  // A name with a folder of its own does not lead out of the folder.
  EXPECT_EQ(kestrel::LibraryPathIn("/opt/k/", "..\\x\\Ostrel.dll"), "/opt/k/libOstrel.so");
}

TEST(OstrelBinding, NumberedCopiesHaveTheirOwnHandlesAndGlobals) {
  TempFolder folder;
  ASSERT_TRUE(platform::CopyFile(Fake("FakeOstrel"), folder.Str() + "libOstrel.so", false));
  const std::string first = kestrel::MakeNumberedLibraryCopy(folder.Str(), kestrel::kOstrelLibraryName, 1);
  const std::string second = kestrel::MakeNumberedLibraryCopy(folder.Str(), kestrel::kOstrelLibraryName, 2);
  EXPECT_EQ(first, folder.Str() + "libOstrel1.so");
  EXPECT_EQ(second, folder.Str() + "libOstrel2.so");

  TLibraryOstrel one(first), two(second);
  EXPECT_NE(one.GetHandle(), two.GetHandle());
  auto count1 = Control<TFakeOstrelCounter>(one, "FakeOstrelCounter");
  auto count2 = Control<TFakeOstrelCounter>(two, "FakeOstrelCounter");
  EXPECT_EQ(count1(), 1);
  EXPECT_EQ(count1(), 2);
  EXPECT_EQ(count2(), 1) << "the second copy counts on its own";
  EXPECT_EQ(count1(), 3);

  // Making a copy again while the old one is loaded leaves the loaded one working.
  EXPECT_EQ(kestrel::MakeNumberedLibraryCopy(folder.Str(), kestrel::kOstrelLibraryName, 1), first);
  EXPECT_EQ(count1(), 4);
}

TEST(OstrelBinding, ACopyOfAMissingLibraryNamesBothFiles) {
  TempFolder folder;
  try {
    kestrel::MakeNumberedLibraryCopy(folder.Str(), kestrel::kOstrelLibraryName, 4);
    ADD_FAILURE() << "no exception";
  } catch (const platform::Exception& e) {
    EXPECT_EQ(std::string(e.what()), "Could not copy library \"" + folder.Str() + "libOstrel.so\" to \"" +
                                         folder.Str() + "libOstrel4.so\"");
  }
  EXPECT_FALSE(platform::FileExists(folder.Str() + "libOstrel4.so"));
  EXPECT_FALSE(platform::FileExists(folder.Str() + "libOstrel4.so.part"));
}

TEST(OstrelBinding, CallsReachTheLibraryWithTheirArguments) {
  TLibraryOstrel library(Fake("FakeOstrel"));
  Control<TFakeOstrelClearLog>(library, "FakeOstrelClearLog")();
  auto setResult = Control<TFakeOstrelSetResult>(library, "FakeOstrelSetResult");
  setResult("UpdateScanMulti", 26);
  setResult("UpdateGetBaud", 115200);
  setResult("UpdateLogin", 1);
  setResult("UpdateGetFailure", 45);

  EXPECT_EQ(library.UpdateGetBaud(3), 115200);
  EXPECT_EQ(library.UpdateScanMulti(nullptr, {3, 256, 7}), 26);
  EXPECT_TRUE(library.UpdateLogin("user", "pass"));
  // A text longer than a short string holds is cut to 255 characters.
  library.UpdateProgOnLoginResult(std::string(300, 'x'), "", true);
  library.UpdateProg(nullptr, "/cuf/Panel File.cuf", nullptr);
  kestrel::TVersion version;
  library.UpdateProductMatchCUF(&version, 0xA1, 34, "a.cuf", "SN1", 2, 16);
  kestrel::TResultParameters failure;
  library.UpdateGetFailure(&failure);
  EXPECT_EQ(failure.Result, 45);

  EXPECT_EQ(CallLog(library),
            "UpdateGetBaud(3)\n"
            "UpdateScanMulti(null,3 256 7)\n"
            "UpdateLogin(user,pass)\n"
            "UpdateProgOnLoginResult(" + std::string(255, 'x') + ",,1)\n"
            "UpdateProg(null,/cuf/Panel File.cuf,19,null)\n"
            "UpdateProductMatchCUF(obj,161,34,a.cuf,5,SN1,2,16)\n"
            "UpdateGetFailure(obj)\n");
}

TEST(OstrelBinding, NotificationsComeFromTheWorkerThreadToTheHostWindow) {
  TLibraryOstrel library(Fake("FakeOstrel"));
  struct Seen {
    platform::UINT Msg;
    platform::WPARAM WParam;
    platform::LPARAM LParam;
    uint32_t Thread;
  };
  std::vector<Seen> seen;
  const platform::HWND host = platform::AllocateHWnd([&](platform::TMessage& m) {
    if (m.Msg < platform::WM_USER) return;
    seen.push_back({m.Msg, m.WParam, m.LParam, platform::GetCurrentThreadId()});
    m.Result = 1;
  });
  library.UpdateInitialize(host);
  const TFakeNotification script[] = {{6028, 0, 0, 0}, {6026, 0, 0, 0}, {7024, 0, 1, 1}};
  Control<TFakeOstrelScript>(library, "FakeOstrelScript")("UpdateScan", script, 3);
  EXPECT_EQ(library.UpdateScan(nullptr, nullptr), 2);

  // The sent notifications are handled here while their sender waits.
  while (seen.size() < 3) platform::HandleMessage();
  ASSERT_TRUE(Control<TFakeOstrelWaitDelivered>(library, "FakeOstrelWaitDelivered")(5000));
  EXPECT_EQ(Control<TFakeOstrelDelivered>(library, "FakeOstrelDelivered")(), 3);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].Msg, 6028u);
  EXPECT_EQ(seen[1].Msg, 6026u);
  EXPECT_EQ(seen[2].Msg, 7024u);
  EXPECT_EQ(seen[2].LParam, 1);
  for (const Seen& s : seen) EXPECT_EQ(s.Thread, platform::GetCurrentThreadId()) << "handled on the host's thread";
  EXPECT_EQ(Control<TFakeOstrelHandled>(library, "FakeOstrelHandled")(), 2);
  platform::DeallocateHWnd(host);
}

}  // namespace
