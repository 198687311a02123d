#include "ostrel/firmware/filebase.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/datetime.h"
#include "platform/filestream.h"
#include "test_util.h"

namespace ostrel {
namespace {

using test::MessageOf;

uint32_t ZlibCRC(const std::vector<uint8_t>& bytes) {
  return static_cast<uint32_t>(crc32(0L, bytes.data(), static_cast<uInt>(bytes.size())));
}

uint32_t ZlibCRC(const std::string& bytes) {
  return ZlibCRC(std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

// A TFileBase over an in-memory copy of the bytes.
void OpenBytes(TFileBase& f, const std::string& bytes, const std::string& name = {}) {
  auto mem = std::make_unique<platform::TMemoryStream>();
  if (!bytes.empty()) mem->Write(bytes.data(), static_cast<int32_t>(bytes.size()));
  ASSERT_TRUE(f.OpenStream(std::move(mem), name));
}

std::string StoredText(TFileBase& f) {
  auto* mem = static_cast<platform::TMemoryStream*>(f.Stream());
  return std::string(reinterpret_cast<const char*>(mem->Memory()), static_cast<size_t>(mem->Size()));
}

TEST(FileBase, WrittenFileCRCEqualsZlibCRCOfItsBytes) {
  test::TempDir dir;
  const std::string path = dir.File("data.bin");
  TFileBase f;
  ASSERT_TRUE(f.Open(path, platform::fmCreate));
  f.SetFormatVersion(5);
  const uint8_t block[] = {0, 1, 2, 0xFE, 0xFF};
  ASSERT_TRUE(f.WriteByte(0x42));
  ASSERT_TRUE(f.WriteChar('z'));
  ASSERT_TRUE(f.WriteWord(0x1234));
  ASSERT_TRUE(f.WriteInteger(-2));
  ASSERT_TRUE(f.WriteLongWord(0xA1B2C3D4));
  ASSERT_TRUE(f.WriteBuffer(block, 5));
  ASSERT_TRUE(f.WriteLine("line one"));
  ASSERT_TRUE(f.WriteShortString(platform::ShortString("short")));
  const uint32_t crc = f.GetCRC();
  f.Close();

  const std::vector<uint8_t> bytes = test::ReadFileBytes(path);
  const std::vector<uint8_t> expected = {0x42, 'z',  0x34, 0x12, 0xFE, 0xFF, 0xFF, 0xFF, 0xD4, 0xC3, 0xB2, 0xA1,
                                         0,    1,    2,    0xFE, 0xFF, 'l',  'i',  'n',  'e',  ' ',  'o',  'n',
                                         'e',  '\r', '\n', 's',  'h',  'o',  'r',  't',  '\r', '\n'};
  EXPECT_EQ(bytes, expected);
  EXPECT_EQ(crc, ZlibCRC(bytes));

  TFileBase r;
  ASSERT_TRUE(r.Open(path, platform::fmOpenRead));
  r.SetFormatVersion(5);
  uint8_t b = 0;
  char c = 0;
  uint16_t w = 0;
  int32_t i = 0;
  uint32_t u = 0;
  uint8_t buf[5] = {};
  std::string line;
  platform::ShortString ss;
  ASSERT_TRUE(r.ReadByte(b) && r.ReadChar(c) && r.ReadWord(w) && r.ReadInteger(i) && r.ReadLongWord(u) &&
              r.ReadBuffer(buf, 5) && r.ReadLine(line) && r.ReadShortString(ss));
  EXPECT_EQ(b, 0x42);
  EXPECT_EQ(c, 'z');
  EXPECT_EQ(w, 0x1234);
  EXPECT_EQ(i, -2);
  EXPECT_EQ(u, 0xA1B2C3D4u);
  EXPECT_EQ(std::memcmp(buf, block, 5), 0);
  EXPECT_EQ(line, "line one");
  EXPECT_EQ(ss.str(), "short");
  EXPECT_EQ(r.GetCRC(), crc);
  EXPECT_FALSE(r.ReadByte(b));
}

TEST(FileBase, UpdateCRCIsOneStepOfTheStandardCRC32) {
  uint32_t reg = 0xFFFFFFFFu;
  for (char ch : std::string("123456789")) reg = TFileBase::UpdateCRC(static_cast<uint8_t>(ch), reg);
  EXPECT_EQ(~reg, 0xCBF43926u);  // the CRC-32 check value
}

TEST(FileBase, TextLineCRCRuleFollowsTheFormatVersion) {
  struct Case {
    uint32_t format;
    std::string stored;
    std::string text;
    std::string crcBytes;
  } cases[] = {
      {5, "ABC\r\n", "ABC", "ABC\r\n"},
      {4, "ABC\r\n", "ABC", std::string("\0AB", 3)},
      {5, "ABC\n", "ABC", "ABC\n"},
      {4, "ABC\n", "ABC", std::string("\0AB", 3)},
      {6, "X\r\n", "X", "X\r\n"},
      {1, "X\r\n", "X", std::string("\0", 1)},
      {4, "\r\n", "", ""},
      {5, "\r\n", "", "\r\n"},
      {5, "A\rB\n", "A\rB", "A\rB\n"},
  };
  for (const Case& c : cases) {
    TFileBase f;
    OpenBytes(f, c.stored);
    f.SetFormatVersion(c.format);
    std::string text;
    ASSERT_TRUE(f.ReadLine(text)) << c.format << " " << c.text;
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(f.GetCRC(), ZlibCRC(c.crcBytes)) << c.format << " " << c.text;
  }
}

TEST(FileBase, WriteLineStoresOneLineEnd) {
  struct Case {
    std::string text;
    std::string stored;
  } cases[] = {
      {"", "\r\n"},       {"A", "A\r\n"},         {"\n", "\n"},
      {"ABC", "ABC\r\n"}, {"AB\r\n", "AB\r\n"},   {"\r\n", "\r\n"},
  };
  for (const Case& c : cases) {
    for (uint32_t format : {4u, 5u}) {
      TFileBase f;
      OpenBytes(f, "");
      f.SetFormatVersion(format);
      ASSERT_TRUE(f.WriteLine(c.text));
      EXPECT_EQ(StoredText(f), c.stored);
      // Writer and reader feed the CRC the same way.
      const uint32_t written = f.GetCRC();
      f.Stream()->SetPosition(0);
      f.ResetCRC();
      std::string back;
      ASSERT_TRUE(f.ReadLine(back));
      EXPECT_EQ(f.GetCRC(), written) << format << " " << c.stored;
    }
  }
}

TEST(FileBase, LineWithoutLineFeedFails) {
  TFileBase f;
  OpenBytes(f, "first\r\nlast");
  f.SetFormatVersion(5);
  std::string text;
  ASSERT_TRUE(f.ReadLine(text));
  const uint32_t crc = f.GetCRC();
  EXPECT_FALSE(f.ReadLine(text));
  EXPECT_EQ(text, "");
  EXPECT_EQ(f.GetCRC(), crc);
}

TEST(FileBase, ShortReadFailsAndLeavesCRCUnchanged) {
  TFileBase f;
  OpenBytes(f, "123456");
  const uint32_t before = f.CRC();
  uint8_t buf[10];
  EXPECT_FALSE(f.ReadBuffer(buf, 10));
  EXPECT_EQ(f.CRC(), before);
  uint32_t u = 0;
  EXPECT_FALSE(f.ReadLongWord(u));
  EXPECT_EQ(f.CRC(), before);
}

TEST(FileBase, ShortStringStopsAtNulAndMaximum) {
  TFileBase f;
  OpenBytes(f, std::string("AB\0CD\r\nabcdef\r\n", 15));
  platform::ShortString s;
  ASSERT_TRUE(f.ReadShortString(s));
  EXPECT_EQ(s.str(), "AB");
  ASSERT_TRUE(f.ReadShortString(s, 4));
  EXPECT_EQ(s.str(), "abcd");
  EXPECT_FALSE(f.ReadShortString(s));
  EXPECT_TRUE(s.empty());
}

TEST(FileBase, ClosedObjectReportsFalse) {
  TFileBase f;
  uint8_t b = 0;
  std::string line;
  EXPECT_FALSE(f.IsOpen());
  EXPECT_FALSE(f.ReadByte(b));
  EXPECT_FALSE(f.WriteByte(1));
  EXPECT_FALSE(f.ReadLine(line));
  EXPECT_FALSE(f.WriteLine("x"));
  EXPECT_FALSE(f.Open("/nonexistent-folder/none.bin", platform::fmOpenRead));
  EXPECT_FALSE(f.IsOpen());
  EXPECT_EQ(f.FileName(), "");
  EXPECT_FALSE(f.OpenStream(nullptr));
}

// A stream whose transfers raise, as a failing device would.
class TFailingStream : public platform::TStream {
 public:
  int32_t Read(void*, int32_t) override { throw platform::EReadError("Stream read error"); }
  int32_t Write(const void*, int32_t) override { throw platform::EWriteError("Stream write error"); }
  int64_t Seek(int64_t, platform::TSeekOrigin) override { return 0; }
};

TEST(FileBase, StreamExceptionClosesTheObject) {
  struct Case {
    const char* what;
    std::function<bool(TFileBase&)> op;
  } cases[] = {
      {"ReadByte", [](TFileBase& f) { uint8_t b; return f.ReadByte(b); }},
      {"WriteLongWord", [](TFileBase& f) { return f.WriteLongWord(1); }},
      {"ReadLine", [](TFileBase& f) { std::string s; return f.ReadLine(s); }},
      {"WriteLine", [](TFileBase& f) { return f.WriteLine("x"); }},
  };
  for (const Case& c : cases) {
    TFileBase f;
    ASSERT_TRUE(f.OpenStream(std::make_unique<TFailingStream>(), "x.bin"));
    const uint32_t crc = f.CRC();
    EXPECT_FALSE(c.op(f)) << c.what;
    EXPECT_FALSE(f.IsOpen()) << c.what;
    EXPECT_EQ(f.FileName(), "") << c.what;
    EXPECT_EQ(f.CRC(), crc) << c.what;
  }
}

TEST(FileBase, OpenReadsFormatVersionOfUpdateFiles) {
  test::TempDir dir;
  std::vector<uint8_t> content(60, 'x');
  content[48] = 4;
  struct Case {
    std::string name;
    size_t size;
    uint32_t expected;
  } cases[] = {
      {"a.cuf", 60, 4},  // lower case still counts
      {"b.CUF", 60, 4},
      {"c.bin", 60, 9},  // other extension: the value set before opening
      {"d.cuf", 48, 9},  // no byte at offset 48
      {"e.cuf", 49, 4},
  };
  for (const Case& c : cases) {
    const std::string path = dir.File(c.name);
    test::WriteFileBytes(path, std::vector<uint8_t>(content.begin(), content.begin() + c.size));
    TFileBase f;
    f.SetFormatVersion(9);
    ASSERT_TRUE(f.Open(path, platform::fmOpenRead | platform::fmShareDenyWrite)) << c.name;
    EXPECT_EQ(f.FormatVersion(), c.expected) << c.name;
    EXPECT_EQ(f.GetPosition(), 0);
    EXPECT_EQ(f.FileName(), path);
  }
}

TEST(FileBase, OldFormatUpdateFileReadsLinesByTheOldRule) {
  test::TempDir dir;
  const std::string path = dir.File("old.cuf");
  std::string bytes(46, 'T');
  bytes += "\r\n";
  bytes += '\x04';
  bytes += "ABC\r\n";
  test::WriteFileBytes(path, std::vector<uint8_t>(bytes.begin(), bytes.end()));
  TFileBase f;
  ASSERT_TRUE(f.Open(path, platform::fmOpenRead));
  std::string line;
  uint8_t major = 0;
  ASSERT_TRUE(f.ReadLine(line) && f.ReadByte(major));
  f.ResetCRC();
  ASSERT_TRUE(f.ReadLine(line));
  EXPECT_EQ(line, "ABC");
  EXPECT_EQ(f.GetCRC(), ZlibCRC(std::string("\0AB", 3)));
}

TEST(FileBase, SharedObjectWorksOnTheParentsStream) {
  TFileBase parent;
  OpenBytes(parent, std::string("\x01\x02\x03\x04", 4), "p.bin");
  uint8_t b = 0;
  ASSERT_TRUE(parent.ReadByte(b));
  TFileBase child(&parent);
  EXPECT_TRUE(child.Shared());
  EXPECT_TRUE(child.IsOpen());
  EXPECT_EQ(child.FileName(), "p.bin");
  EXPECT_EQ(child.StartPosition(), 1);
  EXPECT_EQ(child.FormatVersion(), 0u);
  EXPECT_TRUE(child.Open("ignored", platform::fmOpenRead));
  ASSERT_TRUE(child.ReadByte(b));
  EXPECT_EQ(b, 2);
  EXPECT_EQ(child.GetPosition(), 1);
  EXPECT_EQ(child.GetCRC(), ZlibCRC(std::vector<uint8_t>{2}));
  child.Close();  // does nothing for a shared object
  ASSERT_TRUE(parent.ReadByte(b));
  EXPECT_EQ(b, 3);
  parent.Close();
  EXPECT_FALSE(child.IsOpen());
  EXPECT_FALSE(child.ReadByte(b));
}

// ---- TFileHeader ----------------------------------------------------------

std::string HeaderBytes(const std::string& title, uint8_t major, uint8_t minor, uint8_t build) {
  std::string s = title + "\r\n";
  s += static_cast<char>(major);
  s += static_cast<char>(minor);
  s += static_cast<char>(build);
  const double date = 45000.0;
  char raw[8];
  std::memcpy(raw, &date, 8);
  s.append(raw, 8);
  return s;
}

TEST(FileHeader, StatusOfAHeaderRead) {
  struct Case {
    std::string bytes;
    bool ok;
    int32_t status;
  } cases[] = {
      {HeaderBytes("Title", 5, 0, 0), true, fhsCurrent},
      {HeaderBytes("title", 5, 0, 0), false, fhsWrongTitle},
      {HeaderBytes("Title ", 5, 0, 0), false, fhsWrongTitle},
      {HeaderBytes("Title", 6, 0, 0), true, fhsNewer},
      {HeaderBytes("Title", 5, 0, 1), true, fhsNewer},
      {HeaderBytes("Title", 4, 0, 0), true, fhsOlder},
      {HeaderBytes("Title", 5, 0, 0).substr(0, 15), false, fhsReadError},
      {"Title", false, fhsReadError},
  };
  for (const Case& c : cases) {
    TFileHeader h;
    h.Title = "Title";
    h.Version.SetValue(5, 0, 0);
    OpenBytes(h, c.bytes);
    EXPECT_EQ(h.LoadHeader(), c.ok) << c.bytes.size();
    EXPECT_EQ(h.Status, c.status) << c.bytes.size();
    if (c.ok) {
      EXPECT_EQ(h.FileTitle.str(), "Title");
      EXPECT_EQ(h.FileDate, 45000.0);
    } else {
      EXPECT_TRUE(h.FileTitle.empty());
      EXPECT_TRUE(h.FileVersion.IsEqualValue(0, 0, 0));
      EXPECT_EQ(h.FileDate, 0.0);
    }
  }
}

// A stream of `size` bytes without a line end that counts what is read of it.
class TEndlessLine : public platform::TStream {
 public:
  explicit TEndlessLine(int64_t size) : FSize(size) {}
  int32_t Read(void* buffer, int32_t count) override {
    const int64_t n = std::min<int64_t>(count, FSize - FPosition);
    if (n <= 0) return 0;
    std::memset(buffer, 'A', size_t(n));
    FPosition += n;
    Taken += n;
    return int32_t(n);
  }
  int32_t Write(const void*, int32_t) override { return 0; }
  int64_t Seek(int64_t offset, platform::TSeekOrigin origin) override {
    const int64_t base = origin == platform::TSeekOrigin::soBeginning ? 0
                         : origin == platform::TSeekOrigin::soCurrent ? FPosition
                                                                      : FSize;
    FPosition = std::clamp<int64_t>(base + offset, 0, FSize);
    return FPosition;
  }
  int64_t Size() override { return FSize; }
  int64_t Taken = 0;

 private:
  int64_t FSize;
  int64_t FPosition = 0;
};

// A first line longer than any title (a large file without line ends) is no
// header: the read fails after no more than a title's length of it.
TEST(FileHeader, AFirstLineLongerThanAnyTitleIsNoHeaderAndIsNotReadOn) {
  TFileHeader h;
  h.Title = "Title";
  auto stream = std::make_unique<TEndlessLine>(int64_t(64) << 20);
  TEndlessLine* line = stream.get();
  ASSERT_TRUE(h.OpenStream(std::move(stream), "big.cuf"));
  EXPECT_FALSE(h.LoadHeader());
  EXPECT_EQ(h.Status, fhsReadError);
  EXPECT_TRUE(h.FileTitle.empty());
  EXPECT_LE(line->Taken, 4096);
  // A title of the longest length still reads; one character more does not.
  for (size_t length : {size_t(255), size_t(256)}) {
    TFileHeader t;
    t.Title = std::string(std::min<size_t>(length, 255), 'T');
    t.Version.SetValue(5, 0, 0);
    OpenBytes(t, HeaderBytes(std::string(length, 'T'), 5, 0, 0));
    EXPECT_EQ(t.LoadHeader(), length == 255) << length;
  }
}

TEST(FileHeader, SaveHeaderWritesTitleVersionAndToday) {
  TFileHeader h;
  h.Title = "Corvane File: Corvane Update File (CUF Format)";
  h.Version.SetValue(5, 0, 0);
  OpenBytes(h, "");
  ASSERT_TRUE(h.SaveHeader());
  const double today = platform::Date();
  EXPECT_EQ(h.FileDate, today);
  const std::string stored = StoredText(h);
  ASSERT_EQ(stored.size(), 59u);
  EXPECT_EQ(stored.substr(0, 48), h.Title.str() + "\r\n");
  EXPECT_EQ(stored.substr(48, 3), std::string("\x05\x00\x00", 3));
  double date = 0;
  std::memcpy(&date, stored.data() + 51, 8);
  EXPECT_EQ(date, today);

  TFileHeader back;
  back.Title = h.Title;
  back.Version.SetValue(5, 0, 0);
  OpenBytes(back, stored);
  EXPECT_TRUE(back.LoadHeader());
  EXPECT_EQ(back.Status, fhsCurrent);
  EXPECT_EQ(back.FileDate, today);
}

// ---- TProductID, TProductIDList -------------------------------------------

TEST(ProductIDList, SaveAndLoadRoundTrip) {
  TProductIDList list;
  list.Add(std::make_unique<TProductID>(0x22, 0xA1, TVersion(1, 2, 0)));
  list.Add(std::make_unique<TProductID>(0x05, 0xB1, TVersion(3, 4, 0)));
  TFileBase f;
  OpenBytes(f, "");
  ASSERT_TRUE(list.Save(&f));
  EXPECT_EQ(StoredText(f), std::string("\x02\x00\x00\x00\x22\xA1\x01\x02\x00\x05\xB1\x03\x04\x00", 14));

  f.Stream()->SetPosition(0);
  TProductIDList back;
  back.MatchIndex = 1;
  ASSERT_TRUE(back.Load(&f));
  ASSERT_EQ(back.Count(), 2);
  EXPECT_EQ(back.GetItem(1)->FamilyCode, 0xB1);
  EXPECT_TRUE(back.GetItem(1)->Version.IsEqualValue(3, 4, 0));
  EXPECT_EQ(back.IndexOf(TProductID(0x05, 0xB1, TVersion(3, 4, 0))), 1);
  EXPECT_EQ(back.IndexOf(TProductID(0x05, 0xB1, TVersion(3, 4, 1))), -1);
  EXPECT_EQ(back.IndexOf(TProductID(0x05, 0xA1, TVersion(3, 4, 0))), -1);
}

TEST(ProductIDList, BadStoredListLeavesTheListEmpty) {
  const std::string cases[] = {
      std::string("\xFF\xFF\xFF\xFF", 4),                      // negative count
      std::string("\xFF\xFF\xFF\x7F\x01\x02\x03\x04\x05", 9),  // count beyond the data
      std::string("\x02\x00\x00\x00\x01\x02\x03\x04\x05\x06", 10),
      std::string("\x01\x00", 2),
  };
  for (const std::string& bytes : cases) {
    TProductIDList list;
    list.Add(std::make_unique<TProductID>());
    TFileBase f;
    OpenBytes(f, bytes);
    EXPECT_FALSE(list.Load(&f)) << bytes.size();
    EXPECT_EQ(list.Count(), 0) << bytes.size();
  }
  TProductIDList list;
  EXPECT_FALSE(list.Load(nullptr));
}

TEST(ProductIDList, AssignIndexOfAndErrors) {
  TProductIDList empty;
  EXPECT_EQ(empty.IndexOf(TProductID()), -1);
  EXPECT_EQ(MessageOf([&] { empty.GetItem(0); }), "TProductIDList index out of bounds");
  EXPECT_EQ(MessageOf([&] { empty.Add(nullptr); }), "TProductIDList.Add error");

  TProductIDList src;
  src.Add(std::make_unique<TProductID>(1, 2, TVersion(3, 4, 0)));
  src.Add(std::make_unique<TProductID>(5, 6, TVersion(7, 8, 0)));
  src.MatchIndex = 1;
  TProductIDList dst;
  dst.Add(std::make_unique<TProductID>(9, 9, TVersion(9, 9, 9)));
  dst.Assign(src);
  ASSERT_EQ(dst.Count(), 2);
  EXPECT_EQ(dst.MatchIndex, 1);
  EXPECT_NE(dst.GetItem(0), src.GetItem(0));
  EXPECT_EQ(dst.IndexOf(*src.GetItem(1)), 1);
}

}  // namespace
}  // namespace ostrel
