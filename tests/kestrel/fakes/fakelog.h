// Reading the fake update library's controls and call record from a test:
// the controls are looked up on the handle of the loaded fake.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/dynlib.h"
#include "tests/kestrel/fakes/fakeostrel.h"

namespace fakeostrel {

template <class F>
F Control(platform::HMODULE handle, const char* name) {
  F f = platform::GetProc<F>(handle, name);
  EXPECT_NE(f, nullptr) << name;
  return f;
}

// The call record, one "Name(arg,...)" line a call, oldest first.
inline std::string CallLog(platform::HMODULE handle) {
  auto log = Control<TFakeOstrelCallLog>(handle, "FakeOstrelCallLog");
  if (!log) return std::string();
  std::string text(size_t(log(nullptr, 0)), '\0');
  log(text.data(), int32_t(text.size()));
  return text;
}

// Lines of the call record that begin with `prefix`.
inline int CallCount(platform::HMODULE handle, const std::string& prefix) {
  const std::string log = CallLog(handle);
  int n = 0;
  size_t at = 0;
  while (at < log.size()) {
    const size_t end = log.find('\n', at);
    if (log.compare(at, prefix.size(), prefix) == 0) ++n;
    at = end == std::string::npos ? log.size() : end + 1;
  }
  return n;
}

}  // namespace fakeostrel
