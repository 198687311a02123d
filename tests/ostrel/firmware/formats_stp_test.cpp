// STAPL reader: statements, IDCODE, arrays, and the DATASTREAM decompression.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "formats_fixtures.h"
#include "ostrel/firmware/filestp.h"
#include "ostrel/firmware/part.h"
#include "ostrel/firmware/sourcereaders.h"
#include "test_util.h"

namespace ostrel {
namespace {

using namespace test::fixtures;
using Bytes = std::vector<uint8_t>;

// DATASTREAM[16] = @<two literal bytes 0x12 0x34>.
std::string TwoLiterals() {
  BitWriter w;
  w.Put(2, 32);
  w.Put(0, 1);
  w.Put(0x3412, 24);
  return "16]=@" + w.Text();
}

std::string Valid() { return StaplFile("020A10DD", "5] = $1F", "12] = $ABC", TwoLiterals()); }

struct StpCase {
  const char* name;
  std::function<std::string()> make;
  bool ok;
  uint32_t idcode;
  Bytes bsr, rlock, data;
};

void PrintTo(const StpCase& c, std::ostream* os) { *os << c.name; }

const StpCase kStpCases[] = {
    {"Valid", Valid, true, 0x020A10DD, {5, 0, 0x1F}, {0xBC, 0x0A}, {0x12, 0x34}},
    {"StatementOverThreeLines",
     [] {
       return "NOTE \"IDCODE\"\r\n \"1234\";\r\nBOOLEAN BSRPATTERN[5]\r\n =\r\n $1F;\r\nBOOLEAN RLOCK[4] = $7;\r\n"
              "BOOLEAN DATASTREAM[" +
              TwoLiterals() + ";\r\n";
     },
     true, 0x1234, {5, 0, 0x1F}, {0x07}, {0x12, 0x34}},
    {"BlanksAfterSemicolon",
     [] {
       return "NOTE \"IDCODE\" \"1\";  \r\nBOOLEAN BSRPATTERN[5] = $1F;\t \r\nBOOLEAN RLOCK[4] = $7; \r\n"
              "BOOLEAN DATASTREAM[" +
              TwoLiterals() + ";\r\n";
     },
     true, 1, {5, 0, 0x1F}, {0x07}, {0x12, 0x34}},
    {"LargeSizeInBits", [] { return StaplFile("1", "300] = $1f", "1] = $1", TwoLiterals()); }, true, 1,
     {0x2C, 0x01, 0x1F}, {0x01}, {0x12, 0x34}},
    {"CompressedFormOfHexArrayReadAsHex", [] { return StaplFile("1", "5] = @1F", "1] = @1", TwoLiterals()); }, true, 1,
     {5, 0, 0x1F}, {0x01}, {0x12, 0x34}},
    {"ArraySizeRoundsUp", [] { return StaplFile("1", "5] = $1F", "1] = $1", "9]=@" + TwoLiterals().substr(5)); },
     true, 1, {5, 0, 0x1F}, {0x01}, {0x12, 0x34}},
    {"DecodedShorterThanArrayIsZeroFilled",
     [] { return StaplFile("1", "5] = $1F", "1] = $1", "32]=@" + TwoLiterals().substr(5)); }, true, 1,
     {5, 0, 0x1F}, {0x01}, {0x12, 0x34, 0, 0}},
    {"MalformedStatementPassedOver",
     [] {
       return "NOTE \"IDCODE\" \"1\";\r\nBOOLEAN BSRPATTERN[x] = $FF;\r\nBOOLEAN BSRPATTERN[8] = 1;\r\nBOOLEAN BSRPATTERN[8 = $FF;\r\n"
              "BOOLEAN BSRPATTERN[5] = $1F;\r\nBOOLEAN RLOCK[4] = $7;\r\nBOOLEAN DATASTREAM[" +
              TwoLiterals() + ";\r\n";
     },
     true, 1, {5, 0, 0x1F}, {0x07}, {0x12, 0x34}},
    {"BadIdcodeThenGoodOne",
     [] {
       return "NOTE \"IDCODE\" \"XYZ\";\r\nNOTE \"IDCODE\" \"ABCDEF01\";\r\nBOOLEAN BSRPATTERN[5] = $1F;\r\n"
              "BOOLEAN RLOCK[4] = $7;\r\nBOOLEAN DATASTREAM[" +
              TwoLiterals() + ";\r\n";
     },
     true, 0xABCDEF01, {5, 0, 0x1F}, {0x07}, {0x12, 0x34}},
    {"NoIdcodeFails", [] { return StaplFile("", "5] = $1F", "12] = $ABC", TwoLiterals()); }, false, 0, {}, {}, {}},
    {"IdcodeWithoutQuoteFails",
     [] {
       return "NOTE \"IDCODE\" 1234;\r\nNOTE \"IDCODE\" \"1\";\r\nBOOLEAN BSRPATTERN[5] = $1F;\r\n"
              "BOOLEAN RLOCK[4] = $7;\r\nBOOLEAN DATASTREAM[" +
              TwoLiterals() + ";\r\n";
     },
     false, 0, {}, {}, {}},
    {"IdcodeTooLongFails", [] { return StaplFile("123456789", "5] = $1F", "12] = $ABC", TwoLiterals()); }, false, 0,
     {}, {}, {}},
    {"NoBsrFails", [] { return StaplFile("1", "", "12] = $ABC", TwoLiterals()); }, false, 0, {}, {}, {}},
    {"NoRlockFails", [] { return StaplFile("1", "5] = $1F", "", TwoLiterals()); }, false, 0, {}, {}, {}},
    {"NoDatastreamFails", [] { return StaplFile("1", "5] = $1F", "12] = $ABC", ""); }, false, 0, {}, {}, {}},
    {"NoSemicolonFails", [] { return StaplFile("1", "5] = $1F", "12] = $ABC", TwoLiterals()).substr(0, 90); }, false,
     0, {}, {}, {}},
    {"DecodedLengthAboveArrayFails",
     [] { return StaplFile("1", "5] = $1F", "1] = $1", "8]=@" + TwoLiterals().substr(5)); }, false, 0, {}, {}, {}},
    {"BackReferenceBeforeStartFails",
     [] {
       BitWriter w;
       w.Put(8, 32);
       w.Put(0, 1);
       w.Put(0x030201, 24);
       w.Put(1, 1);
       w.Put(3, 2);  // offset 3 with 3 bytes produced is fine
       w.Put(2, 8);
       w.Put(1, 1);
       w.Put(6, 3);  // offset 6 with 5 produced reaches before the start
       w.Put(3, 8);
       return StaplFile("1", "5] = $1F", "1] = $1", "64]=@" + w.Text());
     },
     false, 0, {}, {}, {}},
    {"ArrayTooLargeForTextFails", [] { return StaplFile("1", "5] = $1F", "1] = $1", "2000000000]=@00000"); }, false,
     0, {}, {}, {}},
    {"ArraySizeOverflowFails", [] { return StaplFile("1", "5] = $1F", "1] = $1", "99999999999]=@00000"); }, false, 0,
     {}, {}, {}},
};

class FormatsSTPTable : public ::testing::TestWithParam<StpCase> {};

TEST_P(FormatsSTPTable, FromTextAndFile) {
  const StpCase& c = GetParam();
  const std::string text = c.make();
  test::TempDir dir;
  const std::string path = dir.File("f.stp");
  test::WriteFileBytes(path, Bytes(text.begin(), text.end()));
  for (int fromFile = 0; fromFile < 2; ++fromFile) {
    SCOPED_TRACE(fromFile ? "file" : "text");
    TFileSTP f;
    ASSERT_EQ(fromFile ? f.LoadFromFile(path) : f.LoadFromText(text), c.ok);
    EXPECT_EQ(f.Count(), 0);
    EXPECT_EQ(f.FLines.Count(), 0);
    if (!c.ok) {
      EXPECT_EQ(f.FSTP.FBsrPattern.Size(), 0);
      EXPECT_EQ(f.FSTP.FRLock.Size(), 0);
      EXPECT_EQ(f.FSTP.FDataStream.Size(), 0);
      EXPECT_EQ(f.FileName(), "");
      continue;
    }
    EXPECT_EQ(f.FileName(), fromFile ? path : "");
    EXPECT_EQ(f.FSTP.FIdCode, c.idcode);
    EXPECT_EQ(test::BytesOf(f.FSTP.FBsrPattern), c.bsr);
    EXPECT_EQ(test::BytesOf(f.FSTP.FRLock), c.rlock);
    EXPECT_EQ(test::BytesOf(f.FSTP.FDataStream), c.data);
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, FormatsSTPTable, ::testing::ValuesIn(kStpCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FormatsSTP, HexToBytes) {
  const std::pair<const char*, Bytes> cases[] = {
      {"ABC", {0xBC, 0x0A}}, {"1F", {0x1F}}, {"abc", {0xBC, 0x0A}}, {"", {}}, {"0102A", {0x2A, 0x10, 0x00}},
  };
  for (const auto& [text, bytes] : cases) {
    TByteStream out;
    TFileSTP::HexToBytes(text, out);
    EXPECT_EQ(test::BytesOf(out), bytes) << text;
  }
}

// Arrays with runs, repeats and noise, so that both literals and
// back-references (near and far, overlapping) occur.
Bytes RandomArray(std::mt19937& rng, size_t size) {
  Bytes b;
  while (b.size() < size) {
    switch (rng() % 4) {
      case 0:
        for (int n = 1 + static_cast<int>(rng() % 7); n > 0; --n) b.push_back(static_cast<uint8_t>(rng()));
        break;
      case 1:
        b.insert(b.end(), 1 + rng() % 300, static_cast<uint8_t>(rng()));
        break;
      default:
        if (!b.empty()) {
          const size_t from = rng() % b.size();
          const size_t len = 1 + rng() % 400;
          for (size_t i = 0; i < len; ++i) b.push_back(b[from + i]);
        }
    }
  }
  b.resize(size);
  return b;
}

TEST(FormatsSTP, DecompressorRoundTripsOracleCompressor) {
  std::mt19937 rng(1234);
  int backReferenced = 0;
  for (int round = 0; round < 60; ++round) {
    const size_t size = round < 4 ? static_cast<size_t>(round) : 1 + rng() % (round < 50 ? 3000 : 20000);
    const Bytes data = RandomArray(rng, size);
    const std::string text = CompressArray(data);
    if (text.size() * 6 < size * 8) ++backReferenced;
    TByteStream out;
    ASSERT_TRUE(TFileSTP::Uncompress(text, static_cast<int64_t>(size), out)) << round;
    ASSERT_EQ(test::BytesOf(out), data) << round;
    // And through a whole file, with an array size that is not a multiple of 8.
    const int64_t bits = size == 0 ? 0 : static_cast<int64_t>(size) * 8 - 5;
    TFileSTP f;
    ASSERT_TRUE(f.LoadFromText(StaplFile("1", "5] = $1F", "1] = $1", std::to_string(bits) + "]=@" + text))) << round;
    ASSERT_EQ(test::BytesOf(f.FSTP.FDataStream), data) << round;
  }
  EXPECT_GT(backReferenced, 40);  // the compressor really compressed
}

TEST(FormatsSTP, BitsPastTheEndReadAsZero) {
  BitWriter w;
  w.Put(3, 32);
  w.Put(0, 1);
  w.Put(0x41, 8);  // the rest of the literal is missing from the text
  TByteStream out;
  ASSERT_TRUE(TFileSTP::Uncompress(w.Text(), 3, out));
  EXPECT_EQ(test::BytesOf(out), (Bytes{0x41, 0, 0}));
}

TEST(FormatsSTP, FpgaPartLoadsThroughHook) {
  InstallSourceReaders();
  test::TempDir dir;
  const std::string path = dir.File("f.stp");
  const std::string text = Valid();
  test::WriteFileBytes(path, Bytes(text.begin(), text.end()));
  TFPGA part;
  part.Add(std::make_unique<TAreaFPGA>());
  ASSERT_TRUE(part.LoadFromFile(path));
  auto* area = dynamic_cast<TAreaFPGA*>(part.Items(0));
  ASSERT_NE(area, nullptr);
  EXPECT_EQ(area->Program.FIdCode, 0x020A10DDu);
  EXPECT_EQ(test::BytesOf(area->Program.FDataStream), (Bytes{0x12, 0x34}));
}

}  // namespace
}  // namespace ostrel
