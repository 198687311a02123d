// Cross-check of the component-stream reader and writer against Free Pascal's
// TWriter/TReader (filer_oracle.pas, compiled at run time), byte for byte and
// both ways, for every kind of value. Where Free Pascal's writer differs from
// our form by design, the difference is asserted where it occurs.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "netmoor/core/persistent.h"
#include "platform/streams.h"

using namespace netmoor;
namespace fs = std::filesystem;

namespace {

using Bytes = std::string;

constexpr std::string_view kColorNames[] = {"clRed", "clGreen", "clBlue"};
constexpr std::string_view kFlagNames[] = {"fA", "fB", "fC", "fD"};

class TSub : public TKvPersistent {
  KV_DECLARE_CLASS(TSub)
 public:
  int32_t FA = 0;
  std::string FS;
};
KV_IMPLEMENT_CLASS(TSub, TKvPersistent)
std::span<const TKvPropInfo> TSub::OwnProperties() {
  static constexpr TKvPropInfo props[] = {KvProp<&TSub::FA>("A", 0), KvStrProp<&TSub::FS>("S", "")};
  return props;
}

class TItem : public TKvCollectionStreamItem {
  KV_DECLARE_CLASS(TItem)
 public:
  int32_t FN = 0;
};
KV_IMPLEMENT_CLASS(TItem, TKvCollectionStreamItem)
std::span<const TKvPropInfo> TItem::OwnProperties() {
  static constexpr TKvPropInfo props[] = {KvProp<&TItem::FN>("N", 0)};
  return props;
}

class TOracle : public TKvPersistent {
  KV_DECLARE_CLASS(TOracle)
 public:
  int32_t FI1 = 0, FI2 = 0, FI3 = 0, FI4 = 0, FI5 = 0, FI6 = 0, FI7 = 0, FI8 = 0, FI9 = 0, FI10 = 0, FI11 = 0;
  int64_t FL1 = 0, FL2 = 0, FL3 = 0, FL4 = 0;
  uint8_t FB = 0;
  uint16_t FW = 0;
  uint32_t FC1 = 0, FC2 = 0;
  uint8_t FColor = 0, FFlags = 0, FNoFlags = 0;
  bool FOn = false, FOff = false;
  double FE1 = 0, FE2 = 0, FEZero = 0;
  std::string FS, FS255, FS256, FSEmpty, FU, FWide;
  std::unique_ptr<TKvCollection> FItems = std::make_unique<TKvCollection>(TItem::StaticClass());
  std::unique_ptr<TSub> FSub = std::make_unique<TSub>();
  std::unique_ptr<TSub> FNilSub;
};
KV_IMPLEMENT_CLASS(TOracle, TKvPersistent)
std::span<const TKvPropInfo> TOracle::OwnProperties() {
  static constexpr TKvPropInfo props[] = {
      KvProp<&TOracle::FI1>("I1", 0),
      KvProp<&TOracle::FI2>("I2", 0),
      KvProp<&TOracle::FI3>("I3", 0),
      KvProp<&TOracle::FI4>("I4", 0),
      KvProp<&TOracle::FI5>("I5", 0),
      KvProp<&TOracle::FI6>("I6", 0),
      KvProp<&TOracle::FI7>("I7", 0),
      KvProp<&TOracle::FI8>("I8", 0),
      KvProp<&TOracle::FI9>("I9", 0),
      KvProp<&TOracle::FI10>("I10", 0),
      KvProp<&TOracle::FI11>("I11", 0),
      KvProp<&TOracle::FL1>("L1", 0),
      KvProp<&TOracle::FL2>("L2", 0),
      KvProp<&TOracle::FL3>("L3", 0),
      KvProp<&TOracle::FL4>("L4", 0),
      KvProp<&TOracle::FB>("B", 0),
      KvProp<&TOracle::FW>("W", 0),
      KvProp<&TOracle::FC1>("C1", 0),
      KvProp<&TOracle::FC2>("C2", 0),
      KvEnumProp<&TOracle::FColor>("Color", kColorNames, 0),
      KvSetProp<&TOracle::FFlags>("Flags", kFlagNames, 0),
      KvSetProp<&TOracle::FNoFlags>("NoFlags", kFlagNames, 0),
      KvProp<&TOracle::FOn>("On_", false),
      KvProp<&TOracle::FOff>("Off", false),
      KvDateProp<&TOracle::FE1>("E1", 0),
      KvDateProp<&TOracle::FE2>("E2", 0),
      KvDateProp<&TOracle::FEZero>("EZero", 0),
      KvStrProp<&TOracle::FS>("S", ""),
      KvStrProp<&TOracle::FS255>("S255", ""),
      KvStrProp<&TOracle::FS256>("S256", ""),
      KvStrProp<&TOracle::FSEmpty>("SEmpty", ""),
      KvStrProp<&TOracle::FU>("U", ""),
      KvStrProp<&TOracle::FWide>("Wide", ""),
      KvObjProp<&TOracle::FItems>("Items"),
      KvObjProp<&TOracle::FSub>("Sub"),
      KvObjProp<&TOracle::FNilSub>("NilSub"),
  };
  return props;
}

// The values filer_oracle.pas gives its component.
void Fill(TOracle& o) {
  o.FI1 = -129, o.FI2 = -128, o.FI3 = 127, o.FI4 = 128, o.FI5 = -32769, o.FI6 = -32768;
  o.FI7 = 32767, o.FI8 = 32768, o.FI9 = INT32_MIN, o.FI10 = INT32_MAX, o.FI11 = 0;
  o.FL1 = int64_t{1} << 31, o.FL2 = -(int64_t{1} << 31) - 1, o.FL3 = INT64_MAX, o.FL4 = 5;
  o.FB = 255, o.FW = 65535, o.FC1 = 0x7FFFFFFFu, o.FC2 = 0xFFFFFFFFu;
  o.FColor = 2, o.FFlags = 0x05, o.FNoFlags = 0, o.FOn = true, o.FOff = false;
  o.FE1 = 1.0 / 3.0, o.FE2 = -2.5, o.FEZero = 0;
  o.FS = "hello", o.FS255 = std::string(255, 'a'), o.FS256 = std::string(256, 'b'), o.FSEmpty.clear();
  o.FU = "caf\xE9";           // one character whose UTF-8 form has two bytes
  o.FWide = "\xC4\xD6\xDC";  // every character two bytes in UTF-8
  static_cast<TItem*>(o.FItems->Add())->FN = 1;
  auto* second = static_cast<TItem*>(o.FItems->Add());
  second->FN = 300;
  for (uint8_t i = 0; i < 5; ++i) {
    const uint8_t b = static_cast<uint8_t>(i * 51);
    second->ItemData().Write(&b, 1);
  }
  o.FSub->FA = 7;
  o.FSub->FS = "x";
}

Bytes Write(const TOracle& o) {
  platform::TMemoryStream s;
  TKvWriter w(s);
  w.WriteSignature();
  w.WriteStr("TOracle");
  w.WriteStr("Oracle1");
  WritePropertyEntries(w, o);
  w.WriteListEnd();  // properties
  w.WriteListEnd();  // no children
  return Bytes(reinterpret_cast<const char*>(s.Memory()), static_cast<size_t>(s.Size()));
}

void Read(const Bytes& bytes, TOracle& o) {
  platform::TMemoryStream s;
  s.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
  s.SetPosition(0);
  TKvReader r(s);
  r.ReadSignature();
  ASSERT_EQ(r.ReadStr(), "TOracle");
  ASSERT_EQ(r.ReadStr(), "Oracle1");
  ReadPropertyEntries(r, o);
  r.ReadListEnd();
  EXPECT_TRUE(r.AtEnd());
}

// Where Free Pascal's writer departs from our form, entry by entry: its form, ours.
struct TDifference {
  const char* What;
  Bytes Theirs, Ours;
};
const TDifference kDifferences[] = {
    // An AnsiString is written as its bytes (0x06), never as UTF-8 (0x14).
    {"UTF-8 tag", Bytes("\x01U\x06\x04" "caf\xE9", 8), Bytes("\x01U\x14\x05\0\0\0" "caf\xC3\xA9", 12)},
    // A WideString is tagged 0x15 (its UnicodeString tag) instead of 0x12; the payload is the same.
    {"WideString tag", Bytes("\x04Wide\x15\x03\0\0\0\xC4\0\xD6\0\xDC\0", 15),
     Bytes("\x04Wide\x12\x03\0\0\0\xC4\0\xD6\0\xDC\0", 15)},
    // A nil object property is left out instead of written as 0x0D.
    {"nil object", Bytes("\x05Sub.S\x06\x01x\0\0", 11), Bytes("\x05Sub.S\x06\x01x\x06NilSub\x0D\0\0", 19)},
};

// Their stream with each known difference replaced by our form; each must occur exactly once.
Bytes InOurForm(Bytes theirs) {
  for (const TDifference& d : kDifferences) {
    const size_t at = theirs.find(d.Theirs);
    EXPECT_NE(at, Bytes::npos) << d.What << ": Free Pascal's form not found";
    if (at == Bytes::npos) continue;
    EXPECT_EQ(theirs.find(d.Theirs, at + 1), Bytes::npos) << d.What << " occurs twice";
    theirs.replace(at, d.Theirs.size(), d.Ours);
  }
  return theirs;
}

// Equal streams, or the offset of the first byte that differs.
testing::AssertionResult SameBytes(const Bytes& a, const Bytes& b) {
  if (a == b) return testing::AssertionSuccess();
  size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  char buf[96];
  std::snprintf(buf, sizeof buf, "first difference at offset %zu of %zu/%zu: %02X vs %02X", i, a.size(), b.size(),
                i < a.size() ? unsigned(uint8_t(a[i])) : 0u, i < b.size() ? unsigned(uint8_t(b[i])) : 0u);
  return testing::AssertionFailure() << buf;
}

Bytes Load(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
void Save(const fs::path& file, const Bytes& bytes) {
  std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

class FilerOracleTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    char tmpl[] = "/tmp/filer_oracle_XXXXXX";
    if (!mkdtemp(tmpl)) return;
    dir_ = tmpl;
    const fs::path src = KESTREL_FILER_ORACLE_PAS;
    fs::copy_file(src, dir_ / "filer_oracle.pas");
    const std::string cmd = "cd '" + dir_.string() + "' && fpc -v0 filer_oracle.pas >build.log 2>&1";
    if (std::system(cmd.c_str()) == 0 && fs::exists(dir_ / "filer_oracle")) exe_ = dir_ / "filer_oracle";
  }
  static void TearDownTestSuite() {
    if (!dir_.empty()) fs::remove_all(dir_);
  }
  void SetUp() override {
    // scripts/test.sh installs fp-compiler: a missing compiler is a failure, not a skip.
    ASSERT_FALSE(exe_.empty()) << "fpc (Free Pascal, Debian package fp-compiler) is missing or failed: "
                               << Load(dir_ / "build.log");
  }
  static Bytes TheirWrite() {
    const fs::path file = dir_ / "theirs.bin";
    EXPECT_EQ(std::system(("'" + exe_.string() + "' write '" + file.string() + "'").c_str()), 0);
    return Load(file);
  }
  // Their reader reads the bytes, their writer writes the component again.
  static Bytes TheirCopy(const Bytes& bytes) {
    const fs::path in = dir_ / "in.bin", out = dir_ / "out.bin";
    Save(in, bytes);
    fs::remove(out);
    const int rc = std::system(("'" + exe_.string() + "' copy '" + in.string() + "' '" + out.string() +
                                "' >/dev/null 2>&1").c_str());
    return rc == 0 ? Load(out) : Bytes();
  }
  static inline fs::path dir_, exe_;
};

}  // namespace

TEST_F(FilerOracleTest, OurWriterWritesTheirBytes) {
  TOracle o;
  Fill(o);
  const Bytes ours = Write(o);
  const Bytes theirs = TheirWrite();
  ASSERT_FALSE(theirs.empty());
  EXPECT_TRUE(SameBytes(InOurForm(theirs), ours));
}

TEST_F(FilerOracleTest, TheirReaderReadsOurBytes) {
  TOracle o;
  Fill(o);
  const Bytes ours = Write(o);
  const Bytes back = TheirCopy(ours);
  ASSERT_FALSE(back.empty()) << "Free Pascal could not read our stream";
  // It reads our UTF-8 string into its ANSI text and writes that back under its own tags.
  Bytes expected = ours;
  for (const TDifference& d : kDifferences) {
    const size_t at = expected.find(d.Ours);
    ASSERT_NE(at, Bytes::npos) << d.What;
    expected.replace(at, d.Ours.size(), d.Theirs);
  }
  EXPECT_TRUE(SameBytes(back, expected));
}

TEST_F(FilerOracleTest, OurReaderReadsTheirBytes) {
  Bytes theirs = TheirWrite();
  ASSERT_FALSE(theirs.empty());
  // Our reader knows the tags of our form only: 0x15 is not one of them.
  {
    TOracle o;
    EXPECT_THROW(Read(theirs, o), platform::EReadError);
  }
  const size_t wide = theirs.find(kDifferences[1].Theirs);
  ASSERT_NE(wide, Bytes::npos);
  theirs[wide + 5] = '\x12';
  TOracle o;
  Read(theirs, o);
  EXPECT_EQ(o.FU, "caf\xE9");       // their ANSI bytes
  EXPECT_EQ(o.FWide, "\xC4\xD6\xDC");
  EXPECT_EQ(o.FNilSub, nullptr);   // absent: the constructor's value
  TOracle expected;
  Fill(expected);
  EXPECT_TRUE(SameBytes(Write(o), Write(expected)));
}

// The comparison sees a change of any one byte of a value: Free Pascal reads the changed
// stream and its copy no longer matches ours.
TEST_F(FilerOracleTest, OneChangedByteIsSeen) {
  TOracle o;
  Fill(o);
  const Bytes ours = Write(o);
  const Bytes cleanBack = TheirCopy(ours);
  ASSERT_FALSE(cleanBack.empty());
  struct TChange {
    const char* Entry;
    size_t Offset;  // from the start of the entry's name
  } changes[] = {{"\x02I5", 4}, {"\x02L3", 5}, {"\x02" "E1", 10}, {"\x04S256", 10}, {"\x01N\x03", 3}, {"\x05Sub.A", 7}};
  for (const TChange& c : changes) {
    const size_t at = ours.find(c.Entry);
    ASSERT_NE(at, Bytes::npos) << c.Entry + 1;
    Bytes changed = ours;
    changed[at + c.Offset] = static_cast<char>(changed[at + c.Offset] ^ 0x01);
    const Bytes back = TheirCopy(changed);
    ASSERT_FALSE(back.empty()) << c.Entry + 1;
    EXPECT_FALSE(SameBytes(back, cleanBack)) << c.Entry + 1;
    // Our reader takes the changed value too, and our writer no longer writes our bytes.
    TOracle r;
    Read(changed, r);
    EXPECT_FALSE(SameBytes(Write(r), ours)) << c.Entry + 1;
  }
}
