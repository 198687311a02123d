#include "platform/filer.h"

#include <cstring>
#include <limits>

#include "platform/extended.h"
#include "platform/text.h"

namespace platform {

namespace {

[[noreturn]] void InvalidValue() { throw EReadError(SInvalidPropertyValue); }

bool IsAscii(std::string_view s) {
  for (const char c : s)
    if (static_cast<uint8_t>(c) >= 0x80) return false;
  return true;
}

}  // namespace

// ---- TWriter ------------------------------------------------------------

void TWriter::Write(const void* buffer, int64_t count) {
  WriteFully(FStream, buffer, count);
}

void TWriter::WriteSignature() { Write(FilerSignature, 4); }

void TWriter::WriteValue(TValueType value) {
  const uint8_t b = static_cast<uint8_t>(value);
  Write(&b, 1);
}

void TWriter::WriteInteger(int32_t value) {
  uint8_t buf[5];
  int n;
  if (value >= -128 && value <= 127) {
    buf[0] = static_cast<uint8_t>(TValueType::vaInt8);
    buf[1] = static_cast<uint8_t>(value);
    n = 2;
  } else if (value >= -32768 && value <= 32767) {
    buf[0] = static_cast<uint8_t>(TValueType::vaInt16);
    const uint16_t v = static_cast<uint16_t>(value);
    buf[1] = static_cast<uint8_t>(v);
    buf[2] = static_cast<uint8_t>(v >> 8);
    n = 3;
  } else {
    buf[0] = static_cast<uint8_t>(TValueType::vaInt32);
    const uint32_t v = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i) buf[1 + i] = static_cast<uint8_t>(v >> (8 * i));
    n = 5;
  }
  Write(buf, n);
}

void TWriter::WriteInt64(int64_t value) {
  if (value >= std::numeric_limits<int32_t>::min() && value <= std::numeric_limits<int32_t>::max()) {
    WriteInteger(static_cast<int32_t>(value));
    return;
  }
  uint8_t buf[9];
  buf[0] = static_cast<uint8_t>(TValueType::vaInt64);
  const uint64_t v = static_cast<uint64_t>(value);
  for (int i = 0; i < 8; ++i) buf[1 + i] = static_cast<uint8_t>(v >> (8 * i));
  Write(buf, 9);
}

void TWriter::WriteBoolean(bool value) { WriteValue(value ? TValueType::vaTrue : TValueType::vaFalse); }

void TWriter::WriteFloat(double value) {
  uint8_t buf[11];
  buf[0] = static_cast<uint8_t>(TValueType::vaExtended);
  DoubleToExtended(value, buf + 1);
  Write(buf, 11);
}

static void WriteLength(TWriter& w, uint64_t n) {
  if (n > 0xFFFFFFFFu) throw EWriteError("Stream write error");
  uint8_t b[4];
  for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(n >> (8 * i));
  w.Write(b, 4);
}

void TWriter::WriteString(std::string_view value) {
  if (!IsAscii(value)) {
    WriteUTF8Str(Cp1252ToUtf8(value));
  } else if (value.size() < 256) {
    WriteValue(TValueType::vaString);
    WriteStr(value);
  } else {
    WriteValue(TValueType::vaLString);
    WriteLength(*this, value.size());
    Write(value.data(), static_cast<int64_t>(value.size()));
  }
}

void TWriter::WriteStringProperty(std::string_view value) {
  if (!IsAscii(value)) {
    const std::string utf8 = Cp1252ToUtf8(value);
    if (utf8.size() >= 2 * value.size()) {
      WriteWideString(Cp1252ToUtf16(value));
      return;
    }
    WriteUTF8Str(utf8);
    return;
  }
  WriteString(value);
}

void TWriter::WriteUTF8Str(std::string_view utf8) {
  WriteValue(TValueType::vaUTF8String);
  WriteLength(*this, utf8.size());
  Write(utf8.data(), static_cast<int64_t>(utf8.size()));
}

void TWriter::WriteWideString(std::u16string_view value) {
  WriteValue(TValueType::vaWString);
  WriteLength(*this, value.size());
  std::string bytes(value.size() * 2, '\0');
  for (size_t i = 0; i < value.size(); ++i) {
    bytes[2 * i] = static_cast<char>(value[i] & 0xFF);
    bytes[2 * i + 1] = static_cast<char>(value[i] >> 8);
  }
  Write(bytes.data(), static_cast<int64_t>(bytes.size()));
}

void TWriter::WriteIdent(std::string_view ident) {
  WriteValue(TValueType::vaIdent);
  WriteStr(ident);
}

void TWriter::WriteStr(std::string_view value) {
  const size_t n = std::min<size_t>(value.size(), 255);
  const uint8_t len = static_cast<uint8_t>(n);
  Write(&len, 1);
  Write(value.data(), static_cast<int64_t>(n));
}

void TWriter::WriteSet(const std::vector<std::string_view>& names) {
  WriteValue(TValueType::vaSet);
  for (const auto& n : names) WriteStr(n);
  WriteStr("");
}

void TWriter::WriteBinary(const void* data, int64_t count) {
  WriteValue(TValueType::vaBinary);
  WriteLength(*this, static_cast<uint64_t>(count));
  Write(data, count);
}

// ---- TReader ------------------------------------------------------------

int64_t TReader::Remaining() {
  const int64_t r = FStream.Size() - FStream.Position();
  return r > 0 ? r : 0;
}

void TReader::Read(void* buffer, int64_t count) {
  if (count < 0 || count > Remaining()) throw EReadError(SReadError);
  if (!ReadFully(FStream, buffer, count)) throw EReadError(SReadError);
}

uint8_t TReader::ReadByte() {
  uint8_t b;
  if (FStream.Read(&b, 1) != 1) throw EReadError(SReadError);
  return b;
}

void TReader::ReadSignature() {
  char sig[4];
  if (FStream.Read(sig, 4) != 4 || std::memcmp(sig, FilerSignature, 4) != 0)
    throw EReadError(SInvalidStreamFormat);
}

TValueType TReader::ReadValue() { return static_cast<TValueType>(ReadByte()); }

TValueType TReader::NextValue() {
  const TValueType v = ReadValue();
  FStream.Seek(-1, TSeekOrigin::soCurrent);
  return v;
}

bool TReader::EndOfList() { return NextValue() == TValueType::vaNull; }

void TReader::ReadListBegin() {
  if (ReadValue() != TValueType::vaList) InvalidValue();
}

void TReader::ReadListEnd() {
  if (ReadValue() != TValueType::vaNull) InvalidValue();
}

int32_t TReader::ReadIntegerPayload(TValueType tag) {
  uint8_t b[4];
  switch (tag) {
    case TValueType::vaInt8:
      Read(b, 1);
      return static_cast<int8_t>(b[0]);
    case TValueType::vaInt16:
      Read(b, 2);
      return static_cast<int16_t>(static_cast<uint16_t>(b[0] | (b[1] << 8)));
    case TValueType::vaInt32:
      Read(b, 4);
      return static_cast<int32_t>(static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
                                  (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24));
    default:
      InvalidValue();
  }
}

int32_t TReader::ReadInteger() { return ReadIntegerPayload(ReadValue()); }

int64_t TReader::ReadInt64() {
  const TValueType tag = ReadValue();
  if (tag != TValueType::vaInt64) return ReadIntegerPayload(tag);
  uint8_t b[8];
  Read(b, 8);
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | b[i];
  return static_cast<int64_t>(v);
}

bool TReader::ReadBoolean() {
  switch (ReadValue()) {
    case TValueType::vaTrue: return true;
    case TValueType::vaFalse: return false;
    default: InvalidValue();
  }
}

double TReader::ReadFloat() {
  const TValueType tag = ReadValue();
  if (tag == TValueType::vaExtended) {
    uint8_t b[10];
    Read(b, 10);
    return ExtendedToDouble(b);
  }
  if (tag == TValueType::vaInt64) {
    FStream.Seek(-1, TSeekOrigin::soCurrent);
    return static_cast<double>(ReadInt64());
  }
  return ReadIntegerPayload(tag);
}

uint32_t TReader::ReadLength(uint32_t unitSize) {
  uint8_t b[4];
  Read(b, 4);
  const uint32_t n = static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
                     (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24);
  if (static_cast<uint64_t>(n) * unitSize > static_cast<uint64_t>(Remaining())) throw EReadError(SReadError);
  return n;
}

std::string TReader::ReadStringPayloadUTF8(TValueType tag) {
  std::string s;
  switch (tag) {
    case TValueType::vaString: {
      const uint8_t n = ReadByte();
      s.resize(n);
      Read(s.data(), n);
      return Cp1252ToUtf8(s);
    }
    case TValueType::vaLString:
    case TValueType::vaUTF8String: {
      s.resize(ReadLength());
      Read(s.data(), static_cast<int64_t>(s.size()));
      return tag == TValueType::vaLString ? Cp1252ToUtf8(s) : s;
    }
    case TValueType::vaWString: {
      const uint32_t n = ReadLength(2);
      std::string raw(static_cast<size_t>(n) * 2, '\0');
      Read(raw.data(), static_cast<int64_t>(raw.size()));
      std::u16string w(n, u'\0');
      for (uint32_t i = 0; i < n; ++i)
        w[i] = static_cast<char16_t>(static_cast<uint8_t>(raw[2 * i]) | (static_cast<uint8_t>(raw[2 * i + 1]) << 8));
      return Utf16ToUtf8(w);
    }
    default:
      InvalidValue();
  }
}

std::string TReader::ReadString() {
  const TValueType tag = ReadValue();
  if (tag == TValueType::vaString) {
    std::string s(ReadByte(), '\0');
    Read(s.data(), static_cast<int64_t>(s.size()));
    return s;
  }
  if (tag == TValueType::vaLString) {
    std::string s(ReadLength(), '\0');
    Read(s.data(), static_cast<int64_t>(s.size()));
    return s;
  }
  return Utf8ToCp1252(ReadStringPayloadUTF8(tag));
}

std::string TReader::ReadUTF8String() { return ReadStringPayloadUTF8(ReadValue()); }

std::u16string TReader::ReadWideString() { return Utf8ToUtf16(ReadUTF8String()); }

std::string TReader::ReadIdent() {
  switch (ReadValue()) {
    case TValueType::vaIdent: return ReadStr();
    case TValueType::vaFalse: return "False";
    case TValueType::vaTrue: return "True";
    case TValueType::vaNil: return "nil";
    case TValueType::vaNull: return "Null";
    default: InvalidValue();
  }
}

std::string TReader::ReadStr() {
  std::string s(ReadByte(), '\0');
  Read(s.data(), static_cast<int64_t>(s.size()));
  return s;
}

std::vector<std::string> TReader::ReadSet() {
  if (ReadValue() != TValueType::vaSet) InvalidValue();
  std::vector<std::string> names;
  for (;;) {
    std::string n = ReadStr();
    if (n.empty()) break;
    names.push_back(std::move(n));
  }
  return names;
}

std::vector<uint8_t> TReader::ReadBinary() {
  if (ReadValue() != TValueType::vaBinary) InvalidValue();
  std::vector<uint8_t> data(ReadLength());
  Read(data.data(), static_cast<int64_t>(data.size()));
  return data;
}

}  // namespace platform
