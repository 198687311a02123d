// What the library binding tests share: a folder of each test's own and a
// message pump with a limit.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "instrumented.h"
#include "platform/messages.h"

namespace kestrel_test {

// A folder of its own for one test (by process and test name), removed afterwards.
struct TempFolder {
  std::filesystem::path Path;
  TempFolder() {
    Path = std::filesystem::temp_directory_path() /
           ("kestrel-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(Path);
    std::filesystem::create_directories(Path);
  }
  ~TempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(Path, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  // With a trailing '/'.
  std::string Str() const { return Path.string() + "/"; }
};

// The whole content of a file ("" when it cannot be read).
inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

#ifdef FAKE_OSTREL_DIR
// The built file of a fake library variant ("FakeOstrel", "FakeQuillon", ...).
inline std::string FakeLibrary(const std::string& variant) {
  return std::string(FAKE_OSTREL_DIR) + "/lib" + variant + ".so";
}
#endif

// Handles this thread's messages until `done` holds or `limitMs` have passed
// (stretched in an instrumented build: the limit only guards against a hang).
inline bool PumpUntil(const std::function<bool()>& done, int limitMs = 20000) {
  const auto end = std::chrono::steady_clock::now() +
                   std::chrono::milliseconds(int64_t(limitMs) * kestreltest::kInstrumentedSlowdown);
  while (std::chrono::steady_clock::now() < end) {
    platform::ProcessMessages();
    if (done()) return true;
    platform::MsgWaitForMultipleObjects(0, nullptr, false, 10, platform::QS_ALLINPUT);
  }
  platform::ProcessMessages();
  return done();
}

}  // namespace kestrel_test
