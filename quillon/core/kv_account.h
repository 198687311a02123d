// The host's account record (1336 bytes, the caller's memory, read by
// offset) and the 60-byte found-account record that identification hands to
// the family communicator.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quillon {

inline constexpr size_t AccountRecordSize = 1336;
inline constexpr size_t FoundAccountRecordSize = 60;

// Byte layout of the host's record; little-endian numbers, short strings as a
// length byte and the characters.
class TAccountRecord {
 public:
  static constexpr size_t NameOffset = 0;        // short string
  static constexpr size_t AccountNoOffset = 56;  // int
  static constexpr size_t PhoneNumberOffset = 345;
  static constexpr size_t PanelIDTextOffset = 695;     // 4 characters
  static constexpr size_t PCPasswordTextOffset = 700;  // 4 characters
  static constexpr size_t ModemSpeedOffset = 716;      // byte
  static constexpr size_t Text717Offset = 717;         // 6 characters
  static constexpr size_t AnsweringMachineOffset = 724;  // 32 bits
  static constexpr size_t ProductNoOffset = 728;         // int

  std::array<uint8_t, AccountRecordSize> Data{};

  // A short string at an offset, its length byte capped at maxLength.
  std::string ShortString(size_t offset, size_t maxLength) const;
  void SetShortString(size_t offset, size_t maxLength, const std::string& text);
  int32_t Int(size_t offset) const;
  void SetInt(size_t offset, int32_t value);

  std::string Name() const { return ShortString(NameOffset, 50); }
  int32_t AccountNo() const { return Int(AccountNoOffset); }
  std::string PhoneNumber() const { return ShortString(PhoneNumberOffset, 32); }
  std::string PanelIDText() const { return ShortString(PanelIDTextOffset, 4); }
  std::string PCPasswordText() const { return ShortString(PCPasswordTextOffset, 4); }
  uint8_t ModemSpeedCode() const { return Data[ModemSpeedOffset]; }
  std::string Text717() const { return ShortString(Text717Offset, 6); }
  uint32_t AnsweringMachineWord() const { return uint32_t(Int(AnsweringMachineOffset)); }
  int32_t ProductNo() const { return Int(ProductNoOffset); }
};
static_assert(sizeof(TAccountRecord) == AccountRecordSize);

// An entry of the wait-for-call account list, or built from the account record.
class TFoundAccountRecord {
 public:
  std::array<uint8_t, FoundAccountRecordSize> Data{};

  uint16_t PanelID() const { return uint16_t(Data[0] | Data[1] << 8); }
  void SetPanelID(uint16_t v);
  uint16_t PCPassword() const { return uint16_t(Data[2] | Data[3] << 8); }
  void SetPCPassword(uint16_t v);
  std::string AccountName() const;  // up to 26 characters at 4
  void SetAccountName(const std::string& name);
  uint8_t ModemSpeedCode() const { return Data[31]; }
  void SetModemSpeedCode(uint8_t v) { Data[31] = v; }
  std::string Text32() const;  // up to 6 characters at 32
  void SetText32(const std::string& text);
  int32_t ProductNo() const { return Get32(40); }
  void SetProductNo(int32_t v) { Set32(40, v); }
  int32_t AccountNo() const { return Get32(44); }
  void SetAccountNo(int32_t v) { Set32(44, v); }

 private:
  int32_t Get32(size_t offset) const;
  void Set32(size_t offset, int32_t v);
};
static_assert(sizeof(TFoundAccountRecord) == FoundAccountRecordSize);

// The caller's account list of wait-for-call mode.
using TAccountList = std::vector<TFoundAccountRecord>;

}  // namespace quillon
