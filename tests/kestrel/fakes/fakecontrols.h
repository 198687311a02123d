// The fake update library's test controls, looked up on the handle of a
// loaded fake: its call record and the count of calls by name.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/dynlib.h"
#include "tests/kestrel/fakes/fakeostrel.h"

namespace kestrel::test {

template <class F>
F FakeControl(platform::HMODULE handle, const char* name) {
  F f = platform::GetProc<F>(handle, name);
  EXPECT_NE(f, nullptr) << name;
  return f;
}

// The call record, oldest first, one "Name(arg,...)" line a call.
inline std::string FakeCallLog(platform::HMODULE handle) {
  auto log = FakeControl<TFakeOstrelCallLog>(handle, "FakeOstrelCallLog");
  std::string text(size_t(log(nullptr, 0)), '\0');
  log(text.data(), int32_t(text.size()));
  return text;
}

// Lines of the call record that begin with `prefix`.
inline int FakeCallCount(platform::HMODULE handle, const std::string& prefix) {
  const std::string log = FakeCallLog(handle);
  int n = 0;
  size_t at = 0;
  while (at < log.size()) {
    const size_t end = log.find('\n', at);
    if (log.compare(at, prefix.size(), prefix) == 0) ++n;
    at = end == std::string::npos ? log.size() : end + 1;
  }
  return n;
}

}  // namespace kestrel::test
