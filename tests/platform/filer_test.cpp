/*
 * Checks the tagged binary format that TWriter produces and TReader consumes. Most tests keep a
 * table of values with their exact bytes, write the value and compare, then lay the same bytes in
 * a memory stream and read the value back. Testing both directions against literal bytes means
 * that matching mistakes in writer and reader cannot cancel out. Malformed input must end in
 * EReadError with one of a few fixed messages. A reader or writer works on a stream it does not
 * own here, so the stream is declared first and outlives it.
 */
#include "platform/filer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "platform/streams.h"

using namespace platform;

namespace {

using Bytes = std::vector<uint8_t>;

// Copies the stream's memory while the writer is still alive, so the bytes must have reached the
// stream by the time f returns.
Bytes Written(const std::function<void(TWriter&)>& f) {
  TMemoryStream s;
  TWriter w(s);
  f(w);
  return Bytes(s.Memory(), s.Memory() + s.Size());
}

// Refills the caller's stream and returns it, so it can be passed straight to a TReader. The
// position goes back to 0 because writing leaves it at the end. Calling it again replaces the
// contents under any earlier reader of the same stream.
TMemoryStream& Over(TMemoryStream& s, const Bytes& b) {
  s.Clear();
  if (!b.empty()) s.WriteBuffer(b.data(), static_cast<int32_t>(b.size()));
  s.SetPosition(0);
  return s;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Gives the bare characters, with no tag, length or terminator; the tests add those themselves.
Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

}  // namespace

struct IntCase {
  int64_t value;
  Bytes bytes;
};

TEST(FilerTest, IntegerEncodingsUseTheSmallestTag) {
  // The rows sit on both sides of each size limit. Tag 02 carries one byte, 03 two, 04 four and 13
  // eight, little-endian and signed: -129 no longer fits one byte and becomes 7F FF after tag 03.
  const IntCase cases[] = {
      {0, {0x02, 0x00}},
      {-128, {0x02, 0x80}},
      {127, {0x02, 0x7F}},
      {128, {0x03, 0x80, 0x00}},
      {-129, {0x03, 0x7F, 0xFF}},
      {32767, {0x03, 0xFF, 0x7F}},
      {-32768, {0x03, 0x00, 0x80}},
      {32768, {0x04, 0x00, 0x80, 0x00, 0x00}},
      {-32769, {0x04, 0xFF, 0x7F, 0xFF, 0xFF}},
      {2147483647, {0x04, 0xFF, 0xFF, 0xFF, 0x7F}},
      {-2147483648LL, {0x04, 0x00, 0x00, 0x00, 0x80}},
      {2147483648LL, {0x13, 0x00, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00, 0x00}},
      {-2147483649LL, {0x13, 0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF}},
      {int64_t{1} << 40, {0x13, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(Written([&](TWriter& w) { w.WriteInt64(c.value); }), c.bytes);
    TMemoryStream s;
    TReader r(Over(s, c.bytes));
    EXPECT_EQ(r.ReadInt64(), c.value);
    EXPECT_TRUE(r.AtEnd());
    // A value that fits 32 bits must give the same bytes through WriteInteger as through
    // WriteInt64. A larger one must make ReadInteger raise, not return its low half.
    if (c.value >= INT32_MIN && c.value <= INT32_MAX) {
      EXPECT_EQ(Written([&](TWriter& w) { w.WriteInteger(static_cast<int32_t>(c.value)); }), c.bytes);
      TReader r2(Over(s, c.bytes));
      EXPECT_EQ(r2.ReadInteger(), c.value);
    } else {
      TReader r2(Over(s, c.bytes));
      EXPECT_THROW(r2.ReadInteger(), EReadError);
    }
  }
}

TEST(FilerTest, CardinalTravelsAsTheSignedValue) {
  // The bits of 0xFFFFFFFF are those of -1, so one byte is enough. The reader returns -1, and the
  // caller has to cast it back to unsigned.
  EXPECT_EQ(Written([](TWriter& w) { w.WriteCardinal(0xFFFFFFFFu); }), (Bytes{0x02, 0xFF}));
  EXPECT_EQ(Written([](TWriter& w) { w.WriteCardinal(0x80000000u); }), (Bytes{0x04, 0x00, 0x00, 0x00, 0x80}));
  TMemoryStream s;
  TReader r(Over(s, {0x02, 0xFF}));
  EXPECT_EQ(static_cast<uint32_t>(r.ReadInteger()), 0xFFFFFFFFu);
}

TEST(FilerTest, StringEncodings) {
  // 255 is the longest text whose length fits in one byte, so 256 must move to the form with a
  // four-byte length.
  const std::string s255(255, 'a'), s256(256, 'b');
  struct Case {
    std::string value;
    bool property;
    Bytes bytes;
  };
  // Tag 14 counts UTF-8 bytes and tag 12 counts UTF-16 units. As a property, "n\xE9" takes 3 bytes
  // in UTF-8 against 4 in UTF-16 and stays UTF-8, while the euro sign takes 3 against 2 and goes
  // wide.
  const Case cases[] = {
      {"abc", false, Cat({{0x06, 0x03}, Text("abc")})},
      {"", false, {0x06, 0x00}},
      {s255, false, Cat({{0x06, 0xFF}, Text(s255)})},
      {s256, false, Cat({{0x0C, 0x00, 0x01, 0x00, 0x00}, Text(s256)})},
      // CP1252 "né": UTF-8 differs; 3 bytes for 2 characters.
      {"n\xE9", false, {0x14, 0x03, 0x00, 0x00, 0x00, 'n', 0xC3, 0xA9}},
      {"n\xE9", true, {0x14, 0x03, 0x00, 0x00, 0x00, 'n', 0xC3, 0xA9}},
      // Euro sign: 3 UTF-8 bytes for one character; a property goes wide.
      {"\x80", false, {0x14, 0x03, 0x00, 0x00, 0x00, 0xE2, 0x82, 0xAC}},
      {"\x80", true, {0x12, 0x01, 0x00, 0x00, 0x00, 0xAC, 0x20}},
      {"abc", true, Cat({{0x06, 0x03}, Text("abc")})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.size());
    EXPECT_EQ(Written([&](TWriter& w) {
                if (c.property) w.WriteStringProperty(c.value);
                else w.WriteString(c.value);
              }),
              c.bytes);
    TMemoryStream s;
    TReader r(Over(s, c.bytes));
    // One ReadString call serves all these tags and converts back to the single-byte text that was
    // written.
    EXPECT_EQ(r.ReadString(), c.value);
    EXPECT_TRUE(r.AtEnd());
  }
}

TEST(FilerTest, WideAndUtf8ReadersConvert) {
  TMemoryStream s;
  // U+4E2D is not in 1252: it becomes '?' in ANSI text, stays in UTF-16.
  const Bytes wide = {0x12, 0x02, 0x00, 0x00, 0x00, 'A', 0x00, 0x2D, 0x4E};
  TReader r(Over(s, wide));
  EXPECT_EQ(r.ReadString(), "A?");
  TReader r2(Over(s, wide));
  EXPECT_EQ(r2.ReadWideString(), u"A\u4E2D");
  // The plain string form holds single-byte text, so E9 must be converted and comes out as the two
  // bytes C3 A9.
  TReader r3(Over(s, {0x06, 0x01, 0xE9}));
  EXPECT_EQ(r3.ReadUTF8String(), "\xC3\xA9");
}

TEST(FilerTest, ExtendedValues) {
  struct Case {
    double value;
    Bytes payload;
  };
  // The payload is the 10-byte extended form. For 45000.5 the exponent is 0x400E - 16383 = 15, and
  // the mantissa starts with AFC8, which is 45000, followed by 80 for the half.
  const Case cases[] = {
      {0.0, {0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x00}},
      {1.0, {0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x3F}},
      {-2.5, {0, 0, 0, 0, 0, 0, 0, 0xA0, 0x00, 0xC0}},
      {45000.5, {0, 0, 0, 0, 0, 0x80, 0xC8, 0xAF, 0x0E, 0x40}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    const Bytes bytes = Cat({{0x05}, c.payload});
    EXPECT_EQ(Written([&](TWriter& w) { w.WriteFloat(c.value); }), bytes);
    TMemoryStream s;
    TReader r(Over(s, bytes));
    EXPECT_EQ(r.ReadFloat(), c.value);
  }
  TMemoryStream s;
  // ReadFloat also takes an integer tag: 0x2710 is 10000.
  TReader r(Over(s, {0x03, 0x10, 0x27}));
  EXPECT_EQ(r.ReadFloat(), 10000.0);
}

TEST(FilerTest, OtherValues) {
  // A set is a run of length-prefixed names ended by a zero length, and the binary block has a
  // four-byte count. The last 00 closes the list.
  EXPECT_EQ(Written([](TWriter& w) {
              w.WriteSignature();
              w.WriteListBegin();
              w.WriteBoolean(true);
              w.WriteBoolean(false);
              w.WriteIdent("csX");
              w.WriteSet({"a", "bc"});
              w.WriteBinary("\x01\x02", 2);
              w.WriteListEnd();
            }),
            Cat({Text("TPF0"), {0x01, 0x09, 0x08, 0x07, 0x03}, Text("csX"),
                 {0x0B, 0x01, 'a', 0x02, 'b', 'c', 0x00, 0x0A, 0x02, 0x00, 0x00, 0x00, 0x01, 0x02, 0x00}}));
  TMemoryStream s;
  TReader r(Over(s, Cat({Text("TPF0"), {0x01, 0x09, 0x08, 0x07, 0x03}, Text("csX"),
                         {0x0B, 0x01, 'a', 0x02, 'b', 'c', 0x00, 0x0A, 0x02, 0x00, 0x00, 0x00, 0x01, 0x02, 0x00}})));
  r.ReadSignature();
  r.ReadListBegin();
  EXPECT_TRUE(r.ReadBoolean());
  EXPECT_FALSE(r.ReadBoolean());
  EXPECT_EQ(r.ReadIdent(), "csX");
  EXPECT_EQ(r.ReadSet(), (std::vector<std::string>{"a", "bc"}));
  EXPECT_EQ(r.ReadBinary(), (std::vector<uint8_t>{1, 2}));
  // EndOfList must look at the marker without consuming it, because ReadListEnd still has to read
  // that same byte.
  EXPECT_TRUE(r.EndOfList());
  r.ReadListEnd();
  EXPECT_TRUE(r.AtEnd());
}

TEST(FilerTest, ShortTextIsCutAt255) {
  // WriteStr writes no tag: one length byte plus 255 characters makes 256, and the other 45
  // characters are dropped.
  const Bytes b = Written([](TWriter& w) { w.WriteStr(std::string(300, 'z')); });
  ASSERT_EQ(b.size(), 256u);
  EXPECT_EQ(b[0], 255);
}

TEST(FilerTest, BadInputRaisesReadError) {
  struct Case {
    const char* what;
    Bytes bytes;
    std::function<void(TReader&)> read;
    const char* text;
  };
  // Data that runs out gives "Stream read error", and a tag of the wrong kind gives "Invalid
  // property value". The huge counts have almost no data behind them and must end in the same read
  // error. The odd wide string promises two units, 4 bytes, but has 3.
  const Case cases[] = {
      {"bad signature", Text("TPF1"), [](TReader& r) { r.ReadSignature(); }, "Invalid stream format"},
      {"short signature", Text("TP"), [](TReader& r) { r.ReadSignature(); }, "Invalid stream format"},
      {"empty", {}, [](TReader& r) { r.ReadValue(); }, "Stream read error"},
      {"truncated int32", {0x04, 0x01, 0x02}, [](TReader& r) { r.ReadInteger(); }, "Stream read error"},
      {"truncated extended", {0x05, 0x01}, [](TReader& r) { r.ReadFloat(); }, "Stream read error"},
      {"truncated short string", {0x06, 0x05, 'a'}, [](TReader& r) { r.ReadString(); }, "Stream read error"},
      {"huge long string", {0x0C, 0xFF, 0xFF, 0xFF, 0x7F, 'a'}, [](TReader& r) { r.ReadString(); },
       "Stream read error"},
      {"huge wide string", {0x12, 0xFF, 0xFF, 0xFF, 0xFF}, [](TReader& r) { r.ReadString(); }, "Stream read error"},
      {"odd wide string", {0x12, 0x02, 0, 0, 0, 'a', 0, 'b'}, [](TReader& r) { r.ReadString(); },
       "Stream read error"},
      {"huge binary", {0x0A, 0xFF, 0xFF, 0xFF, 0xFF, 0x00}, [](TReader& r) { r.ReadBinary(); }, "Stream read error"},
      {"unterminated set", {0x0B, 0x01, 'a'}, [](TReader& r) { r.ReadSet(); }, "Stream read error"},
      {"string for integer", {0x06, 0x00}, [](TReader& r) { r.ReadInteger(); }, "Invalid property value"},
      {"integer for boolean", {0x02, 0x01}, [](TReader& r) { r.ReadBoolean(); }, "Invalid property value"},
      {"integer for string", {0x02, 0x01}, [](TReader& r) { r.ReadString(); }, "Invalid property value"},
      {"no list begin", {0x00}, [](TReader& r) { r.ReadListBegin(); }, "Invalid property value"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TMemoryStream s;
    TReader r(Over(s, c.bytes));
    try {
      c.read(r);
      ADD_FAILURE() << "no exception";
    } catch (const EReadError& e) {
      EXPECT_STREQ(e.what(), c.text);
    }
  }
}
