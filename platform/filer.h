// Reader and writer of the binary component-stream form ("TPF0", value tags,
// property lists). Values are little-endian; every length read from a stream is
// checked against the bytes the stream still holds before anything is
// allocated, and a short or malformed value raises EReadError.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/exception.h"
#include "platform/streams.h"

namespace platform {

enum class TValueType : uint8_t {
  vaNull = 0x00,
  vaList = 0x01,
  vaInt8 = 0x02,
  vaInt16 = 0x03,
  vaInt32 = 0x04,
  vaExtended = 0x05,
  vaString = 0x06,
  vaIdent = 0x07,
  vaFalse = 0x08,
  vaTrue = 0x09,
  vaBinary = 0x0A,
  vaSet = 0x0B,
  vaLString = 0x0C,
  vaNil = 0x0D,
  vaCollection = 0x0E,
  vaWString = 0x12,
  vaInt64 = 0x13,
  vaUTF8String = 0x14,
};

// The four signature bytes "TPF0".
inline constexpr char FilerSignature[4] = {'T', 'P', 'F', '0'};

// Texts of the read errors.
inline constexpr const char* SInvalidStreamFormat = "Invalid stream format";
inline constexpr const char* SInvalidPropertyValue = "Invalid property value";
inline constexpr const char* SReadError = "Stream read error";

class TWriter {
 public:
  explicit TWriter(TStream& stream) : FStream(stream) {}
  TWriter(const TWriter&) = delete;
  TWriter& operator=(const TWriter&) = delete;
  virtual ~TWriter() = default;

  TStream& Stream() { return FStream; }

  void Write(const void* buffer, int64_t count);
  void WriteSignature();
  void WriteValue(TValueType value);
  void WriteListBegin() { WriteValue(TValueType::vaList); }
  void WriteListEnd() { WriteValue(TValueType::vaNull); }
  // Smallest of vaInt8/vaInt16/vaInt32.
  void WriteInteger(int32_t value);
  // Unsigned 32-bit values travel as the signed value with the same bits.
  void WriteCardinal(uint32_t value) { WriteInteger(static_cast<int32_t>(value)); }
  // As WriteInteger when the value fits 32 signed bits, else vaInt64.
  void WriteInt64(int64_t value);
  void WriteBoolean(bool value);
  // vaExtended with the 80-bit form of the value.
  void WriteFloat(double value);
  void WriteDate(double value) { WriteFloat(value); }
  // An ANSI (CP1252) text: vaUTF8String when its UTF-8 form differs, else
  // vaString below 256 bytes, else vaLString.
  void WriteString(std::string_view value);
  // The rule for string properties: vaWString when the UTF-8 form needs two
  // or more bytes per character on average, else WriteString.
  void WriteStringProperty(std::string_view value);
  void WriteUTF8Str(std::string_view utf8);
  void WriteWideString(std::u16string_view value);
  void WriteIdent(std::string_view ident);
  // A short text: length byte and at most 255 bytes, no tag.
  void WriteStr(std::string_view value);
  // vaSet, one short text per name, then an empty short text.
  void WriteSet(const std::vector<std::string_view>& names);
  void WriteBinary(const void* data, int64_t count);

 private:
  TStream& FStream;
};

class TReader {
 public:
  explicit TReader(TStream& stream) : FStream(stream) {}
  TReader(const TReader&) = delete;
  TReader& operator=(const TReader&) = delete;
  virtual ~TReader() = default;

  TStream& Stream() { return FStream; }
  int64_t Position() { return FStream.Position(); }
  void SetPosition(int64_t pos) { FStream.SetPosition(pos); }
  // Bytes between the position and the end of the stream (0 when past it).
  int64_t Remaining();
  bool AtEnd() { return Remaining() <= 0; }

  // Raises EReadError ("Stream read error") when fewer bytes remain.
  void Read(void* buffer, int64_t count);
  // Raises EReadError "Invalid stream format" on another signature.
  void ReadSignature();
  TValueType ReadValue();
  // The next tag without consuming it.
  TValueType NextValue();
  bool EndOfList();
  // Each raises EReadError "Invalid property value" on another tag.
  void ReadListBegin();
  void ReadListEnd();
  // vaInt8/16/32.
  int32_t ReadInteger();
  // vaInt8/16/32/64.
  int64_t ReadInt64();
  bool ReadBoolean();
  // vaExtended, or an integer.
  double ReadFloat();
  double ReadDate() { return ReadFloat(); }
  // vaString, vaLString, vaUTF8String or vaWString as CP1252 text.
  std::string ReadString();
  // The string value as UTF-8.
  std::string ReadUTF8String();
  std::u16string ReadWideString();
  // vaIdent (also vaFalse, vaTrue, vaNil, vaNull as their names).
  std::string ReadIdent();
  std::string ReadStr();
  // The names of a vaSet value.
  std::vector<std::string> ReadSet();
  // A vaBinary value's bytes.
  std::vector<uint8_t> ReadBinary();
  // Payload of a tag already consumed.
  int32_t ReadIntegerPayload(TValueType tag);
  std::string ReadStringPayloadUTF8(TValueType tag);
  // The 4-byte length of a value, bounded by the remaining bytes.
  uint32_t ReadLength(uint32_t unitSize = 1);

 private:
  uint8_t ReadByte();
  TStream& FStream;
};

}  // namespace platform
