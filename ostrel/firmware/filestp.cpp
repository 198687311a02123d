#include "ostrel/firmware/filestp.h"

#include <cstring>
#include <exception>
#include <vector>

namespace ostrel {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Ends in ';', blanks after it aside.
bool EndsStatement(const std::string& s) {
  size_t n = s.size();
  while (n > 0 && IsBlank(s[n - 1])) --n;
  return n > 0 && s[n - 1] == ';';
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool ParseHex32(std::string_view text, uint32_t& value) {
  if (text.empty()) return false;
  uint64_t v = 0;
  for (char c : text) {
    const int d = HexValue(c);
    if (d < 0) return false;
    v = (v << 4) | static_cast<uint64_t>(d);
    if (v > 0xFFFFFFFFu) return false;
  }
  value = static_cast<uint32_t>(v);
  return true;
}

uint8_t NibbleOf(char c) {
  if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  if (c >= '0' && c <= '9') return static_cast<uint8_t>(c - '0');
  return static_cast<uint8_t>(static_cast<unsigned char>(c) - 55);
}

uint32_t SixBits(char c) {
  if (c >= '0' && c <= '9') return static_cast<uint32_t>(c - '0');
  if (c >= 'A' && c <= 'Z') return static_cast<uint32_t>(c - 'A' + 10);
  if (c >= 'a' && c <= 'z') return static_cast<uint32_t>(c - 'a' + 36);
  if (c == '_') return 62;
  if (c == '@') return 63;
  return 127;
}

// Reads fields least significant bit first from 6-bit characters.
class TBitReader {
 public:
  explicit TBitReader(std::string_view text) : FText(text) {}
  uint32_t Read(int bits) {
    uint32_t value = 0;
    for (int i = 0; i < bits; ++i) {
      const size_t ch = FBit / 6;
      uint32_t bit = 0;
      if (ch < FText.size()) bit = (SixBits(FText[ch]) >> (FBit % 6)) & 1u;
      value |= bit << i;
      ++FBit;
    }
    return value;
  }

 private:
  std::string_view FText;
  size_t FBit = 0;
};

int BitsFor(int64_t value) {
  int w = 0;
  while (value > 0) {
    ++w;
    value >>= 1;
  }
  return w;
}

}  // namespace

void TFileSTP::Clear() {
  TStringList::Clear();
  FFileName.clear();
  FSTP.Clear();
}

void TFileSTP::HexToBytes(std::string_view text, TByteStream& bytes) {
  const size_t count = (text.size() + 1) / 2;
  bytes.SetSize(static_cast<int64_t>(count));
  uint8_t* out = bytes.Memory();
  for (size_t k = 0; k < count; ++k) {
    const size_t lo = text.size() - 1 - 2 * k;
    uint8_t value = NibbleOf(text[lo]);
    if (lo >= 1) value = static_cast<uint8_t>(value + NibbleOf(text[lo - 1]) * 16);
    out[k] = value;
  }
  bytes.SetPosition(0);
}

bool TFileSTP::Uncompress(std::string_view text, int64_t byteSize, TByteStream& bytes) {
  bytes.Clear();
  if (byteSize < 0 || byteSize > kMaxBytesPerCharacter * (static_cast<int64_t>(text.size()) + 1)) return false;
  bytes.SetSize(byteSize);
  if (byteSize > 0) std::memset(bytes.Memory(), 0, static_cast<size_t>(byteSize));
  uint8_t* out = bytes.Memory();
  TBitReader reader(text);
  int64_t length = 0;
  for (int i = 0; i < 4; ++i) length |= static_cast<int64_t>(reader.Read(8)) << (8 * i);
  if (length > byteSize) {
    bytes.Clear();
    return false;
  }
  int64_t produced = 0;
  while (produced < length) {
    if (reader.Read(1) == 0) {
      const uint32_t literal = reader.Read(24);
      for (int b = 0; b < 3 && produced < length; ++b) out[produced++] = static_cast<uint8_t>(literal >> (8 * b));
    } else {
      const int64_t offset = reader.Read(BitsFor(produced < 8191 ? produced : 8191));
      const uint32_t count = reader.Read(8);
      if (offset > produced) {
        bytes.Clear();
        return false;
      }
      int64_t from = produced - offset;
      for (uint32_t n = 0; n < count && produced < length; ++n) out[produced++] = out[from++];
    }
  }
  bytes.SetPosition(0);
  return true;
}

void TFileSTP::BuildStatements() {
  TStringList::Clear();
  std::vector<std::string> statements;
  for (int32_t i = 0; i < FLines.Count(); ++i) {
    const std::string& line = FLines[i];
    if (line.empty()) continue;
    if (statements.empty() || EndsStatement(statements.back()))
      statements.push_back(line);
    else
      statements.back() += line;
  }
  for (const std::string& statement : statements) {
    std::string s;
    s.reserve(statement.size());
    for (char c : statement)
      if (!IsBlank(c)) s += c;
    Add(s);
  }
}

bool TFileSTP::ReadIdCode() {
  static constexpr std::string_view kMark = "NOTE\"IDCODE\"";
  for (int32_t i = 0; i < Count(); ++i) {
    const std::string& s = Strings(i);
    const size_t at = s.find(kMark);
    if (at == std::string::npos) continue;
    const std::string_view rest = std::string_view(s).substr(at + kMark.size());
    if (rest.empty() || rest[0] != '"') return false;
    const size_t close = rest.find('"', 1);
    if (close == std::string_view::npos) continue;
    uint32_t value = 0;
    if (!ParseHex32(rest.substr(1, close - 1), value)) continue;
    FSTP.FIdCode = value;
    return true;
  }
  return false;
}

bool TFileSTP::FindArray(std::string_view name, int64_t& bits, std::string& value) const {
  for (int32_t i = 0; i < Count(); ++i) {
    const std::string& s = Strings(i);
    const size_t at = s.find(name);
    if (at == std::string::npos) continue;
    std::string_view rest = std::string_view(s).substr(at + name.size());
    const size_t close = rest.find(']');
    if (close == std::string_view::npos || close == 0 || close > 10) continue;
    int64_t n = 0;
    bool digits = true;
    for (char c : rest.substr(0, close)) {
      if (c < '0' || c > '9') {
        digits = false;
        break;
      }
      n = n * 10 + (c - '0');
    }
    if (!digits || n > 0x7FFFFFFF) continue;
    rest = rest.substr(close + 1);
    if (rest.size() < 3 || rest[0] != '=' || (rest[1] != '$' && rest[1] != '@') || rest.back() != ';') continue;
    bits = n;
    value.assign(rest.substr(2, rest.size() - 3));
    return true;
  }
  return false;
}

bool TFileSTP::Parse() {
  BuildStatements();
  FLines.Clear();
  if (!ReadIdCode()) return false;
  int64_t bits = 0;
  std::string value;
  if (!FindArray("BSRPATTERN[", bits, value)) return false;
  TByteStream pattern;
  HexToBytes(value, pattern);
  FSTP.FBsrPattern.SetSize(2 + pattern.Size());
  uint8_t* p = FSTP.FBsrPattern.Memory();
  p[0] = static_cast<uint8_t>(bits);
  p[1] = static_cast<uint8_t>(bits >> 8);
  if (pattern.Size() > 0) std::memcpy(p + 2, pattern.Memory(), static_cast<size_t>(pattern.Size()));
  FSTP.FBsrPattern.SetPosition(0);
  if (!FindArray("RLOCK[", bits, value)) return false;
  HexToBytes(value, FSTP.FRLock);
  if (!FindArray("DATASTREAM[", bits, value)) return false;
  if (!Uncompress(value, (bits + 7) / 8, FSTP.FDataStream)) return false;
  TStringList::Clear();
  return true;
}

bool TFileSTP::LoadFromFile(const std::string& fileName) {
  try {
    Clear();
    FFileName = fileName;
    FLines.LoadFromFile(fileName);
    if (Parse()) return true;
  } catch (const std::exception&) {
  }
  Clear();
  FLines.Clear();
  return false;
}

bool TFileSTP::LoadFromText(std::string_view text) {
  try {
    Clear();
    FLines.SetText(text);
    if (Parse()) return true;
  } catch (const std::exception&) {
  }
  Clear();
  FLines.Clear();
  return false;
}

}  // namespace ostrel
