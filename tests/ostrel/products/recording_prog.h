// A programming object that records which steps the product handed on and
// answers each with a set result (or raises, for the format check).
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "ostrel/firmware/programming.h"
#include "ostrel/firmware/protocol.h"

namespace ostrel::test {

class TRecordingProg : public TProgramming {
 public:
  uint8_t Prepare() override { return Note("Prepare"); }
  uint8_t EnterProgramming(int32_t, int32_t, int32_t, int32_t) override { return Note("EnterProgramming"); }
  uint8_t ValidateEnterProgramming(int32_t, int32_t, int32_t, int32_t) override {
    return Note("ValidateEnterProgramming");
  }
  uint8_t Format(int32_t, int32_t, int32_t, int32_t) override { return Note("Format"); }
  uint8_t ValidateFormat(int32_t, int32_t, int32_t, int32_t) override {
    if (ThrowOnValidateFormat) throw std::runtime_error("device gone");
    return Note("ValidateFormat");
  }
  uint8_t Initialize(int32_t, int32_t, int32_t, int32_t) override {
    ++Initializes;
    return Note("Initialize");
  }
  uint8_t Programming(int32_t, int32_t, int32_t, int32_t) override { return Note("Programming"); }
  uint8_t ValidateProgramming(int32_t, int32_t, int32_t, int32_t) override { return Note("ValidateProgramming"); }
  uint8_t ExitProgramming(int32_t, int32_t, int32_t, int32_t) override { return Note("ExitProgramming"); }
  uint8_t Finish() override { return Note("Finish"); }

  std::vector<std::string> Steps;
  uint8_t Result = resSuccess;
  bool ThrowOnValidateFormat = false;
  int Initializes = 0;

 private:
  uint8_t Note(const char* step) {
    Steps.emplace_back(step);
    return Result;
  }
};

}  // namespace ostrel::test
