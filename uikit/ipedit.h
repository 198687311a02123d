// An IP-address edit of four octet fields; IPLong holds the address as a
// 32-bit number, first octet in the lowest byte.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "uikit/edits.h"

namespace uikit {

class TumIPEdit : public TltEdit {
 public:
  explicit TumIPEdit(TComponent* owner);
  uint32_t IPLong() const;
  // Fills the four fields and the dotted-decimal text.
  void SetIPLong(uint32_t value);
  uint8_t Field(int32_t index) const { return FFields.at(size_t(index)); }
  // A dotted text of four numbers 0-255 sets the fields; false (and nothing
  // changed) for anything else.
  bool SetIPText(const std::string& text);

 protected:
  void Change() override;

 private:
  std::array<uint8_t, 4> FFields{};
  bool FSetting = false;
};

}  // namespace uikit
