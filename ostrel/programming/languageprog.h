// The language texts of a keypad or module (area kind 2) through the
// device's loader: one pass of the area writes one language.
#pragma once

#include <array>
#include <cstdint>

#include "ostrel/firmware/area.h"
#include "ostrel/programming/loaderprog.h"

namespace ostrel {

class TLanguageProg : public TLoaderProg {
 public:
  // Pages of 64 KB the erase map covers (the first 2 MB).
  static constexpr int32_t kPageCount = 32;
  static constexpr int32_t kPageSize = 0x10000;
  // The product code whose loader erases by pages.
  static constexpr uint8_t kPageEraseProduct = 0x66;

  explicit TLanguageProg(TProgrammingProduct& product);
  const char* ClassName() const override { return "TLanguageProg"; }

  // The line to 9600 baud after the loader's start request.
  uint8_t EnterProgramming(int32_t info, int32_t part, int32_t area, int32_t pass) override;
  // Identifies the language memory: LCD id (64) and language count (65).
  uint8_t ValidateEnterProgramming(int32_t info, int32_t part, int32_t area, int32_t pass) override;
  // Erases for language `pass`; the page-erasing loader erases the pages the
  // language's fragments touch.
  uint8_t Format(int32_t info, int32_t part, int32_t area, int32_t pass) override;
  uint8_t Initialize(int32_t info, int32_t part, int32_t area, int32_t pass) override;
  uint8_t Programming(int32_t info, int32_t part, int32_t area, int32_t pass) override;
  uint8_t ValidateProgramming(int32_t info, int32_t part, int32_t area, int32_t pass) override;
  uint8_t ExitProgramming(int32_t info, int32_t part, int32_t area, int32_t pass) override;

  // The pages a language's fragments touch; false when one reaches outside
  // the map (a negative address or beyond the first 2 MB).
  static bool MarkPages(TLanguage& language, std::array<bool, kPageCount>& pages);
  // The runs of marked pages in ascending order: (first page, count).
  static std::vector<std::pair<int32_t, int32_t>> PageRuns(const std::array<bool, kPageCount>& pages);

 private:
  TAreaLanguage* AreaOf(int32_t part, int32_t area);
  TLanguage* LanguageOf(int32_t part, int32_t area, int32_t pass);
};

}  // namespace ostrel
