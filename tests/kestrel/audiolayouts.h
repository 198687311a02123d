// Audio layouts for the tests of the audio choice: one section a (language
// code, version) pair, named "<prefix> 1", "<prefix> 2", ...
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ostrel/firmware/consolelayout.h"

namespace kestreltest {

inline std::unique_ptr<ostrel::TAudioLayout> AudioLayout(
    const std::vector<std::pair<uint8_t, ostrel::TVersion>>& sections, const std::string& prefix = "Section") {
  auto layout = std::make_unique<ostrel::TAudioLayout>();
  int n = 0;
  for (const auto& [code, version] : sections) {
    auto language = std::make_unique<ostrel::TConsoleLanguage>();
    language->FLanguageCode = code;
    language->FVersion.Assign(version);
    language->FName = prefix + " " + std::to_string(++n);
    language->FChosen = 1;
    layout->FLanguages.Add(std::move(language));
  }
  return layout;
}

}  // namespace kestreltest
