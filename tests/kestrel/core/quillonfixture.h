// A program folder of the test's own with a variant of the fake panel
// library as its libQuillon.so, a communication library binding over it, and
// the fake's controls: its call log, scripted results and texts, and the
// messages its worker thread posts.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "kestrel/core/quillonreference.h"
#include "platform/dynlib.h"
#include "platform/files.h"
#include "platform/messages.h"
#include "tests/kestrel/core/binding_helpers.h"
#include "tests/kestrel/fakes/fakequillon.h"

namespace kestrel_test {

using kestrel::TPanelStatus;
using kestrel::TQuillonReference;

inline std::string Fake(const std::string& variant) { return FakeLibrary(variant); }

template <class F>
F Control(const TQuillonReference& ref, const char* name) {
  F f = platform::GetProc<F>(ref.Module(), name);
  EXPECT_NE(f, nullptr) << name;
  return f;
}

// A program folder with a fake variant as its libQuillon.so, and a reference over it.
class QuillonBinding : public ::testing::Test {
 protected:
  void Install(const std::string& variant, const std::string& fileName = "libQuillon.so") {
    ASSERT_TRUE(platform::CopyFile(Fake(variant), Folder.Str() + fileName, false)) << variant;
  }
  void WriteSettings(const std::string& text) {
    std::filesystem::create_directories(Folder.Path / "Ini");
    std::ofstream(Folder.Path / "Ini" / "COM.ini") << text;
  }
  std::string Settings() const { return ReadFile(Folder.Str() + "Ini/COM.ini"); }
  void Make(kestrel::TQuillonPresets presets = kestrel::TQuillonPresets()) {
    Ref = std::make_unique<TQuillonReference>(Folder.Str(), std::move(presets));
    Ref->OnConnectStatus = [this](TQuillonReference*, TPanelStatus s, int32_t code) {
      Statuses.push_back(s);
      EXPECT_EQ(code, 0);
    };
  }
  void Load(const std::string& variant = "FakeQuillon") {
    Install(variant);
    Make();
    ASSERT_TRUE(Ref->Load());
  }
  std::string CallLog() const {
    auto log = Control<TFakeQuillonCallLog>(*Ref, "FakeQuillonCallLog");
    std::string text(size_t(log(nullptr, 0)), '\0');
    log(text.data(), int32_t(text.size()));
    return text;
  }
  void ClearLog() const { Control<TFakeQuillonClearLog>(*Ref, "FakeQuillonClearLog")(); }
  std::string LastParams() const {
    auto last = Control<TFakeQuillonLastParams>(*Ref, "FakeQuillonLastParams");
    std::string text(size_t(last(nullptr, 0)), '\0');
    last(text.data(), int32_t(text.size()));
    return text;
  }
  void SetText(const char* name, const std::string& text) const {
    Control<TFakeQuillonSetText>(*Ref, "FakeQuillonSetText")(name, text.c_str());
  }
  // Posted by the library's worker thread; handled here on the reference's thread.
  void Post(std::vector<TFakeNotification> items) const {
    for (TFakeNotification& n : items) n.Posted = 1;
    Control<TFakeQuillonPost>(*Ref, "FakeQuillonPost")(items.data(), int32_t(items.size()));
    Deliver();
  }
  void Deliver() const {
    ASSERT_TRUE(Control<TFakeQuillonWaitDelivered>(*Ref, "FakeQuillonWaitDelivered")(5000));
    platform::ProcessMessages();
  }

  void SetUp() override { platform::EnsureMessageQueue(); }
  void TearDown() override { Ref.reset(); }

  TempFolder Folder;
  std::unique_ptr<TQuillonReference> Ref;
  std::vector<TPanelStatus> Statuses;
};

}  // namespace kestrel_test
