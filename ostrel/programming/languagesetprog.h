// The language set of a graphic keypad (area kind 5): the host is shown the
// product's and the file's languages, and only the chosen ones are written.
#pragma once

#include <cstdint>

#include "ostrel/firmware/area.h"
#include "ostrel/programming/loaderprog.h"

namespace ostrel {

class TLanguageSetProg : public TLoaderProg {
 public:
  // Address of the info block's fragment.
  static constexpr int32_t kInfoAddress = 0x30000;

  explicit TLanguageSetProg(TProgrammingProduct& product);
  const char* ClassName() const override { return "TLanguageSetProg"; }

  uint8_t EnterProgramming(int32_t, int32_t, int32_t, int32_t) override { return resSuccess; }
  // Identifies the product's set and asks the host which languages to write.
  uint8_t ValidateEnterProgramming(int32_t info, int32_t part, int32_t area, int32_t pass) override;
  // Erases for the chosen languages (selection code 0x10 with the info
  // block, 0x1F + n from language entry n on).
  uint8_t Format(int32_t info, int32_t part, int32_t area, int32_t pass) override;
  uint8_t Initialize(int32_t info, int32_t part, int32_t area, int32_t pass) override;
  uint8_t Programming(int32_t info, int32_t part, int32_t area, int32_t pass) override;
  uint8_t ValidateProgramming(int32_t info, int32_t part, int32_t area, int32_t pass) override;
  uint8_t ExitProgramming(int32_t info, int32_t part, int32_t area, int32_t pass) override;

  // The erase request's selection code for the host's choice; 0 when
  // nothing is chosen.
  static uint8_t SelectionCode(const TLanguageSet& fileSet);

  uint8_t FFirstEnter = 1;
  uint8_t FFirstFormat = 1;

 private:
  TLanguageGlyphonSet& SetOf(int32_t part, int32_t area);
  bool Selected(int32_t entry);
};

}  // namespace ostrel
