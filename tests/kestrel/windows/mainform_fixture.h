// What the main window's tests share: the user's clicks and the paths of the
// fake libraries.
#pragma once

#include <cstdint>
#include <string>

#include "kestrel/windows/mainform.h"
#include "ostrel/firmware/productinfo.h"
#include "ostrel/firmware/records.h"
#include "platform/gui/forms.h"
#include "tests/kestrel/core/binding_helpers.h"
#include "tests/kestrel/fakes/fakelog.h"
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

// The fake update library's next scan finds this product on COM3 at 57600 baud.
inline void ScriptScanFinds(kestrel::TKestrelForm* form, const ostrel::TProductInfo& product) {
  const platform::HMODULE fake = form->UpdateManager()->Handle();
  ostrel::TScanResult result;
  result.Port = 3;
  result.BaudRate = 57600;
  fakeostrel::Control<TFakeOstrelSetScan>(fake, "FakeOstrelSetScan")(&result, &product, nullptr);
  TFakeNotification scanned{6026, 0, 0, 0};
  fakeostrel::Control<TFakeOstrelScript>(fake, "FakeOstrelScript")("UpdateScan", &scanned, 1);
}

// Shows the form, clicks Connect as the user does and waits for the connected state.
inline bool ClickConnect(kestrel::TKestrelForm* form) {
  form->Show();
  platform::gui::Application()->ProcessMessages();
  TUser::Click(form->btnConnectRefresh, platform::gui::TPoint(10, 10));
  return kestrel_test::PumpUntil([&] { return form->Connected(); });
}

}  // namespace kestreltest
