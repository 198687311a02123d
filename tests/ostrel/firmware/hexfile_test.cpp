#include "ostrel/firmware/hexfile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "ostrel/firmware/chips.h"
#include "test_util.h"

namespace ostrel {
namespace {

using test::MessageOf;

// ---- Building HEX text from known content ------------------------------------

std::string Hex2(uint8_t b, bool lower) {
  static const char* upper = "0123456789ABCDEF";
  static const char* low = "0123456789abcdef";
  const char* d = lower ? low : upper;
  return std::string{d[b >> 4], d[b & 15]};
}

// One record line (without line end) with its checksum.
std::string Record(uint8_t type, uint16_t offset, const std::vector<uint8_t>& data, bool lower = false) {
  std::vector<uint8_t> pairs = {static_cast<uint8_t>(data.size()), static_cast<uint8_t>(offset >> 8),
                                static_cast<uint8_t>(offset), type};
  pairs.insert(pairs.end(), data.begin(), data.end());
  uint8_t sum = 0;
  for (uint8_t b : pairs) sum = static_cast<uint8_t>(sum + b);
  pairs.push_back(static_cast<uint8_t>(-sum));
  std::string line = ":";
  for (uint8_t b : pairs) line += Hex2(b, lower);
  return line;
}

const std::string kEnd = ":00000001FF";

// Data records for the bytes at the address, with a type 4 record whenever the
// upper address half changes.
std::vector<std::string> DataRecords(uint32_t address, const std::vector<uint8_t>& data, size_t perRecord = 16) {
  std::vector<std::string> lines;
  int64_t upper = -1;
  for (size_t i = 0; i < data.size();) {
    const uint32_t a = address + static_cast<uint32_t>(i);
    if (static_cast<int64_t>(a >> 16) != upper) {
      upper = a >> 16;
      lines.push_back(Record(hrExtendedLinearAddress, 0, {static_cast<uint8_t>(a >> 24), static_cast<uint8_t>(a >> 16)}));
    }
    const size_t room = 0x10000 - (a & 0xFFFF);
    const size_t n = std::min({perRecord, data.size() - i, room});
    lines.push_back(Record(hrData, static_cast<uint16_t>(a), std::vector<uint8_t>(data.begin() + i, data.begin() + i + n)));
    i += n;
  }
  return lines;
}

std::string Join(const std::vector<std::string>& lines, const std::string& eol = "\r\n") {
  std::string text;
  for (const auto& l : lines) text += l + eol;
  return text;
}

std::string HexText(uint32_t address, const std::vector<uint8_t>& data) {
  auto lines = DataRecords(address, data);
  lines.push_back(kEnd);
  return Join(lines);
}

std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = static_cast<uint8_t>(rng());
  return v;
}

std::vector<uint8_t> ImageOf(const TFileHEX& hex, uint32_t address, uint32_t count) {
  std::vector<uint8_t> v(count);
  hex.ReadImage(address, v.data(), count);
  return v;
}

std::vector<uint8_t> AreaImage(TArea& area) {
  auto& fw = dynamic_cast<TAreaFirmware&>(area);
  return std::vector<uint8_t>(fw.Image.Memory(), fw.Image.Memory() + fw.Image.Size());
}

bool HaveTool(const char* name) { return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0; }

// Record types present in a HEX text, and whether any data record has an odd length.
std::set<int> TypesIn(const std::string& text, bool* oddLength = nullptr) {
  std::set<int> types;
  if (oddLength) *oddLength = false;
  size_t pos = 0;
  while ((pos = text.find(':', pos)) != std::string::npos && pos + 9 <= text.size()) {
    const int type = std::stoi(text.substr(pos + 7, 2), nullptr, 16);
    const int length = std::stoi(text.substr(pos + 1, 2), nullptr, 16);
    types.insert(type);
    if (oddLength && type == 0 && (length & 1)) *oddLength = true;
    ++pos;
  }
  return types;
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// ---- Hex digits and records -----------------------------------------------------

struct HexByteCase {
  char high, low;
  bool ok;
  uint8_t value;
};

TEST(HexFile, HexPairsAcceptBothCasesAndRefuseEveryOtherCharacter) {
  const HexByteCase cases[] = {
      {'0', '0', true, 0x00}, {'9', 'F', true, 0x9F}, {'a', 'f', true, 0xAF}, {'1', 'a', true, 0x1A},
      {'A', 'b', true, 0xAB}, {'f', 'F', true, 0xFF}, {'G', '0', false, 0},   {'0', 'g', false, 0},
      {'0', ':', false, 0},   {'/', '0', false, 0},   {'@', '1', false, 0},   {'1', '`', false, 0},
      {' ', '0', false, 0},   {'0', '\0', false, 0},  {'\xC1', '0', false, 0},
  };
  for (const auto& c : cases) {
    uint8_t v = 0x5A;
    EXPECT_EQ(HexByte(c.high, c.low, v), c.ok) << c.high << c.low;
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.high << c.low;
    }
  }
}

struct RecordCase {
  std::string line;
  bool ok;
  uint8_t type;
  uint16_t address;
  std::vector<uint8_t> data;
};

TEST(HexFile, RecordParsing) {
  const RecordCase cases[] = {
      {":00000001FF", true, 1, 0, {}},
      {":00000001ff", true, 1, 0, {}},
      {":020000040800F2", true, 4, 0, {0x08, 0x00}},
      {":020000040800F3", false, 0, 0, {}},
      {":020000021000EC", true, 2, 0, {0x10, 0x00}},
      {":0300300002337A1E", true, 0, 0x30, {0x02, 0x33, 0x7A}},
      {":0300300002337a1e", true, 0, 0x30, {0x02, 0x33, 0x7A}},
      {":00000001FF  trailing", true, 1, 0, {}},
      {"", false, 0, 0, {}},
      {"00000001FF", false, 0, 0, {}},
      {":00000001F", false, 0, 0, {}},
      {":0300300002337A", false, 0, 0, {}},
      {":0G000001FF", false, 0, 0, {}},
      {":03003000 2337A1E", false, 0, 0, {}},
      {Record(hrExtendedLinearAddress, 0, {0x08}), false, 0, 0, {}},
      {Record(hrStartLinearAddress, 0, {1, 2, 3}), false, 0, 0, {}},
      {Record(hrStartSegmentAddress, 0, {1, 2, 3, 4}), true, 3, 0, {1, 2, 3, 4}},
  };
  for (const auto& c : cases) {
    THexRecord r;
    ASSERT_EQ(r.Parse(c.line), c.ok) << c.line;
    if (!c.ok) {
      EXPECT_TRUE(r.FData.empty());
      continue;
    }
    EXPECT_EQ(r.FType, c.type) << c.line;
    EXPECT_EQ(r.FAddress, c.address) << c.line;
    EXPECT_EQ(r.FData, c.data) << c.line;
    EXPECT_EQ(r.FLength, c.data.size()) << c.line;
  }
}

// ---- The image ----------------------------------------------------------------------

TEST(HexFile, EndRecordAloneGivesAValidEmptyImage) {
  TFileHEX hex;
  ASSERT_TRUE(hex.LoadFromText(kEnd + "\r\n"));
  EXPECT_TRUE(hex.EndSeen());
  EXPECT_EQ(hex.Chunks().Count(), 0);
  EXPECT_EQ(hex.GetItem(0), 0xFF);
  EXPECT_EQ(hex.GetItem(0xFFFFFFFF), 0xFF);
}

struct TextCase {
  const char* name;
  std::string text;
  bool ok;
};

TEST(HexFile, FilesThatAreRefused) {
  const std::string data = Record(hrData, 0, {1, 2, 3});
  const TextCase cases[] = {
      {"no end record", data + "\r\n", false},
      {"nothing", "", false},
      {"only a line end", "\r\n", false},
      {"empty line inside", data + "\r\n\r\n" + kEnd + "\r\n", false},
      {"record type 6", Record(6, 0, {}) + "\r\n" + kEnd + "\r\n", false},
      {"bad line after the end record", kEnd + "\r\n" + ":0300300002337A1F\r\n", false},
      {"upper address with a wrong checksum", ":020000040800F3\r\n" + data + "\r\n" + kEnd, false},
      {"text that is not HEX", "hello\r\n" + kEnd, false},
      {"valid", data + "\r\n" + kEnd + "\r\n", true},
  };
  for (const auto& c : cases) {
    TFileHEX hex;
    ASSERT_TRUE(hex.LoadFromText(data + "\n" + kEnd));  // something to clear
    EXPECT_EQ(hex.LoadFromText(c.text), c.ok) << c.name;
    if (!c.ok) {
      EXPECT_EQ(hex.Chunks().Count(), 0) << c.name;
      EXPECT_FALSE(hex.EndSeen()) << c.name;
      EXPECT_EQ(hex.GetItem(0), 0xFF) << c.name;
    }
  }
}

// A refused file says why: the line (from 1) and what is wrong there, or
// what is wrong with the file as a whole.
TEST(HexFile, ARefusalNamesTheLineAndWhatIsWrongThere) {
  const std::string data = Record(hrData, 0, {1, 2, 3});
  const struct {
    std::string Text, Error;
  } cases[] = {
      {"", "the file is empty"},
      {data + "\r\n", "the file ends without an end-of-file record (type 01)"},
      {data + "\r\n\r\n" + kEnd, "line 2: the line is empty"},
      {data + "\nhello\n" + kEnd, "line 2: the line does not begin with ':'"},
      {":10000000ZZ\n" + kEnd, "line 1: character 10 ('Z') is no hexadecimal digit"},
      {data + "\n:0300\x01" "0000\n", "line 2: character 6 (byte 0x01) is no hexadecimal digit"},
      {":0100\n" + kEnd, "line 1: the line has 5 characters, a record at least 11"},
      {data + "\n" + data + "\n:0400000001020304\n",
       "line 3: the record's length byte announces 4 data bytes, the line holds 17 characters where 19 are needed"},
      {":020000040800F3\n" + kEnd, "line 1: the checksum is 0xF3 where the record's bytes need 0xF2"},
      {data + "\n" + Record(6, 0, {}) + "\n" + kEnd, "line 2: the record type 0x06 is none of 00 to 05"},
      {Record(hrExtendedLinearAddress, 0, {8}) + "\n" + kEnd,
       "line 1: a record of type 0x04 needs 2 data bytes, this one has 1"},
      {data + "\n" + kEnd + "\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    TFileHEX hex;
    EXPECT_EQ(hex.LoadFromText(c.Text), c.Error.empty());
    EXPECT_EQ(hex.Error(), c.Error);
  }
}

// From a file, read in blocks: the line counts on over the blocks' edges; a
// file that cannot be opened says so.
TEST(HexFile, AFilesRefusalCountsItsLinesOverTheReadBlocks) {
  ostrel::test::TempDir dir;
  std::string text;
  const int lines = 80000;  // some 3 MB, more than one block
  for (int i = 0; i < lines; ++i) text += Record(hrData, static_cast<uint16_t>(i * 4), {1, 2, 3, 4}) + "\r\n";
  text += ":04000000010203F5\r\n" + kEnd + "\r\n";
  const std::string file = dir.File("long.hex");
  ostrel::test::WriteFileBytes(file, std::vector<uint8_t>(text.begin(), text.end()));
  TFileHEX hex;
  EXPECT_FALSE(hex.LoadFromFile(file));
  EXPECT_EQ(hex.Error(), "line " + std::to_string(lines + 1) +
                             ": the record's length byte announces 4 data bytes, the line holds 17 characters where "
                             "19 are needed");
  EXPECT_FALSE(hex.LoadFromFile(dir.File("missing.hex")));
  EXPECT_FALSE(hex.Error().empty());
  EXPECT_EQ(hex.Error().find("line"), std::string::npos) << hex.Error();
}

struct AddressCase {
  const char* name;
  std::vector<std::string> lines;
  uint32_t address;  // where the bytes 11 22 33 land
};

TEST(HexFile, UpperAddressRecords) {
  const std::string data = Record(hrData, 0x0010, {0x11, 0x22, 0x33});
  const AddressCase cases[] = {
      {"none", {data}, 0x10},
      {"linear 0x0800", {":020000040800F2", data}, 0x08000010},
      {"segment 0x1000", {":020000021000EC", data}, 0x10010},
      {"segment 0xF000", {Record(hrExtendedSegmentAddress, 0, {0xF0, 0x00}), data}, 0xF0010},
      {"last one wins", {":020000040800F2", ":020000021000EC", data}, 0x10010},
      {"linear 0xFFF8", {Record(hrExtendedLinearAddress, 0, {0xFF, 0xF8}), data}, 0xFFF80010},
  };
  for (const auto& c : cases) {
    auto lines = c.lines;
    lines.push_back(kEnd);
    TFileHEX hex;
    ASSERT_TRUE(hex.LoadFromText(Join(lines))) << c.name;
    EXPECT_EQ(ImageOf(hex, c.address - 1, 5), (std::vector<uint8_t>{0xFF, 0x11, 0x22, 0x33, 0xFF})) << c.name;
    EXPECT_EQ(hex.Chunks().Count(), 1) << c.name;
    EXPECT_EQ(hex.Chunks().GetItem(0)->FStart, c.address & 0xFFFF0000u) << c.name;
    EXPECT_EQ(hex.Chunks().GetItem(0)->FEnd, (c.address & 0xFFFF0000u) + 0xFFFF) << c.name;
  }
}

TEST(HexFile, StartAddressRecordsAreKept) {
  for (uint8_t type : {hrStartSegmentAddress, hrStartLinearAddress}) {
    TFileHEX hex;
    ASSERT_TRUE(hex.LoadFromText(Record(type, 0, {0x12, 0x34, 0x56, 0x78}) + "\n" + kEnd));
    EXPECT_EQ(hex.StartLinear(), 0x12345678u);
    EXPECT_EQ(hex.Chunks().Count(), 0);
  }
}

TEST(HexFile, LaterRecordOverwritesEarlierAndRecordsAfterTheEndCount) {
  TFileHEX hex;
  ASSERT_TRUE(hex.LoadFromText(Join({Record(hrData, 0x100, {1, 2, 3, 4}), Record(hrData, 0x102, {9}), kEnd,
                                     Record(hrData, 0x104, {7})})));
  EXPECT_EQ(ImageOf(hex, 0x100, 6), (std::vector<uint8_t>{1, 2, 9, 4, 7, 0xFF}));
}

TEST(HexFile, LineEndsAndLetterCase) {
  const std::vector<uint8_t> data = RandomBytes(3000, 7);
  auto lines = DataRecords(0x0801FF00, data);
  lines.push_back(kEnd);
  const std::string upper = Join(lines);
  ASSERT_NE(upper.find_first_of("ABCDEF"), std::string::npos);
  const std::pair<const char*, std::string> texts[] = {
      {"CR LF", upper},
      {"LF", Join(lines, "\n")},
      {"CR", Join(lines, "\r")},
      {"no final line end", upper.substr(0, upper.size() - 2)},
      {"lower case", Lower(upper)},
  };
  for (const auto& [name, text] : texts) {
    TFileHEX hex;
    ASSERT_TRUE(hex.LoadFromText(text)) << name;
    EXPECT_EQ(ImageOf(hex, 0x0801FF00, static_cast<uint32_t>(data.size())), data) << name;
    EXPECT_EQ(hex.Chunks().Count(), 2) << name;
  }
  // The pair 1a is 0x1A.
  TFileHEX hex;
  ASSERT_TRUE(hex.LoadFromText(Record(hrData, 0, {0x1A, 0xBC}, true) + "\n" + kEnd));
  EXPECT_EQ(hex.GetItem(0), 0x1A);
  EXPECT_EQ(hex.GetItem(1), 0xBC);
}

TEST(HexFile, RecordsAcrossChunkEndsAndTheTopOfTheAddressSpace) {
  TFileHEX hex;
  std::vector<uint8_t> data(16);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i + 1);
  ASSERT_TRUE(hex.LoadFromText(Join({Record(hrData, 0xFFF8, data), Record(hrExtendedLinearAddress, 0, {0xFF, 0xFF}),
                                     Record(hrData, 0xFFF8, data), kEnd})));
  EXPECT_EQ(ImageOf(hex, 0xFFF8, 16), data);
  EXPECT_EQ(ImageOf(hex, 0xFFFFFFF8, 16), data);  // wraps to address 0
  ASSERT_EQ(hex.Chunks().Count(), 3);
  EXPECT_EQ(hex.Chunks().GetItem(0)->FStart, 0u);
  EXPECT_EQ(hex.Chunks().GetItem(1)->FStart, 0x10000u);
  EXPECT_EQ(hex.Chunks().GetItem(2)->FStart, 0xFFFF0000u);
}

TEST(HexFile, SparseImageMatchesAModelOfEveryByte) {
  // Records scattered over a few hundred chunks, in random order.
  std::mt19937 rng(42);
  std::map<uint32_t, uint8_t> model;
  std::vector<std::string> lines;
  for (int i = 0; i < 2000; ++i) {
    const uint32_t chunk = rng() % 400 * 0x10000u + (rng() % 3) * 0x20000000u;
    const uint32_t address = chunk + rng() % 0x10000;
    const std::vector<uint8_t> data = RandomBytes(1 + rng() % 32, rng());
    lines.push_back(Record(hrExtendedLinearAddress, 0, {static_cast<uint8_t>(address >> 24), static_cast<uint8_t>(address >> 16)}));
    lines.push_back(Record(hrData, static_cast<uint16_t>(address), data));
    for (size_t k = 0; k < data.size(); ++k) model[address + static_cast<uint32_t>(k)] = data[k];
  }
  lines.push_back(kEnd);
  TFileHEX hex;
  ASSERT_TRUE(hex.LoadFromText(Join(lines)));
  EXPECT_GT(hex.Chunks().Count(), 300);
  for (int32_t i = 1; i < hex.Chunks().Count(); ++i)
    EXPECT_LT(hex.Chunks().GetItem(i - 1)->FEnd, hex.Chunks().GetItem(i)->FStart);
  for (const auto& [address, value] : model) ASSERT_EQ(hex.GetItem(address), value) << address;
  for (int i = 0; i < 20000; ++i) {
    const uint32_t address = rng();
    const auto it = model.find(address);
    ASSERT_EQ(hex.GetItem(address), it == model.end() ? 0xFF : it->second) << address;
  }
}

TEST(HexFile, EveryPrefixWithoutTheWholeEndRecordIsRefused) {
  const std::string text = HexText(0x0800FFF0, RandomBytes(100, 9));
  const size_t complete = text.size() - 2;  // the end record without its line end
  for (size_t n = 0; n <= text.size(); ++n) {
    TFileHEX hex;
    ASSERT_EQ(hex.LoadFromText(text.substr(0, n)), n >= complete) << n;
  }
}

TEST(HexFile, AnImageNeedingMoreChunksThanTheLimitIsRefused) {
  std::vector<std::string> lines;
  for (uint32_t page = 0; page < 4; ++page) {
    const auto more = DataRecords(page * 0x100000u, {1, 2});
    lines.insert(lines.end(), more.begin(), more.end());
  }
  lines.push_back(kEnd);
  TFileHEX hex;
  EXPECT_EQ(hex.ChunkLimit(), 4096);
  hex.SetChunkLimit(4);
  EXPECT_TRUE(hex.LoadFromText(Join(lines)));
  EXPECT_EQ(hex.Chunks().Count(), 4);
  EXPECT_FALSE(hex.SpanTooLarge());
  hex.SetChunkLimit(3);
  EXPECT_FALSE(hex.LoadFromText(Join(lines)));
  EXPECT_EQ(hex.Chunks().Count(), 0);
  EXPECT_TRUE(hex.SpanTooLarge()) << "the failure says why, after the reader was cleared";
  EXPECT_FALSE(hex.LoadFromText(":10000000ZZ\r\n"));
  EXPECT_FALSE(hex.SpanTooLarge()) << "a bad record is another failure";
  EXPECT_EQ(MessageOf([&] { for (uint32_t a = 0; a < 4; ++a) hex.SetItem(a << 20, 0); }),
            "TFileHex SetItem write error");
}

// Which addresses the records wrote, byte for byte, whatever the chunks hold:
// a chunk shared with written bytes is no proof of data in a range.
TEST(HexFile, HoldsDataInTellsTheRangesRecordsWrote) {
  std::vector<std::string> lines = DataRecords(0x8000000, std::vector<uint8_t>(0x2400, 0xFF));
  const auto more = DataRecords(0x8010000, {1, 2, 3});
  lines.insert(lines.end(), more.begin(), more.end());
  lines.push_back(kEnd);
  TFileHEX hex;
  ASSERT_TRUE(hex.LoadFromText(Join(lines)));
  EXPECT_TRUE(hex.HoldsDataIn(0x8000000, 0x8000000));
  EXPECT_TRUE(hex.HoldsDataIn(0x80023FF, 0x8002400)) << "the last written byte";
  EXPECT_FALSE(hex.HoldsDataIn(0x8002400, 0x800FFFF)) << "same chunk, nothing written there";
  EXPECT_TRUE(hex.HoldsDataIn(0x8002400, 0x8010000));
  EXPECT_TRUE(hex.HoldsDataIn(0x8010002, 0xFFFFFFFF));
  EXPECT_FALSE(hex.HoldsDataIn(0x8010003, 0xFFFFFFFF));
  EXPECT_FALSE(hex.HoldsDataIn(0, 0x7FFFFFF));
  ASSERT_TRUE(hex.LoadFromText(Join({kEnd})));
  EXPECT_FALSE(hex.HoldsDataIn(0, 0xFFFFFFFF)) << "a new load forgets the old runs";
}

TEST(HexFile, SetItemCreatesAlignedChunksInOrder) {
  TFileHEX hex;
  hex.SetItem(0x30005, 3);
  hex.SetItem(0x12345, 1);
  hex.SetItem(0x2FFFF, 2);
  ASSERT_EQ(hex.Chunks().Count(), 3);
  EXPECT_EQ(hex.Chunks().GetItem(0)->FStart, 0x10000u);
  EXPECT_EQ(hex.Chunks().GetItem(1)->FStart, 0x20000u);
  EXPECT_EQ(hex.Chunks().GetItem(2)->FStart, 0x30000u);
  EXPECT_EQ(hex.GetItem(0x12345), 1);
  EXPECT_EQ(hex.GetItem(0x12346), 0xFF);
  EXPECT_EQ(hex.GetItem(0x2FFFF), 2);
  EXPECT_EQ(hex.GetItem(0x30005), 3);
  EXPECT_EQ(MessageOf([&] { hex.Chunks().GetItem(3); }), "TAreaByteStreamList access error");
  EXPECT_EQ(MessageOf([&] { hex.Chunks().GetItem(-1); }), "TAreaByteStreamList access error");
  hex.Clear();
  EXPECT_EQ(hex.Chunks().Count(), 0);
}

TEST(HexFile, LoadFromFileKeepsTheNameAndAFailureClearsIt) {
  test::TempDir dir;
  const std::string path = dir.File("image.A43");
  test::WriteFileBytes(path, std::vector<uint8_t>(kEnd.begin(), kEnd.end()));
  TFileHEX hex;
  ASSERT_TRUE(hex.LoadFromFile(path));
  EXPECT_EQ(hex.FileName(), path);
  EXPECT_FALSE(hex.LoadFromFile(dir.File("missing.hex")));
  EXPECT_EQ(hex.FileName(), "");
}

// The file is read in 1 MB blocks: a line, and a CR LF, may be cut by a block end.
TEST(HexFile, FileReadInBlocksGivesTheSameImageAsTheText) {
  constexpr size_t kBlock = 1 << 20;
  const auto data = RandomBytes(420 * 1024, 7);  // about 1.2 MB of text
  test::TempDir dir;
  struct Case {
    const char* eol;
    size_t lineEndAt;  // where the first line end lands in the file (its padding moves it)
  } cases[] = {{"\r\n", kBlock - 1}, {"\r\n", kBlock}, {"\n", kBlock - 1}, {"\r", kBlock - 1}};
  for (const Case& c : cases) {
    auto lines = DataRecords(0x20000000, data);
    lines.push_back(kEnd);
    std::string text = Join(lines, c.eol);
    // Characters after a checksum are ignored: pad the first line so that a later line
    // end falls exactly on the wanted offset.
    const size_t firstEnd = lines[0].size();
    const size_t e = text.rfind(c.eol, c.lineEndAt);
    ASSERT_GT(e, firstEnd);
    text.insert(firstEnd, c.lineEndAt - e, ' ');
    ASSERT_EQ(text.compare(c.lineEndAt, std::strlen(c.eol), c.eol), 0);
    const std::string path = dir.File("blocks.hex");
    test::WriteFileBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
    TFileHEX fromFile, fromText;
    ASSERT_TRUE(fromText.LoadFromText(text)) << c.lineEndAt;
    ASSERT_TRUE(fromFile.LoadFromFile(path)) << c.lineEndAt;
    EXPECT_EQ(ImageOf(fromFile, 0x20000000, static_cast<uint32_t>(data.size())), data) << c.lineEndAt;
    EXPECT_EQ(fromFile.Chunks().Count(), fromText.Chunks().Count());
    // A bad line beyond the first block fails the file as it fails the text.
    std::string bad = text;
    bad[bad.size() - 200] = 'G';
    test::WriteFileBytes(path, std::vector<uint8_t>(bad.begin(), bad.end()));
    EXPECT_FALSE(fromText.LoadFromText(bad));
    EXPECT_FALSE(fromFile.LoadFromFile(path));
    EXPECT_EQ(fromFile.Chunks().Count(), 0);
  }
}

// ---- The firmware structure ---------------------------------------------------------

struct StructureCase {
  const char* name;
  uint8_t littleEndian;
  std::vector<uint8_t> bytes;  // from the structure address on
  uint8_t id, attribute1, attribute2, major, minor, build;
  uint32_t start, end;
  uint16_t trailer;
};

TEST(HexFile, StructureDecoding) {
  const std::vector<uint8_t> packed = {0x01, 0xA1, 0xA2, 3,    4,    5,    0x78, 0x56, 0x34,
                                       0x12, 0xEF, 0xCD, 0xAB, 0x89, 0x34, 0x12, 0x77, 0x77};
  auto spread = [](uint8_t id) {
    // Values at even offsets, filler at odd ones.
    return std::vector<uint8_t>{id,   0x34, 0xA1, 0x34, 0xA2, 0x34, 3,    0x34, 4,    0x34,
                                5,    0x34, 0x34, 0x34, 0x12, 0x34, 0x78, 0x34, 0x56, 0x34};
  };
  const StructureCase cases[] = {
      {"packed, little-endian", 1, packed, 0x01, 0xA1, 0xA2, 3, 4, 5, 0x12345678, 0x89ABCDEF, 0x1234},
      {"packed, big-endian", 0, packed, 0x01, 0xA1, 0xA2, 3, 4, 5, 0x78563412, 0xEFCDAB89, 0x3412},
      {"word-spread 0x88", 1, spread(0x88), 0x88, 0xA1, 0xA2, 3, 4, 5, 0x1234, 0x5678, 0},
      {"word-spread 0x89, big-endian flag", 0, spread(0x89), 0x89, 0xA1, 0xA2, 3, 4, 5, 0x1234, 0x5678, 0},
  };
  for (const auto& c : cases) {
    TAreaFirmware area;
    area.Name = "Firmware";
    area.StartAddress = 0x1000;
    area.EndAddress = 0x10FF;
    area.Allocate();
    for (size_t i = 0; i < c.bytes.size(); ++i) area.SetData(0x1010 + static_cast<uint32_t>(i), c.bytes[i]);
    TStructure s;
    ASSERT_TRUE(DecodeStructure(area, 0x1010, c.littleEndian, s)) << c.name;
    EXPECT_EQ(s.FProcessorID, c.id) << c.name;
    EXPECT_EQ(s.FAttribute1, c.attribute1) << c.name;
    EXPECT_EQ(s.FAttribute2, c.attribute2) << c.name;
    EXPECT_TRUE(s.FVersion.IsEqualValue(c.major, c.minor, c.build)) << c.name;
    EXPECT_EQ(s.FStartAddress, c.start) << c.name;
    EXPECT_EQ(s.FEndAddress, c.end) << c.name;
    EXPECT_EQ(s.FTrailerWord, c.trailer) << c.name;
  }
}

TEST(HexFile, StructureMustLieWhollyInsideItsArea) {
  TAreaFirmware area;
  area.Name = "Firmware";
  area.StartAddress = 0x1000;
  area.EndAddress = 0x10FF;
  area.Allocate();
  struct Case {
    uint32_t address;
    uint8_t id;
    bool ok;
  };
  const Case cases[] = {
      {0x10F0, 0x01, true},   // 16 bytes up to the last address
      {0x10F1, 0x01, false},  // one byte past the end
      {0x10ED, 0x89, true},   // 19 bytes up to the last address
      {0x10EE, 0x89, false},
      {0x10F0, 0x88, false},
      {0x0FFF, 0x01, false},  // before the area
      {0x1100, 0x01, false},  // after it
  };
  for (const auto& c : cases) {
    if (c.address >= 0x1000 && c.address <= 0x10FF) area.SetData(c.address, c.id);
    TStructure s;
    s.FAttribute1 = 0x5A;
    EXPECT_EQ(DecodeStructure(area, c.address, 1, s), c.ok) << std::hex << c.address;
    if (!c.ok) {
      EXPECT_EQ(s.FAttribute1, 0x5A) << std::hex << c.address;
    }
  }
}

// ---- Processor parts ----------------------------------------------------------------

// A packed structure image for the given values (little- or big-endian numbers).
std::vector<uint8_t> PackedStructure(uint8_t id, uint32_t start, uint32_t end, uint16_t trailer, bool little) {
  std::vector<uint8_t> s = {id, 0x11, 0x22, 2, 0x10, 7};
  auto put = [&](uint32_t v, int n) {
    for (int i = 0; i < n; ++i) s.push_back(static_cast<uint8_t>(v >> (8 * (little ? i : n - 1 - i))));
  };
  put(start, 4);
  put(end, 4);
  put(trailer, 2);
  return s;
}

// A part of the catalogue's chip class, loading HEX files through its hook.
std::unique_ptr<TProcessor> ChipOf(uint8_t partType) {
  InstallHexLoader();
  std::unique_ptr<TPart> part = CreateNewPart(partType, pkProcessor);
  auto* p = dynamic_cast<TProcessor*>(part.get());
  if (!p) return nullptr;
  part.release();
  return std::unique_ptr<TProcessor>(p);
}

void ExpectPackedStructure(const TStructure& s, uint8_t id, uint32_t start, uint32_t end, uint16_t trailer) {
  EXPECT_EQ(s.FProcessorID, id);
  EXPECT_EQ(s.FAttribute1, 0x11);
  EXPECT_EQ(s.FAttribute2, 0x22);
  EXPECT_TRUE(s.FVersion.IsEqualValue(2, 0x10, 7));
  EXPECT_EQ(s.FStartAddress, start);
  EXPECT_EQ(s.FEndAddress, end);
  EXPECT_EQ(s.FTrailerWord, trailer);
}

TEST(HexFile, ProcessorPartLoadsThroughItsHook) {
  InstallHexLoader();
  ASSERT_TRUE(TProcessor::HexLoader);
  test::TempDir dir;
  // ATmega16: Firmware 0x0-0x3FFF, EEPROM 0x0-0x1FF, structure at 0x2FE0.
  auto part = ChipOf(128);
  ASSERT_TRUE(part);
  ASSERT_EQ(part->Count(), 2);
  std::vector<uint8_t> image = RandomBytes(0x3000, 3);
  const auto st = PackedStructure(0x42, 0x100, 0x2FFF, 0xBEEF, true);
  std::copy(st.begin(), st.end(), image.begin() + 0x2FE0);
  const std::string path = dir.File("avr.HEX");
  const std::string text = HexText(0, image);
  test::WriteFileBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
  ASSERT_TRUE(part->LoadFromFile(path));
  TArea* fw = part->GetArea(0);
  TArea* eeprom = part->GetArea(1);
  EXPECT_EQ(fw->Empty, 0);
  std::vector<uint8_t> expected = image;
  expected.resize(0x4000, 0xFF);
  EXPECT_EQ(AreaImage(*fw), expected);
  EXPECT_EQ(eeprom->Empty, 1);
  EXPECT_EQ(dynamic_cast<TAreaFirmware&>(*eeprom).Image.Size(), 0);
  ExpectPackedStructure(part->FStructure, 0x42, 0x100, 0x2FFF, 0xBEEF);
}

TEST(HexFile, EndRecordOnlyLeavesFirmwareAreasFullOfFF) {
  test::TempDir dir;
  const std::string path = dir.File("empty.hex");
  test::WriteFileBytes(path, std::vector<uint8_t>(kEnd.begin(), kEnd.end()));
  auto part = ChipOf(128);
  ASSERT_TRUE(LoadProcessorHex(*part, path));
  EXPECT_EQ(part->GetArea(0)->Empty, 0);
  EXPECT_EQ(AreaImage(*part->GetArea(0)), std::vector<uint8_t>(0x4000, 0xFF));
  EXPECT_EQ(part->GetArea(1)->Empty, 1);
  EXPECT_EQ(part->FStructure.FProcessorID, 0xFF);  // the structure of an erased image
}

TEST(HexFile, ABadFileClearsEveryAreaAndKeepsTheStructure) {
  test::TempDir dir;
  const std::string path = dir.File("bad.hex");
  const std::string text = Join(DataRecords(0, RandomBytes(64, 1)));  // no end record
  test::WriteFileBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
  auto part = ChipOf(128);
  part->FStructure.FProcessorID = 0x33;
  for (TArea* a : *part) a->Allocate();
  EXPECT_FALSE(part->LoadFromFile(path));
  for (TArea* a : *part) {
    EXPECT_EQ(a->Empty, 1);
    EXPECT_EQ(dynamic_cast<TAreaFirmware&>(*a).Image.Size(), 0);
  }
  EXPECT_EQ(part->FStructure.FProcessorID, 0x33);
  EXPECT_FALSE(part->LoadFromFile(dir.File("missing.hex")));
}

TEST(HexFile, StructureOutsideEveryFirmwareAreaKeepsThePreviousStructure) {
  // LPC1857: Firmware 0x1A008000-0x1B07FFDB, structure address 0x1B07FFE0.
  auto part = ChipOf(34);
  ASSERT_TRUE(part);
  part->FStructure.FProcessorID = 0x77;
  part->FStructure.FStartAddress = 1234;
  test::TempDir dir;
  const std::string path = dir.File("lpc.hex");
  const std::string text = HexText(0x1B07FFD0, std::vector<uint8_t>(0x40, 0x00));
  test::WriteFileBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
  ASSERT_TRUE(part->LoadFromFile(path));
  EXPECT_EQ(part->FStructure.FProcessorID, 0x77);
  EXPECT_EQ(part->FStructure.FStartAddress, 1234u);
  EXPECT_EQ(part->GetArea(0)->GetData(0x1B07FFDB), 0x00);
  EXPECT_EQ(part->GetArea(0)->GetData(0x1B07FFCF), 0xFF);
}

TEST(HexFile, WordSpreadStructureIgnoresTheByteOrderFlag) {
  // PIC16F1936: Firmware 0x0-0x3FFF, structure at 0xE00.
  auto part = ChipOf(136);
  ASSERT_TRUE(part);
  part->FLittleEndian = 0;
  std::vector<uint8_t> image(0x1000, 0x3F);
  const uint8_t values[] = {0x89, 0xA1, 0xA2, 1, 2, 3, 0x00, 0x08, 0xFF, 0x3F};
  for (size_t i = 0; i < std::size(values); ++i) image[0xE00 + 2 * i] = values[i];
  test::TempDir dir;
  const std::string path = dir.File("pic.hex");
  const std::string text = HexText(0, image);
  test::WriteFileBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
  ASSERT_TRUE(part->LoadFromFile(path));
  const TStructure& s = part->FStructure;
  EXPECT_EQ(s.FProcessorID, 0x89);
  EXPECT_EQ(s.FAttribute1, 0xA1);
  EXPECT_EQ(s.FAttribute2, 0xA2);
  EXPECT_TRUE(s.FVersion.IsEqualValue(1, 2, 3));
  EXPECT_EQ(s.FStartAddress, 0x0800u);
  EXPECT_EQ(s.FEndAddress, 0x3FFFu);
  EXPECT_EQ(s.FTrailerWord, 0);
}

// ---- Files written by binutils and srecord ----------------------------------------

struct OracleCase {
  const char* name;
  const char* tool;
  uint8_t partType;
  // Binary files and where they go.
  std::vector<std::pair<uint32_t, std::vector<uint8_t>>> pieces;
  const char* options;  // after the inputs
  std::set<int> types;  // record types the file must hold
  bool oddLengths;
  uint32_t structureStart, structureEnd;  // structure values placed in the image
  bool littleEndian;
};

std::string RunOracle(const OracleCase& c, const test::TempDir& dir) {
  std::string inputs;
  for (size_t i = 0; i < c.pieces.size(); ++i) {
    const std::string bin = dir.File("piece" + std::to_string(i) + ".bin");
    test::WriteFileBytes(bin, c.pieces[i].second);
    char offset[32];
    std::snprintf(offset, sizeof offset, "0x%X", c.pieces[i].first);
    if (std::string(c.tool) == "objcopy")
      inputs = std::string("--change-addresses ") + offset + " " + bin;
    else
      inputs += bin + " -binary -offset " + offset + " ";
  }
  const std::string out = dir.File("out.hex");
  std::string cmd;
  if (std::string(c.tool) == "objcopy")
    cmd = "objcopy -I binary -O ihex " + inputs + " " + out;
  else
    cmd = "srec_cat " + inputs + "-o " + out + " -intel " + c.options;
  if (std::system((cmd + " 2>&1").c_str()) != 0) {
    ADD_FAILURE() << cmd;
    return {};
  }
  return out;
}

std::vector<uint8_t> WithStructure(std::vector<uint8_t> image, size_t offset, uint32_t start, uint32_t end,
                                   bool little) {
  const auto st = PackedStructure(0x5C, start, end, 0xA55A, little);
  std::copy(st.begin(), st.end(), image.begin() + static_cast<std::ptrdiff_t>(offset));
  return image;
}

TEST(HexFile, FilesWrittenByObjcopyAndSrecCatReproduceTheirSource) {
  const OracleCase cases[] = {
      // STM32F417: Firmware 0x08010000-0x0807FFFF, structure 0x0807FFE0.
      {"objcopy STM32F417",
       "objcopy",
       164,
       {{0x08010000, WithStructure(RandomBytes(0x70000, 11), 0x6FFE0, 0x08010000, 0x0807FFFF, true)}},
       "",
       {0, 1, 4, 5},
       false,
       0x08010000,
       0x0807FFFF,
       true},
      // H8 HD64F36049 (big-endian structure): Firmware 0x0-0x17FFF, structure 0x1800.
      {"objcopy HD64F36049",
       "objcopy",
       113,
       {{0, WithStructure(RandomBytes(0x18000, 12), 0x1800, 0x100, 0x17FFF, false)}},
       "",
       {0, 1, 2},  // objcopy uses segment records below 1 MB
       false,
       0x100,
       0x17FFF,
       false},
      // M16C/65 R5F36506: Firmware 0xE0000-0xFFFFF (structure 0xFFCE0), Firmware2 0xE000-0xFFFF.
      {"srec_cat segment records",
       "srec_cat",
       48,
       {{0xE0000, WithStructure(RandomBytes(0x20000, 13), 0x1FCE0, 0xE0000, 0xFFFFF, true)},
        {0xE000, RandomBytes(0x2000, 14)}},
       "-address-length=3 -output_block_size=27 -execution-start-address=0xE0000",
       {0, 1, 2, 3},
       true,
       0xE0000,
       0xFFFFF,
       true},
      // STM32F205VE: Firmware 0x08000000-0x0807FFFF, structure 0x0807FFE0; a gap between two pieces.
      {"srec_cat linear records",
       "srec_cat",
       166,
       {{0x08000000, RandomBytes(0x19001, 15)},
        {0x0807FFE0, WithStructure(std::vector<uint8_t>(0x20, 0), 0, 0x08000000, 0x08019000, true)}},
       "-output_block_size=29 -execution-start-address=0x08000201",
       {0, 1, 4, 5},
       true,
       0x08000000,
       0x08019000,
       true},
  };
  for (const auto& c : cases) {
    if (!HaveTool(c.tool)) GTEST_SKIP() << c.tool << " not installed";
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const std::string path = RunOracle(c, dir);
    ASSERT_FALSE(path.empty());
    const std::vector<uint8_t> raw = test::ReadFileBytes(path);
    const std::string text(raw.begin(), raw.end());
    bool odd = false;
    const std::set<int> types = TypesIn(text, &odd);
    for (int t : c.types) EXPECT_TRUE(types.count(t)) << "record type " << t;
    for (int t : types) EXPECT_TRUE(c.types.count(t)) << "unexpected record type " << t;
    EXPECT_EQ(odd, c.oddLengths);

    auto part = ChipOf(c.partType);
    ASSERT_TRUE(part);
    ASSERT_TRUE(part->LoadFromFile(path));
    for (const auto& [address, bytes] : c.pieces) {
      bool placed = false;
      for (TArea* area : *part) {
        if (address < area->StartAddress || address > area->EndAddress) continue;
        placed = true;
        const size_t offset = address - area->StartAddress;
        const std::vector<uint8_t> image = AreaImage(*area);
        ASSERT_LE(offset + bytes.size(), image.size());
        EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), image.begin() + static_cast<std::ptrdiff_t>(offset)))
            << std::hex << address;
      }
      EXPECT_TRUE(placed) << std::hex << address;
    }
    // Bytes no piece covers read 0xFF.
    TArea* first = part->GetArea(0);
    if (c.partType == 166) {
      EXPECT_EQ(first->GetData(0x08019001), 0xFF);
      EXPECT_EQ(first->GetData(0x0807FFDF), 0xFF);
    }
    ExpectPackedStructure(part->FStructure, 0x5C, c.structureStart, c.structureEnd, 0xA55A);
    // The same file in lower case loads the same image.
    const std::string lowerPath = dir.File("lower.hex");
    const std::string lower = Lower(text);
    test::WriteFileBytes(lowerPath, std::vector<uint8_t>(lower.begin(), lower.end()));
    auto again = ChipOf(c.partType);
    ASSERT_TRUE(again->LoadFromFile(lowerPath));
    for (int32_t i = 0; i < part->Count(); ++i) {
      if (part->GetArea(i)->Empty) continue;
      EXPECT_EQ(AreaImage(*again->GetArea(i)), AreaImage(*part->GetArea(i)));
    }
    // Without its end record the file is refused.
    const size_t end = text.rfind(":00000001FF");
    ASSERT_NE(end, std::string::npos);
    const std::string cut = text.substr(0, end);
    const std::string cutPath = dir.File("cut.hex");
    test::WriteFileBytes(cutPath, std::vector<uint8_t>(cut.begin(), cut.end()));
    TFileHEX hex;
    EXPECT_FALSE(hex.LoadFromFile(cutPath));
    EXPECT_FALSE(again->LoadFromFile(cutPath));
  }
}

}  // namespace
}  // namespace ostrel
