#include "quillon/core/kv_utils.h"

#include <initializer_list>
#include <mutex>

#include "platform/debug.h"
#include "platform/files.h"
#include "platform/sysutils.h"

namespace quillon {

uint8_t Crc8Byte(uint8_t crc, uint8_t data) {
  for (int i = 0; i < 8; ++i) {
    if ((crc ^ data) & 1)
      crc = uint8_t((crc >> 1) ^ 0x8C);
    else
      crc = uint8_t(crc >> 1);
    data = uint8_t(data >> 1);
  }
  return crc;
}

uint8_t ComputeCheckSum(const uint8_t* bytes, bool useSum, int32_t count) {
  if (count <= 0 || bytes == nullptr) return 0;
  if (count == 1) return bytes[0];
  uint8_t acc = 0;
  for (int32_t i = 0; i <= count - 2; ++i) acc = useSum ? uint8_t(acc + bytes[i]) : Crc8Byte(acc, bytes[i]);
  return acc;
}

std::string IntToStrZero(int32_t number, int32_t width) {
  std::string s = "00000000000000000000" + platform::IntToStr(number);
  if (width <= 0) return "";
  if (size_t(width) < s.size()) s = s.substr(s.size() - size_t(width));
  if (s.size() > 255) s.resize(255);
  return s;
}

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return 0;
}

uint32_t HexDigits(std::string_view text, int digits) {
  uint32_t v = 0;
  for (int p = 0; p < digits; ++p) v = v * 16 + uint32_t(size_t(p) < text.size() ? HexValue(text[size_t(p)]) : 0);
  return v;
}

bool In(int32_t v, std::initializer_list<int32_t> set) {
  for (int32_t x : set)
    if (x == v) return true;
  return false;
}

bool GroupA(int32_t c) { return c == 17 || (c >= 26 && c <= 32); }
bool GroupB(int32_t c) { return (c >= 35 && c <= 40) || (c >= 51 && c <= 56) || c == 80 || c == 81 || c == 83; }
bool GroupBWithout83(int32_t c) { return GroupB(c) && c != 83; }
bool GroupC(int32_t c) { return c == 90 || (c >= 112 && c <= 115) || c == 122 || c == 123; }
bool Tq13(int32_t c) { return c == 74 || c == 88; }
bool Tq24(int32_t c) { return c == 93 || c == 94; }

struct TPairFile {
  int32_t A, B;
  const char* File;
};

// Every pair holds for both directions.
constexpr TPairFile kPairFiles[] = {
    {1, 19, "H1_H2_1.cnv"},        {1, 20, "H1_H2_2.cnv"},       {1, 44, "H1_H3_0.cnv"},
    {1, 77, "H1_H4_0.cnv"},        {19, 20, "H2_1_H2_2.cnv"},    {19, 44, "H2_1_H3_0.cnv"},
    {19, 77, "H2_1_H4_0.cnv"},     {20, 44, "H2_2_H3_0.cnv"},    {20, 77, "H2_2_H4_0.cnv"},
    {44, 48, "H3_0_HTS.cnv"},      {44, 77, "H3_0_H4_0.cnv"},    {48, 77, "H4_0_HTS.cnv"},
    {48, 89, "HTS_KLX57.cnv"},     {48, 91, "HTS_KLX72.cnv"},    {48, 106, "HTS_KLX538.cnv"},
    {77, 89, "H4_KLX57.cnv"},      {77, 91, "H4_KLX72.cnv"},     {77, 106, "H4_KLX538.cnv"},
    {89, 91, "KLX57_KLX72.cnv"},   {89, 106, "KLX57_KLX538.cnv"}, {91, 106, "KLX72_KLX538.cnv"},
};

std::mutex& BoxLock() {
  static std::mutex m;
  return m;
}
TWarningBox& Box() {
  static TWarningBox box = [](const std::string& text) { platform::OutputDebugString(text); };
  return box;
}

}  // namespace

uint8_t HexToByte(std::string_view text) {
  if (text.size() == 2) return uint8_t(HexValue(text[0]) * 16 + HexValue(text[1]));
  unsigned sum = 0;
  for (char c : text) sum += unsigned(HexValue(c));
  return uint8_t(sum);
}

uint16_t HexToWord(std::string_view text) { return uint16_t(HexDigits(text, 4)); }
uint32_t HexToDWord(std::string_view text) { return HexDigits(text, 8); }

int64_t IntPower(int64_t base, int32_t exponent) {
  if (exponent < 0) return 0;
  int64_t r = 1;
  for (int32_t i = 0; i < exponent; ++i) r *= base;
  return r;
}

uint16_t HexCodeToWord(std::string_view text) {
  if (text.size() != 4) return 0;
  std::string s(text);
  for (char& c : s) {
    if (c == '0')
      c = 'A';
    else if (c == ' ')
      c = '0';
  }
  return HexToWord(s);
}

void InitEUCommandRecord(uint8_t* record) {
  if (record == nullptr) return;
  for (size_t i = 0; i < EUCommandRecordSize; ++i)
    if (i < 24 || i > 31) record[i] = 0;
}

void ClearProductDescriptor(TProductRecord& record) {
  record.Bytes.fill(0);
  record.SetU32(prd::Param1, 19);
}

void ClearProductDescriptor(TProductDescriptor& descriptor) {
  for (size_t i = 0; i < prd::RecordSize; ++i) descriptor.Bytes[i] = 0;
  descriptor.SetU32(prd::Param1, 19);
}

uint16_t SerialNoToPanelCode(int32_t number) {
  const std::string digits = IntToStrZero(number, 6);
  uint8_t d[6];
  for (size_t i = 0; i < 6; ++i) {
    const int v = digits[i] >= '0' && digits[i] <= '9' ? digits[i] - '0' : 0;
    d[i] = uint8_t(v == 0 ? 10 : v);
  }
  const auto m1 = uint8_t(uint8_t((d[0] << 4) ^ d[5] ^ 0x3C) + 0x17);
  const auto m2 = uint8_t(uint8_t((d[2] << 4) ^ d[1] ^ 0xA5) + 0x29);
  const auto m3 = uint8_t(uint8_t((d[4] << 4) ^ d[3] ^ 0x5E) + 0x4B);
  const uint8_t high = Crc8Byte(Crc8Byte(0, m1), m2);
  const uint8_t low = Crc8Byte(Crc8Byte(0, m2), m3);
  const auto code = uint16_t(high << 8 | low);
  return code == 0 ? uint16_t(0x1A2B) : code;
}

std::string ConversionFileName(int32_t from, int32_t to) {
  for (const TPairFile& p : kPairFiles)
    if ((p.A == from && p.B == to) || (p.A == to && p.B == from)) return p.File;
  if (GroupA(from) && GroupA(to)) return "LWC6_LWC6.cnv";
  // 83 is a target of group A and B conversions only, never a source.
  if ((GroupA(from) && GroupB(to)) || (GroupBWithout83(from) && GroupA(to))) return "LWC6_LWC7.cnv";
  if (GroupBWithout83(from) && GroupB(to)) return "LWC7_LWC7.cnv";
  if ((Tq13(from) && Tq24(to)) || (Tq24(from) && Tq13(to))) return "TQ13_TQ24.cnv";
  if (GroupC(from) && GroupC(to)) return "TQ_LW.cnv";
  return UndefinedConversionFile;
}

TWarningBox SetConversionWarningBox(TWarningBox box) {
  std::lock_guard<std::mutex> g(BoxLock());
  TWarningBox old = std::move(Box());
  Box() = std::move(box);
  return old;
}

bool SelectConversionFile(int32_t from, int32_t to, const std::string& baseFolder, bool& reverse) {
  bool allowed = false;
  auto allow = [&](bool setReverse, bool value) {
    allowed = true;
    if (setReverse) reverse = value;
  };
  switch (from) {
    case 1:
      if (In(to, {19, 20, 44, 77})) allow(false, false);
      break;
    case 19:
      if (to == 1) allow(true, true);
      else if (In(to, {20, 44, 77})) allow(false, false);
      break;
    case 20:
      if (In(to, {1, 19})) allow(true, true);
      else if (In(to, {44, 77})) allow(false, false);
      break;
    case 44:
      if (In(to, {1, 19, 20})) allow(true, true);
      else if (In(to, {48, 77})) allow(false, false);
      break;
    case 48:
      if (In(to, {44, 77})) allow(true, true);
      else if (In(to, {89, 91, 106})) allow(false, false);
      break;
    case 77:
      if (In(to, {1, 19, 20})) allow(true, true);
      else if (to == 48) allow(true, false);
      else if (In(to, {44, 89, 91, 106})) allow(false, false);
      break;
    case 89:
      if (In(to, {48, 77})) allow(true, true);
      else if (In(to, {91, 106})) allow(false, false);
      break;
    case 91:
      if (In(to, {48, 77})) allow(true, true);
      else if (In(to, {89, 106})) allow(false, false);
      break;
    case 106:
      if (In(to, {89, 91})) allow(false, false);
      break;
    default:
      break;
  }
  if (!allowed) {
    if (GroupA(from) && (GroupA(to) || (GroupB(to) && to != 81 && to != 83))) allow(true, false);
    else if (GroupB(from) && GroupA(to)) allow(true, true);
    else if (GroupB(from) && GroupB(to)) allow(true, false);
    else if (Tq13(from) && (Tq13(to) || Tq24(to))) allow(true, false);
    else if (Tq24(from) && (Tq13(to) || Tq24(to))) allow(true, true);
    else if (GroupC(from) && GroupC(to)) allow(true, true);
  }
  if (!allowed || baseFolder.empty()) return allowed;
  const std::string name = ConversionFileName(from, to);
  if (name == UndefinedConversionFile) return false;
  const std::string path = platform::JoinPath(baseFolder, "Data/" + name);
  if (!platform::FileExists(path)) {
    TWarningBox box;
    {
      std::lock_guard<std::mutex> g(BoxLock());
      box = Box();
    }
    if (box) box("File does not exist: " + path);
    return false;
  }
  return true;
}

}  // namespace quillon
