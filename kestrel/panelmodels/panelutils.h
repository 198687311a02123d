// Small routines of the panel memory models: the quoted line splitter that
// reads memory-map descriptors, bit helpers, calendar checks, and the number
// and hexadecimal-text routines the models share with the panel and network
// libraries.
#pragma once

#include <cstdint>
#include <string_view>

#include "netmoor/core/messages.h"
#include "platform/stringlist.h"
#include "quillon/core/kv_utils.h"

namespace kestrel {

// Two hex digits -> their byte; one digit -> its value; more -> the sum of the
// digit values (non-hex characters count 0).
using netmoor::HexTextToByte;
// Zero-padded decimal text cut to its last `width` characters.
using quillon::IntToStrZero;
// Four hex digits -> a 16-bit number, first digit highest.
using quillon::HexToWord;
using quillon::HighNibble;
using quillon::IntPower;
using quillon::LowNibble;

// Clears `list` and adds the fields of `text` split at `delimiter`. Double
// quotes toggle quoting and are dropped; a delimiter inside quotes is an
// ordinary character; two delimiters in a row give an empty field; a trailing
// delimiter adds no empty field; an empty text gives no field.
void SplitQuoted(platform::TStringList& list, std::string_view text, char delimiter);

// Bit n (0 to 31) of a 32-bit value; other n leave the value unchanged / test false.
int32_t BitSet(int32_t value, int32_t n);
int32_t BitClear(int32_t value, int32_t n);
bool BitTest(int32_t value, int32_t n);

// Whether day/month names a day that exists in some year: months 1 to 12,
// 30-day and 31-day months, and February up to 29. Holidays recur every year,
// so 29 February is a valid holiday whatever the current year is.
bool IsValidDayMonth(int32_t day, int32_t month);
// Whether the day exists in that month of that Gregorian year (1 to 9999).
bool IsValidDate(int32_t day, int32_t month, int32_t year);

}  // namespace kestrel
