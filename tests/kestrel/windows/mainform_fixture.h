// What the main window's tests share: the user's clicks and the paths of the
// fake libraries.
#pragma once

#include <string>

#include "tests/platform/gui/form_fixture.h"

namespace kestreltest {

// The form fixture's user clicks (QTest mouse clicks at client points).
struct TUser : guitest::FormTest {
  using FormTest::Click;
  void TestBody() override {}
};

// A variant of the fake update or panel library, by its name.
inline std::string FakeLibrary(const std::string& variant) {
  return std::string(FAKE_OSTREL_DIR) + "/lib" + variant + ".so";
}

}  // namespace kestreltest
