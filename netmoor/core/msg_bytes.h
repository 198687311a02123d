// Byte and text routines of the message unit, used by the packet layers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/streams.h"

namespace netmoor {

using TByteArray = std::vector<uint8_t>;

// True when the stream is missing or its position is at or past its size.
bool IsStreamAtEnd(platform::TStream* stream);
bool IsStreamEmpty(platform::TStream* stream);
// Empties the stream and writes the bytes into it.
void ByteArrayToStream(const TByteArray& bytes, platform::TMemoryStream& stream);
// The whole stream; the stream is rewound before and after.
void StreamToByteArray(platform::TStream& stream, TByteArray& bytes);
// Length bytes, zero-filled, with the text's bytes copied to the start (cut to Length).
void StringToByteArray(const std::string& text, int32_t length, TByteArray& bytes);
// The last n characters of the text, left-padded with '0'.
std::string ZeroPadLeft(const std::string& text, int32_t n);
// Upper-case hex, two digits a byte.
std::string MsgUUEncode(const uint8_t* buffer, int32_t n);
// Hex text into at most n bytes; returns the count written. An odd length raises
// EConvertError; a pair that is not hex raises EConvertError too.
int32_t MsgUUDecode(const std::string& text, uint8_t* buffer, int32_t n);
// Hex text into the stream (cleared, sized to half the text, rewound after).
void MsgUUDecode(const std::string& text, platform::TMemoryStream& stream);
// Hex text / raw characters of the whole stream; the stream keeps its position.
std::string StreamToHexStr(platform::TStream& stream);
std::string StreamToCharStr(platform::TStream& stream);
// A 32-bit length and its characters; empty when the length is not above 0 or
// fewer bytes than announced remain.
std::string StreamReadLString(platform::TStream& stream);
// Text of hex digits ('#' counts as '0'), its last 16 digits left-padded with
// '0', becomes 8 bytes; byte i supplied by the text sets mask bits 15-2i and 14-2i.
void MaskedHexToBytes(const std::string& text, uint8_t bytes[8], uint16_t& mask);
// 16 hex digits of the bytes; digit k becomes '#' when mask bit k is clear.
void MaskedBytesToHex(const uint8_t bytes[8], uint16_t mask, std::string& text);
// For every 32-bit mask entry i equal to -1, source byte start+i goes to
// destination byte i. E_FAIL when a stream is missing or the destination is empty.
uint32_t CopyMaskedBytes(platform::TCustomMemoryStream* destination, platform::TCustomMemoryStream* source,
                         platform::TCustomMemoryStream* mask, int32_t start);

}  // namespace netmoor
